// Tests of reading real Access files into the driver's descriptions and of
// building them again: the column types of the sample files with their
// sizes, nullability, zero-length, defaults and auto-numbering; indexes
// (primary, unique, ignore nulls, descending) and foreign keys with their
// rules; every table of several files read, built into definitions and read
// back equal; and the facade's failures as the driver's exception.
//
// The engine cannot create tables yet, so "built" here means the definitions
// that will be appended to a new table; reading those back goes through the
// same reading code as a catalog table. Relies on the sample files under
// TESSEL_FIXTURES_DIR, read in place (never written); skipped when absent.
#include "AccessCatalog.h"
#include "AccessFiles.h"
#include "AccessTestFactory.h"
#include "PropertiesSample.h"
#include "TesselAccess.h"
#include "TesselAccessTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using accessfiles::Fixture;

namespace {

// Expands to an if that calls GTEST_SKIP, which returns from the current function. It skips a test
// only when used directly in the test body.
#define REQUIRE_FIXTURE(path)                                                                                \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture not found: " << (path)

// The tables of a file as a database description, linked.
std::unique_ptr<CTLAccessDatabaseInfo> ReadDatabase(const std::string& path) {
    jet::ado::Connection connection;
    connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path + ";");
    const jet::ado::Catalog catalog(connection);
    auto database = std::make_unique<CTLAccessDatabaseInfo>();
    database->SetGarbageSymbols(u"[]!'`");
    for (const jet::ado::CatalogTable& table : catalog.tables()) {
        if (table.type != "TABLE") continue;
        database->AddTable(accesscatalog::ReadTableDescription(accesscatalog::ReadTableDefinition(table)));
    }
    database->LinkAllFields();
    return database;
}

// Returns null when the table is missing, the field is missing, or the field is not an Access
// field. Callers assert on the result before using it.
CTLAccessFieldInfo* FieldOf(CTLDatabaseInfo& database, const char16_t* table, const char16_t* field) {
    CTLTableInfo* t = database.GetTableByName(table);
    return t ? dynamic_cast<CTLAccessFieldInfo*>(t->GetFieldByName(field)) : nullptr;
}

// A null default becomes the text "<null>", so the expected rows can hold every default as text.
// GetDefault is dereferenced without a check, so every field read must carry a default object.
CString DefaultText(CTLFieldInfo& field) {
    CTLVariant* value = field.GetDefault();
    return value->IsNull() ? CString(u"<null>") : CString(value->GetWideText());
}

// Unlike a comparison that fills in defaults, this one compares the optional Nullable and
// Increment exactly. An unset value and a set default differ here, which fits definitions built by
// the same code on both sides.
bool SameReadColumn(const AccessColumnDefinition& a, const AccessColumnDefinition& b) {
    return a.Name == b.Name && a.Type == b.Type && a.DefinedSize == b.DefinedSize &&
           a.NumericScale == b.NumericScale && a.Autoincrement == b.Autoincrement && a.Default == b.Default &&
           a.Nullable == b.Nullable && a.Increment == b.Increment && a.AllowZeroLength == b.AllowZeroLength;
}

