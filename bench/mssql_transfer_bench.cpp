// Transfer benchmark of the SQL Server driver's write path: the generated
// sample (Customers, and Orders of 12 columns with binary, long and
// non-ASCII values; 100,000 rows by default) copied from its Access file
// into a new database of the test server by the transfer tool, end to end
// (structures read and made, every row read, converted and written in the
// engine's batches of 100 rows, the rows counted) - against FreeTDS's own
// client, tsql, sending the very INSERT statements the driver sent for the
// same rows (recorded in an untimed first transfer), into the same tables
// emptied, in the same run. Both sides do the same work on the server; the
// transfer also reads the Access file and makes the database and tables.
// Each side runs kSamples times, in turn; prints min, median and max with
// rows/s, and the ratio of the medians (tsql over transfer: above 1, the
// transfer is the faster), with the machine's load averages before and after
// (figures of a shared machine are read beside them). Beside them, the same
// transfer of a 100-row sample of the same tables, in turn with the others:
// what a run costs besides its rows (the database and tables made, their
// structure read, the sessions opened, the rows counted), which the client
// does not do; the rows' own part of each transfer is the difference, both
// printed with min, median and max, with the logins and catalog reads of a
// run (counted in the first transfer).
//
// Relies on the transfer tool's library, the sample generator, TesselMSSQL,
// tsql on the PATH and a server named by TDS_TEST_HOST, TDS_TEST_PORT,
// TDS_TEST_USER and TDS_TEST_PASSWORD; without a server it says so and exits
// 0, without tsql it measures the transfer alone. Rows are counted back
// after every load; a count that differs is a failure (exit 1). With
// --trace it only prints where the fixed part goes: the timeline of a
// 100-row copy into a new database and of a synchronisation of it that
// finds nothing to change (each login, refused ones too, and each
// statement with its session, start and duration). Usage:
// mssql_transfer_bench [--trace | ROWS] (500 customers at most, orders the rest: the
// sample's customer 595 has a Memo cut between the two halves of an emoji,
// which SQL Server stores and the local test server, keeping text as UTF-8,
// refuses; its batch and the orders referring to it would not arrive).
#include "BenchFigures.h"
#include "MSSQLBench.h"
#include "OdbcSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Figures;
using bench::Print;

constexpr int kSamples = 3;

// Statements the driver sent that wrote rows without parameters (the
// literal VALUES form), in order.
struct Recording {
    std::mutex Lock;
    std::vector<CString> Inserts;
    bool WithParameters = false; // some rows went as parameters: no replay
    int Logins = 0;              // sessions logged in (or refused)
    int CatalogReads = 0;        // statements that read the sys.* catalog views
    // Set: each login and statement is printed with its times (--trace).
    bool Trace = false;
    Clock::time_point Start = Clock::now();
    int Sessions = 0;
};

// A trace line: seconds since the recording's start, the session, the
// duration and what it was (the statement's first 110 characters).
void TraceLine(Recording& recording, int session, Clock::time_point began, const std::string& what) {
    std::string text = what.substr(0, 110);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::lock_guard lock(recording.Lock);
    std::printf("%8.3f s  session %d  %6.3f s  %s\n",
                std::chrono::duration<double>(began - recording.Start).count(), session,
                bench::SecondsSince(began), text.c_str());
}

class RecordingSession : public mssql::OdbcSession {
public:
    explicit RecordingSession(Recording& recording)
        : m_inner(mssql::NewUnixOdbcSession()), m_recording(recording) {
        std::lock_guard lock(m_recording.Lock);
        m_number = ++m_recording.Sessions;
    }
    void Connect(const CString& text) override {
        {
            std::lock_guard lock(m_recording.Lock);
            ++m_recording.Logins;
        }
        // The text holds the password: only whether it names a database is traced.
        Traced(text.Find(u"Database=") >= 0 ? "login to the database" : "login to the server",
               [&] { m_inner->Connect(text); });
    }
    mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
        Note(sql, !parameters.empty());
        return Traced(sql, [&] { return m_inner->Run(sql, parameters); });
    }
    mssql::OdbcResult RunParameters(const CString& sql,
                                    const std::vector<mssql::OdbcParameter>& parameters) override {
        Note(sql, !parameters.empty());
        return Traced(sql, [&] { return m_inner->RunParameters(sql, parameters); });
    }
    std::unique_ptr<mssql::OdbcCursor> Open(const CString& sql,
                                            const std::vector<mssql::OdbcParameter>& parameters) override {
        return Traced(CString(u"(cursor) ") + sql, [&] { return m_inner->Open(sql, parameters); });
    }
    CString DriverVersion() override { return m_inner->DriverVersion(); }
    bool LoginFacts(CString& version, CString& database) override {
        return m_inner->LoginFacts(version, database);
    }

