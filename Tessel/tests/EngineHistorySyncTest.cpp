// The incremental synchronisation of the trigger mode over the fake driver's
// tables, triggers and history tables: the action of each history row by
// sweep, recorded kind and presence of the row, its gate by pass and
// option; the conflicts of the two-way mode; and what must not be lost or
// reported as success: a change recorded while it is applied, a row to copy
// from that is gone, rows of a destination whose triggers are new, bad
// history rows, row filters, a stop, a failure between an apply and its
// history delete, a driver failure in one table; and that many changes are
// applied a page of keys at a time.
#include "StepsFixture.h"

#include "CTLFilterInfo.h"

#include <algorithm>

using namespace stepstest;
using fake::FaultMode;

namespace {

// Runs only the passes asked for of the history routines, so one pass's
// effect can be seen alone.
class PassSteps : public TableSteps {
public:
    bool dataPass = true, deletePass = true;
    OperationResult CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int pass) override {
        if (!(pass ? deletePass : dataPass)) return RESULT_COMPLETED;
        return TableSteps::CopyHistoryTableData(engine, table, pass);
    }
    OperationResult CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int pass) override {
        if (!(pass ? deletePass : dataPass)) return RESULT_COMPLETED;
        return TableSteps::CopyHistoryTableDataDual(engine, table, pass);
    }
};

enum Sweep { OneWaySource, OneWayDestination, TwoWaySource, TwoWayDestination };

class HistorySyncTest : public StepsTest {
protected:
    PassSteps steps;

    void SetUp() override {
        StepsTest::SetUp();
        engine.SetCopySteps(&steps);
        structure.SetWithTriggers(1);
        structure.SetCleanHistoryAfterUse(1);
    }
    // A table "name" with fields id (key, NOT NULL) and v, sides empty, the
    // triggers of both sides present and both history tables there.
    CTestTableInfo& Table(const CString& name = u"T") {
        CTestTableInfo& table = MakeTable(name, {u"id", u"v"}, {u"id"});
        static_cast<testengine::CTestFieldInfo*>(table.GetFieldByName(u"id"))->Nullable = 0;
        SourceRows(table, {});
        DestinationRows(table, {});
        for (const CString& side : {name + u"_src", name})
            for (const char16_t* prefix : {u"a_i_", u"a_u_", u"a_d_"})
                State().SetTrigger(side, prefix + side, true);
        for (const CString& database : {CString(u"SourceDb"), CString(u"DestDb")})
            if (!State().HasData(database + u".history_store"))
                State().DefineTable(database + u".history_store", kHistoryColumns,
                                    {u"table_name", u"pk_date_dest"});
        return table;
    }

public:
    static CString Database(bool source) { return source ? u"SourceDb" : u"DestDb"; }
    static CString Name(bool source, const CString& table = u"T") { return source ? table + u"_src" : table; }

    // Another session's change of row id on a side at a time: the row is
    // written as the triggers see it (v NULL: the row is deleted).
    void Change(bool source, int kind, const CString& id, const char16_t* v, const CString& time,
                const CString& table = u"T") {
        State().SetClock(time);
        const CString name = Name(source, table);
        FakeRow row = Row({id.GetString(), v});
        State().WithData(name, [&](fake::FakeData& data) {
            for (auto it = data.rows.begin(); it != data.rows.end(); ++it)
                if (it->second[0] == fake::FakeValue(id)) {
                    data.rows.erase(it);
                    break;
                }
            if (kind != 3) data.rows.emplace(data.nextId++, row);
        });
        State().RecordHistory(Database(source), name, kind, row);
    }
    // A row put in place without any trigger seeing it.
    void Put(bool source, const CString& id, const char16_t* v, const CString& table = u"T") {
        State().AddRow(Name(source, table), Row({id.GetString(), v}));
    }
    std::vector<std::string> Rows(bool source, const CString& table = u"T") {
        return Sorted(Texts(State().Data(Name(source, table))));
    }
    // The history rows of a side as "table|key|state|time".
    std::vector<std::string> History(bool source) {
        std::vector<std::string> out;
        for (const FakeRow& row : State().Data(Database(source) + u".history_store"))
            out.push_back(row[1]->ToUtf8() + "|" + row[3]->ToUtf8() + "|" + row[4]->ToUtf8() + "|" +
                          row[0]->ToUtf8());
        return out;
    }
    std::vector<std::string> Empty() { return {}; }
    // A case starts from nothing: no tables, rows, history or messages.
    void Fresh(int twoWay) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.SetBidirectionalSync(twoWay);
    }
    bool ErrorHas(const char16_t* part) { return Sink::Get().HasError(part); }
    void Again() {
        Sink::Get().Clear();
        State().SetBetweenStatements(nullptr);
    }
};

