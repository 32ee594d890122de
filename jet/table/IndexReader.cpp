// Index pages of the Access file engine: the page layout (entry bitmap,
// shared prefix, row pointers), the ordered leaf walk, prefix lookups through
// the tree and the key lookup behind Database::findRows.
// Relies on: IndexReader.h (PageFile, TableReader), IndexKey.cpp for the
// key codes. Guarantees: see IndexReader.h.
#include "table/IndexReader.h"

#include "storage/FileLayout.h"

#include <algorithm>

namespace jet {
namespace {

// <0, 0, >0 as the entry key sorts before, starts with, or sorts after `prefix`.
int comparePrefix(const Bytes& key, const Bytes& prefix) {
    const std::size_t n = std::min(key.size(), prefix.size());
    for (std::size_t i = 0; i < n; ++i)
        if (key[i] != prefix[i]) return key[i] < prefix[i] ? -1 : 1;
    return key.size() >= prefix.size() ? 0 : -1;
}

std::uint32_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

IndexPage readIndexPage(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) {
    const layout::IndexPageLayout& L = db.jet3() ? layout::kIndexJet3 : layout::kIndexJet4;
    PageRef ref = db.page(pageNo);
    ByteView v(ref->data(), ref->size(), "index page");
    IndexPage page;
    page.number = pageNo;
    const std::uint8_t type = v.u8(0);
    if (type != layout::kPageIndexInner && type != layout::kPageIndexLeaf)
        corrupt("page " + std::to_string(pageNo) + " is not an index page (type " + std::to_string(type) +
                ")");
    if (v.u32(4) != tdefPage)
        corrupt("index page " + std::to_string(pageNo) + " belongs to table definition " +
                std::to_string(v.u32(4)) + ", not " + std::to_string(tdefPage));
    page.leaf = type == layout::kPageIndexLeaf;
    page.prev = v.u32(L.prev);
    page.next = v.u32(L.next);
    page.tail = v.u32(L.tail);
    const std::size_t prefixLength = L.prefixLengthSize == 1 ? v.u8(L.prefixLength) : v.u16(L.prefixLength);
    const std::size_t dataStart = L.mask + L.maskSize;
    const std::size_t trailer = page.leaf ? 4 : 8; // row pointer [+ child page]
    ByteView mask = v.sub(L.mask, L.maskSize);
    ByteView data = v.sub(dataStart, v.size() - dataStart);

    // A set bit at position p of the mask ends an entry at data offset p; the
    // first entry starts at 0. Entries after the first leave out the prefix
    // they share with it.
    Bytes prefix;
    std::size_t start = 0;
    for (std::size_t i = 0; i < L.maskSize; ++i) {
        const std::uint8_t bits = mask.data()[i];
        if (!bits) continue;
        for (int j = 0; j < 8; ++j) {
            if (!(bits & (1u << j))) continue;
            const std::size_t end = i * 8 + static_cast<std::size_t>(j);
            if (end <= start || end > data.size())
                corrupt("index page " + std::to_string(pageNo) + " has an entry ending at " +
                        std::to_string(end) + " (after " + std::to_string(start) + ")");
            Bytes whole = prefix;
            whole.insert(whole.end(), data.data() + start, data.data() + end);
            if (page.entries.empty() && prefixLength > 0) {
                if (prefixLength > whole.size())
                    corrupt("index page " + std::to_string(pageNo) +
                            " shares a prefix longer than its first entry");
                prefix.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(prefixLength));
            }
            if (whole.size() < trailer)
                corrupt("index page " + std::to_string(pageNo) + " has an entry of " +
                        std::to_string(whole.size()) + " bytes");
            IndexEntry e;
            const std::uint8_t* tail = whole.data() + whole.size() - trailer;
            e.row.page = bigEndian(tail, 3);
            e.row.row = tail[3];
            if (!page.leaf) e.child = bigEndian(tail + 4, 4);
            whole.resize(whole.size() - trailer);
            e.key = std::move(whole);
            page.entries.push_back(std::move(e));
            start = end;
        }
    }
    return page;
}

std::vector<RowLocation> findIndexEntries(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                          const Bytes& prefix) {
    std::vector<RowLocation> out;
    if (rootPage == 0) return out;
    const std::uint32_t limit = db.pageCount();
    std::uint32_t steps = 0;
    std::uint32_t pageNo = rootPage;
    IndexPage page;
    // Down the tree: an inner entry is the last entry of its child, so the first
    // one not below the prefix leads to the first leaf that can hold it.
    for (;;) {
        if (++steps > limit) corrupt("the pages of an index form a cycle");
        page = readIndexPage(db, pageNo, tdefPage);
        if (page.leaf) break;
        auto it = std::find_if(page.entries.begin(), page.entries.end(),
                               [&](const IndexEntry& e) { return comparePrefix(e.key, prefix) >= 0; });
        pageNo = it != page.entries.end() ? it->child : page.tail;
        if (pageNo == 0) return out;
    }
    // Along the leaves: matching entries are contiguous.
    for (;;) {
        for (const IndexEntry& e : page.entries) {
            const int c = comparePrefix(e.key, prefix);
            if (c == 0)
                out.push_back(e.row);
            else if (c > 0)
                return out;
        }
        if (page.next == 0) return out;
        if (++steps > limit) corrupt("the leaf pages of an index form a cycle");
        page = readIndexPage(db, page.next, tdefPage);
        if (!page.leaf) corrupt("index leaf page links to inner page " + std::to_string(page.number));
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
