// The one decoder of typed bytes: the value of a fixed-size column type
// (integers, Currency, Single, Double, Date/Time, GUID) from the bytes that
// store it, for row values and property values alike.
// Relies on: ByteView, the vocabulary. Guarantees: never reads outside `b`.
#pragma once

#include "common/ColumnType.h"
#include "common/Value.h"
#include "storage/ByteView.h"

#include <cstddef>

namespace jet {

// True for the types readFixedValue decodes.
bool isFixedValueType(ColumnType type);

// The value stored in the first bytes of `b`. The integer types (Byte,
// Integer, Long, BigInt) are read at `width` bytes - 1 unsigned, 2, 4 or 8
// signed - since properties store some wider than their type; the other
// types at their own size (columnTypeFacts). The caller makes sure `b` holds
// that many bytes (CorruptData otherwise).
Value readFixedValue(ColumnType type, ByteView b, std::size_t width);

} // namespace jet
