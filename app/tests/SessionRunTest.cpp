// Quillon run headless on a stored Access-to-Access session, as a scheduled
// task starts it: the rows arrive, the exit code is the run's result, the log
// and the scripts land in the user's data folders; a stop by signal (also one
// while the session is still prepared) ends with 3 and the engine's closing line for a stop; refused rows
// give 2; a session that cannot be run gives 1 with the reason and writes nothing; the start-ups without a
// session end as they should. The same run into the test server (skipped
// without one).
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselConvertDatabase.h"
#include "MSSQLTestSupport.h"
#include "QuillonTestSupport.h"
#include "SampleDatabase.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

using namespace quillontest;

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SessionRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        Source = xdg.Path("source.accdb");
        Destination = xdg.Path("destination.accdb");
        sample::SampleOptions options;
        options.customers = 60;
        options.orders = 400;
        sample::writeSampleDatabase(Source, options);
    }

    void StoreSession(const CString& name, const std::function<void(CTLDatabaseInfo&)>& adjust = nullptr) {
        StoreAccessCopy(name, Source, Destination, adjust);
    }

    // The file of that name under the data folder; empty when none.
    fs::path InDataFolder(const std::string& name) const {
        for (const auto& entry : fs::recursive_directory_iterator(xdg.Data()))
            if (entry.path().filename() == name) return entry.path();
        return {};
    }

    XdgFolders xdg;
    std::string Source;
    std::string Destination;
};

} // namespace

namespace {

// A running child of parent whose program name is `name`; 0 when none.
pid_t ChildOf(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ..."; comm may hold blanks, so it is cut at
        // its last ')'.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
            return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

// True when the process has a handler of its own for the signal.
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

TEST_F(SessionRun, AStoredSessionRunsWithoutADisplay) {
    StoreSession(u"Nightly copy");
    const Finished run = RunQuillon({"/Session:Nightly copy"});
    ASSERT_EQ(run.exitCode, 0) << run.Err();
    EXPECT_EQ(CountRows(Destination, sample::kCustomers), 60);
    EXPECT_EQ(CountRows(Destination, sample::kOrders), 400);

    // The log: every line dated, no error line, the same lines as standard
    // error showed.
    const std::vector<std::string> log = ReadLines(xdg.Log() / "Quillon.log");
    ASSERT_FALSE(log.empty()) << run.Err();
    const std::regex form(R"(\[[^\]]+\]: (.*))");
    std::vector<std::string> texts;
    for (const std::string& line : log) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        texts.push_back(match[1].str());
        EXPECT_NE(texts.back().rfind("-- ", 0), 0u) << line;
    }
    for (const std::string& text : texts)
        EXPECT_NE(run.Err().find(text), std::string::npos) << text;
    EXPECT_NE(std::find(texts.begin(), texts.end(), LoadCoreString(IDS_TESSEL_PROCESS_COMPLETED).ToUtf8()),
              texts.end());

    // The scripts went to the Diffs folder, not to where it was started.
    int diff = 0, undiff = 0;
    for (const fs::path& file : FilesIn(xdg.Diffs())) {
        diff += file.filename().string().rfind("diff[", 0) == 0;
        undiff += file.filename().string().rfind("undiff[", 0) == 0;
    }
    EXPECT_EQ(diff, 1);
    EXPECT_EQ(undiff, 1);
}

TEST_F(SessionRun, APerRunLogIsNamedByTimeAndSessionAndStaysInItsFolder) {
    StoreSession(u"Shop");
    {
        auto state = StartState();
        state->LogPerRun = 1;
        ASSERT_TRUE(state->SaveSettings());
    }
    ASSERT_EQ(RunQuillon({"/Session:Shop"}).exitCode, 0);
    std::vector<fs::path> logs = FilesIn(xdg.Log());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d_Shop\.log)")))
        << logs[0];
}

