// Over a scripted ODBC session: connection texts for settings and awkward
// passwords, version texts, settings saved and read back, the catalog
// queries sent, and catalog rows turned into a structure (columns, indexes,
// keys, views), with odd rows refused naming table and column.
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "ConnectionString.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"
#include "MemorySerializer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using mssql::BraceStyle;
using mssqltest::Rows;

namespace {

mssql::OdbcDriverChoice FreeTds(BraceStyle style) {
    mssql::OdbcDriverChoice driver;
    driver.Driver = u"FreeTDS";
    driver.FreeTds = true;
    driver.Braces = style;
    return driver;
}

// Each case pairs a password and brace rule with the exact pair expected, or nullptr when
// ConnectionPair must refuse it. Worked example: "a}b" under Doubled becomes "{a}}b}" because the
// '}' is doubled, while under Plain it stays "{a}b}". Plain has no way to carry "};" or a trailing
// '}', so those two cases are refusals.
TEST(ConnectionTextTest, ValuesAreQuotedSoTheDriverReadsThemBack) {
    struct Case {
        const char16_t* Password;
        BraceStyle Style;
        const char16_t* Expected; // nullptr: refused
        const char* Why;
    };
    const Case cases[] = {
        {u"plain", BraceStyle::Plain, u"PWD=plain;", "nothing to quote"},
        {u"a;b", BraceStyle::Plain, u"PWD={a;b};", "';' would end the pair"},
        {u"a=b", BraceStyle::Doubled, u"PWD={a=b};", "'=' braced"},
        {u"{ab", BraceStyle::Doubled, u"PWD={{ab};", "a leading '{' would open braces"},
        {u" ab ", BraceStyle::Plain, u"PWD={ ab };", "blanks at the ends would be trimmed"},
        {u"a}b", BraceStyle::Doubled, u"PWD={a}}b};", "'}' doubled where the driver reads '}}'"},
        {u"a}b", BraceStyle::Plain, u"PWD={a}b};", "FreeTDS 1.3 reads a lone '}' inside braces as is"},
        {u"a};b", BraceStyle::Plain, nullptr, "FreeTDS 1.3 would end the value at '};'"},
        {u"ab}", BraceStyle::Plain, nullptr, "a closing '}' would meet the closing brace"},
        {u"a};b", BraceStyle::Doubled, u"PWD={a}};b};", "doubled braces carry it"},
    };
    // SCOPED_TRACE attaches the case's Why text to any failure inside this iteration, so a failing
    // row can be told apart from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        if (!c.Expected) {
            // The fourth argument is the error number ConnectionPair throws on refusal. Reaching
            // ADD_FAILURE means the value was accepted when it should not have been.
            try {
                mssql::ConnectionPair(u"PWD", c.Password, c.Style, MSSQL_ERR_PASSWORD);
                ADD_FAILURE() << "accepted";
            } catch (CTLMSSQLException& error) {
                EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_PASSWORD);
                // Find returns a negative index when the text is absent, so EXPECT_LT against 0
                // asserts that the refused password is not echoed in the error message.
                EXPECT_LT(error.GetErrMessage().Find(c.Password), 0) << "the password shows in the message";
            }
            // Skips the equality check below, which would otherwise build a CString from the null
            // Expected.
            continue;
        }
        EXPECT_EQ(mssql::ConnectionPair(u"PWD", c.Password, c.Style, MSSQL_ERR_PASSWORD),
                  CString(c.Expected));
    }
}

// Checks the whole connection text in its pair order: Driver, Server, Port, Database, UID, PWD,
// then the fixed TDS_Version and ClientCharset pairs. The password "s;cret" is braced because of
// its ';'.
TEST(ConnectionTextTest, SettingsBecomeTheWholeText) {
    CTLMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"db.example.org");
    settings.SetHostPort(14330);
    settings.SetUserName(u"app");
    settings.SetUserPass(u"s;cret");
    EXPECT_EQ(mssql::BuildConnectionText(settings, u"Shop", FreeTds(BraceStyle::Plain), CString()),
              CString(u"Driver=FreeTDS;Server=db.example.org;Port=14330;Database=Shop;UID=app;PWD={s;cret};"
                      u"TDS_Version=7.4;ClientCharset=UTF-8;"));
    // A named instance takes no port; a Windows login sends no password.
    settings.SetHostName(u"host\\SQLEXPRESS");
    // Auth type 2 produces Trusted_Connection=Yes with no UID or PWD pair. The backslash host
    // drops the Port pair even though 14330 is still set. The empty database name drops the
    // Database pair.
    settings.SetAuthType(2);
    EXPECT_EQ(mssql::BuildConnectionText(settings, CString(), FreeTds(BraceStyle::Plain), CString()),
              CString(u"Driver=FreeTDS;Server=host\\SQLEXPRESS;Trusted_Connection=Yes;TDS_Version=7.4;"
                      u"ClientCharset=UTF-8;"));
    // Only TCP/IP can be reached from here.
    for (int type : {3, 4}) {
        // Connection types 3 and 4 must throw. The settings still carry the named-instance host
        // and auth type from above.
        settings.SetConnectionType(type);
        EXPECT_THROW(mssql::BuildConnectionText(settings, CString(), FreeTds(BraceStyle::Plain), CString()),
                     CTLMSSQLException);
    }
}

// The Azure settings start encrypted. With the FreeTDS driver and an empty section name the build
// must throw. Given the name "tessel-checked-1", it must emit a Servername pair for that section
// instead of a Server pair.
TEST(ConnectionTextTest, CheckedTlsUsesItsOwnConfigurationSection) {
    CTLMSSQLAzureDatabaseConnectionInfo settings; // encrypted by default
    settings.SetHostName(u"x.database.windows.net");
    settings.SetUserName(u"u");
    EXPECT_THROW(mssql::BuildConnectionText(settings, u"db", FreeTds(BraceStyle::Plain), CString()),
                 CTLMSSQLException)
        << "an encrypted connection without its checked section must not fall back to an unchecked one";
    CString text =
        mssql::BuildConnectionText(settings, u"db", FreeTds(BraceStyle::Plain), u"tessel-checked-1");
    EXPECT_GE(text.Find(u"Servername=tessel-checked-1;"), 0);
    // "Servername=" cannot match "Server=" because "name" comes before the '=', so this asserts
    // that no plain Server pair is present.
    EXPECT_LT(text.Find(u"Server="), 0);
    // For a driver not flagged as FreeTDS, an empty section name is accepted. Encryption is then
    // requested through Encrypt=yes with certificate checking kept on. The brace rule is left at
    // its default.
    mssql::OdbcDriverChoice microsoft;
    microsoft.Driver = u"ODBC Driver 18 for SQL Server";
    microsoft.FreeTds = false;
    EXPECT_GE(mssql::BuildConnectionText(settings, u"db", microsoft, CString())
                  .Find(u"Encrypt=yes;TrustServerCertificate=no;"),
              0);
}

