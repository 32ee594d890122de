// Worker threads: waiting and results, failures of the work and of the
// thread itself, the arguments passed to the engine, identity, assignment,
// restarts, and the owner's "worker finished" event. No test waits on time:
// the engine's operations block on a gate the test opens.
#include "FakeDriver.h"

#include "CTesselThread.h"

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <thread>
#include <type_traits>

using testengine::CTestTableInfo;

// Workers are kept by value and never copied or moved: only the work's
// arguments are assigned.
static_assert(!std::is_copy_constructible_v<CTLCopyTableDataThread>);
static_assert(!std::is_move_constructible_v<CTLCopyTableDataThread>);
static_assert(!std::is_copy_constructible_v<CTLDropTableDataThread>);
static_assert(!std::is_move_constructible_v<CTLDropTableDataThread>);
static_assert(!std::is_copy_assignable_v<CTesselThread>);
// A copy worker can be assigned though the base cannot be copied; the assignment takes only the
// work's arguments, as AssignmentCopiesOnlyTheWork checks.
static_assert(std::is_copy_assignable_v<CTLCopyTableDataThread>);

namespace {

// One engine call's arguments; -1 and the empty order mark arguments an operation does not take,
// so a delete pass leaves chunk, offset and count at -1.
struct Call {
    const char* operation = "";
    CTLTableInfo* table = nullptr;
    int threadIndex = -1;
    int chunk = -1;
    std::int64_t offset = -1;
    int count = -1;
    CString orderBy;
};

// The engine's two operations, blocking on a gate until the test opens it.
class FakeOperations : public TableOperations {
public:
    // Manual reset and closed at first: once a test sets it, every later Work passes at once.
    tl::Event gate{true, false};
    std::atomic<bool> throwIt{false};
    // The default differs from RESULT_COMPLETED, which a never-started worker reports, so a result
    // shows whether the engine's answer reached the worker.
    std::atomic<int> answer{RESULT_COMPLETED_WITH_ERRORS};

    OperationResult CopyTableData(CTLTableInfo* table, int threadIndex, int chunk, std::int64_t offset,
                                  int count, CString orderBy) override {
        return Work({"CopyTableData", table, threadIndex, chunk, offset, count, orderBy});
    }
    OperationResult DropTableData(CTLTableInfo* table, int threadIndex) override {
        return Work({"DropTableData", table, threadIndex, -1, -1, -1, CString()});
    }

    std::vector<Call> Calls() {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    int MaxRunning() const { return m_maxRunning.load(); }

private:
    // The call is recorded before blocking, so Calls() shows a run that is still held at the gate.
    OperationResult Work(const Call& call) {
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back(call);
        }
        const int now = ++m_running;
        // Raises m_maxRunning to now unless it is already higher; a failed compare_exchange_weak
        // reloads seen and retries. Example: two runs at once push now to 2 and the maximum from 1
        // to 2.
        for (int seen = m_maxRunning.load(); now > seen && !m_maxRunning.compare_exchange_weak(seen, now);) {
        }
        gate.Wait();
        // The count falls before any throw, so a throwing run still leaves m_running right.
        --m_running;
        if (throwIt) throw std::runtime_error("work failed");
        return static_cast<OperationResult>(answer.load());
    }

    std::mutex m_lock;
    std::vector<Call> m_calls;
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxRunning{0};
};

class WorkerThreads : public ::testing::Test {
protected:
    fake::Watchdog watchdog;
    FakeOperations engine;
    CTestTableInfo table;
};

} // namespace

TEST_F(WorkerThreads, WaitTimesOutWhileRunningThenGivesTheResult) {
    CTLCopyTableDataThread worker(&engine, &table, 3);
    ASSERT_EQ(worker.Start(), 1);
    // The gate is closed, so a two-unit wait times out and the table is not marked yet; the mark
    // appears only after the run.
    EXPECT_EQ(worker.Wait(2), WAIT_TIMEOUT) << "the work is held at the gate";
    EXPECT_EQ(table.GetCopyState(), 0);
    engine.gate.Set();
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(worker.Wait(0), WAIT_OBJECT_0) << "stays finished";
    EXPECT_EQ(worker.GetResult(), RESULT_COMPLETED_WITH_ERRORS);
    EXPECT_EQ(table.GetCopyState(), 1);
}

