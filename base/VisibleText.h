// The one form in which a text that may hold names from outside (tables,
// fields, files, sessions) reaches a terminal or a log: every control
// character shown visibly, so that a name holding ESC or BEL can neither
// drive the terminal nor hide or rewrite what is shown.
//
// Shown as "\xNN" (two upper-case hex digits): the C0 controls U+0000 to
// U+001F (TAB, CR and LF included; LF kept as it is only when asked for) and
// DEL U+007F; every byte that is not part of well-formed UTF-8 (a terminal
// may take a lone 0x9B as an 8-bit control sequence introducer). Shown as
// "\uNNNN": the C1 controls U+0080 to U+009F. Everything else, the backslash
// included, stays as it is: a "\x1B" already in a name reads the same as an
// ESC made visible (the text cannot act, which is the point; it is not a
// reversible encoding).
//
// Relies on: the standard library only. Guarantees: a pure function, safe
// from any thread; the result holds no control character but the LFs kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The length of the well-formed UTF-8 sequence at `at` (2 to 4), or 0.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

inline std::string visibleText(std::string_view text, bool keepLineFeeds = false) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && !(keepLineFeeds && c == '\n')) || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
            ++i;
            continue;
        }
        const auto second = static_cast<std::uint8_t>(text[i + 1]);
        if (c == 0xC2 && second <= 0x9F) {
            out += "\\u00";
            out += hex[second >> 4];
            out += hex[second & 0x0F];
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace base
