// Against a real server named by the environment (the local test server in
// CI): connection, version, databases created, found and dropped, schemas,
// and a scripted database read back as written. Where the local test server
// answers differently from SQL Server, the case is skipped with the reason.
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "ConnectionString.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"

#include <chrono>
#include <string>

#include <unistd.h>

namespace {

// Appends "_<process id>_<clock>" to the stem, with the clock count taken modulo 1,000,000 so that
// part is at most six digits; for example stem "tessel_read", process 4321 and a count ending in
// 123456 give "tessel_read_4321_123456".
CString UniqueName(const char16_t* stem) {
    CString name(stem);
    // The test cases run as parallel processes: the process id and the clock
    // keep their names apart.
    name.AppendFormat(
        u"_%d_%d", static_cast<int>(getpid()),
        static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
    return name;
}

TEST(ServerTest, ConnectsAndReportsItsVersion) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    // Eleven characters is exactly "SQL Server " with its trailing space, so this checks only the
    // prefix and not the version that follows.
    EXPECT_EQ(connection.GetDBMSVersion().Left(11), CString(u"SQL Server "));
    // A build number of 2000 must not read as SQL Server 2000.
    EXPECT_LT(connection.GetDBMSVersion().Find(u"2000"), 0) << connection.GetProductVersion().ToUtf8();
    // Find returns a negative index when the text is absent, so the password must not appear
    // anywhere in the connection text the object reports back.
    EXPECT_LT(connection.GetConnectionString().Find(settings->GetUserPass()), 0);

    // What the login announced is what the server says when asked.
    auto asked = connection.Run(u"SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), DB_NAME()");
    ASSERT_EQ(asked.Rows.size(), 1u);
    // The version the connection announced at login must equal what VersionText builds from the
    // raw ProductVersion the server reports now.
    EXPECT_EQ(connection.GetDBMSVersion(), mssql::VersionText(*asked.Rows[0][0]));
    EXPECT_EQ(connection.GetCurrentDatabase(), *asked.Rows[0][1]);
    CString major = *asked.Rows[0][0];
    // Keeps the text before the first dot, e.g. "16.0.4135.4" becomes "16".
    major = major.Left(major.Find(u"."));
    // The trailing dot is compared too, so a product version "1.x" cannot pass for major "16";
    // with "16" this checks the first three characters against "16.".
    EXPECT_EQ(connection.GetProductVersion().Left(major.GetLength() + 1), major + u".");
}

TEST(ServerTest, WrongPasswordFailsWithTheServersDiagnostic) {
    MSSQL_REQUIRE_SERVER(settings);
    // Only the password is changed; host, port and user still name the real server, so the failure
    // comes from the login itself.
    settings->SetUserPass(u"not-the-password");
    CTLMSSQLDatabaseConnection connection;
    try {
        connection.Create(settings.get());
        FAIL() << "connected with a wrong password";
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_CONNECT);
        // The diagnostic carried in the exception must not echo the rejected password back.
        EXPECT_LT(error.GetErrMessage().Find(u"not-the-password"), 0);
    }
}

