// The structure pass of the engine's own steps (see TableSteps.h):
// dropping an overwritten table or the foreign keys and indexes that are to
// be made again, emptying a table, creating a missing table whole or adding
// what an existing one lacks. Every change is one logged operation: a
// message line, then one driver call; a driver exception of an item fails
// that item (result 2), one before the items fails the table (result 1).
//
// Relies on the destination main connection (the structure pass runs on the
// run thread while no worker runs). A server table is created in the schema
// the destination settings name, whatever schema it was read from: the
// server drivers make a table in the schema its description carries.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLField.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "SameStructure.h"
#include "TesselEntry.h"

#include <memory>

namespace {

DBTypes DestinationKind(CTesselCopy& engine) {
    return engine.GetDestinationSettings()->GetDBType();
}

std::unique_ptr<CTLTableSet> OpenTableSet(CTesselCopy& engine) {
    return std::unique_ptr<CTLTableSet>(
        g_ClassFactory.CreateTableSet(engine.GetConnectionDst(0), DestinationKind(engine)));
}

std::unique_ptr<CTLTable> OpenTable(CTesselCopy& engine, CTLTableSet* set, CTLTableInfo* table) {
    return std::unique_ptr<CTLTable>(
        g_ClassFactory.CreateTable(table->GetName(), set, DestinationKind(engine)));
}

// A table read from a server keeps the schema it was read from; the copy
// belongs in the schema of the destination settings (the one its table set
// lists), not in one the destination database may not even have.
void GiveDestinationSchema(CTesselCopy& engine, CTLTableInfo* table) {
    const DBTypes kind = DestinationKind(engine);
    if (kind != DB_MSSQL && kind != DB_AZURE) return;
    auto* settings = dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(engine.GetDestinationSettings());
    auto* own = dynamic_cast<CTLMSSQLTableInfo*>(table);
    if (settings && own) own->SetTableSchema(settings->GetSchema());
}

// A failure that is not the driver's is as much a failure of the step: it
// must not leave the step as if it had been done.
template <typename Body> OperationResult Guarded(CTesselCopy& engine, OperationResult onFailure, Body body) {
    try {
        return body();
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
    }
    return onFailure;
}

bool Stopped(CTesselCopy& engine) {
    return engine.GetStopRequest() != 0;
}

// ---- logged operations: one line, then one driver call ---------------------

void OperationTableCreate(CTesselCopy& engine, CTLTableSet* set, CTLTableInfo* table) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_TABLE, table->GetName()));
    set->AddTableEx(table, 1);
}

void OperationTableDrop(CTesselCopy& engine, CTLTableSet* set, const CString& name) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_REMOVING_TABLE, name));
    set->RemoveTable(name, 1);
}

void OperationTableTruncate(CTesselCopy& engine, CTLTableSet* set, const CString& name) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_TRUNCATING_TABLE, name));
    set->TruncateTable(name);
}

void OperationFieldCreate(CTesselCopy& engine, CTLTable* table, CTLFieldInfo* field) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_FIELD, table->GetTableName(), field->GetName()));
    table->AddFieldEx(field, 1);
}

CString FieldTableName(CTLFieldInfo* field) {
    return field->GetTable() ? field->GetTable()->GetName() : CString();
}

void OperationFieldModify(CTesselCopy& engine, CTLField* driverField, CTLFieldInfo* field) {
    engine.WriteMessage(
        FormatCoreString(IDS_TESSEL_MODIFYING_FIELD, FieldTableName(field), field->GetName()));
    driverField->SetFieldInfo(field, 1);
}

void OperationFieldSetAutoIncr(CTesselCopy& engine, CTLField* driverField, CTLFieldInfo* field) {
    engine.WriteMessage(
        FormatCoreString(IDS_TESSEL_SETTING_AUTOINCR, FieldTableName(field), field->GetName()));
    driverField->SetFieldInfo(field, 1);
}

void OperationIndexCreate(CTesselCopy& engine, CTLTable* table, CTLIndexInfo* index) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_INDEX, table->GetTableName(), index->GetName()));
    table->AddIndexEx(index, 1);
}

void OperationIndexDrop(CTesselCopy& engine, CTLTable* table, const CString& name) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_DROPPING_INDEX, table->GetTableName(), name));
    table->RemoveIndex(name, 1);
}

void OperationForeignKeyCreate(CTesselCopy& engine, CTLTable* table, CTLForeignKeyInfo* key) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_KEY, table->GetTableName(), key->GetName()));
    table->AddForeignKeyEx(key, 1);
}

