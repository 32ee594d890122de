// Typed bytes to values (see TypedBytes.h).
// Relies on: ByteView.
#include "storage/TypedBytes.h"

#include <algorithm>

namespace jet {

bool isFixedValueType(ColumnType type) {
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

Value readFixedValue(ColumnType type, ByteView b, std::size_t width) {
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
