// The indexes of one table kept in step with its rows (see TableIndexes.h).
// Relies on: IndexReader (encodeIndexColumn), IndexTree, TableReader and
// findLiveRow for stored rows. Guarantees: see TableIndexes.h.
#include "table/TableIndexes.h"

#include "common/ColumnType.h"
#include "storage/DataPage.h"
#include "table/IndexTree.h"
#include "table/SortedEntries.h"

#include "table/TableReader.h"
#include <algorithm>

#include <cmath>
#include <map>

namespace jet {
namespace {

// True only for a double, float or DateTime day count that is zero with its sign bit set.
// indexEntryKey uses it to pick the second of the two encodings returned for zero.
bool negativeZero(const Value& v) {
    if (const auto* d = std::get_if<double>(&v.data)) return *d == 0.0 && std::signbit(*d);
    if (const auto* f = std::get_if<float>(&v.data)) return *f == 0.0f && std::signbit(*f);
    if (const auto* t = std::get_if<DateTime>(&v.data)) return t->days == 0.0 && std::signbit(t->days);
    return false;
}

// Searches by column number, not position, and returns nullptr when no column has that number.
// Callers then use the column's position to index a row's values.
const Column* columnNumbered(const TableDef& def, int number) {
    for (const Column& c : def.columns)
        if (c.columnNumber == number) return &c;
    return nullptr;
}

} // namespace

// Joins the encoded part of each key column, in the index's column order. Fails with why when a
// column number is absent, its position lies past the values, or encodeIndexColumn refuses the
// value; key may then hold a partial result.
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
        // Reset for each column, so no part of the previous column's encoding is reused.
        alternatives.resize(1);
        alternatives[0].clear();
        if (!encodeIndexColumn(*c, ic.ascending, v, alternatives, why)) return false;
        // Zero comes back as +0 and -0: the entry holds the one stored.
        const Bytes& part = alternatives.size() > 1 && negativeZero(v) ? alternatives[1] : alternatives[0];
        key.insert(key.end(), part.begin(), part.end());
    }
    return true;
}

