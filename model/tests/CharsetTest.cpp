// Tests of Charset: the byte maps of every single-byte set (through the
// conversions that use them), every conversion direction, bad UTF-8,
// surrogates, unmappable characters, the ANSI decoding of id 2, and the same
// results from sixteen threads as from one.
#include "Charset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two hex digits and a space per byte; buf holds those three characters plus the terminator.
// Comparing hex forms makes a failure print readable bytes.
std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Four hex digits and a space per UTF-16 unit, plus the terminator, fit in six chars.
std::string Hex(const std::u16string& units) {
    std::string out;
    char buf[6];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

// A null result turns into the text "<null>", so it fails the comparison visibly instead of being
// dereferenced.
std::string Str(const std::unique_ptr<char[]>& p) {
    return p ? std::string(p.get()) : std::string("<null>");
}
std::u16string Str(const std::unique_ptr<char16_t[]>& p) {
    return p ? std::u16string(p.get()) : u"<null>";
}

// UTF-8 of one code point below U+10000, written out independently of the code under test.
std::string Utf8OfCodePoint(char32_t cp) {
    // For example cp 0x00E9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 |
    // (0xE9 & 0x3F) = 0xA9.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// UTF-16 text handed over as bytes, the way a value stores it.
std::string AsBytes(const std::u16string& s) {
    // Includes the terminating zero unit: (size + 1) * 2 bytes, in the host's own byte order.
    std::string out(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2);
    return out;
}

// Reads two bytes at a time with memcpy, so the buffer need not be aligned for char16_t. It
// expects a non-null buffer that ends in a whole zero unit.
std::u16string FromBytes(const std::unique_ptr<char[]>& p) {
    std::u16string out;
    for (std::size_t i = 0;; i += 2) {
        char16_t u;
        std::memcpy(&u, p.get() + i, 2);
        if (u == 0) return out;
        out += u;
    }
}

// What the conversions write for a character or byte they cannot map.
const char16_t kQ = u'?';

// cp 0 marks an unmapped byte; why names the case in failure traces.
struct MapCase {
    int id;
    unsigned char byte;
    char16_t cp; // 0: unmapped, reads as "?"
    const char* why;
};

// A few telling bytes of every set: the system's own deviations from the
// published tables, the bytes where those tables differ from their neighbours,
// and the edges of the byte-by-byte definitions.
const MapCase kMapCases[] = {
    {2, 0xE9, 0x00E9, "ISO-8859-1 e acute"},
    {2, 0x80, 0x0080, "ISO-8859-1 0x80 is a C1 control, not the euro sign"},
    {3, 0xA1, 0x0104, "ISO-8859-2 A ogonek"},
    {3, 0xFF, 0x02D9, "ISO-8859-2 dot above"},
    {3, 0x85, 0x0085, "ISO-8859 sets keep the C1 controls"},
    {4, 0xD0, 0x011E, "ISO-8859-9 G breve"},
    {4, 0xFD, 0x0131, "ISO-8859-9 dotless i"},
    {5, 0xA1, 0x201D, "ISO-8859-13 right double quote"},
    {5, 0xFF, 0x2019, "ISO-8859-13 right single quote"},
    {6, 0x41, 0x0041, "ARMSCII-8 ASCII half"},
    {6, 0xA0, 0x00A0, "ARMSCII-8 0xA0 as ISO-8859-1"},
    {6, 0xA1, 0x2741, "ARMSCII-8 0xA1 as defined"},
    {6, 0xA2, 0x00A7, "ARMSCII-8 section sign"},
    {6, 0xB1, 0x055E, "ARMSCII-8 last punctuation"},
    {6, 0xB2, 0x0531, "ARMSCII-8 first capital"},
    {6, 0xB3, 0x0561, "ARMSCII-8 first small letter"},
    {6, 0xFC, 0x0556, "ARMSCII-8 last capital (k = 37)"},
    {6, 0xFD, 0x0586, "ARMSCII-8 last small letter (k = 37)"},
    {6, 0xFE, 0x2019, "ARMSCII-8 apostrophe"},
    {7, 0x41, 0x0041, "US-ASCII letter"},
    {7, 0x7E, 0x007E, "US-ASCII tilde, the last mapped byte"},
    {7, 0x7F, 0, "US-ASCII 0x7F is unmapped"},
    {7, 0xE9, 0, "US-ASCII high half is unmapped"},
    {8, 0x80, 0x20AC, "windows-1250 euro"},
    {8, 0x8A, 0x0160, "windows-1250 S caron"},
    {8, 0x81, 0, "windows-1250 undefined byte"},
    {9, 0x88, 0, "windows-1251 0x88 unmapped, although the published table has the euro"},
    {9, 0x80, 0x0402, "windows-1251 Dje"},
    {9, 0xC0, 0x0410, "windows-1251 capital A"},
    {9, 0x98, 0, "windows-1251 undefined byte"},
    {10, 0x8A, 0, "windows-1256 0x8A unmapped"},
    {10, 0xAA, 0, "windows-1256 0xAA unmapped"},
    {10, 0xC0, 0, "windows-1256 0xC0 unmapped"},
    {10, 0xFF, 0, "windows-1256 0xFF unmapped"},
    {10, 0x81, 0x067E, "windows-1256 peh"},
    {10, 0xC1, 0x0621, "windows-1256 hamza"},
    {11, 0xA1, 0, "windows-1257 undefined byte"},
    {11, 0xC0, 0x0104, "windows-1257 A ogonek"},
    {11, 0xFF, 0x02D9, "windows-1257 dot above"},
    {12, 0x82, 0x00E9, "cp850 e acute"},
    {12, 0xD5, 0x0131, "cp850 dotless i"},
    {12, 0x1A, 0x001A, "IBM code pages keep the C0 controls"},
    {12, 0x7F, 0x007F, "IBM code pages keep DEL"},
    {13, 0xA5, 0x0105, "cp852 a ogonek"},
    {13, 0x7F, 0x007F, "cp852 DEL"},
    {14, 0x80, 0x0410, "cp866 capital A"},
    {14, 0xFC, 0x207F, "cp866 0xFC superscript n, not the numero sign"},
    {14, 0xFD, 0x00B2, "cp866 0xFD superscript two, not the currency sign"},
    {15, 0xE9, 0x00E9, "DEC MCS as ISO-8859-1"},
    {15, 0xA4, 0, "DEC MCS 0xA4 unmapped"},
    {15, 0xA8, 0x00A4, "DEC MCS currency sign"},
    {15, 0xD7, 0x0152, "DEC MCS OE"},
    {15, 0xDD, 0x0178, "DEC MCS Y diaeresis"},
    {15, 0xF7, 0x0153, "DEC MCS oe"},
    {15, 0xFD, 0x00FF, "DEC MCS y diaeresis"},
    {15, 0xFF, 0, "DEC MCS 0xFF unmapped"},
    {16, 0x80, 0x20AC, "GEOSTD8 euro as windows-1252"},
    {16, 0x81, 0, "GEOSTD8 0x81 unmapped"},
    {16, 0x82, 0x201A, "GEOSTD8 0x82 as windows-1252"},
    {16, 0x9F, 0, "GEOSTD8 0x9F unmapped, although windows-1252 has Y diaeresis"},
    {16, 0xBF, 0x00BF, "GEOSTD8 last windows-1252 byte"},
    {16, 0xC0, 0x10D0, "GEOSTD8 first Georgian letter"},
    {16, 0xC7, 0x10F1, "GEOSTD8 0xC7"},
    {16, 0xC8, 0x10D7, "GEOSTD8 0xC8 resumes the alphabet"},
    {16, 0xE4, 0x10F0, "GEOSTD8 0xE4"},
    {16, 0xE5, 0x10F5, "GEOSTD8 0xE5"},
    {16, 0xE6, 0, "GEOSTD8 0xE6 unmapped"},
    {16, 0xFD, 0x2116, "GEOSTD8 numero sign"},
    {16, 0xFE, 0, "GEOSTD8 0xFE unmapped"},
    {17, 0xA1, 0x02BD, "ISO-8859-7 0xA1 reversed comma"},
    {17, 0xA2, 0x02BC, "ISO-8859-7 0xA2 apostrophe"},
    {17, 0xA4, 0, "ISO-8859-7 0xA4 unmapped, not the euro"},
    {17, 0xA5, 0, "ISO-8859-7 0xA5 unmapped"},
    {17, 0xAA, 0, "ISO-8859-7 0xAA unmapped"},
    {17, 0xAE, 0, "ISO-8859-7 undefined byte"},
    {17, 0xC1, 0x0391, "ISO-8859-7 Alpha"},
    {18, 0xAF, 0x203E, "ISO-8859-8 0xAF overline, not macron"},
    {18, 0xFD, 0, "ISO-8859-8 0xFD unmapped"},
    {18, 0xFE, 0, "ISO-8859-8 0xFE unmapped"},
    {18, 0xE0, 0x05D0, "ISO-8859-8 alef"},
    {19, 0xA1, 0x00C0, "HP Roman-8 A grave"},
    {19, 0xFE, 0x00B1, "HP Roman-8 plus-minus"},
    {19, 0xFF, 0, "HP Roman-8 undefined byte"},
    {20, 0x80, 0x010C, "Kamenicky C caron"},
    {20, 0x81, 0x00FC, "Kamenicky keeps cp437's u diaeresis"},
    {20, 0x8B, 0x00CD, "Kamenicky I acute"},
    {20, 0xAB, 0x0154, "Kamenicky R acute, the last change"},
    {20, 0xAC, 0x00BC, "Kamenicky keeps cp437's one quarter"},
    {20, 0x7F, 0x007F, "Kamenicky DEL"},
    {20, 0x01, 0x0001, "Kamenicky control characters"},
    {21, 0xC1, 0x0430, "KOI8-R small a"},
    {21, 0xA4, 0x2553, "KOI8-R box drawing"},
    {22, 0xA4, 0x2553, "KOI8-U reads as KOI8-R, not Ukrainian ie"},
    {22, 0xC1, 0x0430, "KOI8-U small a"},
    {23, 0x80, 0x00C4, "Mac Central European A diaeresis"},
    {23, 0x81, 0x0100, "Mac Central European A macron"},
    {24, 0xDB, 0x20AC, "Mac OS Roman euro"},
    {24, 0xC6, 0x2206, "Mac OS Roman increment"},
    {24, 0xF0, 0xF8FF, "Mac OS Roman Apple logo"},
    {24, 0x80, 0x00C4, "Mac OS Roman A diaeresis"},
    {25, 0x40, 0x00C9, "SWE7 E acute"},
    {25, 0x5B, 0x00C4, "SWE7 A diaeresis"},
    {25, 0x7E, 0x00FC, "SWE7 u diaeresis"},
    {25, 0x41, 0x0041, "SWE7 ASCII letter"},
    {25, 0x7F, 0, "SWE7 0x7F unmapped"},
    {25, 0xC4, 0, "SWE7 high half unmapped"},
    {26, 0xA1, 0x0E01, "TIS-620 ko kai"},
    {26, 0x7F, 0, "TIS-620 0x7F unmapped"},
    {26, 0x80, 0, "TIS-620 0x80 unmapped"},
    {26, 0x9F, 0, "TIS-620 0x9F unmapped"},
    {26, 0xA0, 0, "TIS-620 undefined byte"},
    {0, 0x80, 0x0080, "id 0 reads as ISO-8859-1"},
    {27, 0xE9, 0x00E9, "id 27 reads as ISO-8859-1"},
    {999, 0x9F, 0x009F, "id 999 reads as ISO-8859-1"},
};

// Each byte through every direction that uses its set's map.
TEST(CharsetTest, MapsOfEverySingleByteSet) {
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.why);
        // A single byte followed by the terminator, because the 8-bit input ends at its first zero
        // byte.
        const char in[] = {static_cast<char>(c.byte), 0};
        // An unmapped byte is expected to read as the replacement character.
        const char16_t cp = c.cp ? c.cp : kQ;

        EXPECT_EQ(Str(Charset::ConvertSingleByteToUTF8(in, c.id)), Utf8OfCodePoint(cp));
        EXPECT_EQ(Str(Charset::ConvertCharset(in, c.id, CHARSET_UTF8)), Utf8OfCodePoint(cp));
        // Id 2 is left out here because its UTF-16 decoding uses the ANSI code page, tested
        // separately below.
        if (c.id != CHARSET_ISO_8859_1) { // id 2 decodes to UTF-16 with the ANSI code page
            EXPECT_EQ(Str(Charset::ConvertSingleByteToUTF16(in, c.id)), std::u16string(1, cp));
            EXPECT_EQ(FromBytes(Charset::ConvertCharset(in, c.id, CHARSET_UTF16)), std::u16string(1, cp));
        }
        // The raw map is expected to hold 0 exactly where the case says unmapped.
        EXPECT_EQ(Charset::GetCharsetMap(c.id)[c.byte], c.cp);
        // Only mapped bytes are written back; an unmapped one has no character to return to.
        if (c.cp) {
            const std::u16string wide(1, c.cp);
            const std::string back(1, static_cast<char>(c.byte));
            EXPECT_EQ(Str(Charset::ConvertUTF16ToSingleByte(wide.c_str(), c.id)), back);
            EXPECT_EQ(Str(Charset::ConvertUTF8ToSingleByte(Utf8OfCodePoint(c.cp).c_str(), c.id)), back);
        }
    }
}

