// Row changes through the facade's execute: INSERT, UPDATE and DELETE on a
// new database with a keyed parent table and a child table referencing it.
// Each statement form and literal kind is checked by the rows it leaves;
// refused statements (a value that does not fit, a duplicate key, a broken
// relationship, a second statement, a bad WHERE) leave every row as it was;
// the written file stays consistent and reads back alike in mdb-reader.
// Relies on: the facade (jet/ado), NewDatabase/StructureCreate (the
// fixture), CheckClean.h, ReadBack.h, GoogleTest.
#include "CheckClean.h"
#include "ReadBack.h"
#include "StructureAlter.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"
#include "sql/SqlParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace jet::testing;
using jet::ColumnType;
using jet::ado::AdoError;
using jet::ado::Connection;
using jet::ado::ErrorCode;

jet::ColumnSpec sqlColumn(const std::string& name, ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

// Parent: ID (key), Name (Text 10). Child: ID (key), ParentID (-> Parent.ID,
// enforced, no cascade), Note (Memo), Amount (Double), When (Date/Time),
// Done (Yes/No), Data (Binary), Price (Currency).
std::string makeDatabase(Scratch& scratch, const std::string& name) {
    const std::string path = scratch.path(name);
    jet::createDatabase(path);
    auto db = openForWriting(path);
    jet::TableSpec parent;
    parent.name = "Parent";
    parent.columns = {sqlColumn("ID", ColumnType::Long), sqlColumn("Name", ColumnType::Text, 2 * 10)};
    parent.indexes = {{"PrimaryKey", {{"ID"}}, true, true}};
    jet::createTable(*db, parent);
    jet::TableSpec child;
    child.name = "Child";
    child.columns = {sqlColumn("ID", ColumnType::Long),        sqlColumn("ParentID", ColumnType::Long),
                     sqlColumn("Note", ColumnType::Memo),      sqlColumn("Amount", ColumnType::Double),
                     sqlColumn("When", ColumnType::DateTime),  sqlColumn("Done", ColumnType::Boolean),
                     sqlColumn("Data", ColumnType::Binary, 8), sqlColumn("Price", ColumnType::Currency)};
    child.indexes = {{"PrimaryKey", {{"ID"}}, true, true}};
    jet::RelationshipSpec key;
    key.table = "Child";
    key.referencedTable = "Parent";
    key.columns = {{"ParentID", "ID"}};
    child.keys = {key};
    jet::createTable(*db, child);
    return path;
}

// Every row of the table, one "a|b|c" line each, sorted.
std::vector<std::string> rows(Connection& c, const std::string& table) {
    std::vector<std::string> out;
    auto cursor = c.database().openCursor(table);
    while (cursor->next()) {
        std::string line;
        for (std::size_t i = 0; i < c.database().tableDef(table).columns.size(); ++i)
            line += (i ? "|" : "") + cursor->value(i).toText();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class SqlWrite : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new database with two parents and a child of parent 2.
    void fresh() {
        if (connection.state() == jet::ado::ObjectState::Open) connection.close();
        path = makeDatabase(scratch, "rows" + std::to_string(made++) + ".accdb");
        connection.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path);
        run("INSERT INTO [Parent] ([ID], [Name]) VALUES (1, 'one')");
        run("INSERT INTO [Parent] ([ID], [Name]) VALUES (2, NULL)");
        run("INSERT INTO [Child] ([ID], [ParentID], [Note]) VALUES (10, 2, 'x')");
    }

    std::int64_t run(const std::string& sql) {
        std::int64_t affected = -1;
        auto rs = connection.execute(sql, &affected);
        EXPECT_EQ(rs->state(), jet::ado::ObjectState::Closed) << sql;
        return affected;
    }

    Scratch scratch{"jet-sqlwrite"};
    int made = 0;
    std::string path;
    Connection connection;
};

// Each statement form and literal kind, by the rows it leaves and the count it gives.
TEST_F(SqlWrite, StatementsChangeTheRowsTheyName) {
    struct Case {
        const char* sql;
        std::int64_t affected;
        const char* table;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        // Apostrophes doubled, backslashes as they stand, a trailing ";".
        {"INSERT INTO [Parent] ([ID],[Name]) VALUES (3,'O''Neil\\n\\');",
         1,
         "Parent",
         {"1|one", "2|", "3|O'Neil\\n\\"}},
        // No column list: every column in order; bare and qualified names.
        {"insert into Parent values (-4, \"two\")", 1, "Parent", {"-4|two", "1|one", "2|"}},
        {"INSERT INTO [Child] ([ID],[ParentID],[Note],[Amount],[When],[Done],[Data],[Price]) VALUES "
         "(11,1,'a''b',-1.5E+3,#2024-02-29 13:45:10#,Yes,0x00ff,12.3456)",
         1,
         "Child",
         {"10|2|x|||0||", "11|1|a'b|-1500|2024-02-29 13:45:10|1|00ff|12.3456"}},
        // Text given for a number, a date and a Yes/No column is converted.
        {"INSERT INTO [Child] ([ID],[ParentID],[Amount],[When],[Done]) VALUES "
         "('12', 1, '2.5', '2001-01-02', 'True')",
         1,
         "Child",
         {"10|2|x|||0||", "12|1||2.5|2001-01-02 00:00:00|1||"}},
        // The update shape: every field set, the row matched with = and IS NULL.
        {"UPDATE [Parent] SET [ID]=2,[Name]='two' WHERE [ID] = 2 AND [Name] IS NULL;",
         1,
         "Parent",
         {"1|one", "2|two"}},
        {"UPDATE [Parent] SET [Parent].[Name] = NULL  WHERE [Name] = 'ONE'", 1, "Parent", {"1|", "2|"}},
        {"UPDATE [Child] SET [Done]=True, [Note]='y' WHERE [Note] = 'x'", 1, "Child", {"10|2|y|||1||"}},
        {"UPDATE Parent SET Name = 'z'", 2, "Parent", {"1|z", "2|z"}},
        {"UPDATE [Parent] SET [Name]='z' WHERE [ID] > 5", 0, "Parent", {"1|one", "2|"}},
        // The delete shape, and DELETE * without a condition.
        {"DELETE FROM [Parent] WHERE [ID] = 1 AND [Name] = 'one'", 1, "Parent", {"2|"}},
        {"DELETE FROM [Parent] WHERE [ID] = 1 AND [Name] IS NULL", 0, "Parent", {"1|one", "2|"}},
        {"DELETE * FROM [Child];", 1, "Child", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        fresh();
        EXPECT_EQ(run(c.sql), c.affected);
        EXPECT_EQ(rows(connection, c.table), c.rows);
        connection.close();
        expectClean(path);
        EXPECT_EQ(differenceFromMdbReader(path, c.table), "");
    }
}

// A refused statement writes nothing: not the rows before the refused one,
// not a first statement when a second follows.
TEST_F(SqlWrite, RefusedStatementsLeaveEveryRow) {
    struct Case {
        const char* sql;
        ErrorCode code;
        const char* inMessage;
    };
    const std::vector<Case> cases{
        // The first row takes ID 5, the second collides with it.
        {"UPDATE [Parent] SET [ID] = 5", ErrorCode::RowRefused, "duplicate"},
        {"INSERT INTO [Parent] ([ID],[Name]) VALUES (1,'again')", ErrorCode::RowRefused, "duplicate"},
        // Parent 1 (no child) comes first and goes; parent 2 is referenced.
        {"DELETE FROM [Parent]", ErrorCode::IntegrityViolation, ""},
        {"INSERT INTO [Child] ([ID],[ParentID]) VALUES (11, 99)", ErrorCode::IntegrityViolation, ""},
        {"UPDATE [Parent] SET [Name] = 'eleven chars'", ErrorCode::InvalidValue, "Parent.Name"},
        {"INSERT INTO [Child] ([ID],[ParentID],[Amount]) VALUES (11, 1, 'lots')", ErrorCode::InvalidValue,
         "Child.Amount"},
        {"INSERT INTO [Parent] ([ID]) VALUES (4000000000)", ErrorCode::InvalidValue, "Parent.ID"},
        {"INSERT INTO [Parent] ([ID],[Name]) VALUES (3,'c'); DELETE FROM [Parent]", ErrorCode::UnsupportedSql,
         "DELETE"},
        {"INSERT INTO [Parent] VALUES (3)", ErrorCode::UnsupportedSql, "2 columns"},
        {"INSERT INTO [Parent] ([ID],[ID]) VALUES (3, 4)", ErrorCode::UnsupportedSql, "more than once"},
        {"UPDATE [Parent] SET [Nope] = 1", ErrorCode::UnsupportedSql, "Nope"},
        {"UPDATE [Parent] SET [Name] = [ID]", ErrorCode::UnsupportedSql, "expressions"},
        {"DELETE FROM [Parent] WHERE [ID] = 'one'", ErrorCode::UnsupportedSql, "mismatch"},
        {"DELETE FROM [Parent] WHERE [Other].[ID] = 1", ErrorCode::UnsupportedSql, "another table"},
        {"DELETE FROM [Nowhere]", ErrorCode::UnknownTable, "Nowhere"},
    };
    const auto parents = rows(connection, "Parent");
    const auto children = rows(connection, "Child");
    ASSERT_EQ(parents.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            run(c.sql);
            ADD_FAILURE() << "not refused";
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_EQ(rows(connection, "Parent"), parents);
        EXPECT_EQ(rows(connection, "Child"), children);
    }
    // The connection goes on writing after the refusals.
    EXPECT_EQ(run("DELETE FROM [Child]"), 1);
    connection.close();
    expectClean(path);
}

// Rows a cascade of the same statement already removed are passed over,
// not refused: the whole tree goes.
TEST_F(SqlWrite, CascadedRowsAreNotDeletedTwice) {
    jet::TableSpec tree;
    tree.name = "Tree";
    tree.columns = {sqlColumn("ID", ColumnType::Long), sqlColumn("Up", ColumnType::Long)};
    tree.indexes = {{"PrimaryKey", {{"ID"}}, true, true}};
    jet::createTable(connection.database(), tree);
    jet::RelationshipSpec up;
    up.name = "TreeUp";
    up.table = "Tree";
    up.referencedTable = "Tree";
    up.columns = {{"Up", "ID"}};
    up.cascadeDeletes = true;
    jet::createRelationship(connection.database(), up);
    run("INSERT INTO [Tree] VALUES (1, NULL)");
    run("INSERT INTO [Tree] VALUES (2, 1)");
    run("INSERT INTO [Tree] VALUES (3, 2)");
    run("INSERT INTO [Tree] VALUES (4, NULL)");
    EXPECT_EQ(run("DELETE FROM [Tree] WHERE [ID] < 4"), 1);
    EXPECT_EQ(rows(connection, "Tree"), std::vector<std::string>{"4|"});
    connection.close();
    expectClean(path);
}

// Structure statements stay refused as not yet supported; a read-only
// connection refuses changes.
TEST_F(SqlWrite, OtherStatementsAndReadOnlyFilesAreRefused) {
    try {
        run("DROP TABLE [Child]");
        ADD_FAILURE();
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotSupportedYet);
    }
    connection.close();
    Connection reader;
    reader.open("Provider=Microsoft.ACE.OLEDB.12.0;Mode=Read;Data Source=" + path);
    try {
        reader.execute("DELETE FROM [Child]");
        ADD_FAILURE();
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotUpdatable);
    }
    EXPECT_EQ(rows(reader, "Child").size(), 1u);
}

} // namespace

