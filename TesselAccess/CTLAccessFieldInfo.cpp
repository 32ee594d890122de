// The MS Access field description (see CTLAccessFieldInfo.h).
#include "CTLAccessFieldInfo.h"

#include "AccessTextRules.h"
#include "COleDateTime.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "Numbers.h"

#include <exception>

using tl::IsOneOf;

namespace {

// The catalog's type codes with the name a column of that code reads as.
struct TypeName {
    int code;
    const char16_t* name;
};
// Looked up by ConvertADO2SQL, where the first matching code wins; the names then pass through
// CorrectSQLSynonymous, so for example VarWChar is stored as TEXT.
constexpr TypeName kReadNames[] = {
    {ACCESS_TYPE_SMALLINT, u"SMALLINT"},
    {ACCESS_TYPE_INTEGER, u"INTEGER"},
    {ACCESS_TYPE_SINGLE, u"SINGLE"},
    {ACCESS_TYPE_DOUBLE, u"DOUBLE"},
    {ACCESS_TYPE_CURRENCY, u"CURRENCY"},
    {ACCESS_TYPE_DATE, u"DATE"},
    {ACCESS_TYPE_BSTR, u"BSTR"},
    {ACCESS_TYPE_BOOLEAN, u"BOOLEAN"},
    {ACCESS_TYPE_DECIMAL, u"DECIMAL"},
    {ACCESS_TYPE_TINYINT, u"TINYINT"},
    {ACCESS_TYPE_UNSIGNEDTINYINT, u"UNSIGNEDTINYINT"},
    {ACCESS_TYPE_UNSIGNEDSMALLINT, u"UNSIGNEDSMALLINT"},
    {ACCESS_TYPE_UNSIGNEDINT, u"UNSIGNEDINT"},
    {ACCESS_TYPE_BIGINT, u"BIGINT"},
    {ACCESS_TYPE_UNSIGNEDBIGINT, u"UNSIGNEDBIGINT"},
    {ACCESS_TYPE_GUID, u"GUID"},
    {ACCESS_TYPE_BINARY, u"BINARY"},
    {ACCESS_TYPE_CHAR, u"CHAR"},
    {ACCESS_TYPE_WCHAR, u"WCHAR"},
    {ACCESS_TYPE_NUMERIC, u"NUMERIC"},
    {ACCESS_TYPE_DBDATE, u"DBDATE"},
    {ACCESS_TYPE_DBTIME, u"DBTIME"},
    {ACCESS_TYPE_DBTIMESTAMP, u"DBTIMESTAMP"},
    {ACCESS_TYPE_VARWCHAR, u"VarWChar"},
    {ACCESS_TYPE_LONGVARWCHAR, u"LongVarWChar"},
    {ACCESS_TYPE_VARBINARY, u"VARBINARY"},
    {ACCESS_TYPE_LONGVARBINARY, u"LONGBINARY"},
};

// Type names with the code a column of that name is built as. Beside the
// names read back, the names of the type tables: each builds as the Access
// type that holds its values (COUNTER also numbers itself, see
// BuildColumnDefinition). TINYINT, from the server side, has no Access type
// of its own and becomes a byte.
constexpr TypeName kBuildCodes[] = {
    {ACCESS_TYPE_SMALLINT, u"SMALLINT"},
    {ACCESS_TYPE_SMALLINT, u"SHORT"},
    {ACCESS_TYPE_UNSIGNEDSMALLINT, u"UNSIGNEDSMALLINT"},
    {ACCESS_TYPE_UNSIGNEDTINYINT, u"TINYINT"},
    {ACCESS_TYPE_UNSIGNEDTINYINT, u"UNSIGNEDTINYINT"},
    {ACCESS_TYPE_UNSIGNEDTINYINT, u"BYTE"},
    {ACCESS_TYPE_INTEGER, u"INTEGER"},
    {ACCESS_TYPE_INTEGER, u"LONG"},
    {ACCESS_TYPE_INTEGER, u"COUNTER"},
    {ACCESS_TYPE_UNSIGNEDINT, u"UNSIGNEDINT"},
    {ACCESS_TYPE_BIGINT, u"BIGINT"},
    {ACCESS_TYPE_UNSIGNEDBIGINT, u"UNSIGNEDBIGINT"},
    // The engine makes its exact decimal from the catalog's numeric code,
    // the code its decimal columns read as.
    {ACCESS_TYPE_NUMERIC, u"DECIMAL"},
    {ACCESS_TYPE_NUMERIC, u"NUMERIC"},
    {ACCESS_TYPE_SINGLE, u"SINGLE"},
    {ACCESS_TYPE_DOUBLE, u"DOUBLE"},
    {ACCESS_TYPE_CURRENCY, u"CURRENCY"},
    {ACCESS_TYPE_DATE, u"DATETIME"},
    {ACCESS_TYPE_DATE, u"DATE"},
    {ACCESS_TYPE_DATE, u"TIME"},
    {ACCESS_TYPE_DATE, u"TIMESTAMP"},
    {ACCESS_TYPE_DBDATE, u"DBDATE"},
    {ACCESS_TYPE_DBTIME, u"DBTIME"},
    {ACCESS_TYPE_DBTIMESTAMP, u"DBTIMESTAMP"},
    {ACCESS_TYPE_BSTR, u"BSTR"},
    {ACCESS_TYPE_CHAR, u"CHAR"},
    {ACCESS_TYPE_WCHAR, u"WCHAR"},
    {ACCESS_TYPE_VARWCHAR, u"VarWChar"},
    {ACCESS_TYPE_VARWCHAR, u"TEXT"},
    {ACCESS_TYPE_LONGVARWCHAR, u"LongVarWChar"},
    {ACCESS_TYPE_LONGVARWCHAR, u"MEMO"},
    {ACCESS_TYPE_GUID, u"GUID"},
    {ACCESS_TYPE_BOOLEAN, u"BOOLEAN"},
    {ACCESS_TYPE_BOOLEAN, u"BIT"},
    {ACCESS_TYPE_BINARY, u"BINARY"},
    {ACCESS_TYPE_VARBINARY, u"VARBINARY"},
    {ACCESS_TYPE_LONGVARBINARY, u"LONGBINARY"},
    {ACCESS_TYPE_LONGVARBINARY, u"BLOB"},
    {ACCESS_TYPE_LONGVARBINARY, u"LONGBLOB"},
};

// The earliest date a default may name; earlier or unreadable dates become it.
const COleDateTime kEarliestDefaultDate(1753, 1, 1, 0, 0, 0);

} // namespace

