// EngineFixture: what the engine's tests share: recording steps that stand
// in for the per-table, history and view steps, a sink for the engine's
// three callbacks, and a fixture that installs the fake driver under the
// engine kinds, builds structures of linked tables and runs the engine.
//
// The recording steps log every call (with its thread, slot, chunk and a
// sequence number at start and end), can be told per step and table to
// fail, throw, block until released, or ask for a stop, and check that no
// two running steps hold the same slot. The steps that take a slot use its
// connections through the engine's caches and read the rows of their page
// through the fake, so rows copied twice or a connection shared between
// threads show in the fake's records. Everything is guarded for use from
// the engine's worker threads.
#pragma once

#include "FakeDriver.h"

#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "CopySteps.h"
#include "LanguageFolders.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace enginetest {

using fake::State;
using testengine::CTestDatabaseInfo;
using testengine::CTestTableInfo;

// Do turns each value into the step's outcome: Succeed returns completed, Fail writes "failed: "
// plus the table through the engine and returns failed, Throw throws std::runtime_error out of the
// step, Block counts itself, sets blocked and waits on release before returning completed, and
// Stop calls OperationStop and still returns completed.
enum class Behaviour { Succeed, Fail, Throw, Block, Stop };

// One record per step call. Fields left at -1 or empty were not given to that step. startSeq and
// endSeq come from one shared counter, so two calls overlapped exactly when each started before
// the other ended.
struct StepCall {
    std::string step;
    CString table;
    int slot = -1;
    int chunk = -1;
    std::int64_t offset = -1;
    int count = -1;
    CString orderBy;
    int side = 0;
    int deletePass = -1;
    std::thread::id thread;
    int startSeq = 0;
    int endSeq = 0;
    std::int64_t rows = -1; // rows of the page read from the source
    CString recordsetTable; // the table of the destination recordset given
    int cleanHistoryDuringCall = -1;
};

// Fills only the arguments the step signatures share; side, deletePass and thread are set by the
// caller or by Do.
inline StepCall MakeCall(const char* step, const CString& table = CString(), int slot = -1, int chunk = -1,
                         std::int64_t offset = -1, int count = -1, const CString& orderBy = CString()) {
    StepCall call;
    call.step = step;
    call.table = table;
    call.slot = slot;
    call.chunk = chunk;
    call.offset = offset;
    call.count = count;
    call.orderBy = orderBy;
    return call;
}

// Stands in for every step the engine runs. Each override records a StepCall and hands it to Do,
// which applies the behaviour set with On for that step and table, and tracks concurrency and slot
// use.
class RecordingSteps : public CopySteps {
public:
    // TearDown sets this, so a step told to block does not keep a worker waiting past the test.
    tl::Event release{true, false};   // opens blocked steps
    tl::Event blocked{true, false};   // set when a step blocks
    std::atomic<int> blockedCount{0}; // steps that have blocked so far
    // Counts slotted steps that started while another running step already held the same slot bit.
    std::atomic<int> slotViolations{0};
    // The highest number of steps seen inside Do at once.
    std::atomic<int> maxRunning{0};
    std::atomic<int> maxSlot{-1};
    // Given to the engine before Do runs, so even a failing or throwing CreateTableTriggers has
    // set it.
    int createdTriggers = 1; // what CreateTableTriggers answers in "created"
    // Called inside every step, on the step's thread.
    std::function<void(CTesselCopy&, const StepCall&)> hook;

