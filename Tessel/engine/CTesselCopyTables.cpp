// The engine's table loop: the drop, create, row and delete passes, the
// ordering of the tables by their foreign keys, the two threaded schedulers
// (whole tables and chunks of one table) and the chunk plan (see
// CTesselCopy.h for the numbered invariants).
//
// Choices of this implementation, each kept in one place below:
//  - CleanHistoryAfterUse counts only together with WithTriggers: without
//    triggers there is no history store to read or clean, so a keyed table
//    is never sent to the history steps and the threaded passes are not
//    held back by the option.
//  - Chunks are made only for a source that pages its rows (MS SQL Server
//    and Azure SQL) and only with an order text; any other source is copied
//    as one chunk, since a source that reads every row for every chunk would
//    copy the table once per chunk.
//  - The chunked pass copies a table without Sync options (an overwritten
//    table clears them) like the sequential pass does; only a table whose
//    one Sync option is SyncDrop is left to the delete pass.
//  - Threaded schedulers: tables outside the pass count as done; a key to
//    the table itself holds nothing back; when nothing runs and no pending
//    table may start, the first pending table starts.
#include "CTesselCopy.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLTableInfo.h"
#include "CopySteps.h"
#include "TesselEntry.h"
#include "TesselSeams.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

std::atomic<int> g_chunkStartDelayMs{CTesselCopy::kChunkStartDelayMs};

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

bool IsKeyed(CTLTableInfo* table) {
    return table->GetWriteKey() != nullptr;
}

bool IsSyncDropOnly(CTLTableInfo* table) {
    return table->GetSyncDrop() && !table->GetSyncInsert() && !table->GetSyncUpdate();
}

// Folds a sub-step's result into the step's: a failure of one table makes
// the step's result 2 and the next table follows.
void Merge(OperationResult& result, OperationResult step) {
    if (step == RESULT_FAILED || step == RESULT_COMPLETED_WITH_ERRORS) result = RESULT_COMPLETED_WITH_ERRORS;
}

// Switches CleanHistoryAfterUse off for its lifetime and restores it on
// every way out, exceptions included.
class CleanHistorySwitch {
public:
    CleanHistorySwitch(CTLDatabaseInfo& structure, bool active)
        : m_structure(structure), m_saved(structure.GetCleanHistoryAfterUse()), m_active(active) {
        if (m_active) m_structure.SetCleanHistoryAfterUse(0);
    }
    ~CleanHistorySwitch() {
        if (m_active) m_structure.SetCleanHistoryAfterUse(m_saved);
    }
    CleanHistorySwitch(const CleanHistorySwitch&) = delete;
    CleanHistorySwitch& operator=(const CleanHistorySwitch&) = delete;

private:
    CTLDatabaseInfo& m_structure;
    int m_saved;
    bool m_active;
};

// The workers of one threaded pass and the fixed pool of thread slots they
// hold (invariant 1): a worker takes the slot at the head of the pool, and
// its slot goes back to the tail only once its thread has ended.
class SlotPool {
public:
    SlotPool(int slots, tl::Event& workerEnded) : m_workerEnded(workerEnded) {
        for (int slot = 0; slot < slots; ++slot)
            m_free.push_back(slot);
    }
    bool HasFreeSlot() const { return !m_free.empty(); }
    int Running() const { return static_cast<int>(m_running.size()); }
    int TakeSlot() {
        const int slot = m_free.front();
        m_free.pop_front();
        return slot;
    }
    // Starts the worker on a slot taken with TakeSlot. A worker whose thread
    // cannot start has already ended as failed; it is reaped like any other.
    void Start(std::unique_ptr<CTesselThread> worker, int slot) {
        worker->SetFinishedSignal(&m_workerEnded);
        worker->Start();
        m_running.push_back({std::move(worker), slot});
    }
    // Sleeps until some worker ends (nothing to wait for when none runs).
    void WaitForAnyEnd() {
        if (!m_running.empty()) m_workerEnded.Wait();
    }
    // Takes every ended worker (with waitForAll, every worker once ended);
    // a failed one turns result to 2.
    void Reap(bool waitForAll, OperationResult& result) {
        for (auto it = m_running.begin(); it != m_running.end();) {
            if (it->thread->Wait(waitForAll ? INFINITE : 0) != WAIT_OBJECT_0) {
                ++it;
                continue;
            }
            it->thread->Stop();
            const int workerResult = it->thread->GetResult();
            if (workerResult == RESULT_FAILED || workerResult == RESULT_COMPLETED_WITH_ERRORS)
                result = RESULT_COMPLETED_WITH_ERRORS;
            m_free.push_back(it->slot);
            it = m_running.erase(it);
        }
    }

private:
    struct Worker {
        std::unique_ptr<CTesselThread> thread;
        int slot;
    };
    tl::Event& m_workerEnded;
    std::deque<int> m_free;
    std::list<Worker> m_running;
};

} // namespace

