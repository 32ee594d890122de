// Tests of the Access connection: opening by settings and by values (the
// "admin" user, opening again, the provider fallback), connection texts that
// a password cannot break out of, creating databases (never over an existing
// file, with a password), deleting and testing for files, counting rows by
// source and destination name, by filter conditions and by a filter's own
// SQL text, and commands on the connection.
#include "AccessFiles.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessQuery.h"
#include "CTLAccessTableInfo.h"
#include "CTLFilterInfo.h"
#include "TesselAccess.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using accessfiles::Fixture;
using accessfiles::ScratchFolder;
using accessfiles::Text;
using accessfiles::ErrorNumberOf;

const std::string kTest2003 = Fixture("jackcess/V2003/testV2003.mdb");
const std::string kPassword2003 = Fixture("mdb-reader/password/data/V2003_with-password.mdb");

class AccessConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rows of a statement as the engine's own recordset counts them.
long EngineRows(const std::string& file, const std::string& sql) {
    jet::ado::Connection connection;
    connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + file + "\";Mode=Read");
    jet::ado::Recordset rows;
    rows.open(sql, connection);
    return rows.recordCount();
}

CTLAccessDatabaseConnectionInfo Settings(const std::string& file, const CString& password = CString()) {
    CTLAccessDatabaseConnectionInfo settings;
    settings.SetDatabaseName(Text(file));
    settings.SetUserName(u"");
    settings.SetUserPass(password);
    return settings;
}

// A filter of fixed texts: its conditions' WHERE text, or its own SQL.
class TextFilter : public CTLFilterInfo {
public:
    class Item : public CTLFilterItemInfo {
    public:
        CString BuildQuery() const override { return u""; }
        CTLFilterItemInfo* Clone() const override { return new Item(*this); }
    };
    explicit TextFilter(const CString& where) : Where(where) {
        if (!where.IsEmpty()) Items.push_back(std::make_unique<Item>());
    }
    DBTypes GetDBType() const override { return DB_ACCESS; }
    CString BuildQuery() const override { return Where; }
    CTLFilterInfo* Clone() const override { return new TextFilter(*this); }
    CString Where;
};

// The 12.0 pattern replaced, as on a system without that provider.
class MissingProviderConnection : public CTLAccessDatabaseConnection {
public:
    MissingProviderConnection() {
        Pattern = u"Provider=Absent.Provider.1;Data Source=%s;Jet OLEDB:Database Password=%s;";
    }
};

