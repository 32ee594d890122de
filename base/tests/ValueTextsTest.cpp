// The value texts every layer reads through base/: UTF-8 decoded one way,
// dates read in their strict and lenient forms, number texts checked. Each
// table holds the cases where the copies these replaced disagreed, with the
// copy whose answer changed named beside the case. UTF-16 is written as
// UTF-8 with each of the two choices for a lone surrogate.
// Relies on: GoogleTest, base/Utf8.h, base/DateTextReader.h,
// base/DecimalText.h, base/VisibleText.h.
#include "DateTextReader.h"
#include "DecimalText.h"
#include "Utf8.h"
#include "VisibleText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

TEST(Utf8Text, IllFormedBytesOneAtATime) {
    const struct {
        const char* bytes;
        std::u16string lenient; // each ill-formed byte shown as U+FFFD
        bool strict;            // isUtf8
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"", u"", true},
        {"\x80x", u"\uFFFDx", false},           // a stray continuation byte
        {"\xE2\x82x", u"\uFFFD\uFFFDx", false}, // a sequence cut short
        {"\xE2\x82", u"\uFFFD\uFFFD", false},   // cut by the text's end
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        // The engine's names and the terminal widths took these as characters:
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},                     // an overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},           // overlong again
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // above U+10FFFF: one mark before
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(base::visibleText(c.bytes));
        EXPECT_EQ(base::utf8ToUtf16(c.bytes, u'\uFFFD'), c.lenient);
        EXPECT_EQ(base::isUtf8(c.bytes), c.strict);
        // Dropping them leaves the well-formed characters alone.
        std::u16string kept;
        for (char16_t u : c.lenient)
            if (u != u'\uFFFD') kept += u;
        EXPECT_EQ(base::utf8ToUtf16(c.bytes, 0), kept);
    }
}

