// Tests of the Access recordset over real files: the statement it opens,
// moves and reads at the ends, sorting, the rows of a filter's own SQL, the
// change scripts of rows updated, deleted and inserted through filtered
// recordsets, and a round trip of a value of every Access type into files
// that the consistency check, mdbtools and mdb-reader then read.
#include "AccessRowsSupport.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableSet.h"
#include "CheckClean.h"
#include "MessageHook.h"
#include "ReadBack.h"
#include "StructureAlter.h"
#include "TesselAccess.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using accessrows::CatalogTable;
using accessrows::ColumnOf;
using accessrows::Folder;
using accessrows::TableOf;
using accessrows::TextOf;
using jet::Value;

Value Number(std::int64_t n) {
    return Value{n};
}
Value TextValue(const char16_t* s) {
    return Value{std::u16string(s)};
}

std::unique_ptr<CTLAccessFilterItemInfo> Condition(const char16_t* field, int code, const CTLVariant& value) {
    return std::make_unique<CTLAccessFilterItemInfo>(CString(field), code, &value, FILTER_AND);
}

// The rows a WHERE text selects, run through the engine's own SQL.
long RowsWhere(jet::ado::Connection& connection, const std::string& table, const CString& where) {
    std::unique_ptr<jet::ado::Recordset> rows =
        connection.execute("SELECT * FROM [" + table + "] WHERE " + where.ToUtf8());
    return rows->recordCount();
}

// The WHERE part of a change script.
CString WhereOf(const CString& script) {
    CString where = script.Mid(script.Find(u" WHERE ") + 7);
    where.TrimRight(u';');
    return where;
}

class AccessRecordset : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }

    // Orders (ID autonumber key, Name text 40) with four rows.
    std::string MakeOrders() {
        jet::FileTableSpec orders =
            TableOf("Orders", {ColumnOf("ID", 3, 0, true), ColumnOf("Name", 202, 40)}, true);
        orders.rows = {{Number(5), TextValue(u"e")},
                       {Number(10), TextValue(u"b")},
                       {Number(12), TextValue(u"d")},
                       {Number(20), TextValue(u"a")}};
        return accessrows::MakeDatabase(folder, "orders.mdb", {orders});
    }

    Folder folder;
};

TEST_F(AccessRecordset, OpensTheFilteredSortedTable) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(MakeOrders()));
    CatalogTable table(connection, "Orders");

    CTLAccessRecordset rows;
    EXPECT_EQ(rows.SetSort(1, 0), 1) << "before Create the order waits for it";
    CTLAccessFilterInfo filter;
    filter.Items.push_back(Condition(u"ID", FILTER_GREATER_EQUAL, CTLVariant(u"10", DATATYPE_NUMERIC)));
    rows.Create(connection, &table, &filter);
    EXPECT_EQ(rows.GetOpenedSQL(), u"SELECT [ID], [Name] FROM [Orders] WHERE [ID]>=10 ORDER BY [Name] DESC");
    EXPECT_EQ(rows.GetRecordCount(), 3);
    EXPECT_EQ(rows.GetFieldCount(), 2);
    std::vector<std::string> names;
    for (; !rows.GetEOF(); rows.MoveNext())
        names.push_back(TextOf(rows.GetFieldValue(u"name")));
    EXPECT_EQ(names, (std::vector<std::string>{"d", "b", "a"}));
    EXPECT_EQ(rows.GetNextRecordset(&table, &filter, 0), 0) << "never paged";

    // A sort index equal to the field count is refused and changes nothing.
    EXPECT_EQ(rows.SetSort(2, 1), 0);
    EXPECT_EQ(rows.GetRecordCount(), 3);
    // Sorting again reopens the whole table, without the filter.
    EXPECT_EQ(rows.SetSort(u"NAME", 1), 1);
    EXPECT_EQ(rows.GetOpenedSQL(), u"SELECT [ID], [Name] FROM [Orders] ORDER BY [Name] ASC");
    EXPECT_EQ(rows.GetRecordCount(), 4);
    EXPECT_EQ(TextOf(rows.GetFieldValue(0)), "20");
    EXPECT_EQ(rows.SetSort(u"Missing", 1), 0);

    // No conditions, and a filter's own SQL switched on without a text: the
    // table as it is; a sort index past the fields is ignored by Create.
    CTLAccessRecordset plain;
    plain.SetSort(2, 1);
    CTLAccessFilterInfo empty;
    empty.SetUseSQLQuery(1);
    plain.Create(connection, &table, &empty);
    EXPECT_EQ(plain.GetOpenedSQL(), u"SELECT [ID], [Name] FROM [Orders]");
    EXPECT_EQ(plain.GetRecordCount(), 4);
    EXPECT_EQ(plain.AddBulk(nullptr), 0) << "no bulk path: a row is written with AddNew";
    EXPECT_EQ(plain.GetRecordCount(), 4) << "AddBulk adds nothing";
}

