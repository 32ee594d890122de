// A run's kept sessions against the test server: a connection made after
// another closed takes its session instead of logging in, one made beside
// it logs in; nothing a step left on its session reaches the next (an open
// transaction, the history mark), and a session that failed a statement or
// moved to another database is not handed on; a session opened for the
// server is moved into the database a later connection asks for; a
// database the run drops holds none of its kept sessions; runs one after
// another never share. The run's catalog reads are shared by its
// connections until one of them changes a structure. Skipped without a
// test server, but for the table of statements that make kept reads stale.
#include "SessionReuse.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLQuoting.h"
#include "MSSQLTestSupport.h"

#include <chrono>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

// Counts the logins of the sessions made while it is installed, and notes
// the database each stands in when it is closed (as the driver follows the
// server's word on it).
class LoginCounter {
public:
    LoginCounter() {
        m_previous = mssql::SetOdbcSessionMaker(
            [this] { return std::make_unique<Counted>(m_logins, m_catalogReads, m_closedIn); });
    }
    ~LoginCounter() { mssql::SetOdbcSessionMaker(m_previous); }
    int Logins() const { return m_logins; }
    int CatalogReads() const { return m_catalogReads; }
    const std::vector<CString>& ClosedIn() const { return m_closedIn; }
    // The rows the column reads of the structure returned.
    static inline int ColumnRows = 0;

private:
    class Counted : public mssql::OdbcSession {
    public:
        Counted(int& logins, int& catalogReads, std::vector<CString>& closedIn)
            : m_inner(mssql::NewUnixOdbcSession()), m_logins(logins), m_catalogReads(catalogReads),
              m_closedIn(closedIn) {}
        ~Counted() override {
            CString version, database;
            m_closedIn.push_back(m_inner->LoginFacts(version, database) ? database : CString(u"?"));
        }
        void Connect(const CString& text) override {
            ++m_logins;
            m_inner->Connect(text);
        }
        mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
            if (sql.Find(u"FROM sys.") >= 0) ++m_catalogReads;
            mssql::OdbcResult result = m_inner->Run(sql, parameters);
            if (sql.Find(u"FROM sys.columns c JOIN sys.tables t") >= 0)
                ColumnRows += static_cast<int>(result.Rows.size());
            return result;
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
        int& m_catalogReads;
        std::vector<CString>& m_closedIn;
    };
    mssql::OdbcSessionMaker m_previous;
    int m_logins = 0;
    int m_catalogReads = 0;
    std::vector<CString> m_closedIn;
};

CString UniqueDatabase() {
    CString name;
    name.Format(u"tessel_reuse_%d_%d", static_cast<int>(getpid()),
                static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
    return name;
}

// A table of one nullable column "Id" of that type, to be made.
std::unique_ptr<CTLMSSQLTableInfo> OneColumnTable(const char16_t* tableName, const char16_t* columnType) {
    auto made = std::make_unique<CTLMSSQLTableInfo>();
    made->SetName(tableName);
    auto field = std::make_unique<CTLMSSQLFieldInfo>();
    field->SetName(u"Id");
    field->SetSQLType(columnType);
    field->SetSQLLength(-1);
    field->SetNULLable(1);
    made->AddField(std::move(field));
    return made;
}

// Drops the test's database, waiting a little for the sessions of a run
// that has just ended to leave it (a server ends them on its own time).
void DropAtEnd(CTLMSSQLDatabaseConnection& server, const CString& name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            if (server.ExistDB(name)) server.DeleteDB(name, 0);
            return;
        } catch (CTLMSSQLException&) {
            usleep(250000);
        }
    }
    ADD_FAILURE() << name.ToUtf8() << " left behind";
}

