// The engine's one rule for names of tables, columns, indexes, properties and
// saved queries: two names are the same when Access's General text order
// finds no difference between them - letter case never matters (for every
// letter the order knows, not only ASCII), accents and punctuation do. Names
// are resolved with this rule once, where a statement or lookup is bound to
// its table; later work uses positions, not names.
// Relies on: TextCollation. Pure functions; safe from any thread.
#pragma once

#include "common/TextCollation.h"
#include "common/Value.h"

#include <string>
#include <string_view>

namespace jet {

namespace detail {
// Letters, digits, blanks and underscores: the order tells these apart by
// their case-folded ASCII value alone, so such names compare without the
// collation (NameRuleTest checks the two ways agree).
inline bool plainName(std::string_view s) {
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
              c == '_'))
            return false;
    return true;
}
inline char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace detail

inline bool sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (detail::plainName(a) && detail::plainName(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (detail::foldAscii(a[i]) != detail::foldAscii(b[i])) return false;
        return true;
    }
    return textEquals(fromUtf8(a), fromUtf8(b), TextOrder::General);
}

// A name as the engine's messages show it: between single quotes.
inline std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

} // namespace jet
