// Test helpers that read a written file back through the other readers:
// mdbtools' mdb-export and the mdb-reader package (through
// tools/nodereader/dump.mjs, compared line for line with accessdump).
// Relies on: ReaderProcess (running programs, the node reader's server),
// TESSEL_BINARY_DIR. Guarantees: reads only; a reader that is not installed
// makes the helpers answer as if it agreed (the callers skip or say so),
// never a false failure.
#pragma once

#include "ReaderProcess.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jet::testing {

inline bool haveMdbTools() {
    return !jet::readers::findInPath("mdb-export").empty();
}

// The table's rows as mdb-export prints them (no header), sorted; `extra`
// goes before the file name (an option such as "-b", "hex"). One line naming
// the failure when it fails.
inline std::vector<std::string> mdbExport(const std::string& path, const std::string& table,
                                          const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"mdb-export", "-H"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {path, table});
    auto r = jet::readers::runProcess(args);
    if (!r.ok()) return {"mdb-export failed: " + r.err};
    auto lines = jet::readers::splitLines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The table as mdb-reader reads it (a header line, then one CSV line a row,
// decimals without trailing zeros); nullopt when mdb-reader is not installed.
inline std::optional<std::vector<std::string>> mdbReaderLines(const std::string& path,
                                                              const std::string& table) {
    if (!jet::readers::whyNoNodeReader().empty()) return std::nullopt;
    auto r = jet::readers::runNodeReader({path, table});
    if (!r.ok()) return std::vector<std::string>{"mdb-reader failed: " + r.err};
    return jet::readers::splitLines(r.out);
}

// What accessdump prints for `args` against what mdb-reader prints: "" when
// they agree or mdb-reader is not installed, else both outputs.
inline std::string accessdumpDifference(const std::vector<std::string>& args, const std::string& password) {
    namespace fs = std::filesystem;
    if (!jet::readers::whyNoNodeReader().empty()) return "";
    std::vector<std::string> theirArgs;
    std::vector<std::string> ourArgs = {(fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string()};
    // accessdump takes the password from the environment only.
    if (!password.empty()) {
        theirArgs.insert(theirArgs.end(), {"--password", password});
        ourArgs.insert(ourArgs.end(), {"--password-env", "ACCESSDUMP_PASSWORD"});
    }
    theirArgs.insert(theirArgs.end(), args.begin(), args.end());
    ourArgs.insert(ourArgs.end(), args.begin(), args.end());
    auto theirs = jet::readers::runNodeReader(theirArgs);
    auto ours =
        jet::readers::runProcess(ourArgs, std::chrono::seconds(120), {"ACCESSDUMP_PASSWORD=" + password});
    if (!theirs.ok()) return "mdb-reader failed: " + theirs.err;
    if (!ours.ok()) return "accessdump failed: " + ours.err;
    if (jet::readers::splitLines(ours.out) == jet::readers::splitLines(theirs.out)) return "";
    return "accessdump:\n" + ours.out + "mdb-reader:\n" + theirs.out;
}

// The table's rows as accessdump prints them against the same from
// mdb-reader (see accessdumpDifference).
inline std::string differenceFromMdbReader(const std::string& path, const std::string& table,
                                           const std::string& password = "") {
    return accessdumpDifference({path, table}, password);
}

} // namespace jet::testing
