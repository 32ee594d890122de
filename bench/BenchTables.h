// What the benches that make their own tables share: a column of a table to
// create, and the hash that spreads their generated values. Header-only; the
// engine's structure types (StructureCreate.h).
// Guarantees: the same arguments give the same column and the same hash.
#pragma once

#include "StructureCreate.h"

#include <cstdint>
#include <string>

namespace bench {

// A hash of n (the generated rows' values and keys arrive in no order).
inline std::uint32_t mix(std::uint64_t n) {
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
}

// A column of `type` named `name`; `size` in bytes for Text.
inline jet::ColumnSpec column(const std::string& name, jet::ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

} // namespace bench