TEST_F(SessionRun, ASignalStopsTheRunWithThree) {
    sample::SampleOptions bigger;
    bigger.customers = 2000;
    bigger.orders = 40000;
    fs::remove(Source);
    sample::writeSampleDatabase(Source, bigger);
    StoreSession(u"Long");
    bool sent = false;
    const Finished run = RunQuillon({"/Session:Long"}, [&](const std::string&, pid_t child) {
        // At the run's first line the engine has all its work ahead.
        if (!sent) ::kill(child, SIGTERM);
        sent = true;
    });
    EXPECT_EQ(run.exitCode, 3) << run.Err();
    const std::string stopped = LoadCoreString(IDS_TESSEL_PROCESS_ABORTED).ToUtf8();
    EXPECT_EQ(stopped, "Process aborted by user.");
    EXPECT_NE(run.Err().find(stopped), std::string::npos) << run.Err();
    const std::vector<std::string> log = ReadLines(xdg.Log() / "Quillon.log");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find("]: " + stopped) != std::string::npos;
    }));
}

// A stop asked while the session is still being prepared ends the run with
// 3 before the engine writes anything. The program is held in its start-up
// by the sessions folder's lock, which the test keeps until the signal is
// sent, so the signal lands in the preparation every time.
TEST_F(SessionRun, ASignalWhileTheSessionIsPreparedStopsItBeforeAnythingIsWritten) {
    StoreSession(u"Held");
    const fs::path lockFile = InDataFolder("Sessions.lock");
    ASSERT_FALSE(lockFile.empty());
    const std::string before = ReadWhole(Destination);
    ASSERT_FALSE(before.empty());
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const int lock = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        Finished run;
        std::thread runner([&] { run = RunQuillon({"/Session:Held"}); });
        // The program's own children are unknown to the test: it finds the
        // program by its parent, then waits until the program catches the
        // signal (its stop handler is in place).
        pid_t pid = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!pid) pid = ChildOf(::getpid(), "Quillon");
            if (pid && Catches(pid, signal)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(pid, 0);
        EXPECT_TRUE(Catches(pid, signal));
        ::kill(pid, signal);
        // The signal is handled before the lock is given back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::flock(lock, LOCK_UN);
        ::close(lock);
        runner.join();
        EXPECT_EQ(run.exitCode, 3) << run.Err();
        EXPECT_TRUE(ReadWhole(Destination) == before) << "the destination was written";
    }
}

// Runs of one session started side by side (a scheduled task beside the
// same session run by hand) all complete: each waits for the one before it,
// never dropping the tables another is filling or failing on the file it
// holds. A run that waits says so and can still be stopped, before anything
// is written; it goes on once the other run has ended.
TEST_F(SessionRun, RunsOfOneSessionSideBySideAllComplete) {
    StoreSession(u"Shop");
    std::vector<Finished> runs(3);
    std::vector<std::thread> threads;
    for (Finished& run : runs)
        threads.emplace_back([&run] { run = RunQuillon({"/Session:Shop"}); });
    for (std::thread& thread : threads)
        thread.join();
    for (const Finished& run : runs)
        EXPECT_EQ(run.exitCode, 0) << run.Err();
    EXPECT_EQ(CountRows(Destination, sample::kCustomers), 60);
    EXPECT_EQ(CountRows(Destination, sample::kOrders), 400);

    const fs::path lockFile = InDataFolder(".Shop.run");
    ASSERT_FALSE(lockFile.empty());
    const struct {
        bool stop; // else the other run ends
        int exitCode;
    } cases[] = {{true, 3}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop ? "stopped while it waits" : "the other run ends");
        const std::string before = ReadWhole(Destination);
        int lock = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        bool waited = false;
        const Finished run = RunQuillon({"/Session:Shop"}, [&](const std::string& line, pid_t child) {
            if (waited || line.find("Another run of session 'Shop' is going") == std::string::npos) return;
            waited = true;
            EXPECT_TRUE(ReadWhole(Destination) == before) << "written while it waits";
            if (c.stop) {
                ::kill(child, SIGTERM); // the lock stays held: the stop alone ends the wait
                return;
            }
            ::close(lock);
            lock = -1;
        });
        if (lock >= 0) ::close(lock);
        EXPECT_TRUE(waited) << run.Err();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Err();
        if (c.stop) {
            EXPECT_TRUE(ReadWhole(Destination) == before) << "the destination was written";
        }
    }
    EXPECT_EQ(CountRows(Destination, sample::kOrders), 400);
}