// A database of the test's own, made on entry and dropped at the end, and
// the settings that reach it.
struct TestDatabase {
    explicit TestDatabase(const CTLMSSQLDatabaseConnectionInfo& settings)
        : Name(UniqueDatabase()), Inside(settings.Clone()) {
        const std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> server(settings.Clone());
        Outside.Create(server.get());
        Outside.NewDB(Name);
        Inside->SetDatabaseName(Name);
    }
    ~TestDatabase() { DropAtEnd(Outside, Name); }
    CString Name;
    CTLMSSQLDatabaseConnection Outside;
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> Inside;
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
        {"a transaction left open, in lower case", [](auto& c) { c.Run(u"begin tran"); }, true},
        {"the history mark", [](auto& c) { c.Run(mssql::kSetHistoryMarkerSql); }, true},
        {"the history mark, in lower case",
         [](auto& c) { c.Run(CString(mssql::kSetHistoryMarkerSql).MakeLower()); }, true},
        {"implicit transactions", [](auto& c) { c.Run(u"SET IMPLICIT_TRANSACTIONS ON"); }, false},
        {"the ANSI defaults, in lower case", [](auto& c) { c.Run(u"set ansi_defaults on"); }, false},
        {"the caller's text, whatever it says",
         [](auto& c) { c.RunSQL(u"EXEC (N'SET IMPLICIT_' + N'TRANSACTIONS ON')"); }, false},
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
        EXPECT_EQ(First(next, u"SELECT CONVERT(NVARCHAR(10), @@OPTIONS & 2)").ToUtf8(), "0")
            << "statements commit on their own";
    }
}

TEST(SessionReuseServerTest, ASessionMovesBetweenTheServerAndTheDatabaseAskedFor) {
    MSSQL_REQUIRE_SERVER(settings);
    LoginCounter counter;
    const mssql::SessionReuse run;
    {
        CTLMSSQLDatabaseConnection server; // no database: the server itself
        server.Create(settings.get());
    }
    settings->SetDatabaseName(u"tempdb");
    {
        CTLMSSQLDatabaseConnection connection;
        connection.Create(settings.get());
        EXPECT_EQ(counter.Logins(), 1);
        EXPECT_EQ(connection.GetCurrentDatabase().MakeLower(), CString(u"tempdb"));
        EXPECT_EQ(First(connection, u"SELECT DB_NAME()").MakeLower(), CString(u"tempdb"));
    }
    // And back: a connection to the server itself takes it out of its database.
    settings->SetDatabaseName(CString());
    CTLMSSQLDatabaseConnection server;
    server.Create(settings.get());
    EXPECT_EQ(counter.Logins(), 1);
    EXPECT_EQ(First(server, u"SELECT DB_NAME()").MakeLower(), CString(u"master"));
    EXPECT_TRUE(server.ExistDB(u"tempdb"));
}

TEST(SessionReuseServerTest, ADatabaseTheRunDropsHoldsNoneOfItsKeptSessions) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    {
        const mssql::SessionReuse run;
        {
            CTLMSSQLDatabaseConnection kept;
            kept.Create(database.Inside.get());
        }
        CTLMSSQLDatabaseConnection server;
        server.Create(settings.get());
        try {
            server.DeleteDB(database.Name, 0);
        } catch (CTLMSSQLException& error) {
            ADD_FAILURE() << error.GetErrMessage().ToUtf8();
        }
    }
}

// The sessions a run keeps at its end are closed out of their database: a
// server ends a closed session's process on its own time, and a drop right
// after the run (another run's, which keeps nothing of this one's) must not
// find the database in use by one of them.
TEST(SessionReuseServerTest, ARunsEndLeavesNoneOfItsSessionsInTheDatabase) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    {
        LoginCounter closed;
        {
            const mssql::SessionReuse run;
            CTLMSSQLDatabaseConnection a, b; // two kept sessions
            a.Create(database.Inside.get());
            b.Create(database.Inside.get());
            a.Run(u"SELECT 1");
        }
        ASSERT_EQ(closed.ClosedIn().size(), 2u);
        for (const CString& where : closed.ClosedIn())
            EXPECT_NE(where.CompareNoCase(database.Name), 0) << "closed in " << where.ToUtf8();
    }
    try {
        database.Outside.DeleteDB(database.Name, 0);
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
}

