// CTesselClassFactory: turns an engine kind into objects, the model objects
// of the kind's driver and its live driver objects; g_ClassFactory is its one
// instance.
//
// Relies on the engine registry (EngineEntry.h): a kind without an
// entry gets nullptr from every operation, and so does a null connection,
// set, table or query description, or a field of an engine without a field
// class; none of these throws. Ownership: every object returned is new and
// belongs to the caller, who deletes it through its virtual destructor. A
// driver object whose opening throws is deleted first; the exception (the
// driver's CTLException subclass, or whatever else was thrown) passes on
// unchanged. The factory holds no state and may be called from any thread.
// It trusts that a connection, set or table passed in belongs to the kind
// named; the driver's opening step checks and throws if not.
#pragma once

#include "CString.h"
#include "CTLClassFactory.h"
#include "TLTypes.h"

#include <cstdint>

class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLField;
class CTLRecordset;
class CTLFunction;
class CTLQuery;
// No engine of this system has a query set; the operation that would make
// one always answers nullptr.
class QuerySet;

class CTesselClassFactory : public CTLClassFactory {
public:
    CTesselClassFactory() = default;
    ~CTesselClassFactory() = default;

    CTLDatabaseConnectionInfo* CreateDatabaseConnectionInfo(DBTypes type) override;
    CTLDatabaseInfo* CreateDatabaseInfo(DBTypes type) override;
    CTLTableInfo* CreateTableInfo(DBTypes type) override;
    CTLQueryInfo* CreateQueryInfo(DBTypes type) override;
    CTLFieldInfo* CreateFieldInfo(DBTypes type) override;
    CTLIndexInfo* CreateIndexInfo(DBTypes type) override;
    CTLForeignKeyInfo* CreateForeignKeyInfo(DBTypes type) override;
    CTLFilterInfo* CreateFilterInfo(DBTypes type) override;
    CTLFilterItemInfo* CreateFilterItemInfo(DBTypes type) override;

    // An open connection for the settings' engine (GetDBType).
    CTLDatabaseConnection* CreateDatabaseConnection(CTLDatabaseConnectionInfo* settings);
    CTLTableSet* CreateTableSet(CTLDatabaseConnection* connection, DBTypes type);
    CTLTable* CreateTable(const CString& name, CTLTableSet* set, DBTypes type);
    CTLField* CreateField(const CString& name, CTLTable* table, DBTypes type);
    // With a count other than 0 a paging engine opens that page (offset,
    // count, order); otherwise the rows the filter selects. quant is not read.
    CTLRecordset* CreateRecordset(CTLTable* table, DBTypes type, CTLFilterInfo* filter, int quant,
                                  std::int64_t offset, int count, const CString& orderBy);
    QuerySet* CreateQuerySet(CTLDatabaseConnection* connection, DBTypes type);
    // A function writer whose Text is the given text.
    static CTLFunction* CreateFunction(const CString& text, DBTypes type);
    // A view writer with its own copy of the description.
    static CTLQuery* CreateQuery(CTLQueryInfo* description, DBTypes type);
};

extern CTesselClassFactory g_ClassFactory;
