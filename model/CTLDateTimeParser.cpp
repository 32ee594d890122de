// CTLDateTimeParser: splits a date/time text into its six parts.
//
// Relies on COleDateTime::ParseDateTime (the platform's fixed-format date
// reader) and tl::StrToInt. The platform reader decides whenever it can;
// only when it refuses a text with a date part (a zero month, day or year)
// does the parser take the date apart itself, asking the platform reader to
// tell month from day on a probe text in which the zero parts are replaced by
// real ones. Never throws.
#include "CTLDateTimeParser.h"

#include "Numbers.h"

#include <vector>

namespace {

// True when the text reads completely as a decimal integer the way the C
// runtime reads one (leading white space and a sign allowed). The empty text
// passes: there is nothing in it that is not a number.
bool ReadsAsInteger(const CString& text) {
    if (text.IsEmpty()) return true;
    int end = 0;
    tl::StrToInt(text, &end);
    return end == text.GetLength();
}

// Cuts everything from the last occurrence of ch on into tail when that
// occurrence stands after the first character.
void CutFromLast(CString& text, char16_t ch, CString& tail) {
    int pos = text.ReverseFind(ch);
    if (pos > 0) {
        tail = text.Mid(pos);
        text = text.Left(pos);
    }
}

CString PadPart(const char16_t* format, int value, int width) {
    CString text;
    text.Format(format, value);
    return text.Right(width);
}

} // namespace

CTLDateTimeParser::CTLDateTimeParser(const CString& text) : Text(text) {
    ParseDateTime();
}

void CTLDateTimeParser::Reset() {
    Year = Month = Day = Hour = Minute = Second = 0;
    Valid = HasDate = HasTime = 0;
    DateTimeText.Empty();
    DatePart.Empty();
    TimePart.Empty();
    FractionPart.Empty();
    ZonePart.Empty();
}

bool CTLDateTimeParser::Parse(const CString& text) {
    Reset();
    Text = text;
    ParseDateTime();
    return Valid != 0;
}

bool CTLDateTimeParser::Reject() {
    Valid = 0;
    return false;
}

bool CTLDateTimeParser::ParseDateTime() {
    Text.Trim();
    if (Text.IsEmpty()) return Reject();

    int blank = Text.Find(u' ');
    if (blank < 0) {
        if (Text.Find(u':') >= 0)
            TimePart = Text;
        else
            DatePart = Text;
    } else {
        CString first = Text.Left(blank);
        CString rest = Text.Mid(blank + 1);
        if (first.Find(u':') >= 0) {
            TimePart = first;
            DatePart = rest;
        } else {
            DatePart = first;
            TimePart = rest;
        }
    }

    if (!TimePart.IsEmpty()) {
        CutFromLast(TimePart, u'+', ZonePart);
        CutFromLast(TimePart, u'-', ZonePart);
        CutFromLast(TimePart, u'.', FractionPart);
    }
    HasDate = DatePart.IsEmpty() ? 0 : 1;
    HasTime = TimePart.IsEmpty() ? 0 : 1;

    CString dateDigits = DatePart;
    dateDigits.Remove(u'.');
    dateDigits.Remove(u'/');
    dateDigits.Remove(u'-');
    CString timeDigits = TimePart;
    timeDigits.Remove(u':');
    CString fractionDigits = FractionPart;
    fractionDigits.Trim(CString(u". "));
    if (!ReadsAsInteger(dateDigits) || !ReadsAsInteger(timeDigits) || !ReadsAsInteger(fractionDigits))
        return Reject();

    DateTimeText = DatePart + u" " + TimePart;
    DateTimeText.Trim();
    if (Parsed.ParseDateTime(DateTimeText)) {
        Year = Parsed.GetYear();
        Month = Parsed.GetMonth();
        Day = Parsed.GetDay();
        Hour = Parsed.GetHour();
        Minute = Parsed.GetMinute();
        Second = Parsed.GetSecond();
        CString yearText;
        yearText.Format(u"%04d", Year);
        if (DateTimeText.Find(yearText) >= 0) {
            Valid = 1;
            return true;
        }
        // The platform reader puts a time alone on 1899-12-30; any other
        // year it supplied (a widened two-digit year) was not in the text.
        Year = Month = Day = 0;
        if (Parsed.GetYear() == 1899) {
            Valid = 1;
            return true;
        }
    } else {
        COleDateTime timeOnly;
        if (timeOnly.ParseDateTime(TimePart)) {
            Parsed = timeOnly;
            Hour = timeOnly.GetHour();
            Minute = timeOnly.GetMinute();
            Second = timeOnly.GetSecond();
        }
    }

    if (!HasDate) {
        Valid = 1;
        return true;
    }
    return ParseDatePart();
}

