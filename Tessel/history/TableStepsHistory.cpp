// The history steps of the engine's own steps (see TableSteps.h):
// the history table of each database, the three triggers of a table, the
// check that a table's key can stand in history, and the removal of a
// table's or a row's history rows.
//
// Relies on the drivers' history builders and trigger operations through
// the driver interface, on the engine's main connections (slot 0: the
// history steps run on the run thread while no worker runs) and on the
// engine's key fragments (CTesselCopyHistory.cpp). Guarantees: every
// driver failure is reported; a step that cannot use a history table
// changes nothing.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLIndexInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "KeyFragment.h"
#include "TesselEntry.h"

#include <memory>

namespace {

// Trigger name prefixes for insert, update and delete; a table named Orders gets the triggers
// a_i_Orders, a_u_Orders and a_d_Orders on its own side.
constexpr char16_t kInsertPrefix[] = u"a_i_";
constexpr char16_t kUpdatePrefix[] = u"a_u_";
constexpr char16_t kDeletePrefix[] = u"a_d_";

// Any value other than ROLE_SOURCE reads as "destination"; the word fills the %s of the history
// messages.
const char16_t* SideWord(int role) {
    return role == ROLE_SOURCE ? u"source" : u"destination";
}

// The type name without its size and without blanks, in upper case.
CString BaseType(const CString& type) {
    // Everything from the first '(' on is cut before blanks go, so "nvarchar (50)" becomes
    // "NVARCHAR" and matches "NVARCHAR(255)": sizes do not count.
    CString base = type;
    const int paren = base.Find(u'(');
    if (paren >= 0) base = base.Left(paren);
    base.Remove(u' ');
    return base.MakeUpper();
}

// Unlike BaseType, the size stays: "decimal(10, 2)" becomes "DECIMAL(10,2)", which differs from
// "DECIMAL(12,2)", so key types must agree in size too.
CString Compact(const CString& type) {
    CString text = type;
    text.Remove(u' ');
    return text.MakeUpper();
}

// A history table definition of one side, its columns in the table's
// order, its key over table_name then pk_date_dest.
struct HistoryDefinition {
    // The driver-built parts are owned here until Assemble hands them to table; after Assemble
    // only table still holds anything.
    std::unique_ptr<CTLTableInfo> table;
    std::unique_ptr<CTLFieldInfo> timemark, tableName, recordState, keySource, keyDestination;
    std::unique_ptr<CTLIndexInfo> index;
    std::unique_ptr<CTLIndexFieldInfo> first, second;

