// The table-definition writer: lays out the columns of a new Jet 4 / ACE
// table (column numbers, variable slots, fixed offsets, flags) and encodes a
// whole definition - columns, physical and logical indexes, the usage-map
// pointers of the table and of its long-value columns - into definition
// pages, one or several chained, as TableReader reads them back.
// Relies on: TableDef (the columns and logical indexes as the reader gives
// them), RowPointer, FileLayout.
// Guarantees: pure encoding, nothing is written to a file here. What the
// format cannot hold (more than 10 columns in one index, a count past its
// field, a name past 64 characters) is refused with
// ErrorKind::InvalidArgument before anything is encoded. Fields whose
// meaning is not known are filled as Access fills them in its own files.
#pragma once

#include "storage/RowPointer.h"
#include "table/TableDef.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

// A B-tree over some columns of the table; several logical indexes may use one.
struct PhysicalIndexDef {
    std::vector<IndexColumn> columns; // 1 to 10, in key order
    RowPointer usageMap{0};           // the pages of the tree
    std::uint32_t rootPage = 0;
    std::uint8_t flags = 0; // layout::kIndexUnique / kIndexIgnoreNulls / kIndexRequired
};

// Everything the definition pages of a table hold. `def` gives the counters,
// the table type, the columns with their stored fields and the logical
// indexes (number, physicalIndex, indexType, the foreign-key fields, name);
// the physical indexes and the maps are given here.
struct TableDefImage {
    TableDef def;
    std::vector<PhysicalIndexDef> physical;
    RowPointer usedPages{0};
    RowPointer freePages{0};
    std::vector<LongValueMaps> longValueMaps; // one per Memo / OLE column
    // Which side of a relationship each foreign-key logical index is
    // (layout::kRelatedPrimarySide / kRelatedForeignSide), by logical index
    // position; absent entries are 0.
    std::vector<std::uint8_t> relatedSide;
};

// Gives the columns of a new table their stored places, in the order given:
// column number and display position = index, variable slots in order for
// variable columns, fixed offsets packed in order for fixed ones (a Boolean
// takes no bytes), the flags (fixed length, can be null, auto-increment Long,
// automatic GUID, hyperlink Memo) from the column's fields, the General text
// order. Reads per column: name, typeCode, size (Text: bytes, 2 a character;
// others from the type), precision and scale (Decimal), fixedLength (Text
// only: a fixed-length text column), autoNumber, autoGuid, hyperlink.
// Refuses an unknown or unwritable type, a Text size outside 1-255
// characters and a Decimal precision/scale outside 1-28 / 0-precision.
void layoutNewColumns(std::vector<Column>& columns, const std::string& table);

// The whole definition as the reader joins it: the first page's bytes
// (page kind, the length at its place), then everything else, then Access's
// 8 bytes of padding. The next-page field is left 0.
std::vector<std::uint8_t> encodeTableDef(const TableDefImage& image);

// A name as a definition stores it: its length in bytes (2 bytes), then its
// plain UCS-2 text.
std::vector<std::uint8_t> encodeDefinitionName(const std::string& utf8);

// How many pages the encoded definition needs.
std::size_t tableDefPageCount(std::size_t encodedBytes, std::size_t pageSize);

// The encoded definition cut into pages: the first whole, each further one
// behind its own 8-byte header; each page's free space set and its
// next-page field naming the next of `pageNumbers` (as many as
// tableDefPageCount says).
std::vector<std::vector<std::uint8_t>> splitTableDef(const std::vector<std::uint8_t>& encoded,
                                                     std::size_t pageSize,
                                                     const std::vector<std::uint32_t>& pageNumbers);

} // namespace jet
