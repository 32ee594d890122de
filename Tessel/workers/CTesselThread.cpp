// Worker threads (see CTesselThread.h for the numbered guarantees).
#include "CTesselThread.h"

#include "CTLTableInfo.h"
#include "ThreadStart.h"

#include <climits>

namespace {

// Thread identities are never reused, unlike the system's thread ids, so a
// worker restarted after another's thread ended is never taken for it.
std::uint64_t NextIdentity() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

void MarkTableDone(CTLTableInfo* table) {
    if (table) table->SetCopyState(1);
}

// Runs one of the engine's table operations and marks the table done after
// it, whether it succeeded, failed or threw, so that tables waiting for this
// one are not held up. Without an engine there is nothing to run: failed.
template <typename Operation>
int RunMarkingTableDone(TableOperations* engine, CTLTableInfo* table, Operation&& operation) {
    if (!engine) {
        MarkTableDone(table);
        return RESULT_FAILED;
    }
    int result;
    try {
        result = operation(*engine);
    } catch (...) {
        MarkTableDone(table);
        throw;
    }
    MarkTableDone(table);
    return result;
}

} // namespace

CTesselThread::~CTesselThread() {
    Stop();
}

int CTesselThread::Run(void*) {
    return m_result.load();
}

int CTesselThread::Start() {
    // Guarantee 4: a running worker is waited for, an ended thread joined.
    m_finished.Wait();
    m_thread.Join();

    m_started.Reset();
    m_finished.Reset();
    m_identity = 0;
    if (!tessel_detail::StartThread(m_thread, [this] { ThreadRoutine(); })) {
        // Guarantee 2: as if the work had thrown.
        m_result.store(RESULT_FAILED);
        OnNotStarted();
        tl::Event* signal = m_finishedSignal.load();
        m_finished.Set();
        if (signal) signal->Set();
        return 0;
    }
    m_identity = NextIdentity();
    m_started.Wait();
    return 1;
}

void CTesselThread::ThreadRoutine() {
    m_started.Set();
    int result;
    try {
        result = Run(this);
    } catch (...) {
        result = RESULT_FAILED;
    }
    // Guarantee 3. Nothing of the worker is touched after its finished event
    // is set, except through the owner's own event.
    m_result.store(result);
    tl::Event* signal = m_finishedSignal.load();
    m_finished.Set();
    if (signal) signal->Set();
}

unsigned int CTesselThread::Wait(unsigned int timeoutMs) {
    const int ms = timeoutMs == INFINITE ? -1 : static_cast<int>(timeoutMs > INT_MAX ? INT_MAX : timeoutMs);
    return m_finished.Wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void CTesselThread::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_stop = 1;
    }
    m_finished.Wait();
    m_thread.Join();
    std::lock_guard lock(m_lock);
    m_stop = 0;
}

CTLCopyTableDataThread::CTLCopyTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex)
    : m_engine(engine), m_table(table), m_threadIndex(threadIndex) {}

CTLCopyTableDataThread::CTLCopyTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex,
                                               std::int64_t offset, int count, const CString& orderBy)
    : m_engine(engine), m_table(table), m_threadIndex(threadIndex), m_chunk(1), m_offset(offset),
      m_count(count), m_orderBy(orderBy) {}

// The work reads these members, so it must have ended before they go.
CTLCopyTableDataThread::~CTLCopyTableDataThread() {
    Stop();
}

CTLCopyTableDataThread& CTLCopyTableDataThread::operator=(const CTLCopyTableDataThread& other) {
    if (this != &other) {
        m_engine = other.m_engine;
        m_table = other.m_table;
        m_threadIndex = other.m_threadIndex;
        m_chunk = other.m_chunk;
        m_offset = other.m_offset;
        m_count = other.m_count;
        m_orderBy = other.m_orderBy;
    }
    return *this;
}

int CTLCopyTableDataThread::Run(void*) {
    return RunMarkingTableDone(m_engine, m_table, [this](TableOperations& engine) {
        return engine.CopyTableData(m_table, m_threadIndex, m_chunk, m_offset, m_count, m_orderBy);
    });
}

void CTLCopyTableDataThread::OnNotStarted() {
    MarkTableDone(m_table);
}

CTLDropTableDataThread::CTLDropTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex)
    : m_engine(engine), m_table(table), m_threadIndex(threadIndex) {}

CTLDropTableDataThread::~CTLDropTableDataThread() {
    Stop();
}

CTLDropTableDataThread& CTLDropTableDataThread::operator=(const CTLDropTableDataThread& other) {
    if (this != &other) {
        m_engine = other.m_engine;
        m_table = other.m_table;
        m_threadIndex = other.m_threadIndex;
    }
    return *this;
}

int CTLDropTableDataThread::Run(void*) {
    return RunMarkingTableDone(m_engine, m_table, [this](TableOperations& engine) {
        return engine.DropTableData(m_table, m_threadIndex);
    });
}

void CTLDropTableDataThread::OnNotStarted() {
    MarkTableDone(m_table);
}
