// Tests of the driver-interface wrappers of an open Access table's columns,
// indexes and foreign keys: what they answer from their descriptions, their
// stub setters, binding by position and name, and the index's range check.
//
// Relies on a small table of the minimal driver that hands out Access column
// wrappers, standing in for the open Access table.
#include "AccessTestFactory.h"
#include "CTLAccessException.h"
#include "CTLAccessField.h"
#include "CTLAccessForeignKey.h"
#include "CTLAccessIndex.h"
#include "MinimalDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A minimal-driver table holding two column wrappers, each created from a hand-made column
// description and bound to this table. "Name" is a nullable 40-character wide text with a quoted
// default. "Count" is a non-nullable autoincrement INTEGER.
class ColumnsTable : public minimaldriver::Table {
public:
    ColumnsTable() {
        for (int i = 0; i < 2; ++i) {
            AccessColumnDefinition column;
            column.Name = i == 0 ? u"Name" : u"Count";
            column.Type = i == 0 ? ACCESS_TYPE_VARWCHAR : ACCESS_TYPE_INTEGER;
            column.DefinedSize = i == 0 ? 40 : 4;
            column.Nullable = i == 0;
            column.Autoincrement = i == 1;
            column.Default = i == 0 ? std::optional<CString>(u"\"n/a\"") : std::nullopt;
            columns.push_back(std::make_unique<CTLAccessField>());
            columns.back()->Create(this, column);
        }
    }
    // Compares names ignoring case and answers -1 when no column matches. Binding a field by name
    // relies on both rules.
    int GetFieldIndexByName(const CString& name) override {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i]->GetFieldName().CompareNoCase(name) == 0) return static_cast<int>(i);
        return -1;
    }
    // Answers nullptr for any position outside the two columns.
    CTLField* GetField(int position) override {
        return position >= 0 && position < static_cast<int>(columns.size()) ? columns[position].get()
                                                                            : nullptr;
    }
    CTLDatabaseConnection* GetDatabaseConnection() override { return &connection; }
    CTLTableSet* GetTableSet() override { return &set; }

    minimaldriver::Connection connection;
    minimaldriver::TableSet set;
    std::vector<std::unique_ptr<CTLAccessField>> columns;
};

TEST(AccessWrappers, FieldAnswersFromItsColumn) {
    ColumnsTable table;
    CTLAccessField& name = *table.columns[0];
    EXPECT_EQ(name.GetFieldName(), u"Name");
    // The wide-character column is reported as TEXT of length 40. The full type string adds ",
    // NULL" because the column is nullable.
    EXPECT_EQ(name.GetSQLType(), u"TEXT");
    EXPECT_EQ(name.GetSQLLength(), 40);
    EXPECT_EQ(name.GetFieldInfo()->GetSQLTypeString(), u"TEXT(40), NULL");
    // The description holds the default with its double quotes, and the field gives the text
    // without them.
    EXPECT_EQ(CString(name.GetDefault()->GetWideText()), u"n/a");
    EXPECT_TRUE(name.GetNullable());
    EXPECT_EQ(name.GetTable(), &table);
    EXPECT_EQ(name.GetTableSet(), &table.set);
    EXPECT_EQ(name.GetDatabaseConnection(), &table.connection);
    EXPECT_EQ(name.GetCollation(), u"");

    // Setters change nothing and answer as the interface says.
    EXPECT_EQ(name.SetSQLType(u"MEMO", 0, 0, 1), 1);
    EXPECT_EQ(name.GetSQLType(), u"TEXT");
    EXPECT_EQ(name.SetFieldName(u"Other", 1), 0);
    EXPECT_EQ(name.SetDefault(nullptr, 1), 0);
    EXPECT_EQ(name.SetSQLLength(9, 0, 1), 0);
    EXPECT_EQ(name.SetNullable(0, 1), 1);
    EXPECT_EQ(name.SetFieldInfo(nullptr, 1), 1);
    EXPECT_EQ(name.GetFieldName(), u"Name");
    EXPECT_TRUE(name.GetNullable());

    // An unbound field answers empty values and has no table. Its default is a NULL value, not a
    // null pointer, so callers may read it directly.
    CTLAccessField empty;
    EXPECT_EQ(empty.GetFieldName(), u"");
    EXPECT_EQ(empty.GetSQLType(), u"");
    EXPECT_EQ(empty.GetSQLLength(), 0);
    EXPECT_TRUE(empty.GetDefault()->IsNull());
    EXPECT_FALSE(empty.GetNullable());
    EXPECT_EQ(empty.GetTable(), nullptr);
    EXPECT_EQ(empty.GetTableSet(), nullptr);
}

