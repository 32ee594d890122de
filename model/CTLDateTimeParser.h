// CTLDateTimeParser: splits a date/time text into year, month, day, hour,
// minute and second.
//
// Relies on the platform's fixed-format date reader (COleDateTime) and its
// locale-independent number reading. Accepts what that reader accepts and,
// beyond it, the zero dates some engines store (a month or day of 0, a year
// 0000), a fraction of a second and a time-zone suffix, which are cut off
// and kept as texts. Made on the stack for one text and read at once: the
// results are plain public members. Never throws; a rejected text leaves
// Valid 0 and whatever parts were found up to then. One thread at a time.
#pragma once

#include "COleDateTime.h"
#include "CString.h"

#include <cstdint>

class CTLDateTimeParser {
public:
    explicit CTLDateTimeParser(const CString& text);
    CTLDateTimeParser(const CTLDateTimeParser&) = default;
    CTLDateTimeParser& operator=(const CTLDateTimeParser&) = default;
    ~CTLDateTimeParser() = default;

    // Starts over with a new text; returns Valid.
    bool Parse(const CString& text);
    // Parses Text; sets Valid and returns it.
    bool ParseDateTime();

    CString GetDateTimeText() const { return DateTimeText; }
    CString GetDatePart() const { return DatePart; }
    CString GetTimePart() const { return TimePart; }
    // The fraction from its point on, cut to the given number of digits
    // when that is above 0 and shorter than the fraction.
    CString GetFraction(int digits) const;
    // GetFraction without its point, read as a decimal integer (".5" is 5).
    int GetFractionValue(int digits) const;

    // Parts as zero-padded texts cut to their last width characters.
    CString GetYearText(int width) const;
    CString GetMonthText(int width) const;
    CString GetDayText(int width) const;
    CString GetHourText(int width) const;
    CString GetMinuteText(int width) const;
    CString GetSecondText(int width) const;

    // The parts found; 0 where a part is absent or zero.
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    CString Text;         // the input, trimmed
    CString DateTimeText; // date and time part joined: what the platform reader sees
    CString DatePart;
    CString TimePart;     // without fraction and zone
    CString FractionPart; // from its point on, e.g. ".123"
    CString ZonePart;     // from its sign on, e.g. "+02:00"
    std::uint8_t Valid = 0;
    std::uint8_t HasDate = 0;
    std::uint8_t HasTime = 0;
    COleDateTime Parsed; // the platform reader's last result

private:
    void Reset();
    bool Reject();
    bool ParseDatePart();
};