    // Each of the nine parts must have been built; one null part means the side's driver has no
    // history support.
    bool Complete() const {
        return table && timemark && tableName && recordState && keySource && keyDestination && index &&
               first && second;
    }
    // Moves the parts into the table definition.
    void Assemble() {
        // The index columns take their field IDs before the fields are moved out, since the
        // unique_ptrs are empty afterwards; Assemble must only follow a true Complete, as every
        // part is dereferenced.
        first->SetFieldID(tableName->GetID());
        second->SetFieldID(keyDestination->GetID());
        index->Fields.push_back(std::move(first));
        index->Fields.push_back(std::move(second));
        // Fields are added in this fixed order: time mark, table name, source key, destination
        // key, record state.
        for (auto* field : {&timemark, &tableName, &keySource, &keyDestination, &recordState})
            table->AddField(std::move(*field));
        // The index is linked to the table before it is moved in, while the pointer still holds
        // it.
        index->SetTable(table.get());
        table->AddIndex(std::move(index));
    }
};

// Why an existing history table cannot be used; empty when it can. The
// five columns must be there; their types are compared where the driver's
// description of the table gives them.
CString HistoryTableProblem(CTLTable& open, CTLTableInfo& definition) {
    // The driver's description may be missing; then columns are checked by name alone.
    CTLTableInfo* described = open.GetTableInfo();
    for (const auto& wanted : definition.Fields) {
        // Columns are looked up on the open table by the definition's names; the first missing one
        // is the reason given.
        if (open.GetFieldIndexByName(wanted->GetName()) < 0)
            return u"it has no column '" + wanted->GetName() + u"'";
        CTLFieldInfo* present = described ? described->GetFieldByName(wanted->GetName()) : nullptr;
        // A column without a described type passes on its name.
        if (!present || present->GetSQLType().IsEmpty()) continue;
        // Only base types are compared, so a wider or narrower size of the same type is accepted.
        if (BaseType(present->GetSQLType()) != BaseType(wanted->GetSQLType()))
            return u"its column '" + wanted->GetName() + u"' is " + present->GetSQLTypeString() + u", not " +
                   wanted->GetSQLTypeString();
    }
    return CString();
}

// Why the table's key cannot name its rows in history; empty when it can.
CString HistoryKeyProblem(CTesselCopy& engine, CTLTableInfo* table) {
    // Without a write key, the message tells an identifying index spoiled by a nullable field
    // apart from having no usable index at all.
    CTLIndexInfo* key = table->GetWriteKey();
    if (!key) {
        // A unique index with a nullable field identifies rows but cannot
        // stand in history.
        if (CTLIndexInfo* unique = table->GetIdentifyingIndex())
            for (const auto& column : unique->Fields)
                if (CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr)
                    if (field->GetNULLable())
                        return u"its key field '" + field->GetName() + u"' may be NULL in the destination";
        return u"it has no primary key and no unique index on NOT NULL fields";
    }
    // The destination's key fields, collected in key order, are matched against the source's
    // below.
    std::vector<CTLFieldInfo*> fields;
    for (const auto& column : key->Fields) {
        CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr;
        // A key column that is null or names no field of the table refuses the table.
        if (!field)
            return u"its key field '" + (column ? column->GetName() : CString()) + u"' is not in the table";
        // The triggers record the whole key; a key without this field
        // would name several rows.
        if (!field->GetSelected()) return u"its key field '" + field->GetName() + u"' is left out of the run";
        // Both names are checked, since fragments are written with the source name on one side and
        // the destination name on the other.
        for (const CString& name : {field->GetSrcName(), field->GetName()})
            if (!tl::IsFragmentName(name))
                return u"the name of its key field '" + name + u"' holds '<' or '>'";
        // A NULL key is written as an empty element, the same text as ''.
        if (field->GetNULLable())
            return u"its key field '" + field->GetName() + u"' may be NULL in the destination";
        fields.push_back(field);
    }
    // Both sides' triggers write the key as their own table has it: the
    // same fields of the same types, or the fragments differ.
    CTLTableInfo* source = engine.FindTableInfoSrc(table);
    if (!source) return CString(); // reported by the row pass
    CTLIndexInfo* sourceKey = source->GetWriteKey();
    std::vector<CTLFieldInfo*> sourceFields;
    if (sourceKey)
        for (const auto& column : sourceKey->Fields)
            if (CTLFieldInfo* field = column ? source->GetFieldByID(column->GetFieldID()) : nullptr)
                sourceFields.push_back(field);
    // The source key is read from its write key in its own order; fields it cannot find are left
    // out, so such a key counts as having other fields.
    if (sourceFields.size() != fields.size())
        return u"its key in the source has other fields than in the destination";
    for (size_t i = 0; i < fields.size(); ++i) {
        // Fields are paired by position and compared by source name ignoring case: a key (A, B) in
        // the destination and (B, A) in the source is refused.
        if (sourceFields[i]->GetSrcName().CompareNoCase(fields[i]->GetSrcName()) != 0)
            return u"its key in the source has other fields than in the destination";
        // The source field must be NOT NULL as well, for the same empty-element reason as on the
        // destination side.
        if (sourceFields[i]->GetNULLable())
            return u"its key field '" + sourceFields[i]->GetSrcName() + u"' may be NULL in the source";
        const CString sourceType = sourceFields[i]->GetSQLTypeString();
        const CString destinationType = fields[i]->GetSQLTypeString();
        // Types are compared as Compact texts, blanks and case aside but sizes kept.
        if (Compact(sourceType) != Compact(destinationType))
            return u"its key field '" + fields[i]->GetName() + u"' is " + sourceType +
                   u" in the source and " + destinationType +
                   u" in the destination, so a key is written differently on the two sides";
    }
    return CString();
}

} // namespace

