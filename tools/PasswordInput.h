// Where the Access tools (accessdump, accesscheck) take a database password
// from: never from the command line, where every user of the machine could
// read it in the process list. `--password-env VAR` names an environment
// variable holding it; `--password-prompt` asks at the terminal with echo
// off. A `--password` with the password itself is refused, saying so.
// Relies on: POSIX (/dev/tty, termios). Guarantees: the password is never
// printed; a variable that is not set, or no terminal to ask at, is an
// error, not an empty password.
#pragma once

#include <optional>
#include <string>

namespace tools {

// What the arguments asked for.
struct PasswordSource {
    std::string variable; // --password-env VAR
    bool prompt = false;  // --password-prompt
};

// Takes argv[i] (and its value) when it is a password option: true when it
// was one. On a refused or incomplete option, `error` says why.
bool takePasswordOption(int argc, char** argv, int& i, PasswordSource& source, std::string& error);

// Asks at the terminal (/dev/tty) with echo off; nullopt when there is no
// terminal or it ended before an answer.
std::optional<std::string> askTerminal(const std::string& prompt);

// The password the source gives ("" when none was asked for); nullopt with
// `error` set when it cannot be had.
std::optional<std::string> readPassword(const PasswordSource& source, const std::string& file,
                                        std::string& error);

// For usage texts.
inline const char* kPasswordOptions = "--password-env VAR (the variable holding the password) or "
                                      "--password-prompt (asked at the terminal)";

} // namespace tools