// Every mapped byte of every set comes back from UTF-16 as itself, except where
// a higher byte of the same set maps to the same character and wins.
TEST(CharsetTest, EveryMappedByteRoundTrips) {
    // Ids 2 to 26 are the single-byte sets. Byte 0 is skipped because it would end the input.
    for (int id = 2; id <= 26; ++id) {
        const char16_t* map = Charset::GetCharsetMap(id);
        for (int b = 1; b < 256; ++b) {
            if (map[b] == 0) continue;
            // Takes the highest byte that maps to the same character. The ARMSCII-8 left
            // parenthesis below is expected at 0xA5, the high-half byte, not at its ASCII
            // position.
            int expected = b;
            for (int higher = b + 1; higher < 256; ++higher)
                if (map[higher] == map[b]) expected = higher;
            const std::u16string wide(1, map[b]);
            const auto out = Charset::ConvertUTF16ToSingleByte(wide.c_str(), id);
            // Only the first output byte matters, since the input is one character.
            EXPECT_EQ(static_cast<unsigned char>(out[0]), expected) << "id " << id << " byte " << b;
        }
    }
}

// ARMSCII-8 repeats some ASCII punctuation in its high half; the higher byte wins.
TEST(CharsetTest, HigherByteWinsForSharedCodePoints) {
    const struct {
        char16_t cp;
        unsigned char byte;
        const char* why;
    } cases[] = {
        {u'(', 0xA5, "left parenthesis"},
        {u')', 0xA4, "right parenthesis"},
        {u'.', 0xA9, "full stop"},
        {u',', 0xAB, "comma"},
        {u'-', 0xAC, "hyphen"},
        {u'\'', 0xFF, "apostrophe"},
        {u'A', 0x41, "unique code point keeps its byte"},
    };
    // Each character is checked on its own, so a wrong winner names the character in the message.
    for (const auto& c : cases) {
        const std::u16string wide(1, c.cp);
        EXPECT_EQ(Str(Charset::ConvertUTF16ToSingleByte(wide.c_str(), CHARSET_ARMSCII_8)),
                  std::string(1, static_cast<char>(c.byte)))
            << c.why;
    }
}

