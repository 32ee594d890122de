// The engine's table loop: chunk plans, chunk order and order texts; the
// ordering of tables by foreign keys; which step the sequential passes call
// for each option combination; the threaded schedulers with many linked
// tables (workers, slots, order, ending, stops, failures); the chunked pass
// over paging and non-paging sources; and the progress ranges of the passes.
#include "EngineFixture.h"

#include <algorithm>
#include <set>

using namespace enginetest;
using fake::FaultMode;

// Each case runs PlanChunks on a row count, ChunkSize and thread count and checks all four plan
// fields. In the first case, 1000000 rows in chunks of 200000 would make five chunks. The expected
// plan raises that to eight, a multiple of the four workers, so each chunk holds 1000000 / 8 =
// 125000 rows.
TEST(EngineChunkPlan, PlansAsManyChunksAsTheRowsAndWorkersCall) {
    // One scenario per row; why is streamed into every failed expectation so the failing case can
    // be told apart.
    struct Case {
        std::int64_t rows;
        int chunkSize, threads;
        ChunkPlan expected;
        const char* why;
    } cases[] = {
        {1000000, 200000, 4, {8, 4, 125000, 125000}, "more chunks than workers: a multiple of them"},
        {100000, 200000, 4, {3, 3, 33334, 33332}, "chunks no smaller than 40000 rows"},
        {500000, 200000, 4, {4, 4, 125000, 125000}, "one chunk per worker"},
        {30000, 200000, 4, {1, 1, 30000, 30000}, "too small to split"},
        {1000000, 0, 4, {8, 4, 125000, 125000}, "ChunkSize 0 counts as 200000"},
        {1000000, -5, 4, {8, 4, 125000, 125000}, "a negative ChunkSize too"},
        {10, 1, 4, {10, 4, 1, 1}, "no chunk starts past the last row"},
        {0, 200000, 4, {0, 1, 0, 0}, "no rows, no chunk"},
    };
    for (const Case& c : cases) {
        const ChunkPlan plan = CTesselCopy::PlanChunks(c.rows, c.chunkSize, c.threads);
        EXPECT_EQ(plan.chunks, c.expected.chunks) << c.why;
        EXPECT_EQ(plan.workers, c.expected.workers) << c.why;
        EXPECT_EQ(plan.chunkRows, c.expected.chunkRows) << c.why;
        EXPECT_EQ(plan.lastRows, c.expected.lastRows) << c.why;
        // Full chunks plus the last one must add up to the row count exactly, with no gap and no
        // overlap. In the second case that is 2 * 33334 + 33332 = 100000. The check is kept to
        // plans that have at least one chunk.
        if (plan.chunks > 0) {
            EXPECT_EQ((plan.chunks - 1) * plan.chunkRows + plan.lastRows, c.rows) << c.why;
        }
    }
}