TEST(ConnectionTextTest, FreeTdsVersionChoosesTheBraceRule) {
    // Versions 1.3.x read a lone '}' as is (Plain). Version 1.4 and later, including 2.0, need it
    // doubled. Text that cannot be read as a version falls back to Plain, the rule that refuses
    // the most passwords in the table above.
    EXPECT_EQ(mssql::BraceStyleOfFreeTdsVersion("freetds v1.3.17"), BraceStyle::Plain);
    EXPECT_EQ(mssql::BraceStyleOfFreeTdsVersion("freetds v1.4.10"), BraceStyle::Doubled);
    EXPECT_EQ(mssql::BraceStyleOfFreeTdsVersion("freetds v2.0"), BraceStyle::Doubled);
    EXPECT_EQ(mssql::BraceStyleOfFreeTdsVersion("garbage"), BraceStyle::Plain);
}

// Only a major version of 8 is shown as "SQL Server 2000". Otherwise the major.minor part is kept
// as written, so "10.50.1600.1" gives "10.50" and "15.0.2000.5" gives "15.0" even though its build
// number is 2000. Empty product text gives empty text.
TEST(VersionTextTest, OnlySqlServer2000SaysTwoThousand) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"15.0.2000.5", u"SQL Server 15.0"}, // a build number of 2000
        {u"12.0.2000.8", u"SQL Server 12.0"},   {u"8.00.2039", u"SQL Server 2000"},
        {u"10.50.1600.1", u"SQL Server 10.50"}, {u"", u""},
    };
    // On failure the product text is printed as UTF-8 beside the mismatch.
    for (const auto& [product, expected] : cases)
        EXPECT_EQ(mssql::VersionText(product), CString(expected)) << CString(product).ToUtf8();
}

// Sets every value to a non-default so that a value lost in the round trip shows up.
TEST(SettingsTest, RoundTripKeepsEveryValueAndThePasswordOnlyAsSecret) {
    CTLMSSQLAzureDatabaseConnectionInfo settings;
    settings.SetHostName(u"h");
    settings.SetHostPort(1500);
    settings.SetUserName(u"me");
    settings.SetUserPass(u"pa;ss}");
    settings.SetCharSet(u"utf8");
    settings.SetSchema(u"sales");
    settings.SetTLS_1_2_Protocol(0);
    settings.SetAuthType(1);
    settings.SetConnectionType(1);
    settings.SetEncryptType(2);
    settings.SetDBName(u"Shop");
    MemorySerializer store;
    settings.Serialize(&store);
    // Dump returns all the stored text. The password must not appear there in plain form, yet the
    // read-back below must restore it exactly, so it is stored in a reversible, non-plain form.
    EXPECT_LT(store.Dump().Find(u"pa;ss}"), 0) << store.Dump().ToUtf8();
    CTLMSSQLAzureDatabaseConnectionInfo read;
    read.UnSerialize(&store);
    EXPECT_EQ(read.GetHostName(), CString(u"h"));
    EXPECT_EQ(read.GetHostPort(), 1500);
    EXPECT_EQ(read.GetUserNameW(), CString(u"me"));
    EXPECT_EQ(read.GetUserPass(), CString(u"pa;ss}"));
    EXPECT_EQ(read.GetSchema(), CString(u"sales"));
    EXPECT_EQ(read.GetTLS_1_2_Protocol(), 0);
    EXPECT_EQ(read.GetEncryptType(), 2);
    EXPECT_EQ(read.GetDatabaseName(), CString(u"Shop"));
    // The human-readable description reports only that a password is set ("password: yes"), never
    // the password itself.
    EXPECT_LT(read.GetDatabaseConnectionInfo().Find(u"pa;ss}"), 0);
    EXPECT_GE(read.GetDatabaseConnectionInfo().Find(u"password: yes"), 0);
    // Defaults of the two engines.
    CTLMSSQLDatabaseConnectionInfo server;
    // Defaults of a fresh SQL Server settings object: local address, login "sa", schema "dbo". An
    // Azure settings object starts with encrypt type 1.
    EXPECT_EQ(server.GetHostName(), CString(u"127.0.0.1"));
    EXPECT_EQ(server.GetUserNameW(), CString(u"sa"));
    EXPECT_EQ(server.GetSchema(), CString(u"dbo"));
    EXPECT_EQ(CTLMSSQLAzureDatabaseConnectionInfo().GetEncryptType(), 1);
    EXPECT_EQ(server.GetTriggersVersion(), 1);
    EXPECT_EQ(server.IsFileWriter(), 0);
}

