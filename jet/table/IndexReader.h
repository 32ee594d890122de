// Index trees of the Access file engine (internal header): walks the leaves
// of a table's physical index in order, finds the entries that start with a
// given key, and encodes column values into the key bytes Access stores.
// Relies on: PageFile (pages), IndexPage (one page's layout), DataPage
// (rows), TableReader, TextCollation (text index codes).
// Guarantees: every offset of an index page is checked (CorruptData on
// malformed input); walks over page links are bounded by the number of pages
// in the file, so a cycle ends in an error, not a hang. Key encoding never
// guesses: a value whose stored form is not known exactly is refused with a
// reason, and the caller scans instead.
#pragma once

#include "storage/PageFile.h"
#include "table/Cursor.h"
#include "table/IndexPage.h"
#include "table/KeyLookup.h"
#include "table/TableReader.h"

#include <string>
#include <vector>

namespace jet {

class IndexLookupCache;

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

// The lookup behind Database::findRows for a local table. With `cache`, the
// index pages come through it (kept decoded between lookups of one
// connection, IndexLookupCache.h); the rows found are the same. With `values`,
// the values of each row found through an index are appended there, one
// entry per row of the answer (as readRow gives them), so that a caller
// does not decode the row a second time; a scan leaves it empty. Without
// `values`, only the key columns of each candidate row are decoded.
KeyLookup lookupRows(PageFile& db, TableReader& reader, const TableDef& def,
                     const std::vector<KeyValue>& keys, bool scanIfNoIndex, IndexLookupCache* cache = nullptr,
                     std::vector<std::vector<Value>>* values = nullptr);
// The same into `out`, whose memory serves again. The entries `values`
// holds on the way in are reused for the rows found (their vectors and text
// keep their room), and those left over are dropped: it holds one entry per
// row of the answer on the way out, as above.
void lookupRows(PageFile& db, TableReader& reader, const TableDef& def, const std::vector<KeyValue>& keys,
                bool scanIfNoIndex, IndexLookupCache* cache, std::vector<std::vector<Value>>* values,
                KeyLookup& out);

} // namespace jet
