// The transfer tool from an Access file into the test server: the generated
// sample copied into a new database (one and four threads), then compared
// row by row on the columns whose types fold to text alike (keys, whole
// numbers, text, Memo, Boolean as BIT) and by length on the binary ones
// (Binary and OLE as VARBINARY); then a synchronisation that finds every
// row equal after the type foldings (Currency as MONEY, Single as REAL,
// Double as FLOAT, Date/Time as DATETIME, GUID as UNIQUEIDENTIFIER). A run
// stopped before its first table drops the database it made.
// Skipped without a test server.
#include "Database.h"
#include "MSSQLTestSupport.h"
#include "SampleDatabase.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace transfer;
using transfertest::Log;

namespace {

// The Access rows of the compared columns, as the server shows them.
std::vector<std::vector<std::string>> AccessRows(const std::string& path, const char* table,
                                                 const std::vector<int>& textColumns,
                                                 const std::vector<int>& binaryColumns) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    std::vector<std::vector<std::string>> rows;
    while (cursor->next()) {
        std::vector<std::string> row;
        for (int column : textColumns) {
            const jet::Value& value = cursor->value(static_cast<std::size_t>(column));
            if (value.isNull())
                row.push_back("<NULL>");
            else if (auto* flag = std::get_if<bool>(&value.data))
                row.push_back(*flag ? "1" : "0");
            else if (auto* text = std::get_if<std::u16string>(&value.data))
                row.push_back(jet::toUtf8(*text));
            else if (auto* number = std::get_if<std::int64_t>(&value.data))
                row.push_back(std::to_string(*number));
            else
                row.push_back(value.toText());
        }
        for (int column : binaryColumns) {
            const jet::Value& value = cursor->value(static_cast<std::size_t>(column));
            auto* bytes = std::get_if<jet::Bytes>(&value.data);
            row.push_back(bytes ? std::to_string(bytes->size()) : "<NULL>");
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::stoll(a.front()) < std::stoll(b.front()); });
    return rows;
}

class TransferAccessServer : public transfertest::ServerTest<::testing::TestWithParam<int>> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Name = DatabaseName("tessel_xfer_acc");
        Dir = fs::temp_directory_path() / ("tessel-transfer-access-" + Stamp);
        fs::create_directories(Dir);
        Source = (Dir / "sample.mdb").string();
        sample::writeSampleDatabase(Source);
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
        ServerTest::TearDown();
    }
    RunReport Run(Mode mode, const LineHook& hook = nullptr) {
        Options options;
        options.source.kind = EngineKind::Access;
        options.source.database = Source;
        options.destination.kind = EngineKind::SqlServer;
        options.destination.host = Settings->GetHostName().ToUtf8();
        options.destination.port = Settings->GetHostPort();
        options.destination.user = Settings->GetUserName().ToUtf8();
        options.destination.password = Settings->GetUserPass().ToUtf8();
        options.destination.database = Name;
        options.mode = mode;
        options.threads = GetParam();
        return transfertest::RunTool(options, hook);
    }

    std::string Name, Source;
    fs::path Dir;
};

} // namespace

TEST_P(TransferAccessServer, TheSampleArrivesRowByRowAndASynchronisationFindsNothingToChange) {
    RunReport copy = Run(Mode::Copy);
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(Settings->Clone());
    settings->SetDatabaseName(CString(Name));
    CTLMSSQLDatabaseConnection destination;
    destination.Create(settings.get());

    // Customers: ID, Name, City, Notes (Memo, some chained over pages),
    // Active (Boolean), Website (hyperlink Memo).
    EXPECT_EQ(transfertest::ServerRows(
                  destination, "SELECT id, name, city, notes, active, website FROM customers ORDER BY id"),
              AccessRows(Source, sample::kCustomers, {0, 1, 2, 3, 4, 5}, {}));
    // Orders: OrderID, CustomerID, Quantity, Priority, Comment; Code and Scan
    // by length.
    EXPECT_EQ(transfertest::ServerRows(destination,
                                       "SELECT orderid, customerid, quantity, priority, comment, "
                                       "DATALENGTH(code), DATALENGTH(scan) FROM orders ORDER BY orderid"),
              AccessRows(Source, sample::kOrders, {0, 1, 2, 3, 11}, {9, 10}));

    // Every other column compares equal after its folding: nothing to update.
    if (GetParam() == 1) {
        RunReport sync = Run(Mode::Synchronise);
        int unchanged = 0;
        for (const std::string& line : sync.lines)
            unchanged += line == " Inserted: 0 Updated: 0";
        EXPECT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
        EXPECT_EQ(unchanged, 2) << Log(sync);
    }
}

