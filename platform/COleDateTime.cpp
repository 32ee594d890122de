// OLE dates: conversion between the day-count double and calendar parts,
// formatting, and the fixed-format date-text reader.
//
// Relies on the system's one calendar (base/Calendar.h) and on localtime_r for the current time. Guarantees:
// no input, however far out of range or not a number, gives anything but -1 from the getters or an invalid
// status.
#include "COleDateTime.h"

#include "Calendar.h"

#include <cmath>
#include <ctime>

namespace {

// 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochShift = base::kOleEpoch;
// Serial numbers of 0100-01-01 and of the day after 9999-12-31.
constexpr double kMinDay = -657434.0;
constexpr double kMaxDayEnd = 2958466.0;

long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    return base::daysFromCivil(y, m, d);
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    std::int64_t year;
    unsigned month, day;
    base::civilFromDays(z, year, month, day);
    y = static_cast<int>(year);
    m = static_cast<int>(month);
    d = static_cast<int>(day);
}

// The serial as a continuous count of days: -1.25 (1899-12-29 06:00) is -0.75.
double Linear(double dt) {
    return base::oleToLinear(dt);
}

double FromLinear(double linear) {
    return base::linearToOle(linear);
}

struct Parts {
    int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
};

bool Split(double dt, Parts& p) {
    // The comparison is written negated so that a NaN, for which every comparison is false, is
    // also rejected.
    if (!(dt > kMinDay - 1 && dt < kMaxDayEnd)) return false;
    // The integral part is taken toward zero and the fraction's absolute value is the time of day
    // whatever the sign: -1.25 gives day -1 and 0.25, that is 06:00.
    long long day = static_cast<long long>(std::trunc(dt));
    const double frac = std::fabs(dt - std::trunc(dt));
    // This rounds to the nearest second, with half a second rounding up.
    long long secs = static_cast<long long>(std::floor(frac * 86400.0 + 0.5));
    // A fraction of 0.999999 gives 86400 seconds, which belongs to the next day at 00:00:00.
    if (secs >= 86400) {
        ++day; // rounding carried into the next day
        secs -= 86400;
    }
    // The range is checked again because the carry can push the last allowed day past kMaxDayEnd.
    if (day < static_cast<long long>(kMinDay) || day >= static_cast<long long>(kMaxDayEnd)) return false;
    CivilFromDays(day + kEpochShift, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    // 1899-12-30 was a Saturday.
    p.dayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
    // Day of year counts from January 1 of the same year. January 1 gives 0 + 1 = 1. The day of
    // week set above maps serial 0 to 7 (Saturday) and serial 1 to 1 (Sunday); the +7 keeps a
    // negative remainder from C++'s truncating % non-negative.
    p.dayOfYear = static_cast<int>(day + kEpochShift - DaysFromCivil(p.year, 1, 1)) + 1;
    return true;
}

// The status is tested first, so invalid and null dates never reach Split.
bool SplitValid(const COleDateTime& d, Parts& p) {
    return d.GetStatus() == COleDateTime::valid && Split(d.m_dt, p);
}

} // namespace

namespace tl {

bool IsLeapYear(int year) {
    return base::isLeapYear(year);
}

int DaysInMonth(int year, int month) {
    return base::daysInMonth(year, month);
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second) {
    // DaysInMonth is reached only after the month has passed the 1..12 test, by short-circuit
    // evaluation.
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

bool SplitDateTimeText(const CString& text, DateTimeTextParts& parts) {
    const std::optional<DateTimeTextParts> read =
        base::readDateText(std::u16string_view(text.str()), base::DateTextForm::Loose);
    // On failure, parts is left as the caller passed it.
    if (read) parts = *read;
    return read.has_value();
}

} // namespace tl

COleDateTime COleDateTime::GetCurrentTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    COleDateTime d;
    // A failed clock read or conversion yields an invalid date rather than an arbitrary value.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &tm)) {
        d.m_status = invalid;
        return d;
    }
    // tm_sec can be 60 on a leap second, which IsValidDateTime would reject, so it is clamped to
    // 59.
    d.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return d;
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (!tl::IsValidDateTime(year, month, day, hour, minute, second)) {
        // A failed set leaves m_dt at 0 as well as marking the status invalid.
        m_dt = 0;
        m_status = invalid;
        return 1;
    }
    const double serial = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochShift);
    const double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the fraction is subtracted, matching Split: day -1 at 06:00 becomes -1 -
    // 0.25 = -1.25.
    m_dt = serial >= 0 ? serial + frac : serial - frac;
    m_status = valid;
    return 0;
}

int COleDateTime::GetYear() const {
    Parts p;
    return SplitValid(*this, p) ? p.year : -1;
}
int COleDateTime::GetMonth() const {
    Parts p;
    return SplitValid(*this, p) ? p.month : -1;
}
int COleDateTime::GetDay() const {
    Parts p;
    return SplitValid(*this, p) ? p.day : -1;
}
int COleDateTime::GetHour() const {
    Parts p;
    return SplitValid(*this, p) ? p.hour : -1;
}
int COleDateTime::GetMinute() const {
    Parts p;
    return SplitValid(*this, p) ? p.minute : -1;
}
int COleDateTime::GetSecond() const {
    Parts p;
    return SplitValid(*this, p) ? p.second : -1;
}
int COleDateTime::GetDayOfWeek() const {
    Parts p;
    return SplitValid(*this, p) ? p.dayOfWeek : -1;
}
int COleDateTime::GetDayOfYear() const {
    Parts p;
    return SplitValid(*this, p) ? p.dayOfYear : -1;
}