// A change script matches its row on every column, a key and a Currency
// amount with a fraction among them: the key's index lookup must not compare
// the amount itself (a decimal literal is no stored Currency value), and the
// WHERE must take the literal as the amount it writes.
TEST_F(SqlWrite, KeyAndCurrencyEqualitiesFindTheirRow) {
    EXPECT_EQ(run("UPDATE [Child] SET [Price] = 2167.8161 WHERE [ID] = 10"), 1);
    for (const char* where : {"[ID] = 10 AND [Price] = 2167.8161", "[Price] = 2167.8161",
                              "[ID] = 10 AND [Price] = 2167.816100 AND [Note] = 'x'"})
        EXPECT_EQ(connection.execute(std::string("SELECT * FROM [Child] WHERE ") + where)->recordCount(), 1)
            << where;
    EXPECT_EQ(
        connection.execute("SELECT * FROM [Child] WHERE [ID] = 10 AND [Price] = 2167.8162")->recordCount(),
        0);
    EXPECT_EQ(run("DELETE FROM [Child] WHERE [ID] = 10 AND [Price] = 2167.8161"), 1);
}

namespace {

// The rows a recordset gives, one "a|b|c" line each in its order; or the
// failure, by its code and text.
std::vector<std::string> opened(const std::function<void(jet::ado::Recordset&)>& open) {
    jet::ado::Recordset rs;
    try {
        open(rs);
    } catch (const AdoError& e) {
        return {"refused " + std::to_string(static_cast<int>(e.code())) + ": " + e.what()};
    }
    std::vector<std::string> out;
    for (; !rs.eof(); rs.moveNext()) {
        std::string line;
        for (int i = 0; i < rs.fieldCount(); ++i)
            line += (i ? "|" : "") + rs.field(i).toString();
        out.push_back(line);
    }
    return out;
}

} // namespace