TEST_F(WorkerThreads, EachWorkerPassesItsArgumentsToTheEngine) {
    engine.gate.Set();
    struct Case {
        const char* what;
        std::unique_ptr<CTesselThread> worker;
        Call expected;
    };
    // Cases are filled by assignment one by one because each holds a unique_ptr.
    Case cases[3];
    // The short constructor gives chunk 0, offset 0 and count 0; the chunk constructor gives chunk
    // 1 with the offset, count and order it was given.
    cases[0] = {"whole table",
                std::make_unique<CTLCopyTableDataThread>(&engine, &table, 2),
                {"CopyTableData", &table, 2, 0, 0, 0, CString()}};
    cases[1] = {"chunk",
                std::make_unique<CTLCopyTableDataThread>(&engine, &table, 1, 400, 200, u"[id], [name]"),
                {"CopyTableData", &table, 1, 1, 400, 200, u"[id], [name]"}};
    cases[2] = {"delete pass",
                std::make_unique<CTLDropTableDataThread>(&engine, &table, 5),
                {"DropTableData", &table, 5, -1, -1, -1, CString()}};
    for (Case& c : cases) {
        // Cleared before each case, so a 1 afterwards can only come from this worker.
        table.SetCopyState(0);
        ASSERT_EQ(c.worker->Start(), 1) << c.what;
        ASSERT_EQ(c.worker->Wait(INFINITE), WAIT_OBJECT_0) << c.what;
        // Cases run one after another, so the last recorded call is this worker's.
        const Call got = engine.Calls().back();
        EXPECT_STREQ(got.operation, c.expected.operation) << c.what;
        EXPECT_EQ(got.table, c.expected.table) << c.what;
        if (std::string(got.operation) == "CopyTableData") {
            EXPECT_EQ(got.threadIndex, c.expected.threadIndex) << c.what;
            EXPECT_EQ(got.chunk, c.expected.chunk) << c.what;
            EXPECT_EQ(got.offset, c.expected.offset) << c.what;
            EXPECT_EQ(got.count, c.expected.count) << c.what;
            EXPECT_EQ(got.orderBy, c.expected.orderBy) << c.what;
        } else {
            EXPECT_EQ(got.threadIndex, c.expected.threadIndex) << c.what;
        }
        EXPECT_EQ(table.GetCopyState(), 1) << c.what;
    }
}

// Whether copy or delete, a throwing run yields RESULT_FAILED and still marks the table.
TEST_F(WorkerThreads, WorkThatThrowsFailsAndStillMarksTheTable) {
    engine.gate.Set();
    engine.throwIt = true;
    CTLCopyTableDataThread copy(&engine, &table, 0);
    ASSERT_EQ(copy.Start(), 1);
    copy.Wait(INFINITE);
    EXPECT_EQ(copy.GetResult(), RESULT_FAILED);
    EXPECT_EQ(table.GetCopyState(), 1);

    table.SetCopyState(0);
    CTLDropTableDataThread drop(&engine, &table);
    ASSERT_EQ(drop.Start(), 1);
    drop.Wait(INFINITE);
    EXPECT_EQ(drop.GetResult(), RESULT_FAILED);
    EXPECT_EQ(table.GetCopyState(), 1);
}

TEST_F(WorkerThreads, AThreadThatCannotStartEndsAsFailed) {
    tl::Event ownerSignal(true, false);
    CTLCopyTableDataThread worker(&engine, &table, 0);
    worker.SetFinishedSignal(&ownerSignal);
    tessel_seams::FailThreadStarts(1);
    // A failed start still completes the worker: it is finished, failed, its table marked and its
    // owner's event set, and the engine is never called.
    EXPECT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.Wait(0), WAIT_OBJECT_0) << "nobody waits for a thread that never existed";
    EXPECT_EQ(worker.GetResult(), RESULT_FAILED);
    EXPECT_EQ(table.GetCopyState(), 1);
    EXPECT_TRUE(ownerSignal.IsSet());
    EXPECT_TRUE(engine.Calls().empty());
    worker.Stop(); // returns at once

    // The next start works.
    engine.gate.Set();
    engine.answer = RESULT_COMPLETED;
    // The same worker can start again after a failed start.
    ASSERT_EQ(worker.Start(), 1);
    worker.Wait(INFINITE);
    EXPECT_EQ(worker.GetResult(), RESULT_COMPLETED);
}