// A session the server ends (KILL from another session) loses its
// connection. The first failure may not tell (the ODBC driver sometimes
// gives only "Unknown error" for the server's last message); the one after
// it does, and so does every later one. Statement failures never do.
TEST(ServerTest, AKilledSessionReportsItsConnectionLost) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection killer, victim;
    killer.Create(settings.get());
    victim.Create(settings.get());
    // @@SPID is the victim's own session id, which the killer needs in order to end it.
    auto spid = victim.Run(u"SELECT @@SPID");
    ASSERT_FALSE(spid.Rows.empty());
    ASSERT_TRUE(spid.Rows[0][0]);
    const CString id = *spid.Rows[0][0];
    ASSERT_FALSE(id.IsEmpty());
    // SpanIncluding returns the leading run of digits, so equality means the whole id is digits
    // and the text appended to KILL is a bare number.
    ASSERT_EQ(id.SpanIncluding(u"0123456789"), id) << "a session id is a number";
    try {
        killer.Run(u"KILL " + id);
    } catch (CTLMSSQLException& error) {
        // A refused KILL is tolerated only on the local test server; against SQL Server it fails
        // the test with the server's message.
        if (mssqltest::IsStandIn(killer))
            GTEST_SKIP() << "the local test server refuses KILL: " << error.GetErrMessage().ToUtf8();
        FAIL() << error.GetErrMessage().ToUtf8();
    }
    // Every attempt must throw; a reply records a failure but the loop goes on. Attempt 0 is
    // allowed any error, and attempts 1 and 2 must both be classed as a lost connection.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            victim.Run(u"SELECT 1");
            ADD_FAILURE() << "a killed session still answers";
        } catch (CTLMSSQLException& error) {
            if (attempt > 0) {
                EXPECT_TRUE(error.IsConnectionLost()) << error.GetErrMessage().ToUtf8();
            }
        }
    }
    // Exceptions built by hand from single diagnostics (SQL state, native number, text) for a
    // syntax error, a duplicate key and a timeout: none of these statement failures may be classed
    // as a lost connection.
    for (const mssql::OdbcDiagnostic& diagnostic : {mssql::OdbcDiagnostic{"42000", 102, u"syntax"},
                                                    mssql::OdbcDiagnostic{"23000", 2627, u"duplicate key"},
                                                    mssql::OdbcDiagnostic{"HY000", 20003, u"timeout"}})
        EXPECT_FALSE(CTLMSSQLException(MSSQL_ERR_STATEMENT, CString(), {diagnostic}).IsConnectionLost())
            << diagnostic.Text.ToUtf8();
}

TEST(ServerTest, CreatesFindsListsAndDropsADatabase) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    // The stand-in refuses ']' in database names; SQL Server takes it.
    const CString name = UniqueName(mssqltest::IsStandIn(connection) ? u"tessel it db" : u"tessel it]db");
    // ExistDB answers 0 for a database that is absent and 1 for one that is present; the unique
    // name must not exist before the test creates it.
    ASSERT_EQ(connection.ExistDB(name), 0);
    connection.NewDB(name);
    EXPECT_EQ(connection.ExistDB(name), 1);
    CTLMSSQLRecordsetQuery list;
    // The new database must also show up in the server's own catalogue, read here through the
    // recordset class rather than through ExistDB.
    list.Create(&connection, u"SELECT name FROM sys.databases ORDER BY name", 0);
    bool listed = false;
    for (list.MoveFirst(); !list.GetEOF(); list.MoveNext())
        listed = listed || CString(list.GetFieldValue(0)->GetWideText()) == name;
    EXPECT_TRUE(listed);
    // Ending other sessions needs SINGLE_USER, which the stand-in lacks.
    connection.DeleteDB(name, mssqltest::IsStandIn(connection) ? 0 : 1);
    EXPECT_EQ(connection.ExistDB(name), 0);
    // Dropping master must be refused with an exception.
    EXPECT_THROW(connection.DeleteDB(u"master", 1), CTLMSSQLException);
}

