// The MS Access table (see CTLAccessTable.h).
#include "CTLAccessTable.h"

#include "AccessCatalog.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableSet.h"
#include "ado/AdoRecordset.h"

namespace {

template <class List> auto* At(List& list, int position) {
    if (position < 0 || position >= static_cast<int>(list.size()))
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    return list[position].get();
}

template <class List, class NameOf> int PositionOf(const List& list, const CString& name, NameOf nameOf) {
    for (size_t i = 0; i < list.size(); ++i)
        if (nameOf(*list[i]).CompareNoCase(name) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

CTLAccessTable::~CTLAccessTable() = default;

void CTLAccessTable::RequireBound() const {
    if (!Set || !Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
}

CTLDatabaseConnection* CTLAccessTable::GetDatabaseConnection() {
    return Connection;
}

CTLTableSet* CTLAccessTable::GetTableSet() {
    return Set;
}

void CTLAccessTable::Create(CTLAccessTableSet* set, const CString& name, int namesOnly) {
    // Everything is rebound from the given set. If the name is missing from the catalog, Create
    // throws after the old wrappers, definition link error and read cache have already been
    // dropped, so the object is left with empty lists.
    if (!set) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    // The connection comes from the set, so the table and its set always work on the same
    // database.
    Connection = set->GetAccessConnection();
    Set = set;
    CString tableName = name;
    // This is the same replacement MoveTo makes, so "a.b" binds to the catalog entry "a_b".
    tableName.Replace(u'.', u'_');
    Name = tableName;
    // Only this table's hold on the cache is released. Recordsets still holding the old cache keep
    // it, and the next recordset makes a new one.
    ReadCache.reset();
    Fields.clear();
    Indexes.clear();
    ForeignKeys.clear();
    LinkError.Empty();
    const jet::ado::CatalogTable* table = set->FindTable(Name);
    if (!table) {
        // The snapshot may predate a change made elsewhere on the connection.
        set->Refresh();
        table = set->FindTable(Name);
    }
    // The lambda throws an AdoError inside RunEngineCall, so an unknown name reaches the caller
    // through the same conversion as any other engine failure.
    if (!table)
        accesscatalog::RunEngineCall(
            [&]() -> int { throw jet::ado::AdoError(jet::ado::ErrorCode::UnknownTable, Name.ToUtf8()); });
    // Type and Definition are read even when namesOnly is set, so IsLinked works on a names-only
    // binding. GetDatabaseInfo relies on this to skip links without probing them.
    Type = CString::FromUtf8(table->type, true);
    Definition = accesscatalog::ReadTableDefinition(*table);
    if (namesOnly) return;
    // A link that cannot be read leaves the three lists empty but keeps LinkError for
    // GetLinkError. The box is shown and Create returns without throwing.
    if (IsLinked() && !ProbeLink()) {
        CTLAccessException::FromEngineError(LinkError).DoMessageBox(nullptr);
        return;
    }
    // Complex columns are marked in Definition before any wrapper is built from it, so the field
    // wrappers are made from the marked columns.
    accesscatalog::MarkComplexColumns(Definition, Connection->GetAdoConnection());
    CreateQueryFields();
    CreateQueryIndexes();
    CreateQueryForeign();
}

int CTLAccessTable::IsLinked() const {
    return Type.CompareNoCase(u"LINK") == 0 || Type.CompareNoCase(u"PASS-THROUGH") == 0;
}

bool CTLAccessTable::ProbeLink() {
    // Each "]" is doubled so the whole name stays inside the bracket quoting; "a]b" becomes
    // "[a]]b]". Opening the recordset makes the engine reach the link's source, and the count
    // itself is never read.
    CString bracketed = Name;
    bracketed.Replace(u"]", u"]]");
    const std::string sql = "select count(*) from [" + bracketed.ToUtf8() + "]";
    try {
        jet::ado::Recordset probe;
        probe.open(sql, Connection->GetAdoConnection(), jet::ado::CursorType::Keyset,
                   jet::ado::LockType::Optimistic, jet::ado::kCommandText);
        if (probe.state() == jet::ado::ObjectState::Open) probe.close();
        return true;
    } catch (const jet::ado::AdoError& e) {
        LinkError = CString::FromUtf8(e.description(), true);
    } catch (const std::exception& e) {
        LinkError = CString::FromUtf8(e.what(), true);
    }
    return false;
}

void CTLAccessTable::CreateQueryFields() {
    // One wrapper is made per catalog column, in catalog order, so positions in Fields follow
    // Definition.Columns.
    for (const AccessColumnDefinition& column : Definition.Columns) {
        auto field = std::make_unique<CTLAccessField>();
        field->Create(this, column);
        Fields.push_back(std::move(field));
    }
}

void CTLAccessTable::CreateQueryIndexes() {
    for (const AccessIndexDefinition& index : Definition.Indexes) {
        auto wrapper = std::make_unique<CTLAccessIndex>();
        wrapper->Create(this, index);
        Indexes.push_back(std::move(wrapper));
    }
}

void CTLAccessTable::CreateQueryForeign() {
    for (const AccessKeyDefinition& key : Definition.Keys) {
        // Keys that are not foreign, or whose related table is this one (case ignored), are
        // skipped. Positions in ForeignKeys therefore need not match positions in Definition.Keys.
        if (key.Type != ACCESS_KEY_FOREIGN || key.RelatedTable.CompareNoCase(Name) == 0) continue;
        auto wrapper = std::make_unique<CTLAccessForeignKey>();
        wrapper->Create(this, key);
        ForeignKeys.push_back(std::move(wrapper));
    }
}

// GetFieldName is read from each wrapper, and the first case-insensitive match wins.
int CTLAccessTable::GetFieldIndexByName(const CString& name) {
    return PositionOf(Fields, name, [](CTLAccessField& f) { return f.GetFieldName(); });
}

int CTLAccessTable::GetIndexIndexByName(const CString& name) {
    return PositionOf(Indexes, name, [](CTLAccessIndex& i) { return i.GetIndexName(); });
}

CTLField* CTLAccessTable::GetField(int position) {
    return At(Fields, position);
}

CTLIndex* CTLAccessTable::GetIndex(int position) {
    return At(Indexes, position);
}

CTLForeignKey* CTLAccessTable::GetForeignKey(int position) {
    return At(ForeignKeys, position);
}

// Each wrapper's description is copied, so the result does not change when a later Create replaces
// the wrappers.
CTLTableInfo* CTLAccessTable::GetTableInfo() {
    // The previous description goes only once the new one is made, so the
    // two are never the same object.
    auto info = std::make_unique<CTLAccessTableInfo>();
    info->SetName(Name);
    info->SetSrcName(Name);
    for (const auto& field : Fields)
        info->AddField(
            std::make_unique<CTLAccessFieldInfo>(*dynamic_cast<CTLAccessFieldInfo*>(field->GetFieldInfo())));
    for (const auto& index : Indexes)
        info->AddIndex(
            std::make_unique<CTLAccessIndexInfo>(*dynamic_cast<CTLAccessIndexInfo*>(index->GetIndexInfo())));
    for (const auto& key : ForeignKeys)
        info->AddForeignKey(std::make_unique<CTLAccessForeignKeyInfo>(
            *dynamic_cast<CTLAccessForeignKeyInfo*>(key->GetForeignKeyInfo())));
    // This is called only after every field, index and key has been added to the new description.
    info->LinkIndexAndForeignKeyFields();
    // Assigning destroys the previous description, and any pointer returned by the previous call
    // is then invalid.
    TableInfo = std::move(info);
    return TableInfo.get();
}

// RenameTable refreshes the set's snapshot, so Create finds the new name at once. The table is
// then rebound in full even if it was bound names-only before.
int CTLAccessTable::SetTableName(const CString& name) {
    RequireBound();
    Set->RenameTable(Name, name, 1);
    Create(Set, name, 0);
    return 1;
}

// The flag is unused. The description builds a one-table change, and only its first column is
// appended. Fields keeps its old wrappers until Create runs again.
int CTLAccessTable::AddFieldEx(CTLFieldInfo* field, int) {
    if (!field) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    auto* access = dynamic_cast<CTLAccessFieldInfo*>(field);
    if (field->GetDBType() != DB_ACCESS || !access) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    AccessTableDefinition change;
    change.Name = Name;
    access->ADOXBuildFieldInfo(change);
    // Argument checks come before the binding check, so a null or foreign description reports its
    // own error even on an unbound table.
    RequireBound();
    accesscatalog::RunEngineCall([&] {
        jet::ado::Catalog::appendColumn(Connection->GetAdoConnection(), Name.ToUtf8(),
                                        accesscatalog::BuildCatalogColumn(change.Columns.front()));
    });
    Set->Refresh();
    return 1;
}

// A build that fails is an error here, not a silent success: the caller
// asked for this one index or key.
int CTLAccessTable::AddIndexEx(CTLIndexInfo* index, int) {
    if (!index) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    auto* access = dynamic_cast<CTLAccessIndexInfo*>(index);
    if (index->GetDBType() != DB_ACCESS || !access) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    AccessTableDefinition change;
    change.Name = Name;
    // Both a false build result and an empty index list are refused before the engine is touched.
    if (!access->ADOXBuildIndexInfo(change) || change.Indexes.empty())
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    RequireBound();
    accesscatalog::RunEngineCall([&] {
        jet::ado::Catalog::appendIndex(Connection->GetAdoConnection(), Name.ToUtf8(),
                                       accesscatalog::BuildCatalogIndex(change.Indexes.front()));
    });
    // The snapshot is refreshed so FindTable and later Create calls see the new index. The Indexes
    // list itself stays as it was.
    Set->Refresh();
    return 1;
}

int CTLAccessTable::AddForeignKeyEx(CTLForeignKeyInfo* key, int) {
    if (!key) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    auto* access = dynamic_cast<CTLAccessForeignKeyInfo*>(key);
    if (key->GetDBType() != DB_ACCESS || !access) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    AccessTableDefinition change;
    change.Name = Name;
    // Both a false build result and an empty key list are refused before the engine is touched.
    if (!access->ADOXBuildRelationInfo(change) || change.Keys.empty())
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    RequireBound();
    accesscatalog::RunEngineCall([&] {
        jet::ado::Catalog::appendKey(Connection->GetAdoConnection(), Name.ToUtf8(),
                                     accesscatalog::BuildCatalogKey(change.Keys.front()));
    });
    Set->Refresh();
    return 1;
}

// The name comes through At, so a position outside the list throws before anything is dropped.
int CTLAccessTable::RemoveField(int position, int flag) {
    return RemoveField(GetFieldName(position), flag);
}

// The column is dropped by name, the flag is unused, and the Fields wrappers stay until the next
// Create.
int CTLAccessTable::RemoveField(const CString& name, int) {
    RequireBound();
    accesscatalog::RunEngineCall(
        [&] { jet::ado::Catalog::dropColumn(Connection->GetAdoConnection(), Name.ToUtf8(), name.ToUtf8()); });
    Set->Refresh();
    return 1;
}

int CTLAccessTable::RemoveIndex(int position, int flag) {
    return RemoveIndex(GetIndexName(position), flag);
}

int CTLAccessTable::RemoveIndex(const CString& name, int) {
    RequireBound();
    accesscatalog::RunEngineCall(
        [&] { jet::ado::Catalog::dropIndex(Connection->GetAdoConnection(), Name.ToUtf8(), name.ToUtf8()); });
    Set->Refresh();
    return 1;
}

int CTLAccessTable::RemoveForeignKey(int position, int flag) {
    return RemoveForeignKey(GetForeignKeyName(position), flag);
}

int CTLAccessTable::RemoveForeignKey(const CString& name, int) {
    RequireBound();
    accesscatalog::RunEngineCall(
        [&] { jet::ado::Catalog::dropKey(Connection->GetAdoConnection(), Name.ToUtf8(), name.ToUtf8()); });
    Set->Refresh();
    return 1;
}
