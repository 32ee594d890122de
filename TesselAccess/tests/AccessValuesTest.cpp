// Tests of the Access driver's value conversions: the text each facade
// variant reads as, what each type name writes, the date/time normalisation
// before a write, and the unwrapping of OLE objects, linked packages
// included (read only from a regular file within the limit, NULL otherwise).
#include "AccessValues.h"
#include "COleDateTime.h"
#include "CTLAccessException.h"
#include "CTLDateTimeParser.h"
#include "TesselAccess.h"
#include "ado/AdoVariant.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using jet::ado::Variant;
using jet::ado::VarType;

// NULL maps to the marker <NULL>, so a NULL and an empty text never compare equal in an
// expectation.
std::string VariantText(CTLVariant& value) {
    return value.IsNull() ? std::string("<NULL>") : CString(value.GetWideText()).ToUtf8();
}

// A column named "C" of the given type, as the reads below take one.
jet::Column column(jet::ColumnType type) {
    // Only name and type are set, which is all the reads below look at.
    return jet::Column("C", type);
}

// Loads the built-in texts before each test, since refusals are checked by their messages, which
// come from the table.
class AccessValues : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
};

// Each facade variant kind must read as the model's text: integers at their own width, reals as
// the shortest text that reads back, currency printed with %f, dates in the model's date form.
TEST_F(AccessValues, ReadingGivesTheModelsTexts) {
    // Digits 1234567 with scale 3, negative, make -1234.567; precision 10 only bounds the digits.
    jet::Decimal decimal;
    decimal.negative = true;
    decimal.precision = 10;
    decimal.scale = 3;
    decimal.low = 1234567;
    // Currency is a count of ten-thousandths: 125000 is 12.5, printed with six decimals as
    // 12.500000, and -5 is -0.0005, printed as -0.000500.
    struct Case {
        Variant field;
        const char* text;
        const char* why;
    } cases[] = {
        {Variant(), "<NULL>", "empty"},
        {Variant::null(), "<NULL>", "null"},
        {Variant::fromInt(VarType::I2, -32768), "-32768", "16-bit at its own width"},
        {Variant::fromInt(VarType::I4, 2147483647), "2147483647", "32-bit"},
        {Variant::fromInt(VarType::UI1, 200), "200", "a byte is unsigned"},
        {Variant::fromInt(VarType::I8, 9007199254740993LL), "9007199254740993",
         "64-bit past a double's digits"},
        {Variant::fromDouble(VarType::R8, 1.5), "1.5", "'.' whatever the locale"},
        {Variant::fromDouble(VarType::R8, 0.1), "0.1", "shortest text that reads back"},
        {Variant::fromDouble(VarType::R4, 0.1f), "0.1", "a single's own shortest text"},
        {Variant::fromCurrency(125000), "12.500000", "currency as %f"},
        {Variant::fromCurrency(-5), "-0.000500", "a negative amount below one"},
        {Variant::fromCurrency(INT64_MAX), "922337203685477.580700", "every digit of the largest amount"},
        {Variant::fromCurrency(INT64_MIN), "-922337203685477.580800", "and of the smallest"},
        {Variant::fromDouble(VarType::Date, 45352.58690972222), "2024-03-01 14:05:09", "date and time"},
        {Variant::fromBool(true), "1", "true"},
        {Variant::fromBool(false), "0", "false"},
        {Variant::fromText(u"it's \u00e9"), "it's \xc3\xa9", "text as it is"},
        {Variant::fromDecimal(decimal), "-1234.567", "decimal digits exactly"},
    };
    // A fresh CTLVariant per case, each first given a leftover text, so a read that fails to
    // overwrite it, or to mark NULL, shows up as a wrong text.
    for (const Case& c : cases) {
        CTLVariant value;
        value.SetText(u"previous", DATATYPE_STRING);
        accessvalues::ReadFieldValue(c.field, value);
        EXPECT_EQ(VariantText(value), c.text) << c.why;
    }
}

// Dates are written without the general formatter; they must read exactly as
// the model's own date setter writes them, across the range and its edges.
// Stored values read without the facade's variant give exactly what reading
// the variant gives: text, tag, charset, length and bytes, for each kind of
// value in each kind of column it is stored in, limits included.
TEST_F(AccessValues, StoredValuesReadAsTheirVariantsRead) {
    // Wraps any of the stored kinds into a jet::Value, so the table below can mix integers, reals,
    // dates and bytes.
    auto value = [](auto data) {
        jet::Value v;
        v.data = data;
        return v;
    };
    // The digits 12345 with scale 3, negative, make -12.345; precision is left at its default.
    jet::Decimal decimal;
    decimal.negative = true;
    decimal.scale = 3;
    decimal.low = 12345;
    // Only the first byte is set, so the GUID's text shows whether byte order is kept.
    jet::Guid guid;
    guid.bytes[0] = 0xAB;
    // An extended date given as a day count, seconds of the day and a fraction, to be carried
    // through both readers alike.
    jet::DateTimeExtended extended;
    extended.days = 738000;
    extended.seconds = 3661;
    extended.fraction = 5;
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    using T = jet::ColumnType;
    // The same stored value is paired with columns of different types (NULL in Long and Text,
    // integers in Boolean), because the column, not just the value, decides how a value reads.
    const std::vector<std::pair<jet::Column, jet::Value>> cases = {
        {column(T::Long), jet::Value{}},
        {column(T::Text), jet::Value{}},
        {column(T::Long), value(std::int64_t{0})},
        {column(T::Long), value(std::int64_t{-2147483648LL})},
        {column(T::BigInt), value(kMin)},
        {column(T::BigInt), value(kMax)},
        {column(T::Byte), value(std::int64_t{255})},
        {column(T::Integer), value(std::int64_t{-32768})},
        {column(T::Boolean), value(std::int64_t{0})},
        {column(T::Boolean), value(std::int64_t{-1})},
        {column(T::Boolean), value(std::int64_t{7})},
        {column(T::Boolean), value(true)},
        {column(T::Boolean), value(false)},
        {column(T::Double), value(0.1)},
        {column(T::Double), value(-0.0)},
        {column(T::Double), value(1e300)},
        {column(T::Double), value(5e-324)},
        {column(T::Double), value(kNan)},
        {column(T::Double), value(-kInf)},
        {column(T::Double), value(9007199254740993.0)},
        {column(T::Single), value(0.1f)},
        {column(T::Single), value(3.4028235e38f)},
        {column(T::Single), value(std::numeric_limits<float>::denorm_min())},
        {column(T::Single), value(static_cast<float>(kNan))},
        {column(T::Currency), value(jet::Currency{123400})},
        {column(T::Currency), value(jet::Currency{-1})},
        {column(T::Currency), value(jet::Currency{kMin})},
        {column(T::Currency), value(jet::Currency{kMax})},
        {column(T::Decimal), value(decimal)},
        {column(T::DateTime), value(jet::DateTime{0})},
        {column(T::DateTime), value(jet::DateTime{43832.127835648})},
        {column(T::DateTime), value(jet::DateTime{-1.5})},
        {column(T::DateTime), value(jet::DateTime{-700000})},
        {column(T::DateTime), value(jet::DateTime{2958466})},
        {column(T::DateTime), value(jet::DateTime{2958465.99})},
        {column(T::DateTime), value(jet::DateTime{-657434})},
        {column(T::DateTime), value(jet::DateTime{-657434.01})},
        {column(T::DateTime), value(jet::DateTime{43832.99999999})},
        {column(T::DateTimeExtended), value(extended)},
        {column(T::Text), value(std::u16string(u"Café \u00e9 \U0001F600"))},
        {column(T::Text), value(std::u16string(u""))},
        {column(T::Memo), value(std::u16string(u"a\0b", 3))},
        {column(T::GUID), value(guid)},
        {column(T::Binary), value(jet::Bytes{1, 2, 3})},
        {column(T::Binary), value(jet::Bytes{})},
        {column(T::Complex), value(jet::ComplexRef{4, false})},
    };
    // Each case is read three ways: directly, through a facade variant, and by the plain reader;
    // all must agree byte for byte.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [col, stored] = cases[i];
        CTLVariant direct, viaVariant;
        // Both holders start from the same leftover text, so any field a reader leaves unset
        // differs between them.
        direct.SetText(u"left over", DATATYPE_STRING);
        viaVariant.SetText(u"left over", DATATYPE_STRING);
        // The direct read and the one through Variant::fromValue must match in null flag, tag,
        // charset, length and raw bytes.
        accessvalues::ReadStoredValue(stored, col, direct);
        accessvalues::ReadFieldValue(Variant::fromValue(stored, col), viaVariant);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + VariantText(viaVariant));
        EXPECT_EQ(direct.IsNull(), viaVariant.IsNull());
        EXPECT_EQ(direct.GetType(), viaVariant.GetType());
        EXPECT_EQ(direct.GetCharset(), viaVariant.GetCharset());
        ASSERT_EQ(direct.GetLength(), viaVariant.GetLength());
        // Bytes are compared only when there are some; at length 0 the lengths already match.
        if (direct.GetLength() > 0) {
            EXPECT_EQ(std::memcmp(direct.GetBytes(), viaVariant.GetBytes(),
                                  static_cast<size_t>(direct.GetLength())),
                      0);
        }
        // The reading that raises nothing takes the usual kinds, dates
        // within the plain range, and reads them the same; any other it
        // leaves, untouched, to the full reading.
        const jet::DateTime* date = std::get_if<jet::DateTime>(&stored.data);
        // The plain reader's date range is the open interval (-657435, 2958466): -657434.01 lies
        // inside it and is plain, while -700000 and 2958466 lie outside and count as rare, as do
        // decimals, extended dates, GUIDs, bytes and complex references.
        const bool rare = std::holds_alternative<jet::Decimal>(stored.data) ||
                          std::holds_alternative<jet::DateTimeExtended>(stored.data) ||
                          std::holds_alternative<jet::Guid>(stored.data) ||
                          std::holds_alternative<jet::Bytes>(stored.data) ||
                          std::holds_alternative<jet::ComplexRef>(stored.data) ||
                          (date && !(date->days > -657435.0 && date->days < 2958466.0));
        CTLVariant plain;
        plain.SetText(u"left over", DATATYPE_STRING);
        // ReadPlainStoredValue returns whether it took the value, which must be true for every
        // case that is not rare.
        EXPECT_EQ(accessvalues::ReadPlainStoredValue(stored, col, plain), !rare);
        // A value it declines must be left as it was: the leftover text still tagged as a string.
        if (rare) {
            EXPECT_EQ(VariantText(plain), "left over");
            EXPECT_EQ(plain.GetType(), DATATYPE_STRING);
            continue;
        }
        EXPECT_EQ(plain.IsNull(), viaVariant.IsNull());
        EXPECT_EQ(plain.GetType(), viaVariant.GetType());
        EXPECT_EQ(plain.GetCharset(), viaVariant.GetCharset());
        ASSERT_EQ(plain.GetLength(), viaVariant.GetLength());
        if (plain.GetLength() > 0) {
            EXPECT_EQ(
                std::memcmp(plain.GetBytes(), viaVariant.GetBytes(), static_cast<size_t>(plain.GetLength())),
                0);
        }
    }
}

