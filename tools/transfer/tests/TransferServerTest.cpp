// The transfer tool end to end against the test server (SQL Server to SQL
// Server, two databases of the test's own): a copy, then changed source rows
// synchronised (inserts, updates, deletes, whole numbers past 2^53 that only
// an exact comparison tells apart), then a run that finds nothing to change;
// with one thread, four threads and four threads in several chunks. Runs
// that must not end "Process completed successfully.": a stop, a wrong
// password (into a new Access file too, which is then not left behind); the
// program itself with its exit status, a password that never shows and a
// row the destination refuses. The diff and undiff scripts of a
// synchronisation replayed on copies. From the server into a new Access
// file: copy, synchronise and a run that changes nothing, row by row after
// the type foldings, a value Access cannot hold failing only its row.
// Skipped without a test server.
//
// The time goes to the server: each new session pays dearly for its first
// catalog reads, so a transfer costs seconds whatever its rows. The tests
// therefore share runs where one run shows several things, and make the
// databases they only compare against with plain statements.
#include "AccessStructure.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessTableSet.h"
#include "Check.h"
#include "Database.h"
#include "MSSQLTestSupport.h"
#include "TesselSeams.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace transfer;
using namespace transfertest;

namespace {

const char* const kRunCompleted = "Process completed successfully.";
const char* const kWithErrors = "Process completed, but several errors occurred during operation.";

// The rows of a table as text, in key order.
using Rows = std::vector<std::vector<std::string>>;

bool ServerLogHas(const RunReport& report, const std::string& text) {
    for (const std::string& line : report.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

const std::string kParentRows = "SELECT id, name, born FROM parent ORDER BY id";
// Long binary values by their length and a piece from their far end, so a
// value cut short shows whatever reads it.
const std::string kChildRows = "SELECT id, parent_id, amount, note, flag, big, DATALENGTH(scan), "
                               "SUBSTRING(scan, 5990, 10) FROM child ORDER BY id";

class TransferServer : public ServerTest<::testing::TestWithParam<std::pair<int, int>>> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Chunk workers start at once: the chunks are what is tested, not
        // the pause that spares a production server.
        tessel_seams::SetChunkStartDelay(0);
        SourceName = DatabaseName("tessel_xfer_src");
        DestinationName = DatabaseName("tessel_xfer_dst");
        Server.NewDB(CString(SourceName));
        Source = Open(SourceName);
        MakeSourceRows(*Source);
    }
    void TearDown() override {
        tessel_seams::SetChunkStartDelay(-1);
        Source.reset();
        Destination.reset();
        ServerTest::TearDown();
    }

    // A new database of the test, dropped at its end.
    std::unique_ptr<CTLMSSQLDatabaseConnection> NewDatabase(const std::string& name) {
        DropAtEnd(name);
        Server.NewDB(CString(name));
        return Open(name);
    }

    // Two tables linked by a foreign key; NULLs, non-ASCII text, long text and binary
    // and BIGINT values past 2^53 among the rows.
    static void MakeSourceRows(CTLMSSQLDatabaseConnection& on) {
        on.Run(
            u"CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, name NVARCHAR(60) NOT NULL, born DATE NULL)");
        on.Run(u"CREATE TABLE child (id INT NOT NULL PRIMARY KEY, parent_id INT NOT NULL "
               u"REFERENCES parent(id), amount DECIMAL(12,2) NULL, note NVARCHAR(MAX) NULL, "
               u"flag BIT NOT NULL, big BIGINT NULL, scan VARBINARY(MAX) NULL)");
        std::ostringstream parents;
        parents << "INSERT INTO parent (id, name, born) VALUES ";
        for (int id = 1; id <= 40; ++id) {
            if (id > 1) parents << ", ";
            parents << "(" << id << ", N'Zo\u00eb \u03a9\u03bc\u03ad\u03b3\u03b1 " << id << "', "
                    << (id % 4 == 0 ? std::string("NULL")
                                    : "'19" + std::to_string(50 + id) + "-0" + std::to_string(1 + id % 9) +
                                          "-1" + std::to_string(id % 10) + "'")
                    << ")";
        }
        on.Run(CString(parents.str()));
        std::ostringstream children;
        children << "INSERT INTO child (id, parent_id, amount, note, flag, big) VALUES ";
        for (int id = 1; id <= 200; ++id) {
            if (id > 1) children << ", ";
            const std::string note = id % 6 == 0 ? "NULL"
                                     : id % 25 == 0
                                         ? "N'" + std::string(3000, static_cast<char>('a' + id % 26)) + "'"
                                         : "N'\u65e5\u672c " + std::to_string(id) + "'";
            children << "(" << id << ", " << 1 + id % 40 << ", "
                     << (id % 9 == 0 ? "NULL" : std::to_string(id) + ".25") << ", " << note << ", " << id % 2
                     << ", " << 9007199254740993LL + id << ")";
        }
        on.Run(CString(children.str()));
        on.Run(u"UPDATE child SET scan = CAST(REPLICATE(CAST('0123456789' AS VARCHAR(MAX)), 600) AS "
               u"VARBINARY(MAX)) WHERE id % 30 = 0");
    }

    // Inserts, updates and deletes at the source. The BIGINT update moves a
    // value by one past 2^53, where doubles are equal.
    static void ChangeSourceRows(CTLMSSQLDatabaseConnection& on) {
        on.Run(u"INSERT INTO parent (id, name, born) VALUES (41, N'new \u00e9', '2001-02-03'), (42, "
               u"N'x', NULL)");
        on.Run(u"INSERT INTO child (id, parent_id, amount, note, flag, big) VALUES "
               u"(201, 41, 1.50, N'added', 1, NULL), (202, 42, NULL, NULL, 0, 5)");
        on.Run(u"UPDATE parent SET name = name + N' \u2713' WHERE id % 7 = 0");
        on.Run(u"UPDATE child SET big = big + 1 WHERE id % 5 = 0");
        on.Run(u"UPDATE child SET note = NULL, amount = 9.99 WHERE id % 13 = 0");
        on.Run(u"DELETE FROM child WHERE id % 11 = 0 OR parent_id = 3");
        on.Run(u"DELETE FROM parent WHERE id = 3");
    }

    Options Transfer(Mode mode, int threads, int chunkSize) {
        Options options;
        OnServer(options, *Settings);
        options.source.database = SourceName;
        options.destination.database = DestinationName;
        options.mode = mode;
        options.threads = threads;
        options.chunkSize = chunkSize;
        return options;
    }

    void ExpectDestinationEqualsSource() {
        if (!Destination) Destination = Open(DestinationName);
        EXPECT_EQ(ServerRows(*Destination, kParentRows), ServerRows(*Source, kParentRows));
        EXPECT_EQ(ServerRows(*Destination, kChildRows), ServerRows(*Source, kChildRows));
    }

    std::unique_ptr<CTLMSSQLDatabaseConnection> Source;
    std::unique_ptr<CTLMSSQLDatabaseConnection> Destination;
    std::string SourceName, DestinationName;
};

} // namespace

