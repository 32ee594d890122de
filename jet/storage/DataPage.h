// A data page and its layout: the page header (owner, free space), the row
// slots and their flags, where each row's bytes lie, and the overflow
// pointers a moved row leaves behind. Readers of rows and long values go
// through this type (a walk over pages read past the cache through
// DataPageSlots); none reads a slot word or a row offset by hand.
// Relies on: PageFile (pages), FileLayout (offsets and flags), RowPointer.
// Guarantees: every slot and row bound is checked against the page
// (CorruptData otherwise); a chain of overflow pointers is followed at most
// layout::kMaxOverflowHops times. A DataPage and every RowRef from it keep
// their page alive while they exist.
#pragma once

#include "storage/ByteView.h"
#include "storage/FileLayout.h"
#include "storage/PageCache.h"
#include "storage/PageFile.h"
#include "storage/RowPointer.h"

#include <cstdint>
#include <optional>

namespace jet {

// The slots of a data page held as bytes outside the cache (a walk that
// reads runs of pages at once): DataPage's test of the page's table, its
// check of the row count (with the same failure) and its slot flags. The
// caller keeps the bytes alive and unchanged while the view is used.
class DataPageSlots {
public:
    // `page` (one whole page) when it is a data page of the table defined on
    // `tdefPage`, else nothing, as DataPage::ofTable decides it.
    static std::optional<DataPageSlots> ofTable(ByteView page, std::uint32_t tdefPage, bool jet3);
    int rowCount() const { return rows_; }
    bool deleted(int row) const { return (slotWord(row) & layout::kSlotDeleted) != 0; }
    bool overflowPointer(int row) const {
        return (slotWord(row) & layout::kSlotFlags) == layout::kSlotOverflow;
    }

private:
    DataPageSlots(ByteView page, std::size_t slotsAt, int rows)
        : page_(page), slotsAt_(slotsAt), rows_(rows) {}
    std::uint16_t slotWord(int row) const {
        return page_.u16(slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(row));
    }

    ByteView page_;
    std::size_t slotsAt_;
    int rows_;
};

// A row located in a page; keeps the page alive while the view is used.
struct RowRef {
    PageRef page;
    ByteView bytes;
};

class DataPage {
public:
    DataPage() = default;
    // Page `number`, which must be a data page (CorruptData otherwise).
    static DataPage read(PageFile& file, std::uint32_t number);
    // Page `number` when it is a data page of the table defined on `tdefPage`,
    // else nothing (usage maps may keep stale bits).
    static std::optional<DataPage> ofTable(PageFile& file, std::uint32_t number, std::uint32_t tdefPage);

    explicit operator bool() const { return page_ != nullptr; }
    std::uint32_t number() const { return number_; }
    std::uint32_t owner() const;
    std::uint16_t freeSpace() const;

    // Number of row slots.
    int rowCount() const { return rows_; }
    // The slot word of `row`: the row's offset in the low bits, its flags above.
    std::uint16_t slotWord(int row) const;
    // Slot flags (layout::kSlot*): both bits a deleted row, kSlotOverflow alone
    // a pointer to where the row moved, kSlotDeleted alone a moved row at its
    // new place (live when an overflow pointer names it).
    bool deleted(int row) const { return (slotWord(row) & layout::kSlotDeleted) != 0; }
    bool overflowPointer(int row) const {
        return (slotWord(row) & layout::kSlotFlags) == layout::kSlotOverflow;
    }

    // Locates row `row`; its flags are reported through `deleted` and
    // `overflow`. A deleted row is an error unless `deleted` is given (then its
    // bytes are empty), or `anyState` is set (then its bytes are returned:
    // moved rows at their new place look deleted).
    RowRef row(int row, bool* deleted = nullptr, bool* overflow = nullptr, bool anyState = false) const;
    // The same, handing this page's hold to the row (the DataPage is left
    // empty): one reference to the page changes hands instead of a copy.
    RowRef takeRow(int row, bool* deleted = nullptr, bool* overflow = nullptr, bool anyState = false) &&;
    // The same row's bytes without a reference to the page: for a walker that
    // holds this DataPage while it reads the page's rows.
    ByteView rowBytes(int row, bool* deleted = nullptr, bool* overflow = nullptr,
                      bool anyState = false) const;
    // The bytes of `row` when it is a live row at its place (neither deleted
    // nor moved) within its bounds, else an empty view, for rowBytes to say
    // what it is: rowBytes' checks for the common case, inline, for a
    // reader taking row after row from one held page.
    ByteView plainRowBytes(int row) const {
        if (row < 0 || row >= rows_) return ByteView();
        const std::uint8_t* d = page_->data();
        const std::size_t at = slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(row);
        const std::uint16_t raw = static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
        if ((raw & layout::kSlotFlags) != 0) return ByteView();
        const std::size_t pageSize = page_->size();
        const std::size_t start = raw & layout::kSlotOffsetMask;
        const std::size_t end =
            row == 0 ? pageSize
                     : (static_cast<std::size_t>(d[at - 2] | (d[at - 1] << 8)) & layout::kSlotOffsetMask);
        if (start >= end || end > pageSize ||
            start < slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(rows_))
            return ByteView();
        return ByteView(d + start, end - start, "data page");
    }

private:
    DataPage(PageRef page, std::uint32_t number, bool jet3);

    PageRef page_;
    std::uint32_t number_ = 0;
    std::size_t slotsAt_ = 0; // offset of slot 0
    int rows_ = 0;
};

// The row a row pointer names, in any state (see DataPage::row).
RowRef findRow(PageFile& file, RowPointer at, bool* deleted = nullptr, bool* overflow = nullptr,
               bool anyState = false);
// Follows the overflow pointer held by `row` (and any pointer found where it
// leads) to the row's present place, which `target` receives.
RowRef followOverflow(PageFile& file, RowRef row, RowPointer& target);
// The live row of the table with definition page `tdefPage` at `location`,
// following overflow pointers; Error(NotFound) naming the file when no live
// row of that table is there.
RowRef findLiveRow(PageFile& file, std::uint32_t tdefPage, RowLocation location);

// The data page a run of row reads (key lookups one after another) found
// its last row on, held for the next: consecutive rows mostly lie on one
// page. Its state is findLiveRow's own.
struct HeldDataPage {
    DataPage page;               // empty: none held
    std::uint32_t tdefPage = 0;  // the table it was found to hold rows of
    std::uint64_t viewEpoch = 0; // the file's view it was taken in
    RowRef moved;                // a moved row's present place
};
// findLiveRow, with the same checks and failures, giving the row's bytes
// (valid while `held` is untouched). The page is taken from `held` when it
// is the one asked for and the file's view is the one it was taken in
// (PageFile::viewEpoch: no write of this connection, no transaction ended
// since), in which the file would give that very page again.
ByteView findLiveRow(PageFile& file, std::uint32_t tdefPage, RowLocation location, HeldDataPage& held);

} // namespace jet
