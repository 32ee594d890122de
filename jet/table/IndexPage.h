// One index page of the Access file engine (internal header): the one type
// that knows where an index page keeps its links, shared prefix, entry
// bitmap and entries (FORMAT.md, "Indexes"). IndexPageImage reads a page
// where it lies, for the lookups, the leaf walk, the index writer and the
// file check, and makes the page images of the writer's changes: a whole
// page from its entries (encodeIndexPage), an entry put in or taken out of a leaf
// where it lies, a neighbour link changed.
// Relies on: PageFile (pages, format), FileLayout, RowPointer.
// Guarantees: every offset is checked: read() throws CorruptData naming the
// fault, tryRead() declines (false) where read() would throw. An image holds
// its page's bytes (a PageRef), so it stays valid whatever the cache does.
#pragma once

#include "storage/FileLayout.h"
#include "storage/PageFile.h"
#include "table/Cursor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace jet {

struct IndexEntry {
    Bytes key;               // the column codes (the entry without its row pointer and child page)
    RowLocation row;         // the row the entry stands for
    std::uint32_t child = 0; // inner pages: the page below whose last entry this is
};

// A page decoded: its entries copied out, to be changed and encoded again.
struct IndexPage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0; // neighbours on the same level (0: none)
    std::uint32_t tail = 0;           // inner pages: the last child, which no entry names
    std::vector<IndexEntry> entries;  // in index order
};

// The same page for searching it again and again: the entries' keys lie
// back to back in one buffer, so a page costs no allocation per entry, and
// decoding another page into it reuses its memory.
struct PackedIndexPage {
    struct Entry {
        std::uint32_t keyAt = 0, keyLength = 0; // the entry's key in `keys`
        RowLocation row;
        std::uint32_t child = 0; // inner pages: the page below whose last entry this is
    };
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::vector<Entry> entries; // in index order
    Bytes keys;
    const std::uint8_t* key(const Entry& e) const { return keys.data() + e.keyAt; }
};

class IndexPageImage {
public:
    IndexPageImage() = default;
    // Page `number` of the table whose definition is on `tdefPage`, read and
    // checked (CorruptData on anything malformed).
    IndexPageImage(PageFile& db, std::uint32_t number, std::uint32_t tdefPage);
    // The same over `bytes` (page `number`); false where the constructor
    // would throw, or the page is not of the file's page size.
    bool tryRead(const PageFile& file, std::uint32_t number, PageRef bytes, std::uint32_t tdefPage);

