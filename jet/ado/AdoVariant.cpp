// AdoVariant: construction, mapping from stored values and text forms.
//
// Relies on: AdoVariant.h, Database.h value types.
// Guarantees: see the header.
#include "ado/AdoVariant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace jet::ado {
namespace {

// Truncates toward zero; values beyond the 64-bit range saturate (a cast
// would be undefined there), NaN gives 0.
std::int64_t truncated(long double x) {
    // NaN is tested first because every comparison with NaN is false, so it would otherwise reach
    // the cast, which is undefined for NaN.
    if (std::isnan(x)) return 0;
    // 9223372036854775808 is 2^63, exact in a long double, and the first value past the int64
    // maximum. At the low end, -2^63 is the minimum itself, so saturating there still gives the
    // exact value.
    if (x >= 9223372036854775808.0L) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

} // namespace

Variant Variant::null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::fromBool(bool b) {
    Variant v;
    v.type_ = VarType::Bool;
    // True is stored as -1, as in an OLE variant's boolean, so asInt, asDouble and toString report
    // -1 for true.
    v.int_ = b ? -1 : 0;
    return v;
}

Variant Variant::fromInt(VarType type, std::int64_t x) {
    Variant v;
    v.type_ = type;
    v.int_ = x;
    return v;
}

Variant Variant::fromDouble(VarType type, double x) {
    Variant v;
    v.type_ = type;
    v.double_ = x;
    return v;
}

Variant Variant::fromCurrency(std::int64_t scaled) {
    Variant v;
    v.type_ = VarType::Currency;
    v.int_ = scaled;
    return v;
}

Variant Variant::fromDecimal(const Decimal& d) {
    Variant v;
    v.type_ = VarType::Decimal;
    v.decimal_ = d;
    return v;
}

Variant Variant::fromText(std::u16string s) {
    Variant v;
    v.type_ = VarType::BStr;
    v.text_ = std::move(s);
    return v;
}

Variant Variant::fromBytes(std::vector<std::uint8_t> b) {
    Variant v;
    v.type_ = VarType::ByteArray;
    v.bytes_ = std::move(b);
    return v;
}

Variant Variant::fromValue(const Value& value, const Column& column) {
    return std::visit(
        [&](const auto& x) -> Variant {
            using T = std::decay_t<decltype(x)>;
            // A missing value (monostate) and a ComplexRef both become Null rather than any typed
            // value.
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, ComplexRef>) {
                return null();
            } else if constexpr (std::is_same_v<T, bool>) {
                return fromBool(x);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // One int64 alternative carries every integer width, so the column type picks the
                // tag. Long and any type not listed fall to I4; for example, 70000 in a Long
                // column gives I4 70000.
                switch (column.type()) {
                case ColumnType::Byte:
                    return fromInt(VarType::UI1, x);
                case ColumnType::Integer:
                    return fromInt(VarType::I2, x);
                case ColumnType::BigInt:
                    return fromInt(VarType::I8, x);
                case ColumnType::Boolean:
                    // A Boolean column stored as an integer turns any nonzero value into true
                    // (-1).
                    return fromBool(x != 0);
                default:
                    return fromInt(VarType::I4, x);
                }
            } else if constexpr (std::is_same_v<T, float>) {
                return fromDouble(VarType::R4, x);
            } else if constexpr (std::is_same_v<T, double>) {
                return fromDouble(VarType::R8, x);
            } else if constexpr (std::is_same_v<T, Currency>) {
                return fromCurrency(x.scaled);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                return fromDecimal(x);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                // The days are kept unchanged under the Date tag, so asDouble returns them as they
                // are stored.
                return fromDouble(VarType::Date, x.days);
            } else if constexpr (std::is_same_v<T, DateTimeExtended>) {
                // Extended dates and GUIDs become text: their UTF-8 toString form is converted to
                // UTF-16.
                return fromText(fromUtf8(x.toString()));
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return fromText(x);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return fromBytes(x);
            } else if constexpr (std::is_same_v<T, Guid>) {
                return fromText(fromUtf8(x.toString()));
            } else {
                return null();
            }
        },
        value.data);
}

