// ValueText: numbers written as text, and the calendar (base/Calendar.h),
// shared by the SQL layer (text constants compared with number columns, date
// constants) and by the facade (values assigned to fields), so that both read
// a number the same way and agree on the calendar.
//
// Relies on: base/Calendar.h.
// Guarantees: pure functions, safe from any thread. A text that is not wholly
// a number in the grammar below gives nullopt; nothing is guessed.
#pragma once

#include "Calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jet {

// A number as written: digits * 10^exponent, kept exact so that callers can
// round it as their type requires.
struct DecimalText {
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty for 0
    std::int64_t exponent = 0;
    bool isZero() const { return digits.empty(); }
};

// Blanks (space, tab, CR, LF) around; an optional sign; digits with at most
// one decimal separator, "." or "," whatever the locale; an optional exponent
// (e/E, optional sign, digits). No group separators, currency signs, hex,
// infinities or NaN.
std::optional<DecimalText> parseNumberText(std::u16string_view text);

// The calendar is the system's one (base/Calendar.h).
using base::civilFromDays;
using base::daysFromCivil;
using base::daysInMonth;
using base::kExtendedEpoch;
using base::kOleEpoch;

} // namespace jet