TEST_P(TransferServer, CopyThenSynchroniseMakesTheDestinationEqualTheSource) {
    const auto [threads, chunkSize] = GetParam();
    RunReport copy = RunTool(Transfer(Mode::Copy, threads, chunkSize));
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    EXPECT_TRUE(ServerLogHas(copy, kRunCompleted));
    EXPECT_TRUE(ServerLogHas(copy, "Creating database '" + DestinationName + "'."));
    ExpectDestinationEqualsSource();
    // The run options reached the engine: per-table count lines come from
    // the one-thread pass and the chunked pass, not from whole-table workers.
    EXPECT_EQ(ServerLogHas(copy, "Total source records: 200."), threads == 1 || chunkSize > 0) << Log(copy);
    // 200 child rows in chunks of 30 make 7 chunks, raised to 8 of 25 rows
    // for 4 workers: several chunks really ran.
    EXPECT_EQ(ServerLogHas(copy, "Threads: 4. Chunk size: 25."), chunkSize > 0) << Log(copy);
    ASSERT_EQ(copy.tables.size(), 2u);
    for (const TableSummary& table : copy.tables) {
        EXPECT_EQ(table.sourceRows, table.table == "parent" ? 40 : 200) << table.table;
        EXPECT_EQ(table.destinationRows, table.sourceRows) << table.table;
    }

    ChangeSourceRows(*Source);
    RunReport sync = RunTool(Transfer(Mode::Synchronise, threads, chunkSize));
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    EXPECT_FALSE(ServerLogHas(sync, "Creating table")) << "a synchronisation keeps the tables";
    ExpectDestinationEqualsSource();
    if (threads == 1) {
        // The per-table counts equal the changes: parent 2 new and 5 names
        // changed (ids 7 to 35); child 2 new and 48 changed (BIGINTs of
        // ids divisible by 5, amounts of ids divisible by 13, less the 23
        // deleted rows).
        EXPECT_TRUE(ServerLogHas(sync, " Inserted: 2 Updated: 5")) << Log(sync);
        EXPECT_TRUE(ServerLogHas(sync, " Inserted: 2 Updated: 48")) << Log(sync);
    }

    RunReport again = RunTool(Transfer(Mode::Synchronise, threads, chunkSize));
    ASSERT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    ExpectDestinationEqualsSource();
    if (threads == 1) {
        int unchanged = 0;
        for (const std::string& line : again.lines) {
            EXPECT_EQ(line.find(" Inserted: ") != std::string::npos && line != " Inserted: 0 Updated: 0",
                      false)
                << line;
            unchanged += line == " Inserted: 0 Updated: 0";
        }
        EXPECT_EQ(unchanged, 2) << Log(again);
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChunks, TransferServer,
                         ::testing::Values(std::pair{1, 0}, std::pair{4, 0}, std::pair{4, 30}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.first) + "_chunk" +
                                    std::to_string(info.param.second);
                         });

