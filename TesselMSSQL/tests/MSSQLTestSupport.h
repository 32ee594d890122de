// Test support for the SQL Server drivers: a scripted ODBC session that
// records every statement and answers from a table of canned results, and
// the settings of a real server named by environment variables
// (TDS_TEST_HOST, TDS_TEST_PORT, TDS_TEST_USER, TDS_TEST_PASSWORD), which
// integration tests skip without.
#pragma once

#include "CTLMSSQLDatabaseConnection.h"
#include "OdbcSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << text.ToUtf8() << '"';
}

namespace mssqltest {

// Whether the server is the stand-in T-SQL server of the tests (Babelfish),
// where some cases differ from SQL Server and skip with the reason.
inline bool IsStandIn(CTLMSSQLDatabaseConnection& connection) {
    auto result = connection.Run(u"SELECT CAST(@@VERSION AS nvarchar(400))");
    return !result.Rows.empty() && result.Rows[0][0] && result.Rows[0][0]->Find(u"Babelfish") >= 0;
}

// A value as text, "<NULL>" for none or NULL.
inline CString ValueText(CTLVariant* value) {
    return value && !value->IsNull() ? CString(value->GetWideText()) : CString(u"<NULL>");
}

struct Script {
    // Statements and their parameters, in order, and the session (numbered
    // from 0 in the order they were made) that sent each.
    std::vector<CString> Sql;
    std::vector<std::vector<mssql::OdbcValue>> Parameters;
    std::vector<int> Sessions;
    int SessionsMade = 0;
    CString ConnectionText;
    // Answers by a piece of the statement's text; the first match wins.
    std::vector<std::pair<CString, mssql::OdbcResult>> Answers;
    // A statement holding this text, or with a parameter holding
    // FailOnParameter, fails with the diagnostic.
    CString FailOn;
    CString FailOnParameter;
    mssql::OdbcDiagnostic Failure{"42000", 5000, u"scripted failure"};
    bool FailConnect = false;
};

class ScriptedSession : public mssql::OdbcSession {
public:
    explicit ScriptedSession(Script& script) : m_script(script), m_number(script.SessionsMade++) {}
    void Connect(const CString& text) override {
        m_script.ConnectionText = text;
        if (m_script.FailConnect) throw mssql::OdbcError(u"connect", {{"08001", 17, u"server not found"}});
    }
    mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
        m_script.Sql.push_back(sql);
        m_script.Parameters.push_back(parameters);
        m_script.Sessions.push_back(m_number);
        if (!m_script.FailOn.IsEmpty() && sql.Find(m_script.FailOn) >= 0)
            throw mssql::OdbcError(u"run", {m_script.Failure});
        if (!m_script.FailOnParameter.IsEmpty())
            for (const mssql::OdbcValue& parameter : parameters)
                if (parameter && parameter->Find(m_script.FailOnParameter) >= 0)
                    throw mssql::OdbcError(u"run", {m_script.Failure});
        for (const auto& [piece, result] : m_script.Answers)
            if (sql.Find(piece) >= 0) return result;
        return {};
    }

private:
    Script& m_script;
    int m_number;
};

// Whether the statement is the options every session sets when it opens.
inline bool IsSessionSetup(const CString& sql) {
    return sql.Find(u"SET QUOTED_IDENTIFIER ON;") == 0;
}

// Installs the scripted session for the life of the object.
class ScriptInstalled {
public:
    explicit ScriptInstalled(Script& script) {
        m_previous =
            mssql::SetOdbcSessionMaker([&script] { return std::make_unique<ScriptedSession>(script); });
    }
    ~ScriptInstalled() { mssql::SetOdbcSessionMaker(m_previous); }

private:
    mssql::OdbcSessionMaker m_previous;
};

// A result of text cells; "\x01" stands for NULL.
inline mssql::OdbcResult Rows(std::vector<std::vector<const char16_t*>> rows) {
    mssql::OdbcResult result;
    for (const auto& row : rows) {
        mssql::OdbcRow out;
        for (const char16_t* cell : row)
            out.push_back(cell == nullptr ? mssql::OdbcValue() : mssql::OdbcValue(CString(cell)));
        result.Rows.push_back(std::move(out));
    }
    return result;
}

// The answer every connection needs: version and current database.
inline void AddLoginAnswers(Script& script, const char16_t* version = u"15.0.2000.5",
                            const char16_t* database = u"Shop") {
    script.Answers.push_back({u"SERVERPROPERTY('ProductVersion')", Rows({{version, database}})});
}

// Settings of the server the environment names, or none. ctest runs only the
// cases whose names hold "Server" one at a time and tells the others
// (TESSEL_TEST_SERVER=none; see tessel_add_tests): one of those that asks
// for the server fails, as it would race the server cases.
inline std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> ServerSettings() {
    const char* host = std::getenv("TDS_TEST_HOST");
    if (!host || !*host) return nullptr;
    const char* lock = std::getenv("TESSEL_TEST_SERVER");
    if (lock && std::string(lock) == "none")
        ADD_FAILURE() << "this case uses the test server but runs beside the server cases: "
                         "its name must hold \"Server\"";
    auto settings = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
    settings->SetHostName(CString(host));
    const char* port = std::getenv("TDS_TEST_PORT");
    settings->SetHostPort(port ? std::atoi(port) : 1433);
    const char* user = std::getenv("TDS_TEST_USER");
    settings->SetUserName(CString(user ? user : "sa"));
    const char* password = std::getenv("TDS_TEST_PASSWORD");
    settings->SetUserPass(CString(password ? password : ""));
    return settings;
}

} // namespace mssqltest

#define MSSQL_REQUIRE_SERVER(settings)                                                                       \
    auto settings = mssqltest::ServerSettings();                                                             \
    if (!settings) GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)"
