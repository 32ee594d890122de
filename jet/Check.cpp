// The consistency check of an Access file (see Check.h). One pass per local
// table: its definition pages, usage maps and data pages are claimed for it
// and its live rows are read once, every value decoded (a value that cannot
// be read is a read failure of the table). Then, for each physical index,
// the rows are read again for that index's columns alone, keeping each row's
// place and key, and the tree is walked from its root, page by page, each
// leaf entry checked against those keys as it comes. Relationships are
// checked last: the parents' keys are read into a set, then the children's
// rows are looked up in it. So what the check holds at once is one index's
// keys or one relationship's parent keys, never a table's rows; the findings
// come in the same order as if each kind had been checked over the whole
// tree in turn. Every page a structure claims goes into one owner map, so a
// page claimed by two owners is seen wherever the second claim comes from.
// Relies on: DatabaseImpl (pages, table readers), ScanCursor, UsageMap,
// IndexPage (index pages), IndexReader (key encoding), FileLayout.
#include "Check.h"

#include "DatabaseImpl.h"
#include "common/NameRule.h"
#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/IndexPage.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

namespace jet {
namespace {

// The data pages that hold usage-map rows (of any table, and the free-page map).
const std::string kMapRows = "usage map rows";

std::string at(RowLocation l) {
    return std::to_string(l.page) + ":" + std::to_string(l.row);
}

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Index entries order by their key bytes (shorter first on a tie), then by
// the row they name.
bool entryBefore(const Bytes& ka, RowLocation ra, const Bytes& kb, RowLocation rb) {
    if (ka != kb) return ka < kb;
    return ra < rb;
}

// Keys in one byte store: each key is a 16-bit length and its bytes, named by
// its offset. About a dozen bytes a key where a set of byte vectors takes
// five times as many, so a million keys stay within a few tens of MiB.
class KeyStore {
public:
    std::uint32_t add(const Bytes& key) {
        const auto at = static_cast<std::uint32_t>(bytes_.size());
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(key.size(), 0xFFFF));
        bytes_.push_back(static_cast<std::uint8_t>(n & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(n >> 8));
        bytes_.insert(bytes_.end(), key.begin(), key.begin() + n);
        return at;
    }
    std::basic_string_view<std::uint8_t> at(std::uint32_t offset) const {
        const std::size_t n = bytes_[offset] | (bytes_[offset + 1] << 8);
        return {bytes_.data() + offset + 2, n};
    }
    // The offset of the key after the one at `offset`.
    std::uint32_t after(std::uint32_t offset) const {
        return offset + 2 + static_cast<std::uint32_t>(at(offset).size());
    }

private:
    std::vector<std::uint8_t> bytes_;
};

std::basic_string_view<std::uint8_t> view(const Bytes& b) {
    return {b.data(), b.size()};
}

// A sorted set of keys (the parents' keys of a relationship).
class KeySet {
public:
    void add(const Bytes& key) { offsets_.push_back(store_.add(key)); }
    void seal() {
        std::sort(offsets_.begin(), offsets_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return store_.at(a) < store_.at(b); });
    }
    bool contains(const Bytes& key) const {
        const auto k = view(key);
        auto it = std::lower_bound(
            offsets_.begin(), offsets_.end(), k,
            [&](std::uint32_t o, std::basic_string_view<std::uint8_t> v) { return store_.at(o) < v; });
        return it != offsets_.end() && store_.at(*it) == k;
    }

private:
    KeyStore store_;
    std::vector<std::uint32_t> offsets_;
};

// One index's view of its table: every live row by place, with the key(s)
// its values give (or why they cannot be encoded), whether the index's
// columns are all NULL there, and how many entries of the tree name it.
struct RowKeys {
    struct Row {
        RowLocation place;
        std::uint32_t first = 0;  // the row's first key in `keys`
        std::uint16_t count = 0;  // keys (alternative encodings); 0: not encodable
        bool allNull = false;     // every index column NULL (and none a Yes/No)
        std::uint32_t reason = 0; // into `reasons`, when not encodable
        std::uint32_t entries = 0;
    };
    std::vector<Row> rows; // sorted by place
    KeyStore keys;
    std::vector<std::string> reasons;