// Id 2 to UTF-16 uses the ANSI code page, windows-1252; its five undefined
// bytes give the C1 controls of the same value.
TEST(CharsetTest, AnsiCodePageDecodesId2ToUtf16) {
    const struct {
        unsigned char byte;
        char16_t cp;
        const char* why;
    } cases[] = {
        {0xE9, 0x00E9, "e acute as in ISO-8859-1"},
        {0x80, 0x20AC, "euro sign, not U+0080"},
        {0x9F, 0x0178, "Y diaeresis"},
        {0x82, 0x201A, "low single quote"},
        {0x81, 0x0081, "undefined byte 0x81 gives U+0081"},
        {0x8D, 0x008D, "undefined byte 0x8D gives U+008D"},
        {0x8F, 0x008F, "undefined byte 0x8F gives U+008F"},
        {0x90, 0x0090, "undefined byte 0x90 gives U+0090"},
        {0x9D, 0x009D, "undefined byte 0x9D gives U+009D"},
    };
    // Both the direct call and ConvertCharset are checked, so the two paths cannot drift apart for
    // id 2.
    for (const auto& c : cases) {
        const char in[] = {static_cast<char>(c.byte), 0};
        EXPECT_EQ(Str(Charset::ConvertSingleByteToUTF16(in, CHARSET_ISO_8859_1)), std::u16string(1, c.cp))
            << c.why;
        EXPECT_EQ(FromBytes(Charset::ConvertCharset(in, CHARSET_ISO_8859_1, CHARSET_UTF16)),
                  std::u16string(1, c.cp))
            << c.why;
    }
    // The other directions of id 2 keep ISO-8859-1.
    EXPECT_EQ(Str(Charset::ConvertCharset("\xE9", 2, CHARSET_UTF8)), "\xC3\xA9");
    // Through UTF-8, byte 0x80 stays the C1 control U+0080 rather than the euro sign.
    EXPECT_EQ(Str(Charset::ConvertCharset("\x80", 2, CHARSET_UTF8)), "\xC2\x80");
    // Writing id 2 has no euro, so it gives "?", while U+0080 goes back to byte 0x80.
    EXPECT_EQ(Str(Charset::ConvertUTF16ToSingleByte(u"\u20AC\u0080", 2)), "?\x80");
}