    // The key is the step name, "|", and the table in UTF-8; steps without a table match "step|".
    // A second call for the same key replaces the first.
    void On(const std::string& step, const CString& table, Behaviour behaviour) {
        std::lock_guard lock(m_lock);
        m_behaviour[step + "|" + table.ToUtf8()] = behaviour;
    }
    // Returns a copy taken under the lock, so a test can read it while workers are still
    // appending.
    std::vector<StepCall> Calls() {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    void ClearCalls() {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }
    std::vector<StepCall> Calls(const std::string& step) {
        std::vector<StepCall> out;
        for (const StepCall& call : Calls())
            if (call.step == step) out.push_back(call);
        return out;
    }
    // The step names called for a table, in order.
    std::vector<std::string> StepsOf(const CString& table) {
        std::vector<std::string> out;
        for (const StepCall& call : Calls())
            if (call.table == table) out.push_back(call.step);
        return out;
    }

    OperationResult CreateHistoryStoreEx(CTesselCopy& engine) override {
        return Do(engine, MakeCall("CreateHistoryStoreEx"));
    }
    OperationResult DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) override {
        return Do(engine, MakeCall("DropTableStructure", table->GetName()));
    }
    OperationResult TruncateTable(CTesselCopy& engine, CTLTableInfo* table) override {
        return Do(engine, MakeCall("TruncateTable", table->GetName()));
    }
    OperationResult CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) override {
        return Do(engine, MakeCall("CopyTableStructure", table->GetName()));
    }
    // The clean-history option is read from the customized structure while the step runs, so a
    // test can see what the engine had set at that moment.
    OperationResult CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                        int& created) override {
        StepCall call = MakeCall("CreateTableTriggers", table->GetName());
        call.side = side;
        call.cleanHistoryDuringCall = engine.GetCustomizedStructure()->GetCleanHistoryAfterUse();
        created = createdTriggers;
        return Do(engine, call);
    }
    OperationResult ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                    DBRoles side) override {
        StepCall call = MakeCall("ClearRecordsFromHistoryForTable", table->GetName());
        call.side = side;
        return Do(engine, call);
    }
    // Passing the table makes Do treat the call as slotted when slot is 0 or more, so the slot
    // check and UseSlot apply.
    OperationResult CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                  std::int64_t offset, int count, const CString& orderBy) override {
        StepCall call = MakeCall("CopyTableData", table->GetName(), slot, chunk, offset, count, orderBy);
        return Do(engine, call, table);
    }
    OperationResult CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override {
        return Do(engine, MakeCall("CopyTableDataEx", table->GetName()));
    }
    OperationResult CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int deletePass) override {
        StepCall call = MakeCall("CopyHistoryTableData", table->GetName());
        call.deletePass = deletePass;
        return Do(engine, call);
    }
    OperationResult CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table,
                                             int deletePass) override {
        StepCall call = MakeCall("CopyHistoryTableDataDual", table->GetName());
        call.deletePass = deletePass;
        return Do(engine, call);
    }
    OperationResult DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) override {
        StepCall call = MakeCall("DropTableData", table->GetName(), slot);
        return Do(engine, call, table);
    }
    OperationResult DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override {
        return Do(engine, MakeCall("DropTableDataEx", table->GetName()));
    }
    OperationResult CopyFunctions(CTesselCopy& engine) override {
        return Do(engine, MakeCall("CopyFunctions"));
    }
    OperationResult CopyQuerys(CTesselCopy& engine) override { return Do(engine, MakeCall("CopyQuerys")); }