// Each case compares the identity of a SQL Server settings object against an Azure one. Hosts
// compare without case or surrounding blanks, port 0 counts as 1433, and a named instance ignores
// the port but not the instance name.
TEST(SettingsTest, ServerIdentityNamesOneServerOneWay) {
    struct Side {
        const char16_t* Host;
        int Port;
    };
    struct Case {
        Side A, B;
        bool Same;
        const char* Why;
    };
    const Case cases[] = {
        {{u"DB1.Example.COM", 1433}, {u"db1.example.com", 1433}, true, "host names compare without case"},
        {{u" db1 ", 1433}, {u"db1", 1433}, true, "blanks around the host are not part of it"},
        {{u"db1", 0}, {u"db1", 1433}, true, "no port is the default port"},
        {{u"db1", 1433}, {u"db1", 1434}, false, "another port is another server"},
        {{u"db1", 1433}, {u"db2", 1433}, false, "another host is another server"},
        {{u"DB1\\Sales", 1433}, {u"db1\\SALES", 1500}, true, "a named instance ignores the port"},
        {{u"db1\\sales", 1433}, {u"db1\\hr", 1433}, false, "another instance is another server"},
        {{u"db1\\sales", 1433}, {u"db1", 1433}, false, "an instance is not the default one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        CTLMSSQLDatabaseConnectionInfo a;
        a.SetHostName(c.A.Host);
        a.SetHostPort(c.A.Port);
        // The Azure class shares the rule: one run may name either kind.
        CTLMSSQLAzureDatabaseConnectionInfo b;
        b.SetHostName(c.B.Host);
        b.SetHostPort(c.B.Port);
        // Every host in the table yields a non-empty identity.
        EXPECT_FALSE(a.GetServerIdentity().IsEmpty());
        EXPECT_EQ(a.GetServerIdentity() == b.GetServerIdentity(), c.Same)
            << a.GetServerIdentity().ToUtf8() << " / " << b.GetServerIdentity().ToUtf8();
    }
    // Worked example: host "Db1" with no port set gives "db1:1433", lower-cased with the default
    // port appended.
    CTLMSSQLDatabaseConnectionInfo server;
    server.SetHostName(u"Db1");
    EXPECT_EQ(server.GetServerIdentity(), CString(u"db1:1433"));
}

// Each test gets a Script that records the statements sent (Sql), their bound values (Parameters)
// and the canned Answers matched by statement text. SetUp adds the login answers before each test
// body runs.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        mssqltest::AddLoginAnswers(script);
        settings.SetUserPass(u"pw");
        settings.SetDBName(u"Shop");
    }
    mssqltest::Script script;
    // Declared after script, so it is built after script and destroyed before it, which keeps the
    // script alive for as long as it is installed.
    mssqltest::ScriptInstalled installed{script};
    CTLMSSQLDatabaseConnectionInfo settings;
};

// Create must send the session options first and read the version from the login answers. A second
// script that answers the login with "9.00.5000" must make Create throw MSSQL_ERR_SERVER_VERSION.
TEST_F(CatalogTest, ConnectionSetsOptionsAndRefusesOldServers) {
    CTLMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    // Guards the index into Sql on the next line.
    ASSERT_GE(script.Sql.size(), 2u);
    EXPECT_GE(script.Sql[0].Find(u"SET QUOTED_IDENTIFIER ON"), 0);
    EXPECT_EQ(connection.GetDBMSVersion(), CString(u"SQL Server 15.0"));

    mssqltest::Script old;
    mssqltest::AddLoginAnswers(old, u"9.00.5000");
    mssqltest::ScriptInstalled oldInstalled(old);
    CTLMSSQLDatabaseConnection refused;
    try {
        refused.Create(&settings);
        FAIL() << "an SQL Server 2005 was accepted";
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_SERVER_VERSION);
    }
}

// The private freetds.conf of checked connections lives as long as one of
// them: two connections share it, the last one closed takes the file and
// its folder, and FREETDSCONF is back to the user's own; a later checked
// connection makes a fresh one.
TEST_F(CatalogTest, TheCheckedConnectionsFileGoesWithTheLastOfThem) {
    // FREETDSCONF starts at a user file so the test can see it replaced and then restored. The
    // driver variable is cleared so the default driver path is used. TLS 1.2 set to 1 makes each
    // connection a checked one.
    ASSERT_EQ(::setenv("FREETDSCONF", "/etc/freetds/user-own.conf", 1), 0);
    ::unsetenv("TESSEL_MSSQL_ODBC_DRIVER");
    settings.SetTLS_1_2_Protocol(1);
    std::string file;
    // The second round shows that a new file is created after the previous one was removed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto first = std::make_unique<CTLMSSQLDatabaseConnection>();
        first->Create(&settings);
        // rfind(prefix, 0) == 0 is a starts-with test: the variable must point into a private file
        // under /tmp.
        file = std::getenv("FREETDSCONF");
        EXPECT_EQ(file.rfind("/tmp/tessel-mssql-", 0), 0u) << file;
        {
            // The inner scope ends this second connection while the first is still open. The file
            // must survive that.
            CTLMSSQLDatabaseConnection second;
            second.Create(&settings);
            EXPECT_EQ(std::getenv("FREETDSCONF"), file);
        }
        EXPECT_EQ(::access(file.c_str(), F_OK), 0) << "the first connection still uses it";
        first.reset();
        // access returning non-zero means the path no longer exists. The folder is found by
        // cutting the path at its last '/'.
        EXPECT_NE(::access(file.c_str(), F_OK), 0) << file;
        EXPECT_NE(::access(file.substr(0, file.rfind('/')).c_str(), F_OK), 0) << file;
        EXPECT_STREQ(std::getenv("FREETDSCONF"), "/etc/freetds/user-own.conf");
    }
    ::unsetenv("FREETDSCONF");
}

