// The history store of the trigger mode over the fake driver's tables and
// triggers: the history tables of both sides, the triggers of a table with
// their messages, the removal of history rows, the key fragments and their
// filters, and the refusals: a side without triggers, triggers that cannot
// be made, keys that cannot name a row alike on both sides, history tables
// that cannot be used.
#include "StepsFixture.h"

#include "CTLFilterInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableSet.h"
#include "KeyFragment.h"

using namespace stepstest;
using fake::FaultMode;

namespace {

// The engine's own steps, with the incremental synchronisation (not part of
// these tests) standing still and the trigger answers recorded.
class HistorySteps : public TableSteps {
public:
    std::vector<std::string> calls; // "CreateTableTriggers source 1", "CopyHistoryTableData T 0"
    bool historySrc = false, historyDst = false;

    OperationResult CreateHistoryStoreEx(CTesselCopy& engine) override {
        const OperationResult result = TableSteps::CreateHistoryStoreEx(engine);
        historySrc = engine.GetHistoryTableSrc() != nullptr;
        historyDst = engine.GetHistoryTableDst() != nullptr;
        return result;
    }
    OperationResult CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                        int& created) override {
        const OperationResult result = TableSteps::CreateTableTriggers(engine, table, side, created);
        calls.push_back("CreateTableTriggers " +
                        std::string(side == ROLE_SOURCE ? "source " : "destination ") +
                        std::to_string(created));
        return result;
    }
    OperationResult CopyHistoryTableData(CTesselCopy&, CTLTableInfo* table, int deletePass) override {
        calls.push_back("CopyHistoryTableData " + table->GetName().ToUtf8() + " " +
                        std::to_string(deletePass));
        return RESULT_COMPLETED;
    }
};

class HistoryTest : public StepsTest {
protected:
    HistorySteps history;

    void SetUp() override {
        StepsTest::SetUp();
        engine.SetCopySteps(&history);
        structure.SetWithTriggers(1);
        structure.SetCleanHistoryAfterUse(1);
    }
    // A table whose key fields refuse NULL, as a server's key does.
    CTestTableInfo& KeyedTable(const CString& name, std::vector<CString> fields, std::vector<CString> key) {
        CTestTableInfo& table = MakeTable(name, std::move(fields), key);
        for (const CString& column : key)
            static_cast<testengine::CTestFieldInfo*>(table.GetFieldByName(column))->Nullable = 0;
        return table;
    }
    static void HistoryRows(const CString& database, std::vector<FakeRow> rows) {
        State().DefineTable(database + u".history_store", kHistoryColumns, {u"table_name", u"pk_date_dest"});
        for (FakeRow& row : rows)
            State().AddRow(database + u".history_store", std::move(row));
    }
    // The history rows of a database as "table|fragment|state".
    static std::vector<std::string> History(const CString& database) {
        std::vector<std::string> out;
        for (const FakeRow& row : State().Data(database + u".history_store"))
            out.push_back(row[1]->ToUtf8() + "|" + row[3]->ToUtf8() + "|" + row[4]->ToUtf8());
        return out;
    }
    std::vector<CString> TriggerMessages() {
        std::vector<CString> out;
        for (const CString& message : Sink::Get().Messages())
            if (message.Find(u"trigger") >= 0) out.push_back(message);
        return out;
    }
    static void Triggers(const CString& table, std::initializer_list<const char16_t*> prefixes) {
        for (const char16_t* prefix : prefixes)
            State().SetTrigger(table, prefix + table, true);
    }
};

} // namespace

// ---- the history tables -----------------------------------------------------