// The form the class factory uses: the table of the driver's own table set,
// the connection taken from the table.
TEST_F(AccessRecordset, OpensOverTheDriversOwnConnectionAndTable) {
    const std::string path = MakeOrders();
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", CString::FromUtf8(path), u"", u"", 0);
    CTLAccessTableSet set;
    set.Create(&connection);
    CTLAccessTable table;
    table.Create(&set, u"Orders", 0);
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"Name", FILTER_EQUAL, CTLVariant(u"b", DATATYPE_STRING)));
        rows.Create(&table, &filter);
        EXPECT_EQ(rows.GetDatabaseConnection(), &connection);
        EXPECT_EQ(rows.GetTableSet(), &set);
        EXPECT_EQ(rows.GetTable(), &table);
        ASSERT_EQ(rows.GetRecordCount(), 1);
        rows.Edit();
        CTLVariant name(u"B2", DATATYPE_STRING);
        rows.SetFieldValue(u"Name", &name);
        rows.Update(1);
    }
    CTLAccessRecordset all;
    all.Create(&table, nullptr);
    all.MoveOffset(1);
    EXPECT_EQ(TextOf(all.GetFieldValue(u"Name")), "B2");

    // A connection of another driver is refused.
    minimaldriver::Connection other;
    try {
        CTLAccessRecordset rows;
        rows.Create(&other, u"SELECT * FROM [Orders]");
        ADD_FAILURE() << "opened over another driver's connection";
    } catch (CTLAccessException& e) {
        EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_WRONG_ENGINE);
    }
}

// Lookups by key one after another on one table object (the
// synchronisation's form) reuse what the table keeps between them, yet each
// reads the file as it is: a row changed between two lookups, or after a
// lookup opened and before it is read; a column added, once the table
// binds again; another file opened on the connection.
TEST_F(AccessRecordset, RepeatedLookupsReadTheFileAsItIsNow) {
    const std::string path = MakeOrders();
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", CString::FromUtf8(path), u"", u"", 0);
    CTLAccessTableSet set;
    set.Create(&connection);
    CTLAccessTable table;
    table.Create(&set, u"Orders", 0);
    auto open = [&](CTLAccessRecordset& rows, const char16_t* id) {
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"ID", FILTER_EQUAL, CTLVariant(id, DATATYPE_NUMERIC)));
        rows.Create(&table, &filter);
    };
    auto lookup = [&](const char16_t* id) {
        CTLAccessRecordset rows;
        open(rows, id);
        std::string text = rows.GetOpenedSQL().ToUtf8() + ":";
        for (; !rows.GetEOF(); rows.MoveNext())
            for (int i = 0; i < rows.GetFieldCount(); ++i)
                text += " " + TextOf(rows.GetFieldValue(i));
        return text;
    };
    auto rename = [&](const char16_t* id, const char16_t* name) {
        CTLAccessRecordset rows;
        open(rows, id);
        rows.Edit();
        CTLVariant value(name, DATATYPE_STRING);
        rows.SetFieldValue(1, &value);
        rows.Update(1);
    };
    EXPECT_EQ(lookup(u"10"), "SELECT [ID], [Name] FROM [Orders] WHERE [ID]=10: 10 b");
    EXPECT_EQ(lookup(u"11"), "SELECT [ID], [Name] FROM [Orders] WHERE [ID]=11:");
    rename(u"10", u"b2");
    EXPECT_EQ(lookup(u"10"), "SELECT [ID], [Name] FROM [Orders] WHERE [ID]=10: 10 b2");
    {
        CTLAccessRecordset rows;
        open(rows, u"12");
        rename(u"12", u"d2");
        EXPECT_EQ(TextOf(rows.GetFieldValue(1)), "d2") << "changed after the opening, before the first read";
    }

    jet::AddedColumnSpec note;
    note.name = "Note";
    note.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    note.size = 10;
    jet::addColumn(connection.GetAdoConnection().database(), "Orders", note);
    EXPECT_EQ(lookup(u"12"), "SELECT [ID], [Name] FROM [Orders] WHERE [ID]=12: 12 d2")
        << "the table's fields until it binds again";
    set.Create(&connection);
    table.Create(&set, u"Orders", 0);
    EXPECT_EQ(lookup(u"12"), "SELECT [ID], [Name], [Note] FROM [Orders] WHERE [ID]=12: 12 d2 <NULL>");

    // Another file with a table of the same fields, through the same table
    // object: the other file's rows.
    Folder other;
    jet::FileTableSpec orders = TableOf(
        "Orders", {ColumnOf("ID", 3, 0, true), ColumnOf("Name", 202, 40), ColumnOf("Note", 202, 10)}, true);
    orders.rows = {{Number(12), TextValue(u"other"), TextValue(u"n")}};
    connection.SelectDB(CString::FromUtf8(accessrows::MakeDatabase(other, "other.mdb", {orders})));
    EXPECT_EQ(lookup(u"12"), "SELECT [ID], [Name], [Note] FROM [Orders] WHERE [ID]=12: 12 other n");
}

