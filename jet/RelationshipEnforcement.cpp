// Referential integrity: every row change of the write API carries out what
// the file's enforced relationships (MSysRelationships) ask of it. A
// referencing ("child") row whose key columns are all set must match a row
// of the referenced ("parent") table; a parent row that loses its key (by a
// delete or a key change) while child rows still match it is refused, unless
// the relationship cascades: cascade delete removes the children (and theirs,
// along any chain), cascade update gives them the new key, cascade to NULL
// (a delete rule, as the format stores it) clears their key columns.
//
// Relies on: the catalog's relationships, TableWriter for every row written,
// lookupRows for every search (an index where one serves, a scan otherwise).
// Guarantees: everything runs inside the caller's savepoint (see
// DatabaseImpl::change), so a refusal anywhere - in the row itself or deep
// in a cascade - undoes the whole change; refusals are ErrorKind::Integrity
// naming the relationship and both tables. Cascades are carried out from a
// work list, never by recursion: each row is deleted at most once and each
// relationship moves a row's key at most once per change, so a cycle of
// relationships ends (as a refusal when it would move a key again). Whether
// a row matches is decided when the whole change is done, so the order in
// which cascades run never decides a refusal. Relationships with a linked
// table on either side are left to the file that holds the tables.
#include "DatabaseImpl.h"

#include "common/NameRule.h"
#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "table/IndexReader.h"

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace jet {

namespace {

constexpr std::uint32_t kKnownRelationFlags = layout::kRelationOneToOne | layout::kRelationNotEnforced |
                                              layout::kRelationInherited | layout::kRelationCascadeUpdates |
                                              layout::kRelationCascadeDeletes | layout::kRelationCascadeNull |
                                              layout::kRelationLeftJoin | layout::kRelationRightJoin;

bool anyNull(const std::vector<Value>& key) {
    for (const Value& v : key)
        if (v.isNull()) return true;
    return false;
}

// "a = 1, b = 'x'": a key in messages.
std::string keyText(const std::vector<std::string>& names, const std::vector<Value>& key) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < key.size(); ++i) {
        if (!out.empty()) out += ", ";
        const bool text = std::holds_alternative<std::u16string>(key[i].data);
        out += names[i] + " = " + (text ? quoted(key[i].toText()) : key[i].toText());
    }
    return out;
}

std::vector<Value> pick(const std::vector<Value>& row, const std::vector<std::size_t>& columns) {
    std::vector<Value> out;
    out.reserve(columns.size());
    for (std::size_t c : columns)
        out.push_back(row.at(c));
    return out;
}

} // namespace

void DatabaseImpl::forgetRelationships() {
    relationships.clear();
    relationshipsLoaded = false;
    rules.clear();
    rulesLoaded = false;
    parentRows.clear();
}

