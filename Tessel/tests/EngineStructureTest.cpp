// The engine's structure pass and its functions and views over the fake
// driver: what is dropped, emptied, created or changed, with the line each
// change logs, and the order of the views.
#include "StepsFixture.h"

#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLTableInfo.h"

using namespace stepstest;
using fake::FaultMode;

namespace {

std::vector<std::string> StructureOps() {
    std::vector<std::string> out;
    for (const std::string& op : State().Ops())
        if (op.rfind("Insert", 0) != 0 && op.rfind("Bulk", 0) != 0 && op.rfind("Update", 0) != 0 &&
            op.rfind("Delete", 0) != 0)
            out.push_back(op);
    return out;
}

} // namespace

class StructureTest : public StepsTest {
protected:
    // A table whose structure is copied and whose rows are not.
    CTestTableInfo& StructureTable(const CString& name) {
        CTestTableInfo& table = MakeTable(name, {u"id", u"v"}, {u"id"});
        table.SetCopyStructure(1);
        table.SetCopyData(0);
        return table;
    }
};

TEST_F(StructureTest, AnOverwrittenTableIsDroppedAndMadeAnew) {
    CTestTableInfo& table = StructureTable(u"T");
    table.SetOverwriteTable(1);
    DestinationRows(table, {Row({u"1", u"a"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(StructureOps(), (std::vector<std::string>{"RemoveTable T", "AddTableEx T"}));
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_REMOVING_TABLE, u"T")));
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_CREATING_TABLE, u"T")));
    EXPECT_TRUE(State().Data(u"T").empty());
}

// A new table is made whole by the driver: one line, no table object needed,
// no field, index or key lines.
TEST_F(StructureTest, ANewTableIsOneLine) {
    StructureTable(u"T");
    State().SetFault("Table", FaultMode::DriverException, 3, u"no table object");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(StructureOps(), std::vector<std::string>{"AddTableEx T"});
}

TEST_F(StructureTest, TruncateEmptiesAnExistingTable) {
    CTestTableInfo& table = StructureTable(u"T");
    table.SetTruncateTable(1);
    DestinationRows(table, {Row({u"1", u"a"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(StructureOps(), std::vector<std::string>{"TruncateTable T"});
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_TRUNCATING_TABLE, u"T")));
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_TABLE_EXISTS, u"T")));
    EXPECT_TRUE(State().Data(u"T").empty());
}

// An existing table with ModifyIndexes and ModifyForeignKeys: each selected
// index and key the destination has is dropped and made again; "T_X"
// matches the destination's "X" (alike); what matches nothing selected
// stays.
TEST_F(StructureTest, ModifiedIndexesAndKeysAreDroppedAndMadeAgain) {
    CTestTableInfo& table = StructureTable(u"T");
    testengine::AddIndex(table, u"T_X", {u"v"});
    testengine::AddIndex(table, u"NEW", {u"v", u"id"});
    CTestTableInfo& parent = StructureTable(u"P");
    DestinationRows(parent, {});
    testengine::AddForeignKey(table, u"FK", u"P");
    table.SetModifyIndexes(1);
    table.SetModifyForeignKeys(1);
    DestinationRows(table, {});
    State().WithData(u"T", [](fake::FakeData& data) {
        data.indexes.push_back(u"X");
        data.indexShapes[u"X"] = {{u"v"}, 0};
        data.indexes.push_back(u"OTHER");
        data.foreignKeys.push_back(u"FK");
        data.keyShapes[u"FK"] = {u"P", u"id", u"id"};
        data.foreignKeys.push_back(u"FK_OTHER");
    });
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(StructureOps(),
              (std::vector<std::string>{"RemoveForeignKey T.FK", "RemoveIndex T.PK_T", "RemoveIndex T.X",
                                        "AddIndexEx T.PK_T", "AddIndexEx T.T_X", "AddIndexEx T.NEW",
                                        "AddForeignKeyEx T.FK"}));
    EXPECT_TRUE(HasMessage(Text(IDS_TESSEL_DROPPING_INDEX, u"T", u"X")));
    EXPECT_EQ(Text(IDS_TESSEL_DROPPING_INDEX, u"T", u"X"), CString(u"Droping index 'T.X'."));
    EXPECT_TRUE(HasMessage(Text(IDS_TESSEL_DROPPING_KEY, u"T", u"FK")));
    EXPECT_TRUE(HasMessage(Text(IDS_TESSEL_CREATING_KEY, u"T", u"FK")));
}