// Rows the server refuses in their batch: with 600 customers the sample's
// customer 595 has a Memo cut between the two halves of an emoji, which the
// local test server refuses (SQL Server stores it), and so do the orders
// that refer to it. Each refused row is named in an error line with its
// key; every other row arrives, and each table's inserted count is the rows
// the server holds.
TEST_P(TransferAccessServer, RefusedRowsAreNamedAndTheCountsAreTheRowsThatArrived) {
    fs::remove(Source);
    sample::SampleOptions options;
    options.customers = 600;
    options.orders = 3000;
    sample::writeSampleDatabase(Source, options);
    RunReport copy = Run(Mode::Copy);
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(Settings->Clone());
    settings->SetDatabaseName(CString(Name));
    CTLMSSQLDatabaseConnection destination;
    destination.Create(settings.get());
    auto count = [&](const char* table) {
        return std::stoll(
            transfertest::ServerRows(destination, std::string("SELECT COUNT(*) FROM ") + table)[0][0]);
    };
    const std::int64_t customers = count("customers");
    const std::int64_t orders = count("orders");
    int refused = 0;
    bool named = false;
    std::int64_t inserted = 0;
    for (const std::string& line : copy.lines) {
        if (line.rfind("-- ", 0) == 0 && line.find("in the batch") != std::string::npos) {
            ++refused;
            named |= line.find("row 95 of 100 in the batch, key [id = 595]") != std::string::npos;
        }
        if (line.rfind(" Inserted: ", 0) == 0) inserted += std::stoll(line.substr(11));
    }
    EXPECT_EQ(refused, 600 + 3000 - customers - orders) << Log(copy);
    if (refused > 0) {
        EXPECT_TRUE(named) << Log(copy);
        EXPECT_EQ(customers, 599);
        EXPECT_EQ(copy.result, RESULT_COMPLETED_WITH_ERRORS) << Log(copy);
    } else {
        EXPECT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    }
    // The counts lines come from a run on one thread.
    if (GetParam() == 1) {
        EXPECT_EQ(inserted, customers + orders) << Log(copy);
    }
}

// A stop (Ctrl+C) in the first moments of a run into a database the run
// makes: stopped before its first table, the run drops the database it
// made, unless another has put a table in it meanwhile (in a schema of its
// own, which the run does not copy into); stopped once a table is there,
// the database stays.
TEST_P(TransferAccessServer, AStopBeforeTheFirstTableTakesBackTheDatabaseTheRunMade) {
    if (GetParam() != 1) GTEST_SKIP() << "one thread count is enough";
    const struct {
        const char* stopAt;
        bool filledByAnother;
        bool kept;
    } cases[] = {{"Creating database", false, false},
                 {"Creating database", true, true},
                 {"Copying data for table", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stopAt) + (c.filledByAnother ? ", filled by another" : ""));
        ASSERT_FALSE(Server.ExistDB(CString(Name)));
        const std::string at = c.stopAt;
        const RunReport stopped = Run(Mode::Copy, [&](const std::string& line) {
            if (line.find(at) != std::string::npos) StopRunningTransfer();
            // The engine's last word, before the run looks at what it left.
            if (c.filledByAnother && line.find("aborted") != std::string::npos) {
                std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(Settings->Clone());
                settings->SetDatabaseName(CString(Name));
                CTLMSSQLDatabaseConnection other;
                other.Create(settings.get());
                other.RunSQL(u"CREATE SCHEMA other_run");
                other.RunSQL(u"CREATE TABLE other_run.filled (id INT NOT NULL)");
            }
        });
        EXPECT_EQ(stopped.result, RESULT_ABORTED) << Log(stopped);
        EXPECT_EQ(Server.ExistDB(CString(Name)) != 0, c.kept) << Log(stopped);
        bool said = false;
        for (const std::string& line : stopped.lines)
            said = said || line.find("made by this run was removed") != std::string::npos;
        EXPECT_EQ(said, !c.kept) << Log(stopped);
        // None of the run's sessions is left in the database: a drop at once
        // (as the next run's) finds it free.
        if (c.kept) Server.DeleteDB(CString(Name), 0);
    }
}

