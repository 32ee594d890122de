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
#include <variant>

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

namespace detail {
// Stores `x` into `v`: a plain store when `v` already holds a T (as a row
// buffer does from one row to the next), else a change of alternative.
template <class T> inline void storeValue(Value& v, T x) {
    if (T* held = std::get_if<T>(&v.data))
        *held = x;
    else
        v.data.template emplace<T>(x);
}
} // namespace detail

// Decodes into `v` the value stored in the first bytes of `b`. The integer
// types (Byte, Integer, Long, BigInt) are read at `width` bytes - 1
// unsigned, 2, 4 or 8 signed - since properties store some wider than their
// type; the other types at their own size (columnTypeFacts). The caller makes
// sure `b` holds that many bytes (CorruptData otherwise). `v` is left as it
// was for a type that is not fixed-size.
inline void readFixedValueInto(Value& v, ColumnType type, ByteView b, std::size_t width) {
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
        if (width == 1)
            detail::storeValue<std::int64_t>(v, b.u8(0));
        else if (width == 2)
            detail::storeValue<std::int64_t>(v, b.i16(0));
        else if (width == 4)
            detail::storeValue<std::int64_t>(v, b.i32(0));
        else
            detail::storeValue<std::int64_t>(v, b.i64(0));
        break;
    case ColumnType::Currency:
        detail::storeValue(v, Currency{b.i64(0)});
        break;
    case ColumnType::Single:
        detail::storeValue(v, b.f32(0));
        break;
    case ColumnType::Double:
        detail::storeValue(v, b.f64(0));
        break;
    case ColumnType::DateTime:
        detail::storeValue(v, DateTime{b.f64(0)});
        break;
    case ColumnType::GUID: {
        Guid g;
        b.need(0, 16);
        std::copy_n(b.data(), 16, g.bytes.begin());
        detail::storeValue(v, g);
        break;
    }
    default:
        break;
    }
}

// The value readFixedValueInto decodes, as a new Value (NULL for a type that
// is not fixed-size).
inline Value readFixedValue(ColumnType type, ByteView b, std::size_t width) {
    Value v;
    readFixedValueInto(v, type, b, width);
    return v;
}

} // namespace jet