// Rows saved through a recordset are committed when it goes, so another
// connection to the file sees them; rows that only read commit nothing.
TEST_F(AccessRecordset, SavedRowsAreCommittedWhenTheRecordsetGoes) {
    const std::string path = MakeOrders();
    jet::ado::Connection writer;
    writer.open(accessrows::ProviderText(path));
    CatalogTable table(writer, "Orders");
    jet::ado::Connection reader;
    reader.open(accessrows::ProviderText(path));
    {
        CTLAccessRecordset rows;
        rows.Create(writer, &table, nullptr);
        rows.AddNew();
        CTLVariant name(u"kept", DATATYPE_STRING);
        rows.SetFieldValue(1, &name);
        rows.Update(1);
        {
            CTLAccessRecordset lookup;
            CTLAccessFilterInfo filter;
            filter.Items.push_back(Condition(u"ID", FILTER_EQUAL, CTLVariant(u"5", DATATYPE_NUMERIC)));
            lookup.Create(writer, &table, &filter);
            EXPECT_EQ(lookup.GetRecordCount(), 1);
        }
        EXPECT_EQ(RowsWhere(reader, "Orders", u"[Name] = 'kept'"), 0) << "a lookup going commits nothing";
    }
    EXPECT_EQ(RowsWhere(reader, "Orders", u"[Name] = 'kept'"), 1);
}

TEST_F(AccessRecordset, MovesAndReadsAtTheEnds) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(MakeOrders()));
    CatalogTable table(connection, "Orders");
    CTLAccessRecordset rows;
    rows.Create(connection, &table, nullptr);

    CTLVariant* first = rows.GetFieldValue(0);
    EXPECT_EQ(TextOf(first), "5");
    CTLVariant* second = rows.GetFieldValue(1);
    EXPECT_EQ(first, second) << "one holder, overwritten";
    EXPECT_EQ(TextOf(first), "e");
    EXPECT_EQ(rows.MovePrev(), 1) << "the start of the rows is not tested";
    EXPECT_EQ(rows.MovePrev(), 0) << "before the first row nothing moves";
    EXPECT_TRUE(rows.GetFieldValue(1)->IsNull());
    EXPECT_EQ(rows.MoveFirst(), 1);
    EXPECT_EQ(rows.MoveOffset(3), 1);
    EXPECT_EQ(TextOf(rows.GetFieldValue(u"ID")), "20");
    EXPECT_EQ(rows.MoveNext(), 0) << "off the last row";
    EXPECT_TRUE(rows.GetEOF());
    EXPECT_EQ(rows.MoveNext(), 0) << "at the end: no move";
    EXPECT_EQ(rows.MovePrev(), 0) << "at the end: no move";
    CTLVariant* atEnd = rows.GetFieldValue(0);
    EXPECT_TRUE(atEnd->IsNull());
    EXPECT_EQ(atEnd->GetType(), DATATYPE_NUMERIC) << "the field's tag";
    EXPECT_EQ(rows.GetFieldValue(1)->GetType(), DATATYPE_STRING);

    // A field the rows lack: error -3, by position or by name.
    for (auto read : {+[](CTLAccessRecordset& r) { r.GetFieldValue(2); },
                      +[](CTLAccessRecordset& r) { r.GetFieldValue(-1); },
                      +[](CTLAccessRecordset& r) { r.GetFieldValue(u"Missing"); }}) {
        try {
            read(rows);
            ADD_FAILURE() << "a missing field was read";
        } catch (CTLAccessException& e) {
            EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_NO_OBJECT);
        }
    }

    // Rows of an empty selection: every move is harmless.
    CTLAccessRecordset none;
    CTLAccessFilterInfo nothing;
    nothing.Items.push_back(Condition(u"ID", FILTER_GREATER, CTLVariant(u"100", DATATYPE_NUMERIC)));
    none.Create(connection, &table, &nothing);
    EXPECT_EQ(none.GetRecordCount(), 0);
    EXPECT_TRUE(none.GetEOF());
    EXPECT_EQ(none.MoveFirst(), 1);
    EXPECT_EQ(none.MoveOffset(1), 1);
    EXPECT_EQ(none.MoveNext(), 0);
}

