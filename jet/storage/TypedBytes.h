// The one decoder of typed bytes: the value of a fixed-size column type
// (integers, Currency, Single, Double, Date/Time, GUID) from the bytes that
// store it, for row values and property values alike.
// Relies on: ByteView, the vocabulary. Guarantees: never reads outside `b`.
// Inline: it runs for every fixed-size value of every row read.
#pragma once

#include "common/ColumnType.h"
#include "common/Value.h"
#include "storage/ByteView.h"

#include <algorithm>
#include <cstddef>

namespace jet {

// True for the types readFixedValue decodes.
inline bool isFixedValueType(ColumnType type) {
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::GUID:
        return true;
    default:
        return false;
    }
}

// The value stored in the first bytes of `b`. The integer types (Byte,
// Integer, Long, BigInt) are read at `width` bytes - 1 unsigned, 2, 4 or 8
// signed - since properties store some wider than their type; the other
// types at their own size (columnTypeFacts). The caller makes sure `b` holds
// that many bytes (CorruptData otherwise).
inline Value readFixedValue(ColumnType type, ByteView b, std::size_t width) {
    Value v;
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
        if (width == 1)
            v.data = static_cast<std::int64_t>(b.u8(0));
        else if (width == 2)
            v.data = static_cast<std::int64_t>(b.i16(0));
        else if (width == 4)
            v.data = static_cast<std::int64_t>(b.i32(0));
        else
            v.data = b.i64(0);
        break;
    case ColumnType::Currency:
        v.data = Currency{b.i64(0)};
        break;
    case ColumnType::Single:
        v.data = b.f32(0);
        break;
    case ColumnType::Double:
        v.data = b.f64(0);
        break;
    case ColumnType::DateTime:
        v.data = DateTime{b.f64(0)};
        break;
    case ColumnType::GUID: {
        Guid g;
        b.need(0, 16);
        std::copy_n(b.data(), 16, g.bytes.begin());
        v.data = g;
        break;
    }
    default:
        break;
    }
    return v;
}

} // namespace jet
