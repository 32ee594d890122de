// The count of values a destination decimal keeps only rounded: a value is
// judged in the charset it is held in, with the same answer in each.
// Relies on: GoogleTest, Tessel/TableSteps.h (NoteRounded), the model's
// values.
#include "CTLVariant.h"
#include "Charset.h"
#include "TableSteps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ASCII text as a value of the type, held in the charset.
void SetInCharset(CTLVariant& value, const char* text, int charset, int type) {
    if (charset == CHARSET_UTF16) {
        const std::string ascii(text);
        value.SetText(std::u16string(ascii.begin(), ascii.end()).c_str(), type);
    } else {
        value.SetString(text, charset, type);
    }
}

} // namespace

TEST(RoundedValues, CountedAlikeInEveryCharset) {
    const struct {
        const char* text;
        int precision, scale;
        bool rounded;
    } cases[] = {
        {"1.234", 5, 2, true},
        {"-1.235", 5, 2, true},
        {"1.230", 5, 2, false}, // a trailing zero is no decimal
        {"-999.99", 5, 2, false},
        {"1000.001", 5, 2, false}, // too large: refused with its row, not counted
        {"12345678901234567890123456.78", 28, 2, false},
        {"12345678901234567890123456.789", 28, 2, true},
        {"0,125", 3, 2, true},
        {"1.5e-3", 5, 2, true},
        {"abc", 5, 2, false},
    };
    const int charsets[] = {CHARSET_US_ASCII, CHARSET_UTF8, CHARSET_UTF16, CHARSET_ISO_8859_1};
    for (const auto& c : cases) {
        for (int charset : charsets) {
            SCOPED_TRACE(std::string(c.text) + " in charset " + std::to_string(charset));
            RowMaps maps;
            maps.decimals = {{}, {c.precision, c.scale, CString(u"amount")}};
            maps.rounded = {0, 0};
            CTLVariant value;
            SetInCharset(value, c.text, charset, DATATYPE_NUMERIC);
            NoteRounded(maps, 1, &value);
            NoteRounded(maps, 0, &value); // not a decimal column
            EXPECT_EQ(maps.rounded[1], c.rounded ? 1 : 0);
            EXPECT_EQ(maps.rounded[0], 0);
        }
    }
    RowMaps maps;
    maps.decimals = {{5, 2, CString(u"amount")}};
    maps.rounded = {0};
    CTLVariant null;
    NoteRounded(maps, 0, &null);
    NoteRounded(maps, 0, nullptr);
    EXPECT_EQ(maps.rounded[0], 0);
}

// An Access date/time field keeps the time to the millisecond: a value
// with a fraction finer than that is counted, in every charset, and a date
// with dots or a zone is judged by its time alone.
TEST(RoundedValues, FractionsFinerThanAMillisecondCountedForAccessDates) {
    const struct {
        const char* text;
        bool cut;
    } cases[] = {
        {"2024-01-05 10:20:30.1234", true},
        {"2024-01-05 10:20:30.0000001", true},
        {"10:20:30.5005", true},
        {"2024-01-05 10:20:30.1235 +02:00", true},
        {"2024-01-05 10:20:30.123", false},
        {"2024-01-05 10:20:30.5", false},
        {"2024-01-05 10:20:30.9990000", false},
        {"2024-01-05 10:20:30", false},
        {"2024-01-05 10:20:30.000", false},
        {"2024-01-05", false},
        {"05.01.2024 10:20:30", false},
        {"2024-01-05 10:20:30 +02:00", false},
    };
    const int charsets[] = {CHARSET_US_ASCII, CHARSET_UTF8, CHARSET_UTF16};
    for (const auto& c : cases) {
        for (int charset : charsets) {
            SCOPED_TRACE(std::string(c.text) + " in charset " + std::to_string(charset));
            RowMaps maps;
            RowMaps::DecimalColumn dates;
            dates.name = u"moment";
            dates.toMillisecond = true;
            maps.decimals = {{}, dates};
            maps.rounded = {0, 0};
            CTLVariant value;
            SetInCharset(value, c.text, charset, DATATYPE_DATETIME);
            NoteRounded(maps, 1, &value);
            NoteRounded(maps, 0, &value); // any other column
            EXPECT_EQ(maps.rounded[1], c.cut ? 1 : 0);
            EXPECT_EQ(maps.rounded[0], 0);
        }
    }
}

// The server's DATETIME keeps the second in 300 steps: a value off them is
// counted; one on them, as written in milliseconds (".003") or longer
// (".0033333"), is not.
TEST(RoundedValues, FractionsOffTheStepsCountedForServerDatetime) {
    const struct {
        const char* text;
        bool cut;
    } cases[] = {
        {"2024-01-05 10:20:30.001", true},
        {"2024-01-05 10:20:30.999", true},
        {"2024-01-05 10:20:30.0033", true},
        {"10:20:30.1234", true},
        {"2024-01-05 10:20:30", false},
        {"2024-01-05 10:20:30.5", false},
        {"2024-01-05 10:20:30.003", false},
        {"2024-01-05 10:20:30.997", false},
        {"2024-01-05 10:20:30.0033333", false},
        {"2024-01-05 10:20:30.006666667", false},
        {"2024-01-05", false},
    };
    for (const auto& c : cases) {
        for (int charset : {CHARSET_US_ASCII, CHARSET_UTF16}) {
            SCOPED_TRACE(std::string(c.text) + " in charset " + std::to_string(charset));
            RowMaps maps;
            RowMaps::DecimalColumn dates;
            dates.name = u"moment";
            dates.toDatetimeTick = true;
            maps.decimals = {dates};
            maps.rounded = {0};
            CTLVariant value;
            SetInCharset(value, c.text, charset, DATATYPE_DATETIME);
            NoteRounded(maps, 0, &value);
            EXPECT_EQ(maps.rounded[0], c.cut ? 1 : 0);
        }
    }
}

// An Access Yes/No field holds no NULL: each NULL written to it is counted,
// and no other value is.
TEST(RoundedValues, NullsCountedForAccessYesNo) {
    RowMaps maps;
    RowMaps::DecimalColumn flags;
    flags.name = u"flag";
    flags.noNull = true;
    maps.decimals = {{}, flags};
    maps.rounded = {0, 0};
    CTLVariant null, yes, no;
    yes.SetString("1", CHARSET_US_ASCII, DATATYPE_BOOLEAN);
    no.SetString("0", CHARSET_US_ASCII, DATATYPE_BOOLEAN);
    for (CTLVariant* value : {&null, &yes, &no, &null, &null})
        for (std::size_t i : {0u, 1u})
            NoteRounded(maps, i, value);
    EXPECT_EQ(maps.rounded[1], 3);
    EXPECT_EQ(maps.rounded[0], 0);
}
