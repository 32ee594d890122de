// Tests of saved queries turned back into SQL text: every query of the two
// query fixtures against texts written here from their stored rows, the
// clauses mdb-queries also prints, and hand-made definitions for the rows
// the fixtures do not hold (TOP, VALUES, remote databases) and for broken ones,
// the select options in every combination (DISTINCT, DISTINCTROW, TOP n, TOP
// n PERCENT) for the query kinds that print a SELECT, and target columns of
// INSERT INTO and UPDATE ... SET whose names need brackets.
//
// Relies on: QueryDefinition, the engine's catalog (Database::queries), real
// files under TESSEL_FIXTURES_DIR (skipped when absent), mdb-queries
// (skipped when not installed).
#include "sql/QueryDefinition.h"
#include "Database.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace jet;

namespace {

struct Expected {
    QueryKind kind;
    int parameters;
    bool view;
    const char* sql; // clauses separated by "\r\n"
};

// Written from the rows each query holds in the system query table (the same
// in both files).
const std::map<std::string, Expected>& expectedQueries() {
    static const std::map<std::string, Expected> m = {
        {"SelectQuery",
         {QueryKind::Select, 0, true,
          "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
          "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON (Table3.col1 = "
          "Table2.col1) AND (Table3.col1 = Table2.col2)\r\n"
          "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
          "ORDER BY Table2.col1;"}},
        {"UpdateQuery",
         {QueryKind::Update, 1, false,
          "PARAMETERS [User Name] Text;\r\n"
          "UPDATE Table1\r\n"
          "SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\r\n"
          "WHERE ((([Table2].[col1]) Is Not Null));"}},
        {"AppendQuery",
         {QueryKind::Append, 0, false,
          "INSERT INTO Table3 ( col2, col2, col3 )\r\n"
          "SELECT [Table1].[col2], [Table2].[col2], [Table2].[col3]\r\n"
          "FROM Table3, Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1];"}},
        {"DeleteQuery",
         {QueryKind::Delete, 0, false,
          "DELETE Table1.col1, Table1.col2, Table1.col3\r\n"
          "FROM Table1\r\n"
          "WHERE (((Table1.col1)>\"blah\"));"}},
        {"MakeTableQuery",
         {QueryKind::MakeTable, 0, false,
          "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\n"
          "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON Table1.col2 = "
          "Table3.col3\r\n"
          "GROUP BY Table2.col2, Table3.col2\r\n"
          "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));"}},
        {"CrosstabQuery",
         {QueryKind::Crosstab, 0, false,
          "TRANSFORM Count([Table2].[col2]) AS CountOfcol2\r\n"
          "SELECT Table2_1.col1, [Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\r\n"
          "FROM (Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 AS Table2_1 "
          "ON "
          "[Table2].[col1]=Table2_1.col3\r\n"
          "WHERE ((([Table1].[col1])>\"10\") And ((Table2_1.col1) Is Not Null) And "
          "((Avg(Table2_1.col2))>\"10\"))\r\n"
          "GROUP BY Table2_1.col1, [Table2].[col3]\r\n"
          "ORDER BY [Table2].[col3]\r\n"
          "PIVOT [Table1].[col1];"}},
        {"UnionQuery",
         {QueryKind::Union, 0, false,
          "Select Table1.col1, Table1.col2\r\n"
          "where Table1.col1 = \"foo\"\r\n"
          "UNION\r\n"
          "Select Table2.col1, Table2.col2\r\n"
          "UNION ALL Select Table3.col1, Table3.col2\r\n"
          "where Table3.col3 > \"blah\";"}},
        {"PassthroughQuery", {QueryKind::PassThrough, 0, false, "ALTER TABLE Table4 DROP COLUMN col5;"}},
        {"DataDefinitionQuery",
         {QueryKind::DataDefinition, 0, false, "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);"}},
    };
    return m;
}

// Parameterised over fixture paths relative to kFixturesDir. Each instantiated file runs both
// tests below against the same expectedQueries map.
class QueryFixture : public ::testing::TestWithParam<const char*> {
protected:
    std::string path() const { return jet::testing::kFixturesDir + "/" + GetParam(); }
    void SetUp() override {
        // Skipping in SetUp lets a checkout without the fixture files report skipped tests instead
        // of failing inside Database::open.
        if (!std::filesystem::exists(path())) GTEST_SKIP() << "fixture not found: " << path();
    }
};

TEST_P(QueryFixture, EverySavedQueryGivesItsSqlTextKindAndParameters) {
    // The catalog's saved queries are read straight from the file. Each SavedQuery is then turned
    // into text by fromSaved with no other input.
    auto db = Database::open(path());
    // This is a working copy of the map. Each matched query is erased, so whatever is left at the
    // end is a query the file lacks. A name seen twice fails the ASSERT_NE on its second visit.
    std::map<std::string, Expected> remaining = expectedQueries();
    for (const SavedQuery& q : db->queries()) {
        SCOPED_TRACE(q.name);
        const auto it = remaining.find(q.name);
        // ASSERT ends this file's test at the first unknown name, because nothing below could be
        // compared for it.
        ASSERT_NE(it, remaining.end()) << "unexpected query " << q.name;
        // SCOPED_TRACE above tags every failure in this iteration with the query name, so
        // mismatches in the long SQL texts can be traced.
        const QueryDefinition d = QueryDefinition::fromSaved(q);
        EXPECT_EQ(d.sql, it->second.sql);
        // Kinds are compared through queryKindName, so a mismatch prints readable names rather
        // than enum values.
        EXPECT_EQ(queryKindName(d.kind), std::string(queryKindName(it->second.kind)));
        EXPECT_EQ(d.parameterCount(), it->second.parameters);
        EXPECT_EQ(d.isView(), it->second.view);
        if (d.kind == QueryKind::PassThrough) {
            // Only pass-through queries are checked for a connect string. The fixtures store the
            // bare "ODBC;" for theirs.
            EXPECT_EQ(d.connect, "ODBC;");
        }
        remaining.erase(it);
    }
    // GoogleTest builds the streamed message only when the check fails, so begin() is dereferenced
    // only when the map is non-empty.
    EXPECT_TRUE(remaining.empty()) << remaining.size() << " queries missing, first "
                                   << remaining.begin()->first;
}

// mdb-queries prints every query as one SELECT line; its WHERE and ORDER BY
// clauses are copied from the same rows, so where it prints them they must
// agree with ours. (Its FROM lists no joins and its column lists drop the
// aliases, so those are not compared.)
std::string run(const std::string& command) {
    // Runs the command through the shell and reads its standard output. pclose is the deleter, so
    // the child is reaped on every return path. Standard error is not captured, and a failed popen
    // returns an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buf{};
    // fread returns 0 at end of output or on a read error. Either ends the loop with what was read
    // so far.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get()))
        out.append(buf.data(), n);
    return out;
}

// Returns the text after the first occurrence of keyword, up to the nearest of the enders, with
// trailing blanks, CR, LF and semicolons trimmed. A missing keyword gives "", so two texts that
// both lack a clause compare equal. Example: for "X\r\nWHERE (a=1)\r\nORDER BY b;" with keyword
// "\r\nWHERE " and ender "\r\n", the result is "(a=1)".
std::string clause(const std::string& text, const std::string& keyword,
                   const std::vector<std::string>& enders) {
    const std::size_t at = text.find(keyword);
    if (at == std::string::npos) return {};
    std::size_t end = text.size();
    for (const auto& e : enders)
        end = std::min(end, text.find(e, at + keyword.size()));
    std::string r = text.substr(at + keyword.size(), end - at - keyword.size());
    // Trimming drops the final semicolon and line end that both outputs put after their last
    // clause. Without it, a last clause would differ only by its terminator.
    while (!r.empty() && (r.back() == ' ' || r.back() == '\n' || r.back() == '\r' || r.back() == ';'))
        r.pop_back();
    return r;
}

TEST_P(QueryFixture, WhereAndOrderByAgreeWithMdbQueries) {
    // command -v prints a path only when the shell finds the program, so empty output means
    // mdb-queries is not installed.
    if (run("command -v mdb-queries").empty()) GTEST_SKIP() << "mdb-queries not installed";
    auto db = Database::open(path());
    int compared = 0;
    for (const SavedQuery& q : db->queries()) {
        const QueryDefinition d = QueryDefinition::fromSaved(q);
        if (d.kind == QueryKind::Union || d.kind == QueryKind::PassThrough ||
            d.kind == QueryKind::DataDefinition)
            continue; // mdb-queries prints no SQL for these
        // Standard error goes to /dev/null, so only the printed query text is parsed. Empty output
        // means mdb-queries printed nothing for this query.
        const std::string theirs = run("mdb-queries '" + path() + "' '" + q.name + "' 2>/dev/null");
        ASSERT_FALSE(theirs.empty()) << q.name;
        // Our text separates clauses with "\r\n". mdb-queries prints one line, so its WHERE ends
        // at " ORDER BY " and its ORDER BY ends at the line end.
        const std::string ourWhere = clause(d.sql, "\r\nWHERE ", {"\r\n"});
        const std::string theirWhere = clause(theirs, " WHERE ", {" ORDER BY "});
        EXPECT_EQ(ourWhere, theirWhere) << q.name;
        const std::string ourOrder = clause(d.sql, "\r\nORDER BY ", {"\r\n"});
        const std::string theirOrder = clause(theirs, " ORDER BY ", {"\n"});
        EXPECT_EQ(ourOrder, theirOrder) << q.name;
        ++compared;
    }
    // Nine expected queries minus the three skipped kinds leave six. A smaller count means some
    // query was skipped or missing.
    EXPECT_EQ(compared, 6);
}

INSTANTIATE_TEST_SUITE_P(Files, QueryFixture,
                         ::testing::Values("jackcess/V2003/queryTestV2003.mdb",
                                           "jackcess/V2010/queryTestV2010.accdb"));

// ---- hand-made definitions ------------------------------------------------------

QueryRow row(std::int64_t attribute, const char* expression = nullptr, std::optional<std::int64_t> flag = {},
             const char* name1 = nullptr, const char* name2 = nullptr) {
    // Builds one stored row. Null pointers leave expression and the names at their defaults, and
    // an empty optional leaves flag unset, so each case spells out only the fields its row uses.
    QueryRow r;
    r.attribute = attribute;
    if (expression) r.expression = expression;
    r.flag = flag;
    if (name1) r.name1 = name1;
    if (name2) r.name2 = name2;
    return r;
}

SavedQuery query(std::uint32_t objectFlags, std::vector<QueryRow> rows) {
    SavedQuery q;
    // The name is fixed at "Q", which the error cases below expect inside every message as Saved
    // query "Q".
    q.name = "Q";
    q.flags = objectFlags;
    q.rows = std::move(rows);
    return q;
}

TEST(QueryDefinition, RowsTheFixturesDoNotHold) {
    // This text parameter carries lvExtra starting at 50, and the expected text gives it as Text (
    // 50 ). The [From] parameter has no lvExtra and prints no length.
    QueryRow textParam = row(2, nullptr, 10, "Who");
    textParam.lvExtra = {50, 0, 0, 0};
    // Each case pairs a hand-built query with the exact expected text and a reason that is printed
    // when it differs.
    const struct {
        SavedQuery q;
        const char* sql;
        const char* why;
    } cases[] = {
        {query(0, {row(1, nullptr, 1), row(3, nullptr, 0x10 | 0x20, "5"), row(5, nullptr, {}, "T"),
                   row(6, "T.a")}),
         "SELECT TOP 5 PERCENT T.a\r\nFROM T;", "TOP n PERCENT"},
        {query(0, {row(1, nullptr, 1), row(3, nullptr, 0x08 | 0x04), row(5, nullptr, {}, "My Table", "m"),
                   row(6, "m.a", 0, "Total Sum")}),
         "SELECT DISTINCTROW m.a AS [Total Sum]\r\nFROM [My Table] AS m\r\nWITH OWNERACCESS OPTION;",
         "DISTINCTROW, owner access, bracketed names"},
        {query(0, {row(1, nullptr, 1), row(3, nullptr, 1), row(4, "dBASE IV;", {}, "C:\\data")}), "SELECT *;",
         "select star without tables (remote rows alone add nothing)"},
        {query(0, {row(1, nullptr, 1), row(3, nullptr, 1), row(5, nullptr, {}, "T"),
                   row(4, "dBASE IV;", {}, "C:\\data"), row(11, "T.b", {}, "D")}),
         "SELECT *\r\nFROM T IN 'C:\\data' [dBASE IV;]\r\nORDER BY T.b DESC;", "remote database, descending"},
        {query(64, {row(1, nullptr, 3, "Log"), row(6, "1", 0x8000, nullptr, "id"),
                    row(6, "'x'", 0x8000, nullptr, "txt")}),
         "INSERT INTO Log ( id, txt )\r\nVALUES (1, 'x');", "INSERT ... VALUES"},
        {query(0, {row(1, nullptr, 1), textParam, row(2, nullptr, 8, "[From]"), row(5, nullptr, {}, "T"),
                   row(6, "T.a"), row(8, "T.who=[Who]")}),
         "PARAMETERS Who Text ( 50 ), [From] DateTime;\r\nSELECT T.a\r\nFROM T\r\nWHERE T.who=[Who];",
         "parameter types and text length"},
        {query(0, {row(1, nullptr, 1), row(5, nullptr, {}, "A"), row(5, nullptr, {}, "B"),
                   row(5, nullptr, {}, "C"), row(6, "A.x"), row(7, "A.id = B.id", 1, "A", "B"),
                   row(7, "C.id = B.id", 2, "C", "B")}),
         "SELECT A.x\r\nFROM C LEFT JOIN (A INNER JOIN B ON A.id = B.id) ON C.id = B.id;",
         "a join onto an existing join nests it on the right"},
    };
    for (const auto& c : cases) {
        // Each case is converted on its own; an Error thrown by fromSaved here would end the test
        // instead of reporting one case.
        const QueryDefinition d = QueryDefinition::fromSaved(c.q);
        EXPECT_EQ(d.sql, c.sql) << c.why;
    }
}

TEST(QueryDefinition, ContradictoryRowsAreErrorsNamingTheQuery) {
    // Each case breaks one rule of the stored rows. The message must start with the given text and
    // may add detail after it.
    const struct {
        SavedQuery q;
        const char* error;
    } cases[] = {
        {query(0, {row(1, nullptr, 1), row(5, nullptr, {}, "A"), row(7, "A.id = Z.id", 1, "A", "Z")}),
         "Saved query \"Q\": join between A and Z, which the query does not name"},
        {query(0, {row(1, nullptr, 1), row(5, nullptr, {}, "A"), row(5, nullptr, {}, "B"),
                   row(7, "A.id = B.id", 1, "A", "B"), row(7, "A.k = B.k", 2, "A", "B")}),
         "Saved query \"Q\": inconsistent joins between A and B"},
        {query(0, {row(1, nullptr, 1), row(5, nullptr, {}, "A"), row(5, nullptr, {}, "B"),
                   row(7, "A.id = B.id", 7, "A", "B")}),
         "Saved query \"Q\": join of unknown type 7"},
        {query(0, {row(1, nullptr, 1), row(2, nullptr, 99, "p")}),
         "Saved query \"Q\": parameter p of unknown type 99"},
        {query(0, {row(1, nullptr, 42)}), "Saved query \"Q\": unknown query type 42"},
        {query(0xF0, {}), "Saved query \"Q\": unknown query kind"},
        {query(128, {row(1, nullptr, 9), row(5, "Select 1", {}, nullptr, "X7YZ_____1")}),
         "Saved query \"Q\": union without its two parts"},
        {query(112, {row(1, nullptr, 8)}), "Saved query \"Q\": no SQL text stored"},
        {query(0, {row(1, nullptr, 1), row(8, "a"), row(8, "b")}),
         "Saved query \"Q\": more than one row of attribute 8"},
    };
    for (const auto& c : cases) {
        try {
            QueryDefinition::fromSaved(c.q);
            // Reached only if fromSaved returns normally. An exception other than Error escapes
            // the loop and fails the whole test.
            ADD_FAILURE() << "no error, expected " << c.error;
        } catch (const Error& e) {
            // The message is cut to the expected length before comparing. A shorter message gives
            // a shorter string and fails.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error);
        }
    }
}

// ---- select options and target columns ------------------------------------------

constexpr std::int64_t kDistinct = 0x02, kDistinctRow = 0x08, kTop = 0x10, kPercent = 0x20;

// Nine option sets are checked against four statement kinds, 36 texts in all. Each kind must put
// the same prefix where its SELECT begins: at the start for a plain select or make-table, after
// the INSERT INTO line for an append, and after the TRANSFORM line for a crosstab.
TEST(QueryText, SelectOptionsInEveryCombination) {
    const struct {
        std::int64_t flags;
        const char* prefix;
    } options[] = {
        {0, "SELECT "},
        {kDistinct, "SELECT DISTINCT "},
        {kDistinctRow, "SELECT DISTINCTROW "},
        {kTop, "SELECT TOP 5 "},
        {kTop | kPercent, "SELECT TOP 5 PERCENT "},
        {kDistinct | kTop, "SELECT DISTINCT TOP 5 "},
        {kDistinct | kTop | kPercent, "SELECT DISTINCT TOP 5 PERCENT "},
        {kDistinctRow | kTop, "SELECT DISTINCTROW TOP 5 "},
        {kDistinctRow | kTop | kPercent, "SELECT DISTINCTROW TOP 5 PERCENT "},
    };
    for (const auto& o : options) {
        // One options row is shared by all four kinds. Its name "5" is the count that follows TOP;
        // when kTop is not set the expected text shows no number.
        const QueryRow flags = row(3, nullptr, o.flags, "5");
        const std::string p = o.prefix;
        const struct {
            SavedQuery q;
            std::string sql;
        } cases[] = {
            {query(0, {row(1, nullptr, 1), flags, row(5, nullptr, {}, "T"), row(6, "T.a")}),
             p + "T.a\r\nFROM T;"},
            {query(80, {row(1, nullptr, 2, "Copy"), flags, row(5, nullptr, {}, "T"), row(6, "T.a")}),
             p + "T.a INTO Copy\r\nFROM T;"},
            {query(64, {row(1, nullptr, 3, "Log"), flags, row(5, nullptr, {}, "T"),
                        row(6, "T.a", 0, nullptr, "a")}),
             "INSERT INTO Log ( a )\r\n" + p + "T.a\r\nFROM T;"},
            {query(16, {row(1, nullptr, 6), flags, row(5, nullptr, {}, "T"), row(6, "Sum(T.n)", 0),
                        row(6, "T.k", 1), row(6, "T.r", 2), row(9, "T.r", 2), row(9, "T.k", 1)}),
             "TRANSFORM Sum(T.n)\r\n" + p + "T.r\r\nFROM T\r\nGROUP BY T.r\r\nPIVOT T.k;"},
        };
        for (const auto& c : cases) {
            // The expected text as trace tells which option set and which kind failed.
            SCOPED_TRACE(c.sql);
            EXPECT_EQ(QueryDefinition::fromSaved(c.q).sql, c.sql);
        }
    }
}

// Each case stores a target column as Access may store it; the SQL text must
// give a name that a SQL reader takes as that column.
TEST(QueryText, TargetColumnsAreBracketedWhenTheirNamesNeedIt) {
    // Each stored name is used as the target column of three statements: an INSERT with VALUES, an
    // INSERT from a SELECT, and an UPDATE ... SET. All three must write it in the same form.
    const struct {
        const char* stored;
        const char* written;
        const char* why;
    } names[] = {
        {"col1", "col1", "plain name"},
        {"col 1", "[col 1]", "blank"},
        {"date-1", "[date-1]", "punctuation"},
        {"1st", "[1st]", "leading digit"},
        {"Select", "[Select]", "keyword"},
        {"order", "[order]", "keyword in lower case"},
        {"Größe", "[Größe]", "letters beyond ASCII"},
        {"[col 1]", "[col 1]", "already bracketed"},
        {"T.col1", "T.col1", "qualified, plain parts"},
        {"table 1.col 1", "[table 1].[col 1]", "qualified, both parts need brackets"},
        {"[table 1].col 1", "[table 1].[col 1]", "qualified, one part bracketed"},
        {"[Table2].[col1]", "[Table2].[col1]", "qualified, both bracketed"},
        {"[a.b].c", "[a.b].c", "a period inside brackets is not a separator"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(std::string(n.stored) + ": " + n.why);
        // The table "table 1" and the second target "date 1" need brackets too, so each case also
        // checks them beside the name under test.
        const SavedQuery append =
            query(64, {row(1, nullptr, 3, "table 1"), row(6, "1", 0x8000, nullptr, n.stored),
                       row(6, "#2020-01-02#", 0x8000, nullptr, "date 1")});
        EXPECT_EQ(QueryDefinition::fromSaved(append).sql, std::string("INSERT INTO [table 1] ( ") +
                                                              n.written +
                                                              ", [date 1] )\r\nVALUES (1, #2020-01-02#);");
        // A single target column, so the written form is the whole column list between the
        // parentheses.
        const SavedQuery appendSelect = query(
            64, {row(1, nullptr, 3, "Log"), row(5, nullptr, {}, "T"), row(6, "T.a", 0, nullptr, n.stored)});
        EXPECT_EQ(QueryDefinition::fromSaved(appendSelect).sql,
                  std::string("INSERT INTO Log ( ") + n.written + " )\r\nSELECT T.a\r\nFROM T;");
        // The SET target is the stored name itself, not qualified by the table, so qualified
        // stored names must keep their own parts.
        const SavedQuery update =
            query(48, {row(1, nullptr, 4), row(5, nullptr, {}, "table 1"),
                       row(6, "'x'", {}, nullptr, n.stored), row(8, "[table 1].id = 3")});
        EXPECT_EQ(QueryDefinition::fromSaved(update).sql,
                  std::string("UPDATE [table 1]\r\nSET ") + n.written + " = 'x'\r\nWHERE [table 1].id = 3;");
    }
}

} // namespace
