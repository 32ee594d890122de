// Structure conversion on a small structure of each engine: both dispatch
// tables cell by cell, the history table's removal, what is carried from the
// destination, the index and key rules, the tidying of index columns and
// key pairs, the field left out with its index, key and reports, and the
// null-argument text.
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "ConvertTestSupport.h"

#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableInfo.h"
#include "CTesselConvertField.h"
#include "CTesselConvertForeignKey.h"
#include "CTesselConvertIndex.h"
#include "CTesselConvertTable.h"
#include "ConvertObjects.h"

#include <algorithm>
#include <functional>
#include <thread>

using namespace converttest;

namespace {

// The small structure: Customers (CustID, Region, Name) with a primary key
// on CustID and a two-column index; Orders (OrderID, CustID, Region, Note
// TEXT) with an index "Order Date" on Note and a two-pair key to Customers;
// two history tables whose names differ in case.
struct Fixture {
    // The IDs are taken when the source is built, and conversion keeps IDs, so tests find the same
    // tables and fields in any converted result with GetTableByID and compare columns and pairs
    // against these values.
    std::unique_ptr<CTLDatabaseInfo> database;
    CString customersID, ordersID, custID, regionID, nameID, orderID, orderCustID, orderRegionID, noteID;
};

// Builds a field with the class of the given kind, with the same name and source name, nullable 1.
// The raw pointer is read before the unique_ptr is moved into the table, because after the move
// the local may no longer hold it.
CTLFieldInfo* AddKindField(CTLTableInfo& table, DBTypes kind, const CString& name, const CString& type,
                       int length = 0) {
    std::unique_ptr<CTLFieldInfo> field(tessel_convert::NewFieldInfo(kind));
    field->SetName(name);
    field->SetSrcName(name);
    field->SetSQLType(type);
    field->SetSQLLength(length);
    field->SetNULLable(1);
    CTLFieldInfo* raw = field.get();
    table.AddField(std::move(field));
    return raw;
}

// Index columns are added in the order of fieldIDs, so Fields[1] of a two-column index is the
// second ID given. Primary and unique default to 0, so a plain index needs only a name and its
// columns.
CTLIndexInfo* AddKindIndex(CTLTableInfo& table, DBTypes kind, const CString& name, std::vector<CString> fieldIDs,
                       int primary = 0, int unique = 0) {
    std::unique_ptr<CTLIndexInfo> index(tessel_convert::NewIndexInfo(kind));
    index->SetName(name);
    index->SetSrcName(name);
    index->SetPrimaryKey(primary);
    index->SetUnique(unique);
    for (const CString& id : fieldIDs)
        index->Fields.emplace_back(tessel_convert::NewIndexField(kind, id, 1, 1, 0));
    CTLIndexInfo* raw = index.get();
    table.AddIndex(std::move(index));
    return raw;
}

// Each pair is (field ID in this table, referenced field ID in refTableID) and keeps its place.
// Every key made here cascades on delete, which the dispatch test checks survives conversion.
CTLForeignKeyInfo* AddKey(CTLTableInfo& table, DBTypes kind, const CString& name, const CString& refTableID,
                          std::vector<std::pair<CString, CString>> pairs) {
    std::unique_ptr<CTLForeignKeyInfo> key(tessel_convert::NewForeignKeyInfo(kind));
    key->SetName(name);
    key->SetSrcName(name);
    key->SetRefTableID(refTableID);
    key->SetActionDelete(FOREIGN_CASCADE);
    for (const auto& [id, refID] : pairs)
        key->Fields.emplace_back(tessel_convert::NewForeignKeyField(kind, id, refID));
    CTLForeignKeyInfo* raw = key.get();
    table.AddForeignKey(std::move(key));
    return raw;
}

CTLTableInfo* AddKindTable(CTLDatabaseInfo& database, DBTypes kind, const CString& name) {
    std::unique_ptr<CTLTableInfo> table(tessel_convert::NewTableInfo(kind));
    table->SetName(name);
    table->SetSrcName(name);
    CTLTableInfo* raw = table.get();
    database.AddTable(std::move(table));
    return raw;
}

// Type names follow the kind: INTEGER and TEXT for Access, INT and NVARCHAR otherwise. The tables
// go in as history_store, Customers, Order Details and HISTORY_STORE, so the history tables sit
// first and last. The spaces in "Order Details", "Order Date" and "Orders Customers" give the name
// rules something to change.
Fixture MakeFixture(DBTypes kind) {
    const bool access = kind == DB_ACCESS;
    const CString integer = access ? u"INTEGER" : u"INT";
    const CString text = access ? u"TEXT" : u"NVARCHAR";
    Fixture f;
    f.database.reset(tessel_convert::NewDatabaseInfo(kind));
    f.database->SetVersion(u"source version");
    f.database->SetGarbageSymbols(u"source symbols");
    // Only this lower-case history table is expected to be removed; its upper-case twin added last
    // must survive. A removal that ignored case would take both.
    AddKindTable(*f.database, kind, u"history_store");
    CTLTableInfo* customers = AddKindTable(*f.database, kind, u"Customers");
    CTLTableInfo* orders = AddKindTable(*f.database, kind, u"Order Details");
    AddKindTable(*f.database, kind, u"HISTORY_STORE");
    f.customersID = customers->GetID();
    f.ordersID = orders->GetID();
    f.custID = AddKindField(*customers, kind, u"CustID", integer)->GetID();
    f.regionID = AddKindField(*customers, kind, u"Region", integer)->GetID();
    f.nameID = AddKindField(*customers, kind, u"Name", text, 40)->GetID();
    AddKindIndex(*customers, kind, u"PrimaryKey", {f.custID}, 1, 1);
    AddKindIndex(*customers, kind, u"ByRegion", {f.custID, f.regionID}, 0, 1);
    f.orderID = AddKindField(*orders, kind, u"OrderID", integer)->GetID();
    f.orderCustID = AddKindField(*orders, kind, u"CustID", integer)->GetID();
    f.orderRegionID = AddKindField(*orders, kind, u"Region", integer)->GetID();
    f.noteID = AddKindField(*orders, kind, u"Note", text, 20)->GetID();
    AddKindIndex(*orders, kind, u"Order Date", {f.noteID});
    AddKey(*orders, kind, u"Orders Customers", f.customersID,
           {{f.orderCustID, f.custID}, {f.orderRegionID, f.regionID}});
    return f;
}

// Every text here differs from the source's, so each result shows which side a value came from.
// The destination has no tables unless a test adds one.
std::unique_ptr<CTLDatabaseInfo> Destination(DBTypes kind) {
    std::unique_ptr<CTLDatabaseInfo> destination(tessel_convert::NewDatabaseInfo(kind));
    destination->SetVersion(u"destination version");
    destination->SetGarbageSymbols(u"#!");
    destination->SetGarbageReplace(u"_");
    destination->SchemaName = u"sales";
    return destination;
}

class ConvertDatabase : public ConvertFixture {};

struct DatabaseCell {
    DBTypes from, to;
    DBTypes result;    // DB_NONE: nothing
    DBTypes tableKind; // kind of the result's tables and their children
    bool carried;      // destination's texts carried over
};

// There are nine cells, one for each (from, to) pair of the three kinds. carried is false only
// where from equals to. The database kind and the table kind can differ. From Access to DB_AZURE
// the result is DB_MSSQL throughout. From SQL Server to DB_AZURE the database is DB_AZURE but its
// tables are DB_MSSQL. From DB_AZURE to SQL Server it is the other way round.
const DatabaseCell kDatabaseCells[] = {
    {DB_ACCESS, DB_ACCESS, DB_ACCESS, DB_ACCESS, false}, {DB_ACCESS, DB_MSSQL, DB_MSSQL, DB_MSSQL, true},
    {DB_ACCESS, DB_AZURE, DB_MSSQL, DB_MSSQL, true},     {DB_MSSQL, DB_ACCESS, DB_ACCESS, DB_ACCESS, true},
    {DB_MSSQL, DB_MSSQL, DB_MSSQL, DB_MSSQL, false},     {DB_MSSQL, DB_AZURE, DB_AZURE, DB_MSSQL, true},
    {DB_AZURE, DB_ACCESS, DB_ACCESS, DB_ACCESS, true},   {DB_AZURE, DB_MSSQL, DB_MSSQL, DB_AZURE, true},
    {DB_AZURE, DB_AZURE, DB_AZURE, DB_AZURE, false},
};

TEST_F(ConvertDatabase, EveryCellOfTheStructureDispatch) {
    for (const DatabaseCell& cell : kDatabaseCells) {
        SCOPED_TRACE(std::to_string(cell.from) + " -> " + std::to_string(cell.to));
        Fixture f = MakeFixture(cell.from);
        auto destination = Destination(cell.to);
        // The destination gets its own history table in a third spelling, and it too must be gone
        // after conversion (destination->Tables is checked empty).
        AddKindTable(*destination, cell.to, u"History_Store");
        std::unique_ptr<CTLDatabaseInfo> result(
            CTesselConvertDatabase::Convert(f.database.get(), destination.get()));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetDBType(), cell.result);
        // The recorded version is the source's in every cell, whichever way the conversion goes.
        EXPECT_EQ(U8(CTesselConvertDatabase::GetRecordedVersion()), "source version");

        // The first history table went from both inputs; the second stays.
        ASSERT_EQ(f.database->Tables.size(), 3u);
        EXPECT_EQ(U8(f.database->Tables[2]->GetName()), "HISTORY_STORE");
        EXPECT_TRUE(destination->Tables.empty());
        ASSERT_EQ(result->Tables.size(), 3u);
        EXPECT_EQ(U8(result->Tables[2]->GetName()), "HISTORY_STORE");

        EXPECT_EQ(U8(result->GetGarbageSymbols()), cell.carried ? "#!" : "source symbols");
        EXPECT_EQ(U8(result->GetGarbageReplace()), cell.carried ? "_" : "");
        EXPECT_EQ(U8(result->GetSchemaName()), cell.carried ? "sales" : "");
        // The version is checked only for Access into a server: there the result takes the
        // destination's version. The other cells leave it unchecked.
        if (cell.from == DB_ACCESS && cell.to != DB_ACCESS) {
            EXPECT_EQ(U8(result->GetVersion()), "destination version");
        }

        CTLTableInfo* customers = result->GetTableByID(f.customersID);
        CTLTableInfo* orders = result->GetTableByID(f.ordersID);
        ASSERT_NE(customers, nullptr);
        ASSERT_NE(orders, nullptr);
        EXPECT_EQ(U8(orders->GetName()), "Order Details");
        // The kind must reach every level: each table, field, index, index column, key and key
        // pair of the result has the table kind of the cell, not necessarily the database's.
        for (CTLTableInfo* table : {customers, orders}) {
            EXPECT_EQ(table->GetDBType(), cell.tableKind);
            EXPECT_EQ(table->GetDatabase(), result.get());
            for (const auto& field : table->Fields)
                EXPECT_EQ(field->GetDBType(), cell.tableKind);
            for (const auto& index : table->Indexes) {
                EXPECT_EQ(index->GetDBType(), cell.tableKind);
                for (const auto& column : index->Fields)
                    EXPECT_EQ(column->GetDBType(), cell.tableKind);
            }
            for (const auto& key : table->ForeignKeys) {
                EXPECT_EQ(key->GetDBType(), cell.tableKind);
                for (const auto& pair : key->Fields)
                    EXPECT_EQ(pair->GetDBType(), cell.tableKind);
            }
        }
        ASSERT_EQ(customers->Fields.size(), 3u);
        EXPECT_EQ(customers->Fields[0]->GetID(), f.custID);
        ASSERT_NE(customers->GetPrimaryKey(), nullptr);
        ASSERT_EQ(customers->Indexes.size(), 2u);
        EXPECT_EQ(customers->Indexes[1]->Fields.size(), 2u);
        EXPECT_EQ(customers->Indexes[1]->Fields[1]->GetFieldID(), f.regionID);
        ASSERT_EQ(orders->Indexes.size(), 1u);
        // Spaces in index and key names become underscores only from a server into Access. Access
        // to Access is a clone and keeps "Order Date" as it is.
        const bool toAccess = cell.from != DB_ACCESS && cell.to == DB_ACCESS;
        EXPECT_EQ(U8(orders->Indexes[0]->GetName()), toAccess ? "Order_Date" : "Order Date");
        ASSERT_EQ(orders->ForeignKeys.size(), 1u);
        CTLForeignKeyInfo* key = orders->ForeignKeys[0].get();
        EXPECT_EQ(U8(key->GetName()), toAccess ? "Orders_Customers" : "Orders Customers");
        EXPECT_EQ(key->GetRefTableID(), f.customersID);
        EXPECT_EQ(key->GetActionDelete(), FOREIGN_CASCADE);
        ASSERT_EQ(key->Fields.size(), 2u);
        EXPECT_EQ(key->Fields[1]->GetFieldID(), f.orderRegionID);
        EXPECT_EQ(key->Fields[1]->GetRefFieldID(), f.regionID);
        // A structure with nothing to leave out or alter produces no reports in any cell.
        EXPECT_TRUE(Reports().empty());
    }
}

