// The class factory over the engine registry (see CTesselClassFactory.h).
#include "CTesselClassFactory.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLField.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLFunction.h"
#include "CTLIndexInfo.h"
#include "CTLQuery.h"
#include "CTLQueryInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "EngineEntry.h"

#include <memory>

CTesselClassFactory g_ClassFactory;

namespace {

// Runs the opening step on a newly constructed object; when it throws, the
// object is deleted and the exception passes on as it was thrown.
template <typename T, typename OpenStep> T* Opened(T* object, OpenStep&& open) {
    // An engine without this class (NewField of an entry that answers nullptr) yields nullptr, and
    // the opening step is not run.
    if (!object) return nullptr;
    // The guard owns the object while it opens, so a throw from open deletes it before the
    // exception leaves this function. Ownership passes to the caller only after opening returns.
    std::unique_ptr<T> guard(object);
    open(*object);
    return guard.release();
}

// construct names one of EngineEntry's model constructors. A kind with no registered entry gives
// nullptr instead of an object.
template <typename T> T* NewModelObject(DBTypes type, T* (EngineEntry::*construct)()) {
    EngineEntry* entry = TesselFindEngine(type);
    return entry ? (entry->*construct)() : nullptr;
}

} // namespace

CTLDatabaseConnectionInfo* CTesselClassFactory::CreateDatabaseConnectionInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewDatabaseConnectionInfo);
}

CTLDatabaseInfo* CTesselClassFactory::CreateDatabaseInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewDatabaseInfo);
}

CTLTableInfo* CTesselClassFactory::CreateTableInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewTableInfo);
}

CTLQueryInfo* CTesselClassFactory::CreateQueryInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewQueryInfo);
}

CTLFieldInfo* CTesselClassFactory::CreateFieldInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewFieldInfo);
}

CTLIndexInfo* CTesselClassFactory::CreateIndexInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewIndexInfo);
}

CTLForeignKeyInfo* CTesselClassFactory::CreateForeignKeyInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewForeignKeyInfo);
}

CTLFilterInfo* CTesselClassFactory::CreateFilterInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewFilterInfo);
}

CTLFilterItemInfo* CTesselClassFactory::CreateFilterItemInfo(DBTypes type) {
    return NewModelObject(type, &EngineEntry::NewFilterItemInfo);
}

// There is no COM here to initialise around the connection, so every engine
// is opened alike.
CTLDatabaseConnection* CTesselClassFactory::CreateDatabaseConnection(CTLDatabaseConnectionInfo* settings) {
    // The engine kind comes from the settings themselves, so null settings cannot name an engine
    // and answer nullptr.
    if (!settings) return nullptr;
    EngineEntry* entry = TesselFindEngine(settings->GetDBType());
    if (!entry) return nullptr;
    // The settings are passed by reference into the driver's opening step, which runs any
    // engine-specific preparation before connecting.
    return Opened(entry->NewDatabaseConnection(), [&](CTLDatabaseConnection& connection) {
        entry->OpenDatabaseConnection(connection, *settings);
    });
}

CTLTableSet* CTesselClassFactory::CreateTableSet(CTLDatabaseConnection* connection, DBTypes type) {
    EngineEntry* entry = TesselFindEngine(type);
    // A missing entry and a null connection both answer nullptr, and nothing is constructed for
    // either.
    if (!entry || !connection) return nullptr;
    return Opened(entry->NewTableSet(), [&](CTLTableSet& set) { entry->OpenTableSet(set, *connection); });
}

CTLTable* CTesselClassFactory::CreateTable(const CString& name, CTLTableSet* set, DBTypes type) {
    EngineEntry* entry = TesselFindEngine(type);
    if (!entry || !set) return nullptr;
    return Opened(entry->NewTable(), [&](CTLTable& table) { entry->OpenTable(table, *set, name); });
}

CTLField* CTesselClassFactory::CreateField(const CString& name, CTLTable* table, DBTypes type) {
    EngineEntry* entry = TesselFindEngine(type);
    if (!entry || !table) return nullptr;
    return Opened(entry->NewField(), [&](CTLField& field) { entry->OpenField(field, *table, name); });
}

// quant is accepted but not read. A count of 0 asks for the filter's rows, and a nonzero count
// asks a paging engine for that page. The Access entry ignores offset, count and order altogether.
CTLRecordset* CTesselClassFactory::CreateRecordset(CTLTable* table, DBTypes type, CTLFilterInfo* filter, int,
                                                   std::int64_t offset, int count, const CString& orderBy) {
    EngineEntry* entry = TesselFindEngine(type);
    if (!entry || !table) return nullptr;
    return Opened(entry->NewRecordset(), [&](CTLRecordset& recordset) {
        entry->OpenRecordset(recordset, *table, filter, offset, count, orderBy);
    });
}

// Both arguments are ignored, and the answer is nullptr whatever the kind.
QuerySet* CTesselClassFactory::CreateQuerySet(CTLDatabaseConnection*, DBTypes) {
    return nullptr;
}

// Static, since it uses only the registry. There is no driver opening step: assigning Text is the
// whole preparation. Opened skips it when the engine's NewFunction answers nullptr.
CTLFunction* CTesselClassFactory::CreateFunction(const CString& text, DBTypes type) {
    EngineEntry* entry = TesselFindEngine(type);
    if (!entry) return nullptr;
    return Opened(entry->NewFunction(), [&](CTLFunction& function) { function.Text = text; });
}

// NewQuery constructs the query from the description in one step. With no separate opening there
// is nothing for Opened to guard, and a throwing constructor leaves no object behind.
CTLQuery* CTesselClassFactory::CreateQuery(CTLQueryInfo* description, DBTypes type) {
    EngineEntry* entry = TesselFindEngine(type);
    if (!entry || !description) return nullptr;
    return entry->NewQuery(*description);
}
