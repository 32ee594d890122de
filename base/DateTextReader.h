// The one reader of date and time texts, in two forms, and one check of the
// parts it reads.
//
//  - Iso, the strict form: the texts the drivers and the model write, and
//    what a text assigned to a date field must be.
//      text = date | date ("T" | blank) blanks* time | time
//      date = YYYY sep M sep D      sep "-" or "/", the same twice; M, D
//                                   1 or 2 digits, the year 4
//      time = H ":" MM [":" SS ["." fraction]] [blanks* zone]
//             H 1 or 2 digits; fraction 1 digit or more; zone "Z", "z",
//             or "+hh:mm" / "-hh:mm"
//    No blanks around. Used by the Access engine for texts assigned to
//    Date/Time fields (it takes no zone and at most 7 fraction digits), by
//    the SQL Server driver for every date it sends or reads back (zone and
//    fraction kept), and by the Access driver's fast path for the dates
//    readers write ("YYYY-MM-DD HH:MM:SS").
//  - Loose, the lenient form: what people and the SQL dialect's #...#
//    constants write.
//      text = date | time | date (blanks | "T") time   (blanks around ignored)
//      date = Y sep M sep D   when the first number has 3 or 4 digits
//           | M sep D sep Y   when it has 1 or 2 digits
//      sep  = "-", "/" or ".", the same twice; M, D 1 or 2 digits; Y 1 to 4
//             digits, and in M/D/Y order a year of 1 or 2 digits is 2000+Y
//             for 0..29 and 1900+Y for 30..99
//      time = H ":" M [":" S] [blanks] [AM | PM]   (H, M, S 1 or 2 digits;
//             AM/PM in any case, with an hour of 0..12: 12 AM is midnight,
//             12 PM noon)
//    No fractions, no zones, no month names. Used by the platform's date
//    reader (COleDateTime::ParseDateTime, under the model's date parser) and
//    by the Access engine's SQL for #...# constants.
//
// readDateText splits a text into its numbers and checks no range (a zero
// month or the 30th of February is read as written); validDateParts checks
// the month, the day within the month, the hour (0-23), minute and second
// (0-59). The year's range is the caller's: it differs between the date
// types. Parts that are absent are 0.
//
// Relies on: base/Calendar.h. Guarantees: pure functions of the text's
// code units (any character type), safe from any thread.
#pragma once

#include "Calendar.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

enum class DateTextForm { Iso, Loose };

struct DateTextParts {
    bool hasDate = false, hasTime = false;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    // The fraction's digits as written: where they stand in the text and
    // how many there are (0: no fraction); and its first seven digits as
    // 100 ns units.
    std::size_t fractionAt = 0, fractionDigits = 0;
    std::uint32_t fraction = 0;
    // The zone, "Z" read as "+00:00".
    bool hasZone = false;
    char zoneSign = '+';
    int zoneHour = 0, zoneMinute = 0;

    constexpr std::int64_t secondsOfDay() const { return hour * 3600LL + minute * 60LL + second; }
};

namespace detail {

template <typename Unit> struct DateScanner {
    std::basic_string_view<Unit> s;
    std::size_t i = 0;

    static constexpr bool isDigit(Unit c) { return c >= Unit('0') && c <= Unit('9'); }
    static constexpr bool isBlank(Unit c) { return c == Unit(' ') || (c >= Unit('\t') && c <= Unit('\r')); }
    constexpr bool atEnd() const { return i >= s.size(); }
    constexpr Unit peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : Unit(0); }
    constexpr bool ch(Unit c) {
        if (peek() != c || atEnd()) return false;
        ++i;
        return true;
    }
    constexpr bool blanks() {
        const std::size_t start = i;
        while (!atEnd() && isBlank(s[i]))
            ++i;
        return i > start;
    }
    // minDigits to maxDigits digits, no digit after them; `digits` gets how
    // many. Nothing is consumed when it fails.
    constexpr bool number(int& out, std::size_t minDigits, std::size_t maxDigits,
                          std::size_t* digits = nullptr) {
        const std::size_t start = i;
        int v = 0;
        while (!atEnd() && isDigit(s[i]) && i - start < maxDigits)
            v = v * 10 + static_cast<int>(s[i++] - Unit('0'));
        if (i - start < minDigits || (!atEnd() && isDigit(s[i]))) {
            i = start;
            return false;
        }
        out = v;
        if (digits) *digits = i - start;
        return true;
    }
    static constexpr bool isSeparator(Unit c, DateTextForm form) {
        return c == Unit('-') || c == Unit('/') || (form == DateTextForm::Loose && c == Unit('.'));
    }
};