TEST(CharsetTest, Utf16ToUtf8) {
    const struct {
        std::u16string in;
        std::string out;
        const char* why;
    } cases[] = {
        {u"A", "A", "ASCII"},
        {u"\u007F", "\x7F", "last one-byte character"},
        {u"\u0080", "\xC2\x80", "first two-byte character"},
        {u"\u07FF", "\xDF\xBF", "last two-byte character"},
        {u"\u0800", "\xE0\xA0\x80", "first three-byte character"},
        {u"\uFFFF", "\xEF\xBF\xBF", "last BMP character"},
        {u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b",
         "surrogate pair gives four bytes"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "highest code point"},
        {std::u16string(1, 0xD800) + u"A", "?A", "lone high surrogate"},
        {std::u16string(1, 0xDC00), "?", "lone low surrogate"},
        {u"x" + std::u16string(1, 0xD83D), "x?", "high surrogate at the end"},
        {std::u16string{0xDE00, 0xD83D}, "??", "pair in the wrong order"},
        {u"", "", "empty text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str(Charset::ConvertUTF16ToUTF8(c.in.c_str())), c.out) << c.why;
        // AsBytes hands ConvertCharset the same text as raw bytes with its terminator, the way a
        // stored value holds it.
        EXPECT_EQ(Str(Charset::ConvertCharset(AsBytes(c.in).data(), CHARSET_UTF16, CHARSET_UTF8)), c.out)
            << c.why;
    }
}

// UTF-8 decoding, to UTF-16 and to a single-byte set (ISO-8859-1): bad bytes,
// and lead bytes without the continuation bytes they ask for, produce nothing.
TEST(CharsetTest, Utf8Decoding) {
    const struct {
        std::string in;
        std::u16string utf16;
        std::string latin1;
        const char* why;
    } cases[] = {
        {"A\xC3\xA9"
         "B",
         u"A\u00E9B",
         "A\xE9"
         "B",
         "two-byte sequence"},
        {"\xE2\x82\xAC", u"\u20AC", "?", "three-byte sequence; no euro in ISO-8859-1"},
        {"\xE4\xB8\xAD", u"\u4E2D", "?", "CJK character"},
        {"A\x80"
         "B",
         u"AB", "AB", "stray continuation byte is dropped"},
        {"A\xBF\xBF"
         "B",
         u"AB", "AB", "several stray continuation bytes"},
        {"A\xC3", u"A", "A", "two-byte lead at the end"},
        {"\xC3"
         "A",
         u"A", "A", "two-byte lead before ASCII: the ASCII survives"},
        {"A\xE2\x82", u"A", "A", "three-byte sequence cut at the end"},
        {"\xE2\x82"
         "A",
         u"A", "A", "three-byte sequence cut by ASCII"},
        {"\xE2"
         "AB",
         u"AB", "AB", "three-byte lead before two ASCII bytes"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "?", "four-byte sequence: a pair, or one ?"},
        {"a\xF0\x9F\x98\x80"
         "b",
         u"a\U0001F600b", "a?b", "four-byte sequence consumed whole"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", "?", "highest code point"},
        {"\xF0\x9F\x98", u"", "", "four-byte sequence cut at the end"},
        {"\xF0\x9F\x98"
         "A",
         u"A", "A", "four-byte sequence cut by ASCII"},
        {"\xF8\x88\x80\x80\x80"
         "A",
         u"A", "A", "five-byte form is not UTF-8"},
        {"\xFE\xFF"
         "A",
         u"A", "A", "0xFE and 0xFF are never UTF-8"},
        {"\xC0\xAF"
         "A",
         u"A", "A", "overlong slash"},
        {"\xC0\x80"
         "A",
         u"A", "A", "overlong NUL must not cut the text"},
        {"\xE0\x80\xAF", u"", "", "overlong three-byte form"},
        {"\xF0\x80\x80\xAF", u"", "", "overlong four-byte form"},
        {"\xED\xA0\x80"
         "A",
         u"A", "A", "encoded surrogate"},
        {"\xF4\x90\x80\x80"
         "A",
         u"A", "A", "above U+10FFFF"},
        {"", u"", "", "empty text"},
    };
    // SCOPED_TRACE tags all four checks with the case. Hex turns any stray byte into readable
    // output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Hex(Str(Charset::ConvertUTF8ToUTF16(c.in.c_str()))), Hex(c.utf16));
        // FromBytes is needed because ConvertCharset returns the UTF-16 result as a char buffer.
        EXPECT_EQ(Hex(FromBytes(Charset::ConvertCharset(c.in.c_str(), CHARSET_UTF8, CHARSET_UTF16))),
                  Hex(c.utf16));
        EXPECT_EQ(Hex(Str(Charset::ConvertUTF8ToSingleByte(c.in.c_str(), CHARSET_ISO_8859_1))),
                  Hex(c.latin1));
        EXPECT_EQ(Hex(Str(Charset::ConvertCharset(c.in.c_str(), CHARSET_UTF8, CHARSET_ISO_8859_1))),
                  Hex(c.latin1));
    }
}

// Past 20,000,000 units the UTF-8 buffer is sized by a counting pass; an
// undercount there would write past the buffer.
TEST(CharsetTest, Utf16ToUtf8PastTheCountingThreshold) {
    // One unit of each UTF-8 width (1, 2, 3 and 4 bytes) plus a lone low surrogate, so the
    // counting pass must size every kind. That is 6 UTF-16 units giving 11 UTF-8 bytes.
    const std::u16string unit = u"A\u00E9\u20AC\U0001F600" + std::u16string(1, 0xDC00);
    const std::string unitUtf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80?";
    // 20,000,000 / 6 + 1 = 3,333,334 repeats, which gives 20,000,004 units, just past the
    // threshold.
    const std::size_t repeats = 20'000'000 / unit.size() + 1;
    std::u16string text;
    // Reserving keeps the build of the inputs from reallocating tens of megabytes repeatedly.
    text.reserve(repeats * unit.size());
    std::string expected;
    expected.reserve(repeats * unitUtf8.size());
    for (std::size_t i = 0; i < repeats; ++i) {
        text += unit;
        expected += unitUtf8;
    }
    // Stops the test if the input fails to cross the threshold, since the check would then prove
    // nothing.
    ASSERT_GT(text.size(), 20'000'000u);
    const auto out = Charset::ConvertUTF16ToUTF8(text.c_str());
    // EXPECT_TRUE on == avoids printing two strings of about 36.7 million bytes when they differ.
    EXPECT_TRUE(Str(out) == expected);
}

TEST(CharsetTest, Utf16ToSingleByte) {
    const struct {
        std::u16string in;
        int to;
        std::string out;
        const char* why;
    } cases[] = {
        {u"a\u4E2Db", CHARSET_US_ASCII, "a?b", "character the set lacks"},
        {u"\u00E9", CHARSET_US_ASCII, "?", "no accented letters in US-ASCII"},
        {u"\u007F", CHARSET_US_ASCII, "?", "DEL is unmapped in US-ASCII"},
        {u"a\U0001F600b", CHARSET_ISO_8859_1, "a?b", "surrogate pair gives one ?"},
        {std::u16string(1, 0xD800) + u"A", CHARSET_ISO_8859_1, "?A", "lone surrogate"},
        {u"\u20AC", CHARSET_WINDOWS_1250, "\x80", "euro in windows-1250"},
        {u"\u20AC", CHARSET_WINDOWS_1251, "?", "no euro in this windows-1251"},
        {u"\u00E9", CHARSET_CP850, "\x82", "e acute in cp850"},
        {u"\u0416\u0436", CHARSET_KOI8_R, "\xF6\xD6", "Cyrillic in KOI8-R"},
        {u"\u0416\u0436", CHARSET_KOI8_U, "\xF6\xD6", "KOI8-U gives the KOI8-R bytes"},
        {u"\u0404", CHARSET_KOI8_U, "?", "Ukrainian IE is not in KOI8-R"},
        {u"\u10D0\u10F5", CHARSET_GEOSTD8, "\xC0\xE5", "Georgian letters"},
        {u"\u00C9\u00FC", CHARSET_SWE7, "\x40\x7E", "SWE7 letters"},
        {u"@~", CHARSET_SWE7, "??", "SWE7 gave those bytes to letters"},
        {u"2010-05-01 12:00:00", CHARSET_US_ASCII, "2010-05-01 12:00:00", "a date text"},
    };
    // Each case is checked both through the direct call and through ConvertCharset on the raw
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Str(Charset::ConvertUTF16ToSingleByte(c.in.c_str(), c.to))), Hex(c.out)) << c.why;
        EXPECT_EQ(Hex(Str(Charset::ConvertCharset(AsBytes(c.in).data(), CHARSET_UTF16, c.to))), Hex(c.out))
            << c.why;
    }
}