// Same kind: a full clone, unselected objects included.
TEST_F(ConvertDatabase, SameKindClonesUnselectedObjectsToo) {
    // Orders.Fields[3] is Note, so after deselecting it the four-field count shows it was still
    // cloned; Customers is deselected as a whole and is still found.
    for (DBTypes kind : {DB_ACCESS, DB_MSSQL, DB_AZURE}) {
        SCOPED_TRACE(kind);
        Fixture f = MakeFixture(kind);
        f.database->GetTableByID(f.customersID)->SetSelected(0);
        f.database->GetTableByID(f.ordersID)->Fields[3]->SetSelected(0);
        auto destination = Destination(kind);
        std::unique_ptr<CTLDatabaseInfo> result(
            CTesselConvertDatabase::Convert(f.database.get(), destination.get()));
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->GetTableByID(f.customersID), nullptr);
        EXPECT_EQ(result->GetTableByID(f.ordersID)->Fields.size(), 4u);
    }
}

// A field an Access source computes becomes a plain column: into Access
// one that accepts the empty text (its values come as read, and a
// calculated text gives the empty text for empty operands), into the
// server a plain one; each conversion says so once, by every path. The
// plain field beside it keeps its setting and is not reported, and the
// source stays as it was.
TEST_F(ConvertDatabase, CalculatedAccessFieldBecomesPlainAndIsReported) {
    struct Case {
        const char* path;
        DBTypes to;
    };
    // The field and table paths are tried into Access and SQL Server; DB_AZURE goes only through
    // the database path, where Access to DB_AZURE yields a DB_MSSQL result.
    const Case cases[] = {{"field", DB_ACCESS},  {"table", DB_ACCESS}, {"database", DB_ACCESS},
                          {"field", DB_MSSQL},   {"table", DB_MSSQL},  {"database", DB_MSSQL},
                          {"database", DB_AZURE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + std::to_string(c.to));
        std::unique_ptr<CTLDatabaseInfo> database(tessel_convert::NewDatabaseInfo(DB_ACCESS));
        std::unique_ptr<CTLTableInfo> made(tessel_convert::NewTableInfo(DB_ACCESS));
        made->SetName(u"Orders");
        made->SetSrcName(u"Orders");
        CTLTableInfo& table = *made;
        database->AddTable(std::move(made));
        // The casts fail, and the ASSERT stops the case, if NewFieldInfo(DB_ACCESS) did not give
        // the Access field class, whose calculated and zero-length settings are needed.
        auto* label = dynamic_cast<CTLAccessFieldInfo*>(AddKindField(table, DB_ACCESS, u"Label", u"TEXT", 255));
        auto* plain = dynamic_cast<CTLAccessFieldInfo*>(AddKindField(table, DB_ACCESS, u"Name", u"TEXT", 40));
        ASSERT_TRUE(label && plain);
        // Both fields start with AllowZeroLength 0, so the label's change to 1 is visible and the
        // plain field must still show 0.
        for (CTLAccessFieldInfo* field : {label, plain})
            field->SetAllowZeroLength(0);
        label->SetCalculated(1);
        {
            // Reports are cleared under reportsLock before each case, so the single report
            // expected below is this case's own.
            std::lock_guard lock(reportsLock);
            reports.clear();
        }
        std::unique_ptr<CTLFieldInfo> field;
        std::unique_ptr<CTLTableInfo> converted;
        std::unique_ptr<CTLDatabaseInfo> whole;
        CTLTableInfo* result = nullptr;
        // The field path converts the label alone and owns it directly. The other paths yield a
        // table, and its first field is cloned into the same unique_ptr so the checks below serve
        // all three. The table stays owned by converted or whole.
        if (std::string(c.path) == "field") {
            field.reset(CTesselConvertField::Convert(label, c.to));
        } else if (std::string(c.path) == "table") {
            converted.reset(CTesselConvertTable::Convert(&table, c.to));
            result = converted.get();
        } else {
            auto destination = Destination(c.to);
            whole.reset(CTesselConvertDatabase::Convert(database.get(), destination.get()));
            ASSERT_NE(whole, nullptr);
            result = whole->GetTableByName(u"Orders");
        }
        if (result) {
            ASSERT_EQ(result->Fields.size(), 2u);
            field.reset(result->Fields[0]->Clone(0));
            // The cast succeeds only when the result is an Access field, so the calculated and
            // zero-length checks run only for conversions into Access.
            if (auto* other = dynamic_cast<AccessFieldBase*>(result->Fields[1].get())) {
                EXPECT_EQ(other->GetCalculated(), 0);
                EXPECT_EQ(other->GetAllowZeroLength(), 0) << "a plain field keeps its setting";
            }
        }
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(U8(field->GetName()), "Label");
        if (auto* access = dynamic_cast<AccessFieldBase*>(field.get())) {
            EXPECT_EQ(access->GetCalculated(), 0);
            EXPECT_EQ(access->GetAllowZeroLength(), 1);
        }
        // Exactly one report per case, on every path. The text names table 'Orders' even when the
        // field was converted on its own.
        const std::vector<std::string> said = Reports();
        ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
        EXPECT_EQ(said[0], "Table 'Orders': field 'Label' is no longer calculated: it becomes a plain TEXT "
                           "field that takes the source's values as they are.");
        EXPECT_EQ(label->GetCalculated(), 1) << "the source is only read";
        EXPECT_EQ(label->GetAllowZeroLength(), 0) << "the source is only read";
    }
}