TEST_F(SessionRun, RefusedRowsEndWithTwo) {
    StoreSession(u"Copy");
    ASSERT_EQ(RunQuillon({"/Session:Copy"}).exitCode, 0);
    // The same rows again into the tables kept: every key is there already.
    StoreSession(u"Again", [](CTLDatabaseInfo& structure) {
        for (const auto& table : structure.Tables)
            table->SetOverwriteTable(0);
    });
    const Finished run = RunQuillon({"/Session:Again"});
    EXPECT_EQ(run.exitCode, 2) << run.Err();
    EXPECT_NE(run.Err().find("-- "), std::string::npos);
    EXPECT_EQ(CountRows(Destination, sample::kCustomers), 60) << "nothing doubled";
}

// A destination file the run makes (not there when it starts) gets the
// session's password and is the user's alone: without the password nobody
// reads it. The run holds the passwords, so it leaves no core. The file's
// name, holding terminal controls, reaches the log and standard error
// visibly, never as the controls themselves.
TEST_F(SessionRun, ANewDestinationFileGetsThePasswordAndTheNamesStayVisible) {
    const struct {
        const char* file;
        const char* password;
        const char* shown; // how the name is shown in the log
    } cases[] = {
        {"made\x1B]0;owned\x07.accdb", "Run pw;1\"x", "made\\x1B]0;owned\\x07.accdb"},
        {"made.mdb", "mdb-pw", "made.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = xdg.Path(c.file);
        StoreAccessCopy(u"Secret", Source, file, nullptr, CString(c.password));
        // The check at storing made it as the Destination step does; the
        // run is to make it again.
        ASSERT_TRUE(fs::exists(file));
        fs::remove(file);
        fs::remove(xdg.Log() / "Quillon.log");
        std::string limits;
        const Finished run = RunQuillon({"/Session:Secret"}, [&](const std::string&, pid_t child) {
            if (limits.empty()) limits = ReadWhole("/proc/" + std::to_string(child) + "/limits");
        });
        ASSERT_EQ(run.exitCode, 0) << run.Err();
        EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max core file size\s+0\s+0\s)"))) << limits;

        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_THROW(jet::Database::open(file), jet::Error) << "read without the password";
        jet::OpenOptions with;
        with.password = c.password;
        auto opened = jet::Database::open(file, with);
        std::int64_t rows = 0;
        for (auto cursor = opened->openCursor(sample::kCustomers); cursor->next();)
            ++rows;
        EXPECT_EQ(rows, 60);

        const std::string log = ReadWhole((xdg.Log() / "Quillon.log").string());
        const std::string err = run.Err();
        for (const std::string* text : {&log, &err}) {
            EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
            EXPECT_NE(text->find(c.shown), std::string::npos) << *text;
        }
    }
}

TEST_F(SessionRun, ASessionThatCannotRunEndsWithOneAndTheReason) {
    StoreSession(u"Shop");
    StoreSession(u"Gone");
    // The source of "Gone" disappears after it was stored.
    auto state = StartState();
    state->LoadSession(u"Gone");
    state->SourceConnection->SetDatabaseName(CString(xdg.Path("missing.accdb")));
    ASSERT_TRUE(state->StoreSession(u"Gone", false, {}));
    const auto sessions = FilesIn(state->SessionsFolder.ToUtf8());
    const auto destinationWritten = fs::last_write_time(Destination);

    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"/Session:Nobody"}, "Session not found"},
        {{"/Session:"}, "the session name is empty"},
        {{"/Session:\"\""}, "the session name is empty"},
        {{"/Session:../Shop"}, "path separator"},
        {{"/Session:Shop\nx"}, "control character"},
        {{"/Session:Shop", "/Session:Shop"}, "only one /Session:"},
        {{"/Sesion:Shop"}, "unknown switch"},
        {{"/Session:Gone"}, "the source database could not be read"},
    };
    for (const auto& c : cases) {
        const Finished run = RunQuillon(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
        EXPECT_NE(run.Err().find(c.reason), std::string::npos) << c.arguments[0] << ": " << run.Err();
    }
    EXPECT_EQ(fs::last_write_time(Destination), destinationWritten) << "no run started";
    EXPECT_FALSE(fs::exists(xdg.Log())) << "no log written";
    EXPECT_EQ(FilesIn(state->SessionsFolder.ToUtf8()).size(), sessions.size());
}