// A SELECT opened with its condition apart (the SELECT's parse kept by the
// connection) gives what the whole text gives: the same rows for every kind
// of condition, the same refusal, and rows written between two openings.
TEST_F(SqlWrite, ConditionOpenedApartGivesWhatTheWholeTextGives) {
    run("INSERT INTO [Child] ([ID],[ParentID],[Note],[Amount],[When],[Done],[Data],[Price]) VALUES "
        "(11,1,'Ab',2.5,#2024-02-29 13:45:10#,Yes,0x00ff,12.34)");
    const std::string select = "SELECT [ID], [Note], [Price] FROM [Child]";
    const std::vector<std::string> conditions{
        "[ID]=11",
        "[ID]=10 AND [Note]='X'",       // text in the column's order, case ignored
        "[ID]=11 AND [Price]=12.34",    // a Currency amount with a fraction
        "[ID]=10 AND [Price] IS NULL",  // NULL matched with IS NULL
        "[ID]=10 AND [Price]=NULL",     // never true
        "[When]=#2024-02-29 13:45:10#", // a date
        "[Done]=Yes AND [Data]=0x00ff", // Yes/No and bytes
        "[ID]='11'",                    // a number given as text
        "[ID]=11 ORDER BY [ID]",        // read apart it is no condition
        "[Nope]=1",                     // unknown column
        "[Note]=1",                     // type mismatch
        "[ID]=",                        // malformed
        "[ID]=11; DELETE FROM [Child]", // a second statement
    };
    jet::ado::PreparedSelect kept(select);
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& where : conditions) {
            SCOPED_TRACE(where);
            const auto whole = opened([&](auto& rs) { rs.open(select + " WHERE " + where, connection); });
            const auto apart = opened([&](auto& rs) { rs.openWhere(select, where, connection); });
            EXPECT_EQ(apart, whole);
            EXPECT_EQ(opened([&](auto& rs) { rs.openWhere(kept, where, connection); }), whole) << "kept";
        }
        // The second pass reads rows written after the first.
        run("UPDATE [Child] SET [Note] = 'x', [Price] = 12.34, [Done] = Yes, [Data] = 0x00ff, "
            "[When] = #2024-02-29 13:45:10# WHERE [ID] = 10");
    }
    EXPECT_EQ(opened([&](auto& rs) { rs.openWhere(select, "[Price]=12.34", connection); }).size(), 2u);
}

