// The engine entries of kinds 8 (MS SQL Server) and 20 (Azure SQL): the
// SQL Server drivers' constructors and opening steps behind the registry's
// interface. Both kinds share the drivers' code; each entry makes its own
// engine's classes, and its opening steps take objects of either engine
// (a structure converted between the two keeps the source's classes).
//
// Relies on TesselMSSQL. Opening steps throw the driver's exception, also
// for an object of a third engine; they never delete what they are given.
#include "MSSQLEngineEntry.h"

#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLFilterInfo.h"
#include "CTLMSSQLForeignKeyInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLQueryInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "MSSQLStringTable.h"

namespace {

template <typename T, typename Base> T& Own(Base& object, const char16_t* what) {
    T* own = dynamic_cast<T*>(&object);
    if (!own) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, CString(u"(") + what + u")");
    return *own;
}

template <bool Azure> class MSSQLEntry : public EngineEntry {
    template <typename Server, typename Cloud> static auto* Make() {
        if constexpr (Azure)
            return new Cloud;
        else
            return new Server;
    }

public:
    int Init(const CString& folder) override {
        return Azure ? TLMSSQLAzureInit(folder) : TLMSSQLInit(folder);
    }
    // The two drivers share one text store; the SQL Server entry releases it.
    void Destroy() override {
        if (!Azure) TLMSSQLDestroy();
    }

    CTLDatabaseConnectionInfo* NewDatabaseConnectionInfo() override {
        return Make<CTLMSSQLDatabaseConnectionInfo, CTLMSSQLAzureDatabaseConnectionInfo>();
    }
    CTLDatabaseInfo* NewDatabaseInfo() override {
        return Make<CTLMSSQLDatabaseInfo, CTLMSSQLAzureDatabaseInfo>();
    }
    CTLTableInfo* NewTableInfo() override { return Make<CTLMSSQLTableInfo, CTLMSSQLAzureTableInfo>(); }
    CTLQueryInfo* NewQueryInfo() override { return Make<CTLMSSQLQueryInfo, CTLMSSQLAzureQueryInfo>(); }
    CTLFieldInfo* NewFieldInfo() override { return Make<CTLMSSQLFieldInfo, CTLMSSQLAzureFieldInfo>(); }
    CTLIndexInfo* NewIndexInfo() override { return Make<CTLMSSQLIndexInfo, CTLMSSQLAzureIndexInfo>(); }
    CTLForeignKeyInfo* NewForeignKeyInfo() override {
        return Make<CTLMSSQLForeignKeyInfo, CTLMSSQLAzureForeignKeyInfo>();
    }
    CTLFilterInfo* NewFilterInfo() override { return Make<CTLMSSQLFilterInfo, CTLMSSQLAzureFilterInfo>(); }
    CTLFilterItemInfo* NewFilterItemInfo() override {
        return Make<CTLMSSQLFilterItemInfo, CTLMSSQLAzureFilterItemInfo>();
    }

    CTLDatabaseConnection* NewDatabaseConnection() override {
        return Make<CTLMSSQLDatabaseConnection, CTLMSSQLAzureDatabaseConnection>();
    }
    void OpenDatabaseConnection(CTLDatabaseConnection& connection,
                                CTLDatabaseConnectionInfo& settings) override {
        Own<CTLMSSQLDatabaseConnection>(connection, u"connection").Create(&settings);
    }
    CTLTableSet* NewTableSet() override { return Make<CTLMSSQLTableSet, CTLMSSQLAzureTableSet>(); }
    void OpenTableSet(CTLTableSet& set, CTLDatabaseConnection& connection) override {
        Own<CTLMSSQLTableSet>(set, u"table set").Create(&connection);
    }
    CTLTable* NewTable() override { return Make<CTLMSSQLTable, CTLMSSQLAzureTable>(); }
    void OpenTable(CTLTable& table, CTLTableSet& set, const CString& name) override {
        Own<CTLMSSQLTable>(table, u"table").Create(&set, name);
    }
    // Azure SQL has no field class.
    CTLField* NewField() override { return Azure ? nullptr : new CTLMSSQLField; }
    void OpenField(CTLField& field, CTLTable& table, const CString& name) override {
        Own<CTLMSSQLField>(field, u"field").Create(&table, name);
    }
    CTLRecordset* NewRecordset() override { return Make<CTLMSSQLRecordset, CTLMSSQLAzureRecordset>(); }
    void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter, std::int64_t offset,
                       int count, const CString& orderBy) override {
        Own<CTLMSSQLRecordset>(recordset, u"recordset").Create(&table, filter, offset, count, orderBy);
    }
    CTLFunction* NewFunction() override { return Make<CTLMSSQLFunction, CTLMSSQLAzureFunction>(); }
    CTLQuery* NewQuery(CTLQueryInfo& description) override {
        if constexpr (Azure)
            return new CTLMSSQLAzureQuery(description);
        else
            return new CTLMSSQLQuery(description);
    }
    CTLRecordsetQuery* NewRecordsetQuery() override {
        return Make<CTLMSSQLRecordsetQuery, CTLMSSQLAzureRecordsetQuery>();
    }
    void OpenRecordsetQuery(CTLRecordsetQuery& query, CTLDatabaseConnection& connection,
                            const CString& sql) override {
        Own<CTLMSSQLRecordsetQuery>(query, u"query").Create(&connection, sql, 0);
    }
};

} // namespace

EngineEntry* MSSQLEngineEntry() {
    static MSSQLEntry<false> entry;
    return &entry;
}

EngineEntry* MSSQLAzureEngineEntry() {
    static MSSQLEntry<true> entry;
    return &entry;
}
