// Data pages: slots, row bounds and overflow pointers (see DataPage.h).
// Relies on: PageFile, FileLayout.
#include "storage/DataPage.h"

#include "storage/FileLayout.h"

#include <string>

namespace jet {

namespace {
// The number of row slots of a data page whose slots start at `slotsAt`,
// checked against the page.
int slotCount(ByteView page, std::size_t slotsAt) {
    const std::size_t n = page.u16(slotsAt - 2);
    if (slotsAt + layout::kSlotSize * n > page.size())
        corrupt("data page row count " + std::to_string(n) + " exceeds the page");
    return static_cast<int>(n);
}
std::size_t slotsOf(bool jet3) {
    return (jet3 ? layout::kDataRowCountJet3 : layout::kDataRowCountJet4) + 2;
}
// Whether `page` is a data page of the table defined on `tdefPage` (usage
// maps may keep stale bits, so a walk over them asks each page).
bool isDataPageOf(ByteView page, std::uint32_t tdefPage) {
    return page.u8(0) == layout::kPageData && page.u32(layout::kDataOwner) == tdefPage;
}
} // namespace

DataPage::DataPage(PageRef page, std::uint32_t number, bool jet3)
    : page_(std::move(page)), number_(number), slotsAt_(slotsOf(jet3)) {
    rows_ = slotCount(ByteView(page_->data(), page_->size(), "data page"), slotsAt_);
}

std::optional<DataPageSlots> DataPageSlots::ofTable(ByteView page, std::uint32_t tdefPage, bool jet3) {
    if (!isDataPageOf(page, tdefPage)) return std::nullopt;
    const std::size_t slotsAt = slotsOf(jet3);
    return DataPageSlots(page, slotsAt, slotCount(page, slotsAt));
}

DataPage DataPage::read(PageFile& file, std::uint32_t number) {
    PageRef page = file.page(number);
    if (ByteView(page->data(), page->size(), "data page").u8(0) != layout::kPageData)
        corrupt("page " + std::to_string(number) + " is not a data page");
    return DataPage(std::move(page), number, file.jet3());
}

std::optional<DataPage> DataPage::ofTable(PageFile& file, std::uint32_t number, std::uint32_t tdefPage) {
    PageRef page = file.page(number);
    if (!isDataPageOf(ByteView(page->data(), page->size(), "data page"), tdefPage)) return std::nullopt;
    return DataPage(std::move(page), number, file.jet3());
}

std::uint32_t DataPage::owner() const {
    return ByteView(page_->data(), page_->size(), "data page").u32(layout::kDataOwner);
}

std::uint16_t DataPage::freeSpace() const {
    return ByteView(page_->data(), page_->size(), "data page").u16(layout::kDataFreeSpace);
}

std::uint16_t DataPage::slotWord(int row) const {
    return ByteView(page_->data(), page_->size(), "data page")
        .u16(slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(row));
}

RowRef DataPage::row(int row, bool* deleted, bool* overflow, bool anyState) const {
    RowRef r;
    r.page = page_;
    r.bytes = rowBytes(row, deleted, overflow, anyState);
    return r;
}

RowRef DataPage::takeRow(int row, bool* deleted, bool* overflow, bool anyState) && {
    RowRef r;
    r.bytes = rowBytes(row, deleted, overflow, anyState); // read while this page still holds the bytes
    r.page = std::move(page_);
    return r;
}

namespace {
// The messages are built out of line so that the checks of a row read inline.
[[noreturn, gnu::cold, gnu::noinline]] void noSuchRow(int row, std::uint32_t page) {
    corrupt("row " + std::to_string(row) + " does not exist on page " + std::to_string(page));
}
[[noreturn, gnu::cold, gnu::noinline]] void rowDeleted(int row, std::uint32_t page) {
    corrupt("row " + std::to_string(row) + " on page " + std::to_string(page) + " is deleted");
}
[[noreturn, gnu::cold, gnu::noinline]] void badBounds(int row, std::uint32_t page, std::size_t start,
                                                      std::size_t end) {
    corrupt("row " + std::to_string(row) + " on page " + std::to_string(page) + " has bounds " +
            std::to_string(start) + ".." + std::to_string(end));
}
} // namespace

ByteView DataPage::rowBytes(int row, bool* deleted, bool* overflow, bool anyState) const {
    if (row < 0 || row >= rows_) [[unlikely]]
        noSuchRow(row, number_);
    const std::uint16_t raw = slotWord(row);
    const bool del = (raw & layout::kSlotDeleted) != 0, ovf = (raw & layout::kSlotOverflow) != 0;
    if (deleted) *deleted = del;
    if (overflow) *overflow = ovf;
    if (del && !anyState) {
        if (!deleted) rowDeleted(row, number_);
        return ByteView();
    }
    const std::size_t pageSize = page_->size();
    const std::size_t start = raw & layout::kSlotOffsetMask;
    const std::size_t end = row == 0 ? pageSize : (slotWord(row - 1) & layout::kSlotOffsetMask);
    if (start >= end || end > pageSize ||
        start < slotsAt_ + layout::kSlotSize * static_cast<std::size_t>(rows_)) [[unlikely]]
        badBounds(row, number_, start, end);
    return ByteView(page_->data(), pageSize, "data page").sub(start, end - start);
}

RowRef findRow(PageFile& file, RowPointer at, bool* deleted, bool* overflow, bool anyState) {
    return DataPage::read(file, at.page()).row(static_cast<int>(at.row()), deleted, overflow, anyState);
}

RowRef followOverflow(PageFile& file, RowRef row, RowPointer& target) {
    bool deleted = false, overflow = true;
    for (int hops = 0; overflow; ++hops) {
        if (hops >= layout::kMaxOverflowHops) corrupt("overflow row pointers form a chain too long");
        target = RowPointer(row.bytes.u32(0));
        row = findRow(file, target, &deleted, &overflow, true);
    }
    return row;
}

namespace {
// Built only when a lookup fails: a row read costs no message.
[[noreturn, gnu::cold, gnu::noinline]] void noLiveRow(const PageFile& file, RowLocation location,
                                                      const char* what) {
    file.fail("row " + std::to_string(location.row) + " on page " + std::to_string(location.page) + what,
              ErrorKind::NotFound);
}
} // namespace

RowRef findLiveRow(PageFile& file, std::uint32_t tdefPage, RowLocation location) {
    // The held form's checks, on a page held for this read alone, whose
    // hold then goes to the row (a moved row's is its new place's).
    HeldDataPage held;
    findLiveRow(file, tdefPage, location, held);
    if (held.moved.page) return std::move(held.moved);
    return std::move(held.page).takeRow(static_cast<int>(location.row));
}

ByteView findLiveRow(PageFile& file, std::uint32_t tdefPage, RowLocation location, HeldDataPage& held) {
    // The held page, in the view it was taken in, after its number was
    // checked against the file's page count, which a view keeps (a write or
    // another connection's commit starts a new one): a plain live row on it
    // needs only its slot read. Anything else takes the checked way below.
    if (held.page && held.page.number() == location.page && held.tdefPage == tdefPage &&
        location.row <= RowPointer::kMaxRow && held.viewEpoch == file.viewEpoch()) {
        const ByteView bytes = held.page.plainRowBytes(static_cast<int>(location.row));
        if (!bytes.empty()) return bytes;
    }
    if (location.page == 0 || location.page >= file.pageCount() || location.row > RowPointer::kMaxRow)
        noLiveRow(file, location, " does not exist");
    // Read before the page: a transaction ending meanwhile makes the next
    // call see another epoch.
    const std::uint64_t epoch = file.viewEpoch();
    if (!held.page || held.page.number() != location.page || held.tdefPage != tdefPage ||
        held.viewEpoch != epoch) {
        held.page = DataPage();
        std::optional<DataPage> page = DataPage::ofTable(file, location.page, tdefPage);
        if (!page) noLiveRow(file, location, ": the page holds no rows of this table");
        held.page = std::move(*page);
        held.tdefPage = tdefPage;
        held.viewEpoch = epoch;
    }
    const DataPage& page = held.page;
    if (static_cast<int>(location.row) >= page.rowCount()) noLiveRow(file, location, " does not exist");
    bool deleted = false, overflow = false;
    const ByteView bytes = page.rowBytes(static_cast<int>(location.row), &deleted, &overflow);
    if (deleted) noLiveRow(file, location, " is deleted");
    if (!overflow) return bytes;
    // A moved row leaves a pointer to its new place (which may have moved again).
    RowPointer target(0);
    held.moved = followOverflow(file, page.row(static_cast<int>(location.row), &deleted, &overflow), target);
    return held.moved.bytes;
}

} // namespace jet
