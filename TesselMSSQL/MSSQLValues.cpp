// Values, parameters and literals of the SQL Server drivers (see
// MSSQLValues.h).
#include "MSSQLValues.h"

#include "CTLMSSQLException.h"
#include "CTLMSSQLFieldInfo.h"
#include "DateTextReader.h"
#include "DecimalText.h"
#include "MSSQLStringTable.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace mssql {

CString TypeBaseName(const CString& type) {
    CString base = type;
    const int paren = base.Find(u'(');
    if (paren >= 0) base = base.Left(paren);
    base.Trim().MakeUpper();
    return base;
}

namespace {

[[noreturn]] void Refuse(const CString& table, const CString& column, const CString& why) {
    throw CTLMSSQLException(MSSQL_ERR_VALUE,
                            u"(table \"" + table + u"\", column \"" + column + u"\": " + why + u")");
}

int HexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

// The value's bytes: its stored text as it is (a binary value's bytes).
std::vector<unsigned char> BytesOf(const CTLVariant& value) {
    int length = 0;
    const unsigned char* data = value.GetData(length);
    return data ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

CString TextOf(CTLVariant& value) {
    const char16_t* text = value.GetWideText();
    return text ? CString(text) : CString();
}

// The parts of a date or time text; Parse fills them from the forms the
// drivers and the model write, the strict form of base/DateTextReader.h
// ("YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.f]]", a 'T' in place of the blank
// too, "HH:MM[:SS[.f]]", each time with an optional zone " +hh:mm",
// "+hh:mm" or "Z"), blanks around cut, naming a day and time that exist.
struct DateParts {
    CString Date;     // "YYYY-MM-DD" or empty
    CString Time;     // "HH:MM:SS" or empty
    CString Fraction; // digits, trailing zeros cut, or empty
    CString Zone;     // "+hh:mm" or empty

    bool Parse(const CString& input) {
        CString text = input;
        text.Trim();
        const std::optional<base::DateTextParts> p =
            base::readDateText(std::u16string_view(text.str()), base::DateTextForm::Iso);
        if (!p || !base::validDateParts(*p)) return false;
        if (p->hasDate) Date.Format(u"%04d-%02d-%02d", p->year, p->month, p->day);
        if (p->hasTime) Time.Format(u"%02d:%02d:%02d", p->hour, p->minute, p->second);
        if (p->fractionDigits > 0) {
            Fraction = text.Mid(static_cast<int>(p->fractionAt), static_cast<int>(p->fractionDigits));
            Fraction.TrimRight(u'0');
        }
        if (p->hasZone) {
            Zone.Format(u"%02d:%02d", p->zoneHour, p->zoneMinute);
            Zone = (p->zoneSign == '-' ? u"-" : u"+") + Zone;
        }
        return true;
    }

    CString TimeWithFraction() const {
        CString time = Time.IsEmpty() ? CString(u"00:00:00") : Time;
        return Fraction.IsEmpty() ? time : time + u"." + Fraction;
    }
    // 'YYYY-MM-DDTHH:MM:SS[.f][+hh:mm]' (ISO 8601; a time alone without
    // its date).
    CString IsoText() const {
        const CString time = TimeWithFraction();
        return (Date.IsEmpty() ? time : Date + u"T" + time) + Zone;
    }
    // A date without an offset as 'YYYYMMDD HH:MM:SS[.f]', which no
    // DATEFORMAT or language setting reads otherwise and which servers read
    // several times faster than the ISO form; a time alone and a date with
    // an offset in the ISO form.
    CString UnseparatedText() const {
        if (Date.IsEmpty() || !Zone.IsEmpty()) return IsoText();
        return Date.Left(4) + Date.Mid(5, 2) + Date.Mid(8, 2) + u" " + TimeWithFraction();
    }
};

} // namespace

bool ColumnFacts::Comparable() const {
    static const char16_t* const never[] = {u"TEXT",     u"NTEXT",     u"IMAGE",       u"XML",
                                            u"GEOMETRY", u"GEOGRAPHY", u"HIERARCHYID", u"SQL_VARIANT"};
    for (const char16_t* type : never)
        if (BaseType == type) return false;
    return true;
}

ColumnFacts FactsOf(CTLFieldInfo& field) {
    ColumnFacts facts;
    facts.Name = field.GetName();
    facts.Group = field.GetDataType();
    if (auto* own = dynamic_cast<CTLMSSQLFieldInfo*>(&field)) {
        facts.TypeText = own->GetSQLTypeString();
        facts.BaseType = TypeBaseName(own->GetSQLType());
        facts.Identity = own->GetAutoIncrement() != 0;
        facts.Computed = own->GetIsComputed() != 0;
        facts.RowVersion = own->GetIsRowVersion() != 0;
        if (IsOneOf(facts.BaseType, {u"NCHAR", u"NVARCHAR", u"BINARY", u"VARBINARY"})) {
            const int open = facts.TypeText.Find(u'(');
            if (open >= 0) facts.MaxLength = std::atoi(facts.TypeText.Mid(open + 1).ToUtf8().c_str());
        }
    }
    return facts;
}

CString CheckedNumber(const CString& input) {
    return CString(base::checkedNumberText(std::u16string_view(input.str())));
}

CString DateParameterText(const CString& text) {
    DateParts parts;
    if (!parts.Parse(text)) return CString();
    CString result =
        parts.Date.IsEmpty() ? parts.TimeWithFraction() : parts.Date + u" " + parts.TimeWithFraction();
    if (!parts.Zone.IsEmpty()) result += u" " + parts.Zone;
    return result;
}

CString DateLiteralText(const CString& text) {
    DateParts parts;
    return parts.Parse(text) ? parts.IsoText() : CString();
}

namespace {

// The ODBC driver writes a year before 1000 without its leading zeros
// ("1-01-01", "999-12-31 10:00:00"), a form the strict reader refuses and the
// engine's general date reader takes for a two-digit year or not at all: the
// year is given its four digits, so the day stays the one the server holds.
CString FourDigitYear(const CString& serverText) {
    int digits = 0;
    while (digits < serverText.GetLength() && serverText[digits] >= u'0' && serverText[digits] <= u'9')
        ++digits;
    if (digits == 0 || digits >= 4 || digits >= serverText.GetLength() || serverText[digits] != u'-')
        return serverText;
    return CString(u"000").Left(4 - digits) + serverText;
}

} // namespace

namespace {

// The digits of a number of the text read (never negative), at least
// `width` of them, as "%0*d" writes them.
void AppendPadded(std::u16string& out, int number, int width) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad)
        out += u'0';
    for (const char* c = digits; c < end; ++c)
        out += static_cast<char16_t>(*c);
}

} // namespace