// A kept SELECT opened again and again by key follows what happens between
// its openings and inside one: a row written after an opening and before
// its first read reads as written; a structure change (a column dropped
// before the selected ones, the key's index dropped, a selected column
// dropped) resolves the columns again, as the whole text would.
TEST_F(SqlWrite, KeptSelectFollowsWritesAndStructureChanges) {
    const std::string select = "SELECT [ID], [Note], [Price] FROM [Child]";
    jet::ado::PreparedSelect kept(select);
    auto check = [&](const std::string& where, const std::vector<std::string>& expected) {
        SCOPED_TRACE(where);
        const auto whole = opened([&](auto& rs) { rs.open(select + " WHERE " + where, connection); });
        EXPECT_EQ(opened([&](auto& rs) { rs.openWhere(kept, where, connection); }), whole);
        if (!expected.empty()) {
            EXPECT_EQ(whole, expected);
        }
    };
    run("UPDATE [Child] SET [Price] = 1.5 WHERE [ID] = 10");
    check("[ID]=10", {"10|x|1.5"});
    {
        jet::ado::Recordset rs;
        rs.openWhere(kept, "[ID]=10", connection);
        EXPECT_TRUE(rs.usedIndex());
        run("UPDATE [Child] SET [Note] = 'y' WHERE [ID] = 10");
        EXPECT_EQ(rs.field(1).toString(), "y");
    }
    run("UPDATE [Child] SET [Note] = 'z', [Price] = 2.25 WHERE [ID] = 10");
    check("[ID]=10", {"10|z|2.25"});
    jet::dropColumn(connection.database(), "Child", "Amount");
    check("[ID]=10", {"10|z|2.25"});
    jet::dropIndex(connection.database(), "Child", "PrimaryKey");
    check("[ID]=10", {"10|z|2.25"});
    {
        jet::ado::Recordset rs;
        rs.openWhere(kept, "[ID]=10", connection);
        EXPECT_FALSE(rs.usedIndex());
    }
    jet::dropColumn(connection.database(), "Child", "Price");
    check("[ID]=10", {});
    EXPECT_EQ(
        opened([&](auto& rs) { rs.openWhere(kept, "[ID]=10", connection); }).front().rfind("refused", 0), 0u);
}

