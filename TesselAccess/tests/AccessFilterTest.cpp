// Tests of the Access driver's SQL literals and row filters: each value kind's
// literal, apostrophes doubled and backslashes kept single, numbers and dates
// checked before they enter SQL, conditions and their joining, and the
// refusals that name the field.
#include "AccessFilter.h"
#include "CTLAccessException.h"
#include "TesselAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test loads the texts first: the refusals checked below carry messages built from the table,
// and an empty folder gives the built-in texts unless an earlier test in the process left a folder
// remembered.
class AccessLiterals : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
};

// A text value whose type tag picks the literal form FormatAccessSqlLiteral writes: quoted text,
// Yes/No, #date#, hex bytes or a bare number.
CTLVariant TaggedText(const char16_t* text, int tag) {
    return CTLVariant(text, tag);
}

TEST_F(AccessLiterals, EachKindHasItsLiteral) {
    const unsigned char bytes[] = {0x01, 0xAB};
    // A value set with no data and zero length is the null that formats as the bare word NULL,
    // whatever its tag.
    CTLVariant null;
    null.SetData(nullptr, 0, DATATYPE_STRING);
    // Booleans are decided by the number the text holds, its low 8 bits taken: 256 is 0x100, whose
    // low byte is 0, so it writes No.
    struct Case {
        CTLVariant value;
        const char16_t* literal;
        const char* why;
    } cases[] = {
        {TaggedText(u"it's", DATATYPE_STRING), u"'it''s'", "apostrophe doubled"},
        {TaggedText(u"a\\b", DATATYPE_STRING), u"'a\\b'", "Access SQL has no backslash escape: kept single"},
        {TaggedText(u"\\'", DATATYPE_STRING), u"'\\'''", "a backslash before an apostrophe escapes nothing"},
        {TaggedText(u"x", DATATYPE_NONE), u"'x'", "no tag: text"},
        {null, u"NULL", "null"},
        {TaggedText(u"1", DATATYPE_BOOLEAN), u"Yes", "true"},
        {TaggedText(u"0", DATATYPE_BOOLEAN), u"No", "false"},
        {TaggedText(u"256", DATATYPE_BOOLEAN), u"No", "the low 8 bits decide"},
        {TaggedText(u"2024-03-01 14:05:09", DATATYPE_DATETIME), u"#2024-03-01 14:05:09#", "date and time"},
        {TaggedText(u"3/1/2024", DATATYPE_DATETIME), u"#2024-03-01 00:00:00#", "written year first"},
        {TaggedText(u"14:30:00", DATATYPE_DATETIME), u"#1899-12-30 14:30:00#", "a time alone is on day 0"},
        {CTLVariant(bytes, 2, DATATYPE_BINARY), u"0x01ab", "bytes in lowercase hex"},
        {TaggedText(u"10", DATATYPE_NUMERIC), u"10", "a number"},
        {TaggedText(u" -1,5 ", DATATYPE_NUMERIC), u"-1.5", "a decimal comma written as a point"},
        {TaggedText(u"2.5E-3", DATATYPE_NUMERIC), u"2.5E-3", "an exponent"},
    };
    // Each case carries its reason, printed on failure, so a broken kind is named without reading
    // the table.
    for (Case& c : cases)
        EXPECT_EQ(FormatAccessSqlLiteral(&c.value), c.literal) << c.why;
}

// Each text here would change the statement, or is no number at all, if copied into SQL as it
// stands; each must be refused with ACCESS_ERR_BAD_VALUE and a message naming the field given as
// the second argument.
TEST_F(AccessLiterals, WhatIsNoNumberOrDateNeverReachesSql) {
    const char16_t* numbers[] = {u"1 OR 1=1", u"1;DELETE FROM T", u"0x10", u"1e",
                                 u"--1",      u"1.2.3",           u"",     u"1,5,0"};
    for (const char16_t* text : numbers) {
        CTLVariant value = TaggedText(text, DATATYPE_NUMERIC);
        try {
            FormatAccessSqlLiteral(&value, u"Price");
            // ADD_FAILURE instead of an early exit keeps the loop going, so every accepted text is
            // reported in one run.
            ADD_FAILURE() << "accepted " << CString(text).ToUtf8();
        } catch (CTLAccessException& e) {
            EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_BAD_VALUE);
            EXPECT_GE(e.GetErrString().Find(u"'Price'"), 0) << e.GetErrString().ToUtf8();
        }
    }
    // Dates are checked the same way, including text that would close the #...# literal early;
    // only the exception type is required here.
    const char16_t* dates[] = {u"2024-03-01# OR 1=1 OR #2024-01-01", u"someday", u"2024-13-01", u""};
    for (const char16_t* text : dates) {
        CTLVariant value = TaggedText(text, DATATYPE_DATETIME);
        EXPECT_THROW(FormatAccessSqlLiteral(&value, u"When"), CTLAccessException) << CString(text).ToUtf8();
    }
}