using TransferServerRun = TransferServer;

// A table longer than a page of the merge: the destination's rows after its
// first page are read ahead on a session of their own, which the run's
// first write closes before it runs; the rows after it come by key pages
// again. Rows changed, inserted and deleted before, at and after that
// point all arrive, nothing else changes, and a second run changes nothing.
TEST_F(TransferServerRun, RowsReadAheadArriveExactAcrossTheRunsWrites) {
    const std::string rows = "SELECT id, label FROM many ORDER BY id";
    Source->Run(u"CREATE TABLE many (id INT NOT NULL PRIMARY KEY, label NVARCHAR(20) NOT NULL)");
    Source->Run(
        u"INSERT INTO many (id, label) SELECT 2 * n, CONCAT(N'row ', 2 * n) FROM (SELECT a.d * 1000 + "
        u"b.d * 100 + c.d * 10 + e.d AS n FROM (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) "
        u"a(d), (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) b(d), (VALUES (0), (1), (2), "
        u"(3), (4), (5), (6), (7), (8), (9)) c(d), (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), "
        u"(9)) e(d)) AS numbers WHERE n BETWEEN 1 AND 3000");
    RunReport copy = RunTool(Transfer(Mode::Copy, 1, 0));
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    Source->Run(u"UPDATE many SET label = label + N'!' WHERE id IN (1000, 3000, 3002, 5998)");
    Source->Run(u"DELETE FROM many WHERE id IN (3200, 6000)");
    Source->Run(u"INSERT INTO many (id, label) VALUES (3001, N'new'), (4001, N'new'), (6001, N'new')");
    RunReport sync = RunTool(Transfer(Mode::Synchronise, 1, 0));
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    EXPECT_EQ(CountLines(sync), (std::vector<std::string>{
                                    " Deleted: 0", " Deleted: 0", " Deleted: 2", " Inserted: 0 Updated: 0",
                                    " Inserted: 0 Updated: 0", " Inserted: 3 Updated: 4"}))
        << Log(sync);
    Destination = Open(DestinationName);
    EXPECT_EQ(ServerRows(*Destination, rows), ServerRows(*Source, rows));
    ExpectDestinationEqualsSource();
    RunReport again = RunTool(Transfer(Mode::Synchronise, 1, 0));
    ASSERT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    std::vector<std::string> idle(3, " Deleted: 0");
    idle.insert(idle.end(), 3, " Inserted: 0 Updated: 0");
    EXPECT_EQ(CountLines(again), idle) << Log(again);
}

TEST_F(TransferServerRun, AStopOrAWrongPasswordNeverEndsInSuccess) {
    RunReport stopped = RunTool(Transfer(Mode::Copy, 1, 0), [](const std::string& line) {
        if (line.find("Copying data for table") != std::string::npos) StopRunningTransfer();
    });
    EXPECT_EQ(stopped.result, RESULT_ABORTED) << Log(stopped);
    EXPECT_TRUE(ServerLogHas(stopped, "Process aborted by user."));
    EXPECT_FALSE(ServerLogHas(stopped, kRunCompleted));

    Options wrong = Transfer(Mode::Copy, 1, 0);
    wrong.source.password += "-wrong";
    RunReport refused = RunTool(wrong);
    EXPECT_EQ(refused.result, RESULT_FAILED) << Log(refused);
    EXPECT_FALSE(ServerLogHas(refused, kRunCompleted));
    EXPECT_TRUE(ServerLogHas(refused, "-- ")) << "the reason is an error line";

    // A failed login into a new Access file leaves no file behind.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessel-transfer-refused-" + SourceName + ".mdb");
    wrong.destination = DatabaseOptions{};
    wrong.destination.database = file.string();
    RunReport noFile = RunTool(wrong);
    EXPECT_EQ(noFile.result, RESULT_FAILED) << Log(noFile);
    EXPECT_FALSE(std::filesystem::exists(file)) << Log(noFile);
    std::filesystem::remove(file);
}