// The DB_ID answer is placed first in the answer list, and the loop below swaps its rows for each
// case. "it's" must reach the server only as the single bound parameter, not inside the statement
// text.
TEST_F(CatalogTest, ServerOperationsQuoteNamesAndPassValuesAsParameters) {
    CTLMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    script.Answers.insert(script.Answers.begin(), {u"DB_ID(", Rows({{u"7"}})});
    EXPECT_EQ(connection.ExistDB(u"it's"), 1);
    EXPECT_LT(script.Sql.back().Find(u"it's"), 0);
    ASSERT_EQ(script.Parameters.back().size(), 1u);
    EXPECT_EQ(*script.Parameters.back()[0], CString(u"it's"));
    // The server's own id of a name is the answer; names the server would
    // read as another database (none as the current one, an overlong one
    // cut short) are not asked about.
    const CString overlong(std::u16string(129, u'd').c_str());
    // exists is what ExistDB must return, and asked says whether a statement must be sent. A NULL
    // row and an empty result both mean "no". An empty or overlong name returns 0 without any
    // query.
    const struct {
        CString name;
        mssql::OdbcResult answer;
        int exists;
        bool asked;
    } cases[] = {
        {u"Shop2", Rows({{u"9"}}), 1, true},
        {u"Gone", Rows({{nullptr}}), 0, true},
        {u"Gone", mssql::OdbcResult(), 0, true},
        {u"", Rows({{u"5"}}), 0, false},
        {overlong, Rows({{u"5"}}), 0, false},
    };
    for (const auto& c : cases) {
        script.Answers.front().second = c.answer;
        // The size of Sql before the call. Growth after it means ExistDB sent a query.
        const size_t sent = script.Sql.size();
        EXPECT_EQ(connection.ExistDB(c.name), c.exists) << c.name.ToUtf8();
        EXPECT_EQ(script.Sql.size() > sent, c.asked) << c.name.ToUtf8();
    }
    // QuoteName-style brackets double the ']', so "a]b" becomes "[a]]b]" in CREATE and DROP.
    connection.NewDB(u"a]b");
    EXPECT_EQ(script.Sql.back(), CString(u"CREATE DATABASE [a]]b]"));
    // Deleting with 1 first forces the database into single-user mode, rolling back other
    // sessions, and then drops it. So the ALTER is the second-to-last statement.
    connection.DeleteDB(u"a]b", 1);
    EXPECT_EQ(script.Sql[script.Sql.size() - 2],
              CString(u"ALTER DATABASE [a]]b] SET SINGLE_USER WITH ROLLBACK IMMEDIATE"));
    EXPECT_EQ(script.Sql.back(), CString(u"DROP DATABASE [a]]b]"));
    // The connection's own database "Shop" and "MASTER" must be refused. The upper-case spelling
    // shows the system name is matched without case.
    EXPECT_THROW(connection.DeleteDB(u"Shop", 1), CTLMSSQLException) << "its own database";
    EXPECT_THROW(connection.DeleteDB(u"MASTER", 1), CTLMSSQLException);

    // On Azure the statement before the DROP must not contain SINGLE_USER.
    CTLMSSQLAzureDatabaseConnection azure;
    azure.Create(&settings);
    azure.DeleteDB(u"other", 1);
    EXPECT_EQ(script.Sql.back(), CString(u"DROP DATABASE [other]"));
    EXPECT_LT(script.Sql[script.Sql.size() - 2].Find(u"SINGLE_USER"), 0) << "Azure SQL has no SINGLE_USER";
}

// FailOn makes any statement containing that text fail with a diagnostic of state 42000 and native
// code 5000. The Azure connection must throw its own exception class, whose error code is that
// native code and whose message carries the diagnostic as "[state] (code) text".
TEST_F(CatalogTest, FailuresCarryTheServersDiagnosticsAndTheEnginesClass) {
    script.FailOn = u"CREATE DATABASE";
    CTLMSSQLAzureDatabaseConnection azure;
    azure.Create(&settings);
    try {
        azure.NewDB(u"x");
        FAIL();
    } catch (CTLMSSQLAzureException& error) {
        EXPECT_EQ(error.GetErrCode(), 5000);
        EXPECT_GE(error.GetErrMessage().Find(u"[42000] (5000) scripted failure"), 0);
    }
    // FailConnect makes the connect itself fail. The message must not contain the password "pw".
    script.FailConnect = true;
    CTLMSSQLDatabaseConnection connection;
    try {
        connection.Create(&settings);
        FAIL();
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_CONNECT);
        EXPECT_LT(error.GetErrMessage().Find(u"pw"), 0);
    }
}