TEST(EngineChunkPlan, ChunksStartAlternatelyFromBothEnds) {
    // The order takes the lowest unused chunk, then the highest, and so on inward. For five chunks
    // that gives 0, 4, 1, 3 and then the middle one, 2. Zero chunks give an empty order.
    EXPECT_EQ(CTesselCopy::ChunkOrder(5), (std::vector<std::int64_t>{0, 4, 1, 3, 2}));
    EXPECT_EQ(CTesselCopy::ChunkOrder(4), (std::vector<std::int64_t>{0, 3, 1, 2}));
    EXPECT_EQ(CTesselCopy::ChunkOrder(1), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(CTesselCopy::ChunkOrder(0).empty());
}

TEST(EngineChunkPlan, TheOrderTextNamesTheKeyColumnsQuoted) {
    CTestDatabaseInfo database;
    CTestTableInfo& table = testengine::AddTable(database, u"T");
    testengine::AddField(table, u"id");
    testengine::AddField(table, u"na\"me");
    testengine::AddField(table, u"other");
    // The key covers id and the column whose name holds a double quote, so the test checks both
    // plain and escaped quoting.
    testengine::AddIndex(table, u"PK", {u"id", u"na\"me"}, 1);
    table.Indexes.back()->LinkFields();
    // Clone hands back a raw pointer; the unique_ptr owns it for the rest of the test.
    std::unique_ptr<CTLTableInfo> customized(table.Clone(0));
    // Each key column is wrapped in double quotes and any quote inside the name is doubled. The
    // column names are joined with ", ", so na"me becomes "na""me".
    EXPECT_EQ(CTesselCopy::BuildOrderText(&table, customized.get()), CString(u"\"id\", \"na\"\"me\""));

    // A key field the customized table lacks: no order, so one chunk.
    customized->Fields.erase(customized->Fields.begin() + 1);
    // Erasing the customized table's second field removes na"me, which the key still names.
    // BuildOrderText then yields an empty text rather than a partial order.
    EXPECT_EQ(CTesselCopy::BuildOrderText(&table, customized.get()), CString());

    CTestTableInfo& keyless = testengine::AddTable(database, u"K");
    testengine::AddField(keyless, u"id");
    // A table with no index has no key columns, so its order text is empty as well.
    EXPECT_EQ(CTesselCopy::BuildOrderText(&keyless, &keyless), CString());
}

// ---- ordering --------------------------------------------------------------

namespace {

// Collects the table names in their current list order, so a sort's result can be compared as a
// single vector.
std::vector<CString> Names(const CTLDatabaseInfo& database) {
    std::vector<CString> names;
    for (const auto& table : database.Tables)
        names.push_back(table->GetName());
    return names;
}

} // namespace

TEST_F(EngineTest, SortingPutsParentsFirstOrLastAndEndsOnCyclesAndSelfReferences) {
    // C -> B -> A, D stands alone, E refers to itself.
    AddTable(u"C");
    AddTable(u"D");
    AddTable(u"B");
    AddTable(u"A");
    AddTable(u"E");
    Link(u"C", u"B");
    Link(u"B", u"A");
    Link(u"E", u"E");
    // With 1, parents come before children (A, B, C). The unlinked D goes first and the
    // self-referencing E goes last.
    engine.SortTables(&structure, 1);
    EXPECT_EQ(Names(structure), (std::vector<CString>{u"D", u"A", u"B", u"C", u"E"}));
    // With 0, the chain is reversed to C, B, A, while D stays first and E stays last.
    engine.SortTables(&structure, 0);
    EXPECT_EQ(Names(structure), (std::vector<CString>{u"D", u"C", u"B", u"A", u"E"}));

    // A cycle the keys' own test sees: no ordering, list order kept.
    CTestDatabaseInfo cycle;
    testengine::AddTable(cycle, u"X");
    testengine::AddTable(cycle, u"Y");
    // X and Y refer to each other through two keys, so neither can come first.
    testengine::AddForeignKey(*cycle.GetTableByName(u"X"), u"FK1", u"Y");
    testengine::AddForeignKey(*cycle.GetTableByName(u"Y"), u"FK2", u"X");
    engine.SortTables(&cycle, 1);
    EXPECT_EQ(Names(cycle), (std::vector<CString>{u"X", u"Y"}));
    engine.SortTables(&cycle, 0);
    EXPECT_EQ(Names(cycle), (std::vector<CString>{u"X", u"Y"}));
}

TEST_F(EngineTest, ACycleHiddenByTheSelectionFlagsStillEnds) {
    // The cycle runs through a table whose structure is not copied, so the
    // keys' cycle test does not see it; the sort must end all the same.
    CTestDatabaseInfo cycle;
    testengine::AddTable(cycle, u"X");
    testengine::AddTable(cycle, u"Y");
    testengine::AddTable(cycle, u"Z");
    testengine::AddForeignKey(*cycle.GetTableByName(u"X"), u"FK1", u"Y");
    testengine::AddForeignKey(*cycle.GetTableByName(u"Y"), u"FK2", u"Z");
    testengine::AddForeignKey(*cycle.GetTableByName(u"Z"), u"FK3", u"X");
    // Deselecting Z hides the X -> Y -> Z -> X cycle from the keys' cycle test. The assertions
    // only require that each sort returns and keeps all three tables.
    cycle.GetTableByName(u"Z")->SetSelected(0);
    engine.SortTables(&cycle, 1);
    EXPECT_EQ(cycle.GetTableCount(), 3);
    engine.SortTables(&cycle, 0);
    EXPECT_EQ(cycle.GetTableCount(), 3);
}

// ---- the sequential passes -------------------------------------------------

TEST_F(EngineTest, TheSequentialPassesCallTheStepTheOptionsAskFor) {
    // The int columns are 0/1 switches; rowAndDeleteSteps lists the expected row and delete steps
    // for table T, in call order.
    struct Case {
        const char* why;
        int withTriggers, clean, bidirectional, keyed, newTriggers;
        int syncInsert, syncUpdate, syncDrop, overwrite;
        std::vector<std::string> rowAndDeleteSteps;
    } cases[] = {
        {"plain copy and compare", 0, 0, 0, 1, 0, 1, 1, 1, 0, {"CopyTableData", "DropTableData"}},
        {"without triggers the clean option does not read history",
         0,
         1,
         0,
         1,
         0,
         1,
         1,
         1,
         0,
         {"CopyTableData", "DropTableData"}},
        {"old triggers: rows from the history",
         1,
         1,
         0,
         1,
         0,
         1,
         1,
         1,
         0,
         {"CopyHistoryTableData", "CopyHistoryTableData"}},
        {"old triggers, both ways",
         1,
         1,
         1,
         1,
         0,
         1,
         1,
         1,
         0,
         {"CopyHistoryTableDataDual", "CopyHistoryTableDataDual"}},
        {"new triggers: full copy after them",
         1,
         1,
         0,
         1,
         1,
         1,
         1,
         1,
         0,
         {"CopyTableDataEx", "DropTableDataEx"}},
        {"triggers without cleaning", 1, 0, 0, 1, 1, 1, 1, 1, 0, {"CopyTableData", "DropTableData"}},
        {"unkeyed table with triggers on", 1, 1, 0, 0, 1, 1, 1, 1, 0, {"CopyTableData", "DropTableData"}},
        {"SyncDrop only: the delete pass alone", 0, 0, 0, 1, 0, 0, 0, 1, 0, {"DropTableData"}},
        {"overwritten table: copied, nothing deleted", 0, 0, 0, 1, 0, 0, 0, 0, 1, {"CopyTableData"}},
    };
    // Each case builds a fresh one-thread database, so the options of one case cannot carry over
    // into the next.
    for (const Case& c : cases) {
        CTestDatabaseInfo database;
        database.SetThreadsCount(1);
        database.SetWithTriggers(c.withTriggers);
        database.SetCleanHistoryAfterUse(c.clean);
        database.SetBidirectionalSync(c.bidirectional);
        CTestTableInfo& table = testengine::AddTable(database, u"T");
        testengine::AddField(table, u"id");
        // Only a keyed table gets the primary index. The unkeyed case shows triggers being skipped
        // even though withTriggers is on.
        if (c.keyed) testengine::AddIndex(table, u"PK", {u"id"}, 1);
        table.SetSyncInsert(c.syncInsert);
        table.SetSyncUpdate(c.syncUpdate);
        table.SetSyncDrop(c.syncDrop);
        if (c.overwrite) table.SetOverwriteTable(1);
        // The recorded calls and sink messages are cleared per case, because the fixture's steps
        // object and Sink outlive the loop.
        steps.ClearCalls();
        // The fake's createdTriggers comes from the case's newTriggers column. It is one of the
        // inputs that choose between the history steps and the Ex steps.
        steps.createdTriggers = c.newTriggers;
        Sink::Get().Clear();
        EXPECT_EQ(Run(database), RESULT_COMPLETED) << c.why;
        std::vector<std::string> rowSteps;
        // Only step names containing "Data" are kept, which leaves the row step and the delete
        // step and drops the structure and trigger steps.
        for (const std::string& step : steps.StepsOf(u"T"))
            if (step.find("Data") != std::string::npos) rowSteps.push_back(step);
        EXPECT_EQ(rowSteps, c.rowAndDeleteSteps) << c.why;
        // History rows are cleared when the triggers are new or nothing is cleaned after use.
        const bool triggers = c.withTriggers && c.keyed;
        EXPECT_EQ(steps.Calls("CreateTableTriggers").size(), triggers ? 2u : 0u) << c.why;
        // Take the case "old triggers: rows from the history": clean is 1 and newTriggers is 0, so
        // no clearing is expected. In "triggers without cleaning" clean is 0, so both sides clear.
        EXPECT_EQ(steps.Calls("ClearRecordsFromHistoryForTable").size(),
                  triggers && (!c.clean || c.newTriggers) ? 2u : 0u)
            << c.why;
    }
}

// With UseTriggersOnlyMaster set, the source call sees CleanHistoryAfterUse as 1 and the
// destination call sees it as 0. After the run the option reads 1 again.
TEST_F(EngineTest, DestinationTriggersSwitchTheCleanOptionOffAndBackOnEveryWayOut) {
    AddTable(u"T");
    structure.SetWithTriggers(1);
    structure.SetCleanHistoryAfterUse(1);
    structure.SetUseTriggersOnlyMaster(1);
    steps.createdTriggers = 0;
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const auto calls = steps.Calls("CreateTableTriggers");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].side, ROLE_SOURCE);
    EXPECT_EQ(calls[0].cleanHistoryDuringCall, 1);
    EXPECT_EQ(calls[1].side, ROLE_DESTINATION);
    EXPECT_EQ(calls[1].cleanHistoryDuringCall, 0);
    EXPECT_EQ(engine.GetCustomizedStructure()->GetCleanHistoryAfterUse(), 1);

    // The step throws while the option is switched off.
    steps.hook = [](CTesselCopy&, const StepCall& call) {
        if (call.step == "CreateTableTriggers" && call.side == ROLE_DESTINATION)
            throw std::runtime_error("x");
    };
    EXPECT_EQ(Run(), RESULT_FAILED);
    EXPECT_EQ(engine.GetCustomizedStructure()->GetCleanHistoryAfterUse(), 1);
}

