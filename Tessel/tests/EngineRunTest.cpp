// The engine's run entry and spine: the opening and closing lines, the
// elapsed line, progress, stop requests, bad input, unhandled failures,
// repeated runs, the destination database, connections per thread slot and
// their caches, faults injected at each driver call, and the refusal to copy
// a database onto itself.
#include "EngineFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace enginetest;
using fake::FaultMode;

// Expected lines show the hours kept within one day: 3723 s is 1 h 2 min 3 s, so 01:02:03, while
// 25 * 3600 s is 25 h, and 25 mod 24 gives 01:00:00.
TEST(EngineElapsedLine, HoursWithinTheDayMinutesAndSeconds) {
    struct Case {
        std::int64_t seconds;
        const char16_t* expected;
    } cases[] = {
        {0, u"Total time elapsed - 00:00:00"},
        {3723, u"Total time elapsed - 01:02:03"},
        {25 * 3600, u"Total time elapsed - 01:00:00"}, // more than a day: hours within the day
        {59 * 60 + 59, u"Total time elapsed - 00:59:59"},
    };
    // The seconds value is streamed into each failure so a broken case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(CTesselCopy::FormatElapsedLine(c.seconds), CString(c.expected)) << c.seconds;
}

// One table copied cleanly: the first three messages are the start, source and destination lines,
// the last two are the completed line and the elapsed line, and the progress goes from (0, 0) to
// (100, 100).
TEST_F(EngineTest, ARunOpensAndClosesWithItsLinesAndItsProgress) {
    AddTable(u"A");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const std::vector<CString> messages = Sink::Get().Messages();
    // Five is the least a run can log: three opening lines plus the completed and elapsed lines
    // that are checked by position below.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0], Text(IDS_TESSEL_PROCESS_STARTED));
    EXPECT_EQ(messages[1], Text(IDS_TESSEL_SOURCE_DATABASE) + u"test:SourceDb\r\n");
    EXPECT_EQ(messages[2], Text(IDS_TESSEL_DESTINATION_DATABASE) + u"test:DestDb\r\n");
    EXPECT_EQ(messages[messages.size() - 2], Text(IDS_TESSEL_PROCESS_COMPLETED));
    EXPECT_EQ(messages.back().Left(21), CString(u"Total time elapsed - "));
    const auto progress = Sink::Get().Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 0));
    // Done: the bars stay full.
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    EXPECT_TRUE(Sink::Get().Errors().empty());
}

// The expected pairs fit the first value being the point on the operation range and the second
// that point's share mapped into the total range, rounded down: 50% of 70..80 is 75, and 75% of
// 10..95 is 73.75, so 73; on 0..100 with total 0..5, 50 gives 50 and 2.5, so 2.
TEST_F(EngineTest, ProgressMapsTheOperationScaleIntoTheTotalRange) {
    AddTable(u"A");
    struct Case {
        int totalLow, totalHigh, operationLow, operationHigh, percent;
        std::pair<int, int> expected;
    } cases[] = {
        {10, 95, 70, 80, 50, {75, 73}},
        {0, 5, 0, 100, 50, {50, 2}},
    };
    std::vector<std::pair<int, int>> seen;
    // The hook runs on every step call but acts only on the structure step, which happens once for
    // the single table, so exactly three readings are taken.
    steps.hook = [&](CTesselCopy& engine, const StepCall& call) {
        if (call.step != "CopyTableStructure") return;
        for (const Case& c : cases) {
            engine.SetProgressTotalRange(c.totalLow, c.totalHigh);
            engine.SetProgressOperationRange(c.operationLow, c.operationHigh);
            engine.SetProgressOperation(c.percent);
            // Each setter call reports progress, so the sink's last pair is the value that call
            // produced.
            seen.push_back(Sink::Get().Progress().back());
        }
        // 51% of the total range 0..5 is 2.55, still 2 after rounding down, which the third
        // expectation checks.
        engine.SetProgressOperation(); // one step further: 50 -> 51 on 0..100
        seen.push_back(Sink::Get().Progress().back());
    };
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], cases[0].expected);
    EXPECT_EQ(seen[1], cases[1].expected);
    EXPECT_EQ(seen[2], std::make_pair(51, 2));
}

