// What the benches that run the transfer tool into the test server share:
// the server's settings and a transfer side from the environment
// (TDS_TEST_HOST, TDS_TEST_PORT, TDS_TEST_USER, TDS_TEST_PASSWORD), the
// generated sample's size for a row count, a timed run into a database of
// that server, and the drop of a bench's database. Header-only; relies on
// the transfer tool's library, the sample generator and TesselMSSQL.
#pragma once

#include "BenchFigures.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "SampleDatabase.h"
#include "TransferRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include <unistd.h>

namespace bench {

// Whether the environment names a server; says so, for the bench `name`,
// when it does not.
inline bool HaveServer(const char* name) {
    if (!Env("TDS_TEST_HOST").empty()) return true;
    std::printf("%s: no server (TDS_TEST_HOST, TDS_TEST_PORT, TDS_TEST_USER, TDS_TEST_PASSWORD); eval "
                "../shared/tds-server/start.sh\n",
                name);
    return false;
}

// The server's settings, without a database.
inline std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> ServerSettings() {
    auto settings = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
    settings->SetHostName(CString(Env("TDS_TEST_HOST")));
    settings->SetHostPort(std::atoi(Env("TDS_TEST_PORT", "1433").c_str()));
    settings->SetUserName(CString(Env("TDS_TEST_USER", "sa")));
    settings->SetUserPass(CString(Env("TDS_TEST_PASSWORD")));
    return settings;
}

// The sample of `rows` rows: 500 customers at most (one per 50 rows), the
// orders the rest.
inline sample::SampleOptions SampleOfRows(int rows) {
    sample::SampleOptions options;
    options.customers = std::min(500, rows / 50);
    options.orders = rows - options.customers;
    return options;
}

// A run of the transfer tool from the Access file into the server's
// database, with one thread.
inline transfer::Options IntoServer(const std::string& source, const std::string& database,
                                    transfer::Mode mode) {
    transfer::Options options;
    options.source.kind = transfer::EngineKind::Access;
    options.source.database = source;
    options.destination.kind = transfer::EngineKind::SqlServer;
    options.destination.host = Env("TDS_TEST_HOST");
    options.destination.port = std::atoi(Env("TDS_TEST_PORT", "1433").c_str());
    options.destination.user = Env("TDS_TEST_USER", "sa");
    options.destination.password = Env("TDS_TEST_PASSWORD");
    options.destination.database = database;
    options.mode = mode;
    options.threads = 1;
    return options;
}

// Runs the transfer; the seconds it took, with its result and report.
inline double TimedServerTransfer(const transfer::Options& options, std::ostream& log, int& result,
                                  transfer::RunReport& report) {
    const auto start = std::chrono::steady_clock::now();
    result = transfer::RunTransfer(options, log, &report);
    return SecondsSince(start);
}

// Drops the database when it is there, waiting a little for the sessions
// of a run that has just ended to leave it (a server ends them on its own
// time); the last failure is thrown.
inline void DropDatabase(CTLMSSQLDatabaseConnection& server, const std::string& database) {
    for (int attempt = 0;; ++attempt) {
        try {
            if (server.ExistDB(CString(database))) server.DeleteDB(CString(database), 0);
            return;
        } catch (CTLMSSQLException&) {
            if (attempt == 20) throw;
            usleep(250000);
        }
    }
}

} // namespace bench