// Copies every stored value, including the default and the source type text.
CTLAccessFieldInfo::CTLAccessFieldInfo(const CTLAccessFieldInfo& other)
    : AccessFieldBase(other), SQLType(other.SQLType), SrcTypeString(other.SrcTypeString),
      SQLLength(other.SQLLength), SQLScale(other.SQLScale), Default(other.Default),
      AutoIncrement(other.AutoIncrement), IncrementStep(other.IncrementStep), NULLable(other.NULLable),
      AllowZeroLength(other.AllowZeroLength), Calculated(other.Calculated), Complex(other.Complex) {}

// The base is assigned through CTLObjectInfo and Table separately; any field added to the class
// must be listed both here and in the copy constructor.
CTLAccessFieldInfo& CTLAccessFieldInfo::operator=(const CTLAccessFieldInfo& other) {
    if (this == &other) return *this;
    CTLObjectInfo::operator=(other);
    Table = other.Table;
    SQLType = other.SQLType;
    SrcTypeString = other.SrcTypeString;
    SQLLength = other.SQLLength;
    SQLScale = other.SQLScale;
    Default = other.Default;
    AutoIncrement = other.AutoIncrement;
    IncrementStep = other.IncrementStep;
    NULLable = other.NULLable;
    AllowZeroLength = other.AllowZeroLength;
    Calculated = other.Calculated;
    Complex = other.Complex;
    return *this;
}

CTLAccessFieldInfo* CTLAccessFieldInfo::Clone(int) const {
    return new CTLAccessFieldInfo(*this);
}

