// AdoVariant: the value type of the facade - what a recordset field, a
// column property or a command parameter holds, typed like an OLE variant.
//
// Relies on: Database.h (Value, Column, Currency, Decimal, DateTime).
// Guarantees: the mapping from stored column values is fixed and total:
//   Yes/No -> Bool (true is -1)      Byte -> UI1       Integer -> I2
//   Long -> I4                       BigInt -> I8      Single -> R4
//   Double -> R8                     Currency -> Currency (scaled by 10^4)
//   Decimal -> Decimal (exact)       Date/Time -> Date (OLE days)
//   Text, Memo, Hyperlink -> BStr    GUID -> BStr "{XXXXXXXX-...}"
//   Binary, OLE Object -> ByteArray
//   Extended date/time -> BStr "YYYY-MM-DD HH:MM:SS[.fffffff]"
//   attachment and multi-value columns -> Null (their contents live in hidden
//   tables that this facade does not read yet)
//   NULL -> Null.
// A Variant is a plain value; copy it freely.
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet::ado {

// Numbers are those of the OLE variant types.
enum class VarType : std::uint16_t {
    Empty = 0,
    Null = 1,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    Currency = 6,
    Date = 7,
    BStr = 8,
    Bool = 11,
    Decimal = 14,
    UI1 = 17,
    I8 = 20,
    ByteArray = 0x2011,
};

class Variant {
public:
    Variant() = default; // Empty
    static Variant null();
    static Variant fromBool(bool b);
    static Variant fromInt(VarType type, std::int64_t v); // I2, I4, I8, UI1
    static Variant fromDouble(VarType type, double v);    // R4, R8, Date (OLE days)
    static Variant fromCurrency(std::int64_t scaled);
    static Variant fromDecimal(const Decimal& d);
    static Variant fromText(std::u16string s);
    static Variant fromBytes(std::vector<std::uint8_t> b);
    // A stored value of the given column, mapped as listed above.
    static Variant fromValue(const Value& v, const Column& column);

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null || type_ == VarType::Empty; }

    // Bool gives -1 / 0; numbers their value truncated toward zero (beyond
    // the 64-bit range saturated, NaN 0); others 0.
    std::int64_t asInt() const;
    double asDouble() const; // numbers, currency, decimal, Bool (-1/0), Date (OLE days)
    const std::u16string& text() const { return text_; } // BStr
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::int64_t currencyScaled() const { return int_; }
    const Decimal& decimal() const { return decimal_; }
    // Readable text of any value: numbers with "." as the decimal point,
    // dates "YYYY-MM-DD HH:MM:SS", Bool "-1"/"0", bytes as hex, Null empty.
    std::string toString() const;

    bool operator==(const Variant& other) const;

private:
    VarType type_ = VarType::Empty;
    std::int64_t int_ = 0;
    double double_ = 0;
    std::u16string text_;
    std::vector<std::uint8_t> bytes_;
    Decimal decimal_;
};

} // namespace jet::ado