TEST_F(EngineTest, AFailedTableGivesErrorsAndTheNextTableFollows) {
    AddTable(u"A");
    AddTable(u"B");
    // A's row step is made to fail; B's copy is still expected, so the result is "completed with
    // errors" rather than a failure.
    steps.On("CopyTableData", u"A", Behaviour::Fail);
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_PROCESS_WITH_ERRORS)));
}

// ---- threaded passes -------------------------------------------------------

namespace {

// Tables P0..P(n-1) in layers of eight; every table past the first layer
// refers to two tables of the layer before, so up to eight may run at once
// while each must wait for its parents.
void AddLinkedTables(int count, std::vector<std::pair<CString, CString>>& links,
                     const std::function<void(const CString&)>& add,
                     const std::function<void(const CString&, const CString&)>& link) {
    // Names are P0, P1, ...; the same lambda builds the child and parent names, so links match the
    // added tables.
    auto name = [](int i) {
        CString text;
        text.Format(u"P%d", i);
        return text;
    };
    for (int i = 0; i < count; ++i)
        add(name(i));
    for (int i = 8; i < count; ++i) {
        // The parents of table i are in the layer before it. For i = 20 the layer starts at 8, so
        // the parents are P12 and P13. For i = 15 the second index wraps around to P0.
        const int layerStart = (i / 8 - 1) * 8;
        for (int parent : {layerStart + i % 8, layerStart + (i + 1) % 8}) {
            link(name(i), name(parent));
            links.emplace_back(name(i), name(parent));
        }
    }
}

// Returns the first recorded call of the step for the table, or nullptr when there is none; the
// callers assert on non-null before using it.
const StepCall* Find(const std::vector<StepCall>& calls, const std::string& step, const CString& table) {
    for (const StepCall& call : calls)
        if (call.step == step && call.table == table) return &call;
    return nullptr;
}

} // namespace

