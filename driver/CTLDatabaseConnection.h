// CTLDatabaseConnection: an open database of some engine, the root of every
// other driver object made over it.
//
// Relies on the metadata model for structures and settings. Ownership: the
// description returned by GetDatabaseInfo belongs to the connection and stays
// valid until the next GetDatabaseInfo or the connection's destruction; the
// settings returned by GetDatabaseConnectionInfo belong to it too; the
// history-table builders return new objects owned by the caller. Failures are
// thrown as the driver's CTLException subclass; the base bodies never throw.
// Used by the thread that created it.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <cstdint>

class CTLTableInfo;
class CTLFilterInfo;
class CTLDatabaseInfo;
class CTLDatabaseConnectionInfo;
class CTLFieldInfo;
class CTLIndexInfo;
class CTLIndexFieldInfo;

// The history table of the trigger mode, the same name on every engine that
// has one; a structure is searched for it without regard to ASCII case.
inline constexpr char16_t kHistoryTableName[] = u"history_store";

class CTLDatabaseConnection {
public:
    virtual ~CTLDatabaseConnection() = default;

    // Rows of the table, under its source name for the source role and its
    // destination name otherwise, restricted by the filter when one is given.
    // 64-bit, so a server table past 2^31 rows counts right. An engine that
    // cannot count reports 0.
    virtual std::int64_t GetRecordsCountTable(CTLTableInfo* table, DBRoles role, CTLFilterInfo* filter) {
        return 0;
    }
    // Characters that may not appear in object names of this engine.
    virtual CString GetSpecialSymbols() = 0;
    virtual void SelectDB(const CString& name) = 0;
    virtual void NewDB(const CString& name) = 0;
    virtual void DeleteDB(const CString& name, int flag) = 0;
    virtual int ExistDB(const CString& name) = 0;
    virtual CTLDatabaseInfo* GetDatabaseInfo(int withQueries, int namesOnly) = 0;
    virtual CTLDatabaseConnectionInfo* GetDatabaseConnectionInfo() = 0;
    virtual CString GetConnectionString() = 0;
    // The server's version text; empty for engines without one.
    virtual CString GetDBMSVersion() { return CString(); }
    // Engines without statements accept every text and change nothing.
    virtual int RunSQL(const CString& sql) { return 1; }

    // Changes the connection reported done but holds back uncommitted (an
    // engine that gathers saved rows into groups); a failed commit takes
    // them back. 0 for engines whose every change is done when it returns.
    virtual std::int64_t GetPendingChanges() { return 0; }
    // Changes of this connection committed so far, in the order they were
    // made: a change that leaves GetCommittedChanges() + GetPendingChanges()
    // at n is committed once GetCommittedChanges() reaches n. Engines that
    // hold nothing back may leave it 0.
    virtual std::int64_t GetCommittedChanges() { return 0; }
    // Commits the changes held back; a failure is thrown, and they are lost.
    virtual void CommitChanges() {}
    // 1 once a write failed because the database could not take it (a full
    // disk, a file that cannot grow): no later write can succeed.
    virtual int GetWriteFailed() { return 0; }

    // Builders of the history table of the trigger mode; engines without
    // triggers have none.
    virtual CTLTableInfo* CreateHistoryStoreTableInfo() { return nullptr; }
    virtual CTLFieldInfo* CreateRecordStateFieldInfo() { return nullptr; }
    virtual CTLFieldInfo* CreateTimeMarkFieldInfo() { return nullptr; }
    virtual CTLFieldInfo* CreateTableNameFieldInfo() { return nullptr; }
    virtual CTLFieldInfo* CreatePrimaryKeySrcDataFieldInfo() { return nullptr; }
    virtual CTLFieldInfo* CreatePrimaryKeyDestDataFieldInfo() { return nullptr; }
    virtual CTLIndexInfo* CreatePrimaryKeyIndexInfo() { return nullptr; }
    virtual CTLIndexFieldInfo* CreateIndexFieldInfo() { return nullptr; }

protected:
    CTLDatabaseConnection() = default;
    CTLDatabaseConnection(const CTLDatabaseConnection&) = delete;
    CTLDatabaseConnection& operator=(const CTLDatabaseConnection&) = delete;
};
