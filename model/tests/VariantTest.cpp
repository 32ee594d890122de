// Tests of the field value: what each setter stores, what the getters read,
// the two equalities with their one-sided conversions, the payload under
// copy, assignment and move, and the round trip through the serializer.
#include "CTLVariant.h"
#include "MemorySerializer.h"

#include "COleDateTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gives the stored bytes, exactly GetLength of them, so embedded zeros are kept and an empty text
// ("") differs from NULL ("<NULL>").
std::string Bytes(const CTLVariant& v) {
    return v.IsNull()
               ? std::string("<NULL>")
               : std::string(reinterpret_cast<const char*>(v.GetBytes()), static_cast<size_t>(v.GetLength()));
}

// Takes a non-const reference because it calls GetWideText. A null pointer from it gives "<NULL>";
// otherwise the UTF-16 text comes back as UTF-8.
std::string Wide(CTLVariant& v) {
    const char16_t* text = v.GetWideText();
    return text ? CString(text).ToUtf8() : std::string("<NULL>");
}

// Three bytes attached with SetBinary in several tests; the second payload in the equality test
// differs only in its last byte.
const unsigned char kPayload[] = {0x00, 0x01, 0xFE};

} // namespace

TEST(Variant, DefaultIsNullWithoutTypeInIso88591) {
    CTLVariant v;
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetType(), DATATYPE_NONE);
    EXPECT_EQ(v.GetCharset(), CHARSET_ISO_8859_1);
    EXPECT_EQ(v.GetLength(), 0);
    EXPECT_EQ(v.GetWideText(), nullptr);
    EXPECT_EQ(v.GetText(CHARSET_UTF8), nullptr);
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_EQ(v.GetInt64(), 0);
    EXPECT_EQ(v.GetDouble(), 0.0);
    EXPECT_EQ(v.GetBool(), 0);
    EXPECT_EQ(v.GetDateTime().GetStatus(), COleDateTime::null);
    // Preset to -1 so the check can show that GetBinary writes 0 when there is no payload.
    int length = -1;
    EXPECT_EQ(v.GetBinary(length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Variant, SettersStoreTextCharsetAndType) {
    struct Case {
        const char* why;
        CTLVariant value;
        std::string bytes;
        int charset;
        int type;
    };
    const unsigned char raw[] = {'a', 0, 'b'};
    std::vector<Case> cases;
    // The char -1 is printed as a signed number, "-1", not as a byte value.
    cases.push_back({"SetBool prints the signed byte", CTLVariant(static_cast<char>(-1), 4), "-1", 7, 4});
    cases.push_back({"SetShort", CTLVariant(static_cast<short>(-32768), 3), "-32768", 7, 3});
    cases.push_back({"SetInt", CTLVariant(2147483647, 3), "2147483647", 7, 3});
    cases.push_back({"SetLong", CTLVariant(-5L, 3), "-5", 7, 3});
    // Floats and doubles are stored with six decimals, so 0.25f becomes "0.250000".
    cases.push_back({"SetFloat has six decimals", CTLVariant(0.25f, 3), "0.250000", 7, 3});
    cases.push_back({"SetDouble has six decimals and a point", CTLVariant(1.5, 3), "1.500000", 7, 3});
    cases.push_back(
        {"SetDateTime", CTLVariant(COleDateTime(2010, 5, 7, 13, 4, 9), 5), "2010-05-07 13:04:09", 7, 5});
    // Year 100 is padded to four digits, giving "0100".
    cases.push_back({"SetDateTime writes four-digit years", CTLVariant(COleDateTime(100, 1, 2, 3, 4, 5), 5),
                     "0100-01-02 03:04:05", 7, 5});
    // SetData keeps all 3 bytes, including the zero in the middle.
    cases.push_back({"SetData keeps embedded zeros", CTLVariant(raw, 3, 1), std::string("a\0b", 3), 7, 1});
    cases.push_back(
        {"SetString keeps the charset", CTLVariant("caf\xe9", CHARSET_WINDOWS_1250, 2), "caf\xe9", 8, 2});
    {
        // Set through SetInt64 on a named value and then moved into the case. The minimum is
        // written as -9223372036854775807 - 1 because 9223372036854775808 does not fit a long long
        // literal.
        CTLVariant v;
        v.SetInt64(-9223372036854775807LL - 1, 3);
        cases.push_back({"SetInt64", std::move(v), "-9223372036854775808", 7, 3});
    }
    {
        // A date with null status still stores a (empty) text and is not NULL. An invalid date
        // stores the words "Invalid DateTime".
        COleDateTime nullDate;
        nullDate.SetStatus(COleDateTime::null);
        cases.push_back({"a NULL date is an empty text, not NULL", CTLVariant(nullDate, 5), "", 7, 5});
        COleDateTime bad;
        bad.SetStatus(COleDateTime::invalid);
        cases.push_back({"an invalid date", CTLVariant(bad, 5), "Invalid DateTime", 7, 5});
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(c.value.IsNull()) << c.why;
        EXPECT_EQ(Bytes(c.value), c.bytes) << c.why;
        EXPECT_EQ(c.value.GetCharset(), c.charset) << c.why;
        EXPECT_EQ(c.value.GetType(), c.type) << c.why;
        // The terminator follows the text and is not counted.
        EXPECT_EQ(c.value.GetBytes()[c.value.GetLength()], 0) << c.why;
    }

    CTLVariant text(u"Grüße", 2);
    EXPECT_EQ(text.GetCharset(), CHARSET_UTF16);
    // "Grüße" has five UTF-16 units, so GetLength counts 10 bytes.
    EXPECT_EQ(text.GetLength(), 10) << "two bytes a character";
    EXPECT_EQ(Wide(text), "Grüße");

    // A NULL pointer makes the value NULL, with the setter's type and charset.
    text.SetString(nullptr, CHARSET_UTF8, 2);
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(text.GetCharset(), CHARSET_UTF8);
    // The null pointer wins over the length 5: the value becomes NULL, with the charset checked
    // here and type 1.
    text.SetData(nullptr, 5, 1);
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(text.GetCharset(), CHARSET_US_ASCII);
    EXPECT_EQ(text.GetType(), 1);
}

// Whatever the charset tag says, a stored text ends in a whole zero UTF-16
// unit, so readers that take it as UTF-16 stop inside the buffer.
TEST(Variant, EveryTextEndsForUtf16Readers) {
    struct Case {
        const char* why;
        const char* text;
        int charset;
    };
    const Case cases[] = {
        {"odd byte count tagged UTF-16", "abc", CHARSET_UTF16},
        {"one byte tagged UTF-16", "a", CHARSET_UTF16},
        {"even byte count tagged UTF-16", "abcd", CHARSET_UTF16},
        {"empty text tagged UTF-16", "", CHARSET_UTF16},
    };
    for (const Case& c : cases) {
        // The units a UTF-16 reader sees: the bytes, padded with a zero byte.
        std::string bytes(c.text);
        if (bytes.size() % 2) bytes += '\0';
        std::u16string expected(bytes.size() / 2, u'\0');
        std::memcpy(expected.data(), bytes.data(), bytes.size());

        CTLVariant v(c.text, c.charset, 2);
        // GetLength counts only the text's bytes, without the padding or the terminator.
        EXPECT_EQ(v.GetLength(), static_cast<int>(std::strlen(c.text))) << c.why;
        EXPECT_EQ(std::u16string(v.GetWideText()), expected) << c.why;
        CTLVariant copy(v);
        EXPECT_EQ(std::u16string(copy.GetWideText()), expected) << c.why << " (copy)";
        EXPECT_NE(v.GetText(CHARSET_UTF8), nullptr) << c.why;
        // Asking for UTF-16 from a value already tagged UTF-16 gives the same units as
        // GetWideText.
        EXPECT_EQ(CString(reinterpret_cast<const char16_t*>(v.GetText(CHARSET_UTF16))).str(), expected)
            << c.why;
    }
}

TEST(Variant, NumberGettersReadLikeTheCRuntime) {
    struct Case {
        const char16_t* text;
        int asInt;
        long long asInt64;
        double asDouble;
        const char* why;
    };
    const Case cases[] = {
        {u"42", 42, 42, 42.0, "plain"},
        {u"  -7xyz", -7, -7, -7.0, "blanks, sign, stop at the misfit"},
        {u"1.5e2", 1, 1, 150.0, "exponent for doubles only"},
        {u"1,5", 1, 1, 1.5, "decimal comma read by GetDouble"},
        {u"abc", 0, 0, 0.0, "no number"},
        {u"", 0, 0, 0.0, "empty"},
        {u"9999999999", 2147483647, 9999999999LL, 9999999999.0, "int saturates"},
    };
    for (const Case& c : cases) {
        for (int charset : {CHARSET_UTF16, CHARSET_US_ASCII, CHARSET_UTF8}) {
            // Each charset starts from the UTF-16 value. For the others, the text is replaced by
            // its UTF-8 bytes; since every case is ASCII, those bytes are the same for US-ASCII
            // and UTF-8.
            CTLVariant v(c.text, 3);
            if (charset != CHARSET_UTF16) {
                const std::string ascii = CString(c.text).ToUtf8();
                v.SetString(ascii.c_str(), charset, 3);
            }
            EXPECT_EQ(v.GetInt(), c.asInt) << c.why << " charset " << charset;
            EXPECT_EQ(v.GetLong(), c.asInt) << c.why << " charset " << charset;
            EXPECT_EQ(v.GetInt64(), c.asInt64) << c.why << " charset " << charset;
            EXPECT_EQ(v.GetShort(), static_cast<short>(c.asInt)) << c.why;
            EXPECT_DOUBLE_EQ(v.GetDouble(), c.asDouble) << c.why << " charset " << charset;
            EXPECT_FLOAT_EQ(v.GetFloat(), static_cast<float>(c.asDouble)) << c.why;
        }
    }
}

TEST(Variant, GetDoubleRewritesDecimalCommasInPlace) {
    CTLVariant v("1,5", CHARSET_ISO_8859_1, 3);
    // Reading the wide text first fills the conversion cache, so the later check shows the cache
    // is renewed after GetDouble rewrites the bytes.
    EXPECT_EQ(Wide(v), "1,5"); // fills the cache with the old text
    EXPECT_DOUBLE_EQ(v.GetDouble(), 1.5);
    EXPECT_EQ(Bytes(v), "1.5");
    EXPECT_EQ(Wide(v), "1.5") << "the cache follows the rewritten text";

    // The same rewrite happens on a value stored as UTF-16.
    CTLVariant w(u"2,25", 3);
    EXPECT_DOUBLE_EQ(w.GetDouble(), 2.25);
    EXPECT_EQ(Wide(w), "2.25");
}

TEST(Variant, TextsConvertBetweenCharsetsOnDemand) {
    CTLVariant v("\xc3\xa9t\xc3\xa9", CHARSET_UTF8, 2); // "été" in UTF-8
    EXPECT_EQ(Wide(v), "été");
    // Converting to a single-byte charset gives one byte per letter. US-ASCII replaces what it
    // cannot hold with '?'.
    EXPECT_STREQ(v.GetText(CHARSET_ISO_8859_2), "\xe9t\xe9");
    EXPECT_STREQ(v.GetText(CHARSET_US_ASCII), "?t?");
    // Pointer equality: when the requested charset is the stored one, GetText returns the stored
    // bytes themselves.
    EXPECT_EQ(v.GetText(CHARSET_UTF8), reinterpret_cast<const char*>(v.GetBytes()))
        << "same charset: no copy";
    EXPECT_EQ(Wide(v), "été") << "a later conversion to another charset does not spoil GetWideText";

    // The conversions are reachable under the value's name as well.
    EXPECT_STREQ(CTLVariant::ConvertCharset("\xE9", CHARSET_ISO_8859_1, CHARSET_UTF8).get(), "\xC3\xA9");
    EXPECT_STREQ(CTLVariant::ConvertUTF16ToSingleByte(u"a\u4E2D", CHARSET_US_ASCII).get(), "a?");
    // GetCharsetMap returns a table indexed by a byte of that charset, giving a UTF-16 unit.
    EXPECT_EQ(CTLVariant::GetCharsetMap(CHARSET_KOI8_U)[0xC1], 0x0430);

    CTLVariant date(u"2010-05-07 13:04:09", 5);
    EXPECT_EQ(date.GetDateTime().Format(u"%Y-%m-%d %H:%M:%S").ToUtf8(), "2010-05-07 13:04:09");
    CTLVariant notDate(u"tomorrow", 5);
    // Text that is not a date gives invalid status, not null status.
    EXPECT_EQ(notDate.GetDateTime().GetStatus(), COleDateTime::invalid);
}

TEST(Variant, EqualitiesFollowTheirOwnRules) {
    // Takes the value by copy, adds the payload and returns it. The copy constructor's loss of
    // payload happens before SetBinary, so the returned value keeps it.
    auto withPayload = [](CTLVariant v) {
        v.SetBinary(kPayload, 3);
        return v;
    };
    // SetType on a default value gives a NULL of type 2, used against an untyped NULL.
    CTLVariant nullString;
    nullString.SetType(2);
    struct Case {
        const char* why;
        CTLVariant a;
        CTLVariant b;
        bool isEqual;
        // Across the cases, IsEqual ignores type differences and number payloads, while operator==
        // also requires the same type and the same payload state.
        bool equals; // operator==
    };
    std::vector<Case> cases;
    cases.push_back({"two NULLs, different types", CTLVariant(), nullString, true, true});
    cases.push_back({"NULL against a value", CTLVariant(), CTLVariant(u"", 2), false, false});
    cases.push_back(
        {"numbers compare by value", CTLVariant("1", 7, 3), CTLVariant("1.000000", 7, 3), true, true});
    cases.push_back(
        {"operator== needs the same type", CTLVariant("1", 7, 3), CTLVariant("1.000000", 7, 2), true, false});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold apart from 2^53. Being unequal
    // shows whole numbers are compared by their digits, not as doubles.
    cases.push_back({"whole numbers past 2^53 differ in their last digit",
                     CTLVariant("9007199254740993", 7, 3), CTLVariant("9007199254740992", 7, 3), false,
                     false});
    cases.push_back({"BIGINT limits differ by one", CTLVariant("9223372036854775807", 7, 3),
                     CTLVariant("9223372036854775806", 7, 3), false, false});
    cases.push_back({"whole numbers: sign, zeros and blanks do not count",
                     CTLVariant(" -0012345678901234567", 7, 3), CTLVariant(u"-12345678901234567 ", 3), true,
                     true});
    cases.push_back({"minus zero is zero", CTLVariant("-0", 7, 3), CTLVariant("0", 7, 3), true, true});
    cases.push_back({"opposite signs differ", CTLVariant("-5", 7, 3), CTLVariant("5", 7, 3), false, false});
    cases.push_back({"a decimal comma is a number", CTLVariant("1,5", 7, 3), CTLVariant(1.5, 3), true, true});
    cases.push_back(
        {"words are not numbers", CTLVariant("abc", 7, 3), CTLVariant("abc", 7, 3), false, false});
    cases.push_back(
        {"texts from E compare as text", CTLVariant("Error", 7, 3), CTLVariant("Error", 7, 3), true, true});
    cases.push_back(
        {"empty numeric texts compare as text", CTLVariant("", 7, 3), CTLVariant("", 7, 3), true, true});
    cases.push_back({"a string in b's charset", CTLVariant(u"A", 2), CTLVariant("A", 7, 2), true, true});
    cases.push_back({"strings differ by case", CTLVariant(u"a", 2), CTLVariant("A", 7, 2), false, false});
    cases.push_back({"binary compares raw bytes", CTLVariant(u"A", 1), CTLVariant("A", 7, 1), false, false});
    // For strings, IsEqual accepts a payload on one side only, but two different payloads make it
    // false (next cases).
    cases.push_back(
        {"payload against none", withPayload(CTLVariant(u"x", 2)), CTLVariant(u"x", 2), true, false});
    cases.push_back(
        {"same payloads", withPayload(CTLVariant(u"x", 2)), withPayload(CTLVariant(u"x", 2)), true, true});
    const unsigned char different[] = {0x00, 0x01, 0xFF};
    auto withOtherPayload = [&different](CTLVariant v) {
        v.SetBinary(different, 3);
        return v;
    };
    cases.push_back({"different payloads", withPayload(CTLVariant(u"x", 2)),
                     withOtherPayload(CTLVariant(u"x", 2)), false, false});
    // The left side is numeric, so IsEqual ignores the different payloads; operator== does not.
    cases.push_back({"numbers never look at payloads under IsEqual", withPayload(CTLVariant("1", 7, 3)),
                     withOtherPayload(CTLVariant("1.0", 7, 3)), true, false});
    cases.push_back({"numeric words compare as strings, payloads included",
                     withPayload(CTLVariant("Error", 7, 3)), withOtherPayload(CTLVariant("Error", 7, 3)),
                     false, false});
    // Empty numeric texts compare as text, so one missing payload still passes IsEqual, like the
    // string case above.
    cases.push_back({"numeric words with one payload", withPayload(CTLVariant("", 7, 3)),
                     CTLVariant("", 7, 3), true, false});
    // The same bytes in the same charset: the left value's type decides.
    cases.push_back({"a numeric word against the same string", CTLVariant("abc", 7, 3),
                     CTLVariant("abc", 7, 2), false, false});
    // The left value is a string, so the string rule applies: a one-sided payload is accepted.
    cases.push_back({"a string against the same numeric word", withPayload(CTLVariant("abc", 7, 2)),
                     CTLVariant("abc", 7, 3), true, false});
    cases.push_back({"a string against the same number, other payloads", withPayload(CTLVariant("5", 7, 2)),
                     withOtherPayload(CTLVariant("5", 7, 3)), false, false});
    // The left numeric type decides, so type 5 and different payloads on the right do not matter
    // to IsEqual.
    cases.push_back({"a number against the same number, other payloads and types",
                     withPayload(CTLVariant("-5.25", 7, 3)), withOtherPayload(CTLVariant("-5.25", 7, 5)),
                     true, false});
    cases.push_back({"the same date", CTLVariant("2024-03-01 14:05:09", 7, 5),
                     CTLVariant("2024-03-01 14:05:09", 7, 5), true, true});
    const unsigned char zeros[] = {'a', 0, 'b'};
    cases.push_back({"binary with zero bytes", CTLVariant(zeros, 3, 1), CTLVariant(zeros, 3, 1), true, true});
    // A non-const reference, since comparing can rewrite a decimal comma in a value's stored text.
    for (Case& c : cases) {
        EXPECT_EQ(c.a.IsEqual(c.b), c.isEqual) << c.why;
        EXPECT_EQ(c.a == c.b, c.equals) << c.why;
        EXPECT_EQ(c.a != c.b, !c.equals) << c.why;
    }
}

// Numbers are compared on their stored texts without the C runtime's
// reader; the outcome must still be the reader's for every form it knows.
TEST(Variant, NumbersCompareAsTheNumberReaderReadsThem) {
    struct Case {
        const char* a;
        const char16_t* b; // UTF-16, so one side is read byte by byte and the other by unit
        bool isEqual;
        const char* why;
    };
    // "1." followed by 150 zeros and a 1: 153 bytes, checked further down against 1.
    const std::string longDigits = "1." + std::string(150, '0') + "1";
    const Case cases[] = {
        {"0.125", u"1.25e-1", true, "exponent with a sign"},
        {"1000", u"1E+3", true, "capital exponent letter, plus sign"},
        {"1000.5", u"1.0005e3", true, "exponent moves the point"},
        {"0.5", u".5", true, "no digit before the point"},
        {"5", u"5.", true, "no digit after the point"},
        {"2.5", u"  +2.50xyz", true, "blanks, a plus sign, a trailing misfit"},
        {"1.5", u"1.5e", true, "an exponent without digits is not read"},
        {"1.5", u"1.5e+", true, "nor one with a sign only"},
        {"1.2", u"1.2.3", true, "the second point ends the number"},
        {"0.0", u"-0.0", true, "minus zero"},
        {"0.1", u"0.10000000000000001", true, "the same double"},
        {"0.1", u"0.1000001", false, "another double"},
        {"1.5", u"-1.5", false, "the sign counts"},
        {"1e400", u"2e400", true, "both out of range read as the same huge value"},
        {"1.0", u"inf", false, "no infinity"},
        {"0.0", u"0x10", true, "no hex form: 0 then a misfit"},
        {"1.0", u".", false, "a lone point is no number"},
        {"1.0", u"-", false, "a sign alone is no number"},
        {"1.0", u"\t\n1.0", true, "every C blank is skipped"},
        {"12345678901234567890.5", u"12345678901234567890.5", true, "past a double's digits"},
    };
    for (const Case& c : cases) {
        CTLVariant a(c.a, CHARSET_US_ASCII, DATATYPE_NUMERIC);
        CTLVariant b(c.b, DATATYPE_NUMERIC);
        EXPECT_EQ(a.IsEqual(b), c.isEqual) << c.why;
        // Each pair is checked both ways, so the byte-wise side and the unit-wise side each take
        // their turn on the left.
        EXPECT_EQ(b.IsEqual(a), c.isEqual) << c.why << " (reversed)";
    }
    CTLVariant longText(longDigits.c_str(), CHARSET_US_ASCII, DATATYPE_NUMERIC);
    CTLVariant one(u"1", DATATYPE_NUMERIC);
    EXPECT_TRUE(longText.IsEqual(one)) << "a text longer than the short reader reads as 1";

    // Every pair of number texts (not both whole) is equal exactly when the
    // C runtime's reading (GetDouble) gives the same double.
    const char* const numbers[] = {"1",    "1.0",   "1.000000", "0.125", "1.25e-1", "3",     "2.999999",
                                   "-4.5", "-4.50", "1e3",      "1000",  "7.25e+2", "725.0", "0",
                                   "-0.0", "1e-5",  "0.00001",  "6e5x",  " 600000", "1.5.5", "1.5"};
    for (const char* x : numbers)
        for (const char* y : numbers) {
            CTLVariant a(x, CHARSET_US_ASCII, DATATYPE_NUMERIC);
            CTLVariant b(CString::FromUtf8(y, true).GetString(), DATATYPE_NUMERIC);
            // A pair is skipped only when both texts are made of blanks, '-' and digits alone,
            // since whole numbers compare by digits (see the 2^53 case). For example "1" against
            // "3" is skipped, while "1" against "1.0" is checked.
            const bool whole = std::strspn(x, " -0123456789") == std::strlen(x) &&
                               std::strspn(y, " -0123456789") == std::strlen(y);
            if (whole) continue;
            // GetDouble runs on copies because it can rewrite the text, and the order in which
            // EXPECT_EQ evaluates its two sides is unspecified.
            CTLVariant ax(a), by(b);
            EXPECT_EQ(a.IsEqual(b), ax.GetDouble() == by.GetDouble()) << x << " against " << y;
        }

    // A decimal comma still reads as the point, and the stored text is
    // rewritten as GetDouble rewrites it.
    CTLVariant comma("1,5", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    CTLVariant point(u"1.50", DATATYPE_NUMERIC);
    EXPECT_TRUE(point.IsEqual(comma));
    // The comma is rewritten even though the comma value was the argument, not the left side.
    EXPECT_EQ(Bytes(comma), "1.5");
}

// The same text on both sides is decided without reading its value; the
// outcome must be the one of two texts that only read alike (one side in
// UTF-16 takes the full comparison), and a comma is still rewritten.
TEST(Variant, IdenticalNumberTextsCompareAsTheirReadingSays) {
    const std::string longDigits = "1." + std::string(200, '0') + "1";
    struct Case {
        std::string text;
        bool isEqual;
    };
    // Texts a reader takes as a number are equal to themselves. Identical texts that read as no
    // number ("abc", ".", "-", " ", "x1", "+") are not.
    const Case cases[] = {
        {"42", true},    {" -007 ", true}, {"1234.500000", true}, {"12.3400", true}, {"12abc", true},
        {"1.5e3", true}, {"1e999", true},  {".5", true},          {"5.", true},      {"abc", false},
        {".", false},    {"-", false},     {" ", false},          {"x1", false},     {longDigits, true},
        {"1.5e", true},  {"0x10", true},   {"+", false},          {"1,5", true},     {"1.2.3", true},
    };
    for (const Case& c : cases) {
        CTLVariant a(c.text.c_str(), CHARSET_US_ASCII, DATATYPE_NUMERIC);
        // Same bytes under another single-byte charset, so the identical-text path is taken across
        // charsets.
        CTLVariant same(c.text.c_str(), CHARSET_ISO_8859_1, DATATYPE_NUMERIC);
        CTLVariant wide(CString::FromUtf8(c.text, true).GetString(), DATATYPE_NUMERIC);
        CTLVariant wideToo(CString::FromUtf8(c.text, true).GetString(), DATATYPE_NUMERIC);
        CTLVariant reference(c.text.c_str(), CHARSET_US_ASCII, DATATYPE_NUMERIC);
        EXPECT_EQ(a.IsEqual(same), c.isEqual) << c.text;
        EXPECT_EQ(wide.IsEqual(wideToo), c.isEqual) << c.text << " (UTF-16)";
        // An ASCII text against the same text in UTF-16 cannot use the identical-bytes shortcut,
        // so it must reach the same answer through the full comparison.
        EXPECT_EQ(reference.IsEqual(wide), c.isEqual) << c.text << " (read alike only)";
    }
    CTLVariant comma("1,5", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    CTLVariant commaToo("1,5", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    EXPECT_TRUE(comma.IsEqual(commaToo));
    EXPECT_EQ(Bytes(comma), "1.5");
    EXPECT_EQ(Bytes(commaToo), "1.5");
}

// Two texts of the same length and charset are told apart by any one byte
// at any place, for every length up to and past the short texts compared by
// whole words; what a buffer holds past a text's end (a longer text set
// before it) never counts.
TEST(Variant, SameLengthTextsDifferByAnyOneByte) {
    for (int length = 0; length <= 40; ++length) {
        std::string text;
        // Digits '1' to '9' repeated, so '0' never occurs in the text and can serve as a
        // replacement.
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('1' + i % 9);
        for (int type : {DATATYPE_STRING, DATATYPE_NUMERIC, DATATYPE_DATETIME}) {
            // The two values start with 64 bytes of '7' and of '8', so their buffers hold
            // different leftovers past the shorter text set next.
            CTLVariant a(std::string(64, '7').c_str(), CHARSET_US_ASCII, type);
            CTLVariant b(std::string(64, '8').c_str(), CHARSET_US_ASCII, type);
            a.SetString(text.c_str(), CHARSET_US_ASCII, type);
            b.SetString(text.c_str(), CHARSET_US_ASCII, type);
            EXPECT_TRUE(a.IsEqual(b)) << length << " bytes, type " << type;
            for (int at = 0; at < length; ++at)
                for (char other : {'0', static_cast<char>(text[at] ^ 0x10)}) {
                    std::string changed = text;
                    changed[static_cast<size_t>(at)] = other;
                    // Only b changes, so a stays the reference text for every position.
                    b.SetString(changed.c_str(), CHARSET_US_ASCII, type);
                    EXPECT_FALSE(a.IsEqual(b)) << length << " bytes, at " << at << ", type " << type;
                    EXPECT_FALSE(b.IsEqual(a)) << length << " bytes, at " << at << ", type " << type;
                }
        }
    }
}

// A number's text written as plain is taken as a number by the comparison
// without being read again; whatever text the value takes next, by any
// setter, is read again: a word set after a plain number is still no
// number, so two such words are not equal.
TEST(Variant, APlainNumberIsForgottenByTheNextText) {
    // Asks for room of 8 bytes. The callback copies the text into it, reports through isPlain
    // whether the text is to be taken as plain, and returns the end of what it wrote.
    auto writePlain = [](CTLVariant& v, const char* text, bool plain) {
        v.SetWrittenNumber(8, DATATYPE_NUMERIC, [&](char* room, bool& isPlain) {
            isPlain = plain;
            const size_t n = std::strlen(text);
            std::memcpy(room, text, n);
            return room + n;
        });
    };
    // "12" vouched as plain compares equal, both ways, to "12" that is read normally.
    CTLVariant written, same("12", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    writePlain(written, "12", true);
    EXPECT_TRUE(written.IsEqual(same));
    EXPECT_TRUE(same.IsEqual(written));

    struct Case {
        const char* why;
        std::function<void(CTLVariant&)> set;
        bool wide;
    };
    // Each case replaces a vouched "12" with "ab" by another route. If the plain mark survived,
    // "ab" would equal another "ab".
    const Case cases[] = {
        {"SetString", [](CTLVariant& v) { v.SetString("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC); }, false},
        {"SetString of a length",
         [](CTLVariant& v) { v.SetString("abc", 2, CHARSET_US_ASCII, DATATYPE_NUMERIC); }, false},
        {"SetData",
         [](CTLVariant& v) { v.SetData(reinterpret_cast<const unsigned char*>("ab"), 2, DATATYPE_NUMERIC); },
         false},
        {"SetText", [](CTLVariant& v) { v.SetText(u"ab", DATATYPE_NUMERIC); }, true},
        {"SetWritten",
         [](CTLVariant& v) {
             v.SetWritten(4, CHARSET_US_ASCII, DATATYPE_NUMERIC, [](char* room) {
                 std::memcpy(room, "ab", 2);
                 return room + 2;
             });
         },
         false},
        {"SetWrittenNumber not vouched", [&](CTLVariant& v) { writePlain(v, "ab", false); }, false},
        {"assignment",
         [](CTLVariant& v) {
             const CTLVariant word("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
             v = word;
         },
         false},
        {"move",
         [](CTLVariant& v) {
             CTLVariant word("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
             v = std::move(word);
         },
         false},
        {"NULL, then a text",
         [](CTLVariant& v) {
             v.SetData(nullptr, 0, DATATYPE_NUMERIC);
             v.SetString("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
         },
         false},
    };
    for (const Case& c : cases) {
        CTLVariant v;
        writePlain(v, "12", true);
        c.set(v);
        // The SetText case compares against a UTF-16 word; the others against an ASCII one.
        CTLVariant word = c.wide ? CTLVariant(u"ab", DATATYPE_NUMERIC)
                                 : CTLVariant("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
        EXPECT_FALSE(v.IsEqual(word)) << c.why;
        EXPECT_FALSE(word.IsEqual(v)) << c.why;
    }
    // A moved plain number stays one, its source forgets it.
    CTLVariant from;
    // "ab" is vouched as plain even though it reads as no number. That is why the moved value
    // equals "ab", where an unvouched "ab" would not.
    writePlain(from, "ab", true);
    CTLVariant to(std::move(from));
    CTLVariant word("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    EXPECT_TRUE(to.IsEqual(word)) << "vouched as plain";
    // After the move, setting text on from gives an ordinary numeric word, which is unequal to
    // word.
    from.SetString("ab", CHARSET_US_ASCII, DATATYPE_NUMERIC);
    EXPECT_FALSE(from.IsEqual(word));
}

// A value set again reuses its earlier buffer; what it holds must be the
// new text alone, ended for every reader, also when the new text is the
// value's own.
TEST(Variant, ASetValueHoldsOnlyItsNewText) {
    CTLVariant v(u"a long text of many units", DATATYPE_STRING);
    // After a long UTF-16 text, both the byte view and the C-string view must stop after "ab".
    v.SetString("ab", CHARSET_US_ASCII, DATATYPE_STRING);
    EXPECT_EQ(Bytes(v), "ab");
    EXPECT_STREQ(reinterpret_cast<const char*>(v.GetBytes()), "ab");
    v.SetText(u"xyz", DATATYPE_STRING);
    EXPECT_EQ(std::u16string(v.GetWideText()), u"xyz");
    // "xyz" is three units, so 6 bytes.
    EXPECT_EQ(v.GetLength(), 6);

    // Set from its own bytes: the old text is still readable while it is
    // copied.
    CTLVariant own(u"its own text", DATATYPE_STRING);
    // The source pointer points into the value's own buffer, which SetData is about to replace.
    own.SetData(own.GetBytes(), own.GetLength(), DATATYPE_BINARY);
    int length = 0;
    const unsigned char* bytes = own.GetData(length);
    // "its own text" has 12 UTF-16 units, so 24 bytes.
    ASSERT_EQ(length, 24);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes), 12), u"its own text");

    // Set from its own text when that is too large to be kept for reuse,
    // and from its own conversion: both are read before they go.
    const std::u16string large(100000, u'q');
    CTLVariant big(large.c_str(), DATATYPE_STRING);
    big.SetData(big.GetBytes(), big.GetLength(), DATATYPE_BINARY);
    // 100000 units are 200000 bytes, a text large enough that it is not kept for reuse.
    ASSERT_EQ(big.GetLength(), 200000);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(big.GetBytes()), 100000), large);
    CTLVariant wide(large.c_str(), DATATYPE_STRING);
    wide.SetText(wide.GetWideText(), DATATYPE_STRING);
    EXPECT_EQ(std::u16string(wide.GetWideText()), large);
    CTLVariant narrow(std::string(150000, 'n').c_str(), CHARSET_US_ASCII, DATATYPE_STRING);
    // The source here is the value's own cached UTF-16 conversion of 150000 ASCII bytes.
    narrow.SetText(narrow.GetWideText(), DATATYPE_STRING);
    EXPECT_EQ(Wide(narrow), std::string(150000, 'n'));

    // Set with a known length over a longer text, a shorter one and none:
    // the new text alone, ended, with the charset and type given.
    for (const char* before : {"a much longer text than the next", "", static_cast<const char*>(nullptr)}) {
        CTLVariant known(before, CHARSET_UTF8, DATATYPE_STRING);
        // SetString with a length returns true and takes only the first 5 bytes, "-12.5", of
        // "-12.5xyz".
        ASSERT_TRUE(known.SetString("-12.5xyz", 5, CHARSET_US_ASCII, DATATYPE_NUMERIC));
        EXPECT_EQ(Bytes(known), "-12.5");
        EXPECT_STREQ(reinterpret_cast<const char*>(known.GetBytes()), "-12.5");
        EXPECT_EQ(known.GetCharset(), CHARSET_US_ASCII);
        EXPECT_EQ(known.GetType(), DATATYPE_NUMERIC);
        EXPECT_EQ(Wide(known), "-12.5") << "no conversion of the old text is left";
        // A zero-length text is an empty value, not NULL.
        known.SetString("", 0, CHARSET_US_ASCII, DATATYPE_STRING);
        EXPECT_FALSE(known.IsNull());
        EXPECT_EQ(Bytes(known), "");
        // A null pointer gives NULL even with a length of 3, keeping the type passed in.
        known.SetString(nullptr, 3, CHARSET_UTF8, DATATYPE_DATETIME);
        EXPECT_TRUE(known.IsNull());
        EXPECT_EQ(known.GetType(), DATATYPE_DATETIME);
    }

    // Set many times, alternating lengths; each text reads back whole.
    CTLVariant holder;
    for (int i = 0; i < 50; ++i) {
        // Odd i gives 3 letters and even i gives 40 + i. The last round, i = 49, writes 'a' + 23,
        // that is "xxx", which the move check below expects.
        const std::string text(static_cast<size_t>(i % 2 ? 3 : 40 + i), static_cast<char>('a' + i % 26));
        holder.SetString(text.c_str(), CHARSET_UTF8, DATATYPE_STRING);
        ASSERT_EQ(Bytes(holder), text) << i;
        ASSERT_EQ(Wide(holder), text) << i;
    }

    // Moved values carry their text; the moved-from one is NULL and usable.
    CTLVariant moved(std::move(holder));
    EXPECT_EQ(Bytes(moved), "xxx");
    holder.SetString("again", CHARSET_US_ASCII, DATATYPE_STRING);
    EXPECT_EQ(Bytes(holder), "again");
}

// A text written in place holds exactly what SetString with its length
// holds - bytes, length, charset, type, the zero unit after it for UTF-16
// readers, no conversion of the old text - whatever the value held before:
// NULL, a shorter or a longer text, a conversion cached, a text too large to
// be kept for reuse, and again and again in one holder. The payload stays.
TEST(Variant, ATextWrittenInPlaceHoldsWhatSetStringHolds) {
    const std::string large(100000, 'L');
    const char* befores[] = {nullptr, "", "ab", "a text longer than the one written", large.c_str()};
    const char* texts[] = {"", "7", "-12", "2024-01-31 23:59:59", "-922337203685477.580800"};
    for (const char* before : befores) {
        for (const char* text : texts) {
            const int length = static_cast<int>(std::strlen(text));
            // The room offered is the exact length, one byte more, or 32; the longest text here is
            // 23 bytes.
            for (int most : {length, length + 1, 32}) {
                CTLVariant written(before, CHARSET_UTF8, DATATYPE_STRING);
                CTLVariant stored(before, CHARSET_UTF8, DATATYPE_STRING);
                // The payload is set first so the checks can show that SetWritten leaves it alone.
                written.SetBinary(kPayload, 3);
                Wide(written); // a conversion of the old text is cached
                ASSERT_TRUE(written.SetWritten(most, CHARSET_US_ASCII, DATATYPE_NUMERIC, [&](char* room) {
                    std::memcpy(room, text, static_cast<size_t>(length));
                    return room + length;
                }));
                stored.SetString(text, length, CHARSET_US_ASCII, DATATYPE_NUMERIC);
                SCOPED_TRACE(std::string(before ? before : "<NULL>").substr(0, 40) + " <- '" + text + "'");
                EXPECT_EQ(Bytes(written), Bytes(stored));
                EXPECT_EQ(written.GetCharset(), CHARSET_US_ASCII);
                EXPECT_EQ(written.GetType(), DATATYPE_NUMERIC);
                EXPECT_EQ(Wide(written), text) << "no conversion of the old text is left";
                // A UTF-16 reader must stop at (length + 1) / 2 units. For "-12", 3 bytes plus the
                // zero byte make 2 units.
                EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(written.GetBytes())).size(),
                          static_cast<size_t>((length + 1) / 2))
                    << "ended by a whole zero unit";
                EXPECT_EQ(written.GetBytes()[length], 0);
                int payload = 0;
                EXPECT_NE(written.GetBinary(payload), nullptr);
                EXPECT_EQ(payload, 3);
            }
        }
    }

    // One holder written many times over, alternating with the other
    // setters and lengths: each text reads back whole and ended.
    CTLVariant holder;
    for (int i = 0; i < 60; ++i) {
        // Lengths cycle through 30 and 0 to 6. For example, i = 7 writes an empty text.
        const std::string text(static_cast<size_t>(i % 3 == 0 ? 30 : i % 7), static_cast<char>('a' + i % 26));
        // i = 1, 5, 9 and so on first put a UTF-16 text in between, so the written text follows a
        // value of another charset.
        if (i % 4 == 1) {
            holder.SetText(u"some UTF-16 text in between", DATATYPE_STRING);
        }
        holder.SetWritten(static_cast<int>(text.size()), CHARSET_US_ASCII, DATATYPE_STRING, [&](char* room) {
            std::memcpy(room, text.data(), text.size());
            return room + text.size();
        });
        ASSERT_EQ(Bytes(holder), text) << i;
        ASSERT_EQ(Wide(holder), text) << i;
        ASSERT_STREQ(reinterpret_cast<const char*>(holder.GetBytes()), text.c_str()) << i;
    }
}

TEST(Variant, ComparisonsConvertTheRightSideOnly) {
    // b is taken in a's charset, so the left value's type decides.
    CTLVariant utf16(u"A", 2);
    CTLVariant ascii("A", 7, 1);
    // The right value is converted to the left value's charset, so the UTF-16 "A" of type 2 equals
    // the ASCII "A".
    EXPECT_TRUE(utf16.IsEqual(ascii));
    // With type 1 on the left, raw bytes are compared: one byte against two.
    EXPECT_FALSE(ascii.IsEqual(utf16)) << "type 1 compares raw bytes";
}

TEST(Variant, CopyDropsThePayloadAssignmentAndMoveKeepIt) {
    CTLVariant source(u"text", 2);
    source.SetBinary(kPayload, 3);
    int length = 0;

    // The copy constructor keeps text, charset and type but no payload.
    CTLVariant copied(source);
    EXPECT_EQ(copied.GetBinary(length), nullptr);
    EXPECT_EQ(Wide(copied), "text");
    EXPECT_EQ(copied.GetCharset(), CHARSET_UTF16);
    EXPECT_EQ(copied.GetType(), 2);

    CTLVariant assigned;
    assigned = source;
    ASSERT_NE(assigned.GetBinary(length), nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(assigned.GetBinary(length), kPayload, 3), 0);
    EXPECT_TRUE(assigned == source);

    CTLVariant& self = assigned;
    // Self-assignment through a reference must keep both the text and the payload.
    assigned = self;
    EXPECT_EQ(Wide(assigned), "text");
    EXPECT_NE(assigned.GetBinary(length), nullptr);

    CTLVariant moved(std::move(assigned));
    EXPECT_NE(moved.GetBinary(length), nullptr);
    EXPECT_EQ(Wide(moved), "text");

    std::vector<CTLVariant> values;
    // Twenty pushes force several reallocations. Each element gets its payload after it is placed,
    // so the loop below checks that relocation keeps payloads.
    for (int i = 0; i < 20; ++i) { // growth moves the elements
        values.emplace_back(source);
        values.back().SetBinary(kPayload, 3);
    }
    for (const CTLVariant& v : values)
        EXPECT_NE(v.GetBinary(length), nullptr);

    // Move assignment onto a value that already holds text takes over the text and the payload.
    CTLVariant target(u"old", 2);
    target = std::move(moved);
    ASSERT_NE(target.GetBinary(length), nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(Wide(target), "text");

    // Text setters leave the payload alone; SetBinary(nullptr) removes it.
    target.SetInt(1, 3);
    EXPECT_NE(target.GetBinary(length), nullptr);
    target.SetBinary(nullptr, 0);
    EXPECT_EQ(target.GetBinary(length), nullptr);
}

TEST(Variant, SerializeRoundTrip) {
    struct Case {
        const char* why;
        CTLVariant value;
        const char* dump;
    };
    std::vector<Case> cases;
    // The ISO-8859-2 text is written out as UTF-16, as the expected dump shows.
    cases.push_back({"a string in another charset travels as UTF-16",
                     CTLVariant("caf\xe9", CHARSET_ISO_8859_2, 2),
                     "[Session]\n  IsNULL=0\n  Type=2\n  Value=café\n"});
    cases.push_back({"a number", CTLVariant(1.5, 3), "[Session]\n  IsNULL=0\n  Type=3\n  Value=1.500000\n"});
    {
        CTLVariant nullValue;
        nullValue.SetType(5);
        cases.push_back({"NULL writes no Value", std::move(nullValue), "[Session]\n  IsNULL=1\n  Type=5\n"});
    }
    for (Case& c : cases) {
        MemorySerializer s;
        c.value.Serialize(&s);
        EXPECT_EQ(s.Dump().ToUtf8(), c.dump) << c.why;
        // Starts as "junk" of type 1, so anything UnSerialize failed to overwrite would show.
        CTLVariant back(u"junk", 1);
        back.UnSerialize(&s);
        EXPECT_EQ(back.IsNull(), c.value.IsNull()) << c.why;
        EXPECT_EQ(back.GetType(), c.value.GetType()) << c.why;
        // A value read back is tagged UTF-16, and a NULL one US-ASCII, whatever charset was
        // serialized.
        EXPECT_EQ(back.GetCharset(), c.value.IsNull() ? CHARSET_US_ASCII : CHARSET_UTF16) << c.why;
        EXPECT_EQ(Wide(back), Wide(c.value)) << c.why;
        MemorySerializer again;
        // Serializing the value read back must give the first dump again.
        back.Serialize(&again);
        EXPECT_EQ(again.Dump().ToUtf8(), c.dump) << c.why;
    }
}

TEST(Variant, UnSerializeReadsTypeZeroAndMissingKeys) {
    struct Case {
        const char* why;
        const char16_t* isNull; // nullptr: key absent
        const char16_t* type;
        const char16_t* value;
        bool expectNull;
        int expectType;
        const char* expectText;
    };
    const Case cases[] = {
        {"type 0 is NULL whatever else is stored", u"0", u"0", u"x", true, -1, "<NULL>"},
        {"IsNULL keeps the stored type", u"1", u"2", u"x", true, 2, "<NULL>"},
        {"missing Value gives an empty text", u"0", u"2", nullptr, false, 2, ""},
        {"missing keys: not NULL, type -1", nullptr, nullptr, u"v", false, -1, "v"},
    };
    for (const Case& c : cases) {
        MemorySerializer s;
        // A key is written only when its case gives text, so missing keys can be tested.
        if (c.isNull) s.WriteString(u"IsNULL", c.isNull, 0);
        if (c.type) s.WriteString(u"Type", c.type, 0);
        if (c.value) s.WriteString(u"Value", c.value, 0);
        // Starts as 42 of type 3, so any leftover state would fail the checks. Type 0 becomes NULL
        // with type -1, and with no keys at all the value is not NULL and its type is -1.
        CTLVariant v(42, 3);
        v.UnSerialize(&s);
        EXPECT_EQ(v.IsNull(), c.expectNull) << c.why;
        EXPECT_EQ(v.GetType(), c.expectType) << c.why;
        EXPECT_EQ(Wide(v), c.expectText) << c.why;
    }
}
