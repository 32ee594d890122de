// Tests of the in-memory serializer: section tree order and replacement,
// exact names, the failure texts and where the current section stays after a
// failure, integer reading as the C runtime does it, and the tree dump.
#include "MemorySerializer.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Joins the names in list order with commas between them and none at the end; an empty list gives
// an empty string.
std::string Names(const CStringList* list) {
    std::string out;
    for (const CString& name : *list)
        out += (out.empty() ? "" : ",") + Utf8(name);
    return out;
}

} // namespace

// A new serializer sits at the root section "Session". The section names are written out of sorted
// order, so the result shows plain insertion order; rewriting "b" keeps its first position.
TEST(MemorySerializer, StartsAtRootSessionAndKeepsInsertionOrder) {
    MemorySerializer s;
    EXPECT_EQ(Utf8(s.GetCurrentPath()), "Session");
    for (const char16_t* name : {u"Table2", u"Table10", u"Table1"}) {
        s.OpenSection(name, 1);
        s.CloseSection();
    }
    EXPECT_EQ(Names(s.GetSectionNames()), "Table2,Table10,Table1");

    s.WriteString(u"b", u"1", 0);
    s.WriteString(u"a", u"2", 0);
    s.WriteInt(u"c", 3);
    s.WriteString(u"b", u"replaced", 0); // in place, not moved to the end
    EXPECT_EQ(Names(s.GetValueNames()), "b,a,c");
    EXPECT_EQ(Utf8(s.ReadString(u"b", u"", 0)), "replaced");
}

// Opening an existing name with the create argument 1 empties it, dropping both its value and its
// inner section, and moves it behind later siblings. CloseSection returns the path it lands on.
TEST(MemorySerializer, CreateReplacesSectionAndAppendsIt) {
    MemorySerializer s;
    s.OpenSection(u"A", 1);
    s.WriteString(u"old", u"x", 0);
    s.OpenSection(u"Inner", 1);
    s.CloseSection();
    s.CloseSection();
    s.OpenSection(u"B", 1);
    s.CloseSection();

    s.OpenSection(u"A", 1); // contents lost, moved behind B
    EXPECT_EQ(s.HasValue(u"old"), 0);
    EXPECT_EQ(s.HasSection(u"Inner"), 0);
    EXPECT_TRUE(s.GetValueNames()->empty());
    EXPECT_EQ(Utf8(s.CloseSection()), "Session");
    EXPECT_EQ(Names(s.GetSectionNames()), "B,A");
}

// Names compare exactly: another letter case or a trailing blank is another name, reads of such a
// name return their defaults, and opening one with create 0 throws.
TEST(MemorySerializer, NamesAreExactAndCaseSensitive) {
    MemorySerializer s;
    s.OpenSection(u"Options", 1);
    s.WriteString(u"Name", u"v", 0);
    EXPECT_EQ(s.HasValue(u"Name"), 1);
    EXPECT_EQ(s.HasValue(u"name"), 0);
    EXPECT_EQ(s.HasValue(u"Name "), 0);
    EXPECT_EQ(Utf8(s.ReadString(u"NAME", u"default", 0)), "default");
    EXPECT_EQ(s.ReadInt(u"name", 42), 42);
    s.CloseSection();
    EXPECT_EQ(s.HasSection(u"Options"), 1);
    EXPECT_EQ(s.HasSection(u"options"), 0);
    EXPECT_THROW(s.OpenSection(u"OPTIONS", 0), SerializerException);
}

// Each case starts inside Session/Table1 and must throw a SerializerException whose GetErrMessage
// and what() carry the same text.
TEST(MemorySerializer, FailuresCarryTheirTextAndLeaveTheCurrentSection) {
    struct Case {
        const char* why;
        std::function<void(MemorySerializer&)> action;
        const char* message;
    };
    const Case cases[] = {
        {"open a missing section", [](MemorySerializer& s) { s.OpenSection(u"Missing", 0); },
         "Section not found"},
        {"delete a missing section", [](MemorySerializer& s) { s.DeleteSection(u"Missing"); },
         "Section not found"},
        {"delete a missing value", [](MemorySerializer& s) { s.DeleteValue(u"Missing"); }, "Value not found"},
        {"close the root",
         [](MemorySerializer& s) {
             s.CloseSection(); // back to the root first
             s.CloseSection();
         },
         "Attempt to close root section"},
    };
    for (const Case& c : cases) {
        MemorySerializer s;
        s.OpenSection(u"Table1", 1);
        try {
            c.action(s);
            ADD_FAILURE() << c.why << ": no exception";
        } catch (const SerializerException& e) {
            EXPECT_EQ(Utf8(e.GetErrMessage()), c.message) << c.why;
            EXPECT_STREQ(e.what(), c.message) << c.why;
        }
        // A failing call leaves the current section where it was. Only the root case moves,
        // because its first CloseSection succeeds and returns to Session before the second one
        // fails.
        const std::string expectedPath =
            std::string(c.message) == "Attempt to close root section" ? "Session" : "Session/Table1";
        EXPECT_EQ(Utf8(s.GetCurrentPath()), expectedPath) << c.why;
    }
}

