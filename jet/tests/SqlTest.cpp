// Tests of the SQL our engine answers: parsing (statement -> canonical text or
// the error that names what is unsupported), evaluation of conditions with
// Access's NULL and type rules, ORDER BY, and the General text order.
//
// Relies on: SqlParser, TextCollation; no files.
#include "sql/SqlParser.h"
#include "common/TextCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace jet;

namespace {

// One parse case: the SQL given, then either the canonical text toSql must print or, after a
// leading '!', the start of the SqlError message, and why, which is printed when the case fails.
struct ParseCase {
    const char* sql;
    const char* expected; // canonical text, or the start of "!error text"
    const char* why;
};

// Each statement is parsed and printed back, and a thrown SqlError becomes "!" plus its message,
// so both outcomes are checked as one string. The canonical form brackets every name, upper-cases
// keywords, writes ASC where it was left out, wraps each AND/OR/NOT in parentheses and turns a
// constant-first comparison around.
TEST(SqlParse, StatementsGiveTheirCanonicalTextOrANamedError) {
    const ParseCase cases[] = {
        {"SELECT [ID], [Name] FROM [Orders]", "SELECT [ID], [Name] FROM [Orders]", "bracketed list"},
        {"select * from Orders", "SELECT * FROM [Orders]", "lower-case keywords, bare names"},
        {"select count(*) from [Order Details]", "SELECT COUNT(*) FROM [Order Details]",
         "the row count the driver sends"},
        {"SELECT COUNT (*) FROM [T];", "SELECT COUNT(*) FROM [T]",
         "blank before the parenthesis, closing semicolon"},
        {"SELECT [a]]b] FROM [x]]y]", "SELECT [a]]b] FROM [x]]y]", "doubled ] inside brackets"},
        {"SELECT [T].[a], T.b FROM [T]", "SELECT [a], [b] FROM [T]", "columns qualified by the table"},
        {"SELECT [ID], [Name] FROM [Orders] WHERE [ID]>=10 ORDER BY [Name] DESC",
         "SELECT [ID], [Name] FROM [Orders] WHERE [ID] >= 10 ORDER BY [Name] DESC",
         "the recordset's own text"},
        {"SELECT * FROM [T] ORDER BY [a], [b] ASC, c desc",
         "SELECT * FROM [T] ORDER BY [a] ASC, [b] ASC, [c] DESC", "several sort keys"},
        {"SELECT * FROM [T] WHERE [a]=1 AND [b]<>'x' OR [c] IS NULL",
         "SELECT * FROM [T] WHERE (([a] = 1 AND [b] <> 'x') OR [c] IS NULL)", "AND binds tighter than OR"},
        {"SELECT * FROM [T] WHERE [a]=1 AND ([b]<2 OR NOT [c] IS NOT NULL)",
         "SELECT * FROM [T] WHERE ([a] = 1 AND ([b] < 2 OR (NOT [c] IS NOT NULL)))", "parentheses and NOT"},
        {"SELECT * FROM [T] WHERE [p] IS NOT NULL", "SELECT * FROM [T] WHERE [p] IS NOT NULL", "IS NOT NULL"},
        {"SELECT * FROM [T] WHERE [s]='it''s'", "SELECT * FROM [T] WHERE [s] = 'it''s'",
         "doubled apostrophe"},
        {"SELECT * FROM [T] WHERE [s]=\"say \"\"hi\"\"\"", "SELECT * FROM [T] WHERE [s] = 'say \"hi\"'",
         "double-quoted text"},
        {"SELECT * FROM [T] WHERE [n]=-1.5e3", "SELECT * FROM [T] WHERE [n] = -1500", "sign and exponent"},
        {"SELECT * FROM [T] WHERE [n]=+.25", "SELECT * FROM [T] WHERE [n] = 0.25",
         "plus sign, no leading digit"},
        {"SELECT * FROM [T] WHERE [n]=12345678901234", "SELECT * FROM [T] WHERE [n] = 12345678901234",
         "integer beyond 32 bits"},
        {"SELECT * FROM [T] WHERE [n]=9223372036854775807",
         "SELECT * FROM [T] WHERE [n] = 9223372036854775807",
         "largest BigInt stays exact (was rounded to a double)"},
        {"SELECT * FROM [T] WHERE [n]=-9223372036854775808",
         "SELECT * FROM [T] WHERE [n] = -9223372036854775808", "smallest BigInt stays exact"},
        {"SELECT * FROM [T] WHERE [n]=1234567890123456789",
         "SELECT * FROM [T] WHERE [n] = 1234567890123456789", "19 digits stay exact"},
        {"SELECT * FROM [T] WHERE [n]=9223372036854775808",
         "SELECT * FROM [T] WHERE [n] = 9.223372036854776e+18", "beyond 64 bits: a double"},
        {"SELECT * FROM [T] WHERE [n]=00000000000000000000042", "SELECT * FROM [T] WHERE [n] = 42",
         "leading zeros"},
        {"SELECT * FROM [T] WHERE [d]=#2024-03-01 14:05:09#",
         "SELECT * FROM [T] WHERE [d] = #2024-03-01 14:05:09#", "ISO date with time"},
        {"SELECT * FROM [T] WHERE [d]<#3/1/2024 2:05 PM#",
         "SELECT * FROM [T] WHERE [d] < #2024-03-01 14:05:00#", "US date with AM/PM"},
        {"SELECT * FROM [T] WHERE [d]=#14:30:00#", "SELECT * FROM [T] WHERE [d] = #1899-12-30 14:30:00#",
         "time only"},
        {"SELECT * FROM [T] WHERE [f]=Yes AND [g]=no AND [h]=TRUE AND [i]=false",
         "SELECT * FROM [T] WHERE ((([f] = True AND [g] = False) AND [h] = True) AND [i] = False)",
         "booleans"},
        {"SELECT * FROM [T] WHERE [b]=0x01AB", "SELECT * FROM [T] WHERE [b] = 0x01ab", "hex bytes"},
        {"SELECT * FROM [T] WHERE [b]=0xABC", "SELECT * FROM [T] WHERE [b] = 0x0abc", "odd hex digit count"},
        {"SELECT * FROM [T] WHERE [a]=NULL", "SELECT * FROM [T] WHERE [a] = NULL",
         "= NULL parses (never true)"},
        {"SELECT * FROM [T] WHERE 10<[a]", "SELECT * FROM [T] WHERE [a] > 10",
         "constant first is turned around"},
        {"SELECT * FROM [T] WHERE [T].[a]=1", "SELECT * FROM [T] WHERE [a] = 1", "qualified name in WHERE"},
        // Upper-cased filter SQL as the row count sends it.
        {"SELECT COUNT(*) FROM [ORDERS] WHERE [NAME]='ABC'",
         "SELECT COUNT(*) FROM [ORDERS] WHERE [NAME] = 'ABC'", "upper-cased own SQL"},

        {"SELECT DISTINCT [a] FROM [T]", "!Unsupported SQL: \"DISTINCT\" is not supported at position 8",
         "DISTINCT"},
        {"SELECT TOP 5 * FROM [T]", "!Unsupported SQL: \"TOP\" is not supported", "TOP"},
        {"SELECT * FROM [T] WHERE [a] LIKE 'x*'", "!Unsupported SQL: operator \"LIKE\" is not supported",
         "LIKE"},
        {"SELECT * FROM [T] WHERE [a] IN (1,2)", "!Unsupported SQL: operator \"IN\" is not supported", "IN"},
        {"SELECT * FROM [T] WHERE [a] BETWEEN 1 AND 2", "!Unsupported SQL: operator \"BETWEEN\"", "BETWEEN"},
        {"SELECT * FROM [A], [B]", "!Unsupported SQL: more than one table", "two tables"},
        {"SELECT * FROM [A] INNER JOIN [B] ON [A].[x]=[B].[x]",
         "!Unsupported SQL: \"INNER\" is not supported", "joins"},
        {"SELECT * FROM [T] GROUP BY [a]", "!Unsupported SQL: \"GROUP\" is not supported", "GROUP BY"},
        {"SELECT Max([a]) FROM [T]", "!Unsupported SQL: function \"Max\" is not supported", "aggregates"},
        {"SELECT COUNT([a]) FROM [T]", "!Unsupported SQL: COUNT of [a]", "COUNT of a column"},
        {"SELECT [a] AS x FROM [T]", "!Unsupported SQL: column aliases", "aliases"},
        {"SELECT [a] FROM [B].[c]", "!Unsupported SQL: unexpected \".\"", "qualified table"},
        {"SELECT [B].[a] FROM [T]", "!Unsupported SQL: column of another table [B].[a]", "foreign qualifier"},
        {"SELECT * FROM [T] WHERE [a]=[b]", "!Unsupported SQL: comparison of two columns", "column = column"},
        {"SELECT * FROM [T] WHERE 1=1", "!Unsupported SQL: comparison of two constants",
         "constant = constant"},
        {"SELECT * FROM [T] WHERE [a]!=1", "!Unsupported SQL: unexpected character \"!\"",
         "C-style operator"},
        {"SELECT * FROM [T] WHERE [a]='open", "!Unsupported SQL: unterminated text constant", "open quote"},
        {"SELECT * FROM [T] WHERE [d]=#2024-02-30#", "!Unsupported SQL: invalid date constant #2024-02-30#",
         "impossible date"},
        {"SELECT * FROM [T] WHERE [a]=1e", "!Unsupported SQL: malformed number \"1e\"", "broken exponent"},
        {"SELECT * FROM [T] WHERE [a]=12abc", "!Unsupported SQL: malformed number \"12a\"",
         "number glued to word"},
        {"SELECT * FROM [T] WHERE ([a]=1", "!Unsupported SQL: expected \")\", found end of text",
         "open parenthesis"},
        {"SELECT * FROM [T] WHERE [a] IS 5", "!Unsupported SQL: expected NULL after IS", "IS without NULL"},
        {"SELECT * FROM [T] ORDER BY [a] DESC LIMIT 5",
         "!Unsupported SQL: unexpected \"LIMIT\" at position 37", "trailing words"},
        {"UPDATE [T] SET [a]=1", "!Unsupported SQL: expected SELECT, found \"UPDATE\"", "action statements"},
        {"SELECT * FROM", "!Unsupported SQL: expected a table name, found end of text", "missing table"},
        {"SELECT * FROM [T] WHERE", "!Unsupported SQL: expected a constant, found end of text",
         "empty WHERE"},
        {"SELECT * FROM []", "!Unsupported SQL: empty name \"[]\"", "empty brackets"},
        {"SELECT * FROM [T", "!Unsupported SQL: unterminated name \"[T\"", "open bracket"},
        {"SELECT * FROM [T] WHERE [a]=0x", "!Unsupported SQL: hex constant without digits", "bare 0x"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // If parseSelect throws, got is still empty here, and the catch below fills it with
            // the message.
            got = toSql(parseSelect(c.sql));
        } catch (const SqlError& e) {
            got = std::string("!") + e.what();
        }
        const std::string expected = c.expected;
        // Error cases compare only as many characters as the expected text holds, so the message
        // may go on after it. "!Unsupported SQL: \"TOP\" is not supported" matches even if a
        // position follows. A message shorter than the expected text yields a shorter substring
        // and fails.
        if (expected[0] == '!') {
            EXPECT_EQ(got.substr(0, expected.size()), expected) << c.why << ": " << c.sql;
        } else {
            EXPECT_EQ(got, expected) << c.why << ": " << c.sql;
            // The canonical text must be a fixed point: parsing it and printing it again gives the
            // same text. Only successful cases are checked this way, since error cases have no
            // text to reparse.
            EXPECT_EQ(toSql(parseSelect(got)), got) << "canonical text parses to the same tree: " << c.why;
        }
    }
}

// Joins `times` copies of s. A count of zero or less gives an empty string, which the chains below
// rely on only for positive counts.
std::string repeated(const std::string& s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i)
        r += s;
    return r;
}

