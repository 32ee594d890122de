// CTLTableSet: a cursor over the tables of a connection, with table-level
// changes (create, drop, rename, empty).
//
// Relies on the metadata model for table descriptions; a description passed
// in stays with the caller. The set keeps a plain pointer to its connection,
// which must outlive it. Its observable state is the cursor position; the
// operations without a table name act on the table under the cursor.
// Failures are thrown as the driver's CTLException subclass; the base bodies
// never throw. The trailing int flag of the mutating operations is the
// driver's business.
#pragma once

#include "CString.h"

class CTLDatabaseConnection;
class CTLTableInfo;

class CTLTableSet {
public:
    virtual ~CTLTableSet() = default;

    virtual CString GetTableName() = 0;
    virtual int AddTableEx(CTLTableInfo* table, int flag) = 0;
    virtual int RemoveTable(int flag) = 0;
    virtual int RemoveTable(const CString& name, int flag) = 0;
    // Engines that cannot empty a table report success and change nothing.
    virtual int TruncateTable(const CString& name) { return 1; }
    virtual int RenameTable(const CString& newName, int flag) = 0;
    virtual int RenameTable(const CString& name, const CString& newName, int flag) = 0;
    virtual int GetEOF() = 0;
    virtual int MoveFirst() = 0;
    virtual int MoveNext() = 0;
    virtual int MovePrev() = 0;
    virtual int MoveTo(const CString& name) = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    // The name as the database stores it; engines that store names as given
    // return it unchanged.
    virtual CString GetRealTableName(const CString& name) { return name; }

protected:
    CTLTableSet() = default;
    CTLTableSet(const CTLTableSet&) = delete;
    CTLTableSet& operator=(const CTLTableSet&) = delete;
};