CString DateValueText(const CString& serverText, const CString& baseType) {
    // Every date and time value of every row read passes here: the parts
    // are written straight into one text (the forms of DateParts).
    CString text = FourDigitYear(serverText);
    text.Trim();
    const std::u16string_view view(text.str());
    const std::optional<base::DateTextParts> p = base::readDateText(view, base::DateTextForm::Iso);
    if (!p || !base::validDateParts(*p)) return serverText; // keep what the server said
    std::u16string out;
    out.reserve(40);
    if (p->hasDate && baseType != u"TIME") {
        AppendPadded(out, p->year, 4);
        out += u'-';
        AppendPadded(out, p->month, 2);
        out += u'-';
        AppendPadded(out, p->day, 2);
        out += u' ';
    }
    AppendPadded(out, p->hasTime ? p->hour : 0, 2);
    out += u':';
    AppendPadded(out, p->hasTime ? p->minute : 0, 2);
    out += u':';
    AppendPadded(out, p->hasTime ? p->second : 0, 2);
    std::u16string_view fraction = view.substr(p->fractionAt, p->fractionDigits);
    while (!fraction.empty() && fraction.back() == u'0')
        fraction.remove_suffix(1);
    if (!fraction.empty()) {
        out += u'.';
        out += fraction;
    }
    if (p->hasZone) {
        out += p->zoneSign == '-' ? u" -" : u" +";
        AppendPadded(out, p->zoneHour, 2);
        out += u':';
        AppendPadded(out, p->zoneMinute, 2);
    }
    return CString(std::move(out));
}

