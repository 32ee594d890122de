// The engine's row steps over the fake driver's tables with data: the plain
// copy with bulk batches, the key-compare synchronisation, the writers'
// errors with the row's key, the difference scripts, the delete pass, the
// chunked pass, stops and failed lookups.
#include "ForeignUser.h"
#include "StepsFixture.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stepstest;
using fake::FaultMode;

namespace {

std::vector<FakeRow> Numbered(int count, int columns = 2) {
    std::vector<FakeRow> rows;
    for (int i = 1; i <= count; ++i) {
        FakeRow row;
        row.push_back(CString(std::to_string(i).c_str()));
        for (int c = 1; c < columns; ++c)
            row.push_back(CString(("v" + std::to_string(i)).c_str()));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CString> Columns(int count) {
    std::vector<CString> names{u"id"};
    for (int c = 1; c < count; ++c)
        names.push_back(CString(("c" + std::to_string(c)).c_str()));
    return names;
}

class BulkStepsTest : public StepsTest {
protected:
    // A fresh run over table T (id, v) of that many numbered rows, copied in
    // bulk batches into a table made anew.
    void NewBulkTable(int rows) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.SetBulkInsert(1);
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        table.SetCopyStructure(1);
        table.SetOverwriteTable(1);
        SourceRows(table, Numbered(rows));
    }
};

} // namespace

// ---- plain copy in bulk batches --------------------------------------------

// An overwritten table is dropped, made anew and filled in bulk batches: 100
// rows each, or for a server destination of more than 20 fields as many
// rows as 2099 values allow; the last batch holds what is left.
TEST_F(StepsTest, BulkBatchesOfTheirSizeWithAPartialLastOne) {
    struct Case {
        const char* why;
        int columns;
        int rows;
        DBTypes destination;
        std::vector<std::string> batches;
    } cases[] = {
        {"100 rows a batch", 2, 250, DB_MSSQL, {"Bulk T 100", "Bulk T 100", "Bulk T 50"}},
        {"60 fields: 2099 / 60 = 34", 60, 100, DB_MSSQL, {"Bulk T 34", "Bulk T 34", "Bulk T 32"}},
        {"a file destination keeps 100", 60, 100, DB_ACCESS, {"Bulk T 100"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        destination.Kind = c.destination;
        structure.SetBulkInsert(1);
        CTestTableInfo& table = MakeTable(u"T", Columns(c.columns), {u"id"});
        table.SetCopyStructure(1);
        table.SetOverwriteTable(1);
        SourceRows(table, Numbered(c.rows, c.columns));
        DestinationRows(table, {});
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Ops("Bulk"), c.batches) << c.why;
        EXPECT_EQ(Ops("RemoveTable"), std::vector<std::string>{"RemoveTable T"}) << c.why;
        EXPECT_EQ(State().Data(u"T").size(), static_cast<size_t>(c.rows)) << c.why;
        CString inserted;
        inserted.Format(u" Inserted: %d", c.rows);
        EXPECT_TRUE(HasMessage(inserted)) << c.why;
    }
}

// With BulkInsert on, a destination without a bulk path (AddBulk answers 0,
// as a file engine does) takes every row singly: none is lost, none counted
// twice.
TEST_F(StepsTest, ADestinationWithoutABulkPathTakesItsRowsSingly) {
    destination.Kind = DB_ACCESS;
    structure.SetBulkInsert(1);
    State().SetNoBulk(true);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetCopyStructure(1);
    table.SetOverwriteTable(1);
    SourceRows(table, Numbered(150));
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(State().Data(u"T").size(), 150u);
    EXPECT_TRUE(Ops("Bulk").empty());
    EXPECT_EQ(Ops("Insert").size(), 150u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(HasMessage(u" Inserted: 150"));
}

// The source ends before the count it gave: the batch it leaves is written
// when the loop ends, not kept counted and thrown away with the next table.
TEST_F(StepsTest, ARowLoopThatEndsEarlyWritesItsLastBatch) {
    for (DBTypes kind : {DB_MSSQL, DB_ACCESS}) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        source.Kind = kind;
        structure.SetBulkInsert(1);
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        table.SetCopyStructure(1);
        table.SetOverwriteTable(1);
        SourceRows(table, Numbered(150));
        State().SetOverstated(u"T_src", 10);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << kind;
        EXPECT_EQ(State().Data(u"T").size(), 150u) << kind;
        EXPECT_EQ(Ops("Bulk"), (std::vector<std::string>{"Bulk T 100", "Bulk T 50"})) << kind;
        EXPECT_TRUE(HasMessage(u" Inserted: 150")) << kind;
    }
}

// Counts past 2^31 rows are counted and shown whole.
TEST_F(StepsTest, CountsPast2To31RowsStayWhole) {
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, Numbered(3));
    DestinationRows(table, {});
    State().SetOverstated(u"T_src", 3000000000LL);
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    bool found = false;
    for (const CString& line : Sink::Get().Messages())
        if (line.Find(u" Total source records: 3000000003.") >= 0) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(Destination(u"T").size(), 3u);
}

// The sequential pass counts each table's source rows once, for its share
// of the progress, and the table's row step shows that count without
// counting again; a row filter adds the one count of the filtered rows.
TEST_F(StepsTest, EachSourceTableIsCountedOnce) {
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "with a row filter" : "whole tables");
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        testengine::CTestFilterInfo filter;
        CTLVariant value(u"10", DATATYPE_NUMERIC);
        filter.AddCondition(u"id", FILTER_LESS_EQUAL, &value);
        for (const char16_t* name : {u"A", u"B"}) {
            CTestTableInfo& table = MakeTable(name, {u"id", u"v"}, {u"id"});
            table.SetCopyStructure(1);
            table.SetOverwriteTable(1);
            SourceRows(table, Numbered(40));
            if (filtered) table.SetFilter(&filter);
        }
        ASSERT_EQ(Run(), RESULT_COMPLETED);
        for (const char16_t* name : {u"A_src", u"B_src"}) {
            int counts = 0;
            for (const fake::RowCall& call : State().RowCalls())
                counts += call.what == "Count" && call.table == CString(name) ? 1 : 0;
            EXPECT_EQ(counts, filtered ? 2 : 1) << CString(name).ToUtf8();
        }
        const CString shown = filtered ? u" Total source records: 40. Filtered source records: 10."
                                       : u" Total source records: 40.";
        int lines = 0;
        for (const CString& line : Sink::Get().Messages())
            lines += line.Find(shown) >= 0 && line.Right(shown.GetLength()) == shown ? 1 : 0;
        EXPECT_EQ(lines, 2);
    }
}