namespace {

// Counts the logins the sessions made while it is installed attempt, the
// refused ones too.
class AttemptedLogins {
public:
    AttemptedLogins() {
        m_previous = mssql::SetOdbcSessionMaker([this] { return std::make_unique<Counted>(m_attempts); });
    }
    ~AttemptedLogins() { mssql::SetOdbcSessionMaker(m_previous); }
    int Take() { return m_attempts.exchange(0); }

private:
    class Counted : public mssql::OdbcSession {
    public:
        explicit Counted(std::atomic<int>& attempts)
            : m_inner(mssql::NewUnixOdbcSession()), m_attempts(attempts) {}
        void Connect(const CString& text) override {
            ++m_attempts;
            m_inner->Connect(text);
        }
        mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
            return m_inner->Run(sql, parameters);
        }
        mssql::OdbcResult RunParameters(const CString& sql,
                                        const std::vector<mssql::OdbcParameter>& parameters) override {
            return m_inner->RunParameters(sql, parameters);
        }
        std::unique_ptr<mssql::OdbcCursor>
        Open(const CString& sql, const std::vector<mssql::OdbcParameter>& parameters) override {
            return m_inner->Open(sql, parameters);
        }
        bool LoginFacts(CString& version, CString& database) override {
            return m_inner->LoginFacts(version, database);
        }

    private:
        std::unique_ptr<mssql::OdbcSession> m_inner;
        std::atomic<int>& m_attempts;
    };
    mssql::OdbcSessionMaker m_previous;
    std::atomic<int> m_attempts{0};
};

bool Says(const RunReport& report, const std::string& text) {
    for (const std::string& line : report.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// What a run logs in for: into a database it makes, one session for the
// structures and one for the rows, and no login refused for the database
// not made yet; into a database that is there, one session found it and
// its tables; a login the server refuses is tried once by each step that
// needs it, and the refusal is said.
TEST_P(TransferAccessServer, ARunLogsInOnlyForTheSessionsItKeeps) {
    if (GetParam() != 1) GTEST_SKIP() << "one thread count is enough";
    fs::remove(Source);
    sample::SampleOptions small;
    small.customers = 1;
    small.orders = 9;
    sample::writeSampleDatabase(Source, small);
    AttemptedLogins logins;

    const RunReport copy = Run(Mode::Copy);
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    EXPECT_TRUE(Says(copy, "Creating database")) << Log(copy);
    // The summary's counts take a session the run kept.
    EXPECT_EQ(logins.Take(), 2) << "the run's own session and the write session";
    ASSERT_TRUE(Server.ExistDB(CString(Name)));

    const RunReport sync = Run(Mode::Synchronise);
    EXPECT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    EXPECT_FALSE(Says(sync, "Creating")) << "the database and its tables were found\n" << Log(sync);
    EXPECT_EQ(logins.Take(), 1) << "nothing to write: no write session";

    const std::string password = Settings->GetUserPass().ToUtf8();
    Settings->SetUserPass(CString(password + "-not"));
    const RunReport refused = Run(Mode::Copy);
    Settings->SetUserPass(CString(password));
    EXPECT_EQ(refused.result, RESULT_FAILED) << Log(refused);
    EXPECT_TRUE(Says(refused, "could not be opened")) << Log(refused);
    EXPECT_LE(logins.Take(), 3) << "the preparation's question, the run's connection, the summary's count";
}

INSTANTIATE_TEST_SUITE_P(Threads, TransferAccessServer, ::testing::Values(1, 4),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });
