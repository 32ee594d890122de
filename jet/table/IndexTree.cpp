// Index tree maintenance (see IndexTree.h). A change descends from the
// root to the leaf holding the entry, keeping the path in memory; the leaf
// is changed and the path written back bottom-up: a page that overflows
// splits (its right half to a new page, one more entry in its parent), a
// page that empties is unlinked and freed, a page whose last entry changed
// re-keys its parent's entry for it. The root keeps its number: when it
// overflows its halves move to two new pages below it; when it is left with
// a single child and no entries, that child moves up into it.
// Relies on: IndexPage (reading, encoding and editing pages), UsageMap and
// PageAllocator. Guarantees: see IndexTree.h.
#include "table/IndexTree.h"

#include "storage/UsageMap.h"

#include <algorithm>

namespace jet {
namespace {

constexpr std::size_t kRowPointerBytes = layout::kIndexRowPointerSize;
constexpr std::size_t kChildBytes = layout::kIndexChildSize;

std::size_t entryArea(const PageFile& file) {
    return IndexPageImage::entryArea(file);
}

// Index order: key bytes (a shorter key first when one starts the other),
// then the row.
int compareEntries(const IndexEntry& a, const IndexEntry& b) {
    const auto c =
        std::lexicographical_compare_three_way(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
    if (c < 0) return -1;
    if (c > 0) return 1;
    if (a.row < b.row) return -1;
    if (b.row < a.row) return 1;
    return 0;
}

std::size_t entryBytes(const IndexPage& page, const IndexEntry& e) {
    return IndexPageImage::entryBytes(page, e);
}

// Makes room in a full map of kept pages (values with a `used` stamp, each
// distinct): the half used longest ago is dropped.
template <class Map> void dropOldestHalf(Map& kept, std::size_t bound) {
    if (kept.size() < bound) return;
    std::vector<std::uint64_t> stamps;
    stamps.reserve(kept.size());
    for (const auto& [number, page] : kept)
        stamps.push_back(page.used);
    const auto cut = stamps.begin() + static_cast<std::ptrdiff_t>(stamps.size() / 2);
    std::nth_element(stamps.begin(), cut, stamps.end());
    const std::uint64_t oldestKept = *cut;
    std::erase_if(kept, [&](const auto& entry) { return entry.second.used < oldestKept; });
}

} // namespace

IndexTree::IndexTree(PageFile& file, std::uint32_t tdefPage, std::uint32_t rootPage, RowPointer usageMap)
    : file_(file), tdefPage_(tdefPage), root_(rootPage), usageMap_(usageMap) {}

IndexTree::~IndexTree() = default;

std::size_t IndexTree::maxKeyLength(const PageFile& file) {
    // Four inner entries a page at least, so a split always finds room.
    return entryArea(file) / 4 - kRowPointerBytes - kChildBytes;
}

// The allocator holds a copy of the free-page map: it lives for one entry's
// change only, however that change ends (a refusal undone by a savepoint
// included), since the row and long-value writers take pages between two.
struct IndexTree::ForgetAllocator {
    std::unique_ptr<PageAllocator>& allocator;
    ~ForgetAllocator() { allocator.reset(); }
};

PageAllocator& IndexTree::allocator() {
    if (!allocator_) allocator_ = std::make_unique<PageAllocator>(file_);
    return *allocator_;
}

std::vector<IndexTree::Level> IndexTree::descend(const IndexEntry& target) {
    std::vector<Level> path;
    const std::uint32_t limit = file_.pageCount();
    std::uint32_t number = root_;
    std::size_t slot = 0;
    for (;;) {
        if (path.size() > limit) corrupt("the pages of an index form a cycle");
        Level level{IndexPage{}, slot, nullptr};
        level.page = take(number, level.from);
        if (level.page.leaf) {
            path.push_back(std::move(level));
            return path;
        }
        // The first entry not below the target leads to the child that holds
        // it; past every entry, the tail. A page without a tail (one Access
        // would not leave) sends it to its last child, whose entry then grows.
        const auto& entries = level.page.entries;
        const auto it = std::lower_bound(
            entries.begin(), entries.end(), target,
            [](const IndexEntry& e, const IndexEntry& t) { return compareEntries(e, t) < 0; });
        slot = static_cast<std::size_t>(it - entries.begin());
        if (slot == entries.size() && level.page.tail == 0) {
            if (entries.empty())
                corrupt("index page " + std::to_string(level.page.number) + " has no children");
            --slot;
        }
        number = slot < entries.size() ? entries[slot].child : level.page.tail;
        path.push_back(std::move(level));
    }
}

IndexEntry IndexTree::lastOf(const IndexPage& page) {
    const IndexPage* at = &page;
    IndexPage below;
    for (std::uint32_t steps = 0; !at->leaf && at->tail != 0; ++steps) {
        if (steps > file_.pageCount()) corrupt("the pages of an index form a cycle");
        below = decoded(at->tail);
        at = &below;
    }
    if (at->entries.empty()) corrupt("index page " + std::to_string(at->number) + " has no entries");
    IndexEntry e = at->entries.back();
    e.child = 0;
    return e;
}

std::uint32_t IndexTree::newPage() {
    IndexPage blank;
    const std::uint32_t number = allocator().allocate(encodeIndexPage(file_, tdefPage_, blank));
    UsageMap::read(file_, usageMap_).add(number, &allocator());
    return number;
}

void IndexTree::freePage(std::uint32_t number) {
    UsageMap::read(file_, usageMap_).remove(number);
    allocator().release(number);
}

void IndexTree::setNeighbour(std::uint32_t number, bool prevLink, std::uint32_t to) {
    // Only one of this table's index pages is relinked; read in place when
    // it can be, else decoded (which reports what is wrong with it).
    const IndexPageImage* page = raw(number);
    if (!page) (void)readIndexPage(file_, number, tdefPage_);
    std::vector<std::uint8_t> bytes = file_.pageCopy(number);
    IndexPageImage::setLink(file_, bytes, prevLink, to);
    file_.writePage(number, std::move(bytes));
}

void IndexTree::write(const IndexPage& page) {
    file_.writePage(page.number, encodeIndexPage(file_, tdefPage_, page));
    written_[page.number] = file_.page(page.number);
}

// Decoded pages are kept with the bytes they were decoded from: the page
// cache gives a page's bytes a new buffer whenever they change (a write, a
// savepoint rolled back, a page read again), so a kept page is used only
// while the buffer the cache hands out is the very one it came from.
const IndexPage& IndexTree::decoded(std::uint32_t number) {
    PageRef bytes = file_.page(number);
    const auto it = decoded_.find(number);
    if (it != decoded_.end() && it->second.bytes == bytes) {
        it->second.used = ++uses_;
        return it->second.page;
    }
    IndexPage page = readIndexPage(file_, number, tdefPage_);
    dropOldestHalf(decoded_, kKeptPages);
    Decoded& kept = decoded_[number];
    kept = Decoded{std::move(bytes), std::move(page), ++uses_};
    return kept.page;
}

IndexPage IndexTree::take(std::uint32_t number, PageRef& from) {
    from = file_.page(number);
    const auto it = decoded_.find(number);
    if (it != decoded_.end() && it->second.bytes == from) {
        IndexPage page = std::move(it->second.page);
        decoded_.erase(it);
        return page;
    }
    return readIndexPage(file_, number, tdefPage_);
}

void IndexTree::keep(std::vector<Level>& path) {
    // A page of the path stands for the bytes last written for it in this
    // change, else for those it was read from; kept only while the page
    // cache still hands out exactly those (nothing wrote it since).
    for (Level& level : path) {
        const auto w = written_.find(level.page.number);
        const PageRef& ref = w != written_.end() ? w->second : level.from;
        if (!ref || file_.page(level.page.number) != ref) continue;
        if (!decoded_.contains(level.page.number)) dropOldestHalf(decoded_, kKeptPages);
        decoded_[level.page.number] = Decoded{ref, std::move(level.page), ++uses_};
    }
    written_.clear();
}

IndexPage IndexTree::splitOff(IndexPage& page, bool appending) {
    const std::size_t n = page.entries.size();
    // Whether entries [from, to) fit one page: measured where they are, as
    // storedBytes would measure a page of them.
    const auto fits = [&](std::size_t from, std::size_t to) {
        std::size_t prefix = 0;
        if (to - from >= 2) {
            const Bytes& a = page.entries[from].key;
            const Bytes& b = page.entries[to - 1].key;
            while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
                ++prefix;
        }
        std::size_t total = 0;
        for (std::size_t i = from; i < to; ++i)
            total += entryBytes(page, page.entries[i]) - (i == from ? 0 : prefix);
        return total <= entryArea(file_);
    };
    std::size_t cut = 0;
    if (n >= 2 && appending && fits(0, n - 1)) {
        // Rows added in key order: the full page stays full and the new
        // entry starts the next one, so a table loaded in order packs its
        // pages as densely as a page allows.
        cut = n - 1;
    } else {
        // Else halves of about equal bytes, moving the cut until both fit.
        std::size_t total = 0;
        for (const IndexEntry& e : page.entries)
            total += entryBytes(page, e);
        std::size_t sum = 0, middle = 1;
        for (; middle < n - 1; ++middle) {
            sum += entryBytes(page, page.entries[middle - 1]);
            if (sum * 2 >= total) break;
        }
        for (std::size_t d = 0; d < n && cut == 0; ++d)
            for (std::size_t k : {middle - std::min(d, middle), middle + d})
                if (k >= 1 && k < n && fits(0, k) && fits(k, n)) {
                    cut = k;
                    break;
                }
        if (cut == 0) corrupt("index page " + std::to_string(page.number) + " cannot be split");
    }
    IndexPage right;
    right.leaf = page.leaf;
    right.number = newPage();
    right.entries.assign(std::make_move_iterator(page.entries.begin() + static_cast<std::ptrdiff_t>(cut)),
                         std::make_move_iterator(page.entries.end()));
    page.entries.resize(cut);
    right.tail = page.tail; // the tail is the last child: it goes with the right half
    page.tail = 0;
    right.prev = page.number;
    right.next = page.next;
    if (page.next != 0) setNeighbour(page.next, true, right.number);
    page.next = right.number;
    return right;
}

bool IndexTree::mergeAway(IndexPage& page, IndexPage& parent, std::size_t slot) {
    if (page.entries.empty() || IndexPageImage::storedBytes(page) * 4 >= entryArea(file_)) return false;
    const bool isTail = slot >= parent.entries.size();
    if (!isTail && page.tail == 0) {
        // Into the right sibling, ahead of its entries: its last entry, and so
        // the parent's entry for it, stays.
        const std::uint32_t rightNo =
            slot + 1 < parent.entries.size() ? parent.entries[slot + 1].child : parent.tail;
        if (rightNo != 0 && rightNo == page.next) {
            IndexPage right = readIndexPage(file_, rightNo, tdefPage_);
            if (right.leaf == page.leaf) {
                right.entries.insert(right.entries.begin(), page.entries.begin(), page.entries.end());
                if (indexPageFits(file_, right)) {
                    write(right);
                    page.entries.clear();
                    return true;
                }
            }
        }
    }
    if (slot > 0 && slot - 1 < parent.entries.size() && parent.entries[slot - 1].child == page.prev &&
        page.prev != 0) {
        // Into the left sibling, after its entries: it takes this page's
        // place as the parent's tail, or this page's entry in the parent.
        IndexPage left = readIndexPage(file_, page.prev, tdefPage_);
        if (left.leaf == page.leaf && (left.leaf || left.tail == 0)) {
            left.entries.insert(left.entries.end(), page.entries.begin(), page.entries.end());
            left.tail = page.tail;
            if (indexPageFits(file_, left)) {
                write(left);
                if (!isTail) {
                    parent.entries[slot - 1].key = parent.entries[slot].key;
                    parent.entries[slot - 1].row = parent.entries[slot].row;
                }
                page.entries.clear();
                page.tail = 0;
                return true;
            }
        }
    }
    return false;
}

void IndexTree::settle(std::vector<Level>& path) {
    for (std::size_t lv = path.size() - 1; lv > 0; --lv) {
        IndexPage& page = path[lv].page;
        IndexPage& parent = path[lv - 1].page;
        const std::size_t slot = path[lv].slot;
        const bool isTail = slot >= parent.entries.size();
        if (removing_) mergeAway(page, parent, slot);
        if (page.entries.empty() && (page.leaf || page.tail == 0)) {
            // Emptied: out of its level's chain and back to the allocator.
            if (page.prev != 0) setNeighbour(page.prev, false, page.next);
            if (page.next != 0) setNeighbour(page.next, true, page.prev);
            freePage(page.number);
            if (!isTail) {
                parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(slot));
            } else if (!parent.entries.empty()) {
                parent.tail = parent.entries.back().child;
                parent.entries.pop_back();
            } else {
                parent.tail = 0;
            }
            continue;
        }
        if (!page.leaf && page.entries.empty() && isTail && !parent.entries.empty() &&
            parent.entries.back().child == page.prev && page.prev != 0) {
            // A right-edge inner page left with its tail only: the tail
            // becomes its left sibling's, and the page goes.
            IndexPage left = readIndexPage(file_, page.prev, tdefPage_);
            left.tail = page.tail;
            left.next = page.next;
            write(left);
            freePage(page.number);
            parent.entries.pop_back();
            parent.tail = left.number;
            continue;
        }
        if (indexPageFits(file_, page)) {
            write(page);
            if (isTail) return;
            const IndexEntry last = lastOf(page);
            IndexEntry& named = parent.entries[slot];
            if (named.key == last.key && named.row == last.row) return;
            named.key = last.key;
            named.row = last.row;
            continue;
        }
        IndexPage right = splitOff(page, appended_);
        write(page);
        write(right);
        IndexEntry leftLast = lastOf(page);
        leftLast.child = page.number;
        if (!isTail) {
            IndexEntry rightLast = lastOf(right);
            rightLast.child = right.number;
            parent.entries[slot] = std::move(rightLast);
            parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(slot),
                                  std::move(leftLast));
        } else {
            parent.entries.push_back(std::move(leftLast));
            parent.tail = right.number;
        }
    }
    settleRoot(path[0].page);
}

