// CTLForeignKey: one foreign key of an open table.
//
// Relies on the metadata model. The column pairs and the description
// returned belong to the key; the key keeps plain pointers to its table, set
// and connection. Failures are thrown as the driver's CTLException subclass.
#pragma once

#include "CString.h"
#include "TLTypes.h"

class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLForeignKeyInfo;
class CTLForeignKeyFieldInfo;

class CTLForeignKey {
public:
    virtual ~CTLForeignKey() = default;

    virtual CString GetForeignKeyName() = 0;
    virtual void SetForeignKeyName(const CString& name, int flag) = 0;
    virtual ForeignActions GetActionUpdate() = 0;
    virtual ForeignActions GetActionDelete() = 0;
    virtual void SetActionUpdate(ForeignActions action, int flag) = 0;
    virtual void SetActionDelete(ForeignActions action, int flag) = 0;
    virtual int GetFieldCount() = 0;
    virtual CTLForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) = 0;
    virtual CTLForeignKeyInfo* GetForeignKeyInfo() = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    virtual CTLTableSet* GetTableSet() = 0;
    virtual CTLTable* GetTable() = 0;

protected:
    CTLForeignKey() = default;
    CTLForeignKey(const CTLForeignKey&) = delete;
    CTLForeignKey& operator=(const CTLForeignKey&) = delete;
};