// Doubles are written without the general algorithm when they are short
// decimals; every text must be exactly the one std::to_chars writes, across
// the short decimals (both forms and where they tie), their edges (15
// digits, 9 decimals, the powers of ten) and values that are no short
// decimal at all. Read both ways: stored and through the variant.
TEST_F(AccessValues, DoublesReadAsTheShortestText) {
    // Fixed cases first: signed zeros, the edges of short decimals (15 digits, 9 decimals, powers
    // of ten), the extremes and subnormals, NaN and infinity.
    std::vector<double> numbers = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   1e-9,
                                   1.5e-9,
                                   1e-10,
                                   1e-5,
                                   1e-4,
                                   1e-3,
                                   1.5e-4,
                                   1.25e-3,
                                   1e4,
                                   1e5,
                                   1.2e5,
                                   1e14,
                                   1e15,
                                   1e16,
                                   1e22,
                                   123456789012345.0,
                                   999999999999999.0,
                                   999999999999999.9,
                                   99999999999999.99,
                                   0.123456789,
                                   0.1234567891,
                                   1234567.123456789,
                                   1.7976931348623157e308,
                                   5e-324,
                                   2.2250738585072014e-308,
                                   0.1 + 0.2,
                                   9007199254740993.0,
                                   4503599627370496.5,
                                   1e100,
                                   -1e-100,
                                   33.333333333333336,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity()};
    // Each integer from -3000 to 3000 is scaled and then divided, giving whole numbers, exact
    // binary fractions (divisor 8), repeating fractions (divisor 3) and decimals of up to 11
    // places.
    for (std::int64_t i = -3000; i <= 3000; ++i)
        for (double divisor : {1.0, 8.0, 3.0, 100.0, 1e4, 1e6, 1e9, 1e11})
            numbers.push_back(static_cast<double>(i * 7919) / divisor);
    // Decimals of 1 to 17 digits at every scale, as the text reader makes
    // them, and doubles of arbitrary bits.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    // An xorshift generator with shifts 13, 7 and 17 from a fixed seed: the same numbers come up
    // on every run, so a failing value can be reproduced.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Each round adds two numbers: a short decimal built from text, and a double of arbitrary bits
    // that may be NaN, infinite or subnormal.
    for (int i = 0; i < 200000; ++i) {
        // Between 1 and 17 digits are kept from a random number below 10^17, with an exponent from
        // -25 to 14: for example 3 digits "482" with exponent -7 give "482e-7", which strtod reads
        // as 4.82e-5.
        const int digits = 1 + static_cast<int>(next() % 17);
        std::string text =
            std::to_string(next() % 100000000000000000ULL).substr(0, static_cast<size_t>(digits));
        text += "e" + std::to_string(static_cast<int>(next() % 40) - 25);
        // Half the numbers are negated, so both signs are covered for every form.
        numbers.push_back((next() & 1 ? -1 : 1) * std::strtod(text.c_str(), nullptr));
        const std::uint64_t bits = next();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        numbers.push_back(any);
    }
    // A column set by its type code alone, the form the stored reader takes.
    jet::Column column;
    column.name = "C";
    column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Double);
    // Both holders are reused across all numbers, so each read must fully replace the text of the
    // one before.
    CTLVariant stored, viaVariant;
    for (double number : numbers) {
        char expected[64];
        // The expected text is std::to_chars's shortest text that reads back to the same double;
        // 64 characters hold any double.
        const std::string want(expected, std::to_chars(expected, expected + sizeof expected, number).ptr);
        accessvalues::ReadStoredValue(jet::Value{number}, column, stored);
        accessvalues::ReadFieldValue(Variant::fromDouble(VarType::R8, number), viaVariant);
        // ASSERT stops at the first mismatch, so one fault does not print hundreds of thousands of
        // failures.
        ASSERT_EQ(std::string(stored.GetText(CHARSET_US_ASCII)), want);
        // The length must be the text's own length, with nothing left over from a longer earlier
        // text.
        ASSERT_EQ(stored.GetLength(), static_cast<int>(want.size()));
        ASSERT_EQ(std::string(viaVariant.GetText(CHARSET_US_ASCII)), want);
    }
}

