// Index trees of the Access file engine: the ordered leaf walk and prefix
// lookups through the tree (the key lookup behind Database::findRows is in
// IndexKey.cpp).
// Relies on: IndexReader.h (PageFile, TableReader), IndexPage.h for the
// pages. Guarantees: see IndexReader.h.
#include "table/IndexReader.h"

#include <optional>

namespace jet {

std::vector<RowLocation> findIndexEntries(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                          const Bytes& prefix) {
    std::vector<RowLocation> out;
    if (rootPage == 0) return out;
    const std::uint32_t limit = db.pageCount();
    std::uint32_t steps = 0;
    std::uint32_t pageNo = rootPage;
    // Down the tree: an inner entry is the last entry of its child, so the first
    // one not below the prefix leads to the first leaf that can hold it.
    std::optional<IndexPageImage> page;
    for (;;) {
        if (++steps > limit) corrupt("the pages of an index form a cycle");
        page.emplace(db, pageNo, tdefPage);
        if (page->leaf()) break;
        const std::size_t at = page->firstNotBelow(prefix);
        pageNo = at < page->size() ? page->child(at) : page->tail();
        if (pageNo == 0) return out;
    }
    // Along the leaves: matching entries are contiguous.
    for (std::size_t i = page->firstNotBelow(prefix);; i = 0) {
        for (; i < page->size(); ++i) {
            const int c = page->comparePrefix(i, prefix);
            if (c == 0)
                out.push_back(page->row(i));
            else if (c > 0)
                return out;
        }
        if (page->next() == 0) return out;
        if (++steps > limit) corrupt("the leaf pages of an index form a cycle");
        page.emplace(db, page->next(), tdefPage);
        if (!page->leaf()) corrupt("index leaf page links to inner page " + std::to_string(page->number()));
    }
}

LeafWalker::LeafWalker(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage)
    : db_(db), tdefPage_(tdefPage) {
    db_.guarded([&] {
        if (rootPage == 0) return;
        const std::uint32_t limit = db_.pageCount();
        std::uint32_t pageNo = rootPage;
        for (;;) {
            if (++steps_ > limit) corrupt("the pages of an index form a cycle");
            page_ = readIndexPage(db_, pageNo, tdefPage_);
            if (page_.leaf) break;
            pageNo = page_.entries.empty() ? page_.tail : page_.entries.front().child;
            if (pageNo == 0) corrupt("index page " + std::to_string(page_.number) + " has no children");
        }
        started_ = true;
    });
}

bool LeafWalker::next() {
    return db_.guarded([&]() -> bool {
        if (!started_) return false;
        if (!begun_)
            begun_ = true;
        else
            ++pos_;
        while (pos_ >= page_.entries.size()) {
            if (page_.next == 0) {
                started_ = false;
                return false;
            }
            if (++steps_ > db_.pageCount()) corrupt("the leaf pages of an index form a cycle");
            page_ = readIndexPage(db_, page_.next, tdefPage_);
            if (!page_.leaf) corrupt("index leaf page links to inner page " + std::to_string(page_.number));
            pos_ = 0;
        }
        return true;
    });
}

RowLocation LeafWalker::location() const {
    return started_ && pos_ < page_.entries.size() ? page_.entries[pos_].row : RowLocation{};
}

const Bytes& LeafWalker::key() const {
    static const Bytes empty;
    return started_ && pos_ < page_.entries.size() ? page_.entries[pos_].key : empty;
}

} // namespace jet