// Column rows, as the expectations below read them, hold table id, column id, name, type, length
// in bytes, precision, scale, nullable, identity flag, default, computed text and collation. Total
// (column 7) is deliberately listed after columns 8 and 9. The spatial index, the key into schema
// "other" and the view with no text are all expected to be dropped.
TEST_F(CatalogTest, CatalogRowsBecomeTheStructure) {
    using Q = mssql::CatalogQueries;
    const char16_t* N = nullptr;
    script.Answers = {
        {u"SERVERPROPERTY('ProductVersion')", Rows({{u"15.0.2000.5", u"Shop"}})},
        {Q::Tables, Rows({{u"1", u"Customers"}, {u"2", u"Orders"}})},
        {Q::Columns,
         Rows({
             {u"1", u"1", u"Id", u"int", u"4", u"10", u"0", u"0", u"1", N, N, N},
             {u"1", u"2", u"Name", u"nvarchar", u"80", u"0", u"0", u"0", u"0", N, N,
              u"Latin1_General_CI_AS"},
             {u"1", u"3", u"Notes", u"nvarchar", u"-1", u"0", u"0", u"1", u"0", N, N, N},
             {u"1", u"4", u"Price", u"decimal", u"9", u"12", u"3", u"0", u"0", u"((0))", N, N},
             {u"1", u"5", u"Seen", u"datetime2", u"7", u"23", u"3", u"1", u"0", N, N, N},
             {u"1", u"6", u"Stamp", u"timestamp", u"8", u"0", u"0", u"0", u"0", N, N, N},
             {u"1", u"8", u"Whole", u"datetime2", u"6", u"19", u"0", u"1", u"0", N, N, N},
             {u"1", u"9", u"Fine", u"datetime2", u"8", u"27", u"7", u"1", u"0", N, N, N},
             {u"1", u"7", u"Total", u"decimal", u"9", u"13", u"3", u"1", u"0", N, u"([Price]*(2))", N},
             {u"2", u"1", u"OrderId", u"int", u"4", u"10", u"0", u"0", u"1", N, N, N},
             {u"2", u"2", u"CustomerId", u"int", u"4", u"10", u"0", u"1", u"0", N, N, N},
         })},
        {Q::IndexColumns, Rows({{u"1", u"1", u"Id", u"0", u"0", u"0"},
                                {u"1", u"2", u"Name", u"1", u"0", u"0"},
                                {u"1", u"2", u"Notes", u"0", u"1", u"1"}})},
        {Q::Indexes, Rows({{u"1", u"1", u"PK_Customers", u"1", u"1", u"1", u"0"},
                           {u"1", u"2", u"UX_Name", u"0", u"1", u"2", u"0"},
                           {u"1", u"3", u"SX_Spatial", u"0", u"0", u"4", u"0"}})},
        {Q::ForeignKeyColumns, Rows({{u"50", u"CustomerId", u"Id"}})},
        {Q::ForeignKeys, Rows({{u"50", u"2", u"FK_Orders", u"Customers", u"dbo", u"2", u"1"},
                               {u"51", u"2", u"FK_Other", u"Elsewhere", u"other", u"0", u"0"}})},
        // The seeds by the tables' places in the statement's list, in any order.
        {Q::IdentitySeeds, Rows({{u"1", u"7", u"-3"}, {u"0", u"10", u"5"}})},
        {Q::Modules,
         Rows({{u"70", u"BigCustomers", u"V ", u"CREATE VIEW BigCustomers AS SELECT Id FROM Customers"},
               {u"71", u"Secret", u"V ", N}})},
        {Q::Dependencies, Rows({{u"70", u"Customers"}})},
    };
    CTLMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    // GetDatabaseInfo returns the base type, so it is cast to the SQL Server class. The ASSERT
    // stops the test if the cast fails.
    auto* read = dynamic_cast<CTLMSSQLDatabaseInfo*>(connection.GetDatabaseInfo(0, 0));
    ASSERT_NE(read, nullptr);

    // Every catalog query once, with the schema as its parameter.
    int catalogQueries = 0;
    // Counts the statements filtered by SCHEMA_ID(?). Eight are expected, each with "dbo" as its
    // only parameter.
    for (size_t i = 0; i < script.Sql.size(); ++i)
        if (script.Sql[i].Find(u"SCHEMA_ID(?)") >= 0) {
            ++catalogQueries;
            ASSERT_EQ(script.Parameters[i].size(), 1u);
            EXPECT_EQ(*script.Parameters[i][0], CString(u"dbo"));
        }
    EXPECT_EQ(catalogQueries, 8);
    // One more asks for the identities' seeds and steps, by quoted names.
    std::vector<std::vector<mssql::OdbcValue>> seedsAsked;
    // The seeds query takes one bracket-quoted schema.table name per table, in the table list's
    // order. Each answer row's first value is a position in that list: row "1" gives Orders seed
    // 7, step -3, and row "0" gives Customers seed 10, step 5.
    for (size_t i = 0; i < script.Sql.size(); ++i)
        if (script.Sql[i].Find(Q::IdentitySeeds) >= 0) seedsAsked.push_back(script.Parameters[i]);
    ASSERT_EQ(seedsAsked.size(), 1u);
    EXPECT_EQ(seedsAsked[0], (std::vector<mssql::OdbcValue>{CString(u"[dbo].[Customers]"),
                                                            CString(u"[dbo].[Orders]")}));

    EXPECT_EQ(read->GetVersion(), CString(u"SQL Server 15.0"));
    EXPECT_EQ(read->GetSchemaName(), CString(u"dbo"));
    EXPECT_EQ(read->GetGarbageSymbols(), CString(kMSSQLGarbageSymbols));
    auto* customers = read->GetTableBySrcName(u"Customers");
    ASSERT_NE(customers, nullptr);
    struct Expected {
        const char16_t* Name;
        const char16_t* Type;
        DataTypes Group;
    };
    // Worked types: nvarchar length 80 bytes becomes NVARCHAR(40); length -1 becomes MAX; decimal
    // 12,3 keeps both numbers; datetime2 scale 3 and scale 0 are written out; scale 7 is left
    // bare.
    const Expected columns[] = {
        {u"Id", u"INT", DATATYPE_NUMERIC},
        {u"Name", u"NVARCHAR(40)", DATATYPE_STRING}, // 80 bytes are 40 characters
        {u"Notes", u"NVARCHAR(MAX)", DATATYPE_STRING},
        {u"Price", u"DECIMAL(12,3)", DATATYPE_NUMERIC},
        {u"Seen", u"DATETIME2(3)", DATATYPE_DATETIME},
        {u"Stamp", u"TIMESTAMP", DATATYPE_BINARY},
        {u"Whole", u"DATETIME2(0)", DATATYPE_DATETIME}, // no fractions, said so
        {u"Fine", u"DATETIME2", DATATYPE_DATETIME},     // the server's default
    };
    for (const Expected& e : columns) {
        auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(e.Name));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetSQLTypeString(), CString(e.Type));
        EXPECT_EQ(field->GetDataType(), e.Group) << CString(e.Name).ToUtf8();
    }
    // Id takes the seed and step from the row with position 0, and the nullable flag of "0" makes
    // it non-nullable.
    auto* id = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Id"));
    EXPECT_EQ(id->GetAutoIncrement(), 1);
    EXPECT_EQ(id->GetAutoIncrementStartValue(), 10);
    EXPECT_EQ(id->GetAutoIncrementStepValue(), 5);
    EXPECT_EQ(id->GetNULLable(), 0);
    auto* orderId =
        dynamic_cast<CTLMSSQLFieldInfo*>(read->GetTableBySrcName(u"Orders")->GetFieldBySrcName(u"OrderId"));
    EXPECT_EQ(orderId->GetAutoIncrement(), 1);
    EXPECT_EQ(orderId->GetAutoIncrementStartValue(), 7);
    EXPECT_EQ(orderId->GetAutoIncrementStepValue(), -3);
    auto* price = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Price"));
    // The stored default "((0))" loses both enclosing parenthesis pairs.
    EXPECT_EQ(CString(price->GetDefault()->GetWideText()), CString(u"0"));
    auto* total = dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Total"));
    // The computed text "([Price]*(2))" loses only its outer pair. A computed column reports no
    // default.
    EXPECT_EQ(total->GetComputedText(), CString(u"[Price]*(2)"));
    EXPECT_EQ(total->HaveDefault(), 0);
    // A timestamp column is flagged as the row version.
    EXPECT_EQ(dynamic_cast<CTLMSSQLFieldInfo*>(customers->GetFieldBySrcName(u"Stamp"))->GetIsRowVersion(), 1);

    // A column read back equals the description that built it, so a later
    // run finds nothing to alter.
    struct Built {
        const char16_t* Name;
        const char16_t* Type;
        int Length, Scale, Nullable;
        const char16_t* Default;
    };
    // Each entry is built the way a caller would describe the column. The comparison with
    // operator== must match the column read from the catalog, for example NVARCHAR length 40 in
    // characters against 80 bytes read.
    const Built built[] = {
        {u"Name", u"NVARCHAR", 40, 0, 0, nullptr},  {u"Notes", u"NVARCHAR(MAX)", -1, 0, 1, nullptr},
        {u"Price", u"DECIMAL", 12, 3, 0, u"0"},     {u"Seen", u"DATETIME2(3)", -1, 0, 1, nullptr},
        {u"Fine", u"DATETIME2", -1, 0, 1, nullptr}, // a conversion's scale 0 is not 0 digits
    };
    for (const Built& b : built) {
        CTLMSSQLFieldInfo field;
        field.SetName(b.Name);
        field.SetSQLType(b.Type);
        field.SetSQLLength(b.Length);
        field.SetSQLScale(b.Scale);
        field.SetNULLable(b.Nullable);
        if (b.Default) field.SetDefault(CString(b.Default), CString());
        EXPECT_TRUE(field == *customers->GetFieldBySrcName(b.Name)) << CString(b.Name).ToUtf8();
    }
    // Differs from the read Name column only by length 41 against 40, so the comparison must
    // report a difference.
    CTLMSSQLFieldInfo other;
    other.SetName(u"Name");
    other.SetSQLType(u"NVARCHAR");
    other.SetSQLLength(41);
    other.SetNULLable(0);
    EXPECT_FALSE(other == *customers->GetFieldBySrcName(u"Name"));

    // Index order follows the rows: the clustered primary key first, then the unique one.
    ASSERT_EQ(customers->Indexes.size(), 2u) << "the spatial index is left out";
    auto* primary = dynamic_cast<CTLMSSQLIndexInfo*>(customers->Indexes[0].get());
    EXPECT_EQ(primary->GetPrimaryKey(), 1);
    EXPECT_EQ(primary->GetClustered(), 1);
    // Index columns refer to table columns by id, not by name.
    EXPECT_EQ(primary->Fields[0]->GetFieldID(), customers->GetFieldBySrcName(u"Id")->GetID());
    auto* unique = dynamic_cast<CTLMSSQLIndexInfo*>(customers->Indexes[1].get());
    EXPECT_EQ(unique->GetClustered(), 0);
    ASSERT_EQ(unique->Fields.size(), 2u);
    EXPECT_EQ(static_cast<CTLMSSQLIndexFieldInfo*>(unique->Fields[0].get())->GetOrder(), 0);
    EXPECT_EQ(static_cast<CTLMSSQLIndexFieldInfo*>(unique->Fields[1].get())->GetSubPart(), -1);

    auto* orders = read->GetTableBySrcName(u"Orders");
    // The remaining key must point at Customers by table id.
    ASSERT_EQ(orders->ForeignKeys.size(), 1u) << "the key into another schema is left out";
    auto& key = *orders->ForeignKeys[0];
    EXPECT_EQ(key.GetActionUpdate(), FOREIGN_SET_NULL);
    EXPECT_EQ(key.GetActionDelete(), FOREIGN_CASCADE);
    EXPECT_EQ(key.GetRefTableID(), customers->GetID());

    // Only the view with text is kept. Its source list must include Customers, taken from the
    // dependency row.
    ASSERT_EQ(read->Queries.size(), 1u) << "the encrypted view is left out";
    EXPECT_EQ(read->Queries[0]->Sources.Lookup(u"Customers") != nullptr, true);
    // What the model cannot hold is said.
    EXPECT_EQ(read->Warnings.size(), 3u);
}

