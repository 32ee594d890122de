// The cursors a caller walks a table with: in storage order, or in the order
// of one of its indexes. Relies on: TableDef.h, RowPointer.h. Guarantees: a
// cursor keeps its database alive only by reference; destroy it first.
#pragma once

#include "storage/RowPointer.h"
#include "table/TableDef.h"
#include <cstddef>

namespace jet {

class TableCursor {
public:
    virtual ~TableCursor() = default;
    // Advance to the next live row; false at the end.
    virtual bool next() = 0;
    // Value of column i (position order, see TableDef::columns) of the current row.
    virtual const Value& value(std::size_t i) const = 0;
    virtual std::size_t columnCount() const = 0;
    virtual const TableDef& definition() const = 0;
    // Where the current row lives (see RowLocation).
    virtual RowLocation location() const = 0;
};

class IndexCursor {
public:
    virtual ~IndexCursor() = default;
    // Advance to the next entry; false at the end.
    virtual bool next() = 0;
    // The row the current entry points at.
    virtual RowLocation location() const = 0;
    // The current entry's key bytes as the index stores them.
    virtual const Bytes& key() const = 0;
};

} // namespace jet
