// Numbers: reading numbers from text the way the C runtime's atoi/wcstol and
// atof do, but independent of the process locale.
//
// Relies on CString only. Guarantees: never throws for any input; the result
// for a text without digits is 0; leading ASCII white space (blank, tab, LF,
// VT, FF, CR) and one sign are skipped; reading stops at the first character
// that cannot continue the number, and what came before it counts.
#pragma once

#include "CString.h"

namespace tl {

// Decimal integer as atoi/wcstol read it. A value outside the type's range
// saturates at its smallest or largest value (as wcstol and the current
// atoi do) rather than wrapping. endIndex, when given, receives the index
// just past the last character used (0 when no digits were found).
int StrToInt(const CString& text, int* endIndex = nullptr);
long long StrToInt64(const CString& text, int* endIndex = nullptr);

// Floating-point number as atof reads it: [blanks][sign]digits[.digits]
// [e|E[sign]digits], where a decimal comma may stand for the point when
// allowDecimalComma is true (either separator is then accepted, once). An
// exponent without digits is not part of the number. Infinity, NaN and hex
// forms are not read (they give 0). Too large a value gives +/-HUGE_VAL, too
// small a value 0.
double StrToDouble(const CString& text, bool allowDecimalComma = false, int* endIndex = nullptr);

// Text of numbers as the system writes them ("%d", "%I64d", "%f").
CString IntToText(long long value);
CString DoubleToText(double value); // "%f": six decimals, '.' as the point

} // namespace tl