private:
    template <class Work> auto Traced(const CString& what, Work work) -> decltype(work()) {
        return Traced(what.ToUtf8(), work);
    }
    template <class Work> auto Traced(const std::string& what, Work work) -> decltype(work()) {
        if (!m_recording.Trace) return work();
        const Clock::time_point began = Clock::now();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                TraceLine(m_recording, m_number, began, what);
            } else {
                auto result = work();
                TraceLine(m_recording, m_number, began, what);
                return result;
            }
        } catch (...) {
            TraceLine(m_recording, m_number, began, "(refused) " + what);
            throw;
        }
    }
    void Note(const CString& sql, bool parameters) {
        std::lock_guard lock(m_recording.Lock);
        if (sql.Find(u"FROM sys.") >= 0) ++m_recording.CatalogReads;
        if (sql.Find(u"INSERT INTO") < 0) return;
        if (parameters)
            m_recording.WithParameters = true;
        else
            m_recording.Inserts.push_back(sql);
    }
    std::unique_ptr<mssql::OdbcSession> m_inner;
    Recording& m_recording;
    int m_number = 0;
};

using bench::Env;
using bench::Loads;

std::int64_t CountRows(CTLMSSQLDatabaseConnection& connection, const char* table) {
    auto result = connection.Run(CString(u"SELECT COUNT_BIG(*) FROM dbo.") + CString(table));
    return result.Rows.empty() || !result.Rows[0][0] ? -1 : std::atoll(result.Rows[0][0]->ToUtf8().c_str());
}

// One transfer; -1 when it did not complete.
double Transfer(const std::string& source, const std::string& database,
                transfer::Mode mode = transfer::Mode::Copy) {
    std::ostringstream log;
    transfer::RunReport report;
    int result = 1;
    const double seconds =
        bench::TimedServerTransfer(bench::IntoServer(source, database, mode), log, result, report);
    if (result != 0) {
        std::printf("transfer into %s: result %d\n%s\n", database.c_str(), result, log.str().c_str());
        return -1;
    }
    return seconds;
}

} // namespace

// --trace: the timelines of a 100-row copy into a new database and of a
// synchronisation of it with nothing to change.
int TraceFixedPart(const std::string& small, const std::string& database) {
    Recording recording;
    recording.Trace = true;
    mssql::SetOdbcSessionMaker([&recording] { return std::make_unique<RecordingSession>(recording); });
    int status = 0;
    for (const transfer::Mode mode : {transfer::Mode::Copy, transfer::Mode::Synchronise}) {
        std::printf("%s:\n", mode == transfer::Mode::Copy
                                 ? "a copy of 100 rows into a new database"
                                 : "a synchronisation of them with nothing to change");
        {
            std::lock_guard lock(recording.Lock);
            recording.Start = Clock::now();
            recording.Sessions = 0;
            recording.Logins = 0;
            recording.CatalogReads = 0;
        }
        const double seconds = Transfer(small, database, mode);
        std::printf("%.3f s; %d logins and %d catalog reads (sys.*)\n\n", seconds, recording.Logins,
                    recording.CatalogReads);
        if (seconds < 0) status = 1;
    }
    mssql::SetOdbcSessionMaker({});
    CTLMSSQLDatabaseConnection server;
    const std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings = bench::ServerSettings();
    server.Create(settings.get());
    bench::DropDatabase(server, database);
    return status;
}