void IndexTree::settleRoot(IndexPage& root) {
    // An inner root left with one child and no entries takes the child's
    // place (the tree loses a level); one left with nothing is an empty leaf.
    for (std::uint32_t steps = 0; !root.leaf && root.entries.empty(); ++steps) {
        if (steps > file_.pageCount()) corrupt("the pages of an index form a cycle");
        if (root.tail == 0) {
            root.leaf = true;
            break;
        }
        IndexPage child = readIndexPage(file_, root.tail, tdefPage_);
        freePage(child.number);
        root.leaf = child.leaf;
        root.entries = std::move(child.entries);
        root.tail = child.tail;
    }
    root.prev = root.next = 0;
    if (indexPageFits(file_, root)) {
        write(root);
        return;
    }
    // The root splits into two new pages and becomes their parent.
    IndexPage left = root;
    left.number = newPage();
    IndexPage right = splitOff(left, appended_);
    write(left);
    write(right);
    IndexEntry leftLast = lastOf(left);
    leftLast.child = left.number;
    root.leaf = false;
    root.entries = {std::move(leftLast)};
    root.tail = right.number;
    write(root);
}

// ---- Changes in place ---------------------------------------------------------
// Most entry changes touch one leaf and nothing above it: the entry goes
// between two others (or after the last of the rightmost leaf), the page
// keeps room and its shared prefix, and no parent entry names the changed
// spot. Those edit the leaf's entry area where it lies - one page copy, no
// decoding - and give the very bytes the decoding path would write (the
// leaf is checked to be laid out as encodeIndexPage lays it out first).
// Every other change, and any page that looks unusual, takes the decoding
// path below, which also reports what is wrong.