// Made on both sides (source first) only when history is kept; an existing
// one is opened either way.
TEST_F(HistoryTest, HistoryTablesAreMadeOnlyWhenKeptAndOpenedWhenThere) {
    struct Case {
        const char* why;
        int clean;
        bool existsDst;
        std::vector<CString> messages;
        bool openSrc, openDst;
    } cases[] = {
        {"kept: made on both sides, source first",
         1,
         false,
         {u"Creating history store for SourceDb", u"Creating history store for DestDb"},
         true,
         true},
        {"kept, one there: only the other is made",
         1,
         true,
         {u"Creating history store for SourceDb"},
         true,
         true},
        {"not kept: nothing is made", 0, false, {}, false, false},
        {"not kept: an existing one is opened", 0, true, {}, false, true},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.SetCleanHistoryAfterUse(c.clean);
        if (c.existsDst) HistoryRows(u"DestDb", {});
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        std::vector<CString> made;
        for (const CString& message : Sink::Get().Messages())
            if (message.Find(u"history store") >= 0) made.push_back(message);
        EXPECT_EQ(made, c.messages) << c.why;
        EXPECT_EQ(history.historySrc, c.openSrc) << c.why;
        EXPECT_EQ(history.historyDst, c.openDst) << c.why;
        EXPECT_EQ(State().HasData(u"SourceDb.history_store"), c.openSrc) << c.why;
    }
}

