// The SQL Server and Azure SQL model classes (see CTLMSSQLDatabaseInfo.h).
#include "CTLMSSQLDatabaseInfo.h"

#include <set>

namespace mssql {

CString QuoteName(const CString& name) {
    CString inner = name;
    inner.Replace(u"]", u"]]");
    return u"[" + inner + u"]";
}

CString QualifiedName(const CString& schema, const CString& name) {
    return schema.IsEmpty() ? QuoteName(name) : QuoteName(schema) + u"." + QuoteName(name);
}

CString QuoteText(const CString& text) {
    CString inner = text;
    inner.Replace(u"'", u"''");
    return u"N'" + inner + u"'";
}

CString StripOuterParentheses(const CString& text) {
    CString result = text;
    result.Trim();
    while (result.GetLength() >= 2 && result[0] == u'(' && result[result.GetLength() - 1] == u')') {
        // The first '(' must close at the very end, not earlier as in "(1)+(2)".
        int depth = 0;
        bool inText = false;
        int closesAt = -1;
        for (int i = 0; i < result.GetLength(); ++i) {
            char16_t ch = result[i];
            if (ch == u'\'') inText = !inText;
            if (inText) continue;
            if (ch == u'(') ++depth;
            if (ch == u')' && --depth == 0) {
                closesAt = i;
                break;
            }
        }
        if (closesAt != result.GetLength() - 1) break;
        result = result.Mid(1, result.GetLength() - 2);
        result.Trim();
    }
    return result;
}

} // namespace mssql

namespace {

enum class TypeKind { Sized, SizedMax, Decimal, Float, TimeScale, Plain };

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
    CString base = type;
    int paren = base.Find(u'(');
    if (paren >= 0) base = base.Left(paren);
    base.Trim().MakeUpper();
    for (const TypeFacts& facts : kTypes)
        if (base == facts.Name) return &facts;
    return nullptr;
}

bool CarriesOwnSize(const CString& type) {
    return type.Find(u'(') >= 0;
}

} // namespace

bool mssql::IsKnownType(const CString& type) {
    return FindType(type) != nullptr;
}

// ---- database

CTLMSSQLDatabaseInfo::CTLMSSQLDatabaseInfo() {
    GarbageSymbols = kMSSQLGarbageSymbols;
    SupportedCharSets = {u"utf8"};
}

CTLMSSQLDatabaseInfo::CTLMSSQLDatabaseInfo(const CTLMSSQLDatabaseInfo& other, int selectedOnly)
    : CTLDatabaseInfo(other, selectedOnly), Warnings(other.Warnings),
      SupportedCharSets(other.SupportedCharSets) {
    SchemaName = other.SchemaName;
}

void CTLMSSQLDatabaseInfo::Configure(CTLDatabaseInfo* other, DBTypes dbType) {
    CTLDatabaseInfo::Configure(other, dbType);
}

void CTLMSSQLDatabaseInfo::CollectObjects() {
    for (auto& table : Tables)
        table->SetDatabase(this);
    LinkAllFields();
    for (auto& query : Queries) {
        query->SetDatabase(this);
        query->LinkSources();
    }
}

// ---- table

TLTypeErrors CTLMSSQLTableInfo::GetCorrect() {
    if (GetName().GetLength() > 128) return TYPEERR_NAME_TOO_LONG;
    return CTLTableInfo::GetCorrect();
}

// ---- field

int CTLMSSQLFieldInfo::HaveLength() {
    if (CarriesOwnSize(SQLType)) return 0;
    const TypeFacts* facts = FindType(SQLType);
    return facts && (facts->Kind == TypeKind::Sized || facts->Kind == TypeKind::SizedMax ||
                     facts->Kind == TypeKind::Decimal || facts->Kind == TypeKind::Float);
}

int CTLMSSQLFieldInfo::NeedLength() {
    if (CarriesOwnSize(SQLType)) return 0;
    const TypeFacts* facts = FindType(SQLType);
    return facts && (facts->Kind == TypeKind::Sized || facts->Kind == TypeKind::SizedMax);
}

int CTLMSSQLFieldInfo::HaveScale() {
    const TypeFacts* facts = FindType(SQLType);
    return facts && facts->Kind == TypeKind::Decimal && !CarriesOwnSize(SQLType);
}

int CTLMSSQLFieldInfo::HaveDefault() {
    return !GetIsRowVersion() && !AutoIncrement && ComputedText.IsEmpty();
}

int CTLMSSQLFieldInfo::GetIsRowVersion() const {
    CString type = SQLType;
    type.MakeUpper();
    return type == u"TIMESTAMP" || type == u"ROWVERSION";
}

CString CTLMSSQLFieldInfo::GetSQLTypeString() {
    CString type = SQLType;
    type.MakeUpper();
    if (CarriesOwnSize(type)) return type;
    const TypeFacts* facts = FindType(type);
    if (!facts) return type;
    CString size;
    switch (facts->Kind) {
    case TypeKind::Sized:
        if (SQLLength > 0) size.Format(u"(%d)", SQLLength);
        break;
    case TypeKind::SizedMax:
        if (SQLLength == -1)
            size = u"(MAX)";
        else if (SQLLength > 0)
            size.Format(u"(%d)", SQLLength);
        break;
    case TypeKind::Decimal:
        if (SQLLength > 0) size.Format(u"(%d,%d)", SQLLength, SQLScale);
        break;
    case TypeKind::Float:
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

DataTypes CTLMSSQLFieldInfo::GetDataType() {
    const TypeFacts* facts = FindType(SQLType);
    return facts ? facts->Group : DATATYPE_STRING;
}

void CTLMSSQLFieldInfo::SetSQLType(const CString& type) {
    SQLType = type;
    SQLType.Trim().MakeUpper();
}

void CTLMSSQLFieldInfo::SetDefault(const CString& value, const CString& type) {
    if (value.IsEmpty()) {
        Default = CTLVariant();
        return;
    }
    Default.SetText(mssql::StripOuterParentheses(value).GetString(), DATATYPE_STRING);
}

void CTLMSSQLFieldInfo::SetDefault(CTLVariant* value, const CString& type) {
    Default = value ? *value : CTLVariant();
}

bool CTLMSSQLFieldInfo::operator==(CTLObjectInfo& other) {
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

TLTypeErrors CTLMSSQLFieldInfo::GetCorrect() {
    if (GetName().GetLength() > 128) return TYPEERR_NAME_TOO_LONG;
    return CTLFieldInfo::GetCorrect();
}

// ---- index column and foreign key

bool CTLMSSQLIndexFieldInfo::operator==(const CTLIndexFieldInfo& other) const {
    auto* column = dynamic_cast<const CTLMSSQLIndexFieldInfo*>(&other);
    return column && GetName().CompareNoCase(other.GetName()) == 0 && Order == column->Order &&
           IsIncluded() == column->IsIncluded();
}

bool CTLMSSQLForeignKeyInfo::operator==(CTLObjectInfo& other) {
    auto* key = dynamic_cast<CTLMSSQLForeignKeyInfo*>(&other);
    if (!key || key->Fields.size() != Fields.size()) return false;
    if (RefTableName.CompareNoCase(key->RefTableName) != 0) return false;
    if (ActionUpdate != key->ActionUpdate || ActionDelete != key->ActionDelete) return false;
    for (size_t i = 0; i < Fields.size(); ++i)
        if (*Fields[i] != *key->Fields[i]) return false;
    return true;
}

// The filters' texts are in MSSQLFilter.cpp, beside the values they write.