// A row whose value is refused when it is given (first, middle, last of
// its batch) is left out with its key named; the rows buffered before it
// stay for their batch, which is still written at its size, and only the
// refused row goes uncounted.
TEST_F(BulkStepsTest, ARowRefusedWhenGivenIsLeftOutOfItsBatchAndUncounted) {
    struct Case {
        const char16_t* refused;
        const char16_t* error;
        std::vector<std::string> batches;
    } cases[] = {
        {u"v1", u"value refused: v1 | Source key field with an error - [id = 1]", {"Bulk T 99", "Bulk T 50"}},
        {u"v57",
         u"value refused: v57 | Source key field with an error - [id = 57]",
         {"Bulk T 99", "Bulk T 50"}},
        {u"v100",
         u"value refused: v100 | Source key field with an error - [id = 100]",
         {"Bulk T 100", "Bulk T 49"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.refused).ToUtf8());
        NewBulkTable(150);
        State().RefuseValue(c.refused);
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
        const std::vector<std::string> rows = Destination(u"T");
        ASSERT_EQ(rows.size(), 149u);
        const std::string gone = CString(c.refused).ToUtf8().substr(1) + "|" + CString(c.refused).ToUtf8();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), gone), 0);
        EXPECT_EQ(Ops("Bulk"), c.batches);
        EXPECT_EQ(Errors(), std::vector<CString>{CString(c.error)});
        EXPECT_TRUE(HasMessage(u" Inserted: 149"));
        EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_WITH_ERRORS)));
    }
}

// A lost connection fails every later call on it: the table in hand ends
// with 1 at the first such failure, the run ends with the driver's message
// once and result 1, and no later table is begun. The table's source counts
// are still shown. Tables on workers end alike, each at its first failure.
TEST_F(StepsTest, ALostConnectionEndsTheTableAndTheRun) {
    struct Case {
        const char* why;
        int bulk;
        const char* faultOn;
        int threads;
    } cases[] = {
        {"rows written singly", 0, "Update", 1},
        {"rows in bulk batches", 1, "Update", 1},
        {"a row value", 0, "SetFieldValue", 1},
        {"tables on workers", 0, "Update", 4},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.SetBulkInsert(c.bulk);
        structure.SetThreadsCount(c.threads);
        for (const char16_t* name : {u"A", u"B"}) {
            CTestTableInfo& table = MakeTable(name, {u"id", u"v"}, {u"id"});
            table.SetCopyStructure(1);
            table.SetOverwriteTable(1);
            SourceRows(table, Numbered(250));
        }
        State().SetFault(c.faultOn, FaultMode::ConnectionLost, 8, u"connection lost");
        EXPECT_EQ(Run(), RESULT_FAILED) << c.why;
        EXPECT_EQ(Errors(), std::vector<CString>{CString(u"connection lost")}) << c.why;
        EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_FAILED))) << c.why;
        EXPECT_FALSE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_ABORTED))) << c.why;
        EXPECT_TRUE(State().Data(u"A").empty() && State().Data(u"B").empty()) << c.why;
        if (c.threads > 1) continue; // both tables start at once
        bool counted = false;
        for (const CString& line : Sink::Get().Messages())
            counted = counted || line.Find(u" Total source records: 250.") >= 0;
        EXPECT_TRUE(counted) << c.why;
        // The row pass counts every table before it starts (its share of
        // the progress); once A's rows began, B is never touched.
        bool begun = false;
        for (const fake::RowCall& call : State().RowCalls()) {
            begun = begun || (call.table == CString(u"A_src") && call.what != "Count");
            if (begun)
                EXPECT_NE(call.table, CString(u"B_src")) << c.why << ": a table after the loss was begun";
        }
    }
    structure.SetThreadsCount(1);
}

// Values taken when they are given and refused when their batch is written,
// as a server refuses them, at the first, a middle and the last row of a
// batch and at the last row of the table (the partial last batch): the other
// rows of each batch arrive, the count is the destination's rows, and each
// refused row is reported once with its place and key as the driver names
// it (not with the key of the batch's last row, where the source stands
// then). The same when each batch's result comes one batch late, as from a
// driver that writes while the next batch is gathered.
TEST_F(BulkStepsTest, RowsRefusedInABatchAreLeftOutAndTheOthersArrive) {
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "results a batch late" : "results at once");
        NewBulkTable(150);
        State().SetBatchesLate(late);
        for (const char16_t* refused : {u"v1", u"v57", u"v100", u"v150"})
            State().RefuseValueAtFlush(refused);
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
        const std::vector<std::string> rows = Destination(u"T");
        ASSERT_EQ(rows.size(), 146u);
        for (const char* gone : {"1|v1", "57|v57", "100|v100", "150|v150"})
            EXPECT_EQ(std::count(rows.begin(), rows.end(), gone), 0) << gone;
        EXPECT_EQ(rows.front(), "2|v2");
        EXPECT_EQ(rows.back(), "149|v149");
        EXPECT_EQ(Ops("Bulk"), (std::vector<std::string>{"Bulk T 97", "Bulk T 49"}));
        EXPECT_EQ(Errors(),
                  (std::vector<CString>{u"value refused: v1 (row 1 of 100 in the batch, key [id = 1])",
                                        u"value refused: v57 (row 57 of 100 in the batch, key [id = 57])",
                                        u"value refused: v100 (row 100 of 100 in the batch, key [id = 100])",
                                        u"value refused: v150 (row 50 of 50 in the batch, key [id = 150])"}));
        EXPECT_TRUE(HasMessage(u" Inserted: 146"));
        EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_WITH_ERRORS)));
    }
}

// A connection lost while batches are in flight: the batches without a
// result are lost and not counted, the counts stay those of the rows that
// arrived, and the run ends failed, with the loss reported once.
TEST_F(BulkStepsTest, BatchesInFlightWhenTheConnectionIsLostAreNotCounted) {
    struct Case {
        const char* why;
        const char* faultOn;
        int nth;
        size_t arrived;
    } cases[] = {
        {"lost at the second batch: the first, in flight, goes with it", "Update", 2, 0},
        {"lost at the third batch", "Update", 3, 100},
        {"lost while the last batch is written", "Finish", 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        NewBulkTable(250);
        State().SetBatchesLate(true);
        State().SetFaultAt(c.faultOn, c.nth, FaultMode::ConnectionLost, 8, u"connection lost");
        EXPECT_EQ(Run(), RESULT_FAILED);
        EXPECT_EQ(Destination(u"T").size(), c.arrived);
        CString inserted;
        inserted.Format(u" Inserted: %d", static_cast<int>(c.arrived));
        EXPECT_TRUE(HasMessage(inserted)) << inserted.ToUtf8();
        EXPECT_EQ(Errors(), std::vector<CString>{CString(u"connection lost")});
        EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_FAILED)));
    }
}

