// The MS Access table set and the structure walk of the connection (see
// CTLAccessTableSet.h and CTLAccessDatabaseConnection.h).
#include "CTLAccessTableSet.h"

#include "AccessCatalog.h"
#include "AccessFilter.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessQuery.h"
#include "CTLAccessTable.h"
#include "ado/AdoRecordset.h"

namespace {

// Only these three types are shown by the cursor, compared without regard to letter case.
bool IsCursorType(const std::string& type) {
    const CString t = CString::FromUtf8(type, true);
    return t.CompareNoCase(u"TABLE") == 0 || t.CompareNoCase(u"LINK") == 0 ||
           t.CompareNoCase(u"PASS-THROUGH") == 0;
}

AccessQueryDefinition QueryDefinition(const jet::ado::CatalogQuery& query) {
    AccessQueryDefinition definition;
    definition.Name = CString::FromUtf8(query.name, true);
    definition.CommandText = CString::FromUtf8(query.command.commandText, true);
    definition.ParameterCount = query.command.parameterCount;
    // A query the catalog reports an error for is still described, but marked unreadable.
    definition.Readable = query.error.empty();
    return definition;
}

} // namespace

CTLAccessTableSet::CTLAccessTableSet() = default;
CTLAccessTableSet::~CTLAccessTableSet() = default;