// A history table that lacks a column or holds another type, or a driver
// that builds none: the run ends with 1 naming the cause, and nothing is
// made on either side.
TEST_F(HistoryTest, AnUnusableHistoryTableEndsTheRunBeforeAnythingIsMade) {
    struct Case {
        const char* why;
        std::vector<CString> columns;
        std::vector<CString> types;
        bool builders;
        const char16_t* cause;
    } cases[] = {
        {"a column missing",
         {u"timemark", u"table_name", u"pk_date_dest", u"record_state"},
         {},
         true,
         u"no column 'pk_date_src'"},
        {"a column of another type",
         kHistoryColumns,
         {u"DATETIME2", u"NVARCHAR", u"NVARCHAR", u"NVARCHAR", u"NVARCHAR"},
         true,
         u"'record_state' is NVARCHAR"},
        {"no history builders", kHistoryColumns, {}, false, u"makes no history table"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        State().SetNoHistoryBuilders(!c.builders);
        CTestTableInfo& table = KeyedTable(u"T", {u"id"}, {u"id"});
        SourceRows(table, {Row({u"1"})});
        DestinationRows(table, {});
        State().DefineTable(u"DestDb.history_store", c.columns);
        State().WithData(u"DestDb.history_store", [&](fake::FakeData& data) { data.sqlTypes = c.types; });
        EXPECT_EQ(Run(), RESULT_FAILED) << c.why;
        EXPECT_TRUE(Sink::Get().HasError(c.cause)) << c.why;
        EXPECT_FALSE(State().HasData(u"SourceDb.history_store")) << c.why;
        EXPECT_TRUE(Ops("AddTableEx").empty()) << c.why;
        EXPECT_TRUE(Ops("CreateTrigger").empty()) << c.why;
        EXPECT_TRUE(Destination(u"T").empty()) << c.why;
        structure.Tables.clear();
    }
}

// Without kept history each table's history rows go on both sides, every
// page of them; other tables' rows stay.
TEST_F(HistoryTest, ATablesHistoryRowsGoToTheLastPageAndNoOthers) {
    structure.SetCleanHistoryAfterUse(0);
    CTestTableInfo& table = KeyedTable(u"T", {u"id"}, {u"id"});
    SourceRows(table, {Row({u"1"})});
    DestinationRows(table, {Row({u"1"})});
    std::vector<FakeRow> rows;
    for (int i = 0; i < 250; ++i) {
        const CString key = u"<id>" + CString(std::to_string(i).c_str()) + u"</id>";
        rows.push_back(Row({u"t", u"T", key.GetString(), key.GetString(), u"2"}));
    }
    rows.push_back(Row({u"t", u"U", u"<id>1</id>", u"<id>1</id>", u"2"}));
    HistoryRows(u"DestDb", rows);
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(History(u"DestDb"), std::vector<std::string>{"U|<id>1</id>|2"});
    EXPECT_TRUE(HasMessage(u"Removing old data for destination in history_store table."));
    EXPECT_FALSE(HasMessage(u"Removing old data for source in history_store table."));
}

// ---- the triggers of a table ---------------------------------------------------

// What each state of a table's triggers leads to on one side: the
// messages (update, insert, delete), the driver calls with their replace
// flag, and whether the triggers count as new.
TEST_F(HistoryTest, TriggersAreMadeRemadeOrDroppedByTheirStateAndTheFlags) {
    struct Case {
        const char* why;
        std::vector<const char16_t*> present; // on the source table
        int recreate;
        int clean;
        std::vector<CString> messages;
        std::vector<std::string> ops;
        int created;
    } cases[] = {
        {"none: all three made, new",
         {},
         0,
         1,
         {u"Creating trigger 'a_u_T_src' for 'SourceDb.T_src'",
          u"Creating trigger 'a_i_T_src' for 'SourceDb.T_src'",
          u"Creating trigger 'a_d_T_src' for 'SourceDb.T_src'"},
         {"CreateTrigger a_u_T_src 0", "CreateTrigger a_i_T_src 0", "CreateTrigger a_d_T_src 0"},
         1},
        {"all there: nothing, not new", {u"a_i_", u"a_u_", u"a_d_"}, 0, 1, {}, {}, 0},
        {"all there, re-create: all three remade, not new",
         {u"a_i_", u"a_u_", u"a_d_"},
         1,
         1,
         {u"Modifying trigger 'a_u_T_src' for 'SourceDb'.'T_src'",
          u"Modifying trigger 'a_i_T_src' for 'SourceDb'.'T_src'",
          u"Modifying trigger 'a_d_T_src' for 'SourceDb'.'T_src'"},
         {"CreateTrigger a_u_T_src 1", "CreateTrigger a_i_T_src 1", "CreateTrigger a_d_T_src 1"},
         0},
        {"one missing, re-create: only it is made, new",
         {u"a_i_", u"a_u_"},
         1,
         1,
         {u"Creating trigger 'a_d_T_src' for 'SourceDb.T_src'"},
         {"CreateTrigger a_d_T_src 0"},
         1},
        {"history not kept: those there are dropped",
         {u"a_i_", u"a_d_"},
         0,
         0,
         {u"Dropping trigger 'a_i_T_src' for 'SourceDb'.'T_src'",
          u"Dropping trigger 'a_d_T_src' for 'SourceDb'.'T_src'"},
         {"DropTrigger a_i_T_src", "DropTrigger a_d_T_src"},
         0},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        history.calls.clear();
        structure.SetCleanHistoryAfterUse(c.clean);
        source.SetRecreateTriggers(c.recreate);
        CTestTableInfo& table = KeyedTable(u"T", {u"id"}, {u"id"});
        SourceRows(table, {Row({u"1"})});
        DestinationRows(table, {Row({u"1"})});
        // The destination is in the state the source is in after a run.
        Triggers(u"T", {u"a_i_", u"a_u_", u"a_d_"});
        for (const char16_t* prefix : c.present)
            State().SetTrigger(u"T_src", prefix + CString(u"T_src"), true);
        EXPECT_EQ(Run(), RESULT_COMPLETED) << c.why;
        std::vector<CString> messages;
        for (const CString& message : TriggerMessages())
            if (message.Find(u"T_src") >= 0) messages.push_back(message);
        EXPECT_EQ(messages, c.messages) << c.why;
        std::vector<std::string> ops;
        for (const std::string& op : State().Ops())
            if (op.find("T_src") != std::string::npos && op.find("Trigger") != std::string::npos)
                ops.push_back(op);
        EXPECT_EQ(ops, c.ops) << c.why;
        ASSERT_FALSE(history.calls.empty()) << c.why;
        EXPECT_EQ(history.calls[0], "CreateTableTriggers source " + std::to_string(c.created)) << c.why;
        structure.Tables.clear();
    }
    source.SetRecreateTriggers(0);
}

// The engine's own writes after new triggers leave no history on the
// destination, also where the driver does not pass ApplyFlag on: the
// history rows of each row written or deleted are removed by its key.
TEST_F(HistoryTest, TheEnginesOwnWritesLeaveNoHistory) {
    for (bool ignored : {false, true}) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        State().SetApplyFlagIgnored(ignored);
        CTestTableInfo& table = KeyedTable(u"T", {u"id", u"v"}, {u"id"});
        SourceRows(table, {Row({u"1", u"a"}), Row({u"2", u"b"})});
        DestinationRows(table, {Row({u"2", u"old"}), Row({u"3", u"c"})});
        ASSERT_EQ(Run(), RESULT_COMPLETED) << ignored;
        EXPECT_EQ(Sorted(Destination(u"T")), (std::vector<std::string>{"1|a", "2|b"})) << ignored;
        EXPECT_TRUE(History(u"DestDb").empty()) << ignored;
    }
}