// A stop requested before OperationStart does not carry into the run, which completes; a stop
// raised inside table A's structure step aborts the run at once.
TEST_F(EngineTest, AStopBeforeTheRunDoesNothingAndOneDuringItAborts) {
    AddTable(u"A");
    AddTable(u"B");
    engine.OperationStop();
    EXPECT_EQ(Run(), RESULT_COMPLETED);

    // Messages and recorded calls are cleared so the second run's counts start from zero.
    Sink::Get().Clear();
    steps.ClearCalls();
    steps.On("CopyTableStructure", u"A", Behaviour::Stop);
    EXPECT_EQ(Run(), RESULT_ABORTED);
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_PROCESS_ABORTED)));
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_CLOSING_CONNECTIONS)));
    // Nothing after the stop: not the next table's structure, no rows.
    EXPECT_EQ(steps.Calls("CopyTableStructure").size(), 1u);
    EXPECT_TRUE(steps.Calls("CopyTableData").empty());
}

TEST_F(EngineTest, MissingInputsOrCallbacksFailWithALineWhereThereIsAnErrorCallback) {
    // Clone(0) supplies the fourth argument, so only the one input chosen by the loop is ever
    // null.
    std::unique_ptr<CTLDatabaseInfo> sourceStructure(structure.Clone(0));
    // Each pass drops one of the seven arguments in turn: source, destination, structure, source
    // structure, then the progress, error and message callbacks.
    for (int missing = 0; missing < 7; ++missing) {
        Sink::Get().Clear();
        const OperationResult result = engine.OperationStart(
            missing == 0 ? nullptr : &source, missing == 1 ? nullptr : &destination,
            missing == 2 ? nullptr : &structure, missing == 3 ? nullptr : sourceStructure.get(),
            missing == 4 ? nullptr : Sink::OnProgress, missing == 5 ? nullptr : Sink::OnError,
            missing == 6 ? nullptr : Sink::OnMessage);
        EXPECT_EQ(result, RESULT_FAILED) << missing;
        // The failure is reported as one error unless the error callback is itself the missing
        // argument (5), in which case nothing is reported; no message line is written in any case.
        EXPECT_EQ(Sink::Get().Errors().size(), missing == 5 ? 0u : 1u) << missing;
        EXPECT_TRUE(Sink::Get().Messages().empty()) << missing;
    }
    // Bad input is refused before any connection is opened, across all seven passes.
    EXPECT_TRUE(State().Opened().empty());
}

// A step that throws something the engine does not handle fails the run with the single error text
// shown, still logs the failed and elapsed lines, and leaves the live count at zero.
TEST_F(EngineTest, AnUnhandledFailureFailsTheRunAndClosesTheConnections) {
    AddTable(u"A");
    steps.On("CopyTableStructure", u"A", Behaviour::Throw);
    EXPECT_EQ(Run(), RESULT_FAILED);
    EXPECT_EQ(Sink::Get().Errors(), std::vector<CString>{Text(IDS_TESSEL_NO_DRIVER)});
    const std::vector<CString> messages = Sink::Get().Messages();
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_PROCESS_FAILED)));
    EXPECT_EQ(messages.back().Left(21), CString(u"Total time elapsed - "));
    EXPECT_EQ(State().live.load(), 0);
}

TEST_F(EngineTest, ASecondStartWhileRunningFailsAndLeavesTheRunAlone) {
    AddTable(u"A");
    OperationResult inner = RESULT_COMPLETED;
    // The nested Run happens while the outer run is inside its structure step; it must fail with
    // the run-going error without disturbing the outer run, which still completes.
    steps.hook = [&](CTesselCopy& engine, const StepCall& call) {
        if (call.step == "CopyTableStructure") inner = Run();
    };
    EXPECT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(inner, RESULT_FAILED);
    EXPECT_TRUE(Sink::Get().HasError(Text(IDS_TESSEL_RUN_GOING)));
}

