// Saved-query text tests on hand-made query rows: the select options in every
// combination (DISTINCT, DISTINCTROW, TOP n, TOP n PERCENT) for the query
// kinds that print a SELECT, and target columns of INSERT INTO and UPDATE ...
// SET whose names need brackets.
// Relies on: QueryDefinition, GoogleTest.
#include "QueryDefinition.h"

#include <gtest/gtest.h>

#include <string>

using namespace jet;

namespace {

QueryRow row(std::int64_t attribute, const char* expression = nullptr, std::optional<std::int64_t> flag = {},
             const char* name1 = nullptr, const char* name2 = nullptr) {
    // Builds one stored row. Null pointers leave expression and the names at their defaults, and
    // an empty optional leaves flag unset.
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
    // Every query is named "Q"; only its rows and object flags vary between cases.
    q.name = "Q";
    q.flags = objectFlags;
    q.rows = std::move(rows);
    return q;
}

constexpr std::int64_t kDistinct = 0x02, kDistinctRow = 0x08, kTop = 0x10, kPercent = 0x20;

// Every option set is checked for four statement kinds. The same prefix must appear at the start
// of a select or make-table, after the INSERT INTO line of an append, and after the TRANSFORM line
// of a crosstab.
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
        // One options row is shared by all four kinds. Its name "5" is the TOP count, and the
        // expected texts without kTop show no number.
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
            // The expected text as trace identifies both the option set and the kind that failed.
            SCOPED_TRACE(c.sql);
            EXPECT_EQ(QueryDefinition::fromSaved(c.q).sql, c.sql);
        }
    }
}

// Each case stores a target column as Access may store it; the SQL text must
// give a name that a SQL reader takes as that column.
TEST(QueryText, TargetColumnsAreBracketedWhenTheirNamesNeedIt) {
    // Each stored name is the target of an INSERT with VALUES, an INSERT from a SELECT and an
    // UPDATE ... SET, and must be written the same way in all three.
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
        // "table 1" and "date 1" need brackets as well, so each case also checks them beside the
        // name under test.
        const SavedQuery append =
            query(64, {row(1, nullptr, 3, "table 1"), row(6, "1", 0x8000, nullptr, n.stored),
                       row(6, "#2020-01-02#", 0x8000, nullptr, "date 1")});
        EXPECT_EQ(QueryDefinition::fromSaved(append).sql, std::string("INSERT INTO [table 1] ( ") +
                                                              n.written +
                                                              ", [date 1] )\r\nVALUES (1, #2020-01-02#);");
        const SavedQuery appendSelect = query(
            64, {row(1, nullptr, 3, "Log"), row(5, nullptr, {}, "T"), row(6, "T.a", 0, nullptr, n.stored)});
        EXPECT_EQ(QueryDefinition::fromSaved(appendSelect).sql,
                  std::string("INSERT INTO Log ( ") + n.written + " )\r\nSELECT T.a\r\nFROM T;");
        // The SET target is the stored name as given, so qualified names must keep their own
        // parts, bracketed one by one.
        const SavedQuery update =
            query(48, {row(1, nullptr, 4), row(5, nullptr, {}, "table 1"),
                       row(6, "'x'", {}, nullptr, n.stored), row(8, "[table 1].id = 3")});
        EXPECT_EQ(QueryDefinition::fromSaved(update).sql,
                  std::string("UPDATE [table 1]\r\nSET ") + n.written + " = 'x'\r\nWHERE [table 1].id = 3;");
    }
}

} // namespace