TEST(AccessWrappers, FieldBoundByNameCarriesTheColumn) {
    ColumnsTable table;
    CTLAccessField byName;
    // "count" finds "Count" because lookup ignores case, and the field takes the column's real
    // name and flags.
    byName.Create(&table, CString(u"count"));
    EXPECT_EQ(byName.GetPosition(), 1);
    EXPECT_EQ(byName.GetFieldName(), u"Count");
    EXPECT_TRUE(byName.GetAutoIncrement()) << "comparisons see the real column";
    EXPECT_TRUE(*byName.GetFieldInfo() == *table.columns[1]->GetFieldInfo());

    CTLAccessField missing;
    // An unknown name leaves position -1 and an empty name, but the field still keeps its table.
    missing.Create(&table, CString(u"nothing"));
    EXPECT_EQ(missing.GetPosition(), -1);
    EXPECT_EQ(missing.GetFieldName(), u"");
    EXPECT_EQ(missing.GetTable(), &table);
}

TEST(AccessWrappers, IndexAndForeignKey) {
    ColumnsTable table;
    AccessIndexDefinition definition;
    definition.Name = u"ix";
    definition.PrimaryKey = true;
    definition.Unique = true;
    definition.Columns = {{u"Name", 0, 0, ACCESS_SORT_ASCENDING}, {u"Count", 0, 0, ACCESS_SORT_DESCENDING}};
    CTLAccessIndex index;
    index.Create(&table, definition);
    EXPECT_EQ(index.GetIndexName(), u"ix");
    // True flags of the definition read back as -1.
    EXPECT_EQ(index.GetPrimaryKey(), -1);
    EXPECT_EQ(index.GetUnique(), -1);
    EXPECT_EQ(index.GetFieldCount(), 2);
    EXPECT_EQ(index.GetField(1)->GetName(), u"Count");
    // Any position outside 0 to count-1 throws with ACCESS_ERR_NO_OBJECT, at both ends.
    EXPECT_THROW(index.GetField(-1), CTLAccessException);
    try {
        index.GetField(index.GetFieldCount());
        ADD_FAILURE();
    } catch (CTLAccessException& e) {
        EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_NO_OBJECT);
    }
    // SetUnique answers 1 but leaves the flag at -1.
    EXPECT_EQ(index.SetUnique(0, 1), 1);
    EXPECT_EQ(index.GetUnique(), -1);
    EXPECT_EQ(index.GetTableSet(), &table.set);

    AccessKeyDefinition keyDefinition;
    keyDefinition.Name = u"fk";
    keyDefinition.RelatedTable = u"Other";
    keyDefinition.UpdateRule = ACCESS_RULE_CASCADE;
    keyDefinition.DeleteRule = ACCESS_RULE_SET_DEFAULT;
    keyDefinition.Columns = {{u"Count", 0, 0, u"Id"}};
    CTLAccessForeignKey key;
    key.Create(&table, keyDefinition);
    EXPECT_EQ(key.GetForeignKeyName(), u"fk");
    // The stored rules read back as actions; SetActionDelete on the next line leaves the action
    // unchanged.
    EXPECT_EQ(key.GetActionUpdate(), FOREIGN_CASCADE);
    EXPECT_EQ(key.GetActionDelete(), FOREIGN_SET_DEFAULT);
    key.SetActionDelete(FOREIGN_NONE, 1);
    EXPECT_EQ(key.GetActionDelete(), FOREIGN_SET_DEFAULT);
    EXPECT_EQ(key.GetFieldCount(), 1);
    EXPECT_EQ(key.GetForeignKeyFieldInfo(0)->GetRefFieldName(), u"Id");
    // An out-of-range pair answers nullptr, where the index's GetField throws.
    EXPECT_EQ(key.GetForeignKeyFieldInfo(1), nullptr);
    EXPECT_EQ(key.GetTable(), &table);
}

} // namespace