// A login whose default database is the one a connection to the server
// itself is asked to drop: a fresh session stands in that database, a
// session the run moved out of it stands in master. The drop does not
// depend on which of the two the connection got; a connection opened for
// the database (or moved into it) never drops it.
TEST(SessionReuseServerTest, ADropDoesNotDependOnWhereTheServersSessionStands) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection admin;
    admin.Create(settings.get());
    const CString login = u"tessel_home_" + UniqueDatabase().Right(12);
    const CString password = u"Home-" + UniqueDatabase().Right(10) + u"-x";
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> homer(settings->Clone());
    homer->SetUserName(login);
    homer->SetUserPass(password);
    homer->SetDatabaseName(CString());
    for (const bool inRun : {false, true}) {
        SCOPED_TRACE(inRun ? "a session the run moved to master" : "a fresh session");
        const CString home = UniqueDatabase();
        admin.NewDB(home);
        admin.Run(u"CREATE LOGIN " + mssql::QuoteName(login) + u" WITH PASSWORD = '" + password +
                  u"', DEFAULT_DATABASE = " + mssql::QuoteName(home));
        admin.Run(u"ALTER SERVER ROLE sysadmin ADD MEMBER " + mssql::QuoteName(login));
        try {
            std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> inside(homer->Clone());
            inside->SetDatabaseName(home);
            std::unique_ptr<mssql::SessionReuse> run;
            if (inRun) run = std::make_unique<mssql::SessionReuse>();
            {
                CTLMSSQLDatabaseConnection own; // kept at its end in a run
                own.Create(inside.get());
                EXPECT_THROW(own.DeleteDB(home, 0), CTLMSSQLException) << "its own database";
            }
            CTLMSSQLDatabaseConnection server;
            server.Create(homer.get());
            EXPECT_EQ(server.GetCurrentDatabase().CompareNoCase(inRun ? CString(u"master") : home), 0);
            server.DeleteDB(home, 0);
            EXPECT_FALSE(admin.ExistDB(home));
        } catch (CTLMSSQLException& error) {
            ADD_FAILURE() << error.GetErrMessage().ToUtf8();
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            try {
                admin.Run(u"DROP LOGIN " + mssql::QuoteName(login));
                break;
            } catch (CTLMSSQLException&) {
                usleep(250000); // its sessions are still ending
            }
        }
        DropAtEnd(admin, home);
    }
}

TEST(SessionReuseServerTest, TheRunsConnectionsShareItsCatalogReadsUntilAStructureChanges) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    const auto& inside = database.Inside;
    auto tableNames = [](CTLMSSQLDatabaseInfo& structure) {
        CString names;
        for (const auto& table : structure.Tables)
            names += table->GetName() + u" (" + CString(std::to_string(table->Fields.size())) + u") ";
        return names;
    };
    try {
        LoginCounter counter;
        const mssql::SessionReuse run;
        CTLMSSQLDatabaseConnection first, second; // two sessions: each worker's own
        first.Create(inside.get());
        second.Create(inside.get());
        first.RunSQL(u"CREATE TABLE dbo.a (id INT NOT NULL PRIMARY KEY, t NVARCHAR(10))");
        EXPECT_EQ(tableNames(*first.ReadStructure(0, nullptr)), CString(u"a (2) "));
        const int reads = counter.CatalogReads();
        EXPECT_GT(reads, 0);
        // Read once: the other connection's whole and one-table reads are served.
        EXPECT_EQ(tableNames(*second.ReadStructure(0, nullptr)), CString(u"a (2) "));
        const CString upper(u"A"), lower(u"a");
        EXPECT_EQ(tableNames(*second.ReadStructure(0, &upper)), CString(u"a (2) "));
        EXPECT_EQ(counter.CatalogReads(), reads);
        // A change by either connection is seen by both.
        second.RunSQL(u"ALTER TABLE dbo.a ADD u INT NULL");
        EXPECT_EQ(tableNames(*first.ReadStructure(0, &lower)), CString(u"a (3) "));
        first.RunSQL(u"CREATE TABLE dbo.b (id INT NOT NULL)");
        EXPECT_EQ(tableNames(*second.ReadStructure(0, nullptr)), CString(u"a (3) b (1) "));
        EXPECT_GT(counter.CatalogReads(), reads);
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
    {
        LoginCounter counter;
        const mssql::SessionReuse next; // a later run reads for itself
        CTLMSSQLDatabaseConnection connection;
        connection.Create(inside.get());
        EXPECT_EQ(tableNames(*connection.ReadStructure(0, nullptr)), CString(u"a (3) b (1) "));
        EXPECT_GT(counter.CatalogReads(), 0);
    }
}