namespace tessel_seams {

void SetChunkStartDelay(int milliseconds) {
    g_chunkStartDelayMs = milliseconds < 0 ? CTesselCopy::kChunkStartDelayMs : milliseconds;
}

} // namespace tessel_seams

// ---- pure parts ------------------------------------------------------------

ChunkPlan CTesselCopy::PlanChunks(std::int64_t n, int chunkSize, int threads) {
    ChunkPlan plan;
    if (n <= 0) {
        plan.workers = 1;
        return plan;
    }
    const std::int64_t k = chunkSize < 1 ? kDefaultChunkSize : chunkSize;
    const std::int64_t t = threads < 1 ? 1 : threads;
    std::int64_t c = CeilDiv(n, k);
    std::int64_t p;
    std::int64_t workers = t;
    if (c <= t) {
        p = CeilDiv(n, t);
        if (p >= kMinChunkRows) {
            c = CeilDiv(n, p);
        } else {
            c = CeilDiv(n, kMinChunkRows);
            workers = c;
            p = CeilDiv(n, c);
        }
    } else {
        c = CeilDiv(c, t) * t;
        p = CeilDiv(n, c);
    }
    // Rounding c up to a multiple of the workers can leave chunks that
    // would start past the last row; they are not made.
    c = std::min(c, CeilDiv(n, p));
    if (c < 2) {
        plan.chunks = 1;
        plan.workers = 1;
        plan.chunkRows = n;
        plan.lastRows = n;
        return plan;
    }
    plan.chunks = c;
    plan.workers = static_cast<int>(workers);
    plan.chunkRows = p;
    plan.lastRows = n % p == 0 ? p : n % p;
    return plan;
}

std::vector<std::int64_t> CTesselCopy::ChunkOrder(std::int64_t chunks) {
    std::vector<std::int64_t> order;
    if (chunks <= 0) return order;
    order.reserve(static_cast<size_t>(chunks));
    for (std::int64_t front = 0, back = chunks - 1; front <= back; ++front, --back) {
        order.push_back(front);
        if (back != front) order.push_back(back);
    }
    return order;
}

// A key field that the customized table lacks gives no order text, so the
// table is copied as one chunk rather than in an order that may not be
// unique.
CString CTesselCopy::BuildOrderText(CTLTableInfo* sourceTable, CTLTableInfo* customizedTable) {
    if (!sourceTable || !customizedTable) return CString();
    CTLIndexInfo* index = sourceTable->GetIdentifyingIndex();
    if (!index || index->Fields.empty()) return CString();
    CString text;
    for (const auto& column : index->Fields) {
        CTLFieldInfo* field = column ? customizedTable->GetFieldByID(column->GetFieldID()) : nullptr;
        if (!field) return CString();
        CString name = field->GetSrcName();
        name.Replace(CString(u"\""), CString(u"\"\""));
        if (!text.IsEmpty()) text += u", ";
        text += u"\"" + name + u"\"";
    }
    return text;
}

// ---- ordering --------------------------------------------------------------