TEST_F(EngineTest, WorkersKeepToTheirCountSlotsAndTheOrderOfLinkedTables) {
    // The loop runs once with fewer workers than the eight tables a layer allows and once with
    // more.
    for (int threads : {4, 16}) {
        CTestDatabaseInfo database;
        database.SetThreadsCount(threads);
        // ChunkTable 0 gives whole-table workers, which is why every copy call below must carry
        // chunk 0.
        database.SetChunkTable(0);
        database.SetCleanHistoryAfterUse(0);
        std::vector<std::pair<CString, CString>> links;
        AddLinkedTables(
            40, links,
            [&](const CString& name) {
                CTestTableInfo& table = testengine::AddTable(database, name);
                testengine::AddField(table, u"id");
            },
            [&](const CString& child, const CString& parent) {
                testengine::AddForeignKey(*database.GetTableByName(child), u"FK_" + child + u"_" + parent,
                                          parent);
            });
        // A SyncDrop-only table goes to a whole-table worker too.
        database.GetTableByName(u"P7")->SetSyncInsert(0);
        database.GetTableByName(u"P7")->SetSyncUpdate(0);
        steps.ClearCalls();
        State().Reset();
        for (int i = 0; i < 40; ++i) {
            CString name;
            name.Format(u"P%d", i);
            State().SetTableRows(name, 5);
        }
        // Workers sleep in the fake now and then, so they overlap.
        State().SetFault("Recordset", FaultMode::Sleep);
        ASSERT_EQ(Run(database), RESULT_COMPLETED) << threads;

        const auto calls = steps.Calls();
        // No more workers than threads ran at once, and slot numbers stay below the thread count.
        // Neither the steps nor the fake saw a slot used twice.
        EXPECT_LE(steps.maxRunning.load(), threads);
        EXPECT_LE(steps.maxSlot.load(), threads - 1);
        EXPECT_EQ(steps.slotViolations.load(), 0);
        EXPECT_EQ(State().violations.load(), 0);
        EXPECT_EQ(steps.Calls("CopyTableData").size(), 40u);
        EXPECT_EQ(steps.Calls("DropTableData").size(), 40u);
        // Each child copy must start after its parent's copy has ended. Deletions go the other
        // way: a parent's delete starts only after its child's delete has ended.
        for (const auto& [child, parent] : links) {
            const StepCall* childCopy = Find(calls, "CopyTableData", child);
            const StepCall* parentCopy = Find(calls, "CopyTableData", parent);
            ASSERT_TRUE(childCopy && parentCopy);
            EXPECT_GT(childCopy->startSeq, parentCopy->endSeq)
                << child.ToUtf8() << " copied before its parent";
            const StepCall* childDelete = Find(calls, "DropTableData", child);
            const StepCall* parentDelete = Find(calls, "DropTableData", parent);
            ASSERT_TRUE(childDelete && parentDelete);
            EXPECT_GT(parentDelete->startSeq, childDelete->endSeq) << parent.ToUtf8() << " deleted first";
        }
        for (const StepCall& call : steps.Calls("CopyTableData"))
            EXPECT_EQ(call.chunk, 0);
        // No trigger step runs, because triggers are never switched on for this database.
        EXPECT_TRUE(steps.Calls("CreateTableTriggers").empty());
    }
}

