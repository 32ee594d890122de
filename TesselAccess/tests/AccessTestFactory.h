// AccessTestFactory: a class factory for loading stored Access structures in
// the tests, creating this driver's descriptions for kind 2 and nothing
// else (queries and filters of Access are not part of these tests); and
// readable CString values in test failures.
#pragma once

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLAccessDatabaseInfo.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableInfo.h"
#include "CTLClassFactory.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << text.ToUtf8() << '"';
}

class AccessTestFactory : public CTLClassFactory {
public:
    CTLDatabaseConnectionInfo* CreateDatabaseConnectionInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessDatabaseConnectionInfo : nullptr;
    }
    CTLDatabaseInfo* CreateDatabaseInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessDatabaseInfo : nullptr;
    }
    CTLTableInfo* CreateTableInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessTableInfo : nullptr;
    }
    CTLQueryInfo* CreateQueryInfo(DBTypes) override { return nullptr; }
    CTLFieldInfo* CreateFieldInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessFieldInfo : nullptr;
    }
    CTLIndexInfo* CreateIndexInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessIndexInfo : nullptr;
    }
    CTLForeignKeyInfo* CreateForeignKeyInfo(DBTypes type) override {
        return type == DB_ACCESS ? new CTLAccessForeignKeyInfo : nullptr;
    }
    CTLFilterInfo* CreateFilterInfo(DBTypes) override { return nullptr; }
    CTLFilterItemInfo* CreateFilterItemInfo(DBTypes) override { return nullptr; }
};