int CTesselCopy::SortTablesIsRelated(CTLTableInfo* a, CTLTableInfo* b) {
    if (!a || !b) return 0;
    const CString id = b->GetID();
    for (const auto& key : a->ForeignKeys)
        if (key && key->GetSelected() && !key->IsRelatedTo(1) && key->GetRefTableID() == id) return 1;
    return 0;
}

// A stable ordering: each place takes the first table, in the current list
// order, that no table still waiting must precede. When the relation is
// cyclic (the selection flags of tables and keys disagree) no table
// qualifies; the first waiting table is then taken, so the sort ends and the
// tables of the cycle keep their list order. A key to the table itself is
// no ordering constraint.
void CTesselCopy::SortTables(CTLDatabaseInfo* structure, int parentsFirst) {
    if (!structure) return;
    auto& tables = structure->Tables;
    const size_t n = tables.size();
    std::unordered_map<std::u16string, size_t> byID;
    for (size_t i = 0; i < n; ++i)
        if (tables[i]) byID.emplace(tables[i]->GetID().str(), i);
    std::vector<std::vector<size_t>> followers(n);
    std::vector<int> waitingFor(n, 0);
    for (size_t a = 0; a < n; ++a) {
        if (!tables[a]) continue;
        for (const auto& key : tables[a]->ForeignKeys) {
            if (!key) continue;
            auto found = byID.find(key->GetRefTableID().str());
            if (found == byID.end() || found->second == a) continue;
            const size_t b = found->second;
            if (!SortTablesIsRelated(tables[a].get(), tables[b].get())) continue;
            // a refers to b: parents first puts b before a, else a before b.
            const size_t first = parentsFirst ? b : a;
            const size_t second = parentsFirst ? a : b;
            followers[first].push_back(second);
            ++waitingFor[second];
        }
    }
    std::vector<bool> placed(n, false);
    std::vector<size_t> order;
    order.reserve(n);
    while (order.size() < n) {
        size_t pick = n;
        for (size_t i = 0; i < n && pick == n; ++i)
            if (!placed[i] && waitingFor[i] == 0) pick = i;
        for (size_t i = 0; i < n && pick == n; ++i)
            if (!placed[i]) pick = i;
        placed[pick] = true;
        order.push_back(pick);
        for (size_t follower : followers[pick])
            --waitingFor[follower];
    }
    std::vector<std::unique_ptr<CTLTableInfo>> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(tables[i]));
    tables = std::move(sorted);
}

// ---- the table step --------------------------------------------------------

