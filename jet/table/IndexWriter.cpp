// Index maintenance (see IndexWriter.h). A change descends from the root to
// the leaf holding the entry, keeping the path in memory; the leaf is
// changed and the path written back bottom-up: a page that overflows splits
// (its right half to a new page, one more entry in its parent), a page that
// empties is unlinked and freed, a page whose last entry changed re-keys its
// parent's entry for it. The root keeps its number: when it overflows its
// halves move to two new pages below it; when it is left with a single
// child and no entries, that child moves up into it.
// Relies on: IndexReader (readIndexPage, encodeIndexColumn), UsageMap and
// PageAllocator, TableReader and findLiveRow for stored rows, FileLayout.
// Guarantees: see IndexWriter.h.
#include "table/IndexWriter.h"

#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/TableReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

namespace jet {
namespace {

constexpr std::size_t kRowPointerBytes = 4; // 3 bytes page, 1 byte row, big-endian
constexpr std::size_t kChildBytes = 4;      // inner entries: the child page, big-endian

const layout::IndexPageLayout& pageLayout(const PageFile& file) {
    return file.jet3() ? layout::kIndexJet3 : layout::kIndexJet4;
}

// Bytes available to the entries of one page.
std::size_t entryArea(const PageFile& file) {
    const layout::IndexPageLayout& L = pageLayout(file);
    return std::min(file.pageSize() - (L.mask + L.maskSize), L.maskSize * 8 - 1);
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

// The prefix every entry of the page shares: that of the first and the last
// key (entries are in key order), on pages of two entries or more. Pages of
// one entry store none, as in the samples.
std::size_t sharedPrefix(const IndexPage& page) {
    if (page.entries.size() < 2) return 0;
    const Bytes& a = page.entries.front().key;
    const Bytes& b = page.entries.back().key;
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::size_t entryBytes(const IndexPage& page, const IndexEntry& e) {
    return e.key.size() + kRowPointerBytes + (page.leaf ? 0 : kChildBytes);
}

std::size_t storedBytes(const IndexPage& page) {
    const std::size_t prefix = sharedPrefix(page);
    std::size_t total = 0;
    for (std::size_t i = 0; i < page.entries.size(); ++i)
        total += entryBytes(page, page.entries[i]) - (i == 0 ? 0 : prefix);
    return total;
}

void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void setEndBit(std::vector<std::uint8_t>& b, std::size_t mask, std::size_t end, bool on) {
    std::uint8_t& byte = b[mask + end / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (end % 8));
    byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

bool negativeZero(const Value& v) {
    if (const auto* d = std::get_if<double>(&v.data)) return *d == 0.0 && std::signbit(*d);
    if (const auto* f = std::get_if<float>(&v.data)) return *f == 0.0f && std::signbit(*f);
    if (const auto* t = std::get_if<DateTime>(&v.data)) return t->days == 0.0 && std::signbit(t->days);
    return false;
}

const Column* columnNumbered(const TableDef& def, int number) {
    for (const Column& c : def.columns)
        if (c.columnNumber == number) return &c;
    return nullptr;
}

bool encodableKeyType(ColumnType t) {
    switch (t) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Binary:
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::GUID:
    case ColumnType::BigInt:
        return true;
    default:
        return false;
    }
}

} // namespace

// An index page read where it lies, for the changes that edit its entry
// area in place: the entry ends from its bitmap, the shared prefix, and
// whether the page is exactly as encodeIndexPage would lay out its entries.
// Anything unusual makes parse() decline; the caller then takes the
// decoding path, which checks the page and reports what is wrong.
class IndexTree::RawPage {
public:
    bool parse(const PageFile& file, PageRef bytes, std::uint32_t tdefPage) {
        const layout::IndexPageLayout& L = pageLayout(file);
        ref_ = std::move(bytes);
        canonical_ = -1;
        page_ = ref_->data();
        size_ = ref_->size();
        dataStart_ = L.mask + L.maskSize;
        area_ = entryArea(file);
        if (size_ != file.pageSize() || dataStart_ + area_ > size_) return false;
        if (page_[0] != layout::kPageIndexLeaf && page_[0] != layout::kPageIndexInner) return false;
        if (u32(4) != tdefPage) return false;
        leaf_ = page_[0] == layout::kPageIndexLeaf;
        tailAt_ = L.tail;
        nextAt_ = L.next;
        trailer_ = leaf_ ? kRowPointerBytes : kRowPointerBytes + kChildBytes;
        prefix_ = L.prefixLengthSize == 1
                      ? page_[L.prefixLength]
                      : static_cast<std::size_t>(page_[L.prefixLength] | (page_[L.prefixLength + 1] << 8));
        data_ = page_ + dataStart_;
        ends_.clear();
        std::size_t start = 0;
        for (std::size_t i = 0; i < L.maskSize; ++i) {
            for (unsigned bits = page_[L.mask + i]; bits != 0; bits &= bits - 1) {
                const std::size_t end = i * 8 + static_cast<std::size_t>(std::countr_zero(bits));
                if (end <= start || end > area_) return false;
                const std::size_t whole = (ends_.empty() ? 0 : prefix_) + end - start;
                if (whole < trailer_ || (ends_.empty() && end < prefix_)) return false;
                ends_.push_back(static_cast<std::uint32_t>(end));
                start = end;
            }
        }
        return true;
    }

    const PageRef& bytes() const { return ref_; }
    bool leaf() const { return leaf_; }
    std::size_t size() const { return ends_.size(); }
    std::uint32_t tail() const { return u32(tailAt_); }
    std::uint32_t next() const { return u32(nextAt_); }
    std::size_t end(std::size_t i) const { return ends_[i]; }
    std::size_t prefix() const { return prefix_; }
    std::size_t used() const { return ends_.empty() ? 0 : ends_.back(); }
    std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
    std::size_t stored(std::size_t i) const { return ends_[i] - start(i); }
    std::size_t keyLength(std::size_t i) const { return (i == 0 ? 0 : prefix_) + stored(i) - trailer_; }
    std::uint8_t byteAt(std::size_t i, std::size_t k) const {
        const std::size_t shared = i == 0 ? 0 : prefix_;
        return k < shared ? data_[k] : data_[start(i) + k - shared];
    }
    RowLocation row(std::size_t i) const {
        const std::size_t at = keyLength(i);
        return RowLocation{(std::uint32_t{byteAt(i, at)} << 16) | (std::uint32_t{byteAt(i, at + 1)} << 8) |
                               byteAt(i, at + 2),
                           byteAt(i, at + 3)};
    }
    std::uint32_t child(std::size_t i) const {
        const std::size_t at = keyLength(i) + kRowPointerBytes;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < kChildBytes; ++k)
            v = (v << 8) | byteAt(i, at + k);
        return v;
    }
    // Entry i against (key, row) in index order: <0, 0, >0.
    int compare(std::size_t i, const Bytes& key, RowLocation row) const {
        const std::size_t n = keyLength(i);
        for (std::size_t k = 0; k < n && k < key.size(); ++k) {
            const std::uint8_t b = byteAt(i, k);
            if (b != key[k]) return b < key[k] ? -1 : 1;
        }
        if (n != key.size()) return n < key.size() ? -1 : 1;
        const RowLocation r = this->row(i);
        return r < row ? -1 : (row < r ? 1 : 0);
    }
    bool keyIs(std::size_t i, const Bytes& key) const {
        if (keyLength(i) != key.size()) return false;
        for (std::size_t k = 0; k < key.size(); ++k)
            if (byteAt(i, k) != key[k]) return false;
        return true;
    }
    // The first entry not below (key, row).
    std::size_t lowerBound(const Bytes& key, RowLocation row) const {
        std::size_t lo = 0, hi = size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (compare(mid, key, row) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // The bytes entries i and j share at the start of their keys.
    std::size_t sharedKeyBytes(std::size_t i, std::size_t j) const {
        const std::size_t n = std::min(keyLength(i), keyLength(j));
        std::size_t k = 0;
        while (k < n && byteAt(i, k) == byteAt(j, k))
            ++k;
        return k;
    }
    std::size_t sharedKeyBytes(std::size_t i, const Bytes& key) const {
        const std::size_t n = std::min(keyLength(i), key.size());
        std::size_t k = 0;
        while (k < n && byteAt(i, k) == key[k])
            ++k;
        return k;
    }
    // Whether the page is byte for byte what encodeIndexPage makes of its
    // entries: only then does an edit in place give the bytes a rewrite of
    // the whole page would.
    bool canonical(const PageFile& file, bool root) const {
        if (canonical_ < 0) canonical_ = checkCanonical(file, root) ? 1 : 0;
        return canonical_ == 1;
    }
    // The page after an edit in place of entry p (`m` stored bytes put in
    // or taken out): the same page, as canonical as before, in `now`.
    void edited(PageRef now, std::size_t p, std::size_t m, bool inserted) {
        ref_ = std::move(now);
        page_ = ref_->data();
        data_ = page_ + dataStart_;
        if (inserted) {
            const std::size_t at = start(p);
            for (std::size_t j = p; j < ends_.size(); ++j)
                ends_[j] += static_cast<std::uint32_t>(m);
            ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(p), static_cast<std::uint32_t>(at + m));
        } else {
            for (std::size_t j = p + 1; j < ends_.size(); ++j)
                ends_[j] -= static_cast<std::uint32_t>(m);
            ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(p));
        }
    }

private:
    bool checkCanonical(const PageFile& file, bool root) const {
        const layout::IndexPageLayout& L = pageLayout(file);
        if (!leaf_ || page_[1] != 0x01) return false;
        for (std::size_t k = 8; k < L.prev; ++k)
            if (page_[k] != 0) return false;
        if (u32(L.tail) != 0 || page_[L.prefixLength + L.prefixLengthSize] != 0) return false;
        if (root && (u32(L.prev) != 0 || u32(L.next) != 0)) return false;
        if (static_cast<std::size_t>(page_[2] | (page_[3] << 8)) != size_ - dataStart_ - used()) return false;
        if (prefix_ != (size() < 2 ? 0 : sharedKeyBytes(0, size() - 1))) return false;
        static constexpr std::uint8_t kZeros[512] = {};
        for (std::size_t k = dataStart_ + used(); k < size_; k += sizeof kZeros)
            if (std::memcmp(page_ + k, kZeros, std::min(sizeof kZeros, size_ - k)) != 0) return false;
        return true;
    }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(page_[at]) | static_cast<std::uint32_t>(page_[at + 1]) << 8 |
               static_cast<std::uint32_t>(page_[at + 2]) << 16 |
               static_cast<std::uint32_t>(page_[at + 3]) << 24;
    }