const CString t0 = u"2026-03-01 10:00:00";

} // namespace

// Every cell of the four sweeps' action tables, in both passes, with the
// Sync option of the action on and off: the action is applied only in its
// pass and with its option; applied, the history row goes and the written
// side records nothing (the apply flag); not applied, everything stays.
TEST_F(HistorySyncTest, EachSweepActsByKindAndRowAndOnlyThroughTheGate) {
    struct Cell {
        Sweep sweep;
        int kind;
        bool rowThere; // on the side looked up
        int action;    // 1 insert, 2 update, 3 delete
    } cells[] = {
        {OneWaySource, 1, true, 2},       {OneWaySource, 1, false, 1},      {OneWaySource, 2, true, 2},
        {OneWaySource, 2, false, 1},      {OneWaySource, 3, true, 3},       {OneWaySource, 3, false, 3},
        {OneWayDestination, 1, true, 2},  {OneWayDestination, 1, false, 3}, {OneWayDestination, 2, true, 2},
        {OneWayDestination, 2, false, 3}, {OneWayDestination, 3, true, 1},  {OneWayDestination, 3, false, 3},
        {TwoWaySource, 1, true, 2},       {TwoWaySource, 1, false, 1},      {TwoWaySource, 2, true, 2},
        {TwoWaySource, 2, false, 1},      {TwoWaySource, 3, true, 3},       {TwoWaySource, 3, false, 3},
        {TwoWayDestination, 1, true, 2},  {TwoWayDestination, 1, false, 1}, {TwoWayDestination, 2, true, 2},
        {TwoWayDestination, 2, false, 1}, {TwoWayDestination, 3, true, 3},  {TwoWayDestination, 3, false, 3},
    };
    for (const Cell& cell : cells)
        for (int pass = 0; pass < 2; ++pass)
            for (bool option : {true, false}) {
                Fresh(0);
                const bool twoWay = cell.sweep == TwoWaySource || cell.sweep == TwoWayDestination;
                const bool recordedOnSource = cell.sweep == OneWaySource || cell.sweep == TwoWaySource;
                structure.SetBidirectionalSync(twoWay ? 1 : 0);
                CTestTableInfo& table = Table();
                if (cell.action == 1) table.SetSyncInsert(option);
                if (cell.action == 2) table.SetSyncUpdate(option);
                if (cell.action == 3) table.SetSyncDrop(option);
                steps.dataPass = pass == 0;
                steps.deletePass = pass == 1;
                // The side looked up holds "old" or nothing; the recorded
                // side holds "new" unless its change was a delete.
                const bool lookedUpIsSource = !recordedOnSource;
                if (cell.rowThere) Put(lookedUpIsSource, u"1", u"old");
                Change(recordedOnSource, cell.kind, u"1", cell.kind == 3 ? nullptr : u"new", t0);
                const std::vector<std::string> before[2] = {Rows(false), Rows(true)};
                const std::vector<std::string> recorded = History(recordedOnSource);

                const OperationResult result = Run();
                const bool applied = option && (cell.action == 3) == (pass == 1);
                // The side written: the destination, but for the two-way
                // destination sweep; the row copied is that of the other side.
                const bool writesSource = cell.sweep == TwoWayDestination;
                const bool originIsSource = !writesSource;
                const std::vector<std::string> originRows = Rows(originIsSource);
                std::vector<std::string> expected = before[writesSource ? 1 : 0];
                if (applied) expected = cell.action == 3 ? Empty() : originRows;
                std::string why = "sweep " + std::to_string(cell.sweep) + ", kind " +
                                  std::to_string(cell.kind) + (cell.rowThere ? ", row there" : ", no row") +
                                  ", pass " + std::to_string(pass) +
                                  (option ? ", option on" : ", option off");
                EXPECT_EQ(result, RESULT_COMPLETED) << why;
                EXPECT_EQ(Rows(writesSource), expected) << why;
                EXPECT_EQ(History(recordedOnSource), applied ? Empty() : recorded) << why;
                EXPECT_EQ(History(!recordedOnSource), Empty()) << why;
            }
}