OperationResult CTesselCopy::CopyTablesThreadEx() {
    CTLDatabaseInfo& structure = *m_customized;
    const int withTriggers = structure.GetWithTriggers() ? 1 : 0;
    const int C = withTriggers && structure.GetCleanHistoryAfterUse() ? 1 : 0;
    const int B = structure.GetBulkInsert();
    int L, H;
    {
        std::lock_guard lock(m_outputLock);
        L = m_totalLow;
        H = m_totalHigh;
    }
    const int R = H - L;
    const int N = std::max(1, structure.GetTableCount());
    const int T = m_threadsCount;
    const bool threaded = T >= 2 && T <= kMaxSlots && !C;
    OperationResult result = RESULT_COMPLETED;
    std::map<CTLTableInfo*, std::int16_t> triggersSrc, triggersDst;

    // 1. Drop pass, children before parents.
    SortTables(&structure, 0);
    const int D = withTriggers ? R / 10 : 0;
    for (int i = 0; i < structure.GetTableCount(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table || !table->GetCopyStructure()) continue;
        SetProgressTotalRange(L + D + i * (R / 10) / N, L + D + (i + 1) * (R / 10) / N);
        if (GetStopRequest()) return RESULT_ABORTED;
        Merge(result, m_steps->DropTableStructure(*this, table));
        if (table->GetTruncateTable()) {
            if (GetStopRequest()) return RESULT_ABORTED;
            Merge(result, m_steps->TruncateTable(*this, table));
        }
    }

    // 2. Create pass, parents before children.
    SortTables(&structure, 1);
    const int E = withTriggers ? 2 * R / 10 : R / 10;
    for (int i = 0; i < structure.GetTableCount(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table || !table->GetCopyStructure()) continue;
        SetProgressTotalRange(L + E + i * (R / 10) / N, L + E + (i + 1) * (R / 10) / N);
        if (GetStopRequest()) return RESULT_ABORTED;
        Merge(result, m_steps->CopyTableStructure(*this, table));
    }

    // Tables synchronised without a key: emptied to be copied whole, or left.
    m_keylessLeft.clear();
    for (int i = 0; i < structure.GetTableCount(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table || !table->GetSelected() || !table->GetCopyData() || IsKeyed(table) ||
            !(table->GetSyncInsert() || table->GetSyncUpdate()) || !FindTableInfoSrc(table))
            continue;
        if (GetStopRequest()) return RESULT_ABORTED;
        bool copyRows = true;
        Merge(result, m_steps->PrepareKeylessTable(*this, table, copyRows));
        if (!copyRows) m_keylessLeft.insert(table);
    }

    // 3. Row pass, in the order the create pass left.
    OperationResult rows;
    if (!threaded) {
        rows = RowPassSequential(L, R, N, C, B, triggersSrc, triggersDst);
    } else if (m_chunkMode == 0) {
        SetProgressTotalRange(L + static_cast<int>(0.2 * R), L + static_cast<int>(0.6 * R));
        SetProgressOperationRange(0, 100);
        SetProgressOperation(0);
        std::vector<CTLTableInfo*> pending;
        for (const auto& table : structure.Tables)
            if (table && table->GetCopyData() && !m_keylessLeft.count(table.get()))
                pending.push_back(table.get());
        rows = RunThreadedPass(WorkerKind::CopyTable, std::move(pending));
        FreeTableMap();
        SetProgressOperation(100);
    } else {
        rows = RowPassChunked(L, R, N, B);
    }
    if (rows == RESULT_ABORTED || GetStopRequest()) return RESULT_ABORTED;
    Merge(result, rows);

    // 4. Delete pass, children before parents.
    OperationResult deletes;
    if (threaded) {
        SetProgressTotalRange(L + 6 * R / 10, L + 6 * R / 10 + 4 * R / 10);
        SetProgressOperation(0);
        std::vector<CTLTableInfo*> pending;
        for (const auto& table : structure.Tables)
            if (table && table->GetCopyData() && table->GetSyncDrop()) pending.push_back(table.get());
        deletes = RunThreadedPass(WorkerKind::DropTable, std::move(pending));
        FreeMapRecordsetDst();
        FreeTableMap();
    } else {
        deletes = DeletePassSequential(L, R, N, C, triggersSrc, triggersDst);
    }
    if (deletes == RESULT_ABORTED || GetStopRequest()) return RESULT_ABORTED;
    Merge(result, deletes);
    return result;
}

OperationResult CTesselCopy::CreateDestinationTriggers(CTLTableInfo* table, int& created) {
    CTLDatabaseInfo& structure = *m_customized;
    CleanHistorySwitch off(structure, structure.GetUseTriggersOnlyMaster() != 0);
    return m_steps->CreateTableTriggers(*this, table, ROLE_DESTINATION, created);
}

void CTesselCopy::TableShares::Add(CTLTableInfo* table, std::int64_t weight) {
    spans[table] = {total, total + weight};
    total += weight;
}

std::pair<int, int> CTesselCopy::TableShares::Range(CTLTableInfo* table, int low, int high) const {
    const auto found = spans.find(table);
    if (found == spans.end() || total <= 0) return {low, low};
    auto at = [&](std::int64_t units) { return low + static_cast<int>((high - low) * units / total); };
    return {at(found->second.first), at(found->second.second)};
}