// A refusal is written as IDS_TESSEL_HISTORY_KEY_REFUSED with the reason and gives
// RESULT_COMPLETED_WITH_ERRORS, not RESULT_FAILED; an acceptable key writes nothing.
OperationResult TableSteps::CheckHistoryKey(CTesselCopy& engine, CTLTableInfo* table) {
    const CString why = HistoryKeyProblem(engine, table);
    if (why.IsEmpty()) return RESULT_COMPLETED;
    engine.WriteError(FormatCoreString(IDS_TESSEL_HISTORY_KEY_REFUSED, table->GetName(), why));
    return RESULT_COMPLETED_WITH_ERRORS;
}

// Progress goes 0, then 50 after the source side when tables are created, and 100 on each exit
// after the table sets are made. Each side ends either with an opened history table and its table
// set handed to the engine, or with nothing.
OperationResult TableSteps::CreateHistoryStoreEx(CTesselCopy& engine) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    CTLDatabaseConnectionInfo* settings[2] = {engine.GetSourceSettings(), engine.GetDestinationSettings()};
    CTLDatabaseConnection* connections[2] = {engine.GetConnectionSrc(0), engine.GetConnectionDst(0)};
    const DBRoles roles[2] = {ROLE_SOURCE, ROLE_DESTINATION};
    // Missing history tables are made only when the structure's clean-history setting is on;
    // otherwise a side without one gets no history table.
    const int clean = engine.GetCustomizedStructure()->GetCleanHistoryAfterUse();
    try {
        std::unique_ptr<CTLTableSet> sets[2];
        for (int side = 0; side < 2; ++side) {
            sets[side].reset(g_ClassFactory.CreateTableSet(connections[side], settings[side]->GetDBType()));
            // A table set the factory cannot make fails the step before any definition is built,
            // with no message.
            if (!sets[side]) return RESULT_FAILED;
        }
        HistoryDefinition definitions[2];
        // Each builder is asked of the source, then of the destination.
        for (int side = 0; side < 2; ++side)
            definitions[side].table.reset(connections[side]->CreateHistoryStoreTableInfo());
        // All builders run on both sides before any Complete check, so a driver lacking one
        // builder is found only after the other side's parts are built too.
        for (int side = 0; side < 2; ++side)
            definitions[side].timemark.reset(connections[side]->CreateTimeMarkFieldInfo());
        for (int side = 0; side < 2; ++side)
            definitions[side].tableName.reset(connections[side]->CreateTableNameFieldInfo());
        for (int side = 0; side < 2; ++side)
            definitions[side].recordState.reset(connections[side]->CreateRecordStateFieldInfo());
        for (int side = 0; side < 2; ++side)
            definitions[side].keySource.reset(connections[side]->CreatePrimaryKeySrcDataFieldInfo());
        for (int side = 0; side < 2; ++side)
            definitions[side].keyDestination.reset(connections[side]->CreatePrimaryKeyDestDataFieldInfo());
        for (int side = 0; side < 2; ++side)
            definitions[side].index.reset(connections[side]->CreatePrimaryKeyIndexInfo());
        for (int side = 0; side < 2; ++side) {
            definitions[side].first.reset(connections[side]->CreateIndexFieldInfo());
            definitions[side].second.reset(connections[side]->CreateIndexFieldInfo());
        }
        // Checked in side order: an incomplete source stops the step before the destination is
        // assembled.
        for (int side = 0; side < 2; ++side) {
            // A driver without history support builds nothing: there is no
            // history table to make or to trust on that side.
            if (!definitions[side].Complete()) {
                engine.SetProgressOperation(100);
                engine.WriteError(FormatCoreString(IDS_TESSEL_HISTORY_UNUSABLE, SideWord(roles[side]),
                                                   u"its driver makes no history table"));
                return RESULT_FAILED;
            }
            definitions[side].Assemble();
        }

        int exists[2];
        // Existence is asked with each side's own assembled definition.
        for (int side = 0; side < 2; ++side)
            exists[side] = StatusTableExists(sets[side].get(), definitions[side].table.get());
        // Existing tables are checked before anything is made.
        std::unique_ptr<CTLTable> opened[2];
        for (int side = 0; side < 2; ++side) {
            if (!exists[side]) continue;
            // An existing table is opened under kHistoryTableName; when the factory gives none,
            // that side is neither checked nor handed over.
            opened[side].reset(
                g_ClassFactory.CreateTable(kHistoryTableName, sets[side].get(), settings[side]->GetDBType()));
            if (!opened[side]) continue;
            // A problem on either side fails the whole step before anything is created, so neither
            // side gets a history table.
            const CString why = HistoryTableProblem(*opened[side], *definitions[side].table);
            if (!why.IsEmpty()) {
                engine.SetProgressOperation(100);
                engine.WriteError(FormatCoreString(IDS_TESSEL_HISTORY_UNUSABLE, SideWord(roles[side]), why));
                return RESULT_FAILED;
            }
        }
        if (clean) {
            for (int side = 0; side < 2; ++side) {
                if (!exists[side]) {
                    CString text;
                    text.Format(LoadCoreString(IDS_TESSEL_CREATING_HISTORY).GetString(),
                                settings[side]->GetDatabaseNameShort());
                    engine.WriteMessage(text);
                    // Made from the assembled definition; the table is then opened anew, so the
                    // engine receives an open table for a table made in this call.
                    sets[side]->AddTableEx(definitions[side].table.get(), 1);
                    exists[side] = 1;
                    opened[side].reset(g_ClassFactory.CreateTable(kHistoryTableName, sets[side].get(),
                                                                  settings[side]->GetDBType()));
                }
                // Halfway mark after the source side.
                if (side == 0) engine.SetProgressOperation(50);
            }
        }
        for (int side = 0; side < 2; ++side) {
            // The table set moves together with its table; SetHistoryTable empties the slot first,
            // so whatever it held before is released.
            if (opened[side])
                engine.SetHistoryTable(roles[side], std::move(sets[side]), std::move(opened[side]));
            else
                engine.SetHistoryTable(roles[side], nullptr, nullptr);
        }
    } catch (CTLException& e) {
        // A driver exception on either side fails the step after the error is written; tables made
        // before it stay made.
        engine.SetProgressOperation(100);
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }
    engine.SetProgressOperation(100);
    return RESULT_COMPLETED;
}

