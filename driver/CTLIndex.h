// CTLIndex: one index of an open table.
//
// Relies on the metadata model. The column entries and the description
// returned belong to the index; the index keeps plain pointers to its table,
// set and connection. Failures are thrown as the driver's CTLException
// subclass.
#pragma once

#include "CString.h"

class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLIndexInfo;
class CTLIndexFieldInfo;

class CTLIndex {
public:
    virtual ~CTLIndex() = default;

    virtual CString GetIndexName() = 0;
    virtual int GetPrimaryKey() = 0;
    virtual int GetUnique() = 0;
    virtual int GetFieldCount() = 0;
    virtual CTLIndexFieldInfo* GetField(int position) = 0;
    virtual CTLIndexInfo* GetIndexInfo() = 0;
    virtual int SetIndexName(const CString& name, int flag) = 0;
    virtual int SetPrimaryKey(int primaryKey, int flag) = 0;
    virtual int SetUnique(int unique, int flag) = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    virtual CTLTableSet* GetTableSet() = 0;
    virtual CTLTable* GetTable() = 0;

protected:
    CTLIndex() = default;
    CTLIndex(const CTLIndex&) = delete;
    CTLIndex& operator=(const CTLIndex&) = delete;
};
