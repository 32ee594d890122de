// Key lookups: the column values asked for and the answer (the rows found,
// and which index served them or why the table was scanned).
// Relies on: the vocabulary and RowPointer.h.
#pragma once

#include "common/Value.h"
#include "storage/RowPointer.h"
#include <string>
#include <vector>

namespace jet {

// One column value of a key lookup. NULL matches NULL.
struct KeyValue {
    std::string column;
    Value value;
};

// The answer of Database::findRows.
struct KeyLookup {
    std::vector<RowLocation> rows; // index order when an index was used, storage order after a scan
    std::string index;             // the logical index used; empty when the table was scanned
    std::string scanReason;        // why no index was used (empty when one was)
    bool usedIndex() const { return !index.empty(); }
};

} // namespace jet