    const PageRef& bytes() const { return ref_; }
    std::uint32_t number() const { return number_; }
    bool leaf() const { return leaf_; }
    std::uint32_t prev() const { return read32(L().prev); }
    std::uint32_t next() const { return read32(L().next); }
    std::uint32_t tail() const { return read32(L().tail); }
    std::size_t size() const { return ends_.size(); } // entries
    std::size_t prefix() const { return prefix_; }    // bytes entries after the first share with it
    // Entry i's stored bytes in the entry area: [start(i), end(i)).
    std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
    std::size_t end(std::size_t i) const { return ends_[i]; }
    std::size_t stored(std::size_t i) const { return ends_[i] - start(i); }
    std::size_t used() const { return ends_.empty() ? 0 : ends_.back(); } // bytes of the entry area in use
    std::size_t keyLength(std::size_t i) const { return shared(i) + stored(i) - trailer_; }
    // Byte k of entry i as a whole (the shared prefix, then its own bytes).
    std::uint8_t byteAt(std::size_t i, std::size_t k) const {
        const std::size_t s = shared(i);
        return k < s ? data_[k] : data_[start(i) + k - s];
    }
    RowLocation row(std::size_t i) const {
        const std::size_t at = keyLength(i);
        return RowLocation{(std::uint32_t{byteAt(i, at)} << 16) | (std::uint32_t{byteAt(i, at + 1)} << 8) |
                               byteAt(i, at + 2),
                           byteAt(i, at + 3)};
    }
    std::uint32_t child(std::size_t i) const {
        const std::size_t at = keyLength(i) + layout::kIndexRowPointerSize;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < layout::kIndexChildSize; ++k)
            v = (v << 8) | byteAt(i, at + k);
        return v;
    }

    // <0, 0, >0 as entry i's key sorts before, starts with, or sorts after
    // `prefix`.
    int comparePrefix(std::size_t i, const Bytes& prefix) const {
        const std::size_t n = keyLength(i);
        const std::size_t m = std::min(n, prefix.size());
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint8_t b = byteAt(i, k);
            if (b != prefix[k]) return b < prefix[k] ? -1 : 1;
        }
        return n >= prefix.size() ? 0 : -1;
    }
    // The first entry whose key is not below `prefix`.
    std::size_t firstNotBelow(const Bytes& prefix) const;
    // Entry i against (key, row) in index order (key bytes, a shorter key
    // first, then the row): <0, 0, >0.
    int compare(std::size_t i, const Bytes& key, RowLocation row) const;
    // The same on the key alone (a shorter key first).
    int compareKey(std::size_t i, const Bytes& key) const;
    bool keyIs(std::size_t i, const Bytes& key) const;
    // The first entry not below (key, row).
    std::size_t lowerBound(const Bytes& key, RowLocation row) const;
    // The bytes entries i and j (or entry i and `key`) share at the start of their keys.
    std::size_t sharedKeyBytes(std::size_t i, std::size_t j) const;
    std::size_t sharedKeyBytes(std::size_t i, const Bytes& key) const;

    // The entries copied out; copyKey writes entry i's key (keyLength(i) bytes) at `out`.
    void copyKey(std::size_t i, std::uint8_t* out) const;
    IndexEntry entry(std::size_t i) const;
    IndexPage decode() const;
    void decodeInto(PackedIndexPage& out) const;

    // Whether the page is byte for byte what encodeIndexPage makes of its entries
    // (a leaf; `root`: one without neighbours): only then does an edit in
    // place give the bytes a rewrite of the whole page would.
    bool canonical(bool root) const;
    // The page's bytes with (key, row) put in as entry p of this leaf, which
    // must keep its shared prefix and have room (the caller checks: the
    // image is built as asked). Built in `buffer` (one page; its contents
    // are replaced), so a buffer of the page cache's spares an allocation.
    std::vector<std::uint8_t> withEntryInserted(std::size_t p, const Bytes& key, RowLocation row,
                                                std::vector<std::uint8_t> buffer = {}) const;
    // The page's bytes without entry p of this leaf (built as above).
    std::vector<std::uint8_t> withEntryRemoved(std::size_t p, std::vector<std::uint8_t> buffer = {}) const;
    // After such an edit, written as `now`: this image stands for the new
    // page (entry p, `m` stored bytes, put in or taken out).
    void edited(PageRef now, std::size_t p, std::size_t m, bool inserted);

    // The bytes one page's entries may take.
    static std::size_t entryArea(const PageFile& file);
    // The bytes `e` takes on `page` before prefix compression.
    static std::size_t entryBytes(const IndexPage& page, const IndexEntry& e);
    // The prefix a page of these entries stores (encodeIndexPage's choice).
    static std::size_t sharedPrefix(const IndexPage& page);
    // The bytes the entries of `page` take, prefix compression included.
    static std::size_t storedBytes(const IndexPage& page);
    // Sets the previous (`prevLink`) or next page link in a page's bytes.
    static void setLink(const PageFile& file, std::vector<std::uint8_t>& bytes, bool prevLink,
                        std::uint32_t to);

private:
    static const layout::IndexPageLayout& layoutOf(const PageFile& file) {
        return file.jet3() ? layout::kIndexJet3 : layout::kIndexJet4;
    }
    const layout::IndexPageLayout& L() const { return *layout_; }
    bool parse(const PageFile& file, std::uint32_t tdefPage, bool strict);
    std::size_t shared(std::size_t i) const { return i == 0 ? 0 : prefix_; }
    std::uint32_t read32(std::size_t at) const {
        return static_cast<std::uint32_t>(page_[at]) | static_cast<std::uint32_t>(page_[at + 1]) << 8 |
               static_cast<std::uint32_t>(page_[at + 2]) << 16 |
               static_cast<std::uint32_t>(page_[at + 3]) << 24;
    }
    bool checkCanonical(bool root) const;

    PageRef ref_; // keeps the bytes below alive
    const layout::IndexPageLayout* layout_ = &layout::kIndexJet4;
    const std::uint8_t* page_ = nullptr;
    const std::uint8_t* data_ = nullptr; // the entry area
    std::size_t size_ = 0, dataStart_ = 0, area_ = 0, prefix_ = 0;
    std::size_t trailer_ = layout::kIndexRowPointerSize; // row pointer, and child page on inner pages
    std::uint32_t number_ = 0;
    bool leaf_ = true;
    std::vector<std::uint32_t> ends_;
    mutable int canonical_ = -1; // not known yet
};

// The page image of `page` for the table on `tdefPage`.
std::vector<std::uint8_t> encodeIndexPage(const PageFile& file, std::uint32_t tdefPage,
                                          const IndexPage& page);
// Whether a page image holding `page`'s entries fits a page of `file`.
bool indexPageFits(const PageFile& file, const IndexPage& page);

// Reads and checks one index page of the table whose definition is on `tdefPage`.
IndexPage readIndexPage(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage);
// The same, into `out`.
void readIndexPageInto(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage, PackedIndexPage& out);

} // namespace jet
