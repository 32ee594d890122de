// CString::Format: directives, flags, width and precision, the 32-bit int and
// long sizes, arguments of the wrong kind, and independence of the locale.
#include "CString.h"
#include "Numbers.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// Formats into a fresh CString, so each case fits in one expression.
template <typename... Args> CString F(const char16_t* fmt, const Args&... args) {
    CString s;
    s.Format(fmt, args...);
    return s;
}

// Distinct values let the enum case show that its underlying number, 7, is printed.
enum class Color { Red = 1, Blue = 7 };

struct Case {
    CString got;
    const char16_t* expected;
    const char* why;
};

// Compares the UTF-8 forms, so a failure prints both texts as readable strings.
void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(c->got.ToUtf8(), CString(c->expected).ToUtf8()) << c->why;
}

// Width counts the sign, so -42 under %05d becomes - followed by 0042 to fill five places. A
// precision sets the minimum digit count and turns off '0' padding, so %06.3d of 7 pads with
// blanks. %u and %x treat a negative int as its 32-bit pattern, so -1 prints as 4294967295 or
// ffffffff.
TEST(Format, Integers) {
    const Case cases[] = {
        {F(u"%d", 42), u"42", "plain"},
        {F(u"%i", -7), u"-7", "%i is %d"},
        {F(u"%5d|", 42), u"   42|", "width pads with blanks"},
        {F(u"%-5d|", 42), u"42   |", "left justified"},
        {F(u"%05d", 42), u"00042", "zero padding"},
        {F(u"%05d", -42), u"-0042", "zero padding goes after the sign"},
        {F(u"%-05d|", -42), u"-42  |", "'-' overrides '0'"},
        {F(u"%+d %+d", 5, -5), u"+5 -5", "plus flag"},
        {F(u"% d", 5), u" 5", "space flag"},
        {F(u"%.2d", 7), u"07", "precision is the minimum number of digits"},
        {F(u"%.2d", 123), u"123", "precision never cuts"},
        {F(u"%.3d", -7), u"-007", "precision with a sign"},
        {F(u"%6.3d|", 7), u"   007|", "precision and width"},
        {F(u"%06.3d|", 7), u"   007|", "'0' is ignored when a precision is given"},
        {F(u"%.0d|", 0), u"|", "zero with precision 0 prints no digits"},
        {F(u"%u", 3000000000u), u"3000000000", "unsigned"},
        {F(u"%u", -1), u"4294967295", "unsigned is 32-bit"},
        {F(u"%x %X", 255, 255), u"ff FF", "hex"},
        {F(u"%02x", 10), u"0a", "zero-padded hex byte"},
        {F(u"%04X", 0xBEEF), u"BEEF", "%04X exact width"},
        {F(u"%04X", 0x1F), u"001F", "%04X padded"},
        {F(u"%x", -1), u"ffffffff", "hex of a negative int is 32-bit"},
        {F(u"%#x %#X %#x", 255, 255, 0), u"0xff 0XFF 0", "alternate form, none for zero"},
        {F(u"%o %#o", 8, 8), u"10 010", "octal"},
    };
    Check(std::begin(cases), std::end(cases));
}

// %d, %ld and %I32d keep only the low 32 bits. For 1234567890123, 287 * 4294967296 =
// 1232655613952, and the remainder is 1912276171. %hd keeps 16 bits, so 70000 - 65536 = 4464 and
// 40000 - 65536 = -25536, while %hhd gives 200 - 256 = -56.
TEST(Format, SizesFollowThe32BitLongModel) {
    const long long big = 1234567890123LL;
    const Case cases[] = {
        {F(u"%d", 4294967295u), u"-1", "%d takes the low 32 bits"},
        {F(u"%d", big), u"1912276171", "%d of a 64-bit value truncates"},
        {F(u"%ld", big), u"1912276171", "long is 32-bit"},
        {F(u"%ld", -5L), u"-5", "negative long"},
        {F(u"%lu", -1L), u"4294967295", "unsigned long is 32-bit"},
        {F(u"%hd", 70000), u"4464", "%hd takes the low 16 bits"},
        {F(u"%hd", -1), u"-1", "negative short"},
        {F(u"%hd", 40000), u"-25536", "short wraps as a 16-bit value"},
        {F(u"%hu", -1), u"65535", "unsigned short"},
        {F(u"%hhd", 200), u"-56", "char size"},
        {F(u"%lld", big), u"1234567890123", "%lld keeps 64 bits"},
        {F(u"%I64d", -big), u"-1234567890123", "%I64d keeps 64 bits"},
        {F(u"%I64d", INT64_MIN), u"-9223372036854775808", "smallest 64-bit value"},
        {F(u"%I64u", ~0ULL), u"18446744073709551615", "largest unsigned 64-bit value"},
        {F(u"%I64X", 0xABCDEF0123ULL), u"ABCDEF0123", "64-bit hex"},
        {F(u"%I32d", big), u"1912276171", "%I32d is 32-bit"},
        {F(u"%d", INT32_MIN), u"-2147483648", "smallest int"},
    };
    Check(std::begin(cases), std::end(cases));
}