// A local subclass reports kind 5, which no cell of the dispatch handles. It gives null in either
// position, as source or as destination.
TEST_F(ConvertDatabase, AnyOtherPairGivesNothing) {
    class OtherDatabase : public CTLAccessDatabaseInfo {
    public:
        DBTypes GetDBType() const override { return static_cast<DBTypes>(5); }
    } other;
    Fixture f = MakeFixture(DB_ACCESS);
    EXPECT_EQ(CTesselConvertDatabase::Convert(f.database.get(), &other), nullptr);
    EXPECT_EQ(CTesselConvertDatabase::Convert(&other, f.database.get()), nullptr);
}

// The four object converters, each cell: result kind or nothing, IDs kept.
TEST_F(ConvertDatabase, EveryCellOfTheObjectDispatch) {
    // Kind 5 stands for a target none of the converters serves. Access to DB_AZURE is also refused
    // here, by all four object converters, although the database dispatch maps that pair to
    // DB_MSSQL.
    const DBTypes kinds[] = {DB_ACCESS, DB_MSSQL, DB_AZURE, static_cast<DBTypes>(5)};
    for (DBTypes from : {DB_ACCESS, DB_MSSQL, DB_AZURE}) {
        Fixture f = MakeFixture(from);
        CTLTableInfo* orders = f.database->GetTableByID(f.ordersID);
        for (DBTypes to : kinds) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            const bool supported = to != 5 && !(from == DB_ACCESS && to == DB_AZURE);
            // All four converters read the same source objects. Unlike the database dispatch,
            // their result kind must equal to exactly.
            std::unique_ptr<CTLTableInfo> table(CTesselConvertTable::Convert(orders, to));
            std::unique_ptr<CTLFieldInfo> field(CTesselConvertField::Convert(orders->Fields[0].get(), to));
            std::unique_ptr<CTLIndexInfo> index(CTesselConvertIndex::Convert(orders->Indexes[0].get(), to));
            std::unique_ptr<CTLForeignKeyInfo> key(
                CTesselConvertForeignKey::Convert(orders->ForeignKeys[0].get(), to));
            if (!supported) {
                EXPECT_EQ(table, nullptr);
                EXPECT_EQ(field, nullptr);
                EXPECT_EQ(index, nullptr);
                EXPECT_EQ(key, nullptr);
                continue;
            }
            ASSERT_NE(table, nullptr);
            ASSERT_NE(field, nullptr);
            ASSERT_NE(index, nullptr);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(table->GetDBType(), to);
            EXPECT_EQ(field->GetDBType(), to);
            EXPECT_EQ(index->GetDBType(), to);
            EXPECT_EQ(key->GetDBType(), to);
            EXPECT_EQ(table->GetID(), f.ordersID);
            EXPECT_EQ(field->GetID(), f.orderID);
            EXPECT_EQ(index->GetID(), orders->Indexes[0]->GetID());
            EXPECT_EQ(key->GetID(), orders->ForeignKeys[0]->GetID());
            EXPECT_EQ(table->Fields.size(), 4u);
        }
    }
}

