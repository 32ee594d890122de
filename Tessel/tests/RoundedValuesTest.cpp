// The count of values a destination decimal keeps only rounded: a value is
// judged in the charset it is held in, with the same answer in each.
// Relies on: GoogleTest, Tessel/TableSteps.h (NoteRounded), the model's
// values.
#include "CTLVariant.h"
#include "Charset.h"
#include "TableSteps.h"

#include <gtest/gtest.h>

#include <string>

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
            if (charset == CHARSET_UTF16) {
                const std::string text(c.text);
                value.SetText(std::u16string(text.begin(), text.end()).c_str(), DATATYPE_NUMERIC);
            } else {
                value.SetString(c.text, charset, DATATYPE_NUMERIC);
            }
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