// Both 5000 nested parentheses and 5000 stacked NOTs must be refused with a SqlError. A SqlError
// is the only outcome EXPECT_THROW accepts here.
TEST(SqlParse, DeepNestingIsAnErrorNotACrash) {
    std::string sql = "SELECT * FROM [T] WHERE ";
    for (int i = 0; i < 5000; ++i)
        sql += "(";
    sql += "[a]=1";
    for (int i = 0; i < 5000; ++i)
        sql += ")";
    EXPECT_THROW(parseSelect(sql), SqlError);
    std::string nots = "SELECT * FROM [T] WHERE ";
    for (int i = 0; i < 5000; ++i)
        nots += "NOT ";
    EXPECT_THROW(parseSelect(nots + "[a]=1"), SqlError);

    // A flat chain builds a tree as deep as it is long, which printing,
    // binding, evaluating and freeing walk recursively: a long one used to
    // overflow the stack.
    const struct {
        // The text after WHERE. The chains are built with repeated, so their operator counts
        // follow from the repeat counts.
        std::string where;
        // Whether parsing must succeed. The bound is 500 operators: 500 ORs pass and 501 fail. The
        // mixed chain has 250 NOTs, 125 ANDs and 125 more NOTs, 500 in all. " OR NOT" repeated 300
        // times adds 600, so it is refused.
        bool accepted;
        const char* why;
    } chains[] = {
        {"[a]=1" + repeated(" OR [a]=1", 500), true, "500 operators are fine"},
        {"[a]=1" + repeated(" OR [a]=1", 501), false, "one more is refused"},
        {repeated("NOT ", 250) + "[a]=1" + repeated(" AND NOT [a]=0", 125), true,
         "mixed, at the bound; its canonical text nests 625 deep"},
        {"[a]=1" + repeated(" AND [a]=1", 200000), false, "long AND chain"},
        {"[a]=1" + repeated(" OR [a]=1", 200000), false, "long OR chain"},
        {"[a]=1" + repeated(" OR NOT [a]=1", 300), false, "NOT counts too"},
    };
    // A one-column table T with a Long column a, just enough for BoundSelect to resolve [a] in
    // every chain.
    const TableDef t = [] {
        TableDef d;
        d.name = "T";
        Column c;
        c.name = "a";
        c.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
        d.columns = {c};
        return d;
    }();
    // An accepted chain must also bind, evaluate and round-trip at full depth. A refused one must
    // throw a message naming the 500-operator limit. An accepted chain that throws fails the
    // EXPECT_FALSE in the catch.
    for (const auto& c : chains) {
        try {
            const SelectStatement st = parseSelect("SELECT * FROM [T] WHERE " + c.where);
            EXPECT_TRUE(c.accepted) << c.why;
            const BoundSelect bound(st, t);
            // The row holds a = 1, for which every accepted chain is true. The OR chains contain
            // [a]=1. In the mixed chain an even count of NOTs (250) leaves [a]=1 true, and each
            // NOT [a]=0 is true.
            Value one;
            one.data = std::int64_t{1};
            const std::vector<Value> row{one};
            EXPECT_TRUE(bound.matches(ValuesRow(row))) << c.why;
            // Printing, reparsing and printing again must agree even for the deepest tree the
            // parser accepts.
            EXPECT_EQ(toSql(parseSelect(toSql(st))), toSql(st)) << c.why;
        } catch (const SqlError& e) {
            EXPECT_FALSE(c.accepted) << c.why << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("more than 500 AND/OR/NOT operators"), std::string::npos)
                << c.why << ": " << e.what();
        }
    }
}

