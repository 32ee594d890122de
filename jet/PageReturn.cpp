// Pages and usage-map rows given back (see PageReturn.h).
#include "PageReturn.h"

#include "storage/ByteView.h"
#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"
#include "storage/RowPointer.h"
#include "storage/UsageMap.h"

#include <algorithm>

namespace jet {

namespace {

// True when page `number` is one of `kinds` and names `owner` as its owner.
bool ownedPageOf(PageFile& file, std::uint32_t number, std::initializer_list<std::uint8_t> kinds,
                 std::uint32_t owner) {
    // Pages among the file's fixed first pages or past its end are never treated as owned.
    if (number < layout::kMinPages || number >= file.pageCount()) return false;
    PageRef page = file.page(number);
    const ByteView v(page->data(), page->size());
    return std::find(kinds.begin(), kinds.end(), v.u8(0)) != kinds.end() &&
           v.u32(layout::kDataOwner) == owner;
}

} // namespace

void PageReturn::page(std::uint32_t number) {
    // The set keeps each page once, however often it is named.
    if (number >= layout::kMinPages && number < file_.pageCount()) pages_.insert(number);
}

void PageReturn::map(std::uint32_t stored, std::initializer_list<std::uint8_t> kinds, std::uint32_t owner) {
    // A stored value of 0 means the entry has no map.
    if (stored == 0) return;
    const RowPointer at(stored);
    // A map row already recorded is skipped entirely, so a map named twice is read and given back
    // only once.
    if (!mapRows_[at.page()].insert(static_cast<int>(at.row())).second) return;
    const UsageMap map = UsageMap::read(file_, at);
    for (std::uint32_t p : map.mapPages())
        page(p);
    for (std::uint32_t p : map.pages())
        if (ownedPageOf(file_, p, kinds, owner)) page(p);
}

// Map rows are deleted with one editor per page, written once after all its rows go; the collected
// pages are then released through the allocator.
void PageReturn::apply() {
    for (const auto& [number, rows] : mapRows_) {
        DataPageEditor editor(file_, number);
        for (int row : rows)
            editor.remove(row);
        editor.write(file_);
    }
    PageAllocator allocator(file_);
    for (std::uint32_t p : pages_)
        allocator.release(p);
}

void returnPhysicalIndex(PageReturn& back, const Bytes& physical, std::uint32_t tdefPage) {
    const ByteView entry(physical, "table definition");
    // Index pages count as the index's only when their owner field names the table's definition
    // page.
    back.map(entry.u32(layout::kPhysicalIndexJet4.usageMap),
             {layout::kPageIndexInner, layout::kPageIndexLeaf}, tdefPage);
    back.page(entry.u32(layout::kPhysicalIndexJet4.rootPage));
}

void returnLongValueMaps(PageReturn& back, const Bytes& entry) {
    const ByteView maps(entry, "table definition");
    // Both the owned and the free long-value maps are given back, their data pages matched against
    // kLongValueOwner.
    back.map(maps.u32(layout::kLongValueMapOwned), {layout::kPageData}, layout::kLongValueOwner);
    back.map(maps.u32(layout::kLongValueMapFree), {layout::kPageData}, layout::kLongValueOwner);
}

} // namespace jet
