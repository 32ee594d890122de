// Re-run benchmark: the generated sample (Customers and Orders, 100,000
// rows by default) copied once from its Access file into a new database of
// the test server by the transfer tool, then synchronised into it again
// and again with nothing changed - against the least work a key-compare
// synchronisation can do, reading every row of both sides (the Access
// tables through the engine's cursor, the server's tables ordered by their
// keys through one streaming statement each, fetched as the driver's
// streams fetch them: bound columns in their own forms), in the same run. A run with
// nothing to change should cost about that read; the ratio (idle run over
// the read, and over the first copy) says how far it is. Each idle run must
// end "Process completed successfully." with no row inserted, updated or
// deleted (else exit 1). Beside them, in turn with the others, the idle
// run of a 100-row sample of the same tables (copied once into a database
// of its own): what a run costs besides its rows (logins, the structure
// read, the tables' preparation, the counts), which the read of both sides
// does not do; the rows' own part of each idle run is the difference, and
// its ratio over the read is printed too. Each side runs kSamples times, in
// turn; prints min, median and max, the ratios of the medians and the
// machine's load averages before and after (figures of a shared machine
// are read beside them), and this process's own CPU seconds for each side,
// which a loaded machine moves less than the elapsed times (the server's
// work is not in them).
//
// Relies on the transfer tool's library, the sample generator, the Access
// file engine, TesselMSSQL and a server named by TDS_TEST_HOST,
// TDS_TEST_PORT, TDS_TEST_USER and TDS_TEST_PASSWORD; without a server it
// says so and exits 0. Usage: mssql_resync_bench [ROWS] (500 customers at
// most, orders the rest, as mssql_transfer_bench).
#include "BenchFigures.h"
#include "Database.h"
#include "MSSQLBench.h"
#include "OdbcSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::Print;

namespace {

constexpr int kSamples = 3;

// This process's CPU seconds so far.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One run; -1 when it did not complete, or (idle) when it changed a row.
double Run(const std::string& source, const std::string& database, transfer::Mode mode, bool idle) {
    std::ostringstream log;
    transfer::RunReport report;
    int result = 1;
    const double seconds =
        bench::TimedServerTransfer(bench::IntoServer(source, database, mode), log, result, report);
    bool changed = false;
    for (const std::string& line : report.lines)
        if (line.rfind(" Inserted: ", 0) == 0 || line.rfind(" Deleted: ", 0) == 0)
            changed = changed || (line != " Inserted: 0 Updated: 0" && line != " Deleted: 0");
    if (result != 0 || (idle && changed)) {
        std::printf("run into %s: result %d%s\n%s\n", database.c_str(), result,
                    changed ? ", rows changed" : "", log.str().c_str());
        return -1;
    }
    return seconds;
}

// Every value of every row of both sides, the server's in key order; the
// cells read are counted so nothing is left unread.
std::int64_t ReadBothSides(const std::string& source, CTLMSSQLDatabaseConnection& server,
                           const std::string& database) {
    std::int64_t cells = 0;
    auto file = jet::Database::open(source);
    for (const char* table : {sample::kCustomers, sample::kOrders}) {
        auto cursor = file->openCursor(table);
        while (cursor->next())
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                cells += cursor->value(i).isNull() ? 0 : 1;
    }
    std::unique_ptr<mssql::OdbcSession> session = server.OpenSession(CString(database));
    for (const char16_t* sql :
         {u"SELECT * FROM dbo.Customers ORDER BY ID", u"SELECT * FROM dbo.Orders ORDER BY OrderID"}) {
        auto cursor = session->Open(CString(sql), {});
        mssql::OdbcCells row;
        while (cursor->FetchCells(row))
            for (const mssql::OdbcCell& cell : row)
                cells += cell.Kind != mssql::OdbcCell::Form::Null ? 1 : 0;
    }
    return cells;
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::HaveServer("mssql_resync_bench")) return 0;
    const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const sample::SampleOptions sampleOptions = bench::SampleOfRows(rows);
    const std::string stamp = std::to_string(getpid());
    const fs::path dir = fs::temp_directory_path() / ("tessel-mssql-resync-bench-" + stamp);
    fs::create_directories(dir);
    const std::string source = (dir / "sample.mdb").string();
    const std::string small = (dir / "small.mdb").string();
    std::printf("making the sample: %d customers, %d orders ...\n", sampleOptions.customers,
                sampleOptions.orders);
    std::fflush(stdout);
    sample::writeSampleDatabase(source, sampleOptions);
    sample::SampleOptions smallOptions;
    smallOptions.customers = 1;
    smallOptions.orders = 99;
    sample::writeSampleDatabase(small, smallOptions);

