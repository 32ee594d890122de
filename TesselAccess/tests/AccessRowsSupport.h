// AccessRowsSupport: what the recordset tests stand on - an open table of
// the driver interface made from the engine facade's catalog (standing in for
// the driver's own table), databases built by the engine with tables of our
// own making, copies of the sample files, and provider texts.
//
// Relies on the engine facade, the driver's column wrappers and the jet test
// helpers (WriteScratch.h). Header-only, for this folder's tests.
#pragma once

#include "AccessCatalog.h"
#include "CTLAccessField.h"
#include "CTLAccessTableInfo.h"
#include "MinimalDriver.h"
#include "NewDatabase.h"
#include "WriteScratch.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace accessrows {

// A value as the tests compare it: its text, "<NULL>" for NULL.
inline std::string TextOf(CTLVariant* value) {
    return value->IsNull() ? std::string("<NULL>") : CString(value->GetWideText()).ToUtf8();
}

inline std::string ProviderText(const std::string& path) {
    return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + path + "\"";
}

// The columns of one table of an open database, as the driver's table shows
// them (CTLAccessField per catalog column).
class CatalogTable : public minimaldriver::Table {
public:
    CatalogTable(jet::ado::Connection& connection, const std::string& table) {
        const jet::ado::Catalog catalog(connection);
        const jet::ado::CatalogTable* found = catalog.table(table);
        if (!found) throw std::runtime_error("no table " + table);
        const AccessTableDefinition definition = accesscatalog::ReadTableDefinition(*found);
        name = definition.Name;
        for (const AccessColumnDefinition& column : definition.Columns) {
            columns.push_back(std::make_unique<CTLAccessField>());
            columns.back()->Create(this, column);
        }
    }
    int GetFieldIndexByName(const CString& field) override {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i]->GetFieldName().CompareNoCase(field) == 0) return static_cast<int>(i);
        return -1;
    }
    int GetFieldCount() override { return static_cast<int>(columns.size()); }
    CTLField* GetField(int position) override {
        return position >= 0 && position < GetFieldCount() ? columns[static_cast<size_t>(position)].get()
                                                           : nullptr;
    }
    CString GetFieldName(int position) override {
        return position >= 0 && position < GetFieldCount()
                   ? columns[static_cast<size_t>(position)]->GetFieldName()
                   : CString();
    }
    CString GetTableName() override { return name; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return &connection; }
    CTLTableSet* GetTableSet() override { return &set; }

    CString name;
    minimaldriver::Connection connection;
    minimaldriver::TableSet set;
    std::vector<std::unique_ptr<CTLAccessField>> columns;
};

// A catalog column to build a table with.
inline jet::ado::CatalogColumn ColumnOf(const std::string& name, int type, long definedSize = 0,
                                        bool autoIncrement = false, int precision = 0, int scale = 0) {
    jet::ado::CatalogColumn column;
    column.name = name;
    column.type = type;
    column.definedSize = definedSize;
    column.autoIncrement = autoIncrement;
    column.precision = precision;
    column.numericScale = scale;
    return column;
}

// A temporary folder removed at the end, with copies of sample files and
// databases of our own making.
class Folder : public jet::testing::Scratch {
public:
    Folder() : Scratch("access-rows") {}
};

// A table of the given columns, with a primary key on the first when asked.
inline jet::FileTableSpec TableOf(const std::string& name,
                                  const std::vector<jet::ado::CatalogColumn>& columns,
                                  bool primaryKeyOnFirst) {
    jet::FileTableSpec table;
    table.name = name;
    for (const jet::ado::CatalogColumn& column : columns)
        table.columns.push_back(jet::ado::newColumn(column));
    if (primaryKeyOnFirst) {
        jet::FileIndexSpec key;
        key.name = "PrimaryKey";
        key.primary = key.unique = key.required = true;
        jet::IndexColumn first;
        first.columnNumber = 0;
        key.columns.push_back(first);
        table.indexes.push_back(key);
    }
    return table;
}

// Writes a new database holding the tables into the scratch folder.
inline std::string MakeDatabase(const Folder& folder, const std::string& fileName,
                                const std::vector<jet::FileTableSpec>& tables) {
    const std::string path = folder.path(fileName);
    const std::vector<std::uint8_t> image =
        jet::newDatabaseImage(jet::newDatabaseFormat(path), {}, 45000.0, tables);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
}

} // namespace accessrows