private:
    // The work of a step with a slot: the slot's connections through the
    // engine's caches, and the rows of the page the step was given.
    void UseSlot(CTesselCopy& engine, CTLTableInfo* table, StepCall& call) {
        fake::ConnectionUse source(engine.GetConnectionSrc(call.slot));
        fake::ConnectionUse destination(engine.GetConnectionDst(call.slot));
        CTLTableSet* set = engine.GetTableSetSrc(table, call.slot);
        CTLTable* sourceTable = set ? engine.GetTableSrc(table, set, call.slot) : nullptr;
        if (sourceTable) {
            // Only chunk 1 reads a page: for example chunk 1, offset 200, count 100 passes those
            // numbers, while any other chunk passes 0 for both.
            std::unique_ptr<CTLRecordset> rows(g_ClassFactory.CreateRecordset(
                sourceTable, engine.GetSourceSettings()->GetDBType(), table->GetFilter(), 0,
                call.chunk == 1 ? call.offset : 0, call.chunk == 1 ? call.count : 0, call.orderBy));
            // rows stays -1 when there is no source table or no recordset, and recordsetTable
            // stays empty likewise.
            if (rows) call.rows = rows->GetRecordCount();
        }
        CTLTableSet* dstSet = engine.GetTableSetDst(table, call.slot);
        CTLTable* dstTable = dstSet ? engine.GetTableDst(table, dstSet, call.slot) : nullptr;
        if (dstTable) {
            CTLRecordset* recordset =
                engine.GetRecordsetDst(dstTable, engine.GetDestinationSettings()->GetDBType(), call.slot);
            if (recordset && recordset->GetTable())
                call.recordsetTable = recordset->GetTable()->GetTableName();
        }
    }

    // call is a local copy, so UseSlot and the hook can fill it without the lock while the stored
    // entry is reached by index.
    OperationResult Do(CTesselCopy& engine, StepCall call, CTLTableInfo* table = nullptr) {
        call.thread = std::this_thread::get_id();
        Behaviour behaviour = Behaviour::Succeed;
        size_t index;
        {
            std::lock_guard lock(m_lock);
            call.startSeq = ++m_seq;
            auto found = m_behaviour.find(call.step + "|" + call.table.ToUtf8());
            if (found != m_behaviour.end()) behaviour = found->second;
            m_calls.push_back(call);
            index = m_calls.size() - 1;
        }
        const int now = ++m_running;
        // A lock-free max: on failure compare_exchange_weak reloads seen. The loop stops once this
        // thread stored now or another thread stored a value not below it.
        for (int seen = maxRunning.load(); now > seen && !maxRunning.compare_exchange_weak(seen, now);) {
        }
        // Steps without a slot or table, such as CreateHistoryStoreEx, skip the slot bookkeeping.
        const bool slotted = call.slot >= 0 && table;
        if (slotted) {
            for (int seen = maxSlot.load();
                 call.slot > seen && !maxSlot.compare_exchange_weak(seen, call.slot);) {
            }
            // One bit per slot, taken modulo 32, so slots 3 and 35 share a bit. fetch_or returns
            // the old mask, so a bit already set means another running step holds the slot.
            const unsigned bit = 1u << (call.slot & 31);
            if (m_slotsInUse.fetch_or(bit) & bit) ++slotViolations;
        }
        // Its destructor runs on every way out, including the Throw and Block cases. It frees the
        // slot bit, lowers the running count and stamps endSeq, so a thrown step still shows as
        // ended.
        struct Leave {
            RecordingSteps& steps;
            size_t index;
            int slot;
            ~Leave() {
                if (slot >= 0) steps.m_slotsInUse.fetch_and(~(1u << (slot & 31)));
                --steps.m_running;
                std::lock_guard lock(steps.m_lock);
                steps.m_calls[index].endSeq = ++steps.m_seq;
            }
        } leave{*this, index, slotted ? call.slot : -1};

        // UseSlot runs outside the lock, so slow driver work in one step does not hold up the
        // others. Only its two results are copied back under the lock.
        if (slotted) {
            UseSlot(engine, table, call);
            std::lock_guard lock(m_lock);
            m_calls[index].rows = call.rows;
            m_calls[index].recordsetTable = call.recordsetTable;
        }
        // The hook sees the call with rows and recordsetTable filled in, and runs before the
        // behaviour decides the result.
        if (hook) hook(engine, call);
        switch (behaviour) {
        case Behaviour::Succeed:
            return RESULT_COMPLETED;
        case Behaviour::Fail:
            engine.WriteError(CString(u"failed: ") + call.table);
            return RESULT_FAILED;
        case Behaviour::Throw:
            throw std::runtime_error("step threw");
        case Behaviour::Block:
            ++blockedCount;
            blocked.Set();
            release.Wait();
            return RESULT_COMPLETED;
        case Behaviour::Stop:
            engine.OperationStop();
            return RESULT_COMPLETED;
        }
        // Reached only for a value outside the enum.
        return RESULT_COMPLETED;
    }

    std::mutex m_lock;
    std::map<std::string, Behaviour> m_behaviour;
    std::vector<StepCall> m_calls;
    int m_seq = 0;
    std::atomic<int> m_running{0};
    std::atomic<unsigned> m_slotsInUse{0};
};

// The engine's callbacks are plain function pointers, so they write here.
struct Sink {
    std::mutex lock;
    std::vector<CString> messages;
    std::vector<CString> errors;
    std::vector<std::pair<int, int>> progress;

