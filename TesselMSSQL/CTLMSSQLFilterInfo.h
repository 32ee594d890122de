// CTLMSSQLFilterInfo and CTLMSSQLFilterItemInfo, with their Azure SQL
// subclasses: the SQL Server form of a row filter and its conditions, and the
// filter's own text as SQL (the WHERE the recordsets send is in
// MSSQLFilter.h).
//
// Relies on the model. Owned by its table; one thread at a time.
#pragma once

#include "CTLFilterInfo.h"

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