TEST(CharsetTest, SingleByteToSingleByte) {
    const struct {
        std::string in;
        int from;
        int to;
        std::string out;
        const char* why;
    } cases[] = {
        {"\xE9", CHARSET_ISO_8859_1, CHARSET_CP850, "\x82", "e acute"},
        {"\x80", CHARSET_ISO_8859_1, CHARSET_WINDOWS_1250, "?",
         "id 2 keeps ISO-8859-1 here, not the ANSI euro"},
        {"\x80", CHARSET_KAMENICKY, CHARSET_ISO_8859_2, "\xC8", "C caron"},
        {"\xC1\xF6", CHARSET_KOI8_R, CHARSET_WINDOWS_1251, "\xE0\xC6", "Cyrillic"},
        {"A\x7F"
         "B",
         CHARSET_US_ASCII, CHARSET_ISO_8859_1, "A?B", "unmapped source byte gives ?"},
        {"\xE9", CHARSET_ISO_8859_1, CHARSET_US_ASCII, "?", "target lacks the character"},
        {"\xDB", CHARSET_MAC_ROMAN, CHARSET_WINDOWS_1250, "\x80", "euro"},
        {"\x41\x40", CHARSET_SWE7, CHARSET_ISO_8859_1, "A\xC9", "SWE7 E acute"},
        {"\xE9", 999, CHARSET_CP850, "\x82", "unknown id reads as ISO-8859-1"},
        {"\xE9", CHARSET_ISO_8859_1, 999, "\xE9", "unknown id writes as ISO-8859-1"},
    };
    for (const auto& c : cases) {
        // Both the direct call and ConvertCharset must agree, including for the unknown id 999 on
        // either side.
        EXPECT_EQ(Hex(Str(Charset::ConvertSingleByteToSingleByte(c.in.c_str(), c.from, c.to))), Hex(c.out))
            << c.why;
        EXPECT_EQ(Hex(Str(Charset::ConvertCharset(c.in.c_str(), c.from, c.to))), Hex(c.out)) << c.why;
    }
}

