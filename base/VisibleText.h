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
// Relies on: base/Utf8.h. Guarantees: a pure function, safe
// from any thread; the result holds no control character but the LFs kept.
#pragma once

#include "Utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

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
