// The command line of accesscopy (see CopyOptions.h).
#include "CopyOptions.h"

namespace accesscopy {

std::string usageText() {
    return "usage: accesscopy [--progress | --quiet] SOURCE DESTINATION\n"
           "  Copies the Access database SOURCE (.mdb or .accdb) into the new file DESTINATION:\n"
           "  a Jet 4 database for a name ending in .mdb, an ACE 12 database for .accdb.\n"
           "  DESTINATION must not exist. What the destination cannot hold is listed and skipped.\n";
}

ParseResult parseCopyOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    CopyOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& a : arguments) {
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            result.help = true;
            result.message = usageText();
            return result;
        }
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--progress") {
            options.progress = CopyOptions::Progress::Always;
        } else if (!optionsEnded && a == "--quiet") {
            options.progress = CopyOptions::Progress::Never;
        } else if (!optionsEnded && !a.empty() && a[0] == '-') {
            result.message = "unknown option " + a + "\n" + usageText();
            return result;
        } else if (a.empty()) {
            result.message = "an empty file name\n" + usageText();
            return result;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        result.message = "give a source and a destination file\n" + usageText();
        return result;
    }
    options.source = files[0];
    options.destination = files[1];
    result.options = options;
    return result;
}

} // namespace accesscopy