const IndexPageImage* IndexTree::raw(std::uint32_t number) {
    PageRef bytes = file_.page(number);
    auto it = raw_.find(number);
    if (it != raw_.end() && it->second.image->bytes() == bytes) {
        it->second.used = ++uses_;
        return it->second.image.get();
    }
    // A caller holds one page at a time, so the kept ones may go.
    if (it == raw_.end()) {
        dropOldestHalf(raw_, kKeptPages);
        it = raw_.emplace(number, Raw{std::make_unique<IndexPageImage>(), 0}).first;
    }
    Raw& kept = it->second;
    if (!kept.image->tryRead(file_, number, std::move(bytes), tdefPage_)) {
        raw_.erase(it);
        return nullptr;
    }
    kept.used = ++uses_;
    return kept.image.get();
}

const IndexPageImage* IndexTree::leafFor(const Bytes& key, RowLocation row, bool& named,
                                         std::uint32_t& number) {
    const std::uint32_t limit = file_.pageCount();
    number = root_;
    named = false;
    for (std::uint32_t depth = 0;; ++depth) {
        if (depth > limit || number == 0) return nullptr;
        const IndexPageImage* page = raw(number);
        if (!page) return nullptr;
        if (page->leaf()) return page;
        const std::size_t slot = page->lowerBound(key, row);
        if (slot < page->size()) {
            number = page->child(slot);
            named = true;
        } else {
            // A page without a tail re-keys an entry: the decoding path's.
            number = page->tail();
            named = false;
            if (number == 0) return nullptr;
        }
    }
}

