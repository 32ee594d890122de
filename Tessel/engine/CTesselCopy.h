// CTesselCopy: the synchronisation engine. One object runs one transfer at a
// time: OperationStart clones its inputs, creates the destination database
// when asked, opens the connections of the run thread and of the worker
// slots, takes the tables through the drop, create, row and delete passes
// (on worker threads when more than one thread is configured), then the
// functions and views, and reports the result, progress and messages through
// the caller's three callbacks.
//
// Relies on the class factory and the drivers for every database object, on
// the model for the structures and options, on CTesselThread for the
// workers, and on CopySteps for what is done to one table.
//
// Invariants (numbered so the code can refer to them):
//  1. Thread slots 0..W-1 form a fixed pool; slot k uses connection k of each
//     side (0: the main connections) and its own caches. A slot is held by at
//     most one running worker and returns to the pool only after that
//     worker's thread has ended, so no two threads share a connection or a
//     cache map. The run thread uses slot 0 only while no worker runs.
//  2. W is the threads count when it lies in 2..16, and 1 otherwise; the
//     run's threads count is corrected to 1 in the latter case, so the
//     one-thread passes run.
//  3. Locks are plain mutexes and are never nested: the output lock guards
//     the progress values and the error callback (which runs inside it); the
//     counter lock guards the row counters. Nothing calls WriteError, a
//     callback or takes another lock while holding one, except the error
//     callback itself inside the output lock. The stop flag is atomic.
//  4. The progress callback gets copies of the two values computed under the
//     output lock, and runs after the lock is left.
//  5. No worker of a pass runs when the next pass begins; the caches are
//     emptied only while no worker runs.
//  6. Both threaded schedulers end: a pass whose pending tables cannot start
//     while nothing runs starts the first pending table.
// The owner must not destroy the engine during OperationStart; OperationStop
// may be called from any thread at any time.
#pragma once

#include "CString.h"
#include "CTLVariant.h"
#include "CTesselThread.h"
#include "Event.h"
#include "MessageHook.h"
#include "TLTypes.h"
#include "UnconfirmedChanges.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLRecordset;
class CTLException;
class CTLFieldInfo;
class CTLFilterInfo;
class CTLTableInfo;
class CopySteps;

using ProgressCallback = void (*)(int& operationPercent, int& totalPercent);
using ErrorCallback = void (*)(CString& text);
using MessageCallback = void (*)(CString& text);

// The chunks of one table: how many there are, how many workers copy them,
// the rows of every chunk but the last and the rows of the last.
struct ChunkPlan {
    std::int64_t chunks = 0;
    int workers = 0;
    std::int64_t chunkRows = 0;
    std::int64_t lastRows = 0;
};

class CTesselCopy : public TableOperations {
public:
    static constexpr int kMaxSlots = 16;
    // Chunks are made no smaller than this when fewer chunks than workers
    // would result.
    static constexpr std::int64_t kMinChunkRows = 40000;
    static constexpr int kDefaultChunkSize = 200000;
    // Time between the starts of two chunk workers of one table, so that the
    // server is not asked for every page at the same instant.
    static constexpr int kChunkStartDelayMs = 300;

    explicit CTesselCopy(HWND window = nullptr);
    ~CTesselCopy();
    CTesselCopy(const CTesselCopy&) = delete;
    CTesselCopy& operator=(const CTesselCopy&) = delete;

    // Runs one transfer on the caller's thread. The inputs stay the caller's
    // and are cloned; the callbacks must stay valid for the whole call.
    // Missing inputs or callbacks, or a call while a run is going: 1.
    OperationResult OperationStart(CTLDatabaseConnectionInfo* source, CTLDatabaseConnectionInfo* destination,
                                   CTLDatabaseInfo* customized, CTLDatabaseInfo* sourceStructure,
                                   ProgressCallback progress, ErrorCallback error, MessageCallback message);
    // Asks the running transfer to stop; a request made while no run is
    // going is cleared by the next OperationStart.
    void OperationStop();
    // Whether the last run made its destination server database itself (it
    // was not there): a caller that takes back what a run left when it
    // ended before its first table may drop it. Read after OperationStart.
    bool MadeDestinationDatabase() const { return m_madeDatabase; }
    // What ends the run as failed whatever its steps give, once it happened.
    // It only rises: a lost connection outranks a failed write.
    enum class RunFailure { None, DestinationWriteFailed, ConnectionLost };
    // Nonzero when a stop was asked for, or a run failure happened (the run
    // then ends as failed, not as stopped).
    int GetStopRequest() const;
    void SetStopRequest(int stop);
    // A write the destination could not make (a full disk, a file that
    // cannot grow): no later write can succeed, so every step stops as for
    // a stop request and the run ends with 1.
    void SetDestinationWriteFailed();
    bool HasRunFailed() const { return m_runFailure.load() != RunFailure::None; }