void CTLAccessTableSet::Create(CTLAccessDatabaseConnection* connection) {
    if (!connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    Position = 0;
    Connection = connection;
    Refresh();
}

// The whole snapshot is replaced. Entries returned by FindTable before this call belong to the old
// snapshot and are freed with it.
void CTLAccessTableSet::Refresh() {
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    Catalog = accesscatalog::RunEngineCall(
        [this] { return std::make_unique<jet::ado::Catalog>(Connection->GetAdoConnection()); });
}

const jet::ado::Catalog& CTLAccessTableSet::RequireCatalog() {
    if (!Catalog) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    return *Catalog;
}

int CTLAccessTableSet::Count() {
    return static_cast<int>(RequireCatalog().tables().size());
}

// There is no bounds check here. MoveNext and MovePrev only pass positions from 0 to count-1.
bool CTLAccessTableSet::IsListed(int position) {
    return IsCursorType(RequireCatalog().tables()[position].type);
}

const jet::ado::CatalogTable* CTLAccessTableSet::FindTable(const CString& name) {
    return RequireCatalog().table(name.ToUtf8());
}

CTLDatabaseConnection* CTLAccessTableSet::GetDatabaseConnection() {
    return Connection;
}

CString CTLAccessTableSet::GetTableName() {
    if (Position < 0 || Position >= Count()) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    return CString::FromUtf8(RequireCatalog().tables()[Position].name, true);
}

int CTLAccessTableSet::GetEOF() {
    const int count = Count();
    // True after running off either end, because both MoveNext and MovePrev park Position at
    // count.
    return count == 0 || Position >= count;
}

int CTLAccessTableSet::MoveFirst() {
    // Starting at -1 lets MoveNext's pre-increment look at entry 0 first. With entries of types
    // [other, TABLE], the cursor lands on 1.
    Position = -1;
    return MoveNext();
}

int CTLAccessTableSet::MoveNext() {
    const int count = Count();
    for (;;) {
        // Unlisted entries are skipped. Running past the end parks Position at count, which GetEOF
        // reports, and returns 0.
        if (++Position >= count) {
            Position = count;
            return 0;
        }
        if (IsListed(Position)) return 1;
    }
}

int CTLAccessTableSet::MovePrev() {
    const int count = Count();
    for (;;) {
        if (--Position < 0) {
            // Running off the front also parks at count, not -1, so there is a single "no table"
            // state.
            Position = count;
            return 0;
        }
        if (IsListed(Position)) return 1;
    }
}

int CTLAccessTableSet::MoveTo(const CString& name) {
    if (name.IsEmpty()) return 0;
    CString wanted = name;
    wanted.Replace(u'.', u'_');
    MoveFirst();
    while (!GetEOF()) {
        if (GetTableName().CompareNoCase(wanted) == 0) return 1;
        MoveNext();
    }
    // On a miss the cursor ends on the first listed table, not at the end.
    MoveFirst();
    return 0;
}

int CTLAccessTableSet::AddTableEx(CTLTableInfo* table, int) {
    // A null description reports ACCESS_ERR_NO_FIELDS as well.
    if (!table || table->Fields.empty()) throw CTLAccessException(ACCESS_ERR_NO_FIELDS);
    auto* access = dynamic_cast<CTLAccessTableInfo*>(table);
    if (table->GetDBType() != DB_ACCESS || !access) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    // Every check and build before anything is made, so a refusal leaves
    // the database as it was.
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    const AccessTableDefinition definition = accesscatalog::BuildTableDefinition(*access);
    accesscatalog::RunEngineCall([&] {
        jet::ado::Catalog::appendTable(Connection->GetAdoConnection(),
                                       accesscatalog::BuildCatalogTable(definition));
    });
    Refresh();
    return 1;
}

int CTLAccessTableSet::RemoveTable(int flag) {
    return RemoveTable(GetTableName(), flag);
}

int CTLAccessTableSet::RemoveTable(const CString& name, int) {
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    accesscatalog::RunEngineCall(
        [&] { jet::ado::Catalog::dropTable(Connection->GetAdoConnection(), name.ToUtf8()); });
    Refresh();
    return 1;
}

// No Refresh follows, since deleting rows leaves the catalog unchanged.
int CTLAccessTableSet::TruncateTable(const CString& name) {
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    accesscatalog::RunEngineCall([&] {
        Connection->GetAdoConnection().execute((u"DELETE FROM " + BracketAccessName(name)).ToUtf8());
    });
    return 1;
}

int CTLAccessTableSet::RenameTable(const CString& newName, int flag) {
    return RenameTable(GetTableName(), newName, flag);
}

// The refresh lets CTLAccessTable::SetTableName find the new name when it rebinds.
int CTLAccessTableSet::RenameTable(const CString& name, const CString& newName, int) {
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    accesscatalog::RunEngineCall([&] {
        jet::ado::Catalog::renameTable(Connection->GetAdoConnection(), name.ToUtf8(), newName.ToUtf8());
    });
    Refresh();
    return 1;
}

// ---------------------------------------------------------------------------
// The structure walk of the connection.

CTLDatabaseInfo* CTLAccessDatabaseConnection::GetDatabaseInfo(int withQueries, int namesOnly) {
    // The old description is dropped first, so a throw during the walk leaves none. Pointers from
    // a previous call are invalid from here on.
    Structure.reset();
    auto structure = std::make_unique<CTLAccessDatabaseInfo>();
    structure->SetGarbageSymbols(GetSpecialSymbols());
    structure->SetGarbageReplace(u"_");
    CTLAccessTableSet set;
    set.Create(this);
    set.MoveFirst();
    static const CTLDatabaseConnectionInfo::TableMap kNoSelection;
    // An empty map selects every table; otherwise only names found as exact map keys are walked.
    const CTLDatabaseConnectionInfo::TableMap& selected =
        Settings ? Settings->GetSelectedTables() : kNoSelection;
    for (; !set.GetEOF(); set.MoveNext()) {
        const CString name = set.GetTableName();
        if (!selected.empty() && selected.find(name) == selected.end()) continue;
        CTLAccessTable table;
        // With UseLinkedTables every table is bound as asked, and links are probed. Otherwise a
        // names-only bind reads the type first, so a link is skipped without a probe, and a local
        // table is bound again in full unless namesOnly is set.
        if (UseLinkedTables) {
            table.Create(&set, name, namesOnly);
        } else {
            table.Create(&set, name, 1);
            if (table.IsLinked()) continue;
            if (!namesOnly) table.Create(&set, name, 0);
        }
        auto* description = dynamic_cast<CTLAccessTableInfo*>(table.GetTableInfo());
        // The description is copied because the local table, and with it its description, is
        // destroyed at the end of each pass.
        structure->AddTable(std::make_unique<CTLAccessTableInfo>(*description, 0));
    }
    // Foreign keys find the tables they refer to once every table is in.
    structure->LinkAllFields();
    if (!namesOnly && withQueries && ReadQueries) {
        // The set's snapshot was read at the start of this walk.
        const jet::ado::Catalog& catalog = set.GetCatalog();
        auto add = [&](CTLAccessQuery& query) {
            // Queries that take parameters, or that have no description, are left out of the
            // structure.
            if (query.GetCountParams() != 0 || !query.GetQueryInfo()) return;
            structure->AddQuery(std::unique_ptr<CTLQueryInfo>(query.GetQueryInfo()->Clone(0)));
        };
        for (const jet::ado::CatalogQuery& view : catalog.views()) {
            CTLAccessQuery query;
            query.Create(this, QueryDefinition(view));
            add(query);
        }
        for (const jet::ado::CatalogQuery& procedure : catalog.procedures()) {
            CTLAccessQuery query;
            query.CreateProcedure(this, QueryDefinition(procedure));
            add(query);
        }
    }
    // The description is kept by the connection, and the pointer returned stays valid until the
    // next call.
    Structure = std::move(structure);
    return Structure.get();
}
