// Structure reading and connection checks on a worker thread (see
// CTesselInfo.h for the request protocol).
#include "CTesselInfo.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLRecordsetQuery.h"
#include "CTLVariant.h"
#include "CTesselClassFactory.h"
#include "EngineEntry.h"
#include "MSSQLQuoting.h"
#include "NewDatabaseFile.h"
#include "SessionReuse.h"
#include "TesselEntry.h"
#include "ThreadStart.h"
#include "WaitDialog.h"

#include <mutex>

namespace {

// The non-null result of a check that succeeded.
char g_checkSucceeded;

// A function-local static, so the lock exists before its first use whatever the order of static
// initialisation; RunRequest holds it for the whole request, which makes instances on different
// threads take turns.
std::mutex& RequestLock() {
    static std::mutex lock;
    return lock;
}

// Only these two kinds have their database name blanked in ThreadCheckCreation and are asked for
// lists in QueryServerList; any other kind gets the empty list.
bool IsServerKind(int kind) {
    return kind == DB_MSSQL || kind == DB_AZURE;
}

// Takes ownership of what the factory creates; every caller treats a null connection as the
// no-driver failure.
std::unique_ptr<CTLDatabaseConnection> Connect(CTLDatabaseConnectionInfo* settings) {
    return std::unique_ptr<CTLDatabaseConnection>(g_ClassFactory.CreateDatabaseConnection(settings));
}

} // namespace

CTesselInfo::CTesselInfo(HWND parent) : m_hWndParent(parent) {}

CTesselInfo::~CTesselInfo() = default;

// Any non-null worker result, here the address of g_checkSucceeded, becomes 1; every failure
// leaves the result null and gives 0.
int CTesselInfo::CheckConnection(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog) {
    return RunRequest(settings, showError, dialog, &CTesselInfo::ThreadCheckConnection) ? 1 : 0;
}

int CTesselInfo::CheckCreation(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog) {
    return RunRequest(settings, showError, dialog, &CTesselInfo::ThreadCheckCreation) ? 1 : 0;
}

CTLDatabaseInfo* CTesselInfo::GetDatabaseStructure(CTLDatabaseConnectionInfo* settings, int showError,
                                                   tl::WaitDialog* dialog, int onlyTables) {
    // The worker reads the flag from this member, so it must be set before RunRequest starts the
    // thread.
    m_bOnlyTables = onlyTables;
    return static_cast<CTLDatabaseInfo*>(
        RunRequest(settings, showError, dialog, &CTesselInfo::ThreadGetDatabaseStructure));
}

CStringList* CTesselInfo::GetDatabaseList(CTLDatabaseConnectionInfo* settings, int showError,
                                          tl::WaitDialog* dialog) {
    return static_cast<CStringList*>(
        RunRequest(settings, showError, dialog, &CTesselInfo::ThreadGetDatabaseList));
}

CStringList* CTesselInfo::GetSchemaList(CTLDatabaseConnectionInfo* settings, int showError,
                                        tl::WaitDialog* dialog) {
    return static_cast<CStringList*>(
        RunRequest(settings, showError, dialog, &CTesselInfo::ThreadGetSchemaList));
}

