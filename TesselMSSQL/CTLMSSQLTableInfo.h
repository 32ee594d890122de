// CTLMSSQLTableInfo and CTLMSSQLAzureTableInfo: the SQL Server and Azure SQL
// form of a table description: the table's schema and the name-length check
// of the customization step.
//
// Relies on the model. Owned by its database; one thread at a time.
#pragma once

#include "CTLTableInfo.h"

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
