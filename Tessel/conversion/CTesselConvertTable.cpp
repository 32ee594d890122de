// CTesselConvertTable (see CTesselConvertTable.h).
#include "CTesselConvertTable.h"

#include "CTesselConvertField.h"
#include "CTesselConvertForeignKey.h"
#include "CTesselConvertIndex.h"
#include "ConvertObjects.h"

#include <memory>

namespace {

// Builds a fresh table of the destination kind and fills it in a fixed order: fields first, then
// indexes, then foreign keys. Only after all three does it prune objects that name a left-out
// field, because the pruning needs the full set of left-out IDs.
CTLTableInfo* ConvertTo(CTLTableInfo* source, DBTypes kind) {
    if (!source) throw tessel_convert::kNullPointer;
    std::unique_ptr<CTLTableInfo> table(tessel_convert::NewTableInfo(kind));
    // A factory object whose reported kind differs from the requested one is rejected; the
    // unique_ptr frees it on this return and on any throw below.
    if (!table || table->GetDBType() != kind) return nullptr;
    // Only the ID and the two names are carried over; everything else comes from the converted
    // members.
    table->SetID(source->GetID());
    table->SetName(source->GetName());
    table->SetSrcName(source->GetSrcName());

    tessel_convert::LeftOutFields leftOut;
    for (const auto& field : source->Fields) {
        std::unique_ptr<CTLFieldInfo> converted(CTesselConvertField::Convert(field.get(), kind));
        if (!converted) {
            // Stopping would block a whole database over one column; the
            // field is left out and the user told.
            leftOut[field->GetID()] = {field->GetName(), field->GetSQLType()};
            tessel_convert::ReportLeftOutField(source->GetName(), field->GetName(), field->GetSQLType());
            continue;
        }
        table->AddField(std::move(converted));
    }
    // An index or key that the converter cannot restate is dropped here without a report.
    for (const auto& index : source->Indexes) {
        std::unique_ptr<CTLIndexInfo> converted(CTesselConvertIndex::Convert(index.get(), kind));
        if (converted) table->AddIndex(std::move(converted));
    }
    for (const auto& key : source->ForeignKeys) {
        std::unique_ptr<CTLForeignKeyInfo> converted(CTesselConvertForeignKey::Convert(key.get(), kind));
        if (converted) table->AddForeignKey(std::move(converted));
    }
    // Left-out fields are keyed by the source field's ID, so one column of an index naming that ID
    // removes the whole index.
    tessel_convert::LeaveOutObjectsNaming(*table, leftOut);
    return table.release();
}

} // namespace

CTLTableInfo* CTesselConvertTable::Convert(CTLTableInfo* table, DBTypes destination) {
    if (!table) throw tessel_convert::kNullPointer;
    // Dispatch is on the source's kind. Same-kind pairs are cloned. Azure to MS SQL reuses the
    // Access-to-MS SQL function, which depends only on the destination kind.
    switch (table->GetDBType()) {
    case DB_ACCESS:
        // Access to Access is a clone whose calculated fields become plain ones, each reported; a
        // failed clone gives null.
        if (destination == DB_ACCESS) {
            std::unique_ptr<CTLTableInfo> copy(table->Clone(0));
            if (copy) tessel_convert::MakeCalculatedFieldsPlain(*copy);
            return copy.release();
        }
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(table);
        return nullptr;
    case DB_MSSQL:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(table);
        if (destination == DB_MSSQL) return table->Clone(0);
        if (destination == DB_AZURE) return ConvertMSSQLToMSSQLAzure(table);
        return nullptr;
    case DB_AZURE:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(table);
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(table);
        if (destination == DB_AZURE) return table->Clone(0);
        return nullptr;
    default:
        return nullptr;
    }
}

CTLTableInfo* CTesselConvertTable::ConvertAccessToMSSQL(CTLTableInfo* table) {
    return ConvertTo(table, DB_MSSQL);
}

CTLTableInfo* CTesselConvertTable::ConvertMSSQLToAccess(CTLTableInfo* table) {
    return ConvertTo(table, DB_ACCESS);
}

CTLTableInfo* CTesselConvertTable::ConvertMSSQLToMSSQLAzure(CTLTableInfo* table) {
    return ConvertTo(table, DB_AZURE);
}
