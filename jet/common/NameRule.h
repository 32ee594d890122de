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

#include <string_view>

namespace jet {

inline bool sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return textEquals(fromUtf8(a), fromUtf8(b), TextOrder::General);
}

} // namespace jet
