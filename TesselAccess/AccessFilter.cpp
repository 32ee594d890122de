// Literals and row filters of the Access driver (see AccessFilter.h).
#include "AccessFilter.h"

#include "AccessValues.h"
#include "COleDateTime.h"
#include "CTLAccessException.h"
#include "CTLDateTimeParser.h"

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
