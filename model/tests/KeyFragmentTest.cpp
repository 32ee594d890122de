// Tests of the key fragment: what the writer makes of names and values, that
// the reader gives back exactly what was written (names that are no XML
// names, values with spaces, entities, line ends and the text a space was
// once coded as), and that it refuses every text the writer cannot make.
#include "KeyFragment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Elements = std::vector<std::pair<CString, std::optional<CString>>>;

CString Write(const Elements& elements) {
    std::vector<CString> names;
    std::vector<std::optional<CString>> values;
    for (const auto& [name, value] : elements) {
        names.push_back(name);
        values.push_back(value);
    }
    return tl::WriteKeyFragment(names, values);
}

} // namespace

// The stored form, element after element, values escaped, names as they
// are; a NULL value is an empty element.
TEST(KeyFragmentTest, WritesTheStoredForm) {
    struct Case {
        const char* why;
        Elements elements;
        const char16_t* expected;
    } cases[] = {
        {"two fields in key order",
         {{u"OrderId", CString(u"7")}, {u"Line", CString(u"2")}},
         u"<OrderId>7</OrderId><Line>2</Line>"},
        {"a space in the name stays", {{u"Order Id", CString(u"7")}}, u"<Order Id>7</Order Id>"},
        {"the ampersand first, then < and >",
         {{u"k", CString(u"a&lt;<b>&")}},
         u"<k>a&amp;lt;&lt;b&gt;&amp;</k>"},
        {"NULL is an empty element", {{u"k", std::nullopt}}, u"<k></k>"},
        {"no key, no text", {}, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.elements), CString(c.expected)) << c.why;
}

// Whatever is written reads back element by element, character for
// character.
TEST(KeyFragmentTest, ReadsBackExactlyWhatWasWritten) {
    struct Case {
        const char* why;
        const char16_t* name;
        const char16_t* value;
    } cases[] = {
        {"spaces in name and value", u"Order Id", u" two  spaces "},
        {"the three escaped characters", u"k", u"a & b < c > d &amp;"},
        {"the old space code is text", u"k", u"x_5_5_5_y"},
        {"CR LF stays CR LF", u"k", u"line1\r\nline2\r"},
        {"a name beginning with a digit", u"1st", u"1"},
        {"a name with '#'", u"a#b", u"2"},
        {"a name with brackets and a non-ASCII letter", u"Price(\u20ac)", u"9.50"},
        {"an empty value", u"k", u""},
        {"a slash inside a name", u"a/b", u"v"},
    };
    for (const Case& c : cases) {
        const CString text = Write({{c.name, CString(c.value)}, {u"second", CString(u"2")}});
        const auto read = tl::ReadKeyFragment(text);
        ASSERT_TRUE(read) << c.why;
        ASSERT_EQ(read->size(), 2u) << c.why;
        EXPECT_EQ((*read)[0].Name, CString(c.name)) << c.why;
        EXPECT_EQ((*read)[0].Value, CString(c.value)) << c.why;
        EXPECT_EQ((*read)[1].Name, CString(u"second")) << c.why;
        EXPECT_EQ((*read)[1].Value, CString(u"2")) << c.why;
    }
    const auto none = tl::ReadKeyFragment(CString());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Texts the writer never makes are refused, not guessed at: a guess could
// name another row.
TEST(KeyFragmentTest, RefusesTextsTheWriterCannotMake) {
    struct Case {
        const char* why;
        const char16_t* text;
    } cases[] = {
        {"text before the first element", u"x<k>1</k>"},
        {"text between elements", u"<k>1</k> <n>2</n>"},
        {"a close with another name", u"<k>1</K>"},
        {"no close", u"<k>1"},
        {"an unclosed tag", u"<k"},
        {"an empty name", u"<>1</>"},
        {"a close where an element opens", u"</k>1</k>"},
        {"an element inside a value", u"<k><n>1</n></k>"},
        {"an entity outside the three", u"<k>&quot;</k>"},
        {"a bare ampersand", u"<k>a&b</k>"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(tl::ReadKeyFragment(CString(c.text))) << c.why;
}

TEST(KeyFragmentTest, NamesWithAngleBracketsCannotStandInAFragment) {
    EXPECT_TRUE(tl::IsFragmentName(u"Price(\u20ac)"));
    EXPECT_TRUE(tl::IsFragmentName(u"1st"));
    EXPECT_FALSE(tl::IsFragmentName(u"a<b"));
    EXPECT_FALSE(tl::IsFragmentName(u"a>b"));
    EXPECT_FALSE(tl::IsFragmentName(u"/k"));
    EXPECT_FALSE(tl::IsFragmentName(CString()));
}
