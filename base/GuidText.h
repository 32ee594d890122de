// The one GUID text form of the system, read and written:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, written in upper
// case. Bytes are in the order the text shows them (a stored GUID keeps its
// first three groups little-endian; its owner reorders).
//
// Relies on: the standard library only. Guarantees: pure functions, safe from
// any thread; a text is either read whole or refused (nullopt).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using GuidBytes = std::array<std::uint8_t, 16>;

inline std::string formatGuid(const GuidBytes& b) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(38);
    s += '{';
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 0x0F];
    }
    s += '}';
    return s;
}

// Strict: exactly the braced 38-character form, hex digits in either case.
// Not strict: 32 hex digits; braces, dashes and blanks anywhere are passed over.
inline std::optional<GuidBytes> parseGuid(std::string_view text, bool strict) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (strict && (text.size() != 38 || text.front() != '{' || text.back() != '}')) return std::nullopt;
    GuidBytes out{};
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (strict) {
            const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            if (i == 0 || i == 37) continue;
            if (dash) {
                if (c != '-') return std::nullopt;
                continue;
            }
        } else if (c == '{' || c == '}' || c == '-' || c == ' ' || (c >= '\t' && c <= '\r')) {
            continue;
        }
        const int v = hexValue(c);
        if (v < 0 || digits >= 32) return std::nullopt;
        out[digits / 2] = static_cast<std::uint8_t>(digits % 2 == 0 ? v << 4 : out[digits / 2] | v);
        ++digits;
    }
    if (digits != 32) return std::nullopt;
    return out;
}

} // namespace base
