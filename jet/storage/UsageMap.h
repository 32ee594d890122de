// Usage maps and page allocation. A usage map is a row listing pages as a
// bitmap: inline (first page covered, then the bits) or by reference (the
// numbers of whole usage-map pages holding the bits). A table has two (the
// pages it owns, the pages with free space); the file has one more, the
// global free-page map in row 0 of page 1, in which a set bit means a free
// page and every page past the end of the file is set. The allocator hands
// out pages (a free page first, else a new one at the end) and takes them
// back, keeping that map true.
// Relies on: PageFile (pages, writing), DataPageEditor (the map rows),
// RowPointer, FileLayout.
// Guarantees: changes go through the open write transaction only; an inline
// map whose window cannot hold a new page becomes a reference map when an
// allocator is given for its map pages; a change the map cannot hold (no
// allocator then, a reference map without a slot for the page) is refused
// with ErrorKind::Unsupported and changes nothing. Bits for pages past the end of
// the file are reported as they are (callers decide).
#pragma once

#include "storage/FileLayout.h"
#include "storage/PageFile.h"
#include "storage/RowPointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

class PageAllocator;

class UsageMap {
public:
    // The map in the row `at` names.
    static UsageMap read(PageFile& file, RowPointer at);

    RowPointer location() const { return at_; }
    bool isInline() const { return kind_ == layout::kUsageMapInline; }
    // Inline maps: the first page the bitmap covers and how many it covers.
    std::uint32_t firstCovered() const { return first_; }
    std::uint64_t covered() const;
    bool contains(std::uint32_t page) const;
    // Every page whose bit is set, ascending; with `from`, only those from
    // it on, and at most `most` of them (a look for room, or for a free page,
    // then costs what it finds, not the whole map each time).
    std::vector<std::uint32_t> pages(std::uint32_t from = 0, std::size_t most = SIZE_MAX) const;
    // Reference maps: the usage-map pages the row names (0 entries left out).
    std::vector<std::uint32_t> mapPages() const;

    // Set or clear the bit of `page`. An inline map that does not cover the
    // page moves its window when its pages and the new one fit in it, else
    // becomes a reference map (pages from `allocator`); a
    // reference map gets a new usage-map page from `allocator` when the page
    // falls where it has none yet.
    void add(std::uint32_t page, PageAllocator* allocator = nullptr);
    void remove(std::uint32_t page);
    // Inline maps: lengthens the bitmap (the row grows on its page) so that it
    // covers `page`; new bits are set when `newBitsSet`.
    void growToCover(std::uint32_t page, bool newBitsSet);

private:
    UsageMap(PageFile& file, RowPointer at, std::vector<std::uint8_t> row);
    std::uint64_t perMapPage() const;
    void set(std::uint32_t page, bool on, PageAllocator* allocator);
    // Turns an inline map into a reference map holding `held`, with usage map
    // pages from `allocator`.
    void becomeReference(const std::vector<std::uint32_t>& held, PageAllocator& allocator);
    void writeRow();

    PageFile* file_;
    RowPointer at_;
    std::vector<std::uint8_t> row_;
    std::uint8_t kind_ = 0;
    std::uint32_t first_ = 0;
};

class PageAllocator {
public:
    // Works with the file's global free-page map (Jet 4 / ACE).
    explicit PageAllocator(PageFile& file);

    // Stores `image` (one whole page) on the lowest free page, else on a new
    // page at the end of the file, and marks that page used; returns it.
    std::uint32_t allocate(std::vector<std::uint8_t> image);
    // Gives `page` back: its bytes are cleared and it is marked free.
    void release(std::uint32_t page);
    const UsageMap& freePages() const { return free_; }

private:
    // Grows the inline map to cover `page` where its page has room; false
    // when the page stays outside it.
    bool growOrLeave(std::uint32_t page);

    PageFile& file_;
    UsageMap free_;
};

} // namespace jet