// One key condition and one recordset opened again and again by key, as a
// synchronisation looks rows up, against the whole text each time: whatever
// the opening kept from the one before must not outlive what it was made
// for - a write through this connection, another connection's commit, a
// rollback, a key of another type or NULL, a condition of another shape, the
// table redefined (a column added, the table dropped and made again with
// its columns in another order, by this or another connection), the
// connection closed and opened on another file.
TEST_F(SqlWrite, KeptKeyConditionFollowsEveryChange) {
    const std::string select = "SELECT [ID], [Note], [Price] FROM [Child]";
    jet::ado::PreparedSelect kept(select);
    jet::ado::KeyCondition byId({"ID"});
    jet::ado::KeyCondition byIdAndNote({"id", "NOTE"});
    jet::ado::Recordset reused;
    auto read = [](jet::ado::Recordset& rs) {
        std::vector<std::string> out;
        for (; !rs.eof(); rs.moveNext()) {
            std::string line;
            for (int i = 0; i < rs.fieldCount(); ++i)
                line += (i ? "|" : "") + rs.field(i).toString();
            out.push_back(line);
        }
        return out;
    };
    using Rows = std::vector<std::string>;
    const Rows none{};
    const Rows refused{"(a refusal, compared with the text's)"};
    auto check = [&](jet::ado::KeyCondition& key, const std::vector<jet::Value>& values, const Rows& expected,
                     const std::string& label) {
        SCOPED_TRACE(label);
        std::string where;
        for (std::size_t i = 0; i < values.size(); ++i) {
            key.value(i) = values[i];
            where += (i ? " AND [" : "[") + key.column(i) + "] = " + jet::constantText(values[i]);
        }
        // By key first: the engine reads another connection's change at its
        // first entry point, which is then the keyed opening's.
        std::vector<std::string> byKey;
        try {
            if (!reused.openWhere(kept, key, connection))
                byKey = {"not served"};
            else
                byKey = read(reused);
            reused.release();
        } catch (const AdoError& e) {
            byKey = {"refused " + std::to_string(static_cast<int>(e.code())) + ": " + e.what()};
        }
        const auto whole = opened([&](auto& rs) { rs.open(select + " WHERE " + where, connection); });
        EXPECT_EQ(byKey, whole) << where;
        if (expected == refused)
            EXPECT_EQ(whole.front().rfind("refused", 0), 0u) << where;
        else
            EXPECT_EQ(whole, expected) << where;
    };
    auto number = [](std::int64_t n) {
        jet::Value v;
        v.data = n;
        return v;
    };
    auto text = [](const std::u16string& t) {
        jet::Value v;
        v.data = t;
        return v;
    };
    run("INSERT INTO [Child] ([ID],[ParentID],[Note],[Price]) VALUES (11,1,'y',1.5)");
    check(byId, {number(10)}, {"10|x|"}, "first");
    check(byId, {number(11)}, {"11|y|1.5"}, "the next value");
    check(byId, {number(12)}, none, "no row");
    // Writes through this connection, then a rollback.
    run("UPDATE [Child] SET [Note] = 'w' WHERE [ID] = 11");
    check(byId, {number(11)}, {"11|w|1.5"}, "after a write");
    connection.flush();
    connection.database().beginTransaction();
    {
        jet::ado::Recordset rs;
        rs.open("SELECT [Note] FROM [Child] WHERE [ID] = 11", connection);
        rs.setFieldText(0, "v");
        rs.update();
        rs.release();
    }
    check(byId, {number(11)}, {"11|v|1.5"}, "inside a transaction");
    connection.database().rollback();
    check(byId, {number(11)}, {"11|w|1.5"}, "after the rollback");
    // Another connection's commit.
    {
        Connection other;
        other.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path);
        other.execute("UPDATE [Child] SET [Note] = 'u' WHERE [ID] = 11");
        other.close();
    }
    check(byId, {number(11)}, {"11|u|1.5"}, "after another connection's commit");
    // Keys of another type, refused, and NULL; then the plain key again.
    check(byId, {text(u"11")}, {"11|u|1.5"}, "a text key");
    jet::Value real;
    real.data = 11.0;
    check(byId, {real}, {"11|u|1.5"}, "a double key");
    check(byId, {text(u"eleven")}, refused, "a key that is no number");
    check(byId, {jet::Value()}, none, "a NULL key");
    check(byId, {number(11)}, {"11|u|1.5"}, "the key again");
    // A Currency amount with a fraction as a term: it is no key of the
    // column's own kind, so the engine's exact lookup is not asked for it.
    run("UPDATE [Child] SET [Price] = 2167.8161 WHERE [ID] = 10");
    jet::ado::KeyCondition byIdAndPrice({"ID", "Price"});
    jet::Value amount;
    amount.data = 2167.8161;
    check(byIdAndPrice, {number(10), amount}, {"10|x|2167.8161"}, "a Currency term");
    check(byIdAndPrice, {number(10), amount}, {"10|x|2167.8161"}, "a Currency term again");
    // A condition of another shape, in turn with the first, on one SELECT.
    check(byIdAndNote, {number(11), text(u"U")}, {"11|u|1.5"}, "two terms");
    check(byId, {number(10)}, {"10|x|2167.8161"}, "one term again");
    check(byIdAndNote, {number(11), text(u"x")}, none, "two terms, no row");
    // A column added.
    jet::AddedColumnSpec extra;
    extra.name = "Extra";
    extra.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
    jet::addColumn(connection.database(), "Child", extra);
    check(byId, {number(11)}, {"11|u|1.5"}, "a column added");
    // The table dropped and made again by another connection, its columns
    // in another order and the key a text: the plan's positions and kinds
    // would read the wrong columns.
    auto remake = [&](jet::Database& db, std::vector<jet::ColumnSpec> columns) {
        jet::dropTable(db, "Child");
        jet::TableSpec child;
        child.name = "Child";
        child.columns = std::move(columns);
        child.indexes = {{"PrimaryKey", {{"ID"}}, true, true}};
        jet::createTable(db, child);
    };
    {
        Connection other;
        other.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path);
        remake(other.database(),
               {sqlColumn("Price", ColumnType::Currency), sqlColumn("Note", ColumnType::Memo),
                sqlColumn("ID", ColumnType::Text, 2 * 10)});
        other.execute("INSERT INTO [Child] ([ID],[Note],[Price]) VALUES ('11','t',2.5)");
        other.close();
    }
    check(byId, {number(11)}, refused, "remade by another connection, a number key");
    check(byId, {text(u"11")}, {"11|t|2.5"}, "remade by another connection, a text key");
    // Remade here, in yet another order (a text column where the key was);
    // and a write after it, which leaves the definition as it is.
    remake(connection.database(),
           {sqlColumn("ID", ColumnType::Text, 2 * 10), sqlColumn("Price", ColumnType::Currency),
            sqlColumn("Note", ColumnType::Memo)});
    run("INSERT INTO [Child] ([ID],[Note],[Price]) VALUES ('11','s',3.5)");
    check(byId, {text(u"11")}, {"11|s|3.5"}, "remade here");
    run("INSERT INTO [Child] ([ID],[Note],[Price]) VALUES ('12','r',4.5)");
    check(byId, {text(u"12")}, {"12|r|4.5"}, "remade here, after a write");
    // The connection closed and opened on another file holding the table.
    connection.close();
    fresh();
    check(byId, {number(10)}, {"10|x|"}, "another file");
    check(byId, {number(11)}, none, "another file, a key it lacks");
}

