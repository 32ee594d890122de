// AccessValues: how the Access driver turns the engine facade's field values
// (jet::ado::Variant) into the model's values (CTLVariant) and back.
//
// Reading (ReadFieldValue), by the variant's type:
//   Empty, Null                 NULL
//   I2, I4, I8, UI1             the integer in decimal, at its own width
//   R4, R8                      the shortest text that reads back as the same
//                               single or double, "." as the decimal point
//   Currency                    the amount as "%f" (12.5 gives "12.500000")
//   Date                        "YYYY-MM-DD HH:MM:SS"
//   BStr                        the text (UTF-16)
//   Bool                        "1" or "0"
//   Decimal                     its exact text, "." as the decimal point
//   ByteArray                   the bytes, unwrapped when they hold an OLE
//                               object (UnwrapOleObjectField)
// The tag given here is provisional: the recordset sets the field's own.
//
// Writing (WriteFieldValue), by the field's Access type name (any case):
//   NULL                        Bool false for a tag 4 (boolean) value, else
//                               Empty (the column's NULL)
//   DATETIME, SMALLDATETIME,    the text read by the platform's date reader
//   TIME, TIMESTAMP             (year first or month first, or a time alone
//                               on 1899-12-30); a text that is no date is
//                               refused
//   BOOLEAN                     "True"/"False"/"Yes"/"No" (any case) or a
//                               number, non-zero true; anything else refused
//   LONGBINARY, BINARY,         the value's bytes, as many as its length
//   VARBINARY                   (chosen for BINARY and VARBINARY as well:
//                               the value holds the field's bytes)
//   GUID                        the text, braced when it came without braces
//                               (the form other engines write)
//   numbers (DECIMAL, REAL,     the text, checked to be a number (sign,
//   FLOAT, SINGLE, DOUBLE,      digits, one "." or "," as the decimal point,
//   TINYINT, SMALLINT, INTEGER, exponent) and written with "."; the facade
//   BIGINT, NUMERIC, CURRENCY)  converts it for the column exactly, so no
//                               amount passes through a double on its way
//   any other name              the text; the facade converts it
//
// Write normalisation (NormaliseDateTimeValue), applied before a value of a
// date/time field (tag 5) is recorded and written: a text whose date part
// has a nonzero year, month and day stays; otherwise it becomes its time part
// (or "00:00:00" when it has none), so a time of day is written as a time.
// A number (tag 3) is days since 1899-12-30 with the fraction as the time of
// day, as Access reads a number as a date, to the millisecond; one outside
// the years 100 to 9999, NaN or an infinity is refused.
//
// OLE objects (UnwrapOleObjectField): an OLE Object value is a header, an
// OLE 1.0 embedded object and, for the class "Package", a package stream;
// every layer is checked before it is used and a malformed one keeps what was
// reached. A linked package's file is read only when it is a regular file of
// at most `linkedLimit` bytes; a missing, refused, empty or unreadable file
// gives NULL.
//
// Relies on the model's values, the platform's date and number readers and
// the engine facade's variant. Failures: CTLAccessException (a refused
// conversion names the field when the caller gives one). No state.
#pragma once

#include "CString.h"
#include "CTLVariant.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace jet {
struct Value;
struct Column;
namespace ado {
class Variant;
}
} // namespace jet

namespace accessvalues {

// The most a linked package's file may hold: what an OLE Object field holds.
constexpr std::uint64_t kLinkedPackageLimit = 1073741823;

// The value of a field as the model holds it.
// `unwrapped`, when given, is set to whether an OLE Object's bytes were
// given unwrapped (other than stored).
void ReadFieldValue(const jet::ado::Variant& field, CTLVariant& value, bool* unwrapped = nullptr);
// The same for a value as the engine stores it in a column: exactly what
// ReadFieldValue gives for the variant the facade makes of it
// (jet::ado::Variant::fromValue), without making the variant.
void ReadStoredValue(const jet::Value& stored, const jet::Column& column, CTLVariant& value,
                     bool* unwrapped = nullptr);
// ReadStoredValue for the kinds whose reading raises nothing - NULL,
// booleans, whole numbers, reals, amounts, texts and dates within
// 0100-01-01..9999-12-31 - read the same; false, with `value` untouched,
// for every other (which ReadStoredValue reads). A caller that translates
// failures needs to guard only the other kinds.
bool ReadPlainStoredValue(const jet::Value& stored, const jet::Column& column, CTLVariant& value);
// True when `a` of column `aColumn` and `b` of column `bColumn`, each read by
// ReadPlainStoredValue and then tagged `type`, are known to give the same
// value, which CTLVariant::IsEqual takes as equal to itself: the columns are
// of one type and the stored values are the same kind with the same bits,
// of a kind whose reading is a function of those alone and whose text, so
// tagged, always equals itself (NULL; booleans, whole numbers and amounts;
// finite reals; dates within the plain range and texts, tagged other than
// numeric). False says nothing: the values are then read and compared. A
// synchronisation compares every field of every row it looks up, and an
// unchanged row (the usual one) is then told without reading either side.
bool SameReadValue(const jet::Value& a, const jet::Column& aColumn, const jet::Value& b,
                   const jet::Column& bColumn, int type);

// The writing rules above, one per group of type names: a recordset looks
// its fields' up once, not for every value.
enum class WriteKind { Bytes, Date, Boolean, Number, Guid, Text };
WriteKind WriteKindOf(const CString& typeName);

// The variant assigned to a field of the given Access type name. `fieldName`
// names the field in a refusal. The value is read in place (its text, never
// its payload); only its conversion cache may be filled.
jet::ado::Variant WriteFieldValue(CTLVariant& value, const CString& typeName, const CString& fieldName = {});
// The same for a field whose type name is of the given kind.
jet::ado::Variant WriteFieldValue(CTLVariant& value, WriteKind kind, const CString& fieldName = {});

// Rewrites a non-NULL value of a date/time field in place (see above) as
// UTF-16 text with tag 5. `fieldName` names the field in a refusal.
void NormaliseDateTimeValue(CTLVariant& value, const CString& fieldName = {});

// The bytes to store for a byte array read from a field; nullopt: NULL (a
// linked file that cannot be read).
std::optional<std::vector<std::uint8_t>>
UnwrapOleObjectField(const std::uint8_t* bytes, std::size_t length,
                     std::uint64_t linkedLimit = kLinkedPackageLimit);

// The text of a number as SQL and the facade read it: the lenient number
// text of base::checkedNumberText (blanks around cut, a decimal "," turned
// into "."), empty when it is no number.
CString CheckedNumberText(const CString& text);

// The shortest text that reads back as the same double (or float).
CString ShortestNumberText(double value, bool singlePrecision);

} // namespace accessvalues
