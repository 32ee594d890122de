// Index pages kept decoded between key lookups of one connection
// (internal header); lookupRows (IndexReader.h) walks them when given one.
//
// A synchronisation looks up every row of a table by its key, one lookup
// after another; each lookup descends the same inner pages and mostly lands
// on the leaf the one before it used. The memo keeps each page it decoded
// together with the page's bytes as the file gave them. Pages are never
// changed in place (a write gives the page a new buffer, PageCache.h), so a
// kept page is used only while the file still hands out that very buffer,
// or one with the same bytes (the page left the cache and was read again):
// a row written by this connection, a commit of another one or a rebuilt
// index all make the memo decode the page again.
// Results are those of lookupRows, page for page.
//
// Relies on: IndexReader.h (page decoding, key encoding and comparison),
// DataPage.h (rows). Guarantees: at most kMaxPages pages are kept (all are
// dropped when it would hold more); walks are bounded as in IndexReader.h.
// One thread at a time, like the connection holding it.
#pragma once

#include "table/IndexReader.h"

#include <optional>
#include <unordered_map>

namespace jet {

class IndexPageMemo {
public:
    static constexpr std::size_t kMaxPages = 64;

    // Entries of the tree at `rootPage` whose key starts with `prefix`, in
    // index order (as findIndexEntries).
    std::vector<RowLocation> find(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                  const Bytes& prefix);
    void clear() { pages_.clear(); }
    std::size_t size() const { return pages_.size(); }

private:
    struct Kept {
        PageRef bytes; // held, so that no other page can take its address
        IndexPage page;
    };
    const IndexPage& pageOf(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage);
    std::unordered_map<std::uint32_t, Kept> pages_;
    IndexPage scratch_; // a page read while another connection committed it, not kept
};

} // namespace jet