TEST_F(ConvertDatabase, IndexColumnsOfEachPair) {
    // Access to SQL Server: order kept, nullable 1; a column whose field the
    // table lacks is not appended; a TEXT column's prefix of 10 is taken by
    // the server driver as the whole column.
    Fixture access = MakeFixture(DB_ACCESS);
    CTLTableInfo* orders = access.database->GetTableByID(access.ordersID);
    // Two columns are appended to "Order Date": one naming a field the table lacks and one on
    // OrderID with order 0. The result has two columns, Note and OrderID, so the unknown one was
    // dropped and the later column moved up.
    orders->Indexes[0]->Fields.emplace_back(new CTLAccessIndexFieldInfo(u"{NO-SUCH-FIELD}", 0));
    orders->Indexes[0]->Fields.emplace_back(new CTLAccessIndexFieldInfo(access.orderID, 0));
    std::unique_ptr<CTLIndexInfo> server(CTesselConvertIndex::Convert(orders->Indexes[0].get(), DB_MSSQL));
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->Fields.size(), 2u);
    auto* note = dynamic_cast<CTLMSSQLIndexFieldInfo*>(server->Fields[0].get());
    auto* id = dynamic_cast<CTLMSSQLIndexFieldInfo*>(server->Fields[1].get());
    ASSERT_NE(note, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(note->GetSubPart(), 0);
    EXPECT_EQ(note->GetNULLable(), 1);
    EXPECT_EQ(id->GetFieldID(), access.orderID);
    EXPECT_EQ(id->GetOrder(), 0);
    // The result is not a primary key, because AddKindIndex made "Order Date" with primary 0.
    EXPECT_EQ(server->GetPrimaryKey(), 0);

    // SQL Server to Azure SQL and back: clustered, order, nullability and an
    // included column's sub-part carried.
    CTLMSSQLIndexInfo clustered;
    clustered.SetClustered(1);
    clustered.SetUnique(1);
    // The expectations below trace the constructor arguments: order 0, nullable 0, sub-part -1; -1
    // marks an included column (see below).
    clustered.Fields.emplace_back(new CTLMSSQLIndexFieldInfo(u"{A}", 0, 0, -1));
    std::unique_ptr<CTLIndexInfo> azure(CTesselConvertIndex::Convert(&clustered, DB_AZURE));
    ASSERT_NE(azure, nullptr);
    std::unique_ptr<CTLIndexInfo> back(CTesselConvertIndex::Convert(azure.get(), DB_MSSQL));
    ASSERT_NE(back, nullptr);
    // The same four values must survive DB_MSSQL to DB_AZURE and DB_AZURE back to DB_MSSQL, so
    // neither direction drops clustered, unique or the column settings.
    for (CTLIndexInfo* made : {azure.get(), back.get()}) {
        auto* index = dynamic_cast<CTLMSSQLIndexInfo*>(made);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->GetClustered(), 1);
        EXPECT_EQ(index->GetUnique(), 1);
        auto* column = dynamic_cast<CTLMSSQLIndexFieldInfo*>(index->Fields.at(0).get());
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->GetOrder(), 0);
        EXPECT_EQ(column->GetNULLable(), 0);
        EXPECT_EQ(column->GetSubPart(), -1);
    }
    // SQL Server to Access: order kept.
    std::unique_ptr<CTLIndexInfo> toAccess(CTesselConvertIndex::Convert(&clustered, DB_ACCESS));
    ASSERT_NE(toAccess, nullptr);
    auto* column = dynamic_cast<CTLAccessIndexFieldInfo*>(toAccess->Fields.at(0).get());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetOrder(), 0);

    // A column whose class does not fit its kind: nothing.
    CTLMSSQLIndexInfo misfit;
    // An Access column inside a SQL Server index must give null, both into Access and into
    // DB_AZURE, rather than a half-converted index.
    misfit.Fields.emplace_back(new CTLAccessIndexFieldInfo(u"{A}", 1));
    EXPECT_EQ(CTesselConvertIndex::Convert(&misfit, DB_ACCESS), nullptr);
    EXPECT_EQ(CTesselConvertIndex::Convert(&misfit, DB_AZURE), nullptr);
}