TEST_F(WorkerThreads, NeverStartedWorkersAreFinishedAndEqual) {
    {
        CTLCopyTableDataThread a, b;
        CTLDropTableDataThread c;
        EXPECT_EQ(a.Wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(a.GetResult(), RESULT_COMPLETED);
        // Never-started workers compare equal even across the two classes, while started ones
        // differ from each other and from an idle one.
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(a == c);
    } // destroyed at once (the watchdog would catch a hang)

    engine.gate.Set();
    CTLCopyTableDataThread first(&engine, &table, 0), second(&engine, &table, 1), idle;
    ASSERT_EQ(first.Start(), 1);
    ASSERT_EQ(second.Start(), 1);
    first.Wait(INFINITE);
    second.Wait(INFINITE);
    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(first == idle);
}

TEST_F(WorkerThreads, AssignmentCopiesOnlyTheWork) {
    engine.gate.Set();
    CTLCopyTableDataThread target(&engine, &table, 0);
    ASSERT_EQ(target.Start(), 1);
    target.Wait(INFINITE);
    CTLCopyTableDataThread idle;
    CTestTableInfo other;
    {
        // The source dies before the checks, so what target reports was copied from it, not read
        // through it.
        const CTLCopyTableDataThread source(&engine, &other, 5, 1000, 50, u"[k]");
        target = source;
    }
    EXPECT_EQ(target.GetTable(), &other);
    EXPECT_EQ(target.GetThreadIndex(), 5);
    EXPECT_EQ(target.GetChunk(), 1);
    EXPECT_EQ(target.GetOffset(), 1000);
    EXPECT_EQ(target.GetCount(), 50);
    EXPECT_EQ(target.GetOrderBy(), u"[k]");
    EXPECT_FALSE(target == idle) << "the thread identity stays the target's own";
    // This is target's own answer from its finished run; the source never started, so a copied
    // result would be RESULT_COMPLETED.
    EXPECT_EQ(target.GetResult(), RESULT_COMPLETED_WITH_ERRORS) << "and so does the result";

    CTLDropTableDataThread drop;
    // Assigning from a temporary copies the engine pointer as well as the table.
    drop = CTLDropTableDataThread(&engine, &other);
    EXPECT_EQ(drop.GetTable(), &other);
    EXPECT_EQ(drop.GetEngine(), &engine);
}

TEST_F(WorkerThreads, StartWhileRunningWaitsForTheRunningWork) {
    CTLCopyTableDataThread worker(&engine, &table, 0);
    ASSERT_EQ(worker.Start(), 1);
    // A second start from another thread has to wait for the first run,
    // which only ends when the gate opens.
    std::thread restarter([&] { EXPECT_EQ(worker.Start(), 1); });
    // The gate stays open once set, so the second run passes at once after the first ends.
    engine.gate.Set();
    restarter.join();
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(engine.Calls().size(), 2u);
    EXPECT_EQ(engine.MaxRunning(), 1) << "the two runs never overlapped";
}

TEST_F(WorkerThreads, DestroyingARunningWorkerWaitsForIt) {
    std::thread opener;
    {
        CTLCopyTableDataThread worker(&engine, &table, 0);
        ASSERT_EQ(worker.Start(), 1);
        // The gate opens from another thread while the destructor is blocked; without that the
        // destructor would wait for ever.
        opener = std::thread([&] { engine.gate.Set(); });
    } // the destructor returns only after the work has ended
    EXPECT_EQ(table.GetCopyState(), 1);
    opener.join();
}

TEST_F(WorkerThreads, OwnerDrainsAListOfWorkersOnItsFinishedEvent) {
    // As the engine keeps its workers: by value in a list, each added by
    // assigning a temporary to a default-constructed element.
    std::vector<std::unique_ptr<CTestTableInfo>> tables;
    std::list<CTLCopyTableDataThread> workers;
    // Several workers ending together leave a single signal, so after each wake every worker is
    // polled with Wait(0) instead of reaping one per wake.
    tl::Event anyFinished(false, false); // auto-reset
    engine.gate.Set();
    for (int i = 0; i < 6; ++i) {
        tables.push_back(std::make_unique<CTestTableInfo>());
        workers.emplace_back();
        // Thread indexes run 0, 1, 2, 0, 1, 2 and offsets 0 to 500 in steps of 100.
        workers.back() = CTLCopyTableDataThread(&engine, tables.back().get(), i % 3, i * 100, 100, u"[id]");
        workers.back().SetFinishedSignal(&anyFinished);
        ASSERT_EQ(workers.back().Start(), 1);
    }
    int reaped = 0;
    while (!workers.empty()) {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->Wait(0) == WAIT_OBJECT_0) {
                EXPECT_EQ(it->GetResult(), RESULT_COMPLETED_WITH_ERRORS);
                it = workers.erase(it);
                ++reaped;
            } else {
                ++it;
            }
        }
        // A worker that ends after the poll has set the event, so this wait cannot miss it; an
        // extra wake only causes another poll.
        if (!workers.empty()) anyFinished.Wait();
    }
    EXPECT_EQ(reaped, 6);
    for (const auto& t : tables)
        EXPECT_EQ(t->GetCopyState(), 1);
}