// Exact halves round to even; 0.5, 1.5 and 2.5 are exact in binary, so they give 0, 2 and 2.
// Values beyond 32 bits keep all their digits. %g drops trailing zeros and switches to exponent
// form for 1e20.
TEST(Format, FloatingPoint) {
    const Case cases[] = {
        {F(u"%f", 1.5), u"1.500000", "six decimals by default"},
        {F(u"%f", -0.25), u"-0.250000", "negative"},
        {F(u"%.2f", 3.14159), u"3.14", "precision"},
        {F(u"%8.3f|", 3.14159), u"   3.142|", "width and precision"},
        {F(u"%08.3f", -3.14159), u"-003.142", "zero padding after the sign"},
        {F(u"%-8.2f|", 2.0), u"2.00    |", "left justified"},
        {F(u"%+.1f", 2.0), u"+2.0", "plus flag"},
        {F(u"%.0f", 2.4), u"2", "%.0f rounds down below half"},
        {F(u"%.0f", 2.6), u"3", "%.0f rounds up above half"},
        {F(u"%.0f", 0.5), u"0", "an exact half rounds to even"},
        {F(u"%.0f", 1.5), u"2", "an exact half rounds to even"},
        {F(u"%.0f", 2.5), u"2", "an exact half rounds to even"},
        {F(u"%.0f", -2.5), u"-2", "negative exact half"},
        {F(u"%.0f", 12345678901.0), u"12345678901", "beyond 32 bits"},
        {F(u"%#.0f", 3.0), u"3.", "alternate form keeps the point"},
        {F(u"%e", 12345.678), u"1.234568e+04", "exponent form"},
        {F(u"%.2E", 0.000123), u"1.23E-04", "upper-case exponent"},
        {F(u"%g", 0.0001), u"0.0001", "general, fixed"},
        {F(u"%g", 1e20), u"1e+20", "general, exponent"},
        {F(u"%g", 100000.0), u"100000", "general drops trailing zeros"},
        {F(u"%f", 1.0f), u"1.000000", "float promotes"},
    };
    Check(std::begin(cases), std::end(cases));
}

// %s accepts CString, UTF-16 and 8-bit pointers and strings, reads 8-bit text as UTF-8, and prints
// a null pointer as nothing. A '*' takes the width or precision from the next argument: 4 then 7
// gives three blanks and 7, and -*d with 3 then 8 gives 8 and two blanks.
TEST(Format, TextCharsAndPercent) {
    const CString cs(u"caf\u00e9");
    const std::string s8 = "na\xC3\xAFve";
    const std::u16string s16 = u"x\u20acy";
    const Case cases[] = {
        {F(u"%s", cs), u"caf\u00e9", "CString"},
        {F(u"%s", u"lit"), u"lit", "const char16_t*"},
        {F(u"%s", s8), u"na\u00efve", "std::string is UTF-8"},
        {F(u"%s", "ascii"), u"ascii", "const char*"},
        {F(u"%s", s16), u"x\u20acy", "std::u16string"},
        {F(u"%s", static_cast<const char16_t*>(nullptr)), u"", "null pointer is empty text"},
        {F(u"[%-6s]", u"ab"), u"[ab    ]", "left justified"},
        {F(u"[%6s]", u"ab"), u"[    ab]", "right justified"},
        {F(u"[%.3s]", u"abcdef"), u"[abc]", "precision cuts"},
        {F(u"[%-10s]", cs), u"[caf\u00e9      ]", "width counts characters, not bytes"},
        {F(u"%c%c", u'A', u'\u00e9'), u"A\u00e9", "%c takes a UTF-16 unit"},
        {F(u"%c", 'z'), u"z", "%c with a char"},
        {F(u"%3c|", u'q'), u"  q|", "%c with width"},
        {F(u"100%%"), u"100%", "%% alone"},
        {F(u"%d%%", 50), u"50%", "%% after a directive"},
        {F(u"[%s] %s (%s)", u"a", u"b", u"c"), u"[a] b (c)", "several texts in order"},
        {F(u"Table%d", 3), u"Table3", "section name"},
        {F(u"%*d|%-*d|", 4, 7, 3, 8), u"   7|8  |", "'*' width takes an argument"},
        {F(u"%.*f", 2, 1.0), u"1.00", "'*' precision takes an argument"},
    };
    Check(std::begin(cases), std::end(cases));
}