// An Access unique index binds the rows whose key is not all NULL: on the
// server it is unique among the rows with a whole key. Back in Access, such
// an index of one column is unique again; of several columns, or with
// another filter, it is a plain index (Access would refuse rows the server
// holds). A primary key is never filtered.
TEST_F(ConvertDatabase, UniqueIndexesKeepAccesssMeaningOfNull) {
    // An Access unique index gets UniqueWhereNotNull 1 on the server; a primary key gets 0 even
    // though it is unique.
    for (int primary : {0, 1}) {
        CTLAccessIndexInfo unique;
        unique.SetUnique(1);
        unique.SetPrimaryKey(primary);
        std::unique_ptr<CTLIndexInfo> server(CTesselConvertIndex::Convert(&unique, DB_MSSQL));
        auto* made = dynamic_cast<CTLMSSQLIndexInfo*>(server.get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetUniqueWhereNotNull(), primary ? 0 : 1);
    }
    // Each case gives the number of key columns, the where-not-null flag, another filter, and the
    // unique flag expected in Access. Traced: {1,1,0,1} one key with where-not-null is unique
    // again; {2,1,0,0} two keys is plain; {1,0,1,0} another filter is plain; {1,0,0,1} and
    // {2,0,0,1} have no filter and stay unique whatever the count.
    const struct {
        int keys, whereNotNull, filtered, unique;
    } cases[] = {{1, 1, 0, 1}, {2, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}, {2, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + " " + std::to_string(c.whereNotNull) + " " +
                     std::to_string(c.filtered));
        CTLMSSQLIndexInfo index;
        index.SetName(u"ux");
        index.SetUnique(1);
        index.SetUniqueWhereNotNull(c.whereNotNull);
        index.SetFiltered(c.filtered);
        for (int k = 0; k < c.keys; ++k)
            index.Fields.emplace_back(new CTLMSSQLIndexFieldInfo(k ? u"{B}" : u"{A}", 1, 1, 0));
        // The included column is added to every case but is not counted in keys, so a one-key case
        // has two entries in Fields.
        index.Fields.emplace_back(new CTLMSSQLIndexFieldInfo(u"{C}", 1, 1, -1)); // included: no key
        std::unique_ptr<CTLIndexInfo> access(CTesselConvertIndex::Convert(&index, DB_ACCESS));
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->GetUnique(), c.unique);
        // Between servers the flag is copied unchanged, whatever the key count or filter.
        std::unique_ptr<CTLIndexInfo> azure(CTesselConvertIndex::Convert(&index, DB_AZURE));
        auto* between = dynamic_cast<CTLMSSQLIndexInfo*>(azure.get());
        ASSERT_NE(between, nullptr);
        EXPECT_EQ(between->GetUniqueWhereNotNull(), c.whereNotNull) << "kept between servers";
    }
}

