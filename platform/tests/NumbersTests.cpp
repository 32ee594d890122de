// Number reading with the C runtime's rules: blanks, sign, stop at the first
// bad character, no digits gives 0, saturation, optional decimal comma.
#include "Numbers.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each case gives the text, the value, and end, the index of the first unit not read. For example,
// "  \t-17abc" passes three blanks, reads the sign and two digits, and stops at 'a', so end is 6.
TEST(Numbers, StrToIntReadsTheLeadingNumber) {
    struct Case {
        const char16_t* text;
        int expected;
        // When no digit is read, end stays 0 even if blanks or a sign came first, as in "-", "- 5"
        // and "--5".
        int end;
        const char* why;
    } cases[] = {
        {u"42", 42, 2, "plain"},
        {u"  \t-17abc", -17, 6, "blanks, sign, stops at a letter"},
        {u"+8", 8, 2, "plus sign"},
        {u"12.9", 12, 2, "stops at the point"},
        {u"", 0, 0, "empty"},
        {u"abc", 0, 0, "no digits"},
        {u"-", 0, 0, "sign alone"},
        {u"- 5", 0, 0, "blank after the sign"},
        {u"--5", 0, 0, "two signs"},
        {u"0x1F", 0, 1, "no hex"},
        {u"007", 7, 3, "leading zeros"},
        {u"2147483647", 2147483647, 10, "largest int"},
        {u"-2147483648", -2147483647 - 1, 11, "smallest int"},
        {u"2147483648", 2147483647, 10, "overflow saturates"},
        {u"-99999999999999999999", -2147483647 - 1, 21, "underflow saturates"},
        {u"\u0663", 0, 0, "non-ASCII digits are not digits"},
        {u"\u00a05", 0, 0, "no-break space is not a blank"},
    };
    for (const auto& c : cases) {
        // Starting at -1 makes a call that never writes end fail the check.
        int end = -1;
        EXPECT_EQ(tl::StrToInt(c.text, &end), c.expected) << c.why;
        EXPECT_EQ(end, c.end) << c.why;
    }
}

// No end pointer is passed here, and values beyond 64 bits saturate at INT64_MIN and INT64_MAX.
TEST(Numbers, StrToInt64) {
    struct Case {
        const char16_t* text;
        long long expected;
        const char* why;
    } cases[] = {
        {u"1234567890123", 1234567890123LL, "beyond 32 bits"},
        {u" -9223372036854775808", INT64_MIN, "smallest"},
        {u"9223372036854775807", INT64_MAX, "largest"},
        {u"9223372036854775808", INT64_MAX, "overflow saturates"},
        {u"-9223372036854775809", INT64_MIN, "underflow saturates"},
        {u"x1", 0, "no digits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tl::StrToInt64(c.text), c.expected) << c.why;
}

TEST(Numbers, StrToDouble) {
    struct Case {
        const char16_t* text;
        // With comma true, either ',' or '.' ends the integral part, but only one separator is
        // read: "1,5,6" stops at the second comma with end 3.
        bool comma;
        double expected;
        int end;
        const char* why;
    } cases[] = {
        {u"3.25", false, 3.25, 4, "plain"},
        {u"  -0.5xyz", false, -0.5, 6, "blanks, sign, stops at a letter"},
        {u"+.5", false, 0.5, 3, "no integral digits"},
        {u"5.", false, 5.0, 2, "no fraction digits"},
        {u".", false, 0.0, 0, "a point alone is no number"},
        {u"1,5", false, 1.0, 1, "comma stops the number when not allowed"},
        {u"1,5", true, 1.5, 3, "decimal comma when allowed"},
        {u"1.5", true, 1.5, 3, "the point still works when a comma is allowed"},
        {u"1,5,6", true, 1.5, 3, "only one separator"},
        {u"1.5.6", false, 1.5, 3, "only one point"},
        {u"1e3", false, 1000.0, 3, "exponent"},
        {u"2.5E-2", false, 0.025, 6, "negative exponent, upper case"},
        {u"7e", false, 7.0, 1, "exponent without digits is not read"},
        {u"7e+", false, 7.0, 1, "exponent sign without digits is not read"},
        {u"", false, 0.0, 0, "empty"},
        {u"abc", false, 0.0, 0, "no digits"},
        {u"inf", false, 0.0, 0, "infinity is not read"},
        {u"0.1", false, 0.1, 3, "correctly rounded"},
        {u"123456789012345678901234567890", false, 1.2345678901234568e29, 30, "many digits"},
    };
    // In "7e" and "7e+" the exponent has no digits, so end goes back to 1, just after the 7.
    for (const auto& c : cases) {
        int end = -1;
        EXPECT_DOUBLE_EQ(tl::StrToDouble(c.text, c.comma, &end), c.expected) << c.why;
        EXPECT_EQ(end, c.end) << c.why;
    }
    // An exponent past the double range gives infinity, and one below it gives 0.
    EXPECT_TRUE(std::isinf(tl::StrToDouble(u"1e999"))) << "overflow gives HUGE_VAL";
    EXPECT_EQ(tl::StrToDouble(u"1e-999"), 0.0) << "underflow gives 0";
}

TEST(Numbers, NumberTexts) {
    EXPECT_EQ(tl::IntToText(-1234567890123LL), u"-1234567890123");
    // DoubleToText writes six fraction digits; -12.125 is exact in binary, so the text reads back
    // to the same value.
    EXPECT_EQ(tl::DoubleToText(2.5), u"2.500000");
    EXPECT_EQ(tl::StrToDouble(tl::DoubleToText(-12.125)), -12.125) << "written text reads back";
}

} // namespace