TEST(CharsetTest, ConvertCharsetBuffers) {
    // A null text gives a null buffer in every direction.
    for (int from : {1, 2, 7, 1000})
        for (int to : {1, 2, 7, 1000})
            EXPECT_EQ(Charset::ConvertCharset(nullptr, from, to), nullptr);
    // Each single-purpose converter also returns null on a null input.
    EXPECT_EQ(Charset::ConvertUTF8ToUTF16(nullptr), nullptr);
    EXPECT_EQ(Charset::ConvertUTF16ToUTF8(nullptr), nullptr);
    EXPECT_EQ(Charset::ConvertSingleByteToUTF16(nullptr, 2), nullptr);

    // 8-bit input ends at its first zero byte, UTF-16 input at its first zero unit.
    const char cut[] = "AB\0CD";
    // The zero byte inside cut ends the input, so "CD" never reaches the output.
    EXPECT_EQ(Str(Charset::ConvertCharset(cut, CHARSET_ISO_8859_1, CHARSET_UTF8)), "AB");
    EXPECT_EQ(FromBytes(Charset::ConvertCharset(cut, CHARSET_US_ASCII, CHARSET_UTF16)), u"AB");

    // UTF-16 output ends with a whole zero unit.
    const auto wide = Charset::ConvertCharset("A", CHARSET_US_ASCII, CHARSET_UTF16);
    // One unit for 'A' and then a whole zero unit: four bytes in all, in host byte order.
    const char expected[] = {'A', 0, 0, 0};
    EXPECT_EQ(std::memcmp(wide.get(), expected, 4), 0);

    // UTF-16 handed over at an odd address is still read unit by unit.
    std::string shifted = "x" + AsBytes(u"\u00E9\u20AC");
    EXPECT_EQ(Str(Charset::ConvertCharset(shifted.data() + 1, CHARSET_UTF16, CHARSET_UTF8)),
              "\xC3\xA9\xE2\x82\xAC");

    // Equal ids copy the text exactly, unmapped bytes included.
    EXPECT_EQ(Str(Charset::ConvertCharset("A\x7F\xFF", CHARSET_US_ASCII, CHARSET_US_ASCII)), "A\x7F\xFF");
    EXPECT_EQ(Str(Charset::ConvertCharset("\xC3", CHARSET_UTF8, CHARSET_UTF8)), "\xC3");
    EXPECT_EQ(FromBytes(Charset::ConvertCharset(AsBytes(u"\u4E2D").data(), CHARSET_UTF16, CHARSET_UTF16)),
              u"\u4E2D");

    // TextLength counts bytes without the terminator: three UTF-16 units give 6.
    EXPECT_EQ(Charset::TextLength(AsBytes(u"ab\u4E2D").data(), CHARSET_UTF16), 6u);
    EXPECT_EQ(Charset::TextLength("abc", CHARSET_UTF8), 3u);
    EXPECT_EQ(Charset::TextLength(nullptr, CHARSET_ISO_8859_1), 0u);
}

