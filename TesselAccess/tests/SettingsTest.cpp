// Tests of the Access connection settings, database description and table
// description as the session store sees them: defaults, description texts,
// saving and loading with the read defaults, and the Access rules of the
// database description.
//
// Relies on the model's in-memory serializer and on the driver's built-in
// texts.
#include "AccessTestFactory.h"
#include "CTLSerializer.h"
#include "MemorySerializer.h"
#include "TesselAccess.h"
#include "TesselAccessTestHooks.h"

#include <gtest/gtest.h>

namespace {

// Fixture for every test below, so each test starts from a freshly initialised driver.
class AccessSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Forgetting the language folder before TLAccessInit makes the description texts come from
        // the driver's built-in texts, which the expected strings below match; ASSERT_TRUE ends
        // the test if initialisation fails.
        tesselaccess_testing::ForgetLanguageFolder();
        ASSERT_TRUE(TLAccessInit(CString()));
    }
};

// A new settings object's defaults, then the short database name: the part after the last slash or
// backslash, so "C:\\data\\shop.mdb" gives "shop.mdb", while a name ending in a separator, or an
// empty one, comes back whole.
TEST_F(AccessSettings, NewSettingsAndShortNames) {
    CTLAccessDatabaseConnectionInfo settings;
    EXPECT_EQ(settings.GetUserName(), u"admin");
    EXPECT_EQ(settings.GetUseLinkedTables(), 1);
    EXPECT_EQ(settings.GetReadQueries(), 1);
    EXPECT_EQ(settings.GetUseWorkGroups(), 0);
    EXPECT_EQ(settings.GetDBType(), DB_ACCESS);
    EXPECT_EQ(settings.IsFileWriter(), 0);

    const struct {
        const char16_t* name;
        const char16_t* shortName;
    } names[] = {
        {u"C:\\data\\shop.mdb", u"shop.mdb"}, {u"/home/user/shop.accdb", u"shop.accdb"},
        {u"shop.mdb", u"shop.mdb"},           {u"C:\\data\\", u"C:\\data\\"},
        {u"/srv/data/", u"/srv/data/"},       {u"", u""},
    };
    for (const auto& n : names) {
        settings.SetDatabaseName(n.name);
        // The full name is streamed so that a failing case shows which input it was.
        EXPECT_EQ(settings.GetDatabaseNameShort(), n.shortName) << CString(n.name).ToUtf8();
    }
}

// The description reports only Yes or No for each password. Sys User and Sys Password lines appear
// once work groups are switched on, as the second expected text shows.
TEST_F(AccessSettings, DescriptionTellsOnlyWhetherPasswordsAreSet) {
    CTLAccessDatabaseConnectionInfo settings;
    settings.SetDatabaseName(u"/data/shop.mdb");
    // Lines are joined by CR LF and the database is shown by its short name, not "/data/shop.mdb".
    EXPECT_EQ(settings.GetDatabaseConnectionInfo(),
              u"-- Access database --\r\nUser: admin\r\nPassword: No\r\nDatabase: shop.mdb");
    settings.SetUserPass(u"s3cret");
    settings.SetUseWorkGroups(1);
    settings.SetSystemUserName(u"owner");
    EXPECT_EQ(settings.GetDatabaseConnectionInfo(),
              u"-- Access database --\r\nUser: admin\r\nPassword: Yes\r\n"
              u"Sys User: owner\r\nSys Password: No\r\nDatabase: shop.mdb");
    settings.SetSystemUserPass(u"other");
    // Find returns -1 when the text is absent, so neither password text may appear in the
    // description.
    EXPECT_EQ(settings.GetDatabaseConnectionInfo().Find(u"s3cret"), -1);
    EXPECT_NE(settings.GetDatabaseConnectionInfo().Find(u"Sys Password: Yes"), -1);
}