// A row refused in a bulk batch anywhere is given back alone, and the
// batch's other rows arrive: the summary's count is the destination's rows,
// whether the refused batch is a full one, the last one of the count the
// source gave, or the one left over when the source ends before its count
// (written after the loop).
TEST_F(StepsTest, AFailedBatchLeavesTheInsertedCountAtTheDestinationsRows) {
    struct Case {
        const char* why;
        int rows;
        std::int64_t overstated;
        const char16_t* refused;
        bool atFlush;
        size_t written;
    } cases[] = {
        {"refused as the first full batch is written", 250, 0, u"v57", true, 249},
        {"a value of the last, partial batch refused as it is given", 250, 0, u"v230", false, 249},
        {"the last, partial batch refused as it is written", 250, 0, u"v230", true, 249},
        {"the batch left when the source ends early, refused as it is written", 250, 30, u"v230", true, 249},
        {"...its first row", 250, 30, u"v201", true, 249},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.SetBulkInsert(1);
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        table.SetCopyStructure(1);
        table.SetOverwriteTable(1);
        SourceRows(table, Numbered(c.rows));
        if (c.overstated) State().SetOverstated(u"T_src", c.overstated);
        if (c.atFlush)
            State().RefuseValueAtFlush(c.refused);
        else
            State().RefuseValue(c.refused);
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS) << c.why;
        EXPECT_EQ(Destination(u"T").size(), c.written) << c.why;
        CString inserted;
        inserted.Format(u" Inserted: %d", static_cast<int>(c.written));
        EXPECT_TRUE(HasMessage(inserted)) << c.why << ": " << LastLine().ToUtf8();
        EXPECT_EQ(Errors().size(), 1u) << c.why;
    }
}

// ---- key-compare synchronisation -------------------------------------------

// Each case: the options, both sides' rows, and the destination after the
// run (sorted) with the counts line.
TEST_F(StepsTest, SynchronisationByTheTablesOptions) {
    struct Case {
        const char* why;
        int syncInsert, syncUpdate;
        bool keyed;
        std::vector<FakeRow> source, destination;
        std::vector<std::string> after;
        const char16_t* counts;
    } cases[] = {
        {"insert and update into an empty table: every row, no lookup",
         1,
         1,
         true,
         {Row({u"1", u"a"}), Row({u"2", u"b"})},
         {},
         {"1|a", "2|b"},
         u" Inserted: 2 Updated: 0"},
        {"insert and update",
         1,
         1,
         true,
         {Row({u"1", u"a"}), Row({u"2", u"B"}), Row({u"3", u"c"})},
         {Row({u"2", u"b"}), Row({u"3", u"c"})},
         {"1|a", "2|B", "3|c"},
         u" Inserted: 1 Updated: 1"},
        {"insert only: a changed row stays",
         1,
         0,
         true,
         {Row({u"1", u"a"}), Row({u"2", u"B"})},
         {Row({u"2", u"b"})},
         {"1|a", "2|b"},
         u" Inserted: 1"},
        {"update only: a missing row is not inserted",
         0,
         1,
         true,
         {Row({u"1", u"a"}), Row({u"2", u"B"})},
         {Row({u"2", u"b"})},
         {"2|B"},
         u" Inserted: 0 Updated: 1"},
        {"unkeyed into an empty table: copied",
         1,
         1,
         false,
         {Row({u"1", u"a"})},
         {},
         {"1|a"},
         u" Inserted: 1 Updated: 0"},
        {"a NULL key matches a NULL key",
         1,
         1,
         true,
         {Row({nullptr, u"new"})},
         {Row({nullptr, u"old"})},
         {"NULL|new"},
         u" Inserted: 0 Updated: 1"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table =
            MakeTable(u"T", {u"id", u"v"}, c.keyed ? std::vector<CString>{u"id"} : std::vector<CString>{});
        table.SetSyncInsert(c.syncInsert);
        table.SetSyncUpdate(c.syncUpdate);
        table.SetSyncDrop(0);
        SourceRows(table, c.source);
        DestinationRows(table, c.destination);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Sorted(Destination(u"T")), c.after) << c.why;
        EXPECT_TRUE(HasMessage(c.counts)) << c.why;
        const unsigned start = c.keyed ? IDS_TESSEL_SYNCHRONIZING_TABLE : IDS_TESSEL_COPYING_TABLE;
        EXPECT_TRUE(HasMessage(enginetest::Text(start, u"T"))) << c.why;
    }
}

// A source without rows asks for no destination recordset and still
// closes with its lines.
TEST_F(StepsTest, AnEmptySourceOpensNoDestinationRecordset) {
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetSyncDrop(0);
    SourceRows(table, {});
    DestinationRows(table, {Row({u"1", u"a"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    for (const fake::RowCall& call : State().RowCalls())
        EXPECT_FALSE(call.what == "Recordset" && call.table == CString(u"T"));
    EXPECT_TRUE(HasMessage(u" Inserted: 0 Updated: 0"));
}

TEST_F(StepsTest, AnEmptyDestinationIsFilledWithoutLookups) {
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, Numbered(5));
    DestinationRows(table, {});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    for (const fake::RowCall& call : State().RowCalls())
        EXPECT_FALSE(call.what == "Recordset" && call.table == CString(u"T") && !call.filter.IsEmpty())
            << call.filter.ToUtf8();
    EXPECT_EQ(Destination(u"T").size(), 5u);
}

// Only the first destination row of a key is compared and rewritten.
TEST_F(StepsTest, OnlyTheFirstRowOfAKeyIsUpdated) {
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetSyncDrop(0);
    SourceRows(table, {Row({u"1", u"new"})});
    State().DefineTable(u"T", {u"id", u"v"}); // no key: two rows of key 1
    State().AddRow(u"T", Row({u"1", u"old"}));
    State().AddRow(u"T", Row({u"1", u"older"}));
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"1|new", "1|older"}));
}