// A date on the second reads as the model writes it; any other gets its
// time to the nearest millisecond, written as the server driver writes a
// fraction (no trailing zeros), on either side of day 0.
TEST_F(AccessValues, DatesReadAsTheModelWritesThem) {
    // A null expectation means the model's own date text is expected; otherwise the exact text
    // with milliseconds and no trailing zeros.
    const struct {
        double days;
        const char* offTheSecond; // nullptr: the model's text
    } cases[] = {
        {0, nullptr},
        {45352.58690972222, nullptr}, // 14:05:09 less a few ulps
        {-1.25, nullptr},
        {-657434, nullptr},
        {2958465.99999, "9999-12-31 23:59:59.136"},
        {2958465.9999999995, "9999-12-31 23:59:59.999"}, // no next day to round into
        {0.9999999, "1899-12-30 23:59:59.991"},
        {1.0 / 86400 / 2, "1899-12-30 00:00:00.5"},
        {-0.9999999, "1899-12-30 23:59:59.991"},
        {(45352.0 * 86400000 + 50709120) / 86400000, "2024-03-01 14:05:09.12"},
        {(-18109.0 * 86400000 - 28800001) / 86400000, "1850-06-01 08:00:00.001"},
        {(-1.0 * 86400000 - 86399999) / 86400000, "1899-12-29 23:59:59.999"},
        {0.99999999999, nullptr}, // less than half a millisecond before day 1
        {59.5, nullptr},
        {2958466.5, nullptr},
        {-657435, nullptr},
        {1e300, nullptr},
    };
    // Fractions are rounded to the millisecond: 0.99999 of a day is 86399.136 s, giving
    // 23:59:59.136, and 1/86400/2 is half a second, giving 00:00:00.5. 0.99999999999 of a day
    // rounds to 86400000 ms, a whole second, so the model's text is expected. Before day 0 the
    // time counts away from it: -0.9999999 is still on 1899-12-30 at 23:59:59.991.
    // 2958465.9999999995 would round into a next day that does not exist, so it stays at .999.
    for (const auto& c : cases) {
        CTLVariant read, model;
        accessvalues::ReadFieldValue(Variant::fromDouble(VarType::Date, c.days), read);
        if (c.offTheSecond)
            model.SetString(c.offTheSecond, CHARSET_US_ASCII, DATATYPE_DATETIME);
        else
            model.SetDateTime(COleDateTime(c.days), DATATYPE_DATETIME);
        EXPECT_EQ(VariantText(read), VariantText(model)) << "OLE day " << c.days;
    }
}

// Numbers, amounts and dates are written into the value's own buffer with
// their length; whatever the holder held before (longer, shorter, UTF-16),
// the value must hold what the model's own setters write: the same bytes,
// length, end, charset and type.
TEST_F(AccessValues, StoredNumbersAndDatesReadAsTheModelsSettersWriteThem) {
    // Three columns differing only in type code: whole numbers, currency amounts and dates.
    jet::Column whole;
    whole.name = "N";
    whole.typeCode = static_cast<std::uint8_t>(jet::ColumnType::BigInt);
    jet::Column money = whole;
    money.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Currency);
    jet::Column when = whole;
    when.typeCode = static_cast<std::uint8_t>(jet::ColumnType::DateTime);
    auto stored = [](auto data) {
        jet::Value v;
        v.data = data;
        return v;
    };
    struct Case {
        jet::Column column;
        jet::Value stored;
        CTLVariant model;
        const char* why;
    };
    // Builds the expected value with one of the model's own setters, so the expectation never
    // depends on the reader under test.
    auto model = [](auto set) {
        CTLVariant v;
        set(v);
        return v;
    };
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::vector<Case> cases;
    for (std::int64_t n :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{7}, std::int64_t{-2147483648LL}, kMin, kMax})
        cases.push_back({whole, stored(n), model([n](CTLVariant& v) { v.SetInt64(n, DATATYPE_NUMERIC); }),
                         "a whole number"});
    // Amounts a double holds exactly enough for "%f" to print them right.
    for (std::int64_t scaled : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{-5},
                                std::int64_t{125000}, std::int64_t{-99990000}})
        cases.push_back({money, stored(jet::Currency{scaled}),
                         model([scaled](CTLVariant& v) { v.SetDouble(scaled / 10000.0, DATATYPE_NUMERIC); }),
                         "a currency amount"});
    // Dates on the second on either side of day 0 and at the earliest day of the range; each must
    // read as SetDateTime writes it.
    for (double days : {0.0, -1.25, -0.5, 45352.58690972222, -657434.0, -36522.75, 59.5})
        cases.push_back({when, stored(jet::DateTime{days}), model([days](CTLVariant& v) {
                             v.SetDateTime(COleDateTime(days), DATATYPE_DATETIME);
                         }),
                         "a date"});
    cases.push_back({when, stored(jet::DateTime{2958465.99999}), model([](CTLVariant& v) {
                         v.SetString("9999-12-31 23:59:59.136", CHARSET_US_ASCII, DATATYPE_DATETIME);
                     }),
                     "a date off the second"});
    cases.push_back({when, stored(jet::DateTime{1.0 / 86400 / 2}), model([](CTLVariant& v) {
                         v.SetString("1899-12-30 00:00:00.5", CHARSET_US_ASCII, DATATYPE_DATETIME);
                     }),
                     "a date off the second"});
    // Each read starts from a text of 300 UTF-16 units, of one unit, or empty, so the reader must
    // resize the buffer, switch the charset and end the text whatever was there before.
    const std::u16string longer(300, u'w');
    for (Case& c : cases) {
        for (const std::u16string& before : {longer, std::u16string(u"x"), std::u16string()}) {
            CTLVariant read;
            read.SetText(before.c_str(), DATATYPE_STRING);
            accessvalues::ReadStoredValue(c.stored, c.column, read);
            const std::string expected(reinterpret_cast<const char*>(c.model.GetBytes()),
                                       static_cast<size_t>(c.model.GetLength()));
            SCOPED_TRACE(std::string(c.why) + " " + expected + ", after " + std::to_string(before.size()) +
                         " units");
            ASSERT_FALSE(read.IsNull());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetBytes()),
                                  static_cast<size_t>(read.GetLength())),
                      expected);
            EXPECT_EQ(read.GetCharset(), c.model.GetCharset());
            EXPECT_EQ(read.GetType(), c.model.GetType());
            // The text must end with a NUL exactly at its length; without that, a C-string reader
            // would run on into leftovers of the 300-unit text.
            EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(read.GetBytes())),
                      static_cast<size_t>(read.GetLength()))
                << "the text ends where its length says";
            EXPECT_EQ(VariantText(read), VariantText(c.model));
        }
    }
}

// The texts written independently of the driver: a real's shortest text and
// the model's own date text.
template <typename Real> std::string RealText(Real number) {
    // Written by to_chars, apart from the driver, to give the expected shortest text of a float or
    // a double.
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, number).ptr);
}

// The date text the model's own setter writes for a day number, as the expected reading of an
// on-the-second date.
std::string ModelDateText(double days) {
    CTLVariant model;
    model.SetDateTime(COleDateTime(days), DATATYPE_DATETIME);
    return VariantText(model);
}

