// Every index of one table kept in step with its rows (Jet 4 / ACE), for
// the row writer: the entry keys of a row, the checks before a change
// (key codes known, unique keys free, required keys present), and the
// entries added, removed and moved through each physical index's IndexTree.
// Relies on: IndexReader (key codes), IndexTree, TableReader and findLiveRow
// for stored rows.
// Guarantees: everything is checked before the first page of a change is
// written; what cannot be kept correct is refused with
// ErrorKind::Unsupported, never written approximately.
#pragma once

#include "storage/PageFile.h"
#include "table/IndexReader.h"
#include "table/TableDef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jet {

class IndexTree;
class SortedEntries;
class TableReader;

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
    // The trees whose root pages `left` lists are not kept: they stay as
    // they are (empty, to be built after the rows; DeferredIndexes.h).
    TableIndexes(PageFile& file, const TableDef& def, const std::vector<std::uint32_t>& left = {});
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
    // Building indexes over rows already stored (their trees empty): each
    // row's keys are checked as check() checks them, the unique keys
    // excepted, and gathered; addGathered() then adds the entries in index
    // order (sorted in bounded memory, see SortedEntries), so each leaf is
    // written once, and refuses a repeated unique key there as check()
    // would (the row holding it first named), calling `refused` with that
    // failure and the row that repeats the key before it throws.
    void gather(const std::vector<Value>& values, RowLocation at);
    void addGathered(const std::function<void(const Error&, RowLocation)>& refused);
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
    // The key of `values` in each tree (required keys checked), and whether
    // its key columns are all NULL.
    void keysOf(const std::vector<Value>& values, Keys& keys, std::vector<bool>& allNulls) const;
    [[noreturn]] void refuseDuplicate(std::size_t tree, RowLocation holder) const;

    PageFile& file_;
    const TableDef& def_;
    std::vector<Tree> trees_;
    std::unique_ptr<TableReader> reader_;
    std::vector<std::unique_ptr<SortedEntries>> gathered_; // by tree
    Keys gatherKeys_;
    std::vector<bool> gatherNulls_;
};

} // namespace jet