    const std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings = bench::ServerSettings();
    CTLMSSQLDatabaseConnection server;
    const std::string database = "tessel_rsbench_" + stamp;
    const std::string smallDatabase = database + "_s";
    int status = 0;
    try {
        server.Create(settings.get());
        const std::string loadsBefore = bench::Loads();
        Figures first, idle, read, idleSmall, rowsPart, idleCpu, readCpu, smallCpu;
        const double copy = Run(source, database, transfer::Mode::Copy, false);
        if (copy < 0) throw std::runtime_error("the first copy failed");
        if (Run(small, smallDatabase, transfer::Mode::Copy, false) < 0)
            throw std::runtime_error("the first copy of the small sample failed");
        first.Seconds.push_back(copy);
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> own(settings->Clone());
        own->SetDatabaseName(CString(database));
        CTLMSSQLDatabaseConnection destination;
        destination.Create(own.get());
        std::int64_t cells = -1;
        for (int sample = 0; sample < kSamples; ++sample) {
            double cpu = CpuSeconds();
            const double seconds = Run(source, database, transfer::Mode::Synchronise, true);
            if (seconds < 0) throw std::runtime_error("an idle run failed or changed rows");
            idle.Seconds.push_back(seconds);
            idleCpu.Seconds.push_back(CpuSeconds() - cpu);
            cpu = CpuSeconds();
            const double smallSeconds = Run(small, smallDatabase, transfer::Mode::Synchronise, true);
            smallCpu.Seconds.push_back(CpuSeconds() - cpu);
            if (smallSeconds < 0)
                throw std::runtime_error("an idle run of the small sample failed or changed rows");
            idleSmall.Seconds.push_back(smallSeconds);
            rowsPart.Seconds.push_back(seconds - smallSeconds);
            auto start = Clock::now();
            cpu = CpuSeconds();
            const std::int64_t counted = ReadBothSides(source, destination, database);
            read.Seconds.push_back(bench::SecondsSince(start));
            readCpu.Seconds.push_back(CpuSeconds() - cpu);
            if (cells >= 0 && counted != cells) throw std::runtime_error("the reads of both sides differ");
            cells = counted;
        }
        const std::int64_t total = sampleOptions.customers + static_cast<std::int64_t>(sampleOptions.orders);
        std::printf("%lld rows (%d customers, %d orders) from an Access file into %s; the first copy once, "
                    "then %d samples of each; every idle run changed nothing\n",
                    static_cast<long long>(total), sampleOptions.customers, sampleOptions.orders,
                    server.GetDBMSVersion().ToUtf8().c_str(), kSamples);
        std::printf("load averages before %s, after %s\n", loadsBefore.c_str(), bench::Loads().c_str());
        Print("copy", first, total);
        Print("idle sync", idle, total);
        Print("read both", read, total);
        Print("100 rows", idleSmall, 100);
        Print("rows part", rowsPart, total);
        const bench::Spread fixed = bench::SpreadOf(idleSmall.Seconds);
        std::printf("fixed part (the idle run of 100 rows: what a run costs besides its rows): min %.2f s  "
                    "median %.2f s  max %.2f s\n",
                    fixed.min, fixed.median, fixed.max);
        const bench::Spread spread = bench::SpreadOf(idle.Seconds);
        const double reference = read.Median();
        std::printf("idle sync / key-compare read of both sides: min %.2f  median %.2f  max %.2f\n",
                    spread.min / reference, spread.median / reference, spread.max / reference);
        const bench::Spread rows = bench::SpreadOf(rowsPart.Seconds);
        std::printf(
            "idle sync's rows part / key-compare read of both sides: min %.2f  median %.2f  max %.2f\n",
            rows.min / reference, rows.median / reference, rows.max / reference);
        std::printf("idle sync / first copy (median): %.2f\n", spread.median / copy);
        std::printf("this process's CPU seconds (medians): idle sync %.2f, 100 rows %.2f, read both %.2f; "
                    "idle sync / read both %.2f\n",
                    idleCpu.Median(), smallCpu.Median(), readCpu.Median(), idleCpu.Median() / readCpu.Median());
    } catch (CTLMSSQLException& error) {
        std::printf("mssql_resync_bench: %s\n", error.GetErrMessage().ToUtf8().c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::printf("mssql_resync_bench: %s\n", error.what());
        status = 1;
    }
    for (const std::string& made : {database, smallDatabase}) {
        try {
            bench::DropDatabase(server, made);
        } catch (CTLMSSQLException& error) {
            std::printf("%s left behind: %s\n", made.c_str(), error.GetErrMessage().ToUtf8().c_str());
        }
    }
    fs::remove_all(dir);
    return status;
}