std::int64_t CTesselCopy::SourceRowsForShare(CTLTableInfo* table) {
    // One count per table before the pass, so the total moves with the
    // rows: a table of a million rows takes its share, not 1/N of it. A
    // table that cannot be counted here takes the least share; its own
    // step reports what is wrong with it.
    // The count is kept for the table's row step (GetCountedSourceRows).
    CTLDatabaseConnection* connection = GetConnectionSrc(0);
    CTLTableInfo* source = FindTableInfoSrc(table);
    if (!connection || !source) return 1;
    try {
        const std::int64_t rows = connection->GetRecordsCountTable(source, ROLE_SOURCE, nullptr);
        m_countedSourceRows[table] = rows;
        return 1 + std::max<std::int64_t>(0, rows);
    } catch (CTLException&) {
        return 1;
    }
}

void CTesselCopy::SetDestinationOnlyKeys(CTLTableInfo* table, std::vector<std::vector<CTLVariant>> keys) {
    m_destinationOnlyKeys[table] = std::move(keys);
}

std::optional<std::vector<std::vector<CTLVariant>>>
CTesselCopy::TakeDestinationOnlyKeys(CTLTableInfo* table) {
    const auto found = m_destinationOnlyKeys.find(table);
    if (found == m_destinationOnlyKeys.end()) return std::nullopt;
    std::vector<std::vector<CTLVariant>> keys = std::move(found->second);
    m_destinationOnlyKeys.erase(found);
    return keys;
}

std::optional<std::int64_t> CTesselCopy::GetCountedSourceRows(CTLTableInfo* table) const {
    const auto found = m_countedSourceRows.find(table);
    if (found == m_countedSourceRows.end()) return std::nullopt;
    return found->second;
}

OperationResult CTesselCopy::RowPassSequential(int L, int R, int N, int C, int B,
                                               std::map<CTLTableInfo*, std::int16_t>& triggersSrc,
                                               std::map<CTLTableInfo*, std::int16_t>& triggersDst) {
    CTLDatabaseInfo& structure = *m_customized;
    const int withTriggers = structure.GetWithTriggers();
    OperationResult result = RESULT_COMPLETED;
    // The row pass's range is split by the tables' rows; the delete pass
    // splits its own among the tables it visits, by the same counts.
    m_rowShares = {};
    m_countedSourceRows.clear();
    m_destinationOnlyKeys.clear();
    struct ForgetCounts {
        std::map<CTLTableInfo*, std::int64_t>& counts;
        ~ForgetCounts() { counts.clear(); }
    } forgetCounts{m_countedSourceRows};
    // A table without rows to copy takes none: its point keeps the total
    // where the tables before it left it.
    for (const auto& table : structure.Tables)
        if (table) m_rowShares.Add(table.get(), table->GetCopyData() ? SourceRowsForShare(table.get()) : 0);
    for (int i = 0; i < structure.GetTableCount(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table) continue;
        const auto [low, high] = m_rowShares.Range(table, L + 2 * R / 10, L + 6 * R / 10);
        SetProgressTotalRange(low, high);
        m_overwriteFlag = table->GetOverwriteTable() ? 1 : 0;
        structure.SetBulkInsert(m_overwriteFlag ? B : 0);

        bool triggered = withTriggers && table->GetSelected() && IsKeyed(table);
        int newSrc = 0, newDst = 0;
        // A table identified only by an index that allows NULL gets no
        // triggers; it is named, not passed over in silence.
        if (withTriggers && table->GetSelected() && !triggered && table->GetIdentifyingIndex())
            Merge(result, m_steps->CheckHistoryKey(*this, table));
        if (triggered) {
            if (GetStopRequest()) return RESULT_ABORTED;
            const OperationResult key = m_steps->CheckHistoryKey(*this, table);
            Merge(result, key);
            if (key != RESULT_COMPLETED) {
                // Nothing is made for a key history cannot hold; the table
                // is compared in full.
                triggered = false;
                newSrc = newDst = 1;
            } else {
                // Triggers that could not be made record nothing: the
                // table's history cannot be trusted, so it is compared in
                // full, as after new triggers.
                if (m_steps->CreateTableTriggers(*this, table, ROLE_SOURCE, newSrc) != RESULT_COMPLETED) {
                    Merge(result, RESULT_COMPLETED_WITH_ERRORS);
                    newSrc = 1;
                }
                if (m_overwriteFlag) {
                    newDst = 1; // made after the rows
                } else if (CreateDestinationTriggers(table, newDst) != RESULT_COMPLETED) {
                    Merge(result, RESULT_COMPLETED_WITH_ERRORS);
                    newDst = 1;
                }
            }
            if (!C || newSrc || newDst) {
                // Two-way keeps the history of a side whose triggers already
                // recorded: the merge applies it before it compares.
                const bool keep = C && structure.GetBidirectionalSync() && key == RESULT_COMPLETED;
                if (!keep || newSrc)
                    Merge(result, m_steps->ClearRecordsFromHistoryForTable(*this, table, ROLE_SOURCE));
                if (!keep || newDst)
                    Merge(result, m_steps->ClearRecordsFromHistoryForTable(*this, table, ROLE_DESTINATION));
            }
            triggersSrc[table] = static_cast<std::int16_t>(newSrc ? 1 : 0);
            triggersDst[table] = static_cast<std::int16_t>(newDst ? 1 : 0);
        }

        if (table->GetCopyData() && !m_keylessLeft.count(table)) {
            if (GetStopRequest()) return RESULT_ABORTED;
            const bool keyed = IsKeyed(table);
            const bool anySync = table->GetSyncUpdate() || table->GetSyncInsert() || table->GetSyncDrop();
            if (C && keyed && !newSrc && !newDst && anySync) {
                Merge(result, structure.GetBidirectionalSync()
                                  ? m_steps->CopyHistoryTableDataDual(*this, table, 0)
                                  : m_steps->CopyHistoryTableData(*this, table, 0));
            } else if (IsSyncDropOnly(table)) {
                // the delete pass handles the table
            } else if (!FindTableInfoSrc(table)) {
                ReportNotFound(table);
                Merge(result, RESULT_FAILED);
            } else if (C && keyed && (newSrc || newDst)) {
                Merge(result, structure.GetBidirectionalSync()
                                  ? m_steps->MergeTableDataDual(*this, table, newSrc, newDst)
                                  : m_steps->CopyTableDataEx(*this, table));
            } else {
                Merge(result, m_steps->CopyTableData(*this, table, 0, 0, 0, 0, CString()));
            }
        }

        if (triggered && m_overwriteFlag) {
            int ignored = 0;
            Merge(result, CreateDestinationTriggers(table, ignored));
        }
    }
    m_overwriteFlag = 0;
    return result;
}