TEST_F(AccessSettings, SavedAndLoadedWithSecretPasswords) {
    CTLAccessDatabaseConnectionInfo settings;
    settings.SetDatabaseName(u"/data/shop.mdb");
    settings.SetUserPass(u"pw1");
    settings.SetUseWorkGroups(1);
    settings.SetUseLinkedTables(0);
    settings.SetReadQueries(1);
    settings.SetSystemDatabaseName(u"/data/system.mdw");
    settings.SetSystemUserName(u"owner");
    settings.SetSystemUserPass(u"pw2");

    MemorySerializer store;
    // As used throughout, the second argument of OpenSection is 1 when writing a section and 0
    // when reading it back.
    store.OpenSection(u"ConnectionSource", 1);
    settings.Serialize(&store);
    store.CloseSection();
    const CString dump = store.Dump();
    EXPECT_EQ(dump.Find(u"pw1"), -1) << dump.ToUtf8();
    EXPECT_EQ(dump.Find(u"pw2"), -1) << dump.ToUtf8();
    // Neither password text is in the dump, yet a SystemUserPass entry in the form the pattern
    // matches is there; the load below still recovers both passwords from it.
    EXPECT_NE(dump.Find(u"SystemUserPass=\\*secret"), -1) << dump.ToUtf8();

    CTLAccessDatabaseConnectionInfo loaded;
    store.OpenSection(u"ConnectionSource", 0);
    loaded.UnSerialize(&store);
    EXPECT_EQ(loaded.GetDatabaseName(), u"/data/shop.mdb");
    EXPECT_EQ(loaded.GetUserPass(), u"pw1");
    EXPECT_EQ(loaded.GetUseWorkGroups(), 1);
    EXPECT_EQ(loaded.GetUseLinkedTables(), 0);
    EXPECT_EQ(loaded.GetReadQueries(), 1);
    EXPECT_EQ(loaded.GetSystemDatabaseName(), u"/data/system.mdw");
    EXPECT_EQ(loaded.GetSystemUserName(), u"owner");
    EXPECT_EQ(loaded.GetSystemUserPass(), u"pw2");

    // Clone and copy assignment both carry the loaded passwords and system database name.
    std::unique_ptr<CTLAccessDatabaseConnectionInfo> clone(loaded.Clone());
    EXPECT_EQ(clone->GetSystemUserPass(), u"pw2");
    CTLAccessDatabaseConnectionInfo assigned;
    assigned = loaded;
    EXPECT_EQ(assigned.GetSystemDatabaseName(), u"/data/system.mdw");
    EXPECT_EQ(assigned.GetUserPass(), u"pw1");
}

// A store written by hand with a DatabaseName in Common and an empty AccessDAO section: absent
// values read as 0 or empty, not as the constructor's defaults of 1 for linked tables and queries.
TEST_F(AccessSettings, ReadDefaultsAreZeroAndAMissingSectionFails) {
    MemorySerializer store;
    store.OpenSection(u"Common", 1);
    store.WriteString(u"DatabaseName", u"/data/a.mdb", 0);
    store.CloseSection();
    store.OpenSection(u"AccessDAO", 1);
    store.CloseSection();
    CTLAccessDatabaseConnectionInfo loaded;
    loaded.UnSerialize(&store);
    EXPECT_EQ(loaded.GetUseLinkedTables(), 0) << "read default differs from the constructor's 1";
    EXPECT_EQ(loaded.GetReadQueries(), 0);
    EXPECT_EQ(loaded.GetUseWorkGroups(), 0);
    EXPECT_EQ(loaded.GetSystemUserName(), u"");

    // Without the AccessDAO section, UnSerialize raises SerializerException rather than falling
    // back to defaults.
    store.DeleteSection(u"AccessDAO");
    CTLAccessDatabaseConnectionInfo missing;
    EXPECT_THROW(missing.UnSerialize(&store), SerializerException);
}

TEST_F(AccessSettings, DatabaseDescriptionRules) {
    CTLAccessDatabaseInfo database;
    EXPECT_EQ(database.GetBulkInsert(), 0);
    EXPECT_EQ(database.GetDBType(), DB_ACCESS);
    EXPECT_FALSE(database.GetIsEngineThreadSafe());
    EXPECT_EQ(database.GetHaveBidirectional(), 0);
    EXPECT_EQ(database.GetHaveTriggers(), 0);

    // Any name containing one of these symbols is reported as TYPEERR_GARBAGE_SYMBOL; "Shop"
    // contains none and is correct.
    database.SetGarbageSymbols(u"[]!'`");
    for (const char16_t* name : {u"Shop!", u"My[Db", u"x`"}) {
        database.SetName(name);
        EXPECT_EQ(database.GetCorrect(), TYPEERR_GARBAGE_SYMBOL) << CString(name).ToUtf8();
    }
    database.SetName(u"Shop");
    EXPECT_EQ(database.GetCorrect(), TYPEERR_NONE);

    // Bulk insert is set on both objects, yet after Configure it is 0.
    CTLAccessDatabaseInfo stored;
    stored.SetBulkInsert(1);
    database.SetBulkInsert(1);
    database.Configure(&stored, DB_ACCESS);
    EXPECT_EQ(database.GetBulkInsert(), 0) << "Configure leaves bulk insert off";

    CTLAccessDatabaseInfo other;
    // The database still equals a default-constructed one, so its name and garbage symbols play no
    // part in == and !=.
    EXPECT_TRUE(database == other);
    EXPECT_FALSE(database != other);
    // Clone(0) keeps the ID and the engine type.
    std::unique_ptr<CTLAccessDatabaseInfo> clone(database.Clone(0));
    EXPECT_EQ(clone->GetID(), database.GetID());
    EXPECT_EQ(clone->GetDBType(), DB_ACCESS);
}

