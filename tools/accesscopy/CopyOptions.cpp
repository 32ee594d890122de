// The command line of accesscopy (see CopyOptions.h).
#include "CopyOptions.h"

namespace accesscopy {

std::string usageText() {
    return "usage: accesscopy [--progress | --quiet] [PASSWORDS] SOURCE DESTINATION\n"
           "  Copies the Access database SOURCE (.mdb or .accdb) into the new file DESTINATION:\n"
           "  a Jet 4 database for a name ending in .mdb, an ACE 12 database for .accdb.\n"
           "  DESTINATION must not exist. What the destination cannot hold is listed and skipped.\n"
           "  A row that breaks its own table's Required or Allow Zero Length rule is copied as\n"
           "  SOURCE holds it and named in the summary.\n"
           "  The copy is written under a temporary name beside DESTINATION, NAME.accesscopy-XXXXXX.mdb\n"
           "  (or .accdb; XXXXXX: six random letters and digits), and takes its own name only when it\n"
           "  is complete. Ctrl+C, SIGTERM or SIGHUP stop it and remove that file (exit status 128 +\n"
           "  the signal's number); a copy killed outright may leave that file and its -journal, which\n"
           "  can be deleted.\n"
           "  Linked tables are copied as links: the copy names the same file or ODBC source and\n"
           "  table as SOURCE does, the linked file is never opened, and its rows are not copied.\n"
           "  A link's connection text may hold a password: it is copied but never printed.\n"
           "  PASSWORDS: --password-env VAR or --password-prompt for the source's password;\n"
           "  --new-password-env VAR or --new-password-prompt for the copy's (none: the copy has no "
           "password).\n";
}

// Reads the arguments once, left to right, returning at the first refusal with a message and no
// options; only after the loop are the file count and the password sources checked. Example:
// {"a.mdb", "--quiet", "b.mdb"} gives source a.mdb, destination b.mdb and progress Never.
ParseResult parseCopyOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    CopyOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The value of an option that takes one: the next argument.
        auto value = [&](std::string& into) {
            // A missing or empty next argument counts as no value. Advancing i here keeps the
            // value from being read again as a file name, so "--password-env P a b" leaves two
            // files.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return false;
            into = arguments[++i];
            return true;
        };
        // Help wins only over what follows it, since an earlier bad argument has already returned.
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            result.help = true;
            result.message = usageText();
            return result;
        }
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--progress") {
            // --progress and --quiet overwrite the same field, so the later of the two on the line
            // wins.
            options.progress = CopyOptions::Progress::Always;
        } else if (!optionsEnded && a == "--quiet") {
            options.progress = CopyOptions::Progress::Never;
        } else if (!optionsEnded && (a == "--password-env" || a == "--new-password-env")) {
            tools::PasswordSource& from =
                a == "--password-env" ? options.sourcePasswordFrom : options.destinationPasswordFrom;
            if (!value(from.variable)) {
                result.message = a + " needs the name of an environment variable\n" + usageText();
                return result;
            }
        } else if (!optionsEnded && a == "--password-prompt") {
            options.sourcePasswordFrom.prompt = true;
        } else if (!optionsEnded && a == "--new-password-prompt") {
            options.destinationPasswordFrom.prompt = true;
        } else if (!optionsEnded && (a.rfind("--password", 0) == 0 || a.rfind("--new-password", 0) == 0)) {
            result.message = a +
                             ": a password is never taken from the command line, where other users can "
                             "read it; use --password-env VAR or --password-prompt (--new-password-... "
                             "for the copy's)\n" +
                             usageText();
            return result;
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
    // Zero, one or three or more names are all refused here, after every option has been read.
    if (files.size() != 2) {
        result.message = "give a source and a destination file\n" + usageText();
        return result;
    }
    // Each password is checked on its own; giving neither a variable nor the prompt is accepted
    // here.
    for (const tools::PasswordSource* from : {&options.sourcePasswordFrom, &options.destinationPasswordFrom})
        if (!from->variable.empty() && from->prompt) {
            result.message =
                "give a password either from a variable or at the prompt, not both\n" + usageText();
            return result;
        }
    // Position alone decides the roles: the first name kept is the source, the second the
    // destination.
    options.source = files[0];
    options.destination = files[1];
    result.options = options;
    return result;
}

} // namespace accesscopy
