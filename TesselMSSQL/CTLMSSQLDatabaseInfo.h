// The SQL Server and Azure SQL subclasses of the metadata model: database,
// table, query, field, index (with its columns), foreign key (with its
// column pairs) and row filter (with its conditions).
//
// Relies on the model bases. Each Azure class derives from its SQL Server
// class and differs only in its engine kind, so code of either driver that
// meets the other's description (a structure converted between the two
// keeps the source engine's classes) takes it through the SQL Server class.
// Field types are held as the server names them, upper case; a type that
// carries its own size ("VARCHAR(MAX)", "DATETIME2(3)") is written as given.
// One thread at a time, like every model object.
#pragma once

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTLVariant.h"

#include <vector>

// The characters refused in names this driver creates: the bracket that
// would end a quoted name, and the quote and wildcard characters that
// scripts and LIKE patterns would misread.
inline constexpr const char16_t* kMSSQLGarbageSymbols = u"[]'\"%";

class CTLMSSQLDatabaseInfo : public CTLDatabaseInfo {
public:
    CTLMSSQLDatabaseInfo();
    CTLMSSQLDatabaseInfo(const CTLMSSQLDatabaseInfo& other, int selectedOnly);
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLDatabaseInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLDatabaseInfo(*this, selectedOnly);
    }
    bool GetIsEngineThreadSafe() override { return true; }
    int GetHaveBidirectional() override { return 1; }
    int GetHaveTriggers() override { return 1; }
    void Configure(CTLDatabaseInfo* other, DBTypes dbType) override;

    // Character sets a converted structure may choose from.
    std::vector<CString>& GetSupportedCharSets() { return SupportedCharSets; }
    // Links the columns of every index and key to their fields and every
    // query to its sources, once the lists are complete.
    void CollectObjects();

    // Warnings of the reader about what the model cannot hold.
    std::vector<CString> Warnings;

protected:
    std::vector<CString> SupportedCharSets;
};

class CTLMSSQLTableInfo : public CTLTableInfo {
public:
    CTLMSSQLTableInfo() = default;
    CTLMSSQLTableInfo(const CTLMSSQLTableInfo& other, int selectedOnly)
        : CTLTableInfo(other, selectedOnly), TableSchema(other.TableSchema) {}
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLTableInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLTableInfo(*this, selectedOnly);
    }
    // Names over 128 characters are refused by the server (code 7).
    TLTypeErrors GetCorrect() override;

    CString GetTableSchema() const { return TableSchema; }
    void SetTableSchema(const CString& schema) { TableSchema = schema; }

protected:
    CString TableSchema;
};

class CTLMSSQLQueryInfo : public CTLQueryInfo {
public:
    CTLMSSQLQueryInfo() = default;
    CTLMSSQLQueryInfo(const CTLMSSQLQueryInfo& other, int selectedOnly)
        : CTLQueryInfo(other, selectedOnly), IsFunction(other.IsFunction) {}
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLQueryInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLQueryInfo(*this, selectedOnly);
    }
    CString BuildQuerySQL() override { return GetSQL(); }
    // 1 for a function, 0 for a view.
    int IsFunction = 0;
};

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

class CTLMSSQLIndexFieldInfo : public CTLIndexFieldInfo {
public:
    CTLMSSQLIndexFieldInfo() = default;
    // order: 1 ascending, 0 descending; subPart: 0 the whole column, -1 an
    // included (non-key) column. The server has no prefix indexes, so a
    // positive prefix length (an Access text index) is taken as the whole
    // column rather than kept for a CREATE INDEX that would fail.
    CTLMSSQLIndexFieldInfo(const CString& fieldID, int order, int nullable, int subPart)
        : CTLIndexFieldInfo(fieldID), Order(order), Nullable(nullable), SubPart(subPart > 0 ? 0 : subPart) {}
    CTLMSSQLIndexFieldInfo* Clone() const override { return new CTLMSSQLIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_MSSQL; }
    bool operator==(const CTLIndexFieldInfo& other) const override;
    bool operator!=(const CTLIndexFieldInfo& other) const override { return !(*this == other); }

