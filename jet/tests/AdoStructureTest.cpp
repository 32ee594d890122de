// The catalog facade's appending calls as the Access driver makes them: a
// table with its columns, indexes and keys, then an index and a key of an
// existing table, each read back through a new catalog; refusals come as
// the facade's error cases and change nothing.
// Relies on: jet/ado (Catalog, Connection, AdoError), CheckClean,
// WriteScratch, GoogleTest.
#include "ado/AdoCatalog.h"
#include "ado/AdoError.h"

#include "CheckClean.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace jet::ado;
using namespace jet::testing;

// Each test starts from an empty database file made by Catalog::create at a temporary path, then
// opens a Connection with the same connection string. The tests describe tables, indexes and keys
// as plain catalog structs, using two helpers. They append them through Catalog's static calls and
// read them back through a Catalog constructed anew on the connection. The connection is closed
// before the file is checked or re-read, so those readers see the written file. Refusals are
// checked as AdoError codes, and the file's bytes must be unchanged after them.
CatalogColumn catalogColumn(const std::string& name, int type, long size = 0) {
    CatalogColumn c;
    c.name = name;
    c.type = type;
    c.definedSize = size;
    return c;
}

// Moves the column list in; indexNulls defaults to 0, which the callers' nulls setting of 1 or 2
// is compared against.
CatalogIndex index(const std::string& name, std::vector<CatalogIndexColumn> columns, bool primary,
                   bool unique, int nulls = 0) {
    CatalogIndex ix;
    ix.name = name;
    ix.primaryKey = primary;
    ix.unique = unique;
    ix.indexNulls = nulls;
    ix.columns = std::move(columns);
    return ix;
}

class AdoStructure : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs in parallel processes from sharing one file.
        path_ = (std::filesystem::temp_directory_path() /
                 ("jet-adostruct-" + std::to_string(::getpid()) + ".accdb"))
                    .string();
        // Removes any leftover file first, so Catalog::create always starts from nothing.
        std::filesystem::remove(path_);
        Catalog::create(text());
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // The one connection string used both by create and by every open.
    std::string text() const { return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path_; }
    std::string path_;
};

TEST_F(AdoStructure, TablesIndexesAndKeysAppendedAsTheDriverBuildsThem) {
    Connection conn;
    conn.open(text());
    CatalogTable customers;
    customers.name = "Customers";
    CatalogColumn id = catalogColumn("CustomerID", 3);
    id.autoIncrement = true;
    CatalogColumn name = catalogColumn("Name", 202, 50);
    name.nullable = false;
    CatalogColumn country = catalogColumn("Country", 129, 2); // fixed-length text
    country.defaultValue = Variant::fromText(u"'NL'");
    CatalogColumn price = catalogColumn("Balance", 131);
    price.precision = 12;
    price.numericScale = 2;
    customers.columns = {id,
                         name,
                         country,
                         price,
                         catalogColumn("Notes", 203),
                         catalogColumn("Since", 7),
                         catalogColumn("Code", 202)};
    // ByName carries nulls 2 and a column sort order of 2; the loop at the end looks these up by
    // name.
    customers.indexes = {index("PrimaryKey", {{"CustomerID", 1}}, true, true, 1),
                         index("ByName", {{"Name", 2}}, false, false, 2)};
    // A key of type 1 names no related table and carries zero rules; its one column pair has an
    // empty related column.
    customers.keys = {CatalogKey{"PrimaryKey", 1, {}, 0, 0, {{"CustomerID", {}}}}};
    Catalog::appendTable(conn, customers);

    CatalogTable orders;
    orders.name = "Orders";
    orders.columns = {catalogColumn("OrderID", 3), catalogColumn("CustomerID", 3),
                      catalogColumn("Amount", 6)};
    orders.keys = {CatalogKey{"PK_Orders", 1, {}, 0, 0, {{"OrderID", {}}}},
                   CatalogKey{"FK_Orders_Customers", 2, "Customers", 1, 2, {{"CustomerID", "CustomerID"}}}};
    Catalog::appendTable(conn, orders);
    // Adds an index to a table that already exists, the second way the driver builds structure.
    Catalog::appendIndex(conn, "Orders", index("ByAmount", {{"Amount", 1}}, false, false));

    // A new Catalog reads what the file now holds, not what was passed in.
    const Catalog catalog(conn);
    const CatalogTable* c = catalog.table("Customers");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->columns.size(), 7u);
    EXPECT_TRUE(c->columns[0].autoIncrement);
    EXPECT_FALSE(c->columns[1].nullable);
    EXPECT_EQ(c->columns[1].definedSize, 50);
    EXPECT_EQ(c->columns[2].defaultValue.toString(), "'NL'");
    // Code was given no size (the helper's 0), and is read back as 255.
    EXPECT_EQ(c->columns[6].definedSize, 255) << "a text of no size holds 255 characters";
    EXPECT_EQ(c->columns[3].precision, 12);
    EXPECT_EQ(c->columns[3].numericScale, 2);
    const CatalogTable* o = catalog.table("Orders");
    ASSERT_NE(o, nullptr);
    // Keys and indexes are found by name and type, so no read-back order is assumed.
    bool primary = false, foreign = false, byAmount = false;
    for (const CatalogKey& k : o->keys) {
        primary = primary || (k.type == 1 && k.name == "PK_Orders");
        if (k.type == 2) {
            foreign = true;
            EXPECT_EQ(k.name, "FK_Orders_Customers");
            EXPECT_EQ(k.relatedTable, "Customers");
            EXPECT_EQ(k.updateRule, 1);
            EXPECT_EQ(k.deleteRule, 2);
        }
    }
    for (const CatalogIndex& ix : o->indexes)
        byAmount = byAmount || ix.name == "ByAmount";
    EXPECT_TRUE(primary);
    EXPECT_TRUE(foreign);
    EXPECT_TRUE(byAmount);
    for (const CatalogIndex& ix : c->indexes)
        if (ix.name == "ByName") {
            EXPECT_EQ(ix.indexNulls, 2);
            EXPECT_EQ(ix.columns.at(0).sortOrder, 2);
        }
    // Closed first, because expectClean opens the file itself.
    conn.close();
    expectClean(path_);
}

