// One index page (see IndexPage.h): reading it in place, decoding its
// entries, and the page images of the index writer's changes.
// Relies on: IndexPage.h, ByteView and ByteWriter. Guarantees: see there.
#include "table/IndexPage.h"

#include "common/BitWords.h"
#include "storage/ByteView.h"
#include "storage/ByteWriter.h"
#include "storage/RowPointer.h"

#include <cstring>

namespace jet {

// Reads the page through the file and parses it strictly, so any fault in it throws instead of
// leaving a half-read image.
IndexPageImage::IndexPageImage(PageFile& db, std::uint32_t number, std::uint32_t tdefPage) : number_(number) {
    ref_ = db.page(number);
    parse(db, tdefPage, true);
}

// Takes bytes the caller already holds and parses them leniently: a fault gives false rather than
// a throw. The canonical answer is reset to unknown because the bytes may differ from the last
// ones read.
bool IndexPageImage::tryRead(const PageFile& file, std::uint32_t number, PageRef bytes,
                             std::uint32_t tdefPage) {
    number_ = number;
    ref_ = std::move(bytes);
    canonical_ = -1;
    return parse(file, tdefPage, false);
}

// Strict: every fault throws CorruptData naming it. Else a fault, and a page
// not of the file's page size, make it return false.
bool IndexPageImage::parse(const PageFile& file, std::uint32_t tdefPage, bool strict) {
    layout_ = &layoutOf(file);
    const layout::IndexPageLayout& L = *layout_;
    page_ = ref_->data();
    size_ = ref_->size();
    dataStart_ = L.mask + L.maskSize;
    // Emptied first so that an image parsed again, or one whose parse stops at a fault, keeps no
    // entry ends from earlier bytes.
    ends_.clear();
    // In strict mode the view's own bounds checks report a page too short.
    if (!strict && (size_ != file.pageSize() || dataStart_ > size_)) return false;
    const ByteView v(page_, size_, "index page");
    const std::uint8_t type = v.u8(0);
    if (type != layout::kPageIndexInner && type != layout::kPageIndexLeaf) {
        if (!strict) return false;
        corrupt("page " + std::to_string(number_) + " is not an index page (type " + std::to_string(type) +
                ")");
    }
    const std::uint32_t owner = v.u32(L.owner);
    if (owner != tdefPage) {
        if (!strict) return false;
        corrupt("index page " + std::to_string(number_) + " belongs to table definition " +
                std::to_string(owner) + ", not " + std::to_string(tdefPage));
    }
    // Set only after the type and owner checks, so a rejected page stops before it is marked leaf
    // or inner.
    leaf_ = type == layout::kPageIndexLeaf;
    (void)v.u32(L.tail); // the links are read on demand: make sure they lie on the page
    // The shared-prefix length field is one or two bytes wide depending on the layout.
    prefix_ = L.prefixLengthSize == 1 ? v.u8(L.prefixLength) : v.u16(L.prefixLength);
    // The fewest bytes an entry can store: a row pointer, plus a child pointer on inner pages.
    // Used below to reject entries too short to hold them.
    trailer_ = leaf_ ? layout::kIndexRowPointerSize : layout::kIndexRowPointerSize + layout::kIndexChildSize;
    const ByteView mask = v.sub(L.mask, L.maskSize);
    const ByteView data = v.sub(dataStart_, size_ - dataStart_);
    data_ = data.data();
    // The bitmap reaches past the page's end (the last bits name no byte):
    // an entry ending there is a fault.
    area_ = std::min(data.size(), L.maskSize * 8 - 1);
    // One bit per entry; the set bits in ascending order (a leaf's mask is
    // mostly clear), eight mask bytes at a time.
    ends_.reserve(bits::count(mask.data(), L.maskSize));
    // The end of the entry before, starting at 0: ends must rise strictly, so an entry of zero
    // bytes or a bit out of order is a fault.
    std::size_t start = 0;
    // The result is what bits::forEach returns after handing each set bit to the callback; the
    // callback answers false only for a fault in lenient mode.
    return bits::forEach(mask.data(), L.maskSize, [&](std::size_t end) {
        if (end <= start || end > area_) {
            if (!strict) return false;
            corrupt("index page " + std::to_string(number_) + " has an entry ending at " +
                    std::to_string(end) + " (after " + std::to_string(start) + ")");
        }
        // The first entry stores its whole key; each later one omits the shared prefix, so its
        // stored size adds it back. E.g. prefix 3 and ends 10 then 18 give a second entry of 3 + 8
        // = 11 bytes.
        const std::size_t stored = (ends_.empty() ? 0 : prefix_) + (end - start);
        // Later keys read their prefix from the first entry's bytes, so that entry must be at
        // least as long as the prefix.
        if (ends_.empty() && prefix_ > stored) {
            if (!strict) return false;
            corrupt("index page " + std::to_string(number_) + " shares a prefix longer than its first entry");
        }
        if (stored < trailer_) {
            if (!strict) return false;
            corrupt("index page " + std::to_string(number_) + " has an entry of " + std::to_string(stored) +
                    " bytes");
        }
        ends_.push_back(static_cast<std::uint32_t>(end));
        start = end;
        return true;
    });
}

// Binary search for the first entry whose comparePrefix is not below zero; gives size() when every
// entry sorts below, and 0 on an empty page.
std::size_t IndexPageImage::firstNotBelow(const Bytes& prefix) const {
    std::size_t lo = 0, hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (comparePrefix(mid, prefix) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Gives -1, 0 or 1. E.g. shared 2, entry key of 5 bytes, key "abcd": bytes 0-1 are compared
// against the area's start, bytes 2-3 against the entry's own bytes, and if all match, the longer
// entry sorts after (1).
int IndexPageImage::compareKey(std::size_t i, const Bytes& key) const {
    // Entry i's key is its page's shared prefix (the first s bytes of the
    // entry area), then its own bytes where it lies: two runs compared
    // whole, bytes as unsigned, as byteAt reads them one by one.
    const std::size_t n = keyLength(i);
    // Capped at the key's length so that a key shorter than the page prefix is compared only over
    // its own bytes.
    const std::size_t s = std::min(shared(i), n);
    const std::size_t m = key.size();
    if (const std::size_t a = std::min(s, m); a > 0)
        if (const int c = std::memcmp(data_, key.data(), a); c != 0) return c < 0 ? -1 : 1;
    // The entry's own bytes are compared only when both the entry and the key go past the shared
    // run.
    if (m > s && n > s)
        if (const int c = std::memcmp(data_ + start(i), key.data() + s, std::min(n, m) - s); c != 0)
            return c < 0 ? -1 : 1;
    return n == m ? 0 : (n < m ? -1 : 1);
}

// Ties on the key are broken by row location, which gives every (key, row) pair its own place for
// lowerBound.
int IndexPageImage::compare(std::size_t i, const Bytes& key, RowLocation row) const {
    if (const int c = compareKey(i, key); c != 0) return c;
    const RowLocation r = this->row(i);
    return r < row ? -1 : (row < r ? 1 : 0);
}

bool IndexPageImage::keyIs(std::size_t i, const Bytes& key) const {
    // Lengths are compared first, so a key that is only a prefix of the entry's key never counts
    // as equal.
    return keyLength(i) == key.size() && compareKey(i, key) == 0;
}

// The position where an entry (key, row) belongs: the first entry not below it, or size() when all
// are below.
std::size_t IndexPageImage::lowerBound(const Bytes& key, RowLocation row) const {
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

// Counts common leading bytes one at a time; stops at the shorter key.
std::size_t IndexPageImage::sharedKeyBytes(std::size_t i, std::size_t j) const {
    const std::size_t n = std::min(keyLength(i), keyLength(j));
    std::size_t k = 0;
    while (k < n && byteAt(i, k) == byteAt(j, k))
        ++k;
    return k;
}

std::size_t IndexPageImage::sharedKeyBytes(std::size_t i, const Bytes& key) const {
    const std::size_t n = std::min(keyLength(i), key.size());
    std::size_t k = 0;
    while (k < n && byteAt(i, k) == key[k])
        ++k;
    return k;
}

// `out` must have room for keyLength(i) bytes: the shared run comes first, then the entry's own
// bytes.
void IndexPageImage::copyKey(std::size_t i, std::uint8_t* out) const {
    const std::size_t n = keyLength(i);
    const std::size_t s = std::min(shared(i), n);
    if (s) std::memcpy(out, data_, s);
    if (n > s) std::memcpy(out + s, data_ + start(i), n - s);
}

namespace {

// The page's number, kind and links into either decoded form.
template <class Page> void takeHeader(const IndexPageImage& image, Page& out) {
    out.number = image.number();
    out.leaf = image.leaf();
    out.prev = image.prev();
    out.next = image.next();
    out.tail = image.tail();
}

} // namespace

IndexEntry IndexPageImage::entry(std::size_t i) const {
    IndexEntry e;
    e.key.resize(keyLength(i));
    copyKey(i, e.key.data());
    e.row = row(i);
    // Only inner entries carry a child page; leaf entries leave it at its default.
    if (!leaf_) e.child = child(i);
    return e;
}

IndexPage IndexPageImage::decode() const {
    IndexPage page;
    takeHeader(*this, page);
    // Room for the one entry a change adds: an insert into a page decoded
    // with no spare room would double its list, and a tree keeps decoded
    // pages (IndexTree::kKeptPages).
    page.entries.reserve(size() + 1);
    for (std::size_t i = 0; i < size(); ++i)
        page.entries.push_back(entry(i));
    return page;
}

// Resizing instead of rebuilding lets a reused PackedIndexPage keep its memory. All keys are
// written back to back into one buffer, each entry recording its offset and length there.
void IndexPageImage::decodeInto(PackedIndexPage& out) const {
    takeHeader(*this, out);
    out.entries.resize(size());
    std::size_t total = 0; // the part each key shares with the first counted for each
    for (std::size_t i = 0; i < size(); ++i)
        total += keyLength(i);
    out.keys.resize(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        PackedIndexPage::Entry& e = out.entries[i];
        e.keyAt = static_cast<std::uint32_t>(at);
        e.keyLength = static_cast<std::uint32_t>(keyLength(i));
        copyKey(i, out.keys.data() + at);
        at += e.keyLength;
        e.row = row(i);
        // Leaves get child 0, so no value from an earlier decode into the same object is kept.
        e.child = leaf_ ? 0 : child(i);
    }
}

bool IndexPageImage::canonical(bool root) const {
    // Worked out once per read and kept in canonical_ (-1 while unknown).
    if (canonical_ < 0) canonical_ = checkCanonical(root) ? 1 : 0;
    return canonical_ == 1;
}

// True when the page's header, prefix, free-space count and unused tail match what encodeIndexPage
// writes for a leaf: zero bytes where it writes none, no tail, no inner mark, and for the root no
// siblings.
bool IndexPageImage::checkCanonical(bool root) const {
    const layout::IndexPageLayout& L = this->L();
    if (!leaf_ || page_[1] != layout::kIndexPageMarker) return false;
    for (std::size_t k = L.owner + 4; k < L.prev; ++k)
        if (page_[k] != 0) return false;
    if (tail() != 0 || page_[L.innerMark] != 0) return false;
    if (root && (prev() != 0 || next() != 0)) return false;
    // The free-space field is read as a little-endian 16-bit count and must equal the bytes after
    // the last entry.
    if (static_cast<std::size_t>(page_[L.freeSpace] | (page_[L.freeSpace + 1] << 8)) !=
        size_ - dataStart_ - used())
        return false;
    // encodeIndexPage stores the prefix the first and the last key share, and none on pages of
    // fewer than two entries.
    if (prefix_ != (size() < 2 ? 0 : sharedKeyBytes(0, size() - 1))) return false;
    static constexpr std::uint8_t kZeros[512] = {};
    // The bytes after the entries are checked against zeros in chunks of up to 512 bytes.
    for (std::size_t k = dataStart_ + used(); k < size_; k += sizeof kZeros)
        if (std::memcmp(page_ + k, kZeros, std::min(sizeof kZeros, size_ - k)) != 0) return false;
    return true;
}

namespace {

void setBit(std::uint8_t* mask, std::size_t at) {
    // Bit `at` is bit at % 8 of byte at / 8, low bit first, as parse reads ends.
    mask[at / 8] = static_cast<std::uint8_t>(mask[at / 8] | (1u << (at % 8)));
}

// Clears bits [from, to) of a bitmap: the bytes wholly inside at once.
void clearBits(std::uint8_t* mask, std::size_t from, std::size_t to) {
    for (; from < to && from % 8 != 0; ++from)
        mask[from / 8] = static_cast<std::uint8_t>(mask[from / 8] & ~(1u << (from % 8)));
    if (from >= to) return;
    const std::size_t whole = (to - from) / 8;
    std::memset(mask + from / 8, 0, whole);
    for (from += 8 * whole; from < to; ++from)
        mask[from / 8] = static_cast<std::uint8_t>(mask[from / 8] & ~(1u << (from % 8)));
}

} // namespace

// Builds a copy of the page with a new entry at position p, in `buffer`'s memory. The entry stores
// the key without the page prefix plus a row pointer, with no child pointer; nothing here checks
// that it fits in the free space.
std::vector<std::uint8_t> IndexPageImage::withEntryInserted(std::size_t p, const Bytes& key, RowLocation row,
                                                            std::vector<std::uint8_t> buffer) const {
    const std::size_t n = size();
    const std::size_t m = key.size() + layout::kIndexRowPointerSize - prefix_;
    const std::size_t used = this->used();
    std::vector<std::uint8_t> b = std::move(buffer);
    b.assign(ref_->begin(), ref_->end());
    std::uint8_t* data = b.data() + dataStart_;
    const std::size_t at = start(p);
    // Entries from p on move up by m bytes, opening the new entry's place at its start.
    std::memmove(data + at + m, data + at, used - at);
    std::copy(key.begin() + static_cast<std::ptrdiff_t>(prefix_), key.end(), data + at);
    std::uint8_t* pointer = data + at + m - layout::kIndexRowPointerSize;
    // The row pointer is three bytes of page number, high byte first, then one byte of row number.
    pointer[0] = static_cast<std::uint8_t>(row.page >> 16);
    pointer[1] = static_cast<std::uint8_t>(row.page >> 8);
    pointer[2] = static_cast<std::uint8_t>(row.page);
    pointer[3] = static_cast<std::uint8_t>(row.row);
    // Every bit set in (at, used] is the end of an entry from p on (the
    // bitmap marks ends only): cleared at once, then set again m further.
    std::uint8_t* mask = b.data() + L().mask;
    // E.g. at = 20, m = 7, later ends 28 and 35: bits 21 to used are cleared, then set at 35 and
    // 42, then at 27 for the new entry.
    clearBits(mask, at + 1, used + 1);
    for (std::size_t j = p; j < n; ++j)
        setBit(mask, end(j) + m);
    setBit(mask, at + m);
    // Free space shrinks by the bytes added.
    put16(b, L().freeSpace, static_cast<std::uint16_t>(size_ - dataStart_ - (used + m)));
    return b;
}

std::vector<std::uint8_t> IndexPageImage::withEntryRemoved(std::size_t p,
                                                           std::vector<std::uint8_t> buffer) const {
    const std::size_t n = size();
    // The bytes entry p stores, all freed by its removal.
    const std::size_t m = stored(p);
    const std::size_t used = this->used();
    std::vector<std::uint8_t> b = std::move(buffer);
    b.assign(ref_->begin(), ref_->end());
    std::uint8_t* data = b.data() + dataStart_;
    const std::size_t at = start(p);
    std::memmove(data + at, data + at + m, used - at - m);
    // The freed bytes at the end are zeroed, keeping the tail past the entries all zero as
    // checkCanonical expects.
    std::memset(data + used - m, 0, m);
    std::uint8_t* mask = b.data() + L().mask;
    clearBits(mask, at + 1, used + 1);
    for (std::size_t j = p + 1; j < n; ++j)
        setBit(mask, end(j) - m);
    put16(b, L().freeSpace, static_cast<std::uint16_t>(size_ - dataStart_ - (used - m)));
    return b;
}

// Brings the parsed view in line with bytes written from one of the images above, without parsing
// again: the entry ends move by m as in that image.
void IndexPageImage::edited(PageRef now, std::size_t p, std::size_t m, bool inserted) {
    ref_ = std::move(now);
    page_ = ref_->data();
    data_ = page_ + dataStart_;
    if (inserted) {
        // Taken before ends_ changes, so it is where the new entry starts and where the old entry
        // p started.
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

// The bytes entries may take: the page after the mask, capped at the highest offset a mask bit can
// mark.
std::size_t IndexPageImage::entryArea(const PageFile& file) {
    const layout::IndexPageLayout& L = layoutOf(file);
    return std::min(file.pageSize() - (L.mask + L.maskSize), L.maskSize * 8 - 1);
}

// An entry's full stored size before prefix sharing.
std::size_t IndexPageImage::entryBytes(const IndexPage& page, const IndexEntry& e) {
    return e.key.size() + layout::kIndexRowPointerSize + (page.leaf ? 0 : layout::kIndexChildSize);
}

// The prefix of the first and the last key (entries are in key order), on
// pages of two entries or more. Pages of one entry store none, as in the
// samples.
std::size_t IndexPageImage::sharedPrefix(const IndexPage& page) {
    // Pages of fewer than two entries share no prefix.
    if (page.entries.size() < 2) return 0;
    const Bytes& a = page.entries.front().key;
    const Bytes& b = page.entries.back().key;
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// E.g. three leaf entries with 6-byte keys sharing 2: 10 + 8 + 8 = 26 bytes.
std::size_t IndexPageImage::storedBytes(const IndexPage& page) {
    const std::size_t prefix = sharedPrefix(page);
    std::size_t total = 0;
    for (std::size_t i = 0; i < page.entries.size(); ++i)
        total += entryBytes(page, page.entries[i]) - (i == 0 ? 0 : prefix);
    return total;
}

bool indexPageFits(const PageFile& file, const IndexPage& page) {
    return IndexPageImage::storedBytes(page) <= IndexPageImage::entryArea(file);
}

void IndexPageImage::setLink(const PageFile& file, std::vector<std::uint8_t>& bytes, bool prevLink,
                             std::uint32_t to) {
    const layout::IndexPageLayout& L = layoutOf(file);
    put32(bytes, prevLink ? L.prev : L.next, to);
}

std::vector<std::uint8_t> encodeIndexPage(const PageFile& file, std::uint32_t tdefPage,
                                          const IndexPage& page) {
    // The layout is chosen from the file's format flag.
    const layout::IndexPageLayout& L = file.jet3() ? layout::kIndexJet3 : layout::kIndexJet4;
    // Zero-filled, so header bytes and the tail past the entries stay zero.
    std::vector<std::uint8_t> b(file.pageSize(), 0);
    b[0] = page.leaf ? layout::kPageIndexLeaf : layout::kPageIndexInner;
    b[1] = layout::kIndexPageMarker;
    put32(b, L.owner, tdefPage);
    put32(b, L.prev, page.prev);
    put32(b, L.next, page.next);
    put32(b, L.tail, page.leaf ? 0 : page.tail);
    const std::size_t prefix = IndexPageImage::sharedPrefix(page);
    if (L.prefixLengthSize == 1)
        put8(b, L.prefixLength, static_cast<std::uint8_t>(prefix));
    else
        put16(b, L.prefixLength, static_cast<std::uint16_t>(prefix));
    // Inner pages get the mark 1, leaves 0.
    b[L.innerMark] = page.leaf ? 0 : 1; // the inner-page mark Access sets
    const std::size_t dataStart = L.mask + L.maskSize;
    const std::size_t area = IndexPageImage::entryArea(file);
    std::size_t pos = 0;
    Bytes whole;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const IndexEntry& e = page.entries[i];
        // Rows a row pointer cannot hold throw rather than being cut short.
        if (e.row.page > RowPointer::kMaxPage || e.row.row > RowPointer::kMaxRow)
            corrupt("index entry names row " + std::to_string(e.row.page) + ":" + std::to_string(e.row.row) +
                    ", which a row pointer cannot hold");
        whole = e.key;
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 16));
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 8));
        whole.push_back(static_cast<std::uint8_t>(e.row.page));
        whole.push_back(static_cast<std::uint8_t>(e.row.row));
        // The child page follows the row pointer, four bytes, high byte first.
        if (!page.leaf)
            for (int k = 3; k >= 0; --k)
                whole.push_back(static_cast<std::uint8_t>(e.child >> (8 * k)));
        // Every entry but the first leaves out the shared prefix.
        const std::size_t skip = i == 0 ? 0 : prefix;
        const std::size_t n = whole.size() - skip;
        // An entry past the area throws before any of its bytes are copied.
        if (pos + n > area) corrupt("index page " + std::to_string(page.number) + " overflows");
        std::copy(whole.begin() + static_cast<std::ptrdiff_t>(skip), whole.end(),
                  b.begin() + static_cast<std::ptrdiff_t>(dataStart + pos));
        pos += n;
        // The bit at the entry's end offset marks where it ends.
        b[L.mask + pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
    }
    // Free space is whatever the entries leave of the page after the mask.
    put16(b, L.freeSpace, static_cast<std::uint16_t>(file.pageSize() - dataStart - pos));
    return b;
}

IndexPage readIndexPage(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage) {
    // Parsed strictly: a faulty page throws here.
    return IndexPageImage(db, pageNo, tdefPage).decode();
}

void readIndexPageInto(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage, PackedIndexPage& out) {
    // Decodes into `out`, reusing its memory; faults throw as in readIndexPage.
    IndexPageImage(db, pageNo, tdefPage).decodeInto(out);
}

} // namespace jet