// Opening a table reads that table's catalog rows only, by the object id
// the table list gives for its name (matched without regard to case, as
// the name always was); a name that two tables share in a case-sensitive
// database reads the schema and keeps the first; a missing table costs the
// table list only. The login's default schema is asked once per database.
TEST_F(CatalogTest, OpeningATableReadsThatTableOnly) {
    using Q = mssql::CatalogQueries;
    // "orders" finds the single "Orders" and narrows by its id "2". Two tables differing only in
    // case are read schema-wide, and the first one is kept. A missing name throws after the table
    // list alone.
    struct Case {
        const char16_t* Open;
        std::vector<std::vector<const char16_t*>> Tables;
        const char16_t* Narrowed; // the object id passed, or none
        const char16_t* Found;    // the table's name as read, or none
    } cases[] = {
        {u"orders", {{u"1", u"Customers"}, {u"2", u"Orders"}}, u"2", u"Orders"},
        {u"Orders", {{u"2", u"Orders"}, {u"3", u"orders"}}, nullptr, u"Orders"},
        {u"Missing", {{u"1", u"Customers"}}, nullptr, nullptr},
    };
    // An empty schema makes the connection ask SELECT SCHEMA_NAME(). Its answer "sales" must then
    // be the first parameter of every catalog query.
    settings.SetSchema(CString()); // the login's own
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.Open).ToUtf8());
        // Recorded statements and parameters are cleared so the counts below cover only this case.
        script.Sql.clear();
        script.Parameters.clear();
        script.Answers = {
            {u"SERVERPROPERTY('ProductVersion')", Rows({{u"15.0.2000.5", u"Shop"}})},
            {u"SELECT SCHEMA_NAME()", Rows({{u"sales"}})},
            {Q::Tables, Rows(c.Tables)},
            {Q::Columns, Rows({{u"2", u"1", u"Id", u"int", u"4", u"10", u"0", u"0", u"0", nullptr, nullptr, nullptr}})},
        };
        CTLMSSQLDatabaseConnection connection;
        connection.Create(&settings);
        CTLMSSQLTableSet set;
        set.Create(&connection);
        CTLMSSQLTable table;
        if (!c.Found) {
            EXPECT_THROW(table.Create(&set, c.Open), CTLMSSQLException);
        } else {
            table.Create(&set, c.Open);
            EXPECT_EQ(table.GetTableName(), CString(c.Found));
            EXPECT_EQ(table.GetFieldCount(), 1);
        }
        // Sorts the recorded statements into the schema question, table lists and the remaining
        // per-table catalog queries.
        int schemaAsked = 0, tableLists = 0, others = 0;
        for (size_t i = 0; i < script.Sql.size(); ++i) {
            const CString& sql = script.Sql[i];
            if (sql == u"SELECT SCHEMA_NAME()") ++schemaAsked;
            if (sql.Find(u"SCHEMA_ID(?)") < 0) continue;
            ASSERT_GE(script.Parameters[i].size(), 1u);
            EXPECT_EQ(*script.Parameters[i][0], CString(u"sales"));
            if (sql.Find(Q::Tables) >= 0) {
                ++tableLists;
                continue;
            }
            ++others;
            // When narrowed, the query must carry the OneTable clause and take the object id as
            // its second parameter. Otherwise it must take the schema alone.
            if (c.Narrowed) {
                EXPECT_GE(sql.Find(Q::OneTable), 0) << sql.ToUtf8();
                ASSERT_EQ(script.Parameters[i].size(), 2u);
                EXPECT_EQ(*script.Parameters[i][1], CString(c.Narrowed));
            } else {
                EXPECT_LT(sql.Find(Q::OneTable), 0) << sql.ToUtf8();
                EXPECT_EQ(script.Parameters[i].size(), 1u);
            }
        }
        // Asked once even though both the table set and the open need the schema.
        EXPECT_EQ(schemaAsked, 1);
        EXPECT_EQ(tableLists, 2) << "the table set's list and the open's";
        // A found table costs five further catalog queries, a missing one none.
        EXPECT_EQ(others, c.Found ? 5 : 0);
    }
}