// The settings select one table of three: the server returns that table's
// columns only, a table's open in the run finds its rows in the run's
// read, and a table outside the selection is still opened whole.
TEST(SessionReuseServerTest, ARunReadsTheSelectedTablesOnly) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    try {
        CTLMSSQLDatabaseConnection maker;
        maker.Create(database.Inside.get());
        maker.RunSQL(u"CREATE TABLE dbo.a (id INT NOT NULL PRIMARY KEY, t NVARCHAR(10))");
        maker.RunSQL(u"CREATE TABLE dbo.b (id INT NOT NULL PRIMARY KEY, t NVARCHAR(10), u INT NULL)");
        maker.RunSQL(u"CREATE TABLE dbo.c (id INT NOT NULL)");
        database.Inside->GetSelectedTables()[u"B"] = u"B";
        LoginCounter counter;
        LoginCounter::ColumnRows = 0;
        const mssql::SessionReuse run;
        CTLMSSQLDatabaseConnection mine;
        mine.Create(database.Inside.get());
        const auto read = mine.ReadStructure(0, nullptr);
        ASSERT_EQ(read->Tables.size(), 1u);
        EXPECT_EQ(read->Tables[0]->GetName(), CString(u"b"));
        EXPECT_EQ(read->Tables[0]->Fields.size(), 3u);
        EXPECT_EQ(read->Tables[0]->Indexes.size(), 1u);
        EXPECT_EQ(LoginCounter::ColumnRows, 3) << "the selected table's columns only";
        const int reads = counter.CatalogReads();
        const CString b(u"b"), c(u"C");
        EXPECT_EQ(mine.ReadStructure(0, &b)->Tables[0]->Fields.size(), 3u);
        EXPECT_EQ(counter.CatalogReads(), reads) << "found in the run's read";
        const auto outside = mine.ReadStructure(0, &c);
        ASSERT_EQ(outside->Tables.size(), 1u);
        EXPECT_EQ(outside->Tables[0]->Fields.size(), 1u);
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
}

TEST(SessionReuseServerTest, AReadAskedAfreshSeesWhatOthersMadeSinceTheRunsFirst) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    try {
        CTLMSSQLDatabaseConnection other; // another run's
        other.Create(database.Inside.get());
        const mssql::SessionReuse run;
        CTLMSSQLDatabaseConnection mine;
        mine.Create(database.Inside.get());
        EXPECT_TRUE(mine.ReadStructure(1, nullptr)->Tables.empty());
        other.RunSQL(u"CREATE TABLE dbo.filled (id INT NOT NULL)");
        EXPECT_TRUE(mine.ReadStructure(1, nullptr)->Tables.empty()) << "as of the run's first read";
        mssql::ForgetCatalogReads(mssql::CurrentKeptSessions());
        EXPECT_EQ(mine.ReadStructure(1, nullptr)->Tables.size(), 1u);
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
}

