// The command line of accesscopy, read in one place: the source and
// destination files and whether progress is shown. Options for what opens
// or protects the files belong here too, so the program and its tests read
// the same line the same way.
//
// Relies on the standard library only. Guarantees: everything is checked
// before any file is touched; a bad line gives a message and no options.
#pragma once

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