// A whole table is read straight from the engine's cursor until something
// needs the keyset; whatever comes then acts on the row the read stood on.
TEST_F(AccessRecordset, AWholeTableReadHandsOverOnTheSameRow) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(MakeOrders()));
    CatalogTable table(connection, "Orders");
    struct Step {
        const char* what;
        std::function<void(CTLAccessRecordset&)> act;
        const char* id; // the current row's ID afterwards
    } steps[] = {
        {"a move back", [](CTLAccessRecordset& r) { EXPECT_EQ(r.MovePrev(), 1); }, "10"},
        {"a move by an offset", [](CTLAccessRecordset& r) { r.MoveOffset(1); }, "20"},
        {"an edit", [](CTLAccessRecordset& r) { r.Edit(); }, "12"},
        {"a new row, cancelled",
         [](CTLAccessRecordset& r) {
             r.AddNew();
             r.Update(0);
         },
         "12"},
        {"a move to the first row", [](CTLAccessRecordset& r) { r.MoveFirst(); }, "5"},
    };
    for (const Step& step : steps) {
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        EXPECT_EQ(rows.GetRecordCount(), 4);
        rows.MoveNext();
        rows.MoveNext();
        ASSERT_EQ(TextOf(rows.GetFieldValue(0)), "12");
        step.act(rows);
        EXPECT_EQ(TextOf(rows.GetFieldValue(0)), step.id) << step.what;
    }

    // An edit and a delete change the row the read stood on.
    {
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        rows.MoveNext();
        rows.Edit();
        CTLVariant name(u"edited", DATATYPE_STRING);
        rows.SetFieldValue(1, &name);
        rows.Update(1);
        rows.MoveNext();
        rows.DeleteRecord();
        EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE), u"DELETE FROM [Orders] WHERE [ID] = 12 AND [Name] = 'd'");
    }
    connection.flush();
    EXPECT_EQ(RowsWhere(connection, "Orders", u"[ID] = 10 AND [Name] = 'edited'"), 1);
    EXPECT_EQ(RowsWhere(connection, "Orders", u"[ID] = 12"), 0);

    // Read to the end, then a new row.
    {
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        int count = 0;
        for (; !rows.GetEOF(); rows.MoveNext())
            ++count;
        EXPECT_EQ(count, 3);
        EXPECT_EQ(rows.MovePrev(), 0) << "at the end: no move";
        rows.AddNew();
        CTLVariant name(u"added", DATATYPE_STRING);
        rows.SetFieldValue(1, &name);
        rows.Update(1);
        EXPECT_EQ(rows.GetRecordCount(), 4);
    }

    // The connection closes under a read: refused, never a read of freed memory.
    CTLAccessRecordset rows;
    rows.Create(connection, &table, nullptr);
    connection.close();
    try {
        rows.GetFieldValue(0);
        ADD_FAILURE() << "read a closed database";
    } catch (CTLAccessException& e) {
        EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_ENGINE);
    }
    EXPECT_THROW(rows.MoveNext(), CTLAccessException);
}

