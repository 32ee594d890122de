// COleDateTime: the OLE Automation date of the system's values, and a
// fixed-format reader of date texts.
//
// A date is a double counting days since 1899-12-30 00:00; its fractional
// part is the time of day. Before that day the integral part counts backwards
// while the fraction still adds time of day: -1.25 is 1899-12-29 06:00. The
// parts (year ... second) are read rounded to the nearest second (half a
// second rounds up, into the next day where it must). Dates from 0100-01-01 to 9999-12-31
// can be split into parts; a date outside that range, or one whose status is
// invalid or null, gives -1 from every getter and "" (null) or
// "Invalid DateTime" (invalid) from Format.
//
// Date texts (ParseDateTime, SplitDateTimeText), independent of the locale,
// are the Loose form of the system's one date-text reader
// (base/DateTextReader.h):
//   text      = date | time | date (blanks | 'T') time  (blanks around are ignored)
//   date      = Y sep M sep D    when the first number has 3 or 4 digits
//             | M sep D sep Y    when it has 1 or 2 digits
//   sep       = '-' | '/' | '.'  (the same twice)
//   M, D      = 1 or 2 digits;  Y = 1 to 4 digits; a year of 1 or 2 digits
//               in M/D/Y order is 2000+Y for 0..29 and 1900+Y for 30..99
//   time      = H ':' M [':' S] [blanks] [AM|PM]     (AM/PM in any case)
//               H, M, S = 1 or 2 digits; with AM/PM the hour is 0..12 and
//               12 AM is midnight, 12 PM noon
// A date alone is at 00:00:00; a time alone is on 1899-12-30. ParseDateTime
// then checks the ranges: year 100..9999, month 1..12, the day against the
// month (February 29 in leap years only: every fourth year except centuries
// not divisible by 400), hour 0..23, minute and second 0..59. Not accepted:
// a date of two parts, month names, fractions of a second, time zones, a
// time before the date.
//
// Thread safety: a value type; GetCurrentTime uses localtime_r.
#pragma once

#include "CString.h"
#include "DateTextReader.h"

class COleDateTimeSpan;

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default; // 1899-12-30 00:00:00, valid
    COleDateTime(double dt) : m_dt(dt), m_status(valid) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second) {
        SetDateTime(year, month, day, hour, minute, second);
    }
    COleDateTime& operator=(double dt) {
        m_dt = dt;
        m_status = valid;
        return *this;
    }

    // Local time now, to the second.
    static COleDateTime GetCurrentTime();

    // Each returns 0 and makes the date valid, or returns 1 and makes it
    // invalid when a part is out of range. SetDate gives 00:00:00, SetTime
    // gives 1899-12-30.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    int GetYear() const;
    int GetMonth() const;     // 1..12
    int GetDay() const;       // 1..31
    int GetHour() const;      // 0..23
    int GetMinute() const;    // 0..59
    int GetSecond() const;    // 0..59
    int GetDayOfWeek() const; // 1 = Sunday .. 7 = Saturday
    int GetDayOfYear() const; // 1..366

    // strftime-like: %Y (four digits) %m %d %H %M %S %y %I %p %j %w %%;
    // the numbers are padded with zeros unless written with '#' (%#m); any
    // other directive is copied as it stands.
    CString Format(const char16_t* format) const;

    // Reads a text of the forms in the file comment. On failure the status
    // becomes invalid and the result is false; on success the date holds the
    // text's value and is valid.
    bool ParseDateTime(const CString& text);

    operator double() const { return m_dt; }

    // Ordering follows time, also before 1899-12-30 where the raw doubles do
    // not. Dates of different status are unequal; two null dates are equal.
    friend bool operator==(const COleDateTime& a, const COleDateTime& b);
    friend bool operator<(const COleDateTime& a, const COleDateTime& b);
    friend bool operator>(const COleDateTime& a, const COleDateTime& b) { return b < a; }
    friend bool operator<=(const COleDateTime& a, const COleDateTime& b) { return !(b < a); }
    friend bool operator>=(const COleDateTime& a, const COleDateTime& b) { return !(a < b); }

    COleDateTime& operator+=(const COleDateTimeSpan& span);
    COleDateTime& operator-=(const COleDateTimeSpan& span);
    friend COleDateTime operator+(COleDateTime a, const COleDateTimeSpan& span) { return a += span; }
    friend COleDateTime operator-(COleDateTime a, const COleDateTimeSpan& span) { return a -= span; }
    friend COleDateTimeSpan operator-(const COleDateTime& a, const COleDateTime& b);

    double m_dt = 0;
    DateTimeStatus m_status = valid;
};

// A length of time in days (fraction = part of a day).
class COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() = default;
    COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(long days, int hours, int minutes, int seconds) {
        SetDateTimeSpan(days, hours, minutes, seconds);
    }
    void SetDateTimeSpan(long days, int hours, int minutes, int seconds);

    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    double GetTotalDays() const { return m_span; }
    double GetTotalHours() const { return m_span * 24; }
    double GetTotalMinutes() const { return m_span * 24 * 60; }
    double GetTotalSeconds() const { return m_span * 24 * 60 * 60; }
    // Parts of the span rounded to the nearest second; negative spans give
    // negative parts.
    long GetDays() const;
    long GetHours() const;   // -23..23
    long GetMinutes() const; // -59..59
    long GetSeconds() const; // -59..59

    operator double() const { return m_span; }

    double m_span = 0;
    DateTimeSpanStatus m_status = valid;
};

namespace tl {

// The numbers of a date/time text, read by the forms above but without any
// range check: "05-00-2010" gives month 5, day 0, year 2010. A two-digit
// year in M/D/Y order is already widened; the hour is already on the
// 24-hour clock when AM/PM was given. Parts that are absent are 0.
using DateTimeTextParts = base::DateTextParts;

// False when the text does not have one of the accepted forms.
bool SplitDateTimeText(const CString& text, DateTimeTextParts& parts);

// Range checks of a calendar date and a time of day.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12
bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second);

} // namespace tl