TEST_F(AccessConnectionTest, OpeningBySettingsAndByValues) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    {
        // No database: nothing opened, the settings copy made all the same.
        CTLAccessDatabaseConnection connection;
        CTLAccessDatabaseConnectionInfo settings = Settings("");
        settings.SetUseLinkedTables(0);
        connection.Create(&settings, 1);
        EXPECT_FALSE(connection.IsOpen());
        ASSERT_NE(connection.GetDatabaseConnectionInfo(), nullptr);
        EXPECT_NE(connection.GetDatabaseConnectionInfo(), &settings) << "a copy";
        EXPECT_EQ(connection.GetUseLinkedTables(), 0);
        EXPECT_EQ(connection.GetUserName(), u"admin");
    }
    {
        CTLAccessDatabaseConnection connection;
        CTLAccessDatabaseConnectionInfo settings = Settings(kTest2003);
        connection.Create(&settings, 1);
        EXPECT_TRUE(connection.IsOpen());
        EXPECT_EQ(connection.GetUserName(), u"admin");
        EXPECT_EQ(connection.GetConnectionString(), CTLAccessDatabaseConnection::kAcePattern);
        EXPECT_EQ(connection.GetSpecialSymbols(), u"[]!'`");
    }
    {
        // By values: the settings copy takes them, the password included.
        CTLAccessDatabaseConnection connection;
        connection.Create(u"system.mdw", u"sysuser", u"syspass", Text(kTest2003), u"", u"", 0);
        auto* settings =
            dynamic_cast<CTLAccessDatabaseConnectionInfo*>(connection.GetDatabaseConnectionInfo());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetDatabaseName(), Text(kTest2003));
        EXPECT_EQ(settings->GetUserName(), u"admin");
        EXPECT_EQ(settings->GetSystemUserName(), u"sysuser");
        EXPECT_EQ(settings->GetSystemUserPass(), u"syspass");
        EXPECT_EQ(settings->GetUseLinkedTables(), 1);
    }
    // Settings of another engine, and none at all, are refused.
    class OtherSettings : public CTLAccessDatabaseConnectionInfo {
    public:
        DBTypes GetDBType() const override { return DB_MSSQL; }
    };
    CTLAccessDatabaseConnection connection;
    EXPECT_EQ(ErrorNumberOf([&] { connection.Create(nullptr, 1); }), ACCESS_ERR_NO_OBJECT);
    class Foreign : public CTLDatabaseConnectionInfo {
    public:
        DBTypes GetDBType() const override { return DB_MSSQL; }
        int IsFileWriter() const override { return 0; }
        CString GetDatabaseNameShort() const override { return u""; }
        CString GetDatabaseConnectionInfo() const override { return u""; }
        CTLDatabaseConnectionInfo* Clone() const override { return new Foreign; }
    } foreign;
    EXPECT_EQ(ErrorNumberOf([&] { connection.Create(&foreign, 1); }), ACCESS_ERR_WRONG_ENGINE);
}

TEST_F(AccessConnectionTest, OpeningAgainClosesFirst) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    const std::string other = Fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(other);
    CTLAccessDatabaseConnection connection;
    CTLAccessDatabaseConnectionInfo settings = Settings(kTest2003);
    connection.Create(&settings, 1);
    connection.SelectDB(Text(other));
    EXPECT_EQ(connection.GetDatabaseName(), Text(other));
    CTLDatabaseInfo* structure = connection.GetDatabaseInfo(0, 1);
    EXPECT_NE(structure->GetTableBySrcName(u"Table2"), nullptr);
    EXPECT_EQ(structure->GetTableBySrcName(u"Table4"), nullptr) << "a table of the first file only";
    // The same file again, through the settings.
    connection.Create(&settings, 1);
    EXPECT_TRUE(connection.IsOpen());
}

TEST_F(AccessConnectionTest, FallsBackToTheOlderProviderForTheObjectsLife) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    ScratchFolder folder;
    MissingProviderConnection connection;
    connection.Create(u"", u"", u"", Text(kTest2003), u"", u"", 0);
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(connection.GetConnectionString(), CTLAccessDatabaseConnection::kJetPattern);
    connection.NewDB(Text(folder.path("made.mdb")));
    EXPECT_TRUE(std::filesystem::exists(folder.path("made.mdb")));
    EXPECT_EQ(connection.GetConnectionString(), CTLAccessDatabaseConnection::kJetPattern);
}

TEST_F(AccessConnectionTest, ValuesAreQuotedInTheConnectionText) {
    const CString text = CTLAccessDatabaseConnection::FormatConnectionText(
        CTLAccessDatabaseConnection::kAcePattern, u"C:\\a;b.mdb", u"x\";Data Source=other.mdb");
    const auto parsed = jet::ado::ConnectionString::parse(text.ToUtf8());
    EXPECT_EQ(parsed.get("Data Source"), "C:\\a;b.mdb");
    EXPECT_EQ(parsed.get("Jet OLEDB:Database Password"), "x\";Data Source=other.mdb");
    EXPECT_EQ(parsed.get("Provider"), "Microsoft.ACE.OLEDB.12.0");
}

