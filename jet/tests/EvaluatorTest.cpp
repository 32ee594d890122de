// Tests of the SQL evaluator's corner rules that the sample rows of SqlTest
// cannot tell apart: the three-valued AND/OR/NOT with NULL (an unknown result
// differs from false only under NOT), decimal literals against exact
// Currency amounts, the two-digit-year pivot of date
// constants, and case folding over the whole Greek and Cyrillic alphabets.
//
// Relies on: SqlParser, TextCollation; no files. Expected values are written
// out by hand (day numbers since 1899-12-30, letter pairs from the Unicode
// charts), never computed with the code under test.
#include "common/TextCollation.h"
#include "sql/SqlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jet;

namespace {

enum class Truth { True, False, Unknown };

const char* truthName(Truth t) {
    return t == Truth::True ? "true" : t == Truth::False ? "false" : "unknown";
}

// One row: [N] is NULL, [One] holds 1, [Name] is NULL text.
TableDef truthTable() {
    TableDef t;
    t.name = "T";
    const struct {
        const char* name;
        ColumnType type;
    } columns[] = {{"N", ColumnType::Long}, {"One", ColumnType::Long}, {"Name", ColumnType::Text}};
    for (const auto& c : columns) {
        Column col;
        col.name = c.name;
        col.typeCode = static_cast<std::uint8_t>(c.type);
        col.position = static_cast<int>(t.columns.size());
        t.columns.push_back(col);
    }
    return t;
}

// A row is selected when its condition is true; "unknown" shows only as
// "NOT condition" selecting nothing either.
Truth truthOf(const std::string& condition) {
    const TableDef t = truthTable();
    Value one;
    one.data = std::int64_t{1};
    const std::vector<Value> row{Value{}, one, Value{}};
    const bool plain =
        BoundSelect(parseSelect("SELECT * FROM [T] WHERE " + condition), t).matches(ValuesRow(row));
    const bool negated = BoundSelect(parseSelect("SELECT * FROM [T] WHERE NOT (" + condition + ")"), t)
                             .matches(ValuesRow(row));
    EXPECT_FALSE(plain && negated) << condition << ": both it and its negation hold";
    return plain ? Truth::True : negated ? Truth::False : Truth::Unknown;
}

TEST(SqlEvaluate, AndOrNotFollowThreeValuedLogicWithNull) {
    // T, F and U stand for a comparison that is true, false or unknown (NULL).
    const std::string T = "[One] = 1", F = "[One] = 2", U = "[N] = 1", U2 = "[Name] = 'x'";
    const struct {
        std::string condition;
        Truth expected;
    } cases[] = {
        {T, Truth::True},
        {F, Truth::False},
        {U, Truth::Unknown},
        {U2, Truth::Unknown},
        {U + " OR " + T, Truth::True},
        {T + " OR " + U, Truth::True},
        {U + " OR " + F, Truth::Unknown},
        {F + " OR " + U, Truth::Unknown},
        {U + " OR " + U2, Truth::Unknown},
        {F + " OR " + F, Truth::False},
        {U + " AND " + F, Truth::False},
        {F + " AND " + U, Truth::False},
        {U + " AND " + T, Truth::Unknown},
        {T + " AND " + U, Truth::Unknown},
        {U + " AND " + U2, Truth::Unknown},
        {T + " AND " + T, Truth::True},
        {"NOT " + U, Truth::Unknown},
        {"(" + U + " OR " + F + ") AND " + T, Truth::Unknown},
        {"(" + U + " OR " + F + ") OR " + T, Truth::True},
        {"NOT (" + U + " AND " + F + ")", Truth::True},
        {"[N] IS NULL OR " + U, Truth::True},
        {"[N] IS NOT NULL OR " + U, Truth::Unknown},
        {"[Name] <> 'x' OR [Name] = 'x'", Truth::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truthName(truthOf(c.condition)), std::string(truthName(c.expected))) << c.condition;
}

// Two-digit years of m/d/yy constants: 00-29 are 2000-2029, 30-99 are
// 1930-1999, as Access reads them; four-digit years are taken as written.
TEST(SqlEvaluate, TwoDigitYearsPivotAt30) {
    const struct {
        const char* text;
        double days; // since 1899-12-30
    } cases[] = {
        {"1/1/00", 36526},    // 2000-01-01
        {"1/1/29", 47119},    // 2029-01-01
        {"12/31/29", 47483},  // 2029-12-31
        {"1/1/30", 10959},    // 1930-01-01
        {"1/1/99", 36161},    // 1999-01-01
        {"1/1/2029", 47119},  // written out
        {"1/1/1930", 10959},  // written out
        {"1/1/0100", -657434} // the first year Access knows, written out
    };
    for (const auto& c : cases) {
        DateTime d;
        ASSERT_TRUE(parseDateText(c.text, d)) << c.text;
        EXPECT_EQ(d.days, c.days) << c.text;
    }
    DateTime early;
    EXPECT_FALSE(parseDateText("1/1/0029", early)) << "years before 100 lie outside the dates Access keeps";
    // The same rule in a statement's #date# constant.
    TableDef t;
    t.name = "T";
    Column when;
    when.name = "When";
    when.typeCode = static_cast<std::uint8_t>(ColumnType::DateTime);
    t.columns = {when};
    Value v;
    v.data = DateTime{47119};
    const std::vector<Value> row{v};
    EXPECT_TRUE(
        BoundSelect(parseSelect("SELECT * FROM [T] WHERE [When] = #1/1/29#"), t).matches(ValuesRow(row)));
    v.data = DateTime{10959};
    const std::vector<Value> row30{v};
    EXPECT_TRUE(
        BoundSelect(parseSelect("SELECT * FROM [T] WHERE [When] = #1/1/30#"), t).matches(ValuesRow(row30)));
}

// Every capital letter of the Greek and Cyrillic blocks equals its small
// letter (but for three pairs Access's own General - Legacy codes tell
// apart), and distinct letters stay distinct, in all three text orders.
TEST(TextCollation, GreekAndCyrillicCaseFolds) {
    struct Pair {
        char16_t upper, lower;
    };
    std::vector<Pair> pairs;
    auto range = [&](char16_t from, char16_t to, char16_t lowerFrom) {
        for (char16_t c = from; c <= to; ++c)
            pairs.push_back({c, static_cast<char16_t>(lowerFrom + (c - from))});
    };
    auto alternating = [&](char16_t from, char16_t to) { // capital, small, capital, small ...
        for (char16_t c = from; c < to; c += 2)
            pairs.push_back({c, static_cast<char16_t>(c + 1)});
    };
    // Greek: the accented capitals, Alpha..Omega (no capital at U+03A2), dialytika.
    pairs.push_back({u'\u0386', u'\u03ac'});
    range(u'\u0388', u'\u038a', u'\u03ad');
    pairs.push_back({u'\u038c', u'\u03cc'});
    range(u'\u038e', u'\u038f', u'\u03cd');
    range(u'\u0391', u'\u03a1', u'\u03b1');
    range(u'\u03a3', u'\u03ab', u'\u03c3');
    // Cyrillic: Ѐ..Џ, А..Я, then the letters that come in pairs.
    range(u'\u0400', u'\u040f', u'\u0450');
    range(u'\u0410', u'\u042f', u'\u0430');
    alternating(u'\u0460', u'\u0481');
    alternating(u'\u048a', u'\u04bf');
    pairs.push_back({u'\u04c0', u'\u04cf'});
    for (char16_t c = u'\u04c1'; c < u'\u04ce'; c += 2)
        pairs.push_back({c, static_cast<char16_t>(c + 1)});
    alternating(u'\u04d0', u'\u04ff');
    ASSERT_EQ(pairs.size(), 7u + 17u + 9u + 16u + 32u + 17u + 27u + 1u + 7u + 24u);

    // Access's own General - Legacy codes tell these apart (Yat, Che with
    // descender; the small palochka is ignored there).
    auto toldApart = [](TextOrder order, const Pair& p) {
        return order == TextOrder::GeneralLegacy &&
               (p.upper == u'\u0462' || p.upper == u'\u04b6' || p.upper == u'\u04c0');
    };
    for (TextOrder order : {TextOrder::General, TextOrder::GeneralLegacy, TextOrder::General97}) {
        for (const Pair& p : pairs) {
            if (toldApart(order, p)) continue;
            const std::u16string upper(1, p.upper), lower(1, p.lower);
            EXPECT_EQ(compareText(upper, lower, order), 0)
                << "U+" << std::hex << int(p.upper) << " = U+" << int(p.lower) << " in order " << int(order);
            EXPECT_EQ(compareText(u"x" + upper + u"y", u"X" + lower + u"Y", order), 0);
        }
        // Neighbouring small letters stay apart, in alphabet order.
        const std::u16string greek =
            u"\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc"
            u"\u03bd\u03be\u03bf\u03c0\u03c1\u03c3\u03c4\u03c5\u03c6\u03c7\u03c8\u03c9";
        const std::u16string cyrillic = u"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043a"
                                        u"\u043b\u043c\u043d\u043e\u043f\u0440\u0441\u0442\u0443\u0444\u0445"
                                        u"\u0446\u0447\u0448\u0449\u044a\u044b\u044c\u044d\u044e\u044f";
        for (const std::u16string* alphabet : {&greek, &cyrillic})
            for (std::size_t i = 1; i < alphabet->size(); ++i) {
                const std::u16string a(1, (*alphabet)[i - 1]), b(1, (*alphabet)[i]);
                EXPECT_LT(compareText(a, b, order), 0) << toUtf8(a) << " < " << toUtf8(b);
                // and the capital of one against the small letter of the next
                const std::u16string bigA(1, static_cast<char16_t>((*alphabet)[i - 1] - 0x20));
                EXPECT_LT(compareText(bigA, b, order), 0) << toUtf8(bigA) << " < " << toUtf8(b);
            }
        EXPECT_NE(compareText(u"\u0415", u"\u0401", order), 0) << "Е is not Ё";
        EXPECT_NE(compareText(u"\u0399", u"\u03aa", order), 0) << "Ι is not Ϊ";
    }
}

} // namespace

// A Currency column holds exact ten-thousandths; a literal with a fraction
// must equal the stored amount it writes (12.34 is not the double nearest
// 12.34 read at a wider precision), while a Double column still compares
// with the double the literal names.
TEST(SqlEvaluate, DecimalLiteralsEqualCurrencyAmounts) {
    TableDef t;
    t.name = "T";
    for (const auto& [name, type] :
         {std::pair{"Price", ColumnType::Currency}, std::pair{"D", ColumnType::Double}}) {
        Column col;
        col.name = name;
        col.typeCode = static_cast<std::uint8_t>(type);
        col.position = static_cast<int>(t.columns.size());
        t.columns.push_back(col);
    }
    Value price, d;
    price.data = Currency{123400};
    d.data = 12.34;
    const std::vector<Value> row{price, d};
    const struct {
        const char* condition;
        bool selected;
    } cases[] = {
        {"[Price] = 12.34", true},   {"[Price] = -12.34", false}, {"[Price] <> 12.34", false},
        {"[Price] < 12.3401", true}, {"[Price] > 12.3399", true}, {"[Price] = 12.35", false},
        {"[Price] = 1234e-2", true}, {"[D] = 12.34", true},       {"[D] = 12.3400001", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoundSelect(parseSelect(std::string("SELECT * FROM [T] WHERE ") + c.condition), t)
                      .matches(ValuesRow(row)),
                  c.selected)
            << c.condition;
}