    PageRef ref_; // keeps the bytes below alive
    const std::uint8_t* page_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, dataStart_ = 0, area_ = 0, prefix_ = 0, trailer_ = kRowPointerBytes;
    std::size_t tailAt_ = 0, nextAt_ = 0;
    bool leaf_ = true;
    std::vector<std::uint32_t> ends_;
    mutable int canonical_ = -1; // not known yet
};

bool indexPageFits(const PageFile& file, const IndexPage& page) {
    return storedBytes(page) <= entryArea(file);
}

std::vector<std::uint8_t> encodeIndexPage(const PageFile& file, std::uint32_t tdefPage,
                                          const IndexPage& page) {
    const layout::IndexPageLayout& L = pageLayout(file);
    std::vector<std::uint8_t> b(file.pageSize(), 0);
    b[0] = page.leaf ? layout::kPageIndexLeaf : layout::kPageIndexInner;
    b[1] = 0x01; // as on every index page of the samples
    putU32(b, 4, tdefPage);
    putU32(b, L.prev, page.prev);
    putU32(b, L.next, page.next);
    putU32(b, L.tail, page.leaf ? 0 : page.tail);
    const std::size_t prefix = sharedPrefix(page);
    if (L.prefixLengthSize == 1) {
        b[L.prefixLength] = static_cast<std::uint8_t>(prefix);
    } else {
        putU16(b, L.prefixLength, static_cast<std::uint16_t>(prefix));
    }
    b[L.prefixLength + L.prefixLengthSize] = page.leaf ? 0 : 1; // the inner-page mark Access sets
    const std::size_t dataStart = L.mask + L.maskSize;
    const std::size_t area = entryArea(file);
    std::size_t pos = 0;
    Bytes whole;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const IndexEntry& e = page.entries[i];
        if (e.row.page > RowPointer::kMaxPage || e.row.row > RowPointer::kMaxRow)
            corrupt("index entry names row " + std::to_string(e.row.page) + ":" + std::to_string(e.row.row) +
                    ", which a row pointer cannot hold");
        whole = e.key;
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 16));
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 8));
        whole.push_back(static_cast<std::uint8_t>(e.row.page));
        whole.push_back(static_cast<std::uint8_t>(e.row.row));
        if (!page.leaf)
            for (int k = 3; k >= 0; --k)
                whole.push_back(static_cast<std::uint8_t>(e.child >> (8 * k)));
        const std::size_t skip = i == 0 ? 0 : prefix;
        const std::size_t n = whole.size() - skip;
        if (pos + n > area) corrupt("index page " + std::to_string(page.number) + " overflows");
        std::copy(whole.begin() + static_cast<std::ptrdiff_t>(skip), whole.end(),
                  b.begin() + static_cast<std::ptrdiff_t>(dataStart + pos));
        pos += n;
        b[L.mask + pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
    }
    putU16(b, 2, static_cast<std::uint16_t>(file.pageSize() - dataStart - pos));
    return b;
}