TEST(Utf8Text, FromUtf16WithEachLoneSurrogateChoice) {
    const char16_t high = 0xD83D, low = 0xDE00;  // U+1F600 as a pair
    const std::string pair = "\xF0\x9F\x98\x80"; // and as UTF-8
    const std::string mark = "\xEF\xBF\xBD";     // U+FFFD
    const struct {
        std::u16string units;
        std::string question;    // lone surrogates as "?"
        std::string replacement; // as U+FFFD
    } cases[] = {
        {u"", "", ""},
        {u"A\u007F", "A\x7F", "A\x7F"},
        {u"\u0080\u07FF", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {{u'a', high, u'b'}, "a?b", "a" + mark + "b"}, // a lone high unit
        {{u'a', low, u'b'}, "a?b", "a" + mark + "b"},  // a lone low unit
        {{low, high}, "??", mark + mark},              // a pair the wrong way round
        {{high, high, low}, "?" + pair, mark + pair},  // a high unit before a pair
        {{u'x', high, low}, "x" + pair, "x" + pair},   // a pair ending the text
        {{u'x', high}, "x?", "x" + mark},              // a high unit ending it
        {{u'a', 0, u'b'}, {"a\0b", 3}, {"a\0b", 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(base::visibleText(c.replacement));
        EXPECT_EQ(base::utf16ToUtf8(c.units, base::LoneSurrogate::Question), c.question);
        EXPECT_EQ(base::utf16ToUtf8(c.units, base::LoneSurrogate::Replacement), c.replacement);
        // Sized and written one character at a time, as the engine's
        // converters do.
        std::size_t length = 0;
        std::string written(4 * c.units.size(), '\0');
        char* end = written.data();
        for (std::size_t at = 0; at < c.units.size();) {
            const char32_t code = base::decodeUtf16(c.units, at, base::LoneSurrogate::Replacement);
            length += base::utf8Length(code);
            end = base::encodeUtf8(code, end);
        }
        written.resize(static_cast<std::size_t>(end - written.data()));
        EXPECT_EQ(written, c.replacement);
        EXPECT_EQ(length, c.replacement.size());
        // Read back, the UTF-8 gives the same units, each lone one as the
        // replacement chosen for it.
        std::u16string back;
        for (std::size_t at = 0; at < c.units.size();)
            base::appendUtf16(back, base::decodeUtf16(c.units, at, base::LoneSurrogate::Replacement));
        EXPECT_EQ(base::utf8ToUtf16(c.replacement, 0), back);
    }
}

// Each unit's kind, lone or not, and where a cut at the end lands. The
// session names, the server's JSON texts, the sample's texts and the
// console's messages all ask these.
TEST(Utf16Text, SurrogateUnitsLoneOrPairedAndCutsBeforeAHighOne) {
    const char16_t high = 0xD83D, low = 0xDE00, lastHigh = 0xDBFF, firstLow = 0xDC00;
    const char16_t below = 0xD7FF, above = 0xE000; // either side of the surrogates
    const struct {
        std::u16string units;
        const char* lone; // per unit: 'L' lone surrogate, 'p' half of a pair, '.' no surrogate
        std::size_t cut;  // utf16CutLength at the text's length
    } cases[] = {
        {u"", "", 0},
        {{u'a', u'b', below, above}, "....", 4},
        {{u'a', high, low}, ".pp", 3},
        {{lastHigh, firstLow}, "pp", 2}, // the ranges' ends
        {{u'a', high}, ".L", 1},         // a high unit last: cut before it
        {{high, u'b'}, "L.", 2},
        {{u'a', low}, ".L", 2},
        {{low, high}, "LL", 1}, // the wrong way round
        {{high, high, low}, "Lpp", 3},
        {{high, low, low}, "ppL", 3},
        {{high, low, high}, "ppL", 2},
        {{firstLow}, "L", 1},
        {{lastHigh}, "L", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lone);
        ASSERT_EQ(c.units.size(), std::strlen(c.lone));
        std::string lone;
        for (std::size_t at = 0; at < c.units.size(); ++at)
            lone += base::isLoneSurrogateAt(c.units, at) ? 'L' : base::isSurrogate(c.units[at]) ? 'p' : '.';
        EXPECT_EQ(lone, c.lone);
        EXPECT_EQ(base::isUtf16(c.units), lone.find('L') == std::string::npos);
        EXPECT_EQ(base::utf16CutLength(c.units, c.units.size()), c.cut);
    }
    // The kinds at the ranges' ends: 'h' high, 'l' low.
    const std::pair<char32_t, char> kinds[] = {{0xD7FF, '.'}, {0xD800, 'h'}, {0xDBFF, 'h'},
                                               {0xDC00, 'l'}, {0xDFFF, 'l'}, {0xE000, '.'}};
    for (const auto& [unit, kind] : kinds) {
        SCOPED_TRACE(static_cast<unsigned>(unit));
        EXPECT_EQ(base::isHighSurrogate(unit), kind == 'h');
        EXPECT_EQ(base::isLowSurrogate(unit), kind == 'l');
        EXPECT_EQ(base::isSurrogate(unit), kind != '.');
    }
}

TEST(DateTextReader, StrictAndLenientForms) {
    using Form = base::DateTextForm;
    const struct {
        const char* text;
        Form form;
        bool read, valid;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"2024-01-05 10:20:30", Form::Iso, true, true, 2024, 1, 5, 10, 20, 30},
        {"2024-01-05T10:20", Form::Iso, true, true, 2024, 1, 5, 10, 20, 0},
        {"2024-01-05", Form::Iso, true, true, 2024, 1, 5, 0, 0, 0},
        {"10:20:30.5", Form::Iso, true, true, 0, 0, 0, 10, 20, 30},
        {"2024-01-05 10:20 ", Form::Iso, false, false},
        {"2024-01-05T", Form::Iso, false, false},
        {"05-01-2024", Form::Iso, false, false}, // day- or month-first refused, not guessed
        {"2024-01/05", Form::Iso, false, false},
        {"2024-02-29", Form::Iso, true, true, 2024, 2, 29, 0, 0, 0},
        {"2023-02-29", Form::Iso, true, false, 2023, 2, 29, 0, 0, 0},
        // The SQL Server driver took these days (up to 31 in any month)...
        {"2024-02-30", Form::Iso, true, false, 2024, 2, 30, 0, 0, 0},
        {"2024-04-31 00:00", Form::Iso, true, false, 2024, 4, 31, 0, 0, 0},
        // ...and refused these, which the engine read.
        {"2024-1-5", Form::Iso, true, true, 2024, 1, 5, 0, 0, 0},
        {"2024/01/05 9:05", Form::Iso, true, true, 2024, 1, 5, 9, 5, 0},
        {"1/2/2024", Form::Loose, true, true, 2024, 1, 2, 0, 0, 0},
        {" 1/2/30 3:04:05 pm ", Form::Loose, true, true, 1930, 1, 2, 15, 4, 5},
        {"12/31/29 12:00 AM", Form::Loose, true, true, 2029, 12, 31, 0, 0, 0},
        {"2024-01-05 12:00 PM", Form::Loose, true, true, 2024, 1, 5, 12, 0, 0},
        {"13:00 PM", Form::Loose, false, false},
        {"10:00:00.5", Form::Loose, false, false},
        {"2024-02-30", Form::Loose, true, false, 2024, 2, 30, 0, 0, 0},
        // The platform reader took mixed separators; the engine's SQL did not.
        {"2024-01/05", Form::Loose, false, false},
        // The engine's SQL refused these, which the platform reader took.
        {"2024.01.05", Form::Loose, true, true, 2024, 1, 5, 0, 0, 0},
        {"5-6-2024", Form::Loose, true, true, 2024, 5, 6, 0, 0, 0},
        {"0:30 AM", Form::Loose, true, true, 0, 0, 0, 0, 30, 0},
        // The platform reader refused a 'T' between date and time.
        {"2024-01-05T10:00", Form::Loose, true, true, 2024, 1, 5, 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = base::readDateText(std::string_view(c.text), c.form);
        const auto wide = base::readDateText(
            std::u16string_view(std::u16string(c.text, c.text + std::strlen(c.text))), c.form);
        ASSERT_EQ(p.has_value(), c.read);
        ASSERT_EQ(wide.has_value(), c.read);
        if (!p) continue;
        EXPECT_EQ(base::validDateParts(*p), c.valid);
        EXPECT_EQ((std::array{p->year, p->month, p->day, p->hour, p->minute, p->second}),
                  (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}));
        EXPECT_EQ(wide->day, p->day);
    }
}

TEST(DateTextReader, StrictFractionAndZone) {
    const std::string_view text = "2024-01-05T10:20:30.1234567890 +02:30";
    const auto p = base::readDateText(text, base::DateTextForm::Iso);
    ASSERT_TRUE(p);
    EXPECT_EQ(text.substr(p->fractionAt, p->fractionDigits), "1234567890");
    EXPECT_EQ(p->fraction, 1234567u);
    EXPECT_TRUE(p->hasZone);
    EXPECT_EQ(p->zoneSign, '+');
    EXPECT_EQ(p->zoneHour * 60 + p->zoneMinute, 150);
    const auto z = base::readDateText(std::string_view("10:20:30.5Z"), base::DateTextForm::Iso);
    ASSERT_TRUE(z);
    EXPECT_TRUE(z->hasZone);
    EXPECT_EQ(z->fraction, 5000000u);
    EXPECT_EQ(z->zoneHour + z->zoneMinute, 0);
    EXPECT_FALSE(base::readDateText(std::string_view("10:20:30Z "), base::DateTextForm::Iso));
    EXPECT_FALSE(base::readDateText(std::string_view("2024-01-05+02:00"), base::DateTextForm::Iso));
}

TEST(NumberText, StrictAndLenientForms) {
    const struct {
        const char* text;
        bool plain;          // isPlainDecimal
        const char* checked; // checkedNumberText ("" for none)
    } cases[] = {
        {"-12.50", true, "-12.50"},
        {"007", true, "007"},
        {".5", true, ".5"},
        {"5.", true, "5."},
        {"+1", false, "+1"},
        {" 1,5\t", false, "1.5"},
        {"1.5e-3", false, "1.5e-3"},
        {"-,5E+2", false, "-.5E+2"},
        {"1,5", false, "1.5"},
        {"1.000,5", false, ""},
        {"1.2.3", false, ""},
        {"1e", false, ""},
        {"e5", false, ""},
        {"1 000", false, ""},
        {"-", false, ""},
        {"", false, ""},
        {".", false, ""},
        {"0x10", false, ""},
        {"1e5x", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text(c.text);
        EXPECT_EQ(base::isPlainDecimal(text), c.plain);
        EXPECT_EQ(base::checkedNumberText(text), c.checked);
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(base::checkedNumberText(std::u16string_view(wide)),
                  std::u16string(c.checked, c.checked + std::strlen(c.checked)));
    }
}

// A decimal column holds a value rounded to its scale; a tie, which engines
// round their own ways, is never taken as held.
TEST(NumberText, HeldAsRoundedToAScale) {
    const struct {
        const char* text;
        const char* held;
        int scale;
        bool rounded;
    } cases[] = {
        {"1.12345678901234567890", "1.1234567890", 10, true},
        {"1.12345678901234567890", "1.123456789", 10, true},
        {"1.12345678911234567890", "1.1234567890", 10, false}, // the last kept digit
        {"1.1251", "1.13", 2, true},
        {"-1.1251", "-1.13", 2, true},
        {"1.1249", "1.12", 2, true},
        {"1.125", "1.12", 2, false}, // a tie
        {"1.125", "1.13", 2, false},
        {"9.996", "10.00", 2, true},
        {"-0.004", "0", 2, true},
        {"0.006", "0.01", 2, true},
        {"1,5e-3", "0.00", 2, true},
        {"1.5e3", "1500", 0, true},
        {"2.5", "2", 0, false},
        {"12", "12.000", 3, true},
        {"12", "13", 3, false},
        {"abc", "0", 2, false},
        {"1", "x", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + c.held);
        EXPECT_EQ(base::heldAsRounded(std::string_view(c.text), std::string_view(c.held), c.scale),
                  c.rounded);
    }
}

// A tie is held by the one neighbour the destination's engine rounds it to.
TEST(NumberText, HeldAsRoundedTiesByTheEnginesRule) {
    using base::TieRounding;
    const struct {
        const char* text;
        const char* held;
        int scale;
        TieRounding ties;
        bool rounded;
    } cases[] = {
        {"1.125", "1.13", 2, TieRounding::AwayFromZero, true},
        {"1.125", "1.12", 2, TieRounding::AwayFromZero, false},
        {"-1.125", "-1.13", 2, TieRounding::AwayFromZero, true},
        {"1.125", "1.12", 2, TieRounding::ToEven, true},
        {"1.125", "1.13", 2, TieRounding::ToEven, false},
        {"-2.675", "-2.68", 2, TieRounding::ToEven, true},
        {"1.00005", "1", 4, TieRounding::ToEven, true},
        {"2.00015", "2.0002", 4, TieRounding::ToEven, true},
        {"0.5", "0", 0, TieRounding::ToEven, true},
        {"0.5", "1", 0, TieRounding::AwayFromZero, true},
        {"100.5", "100", 0, TieRounding::ToEven, true},
        {"9.95", "10", 1, TieRounding::AwayFromZero, true},
        {"9.95", "10", 1, TieRounding::ToEven, true},
        {"1.1251", "1.13", 2, TieRounding::ToEven, true}, // no tie
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + c.held);
        EXPECT_EQ(base::heldAsRounded(std::string_view(c.text), std::string_view(c.held), c.scale, c.ties),
                  c.rounded);
    }
}