TEST(CharsetTest, ReverseMapsAreSharedAndStable) {
    // KOI8-U writes exactly as KOI8-R for every UTF-16 unit.
    EXPECT_EQ(
        std::memcmp(Charset::GetReverseMap(CHARSET_KOI8_U), Charset::GetReverseMap(CHARSET_KOI8_R), 0x10000),
        0);
    // Converting into more sets than any small cache would hold and then back
    // into the first gives the same bytes.
    const std::u16string text = u"Ab\u00E9\u0416\u20AC\u10D0\u0E01";
    // Id 3 is converted first, then into every later set, then into id 3 again. This shows its
    // reverse map is kept or rebuilt the same way.
    const std::string first = Str(Charset::ConvertUTF16ToSingleByte(text.c_str(), 3));
    for (int id = 4; id <= 26; ++id)
        Charset::ConvertUTF16ToSingleByte(text.c_str(), id);
    EXPECT_EQ(Str(Charset::ConvertUTF16ToSingleByte(text.c_str(), 3)), first);
    // The same pointer on two calls shows the reverse map is built once and shared.
    EXPECT_EQ(Charset::GetReverseMap(3), Charset::GetReverseMap(3));
    // An unknown id shares the ISO-8859-1 reverse map instead of getting one of its own.
    EXPECT_EQ(Charset::GetReverseMap(999), Charset::GetReverseMap(CHARSET_ISO_8859_1));
}

