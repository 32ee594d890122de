// Inserting, deleting and replacing rows on a data page (see DataPageEditor.h).
// Relies on: PageFile, FileLayout.
#include "storage/DataPageEditor.h"

#include "storage/ByteWriter.h"
#include "storage/FileLayout.h"

#include <cstring>
#include <string>

namespace jet {

// slotsAt_ is the offset of slot 0: the row-count field's offset plus its own 2 bytes. For Jet 4
// that is 12 + 2 = 14, so slot i is at 14 + 2i.
DataPageEditor::DataPageEditor(std::vector<std::uint8_t> page, std::uint32_t number, bool jet3)
    : page_(std::move(page)), number_(number),
      slotsAt_((jet3 ? layout::kDataRowCountJet3 : layout::kDataRowCountJet4) + layout::kSlotSize) {
    ByteView v(page_, "data page");
    if (v.u8(0) != layout::kPageData) corrupt("page " + std::to_string(number) + " is not a data page");
    const int rows = rowCount();
    // The end of the slot table is checked against the page size before any slot word is read.
    if (slotAt(rows) > page_.size())
        corrupt("data page row count " + std::to_string(rows) + " exceeds the page");
    // Every row must lie between the slot table and the end, in slot order.
    std::size_t end = page_.size();
    // Rows are packed downward in slot order, so each start must lie at or below the previous one
    // and at or above the slot table's end. Example on a 4096-byte page: starts of 4000 then 3950
    // pass. A zero-length deleted row, whose start equals end, also passes.
    for (int i = 0; i < rows; ++i) {
        const std::size_t start = slot(i) & layout::kSlotOffsetMask;
        if (start > end || start < slotAt(rows))
            corrupt("row " + std::to_string(i) + " on page " + std::to_string(number) + " is out of place");
        end = start;
    }
}

DataPageEditor::DataPageEditor(PageFile& file, std::uint32_t number)
    : DataPageEditor(file.pageCopy(number), number, file.jet3()) {}

DataPageEditor DataPageEditor::empty(const PageFile& file, std::uint32_t owner) {
    std::vector<std::uint8_t> page(file.pageSize(), 0);
    page[0] = layout::kPageData;
    page[1] = layout::kDataPageMarker;
    for (int i = 0; i < 4; ++i)
        page[layout::kDataOwner + i] = static_cast<std::uint8_t>(owner >> (8 * i));
    // The image gets number 0 until setNumber is called. updateFreeSpace then records the page
    // size minus the slot table's end, for example 4096 - 14 = 4082 on Jet 4.
    DataPageEditor editor(std::move(page), 0, file.jet3());
    editor.updateFreeSpace();
    return editor;
}

int DataPageEditor::rowCount() const {
    return ByteView(page_, "data page").u16(slotsAt_ - layout::kSlotSize);
}

void DataPageEditor::setRowCount(int rows) {
    put16(page_, slotsAt_ - layout::kSlotSize, static_cast<std::uint16_t>(rows));
}

std::uint16_t DataPageEditor::freeSpace() const {
    return ByteView(page_, "data page").u16(layout::kDataFreeSpace);
}

std::uint16_t DataPageEditor::slot(int row) const {
    return ByteView(page_, "data page").u16(slotAt(row));
}

void DataPageEditor::setSlot(int row, std::uint16_t word) {
    put16(page_, slotAt(row), word);
}

std::uint16_t DataPageEditor::slotFlags(int row) const {
    return slot(row) & layout::kSlotFlags;
}

std::size_t DataPageEditor::rowStart(int row) const {
    return slot(row) & layout::kSlotOffsetMask;
}

std::size_t DataPageEditor::rowEnd(int row) const {
    // A row ends where the row before it starts, because rows are stored downward from the page
    // end in slot order.
    return row == 0 ? page_.size() : rowStart(row - 1);
}

std::size_t DataPageEditor::lowest() const {
    const int rows = rowCount();
    return rows == 0 ? page_.size() : rowStart(rows - 1);
}

void DataPageEditor::updateFreeSpace() {
    // The gap between the slot table and the lowest row must pay for both a new row and its 2-byte
    // slot, which is why spaceFor adds kSlotSize.
    const std::size_t free = lowest() - slotAt(rowCount());
    put16(page_, layout::kDataFreeSpace, static_cast<std::uint16_t>(free));
}

ByteView DataPageEditor::row(int row) const {
    if (row < 0 || row >= rowCount())
        corrupt("row " + std::to_string(row) + " does not exist on page " + std::to_string(number_));
    return ByteView(page_, "data page").sub(rowStart(row), rowEnd(row) - rowStart(row));
}

void DataPageEditor::shiftRowsAfter(int row, std::ptrdiff_t delta) {
    const int rows = rowCount();
    // When `row` is the last slot, no rows lie below it, so nothing moves.
    if (row + 1 >= rows || delta == 0) return;
    // The block from the lowest row up to this row's start holds every row after `row`. memmove is
    // used because the source and target ranges overlap. Each slot keeps its flags and only its
    // offset changes.
    const std::size_t from = lowest(), to = rowStart(row);
    std::memmove(page_.data() + static_cast<std::ptrdiff_t>(from) + delta, page_.data() + from, to - from);
    for (int j = row + 1; j < rows; ++j)
        setSlot(j, static_cast<std::uint16_t>(
                       (slot(j) & layout::kSlotFlags) |
                       static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rowStart(j)) + delta)));
}