CString ShortestNumberText(const CString& serverText, bool singlePrecision) {
    // A number's text is ASCII; any other text is read as UTF-8 (and is no
    // number).
    char ascii[64];
    std::string other;
    const char* text = ascii;
    const int length = serverText.GetLength();
    bool plain = length < static_cast<int>(sizeof ascii);
    for (int i = 0; plain && i < length; ++i) {
        plain = serverText[i] > 0 && serverText[i] < 128;
        ascii[i] = static_cast<char>(serverText[i]);
    }
    if (plain) {
        ascii[length] = 0;
    } else {
        other = serverText.ToUtf8();
        text = other.c_str();
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!end || *end != 0 || !*text) return serverText;
    return ShortestNumberText(value, singlePrecision);
}

CString ShortestNumberText(double value, bool singlePrecision) {
    // The text is "%.*g" of the fewest digits that read back as the value
    // (for REAL, as the same float). std::to_chars writes "%.*g" exactly,
    // and from_chars reads as strtod does, without the C runtime's slower
    // paths: every FLOAT and REAL value of every row read passes here.
    char buffer[64];
    char* stop = buffer;
    auto write = [&](int digits) {
        stop =
            std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, digits).ptr;
        *stop = 0;
    };
    auto readsBack = [&] {
        double back = 0;
        const std::from_chars_result read = std::from_chars(buffer, stop, back);
        if (read.ec != std::errc() || read.ptr != stop) back = std::strtod(buffer, nullptr);
        return singlePrecision ? static_cast<float>(back) == static_cast<float>(value) : back == value;
    };
    // No double is written right in fewer digits than its shortest form
    // (std::to_chars), less one where that form's exponent takes a digit
    // more; so the search starts there. A REAL searches from one digit: the
    // float of the double read back may differ from the float of the text.
    int first = 1;
    if (!singlePrecision) {
        char shortest[64];
        const char* last =
            std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
        int digits = 0, nines = 0;
        for (const char* c = shortest; c < last && *c != 'e'; ++c) {
            if (*c < '0' || *c > '9') continue;
            nines += *c == '9' && nines == digits ? 1 : 0;
            ++digits;
        }
        // One digit fewer reads back only where rounding to it carries
        // into the next power of ten, which takes those digits all nines.
        first = std::max(1, nines >= digits - 1 ? digits - 1 : digits);
    }
    for (int digits = first; digits <= 17; ++digits) {
        write(digits);
        if (readsBack()) break;
    }
    return CString(buffer);
}

namespace {

// The server's text of a value, not NULL, as the model's value.
void ReadText(const ColumnFacts& column, std::u16string_view text, CTLVariant& value) {
    switch (column.Group) {
    case DATATYPE_BINARY: {
        if (column.BaseType == u"SQL_VARIANT") break;
        // Every byte of every binary value read comes this way, two hex
        // digits each: read through a table, into storage made once.
        static const std::array<signed char, 128> digits = [] {
            std::array<signed char, 128> table{};
            table.fill(-1);
            for (int c = 0; c < 128; ++c)
                table[static_cast<size_t>(c)] = static_cast<signed char>(HexDigit(static_cast<char16_t>(c)));
            return table;
        }();
        const char16_t* hex = text.data();
        const int length = static_cast<int>(text.size());
        const int from = length >= 2 && hex[0] == u'0' && (hex[1] == u'x' || hex[1] == u'X') ? 2 : 0;
        if ((length - from) % 2 != 0) break; // not hex: carried as the server's text
        std::vector<unsigned char> bytes(static_cast<size_t>((length - from) / 2));
        int bad = 0;
        for (int i = from, j = 0; i < length; i += 2, ++j) {
            const char16_t a = hex[i], b = hex[i + 1];
            const int high = a < 128 ? digits[a] : -1, low = b < 128 ? digits[b] : -1;
            bad |= high | low; // negative when either is no digit
            bytes[static_cast<size_t>(j)] = static_cast<unsigned char>(high * 16 + low);
        }
        if (bad < 0) break; // not hex: carried as the server's text
        static const unsigned char none = 0;
        value.SetData(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), column.Group);
        return;
    }
    case DATATYPE_DATETIME: {
        const CString date = DateValueText(CString(text), column.BaseType);
        value.SetText(date.GetString(), date.GetLength(), column.Group);
        return;
    }
    case DATATYPE_NUMERIC:
        if (column.BaseType == u"FLOAT" || column.BaseType == u"REAL") {
            const CString number = ShortestNumberText(CString(text), column.BaseType == u"REAL");
            value.SetText(number.GetString(), number.GetLength(), column.Group);
            return;
        }
        break;
    default:
        break;
    }
    // Every unit, U+0000 too.
    value.SetText(text.data(), static_cast<int>(text.size()), column.Group);
}

} // namespace