    // Output of the steps (any thread).
    void WriteError(CString& text);
    void WriteError(const CString& text);
    // A driver failure: text (by default the driver's message) is reported.
    // A failure that lost its connection (CTLException::IsConnectionLost)
    // ends the run instead, since every later call on the connection would
    // fail alike: the driver's message is reported once for the run, a stop
    // is raised so every pass and worker ends, and the run's result is 1.
    void WriteDriverError(CTLException& e);
    void WriteDriverError(CTLException& e, const CString& text);
    // Whether a lost connection ends this run.
    bool IsConnectionLost() const { return m_runFailure.load() == RunFailure::ConnectionLost; }
    void WriteMessage(const CString& text);
    void SetProgressTotalRange(int low, int high);
    void GetProgressTotalRange(int& low, int& high);
    void SetProgressOperationRange(int low, int high);
    void SetProgressOperation(int percent);
    void SetProgressOperation();
    // Source rows the row pass has handled in this run, over every table
    // and thread: what a progress line shows. Any thread.
    void AddRowsHandled(std::int64_t rows) { m_rowsHandled.fetch_add(rows, std::memory_order_relaxed); }
    std::int64_t GetRowsHandled() const { return m_rowsHandled.load(std::memory_order_relaxed); }
    void AddCountInsertedDst(std::int64_t rows);
    void AddCountUpdatedDst(std::int64_t rows);
    std::int64_t GetCountInsertedDst();
    std::int64_t GetCountUpdatedDst();

    // The clones of the current run (owned by the engine).
    CTLDatabaseConnectionInfo* GetSourceSettings() const { return m_sourceSettings.get(); }
    CTLDatabaseConnectionInfo* GetDestinationSettings() const { return m_destinationSettings.get(); }
    CTLDatabaseInfo* GetCustomizedStructure() const { return m_customized.get(); }
    CTLDatabaseInfo* GetSourceStructure() const { return m_sourceStructure.get(); }
    int GetThreadsCount() const { return m_threadsCount; }
    int GetSlotCount() const { return m_slotCount; }
    // 1 while the sequential row pass handles a table whose destination is
    // overwritten.
    int GetOverwriteFlag() const { return m_overwriteFlag; }
    const CString& GetRunStamp() const { return m_runStamp; }
    // Tables handed to workers in the current threaded pass; a worker's
    // share of the operation scale is 100 divided by it.
    int GetThreadedTableCount() const { return m_threadedTableCount; }
    // A table's source rows as the sequential row pass counted them for its
    // shares before it began, so its row step need not count them again;
    // nothing where none was counted.
    std::optional<std::int64_t> GetCountedSourceRows(CTLTableInfo* table) const;
    // The keys of a table's destination rows that its sequential row pass,
    // having read both sides whole in key order, found in no source row;
    // its delete pass takes them (once) instead of reading both sides
    // again. Kept while the sequential passes of a run go.
    void SetDestinationOnlyKeys(CTLTableInfo* table, std::vector<std::vector<CTLVariant>> keys);
    std::optional<std::vector<std::vector<CTLVariant>>> TakeDestinationOnlyKeys(CTLTableInfo* table);

