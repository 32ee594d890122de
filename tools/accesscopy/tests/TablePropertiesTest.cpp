// A table's own properties through a copy: Description, ValidationRule,
// ValidationText, Filter and OrderBy read from the source (the block Access
// stores without a name), written into the copy and read back exact, a
// column named like its table keeping its properties to itself; the
// calculated column listed as left out while every row arrives; the
// version-naming table properties of a sample listed as left out, the rest
// copied.
//
// Relies on: AccessCopy, the engine's reader and check, PropertiesSample.h
// (a small file made by the engine), the samples when present.
#include "AccessCopy.h"

#include "Check.h"
#include "Database.h"
#include "PropertiesSample.h"
#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

namespace ps = jet::testing::properties_sample;

std::vector<std::string> listed(const std::vector<jet::Property>& properties) {
    std::vector<std::string> out;
    for (const jet::Property& p : properties)
        out.push_back(p.name + "=" + p.value.toText());
    return out;
}

std::string skippedReason(const accesscopy::CopySummary& summary, const std::string& what) {
    for (const accesscopy::SkippedItem& s : summary.skipped)
        if (s.what == what) return s.reason;
    return "";
}

class TableProperties : public accesscopy::testing::TempFolderTest {};

// Into both formats: the table's properties, the columns' and every row are
// the source's, the calculated column is listed, the copy checks clean.
TEST_F(TableProperties, CopiedReadBackExactAndTheCalculatedColumnListed) {
    const fs::path source = dir_ / "properties.accdb";
    jet::testing::writePropertiesSample(source.string());
    {
        auto db = jet::Database::open(source.string());
        ASSERT_TRUE(db->tableDef(ps::kTable).column(ps::kCalculated)->calculated)
            << "the sample as Access has it";
        EXPECT_EQ(listed(db->tableDef(ps::kTable).properties), listed(ps::tableProperties()));
    }
    for (const char* name : {"copy.accdb", "copy.mdb"}) {
        SCOPED_TRACE(name);
        accesscopy::CopyOptions options;
        options.source = source.string();
        options.destination = (dir_ / name).string();
        const accesscopy::CopySummary summary = accesscopy::copyDatabase(options);
        EXPECT_EQ(summary.tables, 1u);
        EXPECT_EQ(summary.rows, static_cast<std::uint64_t>(ps::kRows));
        EXPECT_NE(skippedReason(summary, "table 'Orders', column 'Label'").find("calculated"),
                  std::string::npos)
            << summary.text();
        EXPECT_EQ(summary.skipped.size(), 1u) << summary.text();

        auto from = jet::Database::open(source.string());
        auto to = jet::Database::open(options.destination);
        const jet::TableDef& a = from->tableDef(ps::kTable);
        const jet::TableDef& b = to->tableDef(ps::kTable);
        EXPECT_EQ(listed(b.properties), listed(ps::tableProperties()));
        for (const char* column : {"ID", ps::kTable, "Amount"}) {
            ASSERT_NE(b.column(column), nullptr) << column;
            EXPECT_EQ(listed(b.column(column)->properties), listed(a.column(column)->properties)) << column;
        }
        EXPECT_EQ(b.column(ps::kCalculated), nullptr);
        auto rowsFrom = from->openCursor(ps::kTable);
        auto rowsTo = to->openCursor(ps::kTable);
        int rows = 0;
        while (rowsFrom->next()) {
            ASSERT_TRUE(rowsTo->next()) << "row " << rows;
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(rowsTo->value(i).toText(), rowsFrom->value(i).toText()) << "row " << rows;
            ++rows;
        }
        EXPECT_FALSE(rowsTo->next());
        EXPECT_EQ(rows, ps::kRows);
        EXPECT_TRUE(jet::checkDatabase(*to).findings.empty()) << jet::checkDatabase(*to).text();
    }
}

// Samples whose tables carry properties naming the Access version their
// columns need: those are listed, every other table property is copied.
TEST_F(TableProperties, VersionPropertiesOfSamplesListedTheRestCopied) {
    const fs::path fixtures = TESSEL_FIXTURES_DIR;
    if (!fs::is_directory(fixtures)) GTEST_SKIP() << "Access sample files not found at " << fixtures;
    struct Case {
        const char* file;
        const char* table;
        const char* listed; // the skipped item naming its left-out properties
    };
    const Case cases[] = {
        {"mdb-reader/data/V2016/bigint.accdb", "Table",
         "table 'Table', properties 'FCMinReadVer', 'FCMinWriteVer', 'FCMinDesignVer'"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1",
         "table 'Table1', properties 'FCMinReadVer', 'FCMinWriteVer', 'FCMinDesignVer'"},
        {"jackcess/V2010/testEmoticonsV2010.accdb", "data", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        accesscopy::CopyOptions options;
        options.source = (fixtures / c.file).string();
        options.destination = (dir_ / (std::string(c.table) + ".accdb")).string();
        const accesscopy::CopySummary summary = accesscopy::copyDatabase(options);
        std::vector<std::string> expected;
        auto from = jet::Database::open(options.source);
        for (const jet::Property& p : from->tableDef(c.table).properties)
            if (p.name.rfind("FCMin", 0) != 0) expected.push_back(p.name + "=" + p.value.toText());
        ASSERT_FALSE(expected.empty());
        auto to = jet::Database::open(options.destination);
        EXPECT_EQ(listed(to->tableDef(c.table).properties), expected);
        if (c.listed)
            EXPECT_NE(skippedReason(summary, c.listed), "") << summary.text();
        else
            EXPECT_EQ(summary.text().find("FCMin"), std::string::npos) << summary.text();
    }
}

} // namespace