TEST_F(AccessConnectionTest, PasswordsWithSeparatorsOpenTheirOwnDatabaseOnly) {
    REQUIRE_ACCESS_FIXTURE(kPassword2003);
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    // A password that would name another file if it were not quoted.
    const CString sneaky = u"wrong;Data Source=" + Text(kTest2003);
    CTLAccessDatabaseConnection connection;
    EXPECT_EQ(ErrorNumberOf([&] { connection.Create(u"", u"", u"", Text(kPassword2003), u"", sneaky, 0); }),
              ACCESS_ERR_ENGINE);
    EXPECT_FALSE(connection.IsOpen());
    connection.Create(u"", u"", u"", Text(kPassword2003), u"", u"password", 0);
    EXPECT_TRUE(connection.IsOpen());

    // A new database whose password holds every separator opens with it,
    // and only with it.
    ScratchFolder folder;
    const CString file = Text(folder.path("secret.mdb"));
    const CString password = u"a;b=\"c'";
    CTLAccessDatabaseConnection maker;
    maker.NewDB(u"", u"", u"", file, u"", password, -1);
    CTLAccessDatabaseConnection reader;
    EXPECT_EQ(ErrorNumberOf([&] { reader.Create(u"", u"", u"", file, u"", u"a", 0); }), ACCESS_ERR_ENGINE);
    reader.Create(u"", u"", u"", file, u"", password, 0);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.TestConnection(u"", u"", u"", file, u"", password), 1);
    EXPECT_EQ(ErrorNumberOf([&] { reader.TestConnection(u"", u"", u"", file, u"", u""); }),
              ACCESS_ERR_ENGINE);
}

TEST_F(AccessConnectionTest, NewDatabasesNeverReplaceAFile) {
    ScratchFolder folder;
    CTLAccessDatabaseConnection connection;
    const std::string made = folder.path("new.accdb");
    connection.NewDB(Text(made));
    ASSERT_TRUE(std::filesystem::exists(made));
    EXPECT_EQ(connection.GetDatabaseName(), Text(made));
    connection.SelectDB(Text(made));
    EXPECT_EQ(connection.GetDatabaseInfo(1, 0)->GetTableCount(), 0);

    // An existing file, a name of no Access kind, a folder that does not
    // exist: each throws, and no file is made or changed.
    const std::string before = Contents(made);
    for (const std::string& name :
         {made, folder.path("notes.txt"), folder.path("missing/inner.mdb"), std::string()}) {
        CTLAccessDatabaseConnection other;
        EXPECT_EQ(ErrorNumberOf([&] { other.NewDB(Text(name)); }), ACCESS_ERR_ENGINE) << name;
    }
    EXPECT_EQ(Contents(made), before);
    EXPECT_FALSE(std::filesystem::exists(folder.path("notes.txt")));
}

TEST_F(AccessConnectionTest, DeletingAndTestingForFiles) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    ScratchFolder folder;
    const std::string copy = folder.copy(kTest2003);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(copy), u"", u"", 0);
    EXPECT_EQ(connection.ExistDB(Text(copy)), 1);
    EXPECT_EQ(connection.ExistDB(Text(folder.dir().string())), 1) << "a folder counts";
    EXPECT_EQ(connection.ExistDB(Text(folder.path("absent.mdb"))), 0);

    connection.DeleteDB(Text(copy), 0);
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(connection.ExistDB(Text(copy)), 0);

    connection.SelectDB(Text(kTest2003));
    EXPECT_EQ(ErrorNumberOf([&] { connection.DeleteDB(Text(folder.path("absent.mdb")), 0); }),
              ACCESS_ERR_DELETE_DATABASE);
    EXPECT_FALSE(connection.IsOpen()) << "closed even when the delete fails";
    EXPECT_EQ(ErrorNumberOf([&] { connection.DeleteDB(Text(folder.dir().string()), 0); }),
              ACCESS_ERR_DELETE_DATABASE);
    EXPECT_TRUE(std::filesystem::exists(folder.dir())) << "a folder is never deleted";
}