TEST(ServerTest, ReadsAScriptedDatabase) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection server;
    server.Create(settings.get());
    const bool standIn = mssqltest::IsStandIn(server);
    const CString name = UniqueName(u"tessel_read");
    server.NewDB(name);
    // The guard drops the test database when the test leaves by any route, including a failed
    // ASSERT or the GTEST_SKIP below. Errors are swallowed because a destructor must not throw.
    // Being declared after server it is destroyed first, and connection, declared later, closes
    // before it, so no session of this test is still in the database when it is dropped.
    struct Drop {
        CTLMSSQLDatabaseConnection& c;
        CString n;
        ~Drop() {
            try {
                c.DeleteDB(n, 0);
            } catch (...) {
            }
        }
    } drop{server, name};

    // From here the settings name the new database, so the second connection works inside it while
    // server stays where it logged in.
    settings->SetDatabaseName(name);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    connection.RunSQL(u"CREATE SCHEMA other");
    // Customers covers an identity seeded at 10 with step 5, defaults with extra parentheses, a
    // computed column (Total) and most column types, plus a datetime2 with no precision (At).
    connection.RunSQL(
        u"CREATE TABLE dbo.Customers (Id int IDENTITY(10,5) NOT NULL PRIMARY KEY, "
        u"Name nvarchar(40) NOT NULL, Notes nvarchar(max) NULL, Code varchar(12) NULL DEFAULT ('x'), "
        u"Price decimal(12,3) NOT NULL DEFAULT ((0)), Seen datetime2(3) NULL, At datetime2 NULL, "
        u"Flag bit NOT NULL DEFAULT ((1)), Blob varbinary(max) NULL, Uid uniqueidentifier NULL, "
        u"Ratio float NULL, Small smallint NULL, Big bigint NULL, Cash money NULL, "
        u"Total AS (Price * 2))");
    // A unique index with a descending key column and one included column, read back below.
    connection.RunSQL(u"CREATE UNIQUE INDEX UX_Customers_Name ON dbo.Customers (Name DESC) INCLUDE (Code)");
    // A two-column primary key and a foreign key with distinct delete and update actions.
    connection.RunSQL(
        u"CREATE TABLE dbo.Orders (OrderId int NOT NULL, Line int NOT NULL, CustomerId int NULL, "
        u"CONSTRAINT PK_Orders PRIMARY KEY (OrderId, Line), "
        u"CONSTRAINT FK_Orders_Customers FOREIGN KEY (CustomerId) REFERENCES dbo.Customers (Id) "
        u"ON DELETE CASCADE ON UPDATE SET NULL)");
    // Only ON DELETE is given, so the update action must read back as no action.
    connection.RunSQL(
        u"CREATE TABLE dbo.Lines (Id int NOT NULL PRIMARY KEY, CustomerId int NULL DEFAULT ((0)), "
        u"CONSTRAINT FK_Lines_Customers FOREIGN KEY (CustomerId) REFERENCES dbo.Customers (Id) "
        u"ON DELETE SET DEFAULT)");
    // Types holds the remaining types, each column nullable, so only the type strings are checked.
    connection.RunSQL(
        u"CREATE TABLE dbo.Types (a char(3), b nchar(2), c real, d tinyint, e date, f time(3), "
        u"g smallmoney, h datetime, i smalldatetime, j numeric(5,1), k binary(4), l varchar(max))");
    // A table in a second schema, which the dbo read must leave out.
    connection.RunSQL(u"CREATE TABLE other.Elsewhere (Id int NOT NULL)");
    connection.RunSQL(u"CREATE VIEW dbo.BigCustomers AS SELECT Id, Name FROM dbo.Customers WHERE Price > 10");
    // A view built on another view, so the outer one has a view as its source.
    connection.RunSQL(u"CREATE VIEW dbo.BigCustomerNames AS SELECT Name FROM dbo.BigCustomers");

    CTLDatabaseInfo* read = connection.GetDatabaseInfo(0, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetSchemaName(), CString(u"dbo"));
    // Four is Customers, Orders, Lines and Types, all in dbo.
    ASSERT_EQ(read->GetTableCount(), 4) << "the other schema's table stays out";
    struct TypeCase {
        const char16_t* Column;
        const char16_t* Type;
    };
    // Type strings come back upper case with the length, precision or scale as declared.
    const TypeCase types[] = {
        {u"a", u"CHAR(3)"},       {u"b", u"NCHAR(2)"},     {u"c", u"REAL"},       {u"d", u"TINYINT"},
        {u"e", u"DATE"},          {u"f", u"TIME(3)"},      {u"g", u"SMALLMONEY"}, {u"h", u"DATETIME"},
        {u"i", u"SMALLDATETIME"}, {u"j", u"NUMERIC(5,1)"}, {u"k", u"BINARY(4)"},  {u"l", u"VARCHAR(MAX)"},
    };
    auto* typesTable = read->GetTableBySrcName(u"Types");
    ASSERT_NE(typesTable, nullptr);
    for (const TypeCase& c : types) {
        // dynamic_cast yields nullptr when the field is missing or not an MSSQL field, and the
        // ASSERT then stops the test.
        auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(typesTable->GetFieldBySrcName(c.Column));
        ASSERT_NE(field, nullptr) << CString(c.Column).ToUtf8();
        EXPECT_EQ(field->GetSQLTypeString(), CString(c.Type)) << CString(c.Column).ToUtf8();
    }
    auto* lines = read->GetTableBySrcName(u"Lines");
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->ForeignKeys.size(), 1u);
    EXPECT_EQ(lines->ForeignKeys[0]->GetActionDelete(), FOREIGN_SET_DEFAULT);
    EXPECT_EQ(lines->ForeignKeys[0]->GetActionUpdate(), FOREIGN_NONE);
    auto* customers = dynamic_cast<CTLMSSQLTableInfo*>(read->GetTableBySrcName(u"Customers"));
    ASSERT_NE(customers, nullptr);
    struct Expected {
        const char16_t* Name;
        const char16_t* Type;
        int Nullable;
    };
    // At and Total are left out here: At is checked only on SQL Server below, and Total is a
    // computed column.
    const Expected columns[] = {
        {u"Id", u"INT", 0},           {u"Name", u"NVARCHAR(40)", 0},   {u"Notes", u"NVARCHAR(MAX)", 1},
        {u"Code", u"VARCHAR(12)", 1}, {u"Price", u"DECIMAL(12,3)", 0}, {u"Seen", u"DATETIME2(3)", 1},
        {u"Flag", u"BIT", 0},         {u"Blob", u"VARBINARY(MAX)", 1}, {u"Uid", u"UNIQUEIDENTIFIER", 1},
        {u"Ratio", u"FLOAT", 1},      {u"Small", u"SMALLINT", 1},      {u"Big", u"BIGINT", 1},
        {u"Cash", u"MONEY", 1},
    };
    for (const Expected& expected : columns) {
        auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(expected.Name));
        ASSERT_NE(field, nullptr) << CString(expected.Name).ToUtf8();
        EXPECT_EQ(field->GetSQLTypeString(), CString(expected.Type)) << CString(expected.Name).ToUtf8();
        EXPECT_EQ(field->GetNULLable(), expected.Nullable) << CString(expected.Name).ToUtf8();
    }
    auto* id = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Id"));
    EXPECT_EQ(id->GetAutoIncrement(), 1);
    // These match IDENTITY(10,5) in the Customers definition.
    EXPECT_EQ(id->GetAutoIncrementStartValue(), 10);
    EXPECT_EQ(id->GetAutoIncrementStepValue(), 5);
    auto* flag = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Flag"));
    ASSERT_NE(flag->GetDefault(), nullptr);
    // The default is declared as ((1)), so the reader must strip the parentheses down to "1".
    EXPECT_EQ(CString(flag->GetDefault()->GetWideText()), CString(u"1"));
    auto* total = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Total"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->GetIsComputed(), 1);

    auto* orders = read->GetTableBySrcName(u"Orders");
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(orders->ForeignKeys.size(), 1u);
    EXPECT_EQ(orders->ForeignKeys[0]->GetActionDelete(), FOREIGN_CASCADE);
    EXPECT_EQ(orders->ForeignKeys[0]->GetActionUpdate(), FOREIGN_SET_NULL);
    // Compared without case, so only the referenced table name matters and not its spelling.
    EXPECT_EQ(orders->ForeignKeys[0]->GetRefTableName().CompareNoCase(u"Customers"), 0);
    ASSERT_NE(orders->GetPrimaryKey(), nullptr);
    // The primary key is (OrderId, Line), so it holds two fields.
    EXPECT_EQ(orders->GetPrimaryKey()->Fields.size(), 2u);

    CTLMSSQLIndexInfo* unique = nullptr;
    // Customers has the primary key on Id and one other index, UX_Customers_Name, so the loop ends
    // holding that one.
    for (auto& index : customers->Indexes)
        if (!index->GetPrimaryKey()) unique = dynamic_cast<CTLMSSQLIndexInfo*>(index.get());
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->GetUnique(), 1);
    // The key column Name comes first and the included column Code second.
    ASSERT_EQ(unique->Fields.size(), 2u);
    auto* nameColumn = static_cast<CTLMSSQLIndexFieldInfo*>(unique->Fields[0].get());
    auto* included = static_cast<CTLMSSQLIndexFieldInfo*>(unique->Fields[1].get());
    EXPECT_EQ(nameColumn->GetOrder(), 0);
    EXPECT_EQ(included->GetSubPart(), -1);
    EXPECT_EQ(included->GetName().CompareNoCase(u"Code"), 0);
    // Both views are read as queries: BigCustomers and BigCustomerNames.
    EXPECT_EQ(read->Queries.size(), 2u);
    auto* at = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"At"));
    ASSERT_NE(at, nullptr);
    // Everything after this point is checked only on SQL Server; the skip message gives the local
    // test server's reasons.
    if (standIn) {
        GTEST_SKIP() << "the test server keeps DATETIME2 at 6 digits, not 7, leaves "
                        "sys.sql_expression_dependencies empty (no view sources) and reports every index as "
                        "NONCLUSTERED, so the clustered primary key "
                        "cannot be checked there";
    }
    // datetime2 declared without a precision comes back with no suffix, unlike Seen's
    // DATETIME2(3).
    EXPECT_EQ(at->GetSQLTypeString(), CString(u"DATETIME2"));
    // Views on views: the outer view names the inner one as its source.
    CTLQueryInfo* names = read->GetQueryBySrcName(u"BigCustomerNames");
    ASSERT_NE(names, nullptr);
    EXPECT_NE(names->Sources.Lookup(u"BigCustomers"), nullptr);
    // A PRIMARY KEY on a table with no other clustered index is clustered by default on SQL
    // Server.
    EXPECT_EQ(static_cast<CTLMSSQLIndexInfo*>(customers->GetPrimaryKey())->GetClustered(), 1);
}

} // namespace