    Row* find(RowLocation place) {
        auto it = std::lower_bound(rows.begin(), rows.end(), place,
                                   [](const Row& r, RowLocation p) { return r.place < p; });
        return it != rows.end() && it->place == place ? &*it : nullptr;
    }
};

class Checker {
public:
    explicit Checker(Database& db) : db_(db), impl_(DatabaseImpl::of(db)), file_(impl_.file) {}

    CheckReport run() {
        try {
            impl_.guarded([&] { loadFreeMap(); });
        } catch (const Error& e) {
            report_.readFailures.push_back(std::string("the free-page map: ") + e.what());
        }
        for (const TableInfo& t : db_.tables()) {
            if (t.kind != TableKind::User && t.kind != TableKind::System) continue;
            try {
                impl_.guarded([&] { checkTable(t); });
            } catch (const Error& e) {
                report_.readFailures.push_back("table " + quoted(t.name) + ": " + e.what());
            }
        }
        try {
            impl_.guarded([&] { checkRelationships(); });
        } catch (const Error& e) {
            report_.readFailures.push_back(std::string("relationships: ") + e.what());
        }
        for (const auto& [key, count] : unverified_) {
            report_.notVerifiable.push_back("table " + quoted(std::get<0>(key)) + ", index " +
                                            quoted(std::get<1>(key)) + ": " + std::to_string(count) +
                                            " key(s): " + std::get<2>(key));
            report_.keysNotVerifiable += count;
        }
        return std::move(report_);
    }

private:
    void finding(std::string line) { report_.findings.push_back(std::move(line)); }

    // The global free-page map (Jet 4 / ACE): the pages no structure may hold.
    void loadFreeMap() {
        if (file_.jet3()) return;
        const UsageMap map =
            UsageMap::read(file_, RowPointer(RowLocation{layout::kGlobalMapPage, layout::kGlobalMapRow}));
        for (std::uint32_t p : map.pages())
            if (p < file_.pageCount()) free_.insert(p);
        for (std::uint32_t p : map.mapPages())
            claim(p, "the free-page map (usage map page)");
        claim(layout::kGlobalMapPage, kMapRows);
    }

    // Records `owner` for `page`; a page with another owner already is held twice.
    void claim(std::uint32_t page, const std::string& owner) {
        auto [it, added] = owners_.emplace(page, owner);
        if (!added && it->second != owner)
            finding("page " + std::to_string(page) + " is owned twice: by " + it->second + " and by " +
                    owner);
        if (added && free_.count(page))
            finding("page " + std::to_string(page) + " is marked free in the free-page map but is held by " +
                    owner);
    }

    std::string pageKind(std::uint32_t page) {
        PageRef p = file_.page(page);
        const std::uint8_t kind = (*p)[0];
        std::string owner = std::to_string(ByteView(p->data(), p->size()).u32(layout::kDataOwner));
        switch (kind) {
        case layout::kPageData: {
            const std::uint8_t* o = p->data() + layout::kDataOwner;
            if (o[0] == 'L' && o[1] == 'V' && o[2] == 'A' && o[3] == 'L') return "a long-value page";
            return "a data page of the table defined on page " + owner;
        }
        case layout::kPageTableDef:
            return "a table definition page";
        case layout::kPageIndexInner:
        case layout::kPageIndexLeaf:
            return "an index page of the table defined on page " + owner;
        case layout::kPageUsageMap:
            return "a usage map page";
        default:
            return "a page of kind " + std::to_string(kind);
        }
    }