// Each row lists a sample column's expected SQL type, length, nullability, zero-length flag,
// default text and auto-numbering. Length is 50 for the text columns, 18 for the decimal and 0 for
// the rest. Only the first file is required; rows of other absent files are skipped.
TEST(AccessCatalogRead, ColumnTypesOfTheSampleFiles) {
    const std::string v2003 = "jackcess/V2003/testV2003.mdb";
    REQUIRE_FIXTURE(Fixture(v2003));
    const struct {
        std::string file;
        const char16_t* table;
        const char16_t* field;
        const char16_t* type;
        int length;
        int nullable;
        int allowZeroLength;
        const char16_t* defaultText;
        int autoIncrement;
    } cases[] = {
        {v2003, u"Table1", u"A", u"TEXT", 50, 1, 0, u"<null>", 0},
        {v2003, u"Table1", u"C", u"SMALLINT", 0, 1, 0, u"0", 0}, // a byte column
        {v2003, u"Table1", u"D", u"SMALLINT", 0, 1, 0, u"0", 0},
        {v2003, u"Table1", u"E", u"INTEGER", 0, 1, 0, u"0", 0},
        {v2003, u"Table1", u"F", u"DOUBLE", 0, 1, 0, u"0", 0},
        {v2003, u"Table1", u"G", u"DATETIME", 0, 1, 0, u"<null>", 0},
        {v2003, u"Table1", u"H", u"CURRENCY", 0, 1, 0, u"0", 0},
        {v2003, u"Table1", u"I", u"BOOLEAN", 0, 1, 0, u"<null>", 0},
        {v2003, u"Table2", u"column1", u"TEXT", 50, 1, 1, u"<null>", 0},
        {v2003, u"Table3", u"a", u"INTEGER", 0, 1, 0, u"<null>", 1},
        {v2003, u"Table4", u"data", u"GUID", 0, 1, 0, u"GenGUID()", 0},
        {"mdb-reader/data/V2010/numeric.accdb", u"test", u"col2", u"DECIMAL", 18, 1, 0, u"<null>", 0},
        {"mdb-reader/data/V2010/numeric.accdb", u"test", u"col1", u"MEMO", 0, 1, 1, u"<null>", 0},
        {"mdb-reader/data/V2016/bigint.accdb", u"Table", u"Numeric", u"BIGINT", 0, 1, 0, u"0", 0},
        {"mdb-reader/data/V2016/withinsertedcol.accdb", u"Table1", u"col1", u"BOOLEAN", 0, 1, 0, u"0", 0},
    };
    // Each file is read once. operator[] creates an empty entry on first use, and the database is
    // read into it then.
    std::map<std::string, std::unique_ptr<CTLAccessDatabaseInfo>> files;
    for (const auto& c : cases) {
        if (!std::filesystem::exists(Fixture(c.file))) continue;
        auto& database = files[c.file];
        if (!database) database = ReadDatabase(Fixture(c.file));
        CTLAccessFieldInfo* field = FieldOf(*database, c.table, c.field);
        ASSERT_NE(field, nullptr) << c.file << " " << CString(c.field).ToUtf8();
        const std::string where = c.file + " " + CString(c.table).ToUtf8() + "." + CString(c.field).ToUtf8();
        // A row fails only on its own field, so one wrong column does not hide the checks of the
        // others.
        EXPECT_EQ(field->GetSQLType(), c.type) << where;
        EXPECT_EQ(field->GetSQLLength(), c.length) << where;
        EXPECT_EQ(field->GetNULLable(), c.nullable) << where;
        EXPECT_EQ(field->GetAllowZeroLength(), c.allowZeroLength) << where;
        EXPECT_EQ(DefaultText(*field), c.defaultText) << where;
        EXPECT_EQ(field->GetAutoIncrement(), c.autoIncrement) << where;
        // The source name must equal the requested field name, and the source type string must
        // equal the SQL type string.
        EXPECT_EQ(field->GetSrcName(), c.field);
        EXPECT_EQ(field->GetSrcTypeString(), field->GetSQLTypeString());
    }
    // The function-call default of a GUID column is built as the call.
    EXPECT_EQ(FieldOf(*files[v2003], u"Table4", u"data")->BuildColumnDefinition().Default,
              std::optional<CString>(u"GenGUID()"));
}

// A calculated column is read as its result type, marked calculated (a
// clone keeps the mark); the other columns are not. One sample of Access,
// one made by the engine with a calculated text column.
TEST(AccessCatalogRead, CalculatedColumnsMarked) {
    // The process id in the file name keeps concurrent runs apart. The file is removed before
    // writing and again at the end.
    const std::string made = (std::filesystem::temp_directory_path() /
                              ("tesselaccess-calculated-" + std::to_string(::getpid()) + ".accdb"))
                                 .string();
    std::filesystem::remove(made);
    jet::testing::writePropertiesSample(made);
    struct Case {
        std::string file;
        const char16_t* table;
        const char16_t* field;
        const char* type;
        int calculated;
    };
    const Case cases[] = {
        {made, u"Orders", u"Label", "TEXT", 1},
        {made, u"Orders", u"Orders", "TEXT", 0},
        {made, u"Orders", u"Amount", "INTEGER", 0},
        {Fixture("jackcess/V2019/extDateTestV2019.accdb"), u"Table1", u"DateNormalCalc", "DATETIME", 1},
        {Fixture("jackcess/V2019/extDateTestV2019.accdb"), u"Table1", u"DateNormal", "DATETIME", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.field).ToUtf8());
        // Only the sample file can be absent; the made file was just written.
        if (!std::filesystem::exists(c.file)) continue; // the samples are absent
        auto database = ReadDatabase(c.file);
        CTLAccessFieldInfo* field = FieldOf(*database, c.table, c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetSQLType().ToUtf8(), c.type);
        EXPECT_EQ(field->GetCalculated(), c.calculated);
        // Clone returns a pointer this test owns, held in a unique_ptr. The calculated mark must
        // survive the copy.
        std::unique_ptr<CTLAccessFieldInfo> copy(field->Clone(0));
        EXPECT_EQ(copy->GetCalculated(), c.calculated);
    }
    std::filesystem::remove(made);
}

