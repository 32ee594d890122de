// Incremental synchronisation from the history against the key-compare
// synchronisation, on the same two databases of the test server in the same
// run: a table of ROWS rows (100,000 by default) copied once with triggers;
// then, kSamples times in turn, 1% of its rows changed on the source (ids
// drawn with a fixed seed) and applied by an incremental run, and another
// 1% changed and applied by a key-compare run (the history the compare
// leaves is emptied untimed). Prints min, median and max of each with
// rows/s of the table, the ratio of the medians (compare over incremental:
// above 1, the incremental run is the faster) and the statements sent per
// applied history row, with the machine's load averages (a shared machine).
//
// Relies on the transfer tool's library and TesselMSSQL, and a server named
// by TDS_TEST_HOST, TDS_TEST_PORT, TDS_TEST_USER and TDS_TEST_PASSWORD;
// without a server it says so and exits 0. After every run the tables are
// compared row by row; a difference is a failure (exit 1). Usage:
// mssql_history_sync_bench [ROWS]
#include "BenchFigures.h"
#include "CTLException.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "OdbcSession.h"
#include "TransferRun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSamples = 3;
constexpr unsigned kSeed = 20261216;

std::atomic<std::int64_t> g_statements{0};

// Counts every statement the drivers send.
class CountingSession : public mssql::OdbcSession {
public:
    CountingSession() : m_inner(mssql::NewUnixOdbcSession()) {}
    void Connect(const CString& text) override { m_inner->Connect(text); }
    mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
        ++g_statements;
        return m_inner->Run(sql, parameters);
    }
    mssql::OdbcResult RunParameters(const CString& sql,
                                    const std::vector<mssql::OdbcParameter>& parameters) override {
        ++g_statements;
        return m_inner->RunParameters(sql, parameters);
    }
    std::unique_ptr<mssql::OdbcCursor> Open(const CString& sql,
                                            const std::vector<mssql::OdbcParameter>& parameters) override {
        ++g_statements;
        return m_inner->Open(sql, parameters);
    }
    CString DriverVersion() override { return m_inner->DriverVersion(); }
    bool LoginFacts(CString& version, CString& database) override {
        return m_inner->LoginFacts(version, database);
    }

private:
    std::unique_ptr<mssql::OdbcSession> m_inner;
};

using bench::Env;
using bench::Loads;

struct Bench {
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings;
    std::string source, destination;
    std::int64_t rows = 0;
    std::mt19937 random{kSeed};

