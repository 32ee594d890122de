// The write side of a table's indexes (Jet 4 / ACE): adds and removes the
// entries of one physical index tree, splitting pages that overflow,
// removing pages that empty and shrinking the tree from its root, and keeps
// every index of a table in step with its rows (TableIndexes).
// Relies on: IndexReader (page reading, key codes), PageFile and
// WriteTransaction, UsageMap and PageAllocator, DataPage (rows to decode),
// TableReader, FileLayout.
// Guarantees: pages are written as the reader reads them and as Access lays
// them out (FORMAT.md, "Writing indexes"): entries in key order, leaves and
// inner pages chained on their level, an inner entry a copy of its child's
// last entry, the rightmost child of a right-edge page its tail. The root
// keeps its page number, so the table definition never changes. Every change
// goes through the open write transaction. TableIndexes checks everything
// (key codes known, unique keys free, required keys present) before the
// first page of a change is written; what it cannot keep correct is refused
// with ErrorKind::Unsupported, never written approximately.
#pragma once

#include "storage/PageFile.h"
#include "storage/RowPointer.h"
#include "table/IndexReader.h"
#include "table/TableDef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

class PageAllocator;
class TableReader;

// One physical index tree of the table whose definition is on `tdefPage`.
class IndexTree {
public:
    IndexTree(PageFile& file, std::uint32_t tdefPage, std::uint32_t rootPage, RowPointer usageMap);
    ~IndexTree();

    // Adds the entry (key, row) in order.
    void insert(const Bytes& key, RowLocation row);
    // Removes the entry (key, row); CorruptData when the tree does not hold it.
    void remove(const Bytes& key, RowLocation row);
    // The rows whose entry key is exactly `key`, in index order.
    std::vector<RowLocation> rowsWithKey(const Bytes& key);

    // The longest key an entry may have, so that an inner page always holds
    // several entries.
    static std::size_t maxKeyLength(const PageFile& file);

private:
    class RawPage;
    // Changes that stay inside one leaf, made on its bytes where they lie
    // (see IndexWriter.cpp); false, with nothing written, when the change
    // needs the decoding path.
    bool insertInPlace(const Bytes& key, RowLocation row);
    bool removeInPlace(const Bytes& key, RowLocation row);
    bool rowsWithKeyInPlace(const Bytes& key, std::vector<RowLocation>& out);
    // The leaf (page `number`) that holds or would hold (key, row), read in
    // place; `named` tells whether its parent names it by an entry (not as
    // its tail). Null when a page on the way is not read in place.
    const RawPage* leafFor(const Bytes& key, RowLocation row, bool& named, std::uint32_t& number);
    // Page `number` read in place, kept while the cache hands out the same
    // bytes; null when it is not read in place. Valid until the next call.
    const RawPage* raw(std::uint32_t number);

    struct Level {
        IndexPage page;
        std::size_t slot = 0; // the entry of the parent naming this page; the parent's size: its tail
        PageRef from;         // the bytes `page` was read from
    };
    // The path from the root to the leaf that holds (or would hold) `target`.
    std::vector<Level> descend(const IndexEntry& target);
    // Writes the path back from its leaf up, splitting, removing and
    // re-keying pages as their contents require.
    void settle(std::vector<Level>& path);
    void settleRoot(IndexPage& root);
    IndexEntry lastOf(const IndexPage& page);
    // A new page number (its bytes written later) and a freed one.
    std::uint32_t newPage();
    void freePage(std::uint32_t number);
    void setNeighbour(std::uint32_t number, bool prevLink, std::uint32_t to);
    // Moves the entries of a page less than a quarter full into a sibling
    // under the same parent when they fit there; true when it did (the page
    // is then empty, to be removed).
    bool mergeAway(IndexPage& page, IndexPage& parent, std::size_t slot);
    // Splits `page` (too big) into itself and a new right sibling; returns it.
    IndexPage splitOff(IndexPage& page, bool appending);
    void write(const IndexPage& page);
    // The page decoded, from the pages kept while their bytes are unchanged.
    const IndexPage& decoded(std::uint32_t number);
    // The page decoded, taken out of the kept pages (to be changed); `from`
    // gets the bytes it stands for.
    IndexPage take(std::uint32_t number, PageRef& from);
    // Keeps the pages of a settled path for the next change.
    void keep(std::vector<Level>& path);
    // The allocator of the change under way (see ForgetAllocator).
    PageAllocator& allocator();
    struct ForgetAllocator;

