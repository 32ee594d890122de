// The command line of accesscopy, read in one place: the source and
// destination files, whether progress is shown, and where the source's
// password and the copy's new password come from (an environment variable
// or the terminal, never the line itself), so the program and its tests
// read the same line the same way.
//
// Relies on PasswordInput (the password options). Guarantees: everything is
// checked before any file is touched; a bad line gives a message and no
// options; a password written on the line is refused.
#pragma once

#include "PasswordInput.h"

#include <optional>
#include <string>
#include <vector>

namespace accesscopy {

struct CopyOptions {
    std::string source;
    std::string destination;
    // Progress lines on the terminal: shown when standard error is one,
    // unless --quiet; --progress shows them anyway.
    enum class Progress { Auto, Always, Never } progress = Progress::Auto;
    // --password-env VAR / --password-prompt: the source's password.
    // --new-password-env VAR / --new-password-prompt: the copy's, which
    // sets the Jet 4 header password or encrypts a new .accdb as a whole;
    // without one the copy has no password, so copying with only the first
    // removes a password and copying with both changes it.
    tools::PasswordSource sourcePasswordFrom;
    tools::PasswordSource destinationPasswordFrom;
    // The passwords themselves, read from those sources by the program.
    std::string sourcePassword;
    std::string destinationPassword;
};

struct ParseResult {
    std::optional<CopyOptions> options;
    // Why the line was refused, or the usage text when help was asked for.
    std::string message;
    bool help = false;
};

ParseResult parseCopyOptions(const std::vector<std::string>& arguments);
std::string usageText();

} // namespace accesscopy
