// Index pages kept decoded between key lookups (see IndexPageMemo.h): the
// descent and leaf walk of findIndexEntries over kept pages.
// Relies on: IndexPageMemo.h. Guarantees: see there.
#include "table/IndexPageMemo.h"

#include "storage/DataPage.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace jet {
namespace {

// <0, 0, >0 as the entry's key sorts before, starts with, or sorts after
// `prefix` (the order of the in-page comparison of IndexReader.cpp).
int compareEntry(const IndexEntry& e, const Bytes& prefix) {
    const std::size_t n = std::min(e.key.size(), prefix.size());
    const int c = n ? std::memcmp(e.key.data(), prefix.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return e.key.size() >= prefix.size() ? 0 : -1;
}

std::size_t firstNotBelow(const IndexPage& page, const Bytes& prefix) {
    const auto at = std::partition_point(page.entries.begin(), page.entries.end(),
                                         [&](const IndexEntry& e) { return compareEntry(e, prefix) < 0; });
    return static_cast<std::size_t>(at - page.entries.begin());
}

} // namespace

const IndexPage& IndexPageMemo::pageOf(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) {
    PageRef now = db.page(pageNo);
    auto it = pages_.find(pageNo);
    if (it != pages_.end()) {
        // The same buffer, or one the cache read again after letting the
        // page go: the same bytes decode to the same entries.
        if (it->second.bytes == now) return it->second.page;
        if (*it->second.bytes == *now) {
            it->second.bytes = std::move(now);
            return it->second.page;
        }
    }
    IndexPage page = readIndexPage(db, pageNo, tdefPage);
    // Kept only when the decoded page is the buffer held: another
    // connection's commit may have come between the two reads.
    if (db.page(pageNo) != now) {
        if (it != pages_.end()) pages_.erase(it);
        scratch_ = std::move(page);
        return scratch_;
    }
    if (it == pages_.end()) {
        if (pages_.size() >= kMaxPages) pages_.clear();
        it = pages_.emplace(pageNo, Kept{}).first;
    }
    it->second.bytes = std::move(now);
    it->second.page = std::move(page);
    return it->second.page;
}

std::vector<RowLocation> IndexPageMemo::find(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                             const Bytes& prefix) {
    std::vector<RowLocation> out;
    find(db, rootPage, tdefPage, prefix, out);
    return out;
}

void IndexPageMemo::find(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage, const Bytes& prefix,
                         std::vector<RowLocation>& out) {
    out.clear();
    if (rootPage == 0) return;
    // Read before any page: a transaction ending during the walk makes the
    // next lookup see another epoch, so a leaf reached across it is not used.
    const std::uint64_t epoch = db.viewEpoch();
    if (lastLeaf_ && lastLeaf_->epoch == epoch && lastLeaf_->rootPage == rootPage &&
        lastLeaf_->tdefPage == tdefPage) {
        auto kept = pages_.find(lastLeaf_->page);
        if (kept != pages_.end()) {
            const IndexPage& leaf = kept->second.page;
            // Strictly inside the leaf: every matching entry lies in it.
            if (!leaf.entries.empty() && compareEntry(leaf.entries.front(), prefix) < 0 &&
                compareEntry(leaf.entries.back(), prefix) > 0) {
                ++leafHits_;
                for (std::size_t i = firstNotBelow(leaf, prefix); i < leaf.entries.size(); ++i) {
                    if (compareEntry(leaf.entries[i], prefix) != 0) break;
                    out.push_back(leaf.entries[i].row);
                }
                return;
            }
        }
    }
    lastLeaf_.reset();
    const std::uint32_t limit = db.pageCount();
    std::uint32_t steps = 0;
    std::uint32_t pageNo = rootPage;
    const IndexPage* page = nullptr;
    for (;;) {
        if (++steps > limit) corrupt("the pages of an index form a cycle");
        page = &pageOf(db, pageNo, tdefPage);
        if (page->leaf) break;
        const std::size_t at = firstNotBelow(*page, prefix);
        pageNo = at < page->entries.size() ? page->entries[at].child : page->tail;
        if (pageNo == 0) return;
    }
    // The leaf the descent reached, when it is kept (not a page read during
    // another connection's commit).
    if (page != &scratch_) lastLeaf_ = LastLeaf{rootPage, tdefPage, page->number, epoch};
    for (std::size_t i = firstNotBelow(*page, prefix);; i = 0) {
        for (; i < page->entries.size(); ++i) {
            const int c = compareEntry(page->entries[i], prefix);
            if (c == 0)
                out.push_back(page->entries[i].row);
            else if (c > 0)
                return;
        }
        if (page->next == 0) return;
        if (++steps > limit) corrupt("the leaf pages of an index form a cycle");
        const std::uint32_t next = page->next;
        page = &pageOf(db, next, tdefPage);
        if (!page->leaf) corrupt("index leaf page links to inner page " + std::to_string(page->number));
    }
}

} // namespace jet