// Returns 1 only when at least one missing trigger was created; dropping, rebuilding all three, or
// finding nothing to do returns 0.
int TableSteps::CreateTriggers(CTesselCopy& engine, const CString& database, CTLTable* table, int create,
                               CTLDatabaseConnectionInfo* settings) {
    const CString name = table->GetTableName();
    struct Trigger {
        CString name;
        void (CTLTable::*make)(const CString&, int);
        int exists;
    };
    // Trigger names are the prefix and the table's name on this side.
    Trigger insert{kInsertPrefix + name, &CTLTable::CreateInsertTrigger, 0};
    Trigger update{kUpdatePrefix + name, &CTLTable::CreateUpdateTrigger, 0};
    Trigger remove{kDeletePrefix + name, &CTLTable::CreateDeleteTrigger, 0};
    insert.exists = table->IsExistTrigger(insert.name);
    remove.exists = table->IsExistTrigger(remove.name);
    update.exists = table->IsExistTrigger(update.name);
    // Per-database setting: with it on and all three triggers present, they are rebuilt instead of
    // kept.
    const int recreate = settings->GetRecreateTriggers();
    // Every branch walks update, insert, delete in this order.
    Trigger* order[3] = {&update, &insert, &remove};

    // create 0 drops whichever of the three exist and makes none.
    if (!create) {
        for (Trigger* trigger : order)
            if (trigger->exists) {
                engine.WriteMessage(
                    FormatCoreString(IDS_TESSEL_DROPPING_TRIGGER, trigger->name, database, name));
                table->DropTrigger(trigger->name);
            }
        return 0;
    }
    // Unless all three exist and recreate is on, only missing triggers are made and existing ones
    // are kept: with recreate on and only a_i_ missing, a_i_ alone is created and 1 returned.
    if (!recreate || !insert.exists || !update.exists || !remove.exists) {
        int made = 0;
        for (Trigger* trigger : order)
            if (!trigger->exists) {
                engine.WriteMessage(
                    FormatCoreString(IDS_TESSEL_CREATING_TRIGGER, trigger->name, database, name));
                (table->*trigger->make)(trigger->name, 0);
                made = 1;
            }
        return made;
    }
    // All three exist and recreate is on: each is written again through its maker with 1 in place
    // of the 0 used for a new trigger.
    for (Trigger* trigger : order) {
        engine.WriteMessage(FormatCoreString(IDS_TESSEL_MODIFYING_TRIGGER, trigger->name, database, name));
        (table->*trigger->make)(trigger->name, 1);
    }
    return 0;
}