// Two-way, the same key changed on both sides: the later change wins in
// whichever sweep it is processed; within 0.5 s the row being processed
// (the source's, whose sweep comes first) wins; a delete against an update
// goes by time in both orders. Both history rows go.
TEST_F(HistorySyncTest, TwoWayConflictsGoToTheLaterChange) {
    struct Case {
        const char* why;
        int kindSrc;
        const char16_t* src;
        CString timeSrc;
        int kindDst;
        const char16_t* dst;
        CString timeDst;
        std::vector<std::string> end; // both sides
    } cases[] = {
        {"destination later", 2, u"s", u"2026-03-01 10:00:00", 2, u"d", u"2026-03-01 10:00:05", {"1|d"}},
        {"source later", 2, u"s", u"2026-03-01 10:00:05", 2, u"d", u"2026-03-01 10:00:00", {"1|s"}},
        {"0.4 s apart, destination later",
         2,
         u"s",
         u"2026-03-01 10:00:00.1",
         2,
         u"d",
         u"2026-03-01 10:00:00.5",
         {"1|s"}},
        {"0.6 s apart, destination later",
         2,
         u"s",
         u"2026-03-01 10:00:00.1",
         2,
         u"d",
         u"2026-03-01 10:00:00.7",
         {"1|d"}},
        {"delete on the source later than an update",
         3,
         nullptr,
         u"2026-03-01 10:00:05",
         2,
         u"d",
         u"2026-03-01 10:00:00",
         {}},
        {"update on the destination later than a delete",
         3,
         nullptr,
         u"2026-03-01 10:00:00",
         2,
         u"d",
         u"2026-03-01 10:00:05",
         {"1|d"}},
        {"delete on the destination later than an update",
         2,
         u"s",
         u"2026-03-01 10:00:00",
         3,
         nullptr,
         u"2026-03-01 10:00:05",
         {}},
        // The destination's clock runs 10 s behind: its change, made later,
        // is recorded earlier and loses. Times are compared as recorded.
        {"clock skew", 2, u"s", u"2026-03-01 10:00:05", 2, u"d", u"2026-03-01 09:59:58", {"1|s"}},
    };
    for (const Case& c : cases) {
        Fresh(1);
        Table();
        Put(true, u"1", u"old");
        Put(false, u"1", u"old");
        Change(true, c.kindSrc, u"1", c.src, c.timeSrc);
        Change(false, c.kindDst, u"1", c.dst, c.timeDst);
        EXPECT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Rows(true), c.end) << c.why;
        EXPECT_EQ(Rows(false), c.end) << c.why;
        EXPECT_EQ(History(true), Empty()) << c.why;
        EXPECT_EQ(History(false), Empty()) << c.why;
    }
}

// A key change is recorded as a delete of the old key and an update of the
// new one: both ways, the other side ends with the new key only.
TEST_F(HistorySyncTest, AKeyChangeMovesTheRowOnTheOtherSide) {
    for (int twoWay = 0; twoWay < 2; ++twoWay) {
        for (bool onSource : {true, false}) {
            if (!twoWay && !onSource) continue; // one-way restores the destination
            Fresh(twoWay);
            Table();
            Put(true, u"1", u"a");
            Put(false, u"1", u"a");
            Change(onSource, 3, u"1", nullptr, t0);
            Change(onSource, 2, u"5", u"a", t0);
            EXPECT_EQ(Run(), RESULT_COMPLETED);
            EXPECT_EQ(Rows(!onSource), std::vector<std::string>{"5|a"}) << twoWay << onSource;
            EXPECT_EQ(History(true), Empty());
            EXPECT_EQ(History(false), Empty());
        }
    }
}