// ---- evaluation over a hand-made table --------------------------------------

Column makeColumn(const char* name, ColumnType type, int position) {
    // position is set to the column's index in sampleTable, which is also the place of its value
    // in each vector that sampleRows returns.
    Column c;
    c.name = name;
    c.typeCode = static_cast<std::uint8_t>(type);
    c.position = position;
    return c;
}

// Eight columns, one per type the filters below compare against: Long, Text, Boolean, DateTime,
// Currency, GUID, Binary and BigInt.
TableDef sampleTable() {
    TableDef t;
    t.name = "Orders";
    t.columns = {makeColumn("ID", ColumnType::Long, 0),        makeColumn("Name", ColumnType::Text, 1),
                 makeColumn("Paid", ColumnType::Boolean, 2),   makeColumn("When", ColumnType::DateTime, 3),
                 makeColumn("Price", ColumnType::Currency, 4), makeColumn("Key", ColumnType::GUID, 5),
                 makeColumn("Blob", ColumnType::Binary, 6),    makeColumn("Big", ColumnType::BigInt, 7)};
    return t;
}

// Each builder sets Value::data to one alternative directly. A Value that no builder touches stays
// NULL.
Value vi(std::int64_t i) {
    Value x;
    x.data = i;
    return x;
}
Value v(const char16_t* s) {
    Value x;
    x.data = std::u16string(s);
    return x;
}
Value vb(bool b) {
    Value x;
    x.data = b;
    return x;
}
// A date that parseDateText rejects records a test failure but still returns a Value holding the
// unparsed DateTime.
Value vd(const char* text) {
    Value x;
    DateTime d;
    EXPECT_TRUE(parseDateText(text, d)) << text;
    x.data = d;
    return x;
}
// The argument is the stored scaled integer. The filters show the scale: 125000 equals the
// constant 12.5 and 10000 equals '1,0', so four decimal places.
Value vc(std::int64_t scaled) {
    Value x;
    x.data = Currency{scaled};
    return x;
}
Value vg(std::array<std::uint8_t, 16> bytes) {
    Value x;
    x.data = Guid{bytes};
    return x;
}
Value vbytes(Bytes b) {
    Value x;
    x.data = std::move(b);
    return x;
}
// A default Value is NULL: row 3, which uses kNull, is the one row [Name] IS NULL selects.
const Value kNull;