// created is set only when the table opens and no driver exception occurs; otherwise it keeps the
// caller's value.
OperationResult TableSteps::CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                                int& created) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    CTLDatabaseConnectionInfo* settings =
        side == ROLE_SOURCE ? engine.GetSourceSettings() : engine.GetDestinationSettings();
    CTLDatabaseConnection* connection =
        side == ROLE_SOURCE ? engine.GetConnectionSrc(0) : engine.GetConnectionDst(0);
    // The table is named as it is on the chosen side, its source name or its destination name.
    const CString name = side == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    const DBTypes kind = settings->GetDBType();
    try {
        std::unique_ptr<CTLTableSet> set(g_ClassFactory.CreateTableSet(connection, kind));
        std::unique_ptr<CTLTable> open(set ? g_ClassFactory.CreateTable(name, set.get(), kind) : nullptr);
        // A table that cannot be opened yields RESULT_COMPLETED_WITH_ERRORS without any message.
        if (!open) {
            engine.SetProgressOperation(100);
            return RESULT_COMPLETED_WITH_ERRORS;
        }
        // The clean-history setting is passed as create, so with it off the table's existing
        // triggers are dropped.
        created = CreateTriggers(engine, settings->GetDatabaseNameShort(), open.get(),
                                 engine.GetCustomizedStructure()->GetCleanHistoryAfterUse(), settings);
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        engine.SetProgressOperation(100);
        return RESULT_COMPLETED_WITH_ERRORS;
    }
    engine.SetProgressOperation(100);
    return RESULT_COMPLETED;
}

// Takes ownership of rows and deletes every row of every page it yields; role 0 or report 0 writes
// no message, and report 0 also touches no progress.
void TableSteps::DeleteRecordsFromHistoryTable(CTesselCopy& engine, std::unique_ptr<CTLRecordset> rows,
                                               int report, int role, CTLTable* table, CTLFilterInfo* filter) {
    if (report) {
        engine.SetProgressOperationRange(0, 100);
        engine.SetProgressOperation(0);
    }
    // The first count is the progress base: with n = 4, sum reaches 100, 200, 300, 400 and
    // progress shows 25, 50, 75, 100. A count of 0 or less skips the deletion loop entirely.
    const std::int64_t n = rows->GetRecordCount();
    if (n > 0) {
        if (report && role) {
            CString text;
            text.Format(LoadCoreString(IDS_TESSEL_REMOVING_HISTORY).GetString(), SideWord(role));
            engine.WriteMessage(text);
        }
        std::int64_t sum = 0;
        std::int64_t last = 0;
        rows->MoveFirst();
        for (;;) {
            while (!rows->GetEOF()) {
                rows->DeleteRecord();
                rows->MoveNext();
                if (report) {
                    sum += 100;
                    // Progress only rises and never passes 100; when later pages bring more rows
                    // than n, sum / n goes past 100 and those steps are not shown.
                    if (sum / n > last && sum / n <= 100) {
                        last = sum / n;
                        engine.SetProgressOperation(static_cast<int>(last));
                    }
                }
            }
            // A recordset that brings its rows page by page (the servers')
            // is read to its last page: rows left would be taken for
            // changes by a later run.
            if (!table || !rows->GetNextRecordset(table, filter, 0)) break;
            // Each new page is read from its first row.
            rows->MoveFirst();
        }
    }
    // With report, progress always ends at 100, also when nothing was deleted.
    if (report) engine.SetProgressOperation(100);
}

