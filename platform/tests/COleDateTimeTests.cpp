// OLE dates: serial numbers and their parts, the negative-date convention,
// rounding to the second, leap years, status rules, Format, ordering, and
// the fixed-format date-text reader.
#include "COleDateTime.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Six calendar and clock fields in getter order. A value that cannot be split is expected to
// report -1 in every field, as the none constant below shows.
struct Expected {
    int y, mo, d, h, mi, s;
};

// Reads the parts through the public getters, so each test checks what callers see rather than the
// stored serial.
Expected PartsOf(const COleDateTime& t) {
    return {t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond()};
}

// EXPECT_EQ needs both equality and a stream operator for Expected. The stream form makes a
// failure print the two dates as readable text.
bool operator==(const Expected& a, const Expected& b) {
    return a.y == b.y && a.mo == b.mo && a.d == b.d && a.h == b.h && a.mi == b.mi && a.s == b.s;
}

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << e.y << '-' << e.mo << '-' << e.d << ' ' << e.h << ':' << e.mi << ':' << e.s;
}

// One second as a fraction of a day, since a serial counts days and its fraction is the time of
// day; 0.5 * kSecond is half a second.
constexpr double kSecond = 1.0 / 86400;

TEST(COleDateTime, SerialsSplitIntoParts) {
    struct Case {
        double serial;
        Expected parts;
        const char* why;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}, "the epoch"},
        {2.5, {1900, 1, 1, 12, 0, 0}, "noon two days later"},
        {-1.25, {1899, 12, 29, 6, 0, 0}, "negative: the fraction is still time of day"},
        {-0.5, {1899, 12, 30, 12, 0, 0}, "minus zero day"},
        {-2.75, {1899, 12, 28, 18, 0, 0}, "two days before"},
        {36526.0, {2000, 1, 1, 0, 0, 0}, "2000-01-01"},
        {60.0, {1900, 2, 28, 0, 0, 0}, "1900 is not a leap year..."},
        {61.0, {1900, 3, 1, 0, 0, 0}, "...so March follows February 28"},
        {36585.0, {2000, 2, 29, 0, 0, 0}, "2000 is a leap year"},
        {-657434.0, {100, 1, 1, 0, 0, 0}, "first day of the range"},
        {2958465.0 + 86399 * kSecond, {9999, 12, 31, 23, 59, 59}, "last second of the range"},
        {1.0 + 0.4 * kSecond, {1899, 12, 31, 0, 0, 0}, "below half a second rounds down"},
        {1.0 + 0.6 * kSecond, {1899, 12, 31, 0, 0, 1}, "above half a second rounds up"},
        {1.0 + 86399.7 * kSecond, {1900, 1, 1, 0, 0, 0}, "rounding carries into the next day"},
        {-1.0 - 86399.7 * kSecond, {1899, 12, 30, 0, 0, 0}, "negative: rounding carries forward too"},
        {40329.0 + (10 * 3600 + 20 * 60 + 30) * kSecond, {2010, 5, 31, 10, 20, 30}, "a usual date"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartsOf(COleDateTime(c.serial)), c.parts) << c.why;
}

// Building from parts is the inverse of splitting. 1899-12-29 06:00 gives -1.25, not -0.75,
// because the 0.25 of a day is added away from zero on day -1.
TEST(COleDateTime, PartsBuildSerials) {
    struct Case {
        int y, mo, d, h, mi, s;
        double serial;
        const char* why;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0, "the epoch"},
        {1900, 1, 1, 12, 0, 0, 2.5, "positive"},
        {1899, 12, 29, 6, 0, 0, -1.25, "negative date keeps the time as a magnitude"},
        {2000, 1, 1, 0, 0, 0, 36526.0, "2000-01-01"},
    };
    for (const auto& c : cases) {
        COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.GetStatus(), COleDateTime::valid) << c.why;
        // The public field and the double conversion must both carry the same serial.
        EXPECT_DOUBLE_EQ(t.m_dt, c.serial) << c.why;
        EXPECT_DOUBLE_EQ(static_cast<double>(t), c.serial) << c.why;
    }
}