// All three files are required. Each supplies a different case: keys, index properties and a
// descending index.
TEST(AccessCatalogRead, IndexesAndForeignKeys) {
    const std::string keys = Fixture("jackcess/V2003/indexTestV2003.mdb");
    const std::string properties = Fixture("jackcess/V2003/testIndexPropertiesV2003.mdb");
    const std::string descending = Fixture("jackcess/V2003/compIndexTestV2003.mdb");
    REQUIRE_FIXTURE(keys);
    REQUIRE_FIXTURE(properties);
    REQUIRE_FIXTURE(descending);

    auto database = ReadDatabase(keys);
    CTLTableInfo* table1 = database->GetTableByName(u"Table1");
    ASSERT_NE(table1, nullptr);
    auto* primary = dynamic_cast<CTLAccessIndexInfo*>(table1->GetIndexByName(u"PrimaryKey"));
    ASSERT_NE(primary, nullptr);
    // True flags read back as -1 here, while the ignore-nulls flag of the property file reads back
    // as 1. The expected numbers differ by flag.
    EXPECT_EQ(primary->GetPrimaryKey(), -1) << "catalog booleans are -1";
    EXPECT_EQ(primary->GetUnique(), -1);
    EXPECT_EQ(primary->GetIgnoreNulls(), 0);
    ASSERT_EQ(primary->Fields.size(), 1u);
    // The index column carries the table field's ID because of LinkAllFields.
    EXPECT_EQ(primary->Fields[0]->GetFieldID(), table1->GetFieldByName(u"id")->GetID()) << "linked";

    // Only the two relationships are foreign keys, found by their relationship names.
    ASSERT_EQ(table1->ForeignKeys.size(), 2u) << "the primary key is an index, not a foreign key";
    auto* cascadeDelete =
        dynamic_cast<CTLAccessForeignKeyInfo*>(table1->GetForeignKeyByName(u"Table2Table1"));
    auto* cascadeUpdate =
        dynamic_cast<CTLAccessForeignKeyInfo*>(table1->GetForeignKeyByName(u"Table3Table1"));
    ASSERT_TRUE(cascadeDelete && cascadeUpdate);
    EXPECT_EQ(cascadeDelete->GetActionDelete(), FOREIGN_CASCADE);
    EXPECT_EQ(cascadeDelete->GetActionUpdate(), FOREIGN_NONE);
    EXPECT_EQ(cascadeUpdate->GetActionUpdate(), FOREIGN_CASCADE);
    EXPECT_EQ(cascadeDelete->GetRefTableName(), u"Table2");
    // The referenced table ID equals Table2's, set by linking after all tables were added.
    EXPECT_EQ(cascadeDelete->GetRefTableID(), database->GetTableByName(u"Table2")->GetID());
    ASSERT_EQ(cascadeDelete->Fields.size(), 1u);
    EXPECT_EQ(cascadeDelete->Fields[0]->GetFieldName(), u"otherfk1");
    EXPECT_EQ(cascadeDelete->Fields[0]->GetRefFieldName(), u"id");
    EXPECT_EQ(cascadeDelete->GetCorrect(), TYPEERR_NONE);

    auto propertyFile = ReadDatabase(properties);
    auto* ignoreNulls = dynamic_cast<CTLAccessIndexInfo*>(
        propertyFile->GetTableByName(u"TableIgnoreNulls2")->GetIndexByName(u"DataIndex"));
    ASSERT_NE(ignoreNulls, nullptr);
    EXPECT_EQ(ignoreNulls->GetIgnoreNulls(), 1);
    EXPECT_EQ(ignoreNulls->GetUnique(), 0);
    EXPECT_EQ(ignoreNulls->Fields.size(), 2u);
    AccessTableDefinition built;
    // The definition starts empty, so the built index is Indexes[0].
    ASSERT_TRUE(ignoreNulls->ADOXBuildIndexInfo(built));
    EXPECT_EQ(built.Indexes[0].IndexNulls, ACCESS_NULLS_IGNORE);
    auto* unique = dynamic_cast<CTLAccessIndexInfo*>(
        propertyFile->GetTableByName(u"TableUnique2_temp")->GetIndexByName(u"DataIndex"));
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->GetUnique(), -1);
    EXPECT_EQ(unique->GetPrimaryKey(), 0);

    auto descendingFile = ReadDatabase(descending);
    CTLIndexInfo* agent = nullptr;
    // The index is looked up in every table, and the first table that has it wins.
    for (const auto& table : descendingFile->Tables)
        if (!agent) agent = table->GetIndexByName(u"CD_AGENTE");
    ASSERT_NE(agent, nullptr);
    auto* column = dynamic_cast<CTLAccessIndexFieldInfo*>(agent->Fields[0].get());
    ASSERT_NE(column, nullptr);
    // An order of 0 reads as descending, and it is built as ACCESS_SORT_DESCENDING with nulls
    // allowed.
    EXPECT_EQ(column->GetOrder(), 0) << "descending";
    AccessTableDefinition builtDescending;
    ASSERT_TRUE(dynamic_cast<CTLAccessIndexInfo*>(agent)->ADOXBuildIndexInfo(builtDescending));
    EXPECT_EQ(builtDescending.Indexes[0].Columns[0].SortOrder, ACCESS_SORT_DESCENDING);
    EXPECT_EQ(builtDescending.Indexes[0].IndexNulls, ACCESS_NULLS_ALLOW);
}

