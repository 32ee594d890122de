// CTesselThread and its two workers: a worker object owns one thread that
// runs its work once per Start, with events that tell when the thread has
// started and when it has finished, and the result of the work.
// CTLCopyTableDataThread copies or synchronises one table (or one chunk of
// it), CTLDropTableDataThread runs the delete pass of one table; both call
// the engine through TableOperations and mark the table done when
// they end.
//
// Relies on the platform's events and joined threads and the model's table
// copy state. Guarantees (numbered so the code can refer to them):
//  1. A worker that never ran counts as finished: Wait answers WAIT_OBJECT_0
//     and the destructor returns at once.
//  2. Any exception that leaves the work gives result 1 (failed); none
//     reaches the owner. A thread that cannot be started ends the run the
//     same way (result 1, finished, table marked done) and Start returns 0,
//     so nobody waits for ever for a thread that never existed.
//  3. The result is stored before the finished event is set; the owner's
//     "worker finished" event, when one is given, is set after that, so an
//     owner woken by it finds the worker finished.
//  4. Start on a running worker first waits for the run to end; Stop and the
//     destructor wait for it too, and every thread is joined.
//  5. Workers are neither copied nor moved; the workers' assignment copies
//     only the work's arguments and only while neither runs.
// A worker is used by its owner's thread (the work runs on its own thread).
#pragma once

#include "CString.h"
#include "Event.h"
#include "TLTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CTLTableInfo;

// Answers of CTesselThread::Wait, and the time-out that waits for the end.
inline constexpr unsigned int WAIT_OBJECT_0 = 0;
inline constexpr unsigned int WAIT_TIMEOUT = 258;
inline constexpr unsigned int INFINITE = 0xFFFFFFFF;

// The two table operations of the synchronisation engine that the workers
// run. Each reports its own failures through the engine and answers an
// OperationResult; neither sets the table's copy state.
class TableOperations {
public:
    virtual OperationResult CopyTableData(CTLTableInfo* table, int threadIndex, int chunk,
                                          std::int64_t offset, int count, CString orderBy) = 0;
    virtual OperationResult DropTableData(CTLTableInfo* table, int threadIndex) = 0;

protected:
    ~TableOperations() = default;
};

class CTesselThread {
public:
    CTesselThread() = default;
    // A subclass stops its worker in its own destructor, before its members
    // go; this one stops it again for workers that have no members.
    virtual ~CTesselThread();
    CTesselThread(const CTesselThread&) = delete;
    CTesselThread& operator=(const CTesselThread&) = delete;

    // Equal when both hold the same current or last thread; two workers that
    // never ran are equal. A restarted worker holds a new identity.
    virtual bool operator==(const CTesselThread& other) const { return m_identity == other.m_identity; }
    // The work, given the worker itself; the base answers the stored result.
    virtual int Run(void* self);

    // 1 when the thread runs, 0 when it could not be started (guarantee 2).
    int Start();
    // WAIT_OBJECT_0 when the work has finished, WAIT_TIMEOUT when it still
    // runs after timeoutMs milliseconds (INFINITE waits for the end).
    unsigned int Wait(unsigned int timeoutMs);
    int GetResult() const { return m_result.load(); }
    // Waits without time-out until the thread has finished, and joins it.
    void Stop();
    // The owner's "worker finished" event, set each time a run ends
    // (guarantee 3). Borrowed: it must outlive the runs.
    void SetFinishedSignal(tl::Event* signal) { m_finishedSignal.store(signal); }

protected:
    // Called instead of the work when no thread could be started, so a
    // subclass can leave what its work leaves after a failure.
    virtual void OnNotStarted() {}

private:
    void ThreadRoutine();

    tl::Thread m_thread;
    std::uint64_t m_identity = 0; // 0: no thread yet
    std::mutex m_lock;            // guards m_stop
    int m_stop = 0;
    std::atomic<int> m_result{RESULT_COMPLETED};
    tl::Event m_finished{true, true};
    tl::Event m_started{true, true};
    std::atomic<tl::Event*> m_finishedSignal{nullptr};
};

class CTLCopyTableDataThread : public CTesselThread {
public:
    CTLCopyTableDataThread() = default;
    // The whole table.
    CTLCopyTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex);
    // One chunk: count rows from offset, read in the order given.
    CTLCopyTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex, std::int64_t offset,
                           int count, const CString& orderBy);
    ~CTLCopyTableDataThread() override;
    // Copies the work's arguments only (guarantee 5).
    CTLCopyTableDataThread& operator=(const CTLCopyTableDataThread& other);

    int Run(void* self) override;

    TableOperations* GetEngine() const { return m_engine; }
    CTLTableInfo* GetTable() const { return m_table; }
    int GetThreadIndex() const { return m_threadIndex; }
    int GetChunk() const { return m_chunk; }
    std::int64_t GetOffset() const { return m_offset; }
    int GetCount() const { return m_count; }
    const CString& GetOrderBy() const { return m_orderBy; }

protected:
    void OnNotStarted() override;

private:
    TableOperations* m_engine = nullptr;
    CTLTableInfo* m_table = nullptr;
    int m_threadIndex = 0;
    int m_chunk = 0;
    std::int64_t m_offset = 0;
    int m_count = 0;
    CString m_orderBy;
};

class CTLDropTableDataThread : public CTesselThread {
public:
    CTLDropTableDataThread() = default;
    // threadIndex: the slot whose connections the delete pass uses.
    CTLDropTableDataThread(TableOperations* engine, CTLTableInfo* table, int threadIndex = 0);
    ~CTLDropTableDataThread() override;
    CTLDropTableDataThread& operator=(const CTLDropTableDataThread& other);

    int Run(void* self) override;

    TableOperations* GetEngine() const { return m_engine; }
    CTLTableInfo* GetTable() const { return m_table; }
    int GetThreadIndex() const { return m_threadIndex; }

protected:
    void OnNotStarted() override;

private:
    TableOperations* m_engine = nullptr;
    CTLTableInfo* m_table = nullptr;
    int m_threadIndex = 0;
};
