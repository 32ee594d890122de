// Index pages of the Access file engine: the page layout (entry bitmap,
// shared prefix, row pointers), the ordered leaf walk, prefix lookups through
// the tree and the key lookup behind Database::findRows.
// Relies on: IndexReader.h (PageFile, TableReader), IndexKey.cpp for the
// key codes. Guarantees: see IndexReader.h.
#include "table/IndexReader.h"

#include "storage/FileLayout.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace jet {
namespace {

// One index page as the engine reads it: the entries stay in the page and
// are compared there, so a lookup allocates nothing per entry and finds its
// place by binary search; readIndexPage copies them out for the leaf walk.
class IndexPageView {
public:
    IndexPageView(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) : number_(pageNo) {
        const layout::IndexPageLayout& L = db.jet3() ? layout::kIndexJet3 : layout::kIndexJet4;
        ref_ = db.page(pageNo);
        ByteView v(ref_->data(), ref_->size(), "index page");
        const std::uint8_t type = v.u8(0);
        if (type != layout::kPageIndexInner && type != layout::kPageIndexLeaf)
            corrupt("page " + std::to_string(pageNo) + " is not an index page (type " + std::to_string(type) +
                    ")");
        if (v.u32(4) != tdefPage)
            corrupt("index page " + std::to_string(pageNo) + " belongs to table definition " +
                    std::to_string(v.u32(4)) + ", not " + std::to_string(tdefPage));
        leaf_ = type == layout::kPageIndexLeaf;
        prev_ = v.u32(L.prev);
        next_ = v.u32(L.next);
        tail_ = v.u32(L.tail);
        const std::size_t prefixLength =
            L.prefixLengthSize == 1 ? v.u8(L.prefixLength) : v.u16(L.prefixLength);
        const std::size_t dataStart = L.mask + L.maskSize;
        trailer_ = leaf_ ? 4 : 8;
        ByteView mask = v.sub(L.mask, L.maskSize);
        data_ = v.sub(dataStart, v.size() - dataStart);
        std::size_t entries = 0; // one bit per entry
        for (std::size_t i = 0; i < L.maskSize; ++i)
            entries += static_cast<std::size_t>(__builtin_popcount(mask.data()[i]));
        starts_.reserve(entries);
        ends_.reserve(entries);
        std::size_t start = 0;
        for (std::size_t i = 0; i < L.maskSize; ++i) {
            // The set bits in ascending order, each taken by its trailing
            // zeros: a leaf's mask is mostly clear.
            for (unsigned bits = mask.data()[i]; bits != 0; bits &= bits - 1) {
                const std::size_t end = i * 8 + static_cast<std::size_t>(__builtin_ctz(bits));
                if (end <= start || end > data_.size())
                    corrupt("index page " + std::to_string(pageNo) + " has an entry ending at " +
                            std::to_string(end) + " (after " + std::to_string(start) + ")");
                std::size_t whole = prefix_ + (end - start);
                if (starts_.empty() && prefixLength > 0) {
                    if (prefixLength > whole)
                        corrupt("index page " + std::to_string(pageNo) +
                                " shares a prefix longer than its first entry");
                    prefix_ = prefixLength;
                }
                if (whole < trailer_)
                    corrupt("index page " + std::to_string(pageNo) + " has an entry of " +
                            std::to_string(whole) + " bytes");
                starts_.push_back(static_cast<std::uint32_t>(start));
                ends_.push_back(static_cast<std::uint32_t>(end));
                start = end;
            }
        }
    }

    bool leaf() const { return leaf_; }
    std::uint32_t number() const { return number_; }
    std::uint32_t prev() const { return prev_; }
    std::uint32_t next() const { return next_; }
    std::uint32_t tail() const { return tail_; }
    std::size_t size() const { return starts_.size(); }

