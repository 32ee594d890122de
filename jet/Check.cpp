// The consistency check of an Access file (see Check.h). One pass per local
// table: its definition pages, usage maps and data pages are claimed for it,
// its live rows are read once (keeping only the values its indexes and
// relationships need), then each physical index's tree is walked from its
// root, page by page, and compared with those rows. Relationships are checked
// last, against the rows of both tables. Every page a structure claims goes
// into one owner map, so a page claimed by two owners is seen wherever the
// second claim comes from.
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

struct TableRows {
    const TableDef* def = nullptr;
    // Live rows by location: the values the indexes and relationships need
    // (position order, the others left NULL).
    std::map<RowLocation, std::vector<Value>> rows;
    bool complete = false; // every row could be read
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

    void checkTable(const TableInfo& info) {
        const TableDef& def = db_.tableDef(info.name);
        const std::string table = "table " + quoted(def.name);
        ++report_.tables;
        for (std::uint32_t p : def.definitionPages)
            claim(p, table + " (definition)");
        checkTableMap(def, def.usedPagesMap, "owned-pages", table + " (data)");
        checkTableMap(def, def.freeSpaceMap, "free-space", table + " (data)");

        // The columns whose values are kept: index and relationship columns.
        std::vector<bool> keep(def.columns.size(), false);
        auto keepColumn = [&](std::string_view name) {
            if (const Column* c = def.column(name)) keep[static_cast<std::size_t>(c->position)] = true;
        };
        for (const Index& ix : def.indexes)
            for (const IndexColumn& ic : ix.columns)
                for (const Column& c : def.columns)
                    if (c.columnNumber == ic.columnNumber) keep[static_cast<std::size_t>(c.position)] = true;
        for (const Relationship& r : db_.relationships())
            for (const RelationshipColumn& rc : r.columns) {
                if (sameName(r.table, def.name)) keepColumn(rc.column);
                if (sameName(r.referencedTable, def.name)) keepColumn(rc.referencedColumn);
            }

        TableRows& rows = tables_[def.name];
        rows.def = &def;
        ScanCursor cursor(file_, impl_.reader(info.tdefPage, info.name), def);
        std::uint64_t live = 0;
        while (cursor.next()) {
            ++live;
            std::vector<Value> v(def.columns.size());
            for (std::size_t i = 0; i < v.size(); ++i)
                if (keep[i]) v[i] = cursor.value(i);
            rows.rows.emplace(cursor.location(), std::move(v));
        }
        rows.complete = true;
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
            checkIndex(def, logical, rows);
    }

    struct Walked {
        std::uint32_t page;
        IndexEntry entry;
    };
    struct LeafLinks {
        std::uint32_t number, prev, next;
    };