void OperationForeignKeyDrop(CTesselCopy& engine, CTLTable* table, const CString& name) {
    engine.WriteMessage(FormatCoreString(IDS_TESSEL_DROPPING_KEY, table->GetTableName(), name));
    table->RemoveForeignKey(name, 1);
}

// Folds an item step's result: 1 and 3 end the table at once, 2 is kept.
bool EndsAtOnce(OperationResult step, OperationResult& result) {
    if (step == RESULT_FAILED || step == RESULT_ABORTED) return true;
    if (step == RESULT_COMPLETED_WITH_ERRORS) result = RESULT_COMPLETED_WITH_ERRORS;
    return false;
}

// ---- the items of an existing table ----------------------------------------

// The loop every item step of an existing table shares: a stop ends it with
// RESULT_ABORTED; missing or deselected items are passed over; a driver error
// on one item is written and the next goes on, the result then
// RESULT_COMPLETED_WITH_ERRORS. `step` answers whether the item's share of the
// progress is done; with `progressBefore` the share is also reported as each
// item starts (the add steps do, the drop steps do not).
template <class Items, class Step>
OperationResult ForEachSelected(CTesselCopy& engine, const Items& items, bool progressBefore, Step step) {
    OperationResult result = RESULT_COMPLETED;
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        if (progressBefore) engine.SetProgressOperation(i * 100 / count);
        if (Stopped(engine)) return RESULT_ABORTED;
        auto* item = items[i].get();
        if (!item || !item->GetSelected()) continue;
        try {
            if (step(item)) engine.SetProgressOperation((i + 1) * 100 / count);
        } catch (CTLException& e) {
            engine.WriteDriverError(e);
            result = RESULT_COMPLETED_WITH_ERRORS;
        }
    }
    return result;
}

OperationResult DropTableStructureForeignKeys(CTesselCopy& engine, CTLTableInfo* table,
                                              CTLTable* destination) {
    return ForEachSelected(engine, table->ForeignKeys, false, [&](CTLForeignKeyInfo* key) {
        CString matched;
        if (!table->GetModifyForeignKeys() || !TableSteps::StatusForeignKeyExists(destination, key, &matched))
            return false;
        OperationForeignKeyDrop(engine, destination, matched);
        return true;
    });
}

// An index kept behind a relationship is the foreign key's to make and to
// remove, on both sides of it: the engine refuses it on its own, and the
// table holding the key may not even be selected. The index steps pass it
// over.
bool MadeByForeignKey(CTLIndexInfo* index) {
    return index->GetForeignKey() != 0;
}

OperationResult DropTableStructureIndexes(CTesselCopy& engine, CTLTableInfo* table, CTLTable* destination) {
    return ForEachSelected(engine, table->Indexes, false, [&](CTLIndexInfo* index) {
        CString matched;
        if (!table->GetModifyIndexes() || MadeByForeignKey(index) ||
            !TableSteps::StatusIndexExists(destination, index, &matched))
            return false;
        OperationIndexDrop(engine, destination, matched);
        return true;
    });
}

// Missing fields are added without auto-increment (it is set afterwards,
// once the rows are in); with ModifyFields an existing field is brought to
// the description where it differs.
OperationResult CopyTableStructureFields(CTesselCopy& engine, CTLTableInfo* table, CTLTable* destination) {
    return ForEachSelected(engine, table->Fields, true, [&](CTLFieldInfo* field) {
        std::unique_ptr<CTLFieldInfo> clone(field->Clone(0));
        clone->SetTable(table);
        if (!TableSteps::StatusFieldExists(destination, field)) {
            clone->SetAutoIncrement(0);
            OperationFieldCreate(engine, destination, clone.get());
        } else if (table->GetModifyFields()) {
            // An engine without field objects keeps its fields as they are.
            std::unique_ptr<CTLField> driverField(
                g_ClassFactory.CreateField(field->GetName(), destination, DestinationKind(engine)));
            CTLFieldInfo* current = driverField ? driverField->GetFieldInfo() : nullptr;
            if (current) {
                std::unique_ptr<CTLFieldInfo> existing(current->Clone(0));
                if (!existing->GetAutoIncrement()) clone->SetAutoIncrement(0);
                if (*clone != *existing) OperationFieldModify(engine, driverField.get(), clone.get());
            }
        }
        return false;
    });
}

