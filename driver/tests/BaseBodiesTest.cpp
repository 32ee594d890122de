// The bodies the driver interface's bases supply, reached through the
// smallest subclass of each class, and the pending-row list of a recordset.
#include "MinimalDriver.h"

#include "CTLVariant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace minimaldriver;

// Builds one object of each minimal subclass and checks the answers of operations those subclasses
// leave alone, so each answer here comes from a body the driver interface's base supplies,
// together with the Text and Number fields of the function.
TEST(DriverBaseBodies, NeutralAnswersOfTheBases) {
    Connection connection;
    TableSet set;
    Table table;
    Field field;
    Recordset recordset;
    Function function;

    // A case pairs a label with a predicate, so a failing check reports its label and the
    // remaining cases still run.
    struct Case {
        const char* what;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"connection counts no rows",
         [&] { return connection.GetRecordsCountTable(nullptr, ROLE_SOURCE, nullptr) == 0; }},
        {"connection has no version text", [&] { return connection.GetDBMSVersion().IsEmpty(); }},
        {"RunSQL succeeds without running", [&] { return connection.RunSQL(u"DROP TABLE x") == 1; }},
        {"no history table", [&] { return connection.CreateHistoryStoreTableInfo() == nullptr; }},
        {"no record-state column", [&] { return connection.CreateRecordStateFieldInfo() == nullptr; }},
        {"no time-mark column", [&] { return connection.CreateTimeMarkFieldInfo() == nullptr; }},
        {"no table-name column", [&] { return connection.CreateTableNameFieldInfo() == nullptr; }},
        {"no source-key column", [&] { return connection.CreatePrimaryKeySrcDataFieldInfo() == nullptr; }},
        {"no destination-key column",
         [&] { return connection.CreatePrimaryKeyDestDataFieldInfo() == nullptr; }},
        {"no history key", [&] { return connection.CreatePrimaryKeyIndexInfo() == nullptr; }},
        {"no history key column", [&] { return connection.CreateIndexFieldInfo() == nullptr; }},
        {"TruncateTable succeeds without doing anything", [&] { return set.TruncateTable(u"t") == 1; }},
        {"GetRealTableName returns its argument",
         [&] { return set.GetRealTableName(u"Mixed Name]") == u"Mixed Name]"; }},
        {"no trigger exists", [&] { return table.IsExistTrigger(u"a_i_t") == 0; }},
        {"field has no collation", [&] { return field.GetCollation().IsEmpty(); }},
        {"SetCollation succeeds", [&] { return field.SetCollation(u"Latin1_General_CI_AS", 1) == 1; }},
        {"no change text",
         [&] {
             // Each of the four change kinds must give empty text; the first kind with non-empty
             // text makes the whole case false.
             for (QUERY_TYPE kind : {QUERY_INSERT, QUERY_UPDATE, QUERY_DELETE, QUERY_REVERSE_UPDATE})
                 if (!recordset.getDiffQuery(kind).IsEmpty()) return false;
             return true;
         }},
        {"page size 100", [&] { return recordset.PageSize == 100; }},
        {"apply flag 0", [&] { return recordset.ApplyFlag == 0; }},
        {"no pending rows at first", [&] { return recordset.GetRowStrings().empty(); }},
        {"function text empty", [&] { return function.Text.IsEmpty() && function.Number == 0; }},
    };
    // EXPECT_TRUE rather than ASSERT_TRUE keeps the loop going past a failing case, and the
    // streamed label names the case that failed.
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds()) << c.what;

    // The bodies that do nothing leave the object as it was.
    table.CreateInsertTrigger(u"a_i_t", 1);
    table.CreateUpdateTrigger(u"a_u_t", 1);
    table.CreateDeleteTrigger(u"a_d_t", 1);
    table.DropTrigger(u"a_i_t");
    // Create, RefreshRecordset and SetQuantizationParameters receive numbers (1000, 500, 5000)
    // before the two fields are read again, so a body that stored any of them would move PageSize
    // or ApplyFlag away from 100 and 0.
    recordset.Create(&table, nullptr, 1000, 500, u"id");
    recordset.RefreshRecordset();
    recordset.SetQuantizationParameters(5000);
    EXPECT_EQ(recordset.PageSize, 100);
    EXPECT_EQ(recordset.ApplyFlag, 0);
}

// Checks that SetRowStrings copies the list of row pointers it is given, replaces the previous
// list rather than extending it, and leaves the arrays themselves with the caller.
TEST(DriverBaseBodies, SetRowStringsReplacesTheListAndLeavesTheRows) {
    // Each two-value array is one row: the list holds the array's address, so the comparisons
    // below test which array is listed, not its text.
    CTLVariant first[2] = {CTLVariant(u"a", 2), CTLVariant(u"b", 2)};
    CTLVariant second[2] = {CTLVariant(u"c", 2), CTLVariant(u"d", 2)};
    CTLVariant third[2] = {CTLVariant(u"e", 2), CTLVariant(u"f", 2)};
    {
        Recordset recordset;
        EXPECT_EQ(recordset.SetRowStrings({first, second}), 0);
        ASSERT_EQ(recordset.GetRowStrings().size(), 2u);
        EXPECT_EQ(recordset.GetRowStrings()[1], second);

        RowList rows{third};
        // A one-row list after a two-row one: the size of 1 checked below shows the earlier rows
        // were dropped, not kept in front of the new one; each call here answers 0.
        EXPECT_EQ(recordset.SetRowStrings(rows), 0);
        rows.push_back(first); // the recordset keeps its own list
        ASSERT_EQ(recordset.GetRowStrings().size(), 1u);
        EXPECT_EQ(recordset.GetRowStrings()[0], third);
    }
    // The recordset is gone; the rows are still the caller's and intact.
    EXPECT_EQ(CString(first[0].GetWideText()), u"a");
    EXPECT_EQ(CString(third[1].GetWideText()), u"f");
}

// Throws the subclass by value and catches it through a CTLException reference, so the number and
// message must come back through the base's virtual calls.
TEST(DriverBaseBodies, ExceptionIsCaughtByTheBaseReference) {
    try {
        throw Exception(42, u"broken");
    } catch (CTLException& e) {
        EXPECT_EQ(e.GetErrNumber(), 42);
        EXPECT_EQ(e.GetErrMessage(), u"broken");
        return;
    }
    FAIL() << "not caught as CTLException";
}