    // <0, 0, >0 as entry i's key sorts before, starts with, or sorts after
    // `prefix`. The key is the shared prefix (entries after the first), then
    // the entry's own bytes, less the trailer.
    int compare(std::size_t i, const Bytes& prefix) const {
        const std::size_t shared = i == 0 ? 0 : prefix_;
        const std::size_t own = ends_[i] - starts_[i];
        const std::size_t keyLength = shared + own - trailer_;
        const std::size_t n = std::min(keyLength, prefix.size());
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t b = byteOf(i, shared, k);
            if (b != prefix[k]) return b < prefix[k] ? -1 : 1;
        }
        return keyLength >= prefix.size() ? 0 : -1;
    }
    RowLocation row(std::size_t i) const {
        const std::size_t at = length(i) - trailer_;
        return RowLocation{bigEndian(i, at, 3), byteAt(i, at + 3)};
    }
    std::uint32_t child(std::size_t i) const { return bigEndian(i, length(i) - trailer_ + 4, 4); }
    std::size_t keyLength(std::size_t i) const { return length(i) - trailer_; }
    // The room the keys of all entries take (the part each shares with the
    // first entry counted for each).
    std::size_t keysLength() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < size(); ++i)
            n += keyLength(i);
        return n;
    }
    // Writes entry i's key at `out` (keyLength(i) bytes): the part shared
    // with the first entry, then the entry's own bytes, as byteAt reads them.
    void copyKey(std::size_t i, std::uint8_t* out) const {
        const std::size_t n = keyLength(i);
        const std::size_t shared = std::min(i == 0 ? 0 : prefix_, n);
        const std::uint8_t* d = data_.data();
        if (shared) std::memcpy(out, d, shared);
        if (n > shared) std::memcpy(out + shared, d + starts_[i], n - shared);
    }
    // Entry i with its key copied out.
    IndexEntry entry(std::size_t i) const {
        IndexEntry e;
        const std::size_t keyLength = length(i) - trailer_;
        e.key.reserve(keyLength);
        for (std::size_t k = 0; k < keyLength; ++k)
            e.key.push_back(byteAt(i, k));
        e.row = row(i);
        if (!leaf_) e.child = child(i);
        return e;
    }

private:
    std::size_t length(std::size_t i) const { return (i == 0 ? 0 : prefix_) + ends_[i] - starts_[i]; }
    std::uint8_t byteOf(std::size_t i, std::size_t shared, std::size_t k) const {
        const std::uint8_t* d = data_.data();
        return k < shared ? d[k] : d[starts_[i] + k - shared];
    }
    std::uint8_t byteAt(std::size_t i, std::size_t k) const { return byteOf(i, i == 0 ? 0 : prefix_, k); }
    std::uint32_t bigEndian(std::size_t i, std::size_t at, std::size_t n) const {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k)
            v = (v << 8) | byteAt(i, at + k);
        return v;
    }

    PageRef ref_; // keeps the page's bytes alive
    ByteView data_;
    std::vector<std::uint32_t> starts_, ends_;
    std::size_t prefix_ = 0;
    std::size_t trailer_ = 4;
    std::uint32_t number_ = 0, prev_ = 0, next_ = 0, tail_ = 0;
    bool leaf_ = true;
};

} // namespace

IndexPage readIndexPage(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) {
    const IndexPageView view(db, pageNo, tdefPage);
    IndexPage page;
    page.number = pageNo;
    page.leaf = view.leaf();
    page.prev = view.prev();
    page.next = view.next();
    page.tail = view.tail();
    page.entries.reserve(view.size());
    for (std::size_t i = 0; i < view.size(); ++i)
        page.entries.push_back(view.entry(i));
    return page;
}

void readIndexPageInto(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage, PackedIndexPage& out) {
    const IndexPageView view(db, pageNo, tdefPage);
    out.number = pageNo;
    out.leaf = view.leaf();
    out.prev = view.prev();
    out.next = view.next();
    out.tail = view.tail();
    out.entries.resize(view.size());
    out.keys.resize(view.keysLength());
    std::size_t at = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        PackedIndexPage::Entry& e = out.entries[i];
        e.keyAt = static_cast<std::uint32_t>(at);
        e.keyLength = static_cast<std::uint32_t>(view.keyLength(i));
        view.copyKey(i, out.keys.data() + at);
        at += e.keyLength;
        e.row = view.row(i);
        e.child = out.leaf ? 0 : view.child(i);
    }
}

namespace {

// The first entry of `page` whose key is not below `prefix` (entries are in
// index order).
std::size_t firstNotBelow(const IndexPageView& page, const Bytes& prefix) {
    std::size_t lo = 0, hi = page.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (page.compare(mid, prefix) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

std::vector<RowLocation> findIndexEntries(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                          const Bytes& prefix) {
    std::vector<RowLocation> out;
    if (rootPage == 0) return out;
    const std::uint32_t limit = db.pageCount();
    std::uint32_t steps = 0;
    std::uint32_t pageNo = rootPage;
    // Down the tree: an inner entry is the last entry of its child, so the first
    // one not below the prefix leads to the first leaf that can hold it.
    std::optional<IndexPageView> page;
    for (;;) {
        if (++steps > limit) corrupt("the pages of an index form a cycle");
        page.emplace(db, pageNo, tdefPage);
        if (page->leaf()) break;
        const std::size_t at = firstNotBelow(*page, prefix);
        pageNo = at < page->size() ? page->child(at) : page->tail();
        if (pageNo == 0) return out;
    }
    // Along the leaves: matching entries are contiguous.
    for (std::size_t i = firstNotBelow(*page, prefix);; i = 0) {
        for (; i < page->size(); ++i) {
            const int c = page->compare(i, prefix);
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
