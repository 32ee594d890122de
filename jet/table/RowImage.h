// The row image of a Jet 4 / ACE table: a table's column values (jet::Value)
// laid out as a stored row - column count, fixed part, variable data, the
// variable offset table stored backwards, the variable column count and the
// null mask (FORMAT.md, Rows) - ready for DataPageEditor::insert.
// Relies on: TableDef (columns), Value, FileLayout.
// Guarantees: a value that does not match its column's type, or does not fit
// it (out of range, text longer than the column), is refused with
// ErrorKind::InvalidArgument naming the table and the column; what the
// encoder does not write yet (Decimal, extended Date/Time, attachment and
// multi-value columns, calculated columns, long values too big to stay in
// the row) is refused with ErrorKind::Unsupported. Only the Jet 4 / ACE
// layout is made: Jet 3 files are never written (WriteTransaction refuses
// them). Nothing is written to the file here.
#pragma once

#include "common/Value.h"
#include "table/TableDef.h"

#include <cstdint>
#include <vector>

namespace jet {

// `values` holds one value per column of `def`, in position order (as a
// cursor gives them); NULL for a Boolean column is stored as No. Memo and OLE
// values are kept inline in the row.
std::vector<std::uint8_t> encodeRow(const TableDef& def, const std::vector<Value>& values);

} // namespace jet