// New triggers on either side: both sides' history of the table is cleared
// and the rows are compared in full, written as the engine's own (not
// recorded); a second run finds the triggers and goes to the history.
TEST_F(HistoryTest, NewTriggersLeadToAFullCompareThatRecordsNothing) {
    CTestTableInfo& table = KeyedTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, {Row({u"1", u"a"}), Row({u"2", u"b"})});
    DestinationRows(table, {Row({u"2", u"old"}), Row({u"3", u"c"})});
    HistoryRows(u"SourceDb", {Row({u"t", u"T_src", u"<id>9</id>", u"<id>9</id>", u"1"}),
                              Row({u"t", u"U", u"<id>9</id>", u"<id>9</id>", u"1"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Sorted(Destination(u"T")), (std::vector<std::string>{"1|a", "2|b"}));
    EXPECT_EQ(Ops("Insert"), std::vector<std::string>{"Insert T applied"});
    EXPECT_EQ(Ops("Update"), std::vector<std::string>{"Update T applied"});
    EXPECT_EQ(Ops("Delete").back(), "Delete T applied");
    // The source's old history of T is gone, another table's stays; the
    // destination recorded none of the engine's writes.
    EXPECT_EQ(History(u"SourceDb"), std::vector<std::string>{"U|<id>9</id>|1"});
    EXPECT_TRUE(History(u"DestDb").empty());
    EXPECT_TRUE(HasMessage(u"Removing old data for source in history_store table."));

    Sink::Get().Clear();
    history.calls.clear();
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(history.calls,
              (std::vector<std::string>{"CreateTableTriggers source 0", "CreateTableTriggers destination 0",
                                        "CopyHistoryTableData T 0", "CopyHistoryTableData T 1"}));
    EXPECT_TRUE(TriggerMessages().empty());
}

// A change another session makes while the engine copies stays in the
// history for the next run: the engine removes only its own rows' history.
TEST_F(HistoryTest, AnotherSessionsChangeDuringTheCopyStaysRecorded) {
    CTestTableInfo& table = KeyedTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, {Row({u"1", u"a"}), Row({u"2", u"b"})});
    DestinationRows(table, {});
    State().SetClock(u"2026-03-01 10:00:00");
    bool written = false;
    State().SetBetweenStatements([&](int) {
        // Once the copy has begun: the destination holds a row.
        if (written || State().Data(u"T").empty()) return;
        written = true;
        State().InsertAsAnotherSession(u"SourceDb", u"T_src", Row({u"9", u"late"}));
    });
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    ASSERT_TRUE(written);
    EXPECT_EQ(History(u"SourceDb"), std::vector<std::string>{"T_src|<id>9</id>|1"});
    EXPECT_EQ(State().Data(u"SourceDb.history_store").at(0).at(0),
              fake::FakeValue(CString(u"2026-03-01 10:00:00")));
}

// Triggers that cannot be made record nothing: the table is compared in
// full and the run ends with 2, the driver's message reported.
TEST_F(HistoryTest, ATableWhoseTriggersCannotBeMadeIsComparedInFull) {
    CTestTableInfo& table = KeyedTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, {Row({u"1", u"a"})});
    DestinationRows(table, {Row({u"1", u"a"}), Row({u"2", u"gone"})});
    // The destination has its triggers, so only the source's fail.
    Triggers(u"T", {u"a_i_", u"a_u_", u"a_d_"});
    State().SetFault("CreateTrigger", FaultMode::DriverException, 50, u"trigger refused");
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_TRUE(Sink::Get().HasError(u"trigger refused"));
    EXPECT_EQ(Destination(u"T"), std::vector<std::string>{"1|a"});
    for (const std::string& call : history.calls)
        EXPECT_EQ(call.find("CopyHistoryTableData"), std::string::npos) << call;
}

// ---- refusals ---------------------------------------------------------------

