// The table of facts per column type (see ColumnType.h).
// Relies on: the standard library only. Guarantees: constant data; safe from
// any thread.
#include "common/ColumnType.h"

#include <cstdio>

namespace jet {
namespace {

// DataTypeEnum codes a field reports.
constexpr int kAdBoolean = 11, kAdUnsignedTinyInt = 17, kAdSmallInt = 2, kAdInteger = 3, kAdBigInt = 20,
              kAdSingle = 4, kAdDouble = 5, kAdCurrency = 6, kAdNumeric = 131, kAdDate = 7, kAdGuid = 72,
              kAdVarWChar = 202, kAdLongVarWChar = 203, kAdVarBinary = 204, kAdLongVarBinary = 205;
// DefinedSize of long values: OLE's byte count, and the character count of
// a memo (and of every column read as memo text).
constexpr long kOleDefinedSize = 1073741823;
constexpr long kMemoDefinedSize = 536870910;

// clang-format off
constexpr ColumnTypeFacts kFacts[] = {
    // type                          name                fixed  ADO type          precision defined size       key form          key bytes  create
    {ColumnType::Boolean,          "Boolean",           0, kAdBoolean,          0, 2,                KeyForm::Boolean,  0, true },
    {ColumnType::Byte,             "Byte",              1, kAdUnsignedTinyInt,  3, 1,                KeyForm::Integer,  1, true },
    {ColumnType::Integer,          "Integer",           2, kAdSmallInt,         5, 2,                KeyForm::Integer,  2, true },
    {ColumnType::Long,             "Long",              4, kAdInteger,         10, 4,                KeyForm::Integer,  4, true },
    {ColumnType::Currency,         "Currency",          8, kAdCurrency,        19, 8,                KeyForm::Integer,  8, true },
    {ColumnType::Single,           "Single",            4, kAdSingle,           7, 4,                KeyForm::Floating, 4, true },
    {ColumnType::Double,           "Double",            8, kAdDouble,          15, 8,                KeyForm::Floating, 8, true },
    {ColumnType::DateTime,         "DateTime",          8, kAdDate,             0, 8,                KeyForm::Floating, 8, true },
    {ColumnType::Binary,           "Binary",            0, kAdVarBinary,        0, -1,               KeyForm::Binary,   0, true },
    {ColumnType::Text,             "Text",              0, kAdVarWChar,         0, -1,               KeyForm::Text,     0, true },
    {ColumnType::OLE,              "OLE",               0, kAdLongVarBinary,    0, kOleDefinedSize,  KeyForm::None,     0, true },
    {ColumnType::Memo,             "Memo",              0, kAdLongVarWChar,     0, kMemoDefinedSize, KeyForm::Text,     0, true },
    {ColumnType::GUID,             "GUID",             16, kAdGuid,             0, 16,               KeyForm::Guid,     0, true },
    // Decimal: precision and scale are the column's own.
    {ColumnType::Decimal,          "Decimal",          17, kAdNumeric,          0, 19,               KeyForm::Decimal,  0, true },
    {ColumnType::Attachment,       "Attachment",        4, kAdLongVarWChar,     0, kMemoDefinedSize, KeyForm::Integer,  4, false},
    {ColumnType::Complex,          "Complex",           4, kAdLongVarWChar,     0, kMemoDefinedSize, KeyForm::Integer,  4, false},
    {ColumnType::BigInt,           "BigInt",            8, kAdBigInt,          19, 8,                KeyForm::Integer,  8, false},
    // Extended Date/Time is stored as text; its width comes from the column.
    {ColumnType::DateTimeExtended, "DateTimeExtended",  0, kAdVarWChar,         0, 27,               KeyForm::None,     0, false},
};
// clang-format on

// The facts by type code, for a lookup per value without a search.
struct FactsByCode {
    const ColumnTypeFacts* at[256] = {};
    constexpr FactsByCode() {
        for (const ColumnTypeFacts& f : kFacts)
            at[static_cast<std::uint8_t>(f.type)] = &f;
    }
};
constexpr FactsByCode kByCode;

} // namespace

const ColumnTypeFacts* columnTypeFacts(std::uint8_t code) {
    return kByCode.at[code];
}

std::string columnTypeName(std::uint8_t code) {
    if (const ColumnTypeFacts* f = columnTypeFacts(code)) return f->name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "Unknown(0x%02X)", code);
    return buf;
}

} // namespace jet
