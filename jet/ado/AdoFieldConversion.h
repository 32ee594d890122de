// AdoFieldConversion: turns a value assigned to a recordset field - a variant
// of any type, or a text - into the value the field's column holds, the way
// the provider converts it when a field is assigned. The result has the
// variant type that reading the column gives (AdoVariant.h), so a field reads
// back what was assigned to it.
//
// Rules, by column type (a text is trimmed of surrounding blanks first):
//  - Numbers from text: an optional sign, digits with at most one decimal
//    separator, which may be "." or "," whatever the locale, and an optional
//    exponent (e/E). No group separators, currency signs or hex. Booleans
//    count as -1/0, dates as their OLE day numbers.
//  - Byte, Integer, Long, BigInt: rounded half to even to a whole number;
//    outside the type's range (Byte 0..255) is refused.
//  - Single, Double: the nearest value; an infinite result is refused.
//  - Currency: rounded half to even to 4 decimals; outside 64 bits refused.
//  - Decimal: rounded half to even to the column's scale; more digits than
//    the column's precision is refused.
//  - Yes/No: "True"/"False" in any case, or any number (non-zero is true).
//    NULL is refused: a Yes/No column holds no NULL.
//  - Date/Time: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" ("/" may stand
//    for "-", "T" for the blank), or a time alone "HH:MM[:SS[.fff]]", which
//    is that time on day 0 (1899-12-30); years 100 to 9999. Numbers are OLE
//    day numbers. Other date orders (month or day first) are refused rather
//    than guessed.
//  - Extended date/time: the same texts with up to 7 fraction digits and
//    years 1 to 9999, or a Date; held as the text reading gives
//    ("YYYY-MM-DD HH:MM:SS[.fffffff]").
//  - GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in any case, braces
//    required; held upper-case.
//  - Text, Memo, Hyperlink: any value but a byte array, as text (numbers
//    with ".", Yes/No as "True"/"False", dates "YYYY-MM-DD HH:MM:SS"); a
//    Text value longer than the column's size in characters is refused.
//  - Binary, OLE Object: a byte array, or a text of hex digit pairs; a
//    Binary value longer than the column's size is refused.
//  - Attachment and multi-value columns: AdoError(NotSupportedYet).
//  - NULL/Empty gives NULL for every other type. Whether the column accepts
//    NULL or an empty text (Required, Allow Zero Length) is a rule of the
//    row, checked when the row is written, not here.
//
// Relies on: Database.h (Column), AdoVariant.h, AdoError.h, GuidText.h (the
// GUID text form).
// Guarantees: a value is either converted or refused with
// AdoError(InvalidValue) naming the field and why; nothing is truncated,
// wrapped or guessed silently.
#pragma once

#include "Database.h"
#include "GuidText.h"
#include "ado/AdoVariant.h"

#include <optional>
#include <string_view>

namespace jet::ado {

Variant convertForColumn(const Variant& value, const Column& column);
// The same; a text kept as it is (a Text or Memo column's) is taken over,
// not copied.
Variant convertForColumn(Variant&& value, const Column& column);
// The bytes of a GUID text of the braced form, as base::parseGuid (strict)
// reads the text's UTF-8.
std::optional<base::GuidBytes> parseBracedGuid(std::u16string_view text);
// A value converted by convertForColumn, in the form the engine stores it.
// A GUID text that does not parse is AdoError(InvalidValue).
Value storedValue(const Variant& value, const Column& column);

} // namespace jet::ado
