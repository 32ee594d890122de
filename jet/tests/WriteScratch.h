// Test helpers for writing into copies of the Access sample files: a
// temporary folder of copies removed at the end, a database opened for
// writing and its rows read back as text (the samples' paths, the skip and
// readFile come from Fixtures.h).
// Relies on: jet/Database.h, Fixtures.h. Guarantees: the originals are only
// ever copied, never opened for writing.
#pragma once

#include "Database.h"
#include "Fixtures.h"
#include "StructureCreate.h"
#include "TempFolder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace jet::testing {

namespace fs = std::filesystem;

// A temporary folder holding copies of sample files, removed at the end.
class Scratch : public tessel::testing::TempFolder {
public:
    explicit Scratch(const std::string& prefix = "jet-write") : TempFolder(prefix) {}
    // A writable copy of the sample file at `rel` (the sample itself is only read).
    std::string copy(const std::string& rel) const { return TempFolder::copy(fixture(rel)); }
};

inline std::unique_ptr<jet::Database> openForWriting(const std::string& path) {
    jet::OpenOptions o;
    o.readOnly = false;
    return jet::Database::open(path, o);
}

// A column of a table to create, by name, type and size in bytes (for test
// files to share rather than each keep its own).
inline jet::ColumnSpec specColumn(const std::string& name, jet::ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

// Each value of a row as text.
inline std::vector<std::string> textOf(const std::vector<jet::Value>& values) {
    std::vector<std::string> out;
    for (const auto& v : values)
        out.push_back(v.toText());
    return out;
}

// Every row of `table` as text through the engine's own cursor, sorted.
inline std::vector<std::vector<std::string>> rowsOf(jet::Database& db, const std::string& table) {
    std::vector<std::vector<std::string>> out;
    auto cursor = db.openCursor(table);
    while (cursor->next()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            row.push_back(cursor->value(i).toText());
        out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace jet::testing