// Result and last error are reset first, so a call without settings returns nullptr with error
// number 0 and shows no message box.
void* CTesselInfo::RunRequest(CTLDatabaseConnectionInfo* settings, int showError, tl::WaitDialog* dialog,
                              Work work) {
    std::lock_guard request(RequestLock()); // protocol note 1
    m_pResult = nullptr;
    m_nLastError = 0;
    m_strLastError.Empty();
    if (!settings) return nullptr;
    m_pParamConnection = settings;
    m_pParamDialog = dialog;
    // Reset before the worker starts, so the Wait below waits for this request's completion and
    // not an earlier request's set event.
    m_hEvent.Reset();
    if (dialog) dialog->Rearm();

    tl::Thread worker;
    // A request made within a run uses the run's server sessions.
    std::shared_ptr<mssql::KeptSessions> run = mssql::CurrentKeptSessions();
    // The kept sessions are read on the caller's thread and handed to the worker, where the
    // SessionReuse guard installs them for as long as the work runs.
    if (tessel_detail::StartThread(worker, [this, work, run] {
            const mssql::SessionReuse reuse(run);
            RunWorker(work);
        })) {
        // The dialog blocks until the worker's ThreadReturn closes it; the event wait still orders
        // the read of m_pResult when there is no dialog, and the join ensures the worker no longer
        // reads the borrowed settings cleared below.
        if (dialog) dialog->DoModal(); // returns at once when closed already or unable to show
        m_hEvent.Wait();
        worker.Join();
    } else {
        // NoDriver records number -1, so with showError set the failure still reaches the message
        // box.
        NoDriver(); // no thread to ask on: the request fails like one without a driver
    }
    m_pParamConnection = nullptr;
    m_pParamDialog = nullptr;

    // A driver exception carrying number 0 returns null without any box, even with showError set.
    if (showError && m_nLastError != 0)
        tl::MessageBox(m_hWndParent, m_strLastError, LoadCoreString(IDS_TESSEL_VERSION),
                       tl::MB_ICONERROR | tl::MB_OK);
    return m_pResult;
}

// Every path, including both catches, ends in ThreadReturn, so the caller's Wait at the completion
// event always returns.
void CTesselInfo::RunWorker(Work work) {
    void* result = nullptr;
    try {
        result = (this->*work)();
    } catch (CTLException& e) {
        m_strLastError = e.GetErrMessage();
        m_nLastError = e.GetErrNumber();
        result = nullptr;
    } catch (...) {
        // Drivers throw only their own exception; anything else still ends
        // the request normally, reported like a missing driver.
        result = NoDriver();
    }
    ThreadReturn(result);
}

// The result is stored before the dialog closes and the event is set, and the caller reads it only
// after the wait.
void CTesselInfo::ThreadReturn(void* result) {
    m_pResult = result;
    if (m_pParamDialog) m_pParamDialog->Close();
    m_hEvent.Set();
}

void* CTesselInfo::NoDriver() {
    m_strLastError = LoadCoreString(IDS_TESSEL_NO_DRIVER);
    m_nLastError = -1;
    return nullptr;
}

void* CTesselInfo::ThreadCheckConnection() {
    // The connection is only opened and released at once; a failed open either throws a driver
    // exception or yields null.
    if (!Connect(m_pParamConnection)) return NoDriver();
    return &g_checkSucceeded;
}

void* CTesselInfo::ThreadCheckCreation() {
    // A clone, so blanking the database name leaves the caller's settings untouched; the wanted
    // name is read from the original below.
    std::unique_ptr<CTLDatabaseConnectionInfo> clone(m_pParamConnection->Clone());
    if (!clone) return NoDriver();
    const int kind = clone->GetDBType();
    // A server is reached without a database, which may not exist yet.
    if (IsServerKind(kind)) clone->SetDatabaseName(CString());
    // A file database must exist before a connection can open it; a new
    // one gets the destination's password (NewDatabaseFile.h).
    MakeNewDatabaseFileIfMissing(*clone);
    std::unique_ptr<CTLDatabaseConnection> connection = Connect(clone.get());
    if (!connection) return NoDriver();
    const CString name = m_pParamConnection->GetDatabaseName();
    // A failure of ExistDB or NewDB that throws becomes the last error through RunWorker.
    if (!connection->ExistDB(name)) connection->NewDB(name);
    return &g_checkSucceeded;
}

void* CTesselInfo::ThreadGetDatabaseStructure() {
    // The previous structure is released at the start of every structure request, so a pointer
    // returned by the last call stops being valid even when this one fails.
    m_pDatabaseStructure.reset();
    std::unique_ptr<CTLDatabaseConnection> connection = Connect(m_pParamConnection);
    if (!connection) return NoDriver();
    // The connection owns what it returns, so the structure kept is a clone.
    CTLDatabaseInfo* read = connection->GetDatabaseInfo(0, m_bOnlyTables);
    if (!read) return NoDriver();
    m_pDatabaseStructure.reset(read->Clone(0));
    return m_pDatabaseStructure.get();
}

