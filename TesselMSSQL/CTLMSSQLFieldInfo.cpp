// The SQL Server column description and its type facts (see
// CTLMSSQLFieldInfo.h).
#include "CTLMSSQLFieldInfo.h"

#include "MSSQLQuoting.h"

namespace {

// How DDL writes a type's size: Sized and SizedMax take "(n)", SizedMax also takes "(MAX)",
// Decimal takes "(p,s)", Float takes "(n)", TimeScale takes the fraction digits, and Plain never
// takes a size.
enum class TypeKind { Sized, SizedMax, Decimal, Float, TimeScale, Plain };

// One row of kTypes; Name is matched against the upper-cased base name that FindType builds.
struct TypeFacts {
    const char16_t* Name;
    DataTypes Group;
    TypeKind Kind;
};

// Every type the server names, with its group and how DDL writes its size.
const TypeFacts kTypes[] = {
    {u"CHAR", DATATYPE_STRING, TypeKind::Sized},
    {u"NCHAR", DATATYPE_STRING, TypeKind::Sized},
    {u"VARCHAR", DATATYPE_STRING, TypeKind::SizedMax},
    {u"NVARCHAR", DATATYPE_STRING, TypeKind::SizedMax},
    {u"TEXT", DATATYPE_STRING, TypeKind::Plain},
    {u"NTEXT", DATATYPE_STRING, TypeKind::Plain},
    {u"UNIQUEIDENTIFIER", DATATYPE_STRING, TypeKind::Plain},
    {u"XML", DATATYPE_STRING, TypeKind::Plain},
    {u"SYSNAME", DATATYPE_STRING, TypeKind::Plain},
    {u"TINYINT", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"SMALLINT", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"INT", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"BIGINT", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"BIT", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"FLOAT", DATATYPE_NUMERIC, TypeKind::Float},
    {u"REAL", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"DECIMAL", DATATYPE_NUMERIC, TypeKind::Decimal},
    {u"NUMERIC", DATATYPE_NUMERIC, TypeKind::Decimal},
    {u"SMALLMONEY", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"MONEY", DATATYPE_NUMERIC, TypeKind::Plain},
    {u"SMALLDATETIME", DATATYPE_DATETIME, TypeKind::Plain},
    {u"DATETIME", DATATYPE_DATETIME, TypeKind::Plain},
    {u"DATE", DATATYPE_DATETIME, TypeKind::Plain},
    {u"TIME", DATATYPE_DATETIME, TypeKind::TimeScale},
    {u"DATETIME2", DATATYPE_DATETIME, TypeKind::TimeScale},
    {u"DATETIMEOFFSET", DATATYPE_DATETIME, TypeKind::TimeScale},
    {u"TIMESTAMP", DATATYPE_BINARY, TypeKind::Plain},
    {u"ROWVERSION", DATATYPE_BINARY, TypeKind::Plain},
    {u"BINARY", DATATYPE_BINARY, TypeKind::Sized},
    {u"VARBINARY", DATATYPE_BINARY, TypeKind::SizedMax},
    {u"IMAGE", DATATYPE_BINARY, TypeKind::Plain},
    {u"SQL_VARIANT", DATATYPE_BINARY, TypeKind::Plain},
    {u"GEOMETRY", DATATYPE_BINARY, TypeKind::Plain},
    {u"GEOGRAPHY", DATATYPE_BINARY, TypeKind::Plain},
    {u"HIERARCHYID", DATATYPE_BINARY, TypeKind::Plain},
};

// The facts of a type name; a name with its own size ("VARCHAR(MAX)") is
// looked up by the part before the parenthesis.
const TypeFacts* FindType(const CString& type) {
    // Only the text before the first parenthesis counts, trimmed and upper-cased, so "
    // varchar(max)" is looked up as "VARCHAR"; an unlisted name gives nullptr.
    CString base = type;
    int paren = base.Find(u'(');
    if (paren >= 0) base = base.Left(paren);
    base.Trim().MakeUpper();
    for (const TypeFacts& facts : kTypes)
        if (base == facts.Name) return &facts;
    return nullptr;
}

// Any parenthesis means the type text already holds its size, so the size methods below neither
// ask for nor add SQLLength or SQLScale.
bool CarriesOwnSize(const CString& type) {
    return type.Find(u'(') >= 0;
}

} // namespace

bool mssql::IsKnownType(const CString& type) {
    return FindType(type) != nullptr;
}

// Returns 1 for a Sized, SizedMax, Decimal or Float type that does not carry its own size:
// "DECIMAL" gives 1, "DECIMAL(10,2)" gives 0, and "INT" or an unknown name gives 0.
int CTLMSSQLFieldInfo::HaveLength() {
    if (CarriesOwnSize(SQLType)) return 0;
    const TypeFacts* facts = FindType(SQLType);
    return facts && (facts->Kind == TypeKind::Sized || facts->Kind == TypeKind::SizedMax ||
                     facts->Kind == TypeKind::Decimal || facts->Kind == TypeKind::Float);
}

// Narrower than HaveLength: only character and binary kinds need a length; DECIMAL and FLOAT may
// leave it out.
int CTLMSSQLFieldInfo::NeedLength() {
    if (CarriesOwnSize(SQLType)) return 0;
    const TypeFacts* facts = FindType(SQLType);
    return facts && (facts->Kind == TypeKind::Sized || facts->Kind == TypeKind::SizedMax);
}