void ReadValue(const ColumnFacts& column, const OdbcValue& text, CTLVariant& value) {
    if (!text) {
        value.SetData(nullptr, 0, column.Group);
        return;
    }
    ReadText(column, std::u16string_view(text->GetString(), static_cast<size_t>(text->GetLength())), value);
}

void ReadCell(const ColumnFacts& column, const OdbcCell& cell, CTLVariant& value) {
    switch (cell.Kind) {
    case OdbcCell::Form::Null:
        value.SetData(nullptr, 0, column.Group);
        return;
    case OdbcCell::Form::Bytes:
        if (column.Group == DATATYPE_BINARY && column.BaseType != u"SQL_VARIANT") {
            static const unsigned char none = 0;
            value.SetData(cell.Bytes.empty() ? &none : cell.Bytes.data(), static_cast<int>(cell.Bytes.size()),
                          column.Group);
            return;
        }
        // Bytes in a column of another kind: their text as the server gives it.
        ReadText(column, std::u16string_view(HexText(cell.Bytes).GetString()).substr(2), value);
        return;
    case OdbcCell::Form::Double: {
        const CString number = ShortestNumberText(cell.Number, column.BaseType == u"REAL");
        if (column.Group == DATATYPE_NUMERIC)
            value.SetText(number.GetString(), number.GetLength(), column.Group);
        else
            ReadText(column, std::u16string_view(number.GetString(), static_cast<size_t>(number.GetLength())),
                     value);
        return;
    }
    case OdbcCell::Form::Text:
        break;
    }
    ReadText(column, cell.Text, value);
}

CString ParameterSql(const ColumnFacts& column) {
    if (column.TypeText.IsEmpty()) return u"?"; // a description of another engine: the server converts
    switch (column.Group) {
    case DATATYPE_BINARY:
        if (column.BaseType == u"SQL_VARIANT") return u"?";
        // Bytes are bound as VARBINARY, which every binary column takes
        // as it is; a comparison keeps the column's own type.
        return column.Comparable() ? u"CONVERT(" + column.TypeText + u", ?)" : CString(u"?");
    case DATATYPE_DATETIME:
        return u"CONVERT(" + column.TypeText + u", ?, 121)";
    default:
        // TEXT and NTEXT take no CONVERT from NVARCHAR(MAX) parameters in
        // every version; they are never compared, so a plain marker serves.
        if (column.BaseType == u"TEXT" || column.BaseType == u"NTEXT" || column.BaseType == u"XML")
            return u"?";
        return u"CONVERT(" + column.TypeText + u", ?)";
    }
}

namespace {

bool IsNumberType(const CString& base) {
    return IsOneOf(base, {u"TINYINT", u"SMALLINT", u"INT", u"BIGINT", u"BIT", u"DECIMAL", u"NUMERIC",
                          u"MONEY", u"SMALLMONEY", u"FLOAT", u"REAL"});
}

} // namespace

CString ValueParameterSql(const ColumnFacts& column) {
    if (column.TypeText.IsEmpty()) return u"?";
    if (IsNumberType(column.BaseType) ||
        IsOneOf(column.BaseType,
                {u"CHAR", u"VARCHAR", u"NCHAR", u"NVARCHAR", u"UNIQUEIDENTIFIER", u"BINARY", u"VARBINARY"}))
        return u"?";
    return ParameterSql(column);
}

CString JsonColumnType(const ColumnFacts& column) {
    if (column.TypeText.IsEmpty()) return CString();
    const CString& base = column.BaseType;
    if (IsNumberType(base) || base == u"UNIQUEIDENTIFIER") return column.TypeText;
    if (base == u"NCHAR" || base == u"NVARCHAR") return u"NVARCHAR(MAX)";
    if (base == u"CHAR" || base == u"VARCHAR") return u"VARCHAR(MAX)";
    if (base == u"DATETIMEOFFSET") return u"DATETIMEOFFSET(7)";
    if (IsOneOf(base, {u"DATE", u"TIME", u"DATETIME", u"SMALLDATETIME", u"DATETIME2"}))
        return u"DATETIME2(7)";
    return CString();
}