TEST_F(SessionRun, TheStartsWithoutASession) {
    const Finished help = RunQuillon({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("/Session:\"<session name>\""), std::string::npos) << help.out;

    const Finished windows = RunQuillon({});
    EXPECT_EQ(windows.exitCode, 1);
    EXPECT_NE(windows.Err().find("no display"), std::string::npos) << windows.Err();

    const fs::path settings = fs::path(xdg.Path("config")) / CString(quillon::kMaker).ToUtf8() /
                              (CString(quillon::kProductTitle).ToUtf8() + ".ini");
    EXPECT_FALSE(fs::exists(settings));
    EXPECT_EQ(RunQuillon({"/Install"}).exitCode, 0);
    std::ifstream in(settings);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LogSavedEachCommit"), std::string::npos) << "every setting written";
}

// The same headless run into a database of the test server, made by the run.
TEST_F(SessionRun, AStoredSessionRunsIntoTheServer) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the ODBC libraries are not instrumented for ThreadSanitizer";
#endif
    MSSQL_REQUIRE_SERVER(settings);
    const std::string database =
        "quillon_run_" + std::to_string(::getpid()) + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    CTLMSSQLDatabaseConnection server;
    server.Create(settings.get());
    struct Drop {
        CTLMSSQLDatabaseConnection& server;
        std::string name;
        ~Drop() {
            try {
                if (server.ExistDB(CString(name))) server.DeleteDB(CString(name), 1);
            } catch (...) {
            }
        }
    } drop{server, database};
    {
        auto state = StartState();
        auto source = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        source->SetDatabaseName(CString(Source));
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> destination(settings->Clone());
        destination->SetDatabaseName(CString(database));
        destination->ConnRole(1);
        std::unique_ptr<CTLDatabaseInfo> read = ReadStructure(*source);
        ASSERT_TRUE(read);
        std::unique_ptr<CTLDatabaseInfo> empty(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
        std::unique_ptr<CTLDatabaseInfo> structure(CTesselConvertDatabase::Convert(read.get(), empty.get()));
        ASSERT_TRUE(structure);
        CopyEveryTable(*structure);
        state->SourceConnection = std::move(source);
        state->DestinationConnection = std::move(destination);
        state->Structure = std::move(structure);
        ASSERT_TRUE(state->StoreSession(u"To the server", false, {}));
    }
    const Finished run = RunQuillon({"/Session:To the server"});
    ASSERT_EQ(run.exitCode, 0) << run.Err();
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> reach(settings->Clone());
    reach->SetDatabaseName(CString(database));
    CTLMSSQLDatabaseConnection destination;
    destination.Create(reach.get());
    auto count = [&](const char* table) {
        const mssql::OdbcResult result =
            destination.Run(CString(std::string("SELECT COUNT(*) FROM ") + table));
        return result.Rows.empty() || !result.Rows[0][0] ? -1 : std::stoll(result.Rows[0][0]->ToUtf8());
    };
    EXPECT_EQ(count("customers"), 60);
    EXPECT_EQ(count("orders"), 400);
    EXPECT_TRUE(fs::exists(xdg.Log() / "Quillon.log"));
    int diff = 0;
    for (const fs::path& file : FilesIn(xdg.Diffs()))
        diff += file.filename().string().rfind("diff[", 0) == 0;
    EXPECT_EQ(diff, 1);
}