// Every table read, built into definitions, read from those again: the
// descriptions and the definitions built from them are the same.
TEST(AccessCatalogRead, TablesBuiltAndReadBackEqual) {
    const char* files[] = {
        "jackcess/V2003/testV2003.mdb",
        "jackcess/V2010/testV2010.accdb",
        "jackcess/V2003/indexTestV2003.mdb",
        "jackcess/V2010/indexTestV2010.accdb",
        "jackcess/V2003/testIndexPropertiesV2003.mdb",
        "jackcess/V2003/compIndexTestV2003.mdb",
        "mdb-reader/data/V2010/numeric.accdb",
        "mdb-reader/data/V2016/bigint.accdb",
        "mdb-reader/data/V2016/withinsertedcol.accdb",
    };
    int tables = 0;
    for (const char* file : files) {
        if (!std::filesystem::exists(Fixture(file))) continue;
        // Every table is built into a definition, described again into a second database, and
        // linked. The two databases are then compared table by table, and field, index and key by
        // position.
        auto original = ReadDatabase(Fixture(file));
        CTLAccessDatabaseInfo rebuilt;
        // The first definitions are kept so the second build of each table can be compared with
        // them by index `t`.
        std::vector<AccessTableDefinition> definitions;
        for (const auto& table : original->Tables) {
            definitions.push_back(
                accesscatalog::BuildTableDefinition(dynamic_cast<CTLAccessTableInfo&>(*table)));
            rebuilt.AddTable(accesscatalog::ReadTableDescription(definitions.back()));
        }
        rebuilt.LinkAllFields();
        // `tables` counts compared tables for the skip at the end.
        for (size_t t = 0; t < original->Tables.size(); ++t, ++tables) {
            CTLTableInfo& a = *original->Tables[t];
            CTLTableInfo& b = *rebuilt.Tables[t];
            const std::string where = std::string(file) + " " + a.GetName().ToUtf8();
            ASSERT_EQ(a.Fields.size(), b.Fields.size()) << where;
            ASSERT_EQ(a.Indexes.size(), b.Indexes.size()) << where;
            ASSERT_EQ(a.ForeignKeys.size(), b.ForeignKeys.size()) << where;
            for (size_t f = 0; f < a.Fields.size(); ++f) {
                auto& fa = dynamic_cast<CTLAccessFieldInfo&>(*a.Fields[f]);
                auto& fb = dynamic_cast<CTLAccessFieldInfo&>(*b.Fields[f]);
                EXPECT_TRUE(fa == fb) << where << "." << fa.GetName().ToUtf8();
                EXPECT_TRUE(SameReadColumn(fa.BuildColumnDefinition(), fb.BuildColumnDefinition()))
                    << where << "." << fa.GetName().ToUtf8();
                EXPECT_EQ(fa.GetAllowZeroLength(), fb.GetAllowZeroLength());
            }
            for (size_t i = 0; i < a.Indexes.size(); ++i) {
                EXPECT_TRUE(*a.Indexes[i] == *b.Indexes[i])
                    << where << " index " << a.Indexes[i]->GetName().ToUtf8();
                EXPECT_EQ(a.Indexes[i]->GetName(), b.Indexes[i]->GetName());
            }
            for (size_t k = 0; k < a.ForeignKeys.size(); ++k) {
                CTLForeignKeyInfo& ka = *a.ForeignKeys[k];
                CTLForeignKeyInfo& kb = *b.ForeignKeys[k];
                EXPECT_EQ(ka.GetName(), kb.GetName()) << where;
                EXPECT_EQ(ka.GetRefTableName(), kb.GetRefTableName()) << where;
                EXPECT_EQ(ka.GetActionUpdate(), kb.GetActionUpdate()) << where;
                EXPECT_EQ(ka.GetActionDelete(), kb.GetActionDelete()) << where;
                ASSERT_EQ(ka.Fields.size(), kb.Fields.size()) << where;
                for (size_t p = 0; p < ka.Fields.size(); ++p) {
                    EXPECT_EQ(ka.Fields[p]->GetFieldName(), kb.Fields[p]->GetFieldName());
                    EXPECT_EQ(ka.Fields[p]->GetRefFieldName(), kb.Fields[p]->GetRefFieldName());
                }
            }
            // Built twice, the definitions are the same.
            const AccessTableDefinition again =
                accesscatalog::BuildTableDefinition(dynamic_cast<CTLAccessTableInfo&>(b));
            ASSERT_EQ(again.Columns.size(), definitions[t].Columns.size());
            for (size_t c = 0; c < again.Columns.size(); ++c)
                EXPECT_TRUE(SameReadColumn(again.Columns[c], definitions[t].Columns[c])) << where;
            EXPECT_EQ(again.Keys.size(), definitions[t].Keys.size()) << where;
        }
    }
    if (tables == 0) GTEST_SKIP() << "no sample files";
}