// The first run's structure is destroyed at the end of the block, so the second run only works if
// it uses its own fresh clone; its customized structure holds just "New", not "Old" added to it.
TEST_F(EngineTest, ASecondRunTakesNewClonesAfterTheFirstInputsAreGone) {
    {
        auto first = std::make_unique<CTestDatabaseInfo>();
        testengine::AddTable(*first, u"Old");
        first->SetThreadsCount(1);
        first->SetCleanHistoryAfterUse(0);
        ASSERT_EQ(Run(*first), RESULT_COMPLETED);
    }
    AddTable(u"New");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    EXPECT_EQ(engine.GetCustomizedStructure()->GetTableCount(), 1);
    EXPECT_EQ(steps.StepsOf(u"New").size(), steps.StepsOf(u"Old").size());
}

// A step object missing its steps does not fail silently: the run ends with errors naming both the
// step that was not built and the table it failed.
TEST_F(EngineTest, StepsNotBuiltFailTheirTablesOrTheRunNeverSilently) {
    AddTable(u"A");
    MissingSteps missing;
    engine.SetCopySteps(&missing);
    EXPECT_EQ(Run(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_TRUE(Sink::Get().HasError(u"'CopyTableData'"));
    EXPECT_TRUE(Sink::Get().HasError(u"'A'"));
}

// ---- connections and caches ------------------------------------------------

TEST_F(EngineTest, EachSlotHasItsConnectionsAndEverythingIsClosedAtTheEnd) {
    // Thread counts 4 and 16 are kept as given, while 0, -1 and 20 fall back to one slot; each
    // slot opens one source and one destination connection.
    AddTable(u"A");
    struct Case {
        int threads;
        size_t connectionsPerSide;
    } cases[] = {{4, 4}, {0, 1}, {20, 1}, {-1, 1}, {16, 16}};
    for (const Case& c : cases) {
        // State is reset for every case so Opened and live count only this run.
        State().Reset();
        State().SetTableRows(u"A", 10);
        structure.SetThreadsCount(c.threads);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.threads;
        // One connection to the server for the database step, then the slots.
        const std::vector<CString> opened = State().Opened();
        // For 4 threads: 1 server connection plus 4 per side gives 9 opened connections.
        ASSERT_EQ(opened.size(), 1 + 2 * c.connectionsPerSide) << c.threads;
        // An empty name marks the first connection, made to the server without a database.
        EXPECT_EQ(opened[0], CString()) << c.threads;
        EXPECT_EQ(std::count(opened.begin(), opened.end(), CString(u"SourceDb")), c.connectionsPerSide);
        EXPECT_EQ(std::count(opened.begin(), opened.end(), CString(u"DestDb")), c.connectionsPerSide);
        // The engine reports the thread count it used: 1 after a fallback, otherwise the requested
        // count.
        EXPECT_EQ(engine.GetThreadsCount(), c.connectionsPerSide == 1 ? 1 : c.threads);
        EXPECT_EQ(State().live.load(), 0) << c.threads; // caches and connections freed
    }
}

// The destination is removed only when overwrite is set and it exists, and created when it was
// removed or missing; a kept existing database is neither removed nor created.
TEST_F(EngineTest, TheDestinationDatabaseIsRemovedAndCreatedAsTheOptionsSay) {
    struct Case {
        const char* what;
        DBTypes kind;
        int overwrite;
        bool exists;
        bool removed;
        bool created;
    } cases[] = {
        {"server, overwrite, present", DB_MSSQL, 1, true, true, true},
        {"server, keep, present", DB_MSSQL, 0, true, false, false},
        {"server, keep, missing", DB_MSSQL, 0, false, false, true},
        {"file, keep, missing", DB_ACCESS, 0, false, false, true},
        {"file, overwrite, present", DB_ACCESS, 1, true, true, true},
    };
    AddTable(u"A");
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        destination.Kind = c.kind;
        source.Kind = c.kind;
        destination.SetDatabaseName(c.kind == DB_ACCESS ? u"/nonexistent/dest.mdb" : u"DestDb");
        destination.SetUserPass(u"dest pw");
        source.SetDatabaseName(c.kind == DB_ACCESS ? u"/nonexistent/source.mdb" : u"SourceDb");
        const CString name = destination.GetDatabaseName();
        if (c.exists) State().AddExisting(name);
        structure.SetOverwriteDatabase(c.overwrite);
        ASSERT_EQ(Run(), RESULT_COMPLETED) << c.what;
        // The removing and creating lines carry the destination's name and appear exactly when the
        // fake state records a delete or a create.
        EXPECT_EQ(Sink::Get().HasMessage(Text(IDS_TESSEL_REMOVING_DATABASE, name)), c.removed) << c.what;
        EXPECT_EQ(Sink::Get().HasMessage(Text(IDS_TESSEL_CREATING_DATABASE, name)), c.created) << c.what;
        EXPECT_EQ(State().Deleted().size(), c.removed ? 1u : 0u) << c.what;
        EXPECT_EQ(State().Created().size(), c.created ? 1u : 0u) << c.what;
        // A server is reached without the database; a file by its path. A
        // missing file is made first over a connection given the settings
        // without a name (it opens nothing).
        const bool fileMade = c.kind == DB_ACCESS && !c.exists;
        // An existing file is opened by its path first; a server, or a file that must still be
        // made, is first reached over a connection with no name, and the new file's path is the
        // second opening.
        EXPECT_EQ(State().Opened().at(0), c.kind == DB_ACCESS && !fileMade ? name : CString()) << c.what;
        if (fileMade) {
            EXPECT_EQ(State().Opened().at(1), name) << c.what;
        }
        // Made with the destination's password, however it is made.
        for (const CString& password : State().CreatedPasswords())
            EXPECT_EQ(password, u"dest pw") << c.what;
        if (c.removed && c.created) {
            const std::vector<CString> messages = Sink::Get().Messages();
            // Comparing the two find results orders the lines, so removal must be logged before
            // creation whenever both happen.
            EXPECT_LT(std::find(messages.begin(), messages.end(), Text(IDS_TESSEL_REMOVING_DATABASE, name)),
                      std::find(messages.begin(), messages.end(), Text(IDS_TESSEL_CREATING_DATABASE, name)));
        }
    }
}

// A destination that cannot be opened: a file that is gone (moved or
// deleted since the session was set up) is made anew and the log says so;
// an existing file or a server that refuses fails the run with its reason.
// Whether the run made a server database is told to its caller.
TEST_F(EngineTest, ADestinationFileThatIsGoneIsMadeAnewAndSaidSo) {
    // madeAnew is whether the gone-file line is logged; madeDatabase is what
    // MadeDestinationDatabase reports, true only when a server database was created.
    struct Case {
        const char* what;
        DBTypes kind;
        bool exists;
        OperationResult result;
        bool madeAnew;
        bool madeDatabase;
    } cases[] = {
        {"file gone", DB_ACCESS, false, RESULT_COMPLETED, true, false},
        {"file there but refused", DB_ACCESS, true, RESULT_FAILED, false, false},
        {"server refused", DB_MSSQL, false, RESULT_FAILED, false, false},
        {"server reached, database missing", DB_MSSQL, false, RESULT_COMPLETED, false, true},
    };
    AddTable(u"A");
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        destination.Kind = source.Kind = c.kind;
        destination.SetDatabaseName(c.kind == DB_ACCESS ? u"/nonexistent/dest.mdb" : u"DestDb");
        source.SetDatabaseName(c.kind == DB_ACCESS ? u"/nonexistent/source.mdb" : u"SourceDb");
        const CString name = destination.GetDatabaseName();
        if (c.exists) State().AddExisting(name);
        // Both the failing cases and the gone file fail the first connection, so what separates
        // them is whether the file exists and the database kind.
        if (c.result == RESULT_FAILED || c.madeAnew)
            State().SetFaultAt("Connection", 1, FaultMode::DriverException, 3044, u"cannot open it");
        structure.SetOverwriteDatabase(0);
        EXPECT_EQ(Run(), c.result) << c.what;
        EXPECT_EQ(Sink::Get().HasMessage(Text(IDS_TESSEL_DESTINATION_FILE_GONE, name)), c.madeAnew) << c.what;
        EXPECT_EQ(Sink::Get().HasError(u"cannot open it"), c.result == RESULT_FAILED) << c.what;
        // A completed run always created the destination, and a failed one created nothing.
        EXPECT_EQ(State().Created().size(), c.result == RESULT_COMPLETED ? 1u : 0u) << c.what;
        EXPECT_EQ(engine.MadeDestinationDatabase(), c.madeDatabase) << c.what;
    }
}

