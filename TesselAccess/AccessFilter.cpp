// Literals and row filters of the Access driver (see AccessFilter.h).
#include "AccessFilter.h"

#include "AccessValues.h"
#include "COleDateTime.h"
#include "CTLAccessException.h"
#include "CTLDateTimeParser.h"
#include "Utf8.h"
#include "sql/SqlParser.h"

#include <cstring>
#include <limits>

// Built in one piece: every lookup by key names every field of its table.
CString BracketAccessName(const CString& name) {
    const std::u16string& inner = name.str();
    std::u16string text;
    text.reserve(inner.size() + 2);
    text += u'[';
    for (const char16_t c : inner) {
        text += c;
        if (c == u']') text += c;
    }
    text += u']';
    return CString(std::move(text));
}

CString QuoteAccessString(const CString& text) {
    CString inner = text;
    inner.Replace(CString(u"'"), CString(u"''"));
    return u"'" + inner + u"'";
}

CString FormatAccessDateLiteral(const CString& text, const CString& field) {
    // The reader sees the date and time without a fraction or zone; what it
    // accepts is written back year first, which the SQL reads one way only.
    CTLDateTimeParser parts(text);
    COleDateTime date;
    if (parts.DateTimeText.IsEmpty() || !date.ParseDateTime(parts.DateTimeText))
        throw CTLAccessException::FromValueError(field, u"'" + text + u"' is no date");
    return u"#" + date.Format(u"%Y-%m-%d %H:%M:%S") + u"#";
}

