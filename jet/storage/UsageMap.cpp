// Reading and changing usage maps, and the page allocator (see UsageMap.h).
// Relies on: PageFile, DataPageEditor, FileLayout.
#include "storage/UsageMap.h"

#include "common/BitWords.h"
#include "storage/DataPage.h"
#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <string>

namespace jet {

namespace {

constexpr std::size_t kGrowthBits = 512; // an inline map grows by this many pages at a time

std::string where(RowPointer at) {
    return "usage map at row " + std::to_string(at.row()) + " of page " + std::to_string(at.page());
}

} // namespace

UsageMap::UsageMap(PageFile& file, RowPointer at, std::vector<std::uint8_t> row)
    : file_(&file), at_(at), row_(std::move(row)) {
    ByteView v(row_, "usage map");
    kind_ = v.u8(0);
    if (kind_ == layout::kUsageMapInline) {
        first_ = v.u32(layout::kUsageMapInlineStart);
        v.need(layout::kUsageMapInlineBitmap, 0);
    } else if (kind_ != layout::kUsageMapReference) {
        corrupt(where(at) + " has unknown type " + std::to_string(kind_));
    }
}

UsageMap UsageMap::read(PageFile& file, RowPointer at) {
    RowRef row = findRow(file, at);
    return UsageMap(file, at,
                    std::vector<std::uint8_t>(row.bytes.data(), row.bytes.data() + row.bytes.size()));
}

std::uint64_t UsageMap::perMapPage() const {
    return static_cast<std::uint64_t>(file_->pageSize() - layout::kUsageMapPageBitmap) * 8;
}

std::uint64_t UsageMap::covered() const {
    if (isInline()) return static_cast<std::uint64_t>(row_.size() - layout::kUsageMapInlineBitmap) * 8;
    return (row_.size() - layout::kUsageMapReferences) / 4 * perMapPage();
}

bool UsageMap::contains(std::uint32_t page) const {
    if (isInline()) {
        if (page < first_ || page - first_ >= covered()) return false;
        const std::uint64_t bit = page - first_;
        return (row_[layout::kUsageMapInlineBitmap + bit / 8] >> (bit % 8)) & 1;
    }
    const std::uint64_t j = page / perMapPage(), bit = page % perMapPage();
    if (layout::kUsageMapReferences + 4 * j + 4 > row_.size()) return false;
    const std::uint32_t mapPage = ByteView(row_).u32(layout::kUsageMapReferences + 4 * j);
    if (mapPage == 0) return false;
    PageRef p = file_->page(mapPage);
    return ((*p)[layout::kUsageMapPageBitmap + bit / 8] >> (bit % 8)) & 1;
}

std::vector<std::uint32_t> UsageMap::pages(std::uint32_t from, std::size_t most) const {
    std::vector<std::uint32_t> out;
    // The bits of pages from `from` on only: the bytes below it are skipped.
    auto addBits = [&](const std::uint8_t* bitmap, std::size_t n, std::uint64_t first) {
        std::size_t i =
            from > first ? static_cast<std::size_t>(std::min<std::uint64_t>((from - first) / 8, n)) : 0;
        if (i >= n || out.size() >= most) return;
        const std::uint64_t base = first + i * 8;
        bits::forEach(bitmap + i, n - i, [&](std::size_t bit) {
            const std::uint64_t page = base + bit;
            if (page >= from && page <= RowPointer::kMaxPage) out.push_back(static_cast<std::uint32_t>(page));
            return out.size() < most;
        });
    };
    if (isInline()) {
        addBits(row_.data() + layout::kUsageMapInlineBitmap, row_.size() - layout::kUsageMapInlineBitmap,
                first_);
        return out;
    }
    ByteView refs(row_, "usage map");
    for (std::size_t j = 0; layout::kUsageMapReferences + 4 * j + 4 <= row_.size() && out.size() < most;
         ++j) {
        const std::uint32_t mapPage = refs.u32(layout::kUsageMapReferences + 4 * j);
        if (mapPage == 0 || (j + 1) * perMapPage() <= from) continue;
        PageRef p = file_->page(mapPage);
        if ((*p)[0] != layout::kPageUsageMap)
            corrupt(where(at_) + " points at page " + std::to_string(mapPage) +
                    ", which is not a usage map page");
        addBits(p->data() + layout::kUsageMapPageBitmap, p->size() - layout::kUsageMapPageBitmap,
                j * perMapPage());
    }
    return out;
}

std::vector<std::uint32_t> UsageMap::mapPages() const {
    std::vector<std::uint32_t> out;
    if (isInline()) return out;
    ByteView refs(row_, "usage map");
    for (std::size_t j = 0; layout::kUsageMapReferences + 4 * j + 4 <= row_.size(); ++j)
        if (const std::uint32_t mapPage = refs.u32(layout::kUsageMapReferences + 4 * j))
            out.push_back(mapPage);
    return out;
}

void UsageMap::writeRow() {
    DataPageEditor page(*file_, at_.page());
    const int row = static_cast<int>(at_.row());
    if (!page.replace(row, ByteView(row_), page.slotFlags(row)))
        throw Error(file_->name() + ": " + where(at_) + " cannot grow: its page is full",
                    ErrorKind::Unsupported);
    page.write(*file_);
}

void UsageMap::add(std::uint32_t page, PageAllocator* allocator) {
    set(page, true, allocator);
}

void UsageMap::remove(std::uint32_t page) {
    set(page, false, nullptr);
}

void UsageMap::set(std::uint32_t page, bool on, PageAllocator* allocator) {
    if (isInline()) {
        if (page < first_ || page - first_ >= covered()) {
            if (!on) return; // not in the map: nothing to clear
            // Move the window so it starts at the lowest page it must hold.
            std::vector<std::uint32_t> held = pages();
            held.push_back(page);
            const auto [lo, hi] = std::minmax_element(held.begin(), held.end());
            if (*hi - *lo >= covered()) {
                if (!allocator)
                    throw Error(file_->name() + ": " + where(at_) + " cannot cover page " +
                                    std::to_string(page) +
                                    " inline, and no allocator was given for usage map pages",
                                ErrorKind::Unsupported);
                becomeReference(held, *allocator);
                return;
            }
            first_ = *lo;
            std::fill(row_.begin() + layout::kUsageMapInlineBitmap, row_.end(), 0);
            for (int i = 0; i < 4; ++i)
                row_[layout::kUsageMapInlineStart + i] = static_cast<std::uint8_t>(first_ >> (8 * i));
            for (std::uint32_t p : held)
                row_[layout::kUsageMapInlineBitmap + (p - first_) / 8] |=
                    static_cast<std::uint8_t>(1u << ((p - first_) % 8));
            writeRow();
            return;
        }
        const std::uint64_t bit = page - first_;
        std::uint8_t& b = row_[layout::kUsageMapInlineBitmap + bit / 8];
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
        if (((b & mask) != 0) == on) return;
        b = static_cast<std::uint8_t>(on ? (b | mask) : (b & ~mask));
        writeRow();
        return;
    }
    const std::uint64_t j = page / perMapPage(), bit = page % perMapPage();
    const std::size_t refAt = layout::kUsageMapReferences + 4 * j;
    if (refAt + 4 > row_.size()) {
        if (!on) return;
        throw Error(file_->name() + ": " + where(at_) + " has no room for page " + std::to_string(page),
                    ErrorKind::Unsupported);
    }
    std::uint32_t mapPage = ByteView(row_).u32(refAt);
    std::vector<std::uint8_t> bits;
    if (mapPage == 0) {
        if (!on) return;
        if (!allocator)
            throw Error(file_->name() + ": " + where(at_) + " needs a new usage map page for page " +
                            std::to_string(page),
                        ErrorKind::InvalidArgument);
        bits.assign(file_->pageSize(), 0);
        bits[0] = layout::kPageUsageMap;
        bits[1] = layout::kUsageMapPageMarker;
        mapPage = allocator->allocate(bits);
        for (int i = 0; i < 4; ++i)
            row_[refAt + i] = static_cast<std::uint8_t>(mapPage >> (8 * i));
        writeRow();
    } else {
        bits = file_->pageCopy(mapPage);
        if (bits[0] != layout::kPageUsageMap)
            corrupt(where(at_) + " points at page " + std::to_string(mapPage) +
                    ", which is not a usage map page");
    }
    std::uint8_t& b = bits[layout::kUsageMapPageBitmap + bit / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if (((b & mask) != 0) == on) return;
    b = static_cast<std::uint8_t>(on ? (b | mask) : (b & ~mask));
    file_->writePage(mapPage, std::move(bits));
}

void UsageMap::becomeReference(const std::vector<std::uint32_t>& held, PageAllocator& allocator) {
    // Access's reference map rows are as long as its inline ones (69 bytes:
    // the kind byte and 17 page numbers), so the row keeps its length when it
    // can; it grows only for pages past what that many map pages cover.
    std::uint64_t highest = 0;
    for (std::uint32_t p : held)
        highest = std::max<std::uint64_t>(highest, p / perMapPage());
    const std::size_t refs = std::max<std::size_t>((row_.size() - layout::kUsageMapReferences) / 4,
                                                   static_cast<std::size_t>(highest) + 1);
    std::vector<std::uint8_t> row(layout::kUsageMapReferences + 4 * refs, 0);
    row[0] = layout::kUsageMapReference;
    for (std::uint64_t j = 0; j <= highest; ++j) {
        std::vector<std::uint8_t> bits(file_->pageSize(), 0);
        bool any = false;
        for (std::uint32_t p : held)
            if (p / perMapPage() == j) {
                const std::uint64_t bit = p % perMapPage();
                bits[layout::kUsageMapPageBitmap + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
                any = true;
            }
        if (!any) continue;
        bits[0] = layout::kPageUsageMap;
        bits[1] = layout::kUsageMapPageMarker;
        const std::uint32_t mapPage = allocator.allocate(std::move(bits));
        for (int i = 0; i < 4; ++i)
            row[layout::kUsageMapReferences + 4 * j + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(mapPage >> (8 * i));
    }
    row_ = std::move(row);
    kind_ = layout::kUsageMapReference;
    first_ = 0;
    writeRow();
}

void UsageMap::growToCover(std::uint32_t page, bool newBitsSet) {
    if (!isInline()) throw Error(where(at_) + " is not inline", ErrorKind::InvalidArgument);
    if (page < first_ || page - first_ < covered()) return;
    const std::uint64_t need = (static_cast<std::uint64_t>(page - first_) / kGrowthBits + 1) * kGrowthBits;
    const std::vector<std::uint8_t> before = row_;
    row_.resize(layout::kUsageMapInlineBitmap + need / 8, newBitsSet ? 0xFF : 0x00);
    try {
        writeRow();
    } catch (const Error&) {
        row_ = before;
        throw;
    }
}

// ---- PageAllocator ----------------------------------------------------------

PageAllocator::PageAllocator(PageFile& file)
    : file_(file),
      free_(UsageMap::read(file, RowPointer(RowLocation{layout::kGlobalMapPage, layout::kGlobalMapRow}))) {
    if (file.jet3()) file.fail("Jet 3 files are not written", ErrorKind::Unsupported);
}

std::uint32_t PageAllocator::allocate(std::vector<std::uint8_t> image) {
    const std::uint32_t count = file_.pageCount();
    // The lowest free page inside the file; the first pages are never free.
    for (std::uint32_t page : free_.pages(layout::kMinPages, 1)) {
        if (page >= count) break;
        file_.writePage(page, std::move(image));
        free_.remove(page);
        return page;
    }
    if (count > RowPointer::kMaxPage)
        file_.fail("the file has as many pages as a row pointer can name", ErrorKind::Unsupported);
    // Pages past the end are free in the map: the new one is marked used,
    // the map first growing (its new bits set: free) when it ends before it.
    if (free_.isInline() && count >= free_.firstCovered()) growOrLeave(count);
    const std::uint32_t page = file_.appendPage(std::move(image));
    free_.remove(page);
    return page;
}

void PageAllocator::release(std::uint32_t page) {
    if (page < layout::kMinPages || page >= file_.pageCount())
        file_.fail("page " + std::to_string(page) + " cannot be given back", ErrorKind::InvalidArgument);
    file_.writePage(page, std::vector<std::uint8_t>(file_.pageSize(), 0));
    if (free_.isInline() && page >= free_.firstCovered() && !growOrLeave(page)) return;
    free_.add(page);
}

bool PageAllocator::growOrLeave(std::uint32_t page) {
    // An inline map grows in its row; once the row's page is full (a file
    // of some 128 MB), pages past its window stay out of it: never listed
    // free, so never handed out twice - a page given back there is not
    // reused.
    try {
        free_.growToCover(page, true);
        return true;
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::Unsupported) throw;
        return page - free_.firstCovered() < free_.covered();
    }
}

} // namespace jet
