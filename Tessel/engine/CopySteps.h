// CopySteps: the per-table, history and view steps that the
// synchronisation engine's table loop and run spine call. The engine
// (CTesselCopy) decides when each step runs, on which thread and with which
// thread slot; a step decides what is done to one table (or to the history
// store, the functions or the views).
//
// Relies on the engine's public services (errors, messages, progress,
// counters, connections and the per-slot caches). Guarantees of every step:
// it reports its own failures through the engine's WriteError and answers an
// OperationResult; a step that is handed a thread slot uses only that slot's
// connections and caches. A step may be called from several worker threads at
// once, each with its own slot.
//
// MissingSteps is the engine's default: every step that has work to do
// reports that it is not available and fails (its table, or for the history
// store the run), so a build without them never reports a silent success.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <cstdint>

class CTesselCopy;
class CTLTableInfo;

class CopySteps {
public:
    virtual ~CopySteps() = default;

    // The history table of both databases (trigger mode).
    virtual OperationResult CreateHistoryStoreEx(CTesselCopy& engine) = 0;
    // Structure pass.
    virtual OperationResult DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) = 0;
    virtual OperationResult TruncateTable(CTesselCopy& engine, CTLTableInfo* table) = 0;
    virtual OperationResult CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) = 0;
    // Triggers of one side of the table; created is set to 1 when they were
    // made anew in this run.
    virtual OperationResult CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                                int& created) = 0;
    virtual OperationResult ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                            DBRoles side) = 0;
    // Whether the table's key can name its rows in history alike on both
    // sides; 2 (reported) when it cannot, and the table is then compared in
    // full without triggers being made for it.
    virtual OperationResult CheckHistoryKey(CTesselCopy& engine, CTLTableInfo* table) {
        return RESULT_COMPLETED;
    }
    // A table the run synchronises (inserts or updates rows) that has no key
    // to find its rows by, after the create pass: rows are inserted blind,
    // so without this a run again would double them. copyRows answers
    // whether the row pass copies its rows. The default copies them.
    virtual OperationResult PrepareKeylessTable(CTesselCopy& engine, CTLTableInfo* table, bool& copyRows) {
        copyRows = true;
        return RESULT_COMPLETED;
    }
    // Rows: the whole table (chunk 0) or count rows from offset in the order
    // given (chunk 1), on the slot's connections.
    virtual OperationResult CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                          std::int64_t offset, int count, const CString& orderBy) = 0;
    // Rows of a table whose triggers were just made.
    virtual OperationResult CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) = 0;
    // Recorded changes; deletePass 1 applies only the deletions.
    virtual OperationResult CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table,
                                                 int deletePass) = 0;
    virtual OperationResult CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table,
                                                     int deletePass) = 0;
    // Two-way rows of a table whose triggers are new on a side (newSrc,
    // newDst): the other side's history, then a merge that deletes nothing.
    virtual OperationResult MergeTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int, int) {
        return CopyTableDataEx(engine, table);
    }
    // Deletion of rows absent from the source, on the slot's connections.
    virtual OperationResult DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) = 0;
    virtual OperationResult DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) = 0;
    // Functions and views of the customized structure.
    virtual OperationResult CopyFunctions(CTesselCopy& engine) = 0;
    virtual OperationResult CopyQuerys(CTesselCopy& engine) = 0;
};

class MissingSteps : public CopySteps {
public:
    OperationResult CreateHistoryStoreEx(CTesselCopy& engine) override;
    OperationResult DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult TruncateTable(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                        int& created) override;
    OperationResult ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                    DBRoles side) override;
    OperationResult CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                  std::int64_t offset, int count, const CString& orderBy) override;
    OperationResult CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int deletePass) override;
    OperationResult CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table,
                                             int deletePass) override;
    OperationResult DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) override;
    OperationResult DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult CopyFunctions(CTesselCopy& engine) override;
    // Nothing to do (0) when the structure has no selected view.
    OperationResult CopyQuerys(CTesselCopy& engine) override;
};