// The program as a user runs it: the password from a variable, the exit
// status the run's result, the password nowhere in what it prints. A row
// the destination refuses names its key; the other rows go on, and the run
// does not complete successfully.
TEST_F(TransferServerRun, TheProgramExitsWithTheRunsResultNeverShowsThePasswordAndNamesARefusedRow) {
    const std::string program = std::string(TESSEL_BINARY_DIR) + "/bin/transfer";
    const std::string password = Settings->GetUserPass().ToUtf8();
    ASSERT_EQ(setenv("TESSEL_TRANSFER_TEST_PW", password.c_str(), 1), 0);
    auto run = [&](const std::string& arguments, std::string& output) {
        output.clear();
        FILE* pipe = popen((program + " " + arguments + " 2>&1 </dev/null").c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string sides = "--source mssql --source-host " + Settings->GetHostName().ToUtf8() +
                              " --source-port " + std::to_string(Settings->GetHostPort()) +
                              " --source-database " + SourceName + " --source-user " +
                              Settings->GetUserName().ToUtf8() + " --destination mssql --destination-host " +
                              Settings->GetHostName().ToUtf8() + " --destination-port " +
                              std::to_string(Settings->GetHostPort()) + " --destination-database " +
                              DestinationName + " --destination-user " + Settings->GetUserName().ToUtf8();
    std::string output;
    EXPECT_EQ(run(sides + " --source-password-env TESSEL_TRANSFER_TEST_PW --destination-password-env "
                          "TESSEL_TRANSFER_TEST_PW --threads 2",
                  output),
              0)
        << output;
    EXPECT_NE(output.find(kRunCompleted), std::string::npos) << output;
    EXPECT_NE(output.find("Summary:"), std::string::npos) << output;
    if (password.size() >= 4) {
        EXPECT_EQ(output.find(password), std::string::npos) << "the password was printed";
    }

    // No terminal, no variable: refused before connecting.
    EXPECT_EQ(run(sides, output), kExitBadCommandLine) << output;
    EXPECT_EQ(run(sides + " --source-password " + password, output), kExitBadCommandLine) << output;

    // A row the destination refuses: the run completes with errors, exit 2.
    Destination = Open(DestinationName);
    Destination->Run(u"ALTER TABLE child ADD CONSTRAINT child_amount_small CHECK (amount < 1000)");
    Source->Run(u"UPDATE child SET amount = 5000 WHERE id = 17");
    Source->Run(u"UPDATE child SET amount = 1.00 WHERE id = 18");
    EXPECT_EQ(run(sides +
                      " --mode sync --source-password-env TESSEL_TRANSFER_TEST_PW --destination-password-env "
                      "TESSEL_TRANSFER_TEST_PW",
                  output),
              2)
        << output;
    EXPECT_EQ(output.find(kRunCompleted), std::string::npos) << output;
    EXPECT_NE(output.find(kWithErrors), std::string::npos) << output;
    bool keyNamed = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        keyNamed |= line.rfind("-- ", 0) == 0 && line.find("17") != std::string::npos;
    EXPECT_TRUE(keyNamed) << output;
    // The other rows went on.
    EXPECT_EQ(ServerRows(*Destination, "SELECT amount FROM child WHERE id = 18"), (Rows{{"1.00"}}));
    unsetenv("TESSEL_TRANSFER_TEST_PW");
}

// The scripts of a synchronisation: the diff script replayed on a copy taken
// before it gives the rows after it; the undiff script, its entries undone
// last first, on a copy taken after it gives the rows before.
TEST_F(TransferServerRun, TheDiffScriptRedoesASynchronisationAndTheUndiffScriptUndoesIt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-transfer-scripts-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    RunReport copy = RunTool(Transfer(Mode::Copy, 1, 0));
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    Destination = Open(DestinationName);
    const Rows parentsBefore = ServerRows(*Destination, kParentRows),
               childrenBefore = ServerRows(*Destination, kChildRows);
    // The copies before and after the synchronisation hold the source's rows
    // before and after its changes (the copy test shows a transfer gives
    // them); made with statements, they cost no transfer each.
    auto beforeCopy = NewDatabase(DestinationName + "_before");
    MakeSourceRows(*beforeCopy);
    ASSERT_EQ(ServerRows(*beforeCopy, kChildRows), childrenBefore);
    auto afterCopy = NewDatabase(DestinationName + "_after");
    MakeSourceRows(*afterCopy);
    ChangeSourceRows(*afterCopy);

    ChangeSourceRows(*Source);
    Options sync = Transfer(Mode::Synchronise, 1, 0);
    sync.scriptsFolder = folder.string();
    RunReport synced = RunTool(sync);
    ASSERT_EQ(synced.result, RESULT_COMPLETED) << Log(synced);
    ASSERT_EQ(ServerRows(*afterCopy, kParentRows), ServerRows(*Destination, kParentRows));
    ASSERT_EQ(ServerRows(*afterCopy, kChildRows), ServerRows(*Destination, kChildRows));

    const std::vector<std::string> diff = ScriptStatements(folder.string(), "diff[");
    const std::vector<std::string> undiff = ScriptStatements(folder.string(), "undiff[");
    // 4 inserts, 53 updates, 24 deletes.
    EXPECT_EQ(diff.size(), 81u);
    EXPECT_EQ(undiff.size(), diff.size());

    auto replay = [](CTLMSSQLDatabaseConnection& on, const std::vector<std::string>& statements) {
        for (const std::string& statement : statements) {
            try {
                on.Run(CString(statement));
            } catch (CTLMSSQLException& error) {
                ADD_FAILURE() << statement << ": " << error.GetErrMessage().ToUtf8();
            }
        }
    };
    replay(*beforeCopy, diff);
    EXPECT_EQ(ServerRows(*beforeCopy, kParentRows), ServerRows(*Destination, kParentRows));
    EXPECT_EQ(ServerRows(*beforeCopy, kChildRows), ServerRows(*Destination, kChildRows));

    replay(*afterCopy, std::vector<std::string>(undiff.rbegin(), undiff.rend()));
    EXPECT_EQ(ServerRows(*afterCopy, kParentRows), parentsBefore);
    EXPECT_EQ(ServerRows(*afterCopy, kChildRows), childrenBefore);
    std::filesystem::remove_all(folder);
}

// From the test server into a new Access file: copy, source changes,
// synchronise, and a run that finds nothing to change; the Access file
// compared row by row with the server's rows after the type foldings, and
// consistent by the engine's own check after every run.
class TransferServerToAccess : public TransferServer {
protected:
    void SetUp() override {
        TransferServer::SetUp();
        if (IsSkipped()) return;
        Dir = std::filesystem::temp_directory_path() / ("tessel-transfer-to-access-" + SourceName);
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        File = (Dir / "destination.mdb").string();
    }
    void TearDown() override {
        if (!Dir.empty()) std::filesystem::remove_all(Dir);
        TransferServer::TearDown();
    }
    Options ToAccess(Mode mode) {
        Options options = Transfer(mode, GetParam().first, GetParam().second);
        options.destination = DatabaseOptions{};
        options.destination.kind = EngineKind::Access;
        options.destination.database = File;
        return options;
    }
    std::filesystem::path Dir;
    std::string File;
};

namespace {

// A cell of an Access row as the server query below shows it.
std::string AccessCell(const jet::Value& value) {
    if (value.isNull()) return "<NULL>";
    if (auto* number = std::get_if<double>(&value.data)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", *number);
        return text;
    }
    return value.toText();
}

// A table's rows in the Access file, in key order (the first column): the
// cells, and for the last column (a long binary) its length and its bytes
// in hexadecimal (as the server's driver gives them: the test server's
// SUBSTRING of a binary value counts in its hexadecimal text).
Rows AccessRows(const std::string& path, const char* table, bool binaryLast) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    Rows rows;
    while (cursor->next()) {
        std::vector<std::string> cells;
        const std::size_t plain = cursor->columnCount() - (binaryLast ? 1 : 0);
        for (std::size_t i = 0; i < plain; ++i)
            cells.push_back(AccessCell(cursor->value(i)));
        if (binaryLast) {
            const auto* bytes = std::get_if<jet::Bytes>(&cursor->value(plain).data);
            cells.push_back(bytes ? std::to_string(bytes->size()) : "<NULL>");
            std::string piece;
            if (bytes)
                for (std::size_t i = 0; i < bytes->size(); ++i) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", (*bytes)[i]);
                    piece += hex;
                }
            cells.push_back(bytes ? piece : "<NULL>");
        }
        rows.push_back(cells);
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::stoll(a.front()) < std::stoll(b.front()); });
    return rows;
}