namespace {

// A login of its own whose password holds every character that needs
// quoting in a connection text.
TEST(ServerTest, AwkwardPasswordsLogInOrAreRefusedBeforeConnecting) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection admin;
    admin.Create(settings.get());
    const CString login = UniqueName(u"tessel_login");
    // Leading and trailing spaces, ';', braces, '=' and a single quote all have meaning in
    // connection text or SQL literals.
    const CString password = u" a;b}c{d=e' ";
    // Inside an N'...' literal the single quote is written twice, so the server stores exactly the
    // password held above.
    admin.RunSQL(u"CREATE LOGIN " + mssql::QuoteName(login) + u" WITH PASSWORD = N'" +
                 CString(u" a;b}c{d=e'' ") + u"'");
    // Drops the login at scope exit. connection is declared after this guard and so closes first;
    // the login then has no open session when it is dropped through admin.
    struct Drop {
        CTLMSSQLDatabaseConnection& c;
        CString n;
        ~Drop() {
            try {
                c.RunSQL(u"DROP LOGIN " + mssql::QuoteName(n));
            } catch (...) {
            }
        }
    } drop{admin, login};

    // Fresh server settings, with only the user and password replaced by the new login's.
    auto user = mssqltest::ServerSettings();
    user->SetUserName(login);
    user->SetUserPass(password);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(user.get());
    // A non-empty version shows the login went through with the awkward password carried whole.
    EXPECT_FALSE(connection.GetDBMSVersion().IsEmpty());