template <typename Unit> constexpr bool isoTime(DateScanner<Unit>& sc, DateTextParts& p) {
    if (!sc.number(p.hour, 1, 2) || !sc.ch(Unit(':')) || !sc.number(p.minute, 2, 2)) return false;
    if (sc.ch(Unit(':'))) {
        if (!sc.number(p.second, 2, 2)) return false;
        if (sc.ch(Unit('.'))) {
            p.fractionAt = sc.i;
            while (!sc.atEnd() && sc.isDigit(sc.s[sc.i])) {
                if (sc.i - p.fractionAt < 7)
                    p.fraction = p.fraction * 10 + static_cast<std::uint32_t>(sc.s[sc.i] - Unit('0'));
                ++sc.i;
            }
            p.fractionDigits = sc.i - p.fractionAt;
            if (p.fractionDigits == 0) return false;
            for (std::size_t k = p.fractionDigits; k < 7; ++k)
                p.fraction *= 10;
        }
    }
    p.hasTime = true;
    // A zone, after blanks or none; blanks with nothing after them are not
    // part of the text.
    const std::size_t beforeBlanks = sc.i;
    while (sc.ch(Unit(' '))) {
    }
    if ((sc.peek() == Unit('Z') || sc.peek() == Unit('z')) && sc.i + 1 == sc.s.size()) {
        ++sc.i;
        p.hasZone = true;
        return true;
    }
    if (sc.peek() == Unit('+') || sc.peek() == Unit('-')) {
        p.zoneSign = static_cast<char>(sc.s[sc.i++]);
        if (!sc.number(p.zoneHour, 2, 2) || !sc.ch(Unit(':')) || !sc.number(p.zoneMinute, 2, 2)) return false;
        p.hasZone = true;
        return true;
    }
    sc.i = beforeBlanks;
    return true;
}

template <typename Unit> constexpr std::optional<DateTextParts> readIso(std::basic_string_view<Unit> text) {
    DateScanner<Unit> sc{text};
    DateTextParts p;
    if (sc.number(p.year, 4, 4) && DateScanner<Unit>::isSeparator(sc.peek(), DateTextForm::Iso)) {
        const Unit separator = text[sc.i++];
        if (!sc.number(p.month, 1, 2) || !sc.ch(separator) || !sc.number(p.day, 1, 2)) return std::nullopt;
        p.hasDate = true;
        if (sc.atEnd()) return p;
        if (!sc.ch(Unit(' ')) && !sc.ch(Unit('T'))) return std::nullopt;
        while (sc.ch(Unit(' '))) {
        }
    } else {
        p.year = 0;
        sc.i = 0;
    }
    if (!isoTime(sc, p) || !sc.atEnd()) return std::nullopt;
    return p;
}

template <typename Unit> constexpr bool looseTime(DateScanner<Unit>& sc, DateTextParts& p) {
    if (!sc.number(p.hour, 1, 2) || !sc.ch(Unit(':')) || !sc.number(p.minute, 1, 2)) return false;
    if (sc.ch(Unit(':')) && !sc.number(p.second, 1, 2)) return false;
    sc.blanks();
    const auto upper = [](Unit c) {
        return c >= Unit('a') && c <= Unit('z') ? Unit(c - Unit('a') + Unit('A')) : c;
    };
    const Unit a = upper(sc.peek()), m = upper(sc.peek(1));
    if ((a == Unit('A') || a == Unit('P')) && m == Unit('M')) {
        if (p.hour > 12) return false;
        if (a == Unit('A') && p.hour == 12) p.hour = 0;
        if (a == Unit('P') && p.hour < 12) p.hour += 12;
        sc.i += 2;
    }
    p.hasTime = true;
    return true;
}

template <typename Unit> constexpr std::optional<DateTextParts> readLoose(std::basic_string_view<Unit> text) {
    DateScanner<Unit> sc{text};
    DateTextParts p;
    sc.blanks();
    const std::size_t start = sc.i;
    int first = 0;
    std::size_t firstDigits = 0;
    if (!sc.number(first, 1, 4, &firstDigits)) return std::nullopt;
    if (sc.peek() == Unit(':')) {
        sc.i = start; // a time alone
    } else {
        if (!DateScanner<Unit>::isSeparator(sc.peek(), DateTextForm::Loose)) return std::nullopt;
        const Unit separator = text[sc.i++];
        int second = 0, third = 0;
        std::size_t thirdDigits = 0;
        if (!sc.number(second, 1, 2) || !sc.ch(separator)) return std::nullopt;
        if (firstDigits >= 3) {
            if (!sc.number(third, 1, 2)) return std::nullopt;
            p.year = first, p.month = second, p.day = third;
        } else {
            if (!sc.number(third, 1, 4, &thirdDigits)) return std::nullopt;
            p.month = first, p.day = second;
            p.year = thirdDigits <= 2 ? (third < 30 ? 2000 + third : 1900 + third) : third;
        }
        p.hasDate = true;
        const bool blank = sc.blanks();
        const bool t = sc.ch(Unit('T'));
        if (t) sc.blanks();
        if (sc.atEnd()) return t ? std::nullopt : std::optional<DateTextParts>(p); // a date alone
        if (!blank && !t) return std::nullopt;
    }
    if (!looseTime(sc, p)) return std::nullopt;
    sc.blanks();
    if (!sc.atEnd()) return std::nullopt;
    return p;
}

} // namespace detail

// The parts of a date or time text of the given form, ranges unchecked;
// nullopt for a text of another shape.
template <typename Unit>
constexpr std::optional<DateTextParts> readDateText(std::basic_string_view<Unit> text, DateTextForm form) {
    return form == DateTextForm::Iso ? detail::readIso(text) : detail::readLoose(text);
}

// The month, the day within the month (of the parts' year), the time of
// day; true for a time alone.
constexpr bool validDateParts(const DateTextParts& p) {
    if (p.hasDate && (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month)))
        return false;
    return p.hour >= 0 && p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 && p.second <= 59;
}

} // namespace base