// The scripts of the two-field examples (auto-increment ID, text Name), as
// amended (see the list above): the update back in the same literals, the
// delete with =; and with the auto-increment field last, no "," is left
// after the last assignment.
TEST_F(AccessRecordset, ChangeScriptsOfTheTwoFieldExamples) {
    jet::FileTableSpec t = TableOf("T", {ColumnOf("ID", 3, 0, true), ColumnOf("Name", 202, 40)}, true);
    t.rows = {{Number(1), TextValue(u"a")}, {Number(4), TextValue(u"y")}};
    jet::FileTableSpec last = TableOf("L", {ColumnOf("Name", 202, 40), ColumnOf("ID", 3, 0, true)}, false);
    last.rows = {{TextValue(u"a"), Number(1)}};
    const std::string path = accessrows::MakeDatabase(folder, "examples.mdb", {t, last});
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(path));
    CatalogTable table(connection, "T");
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"ID", FILTER_EQUAL, CTLVariant(u"1", DATATYPE_NUMERIC)));
        rows.Create(connection, &table, &filter);
        rows.Edit();
        CTLVariant b(u"b", DATATYPE_STRING);
        rows.SetFieldValue(u"Name", &b);
        rows.Update(1);
        EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE),
                  u"UPDATE [T] SET [Name]='b' WHERE [ID] = 1 AND [Name] = 'a';");
        EXPECT_EQ(rows.getDiffQuery(QUERY_REVERSE_UPDATE),
                  u"UPDATE [T] SET [Name]='a' WHERE [ID] = 1 AND [Name] = 'b';");
    }
    {
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        rows.AddNew();
        CTLVariant x(u"x", DATATYPE_STRING);
        rows.SetFieldValue(u"Name", &x);
        rows.Update(1);
        EXPECT_EQ(rows.getDiffQuery(QUERY_INSERT), u"INSERT INTO [T] ([ID],[Name]) VALUES (5,'x')");
        EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE), u"DELETE FROM [T] WHERE [ID] = 5 AND [Name] = 'x'");
    }
    CatalogTable lastTable(connection, "L");
    CTLAccessRecordset rows;
    rows.Create(connection, &lastTable, nullptr);
    rows.Edit();
    CTLVariant b(u"b", DATATYPE_STRING);
    rows.SetFieldValue(u"Name", &b);
    rows.Update(1);
    EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE), u"UPDATE [L] SET [Name]='b' WHERE [Name] = 'a' AND [ID] = 1;");
}

// Attachment and multi-value columns are not carried: opening their table
// says so once per column, however often the table is opened.
TEST_F(AccessRecordset, ComplexColumnsAreReportedOncePerColumn) {
    REQUIRE_FIXTURES();
    const std::string path = folder.copy("jackcess/V2010/complexDataTestV2010.accdb");
    std::vector<std::string> shown;
    tl::MessageHookFunction previous =
        tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
            shown.push_back(text.ToUtf8());
            return tl::IDOK;
        });
    {
        jet::ado::Connection connection;
        connection.open(accessrows::ProviderText(path));
        CatalogTable table(connection, "Table1");
        for (int i = 0; i < 3; ++i) {
            CTLAccessRecordset rows;
            CTLAccessFilterInfo filter;
            if (i == 2)
                filter.Items.push_back(Condition(u"id", FILTER_NOT_EQUAL, CTLVariant(u"x", DATATYPE_STRING)));
            rows.Create(connection, &table, &filter);
            EXPECT_TRUE(rows.GetFieldValue(u"multi-value-data")->IsNull());
        }
    }
    tl::SetMessageHook(previous);
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find("'VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880' of table 'Table1'"),
              std::string::npos)
        << shown[0];
    EXPECT_NE(shown[1].find("'attach-data'"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("'multi-value-data'"), std::string::npos) << shown[2];
}

