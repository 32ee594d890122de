// AccessStructure: small structures of the driver's descriptions built by
// hand in the tests - a database (with Access's forbidden name characters)
// holding tables, fields, indexes and foreign keys linked by their ids.
#pragma once

#include "CTLAccessDatabaseInfo.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableInfo.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace accesstest {

// A database with garbage symbols and tables built by the test.
class Structure {
public:
    // The database is given the characters bracket, exclamation mark, apostrophe and backtick as
    // its garbage symbols, so names built in a test can include them.
    Structure() { Database.SetGarbageSymbols(u"[]!'`"); }

    // Database takes ownership; the raw pointer returned stays valid while this Structure lives
    // and lets a test add fields, indexes and keys to the table.
    CTLAccessTableInfo* Table(const char16_t* name) {
        auto table = std::make_unique<CTLAccessTableInfo>();
        table->SetName(name);
        CTLAccessTableInfo* raw = table.get();
        Database.AddTable(std::move(table));
        return raw;
    }
    // Static because it works on any table and needs no Structure; type and length are stored as
    // given, length 0 by default.
    static CTLAccessFieldInfo* Field(CTLTableInfo* table, const char16_t* name, const char16_t* type,
                                     int length = 0) {
        auto field = std::make_unique<CTLAccessFieldInfo>();
        field->SetName(name);
        field->SetSQLType(type);
        field->SetSQLLength(length);
        CTLAccessFieldInfo* raw = field.get();
        table->AddField(std::move(field));
        return raw;
    }
    // Each index column refers to its field by the id GetID returns at this call, paired with the
    // int given for its order; the index is then owned by the table.
    static CTLAccessIndexInfo* Index(CTLTableInfo* table, const CString& name,
                                     std::initializer_list<std::pair<CTLFieldInfo*, int>> columns) {
        auto index = std::make_unique<CTLAccessIndexInfo>();
        index->SetName(name);
        for (const auto& [field, order] : columns)
            index->Fields.push_back(std::make_unique<CTLAccessIndexFieldInfo>(field->GetID(), order));
        CTLAccessIndexInfo* raw = index.get();
        table->AddIndex(std::move(index));
        return raw;
    }
    // The key names its referenced table by both name and id, read now; each pair lists the local
    // field first and the referenced field second, both by id.
    static CTLAccessForeignKeyInfo*
    Key(CTLTableInfo* table, const CString& name, CTLTableInfo* referenced,
        std::initializer_list<std::pair<CTLFieldInfo*, CTLFieldInfo*>> pairs) {
        auto key = std::make_unique<CTLAccessForeignKeyInfo>();
        key->SetName(name);
        key->SetRefTableName(referenced->GetName());
        key->SetRefTableID(referenced->GetID());
        for (const auto& [field, refField] : pairs)
            key->Fields.push_back(
                std::make_unique<CTLAccessForeignKeyFieldInfo>(field->GetID(), refField->GetID()));
        CTLAccessForeignKeyInfo* raw = key.get();
        table->AddForeignKey(std::move(key));
        return raw;
    }

    // Owns every table built through Table, and through them their fields, indexes and keys.
    CTLAccessDatabaseInfo Database;
};

} // namespace accesstest