    // Connection of a slot (0: main), nullptr outside 0..W-1.
    CTLDatabaseConnection* GetConnectionSrc(int slot) const;
    CTLDatabaseConnection* GetConnectionDst(int slot) const;
    // Per-slot caches. nullptr after a failure that is not the driver's
    // (reported); a driver exception passes to the caller.
    CTLTableSet* GetTableSetSrc(CTLTableInfo* table, int slot);
    CTLTableSet* GetTableSetDst(CTLTableInfo* table, int slot);
    CTLTable* GetTableSrc(CTLTableInfo* table, CTLTableSet* set, int slot);
    CTLTable* GetTableDst(CTLTableInfo* table, CTLTableSet* set, int slot);
    CTLRecordset* GetRecordsetDst(CTLTable* table, DBTypes type, int slot);
    OperationResult FreeTableMap();
    OperationResult FreeMapRecordsetDst();
    // The source structure's table of the same source name (letter case
    // ignored), or nullptr.
    CTLTableInfo* FindTableInfoSrc(CTLTableInfo* table) const;

    // The steps the table loop calls; borrowed, must outlive the runs.
    // nullptr restores the engine's own steps (TableSteps, the default),
    // every step built, the synchronisation from the history included.
    void SetCopySteps(CopySteps* steps);

    // ---- state the row steps keep in the engine -------------------------
    // Per thread slot; touched only by the thread that holds the slot
    // (invariant 1).
    struct SlotRowState {
        // Bulk insert: the row being filled (one value per destination
        // field), the rows buffered since the last flush, and the flag that
        // the current row completes a batch.
        std::unique_ptr<CTLVariant[]> currentRow;
        int currentRowWidth = 0;
        std::vector<std::unique_ptr<CTLVariant[]>> bufferedRows;
        bool flush = false;
        // Bulk batches handed to the destination whose result is not known
        // yet (the rows of each, oldest first): it may still be writing
        // them. Their rows are counted; refused or lost ones are taken back.
        std::deque<std::int64_t> batchesInFlight;
        // Chunked pass: rows this slot has handled of the table in hand, and
        // the last percent it reported.
        std::int64_t workerRows = 0;
        int workerPercent = 0;
        // Rows counted as inserted or updated that the destination holds
        // back uncommitted: taken back from the counts when their commit
        // fails.
        UnconfirmedChanges unconfirmed;
    };
    SlotRowState& GetSlotRowState(int slot) { return m_rowStates[slot]; }
    // Rows of the table in hand without and with its row filter (set by the
    // chunked pass, or by the one-thread row step for itself).
    void SetSourceRecordCounts(std::int64_t total, std::int64_t filtered);
    std::int64_t GetTotalSourceRecords();
    std::int64_t GetFilteredSourceRecords();
    void ResetCountsDst();

    enum class ScriptKind { Diff, Undiff };
    // Appends one entry (an empty line, then the statement) to the run's
    // diff or undiff script, "<folder>diff[<stamp>].sql", in UTF-8 with CR LF
    // line ends. statement() is asked under the output lock, so entries of
    // different threads never interleave; an exception it throws leaves the
    // lock and passes to the caller, and nothing is written. A file that
    // cannot be opened or written is reported once per run; later entries
    // for it are skipped, and the run ends with at least result 2.
    void AppendScript(ScriptKind kind, const std::function<CString()>& statement);
    // The run's script of that kind: "<folder>diff[<stamp>].sql", or with
    // " (2)", " (3)"... after the stamp when another run has that name.
    CString GetScriptPath(ScriptKind kind) const;

    // ---- history store of the trigger mode (run thread only) ------------
    // The open history table of each side, or nullptr when that side has
    // none; each is kept with the table set it was opened through and
    // closed before the connections (ReleaseConnections) or with the next.
    CTLTable* GetHistoryTableSrc() const { return m_historySrc.table.get(); }
    CTLTable* GetHistoryTableDst() const { return m_historyDst.table.get(); }
    void SetHistoryTable(DBRoles side, std::unique_ptr<CTLTableSet> set, std::unique_ptr<CTLTable> table);