// A change recorded by another session just after the sweep applied the
// same key's earlier change, at each of the driver calls that follow (the
// history row is read and deleted there): the history row it updated
// stays, and the next run applies it. The newer change differs from the one
// read in its state, in its time, or (whole-second marks) only in its state.
TEST_F(HistorySyncTest, AChangeRecordedDuringTheApplyIsKeptForTheNextRun) {
    struct Case {
        const char* why;
        int firstKind;
        const char* applied; // the fake's op of the first apply
        int secondKind;
        const char16_t* second;
        const char16_t* time;
        std::vector<std::string> end;
    } cases[] = {
        {"an insert, then an update",
         1,
         "Insert T applied",
         2,
         u"second",
         u"2026-03-01 10:00:01",
         {"1|second"}},
        {"an update, then another",
         2,
         "Update T applied",
         2,
         u"second",
         u"2026-03-01 10:00:01",
         {"1|second"}},
        {"an insert, then a delete in the same second",
         1,
         "Insert T applied",
         3,
         nullptr,
         u"2026-03-01 10:00:00",
         {}},
    };
    for (const Case& c : cases)
        for (int twoWay = 0; twoWay < 2; ++twoWay)
            for (int at = 1; at <= 4; ++at) {
                const std::string why = std::string(c.why) + (twoWay ? ", two-way" : ", one-way") +
                                        ", at call " + std::to_string(at) + " after the apply";
                Fresh(twoWay);
                Table();
                if (c.firstKind == 2) {
                    Put(true, u"1", u"old");
                    Put(false, u"1", u"old");
                }
                Change(true, c.firstKind, u"1", u"first", t0);
                int calls = 0;
                State().SetBetweenStatements([&](int) {
                    if (calls == 0) {
                        const std::vector<std::string> ops = State().Ops();
                        if (std::find(ops.begin(), ops.end(), c.applied) == ops.end()) return;
                    }
                    if (++calls == at) Change(true, c.secondKind, u"1", c.second, c.time);
                });
                // The first run's data pass only: a recorded delete waits.
                steps.deletePass = false;
                EXPECT_EQ(Run(), RESULT_COMPLETED) << why;
                steps.deletePass = true;
                // A run with fewer calls left: the change comes after it.
                if (calls < at) Change(true, c.secondKind, u"1", c.second, c.time);
                EXPECT_EQ(Rows(false), std::vector<std::string>{"1|first"}) << why;
                EXPECT_EQ(History(true),
                          std::vector<std::string>{"T_src|<id>1</id>|" + std::to_string(c.secondKind) + "|" +
                                                   CString(c.time).ToUtf8()})
                    << why;
                Again();
                EXPECT_EQ(Run(), RESULT_COMPLETED) << why;
                EXPECT_EQ(Rows(false), c.end) << why;
                EXPECT_EQ(History(true), Empty()) << why;
            }
}

// More changes than a page holds, of every kind, both ways: the tables end
// equal and both histories empty, and the data rows are read a page of
// keys at a time, not a key at a time.
TEST_F(HistorySyncTest, ManyChangesAreAppliedAPageOfKeysAtATime) {
    for (int twoWay = 0; twoWay < 2; ++twoWay) {
        Fresh(twoWay);
        Table();
        for (int id = 1; id <= 450; ++id) {
            const CString key = CString(std::to_string(id).c_str());
            if (id > 150) Put(false, key, u"old");
            if (id > 150) Put(true, key, u"old");
            const int kind = id <= 150 ? 1 : id <= 300 ? 2 : 3;
            Change(true, kind, key, kind == 3 ? nullptr : u"new", t0);
        }
        EXPECT_EQ(Run(), RESULT_COMPLETED) << twoWay;
        EXPECT_EQ(Rows(true).size(), 300u) << twoWay;
        EXPECT_EQ(Rows(false), Rows(true)) << twoWay;
        EXPECT_EQ(History(true), Empty()) << twoWay;
        EXPECT_EQ(History(false), Empty()) << twoWay;
        size_t dataReads = 0;
        for (const auto& call : State().RowCalls())
            if (call.what == "Recordset" && (call.table == u"T" || call.table == u"T_src")) ++dataReads;
        // Per page of keys: the rows of each side and a recordset to insert
        // through; far from one read per key.
        EXPECT_LT(dataReads, 30u) << twoWay;
    }
}

// A destination row whose key reads back in another form than the key's
// text (the number "1.0" for "1") is not named by the page's read: it is
// looked up alone and updated, not inserted a second time.
TEST_F(HistorySyncTest, ARowWhoseKeyReadsBackOtherwiseIsLookedUpAlone) {
    CTestTableInfo& table = Table();
    DestinationRows(table, {Row({u"1.0", u"old"}), Row({u"2", u"old"})}, {DATATYPE_NUMERIC, DATATYPE_STRING});
    Put(true, u"1", u"old");
    Put(true, u"2", u"old");
    Change(true, 2, u"1", u"new", t0);
    Change(true, 2, u"2", u"new", t0);
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Rows(false), (std::vector<std::string>{"1|new", "2|new"}));
    EXPECT_EQ(History(true), Empty());
}