TEST(COleDateTime, OutOfRangeIsInvalid) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* why;
    } cases[] = {
        {99, 12, 31, 0, 0, 0, "year below 100"},
        {10000, 1, 1, 0, 0, 0, "year above 9999"},
        {2010, 0, 1, 0, 0, 0, "month 0"},
        {2010, 13, 1, 0, 0, 0, "month 13"},
        {2010, 5, 0, 0, 0, 0, "day 0"},
        {2010, 4, 31, 0, 0, 0, "April has 30 days"},
        {1900, 2, 29, 0, 0, 0, "1900 is not a leap year"},
        {2011, 2, 29, 0, 0, 0, "2011 is not a leap year"},
        {2010, 1, 1, 24, 0, 0, "hour 24"},
        {2010, 1, 1, 0, 60, 0, "minute 60"},
        {2010, 1, 1, 0, 0, 60, "second 60"},
        {2010, 1, 1, -1, 0, 0, "negative hour"},
    };
    // Every getter of an invalid value is expected to give -1, including day of week and day of
    // year.
    const Expected none{-1, -1, -1, -1, -1, -1};
    for (const auto& c : cases) {
        COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.GetStatus(), COleDateTime::invalid) << c.why;
        EXPECT_EQ(PartsOf(t), none) << c.why;
        EXPECT_EQ(t.GetDayOfWeek(), -1) << c.why;
        EXPECT_EQ(t.GetDayOfYear(), -1) << c.why;
    }
    // The Gregorian rule applies: years divisible by 4 are leap years, except centuries not
    // divisible by 400. So 2000 and 2004 pass while 1900 and 2011 fail above.
    EXPECT_EQ(COleDateTime(2000, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::valid) << "2000 is a leap year";
    EXPECT_EQ(COleDateTime(2004, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::valid) << "2004 is a leap year";

    // -657434 is 0100-01-01 and 2958465 is 9999-12-31. The getters check the range themselves, so
    // a serial one day outside either end yields no parts.
    EXPECT_EQ(PartsOf(COleDateTime(-657435.0)), none) << "serial before year 100";
    EXPECT_EQ(PartsOf(COleDateTime(2958466.0)), none) << "serial after year 9999";
    EXPECT_EQ(PartsOf(COleDateTime(std::nan(""))), none) << "not a number";
    // A null status hides the parts even though the serial 1.0 is in range.
    COleDateTime n(1.0);
    n.SetStatus(COleDateTime::null);
    EXPECT_EQ(PartsOf(n), none) << "null status";
}

// SetDate, SetTime and SetDateTime return 0 on success and 1 on failure, and a failed set marks
// the value invalid.
TEST(COleDateTime, SettersAndCalendarGetters) {
    COleDateTime t;
    EXPECT_EQ(t.SetDate(2010, 5, 31), 0);
    EXPECT_EQ(PartsOf(t), (Expected{2010, 5, 31, 0, 0, 0}));
    EXPECT_EQ(t.SetTime(13, 14, 15), 0);
    // SetTime alone replaces the whole value, so the earlier 2010-05-31 is lost and the time lands
    // on the epoch day.
    EXPECT_EQ(PartsOf(t), (Expected{1899, 12, 30, 13, 14, 15})) << "a time alone is on 1899-12-30";
    EXPECT_EQ(t.SetDateTime(2010, 2, 30, 0, 0, 0), 1);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
    // Assigning a double resets the status, clearing the invalid mark left by the failed set.
    t = 36526.0;
    EXPECT_EQ(t.GetStatus(), COleDateTime::valid) << "assigning a serial makes the date valid";

    // GetDayOfWeek counts 1 for Sunday through 7 for Saturday. Serial -1.25 falls on 1899-12-29,
    // one day before the Saturday epoch, so it gives 6 and day of year 363. 36891 is 36526 + 365,
    // the 366th day of leap year 2000.
    struct Case {
        double serial;
        int dayOfWeek, dayOfYear;
        const char* why;
    } cases[] = {
        {0.0, 7, 364, "1899-12-30 was a Saturday"},
        {1.0, 1, 365, "Sunday is 1"},
        {-1.25, 6, 363, "negative serial"},
        {36526.0, 7, 1, "2000-01-01 was a Saturday"},
        {36891.0, 1, 366, "2000-12-31: leap year has 366 days"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COleDateTime(c.serial).GetDayOfWeek(), c.dayOfWeek) << c.why;
        EXPECT_EQ(COleDateTime(c.serial).GetDayOfYear(), c.dayOfYear) << c.why;
    }
}

TEST(COleDateTime, Format) {
    const COleDateTime t(2010, 5, 3, 14, 7, 9);
    struct Case {
        const char16_t* format;
        const char16_t* expected;
        const char* why;
    } cases[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2010-05-03 14:07:09", "the value text form"},
        {u"%y %I %p %j", u"10 02 PM 123", "short year, 12-hour clock, day of year"},
        {u"%#m/%#d", u"5/3", "'#' drops leading zeros"},
        {u"100%% %q", u"100% %q", "percent and unknown directive"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.Format(c.format), c.expected) << c.why;
    // Hour 0 prints as 12 on the 12-hour clock, together with AM.
    EXPECT_EQ(COleDateTime(0.0).Format(u"%I %p"), u"12 AM") << "midnight on the 12-hour clock";
    const COleDateTime early(-657434.0); // 0100-01-01
    const struct {
        const char16_t* format;
        const char16_t* expected;
        const char* why;
    } years[] = {
        {u"%Y", u"0100", "the year always has four digits"},
        {u"%#Y", u"100", "'#' drops the leading zero"},
        {u"%Y-%m-%d %H:%M:%S", u"0100-01-01 00:00:00", "the value text form of an early date"},
    };
    // Year 100 is zero-padded to four digits, so the value text form keeps its fixed width and
    // reads back through ParseDateTime.
    for (const auto& c : years)
        EXPECT_EQ(early.Format(c.format), c.expected) << c.why;

    // A null value formats to empty text. An invalid status, or a serial outside the year range,
    // gives the fixed text Invalid DateTime instead.
    COleDateTime n;
    n.SetStatus(COleDateTime::null);
    EXPECT_EQ(n.Format(u"%Y"), u"") << "null gives empty text";
    EXPECT_EQ(COleDateTime(2010, 2, 30, 0, 0, 0).Format(u"%Y"), u"Invalid DateTime");
    EXPECT_EQ(COleDateTime(1e9).Format(u"%Y"), u"Invalid DateTime") << "valid status, out of range";
}

TEST(COleDateTime, OrderingFollowsTime) {
    // -1.5 (1899-12-29 12:00) is later than -1.25 (06:00) although smaller.
    EXPECT_LT(COleDateTime(-1.25), COleDateTime(-1.5));
    // -1.75 is 1899-12-29 18:00, which comes before -0.5 at 1899-12-30 12:00, although -1.75 is
    // the smaller number.
    EXPECT_LT(COleDateTime(-1.75), COleDateTime(-0.5));
    EXPECT_LT(COleDateTime(-0.5), COleDateTime(1.0));
    // Equal points in time compare equal however they were built.
    EXPECT_EQ(COleDateTime(2.5), COleDateTime(1900, 1, 1, 12, 0, 0));
    // Equality also compares status: a null and a valid value with the same serial differ, while
    // two nulls are equal.
    COleDateTime a(1.0), b(1.0);
    b.SetStatus(COleDateTime::null);
    EXPECT_FALSE(a == b) << "different status";
    a.SetStatus(COleDateTime::null);
    EXPECT_TRUE(a == b) << "two nulls";

    // Arithmetic also works in real time. 1899-12-29 06:00 minus 1899-12-28 18:00 is 12 hours,
    // although the serials differ by 1.5.
    const COleDateTimeSpan span = COleDateTime(-1.25) - COleDateTime(-2.75);
    EXPECT_DOUBLE_EQ(span.GetTotalHours(), 12.0) << "difference across the negative convention";
    // Adding one day to -1.25 moves to 1899-12-30 06:00, serial 0.25. Subtracting half a day from
    // 0.25 gives 1899-12-29 18:00, serial -1.75.
    EXPECT_DOUBLE_EQ((COleDateTime(-1.25) + COleDateTimeSpan(1.0)).m_dt, 0.25);
    EXPECT_DOUBLE_EQ((COleDateTime(0.25) - COleDateTimeSpan(0.5)).m_dt, -1.75);
    // The four-argument span takes days, hours, minutes and seconds in that order.
    const COleDateTimeSpan parts(1, 2, 3, 4);
    EXPECT_EQ(parts.GetDays(), 1);
    EXPECT_EQ(parts.GetHours(), 2);
    EXPECT_EQ(parts.GetMinutes(), 3);
    EXPECT_EQ(parts.GetSeconds(), 4);
}

TEST(COleDateTime, CurrentTimeIsValid) {
    const COleDateTime now = COleDateTime::GetCurrentTime();
    EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
    // The lower bound on the year fails a clock value that comes back near the epoch.
    EXPECT_GE(now.GetYear(), 2020);
}

// Dates are read as Y-M-D or M-D-Y with '-', '/' or '.', then an optional time and AM/PM. A
// two-digit year below 30 falls in the 2000s and 30 or above in the 1900s, so 29 gives 2029 and 30
// gives 1930. 12 AM maps to hour 0, 12 PM stays 12, and 13 with PM is rejected.
TEST(DateText, ParseDateTimeForms) {
    struct Case {
        const char16_t* text;
        bool ok;
        Expected parts;
        const char* why;
    } cases[] = {
        {u"2010-05-31 10:20:30", true, {2010, 5, 31, 10, 20, 30}, "Y-M-D with time"},
        {u"2010/05/31", true, {2010, 5, 31, 0, 0, 0}, "Y/M/D, a date alone is at midnight"},
        {u"2010.5.3", true, {2010, 5, 3, 0, 0, 0}, "Y.M.D with single digits"},
        {u"05/31/2010", true, {2010, 5, 31, 0, 0, 0}, "M/D/Y"},
        {u"05-31-2010 1:02", true, {2010, 5, 31, 1, 2, 0}, "M-D-Y, time without seconds"},
        {u"5.31.2010", true, {2010, 5, 31, 0, 0, 0}, "M.D.Y"},
        {u"1/2/05", true, {2005, 1, 2, 0, 0, 0}, "two-digit year 05 is 2005"},
        {u"1/2/29", true, {2029, 1, 2, 0, 0, 0}, "29 is the last year of the 2000s"},
        {u"1/2/30", true, {1930, 1, 2, 0, 0, 0}, "30 is 1930"},
        {u"1/2/99", true, {1999, 1, 2, 0, 0, 0}, "99 is 1999"},
        {u"  2010-05-31   10:20:30  ", true, {2010, 5, 31, 10, 20, 30}, "blanks around and between"},
        {u"10:20:30", true, {1899, 12, 30, 10, 20, 30}, "a time alone is on 1899-12-30"},
        {u"2:05 PM", true, {1899, 12, 30, 14, 5, 0}, "PM"},
        {u"12:00:01am", true, {1899, 12, 30, 0, 0, 1}, "12 AM is midnight, case and no blank"},
        {u"12:30 PM", true, {1899, 12, 30, 12, 30, 0}, "12 PM is noon"},
        {u"2010-05-31 11:59:59 pm", true, {2010, 5, 31, 23, 59, 59}, "date, time and pm"},
        {u"2012-02-29", true, {2012, 2, 29, 0, 0, 0}, "Feb 29 in a leap year"},
        {u"2011-02-29", false, {}, "Feb 29 in a common year"},
        {u"1900-02-29", false, {}, "1900 is not a leap year"},
        {u"2010-13-01", false, {}, "month 13"},
        {u"2010-04-31", false, {}, "April 31"},
        {u"05-00-2010", false, {}, "day 0 is not a date"},
        {u"2010.05.00", false, {}, "day 0 is not a date"},
        {u"0099-01-01", false, {}, "year below 100"},
        {u"25:00", false, {}, "hour 25"},
        {u"10:60", false, {}, "minute 60"},
        {u"13:00 PM", false, {}, "13 with PM"},
        {u"2010-05-31T10:20:30", true, {2010, 5, 31, 10, 20, 30}, "'T' between date and time"},
        {u"2010-05/31", false, {}, "two separators"},
        {u"10:20:30.5", false, {}, "fractions of a second"},
        {u"2010-05", false, {}, "two-part date"},
        {u"20100-01-01", false, {}, "five-digit year"},
        {u"10:20:30 2010-05-31", false, {}, "time before date"},
        {u"", false, {}, "empty"},
        {u"May 5 2010", false, {}, "month names"},
    };
    for (const auto& c : cases) {
        // Each case starts from a valid serial, so a failed parse must itself mark the value
        // invalid rather than leave 123.0 in place.
        COleDateTime t(123.0);
        EXPECT_EQ(t.ParseDateTime(c.text), c.ok) << c.why;
        if (c.ok) {
            EXPECT_EQ(t.GetStatus(), COleDateTime::valid) << c.why;
            EXPECT_EQ(PartsOf(t), c.parts) << c.why;
        } else {
            EXPECT_EQ(t.GetStatus(), COleDateTime::invalid) << c.why;
            EXPECT_EQ(t.GetYear(), -1) << c.why;
        }
    }
}

// SplitDateTimeText checks only the shape of the text and copies the numbers, so day 0, month 0
// and hour 99 come through; the range checks belong to ParseDateTime, as the test above shows.
// Two-digit years are still widened, so 00 becomes 2000. A time alone leaves the date fields 0 and
// hasDate false.
TEST(DateText, SplitKeepsOutOfRangeNumbers) {
    struct Case {
        const char16_t* text;
        bool ok;
        Expected parts;
        bool hasDate, hasTime;
        const char* why;
    } cases[] = {
        {u"05-00-2010", true, {2010, 5, 0, 0, 0, 0}, true, false, "day 0 kept"},
        {u"2010.05.00", true, {2010, 5, 0, 0, 0, 0}, true, false, "Y.M.D with day 0"},
        {u"0000-00-00 00:00:00", true, {0, 0, 0, 0, 0, 0}, true, true, "all zero"},
        {u"2011-02-29 99:99:99", true, {2011, 2, 29, 99, 99, 99}, true, true, "no range checks"},
        {u"00/00/00", true, {2000, 0, 0, 0, 0, 0}, true, false, "two-digit year still widened"},
        {u"7:08", true, {0, 0, 0, 7, 8, 0}, false, true, "time alone has no date parts"},
        {u"31.05.10x", false, {}, false, false, "trailing garbage"},
    };
    for (const auto& c : cases) {
        tl::DateTimeTextParts p;
        EXPECT_EQ(tl::SplitDateTimeText(c.text, p), c.ok) << c.why;
        if (!c.ok) continue;
        EXPECT_EQ((Expected{p.year, p.month, p.day, p.hour, p.minute, p.second}), c.parts) << c.why;
        EXPECT_EQ(p.hasDate, c.hasDate) << c.why;
        EXPECT_EQ(p.hasTime, c.hasTime) << c.why;
    }
}

TEST(DateText, FormattedTextReadsBack) {
    for (double serial : {-657434.0, -1.25, 0.0, 2.5, 36526.0 + 0.999988, 2958465.5}) {
        const COleDateTime t(serial);
        COleDateTime back;
        ASSERT_TRUE(back.ParseDateTime(t.Format(u"%Y-%m-%d %H:%M:%S"))) << serial;
        EXPECT_EQ(PartsOf(back), PartsOf(t)) << serial;
    }
}

} // namespace