// A database the run makes lists no table, and the tables the run makes
// there join the list it keeps as the server lists them (ids, names as
// stored, order), all without a catalog read; a change the run makes
// otherwise, or a CREATE that was refused, has the list read afresh.
TEST(SessionReuseServerTest, TheRunKnowsTheTableListOfADatabaseItMade) {
    MSSQL_REQUIRE_SERVER(settings);
    const CString name = UniqueDatabase();
    CTLMSSQLDatabaseConnection outside;
    outside.Create(settings.get());
    auto listed = [](const mssql::KeptRows& rows) {
        CString text;
        for (const mssql::OdbcRow& row : *rows)
            text += (row[0] ? *row[0] : CString(u"-")) + u" " + (row[1] ? *row[1] : CString(u"-")) + u"; ";
        return text;
    };
    try {
        LoginCounter counter;
        const mssql::SessionReuse run;
        CTLMSSQLDatabaseConnection mine;
        mine.Create(settings.get());
        mine.NewDB(name);
        mine.SelectDB(name);
        CTLMSSQLTableSet set;
        set.Create(&mine);
        EXPECT_TRUE(set.GetEOF());
        for (const char16_t* made : {u"Zeta", u"alpha", u"Mid"})
            ASSERT_EQ(set.AddTableEx(OneColumnTable(made, u"INT").get(), 1), 1);
        const CString made = listed(mine.CatalogRows(mssql::CatalogQueries::Tables, {u"dbo"}));
        EXPECT_EQ(counter.CatalogReads(), 0) << made.ToUtf8();
        // The server refuses a second Zeta: the list is read, as it was.
        EXPECT_THROW(set.AddTableEx(OneColumnTable(u"Zeta", u"INT").get(), 1), CTLMSSQLException);
        EXPECT_EQ(listed(mine.CatalogRows(mssql::CatalogQueries::Tables, {u"dbo"})), made);
        EXPECT_EQ(counter.CatalogReads(), 1);
        ASSERT_EQ(set.AddTableEx(OneColumnTable(u"Beta", u"NVARCHAR").get(), 1), 1);
        CTLMSSQLTableSet again;
        again.Create(&mine);
        EXPECT_TRUE(again.MoveTo(u"Beta"));
        const CString withBeta = listed(mine.CatalogRows(mssql::CatalogQueries::Tables, {u"dbo"}));
        EXPECT_EQ(counter.CatalogReads(), 1) << "the made table joined the kept list";
        mssql::ForgetCatalogReads(mssql::CurrentKeptSessions());
        EXPECT_EQ(listed(mine.CatalogRows(mssql::CatalogQueries::Tables, {u"dbo"})), withBeta);
        EXPECT_EQ(counter.CatalogReads(), 2);
        mine.RunSQL(u"CREATE TABLE dbo.other (id INT)");
        CTLMSSQLTableSet later;
        later.Create(&mine);
        EXPECT_TRUE(later.MoveTo(u"other"));
        EXPECT_EQ(counter.CatalogReads(), 3) << "a change the run does not follow is read";
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
    DropAtEnd(outside, name);
}

// A table the server made is made, whatever becomes of the run's later
// look-up of it for the kept list: that look-up failing only leaves the
// list to be read afresh.
TEST(SessionReuseServerTest, ATableMadeStaysMadeWhenItsLookUpForTheKeptListFails) {
    MSSQL_REQUIRE_SERVER(settings);
    const CString name = UniqueDatabase();
    CTLMSSQLDatabaseConnection outside;
    outside.Create(settings.get());
    // Sessions whose look-up of a table just made is refused.
    class RefusingLookUp : public mssql::OdbcSession {
    public:
        void Connect(const CString& text) override { m_inner->Connect(text); }
        mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
            if (sql.Find(u"(SELECT OBJECT_ID(?, N'U') AS id)") >= 0)
                throw mssql::OdbcError(u"refused", {{"HY000", 0, u"refused by the test"}});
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
        CString DriverVersion() override { return m_inner->DriverVersion(); }
        bool LoginFacts(CString& version, CString& database) override {
            return m_inner->LoginFacts(version, database);
        }

    private:
        std::unique_ptr<mssql::OdbcSession> m_inner = mssql::NewUnixOdbcSession();
    };
    const mssql::OdbcSessionMaker previous =
        mssql::SetOdbcSessionMaker([] { return std::make_unique<RefusingLookUp>(); });
    try {
        const mssql::SessionReuse run;
        CTLMSSQLDatabaseConnection mine;
        mine.Create(settings.get());
        mine.NewDB(name);
        mine.SelectDB(name);
        CTLMSSQLTableSet set;
        set.Create(&mine);
        EXPECT_EQ(set.AddTableEx(OneColumnTable(u"Made", u"INT").get(), 1), 1);
        CTLMSSQLTableSet again;
        again.Create(&mine);
        EXPECT_TRUE(again.MoveTo(u"Made"));
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
    mssql::SetOdbcSessionMaker(previous);
    DropAtEnd(outside, name);
}

// A catalog read another connection begins while a structure changes may
// see the structure as it was: it is not kept past the change's end.
TEST(SessionReuse, AReadBegunDuringAStructureChangeIsNotKept) {
    const mssql::SessionReuse run;
    const std::shared_ptr<mssql::KeptSessions> kept = mssql::CurrentKeptSessions();
    const CString key(u"columns of dbo.t");
    const mssql::KeptRows before = std::make_shared<const std::vector<mssql::OdbcRow>>();
    {
        const mssql::StatementNote change(kept, u"ALTER TABLE dbo.t ADD c INT NULL");
        const std::uint64_t generation = mssql::CatalogGeneration(kept); // the read begins
        mssql::KeepCatalogRows(kept, key, generation, before);           // and ends first
    }
    EXPECT_FALSE(mssql::KeptCatalogRows(kept, key));
    // A read after the change is kept, and a statement that changes no
    // structure leaves it.
    mssql::KeepCatalogRows(kept, key, mssql::CatalogGeneration(kept), before);
    { const mssql::StatementNote rows(kept, u"INSERT INTO dbo.t (c) VALUES (?)"); }
    EXPECT_EQ(mssql::KeptCatalogRows(kept, key), before);
}

TEST(SessionReuse, StatementsThatMayChangeAStructure) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"CREATE TABLE [dbo].[t] ([a] INT)", true},
        {u"alter table t add b int", true},
        {u"DROP INDEX [i] ON [dbo].[t]", true},
        {u"TRUNCATE TABLE [t]", true},
        {u"EXEC sp_rename N'a', N'b'", true},
        {u"EXECUTE sp_rename ?, ?", true},
        {u"SELECT * INTO [copy] FROM [t]", true},
        {u"USE [other]", true},
        {u"SELECT c.name FROM sys.columns c WHERE c.object_id = ?", false},
        {u"INSERT INTO [dbo].[t] ([a]) VALUES (?)", false},
        {u"SET IDENTITY_INSERT [t] ON; INSERT INTO [t] ([id]) VALUES (?); SET IDENTITY_INSERT [t] OFF",
         false},
        {u"UPDATE [t] SET [created] = ?, [user_id] = ? WHERE [id] = ?", false},
        {u"DELETE FROM [t] WHERE [id] = ?", false},
        {u"BEGIN TRANSACTION", false},
        {u"SELECT COUNT_BIG(*) FROM [dbo].[Orders]", false},
    };
    for (const auto& [sql, changes] : cases)
        EXPECT_EQ(mssql::MayChangeStructure(sql), changes) << CString(sql).ToUtf8();
}

} // namespace

// A session not handed on (a statement of it failed, or it ran the
// caller's text) is closed out of its database too: the drop right after
// the run, of a database the run made and was cut short in, must not find
// it in use.
TEST(SessionReuseServerTest, ASessionNotHandedOnLeavesTheDatabaseAsItCloses) {
    MSSQL_REQUIRE_SERVER(settings);
    TestDatabase database(*settings);
    {
        LoginCounter counter;
        {
            const mssql::SessionReuse run;
            CTLMSSQLDatabaseConnection failed, callers;
            failed.Create(database.Inside.get());
            EXPECT_THROW(failed.Run(u"SELECT * FROM no_such_table_here"), CTLMSSQLException);
            callers.Create(database.Inside.get());
            callers.RunSQL(u"SELECT 1");
        }
        ASSERT_EQ(counter.ClosedIn().size(), 2u);
        for (const CString& where : counter.ClosedIn())
            EXPECT_NE(where.CompareNoCase(database.Name), 0) << "closed in " << where.ToUtf8();
    }
    try {
        database.Outside.DeleteDB(database.Name, 0);
    } catch (CTLMSSQLException& error) {
        ADD_FAILURE() << error.GetErrMessage().ToUtf8();
    }
}