    // A table's own usage map (the pages it owns, or those with free space):
    // every page it names must be a data page of the table.
    void checkTableMap(const TableDef& def, std::uint32_t stored, const char* what,
                       const std::string& owner) {
        if (stored == 0) return;
        const std::string table = "table " + quoted(def.name);
        const UsageMap map = UsageMap::read(file_, RowPointer(stored));
        claim(RowPointer(stored).page(), kMapRows);
        for (std::uint32_t p : map.mapPages())
            claim(p, table + " (" + what + ", usage map page)");
        for (std::uint32_t p : map.pages()) {
            if (p >= file_.pageCount()) {
                finding(table + ": its " + what + " map names page " + std::to_string(p) +
                        ", past the end of the file");
                continue;
            }
            if (DataPage::ofTable(file_, p, def.tdefPage)) {
                claim(p, owner);
            } else {
                finding(table + ": its " + what + " map names page " + std::to_string(p) +
                        ", which is not the table's (" + pageKind(p) + ")");
            }
        }
    }

    // A table whose rows could all be read, for the relationships.
    struct ReadTable {
        const TableDef* def;
        std::uint32_t tdefPage;
        std::string name;
    };

    // Reads every live row of the table, decoding only the columns at
    // `positions` (all of them when null), and hands each to `each`.
    template <class F>
    void scanRows(const ReadTable& t, const std::vector<std::size_t>* positions, F&& each) {
        ScanCursor cursor(file_, impl_.reader(t.tdefPage, t.name), *t.def);
        if (positions) cursor.onlyColumns(*positions);
        while (cursor.next())
            each(cursor.location(), cursor.values());
    }

    void checkTable(const TableInfo& info) {
        const TableDef& def = db_.tableDef(info.name);
        const std::string table = "table " + quoted(def.name);
        ++report_.tables;
        for (std::uint32_t p : def.definitionPages)
            claim(p, table + " (definition)");
        checkTableMap(def, def.usedPagesMap, "owned-pages", table + " (data)");
        checkTableMap(def, def.freeSpaceMap, "free-space", table + " (data)");

        // The first read decodes every value, so a value that cannot be read
        // is a read failure of the table wherever it is; the indexes' reads
        // then decode only their own columns.
        const ReadTable read{&def, info.tdefPage, info.name};
        std::uint64_t live = 0;
        scanRows(read, nullptr, [&](RowLocation, const std::vector<Value>&) { ++live; });
        readTables_.push_back(read);
        report_.rows += live;
        if (live != def.storedRowCount) {
            report_.rowCounts.push_back({def.name, def.storedRowCount, live});
            finding(table + ": its definition (page " + std::to_string(def.tdefPage) +
                    ") stores a row count of " + std::to_string(def.storedRowCount) + ", but it holds " +
                    std::to_string(live) + " rows");
        }

        std::map<int, std::vector<const Index*>> physical;
        for (const Index& ix : def.indexes)
            physical[ix.physicalIndex].push_back(&ix);
        for (const auto& [number, logical] : physical)
            checkIndex(read, logical);
    }

    // Every live row's key(s) of the index, by place.
    RowKeys keysOf(const ReadTable& t, const Index& ix) {
        const TableDef& def = *t.def;
        std::vector<const Column*> columns;
        std::vector<std::size_t> positions;
        for (const IndexColumn& ic : ix.columns) {
            const Column* c = columnNumbered(def, ic.columnNumber);
            columns.push_back(c);
            if (c) positions.push_back(static_cast<std::size_t>(c->position));
        }
        RowKeys keys;
        std::map<std::string, std::uint32_t> reasonNumbers;
        std::vector<Bytes> codes;
        std::string why;
        scanRows(t, &positions, [&](RowLocation place, const std::vector<Value>& values) {
            RowKeys::Row row;
            row.place = place;
            codes.assign(1, Bytes{});
            why.clear();
            bool encoded = true;
            row.allNull = true;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const Column* c = columns[k];
                const Value* v = c ? &values[static_cast<std::size_t>(c->position)] : nullptr;
                row.allNull = row.allNull && v && v->isNull() && c->type() != ColumnType::Boolean;
                encoded = encoded && c && encodeIndexColumn(*c, ix.columns[k].ascending, *v, codes, why);
            }
            if (encoded) {
                row.count = static_cast<std::uint16_t>(codes.size());
                row.first = keys.keys.add(codes.front());
                for (std::size_t i = 1; i < codes.size(); ++i)
                    keys.keys.add(codes[i]);
            } else {
                const std::size_t colon = why.find("]: ");
                const std::string reason = colon == std::string::npos ? why : why.substr(colon + 3);
                auto [it, added] =
                    reasonNumbers.emplace(reason, static_cast<std::uint32_t>(keys.reasons.size()));
                if (added) keys.reasons.push_back(reason);
                row.reason = it->second;
            }
            keys.rows.push_back(row);
        });
        std::sort(keys.rows.begin(), keys.rows.end(),
                  [](const RowKeys::Row& a, const RowKeys::Row& b) { return a.place < b.place; });
        return keys;
    }