// Index columns without a field ID go, an index left empty stays; a key
// whose only pair has no referenced field goes, a two-pair key keeps its
// good pair.
TEST_F(ConvertDatabase, PruningAfterConversion) {
    for (DBTypes to : {DB_MSSQL, DB_ACCESS}) {
        SCOPED_TRACE(to);
        Fixture f = MakeFixture(DB_ACCESS);
        CTLTableInfo* customers = f.database->GetTableByID(f.customersID);
        CTLTableInfo* orders = f.database->GetTableByID(f.ordersID);
        // Access to Access is a clone: the tidying runs on it as well.
        customers->Indexes[1]->Fields[0]->SetFieldID(CString());
        orders->Indexes[0]->Fields[0]->SetFieldID(CString());
        orders->ForeignKeys[0]->Fields[0]->SetRefFieldID(CString());
        AddKey(*orders, DB_ACCESS, u"Single", f.customersID, {{f.orderCustID, CString()}});
        auto destination = Destination(to);
        std::unique_ptr<CTLDatabaseInfo> result(
            CTesselConvertDatabase::Convert(f.database.get(), destination.get()));
        ASSERT_NE(result, nullptr);
        CTLTableInfo* convertedCustomers = result->GetTableByID(f.customersID);
        CTLTableInfo* convertedOrders = result->GetTableByID(f.ordersID);
        ASSERT_EQ(convertedCustomers->Indexes[1]->Fields.size(), 1u);
        EXPECT_EQ(convertedCustomers->Indexes[1]->Fields[0]->GetFieldID(), f.regionID);
        ASSERT_EQ(convertedOrders->Indexes.size(), 1u);
        EXPECT_TRUE(convertedOrders->Indexes[0]->Fields.empty());
        ASSERT_EQ(convertedOrders->ForeignKeys.size(), 1u);
        ASSERT_EQ(convertedOrders->ForeignKeys[0]->Fields.size(), 1u);
        EXPECT_EQ(convertedOrders->ForeignKeys[0]->Fields[0]->GetRefFieldID(), f.regionID);
    }
}

