// The text form of every value kind (Value::toText), case by case: numbers
// at their limits, currency and decimals, dates before 1900 and with
// fractional seconds, extended dates, GUIDs, binary, and texts of every
// UTF-8 width including long memos and broken surrogates. The texts are
// those exports and the reader comparisons rely on: a faster formatter must
// give them byte for byte.
// Relies on: jet/common/Value.h, base/Utf8.h (the plain encoder the fast
// paths are held to), GoogleTest.
#include "common/Value.h"

#include "Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each case turns one value into text twice, through toText and through appendText onto a string
// that already holds something, and the two must match the expected text byte for byte.
TEST(JetValueText, EveryKindAtItsEdges) {
    // The why text is streamed into every failure message, so a failing case can be named without
    // counting entries.
    struct Case {
        jet::Value v;
        std::string text;
        const char* why;
    };
    jet::Decimal decZero;
    // Negative with scale 2 and no digits set: the cases expect "0.00", keeping the two places and
    // dropping the sign.
    jet::Decimal decNegZero;
    decNegZero.negative = true;
    decNegZero.scale = 2;
    jet::Decimal decMax;
    // High holds 24 set bits over a full 64-bit low word, so the magnitude is 2^88 - 1 =
    // 309485009821345068724781055, which has 27 digits. Scale 28 leaves one zero between the point
    // and the first digit.
    decMax.high = 0x0000000000FFFFFFull;
    decMax.low = 0xFFFFFFFFFFFFFFFFull;
    decMax.scale = 28;
    jet::Decimal decSmall;
    // Magnitude 5 at scale 4 needs three leading zeros after the point: -0.0005.
    decSmall.negative = true;
    decSmall.low = 5;
    decSmall.scale = 4;
    jet::Decimal decWhole;
    decWhole.low = 1234567890123ull;
    jet::DateTimeExtended extFraction;
    extFraction.days = 0;
    // 3661 seconds is 1 h 1 min 1 s. The expected texts read the fraction as seven digits, so
    // 1234500 prints as .12345 once its trailing zeros go.
    extFraction.seconds = 3661;
    extFraction.fraction = 1234500;
    // Copied from extFraction and then changed, so only days, seconds and fraction differ.
    // extWhole differs from extTiny only in its zero fraction.
    jet::DateTimeExtended extTiny = extFraction;
    extTiny.days = 738000;
    extTiny.seconds = 86399;
    extTiny.fraction = 1;
    jet::DateTimeExtended extWhole = extTiny;
    extWhole.fraction = 0;
    jet::DateTimeExtended extOutside;
    // 90000 seconds is more than a day's 86400, so the value is out of range and its text must be
    // the raw string exactly as stored.
    extOutside.raw = "0001-01-01 25:00:00";
    extOutside.seconds = 90000;
    jet::Guid counting, ones;
    // Counting bytes 0 to 15 show which groups are printed byte-reversed. All 0xFF shows the
    // upper-case hex digits.
    for (std::size_t i = 0; i < 16; ++i) {
        counting.bytes[i] = static_cast<std::uint8_t>(i);
        ones.bytes[i] = 0xFF;
    }
    const std::u16string longAscii(5000, u'a');
    std::u16string longMixed;
    // Each repetition is 5 UTF-16 units (the emoji takes two) and 10 UTF-8 bytes (1 + 2 + 3 + 4),
    // so the memo is 15000 units and 30000 bytes.
    for (int i = 0; i < 3000; ++i)
        longMixed += u"x\u00e9\u20ac\U0001F600";
    // These serve the Single, Double and DateTime cases alike, so NaN and infinity are checked for
    // each kind that can hold them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The DateTime cases take days from 1899-12-30. For -1.25 the whole part picks 1899-12-29 and
    // the fraction .25 adds 6 hours rather than subtracting them. For 0.9999999999 the seconds
    // round to 86400 and carry into the next day.
    const std::vector<Case> cases = {
        {{}, "", "NULL"},
        {{true}, "1", "Yes"},
        {{false}, "0", "No"},
        {{std::int64_t{0}}, "0", "zero"},
        {{std::int64_t{-1}}, "-1", "minus one"},
        {{std::int64_t{-32768}}, "-32768", "smallest Integer"},
        {{std::int64_t{-2147483648LL}}, "-2147483648", "smallest Long"},
        {{std::int64_t{INT64_MAX}}, "9223372036854775807", "largest 64-bit"},
        {{std::int64_t{INT64_MIN}}, "-9223372036854775808", "smallest 64-bit"},
        {{0.1f}, "0.1", "Single: shortest text that reads back"},
        {{-0.0f}, "-0", "Single: negative zero"},
        {{std::numeric_limits<float>::max()}, "3.4028235e+38", "largest Single"},
        {{std::numeric_limits<float>::denorm_min()}, "1e-45", "smallest Single"},
        {{16777216.0f}, "16777216", "Single: 2^24"},
        {{static_cast<float>(inf)}, "inf", "Single: infinity"},
        {{0.1}, "0.1", "Double: shortest text that reads back"},
        {{0.30000000000000004}, "0.30000000000000004", "Double: 17 digits"},
        {{-0.0}, "-0", "Double: negative zero"},
        {{std::numeric_limits<double>::max()}, "1.7976931348623157e+308", "largest Double"},
        {{std::numeric_limits<double>::denorm_min()}, "5e-324", "smallest Double"},
        {{1e21}, "1e+21", "Double: large power of ten"},
        {{123456789012345.0}, "123456789012345", "Double: whole, 15 digits"},
        {{1e-7}, "1e-07", "Double: small"},
        {{-142857.14285714287}, "-142857.14285714287", "Double: negative with fraction"},
        {{nan}, "nan", "Double: NaN"},
        {{-inf}, "-inf", "Double: minus infinity"},
        {{jet::Currency{INT64_MAX}}, "922337203685477.5807", "largest Currency"},
        {{jet::Currency{INT64_MIN}}, "-922337203685477.5808", "smallest Currency"},
        {{jet::Currency{0}}, "0", "Currency zero"},
        {{jet::Currency{5}}, "0.0005", "Currency: smallest step"},
        {{jet::Currency{-5}}, "-0.0005", "Currency: negative smallest step"},
        {{jet::Currency{-10000}}, "-1", "Currency: whole, trailing zeros go"},
        {{jet::Currency{125000}}, "12.5", "Currency: some trailing zeros go"},
        {{jet::Currency{123456789}}, "12345.6789", "Currency: all four places"},
        {{decZero}, "0", "Decimal zero"},
        {{decNegZero}, "0.00", "Decimal negative zero keeps its scale, loses its sign"},
        {{decMax}, "0.0309485009821345068724781055", "Decimal: 128-bit magnitude, scale 28"},
        {{decSmall}, "-0.0005", "Decimal: scale beyond the digits"},
        {{decWhole}, "1234567890123", "Decimal: scale 0"},
        {{jet::DateTime{0.0}}, "1899-12-30 00:00:00", "the date epoch"},
        {{jet::DateTime{-0.5}}, "1899-12-30 12:00:00", "before the epoch, day zero"},
        {{jet::DateTime{-1.25}}, "1899-12-29 06:00:00", "before 1900: the fraction adds time"},
        {{jet::DateTime{-36522.75}}, "1800-01-01 18:00:00", "a century before 1900"},
        {{jet::DateTime{-657434.0}}, "0100-01-01 00:00:00", "year 100"},
        {{jet::DateTime{36526.5 + 1.4 / 86400}}, "2000-01-01 12:00:01", "fractional seconds round down"},
        {{jet::DateTime{36526.5 + 1.6 / 86400}}, "2000-01-01 12:00:02", "fractional seconds round up"},
        {{jet::DateTime{0.9999999999}}, "1899-12-31 00:00:00", "rounds into the next day"},
        {{jet::DateTime{2958465.9999884}}, "9999-12-31 23:59:59", "last second of 9999"},
        {{jet::DateTime{2958466.0}}, "10000-01-01 00:00:00", "a five-digit year"},
        {{jet::DateTime{4e6}}, "invalid date", "out of range"},
        {{jet::DateTime{nan}}, "invalid date", "NaN date"},
        {{extFraction}, "0001-01-01 01:01:01.12345", "extended: trailing zeros of the fraction go"},
        {{extTiny}, "2021-07-30 23:59:59.0000001", "extended: one tick"},
        {{extWhole}, "2021-07-30 23:59:59", "extended: no fraction"},
        {{extOutside}, "0001-01-01 25:00:00", "extended out of range: as stored"},
        {{counting}, "{03020100-0504-0706-0809-0A0B0C0D0E0F}", "GUID: first three groups little-endian"},
        {{ones}, "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "GUID: all ones"},
        {{jet::Bytes{}}, "", "empty binary"},
        {{jet::Bytes{0x00, 0xAB, 0xFF, 0x10}}, "00abff10", "binary as lower-case hex"},
        {{std::u16string()}, "", "empty text"},
        {{std::u16string(u"plain")}, "plain", "ASCII"},
        {{std::u16string(u"caf\u00e9 \u00ff\u0100")}, "caf\xC3\xA9 \xC3\xBF\xC4\x80", "two-byte UTF-8"},
        {{std::u16string(u"\u0800\u20ac\uffff")}, "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", "three-byte UTF-8"},
        {{std::u16string(u"\U0001F600\U0010FFFF")}, "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "surrogate pairs"},
        {{std::u16string({u'a', char16_t(0xD800), u'b'})},
         "a\xEF\xBF\xBD"
         "b",
         "lone high surrogate"},
        {{std::u16string({char16_t(0xDC00), char16_t(0xD800)})},
         "\xEF\xBF\xBD\xEF\xBF\xBD",
         "low before high"},
        {{std::u16string({u'z', char16_t(0xDBFF)})}, "z\xEF\xBF\xBD", "high surrogate at the end"},
        {{std::u16string({u'a', char16_t(0), u'b'})}, std::string("a\0b", 3), "NUL inside"},
        {{std::u16string(u"\u007f\u0080\u07ff")}, "\x7F\xC2\x80\xDF\xBF", "edges of one and two bytes"},
        {{longAscii}, std::string(5000, 'a'), "a long ASCII memo"},
        {{longMixed},
         [] {
             // The expected text repeats the same four characters in UTF-8, kept in step with the
             // loop that builds longMixed.
             std::string s;
             for (int i = 0; i < 3000; ++i)
                 s += "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
             return s;
         }(),
         "a long memo of mixed widths"},
        {{jet::ComplexRef{7, true}}, "<attachment>", "attachment"},
        {{jet::ComplexRef{7, false}}, "<complex>", "multi-value"},
    };
    // appendText must keep what the string already holds. The "kept|" prefix catches a formatter
    // that clears or overwrites its target.
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.toText(), c.text) << c.why;
        std::string appended = "kept|";
        c.v.appendText(appended);
        EXPECT_EQ(appended, "kept|" + c.text) << c.why << " (appended)";
    }
}