// memcpy rather than a pointer cast, which would break the strict-aliasing rules.
double DoubleOfBits(std::uint64_t bits) {
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// A synchronisation reads each value twice in a row (the source's, then the
// destination's), and a real or a date read right after one of its kind with
// the same bits is given that one's text. Every read of this sequence must
// still give its own text, tag and length: values whose bits differ where
// the text shows it (0.0 and -0.0, NaNs of each sign), a single and a double
// of the same bits, a date and a double of the same number, an invalid date
// between two valid ones, a value read again after another.
TEST_F(AccessValues, ValuesReadInTurnEachGiveTheirOwnText) {
    using T = jet::ColumnType;
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    // The 32 bits of 0.1f widened into the low half of a 64-bit pattern: read as a double, the
    // high bits are zero, so it is a tiny subnormal with an entirely different text from "0.1".
    std::uint32_t singleBits = 0;
    const float single = 0.1f;
    std::memcpy(&singleBits, &single, sizeof singleBits);
    const double sameBitsAsSingle = DoubleOfBits(singleBits);
    struct Case {
        jet::Column column;
        jet::Value stored;
        std::string text;
        int type;
    };
    const int kNumber = DATATYPE_NUMERIC, kDate = DATATYPE_DATETIME;
    // The order matters: each value follows one that could leave a wrong text behind, such as 0.0
    // after -0.0, a double after a single with the same low bits, a double after a date with the
    // same number, and a valid date after an invalid one.
    const std::vector<Case> reads = {
        {column(T::Double), jet::Value{0.0}, "0", kNumber},
        {column(T::Double), jet::Value{-0.0}, "-0", kNumber},
        {column(T::Double), jet::Value{0.0}, "0", kNumber},
        {column(T::Double), jet::Value{0.0}, "0", kNumber},
        {column(T::Double), jet::Value{kNan}, RealText(kNan), kNumber},
        {column(T::Double), jet::Value{-kNan}, RealText(-kNan), kNumber},
        {column(T::Double), jet::Value{kNan}, RealText(kNan), kNumber},
        {column(T::Single), jet::Value{single}, "0.1", kNumber},
        {column(T::Double), jet::Value{sameBitsAsSingle}, RealText(sameBitsAsSingle), kNumber},
        {column(T::Single), jet::Value{single}, "0.1", kNumber},
        {column(T::Single), jet::Value{-single}, "-0.1", kNumber},
        {column(T::DateTime), jet::Value{jet::DateTime{45000.5}}, ModelDateText(45000.5), kDate},
        {column(T::Double), jet::Value{45000.5}, "45000.5", kNumber},
        {column(T::DateTime), jet::Value{jet::DateTime{45000.5}}, ModelDateText(45000.5), kDate},
        {column(T::DateTime), jet::Value{jet::DateTime{1e300}}, "Invalid DateTime", kDate},
        {column(T::DateTime), jet::Value{jet::DateTime{45000.5}}, ModelDateText(45000.5), kDate},
        {column(T::DateTime), jet::Value{jet::DateTime{45000.25}}, ModelDateText(45000.25), kDate},
        {column(T::DateTime), jet::Value{jet::DateTime{45000.5}}, ModelDateText(45000.5), kDate},
        {column(T::Double), jet::Value{0.30000000000000004}, "0.30000000000000004", kNumber},
        {column(T::Double), jet::Value{1.0}, "1", kNumber},
        {column(T::Double), jet::Value{1.0}, "1", kNumber},
        {column(T::Double), jet::Value{0.30000000000000004}, "0.30000000000000004", kNumber},
    };
    // The source's and the destination's values, each read in turn.
    CTLVariant source, destination;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Case& c = reads[i];
        // Source and destination holders each read the same value in turn, as a synchronisation
        // does, so each holder's second read follows the first.
        for (CTLVariant* read : {&source, &destination}) {
            accessvalues::ReadStoredValue(c.stored, c.column, *read);
            SCOPED_TRACE("read " + std::to_string(i) + ": " + c.text);
            EXPECT_EQ(VariantText(*read), c.text);
            EXPECT_EQ(read->GetType(), c.type);
            EXPECT_EQ(read->GetCharset(), CHARSET_US_ASCII);
            EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(read->GetBytes())),
                      static_cast<size_t>(read->GetLength()));
        }
    }
}

// Numbers read as a synchronisation reads them (the source's value, then
// the destination's, tagged as numbers) compare exactly as the same texts
// set by hand do: a text the reading vouches is a plain decimal and one it
// does not (NaN, infinities, exponents, zero), also when the second is the
// kept text of the first, and after one of the other form.
TEST_F(AccessValues, ReadNumbersCompareAsTheirTextsDo) {
    using T = jet::ColumnType;
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<jet::Column, jet::Value>> reads = {
        {column(T::Double), jet::Value{0.5}},
        {column(T::Double), jet::Value{kNan}},
        {column(T::Double), jet::Value{0.5}},
        {column(T::Double), jet::Value{-kInf}},
        {column(T::Double), jet::Value{1e300}},
        {column(T::Double), jet::Value{-0.0}},
        {column(T::Double), jet::Value{123456.125}},
        {column(T::Single), jet::Value{static_cast<float>(kNan)}},
        {column(T::Single), jet::Value{0.25f}},
        {column(T::Long), jet::Value{std::int64_t{-42}}},
        {column(T::Currency), jet::Value{jet::Currency{-1234567}}},
        {column(T::Text), jet::Value{std::u16string(u"nan")}},
        {column(T::Double), jet::Value{kNan}},
    };
    CTLVariant source, destination;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& [col, stored] = reads[i];
        accessvalues::ReadStoredValue(stored, col, source);
        accessvalues::ReadStoredValue(stored, col, destination);
        // Re-tagged as numbers, as a synchronisation tags them before comparing, whatever tag the
        // read gave.
        source.SetType(DATATYPE_NUMERIC);
        destination.SetType(DATATYPE_NUMERIC);
        // Two fresh values built from the read text give the reference; Text columns read as
        // UTF-16, so for them the copies are set from the wide text instead.
        CTLVariant byHand(source.GetBytes(), source.GetLength(), DATATYPE_NUMERIC);
        CTLVariant byHandToo(source.GetBytes(), source.GetLength(), DATATYPE_NUMERIC);
        if (source.GetCharset() == CHARSET_UTF16) {
            byHand.SetText(source.GetWideText(), DATATYPE_NUMERIC);
            byHandToo.SetText(source.GetWideText(), DATATYPE_NUMERIC);
        }
        // The expected outcome is however the model compares two such fresh copies, NaN and text
        // included, so the test does not decide what equality means.
        const bool expected = byHand.IsEqual(byHandToo);
        SCOPED_TRACE("read " + std::to_string(i) + ": " + VariantText(source));
        EXPECT_EQ(source.IsEqual(destination), expected);
        EXPECT_EQ(destination.IsEqual(source), expected);
        EXPECT_EQ(source.IsEqual(byHand), expected);
        EXPECT_EQ(destination.IsEqual(byHand), expected);
    }
}