// A table without a primary key is synchronised by a unique index only when
// the index names one row: over NOT NULL columns and without a condition of
// its own. Otherwise "id IS NULL" would reach every NULL row at once, so the
// table is one without a key: emptied and copied whole.
TEST_F(StepsTest, OnlyAUniqueIndexOnNotNullColumnsIsAKey) {
    struct Case {
        const char* why;
        int nullable, filtered;
        std::vector<FakeRow> source, destination;
        std::vector<std::string> after;
        unsigned start;
    } cases[] = {
        {"NOT NULL: updated and deleted by the key",
         0,
         0,
         {Row({u"1", u"new"})},
         {Row({u"1", u"old"}), Row({u"2", u"gone"})},
         {"1|new"},
         IDS_TESSEL_SYNCHRONIZING_TABLE},
        {"a column that takes NULL: no key",
         1,
         0,
         {Row({nullptr, u"new"})},
         {Row({nullptr, u"x"}), Row({nullptr, u"y"})},
         {"NULL|new"},
         IDS_TESSEL_COPYING_TABLE},
        {"a filtered index: no key",
         0,
         1,
         {Row({u"1", u"new"})},
         {Row({u"1", u"old"}), Row({u"2", u"kept"})},
         {"1|new"},
         IDS_TESSEL_COPYING_TABLE},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"});
        table.GetFieldByName(u"id")->SetNULLable(c.nullable);
        testengine::CTestIndexInfo& unique = testengine::AddIndex(table, u"UX_T", {}, 0, 1);
        unique.AddColumn(u"id");
        unique.Filtered = c.filtered;
        unique.LinkFields();
        SourceRows(table, c.source);
        DestinationRows(table, c.destination);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Sorted(Destination(u"T")), c.after) << c.why;
        EXPECT_TRUE(HasMessage(enginetest::Text(c.start, u"T"))) << c.why;
    }
}

// A table without a key is never filled again on top of its rows: a
// synchronisation that deletes what the source lacks empties it and copies
// it whole (named); one that inserts and updates only leaves it as it is
// and names it as an error; an empty one is filled (and left, named, on the
// run after). Each case runs twice; the second run leaves the rows as the
// first did.
TEST_F(StepsTest, ATableWithoutAKeyIsNeverDoubled) {
    struct Case {
        const char* why;
        int syncDrop;
        bool filtered;
        std::vector<FakeRow> destination;
        std::vector<std::string> after;
        unsigned line[2]; // of each run: the line naming the table, 0 none
    } cases[] = {
        {"synchronised: emptied and copied",
         1,
         false,
         {Row({u"1", u"a"}), Row({u"9", u"gone"})},
         {"1|a", "2|b"},
         {IDS_TESSEL_KEYLESS_EMPTIED, IDS_TESSEL_KEYLESS_EMPTIED}},
        {"insert and update only: left",
         0,
         false,
         {Row({u"9", u"kept"})},
         {"9|kept"},
         {IDS_TESSEL_KEYLESS_LEFT, IDS_TESSEL_KEYLESS_LEFT}},
        {"insert and update only, empty: filled", 0, false, {}, {"1|a", "2|b"}, {0, IDS_TESSEL_KEYLESS_LEFT}},
        {"synchronised with a row filter: left",
         1,
         true,
         {Row({u"9", u"kept"})},
         {"9|kept"},
         {IDS_TESSEL_KEYLESS_LEFT, IDS_TESSEL_KEYLESS_LEFT}},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"});
        table.SetSyncDrop(c.syncDrop);
        testengine::CTestFilterInfo filter;
        CTLVariant value(u"a", DATATYPE_STRING);
        filter.AddCondition(u"v", FILTER_NOT_EQUAL, &value);
        if (c.filtered) table.SetFilter(&filter);
        SourceRows(table, {Row({u"1", u"a"}), Row({u"2", u"b"})});
        DestinationRows(table, c.destination);
        for (int run = 0; run < 2; ++run) {
            Sink::Get().Clear();
            const unsigned line = c.line[run];
            EXPECT_EQ(Run(),
                      line == IDS_TESSEL_KEYLESS_LEFT ? RESULT_COMPLETED_WITH_ERRORS : RESULT_COMPLETED)
                << c.why << ", run " << run + 1;
            EXPECT_EQ(Sorted(Destination(u"T")), c.after) << c.why << ", run " << run + 1;
            EXPECT_EQ(HasMessage(enginetest::Text(IDS_TESSEL_KEYLESS_EMPTIED, u"T")),
                      line == IDS_TESSEL_KEYLESS_EMPTIED)
                << c.why << ", run " << run + 1;
            bool named = false;
            for (const CString& error : Errors())
                named = named || error.Find(u"Table 'T' has no key") >= 0;
            EXPECT_EQ(named, line == IDS_TESSEL_KEYLESS_LEFT) << c.why << ", run " << run + 1;
        }
    }
}

// A row found at the destination is compared on the first page of its
// lookup, asked for with the filter the lookup was opened with (the same
// object and key): a paging server driver then reuses the query it ran
// instead of running it again for every row.
TEST_F(StepsTest, TheComparedPageIsAskedForWithTheLookupsOwnFilter) {
    destination.Kind = DB_MSSQL;
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetSyncDrop(0);
    SourceRows(table, {Row({u"1", u"a"}), Row({u"2", u"B"}), Row({u"3", u"c"}), Row({u"4", u"d"})});
    DestinationRows(table, {Row({u"2", u"b"}), Row({u"3", u"c"}), Row({u"4", u"d"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"2|B", "3|c", "4|d", "1|a"}));
    EXPECT_TRUE(HasMessage(u" Inserted: 1 Updated: 1"));
    std::vector<std::string> lookups, pages;
    for (const fake::RowCall& call : State().RowCalls()) {
        if (call.table != CString(u"T") || call.filter.IsEmpty()) continue;
        if (call.what == "Recordset") lookups.push_back(call.filter.ToUtf8());
        if (call.what != "NextPage") continue;
        pages.push_back(call.filter.ToUtf8());
        EXPECT_TRUE(call.openedFilter) << call.filter.ToUtf8();
        ASSERT_FALSE(lookups.empty());
        EXPECT_EQ(pages.back(), lookups.back()) << "the page of the row just looked up";
    }
    EXPECT_EQ(lookups.size(), 4u);
    EXPECT_EQ(pages.size(), 3u) << "one page for each row found";
}

// Key columns: a deselected one is left out of the lookup; with all of them
// deselected no lookup is made, so rows of a filled table are left alone.
TEST_F(StepsTest, DeselectedKeyFieldsNarrowOrStopTheLookup) {
    struct Case {
        const char* why;
        std::vector<const char16_t*> deselected;
        std::vector<std::string> after;
    } cases[] = {
        {"a deselected key column", {u"b"}, {"1|y|new", "2|y|kept"}},
        {"every key column deselected", {u"a", u"b"}, {"1|y|old", "2|y|kept"}},
    };
    for (const Case& c : cases) {
        State().Reset();
        structure.Tables.clear();
        CTestTableInfo& table = MakeTable(u"T", {u"a", u"b", u"v"}, {u"a", u"b"});
        table.SetSyncDrop(0);
        SourceRows(table, {Row({u"1", u"x", u"new"})});
        DestinationRows(table, {Row({u"1", u"y", u"old"}), Row({u"2", u"y", u"kept"})});
        for (const char16_t* name : c.deselected)
            table.GetFieldByName(name)->SetSelected(0);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        // A deselected field is not written either: the destination keeps
        // its value there.
        std::vector<std::string> rows = Destination(u"T");
        EXPECT_EQ(Sorted(rows), c.after) << c.why;
    }
}

// Two BIGINT values past 2^53 differ though a double holds them alike.
TEST_F(StepsTest, WholeNumbersPast2To53AreSynchronised) {
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"n"}, {u"id"});
    table.SetSyncDrop(0);
    SourceRows(table, {Row({u"1", u"9007199254740993"}), Row({u"2", u"1"})},
               {DATATYPE_NUMERIC, DATATYPE_NUMERIC});
    DestinationRows(table, {Row({u"1", u"9007199254740992"}), Row({u"2", u"1.000000"})},
                    {DATATYPE_NUMERIC, DATATYPE_NUMERIC});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"1|9007199254740993", "2|1.000000"}));
    EXPECT_TRUE(HasMessage(u" Inserted: 0 Updated: 1"));
}

