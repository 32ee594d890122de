// CString contract: clamped slicing, search, editing return values, trimming,
// ASCII-only case rules and UTF-8 conversion at the edges.
#include "CString.h"

#include <gtest/gtest.h>

namespace {

// Left, Right and Mid clamp rather than fail: a negative count gives empty text and a count past
// the end stops at the end. Mid(-2, 3) moves the start to 0 but keeps the count 3, giving abc
// rather than a. SpanIncluding and SpanExcluding return the leading run whose characters are in,
// or not in, the set, in any order.
TEST(CString, SlicingClampsLikeTheFramework) {
    const CString s(u"abcdef");
    struct Case {
        CString got;
        const char16_t* expected;
        const char* why;
    } cases[] = {
        {s.Left(3), u"abc", "plain left"},
        {s.Left(-1), u"", "negative count gives empty"},
        {s.Left(99), u"abcdef", "count past the end stops at the end"},
        {s.Right(2), u"ef", "plain right"},
        {s.Right(-5), u"", "negative right count"},
        {s.Right(99), u"abcdef", "right past the start"},
        {s.Mid(2), u"cdef", "mid to the end"},
        {s.Mid(2, 2), u"cd", "mid with count"},
        {s.Mid(-2, 3), u"abc", "negative start counts as 0 and keeps the count"},
        {s.Mid(4, 99), u"ef", "count clamped at the end"},
        {s.Mid(6), u"", "start at the end"},
        {s.Mid(99, 2), u"", "start past the end"},
        {s.Mid(1, -1), u"", "negative count"},
        {s.SpanIncluding(u"cba"), u"abc", "leading run inside the set"},
        {s.SpanExcluding(u"dx"), u"abc", "leading run outside the set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.why;
}

// Unlike slicing, Find does not clamp a negative start; it gives -1. An empty substring matches at
// the start position itself, up to the length 5, so a start of 6 is already past the end.
TEST(CString, SearchGivesIndexOrMinusOne) {
    const CString s(u"a.b.c");
    struct Case {
        int got, expected;
        const char* why;
    } cases[] = {
        {s.Find(u'.'), 1, "first char"},
        {s.Find(u'.', 2), 3, "char from start"},
        {s.Find(u'.', 4), -1, "no char after start"},
        {s.Find(u'.', -1), -1, "negative start"},
        {s.Find(u'.', 99), -1, "start past the end"},
        {s.Find(u"b.c"), 2, "substring"},
        {s.Find(u"b.c", 3), -1, "substring before start"},
        {s.Find(u""), 0, "empty sub matches at start"},
        {s.Find(u"", 5), 5, "empty sub at the end"},
        {s.Find(u"", 6), -1, "start past the end"},
        {s.ReverseFind(u'.'), 3, "last char"},
        {s.ReverseFind(u'x'), -1, "absent char"},
        {s.FindOneOf(u"cb"), 2, "first of a set"},
        {s.FindOneOf(u""), -1, "empty set"},
        {CString().Find(u'a'), -1, "empty string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.why;
}

// Replace and Remove return the number of changes, while Insert and Delete return the new length.
// Replacing a character by itself counts 0, even though bonono holds three o's.
TEST(CString, EditingReturnsCountsAndLengths) {
    CString s(u"banana");
    EXPECT_EQ(s.Replace(u'a', u'o'), 3);
    EXPECT_EQ(s, u"bonono");
    EXPECT_EQ(s.Replace(u'o', u'o'), 0) << "same char replaces nothing";
    // bonono has matches of no at index 2 and 4, which gives boNANA.
    EXPECT_EQ(s.Replace(u"no", u"NA"), 2);
    EXPECT_EQ(s, u"boNANA");
    EXPECT_EQ(s.Replace(u"", u"x"), 0) << "empty old text does nothing";
    EXPECT_EQ(s.Replace(u"zz", u"x"), 0);
    EXPECT_EQ(s, u"boNANA");

    CString aaa(u"aaaa");
    // After a match the scan continues behind it, so aaaa matches at 0 and 2, and the new a's are
    // not matched again.
    EXPECT_EQ(aaa.Replace(u"aa", u"a"), 2) << "matches do not overlap and are not re-scanned";
    EXPECT_EQ(aaa, u"aa");
    EXPECT_EQ(aaa.Replace(u"a", u""), 2);
    EXPECT_TRUE(aaa.IsEmpty());

    CString r(u"a-b-c");
    EXPECT_EQ(r.Remove(u'-'), 2);
    EXPECT_EQ(r, u"abc");
    EXPECT_EQ(r.Remove(u'x'), 0);

    // Insert clamps its index: a negative index inserts at 0 and one past the end appends,
    // returning the new lengths 4 and then 5.
    CString i(u"ac");
    EXPECT_EQ(i.Insert(1, u'b'), 3);
    EXPECT_EQ(i.Insert(-5, u"<"), 4) << "negative index inserts at the start";
    EXPECT_EQ(i.Insert(99, u">"), 5) << "index past the end appends";
    EXPECT_EQ(i, u"<abc>");

    // Delete(1, 2) removes bc and leaves adef, length 4. Delete(2, 99) then leaves ad, length 2,
    // and Delete(-3, 1) starts at 0 and removes a, leaving d.
    CString d(u"abcdef");
    EXPECT_EQ(d.Delete(1, 2), 4);
    EXPECT_EQ(d, u"adef");
    EXPECT_EQ(d.Delete(2, 99), 2) << "count clamped at the end";
    EXPECT_EQ(d.Delete(5), 2) << "index past the end deletes nothing";
    EXPECT_EQ(d.Delete(-3, 1), 1) << "negative index counts as 0";
    EXPECT_EQ(d, u"d");
    EXPECT_EQ(d.Delete(0, -1), 1);
}

// Trim without arguments strips only ASCII white space, including vertical tab and form feed, so
// U+00A0 stays. With a set, characters are removed in any order until one outside the set is
// reached.
TEST(CString, TrimFamily) {
    struct Case {
        CString got;
        const char16_t* expected;
        const char* why;
    } cases[] = {
        {CString(u" \t\r\n x y \v\f").Trim(), u"x y", "ASCII white space at both ends"},
        {CString(u"  x  ").TrimLeft(), u"x  ", "left only"},
        {CString(u"  x  ").TrimRight(), u"  x", "right only"},
        {CString(u"\u00a0x\u00a0").Trim(), u"\u00a0x\u00a0", "no-break space is not trimmed"},
        {CString(u"xxaxx").Trim(u'x'), u"a", "one char"},
        {CString(u"xyaxy").TrimLeft(u"yx"), u"axy", "char set, left"},
        {CString(u"xyaxy").TrimRight(u"yx"), u"xya", "char set, right"},
        {CString(u"   ").Trim(), u"", "only blanks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.why;
}

// MakeUpper and MakeLower change only a-z and A-Z, and leave every non-ASCII letter as it is.
TEST(CString, CaseRulesTouchAsciiLettersOnly) {
    CString s(u"abcXYZ-\u00e9\u00c9\u0434\u0414-1_");
    CString up = s;
    up.MakeUpper();
    EXPECT_EQ(up, u"ABCXYZ-\u00e9\u00c9\u0434\u0414-1_");
    CString low = s;
    low.MakeLower();
    EXPECT_EQ(low, u"abcxyz-\u00e9\u00c9\u0434\u0414-1_");

    // CompareNoCase folds to lower case before comparing, which decides the A versus _ case: a is
    // 0x61, above _ at 0x5F, while an unfolded A at 0x41 would sort below it.
    struct Case {
        const char16_t *a, *b;
        int sign;
        const char* why;
    } cases[] = {
        {u"Table", u"tABLE", 0, "ASCII letters fold"},
        {u"\u00e9", u"\u00c9", 1, "non-ASCII letters do not fold"},
        {u"abc", u"ABD", -1, "ordered after folding"},
        {u"ab", u"AB_", -1, "prefix is smaller"},
        {u"A", u"_", 1, "folds to lower case, so 'a' sorts after '_'"},
        {u"", u"", 0, "both empty"},
    };
    // Only the sign of CompareNoCase is checked, and each pair is also tried reversed, which must
    // flip that sign.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(CString(c.a).CompareNoCase(c.b)), c.sign) << c.why;
        EXPECT_EQ(sign(CString(c.b).CompareNoCase(c.a)), -c.sign) << c.why << " (reversed)";
    }
    // Compare works on raw code units, so B (0x42) sorts before a (0x61), the opposite of the
    // folded order.
    EXPECT_LT(CString(u"B").Compare(u"a"), 0) << "Compare is ordinal";
    // The one list-of-names rule folds as CompareNoCase does.
    for (const auto& c : cases)
        EXPECT_EQ(tl::IsOneOf(c.a, {u"x", c.b}), c.sign == 0) << c.why;
}

// IsOneOf compares the whole text with each name under the same ASCII folding and gives true when
// any name is equal. Neither a prefix nor a suffix of the text matches, and an empty list gives
// false.
TEST(CString, IsOneOfMatchesAWholeNameOfTheList) {
    struct Case {
        const char16_t* text;
        std::initializer_list<const char16_t*> names;
        bool expected;
        const char* why;
    } cases[] = {
        {u"nvarchar", {u"CHAR", u"NVARCHAR"}, true, "any place in the list, any ASCII case"},
        {u"NVARCHAR", {u"CHAR", u"VARCHAR"}, false, "a name that ends the text is not the text"},
        {u"CHAR", {u"CHARS", u"CHA"}, false, "neither a longer nor a shorter name"},
        {u"", {u"", u"A"}, true, "an empty text equals an empty name"},
        {u"A", {}, false, "an empty list holds nothing"},
        {u"Now()", {u"NOW()"}, true, "punctuation compares as it stands"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tl::IsOneOf(c.text, c.names), c.expected) << c.why;
}

// Decoding drops each ill-formed sequence and emits nothing for it, not a replacement character,
// and the text after it decodes as usual. Encoding writes ? for each unpaired surrogate. The
// length-given strings show that NUL passes through.
TEST(CString, Utf8RoundTripAndBadInput) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        const char* why;
    } decode[] = {
        {"plain", u"plain", "ASCII"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac", "two- and three-byte sequences"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "four bytes give a surrogate pair"},
        {"a\x80"
         "b",
         u"ab", "stray continuation byte produces nothing"},
        {"a\xE2\x82"
         "b",
         u"ab", "lead byte without enough continuation bytes is skipped with them"},
        {"a\xF0\x9F\x98", u"a", "truncated four-byte sequence at the end"},
        {"\xC0\xAF"
         "x",
         u"x", "overlong form"},
        {"\xED\xA0\x80"
         "x",
         u"x", "encoded surrogate"},
        {"\xF4\x90\x80\x80"
         "x",
         u"x", "past U+10FFFF"},
        {"\xFF\xFE"
         "x",
         u"x", "bytes that never occur"},
    };
    for (const auto& c : decode)
        EXPECT_EQ(CString::FromUtf8(c.utf8).str(), c.utf16) << c.why;

    struct Back {
        std::u16string utf16;
        std::string utf8;
        const char* why;
    } encode[] = {
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", "BMP characters"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "a pair gives four bytes"},
        {u"a\xD83D"
         "b",
         "a?b", "lone high surrogate"},
        {u"a\xDE00", "a?", "lone low surrogate at the end"},
        {u"\xDE00\xD83D", "??", "pair in the wrong order"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3), "embedded NUL is kept"},
    };
    for (const auto& c : encode)
        EXPECT_EQ(CString(c.utf16).ToUtf8(), c.utf8) << c.why;

    // The 8-bit constructor decodes UTF-8, so it agrees with the UTF-16 literal of the same word.
    EXPECT_EQ(CString("Gr\xC3\xBC\xC3\x9F"
                      "e"),
              CString(u"Gr\u00fc\u00dfe"))
        << "8-bit constructor reads UTF-8";
}

} // namespace
