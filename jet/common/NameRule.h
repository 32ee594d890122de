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

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
// The order leaves a text's trailing blanks out ("Notes " is "Notes"): a
// plain name is compared without them.
inline std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}
// Two plain names alike as the general order has them: ASCII case folded,
// trailing blanks left out.
inline bool samePlainName(std::string_view a, std::string_view b) {
    a = withoutTrailingBlanks(a);
    b = withoutTrailingBlanks(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}
} // namespace detail

inline bool sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (detail::plainName(a) && detail::plainName(b)) return detail::samePlainName(a, b);
    return textEquals(fromUtf8(a), fromUtf8(b), TextOrder::General);
}

// Names held for lookups among many (a table's columns, the blocks of its
// property blob): finds the held name that is the same as another (sameName)
// without comparing it with every one. Plain names are found by a hash of
// their case-folded text; a name that is not plain is compared by sameName
// with each held name, and a plain one asked for with each held name that
// is not plain, so every answer is sameName's.
class NameIndex {
public:
    NameIndex() = default;
    // Moves keep the held names where they are; a copy would not.
    NameIndex(NameIndex&&) = default;
    NameIndex& operator=(NameIndex&&) = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // The position given with the held name that is the same as `name`.
    std::optional<std::size_t> find(std::string_view name) const {
        const bool plain = detail::plainName(name);
        if (plain) {
            const auto found = plain_.find(name);
            if (found != plain_.end()) return found->second;
        }
        if (plain && others_ == 0) return std::nullopt;
        for (const Held& h : held_)
            if ((!plain || !h.plain) && sameName(h.name, name)) return h.position;
        return std::nullopt;
    }
    // Holds `name` at `position`, unless a name the same is held already:
    // the position of the one held, which stays.
    std::size_t add(std::string_view name, std::size_t position) {
        if (const auto held = find(name)) return *held;
        const bool plain = detail::plainName(name);
        const Held& h = held_.emplace_back(Held{std::string(name), position, plain});
        if (plain)
            plain_.emplace(h.name, position);
        else
            ++others_;
        return position;
    }

private:
    struct Held {
        std::string name;
        std::size_t position;
        bool plain;
    };
    // Case-folded hash and equality of plain names, trailing blanks left out.
    struct FoldedHash {
        std::size_t operator()(std::string_view s) const {
            s = detail::withoutTrailingBlanks(s);
            std::size_t h = 14695981039346656037ull;
            for (char c : s)
                h = (h ^ static_cast<unsigned char>(detail::foldAscii(c))) * 1099511628211ull;
            return h;
        }
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const { return detail::samePlainName(a, b); }
    };
    std::deque<Held> held_; // a deque: the map's keys point into its names
    std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> plain_;
    std::size_t others_ = 0; // held names that are not plain
};

// A name as the engine's messages show it: between single quotes.
inline std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

} // namespace jet
