// CTLQueryInfo: copying, persistence and lookups of a query description, its
// dependency checks and the resolution of the column references in its
// clause trees.
//
// Relies on the owner CTLDatabaseInfo for every lookup of a table or query
// (none without a database) and on CTLTableInfo for the fields of a table
// source. Nothing here throws: what is not found is reported through the
// validation code (SetCorrect) or a check's result.
//
// Cycles. Queries reach each other through the IDs and names in their maps,
// so a damaged structure can make a query read itself, directly or through
// others. Every walk that follows such a link records, per thread, the
// queries it is inside; a query met again inside the same walk answers as if
// it held nothing (no field, no alias, no error, no match), which ends the
// cycle. The record is a path, not a visited set: when the walk returns from
// a query the query leaves the record, so a query read along two different
// paths (A reads B and C, both read D) is answered fully each time.
#include "CTLQueryInfo.h"

#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"

#include <algorithm>

namespace {

// The walks that follow links from one query to another.
enum class Walk { SourceField, FieldBySrcName, NestedAlias, Correct, Resolve };

// One entry of the per-thread path: a query and the walk it entered. A query can stand on the path
// once per walk, so a query whose check (Correct) is running can still be searched by a field
// lookup (SourceField) without being refused.
struct PathEntry {
    const CTLQueryInfo* query;
    Walk walk;
};

// thread_local, so walks on different threads never see each other's entries. Guards push on entry
// and pop on exit in reverse order, so the vector always mirrors the current nesting of queries.
thread_local std::vector<PathEntry> t_path;

// Linear scan over the current nesting depth. It matches by object address, not by ID: a clone is
// a different object and gets its own entry even though it shares the ID.
bool IsOnPath(const CTLQueryInfo* query, Walk walk) {
    return std::any_of(t_path.begin(), t_path.end(),
                       [&](const PathEntry& e) { return e.query == query && e.walk == walk; });
}

// Puts the query on the path of the walk for the guard's lifetime, unless it
// is already on it. Entered() tells a walk that must refuse to re-enter.
class PathGuard {
public:
    // When the pair is already on the path, m_entered stays false. The destructor then pops
    // nothing, so an inner guard that did not enter can never remove the entry of the outer guard
    // that did.
    PathGuard(const CTLQueryInfo* query, Walk walk) {
        if (IsOnPath(query, walk)) return;
        t_path.push_back({query, walk});
        m_entered = true;
    }
    ~PathGuard() {
        // The last entry is this guard's own, because guards are locals destroyed in reverse order
        // of construction.
        if (m_entered) t_path.pop_back();
    }
    // Copying is refused because a copy would pop the same entry a second time.
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered = false;
};

// Every name match in this file goes through this case-insensitive comparison, so "ORDERS" and
// "Orders" name the same source or column.
bool Same(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

// The all-columns marker. It is compared with == because it has no letter case.
const CString kStar(u"*");
// An item whose Name equals this text is still searched into by ResolveColumnSource when its kind
// would otherwise stop the descent.
const CString kAliasMarker(u"ALIAS");

// A query moves only if it pointed at the previous database. Example: this query moves from A to
// B; a subquery on A goes to B, and one on C stays on C. Null is skipped. SetDatabase on the moved
// query carries the change down to its own children.
void FollowDatabase(CTLQueryInfo* owned, CTLDatabaseInfo* previous, CTLDatabaseInfo* database) {
    if (owned && owned->GetDatabase() == previous) owned->SetDatabase(database);
}

// Recursion into Items reaches queries nested at any depth of the clause trees. Null items are
// skipped.
void FollowDatabaseInItems(SelectItemList& list, CTLDatabaseInfo* previous, CTLDatabaseInfo* database) {
    for (const auto& item : list) {
        if (!item) continue;
        FollowDatabase(item->GetQuery(), previous, database);
        FollowDatabaseInItems(item->Items, previous, database);
    }
}

// The name an output column of a source query is written under.
CString OutputNameOf(const SelectItemField& found) {
    // Alias first, then the resolved name, then the text as written. Example: "price AS cost"
    // gives "cost"; an unaliased item resolved to "Price" gives "Price"; an item with neither
    // gives its source field.
    if (!found.GetAlias().IsEmpty()) return found.GetAlias();
    if (!found.GetResolvedField().IsEmpty()) return found.GetResolvedField();
    return found.GetSrcField();
}

} // namespace

CTLQueryInfo::CTLQueryInfo() = default;

// Database and the Sources map (source name to ID) are copied as values. Aliases, subqueries,
// field references, clause items, the root item and union members are rebuilt as new objects owned
// by the copy. Null entries are dropped rather than carried over. The int is not used.
CTLQueryInfo::CTLQueryInfo(const CTLQueryInfo& other, int)
    : CTLSourceInfo(other), Database(other.GetDatabase()), SQL(other.SQL), RangeSet(other.RangeSet),
      SQLReady(other.SQLReady), RangeFirst(other.RangeFirst), RangeSecond(other.RangeSecond),
      Option1(other.Option1), Option2(other.Option2) {
    for (const auto& [key, value] : other.Sources)
        Sources.SetAt(key, value);
    // Aliases are cloned with selectedOnly 0, so each alias is copied whole.
    for (const auto& [key, alias] : other.Aliases)
        if (alias) Aliases.SetAt(key, std::unique_ptr<CTLAliasInfo>(alias->Clone(0)));
    for (const auto& sub : other.SubQueries)
        if (sub) SubQueries.emplace_back(sub->Clone(0));
    for (const auto& [key, ref] : other.FieldRefs)
        if (ref) FieldRefs.SetAt(key, std::make_unique<CFieldObject>(*ref));
    // Each of the ClauseCount lists keeps its item order, which the clause walks depend on.
    for (int c = 0; c < ClauseCount; ++c)
        for (const auto& item : other.Clauses[c])
            if (item) Clauses[c].push_back(item->Clone());
    if (other.RootItem) RootItem = std::make_unique<SelectItem>(*other.RootItem);
    for (const auto& member : other.Unions)
        if (member) Unions.push_back(std::make_unique<CTLQueryUnionInfo>(*member));
}

CTLQueryInfo::~CTLQueryInfo() = default;

// selectedOnly is ignored; the new object belongs to the caller.
CTLQueryInfo* CTLQueryInfo::Clone(int) const {
    return new CTLQueryInfo(*this, 0);
}

bool CTLQueryInfo::operator==(CTLObjectInfo&) {
    return true;
}

// Defined through operator== so the two answers always agree.
bool CTLQueryInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

CTLSourceFildInfo* CTLQueryInfo::GetFieldByID(const CString&) {
    return nullptr;
}

CTLSourceFildInfo* CTLQueryInfo::GetFieldByName(const CString&) {
    return nullptr;
}

// requireAllFields is ignored. GetCorrect already goes on to the sources and subqueries, so it
// serves as the deep check.
TLTypeErrors CTLQueryInfo::GetCorrectDeep(int) {
    return GetCorrect();
}

CString CTLQueryInfo::BuildQuerySQL() {
    return CString();
}

CString CTLQueryInfo::GetQueryText() {
    return CString();
}

// Writes only the base sections "Options" and "Common"; the int is not used.
void CTLQueryInfo::SerializeQuery(CTLSerializer* serializer, int) {
    CTLObjectInfo::Serialize(serializer);
}

// A null argument changes nothing. Otherwise the base CopyFrom runs, so ID, SrcName, Checked and
// IsAlias keep this query's values.
void CTLQueryInfo::ConfigureFrom(CTLQueryInfo* other) {
    if (other) CopyFrom(other);
}

void CTLQueryInfo::SetDatabase(CTLDatabaseInfo* database) {
    // The old pointer must be kept before it is overwritten: FollowDatabase compares each owned
    // query against it.
    CTLDatabaseInfo* previous = Database;
    Database = database;
    // With no previous database, a comparison against null would move owned queries that have no
    // database. Returning early leaves them as they are. Setting the same database again is a
    // no-op.
    if (!previous || previous == database) return;
    // The queries this one owns were read from its database, and a copy of
    // them still points at the database of the original, which may be gone
    // before the copy is used. Those that shared the previous database follow
    // this query; a query without a database or with another one keeps it.
    for (const auto& sub : SubQueries)
        FollowDatabase(sub.get(), previous, database);
    for (const auto& member : Unions)
        if (member) FollowDatabase(member->Query.get(), previous, database);
    // Uses the same lists ResolveClauses walks, the root item's children included, so every item
    // query that resolution reaches follows too.
    for (SelectItemList* list : ClausesInWalkOrder())
        FollowDatabaseInItems(*list, previous, database);
}

// Each CRLF pair becomes one space, then trailing white space goes. Example: "SELECT a\r\nFROM
// t\r\n" becomes "SELECT a FROM t " and then "SELECT a FROM t". A lone CR or LF and leading blanks
// stay.
void CTLQueryInfo::SetSQL(const CString& sql) {
    CString text = sql;
    text.Replace(CString(u"\r\n"), CString(u" "));
    text.TrimRight();
    SQL = text;
}

void CTLQueryInfo::SetRange(int first, int second) {
    // RangeSet tells a set range of 0,0 apart from no range. GetRange returns the stored numbers
    // whether or not RangeSet is set.
    RangeSet = 1;
    RangeFirst = first;
    RangeSecond = second;
}

void CTLQueryInfo::GetRange(int& first, int& second) const {
    first = RangeFirst;
    second = RangeSecond;
}

// ---------------------------------------------------------------------------
// Lookups

CTLSourceInfo* CTLQueryInfo::FindSource(const CString& srcName) const {
    // Tables are tried before queries, so a table and a query with the same source name resolve to
    // the table. Without a database both lookups give null.
    if (CTLTableInfo* table = FindTableBySrcName(srcName)) return table;
    return FindQueryBySrcName(srcName);
}

CTLSourceInfo* CTLQueryInfo::FindSourceByID(const CString& id) const {
    if (!Database) return nullptr;
    // Same order as FindSource: a table ID is tried before a query ID.
    if (CTLTableInfo* table = Database->GetTableByID(id)) return table;
    return Database->GetQueryByID(id);
}

CTLTableInfo* CTLQueryInfo::FindTableBySrcName(const CString& srcName) const {
    return Database ? Database->GetTableBySrcName(srcName) : nullptr;
}

CTLQueryInfo* CTLQueryInfo::FindQueryBySrcName(const CString& srcName) const {
    return Database ? Database->GetQueryBySrcName(srcName) : nullptr;
}

// Subqueries are linked first. Then the value of each Sources entry becomes the ID of the table or
// query with that source name, which FindSourceByID later relies on. An entry matching neither, or
// any entry when there is no database, keeps its old value; keys never change.
void CTLQueryInfo::LinkSources() {
    for (const auto& sub : SubQueries)
        if (sub) sub->LinkSources();
    for (auto& [srcName, value] : Sources) {
        if (CTLTableInfo* table = FindTableBySrcName(srcName))
            value = table->GetID();
        else if (CTLQueryInfo* query = FindQueryBySrcName(srcName))
            value = query->GetID();
    }
}

CTLSourceFildInfo* CTLQueryInfo::FindSourceField(const CString& srcName, const CString& column) {
    PathGuard guard(this, Walk::SourceField);
    // Already inside this walk for this query means a cycle, so the answer is no field.
    if (!guard.Entered()) return nullptr;
    return FindSourceFieldOnce(srcName, column);
}

CTLSourceFildInfo* CTLQueryInfo::FindSourceFieldOnce(const CString& srcName, const CString& column) {
    // An empty source name searches every source in map order and returns the first match. A
    // source ID that no longer resolves sets TYPEERR_QUERY_SOURCE_MISSING and ends the whole
    // search at once, even if a later source would match.
    if (srcName.IsEmpty()) {
        for (const auto& [key, id] : Sources) {
            CTLSourceInfo* source = FindSourceByID(id);
            if (!source) {
                SetCorrect(TYPEERR_QUERY_SOURCE_MISSING);
                return nullptr;
            }
            CTLSourceFildInfo* result = nullptr;
            // A query source is searched through its own sources first; only then are its aliases
            // matched by source name. Table sources answer directly by source name.
            if (auto* query = dynamic_cast<CTLQueryInfo*>(source)) {
                result = query->FindSourceField(CString(), column);
                if (!result) {
                    for (const auto& [aliasKey, alias] : query->Aliases) {
                        if (alias && Same(alias->GetSrcName(), column)) {
                            // When the answer is an alias of a source query, this query's own
                            // Checked flag is set to 1.
                            Checked = 1;
                            result = alias.get();
                            break;
                        }
                    }
                }
            } else {
                result = source->GetFieldBySrcName(column);
            }
            if (result) return result;
        }
        return nullptr;
    }

    // A named source must resolve by source name; a missing one sets the error code and yields no
    // field.
    CTLSourceInfo* source = FindSource(srcName);
    if (!source) {
        SetCorrect(TYPEERR_QUERY_SOURCE_MISSING);
        return nullptr;
    }
    auto* query = dynamic_cast<CTLQueryInfo*>(source);
    // A query source whose Checked is 1 is searched through its field references, then through its
    // aliases. A table, or a query source with Checked 0, answers through GetFieldBySrcName
    // instead.
    if (query && query->Checked == 1) {
        for (const auto& [refKey, ref] : query->FieldRefs) {
            if (!ref) continue;
            CTLSourceFildInfo* result = nullptr;
            if (ref->SrcField == kStar)
                result = FindColumnInSources(column);
            else if (Same(ref->SrcField, column))
                result = query->FindSourceField(ref->SrcTable, ref->SrcField);
            if (result) return result;
        }
        for (const auto& [aliasKey, alias] : query->Aliases)
            if (alias && Same(alias->GetSrcName(), column))
                return query->FindSourceField(CString(), alias->GetColumnName());
        return nullptr;
    }
    return source->GetFieldBySrcName(column);
}

// The first source in map order that holds the column wins. Unlike FindSourceFieldOnce, sources
// whose ID does not resolve are skipped without setting an error.
CTLSourceFildInfo* CTLQueryInfo::FindColumnInSources(const CString& column) {
    for (const auto& [key, id] : Sources) {
        CTLSourceInfo* source = FindSourceByID(id);
        if (!source) continue;
        if (CTLSourceFildInfo* field = source->GetFieldBySrcName(column)) return field;
    }
    return nullptr;
}

int CTLQueryInfo::HasSourceColumn(const CString& column) {
    // Can set TYPEERR_QUERY_SOURCE_MISSING as a side effect of the unqualified search.
    return FindSourceField(CString(), column) ? 1 : 0;
}

CTLSourceFildInfo* CTLQueryInfo::GetFieldBySrcName(const CString& srcName) {
    // A separate walk from SourceField, so this lookup can run while the same query is already
    // inside FindSourceField.
    PathGuard guard(this, Walk::FieldBySrcName);
    if (!guard.Entered()) return nullptr;
    return GetFieldBySrcNameOnce(srcName);
}

CTLSourceFildInfo* CTLQueryInfo::GetFieldBySrcNameOnce(const CString& srcName) {
    // Field references are tried in map order. A star reference searches all sources for the
    // wanted name; any other reference counts only if the field it resolves to has that source
    // name. Aliases are tried after every reference.
    for (const auto& [key, ref] : FieldRefs) {
        if (!ref) continue;
        if (ref->SrcField == kStar)
            if (CTLSourceFildInfo* field = FindColumnInSources(srcName)) return field;
        CTLSourceFildInfo* field = FindSourceField(ref->SrcTable, ref->SrcField);
        if (field && Same(field->GetSrcName(), srcName)) return field;
    }
    for (const auto& [key, alias] : Aliases) {
        if (alias && Same(alias->GetSrcName(), srcName)) {
            Checked = 1;
            return alias.get();
        }
    }
    return nullptr;
}

int CTLQueryInfo::FindFieldInNestedQueries(CTLQueryInfo* query, const CString& name, const CString& column,
                                           CTLQueryInfo** found) {
    // A null query holds nothing. A query met again in this walk answers 0, which ends the cycle.
    if (!query) return 0;
    PathGuard guard(query, Walk::NestedAlias);
    if (!guard.Entered()) return 0;
    return FindFieldInNestedQueriesOnce(query, name, column, found);
}

// An empty name or column names nothing: the checks pass "" for the part
// they do not ask about, and an alias without a name must not answer for it.
int CTLQueryInfo::FindFieldInNestedQueriesOnce(CTLQueryInfo* query, const CString& name,
                                               const CString& column, CTLQueryInfo** found) {
    // Aliases are matched by destination name (GetName, naming mode applied), while the other
    // lookups here use source names. Either argument may match.
    for (const auto& [key, alias] : query->Aliases) {
        if (!alias) continue;
        CString aliasName = alias->GetName();
        if ((!column.IsEmpty() && Same(aliasName, column)) || (!name.IsEmpty() && Same(aliasName, name))) {
            if (found) *found = query;
            return 1;
        }
    }
    // Next the query's sources are followed depth first through its own database. Only query
    // sources are followed, since GetQueryByID is asked for each ID. found ends up pointing at the
    // query that holds the matching alias.
    CTLDatabaseInfo* database = query->GetDatabase();
    if (!database) return 0;
    for (const auto& [key, id] : query->Sources) {
        CTLQueryInfo* source = database->GetQueryByID(id);
        if (source && FindFieldInNestedQueries(source, name, column, found)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Checks

int CTLQueryInfo::CheckFieldReferences() {
    // 1 means some reference could not be accounted for, or points at a field that is not
    // selected.
    int result = 0;
    for (const auto& [key, ref] : FieldRefs) {
        if (!ref || ref->SrcField == kStar) continue;
        // Star references, and unqualified references spelled No or Yes, are not looked up.
        if (ref->SrcTable.IsEmpty() && (Same(ref->SrcField, u"No") || Same(ref->SrcField, u"Yes"))) continue;
        CTLSourceFildInfo* field = FindSourceField(ref->SrcTable, ref->SrcField);
        // A reference not found is accepted when some nested query has an alias by that qualifier
        // or column. Otherwise the result becomes 1, but the scan goes on.
        if (!field) {
            if (ref->SrcField.IsEmpty()) continue;
            if (!FindFieldInNestedQueries(this, ref->SrcTable, ref->SrcField)) result = 1;
            continue;
        }
        // An unselected field ends the scan at once with 1.
        if (!field->GetSelected()) {
            result = 1;
            break;
        }
    }
    return result;
}

TLTypeErrors CTLQueryInfo::GetCorrect() {
    // A query met again while it is being checked adds nothing to its own check.
    PathGuard guard(this, Walk::Correct);
    // A query met again while its own check is running adds nothing, so the cycle ends without an
    // error.
    if (!guard.Entered()) return TYPEERR_NONE;
    return GetCorrectOnce();
}

TLTypeErrors CTLQueryInfo::GetCorrectOnce() {
    // An unselected query starts with Checked 0. Checked becomes 1 only when every step below
    // yields 0.
    if (!GetSelected()) Checked = 0;
    int result = CheckFieldReferences();
    if (!IsTypeError(result)) {
        for (const auto& [key, id] : Sources) {
            // A source keyed by the star marker ends the check immediately: subqueries are skipped
            // and Checked is not set.
            if (key == kStar) return static_cast<TLTypeErrors>(result);
            CTLSourceInfo* source = FindSourceByID(id);
            // A missing or unselected source is accepted only when its ID names an alias in a
            // nested query; otherwise the result is TYPEERR_QUERY_SOURCE_MISSING.
            if (!source || !source->GetSelected()) {
                if (!FindFieldInNestedQueries(this, id, CString())) {
                    result = TYPEERR_QUERY_SOURCE_MISSING;
                    break;
                }
            }
            // The source's deep check replaces the running result.
            if (source) result = source->GetCorrectDeep(0);
            if (IsTypeError(result)) break;
        }
    }
    if (!IsTypeError(result)) {
        // Subqueries run only if no error has been found yet; the first non-zero result is taken.
        // Each subquery runs under its own guard.
        for (const auto& sub : SubQueries) {
            if (!sub) continue;
            int subResult = sub->GetCorrect();
            if (subResult != 0) {
                result = subResult;
                break;
            }
        }
    }
    if (result == 0) Checked = 1;
    return static_cast<TLTypeErrors>(result);
}

int CTLQueryInfo::CheckSourcesOf(CTLQueryInfo* other) {
    // A null argument gives 0. The other query's sources are looked up through this query's
    // database, and a missing or unselected one gives 1 at once.
    if (!other) return 0;
    int result = 0;
    for (const auto& [key, id] : other->Sources) {
        CTLSourceInfo* source = FindSourceByID(id);
        if (!source || !source->GetSelected()) return 1;
        result = source->GetCorrectDeep(0);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Clause walks

std::vector<SelectItemList*> CTLQueryInfo::ClausesInWalkOrder() {
    // Fixed order: lists 0, 1 and 2, the root item's children when there is a root, then 3, 5 and
    // 4. Resolution marks sources and fills resolved names as it goes, so changing the order
    // changes what later lists find. The pointers are into this object and live as long as it
    // does.
    std::vector<SelectItemList*> lists = {&Clauses[0], &Clauses[1], &Clauses[2]};
    if (RootItem) lists.push_back(&RootItem->Items);
    lists.push_back(&Clauses[3]);
    lists.push_back(&Clauses[5]);
    lists.push_back(&Clauses[4]);
    return lists;
}

void CTLQueryInfo::ResolveClauses() {
    for (SelectItemList* list : ClausesInWalkOrder())
        ResolveClausesIn(*list);
}

void CTLQueryInfo::ResolveClausesIn(SelectItemList& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        SelectItem* item = list[i].get();
        if (!item) continue;
        // Subquery items only receive this query's database. Resolved-query items also resolve
        // their own clauses with it.
        if (item->Kind == SELECT_ITEM_SUBQUERY) {
            if (CTLQueryInfo* query = item->GetQuery()) query->SetDatabase(GetDatabase());
        } else if (item->Kind == SELECT_ITEM_RESOLVED_QUERY) {
            if (CTLQueryInfo* query = item->GetQuery()) {
                query->SetDatabase(GetDatabase());
                query->ResolveClauses();
            }
        }
        // Descends into the children of every item, those under subquery items included.
        ResolveClausesIn(item->Items);
    }
}

// ---------------------------------------------------------------------------
// Column resolution

CString CTLQueryInfo::SchemaText() const {
    // Empty text when there is no database.
    return Database ? Database->GetSchemaName() : CString();
}

void CTLQueryInfo::ResolveAllColumns() {
    PathGuard guard(this, Walk::Resolve);
    // Empty lists are skipped, so Checked is reset only for lists that hold items.
    for (SelectItemList* list : ClausesInWalkOrder())
        if (!list->empty()) ResolveItemList(*list);
}

void CTLQueryInfo::ResolveItemList(SelectItemList& list) {
    PathGuard guard(this, Walk::Resolve);
    // Each list starts with Checked 0, so flags set while resolving one list do not carry into the
    // next.
    Checked = 0;
    for (size_t i = 0; i < list.size(); ++i)
        ResolveColumns(list[i].get());
}

// Searches the select list of another query (or of this one, reached as a
// source of itself). A query already inside the resolution walk answers with
// nothing: resolving its items again would follow the same links forever.
CString CTLQueryInfo::SearchSelectListOf(CTLQueryInfo* query, SelectItemField* reference,
                                         SelectItemField*& found, int byColumn, int intoAll) {
    // The explicit check is needed because a guard that does not enter lets the code go on. Here a
    // query already being resolved must answer with empty text instead.
    if (!query || IsOnPath(query, Walk::Resolve)) return CString();
    PathGuard guard(query, Walk::Resolve);
    return query->ResolveColumnSourceInList(query->Clauses[SelectClause], reference, found, byColumn,
                                            intoAll);
}

void CTLQueryInfo::ResolveColumns(SelectItem* item) {
    if (!item) return;
    // Entering this query means that a search reaching back into it through a source answers
    // empty.
    PathGuard guard(this, Walk::Resolve);
    auto* field = dynamic_cast<SelectItemField*>(item);

    if (item->Kind == SELECT_ITEM_FIELD && field) {
        const CString table = field->GetSrcTable();
        const CString column = field->GetSrcField();

        if (!table.IsEmpty() && !column.IsEmpty()) {
            // "table.*" gets only a resolved table (the source's destination name) and its text.
            // It returns before the schema is set and before any children are visited.
            if (column == kStar) {
                if (CTLSourceInfo* source = FindSource(table)) field->SetResolvedTable(source->GetName());
                field->Text = column;
                return;
            }
            // A column that is an output of a source query resolves there; only the schema is
            // added.
            if (ResolveThroughQuery(field, FindSource(table)) == 1) {
                field->SetSchema(SchemaText());
                return;
            }
            CTLObjectInfo* source = FindSource(table);
            bool fromNestedAlias = false;
            // A qualifier that is not a source may be an alias in a nested query. The query
            // holding that alias then stands as the source, and the column is searched
            // unqualified.
            if (!source) {
                CTLQueryInfo* holder = nullptr;
                if (FindFieldInNestedQueries(this, table, CString(), &holder) && holder) {
                    source = holder;
                    fromNestedAlias = true;
                }
            }
            // Clearing Checked makes FindSourceFieldOnce search a query source through
            // GetFieldBySrcName rather than its references. After a successful resolution the flag
            // is set back to 1.
            if (source) source->SetChecked(0);

            CTLObjectInfo* found =
                fromNestedAlias ? FindSourceField(CString(), column) : FindSourceField(table, column);
            if (!found) {
                // Known only as an alias of a query this one reads: that
                // query stands in the column's place.
                CTLQueryInfo* holder = nullptr;
                if (!FindFieldInNestedQueries(this, CString(), column, &holder) || !holder) {
                    SetCorrect(TYPEERR_QUERY_SOURCE_MISSING);
                    return;
                }
                found = holder;
            }
            // Dependent marks a column whose answer is a query alias. Without a source only the
            // field name is filled in.
            if (found->GetIsAlias() == 1) field->Dependent = 1;
            field->SetResolvedField(found->GetName());
            if (!source) return;
            field->SetResolvedTable(source->GetName());
            field->SetSchema(SchemaText());
            source->SetChecked(1);
        } else if (column.IsEmpty() && !table.IsEmpty()) {
            // With a qualifier and no column, the qualifier must name a source; otherwise the
            // error code is set.
            CTLSourceInfo* source = FindSource(table);
            if (!source) {
                SetCorrect(TYPEERR_QUERY_SOURCE_MISSING);
                return;
            }
            source->SetChecked(0);
            field->SetResolvedTable(source->GetName());
            field->SetSchema(SchemaText());
            source->SetChecked(1);
        } else if (!column.IsEmpty() && table.IsEmpty()) {
            // Looked up before the engine branch, so the error code can be set even when a source
            // query answers below.
            CTLSourceFildInfo* found = FindSourceField(CString(), column);
            // Engine 9 is one of the enumeration's engines this system does
            // not build; its queries are treated like those of SQL Server.
            const DBTypes type = GetDBType();
            // Outside SQL Server and engine 9, a column that is not a column of the source list is
            // first looked for in the select lists of source queries. The answer is the output's
            // alias, otherwise its source field.
            if (column != kStar && IsColumnOfSourceList(field) == 0 && type != DB_MSSQL && type != 9) {
                for (const auto& [srcName, id] : Sources) {
                    auto* query = dynamic_cast<CTLQueryInfo*>(FindSource(srcName));
                    if (!query) continue;
                    SelectItemField* output = nullptr;
                    if (!SearchSelectListOf(query, field, output, 1, 0).IsEmpty() && output) {
                        field->SetResolvedTable(query->GetSrcName());
                        field->SetResolvedField(output->GetAlias().IsEmpty() ? output->GetSrcField()
                                                                             : output->GetAlias());
                        return;
                    }
                }
            }
            // Not found: the column is kept as written, with the table alias or else the (empty)
            // qualifier. Found without a table alias: the source field is rewritten to the found
            // field's name, naming mode applied.
            if (!found) {
                field->SetResolvedField(column);
                field->SetResolvedTable(field->GetTableAlias().IsEmpty() ? table : field->GetTableAlias());
            } else if (field->GetTableAlias().IsEmpty()) {
                const CString name = found->GetName();
                field->SetSrcField(name);
                field->SetResolvedField(name);
                field->SetResolvedTable(table);
            } else {
                field->SetResolvedField(column);
                field->SetResolvedTable(field->GetTableAlias());
            }
        }
    } else if (item->Kind == SELECT_ITEM_CHECKED_FIELD && field) {
        // A checked-field item whose check field exists in the sources, and which has both
        // children and a table alias, loses its children, so nothing below is visited for it.
        if (HasSourceColumn(field->GetCheckField()) && !item->Items.empty() &&
            !field->GetTableAlias().IsEmpty())
            item->Items.clear();
    }

    if (!item->Items.empty()) ResolveItemList(item->Items);
}

int CTLQueryInfo::ResolveThroughQuery(SelectItemField* item, CTLSourceInfo* source) {
    // 0 when the item is a column of the source list, which is resolved as a table column instead.
    if (!item || IsColumnOfSourceList(item) == 1) return 0;
    // The given source is tried first when it is a query, then every query source in map order;
    // the first output found wins.
    if (auto* query = dynamic_cast<CTLQueryInfo*>(source)) {
        SelectItemField* found = nullptr;
        if (!SearchSelectListOf(query, item, found, 1, 0).IsEmpty() && found) {
            item->SetResolvedTable(query->GetSrcName());
            item->SetResolvedField(OutputNameOf(*found));
            return 1;
        }
    }
    for (const auto& [srcName, id] : Sources) {
        auto* query = dynamic_cast<CTLQueryInfo*>(FindSource(srcName));
        if (!query) continue;
        SelectItemField* found = nullptr;
        if (!SearchSelectListOf(query, item, found, 1, 0).IsEmpty() && found) {
            item->SetResolvedTable(query->GetSrcName());
            item->SetResolvedField(OutputNameOf(*found));
            return 1;
        }
    }
    return 0;
}

int CTLQueryInfo::IsColumnOfSourceList(SelectItemField* item) {
    if (!item) return 0;
    // Searches by qualifier never resolve what they find, so they cannot
    // lead into another query and need no guard.
    SelectItemField* found = nullptr;
    // A search by qualifier into the whole source list (byColumn 0, intoAll 1) gives the matched
    // qualifier.
    const CString match = ResolveColumnSourceInList(Clauses[SourceClause], item, found, 0, 1);
    if (match.IsEmpty() || Sources.IsEmpty()) return 0;
    CTLSourceInfo* source = FindSource(match);
    // 1 only when that source has the item's qualifier as its source name and holds the column: as
    // a table field, or for a query, in its select list or as an alias with that source name.
    if (auto* table = dynamic_cast<CTLTableInfo*>(source)) {
        if (Same(item->GetSrcTable(), table->GetSrcName()) && table->GetFieldBySrcName(item->GetSrcField()))
            return 1;
    } else if (auto* query = dynamic_cast<CTLQueryInfo*>(source)) {
        if (Same(item->GetSrcTable(), query->GetSrcName())) {
            if (!query->ResolveColumnSourceInList(query->Clauses[SelectClause], item, found, 0, 0).IsEmpty())
                return 1;
            for (const auto& [key, alias] : query->Aliases)
                if (alias && Same(alias->GetSrcName(), item->GetSrcField())) return 1;
        }
    }
    return 0;
}

CString CTLQueryInfo::ResolveColumnSourceInList(SelectItemList& list, SelectItemField* reference,
                                                SelectItemField*& found, int byColumn, int intoAll) {
    // The first item giving non-empty text ends the search. found can be set by an earlier item
    // even when the text comes later.
    for (size_t i = 0; i < list.size(); ++i) {
        CString result = ResolveColumnSource(list[i].get(), reference, found, byColumn, intoAll);
        if (!result.IsEmpty()) return result;
    }
    return CString();
}

CString CTLQueryInfo::ResolveColumnSource(SelectItem* item, SelectItemField* reference,
                                          SelectItemField*& found, int byColumn, int intoAll) {
    // byColumn 1 matches by column. byColumn 0 matches only the qualifier and returns it.
    if (!item || !reference) return CString();
    const CString refTable = reference->GetSrcTable();
    const CString refColumn = reference->GetSrcField();
    CString result;

    auto* field = dynamic_cast<SelectItemField*>(item);
    if (item->Kind == SELECT_ITEM_FIELD && field) {
        if (byColumn == 1 && !refColumn.IsEmpty()) {
            // A star item stands for the outputs of this query's source queries, so those select
            // lists are searched with a probe that carries only the column.
            if (field->GetSrcField() == kStar) {
                for (const auto& [srcName, id] : Sources) {
                    auto* query = dynamic_cast<CTLQueryInfo*>(FindSource(srcName));
                    if (!query) continue;
                    SelectItemField probe;
                    probe.SetSrcField(refColumn);
                    SelectItemField* found2 = nullptr;
                    CString inner = SearchSelectListOf(query, &probe, found2, 1, 0);
                    if (!inner.IsEmpty()) {
                        found = found2;
                        return inner;
                    }
                }
            }
            // Three cases. An unqualified reference matches by column and returns the column. A
            // qualified reference matching table and column returns the table. A qualified
            // reference matching only the column still matches and returns the column. Example:
            // "o.id" against item "c.id" returns "id".
            if (refTable.IsEmpty() && Same(field->GetSrcField(), refColumn)) {
                found = field;
                result = refColumn;
            } else if (!refTable.IsEmpty() && Same(field->GetSrcTable(), refTable) &&
                       Same(field->GetSrcField(), refColumn)) {
                found = field;
                result = refTable;
            } else if (Same(field->GetSrcField(), refColumn)) {
                found = field;
                result = refColumn;
            }
        } else if (Same(field->GetSrcTable(), refTable)) {
            return refTable;
        }
    }

    // The match is resolved before returning, which can lead into other queries under their
    // guards.
    if (found) ResolveColumns(found);
    if (!result.IsEmpty()) return result;
    // Unless intoAll is set, not-searched and subquery items stop the descent, except those whose
    // Name is the alias marker.
    if (intoAll == 0 && (item->Kind == SELECT_ITEM_NOT_SEARCHED || item->Kind == SELECT_ITEM_SUBQUERY) &&
        item->Name != kAliasMarker)
        return CString();
    if (!item->Items.empty())
        return ResolveColumnSourceInList(item->Items, reference, found, byColumn, intoAll);
    return CString();
}