CString COleDateTime::Format(const char16_t* format) const {
    // A null date gives an empty string. An invalid or out-of-range date gives the "Invalid
    // DateTime" text below.
    if (m_status == null) return CString();
    Parts p;
    if (!SplitValid(*this, p)) return CString(u"Invalid DateTime");
    CString out;
    if (!format) return out;
    for (const char16_t* f = format; *f; ++f) {
        // A '%' at the very end of the format is copied as a plain character.
        if (*f != u'%' || f[1] == 0) {
            out += *f;
            continue;
        }
        ++f;
        // '#' drops leading zeros, as the platform's formatter allows.
        const bool noPad = *f == u'#' && f[1] != 0;
        if (noPad) ++f;
        CString piece;
        const char16_t* two = noPad ? u"%d" : u"%02d";
        switch (*f) {
        case u'Y':
            // Four digits (0100) so that a date text always carries the year
            // whole and readers find it as written; '#' drops the zeros.
            piece.Format(noPad ? u"%d" : u"%04d", p.year);
            break;
        case u'y':
            piece.Format(two, p.year % 100);
            break;
        case u'm':
            piece.Format(two, p.month);
            break;
        case u'd':
            piece.Format(two, p.day);
            break;
        case u'H':
            piece.Format(two, p.hour);
            break;
        case u'I':
            // The 12-hour clock maps hour 0 to 12 and hour 13 to 1.
            piece.Format(two, p.hour % 12 == 0 ? 12 : p.hour % 12);
            break;
        case u'M':
            piece.Format(two, p.minute);
            break;
        case u'S':
            piece.Format(two, p.second);
            break;
        case u'p':
            piece = p.hour < 12 ? u"AM" : u"PM";
            break;
        case u'j':
            piece.Format(noPad ? u"%d" : u"%03d", p.dayOfYear);
            break;
        case u'w':
            // This is counted from 0 = Sunday, and '#' has no effect here.
            piece.Format(u"%d", p.dayOfWeek - 1);
            break;
        case u'%':
            piece = u"%";
            break;
        default:
            piece = u"%";
            // An unknown directive is copied back with its '#' so that the text round-trips
            // unchanged.
            if (noPad) piece += u'#';
            piece += *f;
        }
        out += piece;
    }
    return out;
}

bool COleDateTime::ParseDateTime(const CString& text) {
    tl::DateTimeTextParts p;
    if (!tl::SplitDateTimeText(text, p)) {
        m_dt = 0;
        m_status = invalid;
        return false;
    }
    // A time alone is placed on 1899-12-30, serial 0, so the value is just the fraction of the
    // day.
    if (!p.hasDate) {
        p.year = 1899;
        p.month = 12;
        p.day = 30;
    }
    // SetDateTime performs the range checks and marks the date invalid if one fails.
    return SetDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second) == 0;
}

bool operator==(const COleDateTime& a, const COleDateTime& b) {
    // Two invalid dates compare equal when their m_dt match. Two failed SetDateTime calls both
    // leave m_dt at 0.
    if (a.m_status != b.m_status) return false;
    if (a.m_status == COleDateTime::null) return true;
    return a.m_dt == b.m_dt;
}

bool operator<(const COleDateTime& a, const COleDateTime& b) {
    // Status is ignored here. On the linear scale -1.25 (06:00) maps to -0.75 and -1.5 (12:00)
    // maps to -0.5, so the earlier time sorts first, although the raw doubles order them the other
    // way.
    return Linear(a.m_dt) < Linear(b.m_dt);
}

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span) {
    // The span is added on the linear scale so that the result crosses the epoch correctly. The
    // result is converted back to a serial.
    m_dt = FromLinear(Linear(m_dt) + span.m_span);
    // Only a valid date is demoted. A null date stays null.
    if (span.m_status != COleDateTimeSpan::valid && m_status == valid) m_status = invalid;
    return *this;
}

COleDateTime& COleDateTime::operator-=(const COleDateTimeSpan& span) {
    m_dt = FromLinear(Linear(m_dt) - span.m_span);
    if (span.m_status != COleDateTimeSpan::valid && m_status == valid) m_status = invalid;
    return *this;
}

COleDateTimeSpan operator-(const COleDateTime& a, const COleDateTime& b) {
    COleDateTimeSpan s(Linear(a.m_dt) - Linear(b.m_dt));
    // The difference is still computed, but it is marked invalid when either operand is not valid.
    if (a.m_status != COleDateTime::valid || b.m_status != COleDateTime::valid)
        s.m_status = COleDateTimeSpan::invalid;
    return s;
}

void COleDateTimeSpan::SetDateTimeSpan(long days, int hours, int minutes, int seconds) {
    m_span = days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
    m_status = valid;
}

namespace {
long long SpanSeconds(double span) {
    const double s = span * 86400.0;
    // Rounding is half away from zero, so a negative span gives parts that mirror the positive
    // ones.
    return static_cast<long long>(s < 0 ? -std::floor(-s + 0.5) : std::floor(s + 0.5));
}
} // namespace

long COleDateTimeSpan::GetDays() const {
    // Integer division truncates toward zero. A span of -1.5 days is -129600 s, which gives -1 day
    // and, from GetHours, -36 % 24 = -12 hours.
    return static_cast<long>(SpanSeconds(m_span) / 86400);
}
long COleDateTimeSpan::GetHours() const {
    return static_cast<long>(SpanSeconds(m_span) / 3600 % 24);
}
long COleDateTimeSpan::GetMinutes() const {
    return static_cast<long>(SpanSeconds(m_span) / 60 % 60);
}
long COleDateTimeSpan::GetSeconds() const {
    return static_cast<long>(SpanSeconds(m_span) % 60);
}