// Each mismatch has a defined result. Numbers convert between %d and %f, truncating toward zero,
// text counts as 0 for a number, and a number for %s prints in its own form. A missing argument
// prints nothing and extras are ignored. An unknown directive such as %k is copied and takes no
// argument, so %k%d with 1 gives %k1.
TEST(Format, WrongKindsAndMissingArgumentsAreDefined) {
    const Case cases[] = {
        {F(u"%f", 3), u"3.000000", "an int for %f counts as a double"},
        {F(u"%.1f", 5000000000ULL), u"5000000000.0", "an unsigned for %f"},
        {F(u"%d", 3.9), u"3", "a double for %d truncates"},
        {F(u"%d", -3.9), u"-3", "a negative double for %d truncates toward zero"},
        {F(u"%d", u"12"), u"0", "text for %d counts as 0"},
        {F(u"%f", "1.5"), u"0.000000", "text for %f counts as 0"},
        {F(u"%s", 42), u"42", "a number for %s prints as a number"},
        {F(u"%s", 1.5), u"1.5", "a double for %s prints as %g"},
        {F(u"%c", u"xyz"), u"x", "text for %c gives its first character"},
        {F(u"a%db%sc"), u"abc", "missing arguments give nothing"},
        {F(u"%5d|", 1, 2), u"    1|", "extra arguments are ignored"},
        {F(u"x%", 1), u"x%", "a lone '%' at the end is kept"},
        {F(u"%k%d", 1), u"%k1", "an unknown directive is kept and takes no argument"},
        {F(u"%d", true), u"1", "bool"},
        {F(u"%d", 'A'), u"65", "char as a number"},
        {F(u"%d", Color::Blue), u"7", "an enumeration prints its value"},
        {F(u"%s", std::string_view("view")), u"view", "std::string_view is UTF-8"},
    };
    Check(std::begin(cases), std::end(cases));
}

// Format overwrites the contents, while AppendFormat adds to them.
TEST(Format, AppendFormatAndReplace) {
    CString s(u"old");
    s.Format(u"%d", 1);
    EXPECT_EQ(s, u"1") << "Format replaces the contents";
    s.AppendFormat(u"-%s", u"x");
    EXPECT_EQ(s, u"1-x");
}

// Switches LC_NUMERIC to a locale whose decimal point is a comma, building one
// with localedef into a private folder when none is installed.
bool UseDecimalCommaLocale() {
    // Installed locales are tried first; setlocale returns null for a name it cannot load.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // Otherwise the locale is compiled into a folder under the build directory given by
    // TESSEL_BINARY_DIR.
    const std::string dir = std::string(TESSEL_BINARY_DIR) + "/test-locales";
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    std::system(("mkdir -p '" + dir + "'").c_str());
    // The build counts as usable if localedef succeeds, or if a previous run already left the
    // compiled LC_NUMERIC file there.
    if (std::system(cmd.c_str()) != 0 && !std::ifstream(dir + "/de_DE.UTF-8/LC_NUMERIC")) return false;
    // LOCPATH points setlocale at the private folder only for this call. Once loaded, the locale
    // stays in effect after the variable is removed.
    setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(Format, DecimalPointIgnoresTheLocale) {
    // The string setlocale returns can be overwritten by later calls, so it is copied before
    // switching locales.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma is available";
    char probe[16];
    // The probe confirms that the C library itself now writes a comma, so the checks below really
    // run under that locale.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const CString formatted = F(u"%.2f %e %g", 1.25, 1.5, 0.5);
    const double read = tl::StrToDouble(u"2.75");
    // The locale is restored before any assertion, so a failing ASSERT cannot leave later tests
    // running in the comma locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_STREQ(probe, "1,5") << "the C library itself now writes a comma";
    EXPECT_EQ(formatted, u"1.25 1.500000e+00 0.5");
    EXPECT_EQ(read, 2.75);
}

} // namespace