// What a table object keeps for its lookups by key belongs to the database
// it was made for: after the connection opens another file, the next lookup
// through the same table object describes that file's table again (its
// complex columns are reported for the new file).
TEST_F(AccessRecordset, KeptLookupsFollowTheFileTheConnectionHasOpen) {
    REQUIRE_FIXTURES();
    const std::string first = folder.copy("jackcess/V2010/complexDataTestV2010.accdb");
    Folder otherFolder;
    const std::string second = otherFolder.copy("jackcess/V2010/complexDataTestV2010.accdb");
    std::vector<std::string> shown;
    tl::MessageHookFunction previous =
        tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
            shown.push_back(text.ToUtf8());
            return tl::IDOK;
        });
    std::vector<std::size_t> reported;
    {
        CTLAccessDatabaseConnection connection;
        connection.Create(u"", u"", u"", CString::FromUtf8(first), u"", u"", 0);
        CTLAccessTableSet set;
        set.Create(&connection);
        CTLAccessTable table;
        table.Create(&set, u"Table1", 0);
        auto lookup = [&] {
            CTLAccessRecordset rows;
            CTLAccessFilterInfo filter;
            filter.Items.push_back(Condition(u"id", FILTER_EQUAL, CTLVariant(u"row1", DATATYPE_STRING)));
            rows.Create(&table, &filter);
            reported.push_back(shown.size());
        };
        lookup();
        lookup();
        connection.SelectDB(CString::FromUtf8(second));
        lookup();
    }
    tl::SetMessageHook(previous);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], 3u) << "the first file's complex columns";
    EXPECT_EQ(reported[1], 3u) << "reported once per file";
    EXPECT_EQ(reported[2], 6u) << "the second file's, through what the table object kept";
}

TEST_F(AccessRecordset, OwnSqlRowsAreTypedByTheColumnsTheyOpen) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(MakeOrders()));
    CatalogTable table(connection, "Orders");
    CTLAccessRecordset rows;
    CTLAccessFilterInfo own;
    own.SetUseSQLQuery(1);
    own.SetSQLQuery(u"SELECT [Name], [ID] FROM [Orders] WHERE [ID] = 12");
    rows.Create(connection, &table, &own);
    ASSERT_EQ(rows.GetRecordCount(), 1);
    CTLVariant* name = rows.GetFieldValue(0);
    EXPECT_EQ(TextOf(name), "d");
    EXPECT_EQ(name->GetType(), DATATYPE_STRING) << "position 0 is Name here, though the table's 0 is ID";
    EXPECT_EQ(rows.GetFieldValue(1)->GetType(), DATATYPE_NUMERIC);

    // Written by the opened column's type too: a text into Name.
    rows.Edit();
    CTLVariant renamed(u"renamed", DATATYPE_STRING);
    rows.SetFieldValue(0, &renamed);
    rows.Update(1);
    EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE),
              u"UPDATE [Orders] SET [Name]='renamed' WHERE [Name] = 'd' AND [ID] = 12;");
    CTLAccessRecordset check;
    check.Create(connection, &table, nullptr);
    check.MoveOffset(2);
    EXPECT_EQ(TextOf(check.GetFieldValue(u"Name")), "renamed");
}

