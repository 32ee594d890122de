// CTLDatabaseInfo: options, selection hand-off to the tables, cloning,
// configuration from a stored customization and persistence of a structure
// with its tables and queries.
#include "CTLDatabaseInfo.h"

#include "CTLClassFactory.h"
#include "CTLQueryInfo.h"
#include "CTLSerializer.h"
#include "CTLTableInfo.h"
#include "ChildSections.h"
#include "ObjectLookup.h"

using namespace tl::lookup;
using namespace tl::sections;

namespace {

// Raises a flag for the lifetime of the guard, so an exception thrown while
// a change is passed down cannot leave the callbacks suppressed for good.
class FlagGuard {
public:
    explicit FlagGuard(int& flag) : m_flag(flag) { m_flag = 1; }
    ~FlagGuard() { m_flag = 0; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    int& m_flag;
};

} // namespace

CTLDatabaseInfo::CTLDatabaseInfo() = default;

// Copies the base (same ID), the options and texts, OutputFolder and Functions; SchemaName and
// OperationKind keep this object's defaults.
CTLDatabaseInfo::CTLDatabaseInfo(const CTLDatabaseInfo& other, int selectedOnly) : CTLObjectInfo(other) {
    CopyOptionsFrom(other);
    OutputFolder = other.OutputFolder;
    Functions = other.Functions;
    for (const auto& table : other.Tables) {
        // Null entries are dropped. With selectedOnly, an unselected child is left out together
        // with everything under it.
        if (!table || (selectedOnly && !table->GetSelected())) continue;
        // The clone gets the same selectedOnly, so each table filters its own children in turn.
        // AddTable then points the clone at this description instead of at the source one.
        AddTable(std::unique_ptr<CTLTableInfo>(table->Clone(selectedOnly)));
    }
    for (const auto& query : other.Queries) {
        if (!query || (selectedOnly && !query->GetSelected())) continue;
        AddQuery(std::unique_ptr<CTLQueryInfo>(query->Clone(selectedOnly)));
    }
}

CTLDatabaseInfo::~CTLDatabaseInfo() = default;

// Plain member-wise copy of the options and of GarbageSymbols, GarbageReplace and Version. It
// touches no table, so unlike SetOverwriteDatabase it does not push OverwriteDatabase down.
void CTLDatabaseInfo::CopyOptionsFrom(const CTLDatabaseInfo& other) {
    OverwriteDatabase = other.OverwriteDatabase;
    OverwriteTables = other.OverwriteTables;
    AutoStructureUpdate = other.AutoStructureUpdate;
    HandleSelectedObjects = other.HandleSelectedObjects;
    CreateLogsEnabled = other.CreateLogsEnabled;
    CreateDiff = other.CreateDiff;
    CreateUndiff = other.CreateUndiff;
    BulkInsert = other.BulkInsert;
    Quant = other.Quant;
    ChunkTable = other.ChunkTable;
    CloseExistingConnections = other.CloseExistingConnections;
    CaseState = other.CaseState;
    MaxThreads = other.MaxThreads;
    MaxQuant = other.MaxQuant;
    MaxBulk = other.MaxBulk;
    ThreadsCount = other.ThreadsCount;
    ChunkSizeMax = other.ChunkSizeMax;
    WithTriggers = other.WithTriggers;
    WithBidirectional = other.WithBidirectional;
    UseHistoryCopyData = other.UseHistoryCopyData;
    UseTriggersOnlyMaster = other.UseTriggersOnlyMaster;
    BidirectionalSync = other.BidirectionalSync;
    CleanHistoryAfterUse = other.CleanHistoryAfterUse;
    GarbageSymbols = other.GarbageSymbols;
    GarbageReplace = other.GarbageReplace;
    Version = other.Version;
}

void CTLDatabaseInfo::AddTable(std::unique_ptr<CTLTableInfo> table) {
    if (!table) return;
    // Setting the back-pointer before storing means every table in Tables already names this
    // description as its database.
    table->SetDatabase(this);
    Tables.push_back(std::move(table));
}

void CTLDatabaseInfo::AdoptQuery(CTLQueryInfo& query) {
    query.SetDatabase(this);
    // Null union members, and members without a query, are passed over.
    for (const auto& member : query.Unions)
        if (member && member->Query) member->Query->SetDatabase(this);
}

void CTLDatabaseInfo::AddQuery(std::unique_ptr<CTLQueryInfo> query) {
    if (!query) return;
    AdoptQuery(*query);
    Queries.push_back(std::move(query));
}

bool CTLDatabaseInfo::operator==(CTLObjectInfo&) {
    return true;
}

bool CTLDatabaseInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

// Base answers: not thread safe, no bidirectional sync, no triggers.
bool CTLDatabaseInfo::GetIsEngineThreadSafe() {
    return false;
}

int CTLDatabaseInfo::GetHaveBidirectional() {
    return 0;
}

int CTLDatabaseInfo::GetHaveTriggers() {
    return 0;
}

// ---------------------------------------------------------------------------
// Lookups

CTLTableInfo* CTLDatabaseInfo::GetTableByID(const CString& id) const {
    return FindNoCase(Tables, id, ByID);
}

CTLTableInfo* CTLDatabaseInfo::GetTableByName(const CString& name) const {
    return FindNoCase(Tables, name, ByName);
}

CTLTableInfo* CTLDatabaseInfo::GetTableBySrcName(const CString& srcName) const {
    return FindNoCase(Tables, srcName, BySrcName);
}

CTLQueryInfo* CTLDatabaseInfo::GetQueryByID(const CString& id) const {
    return FindNoCase(Queries, id, ByID);
}

CTLQueryInfo* CTLDatabaseInfo::GetQueryBySrcName(const CString& srcName) const {
    return FindNoCase(Queries, srcName, BySrcName);
}

// ---------------------------------------------------------------------------
// Selection and options

void CTLDatabaseInfo::SetSelected(int selected) {
    // Returning on an unchanged value avoids walking every table for nothing.
    if (selected == GetSelected()) return;
    // Each table's own change would otherwise call UpdateSelection mid-loop and recompute Selected
    // from a half-updated list.
    FlagGuard guard(InUpdate);
    for (const auto& table : Tables)
        if (table) table->SetSelected(selected);
    // The base selection is set only after all tables agree with it.
    CTLObjectInfo::SetSelected(selected);
}

void CTLDatabaseInfo::UpdateSelection() {
    if (InUpdate == 1) return;
    // Selected is written directly rather than through SetSelected, which would push the result
    // back down to every table. With no tables, or only null ones, the result is 0.
    Selected = 0;
    for (const auto& table : Tables)
        if (table && table->GetSelected()) {
            Selected = 1;
            break;
        }
}

void CTLDatabaseInfo::SetOverwriteDatabase(int value) {
    // Only a change from off to on reaches the tables. Setting it on when it is already on leaves
    // tables the user has since switched off unchanged.
    if (value && !OverwriteDatabase) {
        FlagGuard guard(InUpdate);
        for (const auto& table : Tables)
            if (table) table->SetOverwriteTable(value);
    }
    OverwriteDatabase = value;
}

void CTLDatabaseInfo::SetCopyStateAll(int state) {
    for (const auto& table : Tables)
        if (table) table->SetCopyState(state);
}

void CTLDatabaseInfo::LinkAllFields() {
    for (const auto& table : Tables)
        if (table) table->LinkIndexAndForeignKeyFields();
}

void CTLDatabaseInfo::Configure(CTLDatabaseInfo* other, DBTypes dbType) {
    if (!other) return;
    // Options are taken first, so the AutoStructureUpdate and OverwriteTables read below are the
    // stored ones.
    CopyOptionsFrom(*other);

    // A query the stored structure does not know is never taken over
    // silently, whatever AutoStructureUpdate says.
    for (const auto& query : Queries) {
        if (!query) continue;
        // This query's GetName is matched against the stored queries' source names.
        if (CTLQueryInfo* stored = other->GetQueryBySrcName(query->GetName()))
            query->ConfigureFrom(stored);
        else
            query->SetSelected(0);
    }

    // Queries are already handled at this point, so an empty table list still gets the options and
    // the query settings.
    if (Tables.empty()) return;
    int anyCopyData = 0;
    int anyCopyStructure = 0;
    // Only selected stored tables count. For example, with stored A selected with data only and B
    // unselected with structure only, anyCopyData is 1 and anyCopyStructure is 0.
    for (const auto& stored : other->Tables) {
        if (!stored || !stored->GetSelected()) continue;
        if (stored->GetCopyData()) anyCopyData = 1;
        if (stored->GetCopyStructure()) anyCopyStructure = 1;
    }
    for (const auto& table : Tables) {
        if (!table) continue;
        // A table found by source name takes that stored table's own settings, and none of the
        // defaults below apply to it.
        if (CTLTableInfo* stored = other->GetTableBySrcName(table->GetSrcName())) {
            table->Configure(stored, dbType);
            continue;
        }
        // A table new in the database takes part only when the structure is
        // to be updated automatically, and then copies as the stored tables do.
        table->SetSelected(AutoStructureUpdate);
        if (AutoStructureUpdate) {
            // Continuing the example, a new table C would copy data but not structure.
            table->SetCopyData(anyCopyData);
            table->SetCopyStructure(anyCopyStructure);
        }
        // A new table is marked to overwrite only when both options are on; an existing true value
        // is left as is.
        if (OverwriteTables && AutoStructureUpdate && !table->GetOverwriteTable())
            table->SetOverwriteTable(1);
    }
}

// ---------------------------------------------------------------------------
// Persistence

void CTLDatabaseInfo::Serialize(CTLSerializer* serializer) {
    // The base object's data is written before this object's sections, in the same order in which
    // UnSerialize reads them back. A key renamed here must also be renamed there.
    CTLObjectInfo::Serialize(serializer);

    serializer->OpenSection(u"Options", 0);
    serializer->WriteInt(u"OverwriteDatabase", OverwriteDatabase);
    serializer->WriteInt(u"CloseExistingConnections", CloseExistingConnections);
    serializer->WriteInt(u"OverwriteTables", OverwriteTables);
    serializer->WriteInt(u"AutoStructureUpdate", AutoStructureUpdate);
    serializer->WriteInt(u"CreateLogsEnabled", CreateLogsEnabled);
    serializer->WriteInt(u"CreateDiff", CreateDiff);
    serializer->WriteInt(u"CreateUndiff", CreateUndiff);
    serializer->WriteInt(u"BulkInsert", BulkInsert);
    serializer->WriteInt(u"Quant", Quant);
    serializer->WriteInt(u"CaseState", CaseState);
    serializer->WriteInt(u"MaxThreads", MaxThreads);
    serializer->WriteInt(u"MaxQuant", MaxQuant);
    serializer->WriteInt(u"MaxBulk", MaxBulk);
    serializer->WriteInt(u"UseHistoryCopyData", UseHistoryCopyData);
    serializer->WriteInt(u"UseTriggersOnlyMaster", UseTriggersOnlyMaster);
    serializer->WriteInt(u"BidirectionalSync", BidirectionalSync);
    serializer->WriteInt(u"CleanHistoryAfterUse", CleanHistoryAfterUse);
    serializer->WriteInt(u"WithTriggers", WithTriggers);
    serializer->WriteInt(u"WithBidirectional", WithBidirectional);
    serializer->WriteInt(u"HandleSelectedObjects", HandleSelectedObjects);
    serializer->WriteInt(u"ThreadsCount", ThreadsCount);
    serializer->WriteInt(u"ChunkTable", ChunkTable);
    serializer->WriteInt(u"ChunkSizeMax", ChunkSizeMax);
    serializer->CloseSection();

    serializer->OpenSection(u"Common", 0);
    serializer->WriteString(u"GarbageSymbols", GarbageSymbols, 0);
    serializer->WriteString(u"GarbageReplace", GarbageReplace, 0);
    serializer->WriteString(u"Version", Version, 0);
    serializer->WriteString(u"SchemaName", SchemaName, 0);
    serializer->CloseSection();

    WriteSection(serializer, u"Queries", u"Query%d", Queries,
                 [serializer](CTLQueryInfo& query) { query.SerializeQuery(serializer, 0); });
    WriteSection(serializer, u"Tables", u"Table%d", Tables,
                 [serializer](CTLTableInfo& table) { table.Serialize(serializer); });
}

void CTLDatabaseInfo::UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) {
    // The base is read first, as in Serialize.
    CTLObjectInfo::UnSerialize(serializer, factory);

    // Missing keys read differently from a new description's values: a stored
    // structure without them predates the options and gets the old behaviour.
    serializer->OpenSection(u"Options", 0);
    OverwriteDatabase = serializer->ReadInt(u"OverwriteDatabase", 1);
    CloseExistingConnections = serializer->ReadInt(u"CloseExistingConnections", 0);
    OverwriteTables = serializer->ReadInt(u"OverwriteTables", 0);
    AutoStructureUpdate = serializer->ReadInt(u"AutoStructureUpdate", 1);
    CreateLogsEnabled = serializer->ReadInt(u"CreateLogsEnabled", 0);
    CreateDiff = serializer->ReadInt(u"CreateDiff", 0);
    CreateUndiff = serializer->ReadInt(u"CreateUndiff", 0);
    BulkInsert = serializer->ReadInt(u"BulkInsert", 0);
    Quant = serializer->ReadInt(u"Quant", 0);
    // The narrowing casts wrap values out of range. For example, a stored MaxThreads of 300
    // becomes 44.
    CaseState = static_cast<int16_t>(serializer->ReadInt(u"CaseState", 0));
    MaxThreads = static_cast<uint8_t>(serializer->ReadInt(u"MaxThreads", 1));
    MaxQuant = serializer->ReadInt(u"MaxQuant", 1);
    MaxBulk = serializer->ReadInt(u"MaxBulk", 1);
    UseHistoryCopyData = serializer->ReadInt(u"UseHistoryCopyData", 0);
    UseTriggersOnlyMaster = serializer->ReadInt(u"UseTriggersOnlyMaster", 0);
    BidirectionalSync = serializer->ReadInt(u"BidirectionalSync", 0);
    CleanHistoryAfterUse = serializer->ReadInt(u"CleanHistoryAfterUse", 0);
    WithTriggers = serializer->ReadInt(u"WithTriggers", 0);
    WithBidirectional = serializer->ReadInt(u"WithBidirectional", 0);
    HandleSelectedObjects = serializer->ReadInt(u"HandleSelectedObjects", 0);
    ThreadsCount = serializer->ReadInt(u"ThreadsCount", 1);
    ChunkTable = serializer->ReadInt(u"ChunkTable", 1);
    ChunkSizeMax = serializer->ReadInt(u"ChunkSizeMax", 200000);
    serializer->CloseSection();

    serializer->OpenSection(u"Common", 0);
    GarbageSymbols = serializer->ReadString(u"GarbageSymbols", CString(), 0);
    GarbageReplace = serializer->ReadString(u"GarbageReplace", CString(), 0);
    Version = serializer->ReadString(u"Version", CString(), 0);
    SchemaName = serializer->ReadString(u"SchemaName", CString(), 0);
    serializer->CloseSection();

    // The engine type is read once, so the factory builds this engine's own table and query
    // classes.
    const DBTypes type = GetDBType();

    // Each list is emptied once its section is found, so a description read
    // into twice holds only what was stored, not also what it held before.
    const auto read = [&](CTLObjectInfo& child) { child.UnSerialize(serializer, factory); };
    serializer->OpenSection(u"Queries", 0);
    // Any query pointers obtained earlier are destroyed here.
    Queries.clear();
    ReadEach(
        serializer, [&] { return factory ? factory->CreateQueryInfo(type) : nullptr; }, read,
        [this](std::unique_ptr<CTLQueryInfo> query) { AddQuery(std::move(query)); });
    serializer->CloseSection();

    serializer->OpenSection(u"Tables", 0);
    Tables.clear();
    ReadEach(
        serializer, [&] { return factory ? factory->CreateTableInfo(type) : nullptr; }, read,
        [this](std::unique_ptr<CTLTableInfo> table) { AddTable(std::move(table)); });
    serializer->CloseSection();
}