    // Walks the tree below `pageNo`, appending its leaf entries in tree order
    // to `leaves` and its leaf pages to `leafPages`; checks that each inner
    // entry lies between the subtrees on either side of it.
    void walkTree(const TableDef& def, const std::string& where, const std::string& owner,
                  std::uint32_t pageNo, int depth, std::set<std::uint32_t>& seen, std::vector<Walked>& leaves,
                  std::vector<LeafLinks>& leafPages) {
        if (pageNo >= file_.pageCount()) {
            finding(where + ": the tree names page " + std::to_string(pageNo) + ", past the end of the file");
            return;
        }
        if (!seen.insert(pageNo).second) {
            finding(where + ", page " + std::to_string(pageNo) + ": reached twice in the tree");
            return;
        }
        if (depth > 64) {
            finding(where + ", page " + std::to_string(pageNo) + ": the tree is deeper than 64 levels");
            return;
        }
        claim(pageNo, owner);
        IndexPage page;
        try {
            page = readIndexPage(file_, pageNo, def.tdefPage);
        } catch (const CorruptData& e) {
            // A page of the tree that is not one of the table's index pages,
            // or is malformed: a fault of this index, the rest is still checked.
            finding(where + ", page " + std::to_string(pageNo) + ": " + e.what());
            return;
        }
        if (page.leaf) {
            leafPages.push_back(LeafLinks{pageNo, page.prev, page.next});
            for (IndexEntry& e : page.entries)
                leaves.push_back(Walked{pageNo, std::move(e)});
            return;
        }
        const std::string here = where + ", page " + std::to_string(pageNo);
        std::vector<std::uint32_t> children;
        for (const IndexEntry& e : page.entries)
            children.push_back(e.child);
        if (page.tail != 0) children.push_back(page.tail);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::size_t before = leaves.size();
            walkTree(def, where, owner, children[i], depth + 1, seen, leaves, leafPages);
            // Entry i is at least the last entry below child i, and below the
            // first entry of the next child.
            if (i < page.entries.size()) {
                const IndexEntry& e = page.entries[i];
                if (leaves.size() > before) {
                    const IndexEntry& last = leaves.back().entry;
                    if (entryBefore(e.key, e.row, last.key, last.row))
                        finding(here + ": entry " + std::to_string(i) + " (row " + at(e.row) +
                                ") sorts below the last entry of its child page " +
                                std::to_string(children[i]));
                }
                nextMustFollow_.push_back({leaves.size(), e, here, i});
            }
        }
    }

    struct Boundary {
        std::size_t firstAfter; // index into the leaf entries of the first entry after the boundary
        IndexEntry entry;
        std::string where;
        std::size_t position;
    };

    void checkIndex(const TableDef& def, const std::vector<const Index*>& logical, TableRows& rows) {
        const Index& ix = *logical.front();
        std::string names = quoted(ix.name);
        for (std::size_t i = 1; i < logical.size(); ++i)
            names += " (also " + quoted(logical[i]->name) + ")";
        const std::string where = "table " + quoted(def.name) + ", index " + names;
        const std::string owner = "table " + quoted(def.name) + " (index " + names + ")";
        ++report_.indexes;

        std::vector<Walked> leaves;
        std::vector<LeafLinks> leafPages;
        std::set<std::uint32_t> seen;
        nextMustFollow_.clear();
        if (ix.rootPage != 0) walkTree(def, where, owner, ix.rootPage, 0, seen, leaves, leafPages);
        if (ix.usageMap != 0) checkIndexMap(ix, where, owner, seen);
        for (const Boundary& b : nextMustFollow_)
            if (b.firstAfter < leaves.size()) {
                const IndexEntry& next = leaves[b.firstAfter].entry;
                if (!entryBefore(b.entry.key, b.entry.row, next.key, next.row))
                    finding(b.where + ": entry " + std::to_string(b.position) + " (row " + at(b.entry.row) +
                            ") does not sort below the entries of the next child");
            }
        // The leaf chain links the leaves in tree order.
        for (std::size_t i = 0; i < leafPages.size(); ++i) {
            const std::uint32_t next = i + 1 < leafPages.size() ? leafPages[i + 1].number : 0;
            const std::uint32_t prev = i > 0 ? leafPages[i - 1].number : 0;
            if (leafPages[i].next != next || leafPages[i].prev != prev)
                finding(where + ", page " + std::to_string(leafPages[i].number) + ": leaf links " +
                        std::to_string(leafPages[i].prev) + " <- -> " + std::to_string(leafPages[i].next) +
                        ", the tree has " + std::to_string(prev) + " <- -> " + std::to_string(next));
        }

        std::map<RowLocation, int> entriesOf;
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const Walked& w = leaves[i];
            const std::string entryAt = where + ", page " + std::to_string(w.page);
            ++report_.entries;
            if (i > 0 &&
                !entryBefore(leaves[i - 1].entry.key, leaves[i - 1].entry.row, w.entry.key, w.entry.row))
                finding(entryAt + ": the entry for row " + at(w.entry.row) + " is out of order (after row " +
                        at(leaves[i - 1].entry.row) + ")");
            auto row = rows.rows.find(w.entry.row);
            if (row == rows.rows.end()) {
                finding(entryAt + ": the entry for row " + at(w.entry.row) +
                        " names no live row of the table");
                continue;
            }
            ++entriesOf[w.entry.row];
            std::vector<Bytes> codes{Bytes{}};
            std::string why;
            bool encoded = true;
            for (const IndexColumn& ic : ix.columns) {
                const Column* c = columnNumbered(def, ic.columnNumber);
                encoded =
                    c && encodeIndexColumn(*c, ic.ascending,
                                           row->second[static_cast<std::size_t>(c->position)], codes, why);
                if (!encoded) break;
            }
            if (!encoded) {
                const std::size_t colon = why.find("]: ");
                ++unverified_[{def.name, ix.name, colon == std::string::npos ? why : why.substr(colon + 3)}];
                continue;
            }
            if (std::find(codes.begin(), codes.end(), w.entry.key) == codes.end())
                finding(entryAt + ": the key of row " + at(w.entry.row) +
                        " differs from its values' (stored " + hex(w.entry.key) + ", the values give " +
                        hex(codes.front()) + ")");
        }
        for (const auto& [loc, values] : rows.rows) {
            const auto n = entriesOf.find(loc);
            const int count = n == entriesOf.end() ? 0 : n->second;
            if (count > 1) finding(where + ": row " + at(loc) + " has " + std::to_string(count) + " entries");
            if (count > 0) continue;
            bool allNull = true;
            for (const IndexColumn& ic : ix.columns) {
                const Column* c = columnNumbered(def, ic.columnNumber);
                allNull = allNull && c && values[static_cast<std::size_t>(c->position)].isNull() &&
                          c->type() != ColumnType::Boolean;
            }
            if (!(ix.ignoreNulls && allNull)) finding(where + ": row " + at(loc) + " has no entry");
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

    TableRows* rowsOf(const std::string& name) {
        for (auto& [n, rows] : tables_)
            if (sameName(n, name)) return rows.complete ? &rows : nullptr;
        return nullptr;
    }

    void checkRelationships() {
        for (const Relationship& r : db_.relationships()) {
            if (!r.enforced || r.columns.empty()) continue;
            TableRows* child = rowsOf(r.table);
            TableRows* parent = rowsOf(r.referencedTable);
            if (!child || !parent) {
                ++report_.relationshipsSkipped;
                continue;
            }
            ++report_.relationships;
            const std::string where = "relationship " + quoted(r.name);
            std::vector<const Column*> childCols, parentCols;
            for (const RelationshipColumn& rc : r.columns) {
                childCols.push_back(child->def->column(rc.column));
                parentCols.push_back(parent->def->column(rc.referencedColumn));
                if (!childCols.back() || !parentCols.back()) {
                    finding(where + ": names column " + quoted(rc.column) + " of table " + quoted(r.table) +
                            " or " + quoted(rc.referencedColumn) + " of table " + quoted(r.referencedTable) +
                            ", which the table does not have");
                    return;
                }
            }
            // The parents' keys, as the parent's columns encode them; rows
            // whose key cannot be encoded are compared value by value.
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
            std::set<Bytes> keys;
            std::vector<const std::vector<Value>*> unencoded;
            std::vector<Bytes> codes;
            for (const auto& [loc, values] : parent->rows) {
                if (encode(values, parentCols, codes))
                    keys.insert(codes.begin(), codes.end());
                else
                    unencoded.push_back(&values);
            }
            for (const auto& childRow : child->rows) {
                // Named, not bound: the lambda below uses the values.
                const RowLocation loc = childRow.first;
                const std::vector<Value>& values = childRow.second;
                bool anyNull = false;
                for (const Column* c : childCols)
                    anyNull = anyNull || values[static_cast<std::size_t>(c->position)].isNull();
                if (anyNull) continue; // a child with a NULL key part needs no parent
                bool found = false;
                const bool encoded = encode(values, childCols, codes);
                if (encoded)
                    for (const Bytes& b : codes)
                        found = found || keys.count(b) > 0;
                if (!found && (!encoded || !unencoded.empty())) {
                    auto equal = [&](const std::vector<Value>& p) {
                        for (std::size_t k = 0; k < childCols.size(); ++k)
                            if (!keyValueEquals(*parentCols[k],
                                                p[static_cast<std::size_t>(parentCols[k]->position)],
                                                values[static_cast<std::size_t>(childCols[k]->position)]))
                                return false;
                        return true;
                    };
                    if (encoded) {
                        for (const auto* p : unencoded)
                            found = found || equal(*p);
                    } else {
                        for (const auto& [ploc, p] : parent->rows)
                            found = found || equal(p);
                    }
                }
                if (!found) {
                    std::string key;
                    for (std::size_t k = 0; k < childCols.size(); ++k)
                        key += (k ? ", " : "") + childCols[k]->name + " = " +
                               values[static_cast<std::size_t>(childCols[k]->position)].toText();
                    finding(where + ": row " + at(loc) + " of table " + quoted(child->def->name) + " (" +
                            key + ") has no parent row in table " + quoted(parent->def->name));
                }
            }
        }
    }

    Database& db_;
    DatabaseImpl& impl_;
    PageFile& file_;
    CheckReport report_;
    std::set<std::uint32_t> free_;
    std::map<std::uint32_t, std::string> owners_;
    std::map<std::string, TableRows> tables_;
    std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> unverified_;
    std::vector<Boundary> nextMustFollow_;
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