TEST_F(EngineTest, AThreadedPassEndsOnSelfReferencesAndTablesOutsideThePass) {
    AddTable(u"Self");
    Link(u"Self", u"Self");
    AddTable(u"Child");
    AddTable(u"Outside");
    Link(u"Child", u"Outside");
    structure.GetTableByName(u"Outside")->SetCopyData(0); // not in the row pass
    structure.SetThreadsCount(4);
    structure.SetChunkTable(0);
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    // Only Self and Child get copied; Outside has CopyData 0.
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
}

TEST_F(EngineTest, AStopDuringAThreadedPassStartsNoFurtherWorker) {
    for (int i = 0; i < 6; ++i) {
        CString name;
        name.Format(u"T%d", i);
        AddTable(name);
        // Each copy blocks until release is set, so the test controls how many workers are running
        // when the stop comes.
        steps.On("CopyTableData", name, Behaviour::Block);
    }
    structure.SetThreadsCount(2);
    structure.SetChunkTable(0);
    // Both workers have started (the pass starts two at once) before the stop.
    std::thread stopper([&] {
        // The stop is sent only after both workers are blocked. Release comes after it, so the
        // blocked workers finish into a stopped pass.
        while (steps.blockedCount.load() < 2)
            std::this_thread::yield();
        engine.OperationStop();
        steps.release.Set();
    });
    const OperationResult result = Run();
    stopper.join();
    EXPECT_EQ(result, RESULT_ABORTED);
    // The two workers that had started when the stop came, and no other.
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
    EXPECT_TRUE(steps.Calls("DropTableData").empty());
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_PROCESS_ABORTED)));
}

