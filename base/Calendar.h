// The one calendar of the system: days of the proleptic Gregorian calendar to
// date parts and back, leap years and month lengths, the two day counts
// stored dates use (OLE dates from 1899-12-30, extended dates from
// 0001-01-01), and the straight time line of OLE dates.
//
// OLE dates put the sign on the day part only: -1.25 is 1899-12-29 06:00,
// the fraction adding time of day even before the epoch. On the straight line
// that value is -0.75, so that ordering and arithmetic follow time.
//
// Relies on: the standard library only. Guarantees: constexpr or pure
// functions, safe from any thread; exact for every day count that fits.
#pragma once

#include <cmath>
#include <cstdint>

namespace base {

// Days from 1970-01-01 to a date (month 1-12, day 1-31).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The date of a day counted from 1970-01-01 (the inverse of daysFromCivil).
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

// Writes "YYYY-MM-DD HH:MM:SS" at `out` (19 characters, no terminator) for a
// year, month and day and a second of the day (0-86399); each part gives
// its last digits (a year its last four). Returns the end of the text.
constexpr char* writeDateTimeText(char* out, unsigned year, unsigned month, unsigned day,
                                  unsigned secondOfDay) {
    auto two = [out](int at, unsigned v) {
        out[at] = static_cast<char>('0' + v / 10 % 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, year / 100);
    two(2, year % 100);
    out[4] = '-';
    two(5, month);
    out[7] = '-';
    two(8, day);
    out[10] = ' ';
    two(11, secondOfDay / 3600);
    out[13] = ':';
    two(14, secondOfDay / 60 % 60);
    out[16] = ':';
    two(17, secondOfDay % 60);
    return out + 19;
}

// Day 0 of OLE dates, 1899-12-30, counted from 1970-01-01.
constexpr std::int64_t kOleEpoch = daysFromCivil(1899, 12, 30);
// Day 0 of extended date/time values, 0001-01-01, likewise.
constexpr std::int64_t kExtendedEpoch = daysFromCivil(1, 1, 1);

constexpr bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of a month; 0 for a month outside 1..12.
constexpr int daysInMonth(std::int64_t year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// An OLE date on the straight time line, and back.
template <class F> F oleToLinear(F serial) {
    const F day = std::trunc(serial);
    return day + std::fabs(serial - day);
}
template <class F> F linearToOle(F linear) {
    const F day = std::floor(linear);
    const F fraction = linear - day;
    return day >= 0 ? day + fraction : day - fraction;
}

// An OLE date's day (the sign on it, as stored) and its time of day in
// milliseconds, rounded to the nearest one, half up: -1.25 is day -1 at
// 21,600,000. The time may come out as a whole day, which the caller
// carries into the next one. For a finite serial within the years 100 to
// 9999, where every step is exact: the cast truncates as trunc does, the
// difference is exact, and the half-up step is llround's for the
// non-negative count.
inline void oleDayAndMillisecond(double serial, std::int64_t& day, std::int64_t& millisecond) {
    day = static_cast<std::int64_t>(serial);
    const double milliseconds = std::fabs(serial - static_cast<double>(day)) * 86400000.0;
    millisecond = static_cast<std::int64_t>(milliseconds);
    if (milliseconds - static_cast<double>(millisecond) >= 0.5) ++millisecond;
}

} // namespace base
