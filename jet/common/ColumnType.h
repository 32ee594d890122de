// Column types: the codes stored in table definitions, and one table of facts
// per type (its fixed size in a row, its name, the ADO type code a field of it
// reports, its precision and defined size, how an index key encodes it, and
// whether new columns of it can be made),
// so that every layer asks the same table instead of keeping its own switch.
// Relies on: the standard library only. Guarantees: every code, known or not,
// has an answer; unknown codes are reported as such.
#pragma once

#include <cstdint>
#include <string>

namespace jet {

// Column type codes exactly as stored in the table definition.
enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03, // 16-bit
    Long = 0x04,    // 32-bit
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    GUID = 0x0F,
    Decimal = 0x10,
    Attachment = 0x11, // reserved code; real attachments are Complex columns (see Column::complexKind)
    Complex = 0x12,
    BigInt = 0x13,
    DateTimeExtended = 0x14,
};
// "Boolean", "Byte", ..., "Complex", or "Unknown(0xNN)" for codes we do not know.
std::string columnTypeName(std::uint8_t typeCode);

// How an index key holds a value of a type (FORMAT.md, Indexes / Keys).
enum class KeyForm : std::uint8_t {
    None,     // not encoded by this engine: lookups scan
    Integer,  // two's complement, sign bit inverted, big-endian
    Floating, // IEEE bits with the sign rule of Single/Double/Date
    Boolean,  // never NULL; 0x00 Yes, 0xFF No
    Guid,     // the 16 bytes in text order, as Binary
    Binary,   // groups of 8 bytes with length markers
    Text,     // collation codes of the column's text order
    Decimal,  // 0xFF or 0x00 for the sign, then the magnitude (ascending only)
};

struct ColumnTypeFacts {
    ColumnType type;
    const char* name; // "Boolean", "Byte", ... as columnTypeName gives it
    int fixedSize;    // bytes in a row's fixed part; 0 when not fixed (or a Boolean's mask bit)
    int adoType;      // the DataTypeEnum code a field of the type reports
    int precision;    // NumericPrecision of the type (0: none, or the column's own)
    long definedSize; // DefinedSize of a field (-1: the column's own size)
    KeyForm keyForm;  // how an index key holds the value
    int keyBytes;     // Integer and Floating keys: bytes of the value (0 otherwise)
    bool creatable;   // new columns of the type can be made (layoutNewColumns)
};

// The facts of a stored type code; nullptr for codes this engine does not know.
const ColumnTypeFacts* columnTypeFacts(std::uint8_t typeCode);

} // namespace jet