bool indexEntryKey(const TableDef& def, const Index& ix, const std::vector<Value>& values, Bytes& key,
                   std::string& why) {
    key.clear();
    for (const IndexColumn& ic : ix.columns) {
        const Column* c = columnNumbered(def, ic.columnNumber);
        if (!c || static_cast<std::size_t>(c->position) >= values.size()) {
            why = "it names column number " + std::to_string(ic.columnNumber) + ", which the table lacks";
            return false;
        }
        const Value& v = values[static_cast<std::size_t>(c->position)];
        // One empty alternative to start from; the memory stays with the
        // thread, so a key is built without allocating once it has grown.
        thread_local std::vector<Bytes> alternatives;
        alternatives.resize(1);
        alternatives[0].clear();
        if (!encodeIndexColumn(*c, ic.ascending, v, alternatives, why)) return false;
        // Zero comes back as +0 and -0: the entry holds the one stored.
        const Bytes& part = alternatives.size() > 1 && negativeZero(v) ? alternatives[1] : alternatives[0];
        key.insert(key.end(), part.begin(), part.end());
    }
    return true;
}

// ---- IndexTree ---------------------------------------------------------------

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
    const RawPage* page = raw(number);
    if (!page) (void)readIndexPage(file_, number, tdefPage_);
    const layout::IndexPageLayout& L = pageLayout(file_);
    std::vector<std::uint8_t> bytes = file_.pageCopy(number);
    putU32(bytes, prevLink ? L.prev : L.next, to);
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
    if (it != decoded_.end() && it->second.bytes == bytes) return it->second.page;
    if (decoded_.size() >= kDecodedPages) decoded_.clear();
    Decoded& d = decoded_[number];
    d.page = readIndexPage(file_, number, tdefPage_);
    d.bytes = std::move(bytes);
    return d.page;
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
        if (decoded_.size() >= kDecodedPages) decoded_.clear();
        decoded_[level.page.number] = Decoded{ref, std::move(level.page)};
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
    if (page.entries.empty() || storedBytes(page) * 4 >= entryArea(file_)) return false;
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

