// CTLMSSQLForeignKeyInfo and CTLMSSQLForeignKeyFieldInfo, with their Azure
// SQL subclasses: the SQL Server form of a foreign-key description with its
// update and delete actions, and of its column pairs.
//
// Relies on the model. Owned by its table; one thread at a time.
#pragma once

#include "CTLForeignKeyInfo.h"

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