// Change scripts as this driver writes them. Where they differ from the
// scripts the design first gave:
//  1. a literal doubles apostrophes only, never backslashes (Access SQL has no
//     backslash escape, so 'a\\b' would look for another text);
//  2. delete scripts match text with =, not LIKE (a pattern such as 'a_b'
//     would delete other rows on replay);
//  3. the update back is built from the recorded values with the same
//     literals, not by re-quoting the update's texts in double quotes;
//  4. a table with nothing to set gives no update script;
//  5. Edit starts every new value as the row's current value and AddNew as
//     NULL, so no value of an earlier row appears in a script;
//  6. a row inserted is named as stored (its autonumber drawn), so its delete
//     script finds it.
// Every WHERE is then run through the engine and must select exactly the row.
TEST_F(AccessRecordset, ChangeScriptsOfRowsChangedThroughFilteredRecordsets) {
    jet::FileTableSpec t = TableOf(
        "T",
        {ColumnOf("ID", 3, 0, true), ColumnOf("Name", 202, 40), ColumnOf("Price", 6), ColumnOf("Note", 203)},
        true);
    Value price{jet::Currency{15000}};
    t.rows = {{Number(1), TextValue(u"x"), price, TextValue(u"first")},
              {Number(2), TextValue(u"a\\b"), price, Value{}},
              {Number(3), TextValue(u"a_b"), price, TextValue(u"it's")},
              {Number(4), TextValue(u"aXb"), price, Value{}}};
    jet::FileTableSpec onlyId = TableOf("OnlyId", {ColumnOf("ID", 3, 0, true)}, true);
    onlyId.rows = {{Number(1)}};
    const std::string path = accessrows::MakeDatabase(folder, "scripts.mdb", {t, onlyId});
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(path));
    CatalogTable table(connection, "T");

    // Update the row whose key holds a backslash.
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"Name", FILTER_EQUAL, CTLVariant(u"a\\b", DATATYPE_STRING)));
        rows.Create(connection, &table, &filter);
        ASSERT_EQ(rows.GetRecordCount(), 1) << "the backslash key is found";
        rows.Edit();
        CTLVariant name(u"it's", DATATYPE_STRING);
        rows.SetFieldValue(u"Name", &name);
        rows.Update(1);
        const CString update = rows.getDiffQuery(QUERY_UPDATE);
        const CString back = rows.getDiffQuery(QUERY_REVERSE_UPDATE);
        EXPECT_EQ(update, u"UPDATE [T] SET [Name]='it''s',[Price]=1.500000,[Note] = NULL  WHERE [ID] = 2 AND "
                          u"[Name] = 'a\\b' AND [Price] = 1.500000 AND [Note] IS NULL;");
        EXPECT_EQ(back, u"UPDATE [T] SET [Name]='a\\b',[Price]=1.500000,[Note] = NULL  WHERE [ID] = 2 AND "
                        u"[Name] = 'it''s' AND [Price] = 1.500000 AND [Note] IS NULL;");
        EXPECT_EQ(rows.getDiffQuery(static_cast<QUERY_TYPE>(4)), u"");
        connection.flush();
        EXPECT_EQ(RowsWhere(connection, "T", WhereOf(back)), 1) << "the update back finds the changed row";
    }
    // Delete the row 'a_b' (LIKE would also match 'aXb').
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"Name", FILTER_EQUAL, CTLVariant(u"a_b", DATATYPE_STRING)));
        rows.Create(connection, &table, &filter);
        ASSERT_EQ(rows.GetRecordCount(), 1);
        rows.DeleteRecord();
        const CString remove = rows.getDiffQuery(QUERY_DELETE);
        EXPECT_EQ(remove,
                  u"DELETE FROM [T] WHERE [ID] = 3 AND [Name] = 'a_b' AND [Price] = 1.500000 AND [Note] = "
                  u"'it''s'");
        EXPECT_EQ(rows.getDiffQuery(QUERY_INSERT),
                  u"INSERT INTO [T] ([ID],[Name],[Price],[Note]) VALUES (3,'a_b',1.500000,'it''s')");
        EXPECT_EQ(RowsWhere(connection, "T", u"[Name] = 'aXb'"), 1) << "the other row stays";
        EXPECT_EQ(RowsWhere(connection, "T", WhereOf(remove)), 0) << "the row is gone";
    }
    // Insert: nothing of the earlier rows is carried over, the drawn number is named.
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Condition(u"ID", FILTER_EQUAL, CTLVariant(u"1", DATATYPE_NUMERIC)));
        rows.Create(connection, &table, &filter);
        rows.Edit();
        rows.Update(0);
        rows.AddNew();
        CTLVariant name(u"new", DATATYPE_STRING);
        rows.SetFieldValue(1, &name);
        rows.Update(1);
        const CString insert = rows.getDiffQuery(QUERY_INSERT);
        const CString remove = rows.getDiffQuery(QUERY_DELETE);
        EXPECT_EQ(insert, u"INSERT INTO [T] ([ID],[Name],[Price],[Note]) VALUES (5,'new',NULL,NULL)");
        EXPECT_EQ(
            remove,
            u"DELETE FROM [T] WHERE [ID] = 5 AND [Name] = 'new' AND [Price] IS NULL AND [Note] IS NULL");
        connection.flush();
        EXPECT_EQ(RowsWhere(connection, "T", WhereOf(remove)), 1);
    }
    // Nothing to set: no update script either way.
    {
        CatalogTable ids(connection, "OnlyId");
        CTLAccessRecordset rows;
        rows.Create(connection, &ids, nullptr);
        rows.Edit();
        rows.Update(1);
        EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE), u"");
        EXPECT_EQ(rows.getDiffQuery(QUERY_REVERSE_UPDATE), u"");
    }
    connection.close();
    jet::testing::expectClean(path);
}

} // namespace