// Row 3 is NULL in every column but ID, which every three-valued case relies on. Row 4 has an
// empty Blob rather than a NULL one, and row 5 a NULL Key and Blob.
std::vector<std::vector<Value>> sampleRows() {
    const std::array<std::uint8_t, 16> g1{0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12,
                                          0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    std::array<std::uint8_t, 16> g2 = g1;
    // g2 differs from g1 only in its last byte, so each GUID text case below selects exactly one
    // row.
    g2[15] = 0xf1;
    return {
        {vi(1), v(u"apple"), vb(true), vd("2024-03-01 14:05:09"), vc(125000), vg(g1), vbytes({0x01, 0xab}),
         vi(5)},
        {vi(2), v(u"Banana"), vb(false), vd("1899-12-29 06:00:00"), vc(-5000), vg(g2), vbytes({0x02}),
         vi(12345678901234)},
        {vi(3), kNull, kNull, kNull, kNull, kNull, kNull, kNull},
        {vi(4), v(u"APPLE"), vb(false), vd("1700-01-01"), vc(0), kNull, vbytes({}), vi(-7)},
        {vi(5), v(u"\u00e9clair"), vb(true), vd("2024-03-01"), vc(10000), kNull, kNull, vi(0)},
    };
}

// Binds the WHERE text against sampleTable and returns the IDs of the rows that match, in
// sampleRows order. That is why every expected list is in ascending ID order.
std::vector<std::int64_t> selectIds(const std::string& where) {
    const TableDef t = sampleTable();
    const BoundSelect q(parseSelect("SELECT [ID] FROM [Orders] WHERE " + where), t);
    std::vector<std::int64_t> ids;
    for (const auto& row : sampleRows())
        if (q.matches(ValuesRow(row))) ids.push_back(std::get<std::int64_t>(row[0].data));
    return ids;
}

// A filter case: the WHERE text, the IDs it must select, and why.
struct FilterCase {
    const char* where;
    std::vector<std::int64_t> ids;
    const char* why;
};

// Conditions follow three-valued logic. A comparison with NULL is unknown, NOT of unknown stays
// unknown, and only rows that come out true are kept. For "[Name] = 'apple' OR [Paid] = Yes", row
// 1 matches by name, row 4 by name ignoring case and row 5 by Paid. Row 3 is unknown on both sides
// and is left out, and row 2 is false on both.
TEST(SqlEvaluate, ConditionsSelectTheRowsAccessWould) {
    const FilterCase cases[] = {
        {"[ID] >= 3", {3, 4, 5}, "number"},
        {"[ID] = 2.0", {2}, "integer column, decimal constant"},
        {"[Name] = 'APPLE'", {1, 4}, "text equality ignores case"},
        {"[Name] = 'eclair'", {}, "accents count"},
        {"[Name] < 'b'", {1, 4}, "text order ignores case (NULL is not < anything)"},
        {"[Name] >= 'Banana'", {2, 5}, "é sorts as e"},
        {"[Name] <> 'apple'", {2, 5}, "<> leaves NULL out"},
        {"[Name] = NULL", {}, "= NULL is never true"},
        {"NOT [Name] = NULL", {}, "NOT of unknown stays unknown"},
        {"[Name] IS NULL", {3}, "IS NULL"},
        {"NOT ([Name] = 'apple')", {2, 5}, "NOT leaves NULL rows out"},
        {"[Name] = 'apple' OR [Paid] = Yes", {1, 4, 5}, "OR with unknown"},
        {"[Paid] = Yes", {1, 5}, "Yes"},
        {"[Paid] = -1", {1, 5}, "Yes is -1"},
        {"[Paid] = 1", {}, "1 is not Yes"},
        {"[Paid] = No AND [ID] > 2", {4}, "No"},
        {"[Paid] = 'True'", {1, 5}, "boolean written as text"},
        {"[When] >= #2024-03-01#", {1, 5}, "date"},
        {"[When] = #3/1/2024#", {5}, "US date"},
        {"[When] < #1899-12-30#", {2, 4}, "dates before 1899 order on a straight line"},
        {"[When] > #1899-12-29 05:00#", {1, 2, 5}, "time of a day before 1899"},
        {"[When] = '2024-03-01 14:05:09'", {1}, "date written as text"},
        {"[Price] = 12.5", {1}, "currency"},
        {"[Price] < 0", {2}, "negative currency"},
        {"[Price] = '1,0'", {5}, "number written as text with comma"},
        {"[Big] = '12345678901234'", {2}, "BigInt compared with text (kind 2 literal)"},
        {"[Big] < 0", {4}, "BigInt"},
        {"[Key] = '{12345678-1234-1234-1234-56789ABCDEF0}'", {1}, "GUID text"},
        {"[Key] = '{12345678-1234-1234-1234-56789abcdef1}'", {2}, "GUID text in lower case"},
        {"[Blob] = 0x01ab", {1}, "bytes"},
        {"[Blob] = 0x", {}, "never reached: parse error expected"},
    };
    for (const auto& c : cases) {
        // A WHERE ending in "0x" is a hex constant without digits, which parseSelect rejects. That
        // case checks for the SqlError, and its empty ID list is never compared.
        if (std::string(c.where).ends_with("0x")) {
            EXPECT_THROW(selectIds(c.where), SqlError) << c.why;
            continue;
        }
        EXPECT_EQ(selectIds(c.where), c.ids) << c.why << ": " << c.where;
    }
}

// A constant that cannot be turned into its column's type, or an unknown column, is refused when
// the statement is bound to the table, before any row is read.
TEST(SqlEvaluate, ConstantsThatDoNotFitTheirColumnAreErrors) {
    const TableDef t = sampleTable();
    const struct {
        const char* sql;
        const char* error;
    } cases[] = {
        {"SELECT * FROM [Orders] WHERE [Name] = 5", "Data type mismatch: column [Name] holds text values"},
        {"SELECT * FROM [Orders] WHERE [ID] = 'abc'", "Data type mismatch: column [ID] holds number values"},
        {"SELECT * FROM [Orders] WHERE [When] = 'soon'", "Data type mismatch: column [When]"},
        {"SELECT * FROM [Orders] WHERE [Key] = 'not a guid'", "Data type mismatch: column [Key]"},
        {"SELECT * FROM [Orders] WHERE [Blob] = 'x'", "Data type mismatch: column [Blob]"},
        {"SELECT * FROM [Orders] WHERE [ID] = #2024-01-01#", "Data type mismatch: column [ID]"},
        {"SELECT * FROM [Orders] WHERE [ID] = '0x10'", "Data type mismatch: column [ID]"},
        {"SELECT * FROM [Orders] WHERE [Price] = 'infinity'", "Data type mismatch: column [Price]"},
        {"SELECT * FROM [Orders] WHERE [ID] = '1,234.5'", "Data type mismatch: column [ID]"},
        {"SELECT [Nope] FROM [Orders]", "Unknown column [Nope] in table [Orders]"},
        {"SELECT * FROM [Orders] WHERE [nope] IS NULL", "Unknown column [nope]"},
        {"SELECT * FROM [Orders] ORDER BY [x]", "Unknown column [x]"},
    };
    for (const auto& c : cases) {
        try {
            BoundSelect q(parseSelect(c.sql), t);
            // Reaching this line means BoundSelect accepted the statement.
            ADD_FAILURE() << "no error for " << c.sql;
        } catch (const SqlError& e) {
            // Only the start of the message is compared, so text after the column name may vary.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error) << c.sql;
        }
    }
}

// keyEqualities lists column = constant terms only when the whole WHERE is an AND of such terms.
// An OR, a >=, an = NULL, a NOT or a missing WHERE each give an empty list.
TEST(SqlEvaluate, KeyEqualitiesAreFoundOnlyForPureConjunctions) {
    const TableDef t = sampleTable();
    const BoundSelect both(parseSelect("SELECT * FROM [Orders] WHERE [ID] = 3 AND [name] = 'x'"), t);
    // The entries follow the order of the WHERE terms and hold column indexes in sampleTable: ID
    // is 0 and Name is 1.
    ASSERT_EQ(both.keyEqualities().size(), 2u);
    EXPECT_EQ(both.keyEqualities()[0].column, 0u);
    EXPECT_EQ(both.keyEqualities()[1].column, 1u); // found case-insensitively
    for (const char* sql :
         {"SELECT * FROM [Orders] WHERE [ID] = 3 OR [Name] = 'x'", "SELECT * FROM [Orders] WHERE [ID] >= 3",
          "SELECT * FROM [Orders] WHERE [ID] = NULL", "SELECT * FROM [Orders] WHERE NOT [ID] = 3",
          "SELECT * FROM [Orders]"}) {
        const BoundSelect q(parseSelect(sql), t);
        EXPECT_TRUE(q.keyEqualities().empty()) << sql;
    }
}

// Each row's sort key is computed once and the pairs are sorted with std::stable_sort using
// compareKeys. Rows whose keys compare equal therefore keep their sampleRows order.
std::vector<std::int64_t> orderedIds(const std::string& orderBy) {
    const TableDef t = sampleTable();
    const BoundSelect q(parseSelect("SELECT * FROM [Orders] ORDER BY " + orderBy), t);
    auto rows = sampleRows();
    std::vector<std::pair<BoundSelect::SortKey, std::int64_t>> keyed;
    for (const auto& r : rows)
        keyed.emplace_back(q.sortKey(ValuesRow(r)), std::get<std::int64_t>(r[0].data));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return q.compareKeys(a.first, b.first) < 0; });
    std::vector<std::int64_t> ids;
    for (const auto& k : keyed)
        ids.push_back(k.second);
    return ids;
}

