// Tests of building the driver's descriptions into the engine's catalog:
// the facade's form of a built definition reads back as the same definition
// (every table of several sample files).
#include "AccessCatalog.h"
#include "AccessFiles.h"
#include "TesselAccess.h"

#include <gtest/gtest.h>

namespace {

using accessfiles::Fixture;

// Column properties are compared one by one. Nullable and Increment are optional, and an absent
// value counts as its default (nullable true, increment 1). So a definition that left them unset
// matches one where building filled them in: absent Nullable on one side and true on the other
// compare equal.
bool SameColumn(const AccessColumnDefinition& a, const AccessColumnDefinition& b) {
    return a.Name == b.Name && a.Type == b.Type && a.DefinedSize == b.DefinedSize &&
           a.NumericScale == b.NumericScale && a.Autoincrement == b.Autoincrement && a.Default == b.Default &&
           a.Nullable.value_or(true) == b.Nullable.value_or(true) &&
           a.Increment.value_or(1) == b.Increment.value_or(1) && a.AllowZeroLength == b.AllowZeroLength;
}

// Compares name, columns, indexes and keys position by position, so the order of each list matters
// as well as its contents. Every failure message starts with `where`, which names the file and
// table.
void ExpectSameDefinition(const AccessTableDefinition& a, const AccessTableDefinition& b,
                          const std::string& where) {
    EXPECT_EQ(a.Name, b.Name) << where;
    // The counts are asserted before each loop so the indexed reads stay in range. A failed ASSERT
    // returns from this helper only, and the calling test goes on with its next table.
    ASSERT_EQ(a.Columns.size(), b.Columns.size()) << where;
    for (size_t i = 0; i < a.Columns.size(); ++i)
        EXPECT_TRUE(SameColumn(a.Columns[i], b.Columns[i]))
            << where << " column " << a.Columns[i].Name.ToUtf8();
    ASSERT_EQ(a.Indexes.size(), b.Indexes.size()) << where;
    for (size_t i = 0; i < a.Indexes.size(); ++i) {
        // An index is compared on name, primary, unique, null handling and foreign-key mark, then
        // column by column with the sort order.
        const AccessIndexDefinition &x = a.Indexes[i], &y = b.Indexes[i];
        EXPECT_TRUE(x.Name == y.Name && x.PrimaryKey == y.PrimaryKey && x.Unique == y.Unique &&
                    x.IndexNulls == y.IndexNulls && x.ForeignKey == y.ForeignKey)
            << where << " index " << x.Name.ToUtf8();
        ASSERT_EQ(x.Columns.size(), y.Columns.size()) << where;
        for (size_t c = 0; c < x.Columns.size(); ++c)
            EXPECT_TRUE(x.Columns[c].Name == y.Columns[c].Name &&
                        x.Columns[c].SortOrder == y.Columns[c].SortOrder)
                << where << " index " << x.Name.ToUtf8();
    }
    ASSERT_EQ(a.Keys.size(), b.Keys.size()) << where;
    for (size_t i = 0; i < a.Keys.size(); ++i) {
        // A key is compared on name, type, related table and both rules, then column by column
        // with each related column.
        const AccessKeyDefinition &x = a.Keys[i], &y = b.Keys[i];
        EXPECT_TRUE(x.Name == y.Name && x.Type == y.Type && x.RelatedTable == y.RelatedTable &&
                    x.UpdateRule == y.UpdateRule && x.DeleteRule == y.DeleteRule)
            << where << " key " << x.Name.ToUtf8();
        ASSERT_EQ(x.Columns.size(), y.Columns.size()) << where;
        for (size_t c = 0; c < x.Columns.size(); ++c)
            EXPECT_TRUE(x.Columns[c].Name == y.Columns[c].Name &&
                        x.Columns[c].RelatedColumn == y.Columns[c].RelatedColumn)
                << where << " key " << x.Name.ToUtf8();
    }
}

// Round trip: each catalog table is read into a definition, built back into a catalog table, read
// again, and that second reading must equal the first.
TEST(AccessCatalogBuild, FacadeFormReadsBackAsTheDefinition) {
    // Counts compared tables across all files, so a run with every sample absent is skipped
    // instead of passing with nothing checked.
    int tables = 0;
    for (const char* relative :
         {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb",
          "jackcess/V2003/indexTestV2003.mdb", "jackcess/V2003/testIndexPropertiesV2003.mdb",
          "jackcess/V2003/compIndexTestV2003.mdb"}) {
        const std::string file = Fixture(relative);
        // Each absent sample is passed over on its own; the others still run.
        if (!std::filesystem::exists(file)) continue;
        jet::ado::Connection connection;
        connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + file + "\";Mode=Read");
        const jet::ado::Catalog catalog(connection);
        for (const jet::ado::CatalogTable& table : catalog.tables()) {
            // Only catalog entries of type "TABLE" are compared.
            if (table.type != "TABLE") continue;
            const AccessTableDefinition definition = accesscatalog::ReadTableDefinition(table);
            const jet::ado::CatalogTable built = accesscatalog::BuildCatalogTable(definition);
            EXPECT_EQ(built.type, "TABLE");
            ExpectSameDefinition(accesscatalog::ReadTableDefinition(built), definition,
                                 std::string(relative) + " " + table.name);
            ++tables;
        }
    }
    // Reached after the loop, so the skip happens only when no file supplied a table.
    if (tables == 0) GTEST_SKIP() << "no sample files";
}

// The indexes behind relationships are built marked, so that the catalog
// leaves them to the keys that make them; the table's own indexes are not.
TEST(AccessCatalogBuild, IndexesBehindRelationshipsAreLeftToTheirKeys) {
    const std::string file = Fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(file);
    jet::ado::Connection connection;
    connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + file + "\";Mode=Read");
    const jet::ado::Catalog catalog(connection);
    // Indexes are counted by kind, and both counts must be positive at the end, so the sample must
    // hold indexes of both kinds.
    int behindKeys = 0, own = 0;
    for (const jet::ado::CatalogTable& table : catalog.tables()) {
        if (table.type != "TABLE") continue;
        // The chain goes from the catalog table to a definition, then a driver description, then
        // back to a definition. That result must keep each index's foreign-key mark at the
        // catalog's position.
        auto description = accesscatalog::ReadTableDescription(accesscatalog::ReadTableDefinition(table));
        const AccessTableDefinition built = accesscatalog::BuildTableDefinition(*description);
        // Same count and order as the catalog's indexes, so `i` addresses the matching pair in
        // both.
        ASSERT_EQ(built.Indexes.size(), table.indexes.size()) << table.name;
        for (size_t i = 0; i < table.indexes.size(); ++i) {
            EXPECT_EQ(built.Indexes[i].ForeignKey, table.indexes[i].foreignKey) << table.name;
            (table.indexes[i].foreignKey ? behindKeys : own) += 1;
        }
    }
    EXPECT_GT(behindKeys, 0);
    EXPECT_GT(own, 0);
    // A column without the optional properties takes the catalog's defaults.
    AccessColumnDefinition bare;
    bare.Name = u"Bare";
    bare.Type = ACCESS_TYPE_INTEGER;
    // Only name and type are set, so every optional property falls to the catalog's defaults.
    const jet::ado::CatalogColumn column = accesscatalog::BuildCatalogColumn(bare);
    EXPECT_TRUE(column.nullable);
    EXPECT_EQ(column.increment, 1);
    EXPECT_TRUE(column.defaultValue.isNull());
}

} // namespace