const IndexPageImage* IndexTree::canonicalLeaf(const Bytes& key, RowLocation row, std::size_t least,
                                               bool& named, std::uint32_t& number) {
    const IndexPageImage* leaf = leafFor(key, row, named, number);
    if (!leaf || leaf->size() < least || !leaf->canonical(number == root_)) return nullptr;
    return leaf;
}

void IndexTree::writeEdit(std::uint32_t number, std::vector<std::uint8_t> bytes, std::size_t p, std::size_t m,
                          bool inserted) {
    decoded_.erase(number);
    file_.writePage(number, std::move(bytes));
    raw_.at(number).image->edited(file_.page(number), p, m, inserted); // kept for the next change
}

bool IndexTree::insertInPlace(const Bytes& key, RowLocation row) {
    if (row.page > RowPointer::kMaxPage || row.row > RowPointer::kMaxRow) return false;
    bool named = false;
    std::uint32_t number = 0;
    const IndexPageImage* leaf = canonicalLeaf(key, row, 2, named, number);
    if (!leaf) return false;
    const IndexPageImage& raw = *leaf;
    const std::size_t n = raw.size();
    const std::size_t p = raw.lowerBound(key, row);
    // A new first entry is stored whole and shortens the next one; a new
    // last entry of a leaf its parent names re-keys the parent.
    if (p == 0 || (p == n && named)) return false;
    if (p < n && raw.compare(p, key, row) == 0) return false; // the decoding path refuses it
    const std::size_t prefix = raw.prefix();
    if (key.size() < prefix || (p == n && raw.sharedKeyBytes(0, key) != prefix)) return false;
    const std::size_t m = key.size() + kRowPointerBytes - prefix;
    const std::size_t used = raw.used();
    if (used + m > entryArea(file_)) return false;

    writeEdit(number, raw.withEntryInserted(p, key, row, file_.pageBuffer()), p, m, true);
    return true;
}