// Failures that must not pass as success, nor lose or damage a row.
TEST_F(HistorySyncTest, BadRowsAndGoneRowsAreReportedAndKept) {
    struct Case {
        const char* why;
        int twoWay;
        std::function<void(HistorySyncTest&)> setup;
        OperationResult result;
        const char16_t* error;
        std::vector<std::string> source, destination;
        size_t historySrc, historyDst;
    } cases[] = {
        {"a fragment naming a field the table lacks",
         0,
         [](HistorySyncTest& t) {
             State().AddRow(u"SourceDb.history_store",
                            Row({t0.GetString(), u"T_src", u"<nope>1</nope>", u"<nope>1</nope>", u"2"}));
             t.Change(true, 1, u"2", u"b", t0);
         },
         RESULT_COMPLETED_WITH_ERRORS,
         u"Bad history record in master: [2026-03-01 10:00:00], [T_src], [<nope>1</nope>], [<nope>1</nope>], "
         u"[2]",
         {"2|b"},
         {"2|b"},
         1,
         0},
        {"a destination time that cannot be read: the valid source time wins",
         1,
         [](HistorySyncTest& t) {
             t.Put(true, u"1", u"old");
             t.Put(false, u"1", u"old");
             t.Change(true, 2, u"1", u"s", t0);
             t.Change(false, 2, u"1", u"d", u"not a time");
         },
         RESULT_COMPLETED_WITH_ERRORS,
         u"Bad history record in slave: [not a time], [T]",
         {"1|s"},
         {"1|s"},
         0,
         0},
        {"a source time that cannot be read: the valid destination time wins",
         1,
         [](HistorySyncTest& t) {
             t.Put(true, u"1", u"old");
             t.Put(false, u"1", u"old");
             t.Change(true, 2, u"1", u"s", u"31.02.2026");
             t.Change(false, 2, u"1", u"d", t0);
         },
         RESULT_COMPLETED_WITH_ERRORS,
         u"Bad history record in master: [31.02.2026], [T_src]",
         {"1|d"},
         {"1|d"},
         0,
         0},
        {"two-way: the destination row to copy to the source is gone",
         1,
         [](HistorySyncTest& t) {
             t.Put(true, u"1", u"keep");
             State().AddRow(u"DestDb.history_store",
                            Row({t0.GetString(), u"T", u"<id>1</id>", u"<id>1</id>", u"2"}));
         },
         RESULT_COMPLETED_WITH_ERRORS,
         nullptr,
         {"1|keep"},
         {},
         0,
         1},
    };
    for (const Case& c : cases) {
        Fresh(c.twoWay);
        Table();
        c.setup(*this);
        EXPECT_EQ(Run(), c.result) << c.why;
        if (c.error) {
            EXPECT_TRUE(ErrorHas(c.error)) << c.why;
        }
        EXPECT_EQ(Rows(true), c.source) << c.why;
        EXPECT_EQ(Rows(false), c.destination) << c.why;
        EXPECT_EQ(History(true).size(), c.historySrc) << c.why;
        EXPECT_EQ(History(false).size(), c.historyDst) << c.why;
    }
}

// One-way: a row inserted only on the destination goes in the delete pass,
// and so does its history row; the next run does nothing.
TEST_F(HistorySyncTest, ADestinationOnlyInsertIsUndoneOnce) {
    Table();
    Put(true, u"1", u"a");
    Put(false, u"1", u"a");
    Change(false, 1, u"9", u"x", t0);
    Change(false, 2, u"1", u"changed", t0);
    Change(false, 3, u"1", nullptr, t0); // and then deleted there
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Rows(false), std::vector<std::string>{"1|a"});
    EXPECT_EQ(History(false), Empty());
    Again();
    const size_t ops = State().Ops().size();
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(State().Ops().size(), ops);
}

