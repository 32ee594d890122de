// CTLMSSQLDatabaseInfo and CTLMSSQLAzureDatabaseInfo: the SQL Server and
// Azure SQL form of a database description: the characters refused in names,
// the character sets a converted structure may choose from, the reader's
// warnings, and the linking of columns and sources once the lists are read.
//
// The driver's model classes each have their own header: CTLMSSQLTableInfo.h,
// CTLMSSQLQueryInfo.h, CTLMSSQLFieldInfo.h, CTLMSSQLIndexInfo.h (with the
// index's columns), CTLMSSQLForeignKeyInfo.h (with the key's column pairs)
// and CTLMSSQLFilterInfo.h (with the filter's conditions); quoting of names
// and texts is in MSSQLQuoting.h. Each Azure class derives from its SQL Server
// class and differs only in its engine kind, so code of either driver that
// meets the other's description (a structure converted between the two keeps
// the source engine's classes) takes it through the SQL Server class.
//
// Relies on the model. One thread at a time, like every model object.
#pragma once

#include "CTLDatabaseInfo.h"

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