std::optional<int> DataPageEditor::insert(ByteView bytes, std::uint16_t flags) {
    const int rows = rowCount();
    if (bytes.empty()) throw Error("an empty row cannot be stored", ErrorKind::InvalidArgument);
    // A 100-byte row needs 102 free bytes: the row plus its new slot.
    if (rows >= kMaxRows || spaceFor(bytes.size()) > freeSpace()) return std::nullopt;
    // The row is placed directly below the current lowest row, and its slot takes the next index,
    // `rows`.
    const std::size_t start = lowest() - bytes.size();
    std::memcpy(page_.data() + start, bytes.data(), bytes.size());
    setRowCount(rows + 1);
    setSlot(rows, static_cast<std::uint16_t>(start | (flags & layout::kSlotFlags)));
    updateFreeSpace();
    return rows;
}

void DataPageEditor::remove(int row) {
    if (row < 0 || row >= rowCount())
        corrupt("row " + std::to_string(row) + " does not exist on page " + std::to_string(number_));
    const std::size_t start = rowStart(row), end = rowEnd(row), size = end - start;
    const std::size_t low = lowest();
    // Rows below close the gap by moving up `size` bytes. The slot then points at `end` with zero
    // length, so row() yields empty bytes.
    shiftRowsAfter(row, static_cast<std::ptrdiff_t>(size));
    setSlot(row, static_cast<std::uint16_t>(end | layout::kSlotDeleted | layout::kSlotOverflow));
    // `low` was the lowest row's start before the shift, so [low, low + size) is exactly the span
    // the rows moved out of.
    std::memset(page_.data() + low, 0, size); // no trace of the row stays on the page
    // Deleted slots at the end of the table are dropped, so their numbers
    // serve new rows: without this a page would take 255 rows in its whole
    // life, and a table whose rows come and go would only ever grow. One
    // slot always stays: no page of the samples counts no rows, and mdbtools
    // reads such a page as holding one row of NULLs.
    int rows = rowCount();
    // Only trailing slots with both flag bits and zero length are trimmed, and one slot is always
    // left.
    while (rows > 1 && (slot(rows - 1) & layout::kSlotFlags) == layout::kSlotFlags &&
           rowStart(rows - 1) == rowEnd(rows - 1)) {
        // A zeroed slot word leaves the shrinking slot table with no stale offset.
        setSlot(rows - 1, 0);
        setRowCount(--rows);
    }
    updateFreeSpace();
}

bool DataPageEditor::replace(int row, ByteView bytes, std::uint16_t flags) {
    if (row < 0 || row >= rowCount())
        corrupt("row " + std::to_string(row) + " does not exist on page " + std::to_string(number_));
    if (bytes.empty()) throw Error("an empty row cannot be stored", ErrorKind::InvalidArgument);
    const std::size_t start = rowStart(row), end = rowEnd(row), size = end - start;
    const std::ptrdiff_t growth =
        static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(size);
    // A smaller row always fits. A larger one needs only its growth free, since the slot count
    // stays the same.
    if (growth > static_cast<std::ptrdiff_t>(freeSpace())) return false;
    const std::size_t low = lowest();
    // Growing row 3 from 50 to 80 bytes gives growth 30, so rows 4 and up move 30 bytes lower and
    // the new start is end - 80.
    shiftRowsAfter(row, -growth);
    const std::size_t newStart = end - bytes.size();
    std::memcpy(page_.data() + newStart, bytes.data(), bytes.size());
    setSlot(row, static_cast<std::uint16_t>(newStart | (flags & layout::kSlotFlags)));
    // After shrinking, the rows moved up by -growth, which leaves [low, low - growth) unused.
    if (growth < 0) std::memset(page_.data() + low, 0, static_cast<std::size_t>(-growth));
    updateFreeSpace();
    return true;
}

void DataPageEditor::write(PageFile& file) const {
    file.writePage(number_, page_);
}

} // namespace jet
