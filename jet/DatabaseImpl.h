// The open database behind jet::Database (internal header): the file's pages
// and header facts (PageFile), the system catalog read from MSysObjects, the
// table readers made so far, linked databases, and what is loaded on demand
// (relationships, saved queries, properties, complex columns).
// Relies on: PageFile, TableReader and the catalog types. Guarantees: every
// entry point runs inside guarded(), so decoder failures leave as jet::Error
// naming the file; loops over page and row chains are bounded by the number
// of pages in the file. Used by one thread at a time, like its Database.
#pragma once

#include "Database.h"
#include "storage/ByteView.h"
#include "storage/PageCache.h"
#include "storage/PageFile.h"
#include "table/TableReader.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jet {

struct CatalogRow {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string name;
    int type = 0;
    std::uint32_t flags = 0;
    std::string database;
    std::string connect;
    std::string foreignName;
    Bytes lvProp;
};

class DatabaseImpl {
public:
    DatabaseImpl(std::string path, OpenOptions options, std::unique_ptr<PageSource> source, bool fromMemory);

    // The engine behind a public Database (for the engine's own tests and tools).
    static DatabaseImpl& of(Database& db) { return *db.impl_; }

    [[noreturn]] void fail(const std::string& what, ErrorKind kind = ErrorKind::Corrupt) const {
        file.fail(what, kind);
    }
    template <class F> auto guarded(F&& fn) -> decltype(fn()) { return file.guarded(std::forward<F>(fn)); }

    // Runs `local(info)` for a table of this file, or `linked(target, name)`
    // with the database and table name a linked table leads to: the one place
    // where the entry points forward links.
    template <class Local, class Linked>
    decltype(auto) onTable(std::string_view name, Local&& local, Linked&& linked) {
        using Result = decltype(local(std::declval<const TableInfo&>()));
        return guarded([&]() -> Result {
            const TableInfo& info = table(name);
            if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
                return linked(linkTarget(info), info.linkTable);
            return local(info);
        });
    }

    TableReader& reader(std::uint32_t tdefPage, const std::string& name);
    // Reads a property blob (PropertyBlob.cpp): the first block's properties;
    // with byName, every block's under its name (a table's or a column's).
    std::vector<Property> parseProperties(ByteView blob,
                                          std::vector<std::pair<std::string, std::vector<Property>>>* byName);
    void loadCatalog();
    void attachProperties(TableDef& def, const TableInfo& info);
    void resolveComplexColumns(TableDef& def);
    const TableInfo& table(std::string_view name);
    // A system table by name (relationships, queries); nullptr when absent.
    const TableInfo* systemTable(std::string_view name) const;
    // Read once, on demand (Catalog.cpp).
    const std::vector<Relationship>& loadRelationships();
    const std::vector<SavedQuery>& loadQueries();
    const std::vector<Property>& loadDatabaseProperties();
    Database& linkTarget(const TableInfo& info, std::string* resolved = nullptr);

    std::string path;
    OpenOptions options;
    bool fromMemory = false;
    PageFile file;
    std::uint32_t sortOrder = 0;

    std::vector<TableInfo> tables;
    std::vector<CatalogRow> catalog;
    std::map<std::int32_t, std::size_t> catalogById;
    std::int32_t tablesContainerId = 0; // parent of tables, links and queries
    std::map<std::uint32_t, std::unique_ptr<TableReader>> readers;
    std::map<std::string, std::unique_ptr<TableDef>> linkedDefs; // by the link's name as stored
    std::map<std::string, std::unique_ptr<Database>> linkedDbs;  // by resolved path
    std::map<std::int32_t, std::pair<std::string, std::int32_t>>
        complexColumns; // ComplexID -> (type name, flat table)
    bool complexLoaded = false;
    std::vector<Relationship> relationships;
    bool relationshipsLoaded = false;
    std::vector<SavedQuery> queries;
    bool queriesLoaded = false;
    std::vector<Property> dbProperties;
    bool dbPropertiesLoaded = false;

private:
    // Header page (DatabaseHeader.cpp): signature, version, password, page
    // encoding; sets up `file`.
    void readHeader(std::unique_ptr<PageSource> source);
};

} // namespace jet
