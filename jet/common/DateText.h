// The engine's one reader of date texts, with a strict flag for the two
// places dates come in as text:
//  - strict (a text assigned to a Date/Time field): "YYYY-MM-DD" ("/" may
//    stand for "-"), optionally followed by a blank or "T" and a time
//    "H:MM[:SS[.f]]" with up to 7 fraction digits; or the time alone. Blanks
//    around are the caller's to trim. Month- or day-first dates are refused
//    rather than guessed.
//  - lenient (a #...# constant of the SQL dialect): blanks around are
//    ignored; "YYYY-MM-DD", "YYYY/MM/DD" or "M/D/Y" (a year of 1 or 2 digits
//    is 2000+Y for 00..29 and 1900+Y for 30..99); a time "H:M[:S]" with an
//    optional AM/PM after a blank or "T", or alone. No fractions.
// Both check the month (1-12), the day within the month, hour 0-23 and
// minute and second 0-59; the year's range is the caller's (it differs
// between classic and extended dates). A time alone is on 1899-12-30.
// Relies on: base/Calendar.h. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace jet {

struct DateTextParts {
    bool hasDate = false;
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    std::uint32_t fraction = 0; // 100 ns units
    std::int64_t secondsOfDay() const { return hour * 3600LL + minute * 60LL + second; }
};

std::optional<DateTextParts> readDateText(std::string_view text, bool strict);

} // namespace jet