// For [Name]: NULL row 3 comes first, then apple (1) and APPLE (4) as a tie kept in row order,
// then Banana (2) and éclair (5). Descending reverses the keys but not the tie, so 1 still
// precedes 4, and NULL goes last.
TEST(SqlEvaluate, OrderByPutsNullsFirstAndKeepsTiesInStorageOrder) {
    EXPECT_EQ(orderedIds("[Name]"), (std::vector<std::int64_t>{3, 1, 4, 2, 5})) << "apple = APPLE keep order";
    EXPECT_EQ(orderedIds("[Name] DESC"), (std::vector<std::int64_t>{5, 2, 1, 4, 3}))
        << "NULL last descending";
    EXPECT_EQ(orderedIds("[When]"), (std::vector<std::int64_t>{3, 4, 2, 5, 1})) << "dates before 1899";
    // Paid sorts NULL (3), then Yes (-1) before No (0). Within Yes, ID DESC puts 5 before 1, and
    // within No, 4 before 2.
    EXPECT_EQ(orderedIds("[Paid], [ID] DESC"), (std::vector<std::int64_t>{3, 5, 1, 4, 2}))
        << "Yes (-1) before No";
    EXPECT_EQ(orderedIds("[Big]"), (std::vector<std::int64_t>{3, 4, 5, 1, 2})) << "BigInt";
    // Rows 3 and 5 both have a NULL Blob and stay in row order. Then the empty value (4) comes
    // before 0x01ab (1), which comes before 0x02 (2).
    EXPECT_EQ(orderedIds("[Blob]"), (std::vector<std::int64_t>{3, 5, 4, 1, 2}))
        << "bytes, empty before longer";
}

