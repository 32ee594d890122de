// Index pages kept decoded between key lookups (see IndexPageMemo.h): the
// descent and leaf walk of findIndexEntries over kept pages.
// Relies on: IndexPageMemo.h. Guarantees: see there.
#include "table/IndexLookupCache.h"

#include "storage/DataPage.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace jet {
namespace {

// <0, 0, >0 as the entry's key sorts before, starts with, or sorts after
// `prefix` (the order of the in-page comparison of IndexReader.cpp). Keys
// are a few bytes: compared here rather than through a call.
inline int compareEntry(const PackedIndexPage& page, const PackedIndexPage::Entry& e, const Bytes& prefix) {
    const std::uint8_t* key = page.key(e);
    const std::size_t n = std::min<std::size_t>(e.keyLength, prefix.size());
    for (std::size_t i = 0; i < n; ++i)
        if (key[i] != prefix[i]) return key[i] < prefix[i] ? -1 : 1;
    return e.keyLength >= prefix.size() ? 0 : -1;
}

std::size_t firstNotBelow(const PackedIndexPage& page, const Bytes& prefix) {
    const auto at =
        std::partition_point(page.entries.begin(), page.entries.end(), [&](const PackedIndexPage::Entry& e) {
            return compareEntry(page, e, prefix) < 0;
        });
    return static_cast<std::size_t>(at - page.entries.begin());
}

} // namespace

const PackedIndexPage& IndexPageMemo::pageOf(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) {
    PageRef now = db.page(pageNo);
    std::size_t* slot = slots_.find(pageNo);
    if (slot) {
        // The same buffer, or one the cache read again after letting the
        // page go: the same bytes decode to the same entries.
        Kept& kept = kept_[*slot];
        if (kept.bytes == now) return kept.page;
        if (*kept.bytes == *now) {
            kept.bytes = std::move(now);
            return kept.page;
        }
    }
    readIndexPageInto(db, pageNo, tdefPage, scratch_);
    // Kept only when the decoded page is the buffer held: another
    // connection's commit may have come between the two reads.
    if (db.page(pageNo) != now) {
        if (slot) slots_.erase(pageNo);
        return scratch_;
    }
    if (!slot) {
        if (used_ >= kMaxPages) {
            slots_.clear();
            used_ = 0;
        }
        if (kept_.size() <= used_) kept_.resize(used_ + 1);
        slot = &slots_.at(pageNo);
        *slot = used_++;
    }
    Kept& kept = kept_[*slot];
    kept.bytes = std::move(now);
    // The page's old memory goes to scratch_, for the next page read.
    std::swap(kept.page, scratch_);
    return kept.page;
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
        // Its place still holds it while no page was kept since (lastLeaf_
        // is reset before any is) - checked all the same, it costs nothing.
        const PackedIndexPage& leaf = kept_[lastLeaf_->slot].page;
        if (leaf.number == lastLeaf_->page && leaf.leaf) {
            // Every matching entry lies in this leaf when an entry of it
            // sorts below the key and the run of matches ends on an entry
            // above it, before the leaf's end (entries are in index order).
            // A key just after the last one is a few entries on from where
            // that lookup stopped, past an entry below it; else a binary
            // search, once the first entry is known to be below the key.
            const std::vector<PackedIndexPage::Entry>& entries = leaf.entries;
            const std::size_t size = entries.size();
            std::size_t i = lastLeaf_->stop;
            bool below = false;
            constexpr int kUnknown = 2; // entries[i] not compared yet
            int c = kUnknown;           // compareEntry of entries[i]
            if (i > 0 && i < size && compareEntry(leaf, entries[i - 1], prefix) < 0) {
                below = true;
                for (int steps = 0; i < size && (c = compareEntry(leaf, entries[i], prefix)) < 0; ++i)
                    if (++steps > 8) {
                        i = firstNotBelow(leaf, prefix);
                        c = kUnknown;
                        break;
                    }
            } else if (size > 0 && compareEntry(leaf, entries.front(), prefix) < 0) {
                below = true;
                i = firstNotBelow(leaf, prefix);
            }
            if (below) {
                std::size_t end = i;
                if (c == kUnknown && end < size) c = compareEntry(leaf, entries[end], prefix);
                while (end < size && c == 0)
                    if (++end < size) c = compareEntry(leaf, entries[end], prefix);
                if (end < size && c > 0) {
                    ++leafHits_;
                    for (; i < end; ++i)
                        out.push_back(entries[i].row);
                    lastLeaf_->stop = end;
                    return;
                }
            }
        }
    }
    lastLeaf_.reset();
    const std::uint32_t limit = db.pageCount();
    std::uint32_t steps = 0;
    std::uint32_t pageNo = rootPage;
    const PackedIndexPage* page = nullptr;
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
    if (page != &scratch_)
        lastLeaf_ = LastLeaf{rootPage, tdefPage, page->number, *slots_.find(page->number), epoch, 0};
    for (std::size_t i = firstNotBelow(*page, prefix);; i = 0) {
        for (; i < page->entries.size(); ++i) {
            const int c = compareEntry(*page, page->entries[i], prefix);
            if (c == 0) {
                out.push_back(page->entries[i].row);
            } else if (c > 0) {
                if (lastLeaf_ && lastLeaf_->page == page->number) lastLeaf_->stop = i;
                return;
            }
        }
        if (page->next == 0) return;
        if (++steps > limit) corrupt("the leaf pages of an index form a cycle");
        const std::uint32_t next = page->next;
        page = &pageOf(db, next, tdefPage);
        if (!page->leaf) corrupt("index leaf page links to inner page " + std::to_string(page->number));
    }
}

} // namespace jet