// Two stored values are vouched equal only where reading both gives texts
// that compare equal; values whose texts differ, or whose equal texts do not
// compare equal (NaN, the infinities, a text or date tagged numeric), or
// whose texts differ while comparing equal (0 and -0), are left to reading.
TEST_F(AccessValues, StoredValuesVouchedEqualReadAsEqualValues) {
    using T = jet::ColumnType;
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    // Shorthands for building stored amounts, dates and texts.
    auto currency = [](std::int64_t scaled) { return jet::Value{jet::Currency{scaled}}; };
    auto date = [](double days) { return jet::Value{jet::DateTime{days}}; };
    auto text = [](const char16_t* units) { return jet::Value{std::u16string(units)}; };
    jet::Decimal decimal;
    decimal.scale = 2;
    decimal.low = 1234;
    struct Case {
        const char* why;
        T aType;
        jet::Value a;
        T bType;
        jet::Value b;
        int tag;
        bool vouched;
    };
    // Each pair is given the tag it would be compared under; a pair is vouched equal only where
    // the same value is stored in the same column type and its read text compares equal under that
    // tag.
    const std::vector<Case> cases = {
        {"NULL both", T::Long, jet::Value{}, T::Long, jet::Value{}, DATATYPE_NUMERIC, true},
        {"NULL against a number", T::Long, jet::Value{}, T::Long, jet::Value{std::int64_t{0}},
         DATATYPE_NUMERIC, false},
        {"whole number", T::Long, jet::Value{std::int64_t{-42}}, T::Long, jet::Value{std::int64_t{-42}},
         DATATYPE_NUMERIC, true},
        {"whole numbers apart", T::Long, jet::Value{std::int64_t{42}}, T::Long, jet::Value{std::int64_t{43}},
         DATATYPE_NUMERIC, false},
        {"a number in other column types", T::Long, jet::Value{std::int64_t{1}}, T::Boolean,
         jet::Value{std::int64_t{1}}, DATATYPE_NUMERIC, false},
        {"a whole number against a real", T::Double, jet::Value{std::int64_t{3}}, T::Double, jet::Value{3.0},
         DATATYPE_NUMERIC, false},
        {"yes both", T::Boolean, jet::Value{true}, T::Boolean, jet::Value{true}, DATATYPE_BOOLEAN, true},
        {"yes against no", T::Boolean, jet::Value{true}, T::Boolean, jet::Value{false}, DATATYPE_BOOLEAN,
         false},
        {"amount", T::Currency, currency(-1234567), T::Currency, currency(-1234567), DATATYPE_NUMERIC, true},
        {"amounts apart", T::Currency, currency(1), T::Currency, currency(2), DATATYPE_NUMERIC, false},
        {"plain real", T::Double, jet::Value{0.125}, T::Double, jet::Value{0.125}, DATATYPE_NUMERIC, true},
        {"real with an exponent", T::Double, jet::Value{1e300}, T::Double, jet::Value{1e300},
         DATATYPE_NUMERIC, true},
        {"real of 17 digits", T::Double, jet::Value{0.1 + 0.2}, T::Double, jet::Value{0.1 + 0.2},
         DATATYPE_NUMERIC, true},
        {"reals a bit apart", T::Double, jet::Value{0.1 + 0.2}, T::Double, jet::Value{0.3}, DATATYPE_NUMERIC,
         false},
        {"zero and minus zero", T::Double, jet::Value{0.0}, T::Double, jet::Value{-0.0}, DATATYPE_NUMERIC,
         false},
        {"NaN both", T::Double, jet::Value{kNan}, T::Double, jet::Value{kNan}, DATATYPE_NUMERIC, false},
        {"infinity both", T::Double, jet::Value{kInf}, T::Double, jet::Value{kInf}, DATATYPE_NUMERIC, false},
        {"single", T::Single, jet::Value{0.1f}, T::Single, jet::Value{0.1f}, DATATYPE_NUMERIC, true},
        {"single NaN", T::Single, jet::Value{static_cast<float>(kNan)}, T::Single,
         jet::Value{static_cast<float>(kNan)}, DATATYPE_NUMERIC, false},
        {"date", T::DateTime, date(43832.5), T::DateTime, date(43832.5), DATATYPE_DATETIME, true},
        {"dates a second apart", T::DateTime, date(43832.5), T::DateTime, date(43832.5 + 1.0 / 86400),
         DATATYPE_DATETIME, false},
        {"date tagged numeric", T::DateTime, date(43832.5), T::DateTime, date(43832.5), DATATYPE_NUMERIC,
         false},
        {"date before the year 100", T::DateTime, date(-700000), T::DateTime, date(-700000),
         DATATYPE_DATETIME, false},
        {"text", T::Text, text(u"Café"), T::Text, text(u"Café"), DATATYPE_STRING, true},
        {"texts in other case", T::Text, text(u"Café"), T::Text, text(u"café"), DATATYPE_STRING, false},
        {"memo against text", T::Memo, text(u"x"), T::Text, text(u"x"), DATATYPE_STRING, false},
        {"text tagged numeric", T::Text, text(u"nan"), T::Text, text(u"nan"), DATATYPE_NUMERIC, false},
        {"decimal", T::Decimal, jet::Value{decimal}, T::Decimal, jet::Value{decimal}, DATATYPE_NUMERIC,
         false},
    };
    int vouched = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const jet::Column aColumn = column(c.aType), bColumn = column(c.bType);
        // SameReadValue decides from stored values and column types alone, with no read; it must
        // give the same answer when the two sides are swapped.
        const bool same = accessvalues::SameReadValue(c.a, aColumn, c.b, bColumn, c.tag);
        EXPECT_EQ(same, c.vouched);
        EXPECT_EQ(accessvalues::SameReadValue(c.b, bColumn, c.a, aColumn, c.tag), same) << "either way round";
        // Only vouched pairs are read back; a pair not vouched may still be equal and is left to
        // the ordinary comparison.
        if (!same) continue;
        ++vouched;
        CTLVariant a, b;
        accessvalues::ReadStoredValue(c.a, aColumn, a);
        accessvalues::ReadStoredValue(c.b, bColumn, b);
        a.SetType(c.tag);
        b.SetType(c.tag);
        EXPECT_TRUE(a.IsEqual(b)) << VariantText(a) << " against " << VariantText(b);
    }
    // Ten cases are vouched: NULL both, whole number, yes both, amount, plain real, real with an
    // exponent, real of 17 digits, single, date and text; a different count means the wrong cases
    // were vouched.
    EXPECT_EQ(vouched, 10);
}