TEST_F(AdoStructure, RefusalsAreTheFacadesCasesAndChangeNothing) {
    Connection conn;
    conn.open(text());
    CatalogTable t;
    t.name = "Things";
    t.columns = {catalogColumn("ID", 3), catalogColumn("Label", 202, 20)};
    t.indexes = {index("PrimaryKey", {{"ID", 1}}, true, true, 1)};
    Catalog::appendTable(conn, t);
    // Closing and reading the bytes gives the baseline that every refusal must leave untouched.
    conn.close();
    const auto before = readFile(path_);
    conn.open(text());
    // Only AdoError is caught; a call that returns normally is itself a failure.
    const auto expectCode = [&](ErrorCode code, const std::function<void()>& call, const char* why) {
        SCOPED_TRACE(why);
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), code) << e.what();
        }
    };
    expectCode(
        ErrorCode::StructureRefused, [&] { Catalog::appendTable(conn, t); }, "the name is taken");
    // A copy under a new name, so that the only fault left is the column type and a taken name
    // cannot be reported instead.
    CatalogTable badType = t;
    badType.name = "Other";
    badType.columns[1].type = 136; // a chapter: no Access type
    expectCode(
        ErrorCode::InvalidColumn, [&] { Catalog::appendTable(conn, badType); }, "unknown type code");
    expectCode(
        ErrorCode::UnknownTable,
        [&] {
            Catalog::appendIndex(conn, "Nowhere", index("X", {{"ID", 1}}, false, false));
        },
        "no table");
    expectCode(
        ErrorCode::StructureRefused,
        [&] {
            Catalog::appendIndex(conn, "Things", index("X", {{"Missing", 1}}, false, false));
        },
        "no such column");
    expectCode(
        ErrorCode::StructureRefused,
        [&] {
            // The same key passes every other check with update rule 0; rule 3 is what is refused.
            Catalog::appendKey(conn, "Things", CatalogKey{"K", 2, "Things", 3, 0, {{"ID", "ID"}}});
        },
        "set-default rule");
    conn.close();
    // Byte-equal files show that none of the refused calls wrote anything.
    EXPECT_EQ(readFile(path_), before);
}

} // namespace