// On update the key columns keep the destination's text ("1.0" for the
// source's "1") unless CleanHistoryAfterUse asks for them too; a field the
// source lacks is written NULL on insert and update.
TEST_F(StepsTest, UpdatesKeepKeysAndWriteMissingFieldsNull) {
    struct Case {
        int clean;
        std::vector<std::string> after;
    } cases[] = {
        {0, {"1.0|new|NULL", "2|ins|NULL"}},
        {1, {"1|new|NULL", "2|ins|NULL"}},
    };
    const std::vector<int> numeric{DATATYPE_NUMERIC, DATATYPE_STRING, DATATYPE_STRING};
    for (const Case& c : cases) {
        State().Reset();
        structure.Tables.clear();
        structure.SetCleanHistoryAfterUse(c.clean);
        CTestTableInfo& table = MakeTable(u"T", {u"k", u"v", u"gone"}, {u"k"});
        table.SetSyncDrop(0);
        State().DefineTable(u"T_src", {u"k", u"v"}, {u"k"}, {DATATYPE_NUMERIC, DATATYPE_STRING});
        State().AddRow(u"T_src", Row({u"1", u"new"}));
        State().AddRow(u"T_src", Row({u"2", u"ins"}));
        DestinationRows(table, {Row({u"1.0", u"old", u"x"})}, numeric);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.clean;
        EXPECT_EQ(Sorted(Destination(u"T")), c.after) << c.clean;
    }
}

// Bad input: a value the destination refuses fails its row with its key in
// the message; the table gives 2 and the other tables go on. The failed row
// is not written later in part: the next insert or update on the same
// recordset would otherwise store it with NULL for the refused value.
TEST_F(StepsTest, ARefusedValueFailsItsRowAndTheOtherTablesGoOn) {
    CTestTableInfo& a = MakeTable(u"A", {u"id", u"v"}, {u"id"});
    CTestTableInfo& b = MakeTable(u"B", {u"id", u"v"}, {u"id"});
    CTestTableInfo& c = MakeTable(u"C", {u"id", u"v"}, {u"id"});
    SourceRows(a, {Row({u"1", u"ok"}), Row({u"2", u"bad"}), Row({u"3", u"ok3"})});
    DestinationRows(a, {Row({u"3", u"old"})});
    SourceRows(b, {Row({u"1", u"b1"})});
    DestinationRows(b, {});
    SourceRows(c, {Row({u"1", u"c1"}), Row({u"2", u"bad"}), Row({u"3", u"c3"}), Row({u"4", u"c4"})});
    DestinationRows(c, {Row({u"4", u"old"})});
    State().RefuseValue(u"bad");
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(Sorted(Destination(u"A")), (std::vector<std::string>{"1|ok", "3|ok3"}));
    EXPECT_EQ(Destination(u"B"), std::vector<std::string>{"1|b1"});
    EXPECT_EQ(Sorted(Destination(u"C")), (std::vector<std::string>{"1|c1", "3|c3", "4|c4"}));
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], CString(u"value refused: bad | Source key field with an error - [id = 2]"));
    EXPECT_EQ(Errors()[1], Errors()[0]);
}