    std::unique_ptr<CTLMSSQLDatabaseConnection> Open(const std::string& database) {
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> copy(settings->Clone());
        copy->SetDatabaseName(CString(database));
        copy->SetSchema(u"dbo");
        auto connection = std::make_unique<CTLMSSQLDatabaseConnection>();
        connection->Create(copy.get());
        return connection;
    }
    transfer::Options Options(bool incremental) const {
        transfer::Options options;
        for (auto* side : {&options.source, &options.destination}) {
            side->kind = transfer::EngineKind::SqlServer;
            side->host = Env("TDS_TEST_HOST");
            side->port = std::atoi(Env("TDS_TEST_PORT", "1433").c_str());
            side->user = Env("TDS_TEST_USER", "sa");
            side->password = Env("TDS_TEST_PASSWORD");
        }
        options.source.database = source;
        options.destination.database = destination;
        options.mode = transfer::Mode::Synchronise;
        options.threads = 1;
        options.withTriggers = incremental;
        options.keepHistory = incremental;
        return options;
    }
    // One run; -1 when it did not complete.
    double Run(bool incremental) {
        std::ostringstream log;
        transfer::RunReport report;
        const auto start = Clock::now();
        transfer::RunTransfer(Options(incremental), log, &report);
        const double seconds = bench::SecondsSince(start);
        if (report.result != 0) {
            std::printf("the %s run ended with %d:\n%s\n", incremental ? "incremental" : "key-compare",
                        report.result, log.str().c_str());
            return -1;
        }
        return seconds;
    }
    // 1% of the rows changed on the source, in one statement per 500 ids.
    void Change(CTLMSSQLDatabaseConnection& on, int round) {
        std::uniform_int_distribution<std::int64_t> pick(0, rows - 1);
        std::set<std::int64_t> ids;
        while (static_cast<std::int64_t>(ids.size()) < std::max<std::int64_t>(1, rows / 100))
            ids.insert(pick(random));
        std::string list;
        int inList = 0;
        auto flush = [&] {
            if (list.empty()) return;
            on.RunSQL(CString(("UPDATE dbo.B SET v = v + 1, t = N'round " + std::to_string(round) +
                               "' WHERE id IN (" + list + ")")
                                  .c_str()));
            list.clear();
            inList = 0;
        };
        for (std::int64_t id : ids) {
            list += (list.empty() ? "" : ",") + std::to_string(id);
            if (++inList == 500) flush();
        }
        flush();
    }
    // Every row, in key order, as one text.
    static std::string Checksum(CTLMSSQLDatabaseConnection& on) {
        std::string text;
        for (const auto& row : on.Run(u"SELECT id, v, t FROM dbo.B ORDER BY id").Rows) {
            for (const auto& cell : row)
                text += (cell ? cell->ToUtf8() : std::string("NULL")) + "|";
            text += "\n";
        }
        return text;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (Env("TDS_TEST_HOST").empty()) {
        std::printf("no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)\n");
        return 0;
    }
    Bench bench;
    bench.rows = argc > 1 ? std::atoll(argv[1]) : 100000;
    if (bench.rows < 100) bench.rows = 100;
    bench.settings = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
    bench.settings->SetHostName(CString(Env("TDS_TEST_HOST").c_str()));
    bench.settings->SetHostPort(std::atoi(Env("TDS_TEST_PORT", "1433").c_str()));
    bench.settings->SetUserName(CString(Env("TDS_TEST_USER", "sa").c_str()));
    bench.settings->SetUserPass(CString(Env("TDS_TEST_PASSWORD").c_str()));
    const std::string stamp = std::to_string(getpid());
    bench.source = "tessel_hbench_src_" + stamp;
    bench.destination = "tessel_hbench_dst_" + stamp;
    CTLMSSQLDatabaseConnection server;
    int status = 0;
    try {
        server.Create(bench.settings.get());
        server.NewDB(CString(bench.source.c_str()));
        auto source = bench.Open(bench.source);
        source->RunSQL(u"CREATE TABLE dbo.B (id int NOT NULL, v int NOT NULL, t nvarchar(40) NULL, "
                       u"CONSTRAINT PK_B PRIMARY KEY (id))");
        CString fill;
        fill.Format(u"WITH d AS (SELECT n FROM (VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)) x(n)) "
                    u"INSERT INTO dbo.B (id, v, t) SELECT q.id, q.id %% 1000, N'row' FROM (SELECT "
                    u"a.n + 10 * b.n + 100 * c.n + 1000 * e.n + 10000 * f.n + 100000 * g.n AS id "
                    u"FROM d a, d b, d c, d e, d f, d g) q WHERE q.id < %lld",
                    static_cast<long long>(bench.rows));
        source->RunSQL(fill);
        if (bench.Run(true) < 0) throw std::runtime_error("the first run failed");
        auto destination = bench.Open(bench.destination);

        std::printf("%lld rows, 1%% changed per run (seed %u), %d samples; load %s\n",
                    static_cast<long long>(bench.rows), kSeed, kSamples, Loads().c_str());
        bench::Figures incremental, compare;
        std::int64_t statements = 0;
        for (int sample = 0; sample < kSamples && status == 0; ++sample) {
            bench.Change(*source, 2 * sample);
            g_statements = 0;
            mssql::SetOdbcSessionMaker([] { return std::make_unique<CountingSession>(); });
            const double a = bench.Run(true);
            mssql::SetOdbcSessionMaker({});
            statements += g_statements.load();
            if (a < 0 || Bench::Checksum(*source) != Bench::Checksum(*destination)) status = 1;
            incremental.Seconds.push_back(a);

            bench.Change(*source, 2 * sample + 1);
            const double b = bench.Run(false);
            if (b < 0 || Bench::Checksum(*source) != Bench::Checksum(*destination)) status = 1;
            compare.Seconds.push_back(b);
            // The compare's own writes and the changes it applied are not
            // for the next incremental run.
            source->RunSQL(u"DELETE FROM dbo.history_store");
            destination->RunSQL(u"DELETE FROM dbo.history_store");
        }
        if (status) std::printf("the tables differ after a run\n");
        bench::Print("history", incremental, bench.rows);
        bench::Print("compare", compare, bench.rows);
        const double applied = static_cast<double>(std::max<std::int64_t>(1, bench.rows / 100)) * kSamples;
        std::printf("ratio (compare / history, medians): %.1f; statements per applied history row: %.1f; "
                    "load %s\n",
                    compare.Median() / incremental.Median(), static_cast<double>(statements) / applied,
                    Loads().c_str());
    } catch (CTLException& e) {
        std::printf("the server refused: %s\n", e.GetErrMessage().ToUtf8().c_str());
        status = 1;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        status = 1;
    }
    for (const std::string& name : {bench.source, bench.destination}) {
        try {
            if (server.ExistDB(CString(name.c_str()))) server.DeleteDB(CString(name.c_str()), 1);
        } catch (...) {
        }
    }
    return status;
}