// A structure read of the tables the settings select (names matched
// without regard to case) asks the server for their catalog rows only, by
// their object ids in one parameter; no selection, or one too long for a
// plain text parameter, reads the schema.
TEST_F(CatalogTest, AReadOfSelectedTablesAsksForThoseOnly) {
    using Q = mssql::CatalogQueries;
    // 500 tables T1000000000.. of ids 1000000000.., all selected: their ids
    // pass 4,000 characters.
    std::vector<CString> manyNames;
    // Names run T1000000000 to T1000000499. Each id is 10 digits plus a comma, so 500 of them need
    // about 5,500 characters, more than 4,000.
    for (int i = 0; i < 500; ++i)
        manyNames.push_back(CString(u"T") + CString(std::to_string(1000000000 + i)));
    std::vector<std::vector<const char16_t*>> many;
    std::vector<const char16_t*> manySelected;
    for (const CString& name : manyNames) {
        // GetString() + 1 points past the 'T', so the id text is the name's own digits. These
        // pointers stay valid only while manyNames lives, and it outlives every case below.
        many.push_back({name.GetString() + 1, name.GetString()});
        manySelected.push_back(name.GetString());
    }
    struct Case {
        const char* why;
        std::vector<std::vector<const char16_t*>> tables;
        std::vector<const char16_t*> selected;
        const char16_t* ids; // the parameter SomeTables takes, or none: the schema
        size_t found;
    } cases[] = {
        {"two of three",
         {{u"1", u"Customers"}, {u"2", u"Items"}, {u"3", u"Orders"}},
         {u"orders", u"Items"},
         u",2,3,",
         2},
        {"no selection", {{u"1", u"Customers"}, {u"2", u"Items"}}, {}, nullptr, 2},
        {"500 tables", many, manySelected, nullptr, 500},
    };
    settings.SetSchema(u"dbo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        script.Sql.clear();
        script.Parameters.clear();
        script.Answers = {{u"SERVERPROPERTY('ProductVersion')", Rows({{u"15.0.2000.5", u"Shop"}})},
                          {Q::Tables, Rows(c.tables)}};
        // The settings object is shared across cases, so the previous case's selection is cleared
        // first.
        settings.GetSelectedTables().clear();
        for (const char16_t* name : c.selected)
            settings.GetSelectedTables()[name] = name;
        CTLMSSQLDatabaseConnection connection;
        connection.Create(&settings);
        EXPECT_EQ(connection.GetDatabaseInfo(0, 0)->Tables.size(), c.found);
        int narrowed = 0, schema = 0;
        for (size_t i = 0; i < script.Sql.size(); ++i) {
            const CString& sql = script.Sql[i];
            // The table list, modules and dependencies are asked schema-wide in every case, so
            // only the five per-table queries are counted.
            if (sql.Find(u"SCHEMA_ID(?)") < 0 || sql.Find(Q::Tables) >= 0 || sql.Find(Q::Modules) >= 0 ||
                sql.Find(Q::Dependencies) >= 0)
                continue;
            if (sql.Find(Q::SomeTables) >= 0) {
                ++narrowed;
                ASSERT_EQ(script.Parameters[i].size(), 2u);
                // The fallback to empty text matters only if a SomeTables query is sent when none
                // was expected. That case is then also caught by the narrowed count.
                EXPECT_EQ(*script.Parameters[i][1], CString(c.ids ? c.ids : u"")) << sql.ToUtf8();
            } else {
                ++schema;
                EXPECT_EQ(script.Parameters[i].size(), 1u) << sql.ToUtf8();
            }
        }
        EXPECT_EQ(narrowed, c.ids ? 5 : 0);
        EXPECT_EQ(schema, c.ids ? 0 : 5);
    }
}

// The first two rows must fail with MSSQL_ERR_CATALOG: "four" is not a number, and the nullable
// position is NULL. The third must fail with MSSQL_ERR_UNKNOWN_TYPE. Every message must name the
// table and column in double quotes.
TEST_F(CatalogTest, OddCatalogRowsAreRefusedNamingTableAndColumn) {
    const char16_t* N = nullptr;
    struct Case {
        std::vector<const char16_t*> Row;
        int Error;
        const char* Why;
    };
    const Case cases[] = {
        {{u"1", u"1", u"Id", u"int", u"four", u"10", u"0", u"0", u"0", N, N, N},
         MSSQL_ERR_CATALOG,
         "a length that is no number"},
        {{u"1", u"1", u"Id", u"int", u"4", u"10", u"0", N, u"0", N, N, N},
         MSSQL_ERR_CATALOG,
         "no nullability"},
        {{u"1", u"1", u"Id", u"clrthing", u"4", u"10", u"0", u"0", u"0", N, N, N},
         MSSQL_ERR_UNKNOWN_TYPE,
         "a type the driver does not know"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        // Only the version, table-list and column answers are needed, because the bad row stops
        // the read.
        script.Answers = {
            {u"SERVERPROPERTY('ProductVersion')", Rows({{u"15.0.2000.5", u"Shop"}})},
            {mssql::CatalogQueries::Tables, Rows({{u"1", u"Customers"}})},
            {mssql::CatalogQueries::Columns, Rows({c.Row})},
        };
        CTLMSSQLDatabaseConnection connection;
        connection.Create(&settings);
        try {
            connection.GetDatabaseInfo(0, 0);
            ADD_FAILURE() << "accepted";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), c.Error);
            EXPECT_GE(error.GetErrMessage().Find(u"\"Customers\""), 0);
            EXPECT_GE(error.GetErrMessage().Find(u"\"Id\""), 0);
        }
    }
}