// ---- scripts ---------------------------------------------------------------

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// One insert, one update and one delete: three entries in each script, in
// the order of the writes, each an empty line and the statement, CR LF.
TEST_F(StepsTest, ScriptsHoldThreeEntriesInOrder) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-scripts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    structure.SetOutputFolder(CString((folder.string() + "/").c_str()));
    structure.SetCreateDiff(1);
    structure.SetCreateUndiff(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, {Row({u"1", u"ä"}), Row({u"2", u"B"})});
    DestinationRows(table, {Row({u"2", u"b"}), Row({u"3", u"c"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const CString stamp = engine.GetRunStamp();
    const std::string diff = ReadFile(folder / ("diff[" + stamp.ToUtf8() + "].sql"));
    const std::string undiff = ReadFile(folder / ("undiff[" + stamp.ToUtf8() + "].sql"));
    EXPECT_EQ(diff, "\r\nINSERT T 1 \xC3\xA4\r\n\r\nUPDATE T 2 B\r\n\r\nDELETE T 3 c\r\n");
    EXPECT_EQ(undiff, "\r\nDELETE T 1 \xC3\xA4\r\n\r\nREVERSE T 2 B\r\n\r\nINSERT T 3 c\r\n");
    std::filesystem::remove_all(folder);
}

// Rows still buffered for a bulk batch have their script entries already.
TEST_F(StepsTest, BufferedRowsHaveTheirScriptEntries) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-bulk-scripts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    structure.SetOutputFolder(CString((folder.string() + "/").c_str()));
    structure.SetCreateDiff(1);
    structure.SetBulkInsert(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetCopyStructure(1);
    table.SetOverwriteTable(1);
    SourceRows(table, Numbered(3));
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const std::string diff = ReadFile(folder / ("diff[" + engine.GetRunStamp().ToUtf8() + "].sql"));
    size_t entries = 0;
    for (size_t at = diff.find("\r\nINSERT T"); at != std::string::npos;
         at = diff.find("\r\nINSERT T", at + 1))
        ++entries;
    EXPECT_EQ(entries, 3u) << diff;
    EXPECT_EQ(Ops("Bulk"), std::vector<std::string>{"Bulk T 3"});
    std::filesystem::remove_all(folder);
}

// A script that cannot be written is reported once per file; the rows are
// written all the same and the run does not end as a success.
TEST_F(StepsTest, AnUnwritableScriptFolderIsReportedOncePerFile) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessel-not-a-folder-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    structure.SetOutputFolder(CString((file.string() + "/sub/").c_str()));
    structure.SetCreateDiff(1);
    structure.SetCreateUndiff(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, Numbered(3));
    DestinationRows(table, {});
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(Destination(u"T").size(), 3u);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_NE(Errors()[0].Find(u"diff["), -1);
    EXPECT_NE(Errors()[1].Find(u"undiff["), -1);
    std::filesystem::remove(file);
}

namespace {

// The run stamp of the second `when`, as the engine names its scripts.
std::string StampAt(std::time_t when) {
    std::tm local{};
    char buffer[128] = {};
    localtime_r(&when, &local);
    std::strftime(buffer, sizeof buffer, "%c", &local);
    std::string stamp = buffer;
    for (char& c : stamp)
        if (c == '/' || c == ':') c = '.';
    return stamp;
}

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Scripts hold row data: 0600 in folders made 0700, whatever the umask, and
// in a folder all may write to (/tmp/) never written into a file or through
// a link another user put at a script's name first: the run takes the next
// free name instead, so another account cannot keep it from its scripts.
TEST_F(StepsTest, ScriptsAreTheUsersAloneAlsoInASharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user (nobody) needs root";
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessel-private-scripts-" + std::to_string(::getpid()));
    struct Case {
        const char* why;
        const char* squat; // what nobody puts at the diff script's names: "", "file", "link"
        OperationResult result;
    } cases[] = {
        {"a folder made for the scripts", "", RESULT_COMPLETED},
        {"another user's file at the name", "file", RESULT_COMPLETED},
        {"another user's link at the name", "link", RESULT_COMPLETED},
    };
    const mode_t oldMask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const bool shared = *c.squat != 0;
        // A shared folder is one like /tmp; otherwise two levels to make.
        const std::filesystem::path folder = shared ? root / "shared" : root / "made" / "Diffs";
        if (shared) {
            std::filesystem::create_directories(folder);
            ::chmod(folder.c_str(), 01777);
        }
        const std::filesystem::path target = root / "ours.txt";
        std::ofstream(target) << "mine";
        ::chmod(root.c_str(), 0755);
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now; shared && t < now + 10; ++t) {
            const std::string name = (folder / ("diff[" + StampAt(t) + "].sql")).string();
            ASSERT_TRUE(testsupport::AsNobody([&] {
                if (std::string(c.squat) == "link") return ::symlink(target.c_str(), name.c_str()) == 0;
                const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0666);
                return fd >= 0 && ::close(fd) == 0;
            }));
        }
        structure.SetOutputFolder(CString((folder.string() + "/").c_str()));
        structure.SetCreateDiff(1);
        structure.SetCreateUndiff(1);
        Sink::Get().Clear();
        CTestTableInfo& table =
            MakeTable(CString(("T" + std::string(c.squat)).c_str()), {u"id", u"v"}, {u"id"});
        SourceRows(table, {Row({u"1", u"secret"})});
        DestinationRows(table, {});
        EXPECT_EQ(Run(), c.result);
        const std::filesystem::path squatted = folder / ("diff[" + engine.GetRunStamp().ToUtf8() + "].sql");
        const std::filesystem::path diff = engine.GetScriptPath(CTesselCopy::ScriptKind::Diff).ToUtf8();
        const std::filesystem::path undiff = engine.GetScriptPath(CTesselCopy::ScriptKind::Undiff).ToUtf8();
        for (const std::filesystem::path& script : {diff, undiff}) {
            EXPECT_EQ(ModeOf(script), 0600u) << script;
            EXPECT_NE(ReadFile(script).find("secret"), std::string::npos) << script;
        }
        EXPECT_EQ(ReadFile(target), "mine") << "nothing written through a link";
        EXPECT_TRUE(Errors().empty());
        if (!shared) {
            EXPECT_EQ(diff, squatted);
            EXPECT_EQ(ModeOf(folder), 0700u);
            EXPECT_EQ(ModeOf(folder.parent_path()), 0700u);
        } else {
            EXPECT_NE(diff, squatted);
            EXPECT_EQ(ReadFile(squatted).find("secret"), std::string::npos)
                << "nothing written into nobody's file";
        }
    }
    ::umask(oldMask);
    std::filesystem::remove_all(root);
}

// Runs started in one second (tasks due in one minute, runs side by side)
// each write scripts of their own: where a script of the stamp is there
// already, the run moves to "<stamp> (2)" for both, and the earlier files
// stay as they were.
TEST_F(StepsTest, RunsStartedInOneSecondWriteScriptsOfTheirOwn) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-one-second-scripts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The scripts of an earlier run of this user, at every stamp the run
    // below may take.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 10; ++t)
        for (const char* kind : {"diff[", "undiff["})
            std::ofstream(folder / (kind + StampAt(t) + "].sql")) << "earlier run";
    structure.SetOutputFolder(CString((folder.string() + "/").c_str()));
    structure.SetCreateDiff(1);
    structure.SetCreateUndiff(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    SourceRows(table, {Row({u"1", u"a"})});
    DestinationRows(table, {});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const std::string stamp = engine.GetRunStamp().ToUtf8();
    EXPECT_EQ(ReadFile(engine.GetScriptPath(CTesselCopy::ScriptKind::Diff).ToUtf8()), "\r\nINSERT T 1 a\r\n");
    EXPECT_EQ(ReadFile(engine.GetScriptPath(CTesselCopy::ScriptKind::Undiff).ToUtf8()),
              "\r\nDELETE T 1 a\r\n");
    EXPECT_EQ(engine.GetScriptPath(CTesselCopy::ScriptKind::Diff).ToUtf8(),
              (folder / ("diff[" + stamp + " (2)].sql")).string());
    EXPECT_EQ(ReadFile(folder / ("diff[" + stamp + "].sql")), "earlier run");
    EXPECT_EQ(ReadFile(folder / ("undiff[" + stamp + "].sql")), "earlier run");
    std::filesystem::remove_all(folder);
}