TEST_F(AccessConnectionTest, CountsRowsByRoleFilterAndOwnText) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(kTest2003), u"", u"", 0);
    const long all = EngineRows(kTest2003, "SELECT * FROM [Table1]");
    ASSERT_GT(all, 1);

    CTLAccessTableInfo table;
    table.SetSrcName(u"Table1");
    table.SetName(u"Missing]Name");
    EXPECT_EQ(connection.GetRecordsCountTable(&table, ROLE_SOURCE, nullptr), all);
    // Under its destination name: a "]" in it stays inside the brackets.
    EXPECT_EQ(ErrorNumberOf([&] { connection.GetRecordsCountTable(&table, ROLE_DESTINATION, nullptr); }),
              ACCESS_ERR_ENGINE);
    table.SetName(u"Table2");
    EXPECT_EQ(connection.GetRecordsCountTable(&table, ROLE_DESTINATION, nullptr),
              EngineRows(kTest2003, "SELECT * FROM [Table2]"));

    const struct {
        const char16_t* where;
        const char16_t* own;
        long expected;
    } cases[] = {
        {u"[A] = 'abcdefg'", u"", EngineRows(kTest2003, "SELECT * FROM [Table1] WHERE [A] = 'abcdefg'")},
        // Own texts: a SELECT * counts, so does a COUNT; without a text the
        // table is counted whole.
        {u"", u"select * from Table1 where A = 'abcdefg'",
         EngineRows(kTest2003, "SELECT * FROM [Table1] WHERE [A] = 'abcdefg'")},
        {u"", u"select count(*) from Table2", EngineRows(kTest2003, "SELECT * FROM [Table2]")},
        // With conditions as well, the own text in use counts: it is what
        // the filter's recordset reads.
        {u"[A] = 'abcdefg'", u"select * from Table1", all},
        {u"", u"", all},
    };
    for (const auto& c : cases) {
        TextFilter filter(c.where);
        filter.SetUseSQLQuery(1);
        filter.SetSQLQuery(c.own);
        EXPECT_EQ(connection.GetRecordsCountTable(&table, ROLE_SOURCE, &filter), c.expected)
            << CString(c.where).ToUtf8() << CString(c.own).ToUtf8();
    }
    EXPECT_EQ(ErrorNumberOf([&] { connection.GetRecordsCountTable(nullptr, ROLE_SOURCE, nullptr); }),
              ACCESS_ERR_NO_OBJECT);
}

TEST_F(AccessConnectionTest, CommandsRunStatementsOnTheirConnection) {
    REQUIRE_ACCESS_FIXTURE(kTest2003);
    ScratchFolder folder;
    const std::string copy = folder.copy(kTest2003);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(copy), u"", u"", 0);
    CTLAccessCommand command;
    EXPECT_EQ(command.Create(&connection), 1);
    EXPECT_EQ(command.GetDatabaseConnection(), &connection);
    EXPECT_EQ(command.ExecuteSQL(u"SELECT * FROM [Table1]"), 0u);
    EXPECT_EQ(EngineRows(copy, "SELECT * FROM [Table1]"), EngineRows(kTest2003, "SELECT * FROM [Table1]"));
    // A statement the engine refuses reaches the caller as the engine's error
    // and changes nothing; one it runs writes through the same connection.
    EXPECT_EQ(ErrorNumberOf([&] { command.ExecuteSQL(u"DELETE FROM [NoSuchTable]"); }), ACCESS_ERR_ENGINE);
    EXPECT_EQ(command.ExecuteSQL(u"DELETE FROM [Table1]"), 0u);
    EXPECT_EQ(EngineRows(copy, "SELECT * FROM [Table1]"), 0);
    CTLAccessCommand unbound;
    EXPECT_EQ(ErrorNumberOf([&] { unbound.ExecuteSQL(u"SELECT * FROM [Table1]"); }), ACCESS_ERR_NO_OBJECT);
}

} // namespace