// UTF-8 written character by character, the plain way, to hold the fast
// paths to.
std::string plainUtf8(const std::u16string& s) {
    // Lone surrogates become U+FFFD (EF BF BD), the same replacement the first test expects from
    // Value::toText.
    return base::utf16ToUtf8(s, base::LoneSurrogate::Replacement);
}

// The converters take texts in blocks of eight and sixteen units, by
// different paths for ASCII, for units below U+0800 and for the rest: each
// mix of widths below is cut at every length up to a few blocks and from
// every start within a block, so that each kind of unit falls at each place
// of a block and at its edges, on each path the processor offers.
TEST(JetValueText, Utf8OfEveryMixAtEveryBlockPlace) {
    // One short pattern of units. It is repeated until at least 64 units exist, so every slice
    // taken below lies inside it.
    struct Mix {
        std::u16string units; // repeated to the length wanted
        const char* why;
    };
    const std::vector<Mix> mixes = {
        {u"abcdefghijklmnopq", "ASCII"},
        {u"caf\u00e9 d\u00e9j\u00e0 vu, na\u00efve. ", "Latin letters among ASCII"},
        {u"\u00e9\u00e0\u00ef\u0100\u07ff\u0080", "two bytes throughout, at their edges"},
        {u"\u007f\u0080\u07ff\u0800", "the edges of one, two and three bytes"},
        {u"ab\u20accd\u4e2d\uffff", "three bytes among ASCII"},
        {u"x\U0001F600y\U0010FFFF\u00e9", "pairs among others"},
        {std::u16string({u'a', char16_t(0xD800), u'b', char16_t(0xDC00), u'\u00e9'}), "unpaired halves"},
        {std::u16string({char16_t(0xDBFF), char16_t(0xDBFF), char16_t(0xDFFF)}), "a high half before a pair"},
        {std::u16string({u'a', char16_t(0), u'\u00e9'}), "NUL among others"},
    };
    // Both settings are run so that the faster and the baseline converters are each held to the
    // same reference.
    for (const bool fastest : {true, false}) {
        // useFastestUtf8 returns the setting in force before the call, and that setting is put
        // back after the mixes.
        const bool was = jet::detail::useFastestUtf8(fastest);
        for (const Mix& m : mixes) {
            std::u16string whole;
            // 64 units cover the largest slice end, from + length = 56, which is three and a half
            // blocks of sixteen or seven of eight.
            while (whole.size() < 64)
                whole += m.units;
            // Starts 0 to 7 put the first unit at every place within a block of eight. Length 0
            // checks the empty text.
            for (std::size_t from = 0; from < 8; ++from) {
                for (std::size_t length = 0; from + length <= 56; ++length) {
                    // A cut can split a surrogate pair and leave a lone half at either end. The
                    // expected text comes from the same cut text, so both converters must replace
                    // that half in the same way.
                    const std::u16string text = whole.substr(from, length);
                    const std::string expected = plainUtf8(text);
                    const std::string where = std::string(m.why) + ", from " + std::to_string(from) +
                                              ", length " + std::to_string(length) +
                                              (fastest ? "" : ", baseline path");
                    // ASSERT_EQ ends the test at the first mismatch, so one broken path reports
                    // one slice instead of hundreds.
                    ASSERT_EQ(jet::toUtf8(text), expected) << where;
                    std::string appended = "kept|";
                    // As in the first test, appendUtf8 must leave the existing prefix in place.
                    jet::appendUtf8(appended, text);
                    ASSERT_EQ(appended, "kept|" + expected) << where << " (appended)";
                }
            }
        }
        // Puts the global converter choice back, so whatever runs afterwards sees the setting it
        // had before this test.
        jet::detail::useFastestUtf8(was);
    }
}

} // namespace
