// FilterPreview: the rows the row-filter editor shows - the source table
// opened through its driver with the filter being edited - and the worker
// that opens them while the user waits.
//
// PreviewSource owns the four driver objects of one opening (connection,
// table set, table, recordset; deleted in that reverse order) and reads one
// cell at a time by moving the recordset relative to the row read last, so
// a large result costs only the rows shown.
//
// RunPreview opens a source on a worker thread while the caller's thread
// runs the wait dialog modally, with a Cancel button and a time-out:
//  1. The worker gets copies of everything it reads (settings, filter,
//     names) and the source to drop; it touches no window and no object
//     of the caller, only the shared hand-off below and the wait dialog's
//     latched Close.
//  2. The hand-off is one lock-guarded record. The worker, when done,
//     stores its outcome there and closes the wait dialog - unless the
//     caller has given the request up, in which case the worker deletes
//     what it opened itself.
//  3. The caller gives up when the user cancels or the time-out passes;
//     it decides under the same lock, after the wait dialog closed, so the
//     worker either handed its outcome over or will never reach the
//     caller's dialog again.
//  4. No window joins a running worker: workers are kept by a process-wide
//     keeper that joins each one once it has finished (at the next
//     request, or when the keeper goes at the program's end, which then
//     waits for a driver call still running).
// User-interface thread for everything but the worker's own routine.
#pragma once

#include "CString.h"
#include "CTLFilterInfo.h"
#include "TLTypes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class CTLDatabaseConnection;
class CTLDatabaseConnectionInfo;
class CTLRecordset;
class CTLTable;
class CTLTableSet;
class CWaitDlg;

class PreviewSource {
public:
    PreviewSource() = default;
    ~PreviewSource();
    PreviewSource(const PreviewSource&) = delete;
    PreviewSource& operator=(const PreviewSource&) = delete;

    // Opens the table's rows selected by the filter; throws the driver's
    // CTLException (what was opened is deleted first). A kind without a
    // driver gives an empty source.
    static std::unique_ptr<PreviewSource> Open(CTLDatabaseConnectionInfo& settings, const CString& table,
                                               DBTypes kind, CTLFilterInfo* filter);

    bool IsOpen() const { return m_recordset && m_table; }
    int GetFieldCount() const { return static_cast<int>(m_fieldNames.size()); }
    std::int64_t GetRecordCount() const { return m_recordCount; }
    const CString& GetFieldName(int position) const { return m_fieldNames[position]; }
    // The text of one cell (empty for NULL); throws CTLException.
    CString CellText(std::int64_t row, int column);

private:
    std::unique_ptr<CTLDatabaseConnection> m_connection;
    std::unique_ptr<CTLTableSet> m_set;
    std::unique_ptr<CTLTable> m_table;
    std::unique_ptr<CTLRecordset> m_recordset;
    std::vector<CString> m_fieldNames;
    std::int64_t m_recordCount = 0;
    std::int64_t m_rowRead = 0;
};

struct PreviewRequest {
    std::unique_ptr<CTLDatabaseConnectionInfo> settings;
    CString table; // source name
    DBTypes kind = DB_NONE;
    std::unique_ptr<CTLFilterInfo> filter;
    std::unique_ptr<PreviewSource> previous; // closed by the worker first
};

struct PreviewOutcome {
    enum Status { Opened, Failed, Cancelled, TimedOut };
    Status status = Failed;
    std::unique_ptr<PreviewSource> source; // set when Opened
    CString error;                         // the driver's text when Failed
};

// Opens the request's source on a worker behind `wait` (re-armed here,
// offered a Cancel) and gives up after `timeout`.
PreviewOutcome RunPreview(PreviewRequest request, CWaitDlg& wait, std::chrono::milliseconds timeout);

// The preview workers still running (a given-up one may run on until its
// driver call returns); joins those that finished.
int RunningPreviewWorkers();