OperationResult CopyTableStructureIndexes(CTesselCopy& engine, CTLTableInfo* table, CTLTable* destination) {
    return ForEachSelected(engine, table->Indexes, true, [&](CTLIndexInfo* index) {
        if (!MadeByForeignKey(index) && !TableSteps::StatusIndexExists(destination, index))
            OperationIndexCreate(engine, destination, index);
        return true;
    });
}

OperationResult CopyTableStructureForeignKeys(CTesselCopy& engine, CTLTableInfo* table,
                                              CTLTable* destination) {
    return ForEachSelected(engine, table->ForeignKeys, true, [&](CTLForeignKeyInfo* key) {
        if (!TableSteps::StatusForeignKeyExists(destination, key))
            OperationForeignKeyCreate(engine, destination, key);
        return true;
    });
}

OperationResult CopyTableStructureSetAutoincrement(CTesselCopy& engine, CTLTableInfo* table,
                                                   CTLTable* destination) {
    OperationResult result = RESULT_COMPLETED;
    for (const auto& field : table->Fields) {
        if (!field || !field->GetAutoIncrement()) continue;
        if (Stopped(engine)) return RESULT_ABORTED;
        try {
            std::unique_ptr<CTLField> driverField(
                g_ClassFactory.CreateField(field->GetName(), destination, DestinationKind(engine)));
            CTLFieldInfo* current = driverField ? driverField->GetFieldInfo() : nullptr;
            if (current && !current->GetAutoIncrement())
                OperationFieldSetAutoIncr(engine, driverField.get(), field.get());
        } catch (CTLException& e) {
            engine.WriteDriverError(e);
            result = RESULT_COMPLETED_WITH_ERRORS;
        }
    }
    return result;
}

} // namespace

// ---- existence tests -------------------------------------------------------

int TableSteps::StatusTableExists(CTLTableSet* set, CTLTableInfo* table) {
    return set && table && set->MoveTo(table->GetName()) ? 1 : 0;
}

int TableSteps::StatusFieldExists(CTLTable* table, CTLFieldInfo* field) {
    const CString name = field->GetName();
    for (int i = 0; i < table->GetFieldCount(); ++i)
        if (table->GetFieldName(i).CompareNoCase(name) == 0) return 1;
    return 0;
}

// By what the key or index is (see SameStructure.h), not by its name alone.
int TableSteps::StatusForeignKeyExists(CTLTable* table, CTLForeignKeyInfo* key, CString* matched) {
    CTLTableInfo* description = table->GetTableInfo();
    if (!description) return 0;
    CTLTableInfo& owner = key->GetTable() ? *key->GetTable() : *description;
    CTLForeignKeyInfo* existing = samestructure::FindForeignKey(owner, *key, *description);
    if (!existing) return 0;
    if (matched) *matched = existing->GetName();
    return 1;
}

int TableSteps::StatusIndexExists(CTLTable* table, CTLIndexInfo* index, CString* matched) {
    CTLTableInfo* description = table->GetTableInfo();
    if (!description) return 0;
    CTLTableInfo& owner = index->GetTable() ? *index->GetTable() : *description;
    CTLIndexInfo* existing = samestructure::FindIndex(owner, *index, *description);
    if (!existing) return 0;
    if (matched) *matched = existing->GetName();
    return 1;
}

// ---- steps -----------------------------------------------------------------

OperationResult TableSteps::DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    if (Stopped(engine)) return RESULT_ABORTED;
    return Guarded(engine, RESULT_FAILED, [&] {
        std::unique_ptr<CTLTableSet> set = OpenTableSet(engine);
        if (!set) return RESULT_FAILED;
        CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
        const int fileWriter = engine.GetDestinationSettings()->IsFileWriter();
        if (!structure->GetOverwriteDatabase() && table->GetOverwriteTable()) {
            if (StatusTableExists(set.get(), table) || fileWriter) {
                OperationTableDrop(engine, set.get(), table->GetName());
                engine.SetProgressOperation(100);
            }
            return RESULT_COMPLETED;
        }
        if (fileWriter || !StatusTableExists(set.get(), table)) return RESULT_COMPLETED;

        OperationResult result = RESULT_COMPLETED;
        engine.SetProgressOperationRange(0, structure->GetWithTriggers() ? 30 : 50);
        std::unique_ptr<CTLTable> destination = OpenTable(engine, set.get(), table);
        if (!destination) return RESULT_FAILED;
        OperationResult step = DropTableStructureForeignKeys(engine, table, destination.get());
        if (EndsAtOnce(step, result)) return step;
        engine.SetProgressOperationRange(50, 100);
        step = DropTableStructureIndexes(engine, table, destination.get());
        if (EndsAtOnce(step, result)) return step;
        return result;
    });
}

