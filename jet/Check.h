// The consistency check of an Access file: reads the whole file and reports
// every place where its structures disagree with each other - index entries
// without their row, rows without their entry, keys out of order or encoded
// differently from their row's values, usage maps naming pages that are not
// their table's, pages owned twice (by two tables, or as two kinds), rows
// breaking an enforced relationship, and stored row counts that are wrong.
// The writers' tests run it after every write scenario, and tools/accesscheck
// runs it on a file.
// Relies on: the database (DatabaseImpl: pages, table readers, catalog) and
// the index reader's key encoding (table/IndexReader.h).
// Guarantees: reads only; each finding is one line naming the table, index
// and page it concerns. A key whose encoding this engine cannot reproduce
// exactly (characters whose index codes are not known, types the encoder
// does not handle) is counted as not verifiable, never reported as a fault.
// A structure that cannot be read at all is recorded as a read failure (and
// the rest of the file is still checked where it can be).
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

struct CheckReport {
    std::vector<std::string> findings; // inconsistencies, one line each
    struct RowCount {
        std::string table;
        std::uint32_t stored = 0;
        std::uint64_t live = 0;
    };
    std::vector<RowCount> rowCounts;       // the wrong stored row counts among the findings
    std::vector<std::string> readFailures; // parts that could not be read, one line each
    // Index entries whose stored key could not be compared with its row's
    // values, and why (one line per table, index and reason, with the count).
    std::uint64_t keysNotVerifiable = 0;
    std::vector<std::string> notVerifiable;
    // What was looked at.
    std::uint64_t tables = 0, rows = 0, indexes = 0, entries = 0, relationships = 0;
    // Enforced relationships not checked (a linked or unreadable table on either side).
    std::uint64_t relationshipsSkipped = 0;

    bool clean() const { return findings.empty() && readFailures.empty(); }
    // The findings and read failures, then a summary line or two.
    std::string text() const;
};

// Checks the whole of `db` (its local tables, system tables included).
CheckReport checkDatabase(Database& db);

} // namespace jet