// The date part that the platform reader refused or read without its year:
// three numbers, one of them a four-digit year, the others a month and a day
// in either order, either of which may be 0.
bool CTLDateTimeParser::ParseDatePart() {
    CString normalized = DatePart;
    normalized.Replace(u'/', u'-');
    normalized.Replace(u'.', u'-');

    // Each part keeps its text and the separator that followed it, so the
    // probe below can be rebuilt with the text's own separators.
    struct Piece {
        CString text;
        CString separator;
    };
    std::vector<Piece> pieces;
    int start = 0;
    for (;;) {
        int dash = normalized.Find(u'-', start);
        if (dash < 0) {
            pieces.push_back({DatePart.Mid(start), CString()});
            break;
        }
        pieces.push_back({DatePart.Mid(start, dash - start), DatePart.Mid(dash, 1)});
        start = dash + 1;
    }
    if (pieces.size() != 3) return Reject();

    int yearIndex = -1;
    for (int i = 2; i >= 0; --i) {
        if (pieces[i].text.GetLength() == 4) {
            yearIndex = i;
            break;
        }
    }
    if (yearIndex < 0) return Reject();
    Year = tl::StrToInt(pieces[yearIndex].text);

    int firstIndex = yearIndex == 0 ? 1 : 0;
    int secondIndex = yearIndex == 2 ? 1 : 2;
    int first = tl::StrToInt(pieces[firstIndex].text);
    int second = tl::StrToInt(pieces[secondIndex].text);
    if (first >= 13 && second >= 13) return Reject();

    if (first == second) {
        Month = Day = first;
        Valid = 1;
        return true;
    }

    // A zero part is replaced by 11 (or by 12 when the other part is 11) so
    // that the platform reader can tell which position is the month. Only
    // the zero part itself is replaced: replacing its text wherever it occurs
    // would also change a "0" inside the other part ("05").
    int replacement = 0;
    std::vector<CString> probeParts = {pieces[0].text, pieces[1].text, pieces[2].text};
    probeParts[yearIndex] = u"1999";
    if (first == 0) {
        replacement = pieces[secondIndex].text == u"11" ? 12 : 11;
        probeParts[firstIndex].Format(u"%d", replacement);
    } else if (second == 0) {
        replacement = pieces[firstIndex].text == u"11" ? 12 : 11;
        probeParts[secondIndex].Format(u"%d", replacement);
    }
    CString probe;
    for (int i = 0; i < 3; ++i)
        probe += probeParts[i] + pieces[i].separator;

    COleDateTime probeDate;
    if (!probeDate.ParseDateTime(probe)) return Reject();
    Month = probeDate.GetMonth();
    Day = probeDate.GetDay();
    if (replacement != 0) {
        if (Month == replacement)
            Month = 0;
        else
            Day = 0;
    }
    Valid = 1;
    return true;
}

CString CTLDateTimeParser::GetFraction(int digits) const {
    if (digits > 0 && digits < FractionPart.GetLength()) return FractionPart.Left(digits + 1);
    return FractionPart;
}

int CTLDateTimeParser::GetFractionValue(int digits) const {
    CString fraction = GetFraction(digits);
    fraction.TrimLeft(u'.');
    return tl::StrToInt(fraction);
}

CString CTLDateTimeParser::GetYearText(int width) const {
    return PadPart(u"000%i", Year, width);
}
CString CTLDateTimeParser::GetMonthText(int width) const {
    return PadPart(u"0%i", Month, width);
}
CString CTLDateTimeParser::GetDayText(int width) const {
    return PadPart(u"0%i", Day, width);
}
CString CTLDateTimeParser::GetHourText(int width) const {
    return PadPart(u"0%i", Hour, width);
}
CString CTLDateTimeParser::GetMinuteText(int width) const {
    return PadPart(u"0%i", Minute, width);
}
CString CTLDateTimeParser::GetSecondText(int width) const {
    return PadPart(u"0%i", Second, width);
}
