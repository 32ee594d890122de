// ValueText: numbers written as text, and the calendar arithmetic of dates,
// shared by the SQL layer (text constants compared with number columns, date
// constants) and by the facade (values assigned to fields), so that both read
// a number the same way and agree on the calendar.
//
// Relies on: the standard library only.
// Guarantees: pure functions, safe from any thread. A text that is not wholly
// a number in the grammar below gives nullopt; nothing is guessed.
#pragma once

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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The civil date of a day number counted from 1970-01-01 (the inverse of
// daysFromCivil).
constexpr void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// Day 0 of OLE dates, 1899-12-30, as a day number from 1970-01-01.
constexpr std::int64_t kOleEpoch = daysFromCivil(1899, 12, 30);
// Day 0 of extended date/time values, 0001-01-01, likewise.
constexpr std::int64_t kExtendedEpoch = daysFromCivil(1, 1, 1);

// Days of a month (1-12) of a proleptic Gregorian year.
constexpr int daysInMonth(std::int64_t year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace jet
