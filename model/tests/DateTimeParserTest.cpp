// Tests of CTLDateTimeParser: one table of date texts walked through the
// parser, plus the part texts and fractions read back from a parse.
#include "CTLDateTimeParser.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
    const char16_t* text;
    bool valid;
    bool hasDate, hasTime;
    int year, month, day, hour, minute, second;
    const char* timePart; // nullptr: not checked
    // Like timePart, a nullptr skips the check; an empty text requires an empty part.
    const char* fraction;
    const char* zone;
    const char* why;
};

// Converts with CString::ToUtf8 so gtest can compare and print the texts.
std::string U8(const CString& s) {
    return s.ToUtf8();
}

// A row holds the text, the expected Valid, HasDate and HasTime flags, the six numbers, the part
// texts and the reason shown on failure.
const DateCase kDateCases[] = {
    // Forms the platform reader knows.
    {u"2010-05-31 10:20:30", true, true, true, 2010, 5, 31, 10, 20, 30, "10:20:30", "", "", "date and time"},
    {u"  2010-05-31 10:20:30  ", true, true, true, 2010, 5, 31, 10, 20, 30, nullptr, "", "", "blanks around"},
    {u"10:20:30 2010-05-31", true, true, true, 2010, 5, 31, 10, 20, 30, "10:20:30", "", "", "time first"},
    {u"10:20:30", true, false, true, 0, 0, 0, 10, 20, 30, "10:20:30", "", "", "time alone has no date"},
    {u"2010-05-31", true, true, false, 2010, 5, 31, 0, 0, 0, "", "", "", "date alone"},
    {u"12/30/1899 10:00:00", true, true, true, 1899, 12, 30, 10, 0, 0, nullptr, "", "",
     "1899 written in the text is a real year"},
    // Zero dates, with each separator and in both orders.
    {u"0000-00-00 00:00:00", true, true, true, 0, 0, 0, 0, 0, 0, "00:00:00", "", "", "all-zero date"},
    {u"0000-00-00 10:20:30", true, true, true, 0, 0, 0, 10, 20, 30, nullptr, "", "",
     "time kept when the date is zero"},
    {u"2010-00-00", true, true, false, 2010, 0, 0, 0, 0, 0, nullptr, "", "", "zero month and day"},
    {u"2010-05-00", true, true, false, 2010, 5, 0, 0, 0, 0, nullptr, "", "", "zero day"},
    {u"2010/05/00", true, true, false, 2010, 5, 0, 0, 0, 0, nullptr, "", "", "zero day, slashes"},
    {u"2010.05.00", true, true, false, 2010, 5, 0, 0, 0, 0, nullptr, "", "", "zero day, points"},
    {u"2010.00.15", true, true, false, 2010, 0, 15, 0, 0, 0, nullptr, "", "", "zero month, points"},
    {u"2010/00/11", true, true, false, 2010, 0, 11, 0, 0, 0, nullptr, "", "",
     "zero month beside an 11 probes with 12"},
    {u"05-00-2010", true, true, false, 2010, 5, 0, 0, 0, 0, nullptr, "", "", "zero day, month first"},
    {u"00/15/2010", true, true, false, 2010, 0, 15, 0, 0, 0, nullptr, "", "", "zero month, month first"},
    {u"00.00.0000", true, true, false, 0, 0, 0, 0, 0, 0, nullptr, "", "", "all zero, points"},
    {u"2010-05-0", true, true, false, 2010, 5, 0, 0, 0, 0, nullptr, "", "",
     "a one-digit zero is replaced in its own place, not inside 05"},
    {u"0005-0005-2010", true, true, false, 2010, 5, 5, 0, 0, 0, nullptr, "", "",
     "of two four-character parts the year is the last"},
    {u"05-2010-2011", false, true, false, 2011, 0, 0, 0, 0, 0, nullptr, "", "",
     "the year searched from the end stays when the probe fails"},
    // Fractions and zones.
    {u"12:30:45.123+02:00", true, false, true, 0, 0, 0, 12, 30, 45, "12:30:45", ".123", "+02:00",
     "fraction and positive zone"},
    {u"2010-05-31 10:20:30.5", true, true, true, 2010, 5, 31, 10, 20, 30, "10:20:30", ".5", "", "fraction"},
    {u"2010-05-31 10:20:30-05:00", true, true, true, 2010, 5, 31, 10, 20, 30, "10:20:30", "", "-05:00",
     "negative zone"},
    {u"2010-05-00 10:20:30.250-05:00", true, true, true, 2010, 5, 0, 10, 20, 30, "10:20:30", ".250", "-05:00",
     "zero date with fraction and zone"},
    // Rejected texts.
    {u"31.05.10", false, true, false, 0, 0, 0, 0, 0, 0, nullptr, "", "", "two-digit year"},
    {u"05/31/10", false, true, false, 0, 0, 0, 0, 0, 0, nullptr, "", "",
     "widened two-digit year is not in the text"},
    {u"2010-05-31T10:20:30", false, false, true, 0, 0, 0, 0, 0, 0, nullptr, "", nullptr,
     "T between date and time"},
    {u"2010-05-3x", false, true, false, 0, 0, 0, 0, 0, 0, nullptr, "", "", "letter in the date"},
    {u"2010-05", false, true, false, 0, 0, 0, 0, 0, 0, nullptr, "", "", "two date parts"},
    {u"2010-13-14", false, true, false, 2010, 0, 0, 0, 0, 0, nullptr, "", "",
     "month and day both 13 or more"},
    {u"", false, false, false, 0, 0, 0, 0, 0, 0, "", "", "", "empty"},
    {u"   ", false, false, false, 0, 0, 0, 0, 0, 0, "", "", "", "blank"},
    // The platform cannot read the time, the character check passes.
    {u"99:99", true, false, true, 0, 0, 0, 0, 0, 0, "99:99", "", "", "unreadable time taken as midnight"},
};