// Items holds unique_ptrs, so conditions are made owned; the joiner defaults to AND and only
// matters for an item that is not first.
std::unique_ptr<CTLAccessFilterItemInfo> Condition(const char16_t* field, int code, const CTLVariant* value,
                                                   int joiner = FILTER_AND) {
    return std::make_unique<CTLAccessFilterItemInfo>(CString(field), code, value, joiner);
}

// Operators map one to one onto their SQL signs; with no value, equal becomes IS NULL and every
// other code tried here becomes IS NOT NULL, greater-than included.
TEST_F(AccessLiterals, ConditionsAndFilters) {
    const CTLVariant ten = TaggedText(u"10", DATATYPE_NUMERIC);
    const CTLVariant name = TaggedText(u"O'Brien", DATATYPE_STRING);
    struct Case {
        int code;
        const CTLVariant* value;
        const char16_t* text;
    } cases[] = {
        {FILTER_EQUAL, &ten, u"[Price]=10"},
        {FILTER_NOT_EQUAL, &ten, u"[Price]<>10"},
        {FILTER_LESS, &ten, u"[Price]<10"},
        {FILTER_LESS_EQUAL, &ten, u"[Price]<=10"},
        {FILTER_GREATER, &ten, u"[Price]>10"},
        {FILTER_GREATER_EQUAL, &ten, u"[Price]>=10"},
        {FILTER_EQUAL, nullptr, u"[Price] IS NULL"},
        {FILTER_NOT_EQUAL, nullptr, u"[Price] IS NOT NULL"},
        {FILTER_GREATER, nullptr, u"[Price] IS NOT NULL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Condition(u"Price", c.code, c.value)->BuildQuery(), c.text);
    // A closing bracket in a field name is doubled inside the bracketed name, just as the
    // apostrophe is doubled inside the quoted literal.
    EXPECT_EQ(Condition(u"a]b", FILTER_EQUAL, &name)->BuildQuery(), u"[a]]b]='O''Brien'");

    CTLAccessFilterInfo filter;
    // An empty filter yields the empty text, so callers can leave out a WHERE clause.
    EXPECT_EQ(filter.BuildQuery(), u"");
    filter.Items.push_back(
        Condition(u"Price", FILTER_GREATER_EQUAL, &ten, FILTER_OR)); // first: joiner unused
    filter.Items.push_back(Condition(u"Name", FILTER_EQUAL, &name, FILTER_OR));
    filter.Items.push_back(Condition(u"Price", FILTER_EQUAL, nullptr, FILTER_AND));
    // Joiners are written between conditions in order with no parentheses added, so the text is
    // left to SQL's own precedence, AND before OR.
    EXPECT_EQ(filter.BuildQuery(), u"[Price]>=10 OR [Name]='O''Brien' AND [Price] IS NULL");

    // Clone hands back an owning raw pointer, taken here by unique_ptr; the copy keeps the Access
    // database type and yields the same text.
    std::unique_ptr<CTLAccessFilterInfo> copy(filter.Clone());
    EXPECT_EQ(copy->GetDBType(), DB_ACCESS);
    EXPECT_EQ(copy->BuildQuery(), filter.BuildQuery());
    CTLAccessFilterItemInfo assigned;
    // Copy assignment from the second item; a lone item builds only its own condition, so its OR
    // joiner does not appear.
    assigned = *static_cast<CTLAccessFilterItemInfo*>(filter.Items[1].get());
    EXPECT_EQ(assigned.BuildQuery(), u"[Name]='O''Brien'");
}

// Codes 6 and -1 lie outside the six comparisons; each is tried with and without a value so the
// NULL branch must also refuse it, naming the field.
TEST_F(AccessLiterals, AnUnknownConditionCodeIsRefusedNamingTheField) {
    const CTLVariant ten = TaggedText(u"10", DATATYPE_NUMERIC);
    for (int code : {6, -1}) {
        for (const CTLVariant* value : {&ten, static_cast<const CTLVariant*>(nullptr)}) {
            try {
                Condition(u"Price", code, value)->BuildQuery();
                ADD_FAILURE() << "code " << code << " accepted";
            } catch (CTLAccessException& e) {
                EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_BAD_VALUE);
                EXPECT_GE(e.GetErrString().Find(u"'Price'"), 0) << e.GetErrString().ToUtf8();
            }
        }
    }
}

} // namespace