// The checks run in order and the first failure is returned; the table-dependent checks apply only
// when a table is attached.
TLTypeErrors CTLAccessFieldInfo::GetCorrect() {
    const CString name = GetName();
    if (name.GetLength() > accesstext::kMaxNameLength) return TYPEERR_NAME_TOO_LONG;
    if (CTLTableInfo* table = GetTable()) {
        CTLDatabaseInfo* database = table->GetDatabase();
        if (database && accesstext::HasAnyOf(name, database->GetGarbageSymbols()))
            return TYPEERR_GARBAGE_SYMBOL;
        // An auto-increment field is rejected when its table copies the structure and modifies
        // fields.
        if (GetAutoIncrement() && table->GetCopyStructure() && table->GetModifyFields())
            return TYPEERR_AUTOINCREMENT_IN_MODIFIED_TABLE;
        // Example: in a selected table that is not overwritten, an unselected NOT NULL field with
        // a null default gives the not-null-without-default error.
        if (!table->GetOverwriteTable() && table->GetSelected() && !GetNULLable() && !GetSelected() &&
            Default.IsNull())
            return TYPEERR_NOT_NULL_WITHOUT_DEFAULT;
    }
    // Otherwise the stored Correct is returned, and a negative value means no error.
    return Correct < 0 ? TYPEERR_NONE : static_cast<TLTypeErrors>(Correct);
}

// Compares only what the other field reports having: length, scale and default are checked only
// when the other side has them. Names are compared with !=, types without regard to case.
bool CTLAccessFieldInfo::operator==(CTLObjectInfo& other) {
    if (other.GetDBType() != DB_ACCESS) return false;
    auto* field = dynamic_cast<CTLFieldInfo*>(&other);
    if (!field) return false;
    if (GetName() != field->GetName()) return false;
    if (GetSQLType().CompareNoCase(field->GetSQLType()) != 0) return false;
    if (GetNULLable() != field->GetNULLable() || GetUnsigned() != field->GetUnsigned() ||
        GetAutoIncrement() != field->GetAutoIncrement())
        return false;
    if (field->HaveLength() && GetSQLLength() != field->GetSQLLength()) return false;
    if (field->HaveScale() && GetSQLScale() != field->GetSQLScale()) return false;
    if (field->HaveDefault()) {
        CTLVariant* otherDefault = field->GetDefault();
        // A missing default pointer on the other side matches only a null default here; otherwise
        // the two variants must compare equal.
        if (!otherDefault ? !Default.IsNull() : Default != *otherDefault) return false;
    }
    return true;
}

bool CTLAccessFieldInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

// A decimal's length is its precision.
int CTLAccessFieldInfo::HaveLength() {
    // Only TEXT and DECIMAL have a length; MEMO and all numeric types other than DECIMAL have
    // none.
    return IsOneOf(SQLType, {u"TEXT", u"DECIMAL"});
}

int CTLAccessFieldInfo::NeedLength() {
    return HaveLength();
}

int CTLAccessFieldInfo::HaveScale() {
    return IsDecimal();
}

bool CTLAccessFieldInfo::IsDecimal() const {
    return SQLType.CompareNoCase(CString(u"DECIMAL")) == 0;
}

int CTLAccessFieldInfo::HaveDefault() {
    // MEMO, BINARY and LONGBINARY never take a default, and neither does an auto-increment field.
    if (IsOneOf(SQLType, {u"MEMO", u"BINARY", u"LONGBINARY"})) return 0;
    return !GetAutoIncrement();
}

// Example: DECIMAL with length 18 and scale 4 gives DECIMAL(18,4), TEXT with length 50 gives
// TEXT(50), and any other type gives its bare name.
CString CTLAccessFieldInfo::BuildTypeString() {
    CString text = SQLType;
    if (IsDecimal())
        text.AppendFormat(u"(%d,%d)", SQLLength, SQLScale);
    else if (HaveLength())
        text.AppendFormat(u"(%d)", SQLLength);
    return text;
}

CString CTLAccessFieldInfo::GetSQLTypeString() {
    // Example: TEXT(50), NULL.
    return BuildTypeString() + (GetNULLable() ? u", NULL" : u", NOT NULL");
}

CString CTLAccessFieldInfo::GetSrcTypeString() {
    return SrcTypeString;
}