// A side whose engine has no triggers: the run ends with 1 naming the side
// before any database is opened or made.
TEST_F(HistoryTest, ASideWithoutTriggersIsRefusedBeforeAnythingIsTouched) {
    for (bool sourceSide : {true, false}) {
        State().Reset();
        Sink::Get().Clear();
        (sourceSide ? source : destination).Kind = DB_ACCESS;
        structure.Tables.clear();
        CTestTableInfo& table = KeyedTable(u"T", {u"id"}, {u"id"});
        SourceRows(table, {Row({u"1"})});
        EXPECT_EQ(Run(), RESULT_FAILED) << sourceSide;
        EXPECT_TRUE(Sink::Get().HasError(sourceSide ? u"the source database 'SourceDb' has none"
                                                    : u"the destination database 'DestDb' has none"))
            << sourceSide;
        EXPECT_TRUE(State().Opened().empty()) << sourceSide;
        EXPECT_TRUE(State().Created().empty()) << sourceSide;
        EXPECT_TRUE(State().Ops().empty()) << sourceSide;
        source.Kind = destination.Kind = DB_MSSQL;
    }
}

// A key that cannot name a row alike on both sides: the table gets no
// triggers, is compared in full, and the run ends with 2 naming the cause.
TEST_F(HistoryTest, KeysHistoryCannotHoldAreRefusedNamingTheCause) {
    struct Case {
        const char* why;
        std::vector<CString> fields;
        std::vector<CString> key;
        std::function<void(CTestTableInfo&)> change;     // of the run's table
        std::function<void(CTLTableInfo&)> changeSource; // of the source structure's table
        const char16_t* cause;
    } cases[] = {
        {"a nullable key field",
         {u"id", u"v"},
         {u"id"},
         [](CTestTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldByName(u"id"))->Nullable = 1;
         },
         nullptr,
         u"'id' may be NULL"},
        {"a key field nullable in the destination only",
         {u"id", u"v"},
         {u"id"},
         [](CTestTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldByName(u"id"))->Nullable = 1;
         },
         [](CTLTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldBySrcName(u"id"))->Nullable = 0;
         },
         u"'id' may be NULL in the destination"},
        {"a key field nullable in the source only",
         {u"id", u"v"},
         {u"id"},
         nullptr,
         [](CTLTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldBySrcName(u"id"))->Nullable = 1;
         },
         u"'id' may be NULL in the source"},
        {"a unique index on a nullable field",
         {u"id", u"v"},
         {u"id"},
         [](CTestTableInfo& t) {
             auto& index = static_cast<testengine::CTestIndexInfo&>(*t.Indexes.front());
             index.PrimaryKey = 0;
             index.Unique = 1;
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldByName(u"id"))->Nullable = 1;
         },
         nullptr,
         u"'id' may be NULL"},
        {"a key field left out",
         {u"a", u"b", u"v"},
         {u"a", u"b"},
         [](CTestTableInfo& t) { t.GetFieldByName(u"b")->SetSelected(0); },
         nullptr,
         u"'b' is left out"},
        {"'<' in a key name", {u"a<b", u"v"}, {u"a<b"}, nullptr, nullptr, u"holds '<' or '>'"},
        {"the key's type differs",
         {u"id", u"v"},
         {u"id"},
         [](CTestTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldByName(u"id"))->SQLType = u"DECIMAL(10,4)";
         },
         [](CTLTableInfo& t) {
             static_cast<testengine::CTestFieldInfo*>(t.GetFieldBySrcName(u"id"))->SQLType = u"DECIMAL(10,2)";
         },
         u"DECIMAL(10,2) in the source and DECIMAL(10,4) in the destination"},
        {"the key has other fields in the source",
         {u"a", u"b", u"v"},
         {u"a"},
         nullptr,
         [](CTLTableInfo& t) {
             t.Indexes.front()->Fields.front()->SetFieldID(t.GetFieldBySrcName(u"b")->GetID());
         },
         u"other fields"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        history.calls.clear();
        structure.Tables.clear();
        CTestTableInfo& table = KeyedTable(u"T", c.fields, c.key);
        if (c.change) c.change(table);
        FakeRow row;
        for (size_t i = 0; i < c.fields.size(); ++i)
            row.push_back(CString(u"1"));
        SourceRows(table, {row});
        DestinationRows(table, {});
        std::unique_ptr<CTLDatabaseInfo> sourceStructure(structure.Clone(0));
        if (c.changeSource) c.changeSource(*sourceStructure->GetTableByName(u"T"));
        EXPECT_EQ(engine.OperationStart(&source, &destination, &structure, sourceStructure.get(),
                                        Sink::OnProgress, Sink::OnError, Sink::OnMessage),
                  RESULT_COMPLETED_WITH_ERRORS)
            << c.why;
        EXPECT_TRUE(Sink::Get().HasError(c.cause)) << c.why;
        EXPECT_TRUE(Sink::Get().HasError(u"Table 'T' is compared in full")) << c.why;
        EXPECT_TRUE(Ops("CreateTrigger").empty()) << c.why;
        EXPECT_EQ(Destination(u"T").size(), 1u) << c.why;
    }
}