const IndexTree::RawPage* IndexTree::raw(std::uint32_t number) {
    PageRef bytes = file_.page(number);
    const auto it = raw_.find(number);
    if (it != raw_.end() && it->second->bytes() == bytes) return it->second.get();
    // Bounded like the decoded pages; a caller holds one page at a time.
    if (raw_.size() >= kDecodedPages) raw_.clear();
    auto page = std::make_unique<RawPage>();
    if (!page->parse(file_, std::move(bytes), tdefPage_)) {
        raw_.erase(number);
        return nullptr;
    }
    return (raw_[number] = std::move(page)).get();
}

const IndexTree::RawPage* IndexTree::leafFor(const Bytes& key, RowLocation row, bool& named,
                                             std::uint32_t& number) {
    const std::uint32_t limit = file_.pageCount();
    number = root_;
    named = false;
    for (std::uint32_t depth = 0;; ++depth) {
        if (depth > limit || number == 0) return nullptr;
        const RawPage* page = raw(number);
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

bool IndexTree::insertInPlace(const Bytes& key, RowLocation row) {
    if (row.page > RowPointer::kMaxPage || row.row > RowPointer::kMaxRow) return false;
    bool named = false;
    std::uint32_t number = 0;
    const RawPage* leaf = leafFor(key, row, named, number);
    if (!leaf) return false;
    const RawPage& raw = *leaf;
    const std::size_t n = raw.size();
    if (n < 2 || !raw.canonical(file_, number == root_)) return false;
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

    const layout::IndexPageLayout& L = pageLayout(file_);
    std::vector<std::uint8_t> b = *raw.bytes();
    std::uint8_t* data = b.data() + L.mask + L.maskSize;
    const std::size_t at = raw.start(p);
    std::memmove(data + at + m, data + at, used - at);
    std::copy(key.begin() + static_cast<std::ptrdiff_t>(prefix), key.end(), data + at);
    std::uint8_t* pointer = data + at + m - kRowPointerBytes;
    pointer[0] = static_cast<std::uint8_t>(row.page >> 16);
    pointer[1] = static_cast<std::uint8_t>(row.page >> 8);
    pointer[2] = static_cast<std::uint8_t>(row.page);
    pointer[3] = static_cast<std::uint8_t>(row.row);
    for (std::size_t j = p; j < n; ++j)
        setEndBit(b, L.mask, raw.end(j), false);
    for (std::size_t j = p; j < n; ++j)
        setEndBit(b, L.mask, raw.end(j) + m, true);
    setEndBit(b, L.mask, at + m, true);
    putU16(b, 2, static_cast<std::uint16_t>(file_.pageSize() - (L.mask + L.maskSize) - (used + m)));
    decoded_.erase(number);
    file_.writePage(number, std::move(b));
    raw_.at(number)->edited(file_.page(number), p, m, true); // kept for the next change
    return true;
}

bool IndexTree::removeInPlace(const Bytes& key, RowLocation row) {
    bool named = false;
    std::uint32_t number = 0;
    const RawPage* leaf = leafFor(key, row, named, number);
    if (!leaf) return false;
    const RawPage& raw = *leaf;
    const std::size_t n = raw.size();
    if (n < 3 || !raw.canonical(file_, number == root_)) return false;
    const std::size_t p = raw.lowerBound(key, row);
    // The first and last entries decide the prefix and the parent's entry;
    // a page left less than a quarter full merges with a neighbour.
    if (p == 0 || p + 1 >= n || raw.compare(p, key, row) != 0) return false;
    const std::size_t m = raw.stored(p);
    const std::size_t used = raw.used();
    if ((used - m) * 4 < entryArea(file_)) return false;

    const layout::IndexPageLayout& L = pageLayout(file_);
    std::vector<std::uint8_t> b = *raw.bytes();
    std::uint8_t* data = b.data() + L.mask + L.maskSize;
    const std::size_t at = raw.start(p);
    std::memmove(data + at, data + at + m, used - at - m);
    std::memset(data + used - m, 0, m);
    for (std::size_t j = p; j < n; ++j)
        setEndBit(b, L.mask, raw.end(j), false);
    for (std::size_t j = p + 1; j < n; ++j)
        setEndBit(b, L.mask, raw.end(j) - m, true);
    putU16(b, 2, static_cast<std::uint16_t>(file_.pageSize() - (L.mask + L.maskSize) - (used - m)));
    decoded_.erase(number);
    file_.writePage(number, std::move(b));
    raw_.at(number)->edited(file_.page(number), p, m, false); // kept for the next change
    return true;
}

bool IndexTree::rowsWithKeyInPlace(const Bytes& key, std::vector<RowLocation>& out) {
    out.clear();
    const std::uint32_t limit = file_.pageCount();
    std::uint32_t number = root_;
    const RawPage* page = nullptr;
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

// ---- TableIndexes -------------------------------------------------------------

TableIndexes::TableIndexes(PageFile& file, const TableDef& def) : file_(file), def_(def) {
    if (def_.indexes.empty()) return;
    for (const Column& c : def_.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment)
            fail("it has attachment or multi-value columns, whose indexes are not kept by this engine",
                 ErrorKind::Unsupported);
    std::map<int, Tree> byPhysical;
    for (const Index& ix : def_.indexes) {
        const std::string where = "index '" + ix.name + "': ";
        if (ix.rootPage == 0 || ix.usageMap == 0)
            fail(where + "it has no page tree to keep", ErrorKind::Unsupported);
        for (const IndexColumn& ic : ix.columns) {
            const Column* c = columnNumbered(def_, ic.columnNumber);
            if (!c) fail(where + "it names a column the table lacks", ErrorKind::Corrupt);
            if (!encodableKeyType(c->type()))
                fail(where + "keys of type " + columnTypeName(c->typeCode) + " (column '" + c->name +
                         "') are not encoded by this engine",
                     ErrorKind::Unsupported);
            const bool text = c->type() == ColumnType::Text || c->type() == ColumnType::Memo;
            // General is the only text order whose codes are known (1033; 0
            // where the column leaves it to the database).
            if (text && ((c->sortOrder != 0 && c->sortOrder != 1033) || c->textOrder == TextOrder::General97))
                fail(where + "column '" + c->name + "' sorts in order " + std::to_string(c->sortOrder) +
                         ", whose index codes are not known",
                     ErrorKind::Unsupported);
        }
        Tree& t = byPhysical[ix.physicalIndex];
        if (!t.tree) {
            t.index = &ix;
            t.tree = std::make_unique<IndexTree>(file_, def_.tdefPage, ix.rootPage, RowPointer(ix.usageMap));
            t.ignoreNulls = ix.ignoreNulls;
        } else if (ix.primary && !t.index->primary) {
            t.index = &ix;
        }
        t.unique = t.unique || ix.unique;
        t.required = t.required || ix.required;
    }
    for (auto& [number, t] : byPhysical)
        trees_.push_back(std::move(t));
}

TableIndexes::~TableIndexes() = default;

void TableIndexes::fail(const std::string& what, ErrorKind kind) const {
    file_.fail("table '" + def_.name + "': " + what, kind);
}

std::vector<Value> TableIndexes::rowValues(RowLocation at) {
    if (!reader_) reader_ = std::make_unique<TableReader>(file_, def_.tdefPage, def_.name);
    std::vector<Value> out;
    file_.guarded([&] {
        const RowRef ref = findLiveRow(file_, def_.tdefPage, at);
        reader_->decodeRow(ref.bytes, out);
    });
    return out;
}

std::optional<Bytes> TableIndexes::keyOf(const Tree& t, const std::vector<Value>& values) const {
    Bytes key;
    if (!keyInto(t, values, key)) return std::nullopt;
    return key;
}

bool TableIndexes::keyInto(const Tree& t, const std::vector<Value>& values, Bytes& key) const {
    bool allNull = true;
    for (const IndexColumn& ic : t.index->columns) {
        const Column* c = columnNumbered(def_, ic.columnNumber);
        if (c && !values.at(static_cast<std::size_t>(c->position)).isNull()) allNull = false;
    }
    // An ignore-nulls index lists no row whose key columns are all NULL.
    if (allNull && t.ignoreNulls) return false;
    // A text key keeps at most 255 characters, its trailing blanks not
    // counted (they leave no code); a longer Memo value is refused, not cut
    // (whether Access's unique indexes then see two values alike in their
    // first 255 characters as one is not established).
    constexpr std::size_t kMaxKeyChars = 255;
    for (const IndexColumn& ic : t.index->columns) {
        const Column* c = columnNumbered(def_, ic.columnNumber);
        const auto* text =
            c ? std::get_if<std::u16string>(&values.at(static_cast<std::size_t>(c->position)).data) : nullptr;
        const std::size_t keyed = text ? text->find_last_not_of(u' ') + 1 : 0; // npos + 1 is 0
        if (keyed > kMaxKeyChars)
            fail("index '" + t.index->name + "': column '" + c->name + "' holds " + std::to_string(keyed) +
                     " characters, more than the " + std::to_string(kMaxKeyChars) +
                     " an index key keeps; nothing was written",
                 ErrorKind::Unsupported);
    }
    std::string why;
    if (!indexEntryKey(def_, *t.index, values, key, why))
        fail("index '" + t.index->name + "': " + why + "; the row cannot be indexed", ErrorKind::Unsupported);
    // The writer's own bound (a quarter of a page's entry area, so that a
    // split always finds room), checked before the first page is written.
    const std::size_t limit = IndexTree::maxKeyLength(file_);
    if (key.size() > limit)
        fail("index '" + t.index->name + "': the key is " + std::to_string(key.size()) +
                 " bytes long, more than the " + std::to_string(limit) +
                 " bytes an index entry holds; nothing was written",
             ErrorKind::Unsupported);
    return true;
}

void TableIndexes::check(const std::vector<Value>& values, std::optional<RowLocation> self, Keys* keys) {
    // The caller's keys are filled in place, so that their memory serves
    // row after row.
    if (keys) keys->resize(trees_.size());
    std::optional<Bytes> own;
    file_.guarded([&] {
        for (std::size_t i = 0; i < trees_.size(); ++i) {
            const Tree& t = trees_[i];
            bool allNull = true;
            for (const IndexColumn& ic : t.index->columns) {
                const Column* c = columnNumbered(def_, ic.columnNumber);
                const Value& v = values.at(static_cast<std::size_t>(c->position));
                // Yes/No columns hold no NULL: it is stored as No.
                if (v.isNull() && c->type() != ColumnType::Boolean) {
                    if (t.required)
                        fail("index '" + t.index->name + "' requires a value in column '" + c->name + "'",
                             ErrorKind::InvalidArgument);
                } else {
                    allNull = false;
                }
            }
            std::optional<Bytes>& key = keys ? (*keys)[i] : own;
            if (!key) key.emplace();
            if (!keyInto(t, values, *key)) key.reset();
            // A unique index lists any number of rows whose key is all NULL,
            // as Access's unique indexes do; any other repeated key is refused.
            if (!key || !t.unique || allNull) continue;
            for (const RowLocation& at : t.tree->rowsWithKey(*key))
                if (!self || at != *self)
                    fail("the value would duplicate the key of unique index '" + t.index->name + "' (row " +
                             std::to_string(at.page) + ":" + std::to_string(at.row) +
                             " holds it already); nothing was written",
                         ErrorKind::InvalidArgument);
        }
    });
}

void TableIndexes::checkKeys(const std::vector<Value>& values) {
    file_.guarded([&] {
        for (const Tree& t : trees_)
            (void)keyOf(t, values);
    });
}

void TableIndexes::add(const std::vector<Value>& values, RowLocation at) {
    file_.guarded([&] {
        for (const Tree& t : trees_)
            if (const auto key = keyOf(t, values)) t.tree->insert(*key, at);
    });
}

void TableIndexes::add(const Keys& keys, RowLocation at) {
    if (keys.size() != trees_.size()) throw Error("index keys for another table", ErrorKind::InvalidArgument);
    file_.guarded([&] {
        for (std::size_t i = 0; i < trees_.size(); ++i)
            if (keys[i]) trees_[i].tree->insert(*keys[i], at);
    });
}

void TableIndexes::remove(const std::vector<Value>& values, RowLocation at) {
    file_.guarded([&] {
        for (const Tree& t : trees_)
            if (const auto key = keyOf(t, values)) t.tree->remove(*key, at);
    });
}

void TableIndexes::change(const std::vector<Value>& before, const std::vector<Value>& after, RowLocation at) {
    file_.guarded([&] {
        for (const Tree& t : trees_) {
            const auto old = keyOf(t, before);
            const auto now = keyOf(t, after);
            if (old == now) continue;
            if (old) t.tree->remove(*old, at);
            if (now) t.tree->insert(*now, at);
        }
    });
}

} // namespace jet
