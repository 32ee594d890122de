// The catalog's structure changes through the facade, on copies of real
// Access files: each change shows in a catalog read afterwards and leaves
// a consistent file; each refusal is the documented AdoError case and
// changes nothing.
// Relies on: the facade (jet/ado), the write helpers of the engine's tests,
// GoogleTest.
#include "CheckClean.h"
#include "WriteScratch.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"
#include "ado/AdoError.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace jet::testing;
using jet::ado::AdoError;
using jet::ado::Catalog;
using jet::ado::Connection;
using jet::ado::ErrorCode;

// Every test here starts from this fixture. Its Table1 holds the PrimaryKey, Table2Table1 and
// Table3Table1 keys, and Table2Table1 references Table2's id, as the keys test in the facade tests
// reads them.
constexpr const char* kRelations = "jackcess/V2003/indexTestV2003.mdb";

// This text has no Mode=Read, unlike aceText in the facade tests, so the connection may write the
// scratch copy it opens.
std::string jetText(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

// Returns a sorted copy, so name lists compare equal whatever order the catalog gives them in.
std::vector<std::string> names(const std::vector<std::string>& all) {
    std::vector<std::string> out = all;
    std::sort(out.begin(), out.end());
    return out;
}

// Each call builds a fresh Catalog, so the result shows the file after every change made so far.
// Only entries typed "TABLE" are kept, which leaves system tables, views and links out of the
// comparison.
std::vector<std::string> tableNames(Connection& conn) {
    std::vector<std::string> out;
    const Catalog catalog(conn);
    for (const jet::ado::CatalogTable& t : catalog.tables())
        if (t.type == "TABLE") out.push_back(t.name);
    return names(out);
}

// Sets only name, type and autoIncrement. Every other field keeps its CatalogColumn default, which
// the required-column case overrides by clearing nullable afterwards.
jet::ado::CatalogColumn alterColumn(const std::string& name, int type, bool autoIncrement = false) {
    jet::ado::CatalogColumn c;
    c.name = name;
    c.type = type;
    c.autoIncrement = autoIncrement;
    return c;
}

TEST(AdoCatalogAlter, ChangesShowInTheNextCatalog) {
    REQUIRE_FIXTURES();
    // Changes go to a scratch copy, so the shared fixture itself is never written.
    Scratch scratch("jet-ado-alter");
    const std::string path = scratch.copy(kRelations);
    {
        Connection conn;
        conn.open(jetText(path));
        // The relationship is dropped first. Table2's primary key and its id index, which that
        // relationship references, are dropped only after it is gone.
        Catalog::dropKey(conn, "Table1", "Table2Table1");
        // Builds a new Catalog on each call and returns a copy of the table, because the catalog
        // dies when the lambda returns. An unknown name yields an empty CatalogTable, so the size
        // checks fail instead of dereferencing null.
        const auto table = [&](const std::string& name) {
            const Catalog catalog(conn);
            const jet::ado::CatalogTable* t = catalog.table(name);
            return t ? *t : jet::ado::CatalogTable{};
        };
        ASSERT_EQ(table("Table1").keys.size(), 2u) << "the primary key and Table3Table1";
        Catalog::dropKey(conn, "Table2", "PrimaryKey");
        Catalog::dropIndex(conn, "Table2", "id");
        EXPECT_TRUE(table("Table2").indexes.empty());
        // Unlike otherfk2 in the refusal cases, "data" is used by no relationship, so dropping it
        // leaves four columns.
        Catalog::dropColumn(conn, "Table1", "data");
        EXPECT_EQ(table("Table1").columns.size(), 4u);
        jet::ado::CatalogColumn added;
        added.name = "added";
        added.type = 202;
        added.definedSize = 30;
        // The default is given as text with its quotes, and the read back below expects those
        // quotes verbatim.
        added.defaultValue = jet::ado::Variant::fromText(u"\"x\"");
        added.allowZeroLength = true;
        Catalog::appendColumn(conn, "Table1", added);
        const jet::ado::CatalogTable withAdded = table("Table1");
        ASSERT_EQ(withAdded.columns.size(), 5u);
        const jet::ado::CatalogColumn& last = withAdded.columns.back();
        EXPECT_EQ(last.name, "added");
        EXPECT_EQ(last.type, 202);
        EXPECT_EQ(last.definedSize, 30);
        EXPECT_EQ(last.defaultValue.toString(), "\"x\"");
        // nullable was left at its default, and the column must read back as nullable.
        EXPECT_TRUE(last.nullable);
        EXPECT_TRUE(last.allowZeroLength);
        Catalog::renameTable(conn, "Table2", "Second");
        Catalog::dropTable(conn, "Table3");
        EXPECT_EQ(tableNames(conn), (std::vector<std::string>{"Second", "Table1"}));
        // The connection is closed before expectClean checks the finished file.
        conn.close();
    }
    expectClean(path);
}

TEST(AdoCatalogAlter, RefusalsAreTheirCasesAndChangeNothing) {
    REQUIRE_FIXTURES();
    // Each case holds a call that must throw, the code it must carry, and a label for failure
    // messages.
    const struct {
        std::function<void(Connection&)> call;
        ErrorCode code;
        const char* why;
    } cases[] = {
        {[](Connection& c) { Catalog::dropTable(c, "Nothing"); }, ErrorCode::UnknownTable, "no such table"},
        {[](Connection& c) { Catalog::renameTable(c, "Nothing", "X"); }, ErrorCode::UnknownTable,
         "no such table to rename"},
        {[](Connection& c) { Catalog::dropIndex(c, "Table1", "Nothing"); }, ErrorCode::UnknownObject,
         "no such index"},
        {[](Connection& c) { Catalog::dropKey(c, "Table2", "Table2Table1"); }, ErrorCode::UnknownObject,
         "a relationship is a key of its referencing table only"},
        {[](Connection& c) { Catalog::dropColumn(c, "Table1", "Nothing"); }, ErrorCode::UnknownObject,
         "no such column"},
        {[](Connection& c) { Catalog::dropIndex(c, "Table1", "Table2Table1"); }, ErrorCode::StructureRefused,
         "an index a relationship keeps"},
        {[](Connection& c) { Catalog::dropColumn(c, "Table1", "otherfk2"); }, ErrorCode::StructureRefused,
         "a column a relationship uses"},
        {[](Connection& c) { Catalog::renameTable(c, "Table1", "Table2"); }, ErrorCode::StructureRefused,
         "a name in use"},
        {[](Connection& c) { Catalog::dropTable(c, "MSysObjects"); }, ErrorCode::StructureRefused,
         "a system table"},
        {[](Connection& c) { Catalog::appendColumn(c, "Nothing", alterColumn("n", 3)); }, ErrorCode::UnknownTable,
         "a column for no table"},
        {[](Connection& c) { Catalog::appendColumn(c, "Table1", alterColumn("n", 20)); }, ErrorCode::InvalidColumn,
         "a type the file cannot hold"},
        {[](Connection& c) { Catalog::appendColumn(c, "Table1", alterColumn("data", 3)); },
         ErrorCode::StructureRefused, "a column name in use"},
        {[](Connection& c) { Catalog::appendColumn(c, "Table1", alterColumn("n", 3, true)); },
         ErrorCode::StructureRefused, "an autonumber comes with its table"},
        {[](Connection& c) { Catalog::appendColumn(c, "Table1", alterColumn("n", 129)); },
         ErrorCode::StructureRefused, "a fixed-length text comes with its table"},
        {[](Connection& c) {
             jet::ado::CatalogColumn required = alterColumn("n", 3);
             required.nullable = false;
             Catalog::appendColumn(c, "Table1", required);
         },
         ErrorCode::StructureRefused, "a required column in a table with rows"},
    };
    Scratch scratch("jet-ado-alter");
    const std::string path = scratch.copy(kRelations);
    // The bytes before any call are the reference for every case, since all the cases share one
    // copy.
    const jet::Bytes original = readFile(path);
    for (const auto& c : cases) {
        {
            // Each case opens its own connection and closes it before the byte comparison. Each
            // case therefore starts from the file the previous refusal had to leave untouched.
            Connection conn;
            conn.open(jetText(path));
            try {
                c.call(conn);
                ADD_FAILURE() << c.why << ": not refused";
            } catch (const AdoError& e) {
                EXPECT_EQ(e.code(), c.code) << c.why << ": " << e.what();
            }
            conn.close();
        }
        // Comparing the whole file byte for byte means a refusal may leave no partial write
        // behind.
        EXPECT_EQ(readFile(path), original) << c.why;
    }
    // This connection is never opened, so the change must be refused with ObjectClosed before any
    // table lookup.
    Connection closed;
    try {
        Catalog::dropTable(closed, "Table1");
        ADD_FAILURE() << "a closed connection";
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::ObjectClosed);
    }
}

} // namespace
