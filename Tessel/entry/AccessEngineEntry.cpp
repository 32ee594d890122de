// The engine entry of kind 2 (MS Access): the Access driver's constructors
// and opening steps behind the registry's interface.
//
// Relies on TesselAccess. Opening steps throw the driver's exception, also
// for an object of another engine; they never delete what they are given.
// The Access driver has no recordset of an SQL text for the server lists.
#include "AccessEngineEntry.h"

#include "AccessFilter.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLAccessDatabaseInfo.h"
#include "CTLAccessException.h"
#include "CTLAccessField.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessQuery.h"
#include "CTLAccessRecordset.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableInfo.h"
#include "CTLAccessTableSet.h"
#include "TesselAccess.h"

#include <typeinfo>

namespace {

// The exact class is checked first: a recordset is opened per row of a
// synchronisation, and comparing the type is cheaper than a cast's search.
template <typename T, typename Base> T& Own(Base& object) {
    T* own = typeid(object) == typeid(T) ? static_cast<T*>(&object) : dynamic_cast<T*>(&object);
    if (!own) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    return *own;
}

class AccessEntry : public EngineEntry {
public:
    int Init(const CString& folder) override { return TLAccessInit(folder); }
    void Destroy() override { TLAccessDestroy(); }

    CTLDatabaseConnectionInfo* NewDatabaseConnectionInfo() override {
        return new CTLAccessDatabaseConnectionInfo;
    }
    CTLDatabaseInfo* NewDatabaseInfo() override { return new CTLAccessDatabaseInfo; }
    CTLTableInfo* NewTableInfo() override { return new CTLAccessTableInfo; }
    CTLQueryInfo* NewQueryInfo() override { return new CTLAccessQueryInfo; }
    CTLFieldInfo* NewFieldInfo() override { return new CTLAccessFieldInfo; }
    CTLIndexInfo* NewIndexInfo() override { return new CTLAccessIndexInfo; }
    CTLForeignKeyInfo* NewForeignKeyInfo() override { return new CTLAccessForeignKeyInfo; }
    CTLFilterInfo* NewFilterInfo() override { return new CTLAccessFilterInfo; }
    CTLFilterItemInfo* NewFilterItemInfo() override { return new CTLAccessFilterItemInfo; }

    CTLDatabaseConnection* NewDatabaseConnection() override { return new CTLAccessDatabaseConnection; }
    void OpenDatabaseConnection(CTLDatabaseConnection& connection,
                                CTLDatabaseConnectionInfo& settings) override {
        Own<CTLAccessDatabaseConnection>(connection).Create(&settings, 1);
    }
    CTLTableSet* NewTableSet() override { return new CTLAccessTableSet; }
    void OpenTableSet(CTLTableSet& set, CTLDatabaseConnection& connection) override {
        Own<CTLAccessTableSet>(set).Create(&Own<CTLAccessDatabaseConnection>(connection));
    }
    CTLTable* NewTable() override { return new CTLAccessTable; }
    void OpenTable(CTLTable& table, CTLTableSet& set, const CString& name) override {
        Own<CTLAccessTable>(table).Create(&Own<CTLAccessTableSet>(set), name, 0);
    }
    CTLField* NewField() override { return new CTLAccessField; }
    void OpenField(CTLField& field, CTLTable& table, const CString& name) override {
        Own<CTLAccessField>(field).Create(&table, name);
    }
    CTLRecordset* NewRecordset() override { return new CTLAccessRecordset; }
    // The Access driver has no pages: every call opens the filter's rows.
    void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter, std::int64_t, int,
                       const CString&) override {
        Own<CTLAccessRecordset>(recordset).Create(&table, filter);
    }
    CTLFunction* NewFunction() override { return new CTLAccessFunction; }
    CTLQuery* NewQuery(CTLQueryInfo& description) override {
        return new CTLAccessQuery(&Own<CTLAccessQueryInfo>(description));
    }
};

} // namespace

EngineEntry* AccessEngineEntry() {
    static AccessEntry entry;
    return &entry;
}
