// CTesselConvertForeignKey (see CTesselConvertForeignKey.h).
#include "CTesselConvertForeignKey.h"

#include "ConvertObjects.h"

#include <memory>

namespace {

// Builds a key of the given engine kind from the source's fields alone, so it serves any source
// engine. A factory result of another kind gives nullptr. When any step fails, the unique_ptr
// frees whatever was built so far.
CTLForeignKeyInfo* ConvertKeyTo(CTLForeignKeyInfo* source, DBTypes kind) {
    if (!source) throw tessel_convert::kNullPointer;
    std::unique_ptr<CTLForeignKeyInfo> key(tessel_convert::NewForeignKeyInfo(kind));
    if (!key || key->GetDBType() != kind) return nullptr;
    key->SetID(source->GetID());
    CString name = source->GetName();
    // Access gets underscores for blanks, so "FK Order Lines" becomes "FK_Order_Lines"; server
    // kinds keep the name as it is.
    if (kind == DB_ACCESS) name.Replace(u' ', u'_');
    key->SetName(name);
    key->SetSrcName(source->GetSrcName());
    key->SetRefTableID(source->GetRefTableID());
    key->SetActionUpdate(source->GetActionUpdate());
    key->SetActionDelete(source->GetActionDelete());
    // Each column pair is copied by field IDs only, in source order. A pair the factory cannot
    // make abandons the whole key.
    for (const auto& pair : source->Fields) {
        CTLForeignKeyFieldInfo* made =
            tessel_convert::NewForeignKeyField(kind, pair->GetFieldID(), pair->GetRefFieldID());
        if (!made) return nullptr;
        key->Fields.emplace_back(made);
    }
    return key.release();
}

} // namespace

// The same engine gives a clone. Azure SQL to MS SQL Server goes through ConvertAccessToMSSQL,
// which only fixes the target kind.
CTLForeignKeyInfo* CTesselConvertForeignKey::Convert(CTLForeignKeyInfo* key, DBTypes destination) {
    if (!key) throw tessel_convert::kNullPointer;
    switch (key->GetDBType()) {
    case DB_ACCESS:
        if (destination == DB_ACCESS) return key->Clone(0);
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(key);
        return nullptr;
    case DB_MSSQL:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(key);
        if (destination == DB_MSSQL) return key->Clone(0);
        if (destination == DB_AZURE) return ConvertMSSQLToMSSQLAzure(key);
        return nullptr;
    case DB_AZURE:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(key);
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(key);
        if (destination == DB_AZURE) return key->Clone(0);
        return nullptr;
    default:
        return nullptr;
    }
}

CTLForeignKeyInfo* CTesselConvertForeignKey::ConvertAccessToMSSQL(CTLForeignKeyInfo* key) {
    return ConvertKeyTo(key, DB_MSSQL);
}

CTLForeignKeyInfo* CTesselConvertForeignKey::ConvertMSSQLToAccess(CTLForeignKeyInfo* key) {
    return ConvertKeyTo(key, DB_ACCESS);
}

CTLForeignKeyInfo* CTesselConvertForeignKey::ConvertMSSQLToMSSQLAzure(CTLForeignKeyInfo* key) {
    return ConvertKeyTo(key, DB_AZURE);
}
