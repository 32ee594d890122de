// CTesselInfo: the slow questions the program asks a database while the user
// waits: can a connection be made, can the database be made to exist, what
// is its structure, which databases does the server hold, which schemas does
// a database hold.
//
// Relies on the class factory and the engine registry, the core library's
// texts and the platform's wait dialog and message hook.
//
// Protocol of every request (numbered so the code can refer to it):
//  1. One request runs at a time in the whole process: a request waits for a
//     process-wide lock before it starts, so two instances on two threads
//     take turns instead of disturbing each other.
//  2. The request runs on a worker thread of its own. The caller's thread
//     runs the wait dialog modally (re-armed first), then waits for the
//     worker's completion event and joins the worker.
//  3. The worker's last act, on success and on failure, is the completion
//     step: store the result, close the dialog (a latched close, which never
//     waits for a window, so a dialog that closed early or could not show
//     holds nobody up), set the completion event.
//  4. A driver exception gives its message and number as the last error; any
//     other exception, a kind without a driver, or a connection that gives no
//     structure gives text 116 and number -1. The call then returns 0 or
//     nullptr; with the show-error flag and a number other than 0 the error
//     goes to a message box with text 113 as its caption.
//
// Ownership: the structure and the list a request returns belong to this
// instance and live until its next request of the same kind or its
// destruction; callers copy what they keep. Settings and dialog are borrowed
// for the call. One instance is used by one thread at a time.
#pragma once

#include "CString.h"
#include "Event.h"
#include "MessageHook.h"

#include <functional>
#include <memory>

class CTLDatabaseConnection;
class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLRecordsetQuery;
class EngineEntry;

namespace tl {
class WaitDialog;
}

class CTesselInfo {
public:
    explicit CTesselInfo(HWND parent);
    ~CTesselInfo();
    CTesselInfo(const CTesselInfo&) = delete;
    CTesselInfo& operator=(const CTesselInfo&) = delete;

    // 1 when a connection could be opened, 0 when not (or without settings).
    int CheckConnection(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog);
    // 1 when the database exists afterwards (it is created when missing).
    int CheckCreation(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog);
    // The structure (tables only with onlyTables), or nullptr on failure.
    CTLDatabaseInfo* GetDatabaseStructure(CTLDatabaseConnectionInfo* settings, int showError,
                                          tl::WaitDialog* dialog, int onlyTables);
    // The server's databases (MS SQL Server, Azure SQL), or nullptr on
    // failure; the empty list for other engines.
    CStringList* GetDatabaseList(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog);
    // The schemas of the settings' database that own a user table, likewise.
    CStringList* GetSchemaList(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog);
    CString GetLastErrorString() const { return m_strLastError; }

protected:
    using Work = void* (CTesselInfo::*)();

    void* RunRequest(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog, Work work);
    void RunWorker(Work work);
    void ThreadReturn(void* result);
    // Records text 116 and number -1; returns the null result.
    void* NoDriver();

    // The worker routines; each returns the request's result or throws.
    void* ThreadCheckConnection();
    void* ThreadCheckCreation();
    void* ThreadGetDatabaseStructure();
    void* ThreadGetDatabaseList();
    void* ThreadGetSchemaList();
    // The list requests of the server kinds: run opens the query (kind,
    // entry, connection, unopened query); every row's column 0 becomes the
    // list. Other kinds get the empty list.
    using ServerListQuery =
        std::function<void(int kind, EngineEntry&, CTLDatabaseConnection&, CTLRecordsetQuery&)>;
    void* QueryServerList(const ServerListQuery& run);
    // Appends column 0 of every row of the query to the list.
    void CollectFirstColumn(CTLRecordsetQuery& query);

    HWND m_hWndParent = nullptr;
    std::unique_ptr<CTLDatabaseInfo> m_pDatabaseStructure;
    tl::Event m_hEvent{true, false};
    int m_bOnlyTables = 0;
    int m_nLastError = 0;
    void* m_pResult = nullptr;
    tl::WaitDialog* m_pParamDialog = nullptr;
    CTLDatabaseConnectionInfo* m_pParamConnection = nullptr;
    CString m_strLastError;
    CStringList m_DatabaseList;
};