TEST_F(EngineTest, AThrowingOrUnstartableWorkerFailsItsTableAndTheOthersGoOn) {
    AddTable(u"A");
    AddTable(u"B");
    AddTable(u"C");
    Link(u"B", u"A");
    structure.SetThreadsCount(2);
    structure.SetChunkTable(0);
    // A throwing copy of A must not stop B, which waits on A, or C. All three copies are recorded,
    // and the driver error is reported.
    steps.On("CopyTableData", u"A", Behaviour::Throw);
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 3u); // B still follows A
    EXPECT_TRUE(Sink::Get().HasError(Text(IDS_TESSEL_NO_DRIVER)));

    steps.On("CopyTableData", u"A", Behaviour::Succeed);
    steps.ClearCalls();
    Sink::Get().Clear();
    // One worker thread fails to start, so one table's copy is missing (two calls). All three
    // deletes still run, which shows the failed start gave its slot back.
    tessel_seams::FailThreadStarts(1);
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
    EXPECT_EQ(steps.Calls("DropTableData").size(), 3u); // its slot came back
}

// ---- the chunked pass ------------------------------------------------------

TEST_F(EngineTest, ChunksOfAPagingSourceCoverEveryRowOnce) {
    // 1000000 rows on four threads plan eight chunks of 125000, as in the first chunk-plan case.
    AddTable(u"Big", 1000000);
    structure.SetThreadsCount(4);
    structure.SetChunkTable(1);
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const auto calls = steps.Calls("CopyTableData");
    ASSERT_EQ(calls.size(), 8u);
    std::vector<std::int64_t> offsets;
    std::int64_t rows = 0;
    for (const StepCall& call : calls) {
        // Every chunk call is marked as chunked, is ordered by the quoted key and uses one of the
        // four slots, 0 to 3.
        EXPECT_EQ(call.chunk, 1);
        EXPECT_EQ(call.orderBy, CString(u"\"id\""));
        EXPECT_LE(call.slot, 3);
        offsets.push_back(call.offset);
        rows += call.rows;
    }
    // Workers run at once, so the calls arrive in any order; the order they
    // are started in is ChunkOrder's, checked above.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets,
              (std::vector<std::int64_t>{0, 125000, 250000, 375000, 500000, 625000, 750000, 875000}));
    EXPECT_EQ(rows, 1000000);
    EXPECT_EQ(steps.slotViolations.load(), 0);
    EXPECT_EQ(State().violations.load(), 0);
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_SYNCHRONIZING_TABLE, u"Big")));
    // The sync counters are expected to read zero here.
    EXPECT_TRUE(Sink::Get().HasMessage(u" Inserted: 0. Updated: 0."));
}