// The server's rows in the forms the Access file holds them.
const std::string kParentAsAccess =
    "SELECT id, name, CONVERT(varchar(19), CAST(born AS datetime), 120) FROM parent ORDER BY id";
const std::string kChildAsAccess =
    "SELECT id, parent_id, amount, note, CAST(flag AS int), big, DATALENGTH(scan), "
    "scan FROM child ORDER BY id";

// Row by row, naming only the rows that differ.
void ExpectSameRows(const Rows& access, const Rows& server) {
    EXPECT_EQ(access.size(), server.size());
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& row : access)
        byKey[row.front()] = row;
    for (const auto& row : server) {
        auto found = byKey.find(row.front());
        if (found == byKey.end()) {
            ADD_FAILURE() << "row " << row.front() << " missing in the Access file";
            continue;
        }
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_EQ(i < found->second.size() ? found->second[i] : "<absent>", row[i])
                << "row " << row.front() << " column " << i;
    }
}

} // namespace

// The type foldings into Access: INT as Long, BIGINT as Decimal(19,0) (a
// value beyond 32 bits arrives whole), NVARCHAR(60) as Text, NVARCHAR(MAX)
// as Memo, DATE as Date/Time, DECIMAL(12,2) as Decimal(12,2), BIT as
// Yes/No, VARBINARY(MAX) as OLE.
TEST_P(TransferServerToAccess, CopyThenSynchroniseMakesTheAccessFileEqualTheSource) {
    const auto [threads, chunkSize] = GetParam();
    Source->Run(u"UPDATE child SET big = id * 1000 + 7");
    Source->Run(u"UPDATE child SET big = 4000000000 WHERE id = 5");
    auto expectEqual = [&](const char* when, int without) {
        SCOPED_TRACE(when);
        ExpectSameRows(AccessRows(File, "parent", false), ServerRows(*Source, kParentAsAccess));
        Rows children = ServerRows(*Source, kChildAsAccess);
        std::erase_if(children, [&](const auto& row) { return row.front() == std::to_string(without); });
        ExpectSameRows(AccessRows(File, "child", true), children);
        auto db = jet::Database::open(File);
        const jet::CheckReport check = jet::checkDatabase(*db);
        EXPECT_TRUE(check.findings.empty()) << check.text();
    };

    RunReport copy = RunTool(ToAccess(Mode::Copy));
    EXPECT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    expectEqual("copy", 0);

    Source->Run(u"UPDATE child SET big = 5 WHERE id = 5");
    ChangeSourceRows(*Source);
    RunReport sync = RunTool(ToAccess(Mode::Synchronise));
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    expectEqual("synchronise", 0);
    // The counts equal the changes: parent 2 new and 5 names changed; child
    // 2 new and 48 changed (as the server test counts them); deletes 1 and 23.
    const std::string dot = threads == 1 ? "" : ".";
    std::vector<std::string> expected = {" Inserted: 2" + dot + " Updated: 5" + dot,
                                         " Inserted: 2" + dot + " Updated: 48" + dot};
    if (threads == 1) expected.insert(expected.end(), {" Deleted: 1", " Deleted: 23"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CountLines(sync), expected) << Log(sync);

    RunReport again = RunTool(ToAccess(Mode::Synchronise));
    ASSERT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    expectEqual("again", 0);
    expected = {" Inserted: 0" + dot + " Updated: 0" + dot, " Inserted: 0" + dot + " Updated: 0" + dot};
    if (threads == 1) expected.insert(expected.begin(), {" Deleted: 0", " Deleted: 0"});
    EXPECT_EQ(CountLines(again), expected) << Log(again);
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChunks, TransferServerToAccess,
                         ::testing::Values(std::pair{1, 0}, std::pair{4, 30}), [](const auto& info) {
                             return "threads" + std::to_string(info.param.first) + "_chunk" +
                                    std::to_string(info.param.second);
                         });

// Column defaults of an Access file into a new server database: texts (one
// with a quote inside, one like a sum), a number and the current time keep
// their values; a default the server has no counterpart for is left out,
// its table made all the same. The table's rows arrive whole. The
// file is made by the Access driver, its rows by a synchronisation from the
// server.
TEST_F(TransferServerRun, AccessColumnDefaultsArriveAsTheirValues) {
    Source->Run(u"DROP TABLE child");
    Source->Run(u"DROP TABLE parent");
    Source->Run(u"CREATE TABLE ledger (id INT NOT NULL PRIMARY KEY, status NVARCHAR(20) NULL, account "
                u"NVARCHAR(40) NULL, quip NVARCHAR(20) NULL, qty INT NULL, stamp DATETIME NULL, tag "
                u"NVARCHAR(40) NULL)");
    Source->Run(
        u"INSERT INTO ledger (id, status, account, quip, qty, tag) VALUES (1, N'closed', N'a', N'b', 1, "
        u"N't'), (2, NULL, NULL, NULL, NULL, NULL), (3, N'open', N'x', N'y', 3, N'z')");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-transfer-defaults-" + SourceName);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "ledger.mdb").string();
    {
        accesstest::Structure s;
        CTLAccessTableInfo* table = s.Table(u"ledger");
        CTLAccessFieldInfo* id = accesstest::Structure::Field(table, u"id", u"INTEGER");
        id->SetNULLable(0);
        const struct {
            const char16_t* name;
            const char16_t* type;
            int length;
            const char16_t* written;
        } fields[] = {
            {u"status", u"TEXT", 20, u"\"open\""}, {u"account", u"TEXT", 40, u"\"5020 - Sunday Offering\""},
            {u"quip", u"TEXT", 20, u"\"it's\""},   {u"qty", u"INTEGER", 0, u"7"},
            {u"stamp", u"DATETIME", 0, u"Now()"},  {u"tag", u"TEXT", 40, u"=UCase(\"x\")"},
        };
        for (const auto& f : fields) {
            CTLAccessFieldInfo* field = accesstest::Structure::Field(table, f.name, f.type, f.length);
            field->SetNULLable(1);
            field->SetDefault(CString(f.written), CString());
        }
        accesstest::Structure::Index(table, u"PrimaryKey", {{id, 1}})->SetPrimaryKey(1);
        CTLAccessDatabaseConnection connection;
        connection.NewDB(CString(file));
        connection.SelectDB(CString(file));
        CTLAccessTableSet set;
        set.Create(&connection);
        ASSERT_EQ(set.AddTableEx(table, 1), 1);
    }
    auto theFile = [&](DatabaseOptions& side) {
        side = DatabaseOptions{};
        side.kind = EngineKind::Access;
        side.database = file;
    };
    Options fill = Transfer(Mode::Synchronise, 1, 0);
    theFile(fill.destination);
    RunReport filled = RunTool(fill);
    ASSERT_EQ(filled.result, RESULT_COMPLETED) << Log(filled);

    Options copy = Transfer(Mode::Copy, 1, 0);
    theFile(copy.source);
    RunReport copied = RunTool(copy);
    EXPECT_EQ(copied.result, RESULT_COMPLETED) << Log(copied);
    EXPECT_TRUE(ServerLogHas(copied, "Total source records: 3.")) << Log(copied);

    Destination = Open(DestinationName);
    const std::string rows = "SELECT id, status, account, quip, qty, tag FROM ledger ORDER BY id";
    EXPECT_EQ(ServerRows(*Destination, rows), ServerRows(*Source, rows));
    Destination->Run(u"INSERT INTO ledger (id) VALUES (100)");
    EXPECT_EQ(ServerRows(*Destination,
                         "SELECT status, account, quip, qty, CASE WHEN stamp IS NULL THEN 0 ELSE 1 "
                         "END, tag FROM ledger WHERE id = 100"),
              (Rows{{"open", "5020 - Sunday Offering", "it's", "7", "1", "<NULL>"}}))
        << Log(copied);
    std::filesystem::remove_all(folder);
}

// Between two schemas: the source's tables are read from its schema and
// made, with their rows, in the destination's, for each pair of the two
// server kinds (the cloud driver spoken to the test server).
TEST_F(TransferServerRun, TablesMoveFromTheSourceSchemaIntoTheDestinationSchema) {
    Source->Run(u"CREATE SCHEMA src");
    Source->Run(u"CREATE TABLE src.item (id INT NOT NULL PRIMARY KEY, name NVARCHAR(20) NULL)");
    Source->Run(u"INSERT INTO src.item (id, name) VALUES (1, N'a'), (2, NULL), (3, N'\u00e9')");
    const Rows expected = {{"1", "a"}, {"2", "<NULL>"}, {"3", "\u00e9"}};
    const struct {
        EngineKind from, to;
        const char* why;
    } cases[] = {
        {EngineKind::SqlServer, EngineKind::SqlServer, "server to server"},
        {EngineKind::Azure, EngineKind::Azure, "cloud to cloud"},
        {EngineKind::SqlServer, EngineKind::Azure, "server to cloud"},
        {EngineKind::Azure, EngineKind::SqlServer, "cloud to server"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string name = DestinationName + "_" + std::to_string(n++);
        auto destination = NewDatabase(name);
        destination->Run(u"CREATE SCHEMA dst");
        Options options = Transfer(Mode::Copy, 1, 0);
        options.source.kind = c.from;
        options.source.schema = "src";
        options.destination.kind = c.to;
        options.destination.database = name;
        options.destination.schema = "dst";
        RunReport copy = RunTool(options);
        const bool cloud = c.from == EngineKind::Azure || c.to == EngineKind::Azure;
        if (cloud && copy.result == RESULT_FAILED && ServerLogHas(copy, "could not be opened")) {
            std::printf("skipped (%s): the cloud driver does not connect to the local test server\n", c.why);
            continue;
        }
        ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
        EXPECT_EQ(ServerRows(*destination, "SELECT id, name FROM dst.item ORDER BY id"), expected);
        EXPECT_EQ(ServerRows(*destination,
                             "SELECT COUNT(*) FROM sys.tables t WHERE SCHEMA_NAME(t.schema_id) <> 'dst'"),
                  (Rows{{"0"}}))
            << "nothing made outside the destination's schema";
        ASSERT_EQ(copy.tables.size(), 1u);
        EXPECT_EQ(copy.tables[0].sourceRows, 3);
        EXPECT_EQ(copy.tables[0].destinationRows, 3);
    }
}

// The destination's sessions are ended by the server as the rows of the
// first table are about to be copied: the run ends at the first failure with
// the driver's message (not one error per row) and result 1, and the summary
// still counts the source's rows.
TEST_F(TransferServerRun, ALostDestinationConnectionEndsTheRun) {
    bool killed = false;
    std::string refused;
    RunReport lost = RunTool(Transfer(Mode::Copy, 1, 0), [&](const std::string& line) {
        if (killed || line.find("Copying data for table") == std::string::npos) return;
        killed = true;
        try {
            CTLMSSQLDatabaseConnection killer;
            killer.Create(Settings.get());
            const mssql::OdbcResult sessions =
                killer.Run(u"SELECT session_id FROM sys.dm_exec_sessions WHERE database_id = DB_ID(?) AND "
                           u"session_id <> @@SPID",
                           {CString(DestinationName)});
            for (const mssql::OdbcRow& row : sessions.Rows)
                if (row[0] && row[0]->SpanIncluding(u"0123456789") == *row[0]) killer.Run(u"KILL " + *row[0]);
            if (sessions.Rows.empty()) refused = "no session of the destination found";
        } catch (CTLMSSQLException& error) {
            refused = error.GetErrMessage().ToUtf8();
        }
    });
    if (!refused.empty()) GTEST_SKIP() << "the destination's sessions could not be ended: " << refused;
    ASSERT_TRUE(killed) << Log(lost);
    EXPECT_EQ(lost.result, RESULT_FAILED) << Log(lost);
    EXPECT_FALSE(ServerLogHas(lost, kRunCompleted)) << Log(lost);
    int errors = 0;
    for (const std::string& line : lost.lines)
        errors += line.rfind("-- ", 0) == 0 && line.rfind("-- [", 0) != 0;
    // The failure of the first call after the loss may not tell it (the ODBC
    // driver can answer "Unknown error"); the next one does.
    EXPECT_LE(errors, 2) << "one loss, not one error per row:\n" << Log(lost);
    bool counted = false;
    for (const TableSummary& table : lost.tables)
        counted = counted || (table.table == "child" && table.sourceRows == 200);
    EXPECT_TRUE(counted) << Log(lost);
}
