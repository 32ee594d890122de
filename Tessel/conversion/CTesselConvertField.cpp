// CTesselConvertField (see CTesselConvertField.h).
#include "CTesselConvertField.h"

#include "AccessFieldBase.h"
#include "AccessTextRules.h"
#include "COleDateTime.h"
#include "CTLIndexInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLTableInfo.h"
#include "CTesselConvertDatabase.h"
#include "ConvertObjects.h"
#include "MSSQLQuoting.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using tessel_convert::AsKind;
using tessel_convert::Made;

namespace {

struct TypePair {
    const char16_t* From;
    const char16_t* To;
};

// BIGINT is read from an Access large-number column; it has the same
// counterpart on the server.
constexpr TypePair kAccessToServer[] = {
    {u"DECIMAL", u"DECIMAL"},   {u"BOOLEAN", u"BIT"},      {u"BYTE", u"TINYINT"},
    {u"SMALLINT", u"SMALLINT"}, {u"INTEGER", u"INT"},      {u"LONG", u"BIGINT"},
    {u"COUNTER", u"INT"},       {u"FLOAT", u"FLOAT"},      {u"SINGLE", u"REAL"},
    {u"DOUBLE", u"FLOAT"},      {u"CURRENCY", u"MONEY"},   {u"DATE", u"DATETIME"},
    {u"DATETIME", u"DATETIME"}, {u"TIME", u"TIME"},        {u"TIMESTAMP", u"TIMESTAMP"},
    {u"TEXT", u"NVARCHAR"},     {u"MEMO", u"NTEXT"},       {u"WCHAR", u"NTEXT"},
    {u"BINARY", u"BINARY"},     {u"LONGBINARY", u"IMAGE"}, {u"VARBINARY", u"VARBINARY"},
    {u"GUID", u"NVARCHAR"},     {u"ATTACHMENT", u"IMAGE"}, {u"BIGINT", u"BIGINT"},
};

// TIMESTAMP is decided by the recorded version (see ServerTimestampType).
// Decimals stay exact decimals (see AccessDecimalOf); a BIGINT becomes a
// decimal of 19 digits, the one Access type of the files this engine writes
// that holds all of its values (the large-number type needs a newer file
// format than they have).
constexpr TypePair kServerToAccess[] = {
    {u"DECIMAL", u"DECIMAL"},
    {u"BIT", u"BOOLEAN"},
    {u"TINYINT", u"TINYINT"},
    {u"SMALLINT", u"SMALLINT"},
    {u"BIGINT", u"DECIMAL"},
    {u"INT", u"INTEGER"},
    {u"NUMERIC", u"DECIMAL"},
    {u"FLOAT", u"DOUBLE"},
    // A REAL's text is the shortest that reads back as the same Single:
    // read as a Double it is another number.
    {u"REAL", u"SINGLE"},
    {u"MONEY", u"CURRENCY"},
    {u"SMALLMONEY", u"CURRENCY"},
    {u"DATE", u"DATETIME"},
    {u"DATETIME", u"DATETIME"},
    {u"DATETIME2", u"DATETIME"},
    {u"SMALLDATETIME", u"DATETIME"},
    {u"TIME", u"TIME"},
    {u"TIMESTAMP", u"TIMESTAMP"},
    {u"CHAR", u"TEXT"},
    {u"NCHAR", u"TEXT"},
    {u"VARCHAR", u"TEXT"},
    {u"NVARCHAR", u"TEXT"},
    {u"TEXT", u"MEMO"},
    {u"NTEXT", u"MEMO"},
    {u"XML", u"MEMO"},
    {u"UNIQUEIDENTIFIER", u"GUID"},
    {u"BINARY", u"VARBINARY"},
    {u"IMAGE", u"LONGBINARY"},
    {u"VARBINARY", u"VARBINARY"},
    {u"SQL_VARIANT", u"LONGBINARY"},
};

template <size_t N> const char16_t* Lookup(const TypePair (&table)[N], const CString& type) {
    for (const TypePair& pair : table)
        if (type.CompareNoCase(CString(pair.From)) == 0) return pair.To;
    return nullptr;
}

// The largest length an Access TEXT keeps; longer texts become MEMO.
constexpr int kAccessMaxTextLength = 255;

// The most digits an Access decimal holds.
constexpr int kAccessMaxPrecision = 28;
constexpr int kBigIntDigits = 19;

// The precision and scale of the Access decimal a server number of that
// type becomes. A server decimal of more than 28 digits keeps its whole
// digits and gives up decimals to fit (a value with more significant digits
// than 28 is then rounded, which the row copy reports); one of more than 28
// whole digits keeps 28 of them (a larger value is refused and reported).
struct DecimalShape {
    int Precision;
    int Scale;
};
DecimalShape AccessDecimalOf(const CString& serverType, int precision, int scale) {
    if (serverType.CompareNoCase(CString(u"BIGINT")) == 0) return {kBigIntDigits, 0};
    if (precision <= 0) precision = 18; // the server's default
    if (scale < 0) scale = 0;
    if (scale > precision) scale = precision;
    if (precision <= kAccessMaxPrecision) return {precision, scale};
    const int whole = precision - scale;
    return {kAccessMaxPrecision, whole >= kAccessMaxPrecision ? 0 : kAccessMaxPrecision - whole};
}

// A field that is a column of its table's selected primary key takes no NULL.
int NullableAfterKeyRule(CTLFieldInfo& source) {
    CTLTableInfo* table = source.GetTable();
    if (!table) return source.GetNULLable();
    CTLIndexInfo* key = table->GetPrimaryKey();
    if (key && key->GetSelected() && key->GetFieldByName(source.GetName())) return 0;
    return source.GetNULLable();
}

CString TableName(CTLFieldInfo& field) {
    CTLTableInfo* table = field.GetTable();
    return table ? table->GetName() : CString();
}

void CopyIdentity(CTLFieldInfo& to, CTLFieldInfo& from) {
    to.SetName(from.GetName());
    to.SetID(from.GetID());
    to.SetSrcName(from.GetSrcName());
    to.SetSrcTypeString(from.GetSrcTypeString());
}

// A server type name as the SQL Server driver reads it may carry its own
// size ("NVARCHAR(MAX)", "DATETIME2(3)"): the name before the parenthesis is
// the type, and "(MAX)" is the unlimited length -1.
struct ServerType {
    CString Name;
    bool Max = false;
};

ServerType SplitServerType(const CString& type) {
    ServerType split;
    const int paren = type.Find(u'(');
    if (paren < 0) {
        split.Name = type;
        split.Name.Trim();
        return split;
    }
    split.Name = type.Left(paren);
    split.Name.Trim();
    CString size = type.Mid(paren + 1);
    const int close = size.Find(u')');
    if (close >= 0) size = size.Left(close);
    size.Trim();
    split.Max = size.CompareNoCase(CString(u"MAX")) == 0;
    return split;
}

// ---- defaults --------------------------------------------------------------
// An Access field keeps its default as the value it gives, tagged with the
// field's kind (the driver takes off the quotes of a text and the '#' of a
// date); a server field keeps the T-SQL expression. Each direction writes the
// other side's form: a text quoted with its quotes doubled (N'...' for a
// server, "..." for Access), a number bare, a date as a literal, the current
// date and time by the other engine's function. nullopt: the default has no
// counterpart (a function of one engine, a text where a number is wanted);
// it is reported and left out, and the field is made without it.

// A decimal number as both engines write one: sign, digits, point, exponent.
bool IsPlainNumber(const CString& text) {
    const std::string bytes = text.ToUtf8();
    if (bytes.empty() || bytes.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
    char* end = nullptr;
    std::strtod(bytes.c_str(), &end);
    return end && *end == 0 && end != bytes.c_str();
}

CString Trimmed(CString text) {
    text.Trim();
    if (!text.IsEmpty() && text[0] == u'=') text = text.Mid(1).Trim();
    return text;
}

// The inner value of one T-SQL text literal ('...' or N'...') making up the
// whole expression, its doubled quotes undoubled.
std::optional<CString> ServerTextLiteral(const CString& expression) {
    const int n = expression.GetLength();
    const int start = n > 0 && (expression[0] == u'N' || expression[0] == u'n') ? 1 : 0;
    if (n - start < 2 || expression[start] != u'\'' || expression[n - 1] != u'\'') return std::nullopt;
    CString inner;
    for (int i = start + 1; i < n - 1; ++i) {
        if (expression[i] == u'\'') {
            if (i + 1 >= n - 1 || expression[i + 1] != u'\'') return std::nullopt; // a second literal
            ++i;
        }
        inner += expression[i];
    }
    return inner;
}

// The expression folded for comparison: upper case, without blanks.
CString Folded(const CString& expression) {
    CString folded;
    for (int i = 0; i < expression.GetLength(); ++i) {
        const char16_t c = expression[i];
        if (c == u' ' || c == u'\t') continue;
        folded += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    return folded;
}

std::optional<CString> ServerDefaultOfAccess(CTLFieldInfo& source) {
    CTLVariant* value = source.GetDefault();
    if (!value || value->IsNull()) return CString();
    const char16_t* wide = value->GetWideText();
    const CString text = wide ? CString(wide) : CString();
    const CString bare = Trimmed(text);
    switch (source.GetDataType()) {
    case DATATYPE_STRING:
        if (accesstext::IsFunctionCall(bare)) return std::nullopt;
        return mssql::QuoteText(text);
    case DATATYPE_NUMERIC:
        if (IsPlainNumber(bare)) return bare;
        return std::nullopt;
    case DATATYPE_BOOLEAN:
        if (IsPlainNumber(bare))
            return CString(std::strtod(bare.ToUtf8().c_str(), nullptr) != 0 ? u"1" : u"0");
        return std::nullopt;
    case DATATYPE_DATETIME: {
        if (tl::IsOneOf(bare, {u"Now()"})) return CString(u"GETDATE()");
        if (tl::IsOneOf(bare, {u"Date()"})) return CString(u"CAST(GETDATE() AS DATE)");
        COleDateTime date;
        if (!accesstext::IsFunctionCall(bare) && date.ParseDateTime(bare))
            return u"'" + date.Format(u"%Y-%m-%dT%H:%M:%S") + u"'";
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// kind: the Access field's own kind.
std::optional<CString> AccessDefaultOfServer(CTLFieldInfo& source, DataTypes kind) {
    CTLVariant* value = source.GetDefault();
    if (!value || value->IsNull()) return CString();
    const char16_t* wide = value->GetWideText();
    const CString expression = mssql::StripOuterParentheses(wide ? CString(wide) : CString());
    const std::optional<CString> literal = ServerTextLiteral(expression);
    const bool number = !literal && IsPlainNumber(expression);
    switch (kind) {
    case DATATYPE_STRING: {
        if (!literal && !number) return std::nullopt;
        CString quoted = literal ? *literal : expression;
        quoted.Replace(u"\"", u"\"\"");
        return u"\"" + quoted + u"\"";
    }
    case DATATYPE_NUMERIC:
    case DATATYPE_BOOLEAN: {
        const CString text = literal ? Trimmed(*literal) : expression;
        if (IsPlainNumber(text)) return text;
        return std::nullopt;
    }
    case DATATYPE_DATETIME: {
        const CString folded = Folded(expression);
        if (folded == u"GETDATE()" || folded == u"CURRENT_TIMESTAMP" || folded == u"SYSDATETIME()")
            return CString(u"Now()");
        if (folded == u"CAST(GETDATE()ASDATE)" || folded == u"CONVERT(DATE,GETDATE())")
            return CString(u"Date()");
        if (!literal) return std::nullopt;
        CString text = *literal;
        text.Replace(u"T", u" ");
        COleDateTime date;
        if (!date.ParseDateTime(text)) return std::nullopt;
        return u"#" + date.Format(u"%Y-%m-%d %H:%M:%S") + u"#";
    }
    default:
        return std::nullopt;
    }
}

// Gives the made field the default, or reports the source's default as left
// out.
void CarryDefault(CTLFieldInfo& made, CTLFieldInfo& source, const std::optional<CString>& expression) {
    if (!expression) {
        CTLTableInfo* table = source.GetTable();
        const char16_t* wide = source.GetDefault() ? source.GetDefault()->GetWideText() : nullptr;
        tessel_convert::ReportLeftOutDefault(table ? table->GetName() : CString(), source.GetName(),
                                             wide ? CString(wide) : CString());
        return;
    }
    if (expression->IsEmpty()) return;
    made.SetDefault(*expression, CString());
}

} // namespace

CTLFieldInfo* CTesselConvertField::Convert(CTLFieldInfo* field, DBTypes destination) {
    if (!field) throw CString(u"Memory error!!! NULL pointer.");
    const DBTypes source = field->GetDBType();
    switch (source) {
    case DB_ACCESS:
        if (destination == DB_ACCESS) {
            std::unique_ptr<CTLFieldInfo> copy(field->Clone(0));
            tessel_convert::MakeCalculatedFieldPlain(*copy, TableName(*field));
            return copy.release();
        }
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(field);
        return nullptr;
    case DB_MSSQL:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(field);
        if (destination == DB_MSSQL) return field->Clone(0);
        if (destination == DB_AZURE) return ConvertMSSQLToMSSQLAzure(field);
        return nullptr;
    case DB_AZURE:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(field);
        if (destination == DB_MSSQL) return ConvertMSSQLAzureToMSSQL(field);
        if (destination == DB_AZURE) return field->Clone(0);
        return nullptr;
    default:
        return nullptr;
    }
}

CTLFieldInfo* CTesselConvertField::ConvertAccessToMSSQL(CTLFieldInfo* source) {
    if (!source) throw CString(u"Memory error!!! NULL pointer.");
    const int scale = source->GetSQLScale();
    const CString sourceType = source->GetSQLType();
    const char16_t* type = Lookup(kAccessToServer, sourceType);
    if (!type) return nullptr;
    int length = 0;
    if (sourceType.CompareNoCase(CString(u"GUID")) == 0)
        length = 50;
    else if (source->NeedLength())
        length = source->GetSQLLength();
    const int autoIncrement = source->GetAutoIncrement() != 0;
    const int nullable = NullableAfterKeyRule(*source);

    auto field = Made<CTLMSSQLFieldInfo>(tessel_convert::NewFieldInfo(DB_MSSQL), DB_MSSQL);
    if (!field) return nullptr;
    CopyIdentity(*field, *source);
    field->SetSQLType(CString(type));
    field->SetAutoIncrement(autoIncrement);
    field->SetSQLLength(length);
    field->SetSQLScale(scale);
    field->SetNULLable(nullable);
    CarryDefault(*field, *source, ServerDefaultOfAccess(*source));
    if (tessel_convert::IsCalculatedField(*source))
        tessel_convert::ReportNoLongerCalculated(TableName(*source), *source);
    return field.release();
}

CTLFieldInfo* CTesselConvertField::ConvertMSSQLToAccess(CTLFieldInfo* source) {
    if (!source) throw CString(u"Memory error!!! NULL pointer.");
    const int scale = source->GetSQLScale();
    const bool version2000 = CTesselConvertDatabase::GetRecordedVersion().Find(u"2000") >= 0;
    const ServerType sourceType = SplitServerType(source->GetSQLType());
    CString type;
    if (sourceType.Name.CompareNoCase(CString(u"TIMESTAMP")) == 0) {
        type = version2000 ? u"TIMESTAMP" : u"LONGBINARY";
    } else {
        const char16_t* mapped = Lookup(kServerToAccess, sourceType.Name);
        if (!mapped) return nullptr;
        type = mapped;
    }
    const int nullable = NullableAfterKeyRule(*source);
    int length = 0;
    if (sourceType.Max)
        length = -1;
    else if (source->NeedLength())
        length = source->GetSQLLength();
    if (type == u"TEXT" && (length > kAccessMaxTextLength || length == -1)) {
        type = u"MEMO";
        length = 0;
    }
    if (type == u"VARBINARY" && length == -1) {
        type = u"LONGBINARY";
        length = 0;
    }
    int accessScale = scale;
    int autoIncrement = source->GetAutoIncrement() != 0;
    if (type == u"DECIMAL") {
        const DecimalShape shape = AccessDecimalOf(sourceType.Name, source->GetSQLLength(), scale);
        length = shape.Precision;
        accessScale = shape.Scale;
        // Access numbers only its Long columns itself: a server identity of
        // BIGINT (or DECIMAL) arrives with its values exact, given by the
        // copy, and numbers no new row.
        autoIncrement = 0;
    }

    auto field = Made<AccessFieldBase>(tessel_convert::NewFieldInfo(DB_ACCESS), DB_ACCESS);
    if (!field) return nullptr;
    CopyIdentity(*field, *source);
    field->SetSQLType(type);
    field->SetAutoIncrement(autoIncrement);
    field->SetSQLLength(length);
    field->SetSQLScale(accessScale);
    field->SetAllowZeroLength(1);
    field->SetNULLable(nullable);
    CarryDefault(*field, *source, AccessDefaultOfServer(*source, field->GetDataType()));
    return field.release();
}

namespace {

// A plain copy between the two server engines; nothing is translated.
CTLFieldInfo* CopyServerField(CTLFieldInfo* sourceField, DBTypes from, DBTypes to) {
    if (!sourceField) throw CString(u"Memory error!!! NULL pointer.");
    auto* source = AsKind<CTLMSSQLFieldInfo>(sourceField, from);
    if (!source) return nullptr;
    auto field = Made<CTLMSSQLFieldInfo>(tessel_convert::NewFieldInfo(to), to);
    if (!field) return nullptr;
    CopyIdentity(*field, *source);
    field->SetSQLType(source->GetSQLType());
    field->SetSQLTypeExtra(source->GetSQLTypeExtra());
    field->SetSQLTypeModifiers(source->GetSQLTypeModifiers());
    field->SetSQLTypeValues(source->GetSQLTypeValues());
    field->SetSQLLength(source->GetSQLLength());
    field->SetSQLScale(source->GetSQLScale());
    field->SetNULLable(source->GetNULLable());
    field->SetDefault(source->GetDefault(), CString());
    field->SetAutoIncrement(source->GetAutoIncrement());
    field->SetAutoIncrementStartValue(source->GetAutoIncrementStartValue());
    field->SetAutoIncrementStepValue(source->GetAutoIncrementStepValue());
    return field.release();
}

} // namespace

CTLFieldInfo* CTesselConvertField::ConvertMSSQLToMSSQLAzure(CTLFieldInfo* field) {
    return CopyServerField(field, DB_MSSQL, DB_AZURE);
}

CTLFieldInfo* CTesselConvertField::ConvertMSSQLAzureToMSSQL(CTLFieldInfo* field) {
    return CopyServerField(field, DB_AZURE, DB_MSSQL);
}
