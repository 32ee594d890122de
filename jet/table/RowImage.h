// The row image of a Jet 4 / ACE table: a table's column values (jet::Value)
// laid out as a stored row - column count, fixed part, variable data, the
// variable offset table stored backwards, the variable column count and the
// null mask (FORMAT.md, Rows) - ready for DataPageEditor::insert.
// Relies on: TableDef (columns), Value, FileLayout.
// Guarantees: a value that does not match its column's type, or does not fit
// it (out of range, text longer than the column), is refused with
// ErrorKind::InvalidArgument naming the table and the column; what the
// encoder does not write yet (a variable-length Decimal, extended Date/Time,
// attachment and multi-value columns, calculated columns, an inline long
// value too big for the row) is refused with ErrorKind::Unsupported. Only the Jet 4 / ACE
// layout is made: Jet 3 files are never written (WriteTransaction refuses
// them). Nothing is written to the file here.
#pragma once

#include "common/Value.h"
#include "storage/ByteView.h"
#include "table/TableDef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

// `values` holds one value per column of `def`, in position order (as a
// cursor gives them); NULL for a Boolean column is stored as No. A Memo or
// OLE value is kept inline in the row, unless `references` (one entry per
// column when given) holds a reference for its column: those bytes, a
// reference to the value written elsewhere, stand in the row as they are.
std::vector<std::uint8_t> encodeRow(const TableDef& def, const std::vector<Value>& values,
                                    const std::vector<std::optional<Bytes>>* references = nullptr);
// The same into `row` (its contents replaced), for a writer that encodes
// row after row in one buffer.
void encodeRow(const TableDef& def, const std::vector<Value>& values,
               const std::vector<std::optional<Bytes>>* references, std::vector<std::uint8_t>& row);

// Text as a Jet 4 / ACE Text or Memo column stores it: compressed (0xFF 0xFE,
// then one byte a character) when the column has Unicode compression on, the
// text is at most kCompressibleChars long, every character lies in
// U+0001-U+00FF and that makes it shorter; plain UCS-2 otherwise.
constexpr std::size_t kCompressibleChars = 1024;
Bytes encodeText(const Column& column, const std::u16string& text);

// The bytes a non-NULL Memo or OLE value is stored as, wherever they go:
// Memo text by encodeText, OLE data as it is. A value of another kind is
// refused with ErrorKind::InvalidArgument naming the table and the column.
Bytes longValueData(const TableDef& def, const Column& column, const Value& value);

// The 12-byte reference (and, inline, the data after it) that stands in a row
// for a long value of `length` bytes kept as `kind` (a layout::kLongValue*
// kind) at `at` (ignored inline).
Bytes longValueReference(std::uint8_t kind, std::size_t length, std::uint32_t at, ByteView inlineData = {});

// The stored references of the long-value columns that a Jet 4 / ACE row
// holds, by column position; empty for NULL, absent or empty fields. Bounds
// are checked (CorruptData for a row that is not well-formed).
std::vector<ByteView> longValueReferences(const TableDef& def, ByteView row);

} // namespace jet
