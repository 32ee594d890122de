// A run's kept sessions against the test server: a connection made after
// another closed takes its session instead of logging in, one made beside
// it logs in; nothing a step left on its session reaches the next (an open
// transaction, the history mark), and a session that failed a statement or
// moved to another database is not handed on; a session opened for the
// server is moved into the database a later connection asks for; a
// database the run drops holds none of its kept sessions; runs one after
// another never share. Skipped without a test server.
#include "SessionReuse.h"
#include "HistoryMarker.h"
#include "MSSQLTestSupport.h"

#include <chrono>
#include <functional>

#include <unistd.h>

namespace {

// Counts the logins of the sessions made while it is installed.
class LoginCounter {
public:
    LoginCounter() {
        m_previous = mssql::SetOdbcSessionMaker([this] { return std::make_unique<Counted>(m_logins); });
    }
    ~LoginCounter() { mssql::SetOdbcSessionMaker(m_previous); }
    int Logins() const { return m_logins; }

private:
    class Counted : public mssql::OdbcSession {
    public:
        explicit Counted(int& logins) : m_inner(mssql::NewUnixOdbcSession()), m_logins(logins) {}
        void Connect(const CString& text) override {
            ++m_logins;
            m_inner->Connect(text);
        }
        mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
            return m_inner->Run(sql, parameters);
        }
        mssql::OdbcResult RunParameters(const CString& sql,
                                        const std::vector<mssql::OdbcParameter>& parameters) override {
            return m_inner->RunParameters(sql, parameters);
        }
        bool LoginFacts(CString& version, CString& database) override {
            return m_inner->LoginFacts(version, database);
        }

    private:
        std::unique_ptr<mssql::OdbcSession> m_inner;
        int& m_logins;
    };
    mssql::OdbcSessionMaker m_previous;
    int m_logins = 0;
};

CString First(CTLMSSQLDatabaseConnection& connection, const CString& sql) {
    auto result = connection.Run(sql);
    return result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0] ? CString(u"<NULL>")
                                                                               : *result.Rows[0][0];
}

TEST(SessionReuseServerTest, ARunLogsInOncePerConnectionOpenAtATime) {
    MSSQL_REQUIRE_SERVER(settings);
    settings->SetDatabaseName(u"master");
    LoginCounter counter;
    {
        const mssql::SessionReuse run;
        {
            CTLMSSQLDatabaseConnection first;
            first.Create(settings.get());
        }
        CTLMSSQLDatabaseConnection second, beside;
        second.Create(settings.get());
        EXPECT_EQ(counter.Logins(), 1) << "a connection after another closed takes its session";
        beside.Create(settings.get());
        EXPECT_EQ(counter.Logins(), 2) << "connections open at once never share a session";
        // A step's own thread joins the run it was started in.
        std::shared_ptr<mssql::KeptSessions> kept = mssql::CurrentKeptSessions();
        ASSERT_TRUE(kept);
        const mssql::SessionReuse inner; // an inner run is the outer one
        EXPECT_EQ(mssql::CurrentKeptSessions(), kept);
    }
    {
        const mssql::SessionReuse next; // a later run shares nothing with the one before
        CTLMSSQLDatabaseConnection connection;
        connection.Create(settings.get());
        EXPECT_EQ(counter.Logins(), 3);
    }
    CTLMSSQLDatabaseConnection a, b; // no run: every connection logs in
    a.Create(settings.get());
    {
        CTLMSSQLDatabaseConnection c;
        c.Create(settings.get());
    }
    b.Create(settings.get());
    EXPECT_EQ(counter.Logins(), 6);
}

TEST(SessionReuseServerTest, NothingAStepLeftReachesTheNextConnection) {
    MSSQL_REQUIRE_SERVER(settings);
    settings->SetDatabaseName(u"master");
    struct Case {
        const char* what;
        std::function<void(CTLMSSQLDatabaseConnection&)> leave;
        bool handedOn;
    };
    const Case cases[] = {
        {"a transaction left open", [](auto& c) { c.Run(u"BEGIN TRANSACTION"); }, true},
        {"the history mark", [](auto& c) { c.Run(mssql::kSetHistoryMarkerSql); }, true},
        {"a failed statement",
         [](auto& c) { EXPECT_THROW(c.Run(u"SELECT * FROM no_such_table_here"), CTLMSSQLException); }, false},
        {"another database", [](auto& c) { c.SelectDB(u"tempdb"); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LoginCounter counter;
        const mssql::SessionReuse run;
        {
            CTLMSSQLDatabaseConnection first;
            first.Create(settings.get());
            test.leave(first);
        }
        CTLMSSQLDatabaseConnection next;
        next.Create(settings.get());
        EXPECT_EQ(counter.Logins(), test.handedOn ? 1 : 2);
        EXPECT_EQ(First(next, u"SELECT CONVERT(NVARCHAR(10), @@TRANCOUNT)"), CString(u"0"));
        EXPECT_EQ(First(next, CString(u"SELECT CASE WHEN ") + mssql::kHistoryMarkerTestSql +
                                  u" THEN N'marked' ELSE N'clear' END"),
                  CString(u"clear"));
        EXPECT_EQ(First(next, u"SELECT DB_NAME()").MakeLower(), CString(u"master"));
    }
}

TEST(SessionReuseServerTest, ASessionOpenedForTheServerMovesIntoTheDatabaseAskedFor) {
    MSSQL_REQUIRE_SERVER(settings);
    LoginCounter counter;
    const mssql::SessionReuse run;
    {
        CTLMSSQLDatabaseConnection server; // no database: the server itself
        server.Create(settings.get());
    }
    settings->SetDatabaseName(u"tempdb");
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    EXPECT_EQ(counter.Logins(), 1);
    EXPECT_EQ(connection.GetCurrentDatabase().MakeLower(), CString(u"tempdb"));
    EXPECT_EQ(First(connection, u"SELECT DB_NAME()").MakeLower(), CString(u"tempdb"));
}

TEST(SessionReuseServerTest, ADatabaseTheRunDropsHoldsNoneOfItsKeptSessions) {
    MSSQL_REQUIRE_SERVER(settings);
    CString name;
    name.Format(u"tessel_reuse_%d_%d", static_cast<int>(getpid()),
                static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
    CTLMSSQLDatabaseConnection outside;
    outside.Create(settings.get());
    outside.NewDB(name);
    {
        const mssql::SessionReuse run;
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> inside(settings->Clone());
        inside->SetDatabaseName(name);
        {
            CTLMSSQLDatabaseConnection kept;
            kept.Create(inside.get());
        }
        CTLMSSQLDatabaseConnection server;
        server.Create(settings.get());
        try {
            server.DeleteDB(name, 0);
        } catch (CTLMSSQLException& error) {
            ADD_FAILURE() << error.GetErrMessage().ToUtf8();
        }
    }
    if (outside.ExistDB(name)) outside.DeleteDB(name, 1);
}

} // namespace