// Missing fields of an existing table are added without auto-increment;
// with ModifyFields, auto-increment is set afterwards where the destination
// lacks it. An engine without field objects (Azure SQL) changes no field.
TEST_F(StructureTest, FieldsAreAddedThenGivenAutoIncrement) {
    struct Case {
        const char* why;
        DBTypes destination;
        int modifyFields;
        std::vector<std::string> ops;
    } cases[] = {
        {"without ModifyFields", DB_MSSQL, 0, {"AddFieldEx T.n"}},
        {"with ModifyFields", DB_MSSQL, 1, {"AddFieldEx T.n", "SetFieldInfo T.n auto"}},
        {"Azure SQL has no field objects", DB_AZURE, 1, {"AddFieldEx T.n"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        destination.Kind = c.destination;
        azure.HasField = false;
        CTestTableInfo& table = StructureTable(u"T");
        DestinationRows(table, {});
        testengine::AddField(table, u"n").AutoIncrement = 1;
        table.SetModifyFields(c.modifyFields);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(StructureOps(), c.ops) << c.why;
        EXPECT_EQ(Sink::Get().HasMessage(Text(IDS_TESSEL_SETTING_AUTOINCR, u"T", u"n")), c.ops.size() == 2)
            << c.why;
    }
}

// A failed item fails only itself (2); a failure before the items fails
// the table (1, counted as the table loop's 2); the other tables go on.
TEST_F(StructureTest, FailuresOfItemsAndOfTables) {
    struct Case {
        const char* why;
        const char* faultOn;
        std::vector<std::string> ops;
    } cases[] = {
        {"a refused index", "AddIndexEx", {"AddIndexEx T.Y", "AddTableEx U"}},
        {"a refused table", "AddTableEx", {"AddTableEx U"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table = StructureTable(u"T");
        testengine::AddIndex(table, u"X", {u"v"});
        testengine::AddIndex(table, u"Y", {u"v"});
        if (std::string(c.faultOn) == "AddIndexEx") DestinationRows(table, {});
        StructureTable(u"U");
        State().SetFaultAt(c.faultOn, 1, FaultMode::DriverException, 4, u"refused");
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS) << c.why;
        EXPECT_EQ(StructureOps(), c.ops) << c.why;
        EXPECT_TRUE(Sink::Get().HasError(u"refused")) << c.why;
    }
}

// The index an engine keeps behind a relationship (".rC" on the referenced
// table) comes and goes with the foreign key: the index steps never make or
// drop it themselves, whether the table holding the key is selected or not;
// a run again over what an earlier run made changes nothing else either.
TEST_F(StructureTest, AnIndexKeptBehindARelationshipIsLeftToItsKey) {
    struct Case {
        const char* why;
        bool ordersSelected, relationshipThere, modify;
        std::vector<std::string> ops;
    } cases[] = {
        {"the referencing table not selected", false, false, false, {"AddIndexEx C.ByName"}},
        {"every table selected, run again", true, true, false, {"AddIndexEx C.ByName"}},
        {"every table selected, indexes and keys made again",
         true,
         true,
         true,
         {"RemoveForeignKey O.FK", "RemoveIndex C.PK_C", "AddIndexEx C.PK_C", "AddIndexEx C.ByName",
          "AddForeignKeyEx O.FK"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& customers = StructureTable(u"C");
        testengine::AddIndex(customers, u".rC", {u"id"}).ForeignKey = 1;
        testengine::AddIndex(customers, u"ByName", {u"v"});
        customers.SetModifyIndexes(c.modify);
        CTestTableInfo& orders = StructureTable(u"O");
        testengine::AddForeignKey(orders, u"FK", u"C");
        orders.SetModifyForeignKeys(c.modify);
        orders.SetSelected(c.ordersSelected);
        DestinationRows(customers, {});
        DestinationRows(orders, {});
        if (c.relationshipThere) {
            State().WithData(u"C", [](fake::FakeData& data) { data.indexes.push_back(u".rC"); });
            State().WithData(u"O", [](fake::FakeData& data) {
                data.foreignKeys.push_back(u"FK");
                data.keyShapes[u"FK"] = {u"C", u"id", u"id"};
            });
        }
        EXPECT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(StructureOps(), c.ops) << c.why;
        EXPECT_TRUE(Errors().empty()) << c.why;
        EXPECT_FALSE(HasMessage(Text(IDS_TESSEL_CREATING_INDEX, u"C", u".rC"))) << c.why;
    }
}

// ---- functions and views ---------------------------------------------------

namespace {

testengine::CTestQueryInfo& AddView(CTLDatabaseInfo& db, const CString& name) {
    auto view = std::make_unique<testengine::CTestQueryInfo>();
    view->SetName(name);
    view->SetSrcName(name);
    testengine::CTestQueryInfo& ref = *view;
    db.AddQuery(std::move(view));
    return ref;
}

} // namespace

// Functions first (each once), then the views in dependency order: V3
// selects from V1 through a nested query, V2 from V3.
TEST_F(StructureTest, FunctionsThenViewsInDependencyOrder) {
    auto& v2 = AddView(structure, u"V2");
    auto& v3 = AddView(structure, u"V3");
    auto& v1 = AddView(structure, u"V1");
    v2.Sources.SetAt(u"V3", v3.GetID());
    auto nested = std::make_unique<testengine::CTestQueryInfo>();
    nested->Sources.SetAt(u"V1", v1.GetID());
    v3.Sources.SetAt(u"T", u"some table");
    v3.SubQueries.push_back(std::move(nested));
    structure.Functions.SetAt(u"f()", u"1");
    structure.Functions.SetAt(u"g()", u"22");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(StructureOps(), (std::vector<std::string>{"Function f() 1", "Function g() 22", "View V1",
                                                        "View V3", "View V2"}));
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_CREATE_FUNCTION, u"f()")));
    EXPECT_TRUE(HasMessage(u"Create view \"V1\""));
}

// A view the destination holds: the same is left alone; another is kept
// when the run overwrites no table and made again when it does. None is an
// error.
TEST_F(StructureTest, ViewsThatExistAreLeftOrMadeAgainAsTablesAre) {
    struct Case {
        const char* why;
        const char16_t* there; // nullptr: none
        bool overwrite;
        std::vector<std::string> ops;
        unsigned line;
    } cases[] = {
        {"none", nullptr, false, {"View V"}, IDS_TESSEL_CREATE_VIEW},
        {"the same", u"as made", false, {}, IDS_TESSEL_VIEW_SAME},
        {"the same, tables overwritten", u"as made", true, {}, IDS_TESSEL_VIEW_SAME},
        {"another, no table overwritten", u"other", false, {}, IDS_TESSEL_VIEW_KEPT},
        {"another, tables overwritten", u"other", true, {"RemoveView V", "View V"}, IDS_TESSEL_VIEW_REMOVED},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.Queries.clear();
        CTestTableInfo& table = StructureTable(u"T");
        table.SetOverwriteTable(c.overwrite);
        AddView(structure, u"V");
        if (c.there) State().SetView(u"V", CString(c.there));
        EXPECT_EQ(Run(), RESULT_COMPLETED) << c.why;
        std::vector<std::string> views;
        for (const std::string& op : StructureOps())
            if (op.find("View") != std::string::npos) views.push_back(op);
        EXPECT_EQ(views, c.ops) << c.why;
        EXPECT_TRUE(HasMessage(enginetest::Text(c.line, u"V"))) << c.why;
        EXPECT_TRUE(Errors().empty()) << c.why;
    }
}

TEST_F(StructureTest, NoSelectedViewWritesNeitherFunctionsNorViews) {
    AddView(structure, u"V").SetSelected(0);
    structure.Functions.SetAt(u"f()", u"1");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_TRUE(StructureOps().empty());
}

// A refused view is a plain line and makes the run's result 2; a refused
// function is a plain line and changes nothing.
TEST_F(StructureTest, RefusedViewsAndFunctions) {
    struct Case {
        const char* why;
        const char* faultOn;
        OperationResult result;
        std::vector<std::string> ops;
    } cases[] = {
        {"the first view", "Query", RESULT_COMPLETED_WITH_ERRORS, {"Function f() 1", "View B"}},
        {"the function", "Function", RESULT_COMPLETED, {"View A", "View B"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Queries.clear();
        AddView(structure, u"A");
        AddView(structure, u"B");
        structure.Functions.SetAt(u"f()", u"1");
        State().SetFaultAt(c.faultOn, 1, FaultMode::DriverException, 3, u"not here");
        EXPECT_EQ(Run(), c.result) << c.why;
        EXPECT_EQ(StructureOps(), c.ops) << c.why;
        EXPECT_TRUE(HasMessage(u"not here")) << c.why;
        EXPECT_TRUE(Errors().empty()) << c.why;
    }
}

// A table read from a server carries the schema it was read from. It is
// made in the schema the destination settings name, between any two server
// kinds (whose structures are cloned with their tables' schemas), and its
// rows follow it there.
TEST_F(StructureTest, AServerTableIsMadeInTheSchemaOfTheDestinationSettings) {
    struct Case {
        const char* why;
        DBTypes from, to;
    } cases[] = {
        {"server to server", DB_MSSQL, DB_MSSQL},
        {"cloud to cloud", DB_AZURE, DB_AZURE},
        {"server to cloud", DB_MSSQL, DB_AZURE},
        {"cloud to server", DB_AZURE, DB_MSSQL},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        const bool cloud = c.from == DB_AZURE;
        std::unique_ptr<CTLMSSQLDatabaseInfo> customized(cloud ? new CTLMSSQLAzureDatabaseInfo
                                                               : new CTLMSSQLDatabaseInfo);
        customized->SetThreadsCount(1);
        customized->SetCleanHistoryAfterUse(0);
        std::unique_ptr<CTLMSSQLTableInfo> table(cloud ? new CTLMSSQLAzureTableInfo : new CTLMSSQLTableInfo);
        table->SetName(u"T");
        table->SetSrcName(u"T_src");
        table->SetTableSchema(u"src");
        for (const char16_t* name : {u"id", u"v"}) {
            std::unique_ptr<CTLMSSQLFieldInfo> field(cloud ? new CTLMSSQLAzureFieldInfo
                                                           : new CTLMSSQLFieldInfo);
            field->SetName(name);
            field->SetSrcName(name);
            field->SetSQLType(u"NVARCHAR");
            table->AddField(std::move(field));
        }
        table->SetCopyStructure(1);
        table->SetCopyData(1);
        customized->AddTable(std::move(table));
        State().DefineTable(u"T_src", {u"id", u"v"});
        State().AddRow(u"T_src", Row({u"1", u"a"}));
        State().AddRow(u"T_src", Row({u"2", u"b"}));

        source.Kind = c.from;
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(
            c.to == DB_AZURE ? new CTLMSSQLAzureDatabaseConnectionInfo : new CTLMSSQLDatabaseConnectionInfo);
        settings->SetDatabaseName(u"DestDb");
        settings->SetSchema(u"dst");
        std::unique_ptr<CTLDatabaseInfo> sourceStructure(customized->Clone(0));
        EXPECT_EQ(engine.OperationStart(&source, settings.get(), customized.get(), sourceStructure.get(),
                                        Sink::OnProgress, Sink::OnError, Sink::OnMessage),
                  RESULT_COMPLETED)
            << c.why;
        EXPECT_TRUE(Errors().empty()) << c.why << ": " << (Errors().empty() ? "" : Errors()[0].ToUtf8());
        EXPECT_EQ(StructureOps(), std::vector<std::string>{"AddTableEx T"}) << c.why;
        EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"1|a", "2|b"})) << c.why;
    }
}

// Views that select from each other in a cycle keep their list order, and
// the sort ends; a view that waits for none goes first.
TEST(SortQuerys, ACycleKeepsItsListOrder) {
    testengine::CTestDatabaseInfo db;
    auto& a = AddView(db, u"A");
    auto& b = AddView(db, u"B");
    auto& c = AddView(db, u"C");
    a.Sources.SetAt(u"B", b.GetID());
    b.Sources.SetAt(u"A", a.GetID());
    c.Sources.SetAt(u"x", u"no such object");
    TableSteps::SortQuerys(&db);
    ASSERT_EQ(db.Queries.size(), 3u);
    EXPECT_EQ(db.Queries[0]->GetName(), CString(u"C"));
    EXPECT_EQ(db.Queries[1]->GetName(), CString(u"A"));
    EXPECT_EQ(db.Queries[2]->GetName(), CString(u"B"));
    EXPECT_EQ(TableSteps::IsReferenceToQuery(db.Queries[1].get(), db.Queries[2].get()), 1);
    EXPECT_EQ(TableSteps::IsReferenceToQuery(db.Queries[0].get(), db.Queries[1].get()), 0);
}
