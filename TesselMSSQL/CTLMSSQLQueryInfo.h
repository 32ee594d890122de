// CTLMSSQLQueryInfo and CTLMSSQLAzureQueryInfo: the SQL Server and Azure SQL
// form of a query description: a view or a function, whose SQL is the text
// the server keeps.
//
// Relies on the model. Owned by its database; one thread at a time.
#pragma once

#include "CTLQueryInfo.h"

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