OperationResult TableSteps::TruncateTable(CTesselCopy& engine, CTLTableInfo* table) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    if (Stopped(engine)) return RESULT_ABORTED;
    return Guarded(engine, RESULT_FAILED, [&] {
        std::unique_ptr<CTLTableSet> set = OpenTableSet(engine);
        if (!set) return RESULT_FAILED;
        if (table->GetTruncateTable() && StatusTableExists(set.get(), table)) {
            OperationTableTruncate(engine, set.get(), table->GetName());
            engine.SetProgressOperation(100);
        }
        return RESULT_COMPLETED;
    });
}

OperationResult TableSteps::CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    if (Stopped(engine)) return RESULT_ABORTED;
    std::unique_ptr<CTLTableSet> set;
    std::unique_ptr<CTLTable> destination;
    bool existing = false;
    const OperationResult opened = Guarded(engine, RESULT_FAILED, [&] {
        set = OpenTableSet(engine);
        if (!set) return RESULT_FAILED;
        GiveDestinationSchema(engine, table);
        existing = StatusTableExists(set.get(), table) && !engine.GetDestinationSettings()->IsFileWriter();
        if (existing) {
            engine.WriteMessage(FormatCoreString(IDS_TESSEL_TABLE_EXISTS, table->GetName()));
        } else {
            OperationTableCreate(engine, set.get(), table);
            engine.SetProgressOperation(95);
        }
        if (Stopped(engine)) return RESULT_ABORTED;
        if (existing || table->GetModifyFields()) {
            destination = OpenTable(engine, set.get(), table);
            if (!destination) return RESULT_FAILED;
        }
        return RESULT_COMPLETED;
    });
    if (opened != RESULT_COMPLETED) return opened;

    OperationResult result = RESULT_COMPLETED;
    if (existing) {
        engine.SetProgressOperationRange(0, 70);
        OperationResult step = CopyTableStructureFields(engine, table, destination.get());
        if (EndsAtOnce(step, result)) return step;
        engine.SetProgressOperationRange(70, 80);
        step = CopyTableStructureIndexes(engine, table, destination.get());
        if (EndsAtOnce(step, result)) return step;
        engine.SetProgressOperationRange(80, 90);
        step = CopyTableStructureForeignKeys(engine, table, destination.get());
        if (EndsAtOnce(step, result)) return step;
    }
    if (table->GetModifyFields()) {
        const OperationResult step = CopyTableStructureSetAutoincrement(engine, table, destination.get());
        if (step == RESULT_ABORTED) return step;
        if (step != RESULT_COMPLETED) result = RESULT_COMPLETED_WITH_ERRORS;
    }
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(100);
    return result;
}

OperationResult TableSteps::PrepareKeylessTable(CTesselCopy& engine, CTLTableInfo* table, bool& copyRows) {
    copyRows = false;
    if (Stopped(engine)) return RESULT_ABORTED;
    // A file written new holds no rows to double.
    if (engine.GetDestinationSettings()->IsFileWriter()) {
        copyRows = true;
        return RESULT_COMPLETED;
    }
    return Guarded(engine, RESULT_COMPLETED_WITH_ERRORS, [&] {
        std::unique_ptr<CTLTableSet> set = OpenTableSet(engine);
        if (!set) return RESULT_COMPLETED_WITH_ERRORS;
        // A table the create pass could not make fails in the row pass.
        CTLDatabaseConnection* connection = engine.GetConnectionDst(0);
        if (!StatusTableExists(set.get(), table) ||
            (connection && connection->GetRecordsCountTable(table, ROLE_DESTINATION, nullptr) == 0)) {
            copyRows = true;
            return RESULT_COMPLETED;
        }
        CString why;
        if (!table->GetSyncDrop())
            why = u"the run inserts and updates rows only, and would add every row again";
        else if (table->GetFilter())
            why = u"emptying it would also remove the rows its filter leaves out";
        if (!why.IsEmpty()) {
            engine.WriteError(FormatCoreString(IDS_TESSEL_KEYLESS_LEFT, table->GetName(), why));
            return RESULT_COMPLETED_WITH_ERRORS;
        }
        engine.WriteMessage(FormatCoreString(IDS_TESSEL_KEYLESS_EMPTIED, table->GetName()));
        OperationTableTruncate(engine, set.get(), table->GetName());
        copyRows = true;
        return RESULT_COMPLETED;
    });
}
