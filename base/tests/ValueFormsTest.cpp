// The shared value forms: the calendar both ways and on both epochs, the
// straight time line of OLE dates, the GUID text read strictly and
// leniently and written back, texts made visible for a terminal, and how a
// number's text fits a decimal column.
// Relies on: GoogleTest, base/Calendar.h, base/GuidText.h, base/VisibleText.h,
// base/DecimalText.h.
#include "Calendar.h"
#include "DecimalText.h"
#include "GuidText.h"
#include "VisibleText.h"

#include <gtest/gtest.h>

namespace {

TEST(Calendar, DaysAndDatesBothWays) {
    struct Case {
        std::int64_t y;
        unsigned m, d;
        std::int64_t days; // from 1970-01-01
    };
    const Case cases[] = {
        {1970, 1, 1, 0},      {1899, 12, 30, -25569},  {1, 1, 1, -719162},   {2000, 2, 29, 11016},
        {1900, 3, 1, -25508}, {9999, 12, 31, 2932896}, {100, 1, 1, -683003}, {-1, 12, 31, -719529},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(base::daysFromCivil(c.y, c.m, c.d), c.days);
        std::int64_t y;
        unsigned m, d;
        base::civilFromDays(c.days, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    EXPECT_EQ(base::kOleEpoch, -25569);
    EXPECT_EQ(base::kExtendedEpoch, -719162);
    EXPECT_EQ(base::daysInMonth(2000, 2), 29) << "divisible by 400";
    EXPECT_EQ(base::daysInMonth(1900, 2), 28) << "a century";
    EXPECT_EQ(base::daysInMonth(2024, 2), 29);
    EXPECT_EQ(base::daysInMonth(2023, 13), 0);
}

TEST(Calendar, OleDatesOnTheStraightLine) {
    // The sign is on the day part only: -1.25 is 1899-12-29 06:00, -0.75 on the line.
    const double cases[][2] = {{-1.25, -0.75}, {2.5, 2.5}, {0.25, 0.25}, {-2.0, -2.0}, {-0.5, 0.5}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(base::oleToLinear(c[0]), c[1]) << c[0];
        if (c[0] > -1.0 && c[0] < 0.0) continue; // -0.5 and 0.5 are the same moment
        EXPECT_DOUBLE_EQ(base::linearToOle(c[1]), c[0]) << c[1];
    }
}

TEST(GuidText, ReadStrictAndLenientWriteUpperCase) {
    struct Case {
        const char* text;
        bool strict;
        bool ok;
    };
    const Case cases[] = {
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true, true},
        {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", true, true},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true, false},   // braces required
        {"{6F9619FF8B86-D011-B42D-00C04FC964FF-}", true, false}, // dashes in their places
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FG}", true, false}, // not hex
        {"6F9619FF8B86D011B42D00C04FC964FF", false, true},
        {" {6F9619FF-8B86 D011-B42D-00C04FC964FF} ", false, true},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964}", false, false},     // too short
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF00}", false, false}, // too long
    };
    for (const Case& c : cases) {
        const auto g = base::parseGuid(c.text, c.strict);
        EXPECT_EQ(g.has_value(), c.ok) << c.text;
        if (g) {
            EXPECT_EQ(base::formatGuid(*g), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}") << c.text;
        }
    }
}

TEST(VisibleText, ControlCharactersAndBrokenBytesAreShownNotSent) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"Orders", "Orders"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {"C:\\data\\x1B", "C:\\data\\x1B"}, // a backslash stays as it is
        {std::string_view("\x1B[31mred\x07\x00z", 11), "\\x1B[31mred\\x07\\x00z"},
        {"tab\tline\r\nend\x7F", "tab\\x09line\\x0D\\x0Aend\\x7F"},
        {"C1 \xC2\x9B"
         "31m",
         "C1 \\u009B31m"},                     // U+009B, the 8-bit CSI
        {"lone \x9B byte", "lone \\x9B byte"}, // not UTF-8
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // kept
        {"cut \xE2\x82", "cut \\xE2\\x82"},             // a sequence cut short
        {"over \xC0\xAF long", "over \\xC0\\xAF long"}, // an overlong '/'
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(base::visibleText(c.in), c.out);
    }
    EXPECT_EQ(base::visibleText("one\ntwo\x1B", true), "one\ntwo\\x1B") << "line feeds kept when asked";
}

} // namespace

TEST(DecimalText, HowANumberFitsADecimalColumn) {
    using base::DecimalFit;
    const struct {
        const char* text;
        int precision, scale;
        DecimalFit fit;
    } cases[] = {
        {"123456789012345678.1234567891", 28, 10, DecimalFit::Exact},
        {"-123456789012345678.1234567891", 28, 10, DecimalFit::Exact},
        {"123456789012345678.12345678912", 28, 10, DecimalFit::Rounded},
        {"123456789012345678.12345678910", 28, 10, DecimalFit::Exact}, // trailing zeros are no decimals
        {"1234567890123456789.123456789", 28, 10, DecimalFit::TooLarge},
        {"9223372036854775807", 19, 0, DecimalFit::Exact},
        {"-9223372036854775808", 19, 0, DecimalFit::Exact},
        {"10000000000000000000", 19, 0, DecimalFit::TooLarge},
        {"0.05", 4, 2, DecimalFit::Exact},
        {"0.005", 4, 2, DecimalFit::Rounded},
        {"0,5", 4, 1, DecimalFit::Exact},
        {"100", 3, 0, DecimalFit::Exact},
        {"1000", 3, 0, DecimalFit::TooLarge},
        {"1.5e2", 3, 0, DecimalFit::Exact},
        {"1.25e-1", 5, 2, DecimalFit::Rounded},
        {"000.000", 1, 0, DecimalFit::Exact},
        {"", 5, 0, DecimalFit::NotANumber},
        {"abc", 5, 0, DecimalFit::NotANumber},
        {"1e", 5, 0, DecimalFit::NotANumber},
    };
    for (const auto& c : cases) {
        // The same for a value held as bytes and one held as UTF-16.
        const std::string_view text(c.text);
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(base::decimalFit(text, c.precision, c.scale), c.fit) << c.text;
        EXPECT_EQ(base::decimalFit(std::u16string_view(wide), c.precision, c.scale), c.fit) << c.text;
    }
}
