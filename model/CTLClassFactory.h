// CTLClassFactory: the interface through which the model creates the model
// objects of an engine while it loads a stored structure, without knowing the
// drivers.
//
// Relies only on the declarations of the nine model classes. Each operation
// returns a new default-constructed object of that engine's class, owned by
// the caller and deleted through its virtual destructor, or nullptr when the
// factory serves no such engine. Callers never own the factory itself, so its
// destructor is protected and not virtual.
#pragma once

#include "TLTypes.h"

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLTableInfo;
class CTLQueryInfo;
class CTLFieldInfo;
class CTLIndexInfo;
class CTLForeignKeyInfo;
class CTLFilterInfo;
class CTLFilterItemInfo;

class CTLClassFactory {
public:
    virtual CTLDatabaseConnectionInfo* CreateDatabaseConnectionInfo(DBTypes type) = 0;
    virtual CTLDatabaseInfo* CreateDatabaseInfo(DBTypes type) = 0;
    virtual CTLTableInfo* CreateTableInfo(DBTypes type) = 0;
    virtual CTLQueryInfo* CreateQueryInfo(DBTypes type) = 0;
    virtual CTLFieldInfo* CreateFieldInfo(DBTypes type) = 0;
    virtual CTLIndexInfo* CreateIndexInfo(DBTypes type) = 0;
    virtual CTLForeignKeyInfo* CreateForeignKeyInfo(DBTypes type) = 0;
    virtual CTLFilterInfo* CreateFilterInfo(DBTypes type) = 0;
    virtual CTLFilterItemInfo* CreateFilterItemInfo(DBTypes type) = 0;

protected:
    CTLClassFactory() = default;
    CTLClassFactory(const CTLClassFactory&) = default;
    CTLClassFactory& operator=(const CTLClassFactory&) = default;
    ~CTLClassFactory() = default;
};