// A kept key condition hands the engine's lookup the terms of the column's
// own kind. When those are all the terms, the rows the lookup returns are
// taken as they are; when a term is of another kind, or no index serves and
// the table is scanned, every row is checked against the terms bound with
// this opening's values. Each case follows a first opening with other
// values, so that it is the kept plan's, and gives what the text gives.
TEST_F(SqlWrite, KeptKeyConditionChecksWhatTheLookupWasNotHanded) {
    const std::string select = "SELECT [ID], [Note], [Price] FROM [Child]";
    jet::ado::PreparedSelect kept(select);
    jet::ado::Recordset reused;
    run("INSERT INTO [Child] ([ID],[ParentID],[Note],[Price]) VALUES (11,1,'y',1.5)");
    run("INSERT INTO [Child] ([ID],[ParentID],[Note],[Price]) VALUES (12,1,'Y',2.5)");
    auto value = [](auto v) {
        jet::Value out;
        out.data = v;
        return out;
    };
    struct Case {
        std::vector<std::string> columns;
        std::vector<std::vector<jet::Value>> openings; // one after the other
        std::vector<std::string> last;                 // the last opening's rows
    };
    const std::vector<Case> cases = {
        // Every term of its column's kind, one indexed: the engine checks both.
        {{"ID", "Note"},
         {{value(std::int64_t{11}), value(std::u16string(u"Y"))},
          {value(std::int64_t{12}), value(std::u16string(u"x"))}},
         {}},
        {{"ID", "Note"},
         {{value(std::int64_t{12}), value(std::u16string(u"x"))},
          {value(std::int64_t{12}), value(std::u16string(u"y"))}},
         {"12|Y|2.5"}},
        // A Currency term, not handed to the lookup: checked here.
        {{"ID", "Price"}, {{value(std::int64_t{11}), value(1.5)}, {value(std::int64_t{12}), value(1.5)}}, {}},
        {{"ID", "Price"},
         {{value(std::int64_t{12}), value(1.5)}, {value(std::int64_t{11}), value(1.5)}},
         {"11|y|1.5"}},
        // No index on the term: the table is scanned with this opening's value.
        {{"Note"}, {{value(std::u16string(u"x"))}, {value(std::u16string(u"Y"))}}, {"11|y|1.5", "12|Y|2.5"}},
        {{"Note"}, {{value(std::u16string(u"y"))}, {value(std::u16string(u"z"))}}, {}},
    };
    for (const Case& c : cases) {
        jet::ado::KeyCondition key(c.columns);
        std::vector<std::string> byKey, whole;
        for (const auto& values : c.openings) {
            std::string where;
            for (std::size_t i = 0; i < values.size(); ++i) {
                key.value(i) = values[i];
                where += (i ? " AND [" : "[") + key.column(i) + "] = " + jet::constantText(values[i]);
            }
            SCOPED_TRACE(where);
            byKey.clear();
            ASSERT_TRUE(reused.openWhere(kept, key, connection));
            for (; !reused.eof(); reused.moveNext())
                byKey.push_back(reused.field(0).toString() + "|" + reused.field(1).toString() + "|" +
                                reused.field(2).toString());
            reused.release();
            whole = opened([&](auto& rs) { rs.open(select + " WHERE " + where, connection); });
            EXPECT_EQ(byKey, whole);
        }
        EXPECT_EQ(byKey, c.last);
    }
}

