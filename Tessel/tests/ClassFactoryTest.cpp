// The class factory: every creator over an engine with a driver and kinds
// without one, null arguments, and openings that throw.
#include "FakeDriver.h"

#include "CTesselClassFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using fake::FakeEntry;
using fake::FaultMode;
using fake::Installed;
using fake::State;
using testengine::DB_TEST;

namespace {

// Each test starts and ends with a reset of the fake's shared State, so a fault or live count left
// by one test cannot reach the next. The entry is handed to Installed under DB_TEST, and a test
// may change the entry afterwards (see HasField below).
class ClassFactory : public ::testing::Test {
protected:
    void SetUp() override { State().Reset(); }
    void TearDown() override { State().Reset(); }
    // Members are built in declaration order, so entry exists before installed takes it; swapping
    // these two lines would hand Installed an unconstructed entry.
    FakeEntry entry{DB_TEST};
    Installed installed{DB_TEST, entry};
};

// Deletes whatever a creator returned, whatever its type.
template <typename T> bool MadeAndDelete(T* object) {
    // Ownership is taken at once, so the object is freed however the caller goes on; a null result
    // is fine, since deleting an empty unique_ptr does nothing.
    std::unique_ptr<T> owned(object);
    return owned != nullptr;
}

} // namespace

// A connection, set and table are built for DB_TEST first, because the TableSet, Table, Field and
// Recordset creators need a parent. With a null parent they give null for any kind (next test), so
// a kind check made without real parents would prove nothing.
TEST_F(ClassFactory, EveryCreatorServesOnlyKindsWithADriver) {
    fake::FakeSettings settings(DB_TEST);
    auto connection =
        std::unique_ptr<CTLDatabaseConnection>(g_ClassFactory.CreateDatabaseConnection(&settings));
    ASSERT_TRUE(connection);
    auto set = std::unique_ptr<CTLTableSet>(g_ClassFactory.CreateTableSet(connection.get(), DB_TEST));
    ASSERT_TRUE(set);
    auto table = std::unique_ptr<CTLTable>(g_ClassFactory.CreateTable(u"Customers", set.get(), DB_TEST));
    ASSERT_TRUE(table);
    testengine::CTestQueryInfo description;

    using Creator = std::function<bool(DBTypes)>;
    // Each creator is wrapped in a lambda that takes only the kind, so one loop can try them all.
    // The capturing lambdas use the parents built above, which live until the end of the test.
    const std::pair<const char*, Creator> creators[] = {
        {"DatabaseConnectionInfo",
         [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateDatabaseConnectionInfo(k)); }},
        {"DatabaseInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateDatabaseInfo(k)); }},
        {"TableInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateTableInfo(k)); }},
        {"QueryInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateQueryInfo(k)); }},
        {"FieldInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateFieldInfo(k)); }},
        {"IndexInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateIndexInfo(k)); }},
        {"ForeignKeyInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateForeignKeyInfo(k)); }},
        {"FilterInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateFilterInfo(k)); }},
        {"FilterItemInfo", [](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateFilterItemInfo(k)); }},
        {"DatabaseConnection",
         [](DBTypes k) {
             // The settings are built per call from the kind under test, because
             // CreateDatabaseConnection takes its kind from the settings and has no kind
             // parameter.
             fake::FakeSettings s(k);
             return MadeAndDelete(g_ClassFactory.CreateDatabaseConnection(&s));
         }},
        {"TableSet",
         [&](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateTableSet(connection.get(), k)); }},
        {"Table", [&](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateTable(u"T", set.get(), k)); }},
        {"Field",
         [&](DBTypes k) { return MadeAndDelete(g_ClassFactory.CreateField(u"id", table.get(), k)); }},
        {"Recordset",
         [&](DBTypes k) {
             // The recordset is asked for with no filter, zeros and an empty order, so only the
             // kind decides whether it is made.
             return MadeAndDelete(
                 g_ClassFactory.CreateRecordset(table.get(), k, nullptr, 0, 0, 0, CString()));
         }},
        {"Function", [](DBTypes k) { return MadeAndDelete(CTesselClassFactory::CreateFunction(u"f", k)); }},
        {"Query",
         [&](DBTypes k) { return MadeAndDelete(CTesselClassFactory::CreateQuery(&description, k)); }},
    };
    // Each object made is deleted by MadeAndDelete, so the live count must come back to this
    // value; a creator that built something for a refused kind and leaked it would change it.
    const int liveBefore = State().live;
    for (const auto& [name, create] : creators) {
        EXPECT_TRUE(create(DB_TEST)) << name << " for the fake's kind";
        // Every other kind must give null from every creator; only DB_TEST is expected to succeed.
        for (int kind : {1, 5, 23})
            EXPECT_FALSE(create(static_cast<DBTypes>(kind))) << name << " for kind " << kind;
    }
    EXPECT_EQ(State().live, liveBefore) << "every object made was deleted";
    // CreateQuerySet gives null even for DB_TEST with a valid connection, so it stays out of the
    // list, where DB_TEST must succeed.
    EXPECT_EQ(g_ClassFactory.CreateQuerySet(connection.get(), DB_TEST), nullptr);
}

// A null parent or null settings must be caught before any object is constructed, so the live
// count is unchanged afterwards.
TEST_F(ClassFactory, NullArgumentsGiveNullWithoutConstructing) {
    const int liveBefore = State().live;
    EXPECT_EQ(g_ClassFactory.CreateDatabaseConnection(nullptr), nullptr);
    EXPECT_EQ(g_ClassFactory.CreateTableSet(nullptr, DB_TEST), nullptr);
    EXPECT_EQ(g_ClassFactory.CreateTable(u"T", nullptr, DB_TEST), nullptr);
    EXPECT_EQ(g_ClassFactory.CreateField(u"id", nullptr, DB_TEST), nullptr);
    EXPECT_EQ(g_ClassFactory.CreateRecordset(nullptr, DB_TEST, nullptr, 0, 0, 0, CString()), nullptr);
    EXPECT_EQ(CTesselClassFactory::CreateQuery(nullptr, DB_TEST), nullptr);
    EXPECT_EQ(State().live, liveBefore);
}

TEST_F(ClassFactory, ObjectsAreBoundToWhatTheyWereMadeFrom) {
    fake::FakeSettings settings(DB_TEST);
    settings.SetDatabaseName(u"shop");
    auto connection =
        std::unique_ptr<CTLDatabaseConnection>(g_ClassFactory.CreateDatabaseConnection(&settings));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->GetDatabaseConnectionInfo()->GetDatabaseName(), u"shop");
    auto set = std::unique_ptr<CTLTableSet>(g_ClassFactory.CreateTableSet(connection.get(), DB_TEST));
    EXPECT_EQ(set->GetDatabaseConnection(), connection.get());
    auto table = std::unique_ptr<CTLTable>(g_ClassFactory.CreateTable(u"Customers", set.get(), DB_TEST));
    EXPECT_EQ(table->GetTableName(), u"Customers");
    EXPECT_EQ(table->GetTableSet(), set.get());
    auto field = std::unique_ptr<CTLField>(g_ClassFactory.CreateField(u"id", table.get(), DB_TEST));
    EXPECT_EQ(field->GetFieldName(), u"id");

    testengine::CTestFilterInfo filter;
    auto recordset = std::unique_ptr<CTLRecordset>(
        g_ClassFactory.CreateRecordset(table.get(), DB_TEST, &filter, 1, 1000, 500, u"id DESC"));
    ASSERT_TRUE(recordset);
    // The fake records what the driver received when it opened the last recordset: the filter
    // pointer passes through as given, 1000 arrives as the offset, 500 as the count, and the order
    // text is unchanged.
    const fake::RecordsetCall call = State().LastRecordsetCall();
    EXPECT_EQ(call.filter, &filter);
    EXPECT_EQ(call.offset, 1000);
    EXPECT_EQ(call.count, 500);
    EXPECT_EQ(call.orderBy, u"id DESC");
    // The page size is 100 and the apply flag 0, although none of the arguments passed is 100.
    EXPECT_EQ(recordset->PageSize, 100);
    EXPECT_EQ(recordset->ApplyFlag, 0);

    auto function =
        std::unique_ptr<CTLFunction>(CTesselClassFactory::CreateFunction(u"CREATE FUNCTION f()", DB_TEST));
    EXPECT_EQ(function->Text, u"CREATE FUNCTION f()");

    testengine::CTestQueryInfo description;
    description.SetName(u"v_orders");
    auto query = std::unique_ptr<CTLQuery>(CTesselClassFactory::CreateQuery(&description, DB_TEST));
    // The description is renamed only after the query exists, so a query that still pointed at it
    // would report the new name.
    description.SetName(u"changed later");
    EXPECT_EQ(query->GetQueryInfo()->GetName(), u"v_orders") << "the query keeps its own copy";

    // An engine without a field class gives no field.
    entry.HasField = false;
    // The flag is changed on an entry that is already installed, so the factory must consult the
    // entry at each call for this to give null.
    EXPECT_EQ(g_ClassFactory.CreateField(u"id", table.get(), DB_TEST), nullptr);
}

// For each creator two faults are tried in turn. A driver exception must reach the caller as the
// same FakeException, with number 17 and its message intact. Any other exception must come through
// as std::runtime_error. In both cases the live count must be unchanged.
TEST_F(ClassFactory, AThrowingOpeningArrivesUnchangedAndLeavesNoObject) {
    fake::FakeSettings settings(DB_TEST);
    auto connection =
        std::unique_ptr<CTLDatabaseConnection>(g_ClassFactory.CreateDatabaseConnection(&settings));
    auto set = std::unique_ptr<CTLTableSet>(g_ClassFactory.CreateTableSet(connection.get(), DB_TEST));
    auto table = std::unique_ptr<CTLTable>(g_ClassFactory.CreateTable(u"T", set.get(), DB_TEST));
    testengine::CTestQueryInfo description;

    using Creator = std::function<void()>;
    // Each lambda deletes what it gets, so a creator that fails to throw leaves nothing behind and
    // is reported by ADD_FAILURE.
    const std::pair<const char*, Creator> creators[] = {
        {"Connection", [&] { delete g_ClassFactory.CreateDatabaseConnection(&settings); }},
        {"TableSet", [&] { delete g_ClassFactory.CreateTableSet(connection.get(), DB_TEST); }},
        {"Table", [&] { delete g_ClassFactory.CreateTable(u"T", set.get(), DB_TEST); }},
        {"Field", [&] { delete g_ClassFactory.CreateField(u"id", table.get(), DB_TEST); }},
        {"Recordset",
         [&] { delete g_ClassFactory.CreateRecordset(table.get(), DB_TEST, nullptr, 0, 0, 0, u""); }},
        {"Function", [&] { delete CTesselClassFactory::CreateFunction(u"f", DB_TEST); }},
        {"Query", [&] { delete CTesselClassFactory::CreateQuery(&description, DB_TEST); }},
    };
    const int liveBefore = State().live;
    for (const auto& [name, create] : creators) {
        // The fault is named with the same text as the list entry, so each round arms the opening
        // of just the object under test.
        State().SetFault(name, FaultMode::DriverException, 17, u"disk on fire");
        try {
            create();
            ADD_FAILURE() << name << ": nothing thrown";
        } catch (fake::FakeException& e) {
            EXPECT_EQ(e.GetErrNumber(), 17) << name;
            EXPECT_EQ(e.GetErrMessage(), u"disk on fire") << name;
        }
        // The object was constructed before its opening threw, so an unchanged count means the
        // factory deleted it before letting the exception through.
        EXPECT_EQ(State().live, liveBefore) << name << ": the half-made object is deleted";

        State().SetFault(name, FaultMode::OtherException);
        EXPECT_THROW(create(), std::runtime_error) << name;
        EXPECT_EQ(State().live, liveBefore) << name;
    }
}

// Parents from minimaldriver are not objects of the fake engine. Passing them must make the driver
// throw FakeException, not make the factory return null. Nothing may stay alive afterwards.
TEST_F(ClassFactory, AnObjectOfAnotherEngineIsRefusedByTheDriver) {
    minimaldriver::Connection foreignConnection;
    minimaldriver::TableSet foreignSet;
    minimaldriver::Table foreignTable;
    const int liveBefore = State().live;
    // The delete inside EXPECT_THROW frees the result if nothing is thrown, so a failing case does
    // not also leak.
    EXPECT_THROW(delete g_ClassFactory.CreateTableSet(&foreignConnection, DB_TEST), fake::FakeException);
    EXPECT_THROW(delete g_ClassFactory.CreateTable(u"T", &foreignSet, DB_TEST), fake::FakeException);
    EXPECT_THROW(delete g_ClassFactory.CreateField(u"id", &foreignTable, DB_TEST), fake::FakeException);
    EXPECT_THROW(delete g_ClassFactory.CreateRecordset(&foreignTable, DB_TEST, nullptr, 0, 0, 0, u""),
                 fake::FakeException);
    EXPECT_EQ(State().live, liveBefore);
}