// Connection 2 is the source's login; its driver text becomes the only error, the connections are
// still closed, no copy step runs and nothing stays live.
TEST_F(EngineTest, AWrongSourcePasswordFailsTheRunAndStillClosesConnections) {
    AddTable(u"A");
    // The first connection is the database step's; the second the source's.
    State().SetFaultAt("Connection", 2, FaultMode::DriverException, 18456, u"Login failed for user 'sa'.");
    EXPECT_EQ(Run(), RESULT_FAILED);
    EXPECT_EQ(Sink::Get().Errors(), std::vector<CString>{u"Login failed for user 'sa'."});
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_CLOSING_CONNECTIONS)));
    EXPECT_TRUE(Sink::Get().HasMessage(Text(IDS_TESSEL_PROCESS_FAILED)));
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(State().live.load(), 0);
}

// A fault at each driver call of the run: the run's result, and whether
// what was opened is closed again.
TEST_F(EngineTest, AFaultAtEachStepGivesItsResultAndLeavesNothingOpen) {
    // nth counts calls of the named kind, so 1 on Connection is the database step's and 3 the
    // destination's; only a driver exception inside a worker's table step leaves the run completed
    // with errors.
    struct Case {
        const char* on;
        int nth;
        FaultMode mode;
        OperationResult expected;
    } cases[] = {
        {"Connection", 1, FaultMode::DriverException, RESULT_FAILED},              // database step
        {"Connection", 3, FaultMode::DriverException, RESULT_FAILED},              // destination
        {"Connection", 1, FaultMode::OtherException, RESULT_FAILED},               // unhandled
        {"TableSet", 1, FaultMode::DriverException, RESULT_COMPLETED_WITH_ERRORS}, // a worker's step throws
        {"Count", 1, FaultMode::DriverException,
         RESULT_COMPLETED_WITH_ERRORS}, // chunked pass: the table fails
        {"Recordset", 2, FaultMode::Sleep, RESULT_COMPLETED},
    };
    AddTable(u"A");
    AddTable(u"B");
    structure.SetThreadsCount(2);
    // Chunked copying is switched on so the Count call is reached, making its fault case
    // meaningful.
    structure.SetChunkTable(1);
    for (const Case& c : cases) {
        State().Reset();
        State().SetTableRows(u"A", 10);
        State().SetTableRows(u"B", 10);
        Sink::Get().Clear();
        // Code 7 and the text "injected" let the error check below tell the injected fault from
        // any other error.
        State().SetFaultAt(c.on, c.nth, c.mode, 7, u"injected");
        EXPECT_EQ(Run(), c.expected) << c.on << " " << c.nth;
        EXPECT_EQ(State().live.load(), 0) << c.on << " " << c.nth;
        // Only a driver fault the run survives must show its text as a table error; run-failing
        // faults are checked by result alone.
        if (c.mode == FaultMode::DriverException && c.expected == RESULT_COMPLETED_WITH_ERRORS) {
            EXPECT_TRUE(Sink::Get().HasError(u"injected")) << c.on;
        }
    }
}