OperationResult CTesselCopy::DeletePassSequential(int L, int R, int N, int C,
                                                  const std::map<CTLTableInfo*, std::int16_t>& triggersSrc,
                                                  const std::map<CTLTableInfo*, std::int16_t>& triggersDst) {
    CTLDatabaseInfo& structure = *m_customized;
    const int withTriggers = structure.GetWithTriggers();
    OperationResult result = RESULT_COMPLETED;
    // Keys the row pass left for a table this pass does not reach go with it.
    struct ForgetKeys {
        std::map<CTLTableInfo*, std::vector<std::vector<CTLVariant>>>& keys;
        ~ForgetKeys() { keys.clear(); }
    } forgetKeys{m_destinationOnlyKeys};
    SortTables(&structure, 0);
    auto flag = [](const std::map<CTLTableInfo*, std::int16_t>& map, CTLTableInfo* table) {
        auto found = map.find(table);
        return found != map.end() && found->second != 0;
    };
    TableShares shares;
    for (const auto& table : structure.Tables)
        if (table && table->GetCopyData() && table->GetSyncDrop()) {
            const auto found = m_rowShares.spans.find(table.get());
            shares.Add(table.get(),
                       found == m_rowShares.spans.end() ? 1 : found->second.second - found->second.first);
        }
    for (int i = 0; i < structure.GetTableCount(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table || !table->GetCopyData() || !table->GetSyncDrop()) continue;
        const auto [low, high] = shares.Range(table, L + 6 * R / 10, L + R);
        SetProgressTotalRange(low, high);
        if (GetStopRequest()) return RESULT_ABORTED;
        const bool keyed = IsKeyed(table);
        const bool newTriggers = flag(triggersSrc, table) || flag(triggersDst, table);
        if (C && keyed && !newTriggers) {
            Merge(result, structure.GetBidirectionalSync()
                              ? m_steps->CopyHistoryTableDataDual(*this, table, 1)
                              : m_steps->CopyHistoryTableData(*this, table, 1));
        } else if (withTriggers && C && keyed && newTriggers) {
            // Two-way: the data pass merged the table; nothing is deleted.
            if (!structure.GetBidirectionalSync()) Merge(result, m_steps->DropTableDataEx(*this, table));
        } else if (!FindTableInfoSrc(table)) {
            ReportNotFound(table);
            Merge(result, RESULT_FAILED);
        } else {
            Merge(result, m_steps->DropTableData(*this, table, 0));
        }
    }
    return result;
}