// Only DECIMAL and NUMERIC take a scale, and only when the type text carries no size of its own.
int CTLMSSQLFieldInfo::HaveScale() {
    const TypeFacts* facts = FindType(SQLType);
    return facts && facts->Kind == TypeKind::Decimal && !CarriesOwnSize(SQLType);
}

// A ROWVERSION, identity or computed column is filled by the server, so it takes no default.
int CTLMSSQLFieldInfo::HaveDefault() {
    return !GetIsRowVersion() && !AutoIncrement && ComputedText.IsEmpty();
}

// The whole upper-cased text must match, so a type held as "TIMESTAMP" counts but one with
// anything else in its text does not.
int CTLMSSQLFieldInfo::GetIsRowVersion() const {
    CString type = SQLType;
    type.MakeUpper();
    return type == u"TIMESTAMP" || type == u"ROWVERSION";
}

// Unknown names and names that carry their own size come back upper-cased but otherwise unchanged.
CString CTLMSSQLFieldInfo::GetSQLTypeString() {
    CString type = SQLType;
    type.MakeUpper();
    if (CarriesOwnSize(type)) return type;
    const TypeFacts* facts = FindType(type);
    if (!facts) return type;
    CString size;
    switch (facts->Kind) {
    case TypeKind::Sized:
        // A length of 0 or less writes the bare name, such as "CHAR".
        if (SQLLength > 0) size.Format(u"(%d)", SQLLength);
        break;
    case TypeKind::SizedMax:
        // SQLLength starts at -1, so a VARCHAR or NVARCHAR whose length is never set is written
        // with "(MAX)"; a length of 40 gives "NVARCHAR(40)".
        if (SQLLength == -1)
            size = u"(MAX)";
        else if (SQLLength > 0)
            size.Format(u"(%d)", SQLLength);
        break;
    case TypeKind::Decimal:
        // Length 18 and scale 2 give "DECIMAL(18,2)"; a length of 0 writes "DECIMAL" and ignores
        // the scale.
        if (SQLLength > 0) size.Format(u"(%d,%d)", SQLLength, SQLScale);
        break;
    case TypeKind::Float:
        // A length of 53 is left out: 53 gives "FLOAT" and 24 gives "FLOAT(24)".
        if (SQLLength > 0 && SQLLength != 53) size.Format(u"(%d)", SQLLength);
        break;
    case TypeKind::TimeScale:
        // Scale 0 is the conversions' "not given", so it keeps the server's
        // default of 7 digits rather than cutting fractions; a column read
        // at 0 digits carries "(0)" in its type name.
        if (SQLScale > 0 && SQLScale < 7) size.Format(u"(%d)", SQLScale);
        break;
    case TypeKind::Plain:
        break;
    }
    return type + size;
}

// An unknown type falls back to the string group.
DataTypes CTLMSSQLFieldInfo::GetDataType() {
    const TypeFacts* facts = FindType(SQLType);
    return facts ? facts->Group : DATATYPE_STRING;
}

// Upper-casing here lets FindType and GetIsRowVersion compare text directly; a size in parentheses
// is upper-cased too.
void CTLMSSQLFieldInfo::SetSQLType(const CString& type) {
    SQLType = type;
    SQLType.Trim().MakeUpper();
}

// Empty text makes the default null, so GetDefault then returns nullptr; other text is stored as
// string text.
void CTLMSSQLFieldInfo::SetDefault(const CString& value, const CString& type) {
    if (value.IsEmpty()) {
        Default = CTLVariant();
        return;
    }
    Default.SetText(mssql::StripOuterParentheses(value).GetString(), DATATYPE_STRING);
}

// A null pointer clears the default; otherwise the variant is copied.
void CTLMSSQLFieldInfo::SetDefault(CTLVariant* value, const CString& type) {
    Default = value ? *value : CTLVariant();
}

// Types are compared as DDL text, so SQLType "NVARCHAR" with length 40 equals SQLType
// "NVARCHAR(40)"; names match without case, the identity seed and step count only for identity
// columns, and the collation is not compared.
bool CTLMSSQLFieldInfo::operator==(CTLObjectInfo& other) {
    // An object of any other class is never equal.
    auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(&other);
    if (!field) return false;
    CString ownDefault = GetDefault() ? CString(GetDefault()->GetWideText()) : CString();
    CString otherDefault = field->GetDefault() ? CString(field->GetDefault()->GetWideText()) : CString();
    return GetName().CompareNoCase(field->GetName()) == 0 &&
           GetSQLTypeString() == field->GetSQLTypeString() && Nullable == field->Nullable &&
           AutoIncrement == field->AutoIncrement &&
           (!AutoIncrement ||
            (IdentityStart == field->IdentityStart && IdentityStep == field->IdentityStep)) &&
           ownDefault == otherDefault && ComputedText == field->ComputedText;
}

// Names over 128 characters are refused before the base class checks.
TLTypeErrors CTLMSSQLFieldInfo::GetCorrect() {
    if (GetName().GetLength() > 128) return TYPEERR_NAME_TOO_LONG;
    return CTLFieldInfo::GetCorrect();
}