TEST(DateTimeParserTest, TableOfTexts) {
    for (const DateCase& c : kDateCases) {
        // SCOPED_TRACE attaches the text and its reason to every failure in this iteration.
        SCOPED_TRACE(std::string(U8(CString(c.text))) + " : " + c.why);
        CTLDateTimeParser p{CString(c.text)};
        EXPECT_EQ(p.Valid != 0, c.valid);
        EXPECT_EQ(p.HasDate != 0, c.hasDate);
        EXPECT_EQ(p.HasTime != 0, c.hasTime);
        // The numbers are compared for rejected texts too: a failed parse may leave parts set, as
        // 05-2010-2011 keeps the year 2011.
        EXPECT_EQ(p.Year, c.year);
        EXPECT_EQ(p.Month, c.month);
        EXPECT_EQ(p.Day, c.day);
        EXPECT_EQ(p.Hour, c.hour);
        EXPECT_EQ(p.Minute, c.minute);
        EXPECT_EQ(p.Second, c.second);
        if (c.timePart) {
            EXPECT_EQ(U8(p.GetTimePart()), c.timePart);
        }
        if (c.fraction) {
            EXPECT_EQ(U8(p.FractionPart), c.fraction);
        }
        if (c.zone) {
            EXPECT_EQ(U8(p.ZonePart), c.zone);
        }

        // Parse on a used object gives the same as a fresh one.
        CTLDateTimeParser reused{CString(u"1999-01-02 03:04:05.6+07:00")};
        // Parse returns the new validity, compared directly with the bool expectation.
        EXPECT_EQ(reused.Parse(CString(c.text)), c.valid);
        EXPECT_EQ(reused.Year, c.year);
        EXPECT_EQ(reused.Day, c.day);
        EXPECT_EQ(reused.Second, c.second);
        EXPECT_EQ(U8(reused.ZonePart), U8(p.ZonePart));
    }
}

TEST(DateTimeParserTest, EmptyOrBlankTextLeavesThePartsAsTheyWere) {
    for (const char16_t* text : {u"", u"   ", u"\t \t"}) {
        SCOPED_TRACE(U8(CString(text)));
        CTLDateTimeParser p{CString(u"2010-05-31 10:20:30.5+01:00")};
        ASSERT_TRUE(p.Valid);
        // Text is set and ParseDateTime called directly. The table test expects Parse of an empty
        // text to give zeros, so the clearing happens in Parse, and ParseDateTime on a blank text
        // leaves every part untouched.
        p.Text = text;
        EXPECT_FALSE(p.ParseDateTime());
        EXPECT_EQ(p.Valid, 0);
        EXPECT_EQ(p.Year, 2010);
        EXPECT_EQ(p.Month, 5);
        EXPECT_EQ(p.Day, 31);
        EXPECT_EQ(p.Hour, 10);
        EXPECT_EQ(p.Minute, 20);
        EXPECT_EQ(p.Second, 30);
        EXPECT_EQ(p.HasDate, 1);
        EXPECT_EQ(p.HasTime, 1);
        EXPECT_EQ(U8(p.GetDatePart()), "2010-05-31");
        EXPECT_EQ(U8(p.GetTimePart()), "10:20:30");
        EXPECT_EQ(U8(p.FractionPart), ".5");
        EXPECT_EQ(U8(p.ZonePart), "+01:00");
    }
}

TEST(DateTimeParserTest, FractionsAndPartTexts) {
    CTLDateTimeParser p{CString(u"12:30:45.123+02:00")};
    // GetFraction(n) cuts the fraction to n digits; 0 keeps them all, and a width past the three
    // digits returns them unpadded.
    EXPECT_EQ(U8(p.GetFraction(2)), ".12");
    EXPECT_EQ(U8(p.GetFraction(0)), ".123");
    EXPECT_EQ(U8(p.GetFraction(9)), ".123");
    // GetFractionValue reads the same digits as a number: two digits of .123 give 12, all of them
    // give 123.
    EXPECT_EQ(p.GetFractionValue(2), 12);
    EXPECT_EQ(p.GetFractionValue(0), 123);
    // GetDateTimeText leaves out fraction and zone, and for a text without a date it gives the
    // time alone.
    EXPECT_EQ(U8(p.GetDateTimeText()), "12:30:45");

    CTLDateTimeParser half{CString(u"10:00:00.5")};
    EXPECT_EQ(half.GetFractionValue(3), 5) << ".5 reads as 5 whatever the digits";

    CTLDateTimeParser d{CString(u"2010-05-31 10:20:30")};
    EXPECT_EQ(U8(d.GetDateTimeText()), "2010-05-31 10:20:30");
    EXPECT_EQ(U8(d.GetYearText(4)), "2010");
    // A width of 2 keeps the last two digits of 2010.
    EXPECT_EQ(U8(d.GetYearText(2)), "10");
    EXPECT_EQ(U8(d.GetSecondText(2)), "30");
    // The fields can be written directly, and the text getters format the current numbers, so Year
    // 5 pads to 0005.
    d.Year = 5;
    d.Month = 5;
    EXPECT_EQ(U8(d.GetYearText(4)), "0005");
    EXPECT_EQ(U8(d.GetYearText(10)), "0005") << "a text shorter than the width comes whole";
    EXPECT_EQ(U8(d.GetMonthText(2)), "05");
    // Day was not changed, so it still reads 31.
    EXPECT_EQ(U8(d.GetDayText(2)), "31");
}

} // namespace