// Each thread keeps its own last texts: threads reading values of the same
// kinds at once, each its own, every value twice in a row, each get their
// own texts.
TEST_F(AccessValues, ThreadsReadingAtOnceGetTheirOwnTexts) {
    jet::Column real, date;
    real.name = date.name = "C";
    real.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Double);
    date.typeCode = static_cast<std::uint8_t>(jet::ColumnType::DateTime);
    // Four threads, each cycling through three values of its own for 20000 rounds.
    constexpr int kThreads = 4, kValues = 3, kRounds = 20000;
    struct Expected {
        double number;
        std::string realText, dateText;
    };
    std::vector<std::vector<Expected>> expected(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int v = 0; v < kValues; ++v) {
            // Each thread gets numbers no other thread reads: thread 1, value 2 is 40000 + 1000.25
            // + 15 = 41015.25, read once as a real and once as a date.
            const double number = 40000.0 + t * 1000.25 + v * 7.5;
            expected[t].push_back({number, RealText(number), ModelDateText(number)});
        }
    // One counter per thread, each written only by its own thread, so counting needs no lock.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread reads into its own holder; a wrong text can then only come from state
            // shared inside the reader.
            CTLVariant value;
            for (int i = 0; i < kRounds; ++i) {
                const Expected& e = expected[t][i % kValues];
                // Each value is read twice in a row, so a text kept from the previous read is
                // reused and must still belong to this thread.
                for (int twice = 0; twice < 2; ++twice) {
                    accessvalues::ReadStoredValue(jet::Value{e.number}, real, value);
                    if (VariantText(value) != e.realText) ++wrong[t];
                    accessvalues::ReadStoredValue(jet::Value{jet::DateTime{e.number}}, date, value);
                    if (VariantText(value) != e.dateText) ++wrong[t];
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(AccessValues, ReadingBytesKeepsThemAndAnEmptyArrayIsNotNull) {
    CTLVariant value;
    accessvalues::ReadFieldValue(Variant::fromBytes({0x01, 0xAB, 0x00, 0x7F}), value);
    int length = 0;
    // GetData returns the bytes and their length; a zero byte inside must be kept, not taken as
    // the end.
    const unsigned char* bytes = value.GetData(length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
              (std::vector<unsigned char>{0x01, 0xAB, 0x00, 0x7F}));

    // An empty byte array reads as an empty value of length 0, not as NULL.
    accessvalues::ReadFieldValue(Variant::fromBytes({}), value);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.GetLength(), 0);
}

// The type name, compared in any case, chooses the conversion: numbers stay text with the comma
// written as a point, dates become day numbers, booleans become bools, GUIDs get braces. For
// example 14:30:00 alone is day 0 plus 14.5/24, and 14:05:09.2505 is expected as 50709251 ms into
// the day.
TEST_F(AccessValues, WritingConvertsByTheTypeName) {
    struct Case {
        const char16_t* text;
        const char16_t* typeName;
        Variant expected;
        const char* why;
    } cases[] = {
        {u"1,5", u"DOUBLE", Variant::fromText(u"1.5"), "a decimal comma is read as the point"},
        {u" 12.5 ", u"CURRENCY", Variant::fromText(u"12.5"),
         "currency keeps its digits, no double on the way"},
        {u"-1e3", u"SINGLE", Variant::fromText(u"-1e3"), "exponent"},
        {u"9007199254740993", u"BIGINT", Variant::fromText(u"9007199254740993"), "a big integer stays exact"},
        {u"2024-03-01", u"DATETIME", Variant::fromDouble(VarType::Date, 45352), "a date"},
        {u"14:30:00", u"DATETIME", Variant::fromDouble(VarType::Date, 14.5 / 24), "a time of day on day 0"},
        {u"2024-03-01 14:05:09.250", u"TIMESTAMP",
         Variant::fromDouble(VarType::Date, (45352.0 * 86400000 + 50709250) / 86400000),
         "a fraction of a second is kept to the millisecond"},
        {u"2024-03-01 14:05:09.2505", u"DATETIME",
         Variant::fromDouble(VarType::Date, (45352.0 * 86400000 + 50709251) / 86400000),
         "a finer one is rounded to it"},
        {u"10:20:30.5", u"TIME", Variant::fromDouble(VarType::Date, 37230500.0 / 86400000),
         "a time alone, on day 0"},
        {u"2024-03-01 14:05:09.75 +02:00", u"DATETIME",
         Variant::fromDouble(VarType::Date, (45352.0 * 86400000 + 50709750) / 86400000), "a zone is cut"},
        {u"1850-06-01 08:00:00.001", u"DATETIME",
         Variant::fromDouble(VarType::Date, (-18109.0 * 86400000 - 28800001) / 86400000),
         "before 1900 the time counts away from day 0"},
        {u"True", u"BOOLEAN", Variant::fromBool(true), "boolean word"},
        {u"0", u"boolean", Variant::fromBool(false), "a zero, any case of the type name"},
        {u"-1", u"BOOLEAN", Variant::fromBool(true), "a nonzero number"},
        {u"6f9619ff-8b86-d011-b42d-00c04fc964ff", u"GUID",
         Variant::fromText(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
         "the form other engines write gets braces"},
        {u"a\\b'c", u"TEXT", Variant::fromText(u"a\\b'c"), "text as it is"},
        {u"x", u"SOMETHING", Variant::fromText(u"x"), "any other name: the text"},
    };
    for (const Case& c : cases) {
        CTLVariant value(c.text, DATATYPE_STRING);
        const Variant written = accessvalues::WriteFieldValue(value, CString(c.typeName));
        // Dates are compared by their day numbers; all other kinds by the facade variant's own
        // equality.
        if (c.expected.type() == VarType::Date) {
            ASSERT_EQ(written.type(), VarType::Date) << c.why;
            EXPECT_EQ(written.asDouble(), c.expected.asDouble()) << c.why;
        } else {
            EXPECT_TRUE(written == c.expected) << c.why << ": " << written.toString();
        }
    }
}

// A date off the second written and read again gives its text back to the
// millisecond, on either side of day 0 and on the first and last days; a
// fraction rounding past the last day's end keeps that day, as reading
// does, rather than storing a day no reader takes.
TEST_F(AccessValues, DatesOffTheSecondWriteAndReadBackTheirMillisecond) {
    // A fraction rounds to the millisecond and may carry into the next day: 9999-12-30
    // 23:59:59.9996 becomes 9999-12-31 00:00:00, and 1899-12-29 23:59:59.9995 carries across day
    // 0. On the last day there is no next day, so the time stays at .999.
    const struct {
        const char16_t* written;
        const char* read;
    } cases[] = {
        {u"9999-12-31 23:59:59.9996", "9999-12-31 23:59:59.999"},
        {u"9999-12-31 23:59:59.9999999", "9999-12-31 23:59:59.999"},
        {u"9999-12-30 23:59:59.9996", "9999-12-31 00:00:00"},
        {u"0100-01-01 00:00:00.0004", "0100-01-01 00:00:00"},
        {u"1899-12-29 23:59:59.9995", "1899-12-30 00:00:00"},
    };
    for (const auto& c : cases) {
        CTLVariant value(c.written, DATATYPE_STRING);
        const Variant written = accessvalues::WriteFieldValue(value, u"DATETIME", u"When");
        ASSERT_EQ(written.type(), VarType::Date);
        CTLVariant read;
        accessvalues::ReadFieldValue(written, read);
        EXPECT_EQ(VariantText(read), c.read) << CString(c.written).ToUtf8();
    }
    // Every millisecond of a day at each end of the range and either side of
    // day 0, in steps that pass every last digit.
    for (const char* day :
         {"0100-01-01", "1850-06-01", "1899-12-29", "1899-12-30", "2024-03-01", "9999-12-31"})
        for (int ms = 0; ms < 86400000; ms += 9973) {
            char text[32];
            // Hours, minutes, seconds and milliseconds from one count: 50709120 ms gives
            // 14:05:09.120.
            std::snprintf(text, sizeof text, "%s %02d:%02d:%02d.%03d", day, ms / 3600000, ms / 60000 % 60,
                          ms / 1000 % 60, ms % 1000);
            CTLVariant value(CString(text).str().c_str(), DATATYPE_STRING);
            CTLVariant read;
            accessvalues::ReadFieldValue(accessvalues::WriteFieldValue(value, u"DATETIME", u"When"), read);
            // Reading drops trailing zeros, then a lone point: 14:05:09.120 is expected as
            // 14:05:09.12, and 14:05:09.000 as 14:05:09.
            std::string expected(text);
            while (expected.back() == '0')
                expected.pop_back();
            if (expected.back() == '.') expected.pop_back();
            ASSERT_EQ(VariantText(read), expected);
        }
}

// A number's text in US-ASCII that is a plain decimal is written as it
// stands; the same bytes in another 8-bit charset take the general way
// (CheckedNumberText). Both must write the same variant or refuse alike,
// for every number type name.
TEST_F(AccessValues, PlainNumberTextsWriteAsTheGeneralWayDoes) {
    // Plain decimals alongside texts that are almost numbers: signs or points alone, doubled
    // signs, spaces, a comma, exponents, hex, and a whole number past the 64-bit range.
    const char* const texts[] = {"0",   "-0",     "12",     "-12.50", "007",  ".5",    "-.5",  "5.",
                                 "-",   ".",      "-.",     "1..5",   "1.2.3", "1-2",  "--1",  "+1",
                                 " 1",  "1 ",     "1,5",    "1e5",    "e5",    "",     "0x10", "12.500000",
                                 "9223372036854775808",     "123456789012345678901234567890.123456789"};
    // Number type names in either case, each of which may check or convert a text in its own way.
    const char16_t* const typeNames[] = {u"DOUBLE", u"currency", u"BIGINT", u"BYTE", u"DECIMAL"};
    // The outcome is the written type and text, or the refusal message in full, so both paths must
    // agree down to the message.
    auto outcome = [](CTLVariant& value, const char16_t* typeName) -> std::string {
        try {
            const Variant written = accessvalues::WriteFieldValue(value, typeName, u"Price");
            return std::to_string(static_cast<int>(written.type())) + " " + written.toString();
        } catch (CTLAccessException& e) {
            return "refused " + e.GetErrString().ToUtf8();
        }
    };
    for (const char16_t* typeName : typeNames)
        for (const char* t : texts) {
            // The same bytes in US-ASCII and in ISO-8859-1: only the first can take the
            // plain-decimal path, so any gap between the two paths shows up.
            CTLVariant ascii(t, CHARSET_US_ASCII, DATATYPE_NUMERIC);
            CTLVariant latin(t, CHARSET_ISO_8859_1, DATATYPE_NUMERIC);
            EXPECT_EQ(outcome(ascii, typeName), outcome(latin, typeName))
                << "\"" << t << "\" as " << CString(typeName).ToUtf8();
        }
}

TEST_F(AccessValues, WritingNullAndBytes) {
    CTLVariant nullBoolean;
    nullBoolean.SetData(nullptr, 0, DATATYPE_BOOLEAN);
    // A NULL boolean writes false, while a NULL of other types writes an empty variant.
    EXPECT_TRUE(accessvalues::WriteFieldValue(nullBoolean, u"BOOLEAN") == Variant::fromBool(false));
    CTLVariant nullText;
    nullText.SetData(nullptr, 0, DATATYPE_STRING);
    EXPECT_EQ(accessvalues::WriteFieldValue(nullText, u"TEXT").type(), VarType::Empty);

    const unsigned char bytes[] = {0x00, 0xFF, 0x10};
    // All three binary type names write the bytes unchanged, the zero and 0xFF bytes included.
    for (const char16_t* name : {u"LONGBINARY", u"BINARY", u"VARBINARY"}) {
        CTLVariant value(bytes, 3, DATATYPE_BINARY);
        EXPECT_TRUE(accessvalues::WriteFieldValue(value, name) == Variant::fromBytes({0x00, 0xFF, 0x10}))
            << CString(name).ToUtf8();
    }

    // The value is read in place: its text is written, not its payload, and
    // it keeps text, type and payload.
    const unsigned char payload[] = {0x09, 0x08};
    CTLVariant withPayload(bytes, 3, DATATYPE_BINARY);
    // SetBinary stores a payload beside the value's data, so the writer's choice between the two
    // can be seen.
    withPayload.SetBinary(payload, 2);
    EXPECT_TRUE(accessvalues::WriteFieldValue(withPayload, u"BINARY") ==
                Variant::fromBytes({0x00, 0xFF, 0x10}));
    CTLVariant text("12,5", CHARSET_US_ASCII, DATATYPE_STRING);
    text.SetBinary(payload, 2);
    // The comma in "12,5" is written as a point for DOUBLE.
    EXPECT_TRUE(accessvalues::WriteFieldValue(text, u"DOUBLE") == Variant::fromText(u"12.5"));
    for (CTLVariant* v : {&withPayload, &text}) {
        int length = 0;
        const unsigned char* kept = v->GetBinary(length);
        ASSERT_EQ(length, 2);
        EXPECT_EQ(std::memcmp(kept, payload, 2), 0);
    }
    // Writing leaves the value itself as it was: its text still has the comma, and it is still
    // tagged as a string.
    EXPECT_EQ(VariantText(text), "12,5");
    EXPECT_EQ(text.GetType(), DATATYPE_STRING);
    EXPECT_EQ(withPayload.GetLength(), 3);
}

// Each of these texts is refused with ACCESS_ERR_BAD_VALUE naming the field given as the third
// argument, an empty text for INTEGER and a day-first date included.
TEST_F(AccessValues, WritingRefusesWhatTheFieldCannotTakeNamingTheField) {
    struct Case {
        const char16_t* text;
        const char16_t* typeName;
    } cases[] = {
        {u"12abc", u"INTEGER"}, {u"1.2.3", u"DOUBLE"},        {u"1,5,0", u"CURRENCY"},
        {u"", u"INTEGER"},      {u"e5", u"DOUBLE"},           {u"1e", u"DOUBLE"},
        {u"maybe", u"BOOLEAN"}, {u"31.12.2024", u"DATETIME"}, {u"soon", u"DATETIME"},
    };
    for (const Case& c : cases) {
        CTLVariant value(c.text, DATATYPE_STRING);
        try {
            accessvalues::WriteFieldValue(value, c.typeName, u"Price");
            ADD_FAILURE() << "accepted " << CString(c.text).ToUtf8() << " for "
                          << CString(c.typeName).ToUtf8();
        } catch (CTLAccessException& e) {
            EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_BAD_VALUE);
            EXPECT_GE(e.GetErrString().Find(u"'Price'"), 0) << e.GetErrString().ToUtf8();
        }
    }
}

// Normalising tags the value as a date; an empty text becomes 00:00:00, and a text whose year,
// month and day are zero keeps only its time.
TEST_F(AccessValues, DateTimeValuesAreNormalisedBeforeWriting) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"14:30:00", u"14:30:00"},
        {u"2024-03-01", u"2024-03-01"},
        {u"2024-03-01 14:05:09", u"2024-03-01 14:05:09"},
        {u"", u"00:00:00"},
        {u"0000-00-00 12:01:02", u"12:01:02"},
    };
    for (const Case& c : cases) {
        CTLVariant value(c.text, DATATYPE_STRING);
        accessvalues::NormaliseDateTimeValue(value);
        EXPECT_EQ(CString(value.GetWideText()), c.expected) << CString(c.text).ToUtf8();
        EXPECT_EQ(value.GetType(), DATATYPE_DATETIME);
    }
    CTLVariant null;
    // A NULL value stays NULL rather than becoming a midnight time.
    null.SetData(nullptr, 0, DATATYPE_DATETIME);
    accessvalues::NormaliseDateTimeValue(null);
    EXPECT_TRUE(null.IsNull());
}