bool IndexTree::removeInPlace(const Bytes& key, RowLocation row) {
    bool named = false;
    std::uint32_t number = 0;
    const IndexPageImage* leaf = canonicalLeaf(key, row, 3, named, number);
    if (!leaf) return false;
    const IndexPageImage& raw = *leaf;
    const std::size_t n = raw.size();
    const std::size_t p = raw.lowerBound(key, row);
    // The first and last entries decide the prefix and the parent's entry;
    // a page left less than a quarter full merges with a neighbour.
    if (p == 0 || p + 1 >= n || raw.compare(p, key, row) != 0) return false;
    const std::size_t m = raw.stored(p);
    const std::size_t used = raw.used();
    if ((used - m) * 4 < entryArea(file_)) return false;

    writeEdit(number, raw.withEntryRemoved(p, file_.pageBuffer()), p, m, false);
    return true;
}

bool IndexTree::rowsWithKeyInPlace(const Bytes& key, std::vector<RowLocation>& out) {
    out.clear();
    const std::uint32_t limit = file_.pageCount();
    std::uint32_t number = root_;
    const IndexPageImage* page = nullptr;
    for (std::uint32_t depth = 0;; ++depth) {
        if (depth > limit || number == 0) return false;
        page = raw(number);
        if (!page) return false;
        if (page->leaf()) break;
        const std::size_t slot = page->lowerBound(key, RowLocation{});
        if (slot < page->size())
            number = page->child(slot);
        else if (page->tail() != 0)
            number = page->tail();
        else if (page->size() > 0)
            number = page->child(page->size() - 1);
        else
            return false;
    }
    std::size_t i = page->lowerBound(key, RowLocation{});
    for (std::uint32_t steps = 0;; i = 0) {
        for (; i < page->size(); ++i) {
            if (!page->keyIs(i, key)) return true;
            out.push_back(page->row(i));
        }
        if (page->next() == 0) return true;
        if (++steps > limit) return false;
        page = raw(page->next());
        if (!page || !page->leaf()) return false;
    }
}