// With the fixture's thread setting all three tables go through slot 0, and each data call must
// see a recordset for its own table, not the one the slot served before.
TEST_F(EngineTest, ASlotThatMovesToAnotherTableGetsThatTablesRecordset) {
    AddTable(u"A");
    AddTable(u"B");
    AddTable(u"C");
    ASSERT_EQ(Run(), RESULT_COMPLETED);
    const auto calls = steps.Calls("CopyTableData");
    ASSERT_EQ(calls.size(), 3u);
    for (const StepCall& call : calls) {
        EXPECT_EQ(call.slot, 0);
        EXPECT_EQ(call.recordsetTable, call.table);
    }
}

TEST_F(EngineTest, SourceTablesAreFoundWithoutRegardToCaseAndAMissingOneFailsAlone) {
    AddTable(u"A");
    AddTable(u"B");
    AddTable(u"Lost");
    std::unique_ptr<CTLDatabaseInfo> sourceStructure(structure.Clone(0));
    // Lowercasing A's source name checks that the match ignores case.
    sourceStructure->GetTableBySrcName(u"A")->SetSrcName(u"a");
    // Erasing index 2 drops "Lost", the third table added, from the source structure only.
    sourceStructure->Tables.erase(sourceStructure->Tables.begin() + 2);
    const OperationResult result =
        engine.OperationStart(&source, &destination, &structure, sourceStructure.get(), Sink::OnProgress,
                              Sink::OnError, Sink::OnMessage);
    EXPECT_EQ(result, RESULT_COMPLETED_WITH_ERRORS);
    // The missing table gives the only error, while A and B are still copied.
    EXPECT_EQ(Sink::Get().Errors(), std::vector<CString>{Text(IDS_TESSEL_SOURCE_TABLE_MISSING, u"Lost")});
    EXPECT_EQ(steps.Calls("CopyTableData").size(), 2u);
    // The customized table "A" maps to the source entry whose source name was changed to
    // lowercase.
    EXPECT_EQ(engine.FindTableInfoSrc(engine.GetCustomizedStructure()->GetTableByName(u"A"))->GetSrcName(),
              CString(u"a"));
}