// Row filters: a change of a row outside an OR filter is not applied (the
// key is repeated in each group, so a row of another key that passes does
// not let it through); an SQL-text filter, or any filter in the two-way
// mode, makes the table compared in full, named in a message.
TEST_F(HistorySyncTest, RowFiltersKeepTheirMeaningOrTheTableIsComparedInFull) {
    auto condition = [](const char16_t* field, const char16_t* value, int add) {
        std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(fake::DB_TEST));
        CTLVariant text(value, DATATYPE_STRING);
        item->Set(field, FILTER_EQUAL, &text, add);
        return item;
    };
    struct Case {
        const char* why;
        int twoWay;
        bool sql;
        const char16_t* changed; // the source row 1's new value
        std::vector<std::string> destination;
        bool fullCompare;
    } cases[] = {
        {"outside the OR filter: stays", 0, false, u"c", {"2|b"}, false},
        {"inside the second OR group: applied", 0, false, u"b", {"1|b", "2|b"}, false},
        {"SQL text: compared in full", 0, true, u"c", {"1|c", "2|b"}, true},
        {"two-way with a filter: merged under the filter", 1, false, u"c", {"2|b"}, true},
    };
    for (const Case& c : cases) {
        Fresh(c.twoWay);
        CTestTableInfo& table = Table();
        std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(fake::DB_TEST));
        filter->Items.push_back(condition(u"v", u"a", FILTER_AND));
        filter->Items.push_back(condition(u"v", u"b", FILTER_OR));
        if (c.sql) {
            filter->SetUseSQLQuery(1);
            filter->SetSQLQuery(u"v IN ('a', 'b')");
        }
        table.SetFilter(filter.release());
        Put(true, u"2", u"b");
        Put(false, u"2", u"b");
        Change(true, 1, u"1", c.changed, t0);
        EXPECT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Rows(false), c.destination) << c.why;
        EXPECT_EQ(History(true).size(), c.fullCompare || c.destination.size() == 2 ? 0u : 1u) << c.why;
        bool named = false;
        for (const CString& message : Sink::Get().Messages())
            if (message.Find(u"compared in full") >= 0) named = true;
        EXPECT_EQ(named, c.fullCompare) << c.why;
    }
}

// Two-way is refused, naming why, for a key numbered by each database and
// when the destination keeps no triggers; nothing is changed.
TEST_F(HistorySyncTest, TwoWayIsRefusedWhereItWouldJoinUnrelatedRows) {
    struct Case {
        const char* why;
        bool autoKey, onlyMaster;
        const char16_t* error;
    } cases[] = {
        {"auto-increment key", true, false, u"key field 'id'"},
        {"UseTriggersOnlyMaster", false, true, u"UseTriggersOnlyMaster"},
    };
    for (const Case& c : cases) {
        Fresh(1);
        structure.SetUseTriggersOnlyMaster(c.onlyMaster);
        CTestTableInfo& table = Table();
        static_cast<testengine::CTestFieldInfo*>(table.GetFieldByName(u"id"))->AutoIncrement = c.autoKey;
        Put(false, u"1", u"d");
        Change(true, 1, u"1", u"s", t0);
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS) << c.why;
        EXPECT_TRUE(ErrorHas(c.error)) << c.why;
        EXPECT_EQ(Rows(false), std::vector<std::string>{"1|d"}) << c.why;
        EXPECT_EQ(Rows(true), std::vector<std::string>{"1|s"}) << c.why;
    }
    structure.SetUseTriggersOnlyMaster(0);
}

// Two-way with triggers new on the destination: the source's recorded
// changes are applied (a delete too), then the tables are merged: a row
// only the destination has reaches the source instead of being deleted,
// and neither history keeps anything of the table.
TEST_F(HistorySyncTest, TwoWayAfterNewTriggersMergesWithoutDeleting) {
    structure.SetBidirectionalSync(1);
    Table();
    for (const char16_t* prefix : {u"a_i_", u"a_u_", u"a_d_"})
        State().SetTrigger(u"T", prefix + CString(u"T"), false);
    Put(true, u"1", u"a");
    Put(false, u"1", u"a");
    Put(false, u"7", u"only here");
    Change(true, 3, u"1", nullptr, t0);
    Change(true, 1, u"2", u"new", t0);
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Rows(true), (std::vector<std::string>{"2|new", "7|only here"}));
    EXPECT_EQ(Rows(false), (std::vector<std::string>{"2|new", "7|only here"}));
    EXPECT_EQ(History(true), Empty());
    EXPECT_EQ(History(false), Empty());
}