bool AppendJson(std::u16string& out, const OdbcValue& text) {
    if (!text) {
        out += u"null";
        return true;
    }
    static const char16_t digits[] = u"0123456789abcdef";
    bool exact = true;
    out += u'"';
    const std::u16string_view units(text->GetString(), static_cast<std::size_t>(text->GetLength()));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t ch = units[i];
        if (ch == u'"' || ch == u'\\') {
            out += u'\\';
            out += ch;
        } else if (ch < 0x20) {
            out += u"\\u00";
            out += digits[ch >> 4];
            out += digits[ch & 15];
        } else {
            if (base::isLoneSurrogateAt(units, i)) exact = false;
            out += ch;
        }
    }
    out += u'"';
    return exact;
}

const char16_t* const kJsonProbeSql =
    u"SELECT [probe] FROM OPENJSON(CONVERT(NVARCHAR(MAX), ?)) WITH ([probe] NVARCHAR(MAX) '$[0]')";

CString JsonProbeText() {
    std::u16string text = u"\"\\/'";
    for (char16_t ch = 0; ch < 0x20; ++ch)
        text += ch;
    text += u"\u00e4\u20ac\u4e2d\U0001F600\x7f";
    return CString(std::move(text));
}

CString JsonProbeParameter() {
    std::u16string text = u"[[";
    AppendJson(text, JsonProbeText());
    text += u"]]";
    return CString(std::move(text));
}

OdbcParameter ParameterOf(const ColumnFacts& column, CTLVariant& value, const CString& table) {
    OdbcParameter parameter;
    if (value.IsNull()) {
        // A binary column's NULL is a binary NULL: a text NULL does not
        // convert to IMAGE.
        parameter.Binary = column.Group == DATATYPE_BINARY && column.BaseType != u"SQL_VARIANT" &&
                           !column.TypeText.IsEmpty();
        return parameter;
    }
    switch (column.Group) {
    case DATATYPE_BINARY:
        if (column.BaseType == u"SQL_VARIANT") break;
        if (!column.TypeText.IsEmpty()) {
            parameter.Binary = true;
            parameter.Bytes = BytesOf(value);
            return parameter;
        }
        break;
    case DATATYPE_NUMERIC: {
        CString number = CheckedNumber(TextOf(value));
        if (number.IsEmpty()) Refuse(table, column.Name, u"\"" + TextOf(value) + u"\" is not a number");
        parameter.Text = number;
        return parameter;
    }
    case DATATYPE_BOOLEAN: {
        CString number = CheckedNumber(TextOf(value));
        if (number.IsEmpty()) Refuse(table, column.Name, u"\"" + TextOf(value) + u"\" is not a number");
        parameter.Text = number;
        return parameter;
    }
    case DATATYPE_DATETIME: {
        CString date = DateParameterText(TextOf(value));
        if (date.IsEmpty()) Refuse(table, column.Name, u"\"" + TextOf(value) + u"\" is not a date or time");
        parameter.Text = date;
        return parameter;
    }
    default:
        break;
    }
    CString text = TextOf(value);
    // A GUID as other engines write it, in braces, is read without them.
    if (column.BaseType == u"UNIQUEIDENTIFIER" && text.GetLength() == 38 && text[0] == u'{' &&
        text[37] == u'}')
        text = text.Mid(1, 36);
    parameter.Text = text;
    return parameter;
}

void CheckValue(const ColumnFacts& column, CTLVariant& value, const CString& table) {
    if (value.IsNull()) return;
    switch (column.Group) {
    case DATATYPE_NUMERIC:
    case DATATYPE_BOOLEAN:
    case DATATYPE_DATETIME:
        ParameterOf(column, value, table);
        return;
    default:
        break;
    }
    if (column.MaxLength <= 0) return;
    int length = 0;
    if (column.BaseType == u"BINARY" || column.BaseType == u"VARBINARY") {
        value.GetData(length);
    } else {
        const char16_t* text = value.GetWideText();
        length = text ? static_cast<int>(std::char_traits<char16_t>::length(text)) : 0;
    }
    if (length > column.MaxLength) {
        CString why;
        why.Format(u"a value of %d %s does not fit into %s", length,
                   column.Group == DATATYPE_BINARY ? u"bytes" : u"characters", column.TypeText);
        Refuse(table, column.Name, why);
    }
}