void CTLAccessFieldInfo::SetSrcTypeString(const CString& type) {
    SrcTypeString = type;
}

DataTypes CTLAccessFieldInfo::GetDataType() {
    return GetDataType(SQLType);
}

// A name not listed here, such as TEXT, MEMO or GUID, is treated as a string.
DataTypes CTLAccessFieldInfo::GetDataType(const CString& name) {
    if (IsOneOf(name, {u"BOOLEAN"})) return DATATYPE_BOOLEAN;
    if (IsOneOf(name, {u"SMALLINT", u"DECIMAL", u"LONG", u"BYTE", u"SHORT", u"INTEGER", u"FLOAT", u"SINGLE",
                       u"DOUBLE", u"CURRENCY", u"COUNTER"}))
        return DATATYPE_NUMERIC;
    if (IsOneOf(name, {u"TIME", u"DATETIME", u"TIMESTAMP"})) return DATATYPE_DATETIME;
    if (IsOneOf(name, {u"BINARY", u"LONGBINARY", u"LONGBLOB", u"BLOB", u"VARBINARY"})) return DATATYPE_BINARY;
    return DATATYPE_STRING;
}

CString CTLAccessFieldInfo::GetSQLType() {
    return SQLType;
}

int CTLAccessFieldInfo::GetSQLLength() {
    // Reports 0 for types that have no length, whatever SQLLength holds; the scale getter below
    // works the same way.
    return HaveLength() ? SQLLength : 0;
}

int CTLAccessFieldInfo::GetSQLScale() {
    return HaveScale() ? SQLScale : 0;
}

CTLVariant* CTLAccessFieldInfo::GetDefault() {
    return &Default;
}

int CTLAccessFieldInfo::GetNULLable() {
    // A TEXT or MEMO field that allows zero-length values reports itself as nullable even when
    // NULLable is false.
    if (IsOneOf(SQLType, {u"TEXT", u"MEMO"})) return NULLable || AllowZeroLength;
    return NULLable;
}

int CTLAccessFieldInfo::GetUnsigned() {
    // Only BYTE counts as unsigned; the stored flag plays no part.
    return SQLType.CompareNoCase(CString(u"BYTE")) == 0;
}

int CTLAccessFieldInfo::GetAutoIncrement() {
    return AutoIncrement;
}

void CTLAccessFieldInfo::SetSQLType(const CString& type) {
    // Synonyms are normalised on the way in, so NUMERIC is stored as DECIMAL and DATE as DATETIME.
    SQLType = CorrectSQLSynonymous(type);
}

void CTLAccessFieldInfo::SetSQLLength(int length) {
    SQLLength = length;
}

void CTLAccessFieldInfo::SetSQLScale(int scale) {
    SQLScale = scale;
}

void CTLAccessFieldInfo::SetNULLable(int nullable) {
    // Any nonzero value is stored as true; AutoIncrement and AllowZeroLength below are set the
    // same way.
    NULLable = nullable != 0;
}

// Whether a field is unsigned follows from its type alone, so the value passed here is ignored.
void CTLAccessFieldInfo::SetUnsigned(int) {}

void CTLAccessFieldInfo::SetAutoIncrement(int autoIncrement) {
    AutoIncrement = autoIncrement != 0;
}

int CTLAccessFieldInfo::GetAllowZeroLength() {
    return AllowZeroLength;
}

void CTLAccessFieldInfo::SetAllowZeroLength(int allow) {
    AllowZeroLength = allow != 0;
}

void CTLAccessFieldInfo::SetDefault(CTLVariant* value, const CString&) {
    // A null pointer or a null value clears the default, typed for the current type; any other
    // value goes through the text overload and is parsed the same way.
    if (!value || value->IsNull()) {
        Default.SetData(nullptr, 0, GetDataType());
        return;
    }
    SetDefault(CString(value->GetWideText()), CString());
}

