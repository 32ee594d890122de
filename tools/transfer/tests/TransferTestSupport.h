// What the transfer tool's end-to-end tests share: the fixture base of the
// tests on the test server, both sides on that server, and what they read
// from a run: one run itself, the options of a synchronisation that keeps
// its history, the rows of a query on the server, its log as one text, its per-table count lines, and the
// statements of a difference script file.
// Relies on GoogleTest (a malformed script line is a failure of the calling
// test) and on the server settings of the drivers' tests.
#pragma once

#include "CTLException.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace transfertest {

// The base of every fixture whose tests run on the test server (Base is
// ::testing::Test or a ::testing::TestWithParam<>). SetUp skips without a
// server and under ThreadSanitizer, connects Server to the server and makes
// Stamp, a text of the process and the moment, so tests and runs side by
// side on one server never meet in a database. Every database
// named through DatabaseName (or handed to DropAtEnd) is dropped in
// TearDown, whoever made it. A derived SetUp calls this one first and
// returns when it skipped or failed (IsSkipped(), HasFatalFailure()); a
// derived TearDown closes its own connections first, then calls this one.
template <typename Base = ::testing::Test> class ServerTest : public Base {
protected:
    void SetUp() override {
#ifdef __SANITIZE_THREAD__
        // The ODBC driver manager and FreeTDS are not built for the race
        // detector; the engine's threads are checked by the Access runs.
        GTEST_SKIP() << "the ODBC libraries are not instrumented for ThreadSanitizer";
#endif
        Settings = mssqltest::ServerSettings();
        if (!Settings)
            GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)";
        try {
            Server.Create(Settings.get());
        } catch (CTLException& error) {
            FAIL() << "the test server refused the connection: " << error.GetErrMessage().ToUtf8();
        }
        Stamp = std::to_string(getpid()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    }

    void TearDown() override {
        if (!Settings) return;
        for (const std::string& name : Dropped)
            Drop(name);
    }

    // "<prefix>_<Stamp>", dropped at the end.
    std::string DatabaseName(const std::string& prefix) {
        std::string name = prefix + "_" + Stamp;
        DropAtEnd(name);
        return name;
    }
    void DropAtEnd(const std::string& name) {
        Dropped.push_back(name);
    }

    // A connection to a database of the server; the login's default schema
    // unless one is given.
    std::unique_ptr<CTLMSSQLDatabaseConnection> Open(const std::string& database,
                                                     const CString& schema = CString()) {
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(Settings->Clone());
        settings->SetDatabaseName(CString(database));
        if (!schema.IsEmpty()) settings->SetSchema(schema);
        auto connection = std::make_unique<CTLMSSQLDatabaseConnection>();
        connection->Create(settings.get());
        return connection;
    }

    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> Settings;
    CTLMSSQLDatabaseConnection Server;
    std::string Stamp;

private:
    // Dropped first without forcing other sessions out: the runs have
    // closed theirs, and a server that refuses the ALTER DATABASE forcing
    // takes (the local test server does) would otherwise keep the database.
    // Forced only when that failed, for a session a test left behind.
    void Drop(const std::string& name) {
        for (int force : {0, 1}) {
            try {
                if (!Server.ExistDB(CString(name))) return;
                Server.DeleteDB(CString(name), force);
                return;
            } catch (...) {
            }
        }
    }

    std::vector<std::string> Dropped;
};

// A side of a transfer on the server the settings reach, with their login,
// in the database `name` (none: the side's own).
inline transfer::DatabaseOptions ServerSideOf(CTLMSSQLDatabaseConnectionInfo& settings,
                                              const std::string& name = std::string()) {
    transfer::DatabaseOptions side;
    side.kind = transfer::EngineKind::SqlServer;
    side.host = settings.GetHostName().ToUtf8();
    side.port = settings.GetHostPort();
    side.user = settings.GetUserName().ToUtf8();
    side.password = settings.GetUserPass().ToUtf8();
    side.database = name;
    return side;
}

// An Access file as a side of a transfer.
inline transfer::DatabaseOptions AccessFileSide(const std::string& path) {
    transfer::DatabaseOptions side;
    side.kind = transfer::EngineKind::Access;
    side.database = path;
    return side;
}

// Both sides of a transfer on the server the settings reach, with their
// login.
inline void OnServer(transfer::Options& options, CTLMSSQLDatabaseConnectionInfo& settings) {
    for (auto* side : {&options.source, &options.destination}) {
        const transfer::DatabaseOptions login = ServerSideOf(settings);
        side->kind = login.kind;
        side->host = login.host;
        side->port = login.port;
        side->user = login.user;
        side->password = login.password;
    }
}

// One run of the transfer tool: its lines and result in the report (whose
// result is also what the run returns).
inline transfer::RunReport RunTool(const transfer::Options& options,
                                   const transfer::LineHook& hook = nullptr) {
    transfer::RunReport report;
    std::ostringstream out;
    EXPECT_EQ(transfer::RunTransfer(options, out, &report, hook), report.result);
    return report;
}

// A synchronisation with triggers that keeps its history, from one database
// of the server to another.
inline transfer::Options KeptHistorySync(CTLMSSQLDatabaseConnectionInfo& settings, const std::string& source,
                                         const std::string& destination) {
    transfer::Options options;
    OnServer(options, settings);
    options.source.database = source;
    options.destination.database = destination;
    options.mode = transfer::Mode::Synchronise;
    options.withTriggers = true;
    options.keepHistory = true;
    return options;
}

// The rows a query on the server gives, each cell as UTF-8 text, NULL as
// "<NULL>".
inline std::vector<std::vector<std::string>> ServerRows(CTLMSSQLDatabaseConnection& connection,
                                                        const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    for (const mssql::OdbcRow& row : connection.Run(CString(sql)).Rows) {
        std::vector<std::string> cells;
        for (const mssql::OdbcValue& cell : row)
            cells.push_back(cell ? cell->ToUtf8() : std::string("<NULL>"));
        rows.push_back(cells);
    }
    return rows;
}

inline std::string Log(const transfer::RunReport& report) {
    std::string all;
    for (const std::string& line : report.lines)
        all += line + "\n";
    return all;
}

// The per-table count lines of a run (" Inserted: ...", " Deleted: ..."),
// sorted.
inline std::vector<std::string> CountLines(const transfer::RunReport& report) {
    std::vector<std::string> lines;
    for (const std::string& line : report.lines)
        if (line.rfind(" Inserted: ", 0) == 0 || line.rfind(" Deleted: ", 0) == 0) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The statements of the one script file in the folder whose name starts
// with the prefix: each entry is an empty line and the statement on one
// line, CR LF ended.
inline std::vector<std::string> ScriptStatements(const std::filesystem::path& folder,
                                                 const std::string& prefix) {
    std::vector<std::string> statements;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "lines end with CR LF";
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) statements.push_back(line);
        }
    }
    EXPECT_EQ(files, 1) << prefix;
    return statements;
}

// A file's whole content.
inline std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace transfertest
