// EngineEntry: the one way the core library reaches an engine kind:
// its driver's initialisation, the constructors of its model and driver
// objects, and the opening steps (the driver's own Create) of the driver
// objects. The class factory, the entry points and the structure reader go
// through the entry of a kind and never name a driver class.
//
// Relies on the driver interface and the model. Ownership: every New*
// returns a new object owned by the caller, or nullptr where the engine has
// no such class. The Open* operations run the driver's Create on an object of
// the entry's own driver and throw the driver's CTLException subclass on
// failure; given an object of another engine they throw it too (their casts
// are checked), and they never delete the object: the caller does. Entries
// are called from any thread and keep no state of their own beyond what the
// driver keeps.
//
// Engine kinds are reached through a registry: TesselFindEngine gives the
// entry of a kind, or nullptr for a kind without a driver. A driver library
// adds its entry to the registry's table of built-in entries; tests install
// entries through TesselSeams.h.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <cstdint>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLTableInfo;
class CTLQueryInfo;
class CTLFieldInfo;
class CTLIndexInfo;
class CTLForeignKeyInfo;
class CTLFilterInfo;
class CTLFilterItemInfo;
class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLField;
class CTLRecordset;
class CTLFunction;
class CTLQuery;
class CTLRecordsetQuery;

class EngineEntry {
public:
    virtual ~EngineEntry() = default;

    // The driver's initialisation with the language folder; nonzero when
    // ready. Destroy undoes it; a driver without such a step keeps the empty
    // body.
    virtual int Init(const CString& folder) = 0;
    virtual void Destroy() {}

    // Model objects, default-constructed.
    virtual CTLDatabaseConnectionInfo* NewDatabaseConnectionInfo() = 0;
    virtual CTLDatabaseInfo* NewDatabaseInfo() = 0;
    virtual CTLTableInfo* NewTableInfo() = 0;
    virtual CTLQueryInfo* NewQueryInfo() = 0;
    virtual CTLFieldInfo* NewFieldInfo() = 0;
    virtual CTLIndexInfo* NewIndexInfo() = 0;
    virtual CTLForeignKeyInfo* NewForeignKeyInfo() = 0;
    virtual CTLFilterInfo* NewFilterInfo() = 0;
    virtual CTLFilterItemInfo* NewFilterItemInfo() = 0;

    // Driver objects: constructed unopened, then opened.
    virtual CTLDatabaseConnection* NewDatabaseConnection() = 0;
    // Everything the engine needs before it connects (such as copying the
    // database name into an engine-specific setting) happens here.
    virtual void OpenDatabaseConnection(CTLDatabaseConnection& connection,
                                        CTLDatabaseConnectionInfo& settings) = 0;
    virtual CTLTableSet* NewTableSet() = 0;
    virtual void OpenTableSet(CTLTableSet& set, CTLDatabaseConnection& connection) = 0;
    virtual CTLTable* NewTable() = 0;
    virtual void OpenTable(CTLTable& table, CTLTableSet& set, const CString& name) = 0;
    // nullptr: the engine has no field class.
    virtual CTLField* NewField() = 0;
    virtual void OpenField(CTLField& field, CTLTable& table, const CString& name) = 0;
    virtual CTLRecordset* NewRecordset() = 0;
    // With a count other than 0 a paging engine opens that page (offset,
    // count, order); otherwise, and always for an engine without pages, the
    // rows the filter selects.
    virtual void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter,
                               std::int64_t offset, int count, const CString& orderBy) = 0;
    virtual CTLFunction* NewFunction() = 0;
    // The query keeps its own copy of the description.
    virtual CTLQuery* NewQuery(CTLQueryInfo& description) = 0;
    // Rows of an SQL text, for the server engines' database and schema
    // lists; nullptr for an engine without them.
    virtual CTLRecordsetQuery* NewRecordsetQuery() { return nullptr; }
    // Runs the text; may be called again on the same object.
    virtual void OpenRecordsetQuery(CTLRecordsetQuery& query, CTLDatabaseConnection& connection,
                                    const CString& sql) {}

protected:
    EngineEntry() = default;
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;
};

// The entry of an engine kind, or nullptr when the kind has no driver.
EngineEntry* TesselFindEngine(int kind);