OperationResult TableSteps::ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                            DBRoles side) {
    // A side without a history table has nothing to clear and counts as completed.
    CTLTable* history = side == ROLE_SOURCE ? engine.GetHistoryTableSrc() : engine.GetHistoryTableDst();
    if (!history) return RESULT_COMPLETED;
    const DBTypes kind =
        (side == ROLE_SOURCE ? engine.GetSourceSettings() : engine.GetDestinationSettings())->GetDBType();
    const CString name = side == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    try {
        std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
        std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
        if (!filter || !item) return RESULT_COMPLETED_WITH_ERRORS;
        CTLVariant value(name.GetString(), DATATYPE_STRING);
        // Selects every history row of the table, by its name on this side, whatever its key.
        item->Set(u"table_name", FILTER_EQUAL, &value, FILTER_AND);
        filter->Items.push_back(std::move(item));
        std::unique_ptr<CTLRecordset> rows(
            g_ClassFactory.CreateRecordset(history, kind, filter.get(), 0, 0, 0, CString()));
        // An empty selection returns RESULT_COMPLETED without a message; rows found are deleted
        // with progress, the side passed as role for the removal message.
        if (rows && rows->GetRecordCount() > 0) {
            rows->GetNextRecordset(history, filter.get(), 0);
            DeleteRecordsFromHistoryTable(engine, std::move(rows), 1, side, history, filter.get());
        }
    } catch (CTLException& e) {
        // A driver failure is written and gives RESULT_COMPLETED_WITH_ERRORS; rows deleted before
        // it stay deleted.
        engine.WriteDriverError(e);
        return RESULT_COMPLETED_WITH_ERRORS;
    }
    return RESULT_COMPLETED;
}

void TableSteps::ClearHistoryRowsOfRow(CTesselCopy& engine, CTLTableInfo* table,
                                       const std::vector<CTLFieldInfo*>& keyFields,
                                       const std::vector<CTLVariant>& keyValues) {
    // Works only on the destination's history table and writes no message or progress; it returns
    // nothing, so a failure shows only as a written driver error.
    CTLTable* history = engine.GetHistoryTableDst();
    if (!history || keyFields.empty()) return;
    const DBTypes kind = engine.GetDestinationSettings()->GetDBType();
    try {
        // The filter matches table_name to the table's destination name and pk_date_src to the
        // fragment made from keyValues, taken in the order of the table's history key fields; null
        // when the table has no such key.
        std::unique_ptr<CTLFilterInfo> filter(
            CTesselCopy::HistoryFilterForKey(table, kind, ROLE_DESTINATION, keyValues));
        if (!filter) return;
        std::unique_ptr<CTLRecordset> rows(
            g_ClassFactory.CreateRecordset(history, kind, filter.get(), 0, 0, 0, CString()));
        // No matching history row: nothing to delete.
        if (!rows || rows->GetRecordCount() == 0) return;
        rows->GetNextRecordset(history, filter.get(), 0);
        DeleteRecordsFromHistoryTable(engine, std::move(rows), 0, 0, history, filter.get());
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
    }
}
