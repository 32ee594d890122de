// The count of values a destination decimal keeps only rounded: a value is
// judged in the charset it is held in, with the same answer in each; and
// the compare of a value with the form a destination field holds it in.
// Relies on: GoogleTest, Tessel/TableSteps.h (NoteRounded, HoldsWritten),
// the model's values.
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

// What a destination field holds of a source value it was given, in the
// form it keeps it in, is that value to the compare of a synchronisation;
// a value that differs by its least step still differs.
TEST(RoundedValues, HeldFormsEqualTheSourceAndChangesDiffer) {
    enum Form { Plain, Guid, Single, Millisecond, DatetimeTick, NoNull };
    const char* const kGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    const struct {
        Form form;
        const char* source; // nullptr: NULL
        const char* destination;
        bool held;
    } cases[] = {
        {Guid, "6f9619ff-8b86-d011-b42d-00c04fc964ff", kGuid, true},
        {Guid, "6F9619FF8B86D011B42D00C04FC964FF", kGuid, true},
        {Guid, "6f9619ff-8b86-d011-b42d-00c04fc964fe", kGuid, false},
        {Guid, "not a guid", kGuid, false},
        {Guid, nullptr, kGuid, false},
        {Plain, "6f9619ff-8b86-d011-b42d-00c04fc964ff", kGuid, false},
        {Single, "1e-45", "1.401298464324817e-45", true}, // one float's two texts
        {Single, "3e-45", "1e-45", false},
        {Single, "0.1", "0.10000001", false}, // a float's last bit
        {Single, "0.3333333333333333", "0.33333334", true},
        {Single, "abc", "0", false},
        {Single, "1e39", "inf", false}, // refused by the writers, not held
        {Single, "-1e300", "-inf", false},
        {Plain, "1e-45", "1.401298464324817e-45", false},
        {Millisecond, "2001-02-03T04:05:06.1234567", "2001-02-03 04:05:06.123", true},
        {Millisecond, "2001-02-03 04:05:06.9995", "2001-02-03 04:05:07", true},          // rounded, not cut
        {Millisecond, "2001-02-03 04:05:06.123+02:00", "2001-02-03 04:05:06.123", true}, // zone cut
        {Millisecond, "2001-02-03 04:05:06.1235", "2001-02-03 04:05:06.123", false},
        {Millisecond, "2001-02-03 04:05:06.124", "2001-02-03 04:05:06.123", false},
        {Millisecond, "1850-06-01 08:00:00.0004", "1850-06-01 08:00:00", true}, // before day 0
        {Millisecond, "1850-06-01 08:00:00.001", "1850-06-01 08:00:00", false},
        {Millisecond, "2001-02-04 04:05:06.123", "2001-02-03 04:05:06.123", false},
        {Millisecond, "9999-12-31 23:59:59.9999999", "9999-12-31 23:59:59.999", true}, // no next day
        {Millisecond, "9999-12-31 23:59:59.998", "9999-12-31 23:59:59.999", false},
        {Millisecond, "2001-02-29 04:05:06.123", "2001-03-01 04:05:06.123", false}, // refused, not held
        {Millisecond, "2001-03-01 24:00:00.5", "2001-03-02 00:00:00.5", false},
        {DatetimeTick, "2001-02-31 04:05:06", "2001-03-03 04:05:06", false},
        {DatetimeTick, "02/29/2001 04:05", "2001-03-01 04:05:00", false},
        {DatetimeTick, "2001-02-03 04:05:06.001", "2001-02-03 04:05:06", true},
        {DatetimeTick, "2001-02-03 04:05:06.002", "2001-02-03 04:05:06.003", true},
        {DatetimeTick, "2001-02-03 04:05:06.999", "2001-02-03 04:05:07", true},
        {DatetimeTick, "2001-02-03 04:05:06.005", "2001-02-03 04:05:06.003", false}, // the next step
        {DatetimeTick, "1850-06-01 08:00:00.001", "1850-06-01 08:00:00", true},
        {DatetimeTick, "not a date", "2001-02-03 04:05:06", false},
        {Plain, "2001-02-03 04:05:06.0001", "2001-02-03 04:05:06", false},
        {NoNull, nullptr, "0", true},
        {NoNull, nullptr, "1", false},
        {NoNull, "1", "0", false},
        {Plain, nullptr, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "NULL") + " against " + c.destination + ", form " +
                     std::to_string(c.form));
        RowMaps maps;
        RowMaps::DecimalColumn column;
        column.guid = c.form == Guid;
        column.single = c.form == Single;
        column.toMillisecond = c.form == Millisecond;
        column.toDatetimeTick = c.form == DatetimeTick;
        column.noNull = c.form == NoNull;
        maps.decimals = {column};
        maps.rounded = {0};
        CTLVariant source, destination;
        if (c.source) SetInCharset(source, c.source, CHARSET_UTF16, DATATYPE_STRING);
        SetInCharset(destination, c.destination, CHARSET_US_ASCII, DATATYPE_STRING);
        EXPECT_EQ(HoldsWritten(maps, 0, &source, &destination), c.held);
        if (!c.source) {
            EXPECT_EQ(HoldsWritten(maps, 0, nullptr, &destination), c.held);
        }
    }
}