// Dates of the form the driver reads them in are written and normalised
// without the date parser; for every text of that form, real date or not,
// the outcome must be the parser's: the same date or the same refusal, the
// same normalised text. The parser's way is spelt out here as the general
// path takes it.
TEST_F(AccessValues, DatesOfTheReadFormWriteAsTheParserReadsThem) {
    // Texts of the read form that are real dates, impossible dates (February 29 of 2023, month 13,
    // second 60), zero parts, and near misses in separators, padding and digits.
    const char16_t* const texts[] = {
        u"2024-03-01 14:05:09", u"2024-02-29 23:59:59",  u"2023-02-29 00:00:00",  u"1899-12-30 00:00:00",
        u"1800-06-15 06:30:00", u"0100-01-01 00:00:00",  u"0099-12-31 00:00:00",  u"9999-12-31 23:59:59",
        u"0000-00-00 12:01:02", u"2024-00-10 10:00:00",  u"2024-10-00 10:00:00",  u"2024-13-01 00:00:00",
        u"2024-01-32 00:00:00", u"2024-01-01 24:00:00",  u"2024-01-01 23:60:00",  u"2024-01-01 23:59:60",
        u"2024-11-00 00:00:00", u"0000-01-01 00:00:00",  u"2024/01/01 00:00:00",  u"2024-01-01T00:00:00",
        u"2024-1-01 00:00:00",  u" 2024-01-01 00:00:00", u"2024-01-01 00:00:00 ", u"2024-01-01 00:00:0x",
    };
    for (const char16_t* t : texts) {
        const CString text(t);
        SCOPED_TRACE(text.ToUtf8());

        // Written: the parser's date-and-time text, read by the platform reader.
        CTLDateTimeParser parts(text);
        COleDateTime date;
        // The expectation comes from COleDateTime parsing the parser's date-and-time text, or the
        // whole text when the parser found none.
        const bool expectDate = date.ParseDateTime(parts.DateTimeText.IsEmpty() ? text : parts.DateTimeText);
        CTLVariant value(t, DATATYPE_STRING);
        try {
            const Variant written = accessvalues::WriteFieldValue(value, u"DATETIME", u"When");
            ASSERT_TRUE(expectDate) << "accepted";
            ASSERT_EQ(written.type(), VarType::Date);
            EXPECT_EQ(written.asDouble(), static_cast<double>(date));
        } catch (CTLAccessException& e) {
            EXPECT_FALSE(expectDate) << "refused";
            EXPECT_EQ(e.GetErrNumber(), ACCESS_ERR_BAD_VALUE);
        }

        // Normalised: a text without year, month or day keeps its time only.
        const CString expected = parts.Year != 0 && parts.Month != 0 && parts.Day != 0
                                     ? text
                                     : (parts.TimePart.IsEmpty() ? CString(u"00:00:00") : parts.TimePart);
        // In UTF-8 and, as a reader writes dates, in US-ASCII.
        for (const int charset : {CHARSET_UTF8, CHARSET_US_ASCII}) {
            CTLVariant normalised("left over", CHARSET_US_ASCII, DATATYPE_STRING);
            normalised.SetString(text.ToUtf8().c_str(), charset, DATATYPE_STRING);
            accessvalues::NormaliseDateTimeValue(normalised);
            EXPECT_EQ(CString(normalised.GetWideText()), expected) << charset;
            EXPECT_EQ(normalised.GetType(), DATATYPE_DATETIME);
            EXPECT_EQ(normalised.GetCharset(), CHARSET_UTF16);
            EXPECT_EQ(normalised.GetLength(), 2 * expected.GetLength()) << charset;
        }
    }
}