    int GetOrder() const { return Order; }
    void SetOrder(int order) { Order = order; }
    int GetNULLable() const { return Nullable; }
    int GetSubPart() const { return SubPart; }
    void SetSubPart(int subPart) { SubPart = subPart > 0 ? 0 : subPart; }
    bool IsIncluded() const { return SubPart < 0; }

protected:
    int Order = 1;
    int Nullable = 1;
    int SubPart = 0;
};

class CTLMSSQLIndexInfo : public CTLIndexInfo {
public:
    CTLMSSQLIndexInfo() = default;
    CTLMSSQLIndexInfo(const CTLMSSQLIndexInfo& other) = default;
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLIndexInfo* Clone(int) const override { return new CTLMSSQLIndexInfo(*this); }
    int GetPrimaryKey() override { return PrimaryKey; }
    int GetUnique() override { return Unique; }
    void SetPrimaryKey(int value) override { PrimaryKey = value ? 1 : 0; }
    void SetUnique(int value) override { Unique = value ? 1 : 0; }
    int GetClustered() const { return Clustered; }
    void SetClustered(int value) { Clustered = value ? 1 : 0; }
    int GetFiltered() override { return Filtered; }
    void SetFiltered(int value) { Filtered = value ? 1 : 0; }

protected:
    int PrimaryKey = 0;
    int Unique = 0;
    int Clustered = 0;
    int Filtered = 0;
};

class CTLMSSQLForeignKeyFieldInfo : public CTLForeignKeyFieldInfo {
public:
    using CTLForeignKeyFieldInfo::CTLForeignKeyFieldInfo;
    CTLMSSQLForeignKeyFieldInfo* Clone() const override { return new CTLMSSQLForeignKeyFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_MSSQL; }
};

class CTLMSSQLForeignKeyInfo : public CTLForeignKeyInfo {
public:
    CTLMSSQLForeignKeyInfo() = default;
    CTLMSSQLForeignKeyInfo(const CTLMSSQLForeignKeyInfo& other) = default;
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLForeignKeyInfo* Clone(int) const override { return new CTLMSSQLForeignKeyInfo(*this); }
    // Same referenced table, rules and column pairs.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }
    ForeignActions GetActionUpdate() override { return ActionUpdate; }
    ForeignActions GetActionDelete() override { return ActionDelete; }
    void SetActionUpdate(ForeignActions action) override { ActionUpdate = action; }
    void SetActionDelete(ForeignActions action) override { ActionDelete = action; }

protected:
    ForeignActions ActionUpdate = FOREIGN_NONE;
    ForeignActions ActionDelete = FOREIGN_NONE;
};

class CTLMSSQLFilterItemInfo : public CTLFilterItemInfo {
public:
    using CTLFilterItemInfo::CTLFilterItemInfo;
    CTLMSSQLFilterItemInfo(const CTLMSSQLFilterItemInfo&) = default;
    // "[column] op literal" (MSSQLValues.h); NULL as IS (NOT) NULL; an
    // unknown condition code or a value that is not what its column holds
    // throws rather than write doubtful SQL.
    CString BuildQuery() const override;
    CTLMSSQLFilterItemInfo* Clone() const override { return new CTLMSSQLFilterItemInfo(*this); }
};

class CTLMSSQLFilterInfo : public CTLFilterInfo {
public:
    CTLMSSQLFilterInfo() = default;
    CTLMSSQLFilterInfo(const CTLMSSQLFilterInfo&) = default;
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CString BuildQuery() const override;
    CTLMSSQLFilterInfo* Clone() const override { return new CTLMSSQLFilterInfo(*this); }
};

// ---- Azure SQL: the same classes under their own engine kind.
class CTLMSSQLAzureDatabaseInfo : public CTLMSSQLDatabaseInfo {
public:
    CTLMSSQLAzureDatabaseInfo() = default;
    CTLMSSQLAzureDatabaseInfo(const CTLMSSQLDatabaseInfo& other, int selectedOnly)
        : CTLMSSQLDatabaseInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureDatabaseInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLAzureDatabaseInfo(*this, selectedOnly);
    }
};