    // Key fragments (KeyFragment.h) and the filters made of them; each
    // filter is new and the caller's, nullptr when none can be made.
    // The key of a table in history: its write key's fields that the table
    // knows and that are selected, in key order.
    static std::vector<CTLFieldInfo*> HistoryKeyFields(CTLTableInfo* table);
    // The fragment of a key given by its values (in HistoryKeyFields'
    // order), in the side's names (1 source, otherwise destination).
    static CString HistoryFragment(CTLTableInfo* table, DBRoles side, const std::vector<CTLVariant>& values);
    // table_name = the side's table name, pk_date_src = the fragment of the
    // key values.
    static CTLFilterInfo* HistoryFilterForKey(CTLTableInfo* table, DBTypes kind, DBRoles side,
                                              const std::vector<CTLVariant>& values);
    // The same for the current row of a recordset, its key field values at
    // the positions (one per HistoryKeyFields entry); enable 0 gives
    // nothing. A driver failure is reported and gives nothing.
    CTLFilterInfo* GetFilterForHistoryTable(CTLRecordset* row, CTLTableInfo* table, DBTypes kind,
                                            DBRoles side, const std::vector<int>& positions, int enable);
    // The data row a fragment names: one condition per element, the field
    // named for output (1 source, otherwise destination) = the value;
    // element names are matched by the input role's names.
    static CTLFilterInfo* GetFilterFromHistoryTable(const CTLVariant& fragment, DBTypes kind, DBRoles output,
                                                    DBRoles input, CTLTableInfo* table);
    // The history rows of the fragment's key on the other side: table_name
    // = tableName, then pk_date_src (keyColumn 1) or pk_date_dest = the
    // fragment written again in the output role's names.
    static CTLFilterInfo* GetFilterForHistoryTable(const CTLVariant& tableName, const CTLVariant& fragment,
                                                   DBTypes kind, DBRoles output, DBRoles input,
                                                   CTLTableInfo* table, int keyColumn);

    // Workers' entry points (TableOperations): forwarded to the steps.
    OperationResult CopyTableData(CTLTableInfo* table, int threadIndex, int chunk, std::int64_t offset,
                                  int count, CString orderBy) override;
    OperationResult DropTableData(CTLTableInfo* table, int threadIndex) override;

    // Ordering. parentsFirst 1 puts referenced tables before the tables that
    // refer to them; 0 the other way round.
    void SortTables(CTLDatabaseInfo* structure, int parentsFirst);
    static int SortTablesIsRelated(CTLTableInfo* a, CTLTableInfo* b);

    // Pure parts of the table loop and the run entry.
    static ChunkPlan PlanChunks(std::int64_t rows, int chunkSize, int threads);
    // The order in which chunks start: alternately from the front and back.
    static std::vector<std::int64_t> ChunkOrder(std::int64_t chunks);
    // The source names of the identifying index's fields, quoted, or empty
    // when the source table has no such index or a key field is missing
    // from the customized table.
    static CString BuildOrderText(CTLTableInfo* sourceTable, CTLTableInfo* customizedTable);
    static CString FormatElapsedLine(std::int64_t seconds);

    // Run steps (the run thread).
    OperationResult Copy();
    OperationResult CopyCreateDatabase();
    OperationResult CopyConnect();
    OperationResult CopyDisconnect();
    OperationResult CopyTablesThreadEx();
    void CopyStart();
    void CopyFinish(OperationResult result);

private:
    struct SlotCaches {
        std::map<CString, std::unique_ptr<CTLTableSet>> tableSetsSrc, tableSetsDst;
        std::map<CString, std::unique_ptr<CTLTable>> tablesSrc, tablesDst;
        CTLTable* recordsetTable = nullptr; // the table the recordset was made for
        CString recordsetTableName;
        std::unique_ptr<CTLRecordset> recordsetDst;
    };
    enum class WorkerKind { CopyTable, DropTable };

