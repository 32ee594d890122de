// The one UTF-8 decoder and the one UTF-8 encoder of the system.
//
// Decoding. Well-formed UTF-8 is RFC 3629's:
// no overlong form, no encoded surrogate, nothing above U+10FFFF, no lead
// byte without all its continuation bytes. Every other byte is ill-formed
// on its own, one at a time, so that what follows it is read afresh.
//
// Two ways to meet an ill-formed byte, on the one decoder:
//  - strict (isUtf8): the whole text is refused. Used where a text that is
//    not UTF-8 means a damaged or foreign file: the scheduler's task files
//    and task names, dialog templates.
//  - lenient (decodeUtf8 giving kNotUtf8 for the byte): the caller drops
//    it or shows a replacement for it (U+FFFD, or one terminal column), and
//    goes on. Used by the platform's string (CString::FromUtf8), the model's
//    charset conversions, the Access engine's names and SQL texts, terminal
//    widths (tools/transfer) and texts made visible (VisibleText.h).
//
// Encoding, from UTF-16. A surrogate pair is one character (four bytes); a
// lone surrogate (a high unit not followed by a low one, or a low unit not
// after a high one) has no UTF-8 form, and what it becomes is the caller's
// stated choice (LoneSurrogate):
//  - Question, one "?": the platform's string (CString::ToUtf8) and the
//    model's charset conversions (Charset::ConvertUTF16ToUTF8), whose texts
//    go on to files, ODBC and the session store, where "?" is what every
//    other unmappable character becomes too.
//  - Replacement, U+FFFD: the Access engine's texts (jet::toUtf8,
//    jet::appendUtf8: names, SQL texts, text exports), as its UTF-8 reading
//    shows an ill-formed byte.
//
// The surrogate tests are here once too: a unit's kind, a lone unit in a
// text (strict isUtf16: session names; isLoneSurrogateAt: texts a server
// may not keep exactly), and a cut that does not end on a high unit
// (messages cut to a size, sample texts).
//
// Relies on: the standard library only. Guarantees: pure functions, safe
// from any thread; nothing is read past the text's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// What decodeUtf8 gives for an ill-formed byte.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The length of the well-formed sequence at `at` (1 for ASCII, 2 to 4), or
// 0 where the byte there is ill-formed.
constexpr std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (length > text.size() - at) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// The code point at `at` (which is below text.size()), moving `at` past
// it; kNotUtf8 for an ill-formed byte, moving `at` past that byte alone.
constexpr char32_t decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
        ++at;
        return kNotUtf8;
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
    at += length;
    return code;
}

// Strict: true when the whole text is well-formed UTF-8.
constexpr bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Writes a code point (at most U+10FFFF, no surrogate) as UTF-16 at `out`,
// which has room for two units; returns the end of what it wrote.
constexpr char16_t* encodeUtf16(char32_t code, char16_t* out) {
    if (code < 0x10000) {
        *out++ = static_cast<char16_t>(code);
        return out;
    }
    code -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    return out;
}

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-16.
inline void appendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    char16_t units[2];
    out.append(units, encodeUtf16(code, units));
}

// Lenient, to UTF-16: each ill-formed byte gives `replacement`, or nothing
// when that is 0.
inline std::u16string utf8ToUtf16(std::string_view text, char16_t replacement) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = decodeUtf8(text, at);
        if (code != kNotUtf8)
            appendUtf16(out, code);
        else if (replacement != 0)
            out += replacement;
    }
    return out;
}

// What a lone surrogate becomes (the code point written in its place).
enum class LoneSurrogate : char32_t {
    Question = U'?',
    Replacement = U'\uFFFD',
};

constexpr bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Whether text[at] (which is below text.size()) is a lone surrogate: a high
// unit not followed by a low one, or a low unit not after a high one.
constexpr bool isLoneSurrogateAt(std::u16string_view text, std::size_t at) {
    const char32_t unit = text[at];
    if (isHighSurrogate(unit)) return at + 1 >= text.size() || !isLowSurrogate(text[at + 1]);
    if (isLowSurrogate(unit)) return at == 0 || !isHighSurrogate(text[at - 1]);
    return false;
}

// Strict: true when the text holds no lone surrogate.
constexpr bool isUtf16(std::u16string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (isLoneSurrogateAt(text, at)) return false;
    return true;
}

// Where to cut a text of at least `length` units so that it does not end on
// a high surrogate, the first half of a character cut in two: `length`, or
// one unit less when the unit before the cut is a high surrogate (a lone
// one too).
constexpr std::size_t utf16CutLength(std::u16string_view text, std::size_t length) {
    return length > 0 && isHighSurrogate(text[length - 1]) ? length - 1 : length;
}

// The character at text[at] (which is below text.size()), moving `at` past
// it: both units of a surrogate pair, a lone surrogate as `lone`.
constexpr char32_t decodeUtf16(std::u16string_view text, std::size_t& at, LoneSurrogate lone) {
    const char32_t unit = text[at++];
    if (!isSurrogate(unit)) return unit;
    if (isHighSurrogate(unit) && at < text.size() && isLowSurrogate(text[at]))
        return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
    return static_cast<char32_t>(lone);
}

// The length of a code point's UTF-8 form (1 to 4).
constexpr std::size_t utf8Length(char32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes a code point (at most U+10FFFF, no surrogate) as UTF-8 at `out`,
// which has room for utf8Length(code) bytes; returns the end of what it
// wrote.
constexpr char* encodeUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// UTF-16 to UTF-8, each lone surrogate written as `lone`.
inline std::string utf16ToUtf8(std::u16string_view text, LoneSurrogate lone) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = decodeUtf16(text, at, lone);
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        char bytes[4];
        out.append(bytes, encodeUtf8(code, bytes));
    }
    return out;
}

} // namespace base