TEST(ModelTest, ColumnsAndKeysOfEitherEngineMeetEachOther) {
    // An Access text index asks for a prefix the server does not have.
    CTLMSSQLIndexFieldInfo column(u"{ID}", 1, 1, 10);
    EXPECT_EQ(column.GetSubPart(), 0);
    column.SetSubPart(-1);
    EXPECT_EQ(column.GetSubPart(), -1);
    // A structure converted between the engines keeps the source's classes.
    CTLMSSQLAzureTableInfo azure;
    CTLTableInfo* asBase = &azure;
    EXPECT_NE(dynamic_cast<CTLMSSQLTableInfo*>(asBase), nullptr);
    // Defaults lose only whole enclosing parentheses.
    EXPECT_EQ(mssql::StripOuterParentheses(u"((0))"), CString(u"0"));
    EXPECT_EQ(mssql::StripOuterParentheses(u"(1)+(2)"), CString(u"(1)+(2)"));
    EXPECT_EQ(mssql::StripOuterParentheses(u"('(')"), CString(u"'('"));
    // Names over 128 characters are an error.
    CTLMSSQLFieldInfo field;
    // Builds 129 'x' characters, one past the limit.
    field.SetName(CString(u'x', 129));
    EXPECT_EQ(field.GetCorrect(), TYPEERR_NAME_TOO_LONG);
    // QuoteName doubles ']' inside brackets. QuoteText doubles the quote character and adds the N
    // prefix.
    EXPECT_EQ(mssql::QuoteName(u"a]b"), CString(u"[a]]b]"));
    EXPECT_EQ(mssql::QuoteText(u"it's"), CString(u"N'it''s'"));
}

} // namespace

namespace {

TEST(TextsTest, LanguageFolderIsOptionalButAMalformedFileFails) {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/tessel-mssql-texts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    // With no strings file in the folder, Init still succeeds and uses the built-in texts.
    EXPECT_NE(TLMSSQLInit(CString(folder)), 0) << "no file: the built-in texts";
    EXPECT_FALSE(TLMSSQLGetVer().IsEmpty());
    {
        std::FILE* file = std::fopen((folder + "/TesselMSSQL_Res.strings").c_str(), "w");
        // A line is a text number, a tab and the text. Number 18100 is the text TLMSSQLGetVer
        // returns, as the next check shows.
        std::fputs("18100\tTessel SQL-Server-Treiber\n", file);
        std::fclose(file);
    }
    EXPECT_NE(TLMSSQLInit(CString(folder)), 0);
    EXPECT_EQ(TLMSSQLGetVer(), CString(u"Tessel SQL-Server-Treiber"));
    {
        std::FILE* file = std::fopen((folder + "/TesselMSSQL_Res.strings").c_str(), "w");
        std::fputs("not a line of the format\n", file);
        std::fclose(file);
    }
    // The Azure init reads the same file name, and a line that does not follow the format makes it
    // return 0.
    EXPECT_EQ(TLMSSQLAzureInit(CString(folder)), 0);
    std::remove((folder + "/TesselMSSQL_Res.strings").c_str());
    rmdir(dir);
    // An empty folder name is accepted after the folder is gone.
    EXPECT_NE(TLMSSQLInit(CString()), 0);
}

} // namespace

namespace {

// Without a usable ODBC driver the library still initialises; the failure
// comes when a connection is made, with the driver manager's diagnostic.
TEST(OdbcDriverTest, AMissingDriverFailsAtConnectNotAtInit) {
    // The previous value is kept so it can be restored at the end, or unset if there was none.
    const char* before = std::getenv("TESSEL_MSSQL_ODBC_DRIVER");
    const std::string saved = before ? before : "";
    setenv("TESSEL_MSSQL_ODBC_DRIVER", "/nonexistent/libnodriver.so", 1);
    EXPECT_NE(TLMSSQLInit(CString()), 0);
    CTLMSSQLDatabaseConnectionInfo settings;
    settings.SetUserPass(u"secret-pw");
    CTLMSSQLDatabaseConnection connection;
    try {
        connection.Create(&settings);
        ADD_FAILURE() << "connected without a driver";
    } catch (CTLMSSQLException& error) {
        // The driver manager's diagnostics must be kept on the exception, and the password must
        // not appear in its message.
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_CONNECT);
        EXPECT_FALSE(error.GetDiagnostics().empty());
        EXPECT_LT(error.GetErrMessage().Find(u"secret-pw"), 0);
    }
    if (before)
        setenv("TESSEL_MSSQL_ODBC_DRIVER", saved.c_str(), 1);
    else
        unsetenv("TESSEL_MSSQL_ODBC_DRIVER");
}

TEST(ExceptionTest, MessageBoxGoesThroughTheHookWithTheDiagnostics) {
    CString shown;
    unsigned style = 0;
    // The hook captures shown and style by reference and answers IDOK. SetMessageHook returns the
    // previous hook, which is put back after the call.
    auto previous = tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned s) {
        shown = text;
        style = s;
        return tl::IDOK;
    });
    // One diagnostic record: state "23000", native code 547 and its text. The message box must
    // show the context text and the record in "[state] (code) text" form.
    CTLMSSQLException error(MSSQL_ERR_STATEMENT, u"(table \"T\")", {{"23000", 547, u"conflict"}});
    error.DoMessageBox(nullptr);
    tl::SetMessageHook(previous);
    EXPECT_GE(shown.Find(u"(table \"T\")"), 0);
    EXPECT_GE(shown.Find(u"[23000] (547) conflict"), 0);
    // Masks the style so that only the error-icon bits are compared.
    EXPECT_EQ(style & tl::MB_ICONERROR, static_cast<unsigned>(tl::MB_ICONERROR));
    // The error code is the diagnostic's native code, or -1 when the exception has no diagnostics.
    EXPECT_EQ(error.GetErrCode(), 547);
    EXPECT_EQ(CTLMSSQLException(MSSQL_ERR_STATEMENT, CString()).GetErrCode(), -1);
}

} // namespace
