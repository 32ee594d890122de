// A whole-database walk over bytes, for fuzzing and for the engine's tests of
// damaged files: opens the bytes as a database held in memory and walks
// everything the engine can decode - catalog, every table definition, every
// row of every table, every index (its leaves in order, each entry's row
// read back), relationships, queries and properties.
// Relies on: jet/Database.h. Guarantees: throws the first jet::Error met on
// bad input (after trying the rest); bounded work per byte of input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

void parseBytes(const std::uint8_t* data, std::size_t size);

} // namespace jet