TEST_F(EngineTest, AFilteredTableIsPlannedOnItsFilteredRowsOnAnyServerSource) {
    CTestTableInfo& table = AddTable(u"Big", 1000000);
    // The fake reports 1000000 rows in total and 500000 under the filter.
    State().SetTableRows(u"Big", 1000000, 500000);
    testengine::CTestFilterInfo filter;
    CTLVariant value(u"5", DATATYPE_NUMERIC);
    filter.AddCondition(u"id", FILTER_GREATER, &value);
    table.SetFilter(&filter);
    structure.SetThreadsCount(4);
    structure.SetChunkTable(1);
    // Both server kinds must plan on the 500000 filtered rows: four chunks of 125000, matching the
    // third chunk-plan case.
    for (DBTypes kind : {DB_MSSQL, DB_AZURE}) {
        steps.ClearCalls();
        Sink::Get().Clear();
        source.Kind = kind;
        ASSERT_EQ(Run(), RESULT_COMPLETED) << kind;
        const auto calls = steps.Calls("CopyTableData");
        ASSERT_EQ(calls.size(), 4u) << kind;
        std::int64_t rows = 0;
        for (const StepCall& call : calls)
            rows += call.rows;
        EXPECT_EQ(rows, 500000) << kind;
        bool reported = false;
        // The summary must start with "Elapsed " and hold the totals after that prefix, so Find
        // must return a position above zero.
        for (const CString& message : Sink::Get().Messages())
            reported |= message.Left(8) == CString(u"Elapsed ") &&
                        message.Find(u". Total source records: 1000000. Filtered source records: 500000. "
                                     u"Threads: 4. Chunk size: 125000.") > 0;
        EXPECT_TRUE(reported) << kind;
    }
    // The count with the filter carries its text to the driver.
    bool filteredCount = false;
    for (const fake::RowCall& call : State().RowCalls())
        if (call.what == "Count" && call.filter == CString(u"id > '5'")) filteredCount = true;
    EXPECT_TRUE(filteredCount);
}

TEST_F(EngineTest, ASourceThatCannotPageOrHasNoKeyIsOneChunk) {
    struct Case {
        const char* why;
        DBTypes kind;
        bool keyed;
    } cases[] = {
        {"file source reads every row whatever the page", DB_ACCESS, true},
        {"server source without a key has no order", DB_MSSQL, false},
    };
    for (const Case& c : cases) {
        CTestDatabaseInfo database;
        database.SetThreadsCount(4);
        database.SetChunkTable(1);
        database.SetCleanHistoryAfterUse(0);
        CTestTableInfo& table = testengine::AddTable(database, u"Big");
        testengine::AddField(table, u"id");
        if (c.keyed) {
            testengine::AddIndex(table, u"PK", {u"id"}, 1);
            table.Indexes.back()->LinkFields();
        }
        State().Reset();
        State().SetTableRows(u"Big", 1000000);
        steps.ClearCalls();
        source.Kind = c.kind;
        // The Access kind gets a file path as its database name and the server kind gets a plain
        // name.
        source.SetDatabaseName(c.kind == DB_ACCESS ? u"/nonexistent/source.mdb" : u"SourceDb");
        ASSERT_EQ(Run(database), RESULT_COMPLETED) << c.why;
        const auto calls = steps.Calls("CopyTableData");
        ASSERT_EQ(calls.size(), 1u) << c.why;
        // In both cases one call copies all 1000000 rows from offset 0 with no order text, so no
        // row is read twice or skipped.
        EXPECT_EQ(calls[0].rows, 1000000) << c.why; // every row, once
        EXPECT_EQ(calls[0].offset, 0) << c.why;
        EXPECT_EQ(calls[0].orderBy, CString()) << c.why;
    }
}

TEST_F(EngineTest, TheChunkedPassCopiesOverwrittenTablesAndLeavesSyncDropOnlyOnes) {
    AddTable(u"Overwritten");
    structure.GetTableByName(u"Overwritten")->SetOverwriteTable(1); // clears the Sync options
    AddTable(u"DropOnly");
    structure.GetTableByName(u"DropOnly")->SetSyncInsert(0);
    structure.GetTableByName(u"DropOnly")->SetSyncUpdate(0);
    structure.SetThreadsCount(4);
    structure.SetChunkTable(1);
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    // The overwritten table gets its structure rebuilt and its rows copied, with no delete step.
    EXPECT_EQ(steps.StepsOf(u"Overwritten"),
              (std::vector<std::string>{"DropTableStructure", "CopyTableStructure", "CopyTableData"}));
    // The SyncDrop-only table gets the delete step and no row copy.
    EXPECT_EQ(steps.StepsOf(u"DropOnly"),
              (std::vector<std::string>{"DropTableStructure", "CopyTableStructure", "DropTableData"}));
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_COPYING_TABLE, u"Overwritten")));
}

