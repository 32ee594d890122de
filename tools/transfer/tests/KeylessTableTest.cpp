// A table without a key, synchronised again and again between Access files
// through the transfer tool: never filled again on top of its rows. A
// synchronisation empties it and copies it whole, naming it; one that
// inserts and updates only leaves it as it is, names it and ends "completed
// with errors".
#include "AccessStructure.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessTableSet.h"
#include "Database.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace transfer;

namespace {

// "log lines": two columns, no index at all.
void WriteKeyless(const std::string& path, int rows) {
    {
        // The file is built in an inner scope, so the connection and table set are gone before the
        // jet library opens the same file again below.
        accesstest::Structure s;
        CTLAccessTableInfo* table = s.Table(u"log lines");
        // Both columns take NULL and no index or key is added, so the table has nothing to find
        // its rows by.
        accesstest::Structure::Field(table, u"at", u"INTEGER")->SetNULLable(1);
        accesstest::Structure::Field(table, u"text", u"TEXT", 40)->SetNULLable(1);
        CTLAccessDatabaseConnection connection;
        connection.NewDB(CString(path));
        connection.SelectDB(CString(path));
        CTLAccessTableSet set;
        set.Create(&connection);
        // If AddTableEx does not return 1, the assertion returns from this helper only.
        ASSERT_EQ(set.AddTableEx(table, 1), 1);
    }
    jet::OpenOptions writable;
    writable.readOnly = false;
    auto db = jet::Database::open(path, writable);
    db->beginTransaction();
    for (int i = 1; i <= rows; ++i)
        db->insertRow("log lines",
                      {jet::Value{std::int64_t{i}}, jet::Value{jet::fromUtf8("line " + std::to_string(i))}});
    db->commit();
}

// Rows are counted by walking a cursor over "log lines" to its end; the file is opened with
// default options here.
std::int64_t RowCountOf(const std::string& path) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor("log lines");
    std::int64_t count = 0;
    while (cursor->next())
        ++count;
    return count;
}

} // namespace

TEST(KeylessTable, IsNeverDoubledByARunAgain) {
    // The process id in the directory name keeps test processes that run at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("tessel-keyless-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string(),
                      destination = (dir / "destination.mdb").string();
    WriteKeyless(source, 2);
    Options options;
    options.source.kind = EngineKind::Access;
    options.source.database = source;
    options.destination.kind = EngineKind::Access;
    options.destination.database = destination;
    options.mode = Mode::Synchronise;
    // With 2 source rows, a run that filled on top would leave 4 and then 6 rows, so a count that
    // stays at 2 after each run shows the table was emptied first.
    for (int run = 1; run <= 3; ++run) {
        RunReport report = transfertest::RunTool(options);
        EXPECT_EQ(report.result, RESULT_COMPLETED) << "run " << run << "\n" << transfertest::Log(report);
        EXPECT_EQ(RowCountOf(destination), 2) << "run " << run << "\n" << transfertest::Log(report);
        // The first run finds the destination empty, so the message is checked only from the
        // second run on.
        if (run > 1)
            EXPECT_NE(
                transfertest::Log(report).find("Table 'log lines' has no key to find its rows by: it is "
                                               "emptied and copied whole."),
                std::string::npos)
                << transfertest::Log(report);
    }
    // This mode only inserts and updates, so a keyless table's rows cannot be matched; the 2 rows
    // already copied must stay as they are.
    options.mode = Mode::SynchroniseKeep;
    RunReport keep = transfertest::RunTool(options);
    EXPECT_EQ(keep.result, RESULT_COMPLETED_WITH_ERRORS) << transfertest::Log(keep);
    EXPECT_EQ(RowCountOf(destination), 2);
    EXPECT_NE(
        transfertest::Log(keep).find("-- Table 'log lines' has no key to find its rows by, so its rows are "
                                     "left as they are"),
        std::string::npos)
        << transfertest::Log(keep);
    fs::remove_all(dir);
}