CString FormatAccessBinaryLiteral(const unsigned char* bytes, int length) {
    static const char16_t kHex[] = u"0123456789abcdef";
    std::u16string text = u"0x";
    text.reserve(2 + 2 * static_cast<std::size_t>(length > 0 ? length : 0));
    for (int i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return CString(text);
}

CString FormatAccessSqlLiteral(CTLVariant* value, const CString& field) {
    if (!value || value->IsNull()) return CString(u"NULL");
    switch (value->GetType()) {
    case DATATYPE_BINARY: {
        int length = 0;
        const unsigned char* bytes = value->GetData(length);
        return FormatAccessBinaryLiteral(bytes, length);
    }
    case DATATYPE_NUMERIC: {
        const CString text(value->GetWideText());
        const CString number = accessvalues::CheckedNumberText(text);
        if (number.IsEmpty())
            throw CTLAccessException::FromValueError(field, u"'" + text + u"' is no number");
        return number;
    }
    case DATATYPE_BOOLEAN:
        return (value->GetBool() & 0xFF) != 0 ? CString(u"Yes") : CString(u"No");
    case DATATYPE_DATETIME:
        return FormatAccessDateLiteral(CString(value->GetWideText()), field);
    default:
        return QuoteAccessString(CString(value->GetWideText()));
    }
}

namespace {

// The literal read by the engine's SQL; false when it is no constant there.
bool ConstantOfLiteral(const CString& literal, jet::Value& out) {
    try {
        out = jet::parseConstant(literal.ToUtf8());
        return true;
    } catch (const jet::SqlError&) {
        return false;
    }
}

// A whole number written plainly (an optional "-" and digits, in a charset
// whose digits are ASCII's), read as the SQL reads that literal: a 64-bit
// integer when it fits. False for any other text, which is read from its
// literal instead (blanks, a "+", a point, an exponent, a larger number).
// One loop per width of the text's units: every lookup by key reads its
// key here.
template <typename Unit> bool PlainWholeNumberOf(const Unit* units, int count, jet::Value& out) {
    int i = 0;
    const bool negative = count > 0 && units[0] == Unit('-');
    if (negative) ++i;
    if (i >= count) return false;
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = kMost + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    // Eighteen digits stay below 10^18, far from the limit: only a longer
    // number is checked digit by digit.
    const int unchecked = i + 18;
    for (; i < count; ++i) {
        const Unit c = units[i];
        if (c < Unit('0') || c > Unit('9')) return false;
        const auto digit = static_cast<std::uint64_t>(c - Unit('0'));
        if (i >= unchecked && magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    out.data = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool PlainWholeNumber(const CTLVariant& value, jet::Value& out) {
    const int charset = value.GetCharset();
    if (charset == CHARSET_UTF16) {
        // The text's buffer is made of char16_t units (CTLVariant), so it is
        // read as such.
        return PlainWholeNumberOf(reinterpret_cast<const char16_t*>(value.GetBytes()), value.GetLength() / 2,
                                  out);
    }
    if (charset != CHARSET_US_ASCII && charset != CHARSET_ISO_8859_1 && charset != CHARSET_UTF8) return false;
    return PlainWholeNumberOf(value.GetBytes(), value.GetLength(), out);
}

} // namespace

bool AccessSqlConstantOf(CTLVariant& value, const CString& field, jet::Value& out) {
    if (value.IsNull()) return false;
    switch (value.GetType()) {
    case DATATYPE_BINARY: {
        int length = 0;
        const unsigned char* bytes = value.GetData(length);
        if (length <= 0) return false; // "0x" alone
        jet::Bytes* held = std::get_if<jet::Bytes>(&out.data);
        if (!held) held = &out.data.emplace<jet::Bytes>();
        held->assign(bytes, bytes + length);
        return true;
    }
    case DATATYPE_BOOLEAN:
        out.data = (value.GetBool() & 0xFF) != 0;
        return true;
    case DATATYPE_NUMERIC:
        if (PlainWholeNumber(value, out)) return true;
        return ConstantOfLiteral(FormatAccessSqlLiteral(&value, field), out);
    case DATATYPE_DATETIME:
        return ConstantOfLiteral(FormatAccessSqlLiteral(&value, field), out);
    default: {
        // The literal's text goes through UTF-8 and back, which keeps every
        // text but one holding a lone surrogate: such a text is read from its
        // literal, as the SQL would read it.
        const std::u16string_view text(value.GetWideText());
        for (const char16_t c : text)
            if (base::isSurrogate(c))
                return ConstantOfLiteral(QuoteAccessString(CString(std::u16string(text))), out);
        std::u16string* held = std::get_if<std::u16string>(&out.data);
        if (!held) held = &out.data.emplace<std::u16string>();
        held->assign(text);
        return true;
    }
    }
}

CString AccessOperatorOf(int condition) {
    static const char16_t* const kOperators[] = {u"=", u"<>", u"<", u"<=", u">", u">="};
    return condition >= FILTER_EQUAL && condition <= FILTER_GREATER_EQUAL ? CString(kOperators[condition])
                                                                          : CString();
}

CTLAccessFilterItemInfo& CTLAccessFilterItemInfo::operator=(const CTLAccessFilterItemInfo& other) {
    if (this != &other) {
        FieldID = other.FieldID;
        Condition = other.Condition;
        ConditionAdd = other.ConditionAdd;
        Value = other.Value;
        Field = other.Field;
    }
    return *this;
}

CString CTLAccessFilterItemInfo::BuildQuery() const {
    const CString op = AccessOperatorOf(Condition);
    if (op.IsEmpty()) {
        CString why;
        why.Format(u"the condition code %d is unknown", Condition);
        throw CTLAccessException::FromValueError(FieldID, why);
    }
    const CString name = BracketAccessName(FieldID);
    if (Value.IsNull()) return name + (Condition == FILTER_EQUAL ? u" IS NULL" : u" IS NOT NULL");
    CTLVariant value = Value;
    return name + op + FormatAccessSqlLiteral(&value, FieldID);
}

CString CTLAccessFilterInfo::BuildQuery() const {
    CString text;
    bool first = true;
    for (const auto& item : Items) {
        if (!item) continue;
        if (!first) text += item->GetConditionAdd() == FILTER_AND ? u" AND " : u" OR ";
        text += item->BuildQuery();
        first = false;
    }
    return text;
}
