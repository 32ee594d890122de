// Charset: the character sets of field values and the conversions between them.
//
// A value's text is UTF-8 (id 1), UTF-16 (id 1000) or one of twenty-five
// single-byte sets (ids 2 to 26); any other id is read as ISO-8859-1. Each
// conversion reads a zero-terminated text and returns a new zero-terminated
// buffer owned by the caller; a null text gives a null buffer. Conversions
// never fail: a character the target set lacks becomes "?", and bytes that
// are not valid UTF-8 produce nothing.
//
// Relies on: the byte-to-Unicode tables in CharsetTables.cpp (generated once
// by tools/gen_charsets.py and committed; nothing consults iconv at run time)
// and base/Utf8.h, the one UTF-8 decoder and encoder.
//
// Guarantees: every function may be called from any number of threads at once.
// The maps returned by GetCharsetMap and GetReverseMap are immutable and live
// for the whole process; each reverse map is built once, on first use.
//
// UTF-16 text travels in native byte order. Where a buffer is typed as bytes
// (ConvertCharset), UTF-16 input is read and output written as consecutive
// char16_t units, and UTF-16 output ends with one zero char16_t (two zero bytes).
#pragma once

#include <cstddef>
#include <memory>

// The character set of a value's text.
enum CharsetIds : int {
    CHARSET_UTF8 = 1,
    CHARSET_ISO_8859_1 = 2, // the default
    CHARSET_ISO_8859_2 = 3,
    CHARSET_ISO_8859_9 = 4,
    CHARSET_ISO_8859_13 = 5,
    CHARSET_ARMSCII_8 = 6,
    CHARSET_US_ASCII = 7, // texts of numbers and dates
    CHARSET_WINDOWS_1250 = 8,
    CHARSET_WINDOWS_1251 = 9,
    CHARSET_WINDOWS_1256 = 10,
    CHARSET_WINDOWS_1257 = 11,
    CHARSET_CP850 = 12,
    CHARSET_CP852 = 13,
    CHARSET_CP866 = 14,
    CHARSET_DEC_MCS = 15,
    CHARSET_GEOSTD8 = 16,
    CHARSET_ISO_8859_7 = 17,
    CHARSET_ISO_8859_8 = 18,
    CHARSET_HP_ROMAN8 = 19,
    CHARSET_KAMENICKY = 20,
    CHARSET_KOI8_R = 21,
    CHARSET_KOI8_U = 22,
    CHARSET_MAC_CENTRAL_EUROPE = 23,
    CHARSET_MAC_ROMAN = 24,
    CHARSET_SWE7 = 25,
    CHARSET_TIS_620 = 26,
    CHARSET_UTF16 = 1000,
};

class Charset {
public:
    Charset() = delete;

    // 256 code points, one per byte; 0 marks an unmapped byte (byte 0x00
    // itself maps to U+0000). Ids 3 to 26 give their own map, every other id
    // (2 included) the ISO-8859-1 map.
    static const char16_t* GetCharsetMap(int id);

    // 65,536 bytes indexed by a UTF-16 code unit: the byte of id's map for that
    // code point, or 0x3F ("?") where the map has none. Where two bytes map to
    // the same code point the higher byte is kept.
    static const unsigned char* GetReverseMap(int id);

    // Converts text from one id to another. 8-bit input is read up to its
    // first zero byte, UTF-16 input (from == 1000) up to its first zero
    // char16_t. Equal ids give a plain copy of the text.
    static std::unique_ptr<char[]> ConvertCharset(const char* text, int from, int to);

    // The seven directions ConvertCharset dispatches to. "SingleByte" is any
    // id other than 1 and 1000.
    static std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const char* text);
    static std::unique_ptr<char[]> ConvertUTF8ToSingleByte(const char* text, int to);
    static std::unique_ptr<char[]> ConvertUTF16ToUTF8(const char16_t* text);
    static std::unique_ptr<char[]> ConvertUTF16ToSingleByte(const char16_t* text, int to);
    static std::unique_ptr<char[]> ConvertSingleByteToUTF8(const char* text, int from);
    // Id 2 is decoded with the system's ANSI code page (windows-1252), not
    // with the ISO-8859-1 map; see Charset.cpp for its undefined bytes.
    static std::unique_ptr<char16_t[]> ConvertSingleByteToUTF16(const char* text, int from);
    static std::unique_ptr<char[]> ConvertSingleByteToSingleByte(const char* text, int from, int to);

    // Length in bytes, without the terminator, of a zero-terminated text in
    // charset (two bytes a character for UTF-16). A null text has length 0.
    static std::size_t TextLength(const char* text, int charset);
};