const std::vector<DatabaseImpl::IntegrityRule>& DatabaseImpl::integrityRules() {
    if (rulesLoaded) return rules;
    std::vector<IntegrityRule> out;
    const auto find = [&](const std::string& name) -> const TableInfo* {
        for (const TableInfo& t : tables)
            if (sameName(t.name, name)) return &t;
        return nullptr;
    };
    for (const Relationship& rel : loadRelationships()) {
        if (!rel.enforced || rel.columns.empty()) continue;
        const TableInfo* child = find(rel.table);
        const TableInfo* parent = find(rel.referencedTable);
        // Access keeps a relationship between linked tables in the file
        // that holds them; the engine never writes through a link.
        const auto linked = [](const TableInfo* t) {
            return t && (t->kind == TableKind::Linked || t->kind == TableKind::LinkedOdbc);
        };
        if (linked(child) || linked(parent)) continue;
        IntegrityRule rule;
        rule.relationship = &rel;
        rule.child = child ? child->name : rel.table;
        rule.parent = parent ? parent->name : rel.referencedTable;
        rule.childPage = child ? child->tdefPage : 0;
        rule.parentPage = parent ? parent->tdefPage : 0;
        const std::string where = "relationship " + quoted(rel.name) + ": ";
        if (!child || !parent) {
            rule.refusal = where + "it names table " + quoted(child ? rel.referencedTable : rel.table) +
                           ", which the file lacks, so it cannot be kept";
        } else if (rel.flags & ~kKnownRelationFlags) {
            // An unknown bit may be a rule of its own: refused rather than
            // kept by half.
            char grbit[16];
            std::snprintf(grbit, sizeof grbit, "0x%08X", static_cast<unsigned>(rel.flags));
            rule.refusal = where + "its flags hold a rule this engine does not know (grbit " + grbit +
                           "), so it cannot be kept";
        } else {
            const TableDef* cdef = nullptr;
            const TableDef* pdef = nullptr;
            try {
                cdef = &localDef(*child);
                pdef = &localDef(*parent);
            } catch (const Error& e) {
                // Only the tables of this relationship are stopped by it.
                rule.refusal = where + "its tables cannot be read (" + e.what() + "), so it cannot be kept";
                out.push_back(std::move(rule));
                continue;
            }
            for (const RelationshipColumn& rc : rel.columns) {
                const Column* cc = cdef->column(rc.column);
                const Column* pc = pdef->column(rc.referencedColumn);
                if (!cc || !pc) {
                    rule.refusal =
                        where + "it names column " +
                        quoted(!cc ? rule.child + "." + rc.column : rule.parent + "." + rc.referencedColumn) +
                        ", which the table lacks, so it cannot be kept";
                    break;
                }
                rule.childColumns.push_back(static_cast<std::size_t>(cc->position));
                rule.parentColumns.push_back(static_cast<std::size_t>(pc->position));
                rule.childNames.push_back(cc->name);
                rule.parentNames.push_back(pc->name);
            }
        }
        out.push_back(std::move(rule));
    }
    rules = std::move(out);
    rulesLoaded = true;
    return rules;
}

TableWriter& DatabaseImpl::writer(const TableInfo& info) {
    auto it = writers.find(info.tdefPage);
    if (it != writers.end()) return *it->second;
    const TableDef& def = localDef(info);
    const std::vector<IntegrityRule>& all = integrityRules();
    for (const IntegrityRule& r : all)
        if (!r.refusal.empty() && (sameName(r.child, info.name) || sameName(r.parent, info.name)))
            fail("table " + quoted(info.name) + ": " + r.refusal + "; not written", ErrorKind::Unsupported);
    // A foreign-key index ties the table to another in its definition; the
    // rules kept are MSysRelationships', so each such tie must be one of
    // them, else a relationship would go unchecked.
    for (const Index& ix : def.indexes) {
        if (ix.relatedTdefPage == 0) continue;
        bool covered = false;
        for (const IntegrityRule& r : all)
            covered = covered || (r.childPage == info.tdefPage && r.parentPage == ix.relatedTdefPage) ||
                      (r.parentPage == info.tdefPage && r.childPage == ix.relatedTdefPage);
        if (!covered)
            fail("table " + quoted(info.name) + ": index " + quoted(ix.name) +
                     " ties it to another table, but no enforced relationship describes the tie; not written",
                 ErrorKind::Unsupported);
    }
    TableWriter& made =
        *writers.emplace(info.tdefPage, std::make_unique<TableWriter>(file, def, leftIndexes(info.tdefPage)))
             .first->second;
    // Its counters are written at the commit and before anything reads them
    // (guarded(), endTransaction()); its changes run in change()'s savepoint.
    made.deferCounters();
    return made;
}

namespace {

// One row change of the write API and the changes its relationships add.
class RowChange {
public:
    explicit RowChange(DatabaseImpl& d) : d_(d), rules_(d.integrityRules()) {}

    // Whether any enforced relationship touches the table: if none, its
    // changes need nothing of this class.
    bool involved(const TableInfo& t) const {
        for (const auto& r : rules_)
            if (r.childPage == t.tdefPage || r.parentPage == t.tdefPage) return true;
        return false;
    }