TEST_F(AccessSettings, DatabaseSavedAndLoadedWithAccessTables) {
    CTLAccessDatabaseInfo database;
    database.SetName(u"Shop");
    database.SetGarbageSymbols(u"[]!'`");
    auto table = std::make_unique<CTLAccessTableInfo>();
    table->SetName(u"Orders");
    table->SetTableAttributes(2);
    auto field = std::make_unique<CTLAccessFieldInfo>();
    field->SetName(u"Id");
    table->AddField(std::move(field));
    database.AddTable(std::move(table));

    MemorySerializer store;
    store.OpenSection(u"Structure", 1);
    database.Serialize(&store);
    store.CloseSection();

    // The factory supplies the objects created during loading; the dynamic_cast below checks that
    // the table comes back as an Access table with an Access field.
    AccessTestFactory factory;
    CTLAccessDatabaseInfo loaded;
    store.OpenSection(u"Structure", 0);
    loaded.UnSerialize(&store, &factory);
    EXPECT_EQ(loaded.GetName(), u"Shop");
    EXPECT_EQ(loaded.GetGarbageSymbols(), u"[]!'`");
    EXPECT_EQ(loaded.GetBulkInsert(), 0);
    ASSERT_EQ(loaded.GetTableCount(), 1);
    auto* loadedTable = dynamic_cast<CTLAccessTableInfo*>(loaded.Tables[0].get());
    ASSERT_NE(loadedTable, nullptr);
    EXPECT_EQ(loadedTable->GetTableAttributes(), 2);
    ASSERT_EQ(loadedTable->Fields.size(), 1u);
    EXPECT_EQ(loadedTable->Fields[0]->GetDBType(), DB_ACCESS);
    EXPECT_EQ(loadedTable->Fields[0]->GetName(), u"Id");
    // Loaded objects get new IDs, so the loaded table's ID differs from the saved one's.
    EXPECT_NE(loadedTable->GetID(), database.Tables[0]->GetID()) << "IDs are never saved";
}

TEST_F(AccessSettings, TableAttributesSavedInTheirOwnSection) {
    CTLAccessTableInfo table;
    table.SetName(u"Orders");
    table.SetTableAttributes(0x20);
    std::unique_ptr<CTLAccessTableInfo> clone(table.Clone(0));
    EXPECT_EQ(clone->GetTableAttributes(), 0x20);
    // A table is not equal even to its own clone, which has the same name and attributes.
    EXPECT_FALSE(table == *clone) << "tables never compare equal";

    MemorySerializer store;
    store.OpenSection(u"Table1", 1);
    clone->Serialize(&store);
    // Serialize writes the AccessDAO section last, after the model's sections, and that section
    // holds only the attributes value.
    EXPECT_EQ(store.GetSectionNames()->back(), u"AccessDAO") << "after the model's sections";
    store.OpenSection(u"AccessDAO", 0);
    EXPECT_EQ(store.ReadInt(u"AccessDAOArrtibutes", -1), 0x20);
    EXPECT_EQ(store.GetValueNames()->size(), 1u);
    store.CloseSection();
    // Both the AccessDAO section and Table1 are closed before Table1 is reopened for reading.
    store.CloseSection();

    AccessTestFactory factory;
    CTLAccessTableInfo loaded;
    store.OpenSection(u"Table1", 0);
    loaded.UnSerialize(&store, &factory);
    EXPECT_EQ(loaded.GetTableAttributes(), 0x20);
    EXPECT_EQ(loaded.GetName(), u"Orders");

    store.OpenSection(u"AccessDAO", 0);
    store.DeleteValue(u"AccessDAOArrtibutes");
    store.CloseSection();
    CTLAccessTableInfo defaulted;
    // The 7 set beforehand is overwritten: a missing attributes value reads as 0, not as the
    // object's current value.
    defaulted.SetTableAttributes(7);
    defaulted.UnSerialize(&store, &factory);
    EXPECT_EQ(defaulted.GetTableAttributes(), 0) << "a missing value reads as 0";

    // With the AccessDAO section gone, loading a table fails with SerializerException.
    store.DeleteSection(u"AccessDAO");
    CTLAccessTableInfo missing;
    EXPECT_THROW(missing.UnSerialize(&store, &factory), SerializerException);
}

} // namespace
