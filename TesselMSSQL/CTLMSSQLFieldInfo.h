// CTLMSSQLFieldInfo and CTLMSSQLAzureFieldInfo: the SQL Server and Azure SQL
// form of a column description: type, size, nullability, default, identity,
// collation and computed text, and the type facts behind them.
//
// Field types are held as the server names them, upper case; a type that
// carries its own size ("VARCHAR(MAX)", "DATETIME2(3)") is written as given.
//
// Relies on the model. Owned by its table; one thread at a time.
#pragma once

#include "CTLFieldInfo.h"
#include "CTLVariant.h"

#include <cstdint>

class CTLMSSQLFieldInfo : public CTLFieldInfo {
public:
    CTLMSSQLFieldInfo() = default;
    CTLMSSQLFieldInfo(const CTLMSSQLFieldInfo& other) = default;
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLFieldInfo* Clone(int) const override { return new CTLMSSQLFieldInfo(*this); }
    // Same name, type text, nullability, default, identity and computed text.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }
    TLTypeErrors GetCorrect() override;

    int HaveLength() override;
    int NeedLength() override;
    int HaveScale() override;
    int HaveDefault() override;
    // The type as DDL writes it: "NVARCHAR(40)", "VARCHAR(MAX)", "DECIMAL(18,2)".
    CString GetSQLTypeString() override;
    CString GetSrcTypeString() override { return SrcTypeString; }
    void SetSrcTypeString(const CString& type) override { SrcTypeString = type; }
    // By the type's group; TIMESTAMP (ROWVERSION) is binary.
    DataTypes GetDataType() override;
    CString GetSQLType() override { return SQLType; }
    int GetSQLLength() override { return SQLLength; }
    int GetSQLScale() override { return SQLScale; }
    CTLVariant* GetDefault() override { return Default.IsNull() ? nullptr : &Default; }
    int GetNULLable() override { return Nullable; }
    int GetUnsigned() override { return 0; }
    int GetAutoIncrement() override { return AutoIncrement; }
    CString GetCollation() override { return Collation; }
    void SetSQLType(const CString& type) override;
    void SetSQLLength(int length) override { SQLLength = length; }
    void SetSQLScale(int scale) override { SQLScale = scale; }
    // The default's SQL text as the server keeps it, outer parentheses off.
    void SetDefault(const CString& value, const CString& type) override;
    void SetDefault(CTLVariant* value, const CString& type) override;
    void SetNULLable(int nullable) override { Nullable = nullable ? 1 : 0; }
    void SetUnsigned(int) override {}
    void SetAutoIncrement(int autoIncrement) override { AutoIncrement = autoIncrement ? 1 : 0; }

    CString GetSQLTypeExtra() const { return TypeExtra; }
    void SetSQLTypeExtra(const CString& text) { TypeExtra = text; }
    CString GetSQLTypeModifiers() const { return TypeModifiers; }
    void SetSQLTypeModifiers(const CString& text) { TypeModifiers = text; }
    CString GetSQLTypeValues() const { return TypeValues; }
    void SetSQLTypeValues(const CString& text) { TypeValues = text; }
    std::int64_t GetAutoIncrementStartValue() const { return IdentityStart; }
    void SetAutoIncrementStartValue(std::int64_t value) { IdentityStart = value; }
    std::int64_t GetAutoIncrementStepValue() const { return IdentityStep; }
    void SetAutoIncrementStepValue(std::int64_t value) { IdentityStep = value; }
    void SetCollation(const CString& collation) { Collation = collation; }
    // A computed column's expression ("" for a stored column).
    CString GetComputedText() const { return ComputedText; }
    void SetComputedText(const CString& text) { ComputedText = text; }
    int GetIsComputed() const { return ComputedText.IsEmpty() ? 0 : 1; }
    // A ROWVERSION (TIMESTAMP) column, which the server fills itself.
    int GetIsRowVersion() const;

protected:
    CString SQLType;
    int SQLLength = -1;
    int SQLScale = 0;
    int Nullable = 1;
    int AutoIncrement = 0;
    std::int64_t IdentityStart = 1;
    std::int64_t IdentityStep = 1;
    CString Collation;
    CString SrcTypeString;
    CString TypeExtra;
    CString TypeModifiers;
    CString TypeValues;
    CString ComputedText;
    CTLVariant Default;
};

class CTLMSSQLAzureFieldInfo : public CTLMSSQLFieldInfo {
public:
    CTLMSSQLAzureFieldInfo() = default;
    CTLMSSQLAzureFieldInfo(const CTLMSSQLFieldInfo& other) : CTLMSSQLFieldInfo(other) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureFieldInfo* Clone(int) const override { return new CTLMSSQLAzureFieldInfo(*this); }
};

namespace mssql {
// Whether the driver knows the type name (with or without its own size).
bool IsKnownType(const CString& type);
} // namespace mssql