    // A password the installed driver cannot carry is refused, never cut.
    user->SetUserPass(u"x};y");
    CTLMSSQLDatabaseConnection refused;
    // With Plain braces the password must be rejected before any connection is tried, with
    // MSSQL_ERR_PASSWORD; otherwise it is sent whole and the server rejects it because it is not
    // the login's password.
    if (mssql::ChooseOdbcDriver().Braces == mssql::BraceStyle::Plain) {
        try {
            refused.Create(user.get());
            FAIL() << "a password FreeTDS 1.3 would cut was sent";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_PASSWORD);
        }
    } else {
        EXPECT_THROW(refused.Create(user.get()), CTLMSSQLException) << "wrong password, but carried whole";
    }
}

// An encrypted connection must check the server's certificate: a server
// without a certificate the system trusts is not reached unencrypted or
// unchecked.
TEST(ServerTest, EncryptedConnectionNeedsATrustedCertificate) {
    MSSQL_REQUIRE_SERVER(settings);
    // When the variable is set the server has a certificate the system trusts, so a refusal cannot
    // happen.
    if (std::getenv("TDS_TEST_TRUSTED_TLS"))
        GTEST_SKIP() << "the server named here has a trusted certificate; the refusal cannot be shown";
    CTLMSSQLAzureDatabaseConnectionInfo azure;
    azure.SetHostName(settings->GetHostName());
    azure.SetHostPort(settings->GetHostPort());
    azure.SetUserName(settings->GetUserNameW());
    azure.SetUserPass(settings->GetUserPass());
    // Host, port and credentials are copied from the working settings, so encryption type 1 is the
    // only difference and must be what makes the connection fail.
    azure.SetEncryptType(1);
    CTLMSSQLAzureDatabaseConnection connection;
    EXPECT_THROW(connection.Create(&azure), CTLMSSQLAzureException);
}