// A stop is honoured before each history row: requested before any row,
// nothing is applied; requested while a row is applied (at its first
// driver call), that row is finished and its history row goes, and no
// later row is applied. The next run ends with all of it applied.
TEST_F(HistorySyncTest, AStopBeforeEachHistoryRowLeavesTheRestForTheNextRun) {
    for (size_t stopAfter = 0; stopAfter <= 3; ++stopAfter) {
        Fresh(0);
        Table();
        for (const char16_t* id : {u"1", u"2", u"3"})
            Change(true, 1, id, u"v", t0);
        State().SetBetweenStatements([&](int) {
            size_t applied = 0;
            for (const std::string& op : State().Ops())
                if (op == "Insert T applied") ++applied;
            if (applied == stopAfter && State().HasData(u"SourceDb.history_store")) engine.OperationStop();
        });
        // The stop lands at the next driver call: the reads before the first
        // row, else the first call of the row after the stopAfter-th.
        const size_t applied = stopAfter == 0 ? 0 : std::min<size_t>(stopAfter + 1, 3);
        EXPECT_EQ(Run(), RESULT_ABORTED) << stopAfter;
        EXPECT_EQ(Rows(false).size(), applied) << stopAfter;
        EXPECT_EQ(History(true).size(), 3 - applied) << stopAfter;
        Again();
        EXPECT_EQ(Run(), RESULT_COMPLETED) << stopAfter;
        EXPECT_EQ(Rows(false), (std::vector<std::string>{"1|v", "2|v", "3|v"})) << stopAfter;
        EXPECT_EQ(History(true), Empty()) << stopAfter;
    }
}

// A failure between an apply and its history delete (a connection killed
// there) keeps the history row: the next run applies it again and ends
// with the same tables.
TEST_F(HistorySyncTest, AFailureBeforeTheHistoryDeleteIsAppliedAgain) {
    for (int twoWay = 0; twoWay < 2; ++twoWay) {
        Fresh(twoWay);
        Table();
        Change(true, 1, u"1", u"v", t0);
        State().SetFault("Delete", FaultMode::DriverException, 0, u"connection reset");
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
        EXPECT_TRUE(ErrorHas(u"connection reset"));
        EXPECT_EQ(Rows(false), std::vector<std::string>{"1|v"});
        EXPECT_EQ(History(true).size(), 1u);
        State().SetFault("", FaultMode::None);
        Again();
        EXPECT_EQ(Run(), RESULT_COMPLETED);
        EXPECT_EQ(Rows(false), std::vector<std::string>{"1|v"});
        EXPECT_EQ(History(true), Empty());
        EXPECT_EQ(History(false), Empty());
    }
}

// A failure inside one table's synchronisation, a driver's or another, ends
// that table with 2 and the driver's text; the next table is synchronised.
TEST_F(HistorySyncTest, AFailureInOneTableLeavesTheOthersGoing) {
    for (FaultMode mode : {FaultMode::DriverException, FaultMode::OtherException}) {
        Fresh(0);
        Table(u"T");
        Table(u"U");
        Change(true, 1, u"1", u"t", t0, u"T");
        Change(true, 1, u"1", u"u", t0, u"U");
        State().SetFault("Recordset:T_src", mode, 0, u"driver says no");
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
        EXPECT_FALSE(Sink::Get().Errors().empty());
        if (mode == FaultMode::DriverException) {
            EXPECT_TRUE(ErrorHas(u"driver says no"));
        }
        EXPECT_EQ(Rows(false, u"U"), std::vector<std::string>{"1|u"});
        EXPECT_TRUE(Rows(false, u"T").empty());
    }
}

// The report: the start line names the mode, the counts name the source
// first and the target second, also for a side that changed nothing.
TEST_F(HistorySyncTest, TheReportCountsBothSides) {
    structure.SetBidirectionalSync(1);
    Table();
    Put(true, u"1", u"a");
    Put(false, u"1", u"a");
    Change(true, 1, u"2", u"s", t0);
    Change(false, 1, u"3", u"d", t0);
    Change(false, 2, u"1", u"d", t0);
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_TRUE(HasMessage(u"Synchronizing data in table 'T'. With bidirectional triggers."));
    EXPECT_TRUE(HasMessage(u" Inserted: source(1) target(1) Updated: source(1) target(0)"));
    EXPECT_TRUE(HasMessage(u" Deleted: source(0) target(0)"));
}
