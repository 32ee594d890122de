// A whole database copied through the driver alone: the structure read with
// GetDatabaseInfo, a new file made with NewDB, each table built with
// AddTableEx (fields and indexes), its rows copied through two recordsets,
// then its foreign keys added with AddForeignKeyEx (checked against the rows
// now there). The copy is read back and compared with the original,
// structure and rows, and the engine's consistency check finds nothing.
//
// The foldings the driver makes on the way, by the catalog's type codes
// (original -> copy): a byte column (17) becomes SMALLINT (2); a decimal
// (131) stays a decimal of its precision and scale. Attachment and
// multi-value columns are left out: their contents are not carried.
#include "AccessFiles.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessRecordset.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableSet.h"
#include "TesselAccess.h"
#include "ado/AdoCatalog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using accessfiles::Fixture;
using accessfiles::ScratchFolder;
using accessfiles::Text;

const std::map<int, int> kFoldings = {{17, 2}};

bool IsComplex(CTLFieldInfo& field) {
    return dynamic_cast<CTLAccessFieldInfo&>(field).GetComplex() != 0;
}

std::string ValueText(CTLVariant* value) {
    if (!value || value->IsNull()) return "<NULL>";
    if (value->GetType() == DATATYPE_BINARY) {
        int length = 0;
        const unsigned char* bytes = value->GetData(length);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    return CString(value->GetWideText()).ToUtf8();
}

// The rows of a table, each as the texts of the named fields, in the
// table's own order.
std::vector<std::vector<std::string>> RowsOf(CTLAccessTableSet& set, const CString& table,
                                             const std::vector<CString>& fields) {
    CTLAccessTable opened;
    opened.Create(&set, table, 0);
    CTLAccessRecordset rows;
    rows.Create(&opened, nullptr);
    std::vector<std::vector<std::string>> out;
    for (rows.MoveFirst(); !rows.GetEOF(); rows.MoveNext()) {
        std::vector<std::string> row;
        for (const CString& field : fields)
            row.push_back(ValueText(rows.GetFieldValue(field)));
        out.push_back(std::move(row));
    }
    return out;
}

// The catalog's column type codes of a table, by column name.
std::map<std::string, int> TypeCodes(CTLAccessDatabaseConnection& connection, const CString& table) {
    const jet::ado::Catalog catalog(connection.GetAdoConnection());
    std::map<std::string, int> codes;
    if (const jet::ado::CatalogTable* found = catalog.table(table.ToUtf8()))
        for (const auto& column : found->columns)
            codes[column.name] = column.type;
    return codes;
}

void CopyEveryTable() {
    int copied = 0, rowsCopied = 0, skippedColumns = 0;
    std::set<std::pair<int, int>> foldings;
    for (const char* relative :
         {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb",
          "jackcess/V2003/indexTestV2003.mdb", "jackcess/V2003/test2V2003.mdb",
          "mdb-reader/data/V2010/numeric.accdb", "jackcess/V2010/complexDataTestV2010.accdb"}) {
        const std::string file = Fixture(relative);
        if (!std::filesystem::exists(file)) continue;
        SCOPED_TRACE(relative);
        CTLAccessDatabaseConnection source;
        source.Create(u"", u"", u"", Text(file), u"", u"", 0);
        std::unique_ptr<CTLDatabaseInfo> structure(source.GetDatabaseInfo(0, 0)->Clone(0));

        ScratchFolder folder;
        const std::string target = folder.path(std::filesystem::path(file).filename().string());
        CTLAccessDatabaseConnection copy;
        copy.NewDB(Text(target));
        copy.SelectDB(Text(target));
        CTLAccessTableSet sourceSet, copySet;
        sourceSet.Create(&source);
        copySet.Create(&copy);

        // Tables with their fields and indexes, then their rows.
        for (const auto& table : structure->Tables) {
            const std::string where = table->GetName().ToUtf8();
            for (const auto& field : table->Fields)
                if (IsComplex(*field)) {
                    field->SetSelected(0);
                    ++skippedColumns;
                }
            // An index over a column left out is left out too (the
            // description's own check reports it until it is).
            for (const auto& index : table->Indexes)
                for (const auto& column : index->Fields)
                    if (CTLFieldInfo* field = table->GetFieldByID(column->GetFieldID());
                        field && IsComplex(*field))
                        index->SetSelected(0);
            for (const auto& key : table->ForeignKeys)
                key->SetSelected(0);
            ASSERT_EQ(copySet.AddTableEx(table.get(), 1), 1) << where;
            CTLAccessTable from, to;
            from.Create(&sourceSet, table->GetName(), 0);
            to.Create(&copySet, table->GetName(), 0);
            CTLAccessRecordset reader, writer;
            reader.Create(&from, nullptr);
            writer.Create(&to, nullptr);
            for (reader.MoveFirst(); !reader.GetEOF(); reader.MoveNext()) {
                writer.AddNew();
                for (const auto& field : table->Fields)
                    if (field->GetSelected())
                        writer.SetFieldValue(field->GetName(), reader.GetFieldValue(field->GetName()));
                ASSERT_EQ(writer.Update(1), 1) << where;
                ++rowsCopied;
            }
        }
        // Then the keys, over the rows now in place.
        for (const auto& table : structure->Tables) {
            CTLAccessTable to;
            to.Create(&copySet, table->GetName(), 0);
            for (const auto& key : table->ForeignKeys) {
                key->SetSelected(1);
                EXPECT_EQ(to.AddForeignKeyEx(key.get(), 1), 1) << key->GetName().ToUtf8();
            }
        }
        copy.SelectDB(Text(target)); // read back through a fresh open
        CTLAccessTableSet readBack;
        readBack.Create(&copy);

        CTLDatabaseInfo* built = copy.GetDatabaseInfo(0, 0);
        ASSERT_EQ(built->GetTableCount(), structure->GetTableCount());
        for (const auto& table : structure->Tables) {
            const std::string where = table->GetName().ToUtf8();
            CTLTableInfo* other = built->GetTableBySrcName(table->GetName());
            ASSERT_NE(other, nullptr) << where;
            std::vector<CString> fields;
            for (const auto& field : table->Fields)
                if (!IsComplex(*field)) fields.push_back(field->GetName());
            ASSERT_EQ(other->Fields.size(), fields.size()) << where;
            const auto originalCodes = TypeCodes(source, table->GetName());
            const auto copyCodes = TypeCodes(copy, table->GetName());
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::string at = where + "." + fields[i].ToUtf8();
                CTLFieldInfo& a = *table->GetFieldByName(fields[i]);
                CTLFieldInfo& b = *other->Fields[i];
                EXPECT_EQ(b.GetName(), fields[i]) << at;
                EXPECT_EQ(a.GetSQLType(), b.GetSQLType()) << at;
                EXPECT_EQ(a.GetSQLLength(), b.GetSQLLength()) << at;
                EXPECT_EQ(a.GetSQLScale(), b.GetSQLScale()) << at;
                EXPECT_EQ(a.GetNULLable(), b.GetNULLable()) << at;
                EXPECT_EQ(a.GetAutoIncrement(), b.GetAutoIncrement()) << at;
                const int before = originalCodes.at(fields[i].ToUtf8());
                const int after = copyCodes.at(fields[i].ToUtf8());
                if (before != after) {
                    EXPECT_TRUE(kFoldings.count(before) && kFoldings.at(before) == after)
                        << at << ": " << before << " became " << after << ", not a listed folding";
                    foldings.insert({before, after});
                }
            }
            size_t indexes = 0;
            for (const auto& index : table->Indexes)
                indexes += index->GetSelected() != 0;
            EXPECT_EQ(other->Indexes.size(), indexes) << where;
            EXPECT_EQ(other->ForeignKeys.size(), table->ForeignKeys.size()) << where;
            EXPECT_EQ(RowsOf(readBack, table->GetName(), fields), RowsOf(sourceSet, table->GetName(), fields))
                << where;
            ++copied;
        }
        copy.Create(u"", u"", u"", u"", u"", u"", 0);
        EXPECT_EQ(accessfiles::CheckFindings(target), "");
    }
    if (copied == 0) GTEST_SKIP() << "no sample files";
    EXPECT_GT(rowsCopied, 0);
    EXPECT_EQ(foldings, (std::set<std::pair<int, int>>{{17, 2}})) << "the folding seen";
    EXPECT_GT(skippedColumns, 0) << "complex columns seen and left out";
}

TEST(AccessCopyThroughDriver, EveryTableOfSampleFiles) {
    ASSERT_TRUE(TLAccessInit(CString()));
    try {
        CopyEveryTable();
    } catch (CTLAccessException& e) {
        FAIL() << "error " << e.GetErrNumber() << ": " << e.GetErrMessage().ToUtf8();
    }
}

} // namespace