// A driver that cannot give the script text: after an insert the row counts
// as written; after an update or a delete the row fails.
TEST_F(StepsTest, AFailedScriptTextFailsUpdatesAndDeletesNotInserts) {
    struct Case {
        const char* why;
        std::vector<FakeRow> source, destination;
        int errors;
    } cases[] = {
        {"insert", {Row({u"1", u"a"})}, {}, 0},
        {"update", {Row({u"1", u"a"})}, {Row({u"1", u"b"})}, 1},
        {"delete", {}, {Row({u"1", u"b"})}, 1},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        structure.SetOutputFolder(CString((std::filesystem::temp_directory_path().string() + "/").c_str()));
        structure.SetCreateDiff(1);
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        SourceRows(table, c.source);
        DestinationRows(table, c.destination);
        State().SetFault("Diff", FaultMode::DriverException, 5, u"no script text");
        EXPECT_EQ(Run(), c.errors ? RESULT_COMPLETED_WITH_ERRORS : RESULT_COMPLETED) << c.why;
        EXPECT_EQ(static_cast<int>(Errors().size()), c.errors) << c.why;
    }
}

// ---- delete pass -----------------------------------------------------------

// The row filter is written in source names; the delete pass reads the
// destination with the destination's names. A row the filter leaves out
// stays though the source lacks it; a key the source has (even outside the
// filter) stays.
TEST_F(StepsTest, TheDeleteFilterNamesTheDestinationFields) {
    {
        CTestTableInfo& table = MakeTable(u"T", {u"id>key", u"grp>group"}, {u"key"});
        table.SetSyncInsert(0);
        table.SetSyncUpdate(0);
        testengine::CTestFilterInfo filter;
        CTLVariant value(u"x", DATATYPE_STRING);
        filter.AddCondition(u"grp", FILTER_EQUAL, &value);
        table.SetFilter(&filter);
        SourceRows(table, {Row({u"1", u"x"}), Row({u"2", u"y"})});
        DestinationRows(table, {Row({u"1", u"x"}), Row({u"2", u"x"}), Row({u"3", u"x"}), Row({u"4", u"y"})});
        ASSERT_EQ(Run(), RESULT_COMPLETED);
        EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"1|x", "2|x", "4|y"}));
        EXPECT_TRUE(HasMessage(u" Deleted: 1"));
    }
}

// The delete pass reads each destination row's key by the destination's
// field names and looks it up at the source by the source's: with key
// fields renamed and the columns in another order on each side, the row the
// source has under the old name stays and the one it lacks goes.
TEST_F(StepsTest, TheDeletePassFindsRenamedKeyFieldsByTheirDestinationNames) {
    struct Case {
        const char* why;
        std::vector<CString> fields, key;
        std::vector<CString> sourceColumns, sourceKey, destinationColumns, destinationKey;
        std::vector<FakeRow> source, destination;
        std::vector<std::string> after;
        const char16_t* deleted;
    } cases[] = {
        {"one key field renamed, the key first at the source and last at the destination",
         {u"v", u"id>key"},
         {u"key"},
         {u"id", u"v"},
         {u"id"},
         {u"v", u"key"},
         {u"key"},
         {Row({u"1", u"a"}), Row({u"3", u"c"})},
         {Row({u"a", u"1"}), Row({u"b", u"2"}), Row({u"c", u"3"})},
         {"a|1", "c|3"},
         u" Deleted: 1"},
        {"a key of two renamed fields, in the other order at the destination",
         {u"a>first", u"b>second", u"v"},
         {u"first", u"second"},
         {u"v", u"b", u"a"},
         {u"a", u"b"},
         {u"second", u"v", u"first"},
         {u"first", u"second"},
         {Row({u"x", u"1", u"1"}), Row({u"y", u"2", u"1"})},
         {Row({u"1", u"x", u"1"}), Row({u"1", u"z", u"2"}), Row({u"2", u"y", u"1"}), Row({u"2", u"w", u"2"})},
         {"1|x|1", "2|y|1"},
         u" Deleted: 2"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table = MakeTable(u"T", c.fields, c.key);
        table.SetSyncInsert(0);
        table.SetSyncUpdate(0);
        State().DefineTable(u"T_src", c.sourceColumns, c.sourceKey);
        for (FakeRow row : c.source)
            State().AddRow(u"T_src", std::move(row));
        State().DefineTable(u"T", c.destinationColumns, c.destinationKey);
        for (FakeRow row : c.destination)
            State().AddRow(u"T", std::move(row));
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Destination(u"T"), c.after) << c.why;
        EXPECT_TRUE(HasMessage(c.deleted)) << c.why;
        EXPECT_TRUE(Errors().empty()) << c.why;
    }
}

TEST_F(StepsTest, DeletePassEdgeCases) {
    struct Case {
        const char* why;
        bool keyed;
        std::vector<FakeRow> source, destination;
        std::vector<std::string> after;
        const char16_t* deleted;
    } cases[] = {
        {"rows the source lacks go",
         true,
         {Row({u"1", u"a"})},
         {Row({u"1", u"a"}), Row({u"2", u"b"})},
         {"1|a"},
         u" Deleted: 1"},
        {"an unkeyed table loses nothing", false, {}, {Row({u"1", u"a"})}, {"1|a"}, u" Deleted: 0"},
        {"a NULL key the source has stays",
         true,
         {Row({nullptr, u"a"})},
         {Row({nullptr, u"b"})},
         {"NULL|b"},
         u" Deleted: 0"},
        {"an empty destination", true, {Row({u"1", u"a"})}, {}, {}, u" Deleted: 0"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table =
            MakeTable(u"T", {u"id", u"v"}, c.keyed ? std::vector<CString>{u"id"} : std::vector<CString>{});
        table.SetSyncInsert(0);
        table.SetSyncUpdate(0);
        SourceRows(table, c.source);
        DestinationRows(table, c.destination);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.why;
        EXPECT_EQ(Destination(u"T"), c.after) << c.why;
        EXPECT_TRUE(HasMessage(c.deleted)) << c.why;
    }
}

// A lookup that fails keeps its row, but the table does not end as a
// success: the run reports errors. Copy and delete lookups alike.
TEST_F(StepsTest, AFailedLookupKeepsTheRowAndGives2) {
    struct Case {
        const char* why;
        int syncInsert;
        std::string faultOn;
        int nth;
    } cases[] = {
        // Source recordsets: the delete pass opens one per destination row.
        {"delete lookup", 0, "Recordset:T_src", 1},
        // Destination recordsets: the slot's own first, then the lookups.
        {"copy lookup", 1, "Recordset:T", 2},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        table.SetSyncInsert(c.syncInsert);
        table.SetSyncUpdate(0);
        table.SetSyncDrop(c.syncInsert ? 0 : 1);
        SourceRows(table, {Row({u"5", u"e"})});
        DestinationRows(table, {Row({u"1", u"a"})});
        State().SetFaultAt(c.faultOn, c.nth, FaultMode::DriverException, 9, u"lookup refused");
        EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS) << c.why;
        EXPECT_EQ(Destination(u"T"), std::vector<std::string>{"1|a"}) << c.why;
        EXPECT_TRUE(Sink::Get().HasError(u"lookup refused")) << c.why;
    }
}

