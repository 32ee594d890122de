// Tests of the connection settings: persistence with the password handed
// over only as a secret, copying with the table list, and the table list
// taken from a structure.
#include "MemorySerializer.h"
#include "TestEngine.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace testengine;

namespace {

// Remembers the secret flag each value was written with.
class RecordingSerializer : public MemorySerializer {
public:
    // Keyed by the UTF-8 name; a name written twice keeps the flag of its last write.
    std::map<std::string, int> secretFlags;
    // Records the flag, then hands the call on to MemorySerializer, so the value is still stored
    // and UnSerialize can read it back.
    void WriteString(const CString& name, const CString& value, int secret) override {
        secretFlags[Utf8(name)] = secret;
        MemorySerializer::WriteString(name, value, secret);
    }
};

// Joins every key=value pair in the order GetSelectedTables yields them, each pair ending in ';',
// so an empty list gives an empty string.
std::string Names(const CTLDatabaseConnectionInfo& c) {
    std::string s;
    for (const auto& [key, value] : c.GetSelectedTables())
        s += Utf8(key) + "=" + Utf8(value) + ";";
    return s;
}

TEST(ConnectionInfo, PasswordTravelsOnlyAsSecret) {
    CTestConnectionInfo c;
    c.SetDatabaseName(u"/data/shop.accdb");
    c.SetUserName(u"admin");
    c.SetUserPass(u"s3cret pass");
    // The trigger flag and the table list are set here so that their absence after reloading shows
    // they are not persisted.
    c.SetRecreateTriggers(1);
    c.GetSelectedTables()[u"A"] = u"A";
    RecordingSerializer s;
    s.OpenSection(u"ConnectionSource", 1);
    c.Serialize(&s);
    // std::map::operator[] yields 0 for a name never written, so of these three only the password
    // needs a recorded 1.
    EXPECT_EQ(s.secretFlags["UserPass"], 1);
    EXPECT_EQ(s.secretFlags["DatabaseName"], 0);
    EXPECT_EQ(s.secretFlags["UserName"], 0);

    // "DBType" names another engine: loading ignores it.
    s.OpenSection(u"Common", 0);
    s.WriteInt(u"DBType", DB_MSSQL);
    s.CloseSection();
    // read starts from construction, so anything UnSerialize does not restore shows its
    // constructed value.
    CTestConnectionInfo read;
    read.UnSerialize(&s);
    EXPECT_EQ(Utf8(read.GetDatabaseName()), "/data/shop.accdb");
    EXPECT_EQ(Utf8(read.GetUserName()), "admin");
    EXPECT_EQ(Utf8(read.GetUserPass()), "s3cret pass");
    EXPECT_EQ(read.GetRecreateTriggers(), 0) << "not stored";
    EXPECT_TRUE(read.GetSelectedTables().empty()) << "not stored";
}

TEST(ConnectionInfo, CopyKeepsTheTableListUnlessTheOtherHasOne) {
    CTestConnectionInfo mine;
    mine.GetSelectedTables()[u"Mine"] = u"Mine";
    CTestConnectionInfo empty;
    empty.SetUserName(u"u");
    // The source's table list is empty, so the target keeps Mine while the user name is still
    // copied.
    mine.CopyFrom(empty);
    EXPECT_EQ(Utf8(mine.GetUserName()), "u");
    EXPECT_EQ(Names(mine), "Mine=Mine;");
    CTestConnectionInfo other;
    other.GetSelectedTables()[u"Theirs"] = u"Theirs";
    // A non-empty list replaces the target's whole list: Mine does not survive beside Theirs.
    mine.CopyFrom(other);
    EXPECT_EQ(Names(mine), "Theirs=Theirs;");
    // Copying onto itself leaves the list as it was.
    mine.CopyFrom(mine);
    EXPECT_EQ(Names(mine), "Theirs=Theirs;");
    std::unique_ptr<CTLDatabaseConnectionInfo> clone(mine.Clone());
    EXPECT_EQ(Names(*clone), "Theirs=Theirs;");
}

TEST(ConnectionInfo, SelectedTablesAddUpFromStructures) {
    CTestDatabaseInfo first;
    auto& camel = AddTable(first, u"OrderDetails");
    camel.SetSrcName(u"Order Details");
    camel.SetLowerCase(NAMING_SNAKE);
    AddTable(first, u"Skipped").SetSelected(0);
    CTestDatabaseInfo second;
    AddTable(second, u"Customers");

    CTestConnectionInfo byName;
    // With 0 the list takes each selected table's name after its naming mode, so OrderDetails in
    // snake case enters as order_details and the unselected Skipped is left out; the second call
    // adds to the first.
    byName.SetSelectedTables(&first, 0);
    byName.SetSelectedTables(&second, 0);
    // A null structure adds nothing and clears nothing.
    byName.SetSelectedTables(nullptr, 0);
    EXPECT_EQ(Names(byName), "Customers=Customers;order_details=order_details;");
    CTestConnectionInfo bySource;
    // With 1 the source name is taken instead, space included, and Skipped is still left out.
    bySource.SetSelectedTables(&first, 1);
    EXPECT_EQ(Names(bySource), "Order Details=Order Details;");
}

} // namespace