// ---- OLE objects

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, like every number in the layouts built below.
void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Texts are written NUL-terminated.
void PutText(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// A length that counts the NUL, then the text; an empty text is a zero length and no bytes.
void PutPrefixed(Bytes& b, const std::string& s) {
    Put32(b, s.empty() ? 0 : static_cast<std::uint32_t>(s.size() + 1));
    if (!s.empty()) PutText(b, s);
}

// An OLE Object value: the object header, then the OLE 1.0 embedded object
// of the class holding `native`.
Bytes OleObject(const std::string& className, const Bytes& native, std::uint32_t declaredNativeSize = 0) {
    // The header size is 20 plus the name and the class name, each with its NUL: for
    // "Paint.Picture" it is 20 + 7 + 14 = 41, with the name at offset 20 and the class at 27.
    const std::string name = "Object";
    Bytes b;
    const unsigned headerSize = static_cast<unsigned>(20 + name.size() + 1 + className.size() + 1);
    Put16(b, 0x1C15);
    Put16(b, headerSize);
    Put32(b, 2);
    Put16(b, static_cast<unsigned>(name.size() + 1));
    Put16(b, static_cast<unsigned>(className.size() + 1));
    Put16(b, 20);
    Put16(b, static_cast<unsigned>(20 + name.size() + 1));
    // Bytes 16 to 19 hold these two 0xFFFF words, the no-extent marks that the wrongExtent case
    // clears at byte 16.
    Put16(b, 0xFFFF);
    Put16(b, 0xFFFF);
    PutText(b, name);
    PutText(b, className);
    Put32(b, 0x0501);
    Put32(b, 2);
    PutPrefixed(b, className);
    PutPrefixed(b, "");
    PutPrefixed(b, "");
    // A nonzero declared size can claim more native data than follows, to test a size that runs
    // past the end.
    Put32(b, declaredNativeSize ? declaredNativeSize : static_cast<std::uint32_t>(native.size()));
    b.insert(b.end(), native.begin(), native.end());
    return b;
}

// Embedded package native data: label, source path, a temporary path with its length, then the
// file's bytes under a declared size that can be overstated.
Bytes EmbeddedPackage(const Bytes& file, std::uint32_t declaredSize = 0) {
    Bytes p;
    Put16(p, 2);
    PutText(p, "report.txt");
    PutText(p, "C:\\docs\\report.txt");
    Put16(p, 0);
    Put16(p, 3);
    const std::string temp = "C:\\temp\\report.txt";
    Put32(p, static_cast<std::uint32_t>(temp.size() + 1));
    PutText(p, temp);
    Put32(p, declaredSize ? declaredSize : static_cast<std::uint32_t>(file.size()));
    p.insert(p.end(), file.begin(), file.end());
    return p;
}

// Linked package native data: it names a path and holds no file bytes, so unwrapping has to read
// that path.
Bytes LinkedPackage(const std::string& path) {
    Bytes p;
    Put16(p, 2);
    PutText(p, "linked");
    PutText(p, path);
    Put16(p, 0);
    Put16(p, 1);
    Put16(p, 1); // a link follows
    return p;
}

// Non-linked values never read a file, so the limit only matters for linked packages.
std::optional<Bytes> Unwrap(const Bytes& b, std::uint64_t limit = accessvalues::kLinkedPackageLimit) {
    return accessvalues::UnwrapOleObjectField(b.data(), b.size(), limit);
}

TEST(AccessOleObjects, EachLayerIsUnwrappedOnlyWhenItChecksOut) {
    const Bytes native = {'B', 'M', 1, 2, 3};
    const Bytes file = {'h', 'e', 'l', 'l', 'o'};
    Bytes wrongSignature = OleObject("Paint.Picture", native);
    // Only the first byte of the signature is changed, enough to make the header unrecognised.
    wrongSignature[0] = 0x14;
    Bytes wrongExtent = OleObject("Paint.Picture", native);
    wrongExtent[16] = 0;
    const Bytes nativeTooLong = OleObject("Paint.Picture", native, 1000);
    const Bytes embedded = OleObject("Package", EmbeddedPackage(file));
    const Bytes embeddedTooLong = OleObject("Package", EmbeddedPackage(file, 1000));
    struct Case {
        Bytes in;
        Bytes out;
        const char* why;
    } cases[] = {
        {{0x15, 0x1D, 9, 9}, {0x15, 0x1D, 9, 9}, "no object header: stored as it is"},
        {wrongSignature, wrongSignature, "another signature"},
        {wrongExtent, wrongExtent, "a header without the no-extent marks"},
        {OleObject("Paint.Picture", native), native, "another class: its native data"},
        {nativeTooLong, nativeTooLong, "a native size past the end keeps the whole value"},
        {embedded, file, "an embedded package: the file's bytes"},
        {embeddedTooLong, EmbeddedPackage(file, 1000), "a file size past the end keeps the native data"},
        {OleObject("Package", {2, 0, 'x'}), {2, 0, 'x'}, "a package without its texts keeps the native data"},
    };
    // No case here returns nullopt: whenever a layer does not check out, the bytes of the last
    // layer that did are returned.
    for (const Case& c : cases) {
        const std::optional<Bytes> out = Unwrap(c.in);
        ASSERT_TRUE(out.has_value()) << c.why;
        EXPECT_EQ(*out, c.out) << c.why;
    }
}

TEST(AccessOleObjects, LinkedPackagesReadOnlyRegularFilesWithinTheLimit) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps runs in parallel from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("access-ole-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string data = "linked file body";
    std::ofstream(dir / "file.bin", std::ios::binary) << data;
    std::ofstream(dir / "empty.bin", std::ios::binary).flush();
    // A named pipe: opening it to read would wait for a writer, so it must be refused without
    // being opened.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A symbolic link to the regular file, which must be read as that file.
    fs::create_symlink(dir / "file.bin", dir / "link.bin");

    const Bytes expected(data.begin(), data.end());
    EXPECT_EQ(Unwrap(OleObject("Package", LinkedPackage((dir / "file.bin").string()))), expected);
    EXPECT_EQ(Unwrap(OleObject("Package", LinkedPackage((dir / "link.bin").string()))), expected)
        << "a link to a regular file is that file";
    // A limit equal to the file's size is accepted; the refusals below include a limit one byte
    // smaller.
    EXPECT_EQ(Unwrap(OleObject("Package", LinkedPackage((dir / "file.bin").string())), data.size()), expected)
        << "exactly at the limit";
    struct Refused {
        std::string path;
        std::uint64_t limit;
        const char* why;
    } refused[] = {
        {(dir / "missing.bin").string(), accessvalues::kLinkedPackageLimit, "a missing file"},
        {(dir / "empty.bin").string(), accessvalues::kLinkedPackageLimit, "an empty file"},
        {dir.string(), accessvalues::kLinkedPackageLimit, "a folder"},
        {(dir / "pipe").string(), accessvalues::kLinkedPackageLimit, "a pipe (must not wait for a writer)"},
        {"/dev/zero", accessvalues::kLinkedPackageLimit, "a device"},
        {(dir / "file.bin").string(), data.size() - 1, "a file over the limit"},
        {"C:\\docs\\report.txt", accessvalues::kLinkedPackageLimit, "a path of another system"},
    };
    // Each refusal gives nullopt: missing or empty files, a folder, a pipe, a device, a file over
    // the limit, and a path in another system's form.
    for (const Refused& r : refused)
        EXPECT_EQ(Unwrap(OleObject("Package", LinkedPackage(r.path)), r.limit), std::nullopt) << r.why;

    // A linked package read through a field: NULL when its file is missing.
    CTLVariant value;
    // Through a field read, a linked package whose file cannot be read gives NULL rather than the
    // raw object bytes.
    accessvalues::ReadFieldValue(
        Variant::fromBytes(OleObject("Package", LinkedPackage((dir / "missing").string()))), value);
    EXPECT_TRUE(value.IsNull());
    // Removed here, at the end, so the files exist for every case above; an early failing ASSERT
    // leaves the folder behind.
    fs::remove_all(dir);
}

} // namespace