// The catalog stores a default as an expression: texts in quotes, dates in
// '#', numbers bare (or, as this driver used to build them, in quotes).
// What is kept is the value inside, so that building it again gives the same
// expression.
void CTLAccessFieldInfo::SetDefault(const CString& value, const CString&) {
    const DataTypes kind = GetDataType();
    // An empty text, null in any case, or a binary type leaves a null default.
    if (value.IsEmpty() || value.CompareNoCase(CString(u"null")) == 0 || kind == DATATYPE_BINARY) {
        Default.SetData(nullptr, 0, kind);
        return;
    }
    CString text = value;
    try {
        if (kind == DATATYPE_NUMERIC || kind == DATATYPE_BOOLEAN) {
            // A text the boolean rules recognise as a word replaces the value; otherwise the text
            // is read as a number.
            const CString word = kind == DATATYPE_BOOLEAN ? accesstext::BooleanWord(text) : CString();
            if (!word.IsEmpty()) {
                text = word;
            } else {
                text = accesstext::StripQuotes(text);
                // Any std::exception thrown by the conversions is caught below and leaves a null
                // default.
                const double number = tl::StrToDouble(text, true);
                // Example: '0.00' becomes 0.00 after the quotes are stripped, then 0; on an
                // INTEGER, '12.6' becomes 13 through the %.0f rounding.
                if (number == 0) {
                    text = u"0";
                } else if (IsOneOf(SQLType, {u"INTEGER", u"SMALLINT"})) {
                    text.Format(u"%.0f", number);
                }
            }
        } else if (kind == DATATYPE_DATETIME) {
            // Zero dates and times are both kept as 00:00:00.
            if (text == u"0000-00-00 00:00:00" || text == u"00:00:00") {
                text = u"00:00:00";
            } else if (text.CompareNoCase(CString(u"CURRENT_TIMESTAMP")) == 0 || text.Find(u"Now()") >= 0) {
                text = u"Now()";
            } else if (!accesstext::IsFunctionCall(text)) {
                text = accesstext::StripHashes(text);
                COleDateTime date;
                // The parsed date only decides validity; the text without its # marks is what is
                // stored. An unparseable date, or one before 1753, is replaced by the earliest
                // allowed date.
                if (!date.ParseDateTime(text) || date.GetYear() < 1753) {
                    Default.SetDateTime(kEarliestDefaultDate, kind);
                    return;
                }
            }
        } else if (!accesstext::IsFunctionCall(text)) {
            // A string default loses its quotes unless it is a function call.
            text = accesstext::StripQuotes(text);
        }
    } catch (const std::exception&) {
        Default.SetData(nullptr, 0, kind);
        return;
    }
    // The cleaned text is stored with the data type of the field.
    Default.SetText(text.GetString(), kind);
}

// An unknown code yields NOT FOUND, which CorrectSQLSynonymous passes through unchanged.
CString CTLAccessFieldInfo::ConvertADO2SQL(int value) {
    for (const TypeName& entry : kReadNames)
        if (entry.code == value) return CString(entry.name);
    return CString(u"NOT FOUND");
}

// The names match without regard to case and the first entry wins, so COUNTER builds as INTEGER;
// an unknown name gives ACCESS_TYPE_EMPTY.
int CTLAccessFieldInfo::ConvertSQL2ADO(const CString& name) {
    for (const TypeName& entry : kBuildCodes)
        if (name.CompareNoCase(CString(entry.name)) == 0) return entry.code;
    return ACCESS_TYPE_EMPTY;
}

// Example: LONGCHAR becomes MEMO, NUMERIC becomes DECIMAL and UNSIGNEDTINYINT becomes SMALLINT;
// any other name is returned as given.
CString CTLAccessFieldInfo::CorrectSQLSynonymous(const CString& name) {
    if (IsOneOf(name, {u"LONGCHAR", u"LongVarWChar"})) return CString(u"MEMO");
    if (IsOneOf(name, {u"VarWChar"})) return CString(u"TEXT");
    if (IsOneOf(name, {u"DATE"})) return CString(u"DATETIME");
    if (IsOneOf(name, {u"DECIMAL", u"NUMERIC"})) return CString(u"DECIMAL");
    if (IsOneOf(name, {u"UNSIGNEDTINYINT"})) return CString(u"SMALLINT");
    return name;
}