TEST(ServerTest, TableSetAndTableReadTheSchema) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection server;
    server.Create(settings.get());
    const CString name = UniqueName(u"tessel_set");
    server.NewDB(name);
    struct Drop {
        CTLMSSQLDatabaseConnection& c;
        CString n;
        ~Drop() {
            try {
                c.DeleteDB(n, 0);
            } catch (...) {
            }
        }
    } drop{server, name};
    settings->SetDatabaseName(name);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    // The stand-in cannot parse "]]" inside a bracketed name; SQL Server can.
    const CString odd = mssqltest::IsStandIn(connection) ? u"Odd Name" : u"Odd ]Name";
    connection.RunSQL(u"CREATE TABLE " + mssql::QuoteName(odd) +
                      u" (Id int NOT NULL, Label nvarchar(10) NULL)");
    connection.RunSQL(u"CREATE TABLE Plain (Id int NOT NULL)");
    CTLMSSQLTableSet set;
    set.Create(&connection);
    EXPECT_EQ(set.GetTableSchema(), CString(u"dbo"));
    CString lower = odd;
    // MakeLower changes lower in place and returns it, so the lookup is given the all-lower-case
    // name and must still find the table without regard to case.
    ASSERT_TRUE(set.MoveTo(lower.MakeLower()));
    EXPECT_EQ(set.GetTableName().CompareNoCase(odd), 0);
    CTLMSSQLTable table;
    // The table is opened by the name the set reports, not by the lower-case text that found it.
    table.Create(&set, set.GetTableName());
    EXPECT_EQ(table.GetFieldCount(), 2);
    // Field lookup by name ignores case as well, and indexes start at 0, so Label, the second
    // column, is 1.
    EXPECT_EQ(table.GetFieldIndexByName(u"label"), 1);
    CTLField* field = table.GetField(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<CTLMSSQLFieldInfo*>(field->GetFieldInfo())->GetSQLTypeString(),
              CString(u"NVARCHAR(10)"));
    CTLMSSQLTable missing;
    // Opening a table the set does not hold throws instead of yielding an empty table.
    EXPECT_THROW(missing.Create(&set, u"NoSuchTable"), CTLMSSQLException);
    CTLMSSQLRecordsetQuery query;
    query.Create(&connection, u"SELECT name FROM sys.tables ORDER BY name", 0);
    // Only the two tables this test created exist in its fresh database.
    EXPECT_EQ(query.GetRecordCount(), 2);
    query.Create(&connection, u"SELECT 1 WHERE 1 = 0", 0);
    // A query that returns no rows has a count of 0 and is at EOF right away.
    EXPECT_EQ(query.GetRecordCount(), 0);
    EXPECT_TRUE(query.GetEOF());
}

