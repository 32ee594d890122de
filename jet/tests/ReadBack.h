// Test helper: a written file read back by the independent readers. The rows
// mdbtools exports (sorted lines) and the difference between accessdump's
// CSV and mdb-reader's for one table.
// Relies on: OracleProcess (running programs), TESSEL_SOURCE_DIR and
// TESSEL_BINARY_DIR. Guarantees: reads only; a reader that is not installed
// is reported as such (callers skip), never as a difference.
#pragma once

#include "OracleProcess.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace jet::testing {

inline bool haveMdbTools() {
    return !jet::oracle::findInPath("mdb-export").empty();
}

// The table's rows as mdb-export prints them, sorted; one line naming the
// failure when it fails.
inline std::vector<std::string> mdbExportRows(const std::string& path, const std::string& table) {
    auto r = jet::oracle::runProcess({"mdb-export", "-H", path, table});
    if (!r.ok()) return {"mdb-export failed: " + r.err};
    auto lines = jet::oracle::splitLines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// "" when accessdump and mdb-reader print the table alike (or mdb-reader is
// not installed), else both outputs.
inline std::string mdbReaderDifference(const std::string& path, const std::string& table) {
    namespace fs = std::filesystem;
    const fs::path oracle = fs::path(TESSEL_SOURCE_DIR) / "tools" / "oracle";
    const std::string node = jet::oracle::findInPath("node");
    if (node.empty() || !fs::exists(oracle / "node_modules" / "mdb-reader" / "package.json")) return "";
    auto theirs = jet::oracle::runProcess({node, (oracle / "dump.mjs").string(), path, table});
    auto ours =
        jet::oracle::runProcess({(fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string(), path, table});
    if (!theirs.ok()) return "mdb-reader failed: " + theirs.err;
    if (!ours.ok()) return "accessdump failed: " + ours.err;
    if (jet::oracle::splitLines(ours.out) == jet::oracle::splitLines(theirs.out)) return "";
    return "accessdump:\n" + ours.out + "mdb-reader:\n" + theirs.out;
}

} // namespace jet::testing
