// The SQL Server driver's date texts: what a value's text becomes as a
// parameter, as a literal and when read back, and which texts are refused
// before the server sees them.
// Relies on: GoogleTest, TesselMSSQL/MSSQLValues.h.
#include "MSSQLValues.h"

#include <gtest/gtest.h>

TEST(MSSQLDateForms, ParameterLiteralAndValueTexts) {
    const struct {
        const char16_t* text;
        const char16_t* parameter; // "" when refused
        const char16_t* literal;
    } cases[] = {
        {u"2024-01-05 10:20:30", u"2024-01-05 10:20:30", u"2024-01-05T10:20:30"},
        {u" 2024-01-05T10:20:30.1200 ", u"2024-01-05 10:20:30.12", u"2024-01-05T10:20:30.12"},
        {u"2024-01-05", u"2024-01-05 00:00:00", u"2024-01-05T00:00:00"},
        {u"10:20", u"10:20:00", u"10:20:00"},
        {u"2024-01-05 10:20:30.5 +02:00", u"2024-01-05 10:20:30.5 +02:00", u"2024-01-05T10:20:30.5+02:00"},
        {u"2024-01-05 10:20:30Z", u"2024-01-05 10:20:30 +00:00", u"2024-01-05T10:20:30+00:00"},
        // Read the engine's way: one-digit parts and "/" are normalised.
        {u"2024/1/5 9:05", u"2024-01-05 09:05:00", u"2024-01-05T09:05:00"},
        // Days a month does not have are refused, not sent.
        {u"2024-02-30", u"", u""},
        {u"2023-02-29 00:00", u"", u""},
        {u"2024-04-31", u"", u""},
        {u"2024-13-01", u"", u""},
        {u"24:00", u"", u""},
        {u"05/01/2024", u"", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        EXPECT_EQ(mssql::DateParameterText(c.text), CString(c.parameter));
        EXPECT_EQ(mssql::DateLiteralText(c.text), CString(c.literal));
    }
    EXPECT_EQ(mssql::DateValueText(u"2024-01-05 10:20:30.0000000", u"DATETIME2"),
              CString(u"2024-01-05 10:20:30"));
    EXPECT_EQ(mssql::DateValueText(u"10:20:30.1230000", u"TIME"), CString(u"10:20:30.123"));
    EXPECT_EQ(mssql::DateValueText(u"not a date", u"DATETIME"), CString(u"not a date"));
    // The ODBC driver writes a year before 1000 without its leading zeros:
    // the day read is still the server's, not year 2001 or a day 0.
    const struct {
        const char16_t* server;
        const char16_t* read;
    } early[] = {
        {u"1-01-01", u"0001-01-01 00:00:00"},
        {u"1-01-01 00:00:00.0000000", u"0001-01-01 00:00:00"},
        {u"99-12-31 12:00:00.5000000", u"0099-12-31 12:00:00.5"},
        {u"100-01-01 00:00:00.0000000", u"0100-01-01 00:00:00"},
        {u"999-12-31 23:59:59.0000000 +01:00", u"0999-12-31 23:59:59 +01:00"},
        {u"12345-01-01", u"12345-01-01"},
        {u"1-1", u"1-1"},
    };
    for (const auto& c : early)
        EXPECT_EQ(mssql::DateValueText(c.server, u"DATETIME2"), CString(c.read))
            << CString(c.server).ToUtf8();
}
