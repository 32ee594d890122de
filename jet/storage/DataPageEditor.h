// The write side of a data page: a copy of the page to change row by row
// (insert a row image, delete a row, replace a row in place) and write back
// inside the open write transaction. Keeps the page laid out as Access lays
// it out: rows packed from the end of the page in slot order, each slot word
// the row's offset (flags above), the free-space count the gap between the
// slot table and the lowest row. A deleted row gives its bytes back: the rows
// below it move up and its slot keeps a zero-length place with both flag
// bits, as in files Access has compacted rows on.
// Relies on: PageFile (pages, writing), FileLayout, ByteView.
// Guarantees: every change keeps the page well-formed for DataPage (bounds
// checked, CorruptData for a page that is not); the slot of a live row never
// changes, so row locations held elsewhere (indexes, overflow pointers) stay
// valid. Deleted slots at the end of the slot table are dropped, and their
// numbers go to the next rows inserted (nothing points at a deleted row).
#pragma once

#include "storage/ByteView.h"
#include "storage/FileLayout.h"
#include "storage/PageFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace jet {

class DataPageEditor {
public:
    // Most rows a page numbers: a row pointer keeps the row in one byte.
    static constexpr int kMaxRows = 255;

    // A copy of data page `number` of `file`.
    DataPageEditor(PageFile& file, std::uint32_t number);
    // A new, empty data page image for the table defined on `owner`, not yet
    // in the file (give it a number with number(), or write it with
    // PageFile::appendPage / an allocator).
    static DataPageEditor empty(const PageFile& file, std::uint32_t owner);

    std::uint32_t number() const { return number_; }
    void setNumber(std::uint32_t number) { number_ = number; }
    int rowCount() const;
    std::uint16_t freeSpace() const;
    // Bytes a row of `size` bytes needs on a page: the row and its slot.
    static std::size_t spaceFor(std::size_t size) { return size + layout::kSlotSize; }

    // The bytes of row `row` (empty for a deleted row).
    ByteView row(int row) const;
    std::uint16_t slotFlags(int row) const;

    // Adds a row after the last slot; nothing when it does not fit (or the
    // page numbers kMaxRows rows already).
    std::optional<int> insert(ByteView bytes, std::uint16_t flags = 0);
    // Marks `row` deleted and gives its bytes back to the page's free space;
    // deleted slots left at the end of the slot table are dropped.
    void remove(int row);
    // Puts `bytes` in the place of `row`, keeping its slot number and setting
    // its flags; false (page unchanged) when the page has no room for it.
    bool replace(int row, ByteView bytes, std::uint16_t flags = 0);

    const std::vector<std::uint8_t>& bytes() const { return page_; }
    // Writes the page to the file at number() in the open write transaction.
    void write(PageFile& file) const;

private:
    DataPageEditor(std::vector<std::uint8_t> page, std::uint32_t number, bool jet3);

    std::size_t slotAt(int row) const { return slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(row); }
    std::uint16_t slot(int row) const;
    void setSlot(int row, std::uint16_t word);
    std::size_t rowStart(int row) const;
    std::size_t rowEnd(int row) const;
    std::size_t lowest() const; // where the lowest row starts (the page end when none)
    void setRowCount(int rows);
    // Moves the rows after `row` (stored below it) by `delta` bytes (up when
    // positive) and fixes their slots.
    void shiftRowsAfter(int row, std::ptrdiff_t delta);
    void updateFreeSpace();

    std::vector<std::uint8_t> page_;
    std::uint32_t number_ = 0;
    std::size_t slotsAt_ = 0;
};

} // namespace jet
