// CTLTable: one open table with its fields, indexes and foreign keys.
//
// Relies on the metadata model for descriptions. Positions count from 0 in
// the table's own order. Field, index and foreign-key wrappers and the
// table's description belong to the table; descriptions passed in stay with
// the caller. The table keeps plain pointers to its set and connection, which
// must outlive it. Failures are thrown as the driver's CTLException subclass;
// the base bodies (the trigger operations, which engines without triggers
// keep, and DeleteRows) never throw.
#pragma once

#include "CString.h"

#include <cstdint>

class CTLDatabaseConnection;
class CTLFilterInfo;
class CTLTableSet;
class CTLField;
class CTLIndex;
class CTLForeignKey;
class CTLTableInfo;
class CTLFieldInfo;
class CTLIndexInfo;
class CTLForeignKeyInfo;

class CTLTable {
public:
    virtual ~CTLTable() = default;

    virtual int GetFieldIndexByName(const CString& name) = 0;
    virtual int GetIndexIndexByName(const CString& name) = 0;
    virtual int GetFieldCount() = 0;
    virtual int GetIndexCount() = 0;
    virtual int GetForeignKeyCount() = 0;
    virtual CTLField* GetField(int position) = 0;
    virtual CTLIndex* GetIndex(int position) = 0;
    virtual CTLForeignKey* GetForeignKey(int position) = 0;
    virtual CString GetFieldName(int position) = 0;
    virtual CString GetIndexName(int position) = 0;
    virtual CString GetForeignKeyName(int position) = 0;
    virtual CString GetTableName() = 0;
    virtual int SetTableName(const CString& name) = 0;
    virtual int AddFieldEx(CTLFieldInfo* field, int flag) = 0;
    virtual int AddIndexEx(CTLIndexInfo* index, int flag) = 0;
    virtual int AddForeignKeyEx(CTLForeignKeyInfo* key, int flag) = 0;
    virtual int RemoveField(int position, int flag) = 0;
    virtual int RemoveField(const CString& name, int flag) = 0;
    virtual int RemoveIndex(int position, int flag) = 0;
    virtual int RemoveIndex(const CString& name, int flag) = 0;
    virtual int RemoveForeignKey(int position, int flag) = 0;
    virtual int RemoveForeignKey(const CString& name, int flag) = 0;
    virtual int RenameField(int position, const CString& newName, int flag) = 0;
    virtual int RenameField(const CString& name, const CString& newName, int flag) = 0;
    virtual int ClearAll() = 0;
    virtual CTLTableInfo* GetTableInfo() = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    virtual CTLTableSet* GetTableSet() = 0;

    // Triggers of the trigger mode; engines without triggers have none.
    virtual int IsExistTrigger(const CString& name) { return 0; }
    virtual void CreateInsertTrigger(const CString& name, int flag) {}
    virtual void CreateUpdateTrigger(const CString& name, int flag) {}
    virtual void CreateDeleteTrigger(const CString& name, int flag) {}
    virtual void DropTrigger(const CString& name) {}

    // Deletes the rows the filter selects in one statement and returns how
    // many went. The filter is tested by the delete itself, so a row
    // changed since it was read goes only while it still matches. -1 from
    // an engine without such a delete: nothing was deleted, and the caller
    // deletes the rows it reads one by one.
    virtual std::int64_t DeleteRows(CTLFilterInfo* filter) { return -1; }

protected:
    CTLTable() = default;
    CTLTable(const CTLTable&) = delete;
    CTLTable& operator=(const CTLTable&) = delete;
};
