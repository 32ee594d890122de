// One physical index tree of a table, written (Jet 4 / ACE): adds and
// removes entries in key order, splitting pages that overflow, removing
// pages that empty and shrinking the tree from its root. Changes that stay
// inside one leaf edit its bytes where they lie (IndexPageImage); the rest
// decode the path from the root and write it back.
// Relies on: IndexPage (the page layout), PageFile and WriteTransaction,
// UsageMap and PageAllocator.
// Guarantees: pages are written as the reader reads them and as Access lays
// them out (FORMAT.md, "Writing indexes"): entries in key order, leaves and
// inner pages chained on their level, an inner entry a copy of its child's
// last entry, the rightmost child of a right-edge page its tail. The root
// keeps its page number, so the table definition never changes. Every change
// goes through the open write transaction.
#pragma once

#include "storage/PageFile.h"
#include "storage/RowPointer.h"
#include "table/IndexPage.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace jet {

class PageAllocator;

// One physical index tree of the table whose definition is on `tdefPage`.
class IndexTree {
public:
    IndexTree(PageFile& file, std::uint32_t tdefPage, std::uint32_t rootPage, RowPointer usageMap);
    ~IndexTree();

    // Adds the entry (key, row) in order.
    void insert(const Bytes& key, RowLocation row);
    // Removes the entry (key, row); CorruptData when the tree does not hold it.
    void remove(const Bytes& key, RowLocation row);
    // The rows whose entry key is exactly `key`, in index order.
    std::vector<RowLocation> rowsWithKey(const Bytes& key);

    // The longest key an entry may have, so that an inner page always holds
    // several entries.
    static std::size_t maxKeyLength(const PageFile& file);

    // Pages a tree keeps between changes, of each kind (read in place,
    // decoded), whatever the index's size: past that, the half used longest
    // ago goes, so the top of the tree, which every change passes, stays.
    // With them goes the memory of the page bytes they hold. A page let go
    // of is read again from the page cache, which holds the leaves: keeping
    // 256 (some 9 MB of a copy's three trees at a million rows, the bytes
    // held beside the cache's) was no faster than 16.
    static constexpr std::size_t kKeptPages = 16;

private:
    // Changes that stay inside one leaf, made on its bytes where they lie
    // (see IndexTree.cpp); false, with nothing written, when the change
    // needs the decoding path.
    bool insertInPlace(const Bytes& key, RowLocation row);
    bool removeInPlace(const Bytes& key, RowLocation row);
    bool rowsWithKeyInPlace(const Bytes& key, std::vector<RowLocation>& out);
    // The leaf (page `number`) that holds or would hold (key, row), read in
    // place; `named` tells whether its parent names it by an entry (not as
    // its tail). Null when a page on the way is not read in place.
    const IndexPageImage* leafFor(const Bytes& key, RowLocation row, bool& named, std::uint32_t& number);
    // leafFor's leaf when it holds `least` entries or more and is laid out
    // as encodeIndexPage lays it out; null otherwise.
    const IndexPageImage* canonicalLeaf(const Bytes& key, RowLocation row, std::size_t least, bool& named,
                                        std::uint32_t& number);
    // Writes the edited bytes of leaf `number` (entry p, `m` stored bytes put
    // in or taken out) and keeps its image for the next change.
    void writeEdit(std::uint32_t number, std::vector<std::uint8_t> bytes, std::size_t p, std::size_t m,
                   bool inserted);
    // Page `number` read in place, kept while the cache hands out the same
    // bytes; null when it is not read in place. Valid until the next call.
    const IndexPageImage* raw(std::uint32_t number);

    struct Level {
        IndexPage page;
        std::size_t slot = 0; // the entry of the parent naming this page; the parent's size: its tail
        PageRef from;         // the bytes `page` was read from
    };
    // The path from the root to the leaf that holds (or would hold) `target`.
    std::vector<Level> descend(const IndexEntry& target);
    // Writes the path back from its leaf up, splitting, removing and
    // re-keying pages as their contents require.
    void settle(std::vector<Level>& path);
    void settleRoot(IndexPage& root);
    IndexEntry lastOf(const IndexPage& page);
    // A new page number (its bytes written later) and a freed one.
    std::uint32_t newPage();
    void freePage(std::uint32_t number);
    void setNeighbour(std::uint32_t number, bool prevLink, std::uint32_t to);
    // Moves the entries of a page less than a quarter full into a sibling
    // under the same parent when they fit there; true when it did (the page
    // is then empty, to be removed).
    bool mergeAway(IndexPage& page, IndexPage& parent, std::size_t slot);
    // Splits `page` (too big) into itself and a new right sibling; returns it.
    IndexPage splitOff(IndexPage& page, bool appending);
    void write(const IndexPage& page);
    // The page decoded, from the pages kept while their bytes are unchanged.
    const IndexPage& decoded(std::uint32_t number);
    // The page decoded, taken out of the kept pages (to be changed); `from`
    // gets the bytes it stands for.
    IndexPage take(std::uint32_t number, PageRef& from);
    // Keeps the pages of a settled path for the next change.
    void keep(std::vector<Level>& path);
    // The allocator of the change under way (see ForgetAllocator).
    PageAllocator& allocator();
    struct ForgetAllocator;

    PageFile& file_;
    std::uint32_t tdefPage_;
    std::uint32_t root_;
    RowPointer usageMap_;
    std::unique_ptr<PageAllocator> allocator_;
    // Pages kept between changes (see kKeptPages), each with the bytes it
    // stands for and when it was last used.
    struct Decoded {
        PageRef bytes; // the buffer `page` was decoded from
        IndexPage page;
        std::uint64_t used = 0;
    };
    struct Raw {
        std::unique_ptr<IndexPageImage> image;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::uint32_t, Decoded> decoded_;
    std::unordered_map<std::uint32_t, PageRef> written_; // by the change under way
    std::unordered_map<std::uint32_t, Raw> raw_;
    std::uint64_t uses_ = 0;
    bool appended_ = false; // the last insert went after every entry of the last leaf
    bool removing_ = false; // the change under way removes an entry
};

} // namespace jet