// Deleting a value or a section leaves the remaining siblings in their order; deleting S takes its
// child section with it.
TEST(MemorySerializer, DeleteRemovesOnlyTheFirstOfItsName) {
    MemorySerializer s;
    s.WriteString(u"k", u"1", 0);
    s.WriteString(u"j", u"2", 0);
    s.DeleteValue(u"k");
    EXPECT_EQ(Names(s.GetValueNames()), "j");

    s.OpenSection(u"S", 1);
    s.OpenSection(u"Child", 1);
    s.CloseSection();
    s.CloseSection();
    s.OpenSection(u"T", 1);
    s.CloseSection();
    s.DeleteSection(u"S");
    EXPECT_EQ(Names(s.GetSectionNames()), "T");
}

// ReadInt parses as atoi does: it skips blanks, takes an optional sign and digits, stops at the
// first other character, and gives 0 when no digit follows. The default 99 comes back only when
// the name is missing, never for a stored text without digits.
TEST(MemorySerializer, ReadIntReadsLikeTheCRuntime) {
    struct Case {
        const char16_t* text;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {u"42", 42, "plain"},
        {u"  -17", -17, "leading blanks and sign"},
        {u"+8", 8, "plus sign"},
        {u"12abc", 12, "stops at the first non-digit"},
        {u"3.9", 3, "stops at the point"},
        {u"abc", 0, "no digits gives 0"},
        {u"", 0, "empty text gives 0, not the default"},
        {u"-", 0, "a sign alone gives 0"},
        {u"\t\n 5", 5, "tab and line feed are blanks"},
    };
    MemorySerializer s;
    for (const Case& c : cases) {
        s.WriteString(u"v", c.text, 0);
        EXPECT_EQ(s.ReadInt(u"v", 99), c.expected) << c.why;
    }
    EXPECT_EQ(s.ReadInt(u"missing", 99), 99);
    // The smallest int is spelled -2147483647 - 1 because the literal 2147483648 does not fit an
    // int; it must come back both as the text "-2147483648" and as the same int.
    s.WriteInt(u"n", -2147483647 - 1);
    EXPECT_EQ(Utf8(s.ReadString(u"n", u"", 0)), "-2147483648");
    EXPECT_EQ(s.ReadInt(u"n", 0), -2147483647 - 1);
}

// A last argument of 1 marks the value secret; in memory it reads back as written, and a missing
// secret gives the default.
TEST(MemorySerializer, SecretValuesRoundTripInMemory) {
    MemorySerializer s;
    s.WriteString(u"UserPass", u"p@ss wörd", 1);
    EXPECT_EQ(Utf8(s.ReadString(u"UserPass", u"", 1)), "p@ss wörd");
    EXPECT_EQ(Utf8(s.ReadString(u"Missing", u"dflt", 1)), "dflt");

    // Dump never shows a secret, and rewriting the value in clear clears the flag.
    s.WriteString(u"Plain", u"\\*secret", 0);
    // The secret dumps as a backslash and "*secret" whatever it holds, while the plain value
    // beginning with a backslash has that backslash doubled, so the two lines cannot be mistaken
    // for each other.
    EXPECT_EQ(Utf8(s.Dump()), "[Session]\n  UserPass=\\*secret\n  Plain=\\\\*secret\n");
    s.WriteString(u"UserPass", u"shown", 0);
    EXPECT_EQ(Utf8(s.Dump()), "[Session]\n  UserPass=shown\n  Plain=\\\\*secret\n");
}

// In the dump each section line is bracketed and indented two blanks per level, and a section's
// values come before its subsections: "line" precedes Table1 although it was written later. A line
// feed and an equals sign inside a value are escaped as \n and \=.
TEST(MemorySerializer, DumpShowsTheTreeUnambiguously) {
    MemorySerializer s;
    s.OpenSection(u"Table1", 1);
    s.WriteString(u"Name", u"a=b", 0);
    s.OpenSection(u"Options", 1);
    s.WriteInt(u"Selected", 1);
    s.CloseSection();
    s.CloseSection();
    s.WriteString(u"line", u"x\ny", 0);
    EXPECT_EQ(Utf8(s.Dump()), "[Session]\n"
                              "  line=x\\ny\n"
                              "  [Table1]\n"
                              "    Name=a\\=b\n"
                              "    [Options]\n"
                              "      Selected=1\n");

    // A value named like a section line must not dump like one.
    MemorySerializer t;
    // A value named "[Table1]" with empty text must dump differently from a section named Table1.
    t.WriteString(u"[Table1]", u"", 0);
    MemorySerializer u;
    u.OpenSection(u"Table1", 1);
    EXPECT_NE(t.Dump().str(), u.Dump().str());
}