void IndexTree::insert(const Bytes& key, RowLocation row) {
    if (key.size() > maxKeyLength(file_)) corrupt("an index key of " + std::to_string(key.size()) + " bytes");
    if (insertInPlace(key, row)) return;
    const IndexEntry entry{key, row, 0};
    std::vector<Level> path = descend(entry);
    IndexPage& leaf = path.back().page;
    const auto it =
        std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry,
                         [](const IndexEntry& e, const IndexEntry& t) { return compareEntries(e, t) < 0; });
    if (it != leaf.entries.end() && compareEntries(*it, entry) == 0)
        corrupt("the index already lists row " + std::to_string(row.page) + ":" + std::to_string(row.row));
    appended_ = it == leaf.entries.end() && leaf.next == 0;
    removing_ = false; // also after a removal that ended in a refusal
    leaf.entries.insert(it, entry);
    const ForgetAllocator forget{allocator_};
    written_.clear();
    settle(path);
    keep(path);
}

void IndexTree::remove(const Bytes& key, RowLocation row) {
    if (removeInPlace(key, row)) return;
    const IndexEntry entry{key, row, 0};
    std::vector<Level> path = descend(entry);
    IndexPage& leaf = path.back().page;
    const auto it =
        std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry,
                         [](const IndexEntry& e, const IndexEntry& t) { return compareEntries(e, t) < 0; });
    if (it == leaf.entries.end() || compareEntries(*it, entry) != 0)
        corrupt("the index has no entry for row " + std::to_string(row.page) + ":" + std::to_string(row.row));
    leaf.entries.erase(it);
    appended_ = false;
    removing_ = true;
    const ForgetAllocator forget{allocator_};
    written_.clear();
    settle(path);
    removing_ = false;
    keep(path);
}

std::vector<RowLocation> IndexTree::rowsWithKey(const Bytes& key) {
    std::vector<RowLocation> out;
    if (rowsWithKeyInPlace(key, out)) return out;
    out.clear();
    const IndexEntry first{key, RowLocation{}, 0};
    const auto below = [](const IndexEntry& e, const IndexEntry& t) { return compareEntries(e, t) < 0; };
    const std::uint32_t limit = file_.pageCount();
    std::uint32_t steps = 0;
    // Down as descend goes, reading the kept pages in place.
    const IndexPage* page = &decoded(root_);
    while (!page->leaf) {
        if (++steps > limit) corrupt("the pages of an index form a cycle");
        const auto it = std::lower_bound(page->entries.begin(), page->entries.end(), first, below);
        std::uint32_t child = 0;
        if (it != page->entries.end())
            child = it->child;
        else if (page->tail != 0)
            child = page->tail;
        else if (!page->entries.empty())
            child = page->entries.back().child;
        if (child == 0) corrupt("index page " + std::to_string(page->number) + " has no children");
        page = &decoded(child);
    }
    std::size_t i = static_cast<std::size_t>(
        std::lower_bound(page->entries.begin(), page->entries.end(), first, below) - page->entries.begin());
    for (;; i = 0) {
        for (; i < page->entries.size(); ++i) {
            if (page->entries[i].key != key) return out;
            out.push_back(page->entries[i].row);
        }
        if (page->next == 0) return out;
        if (++steps > limit) corrupt("the leaf pages of an index form a cycle");
        page = &decoded(page->next);
    }
}

} // namespace jet