    bool IsSameDatabase() const;
    bool CheckSlot(int slot) const;
    // Raises the run failure to `failure` unless it is already as high;
    // returns the one before.
    RunFailure RaiseRunFailure(RunFailure failure);
    void PublishProgress(int operationPercent, int totalPercent);
    OperationResult RunThreadedPass(WorkerKind kind, std::vector<CTLTableInfo*> pending);
    // The share of the range [low, high] that `table` takes when the tables
    // of `shares` split it by their rows.
    struct TableShares {
        std::map<CTLTableInfo*, std::pair<std::int64_t, std::int64_t>> spans; // from, to
        std::int64_t total = 0;
        void Add(CTLTableInfo* table, std::int64_t weight);
        std::pair<int, int> Range(CTLTableInfo* table, int low, int high) const;
    };
    std::int64_t SourceRowsForShare(CTLTableInfo* table);
    OperationResult RowPassSequential(int L, int R, int N, int C, int B,
                                      std::map<CTLTableInfo*, std::int16_t>& triggersSrc,
                                      std::map<CTLTableInfo*, std::int16_t>& triggersDst);
    OperationResult RowPassChunked(int L, int R, int N, int B);
    OperationResult ChunkTable(CTLTableInfo* table, int B);
    OperationResult DeletePassSequential(int L, int R, int N, int C,
                                         const std::map<CTLTableInfo*, std::int16_t>& triggersSrc,
                                         const std::map<CTLTableInfo*, std::int16_t>& triggersDst);
    OperationResult CreateDestinationTriggers(CTLTableInfo* table, int& created);
    void ReleaseConnections();
    void ReportNotFound(CTLTableInfo* table);
    template <typename Step> OperationResult RunWorkerStep(Step step);

    HWND m_window = nullptr;
    std::unique_ptr<CTLDatabaseConnectionInfo> m_sourceSettings, m_destinationSettings;
    std::unique_ptr<CTLDatabaseInfo> m_customized, m_sourceStructure;
    ProgressCallback m_progress = nullptr;
    ErrorCallback m_error = nullptr;
    MessageCallback m_message = nullptr;

    std::mutex m_outputLock; // invariant 3
    int m_totalPercent = 0, m_totalLow = 0, m_totalHigh = 100;
    int m_operationPercent = 0, m_operationLow = 0, m_operationHigh = 100;

    std::atomic<std::int64_t> m_rowsHandled{0};
    TableShares m_rowShares; // the sequential row pass's, by source rows
    std::map<CTLTableInfo*, std::int64_t> m_countedSourceRows; // its counts, while it runs
    std::map<CTLTableInfo*, std::vector<std::vector<CTLVariant>>> m_destinationOnlyKeys;
    std::atomic<int> m_stop{0};
    std::atomic<RunFailure> m_runFailure{RunFailure::None};
    bool m_madeDatabase = false; // see MadeDestinationDatabase
    std::atomic<bool> m_running{false};
    int m_threadsCount = 1;
    int m_slotCount = 1;
    int m_chunkMode = 0;
    CString m_runStamp;
    int m_overwriteFlag = 0;
    int m_threadedTableCount = 0;
    // Tables already reported as missing from the source structure in this
    // run, so each is named once.
    std::set<CTLTableInfo*> m_missingReported;
    // Tables synchronised without a key whose rows this run leaves as they
    // are (the row passes pass them over; see CopySteps::PrepareKeylessTable).
    std::set<CTLTableInfo*> m_keylessLeft;

    std::unique_ptr<CTLDatabaseConnection> m_connectionsSrc[kMaxSlots];
    std::unique_ptr<CTLDatabaseConnection> m_connectionsDst[kMaxSlots];
    SlotCaches m_caches[kMaxSlots];

    std::mutex m_counterLock; // invariant 3
    std::int64_t m_insertedDst = 0, m_updatedDst = 0;
    std::int64_t m_totalSourceRecords = 0, m_filteredSourceRecords = 0;

    SlotRowState m_rowStates[kMaxSlots];
    // Script files that failed in this run (under the output lock).
    std::set<CString> m_failedScripts;
    // The stamp in this run's script names, claimed at its first entry
    // (ClaimScriptNames; under the output lock).
    CString m_scriptStamp;
    bool m_scriptNamesClaimed = false;
    void ClaimScriptNames();
    std::atomic<bool> m_scriptFailed{false};

    struct HistoryTable {
        std::unique_ptr<CTLTableSet> set;
        std::unique_ptr<CTLTable> table; // closed before its set
        void Reset();
    };
    HistoryTable m_historySrc, m_historyDst;

    // Set by every worker as it ends, so the scheduler sleeps until one does.
    tl::Event m_workerEnded{false, false};
    CopySteps* m_steps;
};
