// Database passwords for the Access tools, from the environment or the
// terminal (see PasswordInput.h).
// Relies on: POSIX termios and /dev/tty.
#include "PasswordInput.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tools {

// Returns true for every password option, refused or incomplete ones included, so the caller must
// check `error`; `i` is moved past the variable name when one follows.
bool takePasswordOption(int argc, char** argv, int& i, PasswordSource& source, std::string& error) {
    const std::string a = argv[i];
    if (a == "--password-env") {
        if (i + 1 >= argc) {
            error = "--password-env needs the name of an environment variable";
        } else {
            source.variable = argv[++i];
        }
        return true;
    }
    if (a == "--password-prompt") {
        source.prompt = true;
        return true;
    }
    // rfind at 0 tests for a prefix, so "--password" and any "--password=..." are both refused
    // without the value being kept.
    if (a == "--password" || a.rfind("--password=", 0) == 0) {
        error = "passwords are not taken from the command line (other users see it in the process list); "
                "use --password-env VAR or --password-prompt";
        return true;
    }
    return false;
}

std::optional<std::string> askTerminal(const std::string& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    termios saved{};
    const bool haveTerminal = ::tcgetattr(tty, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        // Echo is off so typed characters stay hidden, while ECHONL still echoes the closing
        // newline; TCSAFLUSH drops input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] auto written = ::write(tty, prompt.data(), prompt.size());
    std::string answer;
    bool ended = false;
    char c;
    while (true) {
        const ssize_t got = ::read(tty, &c, 1);
        // An interrupted read is retried; end of input (0) or another error ends the loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        answer.push_back(c);
    }
    // The saved settings are restored on every way out of the loop.
    if (haveTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    // End of input with nothing typed gives nullopt; a bare Enter gives an empty string.
    if (!ended && answer.empty()) return std::nullopt;
    // One trailing carriage return is dropped, so "abc\r" becomes "abc".
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return answer;
}

std::optional<std::string> readPassword(const PasswordSource& source, const std::string& file,
                                        std::string& error) {
    // A named variable wins when both options were given.
    if (!source.variable.empty()) {
        const char* value = std::getenv(source.variable.c_str());
        if (!value) {
            error = "the environment variable " + source.variable + " is not set";
            return std::nullopt;
        }
        return std::string(value);
    }
    // Neither option given: an empty password, not an error.
    if (!source.prompt) return std::string();
    auto answer = askTerminal("Password of " + file + ": ");
    if (!answer) error = "no terminal to ask for the password at; use --password-env VAR";
    return answer;
}

} // namespace tools
