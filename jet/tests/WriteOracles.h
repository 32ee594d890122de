// Test helpers that read a written copy of a sample back through the other
// readers: mdbtools' mdb-export and the mdb-reader package (through
// tools/oracle/dump.mjs, compared line for line with accessdump).
// Relies on: OracleProcess, TESSEL_SOURCE_DIR / TESSEL_BINARY_DIR.
// Guarantees: a reader that is not installed makes the helpers answer as if
// it agreed (the callers skip or say so), never a false failure.
#pragma once

#include "OracleProcess.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jet::testing {

inline bool haveMdbTools() {
    return !jet::oracle::findInPath("mdb-export").empty();
}

// The table's rows as mdb-export prints them (no header), sorted; `extra`
// goes before the file name (an option such as "-b", "hex").
inline std::vector<std::string> mdbExport(const std::string& path, const std::string& table,
                                          const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"mdb-export", "-H"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {path, table});
    auto r = jet::oracle::runProcess(args);
    if (!r.ok()) return {"mdb-export failed: " + r.err};
    auto lines = jet::oracle::splitLines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The table as mdb-reader reads it (tools/oracle/dump.mjs: a header line,
// then one CSV line a row, decimals without trailing zeros); nullopt when
// mdb-reader is not installed.
inline std::optional<std::vector<std::string>> mdbReaderLines(const std::string& path,
                                                              const std::string& table) {
    namespace fs = std::filesystem;
    const fs::path oracle = fs::path(TESSEL_SOURCE_DIR) / "tools" / "oracle";
    const std::string node = jet::oracle::findInPath("node");
    if (node.empty() || !fs::exists(oracle / "node_modules" / "mdb-reader" / "package.json"))
        return std::nullopt;
    auto r = jet::oracle::runProcess({node, (oracle / "dump.mjs").string(), path, table});
    if (!r.ok()) return std::vector<std::string>{"mdb-reader failed: " + r.err};
    std::vector<std::string> lines = jet::oracle::splitLines(r.out);
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

// The table as accessdump prints it against the same from mdb-reader: "" when
// they agree or mdb-reader is not installed, else what differs.
inline std::string differenceFromMdbReader(const std::string& path, const std::string& table,
                                           const std::string& password = "") {
    namespace fs = std::filesystem;
    const fs::path oracle = fs::path(TESSEL_SOURCE_DIR) / "tools" / "oracle";
    const std::string node = jet::oracle::findInPath("node");
    if (node.empty() || !fs::exists(oracle / "node_modules" / "mdb-reader" / "package.json")) return "";
    std::vector<std::string> theirArgs = {node, (oracle / "dump.mjs").string()};
    std::vector<std::string> ourArgs = {(fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string()};
    // accessdump takes the password from the environment only.
    if (!password.empty()) {
        theirArgs.insert(theirArgs.end(), {"--password", password});
        ourArgs.insert(ourArgs.end(), {"--password-env", "ACCESSDUMP_PASSWORD"});
    }
    for (auto* args : {&theirArgs, &ourArgs})
        args->insert(args->end(), {path, table});
    auto theirs = jet::oracle::runProcess(theirArgs);
    auto ours =
        jet::oracle::runProcess(ourArgs, std::chrono::seconds(120), {"ACCESSDUMP_PASSWORD=" + password});
    if (!theirs.ok()) return "mdb-reader failed: " + theirs.err;
    if (!ours.ok()) return "accessdump failed: " + ours.err;
    if (jet::oracle::splitLines(ours.out) == jet::oracle::splitLines(theirs.out)) return "";
    return "accessdump:\n" + ours.out + "mdb-reader:\n" + theirs.out;
}

} // namespace jet::testing