void* CTesselInfo::ThreadGetDatabaseList() {
    return QueryServerList(
        [](int kind, EngineEntry& entry, CTLDatabaseConnection& connection, CTLRecordsetQuery& query) {
            // Three query shapes: Azure reads sysdatabases, a server whose version text contains
            // "2000" reads sysdatabases with more columns, and any other server reads
            // sys.databases without the four system databases; only the first column, the name, is
            // collected.
            CString sql;
            if (kind == DB_AZURE)
                sql = u"select name from sysdatabases";
            else if (connection.GetDBMSVersion().Find(u"2000") >= 0)
                sql = u"SELECT name, dbid, mode FROM sysdatabases";
            else
                sql = u"SELECT d.name db_name, d.database_id, d.state, d.user_access, d.is_read_only FROM "
                      u"sys.databases d "
                      u"WHERE d.name NOT IN ('master', 'tempdb', 'model', 'msdb')";
            entry.OpenRecordsetQuery(query, connection, sql);
        });
}

void* CTesselInfo::ThreadGetSchemaList() {
    // Copied to a local that the lambda captures by reference; this is sound because
    // QueryServerList runs the lambda before returning.
    const CString name = m_pParamConnection->GetDatabaseName();
    return QueryServerList(
        [&name](int kind, EngineEntry& entry, CTLDatabaseConnection& connection, CTLRecordsetQuery& query) {
            // For MS SQL the same query object first switches the connection to the database with
            // a quoted identifier, then lists schemas owning objects of type 'u'; for Azure the
            // catalog is filtered by a quoted text literal instead.
            if (kind == DB_MSSQL) {
                entry.OpenRecordsetQuery(query, connection, u"USE " + mssql::QuoteName(name));
                entry.OpenRecordsetQuery(query, connection,
                                         u"SELECT s.name FROM sys.schemas s "
                                         u"INNER JOIN sys.all_objects ao ON ao.schema_id = s.schema_id "
                                         u"WHERE ao.type='u' "
                                         u"AND ao.object_id > 0 "
                                         u"GROUP BY s.name "
                                         u"ORDER BY s.name;");
            } else {
                // A Unicode literal, so a name outside the server's code page matches.
                entry.OpenRecordsetQuery(query, connection,
                                         u"SELECT DISTINCT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA "
                                         u"WHERE CATALOG_NAME = " +
                                             mssql::QuoteText(name) + u" ORDER BY SCHEMA_NAME");
            }
        });
}

void* CTesselInfo::QueryServerList(const ServerListQuery& run) {
    // Cleared first, so a non-server kind returns an empty list, a success and not null, and a
    // failed request leaves no stale names behind.
    m_DatabaseList.clear();
    const int kind = m_pParamConnection->GetDBType();
    if (!IsServerKind(kind)) return &m_DatabaseList;
    EngineEntry* entry = TesselFindEngine(kind);
    if (!entry) return NoDriver();
    std::unique_ptr<CTLDatabaseConnection> connection = Connect(m_pParamConnection);
    if (!connection) return NoDriver();
    // Declared after the connection, so it goes first.
    std::unique_ptr<CTLRecordsetQuery> query(entry->NewRecordsetQuery());
    if (!query) return NoDriver();
    run(kind, *entry, *connection, *query);
    CollectFirstColumn(*query);
    return &m_DatabaseList;
}

void CTesselInfo::CollectFirstColumn(CTLRecordsetQuery& query) {
    // An empty recordset skips MoveFirst; a null or missing field becomes an empty string, so rows
    // "a", null, "c" give the list "a", "", "c" and the list length matches the row count.
    if (query.GetRecordCount() == 0) return;
    query.MoveFirst();
    while (!query.GetEOF()) {
        CTLVariant* value = query.GetFieldValue(0);
        m_DatabaseList.push_back(value && !value->IsNull() ? CString(value->GetWideText()) : CString());
        query.MoveNext();
    }
}
