// FilterPreview: the preview source and its worker (see the header).
#include "FilterPreview.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLException.h"
#include "CTLFilterInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CWaitDlg.h"

#include <QTimer>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

PreviewSource::~PreviewSource() {
    m_recordset.reset();
    m_table.reset();
    m_set.reset();
    m_connection.reset();
}

// Creates the four objects in order, each from the one before. When the factory gives null, the
// source is returned as far as it got, and IsOpen reports it closed because its table or recordset
// is missing. A driver exception unwinds through the returned unique pointer, so the destructor
// deletes what was opened.
std::unique_ptr<PreviewSource> PreviewSource::Open(CTLDatabaseConnectionInfo& settings, const CString& table,
                                                   DBTypes kind, CTLFilterInfo* filter) {
    auto source = std::make_unique<PreviewSource>();
    source->m_connection.reset(g_ClassFactory.CreateDatabaseConnection(&settings));
    if (!source->m_connection) return source;
    source->m_set.reset(g_ClassFactory.CreateTableSet(source->m_connection.get(), kind));
    if (!source->m_set) return source;
    source->m_table.reset(g_ClassFactory.CreateTable(table, source->m_set.get(), kind));
    if (!source->m_table) return source;
    source->m_recordset.reset(
        g_ClassFactory.CreateRecordset(source->m_table.get(), kind, filter, 0, 0, 0, {}));
    if (!source->m_recordset) return source;
    // Counted and named here, on the worker: a server may take its time.
    source->m_recordCount = source->m_recordset->GetRecordCount();
    // The recordset may report more fields than the table; those positions get an empty name. With
    // 5 recordset fields and a table of 3, names 0 to 2 come from the table and 3 and 4 are empty.
    const int fields = source->m_recordset->GetFieldCount();
    for (int i = 0; i < fields; ++i)
        source->m_fieldNames.push_back(i < source->m_table->GetFieldCount() ? source->m_table->GetFieldName(i)
                                                                            : CString());
    return source;
}

// m_rowRead is the recordset's current row, starting at 0. The recordset is moved by the
// difference, and the counter follows only when the move succeeds. Reading row 10 after row 7
// moves by +3; reading the same row again moves nothing.
CString PreviewSource::CellText(std::int64_t row, int column) {
    if (!IsOpen()) return CString();
    if (row != m_rowRead && m_recordset->MoveOffset(row - m_rowRead)) m_rowRead = row;
    CTLVariant* value = m_recordset->GetFieldValue(column);
    if (!value || value->IsNull()) return CString();
    return CString(value->GetWideText());
}

namespace {

// The hand-off between the caller and one worker (protocol 2 and 3).
struct Handoff {
    std::mutex lock;
    bool done = false;     // the worker stored its outcome
    bool givenUp = false;  // the caller no longer takes it
    bool finished = false; // the routine returned (the keeper may join)
    CWaitDlg* wait = nullptr;
    PreviewOutcome outcome;
};

// Keeps the workers until they are joined (protocol 4).
class WorkerKeeper {
public:
    ~WorkerKeeper() {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Worker& worker : m_workers)
            if (worker.thread.joinable()) worker.thread.join();
    }
    void Start(std::shared_ptr<Handoff> handoff, std::function<void()> routine) {
        std::lock_guard<std::mutex> guard(m_lock);
        Reap();
        m_workers.push_back({std::thread(std::move(routine)), std::move(handoff)});
    }
    int Running() {
        std::lock_guard<std::mutex> guard(m_lock);
        Reap();
        return static_cast<int>(m_workers.size());
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<Handoff> handoff;
    };
    // Runs under m_lock and reads each worker's flag under its hand-off lock. It joins and removes
    // only the workers whose routine has returned, so each join returns at once.
    void Reap() {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            bool finished;
            {
                std::lock_guard<std::mutex> guard(it->handoff->lock);
                finished = it->handoff->finished;
            }
            if (!finished) {
                ++it;
                continue;
            }
            it->thread.join();
            it = m_workers.erase(it);
        }
    }
    std::mutex m_lock;
    std::vector<Worker> m_workers;
};

WorkerKeeper& Keeper() {
    static WorkerKeeper keeper;
    return keeper;
}

void OpenOnWorker(const std::shared_ptr<Handoff>& handoff, PreviewRequest& request) {
    PreviewOutcome outcome;
    try {
        // The previous source is closed first, on the worker, so its driver calls never run on the
        // caller's thread.
        request.previous.reset();
        outcome.source =
            PreviewSource::Open(*request.settings, request.table, request.kind, request.filter.get());
        // Opened is set only after Open returned. Any exception leaves the default Failed status,
        // with the driver's or the library's text, or with no text for an unknown exception.
        outcome.status = PreviewOutcome::Opened;
    } catch (CTLException& e) {
        outcome.error = e.GetErrMessage();
    } catch (const std::exception& e) {
        outcome.error = CString::FromUtf8(e.what());
    } catch (...) {
    }
    std::unique_lock<std::mutex> guard(handoff->lock);
    // Under the lock, either the caller has not decided yet, so the outcome is stored and the
    // dialog closed, or it has given up, so the outcome stays with the worker.
    if (!handoff->givenUp) {
        handoff->outcome = std::move(outcome);
        handoff->done = true;
        handoff->wait->Close();
    }
    // The lock is released before deleting, so a slow driver teardown never holds up the caller
    // reading the hand-off.
    guard.unlock();
    // A given-up outcome (and its driver objects) goes here, on the worker.
    outcome = PreviewOutcome();
    request = PreviewRequest();
    std::lock_guard<std::mutex> finished(handoff->lock);
    // Set last, after everything the routine owned was deleted, so the keeper's join returns at
    // once.
    handoff->finished = true;
}

} // namespace

PreviewOutcome RunPreview(PreviewRequest request, CWaitDlg& wait, std::chrono::milliseconds timeout) {
    auto handoff = std::make_shared<Handoff>();
    handoff->wait = &wait;
    PreviewOutcome::Status reason = PreviewOutcome::Cancelled;
    wait.Rearm();
    wait.AllowCancel([&] {
        reason = PreviewOutcome::Cancelled;
        wait.Close();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        reason = PreviewOutcome::TimedOut;
        wait.Close();
    });
    auto shared = std::make_shared<PreviewRequest>(std::move(request));
    try {
        // The routine captures the hand-off and the request by shared pointer, so both outlive
        // this call if the caller gives up. A thread that cannot start throws std::system_error,
        // which gives a Failed outcome at once.
        Keeper().Start(handoff, [handoff, shared] { OpenOnWorker(handoff, *shared); });
    } catch (const std::system_error& e) {
        PreviewOutcome failed;
        failed.error = CString::FromUtf8(e.what());
        return failed;
    }
    timer.start(timeout);
    wait.DoModal();
    timer.stop();
    // The cancel handler refers to this call's locals, so it is removed before returning.
    wait.AllowCancel(nullptr);
    std::lock_guard<std::mutex> guard(handoff->lock);
    // Once the dialog has closed, a done worker's outcome is taken. Otherwise givenUp makes the
    // worker keep and delete what it opens, and the status tells whether the user cancelled or the
    // time-out passed.
    if (handoff->done) return std::move(handoff->outcome);
    handoff->givenUp = true;
    PreviewOutcome given;
    given.status = reason;
    return given;
}

int RunningPreviewWorkers() {
    return Keeper().Running();
}