    PageFile& file_;
    std::uint32_t tdefPage_;
    std::uint32_t root_;
    RowPointer usageMap_;
    std::unique_ptr<PageAllocator> allocator_;
    struct Decoded {
        PageRef bytes; // the buffer `page` was decoded from
        IndexPage page;
    };
    static constexpr std::size_t kDecodedPages = 512;
    std::unordered_map<std::uint32_t, Decoded> decoded_;
    std::unordered_map<std::uint32_t, PageRef> written_; // by the change under way
    std::unordered_map<std::uint32_t, std::unique_ptr<RawPage>> raw_;
    bool appended_ = false; // the last insert went after every entry of the last leaf
    bool removing_ = false; // the change under way removes an entry
};

// Whether a page image holding `page`'s entries fits a page of `file`.
bool indexPageFits(const PageFile& file, const IndexPage& page);
// The page image of `page` for the table on `tdefPage`.
std::vector<std::uint8_t> encodeIndexPage(const PageFile& file, std::uint32_t tdefPage,
                                          const IndexPage& page);

// The entry key of index `ix` for a row's `values` (position order), exactly
// as Access stores it; false with `why` when that is not known.
bool indexEntryKey(const TableDef& def, const Index& ix, const std::vector<Value>& values, Bytes& key,
                   std::string& why);

// Every index of one table, kept in step with its rows by the row writer.
class TableIndexes {
public:
    // Refuses (ErrorKind::Unsupported) a table whose indexes cannot be kept
    // correct: a text index in a sort order not known, a key column of a type
    // whose key codes are not known, complex columns. Foreign-key indexes are
    // kept like any other; the relationships they serve are checked above
    // this floor (RelationshipEnforcement.cpp).
    TableIndexes(PageFile& file, const TableDef& def);
    ~TableIndexes();

    bool empty() const { return trees_.empty(); }
    // The values of the row at `at`, as stored.
    std::vector<Value> rowValues(RowLocation at);
    // The key of a row in each physical index, in order (nullopt: the index
    // leaves the row out).
    using Keys = std::vector<std::optional<Bytes>>;
    // Refuses a row whose keys cannot be written or that a unique index
    // already holds (a row at `self` does not count): writes nothing. The
    // keys it checked go to `keys` when given, for add() to take as they are.
    void check(const std::vector<Value>& values, std::optional<RowLocation> self, Keys* keys = nullptr);
    // Refuses a stored row whose entries cannot be found again (their key
    // codes are not known): writes nothing.
    void checkKeys(const std::vector<Value>& values);
    void add(const std::vector<Value>& values, RowLocation at);
    // The same with the keys check() gave for the row's values.
    void add(const Keys& keys, RowLocation at);
    void remove(const std::vector<Value>& values, RowLocation at);
    // Moves the entries of the row at `at` whose key changed.
    void change(const std::vector<Value>& before, const std::vector<Value>& after, RowLocation at);

private:
    struct Tree {
        const Index* index = nullptr; // the logical index named in messages (a primary key first)
        bool unique = false, ignoreNulls = false, required = false;
        std::unique_ptr<IndexTree> tree;
    };
    // The key of `values` in tree `t`; nullopt when the index leaves the row out.
    std::optional<Bytes> keyOf(const Tree& t, const std::vector<Value>& values) const;
    // The same into `key`; false when the index leaves the row out.
    bool keyInto(const Tree& t, const std::vector<Value>& values, Bytes& key) const;
    [[noreturn]] void fail(const std::string& what, ErrorKind kind) const;

    PageFile& file_;
    const TableDef& def_;
    std::vector<Tree> trees_;
    std::unique_ptr<TableReader> reader_;
};

} // namespace jet