// ---- threaded passes -------------------------------------------------------

OperationResult CTesselCopy::RunThreadedPass(WorkerKind kind, std::vector<CTLTableInfo*> pendingTables) {
    CTLDatabaseInfo& structure = *m_customized;
    std::list<CTLTableInfo*> pending(pendingTables.begin(), pendingTables.end());
    m_threadedTableCount = static_cast<int>(pending.size());
    // Tables outside the pass count as done, so no table waits for one that
    // this pass never handles.
    structure.SetCopyStateAll(1);
    for (CTLTableInfo* table : pending)
        table->SetCopyState(0);

    OperationResult result = RESULT_COMPLETED;
    SlotPool pool(m_slotCount, m_workerEnded);
    auto mayStart = [kind](CTLTableInfo* table) {
        return kind == WorkerKind::CopyTable ? table->AreReferencedTablesDone()
                                             : table->AreReferencingTablesDone();
    };
    auto start = [&](std::list<CTLTableInfo*>::iterator it) {
        CTLTableInfo* table = *it;
        pending.erase(it);
        if (!FindTableInfoSrc(table)) {
            ReportNotFound(table);
            table->SetCopyState(1);
            Merge(result, RESULT_FAILED);
            return;
        }
        const int slot = pool.TakeSlot();
        if (kind == WorkerKind::CopyTable)
            pool.Start(std::make_unique<CTLCopyTableDataThread>(this, table, slot), slot);
        else
            pool.Start(std::make_unique<CTLDropTableDataThread>(this, table, slot), slot);
    };

    while (!pending.empty() && !GetStopRequest()) {
        bool started = false;
        while (pool.Running() < m_threadsCount && pool.HasFreeSlot() && !pending.empty()) {
            if (GetStopRequest()) break;
            auto it = std::find_if(pending.begin(), pending.end(), mayStart);
            if (it == pending.end()) break;
            start(it);
            started = true;
        }
        if (pool.Running() == 0 && !started && !pending.empty() && !GetStopRequest()) {
            start(pending.begin()); // invariant 6
            started = true;
        }
        pool.WaitForAnyEnd();
        pool.Reap(false, result);
    }
    pool.Reap(true, result);
    return result;
}

OperationResult CTesselCopy::RowPassChunked(int L, int R, int N, int B) {
    CTLDatabaseInfo& structure = *m_customized;
    OperationResult result = RESULT_COMPLETED;
    for (int i = 0; i < structure.GetTableCount() && !GetStopRequest(); ++i) {
        CTLTableInfo* table = structure.Tables[i].get();
        if (!table) continue;
        SetProgressTotalRange(L + 2 * R / 10 + i * (4 * R / 10) / N,
                              L + 2 * R / 10 + (i + 1) * (4 * R / 10) / N);
        SetProgressOperationRange(0, 100);
        SetProgressOperation(0);
        if (!table->GetSelected() || !table->GetCopyData() || IsSyncDropOnly(table) ||
            m_keylessLeft.count(table))
            continue;
        Merge(result, ChunkTable(table, B));
    }
    SetProgressOperation(100);
    return GetStopRequest() ? RESULT_ABORTED : result;
}