namespace {

// N'text' with ' doubled. A NUL, which would end the statement's text on
// the way, and half of a surrogate pair without its other half, on which
// the client library drops the rest of the statement, are spelled
// NCHAR(n) joined to the pieces around them, so the column gets every unit
// as it was.
CString QuoteTextSafely(const CString& text) {
    const std::u16string_view data(text.str());
    bool plain = true;
    for (std::size_t i = 0; i < data.size() && plain; ++i)
        plain = data[i] != u'\0' && !base::isLoneSurrogateAt(data, i);
    if (plain) return QuoteText(text);
    std::u16string pieces = u"(CONVERT(NVARCHAR(MAX), N'')";
    std::u16string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        pieces += u" + ";
        pieces += QuoteText(CString(piece)).GetString();
        piece.clear();
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == u'\0' || base::isLoneSurrogateAt(data, i)) {
            flush();
            pieces += u" + NCHAR(";
            for (const char ch : std::to_string(static_cast<int>(data[i])))
                pieces += static_cast<char16_t>(ch);
            pieces += u')';
        } else {
            piece += data[i];
        }
    }
    flush();
    pieces += u")";
    return CString(std::move(pieces));
}

// A checked number the server reads as a literal exactly as it reads the
// same text converted into the column: digits with an optional point (an
// exponent makes FLOAT, more than 38 digits too), a point only where the
// column keeps fractions (an integer column would cut "12.5" to 12 where
// the text is refused).
bool BareNumber(const ColumnFacts& column, const CString& number) {
    int digits = 0;
    bool point = false;
    for (int i = 0; i < number.GetLength(); ++i) {
        const char16_t ch = number[i];
        if (ch >= u'0' && ch <= u'9')
            ++digits;
        else if (ch == u'.')
            point = true;
        else if (!(i == 0 && (ch == u'-' || ch == u'+')))
            return false;
    }
    if (digits == 0 || digits > 38) return false;
    const bool fractions =
        IsOneOf(column.BaseType, {u"DECIMAL", u"NUMERIC", u"MONEY", u"SMALLMONEY", u"FLOAT", u"REAL"});
    return !point || fractions;
}

} // namespace

CString ValueLiteralSql(const ColumnFacts& column, const OdbcParameter& parameter) {
    if (parameter.Binary) return parameter.Bytes ? HexText(*parameter.Bytes) : CString(u"NULL");
    if (!parameter.Text) return u"NULL";
    const CString& text = *parameter.Text;
    switch (column.Group) {
    case DATATYPE_BINARY:
        break; // SQL_VARIANT and other engines' columns: as text
    case DATATYPE_NUMERIC:
    case DATATYPE_BOOLEAN:
        if (BareNumber(column, text)) return text;
        break;
    case DATATYPE_DATETIME: {
        DateParts parts;
        if (parts.Parse(text)) return u"'" + parts.UnseparatedText() + u"'";
        break;
    }
    default:
        break;
    }
    return QuoteTextSafely(text);
}

CString Literal(const ColumnFacts* column, CTLVariant& value, const CString& table,
                const CString& columnName) {
    if (value.IsNull()) return u"NULL";
    const int group = column ? column->Group : value.GetType();
    switch (group) {
    case DATATYPE_BINARY: {
        if (column && column->BaseType == u"SQL_VARIANT") break;
        CString hex = HexText(BytesOf(value));
        return hex;
    }
    case DATATYPE_NUMERIC:
    case DATATYPE_BOOLEAN: {
        CString number = CheckedNumber(TextOf(value));
        if (number.IsEmpty()) Refuse(table, columnName, u"\"" + TextOf(value) + u"\" is not a number");
        return number;
    }
    case DATATYPE_DATETIME: {
        CString date = DateLiteralText(TextOf(value));
        if (date.IsEmpty()) Refuse(table, columnName, u"\"" + TextOf(value) + u"\" is not a date or time");
        return u"'" + date + u"'";
    }
    default:
        break;
    }
    return QuoteText(TextOf(value));
}

} // namespace mssql