// ---- key fragments and their filters ------------------------------------------

namespace {

std::vector<std::string> Conditions(CTLFilterInfo* filter) {
    std::vector<std::string> out;
    if (!filter) return out;
    for (const auto& item : filter->Items) {
        CTLVariant value = *item->GetValue();
        out.push_back(item->GetFieldID().ToUtf8() + "=" + CString(value.GetWideText()).ToUtf8());
    }
    return out;
}

} // namespace

// A key written in one side's names reads back, value for value, in either
// side's names, whatever the names and values hold.
TEST_F(HistoryTest, FragmentsRoundTripToFiltersInEitherSidesNames) {
    struct Case {
        const char* why;
        const char16_t* source; // the key field's source name
        const char16_t* name;   // its destination name
        const char16_t* value;
    } cases[] = {
        {"spaces", u"Order Id", u"Order No", u" a b "},
        {"& < >", u"k", u"k", u"a&b<c>d"},
        {"the old space code", u"k", u"k", u"x_5_5_5_y"},
        {"CR LF", u"k", u"k", u"l1\r\nl2"},
        {"a digit first", u"1st", u"first", u"1"},
        {"'#'", u"a#b", u"a#b", u"2"},
        {"brackets and a euro sign", u"Price(\u20ac)", u"Price(EUR)", u"9.50"},
        {"an empty value", u"k", u"k", u""},
    };
    for (const Case& c : cases) {
        structure.Tables.clear();
        CTestTableInfo& table = KeyedTable(u"T", {CString(c.source) + u">" + c.name, u"n"}, {c.name, u"n"});
        const std::vector<CTLVariant> key = {CTLVariant(c.value, DATATYPE_STRING),
                                             CTLVariant(u"7", DATATYPE_STRING)};
        const CString written = CTesselCopy::HistoryFragment(&table, ROLE_DESTINATION, key);
        EXPECT_EQ(written, u"<" + CString(c.name) + u">" + tl::EscapeFragmentValue(c.value) + u"</" + c.name +
                               u"><n>7</n>")
            << c.why;
        const CTLVariant fragment(written.GetString(), DATATYPE_STRING);
        std::unique_ptr<CTLFilterInfo> row(CTesselCopy::GetFilterFromHistoryTable(
            fragment, DB_MSSQL, ROLE_SOURCE, ROLE_DESTINATION, &table));
        EXPECT_EQ(
            Conditions(row.get()),
            (std::vector<std::string>{CString(c.source).ToUtf8() + "=" + CString(c.value).ToUtf8(), "n=7"}))
            << c.why;
        const CTLVariant name(u"T_src", DATATYPE_STRING);
        std::unique_ptr<CTLFilterInfo> other(CTesselCopy::GetFilterForHistoryTable(
            name, fragment, DB_MSSQL, ROLE_SOURCE, ROLE_DESTINATION, &table, 2));
        EXPECT_EQ(Conditions(other.get()),
                  (std::vector<std::string>{
                      "table_name=T_src",
                      "pk_date_dest=" + CTesselCopy::HistoryFragment(&table, ROLE_SOURCE, key).ToUtf8()}))
            << c.why;
    }
}

