// Long values: inline, single-row and chained data (see LongValue.h).
// Relies on: DataPage, FileLayout.
#include "table/LongValue.h"

#include "storage/DataPage.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace jet {

void readLongValue(PageFile& file, ByteView lv, Bytes& out) {
    out.clear();
    if (lv.size() == 0) return;
    if (lv.size() < layout::kLongValueRefSize)
        corrupt("long value reference of " + std::to_string(lv.size()) + " bytes (needs 12)");
    const std::size_t length = lv.u32(0) & layout::kLongValueLengthMask;
    const std::uint8_t kind = lv.u8(3) & layout::kLongValueKindMask;
    if (kind == layout::kLongValueInline) {
        if (lv.size() - layout::kLongValueRefSize < length)
            corrupt("inline long value longer than its field");
        const ByteView data = lv.sub(layout::kLongValueRefSize, length);
        out.assign(data.data(), data.data() + length);
        return;
    }
    const RowPointer pointer(lv.u32(layout::kLongValuePointer));
    // A page whose only row this value's piece is holds nothing else a
    // scan reads: the cache lets it go first.
    if (kind == layout::kLongValueSingleRow) {
        // Such a value lies where a page had room, mostly one written long
        // before, so the pages after it are not read with it.
        file.page(pointer.page(), PageFile::Reach{});
        const DataPage page = DataPage::read(file, pointer.page());
        RowRef r = page.row(static_cast<int>(pointer.row()));
        if (r.bytes.size() < length) corrupt("long value row shorter than its declared length");
        out.assign(r.bytes.data(), r.bytes.data() + length);
        if (page.rowCount() == 1) file.doneWith(pointer.page());
        return;
    }
    if (kind != layout::kLongValueChain) corrupt("unknown long value kind");
    RowPointer next = pointer;
    // Each row may appear once in a chain; a repeat is a cycle.
    std::unordered_set<std::uint32_t> seen;
    // A scan reads the pages the rest of the chain needs with the one it
    // misses, in the direction the chain goes: writers place a chain's
    // pieces last first, each full one on a page of its own, so that the
    // head lies on the highest of a run of pages and the chain walks down
    // it (the last piece, being short, goes where there is room). A page
    // holds less than a page of data, so the rest needs at least this many.
    const std::size_t pageSize = file.pageSize();
    const auto pagesAfter = [&](std::size_t left) {
        return static_cast<std::uint32_t>(std::min<std::size_t>((left - 1) / pageSize, UINT32_MAX));
    };
    // The pages after a head are mostly those of the values of the rows
    // after this one (written after it), which a scan reads next.
    constexpr std::uint32_t kAfterHead = 16;
    std::optional<std::uint32_t> previous;
    while (out.size() < length) {
        if (next.isNull())
            corrupt("long value chain ends after " + std::to_string(out.size()) + " of " +
                    std::to_string(length) + " bytes");
        if (!seen.insert(next.stored()).second) corrupt("long value chain loops");
        const std::uint32_t more = pagesAfter(length - out.size());
        PageFile::Reach reach;
        if (!previous)
            reach = PageFile::Reach{more, kAfterHead};
        else if (next.page() < *previous)
            reach.behind = more;
        else if (next.page() > *previous)
            reach.ahead = more;
        if (next.page() != previous) file.page(next.page(), reach); // kept at hand for findRow
        previous = next.page();
        const std::uint32_t at = next.page();
        const DataPage page = DataPage::read(file, at);
        RowRef r = page.row(static_cast<int>(next.row()));
        if (r.bytes.size() < 4) corrupt("long value chain row too short");
        next = RowPointer(r.bytes.u32(0));
        std::size_t take = std::min(r.bytes.size() - 4, length - out.size());
        out.insert(out.end(), r.bytes.data() + 4, r.bytes.data() + 4 + take);
        if (page.rowCount() == 1) file.doneWith(at);
    }
}

} // namespace jet