// ---- General text order -----------------------------------------------------

TEST(TextCollation, GeneralOrderOfSampleWords) {
    // Each entry sorts strictly after the one before it (a blank that ends a
    // text does not count, so " x" stands for the blank).
    const std::u16string ordered[] = {
        u"",       u" x",      u"!",      u"#1",      u"(",      u"@",           u"[",      u"_",
        u"~",      u"+",       u"<",      u"=",       u"0",      u"\u00bd",      u"1",      u"10",
        u"1-0",    u"2",       u"9",      u"a",       u"\u00e1", u"\u00e0",      u"\u0101", u"ab",
        u"a-b",    u"\u00e1b", u"ae",     u"\u00c6r", u"b",      u"co",          u"coop",   u"co'op",
        u"co-op",  u"cop",     u"e",      u"\u00e9",  u"eclair", u"\u00e9clair", u"f",      u"n",
        u"\u00f1", u"o",       u"\u00f6", u"\u00f8",  u"ss",     u"st",          u"th",     u"z",
        u"\u03b1", u"\u0431",
    };
    // Only neighbouring entries are compared, each required to be strictly less than the next.
    for (std::size_t i = 1; i < std::size(ordered); ++i)
        EXPECT_LT(compareText(ordered[i - 1], ordered[i]), 0)
            << i << ": \"" << toUtf8(ordered[i - 1]) << "\" < \"" << toUtf8(ordered[i]) << "\"";
}