// A batch whose first statement touches no row still has every later
// statement's result read: a later failure is an error, and a later row
// count or row set is what the caller gets.
TEST(ServerTest, ABatchStartingWithNoRowsReadsEveryLaterResult) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    // A # table belongs to this session, so every later batch must run on the same connection to
    // see it.
    connection.Run(u"CREATE TABLE #batched (id INT PRIMARY KEY, v INT NOT NULL); "
                   u"INSERT INTO #batched VALUES (1, 1)");
    struct Case {
        const char16_t* sql;
        bool fails;
        // -1 means the row count is not checked for that case.
        std::int64_t rowCount;
        const char16_t* firstValue; // of the first row set; nullptr for none
    };
    // The first three batches fail in their second statement: a duplicate key for id 1, 'x' that
    // cannot convert to int, and NULL into a NOT NULL column. The rest insert ids 2 and 3, count
    // three rows, delete nothing, then update ids 2 and 3.
    const Case cases[] = {
        {u"UPDATE #batched SET v = 2 WHERE id = 0; INSERT INTO #batched VALUES (1, 1)", true, -1, nullptr},
        {u"DELETE FROM #batched WHERE id = 0; INSERT INTO #batched (id, v) VALUES ('x', 1)", true, -1,
         nullptr},
        {u"DELETE FROM #batched WHERE id = 0; UPDATE #batched SET v = NULL WHERE id = 1", true, -1, nullptr},
        {u"DELETE FROM #batched WHERE id = 0; INSERT INTO #batched VALUES (2, 1), (3, 1)", false, 2, nullptr},
        {u"UPDATE #batched SET v = 5 WHERE id = 0; SELECT COUNT(*) FROM #batched", false, -1, u"3"},
        {u"DELETE FROM #batched WHERE id = 0", false, 0, nullptr},
        {u"UPDATE #batched SET v = 4 WHERE id > 1", false, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.sql).ToUtf8());
        try {
            const mssql::OdbcResult result = connection.Run(c.sql);
            // Reached only when Run did not throw, so a case marked as failing is reported here.
            EXPECT_FALSE(c.fails) << "the batch failed on the server but was reported as run";
            if (!c.firstValue) {
                EXPECT_TRUE(result.Rows.empty());
            } else {
                ASSERT_EQ(result.Rows.size(), 1u);
                ASSERT_TRUE(result.Rows[0][0]);
                EXPECT_EQ(*result.Rows[0][0], CString(c.firstValue));
            }
            if (c.rowCount >= 0) {
                EXPECT_EQ(result.RowCount, c.rowCount);
            }
        } catch (CTLMSSQLException& error) {
            EXPECT_TRUE(c.fails) << error.GetErrMessage().ToUtf8();
        }
    }
    // The session still answers after the failures, and nothing failed stayed.
    const mssql::OdbcResult rows = connection.Run(u"SELECT COUNT(*), MIN(v), MAX(v) FROM #batched");
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(*rows.Rows[0][0], CString(u"3"));
    EXPECT_EQ(*rows.Rows[0][1], CString(u"1"));
    EXPECT_EQ(*rows.Rows[0][2], CString(u"4"));
}

} // namespace

// A variant column's values are read whole and the read ends: the ODBC
// driver answers every piece of a variant holding a number or a date as
// "truncated", even when the piece held the rest of the value.
TEST(ServerTest, AVariantsValueIsReadWholeAndOnce) {
    MSSQL_REQUIRE_SERVER(settings);
    CTLMSSQLDatabaseConnection connection;
    connection.Create(settings.get());
    // A number, a decimal and a text, each wrapped in sql_variant.
    const mssql::OdbcResult rows = connection.Run(
        u"SELECT CAST(CAST(5 AS int) AS sql_variant), CAST(CAST(12.5 AS decimal(5,2)) AS sql_variant), "
        u"CAST(N'text' AS sql_variant)");
    ASSERT_EQ(rows.Rows.size(), 1u);
    ASSERT_EQ(rows.Rows[0].size(), 3u);
    // Each of the three values must be present, not NULL.
    for (const auto& value : rows.Rows[0])
        ASSERT_TRUE(value);
    EXPECT_EQ(*rows.Rows[0][0], CString(u"5"));
    // decimal(5,2) keeps two places, so 12.5 reads back as "12.50".
    EXPECT_EQ(*rows.Rows[0][1], CString(u"12.50"));
    EXPECT_EQ(*rows.Rows[0][2], CString(u"text"));
}