// Builds one Tree per physical index used by the logical indexes not listed in left. Every key
// column is checked first, so a table whose indexes cannot be kept fails here rather than midway
// through a write. The std::map orders trees_ by physical index number, and that order is the
// order of Keys everywhere.
TableIndexes::TableIndexes(PageFile& file, const TableDef& def, const std::vector<std::uint32_t>& left)
    : file_(file), def_(def) {
    // A table without indexes skips even the check for complex columns.
    if (def_.indexes.empty()) return;
    for (const Column& c : def_.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment)
            fail("it has attachment or multi-value columns, whose indexes are not kept by this engine",
                 ErrorKind::Unsupported);
    std::map<int, Tree> byPhysical;
    for (const Index& ix : def_.indexes) {
        // Matching is by root page: a logical index whose root is listed in left is not kept at
        // all.
        if (std::find(left.begin(), left.end(), ix.rootPage) != left.end()) continue;
        const std::string where = "index '" + ix.name + "': ";
        if (ix.rootPage == 0 || ix.usageMap == 0)
            fail(where + "it has no page tree to keep", ErrorKind::Unsupported);
        for (const IndexColumn& ic : ix.columns) {
            const Column* c = columnNumbered(def_, ic.columnNumber);
            if (!c) fail(where + "it names a column the table lacks", ErrorKind::Corrupt);
            const ColumnTypeFacts* facts = columnTypeFacts(c->typeCode);
            if (!facts || facts->keyForm == KeyForm::None)
                fail(where + "keys of type " + columnTypeName(c->typeCode) + " (column '" + c->name +
                         "') are not encoded by this engine",
                     ErrorKind::Unsupported);
            if (c->type() == ColumnType::Decimal && !ic.ascending)
                fail(where + "column '" + c->name +
                         "' is a descending Decimal key, whose form differs between Jet 4 and ACE files and "
                         "is "
                         "not encoded by this engine",
                     ErrorKind::Unsupported);
            const bool text = c->type() == ColumnType::Text || c->type() == ColumnType::Memo;
            // General is the only text order whose codes are known (1033; 0
            // where the column leaves it to the database).
            if (text && ((c->sortOrder != 0 && c->sortOrder != 1033) || c->textOrder == TextOrder::General97))
                fail(where + "column '" + c->name + "' sorts in order " + std::to_string(c->sortOrder) +
                         ", whose index codes are not known",
                     ErrorKind::Unsupported);
        }
        // Logical indexes sharing a physical index share one IndexTree. The first creates it and
        // sets ignoreNulls, a later primary key takes over the name used in messages, and unique
        // and required are OR-ed across all of them.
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
    // The reader is created on first use and then reused for later rows.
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

// Returns false only when an ignore-nulls index finds all key columns NULL. Two other cases throw
// through fail: a text value longer than 255 characters without its trailing blanks, and an
// encoded key longer than IndexTree::maxKeyLength.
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
        // For "ab  " keyed is 2; for an all-blank string, find_last_not_of gives npos and keyed
        // wraps to 0.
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

// A NULL in a required index's key column throws, except in a Boolean column. allNulls[i] records
// whether every key column is NULL, with Booleans counting as set. keys[i] ends as nullopt only
// when keyInto leaves the row out.
void TableIndexes::keysOf(const std::vector<Value>& values, Keys& keys, std::vector<bool>& allNulls) const {
    // The caller's keys are filled in place, so that their memory serves
    // row after row.
    keys.resize(trees_.size());
    allNulls.assign(trees_.size(), true);
    for (std::size_t i = 0; i < trees_.size(); ++i) {
        const Tree& t = trees_[i];
        for (const IndexColumn& ic : t.index->columns) {
            const Column* c = columnNumbered(def_, ic.columnNumber);
            const Value& v = values.at(static_cast<std::size_t>(c->position));
            // Yes/No columns hold no NULL: it is stored as No.
            if (v.isNull() && c->type() != ColumnType::Boolean) {
                if (t.required)
                    fail("index '" + t.index->name + "' requires a value in column '" + c->name + "'",
                         ErrorKind::InvalidArgument);
            } else {
                allNulls[i] = false;
            }
        }
        std::optional<Bytes>& key = keys[i];
        // A slot emptied for an earlier row is re-created, so its buffer can be filled again.
        if (!key) key.emplace();
        if (!keyInto(t, values, *key)) key.reset();
    }
}

void TableIndexes::refuseDuplicate(std::size_t tree, RowLocation holder) const {
    fail("the value would duplicate the key of unique index '" + trees_[tree].index->name + "' (row " +
             std::to_string(holder.page) + ":" + std::to_string(holder.row) +
             " holds it already); nothing was written",
         ErrorKind::InvalidArgument);
}

// Computes all keys once, then looks up, in each unique tree, the rows already holding the same
// key; any match other than self throws through refuseDuplicate. Keys left out or all NULL are not
// looked up. When keys is given, the computed keys stay there for add(Keys, at).
void TableIndexes::check(const std::vector<Value>& values, std::optional<RowLocation> self, Keys* keys) {
    thread_local Keys own;
    thread_local std::vector<bool> allNulls;
    file_.guarded([&] {
        Keys& out = keys ? *keys : own;
        keysOf(values, out, allNulls);
        for (std::size_t i = 0; i < trees_.size(); ++i) {
            // A unique index lists any number of rows whose key is all NULL,
            // as Access's unique indexes do; any other repeated key is refused.
            if (!out[i] || !trees_[i].unique || allNulls[i]) continue;
            for (const RowLocation& at : trees_[i].tree->rowsWithKey(*out[i]))
                if (!self || at != *self) refuseDuplicate(i, at);
        }
    });
}

// Creates one SortedEntries per tree on the first call; gatherKeys_ and gatherNulls_ are reused
// across rows. Unique keys are not checked here, only in addGathered.
void TableIndexes::gather(const std::vector<Value>& values, RowLocation at) {
    if (gathered_.empty())
        for (std::size_t i = 0; i < trees_.size(); ++i)
            gathered_.push_back(std::make_unique<SortedEntries>());
    file_.guarded([&] {
        keysOf(values, gatherKeys_, gatherNulls_);
        for (std::size_t i = 0; i < trees_.size(); ++i)
            if (gatherKeys_[i]) gathered_[i]->add(*gatherKeys_[i], at, gatherNulls_[i]);
    });
}

// Drains each tree's entries in key order, so equal keys arrive adjacent, and a duplicate is found
// by comparing with the previous unique key that is not all NULL. The first row with the key is
// named as holder. refused receives the error and the later row, then the error is rethrown;
// entries inserted before it stay in their trees.
void TableIndexes::addGathered(const std::function<void(const Error&, RowLocation)>& refused) {
    for (std::size_t i = 0; i < gathered_.size(); ++i) {
        const Tree& t = trees_[i];
        Bytes previous;
        RowLocation holder;
        bool held = false; // `previous` is the key of a row a unique index holds
        gathered_[i]->drain([&](const Bytes& key, RowLocation row, bool allNull) {
            if (t.unique && !allNull) {
                if (held && key == previous) {
                    try {
                        refuseDuplicate(i, holder);
                    } catch (const Error& e) {
                        refused(e, row);
                        throw;
                    }
                }
                previous = key;
                holder = row;
                held = true;
            }
            file_.guarded([&] { t.tree->insert(key, row); });
        });
    }
    // Cleared only after every tree is drained, so the next gather starts with fresh
    // SortedEntries.
    gathered_.clear();
}

// keyOf is called only for its checks, and the keys are discarded.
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

// Keys must come from check on this same object, one per tree in trees_ order; a size mismatch is
// refused.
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

// Computes the old and new key per tree and leaves the tree untouched when they are equal,
// including when both are left out. Otherwise the old entry is removed before the new one is
// inserted, so a row can also leave or enter an ignore-nulls index.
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