    struct LeafLinks {
        std::uint32_t number, prev, next;
    };

    // What the walk of one index's tree keeps: the leaf entries are checked
    // as they come, in tree order, against the rows' keys; the findings of
    // the boundaries and the entries wait in their own lists, so the report
    // reads as if each kind had been checked over the whole tree in turn.
    struct Walk {
        Walk(const TableDef& d, const Index& i, std::string wh, std::string ow, RowKeys& r)
            : def(d), ix(i), where(std::move(wh)), owner(std::move(ow)), rows(r) {}
        const TableDef& def;
        const Index& ix;
        std::string where;
        std::string owner;
        RowKeys& rows;
        std::set<std::uint32_t> seen;
        std::vector<LeafLinks> leafPages;
        std::uint64_t entries = 0;
        Bytes lastKey;
        RowLocation lastRow;
        struct Boundary {
            IndexEntry entry;
            std::string where;
            std::size_t position;
        };
        std::vector<Boundary> pending; // boundaries waiting for the next entry
        std::vector<std::string> boundaryFindings;
        std::vector<std::string> entryFindings;
    };

    // Walks the tree below `pageNo`, checking each leaf entry as it comes
    // (leafEntry) and that each inner entry lies between the subtrees on
    // either side of it.
    void walkTree(Walk& w, std::uint32_t pageNo, int depth) {
        if (pageNo >= file_.pageCount()) {
            finding(w.where + ": the tree names page " + std::to_string(pageNo) +
                    ", past the end of the file");
            return;
        }
        if (!w.seen.insert(pageNo).second) {
            finding(w.where + ", page " + std::to_string(pageNo) + ": reached twice in the tree");
            return;
        }
        if (depth > 64) {
            finding(w.where + ", page " + std::to_string(pageNo) + ": the tree is deeper than 64 levels");
            return;
        }
        claim(pageNo, w.owner);
        IndexPage page;
        try {
            page = readIndexPage(file_, pageNo, w.def.tdefPage);
        } catch (const CorruptData& e) {
            // A page of the tree that is not one of the table's index pages,
            // or is malformed: a fault of this index, the rest is still checked.
            finding(w.where + ", page " + std::to_string(pageNo) + ": " + e.what());
            return;
        }
        if (page.leaf) {
            w.leafPages.push_back(LeafLinks{pageNo, page.prev, page.next});
            for (const IndexEntry& e : page.entries)
                leafEntry(w, pageNo, e);
            return;
        }
        const std::string here = w.where + ", page " + std::to_string(pageNo);
        std::vector<std::uint32_t> children;
        for (const IndexEntry& e : page.entries)
            children.push_back(e.child);
        if (page.tail != 0) children.push_back(page.tail);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::uint64_t before = w.entries;
            walkTree(w, children[i], depth + 1);
            // Entry i is at least the last entry below child i, and below the
            // first entry of the next child.
            if (i < page.entries.size()) {
                const IndexEntry& e = page.entries[i];
                if (w.entries > before && entryBefore(e.key, e.row, w.lastKey, w.lastRow))
                    finding(here + ": entry " + std::to_string(i) + " (row " + at(e.row) +
                            ") sorts below the last entry of its child page " + std::to_string(children[i]));
                w.pending.push_back({e, here, i});
            }
        }
    }

    // One leaf entry, in tree order.
    void leafEntry(Walk& w, std::uint32_t pageNo, const IndexEntry& e) {
        for (const Walk::Boundary& b : w.pending)
            if (!entryBefore(b.entry.key, b.entry.row, e.key, e.row))
                w.boundaryFindings.push_back(b.where + ": entry " + std::to_string(b.position) + " (row " +
                                             at(b.entry.row) +
                                             ") does not sort below the entries of the next child");
        w.pending.clear();

        const std::string entryAt = w.where + ", page " + std::to_string(pageNo);
        ++report_.entries;
        if (w.entries > 0 && !entryBefore(w.lastKey, w.lastRow, e.key, e.row))
            w.entryFindings.push_back(entryAt + ": the entry for row " + at(e.row) +
                                      " is out of order (after row " + at(w.lastRow) + ")");
        ++w.entries;
        w.lastKey = e.key;
        w.lastRow = e.row;

        RowKeys::Row* row = w.rows.find(e.row);
        if (!row) {
            w.entryFindings.push_back(entryAt + ": the entry for row " + at(e.row) +
                                      " names no live row of the table");
            return;
        }
        ++row->entries;
        if (row->count == 0) {
            ++unverified_[{w.def.name, w.ix.name, w.rows.reasons[row->reason]}];
            return;
        }
        std::uint32_t key = row->first;
        for (std::uint16_t i = 0; i < row->count; ++i, key = w.rows.keys.after(key))
            if (w.rows.keys.at(key) == view(e.key)) return;
        const auto first = w.rows.keys.at(row->first);
        w.entryFindings.push_back(entryAt + ": the key of row " + at(e.row) +
                                  " differs from its values' (stored " + hex(e.key) + ", the values give " +
                                  hex(Bytes(first.begin(), first.end())) + ")");
    }

    void checkIndex(const ReadTable& t, const std::vector<const Index*>& logical) {
        const TableDef& def = *t.def;
        const Index& ix = *logical.front();
        std::string names = quoted(ix.name);
        for (std::size_t i = 1; i < logical.size(); ++i)
            names += " (also " + quoted(logical[i]->name) + ")";
        ++report_.indexes;

        RowKeys rows = keysOf(t, ix);
        Walk w(def, ix, "table " + quoted(def.name) + ", index " + names,
               "table " + quoted(def.name) + " (index " + names + ")", rows);
        if (ix.rootPage != 0) walkTree(w, ix.rootPage, 0);
        if (ix.usageMap != 0) checkIndexMap(ix, w.where, w.owner, w.seen);
        for (std::string& f : w.boundaryFindings)
            finding(std::move(f));
        // The leaf chain links the leaves in tree order.
        for (std::size_t i = 0; i < w.leafPages.size(); ++i) {
            const std::uint32_t next = i + 1 < w.leafPages.size() ? w.leafPages[i + 1].number : 0;
            const std::uint32_t prev = i > 0 ? w.leafPages[i - 1].number : 0;
            if (w.leafPages[i].next != next || w.leafPages[i].prev != prev)
                finding(w.where + ", page " + std::to_string(w.leafPages[i].number) + ": leaf links " +
                        std::to_string(w.leafPages[i].prev) + " <- -> " +
                        std::to_string(w.leafPages[i].next) + ", the tree has " + std::to_string(prev) +
                        " <- -> " + std::to_string(next));
        }
        for (std::string& f : w.entryFindings)
            finding(std::move(f));
        for (const RowKeys::Row& row : rows.rows) {
            if (row.entries > 1)
                finding(w.where + ": row " + at(row.place) + " has " + std::to_string(row.entries) +
                        " entries");
            if (row.entries > 0) continue;
            if (!(ix.ignoreNulls && row.allNull))
                finding(w.where + ": row " + at(row.place) + " has no entry");
        }
    }

    // The index's own usage map lists exactly the pages of its tree.
    void checkIndexMap(const Index& ix, const std::string& where, const std::string& owner,
                       const std::set<std::uint32_t>& tree) {
        const UsageMap map = UsageMap::read(file_, RowPointer(ix.usageMap));
        claim(RowPointer(ix.usageMap).page(), kMapRows);
        for (std::uint32_t p : map.mapPages())
            claim(p, owner + ", usage map page");
        std::set<std::uint32_t> listed;
        for (std::uint32_t p : map.pages()) {
            listed.insert(p);
            if (p >= file_.pageCount())
                finding(where + ": its usage map names page " + std::to_string(p) +
                        ", past the end of the file");
            else if (!tree.count(p))
                finding(where + ": its usage map names page " + std::to_string(p) +
                        ", which is not a page of its tree (" + pageKind(p) + ")");
        }
        for (std::uint32_t p : tree)
            if (!listed.count(p))
                finding(where + ", page " + std::to_string(p) +
                        ": a page of its tree missing from its usage map");
    }

    static const Column* columnNumbered(const TableDef& def, int number) {
        for (const Column& c : def.columns)
            if (c.columnNumber == number) return &c;
        return nullptr;
    }

    const ReadTable* readTable(const std::string& name) const {
        for (const ReadTable& t : readTables_)
            if (sameName(t.def->name, name)) return &t;
        return nullptr;
    }

    // Each enforced relationship: every child row whose key has no NULL part
    // has a parent row with that key. The parents' keys are read into a set
    // (as the parent's columns encode them); a key that cannot be encoded is
    // compared value by value. Orphans are reported in the order of their
    // places.
    void checkRelationships() {
        for (const Relationship& r : db_.relationships()) {
            if (!r.enforced || r.columns.empty()) continue;
            const ReadTable* child = readTable(r.table);
            const ReadTable* parent = readTable(r.referencedTable);
            if (!child || !parent) {
                ++report_.relationshipsSkipped;
                continue;
            }
            ++report_.relationships;
            const std::string where = "relationship " + quoted(r.name);
            std::vector<const Column*> childCols, parentCols;
            std::vector<std::size_t> childPositions, parentPositions;
            for (const RelationshipColumn& rc : r.columns) {
                childCols.push_back(child->def->column(rc.column));
                parentCols.push_back(parent->def->column(rc.referencedColumn));
                if (!childCols.back() || !parentCols.back()) {
                    finding(where + ": names column " + quoted(rc.column) + " of table " + quoted(r.table) +
                            " or " + quoted(rc.referencedColumn) + " of table " + quoted(r.referencedTable) +
                            ", which the table does not have");
                    return;
                }
                childPositions.push_back(static_cast<std::size_t>(childCols.back()->position));
                parentPositions.push_back(static_cast<std::size_t>(parentCols.back()->position));
            }
            auto encode = [&](const std::vector<Value>& values, const std::vector<const Column*>& from,
                              std::vector<Bytes>& codes) {
                codes.assign(1, Bytes{});
                std::string why;
                for (std::size_t k = 0; k < from.size(); ++k)
                    if (!encodeIndexColumn(*parentCols[k], true,
                                           values[static_cast<std::size_t>(from[k]->position)], codes, why))
                        return false;
                return true;
            };
            // The key values of a row, in relationship order.
            auto keyOf = [](const std::vector<Value>& values, const std::vector<const Column*>& from) {
                std::vector<Value> key;
                for (const Column* c : from)
                    key.push_back(values[static_cast<std::size_t>(c->position)]);
                return key;
            };
            auto equal = [&](const std::vector<Value>& parentKey, const std::vector<Value>& childKey) {
                for (std::size_t k = 0; k < parentCols.size(); ++k)
                    if (!keyValueEquals(*parentCols[k], parentKey[k], childKey[k])) return false;
                return true;
            };

            KeySet keys;
            std::vector<std::vector<Value>> unencoded; // parents' keys that cannot be encoded
            std::vector<Bytes> codes;
            scanRows(*parent, &parentPositions, [&](RowLocation, const std::vector<Value>& values) {
                if (encode(values, parentCols, codes))
                    for (const Bytes& b : codes)
                        keys.add(b);
                else
                    unencoded.push_back(keyOf(values, parentCols));
            });
            keys.seal();

            struct Orphan {
                RowLocation place;
                std::vector<Value> key;
            };
            std::vector<Orphan> orphans;
            std::vector<Orphan> unencodedChildren; // compared with every parent below
            scanRows(*child, &childPositions, [&](RowLocation place, const std::vector<Value>& values) {
                bool anyNull = false;
                for (const Column* c : childCols)
                    anyNull = anyNull || values[static_cast<std::size_t>(c->position)].isNull();
                if (anyNull) return; // a child with a NULL key part needs no parent
                if (!encode(values, childCols, codes)) {
                    unencodedChildren.push_back({place, keyOf(values, childCols)});
                    return;
                }
                bool found = false;
                for (const Bytes& b : codes)
                    found = found || keys.contains(b);
                if (!found && !unencoded.empty()) {
                    const std::vector<Value> key = keyOf(values, childCols);
                    for (const auto& p : unencoded)
                        found = found || equal(p, key);
                }
                if (!found) orphans.push_back({place, keyOf(values, childCols)});
            });
            if (!unencodedChildren.empty()) {
                std::vector<bool> found(unencodedChildren.size(), false);
                scanRows(*parent, &parentPositions, [&](RowLocation, const std::vector<Value>& values) {
                    const std::vector<Value> key = keyOf(values, parentCols);
                    for (std::size_t i = 0; i < unencodedChildren.size(); ++i)
                        if (!found[i]) found[i] = equal(key, unencodedChildren[i].key);
                });
                for (std::size_t i = 0; i < unencodedChildren.size(); ++i)
                    if (!found[i]) orphans.push_back(std::move(unencodedChildren[i]));
            }
            std::sort(orphans.begin(), orphans.end(),
                      [](const Orphan& a, const Orphan& b) { return a.place < b.place; });
            for (const Orphan& o : orphans) {
                std::string key;
                for (std::size_t k = 0; k < childCols.size(); ++k)
                    key += (k ? ", " : "") + childCols[k]->name + " = " + o.key[k].toText();
                finding(where + ": row " + at(o.place) + " of table " + quoted(child->def->name) + " (" +
                        key + ") has no parent row in table " + quoted(parent->def->name));
            }
        }
    }

    Database& db_;
    DatabaseImpl& impl_;
    PageFile& file_;
    CheckReport report_;
    std::set<std::uint32_t> free_;
    std::map<std::uint32_t, std::string> owners_;
    std::vector<ReadTable> readTables_;
    std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> unverified_;
};

} // namespace

std::string CheckReport::text() const {
    std::ostringstream out;
    for (const std::string& f : findings)
        out << f << "\n";
    for (const std::string& f : readFailures)
        out << "cannot read: " << f << "\n";
    out << "checked " << tables << " tables, " << rows << " rows, " << indexes << " indexes, " << entries
        << " index entries, " << relationships << " enforced relationships";
    if (relationshipsSkipped)
        out << " (" << relationshipsSkipped << " more not checked: a linked or unreadable table)";
    out << ": " << findings.size() << " finding(s)";
    if (!readFailures.empty()) out << ", " << readFailures.size() << " part(s) unreadable";
    out << "\n";
    if (keysNotVerifiable) {
        out << keysNotVerifiable
            << " index key(s) not verifiable (the engine cannot encode them exactly; not counted as "
               "faults):\n";
        for (const std::string& n : notVerifiable)
            out << "  " << n << "\n";
    }
    return out.str();
}

CheckReport checkDatabase(Database& db) {
    return Checker(db).run();
}

} // namespace jet
