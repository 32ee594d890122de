// Index pages of the Access file engine (internal header): reads the B-tree
// pages of a table's physical indexes (inner pages 0x03, leaf pages 0x04),
// walks its leaves in order, finds the entries that start with a given key,
// and encodes column values into the key bytes Access stores.
// Relies on: PageFile (pages), DataPage (rows), TableReader, TextCollation
// (text index codes).
// Guarantees: every offset of an index page is checked (CorruptData on
// malformed input); walks over page links are bounded by the number of pages
// in the file, so a cycle ends in an error, not a hang. Key encoding never
// guesses: a value whose stored form is not known exactly is refused with a
// reason, and the caller scans instead.
#pragma once

#include "storage/PageFile.h"
#include "table/Cursor.h"
#include "table/KeyLookup.h"
#include "table/TableReader.h"

#include <string>
#include <vector>

namespace jet {

class IndexPageMemo;

struct IndexEntry {
    Bytes key;               // the column codes (the entry without its row pointer and child page)
    RowLocation row;         // the row the entry stands for
    std::uint32_t child = 0; // inner pages: the page below whose last entry this is
};

struct IndexPage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0; // neighbours on the same level (0: none)
    std::uint32_t tail = 0;           // inner pages: the last child, which no entry names
    std::vector<IndexEntry> entries;  // in index order
};

// Reads and checks one index page of the table whose definition is on `tdefPage`.
IndexPage readIndexPage(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage);

// The same page for searching it again and again: the entries' keys lie
// back to back in one buffer, so a page costs no allocation per entry, and
// reading another page into it reuses its memory.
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
// Reads and checks the page as readIndexPage does (the same checks and
// failures), into `out`.
void readIndexPageInto(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage, PackedIndexPage& out);

// Entries of the tree at `rootPage` whose key starts with `prefix`, in index order.
std::vector<RowLocation> findIndexEntries(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                          const Bytes& prefix);

// Walks the leaves of the tree at `rootPage` from first to last.
class LeafWalker : public IndexCursor {
public:
    LeafWalker(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage);
    bool next() override;
    RowLocation location() const override;
    const Bytes& key() const override;

private:
    PageFile& db_;
    std::uint32_t tdefPage_;
    IndexPage page_;
    std::size_t pos_ = 0;
    bool started_ = false; // a first leaf was found and the walk has not ended
    bool begun_ = false;   // next() was called once
    std::uint32_t steps_ = 0;
};

// Appends the key codes of one index column for `key` (a caller's value,
// converted to the column's type). Several alternatives come back where the
// index may hold a value in two forms (+0 and -0). False, with `why` set,
// when the stored form cannot be produced exactly.
bool encodeIndexColumn(const Column& column, bool ascending, const Value& key,
                       std::vector<Bytes>& alternatives, std::string& why);

// Equality of a stored value and a caller's key for the engine's lookups:
// NULL equals NULL; numbers compare by value across number types; text in
// the column's order; GUIDs and bytes by their bytes.
bool keyValueEquals(const Column& column, const Value& stored, const Value& key);

// The lookup behind Database::findRows for a local table. With `memo`, the
// index pages come through it (kept decoded between lookups of one
// connection, IndexPageMemo.h); the rows found are the same. With `values`,
// the values of each row found through an index are appended there, one
// entry per row of the answer (as readRow gives them), so that a caller
// does not decode the row a second time; a scan leaves it empty. Without
// `values`, only the key columns of each candidate row are decoded.
KeyLookup lookupRows(PageFile& db, TableReader& reader, const TableDef& def,
                     const std::vector<KeyValue>& keys, bool scanIfNoIndex, IndexPageMemo* memo = nullptr,
                     std::vector<std::vector<Value>>* values = nullptr);
// The same into `out`, whose memory serves again. The entries `values`
// holds on the way in are reused for the rows found (their vectors and text
// keep their room), and those left over are dropped: it holds one entry per
// row of the answer on the way out, as above.
void lookupRows(PageFile& db, TableReader& reader, const TableDef& def, const std::vector<KeyValue>& keys,
                bool scanIfNoIndex, IndexPageMemo* memo, std::vector<std::vector<Value>>* values,
                KeyLookup& out);

} // namespace jet