int main(int argc, char** argv) {
    if (!bench::HaveServer("mssql_transfer_bench")) return 0;
    const bool trace = argc > 1 && std::string(argv[1]) == "--trace";
    const int rows = argc > 1 && !trace ? std::max(100, std::atoi(argv[1])) : 100000;
    const sample::SampleOptions sampleOptions = bench::SampleOfRows(rows);
    const bool haveTsql = std::system("command -v tsql > /dev/null 2>&1") == 0;

    const std::string stamp = std::to_string(getpid());
    const fs::path dir = fs::temp_directory_path() / ("tessel-mssql-transfer-bench-" + stamp);
    fs::create_directories(dir);
    const std::string source = (dir / "sample.mdb").string();
    const std::string small = (dir / "small.mdb").string();
    const std::string statements = (dir / "inserts.sql").string();
    sample::SampleOptions smallOptions;
    smallOptions.customers = 1;
    smallOptions.orders = 99;
    sample::writeSampleDatabase(small, smallOptions);
    if (trace) {
        int status = 1;
        try {
            status = TraceFixedPart(small, "tessel_xbench_" + stamp + "_t");
        } catch (CTLMSSQLException& error) {
            std::printf("mssql_transfer_bench: %s\n", error.GetErrMessage().ToUtf8().c_str());
        }
        fs::remove_all(dir);
        return status;
    }
    std::printf("making the sample: %d customers, %d orders ...\n", sampleOptions.customers,
                sampleOptions.orders);
    std::fflush(stdout);
    sample::writeSampleDatabase(source, sampleOptions);

    const std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings = bench::ServerSettings();
    CTLMSSQLDatabaseConnection server;
    int status = 0;
    std::vector<std::string> made;
    try {
        server.Create(settings.get());
        auto counted = [&](const std::string& database, const char* side) {
            std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> own(settings->Clone());
            own->SetDatabaseName(CString(database));
            CTLMSSQLDatabaseConnection connection;
            connection.Create(own.get());
            const std::int64_t customers = CountRows(connection, sample::kCustomers);
            const std::int64_t orders = CountRows(connection, sample::kOrders);
            if (customers != sampleOptions.customers || orders != sampleOptions.orders) {
                std::printf("%s: %lld customers and %lld orders counted back, %d and %d sent\n", side,
                            static_cast<long long>(customers), static_cast<long long>(orders),
                            sampleOptions.customers, sampleOptions.orders);
                status = 1;
            }
        };

        // The untimed first transfer records the statements the driver
        // sends; its database then takes the client's loads.
        Recording recording;
        const std::string replayDatabase = "tessel_xbench_" + stamp + "_r";
        made.push_back(replayDatabase);
        mssql::SetOdbcSessionMaker([&recording] { return std::make_unique<RecordingSession>(recording); });
        const double first = Transfer(source, replayDatabase);
        mssql::SetOdbcSessionMaker({});
        if (first < 0) throw std::runtime_error("the first transfer failed");
        counted(replayDatabase, "first transfer");
        const bool replay = haveTsql && !recording.WithParameters && !recording.Inserts.empty();
        if (replay) {
            std::ofstream out(statements, std::ios::binary);
            for (const CString& sql : recording.Inserts)
                out << sql.ToUtf8() << "\ngo\n";
        }
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> replaySettings(settings->Clone());
        replaySettings->SetDatabaseName(CString(replayDatabase));
        CTLMSSQLDatabaseConnection replayConnection;
        replayConnection.Create(replaySettings.get());
        auto empty = [&] {
            replayConnection.RunSQL(u"DELETE FROM dbo.Orders");
            replayConnection.RunSQL(u"DELETE FROM dbo.Customers");
        };

        const std::string loadsBefore = Loads();
        Figures transferFigures, clientFigures, smallFigures;
        for (int sample = 0; sample < kSamples; ++sample) {
            const std::string database = "tessel_xbench_" + stamp + "_" + std::to_string(sample);
            made.push_back(database);
            const double seconds = Transfer(source, database);
            if (seconds < 0) throw std::runtime_error("a transfer failed");
            transferFigures.Seconds.push_back(seconds);
            counted(database, "transfer");
            bench::DropDatabase(server, database);
            made.pop_back();
            const std::string smallDatabase = "tessel_xbench_" + stamp + "_s";
            made.push_back(smallDatabase);
            const double smallSeconds = Transfer(small, smallDatabase);
            if (smallSeconds < 0) throw std::runtime_error("a transfer of the small sample failed");
            smallFigures.Seconds.push_back(smallSeconds);
            bench::DropDatabase(server, smallDatabase);
            made.pop_back();
            if (!replay) continue;
            empty();
            const std::string command =
                "tsql -H " + Env("TDS_TEST_HOST") + " -p " + Env("TDS_TEST_PORT", "1433") + " -U " +
                Env("TDS_TEST_USER", "sa") + " -P '" + Env("TDS_TEST_PASSWORD") + "' -D " + replayDatabase +
                " -o q < " + statements + " > " + (dir / "tsql.out").string() + " 2>&1";
            auto start = Clock::now();
            const int rc = std::system(command.c_str());
            const double client = bench::SecondsSince(start);
            if (rc != 0) throw std::runtime_error("tsql failed");
            clientFigures.Seconds.push_back(client);
            counted(replayDatabase, "tsql");
        }
        const std::int64_t total = sampleOptions.customers + static_cast<std::int64_t>(sampleOptions.orders);
        std::printf("%lld rows (%d customers of 7 columns, %d orders of 12) from an Access file into %s, %d "
                    "samples each; rows counted back after every load: %s\n",
                    static_cast<long long>(total), sampleOptions.customers, sampleOptions.orders,
                    server.GetDBMSVersion().ToUtf8().c_str(), kSamples, status == 0 ? "all" : "SHORT");
        std::printf("load averages before %s, after %s\n", loadsBefore.c_str(), Loads().c_str());
        // The rows' own part of each transfer: its time less that of the
        // 100-row transfer run after it.
        Figures rowsFigures;
        for (std::size_t i = 0; i < transferFigures.Seconds.size(); ++i)
            rowsFigures.Seconds.push_back(transferFigures.Seconds[i] - smallFigures.Seconds[i]);
        Print("transfer", transferFigures, total);
        Print("100 rows", smallFigures, 100);
        Print("rows part", rowsFigures, total);
        const bench::Spread fixed = bench::SpreadOf(smallFigures.Seconds);
        std::printf("fixed part (the transfer of 100 rows: what a run costs besides its rows): min %.2f s  "
                    "median %.2f s  max %.2f s; %d logins and %d catalog reads (sys.*) in a run\n",
                    fixed.min, fixed.median, fixed.max, recording.Logins, recording.CatalogReads);
        if (replay) {
            std::printf("tsql: the driver's %zu INSERT statements replayed\n", recording.Inserts.size());
            Print("tsql", clientFigures, total);
            std::printf("tsql / transfer time ratio (medians; speed of the transfer over the client): %.2f\n",
                        clientFigures.Median() / transferFigures.Median());
            const double rowsPart = rowsFigures.Median();
            if (rowsPart > 0)
                std::printf("tsql / the transfer's rows part (medians): %.2f\n",
                            clientFigures.Median() / rowsPart);
        } else {
            std::printf("no client reference: %s\n",
                        !haveTsql ? "tsql is not installed (freetds-bin)"
                                  : "the driver sent its rows as parameters, which tsql cannot replay");
        }
    } catch (CTLMSSQLException& error) {
        std::printf("mssql_transfer_bench: %s\n", error.GetErrMessage().ToUtf8().c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::printf("mssql_transfer_bench: %s\n", error.what());
        status = 1;
    }
    for (const std::string& database : made) {
        try {
            bench::DropDatabase(server, database);
        } catch (CTLMSSQLException& error) {
            std::printf("%s left behind: %s\n", database.c_str(), error.GetErrMessage().ToUtf8().c_str());
        }
    }
    fs::remove_all(dir);
    return status;
}