std::int64_t Variant::asInt() const {
    switch (type_) {
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
    case VarType::UI1:
    case VarType::Bool:
        return int_;
    case VarType::R4:
    case VarType::R8:
    case VarType::Date:
        // Truncated toward zero and saturated: -2.7 gives -2, and NaN gives 0.
        return truncated(double_);
    case VarType::Currency:
        // Currency holds the value times 10^4, and integer division truncates toward zero: 123456
        // gives 12, and -15000 gives -1.
        return int_ / 10000;
    case VarType::Decimal:
        // The decimal goes through its text form parsed as a long double; text that strtold cannot
        // parse gives 0.
        return truncated(std::strtold(decimal_.toString().c_str(), nullptr));
    default:
        // BStr, ByteArray, Empty and Null give 0.
        return 0;
    }
}

double Variant::asDouble() const {
    switch (type_) {
    case VarType::R4:
    case VarType::R8:
    case VarType::Date:
        return double_;
    case VarType::Currency:
        // The scaled value divided by 10^4: 123456 gives 12.3456.
        return static_cast<double>(int_) / 10000.0;
    case VarType::Decimal:
        return std::strtod(decimal_.toString().c_str(), nullptr);
    default:
        // Integer tags and Bool go through asInt, so true gives -1.0; text and bytes give 0.
        return static_cast<double>(asInt());
    }
}

std::string Variant::toString() const {
    char buf[64];
    switch (type_) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
    case VarType::UI1:
    case VarType::Bool:
        return std::to_string(int_);
    case VarType::R4:
    case VarType::R8: {
        // 7 significant digits for R4 and 15 for R8, and %g drops trailing zeros. For example,
        // 0.1f held as a double prints "0.1" instead of its full binary expansion.
        const int digits = type_ == VarType::R4 ? 7 : 15;
        std::snprintf(buf, sizeof buf, "%.*g", digits, double_);
        return buf;
    }
    case VarType::Currency: {
        // A Currency is rebuilt from the scaled value so that its own formatter produces the text.
        Currency c;
        c.scaled = int_;
        return c.toString();
    }
    case VarType::Decimal:
        return decimal_.toString();
    case VarType::Date: {
        DateTime d;
        d.days = double_;
        return d.toString();
    }
    case VarType::BStr:
        return toUtf8(text_);
    case VarType::ByteArray: {
        // Two uppercase hex digits per byte, high nibble first: {0x0A, 0xFF} gives "0AFF".
        static const char* hex = "0123456789ABCDEF";
        std::string r;
        for (auto b : bytes_) {
            r += hex[b >> 4];
            r += hex[b & 15];
        }
        return r;
    }
    }
    // Reached only when type_ holds a value outside the enumerators handled above.
    return {};
}

bool Variant::operator==(const Variant& o) const {
    // Different tags are never equal, even for the same number: I4 5 differs from I2 5.
    if (type_ != o.type_) return false;
    switch (type_) {
    case VarType::R4:
    case VarType::R8:
    case VarType::Date:
        // Plain double comparison: a NaN is unequal to itself, and 0.0 equals -0.0.
        return double_ == o.double_;
    case VarType::BStr:
        return text_ == o.text_;
    case VarType::ByteArray:
        return bytes_ == o.bytes_;
    case VarType::Decimal:
        // Decimals are compared by their text form, so two of them are equal exactly when toString
        // gives the same text.
        return decimal_.toString() == o.decimal_.toString();
    default:
        // Integer tags, Bool and Currency compare int_. Two Empty or two Null variants are equal
        // because int_ keeps its default of 0 in both.
        return int_ == o.int_;
    }
}

} // namespace jet::ado
