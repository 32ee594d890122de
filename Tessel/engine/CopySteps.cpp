// The engine's default steps: each step with work to do reports that it is
// not available in this build and fails, so a run never reports a success
// for work that was not done (see CopySteps.h).
#include "CopySteps.h"

#include "CTLDatabaseInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTesselCopy.h"
#include "TesselEntry.h"

namespace {

// Builds the table-step message from the step name and the table's name. A null table passes an
// empty CString, so the format always gets a string argument. Writes the message through the
// engine's error channel and returns RESULT_FAILED.
OperationResult TableStepMissing(CTesselCopy& engine, const char16_t* step, CTLTableInfo* table) {
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_STEP_MISSING_TABLE).GetString(), step,
                table ? table->GetName() : CString());
    engine.WriteError(text);
    return RESULT_FAILED;
}

// Same as TableStepMissing but with no table name. Used for whole-database steps and by
// CopyQuerys, which ignores the RESULT_FAILED it returns.
OperationResult StepMissing(CTesselCopy& engine, const char16_t* step) {
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_STEP_MISSING).GetString(), step);
    engine.WriteError(text);
    return RESULT_FAILED;
}

} // namespace

OperationResult MissingSteps::CreateHistoryStoreEx(CTesselCopy& engine) {
    return StepMissing(engine, u"CreateHistoryStoreEx");
}
OperationResult MissingSteps::DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"DropTableStructure", table);
}
OperationResult MissingSteps::TruncateTable(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"TruncateTable", table);
}
OperationResult MissingSteps::CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"CopyTableStructure", table);
}
OperationResult MissingSteps::CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles,
                                                  int& created) {
    // Reset before failing, so a caller that adds up created triggers never reads a leftover value
    // from an earlier call.
    created = 0;
    return TableStepMissing(engine, u"CreateTableTriggers", table);
}
OperationResult MissingSteps::ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                              DBRoles) {
    return TableStepMissing(engine, u"ClearRecordsFromHistoryForTable", table);
}
// The unnamed arguments are ignored; only the table is used, and only to name it in the message.
OperationResult MissingSteps::CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int, int, std::int64_t,
                                            int, const CString&) {
    return TableStepMissing(engine, u"CopyTableData", table);
}
OperationResult MissingSteps::CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"CopyTableDataEx", table);
}
OperationResult MissingSteps::CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"CopyHistoryTableData", table);
}
OperationResult MissingSteps::CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"CopyHistoryTableDataDual", table);
}
OperationResult MissingSteps::DropTableData(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"DropTableData", table);
}
OperationResult MissingSteps::DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"DropTableDataEx", table);
}
OperationResult MissingSteps::CopyFunctions(CTesselCopy& engine) {
    return StepMissing(engine, u"CopyFunctions");
}
// Views are not tables: with none selected there is nothing to fail; with
// some, the views step fails with errors like a failed table.
OperationResult MissingSteps::CopyQuerys(CTesselCopy& engine) {
    // With no customized structure there is nothing selected, so the step completes without
    // writing any error.
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    if (!structure) return RESULT_COMPLETED;
    // Null entries are skipped. The loop stops at the first selected view, so only one message is
    // written however many views are selected.
    for (const auto& view : structure->Queries)
        if (view && view->GetSelected()) {
            StepMissing(engine, u"CopyQuerys");
            // Returns completed-with-errors rather than StepMissing's RESULT_FAILED, so a selected
            // view lets the run go on instead of stopping it.
            return RESULT_COMPLETED_WITH_ERRORS;
        }
    return RESULT_COMPLETED;
}