// compareText returns 0 for every pair, across case, expansions such as æ = AE and ß = ss, and an
// ignored soft hyphen.
TEST(TextCollation, CaseNeverMatters) {
    const std::pair<std::u16string, std::u16string> same[] = {
        {u"ABC", u"abc"},
        {u"\u00c9CLAIR", u"\u00e9clair"},
        {u"\u00dc", u"\u00fc"},
        {u"Co-Op", u"co-op"},
        {u"\u0391", u"\u03b1"},
        {u"\u0416", u"\u0436"},
        {u"\u0100", u"\u0101"},
        {u"A\u00adB", u"ab"} /* soft hyphen takes no part */,
        {u"\u00e6", u"AE"},
        {u"\u00df", u"ss"},
        {u"\u00fe", u"TH"} /* expanded letters */,
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(compareText(a, b), 0) << toUtf8(a) << " = " << toUtf8(b);
    // Case is ignored, but accents and hyphens still tell texts apart.
    EXPECT_NE(compareText(u"e", u"\u00e9"), 0);
    EXPECT_NE(compareText(u"coop", u"co-op"), 0);
}

// Each case passes an explicit TextOrder, so the same pair can compare differently by generation.
// ü equals ue under General but sorts before it under GeneralLegacy.
TEST(TextCollation, EachGenerationKeepsItsOwnOrder) {
    struct Case {
        std::u16string a, b;
        TextOrder order;
        int sign;
        const char* why;
    };
    const Case cases[] = {
        {u"\u00fc", u"ue", TextOrder::General, 0, "Access 2010+ expands \u00fc to ue"},
        {u"\u00fc", u"ue", TextOrder::GeneralLegacy, -1, "before 2010 \u00fc is an accented u"},
        {u"\u00a2", u"+", TextOrder::General, -1, "currency signs before + since 2010"},
        {u"\u00a2", u"+", TextOrder::GeneralLegacy, 1, "after + before 2010"},
        {u"A\u00adB", u"ab", TextOrder::General, 0, "soft hyphen ignored since 2010"},
        {u"A\u00adB", u"ab", TextOrder::GeneralLegacy, 1, "an unprintable before 2010"},
        {u"ABC", u"abc", TextOrder::General97, 0, "Access 97: case never matters"},
        {u"abc", u"abd", TextOrder::General97, -1, "Access 97: letters in order"},
    };
    for (const Case& c : cases) {
        const int got = compareText(c.a, c.b, c.order);
        // compareText may return any magnitude, so the result is reduced to -1, 0 or 1 before it
        // is compared with sign.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.why;
    }
}

} // namespace