// The order matters: SQLType is set before SetDefault because parsing the default depends on
// GetDataType, and SrcTypeString is set last because it reads the length and nullability.
void CTLAccessFieldInfo::ADOXParseFieldInfo(const AccessColumnDefinition& column) {
    SetName(column.Name);
    SetSrcName(column.Name);
    SQLType = CorrectSQLSynonymous(ConvertADO2SQL(column.Type));
    // A decimal takes its precision as its length; every other type takes the defined size.
    SQLLength = IsDecimal() ? column.Precision : column.DefinedSize;
    // Only the low byte of the scale is kept; BuildColumnDefinition masks it the same way.
    SQLScale = column.NumericScale & 0xFF;
    AutoIncrement = column.Autoincrement;
    // A missing increment counts as 1 and a missing nullability as nullable.
    IncrementStep = column.Increment.value_or(1);
    NULLable = column.Nullable.value_or(true);
    AllowZeroLength = column.AllowZeroLength;
    Calculated = column.Calculated;
    Complex = column.Complex;
    SetDefault(column.Default.value_or(CString()), CString());
    SrcTypeString = GetSQLTypeString();
}

// The reverse of ADOXParseFieldInfo: for example a stored DECIMAL is built with the numeric code,
// with its length as the precision.
AccessColumnDefinition CTLAccessFieldInfo::BuildColumnDefinition() {
    AccessColumnDefinition column;
    column.Name = GetName();
    column.Type = ConvertSQL2ADO(SQLType);
    column.DefinedSize = SQLLength;
    column.NumericScale = SQLScale & 0xFF;
    if (IsDecimal()) column.Precision = SQLLength;
    // A counter is an auto-increment long whatever the flag says.
    const bool counter = SQLType.CompareNoCase(CString(u"COUNTER")) == 0;
    column.Autoincrement = AutoIncrement || counter;

    // BIT is built as a boolean and follows the boolean rules.
    DataTypes kind = GetDataType();
    if (SQLType.CompareNoCase(CString(u"BIT")) == 0) kind = DATATYPE_BOOLEAN;
    if (!Default.IsNull()) {
        const CString text(Default.GetWideText());
        switch (kind) {
        case DATATYPE_STRING:
            if (accesstext::IsFunctionCall(text)) {
                column.Default = text;
            } else {
                CString quoted = text;
                // Inner quotes are doubled: He said "hi" is built as "He said ""hi""".
                quoted.Replace(CString(u"\""), CString(u"\"\""));
                column.Default = u"\"" + quoted + u"\"";
            }
            break;
        case DATATYPE_NUMERIC:
            // A number is built in single quotes, such as '5', which SetDefault strips again when
            // the column is read back.
            column.Default = u"'" + text + u"'";
            break;
        case DATATYPE_BOOLEAN: {
            const CString word = accesstext::BooleanWord(text);
            CString number;
            // A recognised boolean word, otherwise the text itself, is turned into an integer; for
            // example 1 stays 1.
            number.Format(u"%d", tl::StrToInt(word.IsEmpty() ? text : word));
            column.Default = number;
            break;
        }
        case DATATYPE_DATETIME:
            if (text.CompareNoCase(CString(u"Now()")) == 0 || accesstext::IsFunctionCall(text))
                column.Default = text;
            else
                column.Default = u"#" + text + u"#";
            break;
        default:
            column.Default = text;
            break;
        }
    }
    column.AllowZeroLength = AllowZeroLength;
    // Nullability is set here for every kind except numeric and boolean; numeric gets it just
    // below, so a boolean column never carries it.
    if (kind != DATATYPE_NUMERIC && kind != DATATYPE_BOOLEAN) column.Nullable = NULLable;
    if (kind == DATATYPE_NUMERIC) {
        column.Nullable = NULLable;
        // The increment step is set only on a numeric auto-increment column, which includes
        // COUNTER.
        if (column.Autoincrement) column.Increment = IncrementStep;
    }
    return column;
}

int CTLAccessFieldInfo::ADOXBuildFieldInfo(AccessTableDefinition& table) {
    // Appends the column to the table definition and always reports success with 1.
    table.Columns.push_back(BuildColumnDefinition());
    return 1;
}