    // A function-local static, built once even when first reached from several threads.
    static Sink& Get() {
        static Sink sink;
        return sink;
    }
    void Clear() {
        std::lock_guard guard(lock);
        messages.clear();
        errors.clear();
        progress.clear();
    }
    std::vector<CString> Messages() {
        std::lock_guard guard(lock);
        return messages;
    }
    std::vector<CString> Errors() {
        std::lock_guard guard(lock);
        return errors;
    }
    std::vector<std::pair<int, int>> Progress() {
        std::lock_guard guard(lock);
        return progress;
    }
    // HasMessage needs the whole text to be equal; HasError below accepts any error containing
    // part.
    bool HasMessage(const CString& text) {
        for (const CString& message : Messages())
            if (message == text) return true;
        return false;
    }
    bool HasError(const CString& part) {
        for (const CString& error : Errors())
            if (error.Find(part) >= 0) return true;
        return false;
    }

    // Appends the pair in call order, so a test can check that progress only moves forward.
    static void OnProgress(int& operation, int& total) {
        std::lock_guard guard(Get().lock);
        Get().progress.emplace_back(operation, total);
    }
    static void OnError(CString& text) {
        std::lock_guard guard(Get().lock);
        Get().errors.push_back(text);
    }
    static void OnMessage(CString& text) {
        std::lock_guard guard(Get().lock);
        Get().messages.push_back(text);
    }
};

inline CString Text(unsigned id) {
    return LoadCoreString(id);
}

// The loaded text is used as the format, with value as its one argument.
inline CString Text(unsigned id, const CString& value) {
    CString text;
    text.Format(LoadCoreString(id).GetString(), value);
    return text;
}

// Members are built in declaration order and destroyed in reverse. The fake entries are installed
// before the engine exists, and engine, declared last, is destroyed before steps, structure and
// the installs it uses.
class EngineTest : public ::testing::Test {
protected:
    fake::FakeEntry access{DB_ACCESS}, server{DB_MSSQL}, azure{DB_AZURE};
    fake::Installed installAccess{DB_ACCESS, access};
    fake::Installed installServer{DB_MSSQL, server};
    fake::Installed installAzure{DB_AZURE, azure};
    fake::Watchdog watchdog{120};
    fake::FakeSettings source{DB_MSSQL}, destination{DB_MSSQL};
    CTestDatabaseInfo structure;
    RecordingSteps steps;
    CTesselCopy engine;

    // The fake state and the sink are cleared before TesselInit, so nothing from an earlier test
    // is seen. TearDown puts the chunk start delay back to -1.
    void SetUp() override {
        State().Reset();
        Sink::Get().Clear();
        ForgetLanguageFolders();
        ASSERT_NE(TesselInit(CString()), 0);
        tessel_seams::SetChunkStartDelay(0);
        source.SetDatabaseName(u"SourceDb");
        destination.SetDatabaseName(u"DestDb");
        // One thread and no history cleaning by default; tests that need more set them before Run.
        structure.SetThreadsCount(1);
        structure.SetCleanHistoryAfterUse(0);
        engine.SetCopySteps(&steps);
    }
    void TearDown() override {
        // Release comes first, so any step still blocked returns before TesselDestroy.
        steps.release.Set();
        tessel_seams::SetChunkStartDelay(-1);
        TesselDestroy();
    }

    // A keyed table with an id field and rows in the fake.
    CTestTableInfo& AddTable(const CString& name, std::int64_t rows = 10) {
        // Each table gets an id field, a primary key over it named PK_ plus the table name, and
        // rows in the fake, 10 unless given.
        CTestTableInfo& table = testengine::AddTable(structure, name);
        testengine::AddField(table, u"id");
        testengine::AddIndex(table, u"PK_" + name, {u"id"}, 1);
        table.Indexes.back()->LinkFields();
        State().SetTableRows(name, rows);
        return table;
    }
    // child refers to parent.
    void Link(const CString& child, const CString& parent) {
        // The child must already be in structure: the pointer from GetTableByName is dereferenced
        // unchecked. The key is named FK_child_parent.
        testengine::AddForeignKey(*structure.GetTableByName(child), u"FK_" + child + u"_" + parent, parent);
    }

    OperationResult Run() { return Run(structure); }
    OperationResult Run(CTLDatabaseInfo& customized) {
        // The source structure is a clone of the customized one and is freed when OperationStart
        // returns, so the engine may use it only during the call.
        std::unique_ptr<CTLDatabaseInfo> sourceStructure(customized.Clone(0));
        return engine.OperationStart(&source, &destination, &customized, sourceStructure.get(),
                                     Sink::OnProgress, Sink::OnError, Sink::OnMessage);
    }
};

} // namespace enginetest