// Fragments that cannot name exactly one row of the table give no filter.
TEST_F(HistoryTest, FragmentsThatNameNoRowGiveNoFilter) {
    KeyedTable(u"T", {u"OrderId", u"Line", u"v"}, {u"OrderId", u"Line"});
    CTLTableInfo& table = *structure.GetTableByName(u"T");
    struct Case {
        const char* why;
        const char16_t* fragment;
        std::vector<std::string> conditions;
    } cases[] = {
        {"names in another case take the table's spelling",
         u"<orderid>7</orderid><LINE>2</LINE>",
         {"OrderId=7", "Line=2"}},
        {"a field the table no longer has", u"<OrderId>7</OrderId><Gone>2</Gone>", {}},
        {"part of the key", u"<OrderId>7</OrderId>", {}},
        {"a field outside the key", u"<OrderId>7</OrderId><v>2</v>", {}},
        {"a key field twice", u"<OrderId>7</OrderId><OrderId>8</OrderId>", {}},
        {"no element", u"", {}},
        {"not a fragment", u"<OrderId>7</Line>", {}},
    };
    for (const Case& c : cases) {
        const CTLVariant fragment(c.fragment, DATATYPE_STRING);
        std::unique_ptr<CTLFilterInfo> filter(CTesselCopy::GetFilterFromHistoryTable(
            fragment, DB_MSSQL, ROLE_DESTINATION, ROLE_DESTINATION, &table));
        EXPECT_EQ(Conditions(filter.get()), c.conditions) << c.why;
        EXPECT_EQ(filter != nullptr, !c.conditions.empty()) << c.why;
    }
    EXPECT_EQ(
        CTesselCopy::GetFilterFromHistoryTable(CTLVariant(), DB_MSSQL, ROLE_SOURCE, ROLE_SOURCE, &table),
        nullptr);
}

// The recordset form: the row's key in key order, unselected key fields
// left out with their positions; nothing when disabled or keyless.
TEST_F(HistoryTest, TheRowsFilterNamesTheTableAndItsKeyInKeyOrder) {
    CTestTableInfo& table = KeyedTable(u"T", {u"v", u"Line", u"OrderId"}, {u"OrderId", u"Line"});
    DestinationRows(table, {Row({u"x", u"2", u"7"})});
    CTestTableInfo& keyless = MakeTable(u"K", {u"v"});
    // The rows are read through the fake as the engine reads them.
    fake::FakeEntry& entry = server;
    std::unique_ptr<CTLDatabaseConnection> connection(entry.NewDatabaseConnection());
    entry.OpenDatabaseConnection(*connection, destination);
    std::unique_ptr<CTLTableSet> set(entry.NewTableSet());
    entry.OpenTableSet(*set, *connection);
    std::unique_ptr<CTLTable> open(entry.NewTable());
    entry.OpenTable(*open, *set, u"T");
    std::unique_ptr<CTLRecordset> rows(entry.NewRecordset());
    entry.OpenRecordset(*rows, *open, nullptr, 0, 5, CString());
    ASSERT_FALSE(rows->GetEOF());

    std::unique_ptr<CTLFilterInfo> filter(
        engine.GetFilterForHistoryTable(rows.get(), &table, DB_MSSQL, ROLE_DESTINATION, {2, 1}, 1));
    EXPECT_EQ(Conditions(filter.get()),
              (std::vector<std::string>{"table_name=T", "pk_date_src=<OrderId>7</OrderId><Line>2</Line>"}));
    table.GetFieldByName(u"Line")->SetSelected(0);
    filter.reset(engine.GetFilterForHistoryTable(rows.get(), &table, DB_MSSQL, ROLE_SOURCE, {2}, 1));
    EXPECT_EQ(Conditions(filter.get()),
              (std::vector<std::string>{"table_name=T_src", "pk_date_src=<OrderId>7</OrderId>"}));
    EXPECT_EQ(engine.GetFilterForHistoryTable(rows.get(), &table, DB_MSSQL, ROLE_SOURCE, {2}, 0), nullptr);
    EXPECT_EQ(engine.GetFilterForHistoryTable(rows.get(), &keyless, DB_MSSQL, ROLE_SOURCE, {}, 1), nullptr);
}