// ---- stops -----------------------------------------------------------------

// A stop in the row loop ends the table with 3: the closing lines still
// come from the copy, rows buffered for a batch are not written and not
// counted; the delete pass ends at once without its lines.
TEST_F(StepsTest, AStopEndsTheTableWith3) {
    structure.SetBulkInsert(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
    table.SetCopyStructure(1);
    table.SetOverwriteTable(1);
    SourceRows(table, Numbered(150));
    // The second value of the 115th row blocks; the test asks for the stop
    // meanwhile.
    State().SetFaultAt("SetFieldValue", 230, FaultMode::Block);
    std::thread releaser([&] {
        State().entered.Wait();
        engine.OperationStop();
        State().release.Set();
    });
    EXPECT_EQ(Run(), RESULT_ABORTED);
    releaser.join();
    EXPECT_TRUE(Ops("Bulk").size() == 1u);
    EXPECT_EQ(State().Data(u"T").size(), 100u) << "the second batch is never written";
    EXPECT_TRUE(HasMessage(u" Inserted: 100")) << "the rows buffered for the second are taken back";
    EXPECT_TRUE(HasMessage(enginetest::Text(IDS_TESSEL_PROCESS_ABORTED)));
}

// ---- chunks ----------------------------------------------------------------

// Four threads copy a table in chunks: a server source in twelve chunks of
// its key order, a file source as one chunk. Every row arrives once (the
// destination's key refuses a second).
TEST_F(StepsTest, ChunksPutEveryRowInOnce) {
    for (DBTypes kind : {DB_MSSQL, DB_ACCESS}) {
        State().Reset();
        Sink::Get().Clear();
        structure.Tables.clear();
        source.Kind = kind;
        structure.SetThreadsCount(4);
        structure.SetChunkTable(1);
        CTestTableInfo& table = MakeTable(u"T", {u"id", u"v"}, {u"id"});
        table.SetChunkSize(100);
        table.SetSyncDrop(0);
        SourceRows(table, Numbered(1000));
        DestinationRows(table, {});
        ASSERT_EQ(Run(), RESULT_COMPLETED) << kind;
        std::vector<std::string> expected = Texts(Numbered(1000));
        EXPECT_EQ(Sorted(Destination(u"T")), Sorted(expected)) << kind;
        EXPECT_TRUE(HasMessage(u" Inserted: 1000. Updated: 0.")) << kind;
        EXPECT_EQ(State().violations.load(), 0) << kind;
        size_t chunks = 0;
        for (const fake::RowCall& call : State().RowCalls())
            if (call.what == "Recordset" && call.table == CString(u"T_src") && call.count > 0) ++chunks;
        EXPECT_EQ(chunks, kind == DB_MSSQL ? 12u : 1u) << kind;
    }
}

// Whole tables on four workers, each on its own slot. The worker pass
// leaves BulkInsert as the user set it; synchronised rows are written
// singly all the same.
TEST_F(StepsTest, WholeTablesOnWorkersCopyAndDelete) {
    structure.SetThreadsCount(4);
    structure.SetChunkTable(0);
    structure.SetBulkInsert(1);
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) {
        CTestTableInfo& table = MakeTable(name, {u"id", u"v"}, {u"id"});
        SourceRows(table, Numbered(30));
        DestinationRows(table, {Row({u"999", u"gone"}), Row({u"1", u"old"})});
    }
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"})
        EXPECT_EQ(Sorted(Destination(name)), Sorted(Texts(Numbered(30)))) << CString(name).ToUtf8();
    EXPECT_TRUE(Ops("Bulk").empty());
    EXPECT_EQ(State().violations.load(), 0);
    // Workers of whole tables write no per-table lines.
    for (const CString& line : Sink::Get().Messages()) {
        EXPECT_NE(line.Find(u" Inserted:"), 0) << line.ToUtf8();
        EXPECT_NE(line.Find(u" Deleted:"), 0) << line.ToUtf8();
    }
}

// ---- the steps that follow new triggers ------------------------------------

namespace {

// History steps that succeed and report new triggers, so the sequential
// passes take the Ex steps; the rows whose history would be cleared are
// recorded by their first key value.
class NewTriggerSteps : public TableSteps {
public:
    std::vector<std::string> cleared;
    OperationResult CreateHistoryStoreEx(CTesselCopy&) override { return RESULT_COMPLETED; }
    OperationResult CreateTableTriggers(CTesselCopy&, CTLTableInfo*, DBRoles, int& created) override {
        created = 1;
        return RESULT_COMPLETED;
    }
    OperationResult ClearRecordsFromHistoryForTable(CTesselCopy&, CTLTableInfo*, DBRoles) override {
        return RESULT_COMPLETED;
    }

protected:
    void ClearHistoryRowsOfRow(CTesselCopy&, CTLTableInfo* table, const std::vector<CTLFieldInfo*>& fields,
                               const std::vector<CTLVariant>& values) override {
        CTLVariant key = values.at(0);
        cleared.push_back(table->GetName().ToUtf8() + " " + fields.at(0)->GetName().ToUtf8() + "=" +
                          CString(key.GetWideText()).ToUtf8());
    }
};

} // namespace

// After new triggers the rows are compared in full with the destination
// recordset marked as applying, every source row and every deleted row
// passes the history seam, and the delete filter names the destination's
// fields here too.
TEST_F(StepsTest, AfterNewTriggersTheExStepsRunThroughTheHistorySeam) {
    NewTriggerSteps steps;
    engine.SetCopySteps(&steps);
    structure.SetWithTriggers(1);
    structure.SetCleanHistoryAfterUse(1);
    CTestTableInfo& table = MakeTable(u"T", {u"id>key", u"grp>group"}, {u"key"});
    static_cast<testengine::CTestFieldInfo*>(table.GetFieldByName(u"key"))->Nullable = 0;
    testengine::CTestFilterInfo filter;
    CTLVariant value(u"x", DATATYPE_STRING);
    filter.AddCondition(u"grp", FILTER_EQUAL, &value);
    table.SetFilter(&filter);
    SourceRows(table, {Row({u"1", u"x"}), Row({u"2", u"x"})});
    DestinationRows(table, {Row({u"2", u"x"}), Row({u"3", u"x"}), Row({u"4", u"y"})});
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(Destination(u"T"), (std::vector<std::string>{"2|x", "4|y", "1|x"}));
    EXPECT_EQ(Ops("Insert"), std::vector<std::string>{"Insert T applied"});
    EXPECT_EQ(steps.cleared, (std::vector<std::string>{"T key=1", "T key=2", "T key=3"}));
}