// A DATETIMEOFFSET column has no Access type: it is left out with the
// index of its table and the key of another table that name it, and each is
// reported once.
TEST_F(ConvertDatabase, LeftOutFieldTakesItsIndexAndKeys) {
    // Stamp, of type DATETIMEOFFSET, goes into Order Details with a unique index ByStamp on
    // OrderID and Stamp. LastStamp, of type DATETIME2, goes into Customers with a key LastOrder
    // pointing at Stamp. Into Access, Stamp, ByStamp and LastOrder must all go while LastStamp
    // stays.
    Fixture f = MakeFixture(DB_MSSQL);
    CTLTableInfo* customers = f.database->GetTableByID(f.customersID);
    CTLTableInfo* orders = f.database->GetTableByID(f.ordersID);
    CTLFieldInfo* stamp = AddKindField(*orders, DB_MSSQL, u"Stamp", u"DATETIMEOFFSET");
    AddKindIndex(*orders, DB_MSSQL, u"ByStamp", {f.orderID, stamp->GetID()}, 0, 1);
    CTLFieldInfo* lastStamp = AddKindField(*customers, DB_MSSQL, u"LastStamp", u"DATETIME2");
    AddKey(*customers, DB_MSSQL, u"LastOrder", f.ordersID, {{lastStamp->GetID(), stamp->GetID()}});
    auto destination = Destination(DB_ACCESS);
    std::unique_ptr<CTLDatabaseInfo> result(
        CTesselConvertDatabase::Convert(f.database.get(), destination.get()));
    ASSERT_NE(result, nullptr);
    CTLTableInfo* convertedOrders = result->GetTableByID(f.ordersID);
    CTLTableInfo* convertedCustomers = result->GetTableByID(f.customersID);
    EXPECT_EQ(convertedOrders->GetFieldByID(stamp->GetID()), nullptr);
    EXPECT_EQ(convertedOrders->Fields.size(), 4u);
    // The whole index goes, not just its Stamp column, although OrderID alone could have been
    // kept.
    EXPECT_EQ(convertedOrders->GetIndexByName(u"ByStamp"), nullptr);
    // The unrelated index survives under its Access name, with the space replaced.
    EXPECT_NE(convertedOrders->GetIndexByName(u"Order_Date"), nullptr);
    EXPECT_NE(convertedCustomers->GetFieldByID(lastStamp->GetID()), nullptr);
    EXPECT_EQ(convertedCustomers->GetForeignKeyByName(u"LastOrder"), nullptr);
    EXPECT_EQ(convertedOrders->ForeignKeys.size(), 1u);

    const auto reports = Reports();
    // Three reports come in a fixed order: the field first, then the index of its own table, then
    // the key of the other table. Each names the table that holds the object left out.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], "Table 'Order Details': field 'Stamp' is left out: its type DATETIMEOFFSET has no "
                          "counterpart in the destination.");
    EXPECT_EQ(reports[1], "Table 'Order Details': index 'ByStamp' is left out with its field 'Stamp' (type "
                          "DATETIMEOFFSET).");
    EXPECT_EQ(reports[2],
              "Table 'Customers': foreign key 'LastOrder' is left out with the field 'Stamp' (type "
              "DATETIMEOFFSET).");
}

