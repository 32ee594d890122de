// The consistency check as a test assertion: expectClean(path) checks a file
// (typically a copy of a sample file after a write scenario) and fails the
// running test with every finding, read failure and the summary.
// Relies on: jet/Check.h, GoogleTest.
// Three sample files come from Access with a stored row count of a system
// table below the rows its data pages hold (mdbtools' mdb-export reads the
// same rows; its mdb-count shows the stored number). Those are Access's own,
// not a writer's: a copy of such a file is clean when its only findings are
// these counts, off by exactly as much as in the sample. Any other finding,
// or one of these counts off by another amount, fails.
#pragma once

#include "Check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace jet::testing {

// A stored row count Access itself left lower than the table's live rows.
struct AccessLeftRowCount {
    const char* file; // the sample's file name (a copy keeps it)
    const char* table;
    std::int64_t liveMinusStored;
};

inline const std::vector<AccessLeftRowCount>& accessLeftRowCounts() {
    static const std::vector<AccessLeftRowCount> known{
        {"queryTestV2003.mdb", "MSysQueries", 8},          // 82 stored, 90 rows
        {"testV2003.mdb", "MSysACEs", 3},                  // 78 stored, 81 rows
        {"withdeletedcol.accdb", "MSysAccessStorage", 21}, // 2 stored, 23 rows
    };
    return known;
}

// The findings of `report` that are not known to come from Access itself in
// the sample file named like `path`.
inline std::vector<std::string> unexpectedFindings(const std::string& path, const CheckReport& report) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::vector<std::string> excused;
    for (const CheckReport::RowCount& rc : report.rowCounts)
        for (const AccessLeftRowCount& k : accessLeftRowCounts())
            if (name == k.file && rc.table == k.table &&
                static_cast<std::int64_t>(rc.live) - static_cast<std::int64_t>(rc.stored) ==
                    k.liveMinusStored)
                excused.push_back(rc.table);
    std::vector<std::string> out;
    for (const std::string& f : report.findings) {
        bool isExcused = false;
        for (const std::string& t : excused)
            isExcused = isExcused || f.rfind("table '" + t + "': its definition", 0) == 0;
        if (!isExcused) out.push_back(f);
    }
    for (const std::string& f : report.readFailures)
        out.push_back("cannot read: " + f);
    return out;
}

// Checks the file at `path` (closed by the caller's writers first) and fails
// the running test, with the check's whole text, when it is not consistent.
inline void expectClean(const std::string& path, const OpenOptions& options = {}) {
    SCOPED_TRACE("consistency check of " + path);
    try {
        auto db = Database::open(path, options);
        const CheckReport report = checkDatabase(*db);
        EXPECT_TRUE(unexpectedFindings(path, report).empty()) << report.text();
    } catch (const Error& e) {
        ADD_FAILURE() << "the file cannot be opened: " << e.what();
    }
}

} // namespace jet::testing