    RowLocation insert(const TableInfo& t, std::vector<Value> values, ColumnRules rules) {
        const RowLocation at = d_.writer(t).insert(std::move(values), rules);
        touched_.emplace(Key{t.tdefPage, at}, Touched{&t, std::nullopt});
        finish();
        return at;
    }

    void update(const TableInfo& t, RowLocation at, std::vector<Value> values) {
        work_.push_back(Step{Step::Replace, &t, at, {}, std::move(values), npos});
        run();
        finish();
    }

    void remove(const TableInfo& t, RowLocation at) {
        work_.push_back(Step{Step::Remove, &t, at, {}, {}, npos});
        run();
        finish();
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    using Key = std::pair<std::uint32_t, RowLocation>; // table definition page, row

    struct Step {
        enum Kind { Replace, Assign, Remove } kind;
        const TableInfo* table;
        RowLocation at;
        std::vector<std::pair<std::size_t, Value>> assign; // Assign: column position, new value
        std::vector<Value> values;                         // Replace: the whole row
        std::size_t rule;                                  // the relationship that asked for it
    };
    struct Touched {
        const TableInfo* table;
        std::optional<std::vector<Value>> before; // nullopt: inserted by this change
    };
    // A child row found still matching a parent that lost its key; the
    // change is refused with `why` unless, once done, the row is gone or
    // matches a parent again.
    struct Conflict {
        std::size_t rule;
        const TableInfo* table;
        RowLocation at;
        std::string why;
    };

    const TableInfo& info(const std::string& name) { return d_.table(name); }

    // The row's values, or nullopt when it is gone; with `columns`, only
    // those are decoded (the other slots stay NULL).
    std::optional<std::vector<Value>> live(const TableInfo& t, RowLocation at,
                                           const std::vector<std::size_t>* columns = nullptr) {
        try {
            const RowRef row = findLiveRow(d_.file, t.tdefPage, at);
            std::vector<Value> values;
            TableReader& reader = d_.reader(t.tdefPage, t.name);
            if (columns)
                reader.decodeColumns(row.bytes, values, *columns);
            else
                reader.decodeRow(row.bytes, values);
            return values;
        } catch (const Error& e) {
            if (e.kind() == ErrorKind::NotFound) return std::nullopt;
            throw;
        }
    }

    std::vector<RowLocation> matching(const TableInfo& t, const std::vector<std::string>& columns,
                                      const std::vector<Value>& key) {
        std::vector<KeyValue> keys;
        for (std::size_t i = 0; i < columns.size(); ++i)
            keys.push_back({columns[i], key[i]});
        // An index left to be built after the rows holds none of them yet:
        // the search goes by another index or a scan (DeferredIndexes.h).
        TableDef scratch;
        return lookupRows(d_.file, d_.reader(t.tdefPage, t.name),
                          d_.searchable(t.tdefPage, d_.localDef(t), scratch), keys, true,
                          &d_.relationshipPages)
            .rows;
    }

    bool sameKey(const TableInfo& t, const std::vector<std::size_t>& columns, const std::vector<Value>& a,
                 const std::vector<Value>& b) {
        const TableDef& def = d_.localDef(t);
        for (std::size_t c : columns)
            if (!keyValueEquals(def.columns.at(c), a.at(c), b.at(c))) return false;
        return true;
    }

    [[noreturn]] void refuse(const std::string& what) { d_.fail(what, ErrorKind::Integrity); }

    void remember(const TableInfo& t, RowLocation at, const std::vector<Value>& before) {
        touched_.emplace(Key{t.tdefPage, at}, Touched{&t, before});
    }

    void run() {
        while (!work_.empty()) {
            Step step = std::move(work_.back());
            work_.pop_back();
            if (step.kind == Step::Remove)
                removeRow(step);
            else
                changeRow(step);
        }
    }

    void removeRow(const Step& step) {
        const TableInfo& t = *step.table;
        TableWriter& writer = d_.writer(t);
        if (!deleted_.insert(Key{t.tdefPage, step.at}).second) return;
        std::optional<std::vector<Value>> row = live(t, step.at);
        if (!row) {
            if (step.rule == npos) writer.remove(step.at); // says why the row cannot go
            return;
        }
        for (std::size_t k = 0; k < rules_.size(); ++k) {
            const auto& r = rules_[k];
            if (r.parentPage != t.tdefPage || !r.refusal.empty()) continue;
            const std::vector<Value> key = pick(*row, r.parentColumns);
            if (anyNull(key)) continue; // no child matches a key with a NULL
            const TableInfo& child = info(r.child);
            std::vector<RowLocation> children;
            for (RowLocation c : matching(child, r.childNames, key))
                if (!deleted_.count(Key{child.tdefPage, c})) children.push_back(c);
            if (children.empty()) continue;
            const Relationship& rel = *r.relationship;
            for (RowLocation c : children) {
                if (rel.cascadeDeletes) {
                    work_.push_back(Step{Step::Remove, &child, c, {}, {}, k});
                } else if (rel.cascadeNull) {
                    Step s{Step::Assign, &child, c, {}, {}, k};
                    for (std::size_t col : r.childColumns)
                        s.assign.emplace_back(col, Value{});
                    work_.push_back(std::move(s));
                } else {
                    conflicts_.push_back({k, &child, c,
                                          "relationship " + quoted(rel.name) + ": the row of table " +
                                              quoted(r.parent) + " with " + keyText(r.parentNames, key) +
                                              " cannot be deleted while rows of table " + quoted(r.child) +
                                              " refer to it (the relationship does not cascade deletes)"});
                }
            }
        }
        writer.remove(step.at);
    }

    void changeRow(const Step& step) {
        const TableInfo& t = *step.table;
        TableWriter& writer = d_.writer(t);
        const Key self{t.tdefPage, step.at};
        if (deleted_.count(self)) return;
        std::optional<std::vector<Value>> before = live(t, step.at);
        if (!before) {
            if (step.kind == Step::Replace) writer.update(step.at, step.values); // says why
            return;
        }
        std::vector<Value> after;
        if (step.kind == Step::Replace) {
            after = step.values;
        } else {
            // A relationship moves a row's key once per change; a second
            // time means its relationships form a cycle that would not end.
            if (!moved_.insert({step.rule, t.tdefPage, step.at}).second)
                refuse("relationship " + quoted(rules_[step.rule].relationship->name) +
                       ": the cascade reaches the same row of table " + quoted(t.name) +
                       " again (the relationships form a cycle); nothing was written");
            after = *before;
            for (const auto& [col, v] : step.assign)
                after.at(col) = v;
        }
        writer.update(step.at, after);
        remember(t, step.at, *before);
        for (std::size_t k = 0; k < rules_.size(); ++k) {
            const auto& r = rules_[k];
            if (r.parentPage != t.tdefPage || !r.refusal.empty()) continue;
            if (sameKey(t, r.parentColumns, *before, after)) continue;
            const std::vector<Value> oldKey = pick(*before, r.parentColumns);
            if (anyNull(oldKey)) continue;
            const TableInfo& child = info(r.child);
            const Relationship& rel = *r.relationship;
            for (RowLocation c : matching(child, r.childNames, oldKey)) {
                if (deleted_.count(Key{child.tdefPage, c})) continue;
                if (rel.cascadeUpdates) {
                    Step s{Step::Assign, &child, c, {}, {}, k};
                    for (std::size_t i = 0; i < r.childColumns.size(); ++i)
                        s.assign.emplace_back(r.childColumns[i], after.at(r.parentColumns[i]));
                    work_.push_back(std::move(s));
                } else {
                    // Cascade to NULL is a delete rule only; a changed key is
                    // refused as when no rule cascades.
                    conflicts_.push_back({k, &child, c,
                                          "relationship " + quoted(rel.name) + ": the key " +
                                              keyText(r.parentNames, oldKey) + " of a row of table " +
                                              quoted(r.parent) + " cannot change while rows of table " +
                                              quoted(r.child) +
                                              " refer to it (the relationship does not cascade updates)"});
                }
            }
        }
    }

    // Whether the child row's key (all columns set) matches a parent row.
    // A copy writes many children of each parent: the parent found last for
    // the key is looked at first, and counts only if it still matches.
    bool hasParent(const DatabaseImpl::IntegrityRule& r, const std::vector<Value>& key) {
        const TableInfo& parent = info(r.parent);
        const TableDef& def = d_.localDef(parent);
        if (d_.parentRows.confirms(d_.file, d_.reader(parent.tdefPage, parent.name), def, r.parentColumns,
                                   key))
            return true;
        const std::vector<RowLocation> rows = matching(parent, r.parentNames, key);
        if (rows.empty()) return false;
        d_.parentRows.remember(def, r.parentColumns, key, rows.front());
        return true;
    }

    void finish() {
        std::vector<std::size_t> keyColumns;
        for (const auto& [key, t] : touched_) {
            // Only the columns of the keys this row must match are read: a
            // row's other values (its long values among them) decide nothing.
            keyColumns.clear();
            for (const auto& r : rules_)
                if (r.childPage == key.first && r.refusal.empty())
                    keyColumns.insert(keyColumns.end(), r.childColumns.begin(), r.childColumns.end());
            if (keyColumns.empty()) continue;
            const std::optional<std::vector<Value>> now = live(*t.table, key.second, &keyColumns);
            if (!now) continue;
            for (const auto& r : rules_) {
                if (r.childPage != key.first || !r.refusal.empty()) continue;
                const std::vector<Value> fk = pick(*now, r.childColumns);
                if (anyNull(fk)) continue; // Access checks only keys whose every column is set
                if (t.before && sameKey(*t.table, r.childColumns, *t.before, *now)) continue;
                if (!hasParent(r, fk))
                    refuse("relationship " + quoted(r.relationship->name) + ": a row of table " +
                           quoted(r.child) + " with " + keyText(r.childNames, fk) +
                           " has no matching row in table " + quoted(r.parent) + "; nothing was written");
            }
        }
        for (const Conflict& c : conflicts_) {
            const std::optional<std::vector<Value>> now = live(*c.table, c.at);
            if (!now) continue;
            const auto& r = rules_[c.rule];
            const std::vector<Value> fk = pick(*now, r.childColumns);
            if (anyNull(fk) || hasParent(r, fk)) continue;
            refuse(c.why + "; nothing was written");
        }
    }

    DatabaseImpl& d_;
    const std::vector<DatabaseImpl::IntegrityRule>& rules_;
    std::vector<Step> work_;
    std::map<Key, Touched> touched_;
    std::set<Key> deleted_;
    std::set<std::tuple<std::size_t, std::uint32_t, RowLocation>> moved_;
    std::vector<Conflict> conflicts_;
};

} // namespace

RowLocation DatabaseImpl::insertWithRules(const TableInfo& info, std::vector<Value> values,
                                          ColumnRules rules) {
    RowChange change(*this);
    if (!change.involved(info)) return writer(info).insert(std::move(values), rules);
    return change.insert(info, std::move(values), rules);
}

void DatabaseImpl::updateWithRules(const TableInfo& info, RowLocation at, std::vector<Value> values) {
    RowChange change(*this);
    if (!change.involved(info)) return writer(info).update(at, std::move(values));
    change.update(info, at, std::move(values));
}

void DatabaseImpl::deleteWithRules(const TableInfo& info, RowLocation at) {
    RowChange change(*this);
    if (!change.involved(info)) return writer(info).remove(at);
    change.remove(info, at);
}

} // namespace jet