// Overwrite is on so an accepted run would drop the destination; a refused one must fail with the
// same-database error before opening or deleting anything.
TEST_F(EngineTest, TheSameDatabaseOnBothSidesIsRefusedBeforeAnythingChanges) {
    AddTable(u"A");
    structure.SetOverwriteDatabase(1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessel_same_db";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "same.mdb";
    // Writing a byte makes the file really exist, so two spellings of its path can be resolved to
    // the same file.
    std::ofstream(file) << "x";
    // Cases without schemas leave both empty; server names match without regard to case, equal
    // schemas match without regard to case, and an empty schema on either side counts as a match.
    struct Case {
        const char* what;
        DBTypes kind;
        CString sourceName, destinationName;
        bool refused;
        CString sourceSchema, destinationSchema; // of the settings
    } cases[] = {
        {"same server database", DB_MSSQL, u"Db", u"db", true},
        {"other server database", DB_MSSQL, u"Db", u"Db2", false},
        {"same file by another path", DB_ACCESS, CString(file.string()),
         CString((folder / "." / "same.mdb").string()), true},
        {"other file", DB_ACCESS, CString(file.string()), CString((folder / "other.mdb").string()), false},
        {"another schema of one server database", DB_MSSQL, u"Db", u"db", false, u"dbo", u"sales"},
        {"one schema written in two cases", DB_MSSQL, u"Db", u"db", true, u"dbo", u"DBO"},
        {"a side naming no schema may be the other", DB_MSSQL, u"Db", u"db", true, u"", u"sales"},
    };
    for (const Case& c : cases) {
        State().Reset();
        Sink::Get().Clear();
        source.Kind = destination.Kind = c.kind;
        source.SetDatabaseName(c.sourceName);
        destination.SetDatabaseName(c.destinationName);
        source.Schema = c.sourceSchema;
        destination.Schema = c.destinationSchema;
        const OperationResult result = Run();
        if (c.refused) {
            EXPECT_EQ(result, RESULT_FAILED) << c.what;
            EXPECT_EQ(Sink::Get().Errors(), std::vector<CString>{Text(IDS_TESSEL_SAME_DATABASE)}) << c.what;
            EXPECT_TRUE(State().Opened().empty()) << c.what;
            EXPECT_TRUE(State().Deleted().empty()) << c.what;
        } else {
            EXPECT_EQ(result, RESULT_COMPLETED) << c.what;
        }
    }
    // The temporary folder and both file names inside it are removed once all cases have run.
    std::filesystem::remove_all(folder);
}
