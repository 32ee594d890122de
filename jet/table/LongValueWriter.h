// The write side of long values (Memo, OLE) of a Jet 4 / ACE table: a value
// that does not stay in its row is written to long-value pages - data pages
// whose owner field reads "LVAL" - as one row when it fits one (reference
// kind 0x40), else as a chain of rows each leading with a pointer to the next
// (kind 0x00); a stored value is given back (its rows deleted) when its row
// is deleted or updated. Long-value pages belong to their column: they are
// kept in the column's owned-pages map and, while they have room, in its
// free-space map (the definition's long-value map list).
// Relies on: PageFile and WriteTransaction, DataPageEditor, UsageMap and
// PageAllocator, RowImage (references), TableDef, FileLayout.
// Guarantees: every change goes through the open write transaction. A
// reference that leads to anything but live rows of long-value pages is
// refused (ErrorKind::Corrupt) before a row is deleted. A page left without a
// live row is taken out of the column's maps and given back to the file's
// free pages; only pages the table's maps hold are given back.
#pragma once

#include "storage/ByteView.h"
#include "storage/PageFile.h"
#include "storage/RowPointer.h"
#include "table/RoomScan.h"
#include "table/TableDef.h"

#include <cstdint>
#include <map>
#include <vector>

namespace jet {

class DataPageEditor;

class LongValueWriter {
public:
    LongValueWriter(PageFile& file, const TableDef& def);

    // Whether `column` can take values out of its rows: the definition lists
    // page maps for it. Refuses (ErrorKind::Unsupported, naming the table and
    // the column) when not.
    void checkWritable(const Column& column) const;
    // Writes `data` out of the row for `column`: one row when it fits one,
    // else a chain. Returns the 12-byte reference that stands in the row.
    Bytes write(const Column& column, ByteView data);
    // Gives back the rows the stored reference `reference` of `column` leads
    // to; nothing for an inline or empty one.
    void release(const Column& column, ByteView reference);

private:
    // Puts `row` on a long-value page of `column` with room, else on a new one.
    RowPointer place(const Column& column, ByteView row);
    // The live long-value rows a reference leads to, checked, in chain order.
    std::vector<RowLocation> rowsOf(ByteView reference);
    // Keeps `page` in the column's free-space map exactly while it has room
    // for another long value, or gives it back when it holds no live row.
    void settle(const Column& column, DataPageEditor& page);
    bool ownedByTable(std::uint32_t page);
    [[noreturn]] void fail(const Column& column, const std::string& what, ErrorKind kind) const;

    PageFile& file_;
    const TableDef& def_;
    std::map<int, std::uint32_t> hint_; // per column number: the page its last row went to
    std::map<int, RoomScan> scans_;     // per column number: where place() looks for room
};

} // namespace jet