OperationResult CTesselCopy::ChunkTable(CTLTableInfo* table, int B) {
    CTLDatabaseInfo& structure = *m_customized;
    structure.SetBulkInsert(table->GetOverwriteTable() ? B : 0);
    structure.SetCopyStateAll(0);
    ResetCountsDst();
    for (SlotRowState& state : m_rowStates) {
        state.workerRows = 0;
        state.workerPercent = 0;
    }
    const std::int64_t started =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();

    CTLTableInfo* source = FindTableInfoSrc(table);
    if (!source) {
        ReportNotFound(table);
        return RESULT_FAILED;
    }
    std::int64_t total, filtered;
    try {
        CTLDatabaseConnection* connection = m_connectionsSrc[0].get();
        total = connection->GetRecordsCountTable(source, ROLE_SOURCE, nullptr);
        filtered = table->GetFilter()
                       ? connection->GetRecordsCountTable(source, ROLE_SOURCE, table->GetFilter())
                       : total;
    } catch (CTLException& e) {
        WriteDriverError(e);
        return RESULT_FAILED;
    }
    SetSourceRecordCounts(total, filtered);

    CString line;
    const bool synchronizing = (table->GetSyncInsert() || table->GetSyncUpdate()) && IsKeyed(table);
    line.Format(
        LoadCoreString(synchronizing ? IDS_TESSEL_SYNCHRONIZING_TABLE : IDS_TESSEL_COPYING_TABLE).GetString(),
        table->GetName());
    WriteMessage(line);

    ChunkPlan plan = PlanChunks(filtered, table->GetChunkSize(), m_threadsCount);
    CString orderText;
    if (plan.chunks > 1) {
        const DBTypes sourceKind = m_sourceSettings->GetDBType();
        if (sourceKind == DB_MSSQL || sourceKind == DB_AZURE) orderText = BuildOrderText(source, table);
        if (orderText.IsEmpty())
            plan = PlanChunks(filtered, static_cast<int>(std::min<std::int64_t>(filtered, 0x7FFFFFFF)), 1);
    }

    OperationResult result = RESULT_COMPLETED;
    if (plan.chunks > 0) {
        const std::vector<std::int64_t> order = ChunkOrder(plan.chunks);
        size_t next = 0;
        SlotPool pool(m_slotCount, m_workerEnded);
        while (!GetStopRequest() && next < order.size()) {
            while (pool.Running() < plan.workers && next < order.size() && pool.HasFreeSlot()) {
                if (GetStopRequest()) break;
                const std::int64_t index = order[next++];
                const std::int64_t rows = index == plan.chunks - 1 ? plan.lastRows : plan.chunkRows;
                const int slot = pool.TakeSlot();
                pool.Start(std::make_unique<CTLCopyTableDataThread>(
                               this, table, slot, index * plan.chunkRows,
                               static_cast<int>(std::min<std::int64_t>(rows, 0x7FFFFFFF)), orderText),
                           slot);
                if (next < order.size())
                    std::this_thread::sleep_for(std::chrono::milliseconds(g_chunkStartDelayMs.load()));
            }
            pool.WaitForAnyEnd();
            pool.Reap(false, result);
        }
        pool.Reap(true, result);
    }
    FreeMapRecordsetDst();
    if (!table->GetSyncDrop()) FreeTableMap();

    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() -
        started;
    CString report;
    report.Format(u"Elapsed %.2d:%.2d:%.2d.", elapsed / 3600, elapsed / 60 % 60, elapsed % 60);
    report.AppendFormat(u" Total source records: %lld.", total);
    if (filtered != total) report.AppendFormat(u" Filtered source records: %lld.", filtered);
    if (plan.workers > 1)
        report.AppendFormat(u" Threads: %d. Chunk size: %lld.", plan.workers, plan.chunkRows);
    WriteMessage(report);
    CString counts;
    if (table->GetSyncUpdate())
        counts.Format(u" Inserted: %lld. Updated: %lld.", GetCountInsertedDst(), GetCountUpdatedDst());
    else
        counts.Format(u" Inserted: %lld.", GetCountInsertedDst());
    WriteMessage(counts);
    return result;
}
