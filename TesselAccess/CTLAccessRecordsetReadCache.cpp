// The Access driver's recordset (see CTLAccessRecordset.h): the read cache
// kept with a table object, and the openings of a filter's condition through
// it.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "CTLAccessRecordsetInternal.h"

using accesscatalog::RunEngineCall;

AccessReadCacheRef::AccessReadCacheRef(AccessTableReadCache* made) : Cache(made) {
    if (Cache) ++Cache->Holders;
}

AccessReadCacheRef::AccessReadCacheRef(const AccessReadCacheRef& other) : Cache(other.Cache) {
    if (Cache) ++Cache->Holders;
}

AccessReadCacheRef& AccessReadCacheRef::operator=(const AccessReadCacheRef& other) {
    if (other.Cache) ++other.Cache->Holders;
    reset();
    Cache = other.Cache;
    return *this;
}

AccessReadCacheRef::~AccessReadCacheRef() {
    reset();
}

void AccessReadCacheRef::reset() {
    if (Cache && --Cache->Holders == 0) delete Cache;
    Cache = nullptr;
}

AccessTableReadCache& CTLAccessRecordset::KeptFor(CTLAccessTable& table) {
    AccessReadCacheRef& kept = table.GetReadCache();
    // Same engine and its database still the one open: the kept SELECT
    // stands (compared without taking a reference; a closed engine fails
    // below as before).
    if (!kept || kept->Engine != Engine || !Engine->isOpenDatabase(kept->Database)) {
        const std::weak_ptr<jet::Database> database = Engine->databaseHandle();
        const CString select = SelectTextOf(&table);
        kept = AccessReadCacheRef(new AccessTableReadCache(select, select.ToUtf8()));
        kept->Engine = Engine;
        kept->Database = database;
    }
    if (!RowsObject) RowsObject = std::move(kept->Spare);
    RowsHolder();
    Stream.reset();
    return *kept.get();
}

// What every kept opening leaves, once its rows are open.
void CTLAccessRecordset::TookKept(const AccessReadCacheRef& kept) {
    if (Value.IsNull()) Value = std::move(kept->SpareValue);
    OpenedSQL.Empty();
    if (OpenedFrom != kept) OpenedFrom = kept;
    ReadBackPending = false;
    if (kept->Fields) {
        // Alive while OpenedFrom holds them.
        if (Fields != kept->Fields.get()) {
            FieldsMade.reset();
            Fields = kept->Fields.get();
        }
        RecordedValues.clear();
    } else {
        DescribeFromTable();
        kept->Fields = FieldsMade;
    }
    if (!kept->ComplexReported) {
        ReportComplexColumns();
        kept->ComplexReported = true;
    }
}

void CTLAccessRecordset::OpenKept(CTLAccessTable& table, CString condition) {
    AccessTableReadCache& kept = KeptFor(table);
    RunEngineCall([&] {
        CloseRows();
        RowsObject->openWhere(kept.Prepared, condition.ToUtf8(), *Engine);
    });
    OpenedCondition = std::move(condition);
    OpenedKeyBytes = 0;
    TookKept(table.GetReadCache());
}