class CTLMSSQLAzureTableInfo : public CTLMSSQLTableInfo {
public:
    CTLMSSQLAzureTableInfo() = default;
    CTLMSSQLAzureTableInfo(const CTLMSSQLTableInfo& other, int selectedOnly)
        : CTLMSSQLTableInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureTableInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLAzureTableInfo(*this, selectedOnly);
    }
};

class CTLMSSQLAzureQueryInfo : public CTLMSSQLQueryInfo {
public:
    CTLMSSQLAzureQueryInfo() = default;
    CTLMSSQLAzureQueryInfo(const CTLMSSQLQueryInfo& other, int selectedOnly)
        : CTLMSSQLQueryInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureQueryInfo* Clone(int selectedOnly) const override {
        return new CTLMSSQLAzureQueryInfo(*this, selectedOnly);
    }
};

class CTLMSSQLAzureFieldInfo : public CTLMSSQLFieldInfo {
public:
    CTLMSSQLAzureFieldInfo() = default;
    CTLMSSQLAzureFieldInfo(const CTLMSSQLFieldInfo& other) : CTLMSSQLFieldInfo(other) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureFieldInfo* Clone(int) const override { return new CTLMSSQLAzureFieldInfo(*this); }
};

class CTLMSSQLAzureIndexFieldInfo : public CTLMSSQLIndexFieldInfo {
public:
    using CTLMSSQLIndexFieldInfo::CTLMSSQLIndexFieldInfo;
    CTLMSSQLAzureIndexFieldInfo* Clone() const override { return new CTLMSSQLAzureIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_AZURE; }
};

class CTLMSSQLAzureIndexInfo : public CTLMSSQLIndexInfo {
public:
    CTLMSSQLAzureIndexInfo() = default;
    CTLMSSQLAzureIndexInfo(const CTLMSSQLIndexInfo& other) : CTLMSSQLIndexInfo(other) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureIndexInfo* Clone(int) const override { return new CTLMSSQLAzureIndexInfo(*this); }
};

class CTLMSSQLAzureForeignKeyFieldInfo : public CTLMSSQLForeignKeyFieldInfo {
public:
    using CTLMSSQLForeignKeyFieldInfo::CTLMSSQLForeignKeyFieldInfo;
    CTLMSSQLAzureForeignKeyFieldInfo* Clone() const override {
        return new CTLMSSQLAzureForeignKeyFieldInfo(*this);
    }
    DBTypes GetDBType() const override { return DB_AZURE; }
};

class CTLMSSQLAzureForeignKeyInfo : public CTLMSSQLForeignKeyInfo {
public:
    CTLMSSQLAzureForeignKeyInfo() = default;
    CTLMSSQLAzureForeignKeyInfo(const CTLMSSQLForeignKeyInfo& other) : CTLMSSQLForeignKeyInfo(other) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureForeignKeyInfo* Clone(int) const override { return new CTLMSSQLAzureForeignKeyInfo(*this); }
};

class CTLMSSQLAzureFilterItemInfo : public CTLMSSQLFilterItemInfo {
public:
    using CTLMSSQLFilterItemInfo::CTLMSSQLFilterItemInfo;
    CTLMSSQLAzureFilterItemInfo* Clone() const override { return new CTLMSSQLAzureFilterItemInfo(*this); }
};

class CTLMSSQLAzureFilterInfo : public CTLMSSQLFilterInfo {
public:
    CTLMSSQLAzureFilterInfo() = default;
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureFilterInfo* Clone() const override { return new CTLMSSQLAzureFilterInfo(*this); }
};

namespace mssql {
// "[name]" with every ']' doubled.
CString QuoteName(const CString& name);
// "[schema].[name]", or "[name]" when the schema is empty.
CString QualifiedName(const CString& schema, const CString& name);
// Whether the driver knows the type name (with or without its own size).
bool IsKnownType(const CString& type);
// "N'text'" with every quote doubled.
CString QuoteText(const CString& text);
// The text without one pair of enclosing parentheses at a time, as long as
// the outer pair encloses the whole text: "((0))" gives "0".
CString StripOuterParentheses(const CString& text);
} // namespace mssql