TEST(AccessCatalogRead, FacadeFailuresBecomeTheDriversException) {
    tesselaccess_testing::ForgetLanguageFolder();
    // The driver must initialise before RunEngineCall is used.
    ASSERT_TRUE(TLAccessInit(CString()));
    try {
        // An engine failure inside RunEngineCall comes out as CTLAccessException with
        // ACCESS_ERR_ENGINE and the engine's message text. Opening a path that does not exist
        // provokes one.
        accesscatalog::RunEngineCall([] {
            jet::ado::Connection connection;
            connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/nonexistent/x.mdb;");
            return 0;
        });
        // Reached only when the open did not throw.
        ADD_FAILURE() << "opened a missing file";
    } catch (CTLAccessException& e) {
        EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_ENGINE);
        EXPECT_EQ(e.GetErrMessage(), u"Error: The database file '/nonexistent/x.mdb' does not exist.");
    }
    // A standard exception is also turned into the driver's exception.
    EXPECT_THROW(accesscatalog::RunEngineCall([]() -> int { throw std::runtime_error("x"); }),
                 CTLAccessException);
    try {
        // The driver's own exception passes through with its error number unchanged.
        accesscatalog::RunEngineCall([]() -> int { throw CTLAccessException(ACCESS_ERR_NO_FIELDS); });
    } catch (CTLAccessException& e) {
        EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_NO_FIELDS) << "the driver's own exception passes unchanged";
    }
}

} // namespace
