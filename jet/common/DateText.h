// The engine's reader of date texts, with a strict flag for the two places
// dates come in as text, on the system's one reader (base/DateTextReader.h):
//  - strict (a text assigned to a Date/Time field): its Iso form, without a
//    zone and with at most 7 fraction digits. Blanks around are the
//    caller's to trim. Month- or day-first dates are refused rather than
//    guessed.
//  - lenient (a #...# constant of the SQL dialect): its Loose form (blanks
//    around ignored; year-first or M/D/Y dates, an optional AM/PM; no
//    fractions).
// Both check the month (1-12), the day within the month, hour 0-23 and
// minute and second 0-59; the year's range is the caller's (it differs
// between classic and extended dates). A time alone is on 1899-12-30.
// Relies on: base/DateTextReader.h. Pure functions; safe from any thread.
#pragma once

#include "DateTextReader.h"

#include <optional>
#include <string_view>

namespace jet {

using DateTextParts = base::DateTextParts;

std::optional<DateTextParts> readDateText(std::string_view text, bool strict);

} // namespace jet