TEST_F(EngineTest, WorkerPassesCoverTheirShareOfTheTableRange) {
    AddTable(u"A");
    structure.SetThreadsCount(8);
    structure.SetChunkTable(0);
    std::map<std::string, std::pair<int, int>> ranges;
    std::mutex lock;
    // Inside the worker's step, the hook sets the step's own range to 0..100 and reads the total
    // progress at both ends. This shows the share of the total each step maps to.
    steps.hook = [&](CTesselCopy& engine, const StepCall& call) {
        if (call.step != "CopyTableData" && call.step != "DropTableData") return;
        engine.SetProgressOperationRange(0, 100);
        engine.SetProgressOperation(0);
        const int low = Sink::Get().Progress().back().second;
        engine.SetProgressOperation(100);
        const int high = Sink::Get().Progress().back().second;
        // Both steps can call the hook from worker threads, so the map is written under the mutex.
        std::lock_guard guard(lock);
        ranges[call.step] = {low, high};
    };
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    // The table range is 10..95: rows from 20% to 60% of it, deletions on to 100%.
    EXPECT_EQ(ranges["CopyTableData"], std::make_pair(27, 61));
    EXPECT_EQ(ranges["DropTableData"], std::make_pair(61, 95));
}

TEST_F(EngineTest, TheSequentialPassesSplitTheTotalByRowsAndEndAtTheTop) {
    AddTable(u"Small", 100);
    AddTable(u"Big", 900);
    // CopyData 0 keeps StructureOnly and its 5000 rows out of the row split.
    AddTable(u"StructureOnly", 5000).SetCopyData(0);
    // SyncDrop is set on both tables so that each one has a delete step to measure.
    for (const CString name : {u"Small", u"Big"}) {
        structure.GetTableByName(name)->SetSyncDrop(1);
    }
    std::map<std::string, std::pair<int, int>> ranges;
    steps.hook = [&](CTesselCopy& engine, const StepCall& call) {
        if (call.step != "CopyTableData" && call.step != "DropTableData") return;
        engine.SetProgressOperationRange(0, 100);
        engine.SetProgressOperation(0);
        const int low = Sink::Get().Progress().back().second;
        engine.SetProgressOperation(100);
        ranges[call.step + " " + call.table.ToUtf8()] = {low, Sink::Get().Progress().back().second};
    };
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    // Rows take 27..61 of the total and deletions 61..95, each split by the
    // tables' rows (one more each): 101 and 901 of 1002.
    EXPECT_EQ(ranges["CopyTableData Small"], std::make_pair(27, 30));
    EXPECT_EQ(ranges["CopyTableData Big"], std::make_pair(30, 61));
    EXPECT_EQ(ranges["DropTableData Big"].second - ranges["DropTableData Big"].first, 31);
    // The total never falls back, and a run that completed stays at 100.
    const auto progress = Sink::Get().Progress();
    // Each update's total is at least the one before it, across all passes.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].second, progress[i - 1].second) << "at update " << i;
    // The last update is (100, 100).
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
}

TEST_F(EngineTest, WorkerPassesRunNoTriggerStep) {
    AddTable(u"A");
    AddTable(u"B");
    structure.SetWithTriggers(1);
    structure.SetCleanHistoryAfterUse(0);
    structure.SetThreadsCount(4);
    structure.SetChunkTable(0);
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    // The history store is set up once, but worker passes create no per-table triggers and clear
    // no history, while both tables are still copied.
    EXPECT_EQ(steps.Calls("CreateHistoryStoreEx").size(), 1u);
    EXPECT_TRUE(steps.Calls("CreateTableTriggers").empty());
    EXPECT_TRUE(steps.Calls("ClearRecordsFromHistoryForTable").empty());
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
}