TEST_F(ConvertDatabase, AccessDestinationTakesTheServerSetsOnce) {
    Fixture f = MakeFixture(DB_ACCESS);
    CTLMSSQLAzureDatabaseInfo destination;
    // From Access to DB_AZURE the result is a DB_MSSQL database (see the cells). It must list utf8
    // first and the destination's latin1 once.
    destination.GetSupportedCharSets().push_back(u"latin1");
    std::unique_ptr<CTLDatabaseInfo> result(CTesselConvertDatabase::Convert(f.database.get(), &destination));
    auto* server = dynamic_cast<CTLMSSQLDatabaseInfo*>(result.get());
    ASSERT_NE(server, nullptr);
    std::vector<std::string> sets;
    for (const CString& set : server->GetSupportedCharSets())
        sets.push_back(U8(set));
    EXPECT_EQ(sets, (std::vector<std::string>{"utf8", "latin1"}));
}

TEST_F(ConvertDatabase, NullArgumentsThrowTheText) {
    Fixture f = MakeFixture(DB_ACCESS);
    auto destination = Destination(DB_MSSQL);
    CTLDatabaseInfo* source = f.database.get();
    CTLDatabaseInfo* dest = destination.get();
    // Each call must throw a CString, caught by const reference, with the same text for the
    // dispatchers and for the direct pair converters.
    const std::vector<std::function<void()>> calls = {
        [&] { CTesselConvertDatabase::Convert(nullptr, dest); },
        [&] { CTesselConvertDatabase::Convert(source, nullptr); },
        [&] { CTesselConvertDatabase::ConvertAccessToMSSQL(nullptr, dest); },
        [&] { CTesselConvertTable::Convert(nullptr, DB_MSSQL); },
        [&] { CTesselConvertTable::ConvertMSSQLToAccess(nullptr); },
        [&] { CTesselConvertIndex::Convert(nullptr, DB_MSSQL); },
        [&] { CTesselConvertIndex::ConvertAccessToMSSQL(nullptr); },
        [&] { CTesselConvertForeignKey::Convert(nullptr, DB_ACCESS); },
        [&] { CTesselConvertForeignKey::ConvertMSSQLToMSSQLAzure(nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            ADD_FAILURE() << "no exception";
        } catch (const CString& text) {
            EXPECT_EQ(U8(text), "Memory error!!! NULL pointer.");
        }
    }
    // Nothing was changed before the check.
    EXPECT_EQ(f.database->Tables.size(), 4u);
}

// The recorded version is one value for the process, read and written from
// several threads (run under ThreadSanitizer in CI).
TEST_F(ConvertDatabase, RecordedVersionIsThreadSafe) {
    // Four threads alternate two values, 50 rounds each. Every read must be one of the two whole
    // values, never a mix or an empty text.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                RecordVersion(t % 2 ? u"SQL Server 2000" : u"SQL Server 15.0");
                const CString seen = CTesselConvertDatabase::GetRecordedVersion();
                EXPECT_TRUE(seen == u"SQL Server 2000" || seen == u"SQL Server 15.0");
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace
