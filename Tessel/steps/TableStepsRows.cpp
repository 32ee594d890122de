// The row passes of the engine's own steps (see TableSteps.h): the
// copy of one table or chunk with key-compare synchronisation, and the
// delete pass that removes destination rows whose key the source lacks.
//
// Relies on the engine's per-slot caches, row state and counters, and on
// the class factory for recordsets and the lookup filters. A step with a
// slot touches only that slot's objects; the one-thread variants (the Ex
// steps) open their own objects on the main connections. Row counts,
// positions and percents are 64-bit, so tables past 2^31 rows, and
// products of their counts with 100, stay right.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLFilterInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTLVariant.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "TesselEntry.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CString ElapsedText(std::int64_t seconds, bool hoursWithinDay) {
    std::int64_t hours = seconds / 3600;
    if (hoursWithinDay) hours %= 24;
    CString text;
    text.Format(u"Elapsed %.2d:%.2d:%.2d.", hours, seconds / 60 % 60, seconds % 60);
    return text;
}

// The filter that finds rows by key: for the i-th key field its name on the
// searched side, equal to the row's value at the i-th key position on the
// other side (NULL where the field is absent there). It is built once for a
// table's row loop, and each lookup only sets its values from the row: a
// filter and its conditions per row cost more than the rest of a lookup's
// own work. Without a filter of the engine kind every lookup reports the
// missing driver, as a filter built per row would.
class KeyFilter {
public:
    KeyFilter(DBTypes kind, const RowMaps& maps, bool bySourceName, const std::vector<int>& positions)
        : m_positions(positions) {
        std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
        if (!filter) return;
        for (size_t i = 0; i < maps.keyFields.size(); ++i) {
            std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
            if (!item) return;
            CTLFieldInfo* field = maps.keyFields[i];
            item->Set(bySourceName ? field->GetSrcName() : field->GetName(), FILTER_EQUAL, nullptr,
                      FILTER_AND);
            item->SetField(field);
            filter->Items.push_back(std::move(item));
        }
        m_filter = std::move(filter);
    }

    // The filter holding the row's key; nullptr when the engine kind has no
    // filters. The values are copies, so the row may move on afterwards.
    CTLFilterInfo* For(CTLRecordset* row) {
        if (!m_filter) return nullptr;
        for (size_t i = 0; i < m_positions.size(); ++i)
            m_filter->Items[i]->SetValue(m_positions[i] >= 0 ? row->GetFieldValue(m_positions[i]) : nullptr);
        return m_filter.get();
    }

    // The filter as the last For left it.
    CTLFilterInfo* Current() const { return m_filter.get(); }

private:
    const std::vector<int>& m_positions;
    std::unique_ptr<CTLFilterInfo> m_filter;
};

// The rows of the other side with the row's key; nullptr when no lookup is
// made (unkeyed, or no key field selected) or when it failed, which is
// reported and told by failed.
std::unique_ptr<CTLRecordset> Lookup(CTesselCopy& engine, CTLRecordset* row, CTLTable* searched,
                                     DBTypes searchedKind, const RowMaps& maps, KeyFilter& key,
                                     bool& failed) {
    failed = false;
    if (!maps.keyed || maps.keyFields.empty()) return nullptr;
    try {
        CTLFilterInfo* filter = key.For(row);
        if (!filter) {
            engine.WriteError(LoadCoreString(IDS_TESSEL_NO_DRIVER));
            failed = true;
            return nullptr;
        }
        std::unique_ptr<CTLRecordset> rows(
            g_ClassFactory.CreateRecordset(searched, searchedKind, filter, 0, 0, 0, CString()));
        if (!rows) failed = true;
        return rows;
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        failed = true;
    }
    return nullptr;
}

// The destination rows with the source row's key (names and filter of the
// destination's kind: the key filter of the table's kind in destination
// names over the key's source positions).
std::unique_ptr<CTLRecordset> CopyTableDataQuery(CTesselCopy& engine, CTLRecordset* source,
                                                 CTLTable* destination, const RowMaps& maps, KeyFilter& key,
                                                 bool& failed) {
    return Lookup(engine, source, destination, engine.GetDestinationSettings()->GetDBType(), maps, key,
                  failed);
}

// The source rows with the destination row's key, in source names (the key
// filter of the source's kind over the key's destination positions). The
// table's row filter is not applied: a key the source has keeps its row.
std::unique_ptr<CTLRecordset> DropTableDataQuery(CTesselCopy& engine, CTLRecordset* destination,
                                                 CTLTable* source, const RowMaps& maps, KeyFilter& key,
                                                 bool& failed) {
    return Lookup(engine, destination, source, engine.GetSourceSettings()->GetDBType(), maps, key, failed);
}

// 1 when every copied field of the source row equals the first row of the
// lookup; 0 when one differs or the comparison failed (reported), so the
// row is then rewritten. The lookup's page is asked for with the key filter
// the lookup was opened with, which still holds this source row's key: the
// same filter object with the same values, so a paging driver sees the
// query it already ran.
int CopyTableDataCompare(CTesselCopy& engine, CTLRecordset* source, CTLRecordset* lookup,
                         CTLTable* destination, const RowMaps& maps, const KeyFilter& key) {
    if (!maps.keyed) return 0;
    try {
        lookup->GetNextRecordset(destination, key.Current(), 0);
        for (size_t i = 0; i < maps.fieldSrc.size(); ++i) {
            if (maps.fieldSrc[i] < 0 || maps.fieldDst[i] < 0) continue;
            // Told by the driver without reading the values when it can (an
            // unchanged row, the usual case, mostly is).
            if (source->FieldKnownEqual(maps.fieldSrc[i], *lookup, maps.fieldDst[i])) continue;
            CTLVariant* a = source->GetFieldValue(maps.fieldSrc[i]);
            CTLVariant* b = lookup->GetFieldValue(maps.fieldDst[i]);
            if (a && b) {
                if (!a->IsEqual(*b)) return 0;
                continue;
            }
            // A field a driver gives no value for compares as NULL (made
            // only then: every field of every row passes here).
            CTLVariant null;
            if (!(a ? a : &null)->IsEqual(b ? *b : null)) return 0;
        }
        return 1;
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
    }
    return 0;
}

// The row's key values at the positions (NULL where a field is absent).
std::vector<CTLVariant> ReadKey(CTLRecordset* row, const std::vector<int>& positions) {
    std::vector<CTLVariant> values(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        if (CTLVariant* value = positions[i] >= 0 ? row->GetFieldValue(positions[i]) : nullptr)
            values[i] = *value;
    return values;
}

bool IsPlainCopy(CTLTableInfo* table, const RowMaps& maps) {
    return !maps.keyed || !(table->GetSyncInsert() || table->GetSyncUpdate() || table->GetSyncDrop());
}

// The destination's own filter from the table's row filter: the same
// conditions, each naming the destination field of the source name it was
// given (the row filter is written in source names). The filter's own SQL
// text belongs to the source and is not carried over. nullptr without
// conditions.
std::unique_ptr<CTLFilterInfo> DestinationFilter(CTLTableInfo* table, DBTypes kind) {
    CTLFilterInfo* own = table->GetFilter();
    if (!own || own->Items.empty()) return nullptr;
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) return nullptr;
    for (const auto& condition : own->Items) {
        if (!condition) continue;
        std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
        if (!item) return nullptr;
        CTLFieldInfo* field = table->GetFieldBySrcName(condition->GetFieldID());
        const CString name = field ? field->GetName() : condition->GetFieldID();
        item->Set(name, condition->GetCondition(), condition->GetValue(), condition->GetConditionAdd());
        if (field) item->SetField(field);
        filter->Items.push_back(std::move(item));
    }
    return filter;
}

void ConfirmCommitted(CTLDatabaseConnection* connection, CTesselCopy::SlotRowState& state) {
    state.unconfirmed.Confirm(connection);
}

// The rows counted but not committed, out of the counts.
void TakeBackUnconfirmed(CTesselCopy& engine, CTesselCopy::SlotRowState& state) {
    engine.AddCountInsertedDst(-state.unconfirmed.Count(UnconfirmedChanges::Inserted));
    engine.AddCountUpdatedDst(-state.unconfirmed.Count(UnconfirmedChanges::Updated));
    state.unconfirmed.Clear();
}

// After a write the destination could not make, the rows it held back were
// lost with their group: their counts are taken back, and the run ends.
// False when the failure was the row's own (a refused value, a key).
bool TakeBackLostRows(CTesselCopy& engine, CTLDatabaseConnection* connection,
                      CTesselCopy::SlotRowState& state) {
    if (!connection || !connection->GetWriteFailed()) return false;
    TakeBackUnconfirmed(engine, state);
    engine.SetDestinationWriteFailed();
    return true;
}

} // namespace

// ---- copy ------------------------------------------------------------------

OperationResult TableSteps::CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                          std::int64_t offset, int count, const CString& orderBy) {
    return CopyRows(engine, table, slot, chunk, offset, count, orderBy, false);
}

OperationResult TableSteps::CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return CopyRows(engine, table, 0, 0, 0, 0, CString(), true);
}

OperationResult TableSteps::CopyRows(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                     std::int64_t offset, int count, const CString& orderBy, bool ex) {
    const std::int64_t started = NowSeconds();
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    const int threads = engine.GetThreadsCount();
    const DBTypes sourceKind = engine.GetSourceSettings()->GetDBType();
    const DBTypes destinationKind = engine.GetDestinationSettings()->GetDBType();
    CTLFilterInfo* rowFilter = table->GetFilter();
    const int quant = structure->GetQuant();
    if (ex) chunk = 0;

    const bool keyedTable = table->GetWriteKey() != nullptr;
    const bool synchronizing = (table->GetSyncInsert() || table->GetSyncUpdate()) && keyedTable;
    CString startLine;
    startLine.Format(
        LoadCoreString(synchronizing ? IDS_TESSEL_SYNCHRONIZING_TABLE : IDS_TESSEL_COPYING_TABLE).GetString(),
        table->GetName());
    auto report = [&](CTLException& e) {
        CString message = e.GetErrMessage();
        if (threads > 1) message = u"[" + table->GetName() + u"] " + message;
        engine.WriteDriverError(e, message);
    };

    if (ex) engine.ResetCountsDst();
    if (threads == 1) {
        if (!ex) engine.ResetCountsDst();
        engine.SetSourceRecordCounts(0, 0);
        try {
            CTLTableInfo* source = engine.FindTableInfoSrc(table);
            CTLDatabaseConnection* connection = engine.GetConnectionSrc(0);
            const std::int64_t total =
                source && connection ? connection->GetRecordsCountTable(source, ROLE_SOURCE, nullptr) : 0;
            const std::int64_t filtered =
                source && connection && rowFilter
                    ? connection->GetRecordsCountTable(source, ROLE_SOURCE, rowFilter)
                    : total;
            engine.SetSourceRecordCounts(total, filtered);
        } catch (CTLException& e) {
            report(e);
            return RESULT_FAILED;
        }
        engine.WriteMessage(startLine);
        engine.SetProgressOperationRange(0, 100);
        engine.SetProgressOperation(0);
    }

    // Set-up: tables, maps, the source rows and the destination recordset.
    std::unique_ptr<CTLTableSet> ownSetSrc, ownSetDst;
    std::unique_ptr<CTLTable> ownSrc, ownDst;
    std::unique_ptr<CTLRecordset> ownRecordsetDst;
    CTLTable* sourceTable = nullptr;
    CTLTable* destinationTable = nullptr;
    CTLRecordset* destination = nullptr;
    std::unique_ptr<CTLRecordset> source;
    RowMaps maps;
    std::int64_t m = 0, d = 0;
    try {
        if (ex) {
            ownSetSrc.reset(g_ClassFactory.CreateTableSet(engine.GetConnectionSrc(0), sourceKind));
            ownSetDst.reset(g_ClassFactory.CreateTableSet(engine.GetConnectionDst(0), destinationKind));
            if (ownSetSrc)
                ownSrc.reset(g_ClassFactory.CreateTable(table->GetSrcName(), ownSetSrc.get(), sourceKind));
            if (ownSetDst)
                ownDst.reset(g_ClassFactory.CreateTable(table->GetName(), ownSetDst.get(), destinationKind));
            sourceTable = ownSrc.get();
            destinationTable = ownDst.get();
        } else {
            CTLTableSet* setSrc = engine.GetTableSetSrc(table, slot);
            CTLTableSet* setDst = engine.GetTableSetDst(table, slot);
            sourceTable = setSrc ? engine.GetTableSrc(table, setSrc, slot) : nullptr;
            destinationTable = setDst ? engine.GetTableDst(table, setDst, slot) : nullptr;
        }
        if (!sourceTable || !destinationTable) return RESULT_FAILED;
        maps = BuildRowMaps(table, sourceTable, destinationTable);
        source.reset(g_ClassFactory.CreateRecordset(sourceTable, sourceKind, rowFilter, quant,
                                                    chunk ? offset : 0, chunk ? count : 0,
                                                    chunk ? orderBy : CString()));
        if (!source) return RESULT_FAILED;
        source->SetQuantizationParameters(static_cast<unsigned>(structure->GetMaxQuant()));
        m = source->GetRecordCount();
        if (m > 0) {
            if (ex) {
                ownRecordsetDst.reset(g_ClassFactory.CreateRecordset(destinationTable, destinationKind,
                                                                     nullptr, 0, 0, 0, CString()));
                destination = ownRecordsetDst.get();
                if (destination) destination->ApplyFlag = 1;
            } else {
                destination = engine.GetRecordsetDst(destinationTable, destinationKind, slot);
            }
            if (!destination) return RESULT_COMPLETED_WITH_ERRORS;
            d = destination->GetRecordCount();
        }
    } catch (CTLException& e) {
        report(e);
        return RESULT_FAILED;
    }

    // A batch left from an earlier table (after a stop or a failure) is not
    // this table's.
    CTesselCopy::SlotRowState& state = engine.GetSlotRowState(slot);
    state.bufferedRows.clear();
    state.batchesInFlight.clear();
    state.currentRow.reset();
    state.flush = false;
    state.unconfirmed.Clear();
    CTLDatabaseConnection* written = destinationTable->GetDatabaseConnection();
    std::int64_t batch = 100;
    if (destination && (destinationKind == DB_MSSQL || destinationKind == DB_AZURE) &&
        destination->GetFieldCount() > 20)
        batch = std::max(1, 2099 / destination->GetFieldCount());
    const int rowWidth = destination ? destination->GetFieldCount() : 0;
    const bool plain = IsPlainCopy(table, maps);
    // Bulk only for plain-copy rows: a synchronised insert is written singly.
    const bool bulk = plain && structure->GetBulkInsert() && rowWidth > 0;
    const bool overwriting = engine.GetOverwriteFlag() != 0;
    // Lookups in destination names, filters of the table's kind.
    KeyFilter destinationKey(table->GetDBType(), maps, false, maps.keySrc);
    // The filtered row count is fixed for the table before its chunks start,
    // so it is read once rather than under the counter lock for every row.
    const std::int64_t filteredRows = chunk ? engine.GetFilteredSourceRecords() : 0;

    OperationResult result = RESULT_COMPLETED;
    bool stopped = false;
    // The destination could not take a write: the table fails, and no
    // further row is tried.
    bool writeFailed = false;
    std::int64_t j = 0;
    int lastPercent = chunk ? state.workerPercent : 0;
    // The rows handled reach the engine's counter, which the workers share,
    // at each new percent and when the table's pass ends, not row by row.
    std::int64_t handled = 0;
    struct TellHandled {
        CTesselCopy& engine;
        std::int64_t& rows;
        void Now() {
            engine.AddRowsHandled(rows);
            rows = 0;
        }
        ~TellHandled() { Now(); }
    } tellHandled{engine, handled};
    auto progress = [&] {
        ++handled;
        if (!chunk) {
            const int percent = static_cast<int>(j * 100 / m);
            if (percent > lastPercent) {
                lastPercent = percent;
                tellHandled.Now();
                engine.SetProgressOperation(percent);
            }
            return;
        }
        ++state.workerRows;
        const int percent = filteredRows > 0 ? static_cast<int>(state.workerRows * 100 / filteredRows) : 0;
        if (percent <= lastPercent) return;
        lastPercent = percent;
        tellHandled.Now();
        if (threads > 1) {
            state.workerPercent = percent;
            engine.SetProgressOperation();
        } else {
            engine.SetProgressOperation(percent);
        }
    };
    auto insert = [&](bool asBulk) {
        std::int64_t notStored = 0;
        const OperationResult outcome =
            CopyTableDataInsert(engine, source.get(), destination, maps, slot, asBulk, &notStored);
        if (outcome != RESULT_FAILED) {
            engine.AddCountInsertedDst(1);
            if (!asBulk) state.unconfirmed.Add(written, UnconfirmedChanges::Inserted);
        }
        if (notStored) engine.AddCountInsertedDst(-notStored);
        if (outcome == RESULT_COMPLETED) {
            ConfirmCommitted(written, state);
        } else {
            result = RESULT_COMPLETED_WITH_ERRORS;
            if (outcome == RESULT_FAILED) writeFailed = TakeBackLostRows(engine, written, state);
        }
    };

    try {
        while (m > 0 && j < m && !stopped) {
            if (!chunk) source->GetNextRecordset(sourceTable, rowFilter, quant);
            state.flush = false;
            // A page or chunk without rows ends the loop, also when the
            // driver's count promised more.
            if (source->GetEOF()) break;
            for (; !source->GetEOF(); source->MoveNext()) {
                // A lost connection stops the run and fails the table.
                if (engine.GetStopRequest()) {
                    result = engine.IsConnectionLost() ? RESULT_FAILED : RESULT_ABORTED;
                    stopped = true;
                    break;
                }
                if (plain) {
                    if (bulk) {
                        // A batch also ends when it is full: a row left out
                        // of it (its value refused) leaves room for the next.
                        if ((j + 1) % batch == 0 || j + 1 == m ||
                            static_cast<std::int64_t>(state.bufferedRows.size()) + 1 >= batch)
                            state.flush = true;
                        state.currentRow.reset(new CTLVariant[static_cast<size_t>(rowWidth)]);
                        state.currentRowWidth = rowWidth;
                    }
                    insert(bulk);
                } else if (table->GetSyncInsert() && d == 0) {
                    insert(false);
                } else if (table->GetSyncInsert() || table->GetSyncUpdate()) {
                    bool failed = false;
                    std::unique_ptr<CTLRecordset> found = CopyTableDataQuery(
                        engine, source.get(), destinationTable, maps, destinationKey, failed);
                    // An update is written through the lookup's recordset:
                    // after new triggers it is the engine's own write too.
                    if (found && ex) found->ApplyFlag = 1;
                    if (failed) {
                        result = RESULT_COMPLETED_WITH_ERRORS;
                    } else if (found && found->GetRecordCount() > 0) {
                        if (table->GetSyncUpdate() &&
                            !CopyTableDataCompare(engine, source.get(), found.get(), destinationTable, maps,
                                                  destinationKey)) {
                            if (CopyTableDataUpdate(engine, source.get(), found.get(), maps) ==
                                RESULT_COMPLETED) {
                                engine.AddCountUpdatedDst(1);
                                state.unconfirmed.Add(written, UnconfirmedChanges::Updated);
                                ConfirmCommitted(written, state);
                            } else {
                                result = RESULT_COMPLETED_WITH_ERRORS;
                                writeFailed = TakeBackLostRows(engine, written, state);
                            }
                        }
                    } else if (found && table->GetSyncInsert()) {
                        insert(false);
                    }
                }
                if (writeFailed) {
                    stopped = true;
                    break;
                }
                if (ex && !structure->GetBulkInsert() && !overwriting)
                    ClearHistoryRowsOfRow(engine, table, maps.keyFields, ReadKey(source.get(), maps.keySrc));
                ++j;
                progress();
            }
        }
        // The batches in flight end before anything else is said of the
        // table; a stopped table's unfinished batch is not written.
        const OperationResult settled = SettleBatches(engine, destination, slot, stopped);
        if (settled != RESULT_COMPLETED && result == RESULT_COMPLETED) result = RESULT_COMPLETED_WITH_ERRORS;
        if (settled == RESULT_FAILED) {
            if (TakeBackLostRows(engine, written, state)) writeFailed = true;
            if (engine.IsConnectionLost()) result = RESULT_FAILED;
        }
        // The rows held back are committed before they are reported: a
        // commit that fails takes them back from the counts.
        if (!writeFailed && destination && written) {
            try {
                written->CommitChanges();
                state.unconfirmed.Clear(); // all committed
            } catch (CTLException& e) {
                report(e);
                TakeBackUnconfirmed(engine, state);
                TakeBackLostRows(engine, written, state);
                writeFailed = true;
            }
        }
        if (writeFailed) result = RESULT_FAILED;
        if (ReportRoundedValues(engine, table, maps) && result == RESULT_COMPLETED)
            result = RESULT_COMPLETED_WITH_ERRORS;
    } catch (CTLException& e) {
        report(e);
        // Batches handed over are still settled: their rows are counted.
        SettleBatches(engine, destination, slot, true);
        source.reset();
        if (threads == 1 && !ex) engine.FreeMapRecordsetDst();
        return RESULT_FAILED;
    }

    source.reset();
    ownRecordsetDst.reset();
    if (threads == 1 && !ex) engine.FreeMapRecordsetDst();
    if (ex) {
        engine.SetProgressOperationRange(0, 100);
        engine.SetProgressOperation(100);
    }
    if (threads == 1) {
        const std::int64_t total = engine.GetTotalSourceRecords();
        const std::int64_t filtered = engine.GetFilteredSourceRecords();
        CString line = ElapsedText(NowSeconds() - started, ex);
        line.AppendFormat(u" Total source records: %lld.", total);
        if (filtered != total) line.AppendFormat(u" Filtered source records: %lld.", filtered);
        engine.WriteMessage(line);
        CString counts;
        if (table->GetSyncUpdate())
            counts.Format(u" Inserted: %lld Updated: %lld", engine.GetCountInsertedDst(),
                          engine.GetCountUpdatedDst());
        else
            counts.Format(u" Inserted: %lld", engine.GetCountInsertedDst());
        engine.WriteMessage(counts);
        if (!ex && !table->GetSyncDrop()) engine.FreeTableMap();
    }
    return result;
}

// ---- delete pass -----------------------------------------------------------

OperationResult TableSteps::DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) {
    return DropRows(engine, table, slot, false);
}

OperationResult TableSteps::DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return DropRows(engine, table, 0, true);
}

// Each delete worker has a slot of its own (the scheduler gives it one), so
// no two workers share a connection, a cached table or a counter.
OperationResult TableSteps::DropRows(CTesselCopy& engine, CTLTableInfo* table, int slot, bool ex) {
    const std::int64_t started = NowSeconds();
    const int threads = engine.GetThreadsCount();
    const DBTypes destinationKind = engine.GetDestinationSettings()->GetDBType();
    std::int64_t deleted = 0;
    std::int64_t totalDestination = 0;
    CString startLine;
    startLine.Format(LoadCoreString(IDS_TESSEL_SYNCHRONIZING_TABLE).GetString(), table->GetName());

    std::unique_ptr<CTLFilterInfo> filter;
    std::unique_ptr<CTLRecordset> destination;
    CTLTable* sourceTable = nullptr;
    CTLTable* destinationTable = nullptr;
    RowMaps maps;
    std::int64_t d = 0;
    try {
        if (threads == 1) {
            CTLDatabaseConnection* connection = engine.GetConnectionDst(0);
            totalDestination =
                connection ? connection->GetRecordsCountTable(table, ROLE_DESTINATION, nullptr) : 0;
            engine.WriteMessage(startLine);
        }
        if (threads == 1 || ex) {
            engine.SetProgressOperationRange(0, 100);
            engine.SetProgressOperation(0);
        }
        // The Ex variant takes this filter too: the row filter as the table
        // holds it names source fields and may carry the source's own SQL.
        filter = DestinationFilter(table, destinationKind);
        CTLTableSet* setSrc = engine.GetTableSetSrc(table, slot);
        CTLTableSet* setDst = engine.GetTableSetDst(table, slot);
        sourceTable = setSrc ? engine.GetTableSrc(table, setSrc, slot) : nullptr;
        destinationTable = setDst ? engine.GetTableDst(table, setDst, slot) : nullptr;
        if (!sourceTable || !destinationTable) return RESULT_FAILED;
        maps = BuildRowMaps(table, sourceTable, destinationTable);
        destination.reset(g_ClassFactory.CreateRecordset(destinationTable, destinationKind, filter.get(), 0,
                                                         0, 0, CString()));
        if (!destination) return RESULT_FAILED;
        // As in the copy after new triggers: the deletes are the engine's,
        // not changes for the destination's history.
        if (ex) destination->ApplyFlag = 1;
        d = destination->GetRecordCount();
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }

    OperationResult result = RESULT_COMPLETED;
    // Deletes the destination holds back uncommitted, as the row pass keeps
    // its inserts and updates.
    CTLDatabaseConnection* written = destinationTable->GetDatabaseConnection();
    UnconfirmedChanges unconfirmed;
    bool writeFailed = false;
    const bool lookUp = table->GetSyncDrop() && maps.keyed;
    KeyFilter sourceKey(engine.GetSourceSettings()->GetDBType(), maps, true, maps.keyDst);
    std::int64_t j = 0;
    int lastPercent = 0;
    try {
        while (d > 0 && j < d) {
            destination->GetNextRecordset(destinationTable, filter.get(), 0);
            if (destination->GetEOF()) break;
            for (; !destination->GetEOF(); destination->MoveNext()) {
                // Rows deleted so far stay deleted; no closing lines.
                if (engine.GetStopRequest())
                    return engine.IsConnectionLost() ? RESULT_FAILED : RESULT_ABORTED;
                if (lookUp) {
                    bool failed = false;
                    std::unique_ptr<CTLRecordset> found =
                        DropTableDataQuery(engine, destination.get(), sourceTable, maps, sourceKey, failed);
                    if (failed) {
                        result = RESULT_COMPLETED_WITH_ERRORS; // the row stays
                    } else if (found && found->GetRecordCount() == 0) {
                        // The key is read before the row goes; its history
                        // goes whatever the delete gave.
                        std::vector<CTLVariant> key;
                        if (ex) key = ReadKey(destination.get(), maps.keyDst);
                        if (CopyTableDataDrop(engine, destination.get()) == RESULT_COMPLETED) {
                            ++deleted;
                            unconfirmed.Add(written, UnconfirmedChanges::Deleted);
                        } else {
                            result = RESULT_COMPLETED_WITH_ERRORS;
                            writeFailed = written && written->GetWriteFailed();
                        }
                        if (ex) ClearHistoryRowsOfRow(engine, table, maps.keyFields, key);
                    }
                }
                if (writeFailed) break;
                ++j;
                const int percent = static_cast<int>(j * 100 / d);
                if (percent > lastPercent) {
                    lastPercent = percent;
                    engine.SetProgressOperation(percent);
                }
            }
            if (writeFailed) break;
        }
        if (!writeFailed && written) {
            try {
                written->CommitChanges();
                unconfirmed.Clear(); // all committed
            } catch (CTLException& e) {
                engine.WriteError(e.GetErrMessage());
                writeFailed = true;
            }
        }
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }
    if (writeFailed) {
        // The deletes held back were lost with their group.
        deleted -= unconfirmed.Count(UnconfirmedChanges::Deleted);
        if (written && written->GetWriteFailed()) engine.SetDestinationWriteFailed();
        result = RESULT_FAILED;
    }
    destination.reset();
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(100);
    if (threads == 1) {
        CString line = ElapsedText(NowSeconds() - started, false);
        line.AppendFormat(u" Total destination records: %lld.", totalDestination);
        engine.WriteMessage(line);
        if (table->GetSyncDrop()) {
            CString counts;
            counts.Format(u" Deleted: %lld", deleted);
            engine.WriteMessage(counts);
        }
        engine.FreeTableMap();
    }
    return result;
}