// Every direction between every pair of ids, over inputs holding every byte
// and a spread of characters.
std::vector<std::string> ConvertEverything(int rotation) {
    // Every byte but 0, which would end the input early.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    std::u16string wide;
    for (char16_t u = 1; u < 0x600; ++u)
        wide += u;
    // Adds characters from several of the tested sets, a pair for a character above U+FFFF, and a
    // lone high surrogate at the end.
    wide += u"\u10D0\u0E01\u20AC\u2116\u4E2D\U0001F600";
    wide += static_cast<char16_t>(0xD800);
    const std::string wideBytes = AsBytes(wide);
    // A valid two-byte sequence and a byte never found in UTF-8 are appended, so the decoders also
    // meet bad input.
    const std::string utf8 = Str(Charset::ConvertUTF16ToUTF8(wide.c_str())) + "\xC3\x80\xFF";

    // UTF-8, UTF-16, the unknown id 27 and ids 2 to 26 make 28 ids, so 784 conversions per call.
    std::vector<int> ids = {CHARSET_UTF8, CHARSET_UTF16, 27};
    for (int id = 2; id <= 26; ++id)
        ids.push_back(id);
    const std::size_t n = ids.size();

    // Results sit at [target][source] whatever the order of the walk. Each
    // thread walks the targets in a different order, so that different reverse
    // maps are first asked for by different threads at once.
    std::vector<std::string> results(n * n);
    for (std::size_t step = 0; step < n; ++step) {
        // The rotation shifts which target each thread starts with; with rotation 0 the walk is in
        // plain order.
        const std::size_t toIndex = (step + rotation) % n;
        for (std::size_t fromIndex = 0; fromIndex < n; ++fromIndex) {
            const int from = ids[fromIndex], to = ids[toIndex];
            const char* in = from == CHARSET_UTF8    ? utf8.c_str()
                             : from == CHARSET_UTF16 ? wideBytes.data()
                                                     : bytes.c_str();
            const auto out = Charset::ConvertCharset(in, from, to);
            // Each result is measured with TextLength in its target encoding, so the whole output
            // is stored and compared, terminator excluded.
            results[toIndex * n + fromIndex].assign(out.get(), Charset::TextLength(out.get(), to));
        }
    }
    return results;
}

TEST(CharsetTest, SixteenThreadsGiveTheBytesOfOne) {
    constexpr int kThreads = 16;
    std::vector<std::vector<std::string>> perThread(kThreads);
    // The latch holds every thread until all 16 have arrived, so they start converting together.
    std::latch start(kThreads);
    {
        // The jthreads join when this block closes, so perThread is complete before it is read
        // below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                perThread[t] = ConvertEverything(t);
            });
    }
    // The single-thread baseline runs after the threads have finished; results sit at fixed
    // indices, so walk order does not change them.
    const std::vector<std::string> single = ConvertEverything(0);
    for (int t = 0; t < kThreads; ++t) {
        // ASSERT stops at the first mismatch, reporting which thread and which conversion differ.
        ASSERT_EQ(perThread[t].size(), single.size());
        for (std::size_t i = 0; i < single.size(); ++i)
            ASSERT_EQ(perThread[t][i], single[i]) << "thread " << t << " conversion " << i;
    }
}

} // namespace