// A whole table ordered by its one whole-number key (as a synchronisation
// reads it) comes in key order straight from the key's index, over rows
// stored out of key order, some deleted and their room taken again; an
// order the index does not give (descending, by more columns) is sorted as
// before.
TEST_F(SqlWrite, OrderByTheKeyReadsTheKeysIndex) {
    run("DELETE FROM [Child]");
    run("DELETE FROM [Parent]");
    std::vector<int> keys;
    for (int i = 0; i < 60; ++i) {
        const int id = (i * 37 % 61) - 30;
        keys.push_back(id);
        run("INSERT INTO [Parent] ([ID], [Name]) VALUES (" + std::to_string(id) + ", 'n" + std::to_string(i) +
            "')");
    }
    run("DELETE FROM [Parent] WHERE [ID] < -20 OR [ID] = 0 OR [ID] = 7 OR [ID] = 13");
    std::erase_if(keys, [](int id) { return id < -20 || id == 0 || id == 7 || id == 13; });
    for (int id : {1000, -1000, 0, 45}) {
        keys.push_back(id);
        run("INSERT INTO [Parent] ([ID], [Name]) VALUES (" + std::to_string(id) + ", 'again')");
    }
    auto ids = [](const std::vector<std::string>& lines) {
        std::vector<int> out;
        for (const std::string& line : lines)
            out.push_back(std::stoi(line.substr(0, line.find('|'))));
        return out;
    };
    std::vector<int> ascending = keys;
    std::sort(ascending.begin(), ascending.end());
    const std::vector<int> stored =
        ids(opened([&](auto& rs) { rs.open("SELECT * FROM [Parent]", connection); }));
    ASSERT_NE(stored, ascending) << "the rows must be stored out of key order";
    struct Case {
        const char* order;
        bool descending;
        bool throughIndex;
    };
    const Case cases[] = {{"[ID]", false, true},
                          {"[ID] ASC", false, true},
                          {"[ID] DESC", true, false},
                          {"[Name], [ID]", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        jet::ado::Recordset rs;
        rs.open("SELECT [ID], [Name] FROM [Parent] ORDER BY " + std::string(c.order), connection);
        EXPECT_EQ(rs.usedIndex(), c.throughIndex);
        std::vector<int> got;
        for (; !rs.eof(); rs.moveNext())
            got.push_back(std::stoi(rs.field(0).toString()));
        std::vector<int> expected = ascending;
        if (c.descending) std::reverse(expected.begin(), expected.end());
        if (c.order[1] == 'N') std::sort(got.begin(), got.end()); // by name: the same rows
        EXPECT_EQ(got, expected);
    }
}
