// The engine's default steps: each step with work to do reports that it is
// not available in this build and fails, so a run never reports a success
// for work that was not done (see CTesselCopySteps.h).
#include "CTesselCopySteps.h"

#include "CTLDatabaseInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTesselCopy.h"
#include "TesselEntry.h"

namespace {

// Fills IDS_TESSEL_STEP_MISSING_TABLE with the step name and the table's name, writes it as an
// engine error and fails; a null table gives an empty name instead of a crash.
OperationResult TableStepMissing(CTesselCopy& engine, const char16_t* step, CTLTableInfo* table) {
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_STEP_MISSING_TABLE).GetString(), step,
                table ? table->GetName() : CString());
    engine.WriteError(text);
    return RESULT_FAILED;
}

// Same as TableStepMissing but for steps that work on the whole database, so the message template
// takes only the step name.
OperationResult StepMissing(CTesselCopy& engine, const char16_t* step) {
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_STEP_MISSING).GetString(), step);
    engine.WriteError(text);
    return RESULT_FAILED;
}

} // namespace

// Every step below fails through one of the two helpers above, so each call adds exactly one error
// text to the engine naming the step, and the table for table steps, and the run sees
// RESULT_FAILED rather than a silent success.
OperationResult CTesselMissingSteps::CreateHistoryStoreEx(CTesselCopy& engine) {
    return StepMissing(engine, u"CreateHistoryStoreEx");
}
OperationResult CTesselMissingSteps::DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"DropTableStructure", table);
}
OperationResult CTesselMissingSteps::TruncateTable(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"TruncateTable", table);
}
OperationResult CTesselMissingSteps::CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"CopyTableStructure", table);
}
OperationResult CTesselMissingSteps::CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles,
                                                         int& created) {
    // The count is zeroed before failing, so a caller that adds it to a running total counts no
    // triggers for this table.
    created = 0;
    return TableStepMissing(engine, u"CreateTableTriggers", table);
}
OperationResult CTesselMissingSteps::ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                                     DBRoles) {
    return TableStepMissing(engine, u"ClearRecordsFromHistoryForTable", table);
}
OperationResult CTesselMissingSteps::CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int, int,
                                                   std::int64_t, int, const CString&) {
    return TableStepMissing(engine, u"CopyTableData", table);
}
OperationResult CTesselMissingSteps::CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"CopyTableDataEx", table);
}
OperationResult CTesselMissingSteps::CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"CopyHistoryTableData", table);
}
OperationResult CTesselMissingSteps::CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"CopyHistoryTableDataDual", table);
}
OperationResult CTesselMissingSteps::DropTableData(CTesselCopy& engine, CTLTableInfo* table, int) {
    return TableStepMissing(engine, u"DropTableData", table);
}
OperationResult CTesselMissingSteps::DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return TableStepMissing(engine, u"DropTableDataEx", table);
}
OperationResult CTesselMissingSteps::CopyFunctions(CTesselCopy& engine) {
    return StepMissing(engine, u"CopyFunctions");
}
// Views are not tables: with none selected there is nothing to fail; with
// some, the views step fails with errors like a failed table.
OperationResult CTesselMissingSteps::CopyQuerys(CTesselCopy& engine) {
    // Without a customized structure there is no selection to look at, so nothing is reported.
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    if (!structure) return RESULT_COMPLETED;
    // Null entries are skipped, and the loop stops at the first selected view: three selected
    // views still give one error message, not three.
    for (const auto& view : structure->Queries)
        if (view && view->GetSelected()) {
            StepMissing(engine, u"CopyQuerys");
            return RESULT_COMPLETED_WITH_ERRORS;
        }
    return RESULT_COMPLETED;
}
