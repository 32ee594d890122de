// The open database behind jet::Database (internal header): the file's pages
// and header facts (PageFile), the system catalog read from MSysObjects, the
// table readers made so far, linked databases, and what is loaded on demand
// (relationships, saved queries, properties, complex columns).
// Relies on: PageFile, TableReader and the catalog types. Guarantees: every
// entry point runs inside guarded(), so decoder failures leave as jet::Error
// naming the file; loops over page and row chains are bounded by the number
// of pages in the file. Used by one thread at a time, like its Database; the
// page cache under `file` may be shared with other connections (PageCache.h).
#pragma once

#include "Database.h"
#include "DeferredIndexes.h"
#include "storage/ByteView.h"
#include "storage/PageCache.h"
#include "storage/PageFile.h"
#include "table/FoundRows.h"
#include "table/IndexLookupCache.h"
#include "table/TableReader.h"
#include "table/TableWriter.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // Reads the file from `source`, or through `shared`, the page cache of a
    // connection already open on it (source is then null).
    DatabaseImpl(std::string path, OpenOptions options, std::unique_ptr<PageSource> source, bool fromMemory,
                 std::shared_ptr<PageCache> shared = nullptr);
    // Ends this connection's transaction: an open group is committed (its
    // failure is lost here; Database::flush() reports it), any other is
    // rolled back, so a shared cache is never left with a transaction whose
    // owner is gone.
    ~DatabaseImpl();
    DatabaseImpl(const DatabaseImpl&) = delete;
    DatabaseImpl& operator=(const DatabaseImpl&) = delete;

    // The engine behind a public Database (for the engine's own tests and tools).
    static DatabaseImpl& of(Database& db) { return *db.impl_; }
    static std::unique_ptr<Database> wrap(std::unique_ptr<DatabaseImpl> impl) {
        return std::unique_ptr<Database>(new Database(std::move(impl)));
    }

    [[noreturn]] void fail(const std::string& what, ErrorKind kind = ErrorKind::Corrupt) const {
        file.fail(what, kind);
    }
    // Every entry point but the row changes (change()) first writes the
    // counters the row writers hold back, so that whatever it reads finds
    // the table definitions as the rows written so far leave them.
    template <class F> auto guarded(F&& fn) -> decltype(fn()) {
        return file.guarded([&]() -> decltype(fn()) {
            writeCounters();
            refreshIfStale();
            return fn();
        });
    }
    // After a commit (by any connection to the file), re-reads the counters
    // of the table definitions read so far; after a commit that changed the
    // structure, the whole catalog (reloadCatalog).
    void refreshIfStale();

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
    // A local table's definition with its properties and complex columns.
    const TableDef& localDef(const TableInfo& info);
    // The reader holding that definition (one search of the readers).
    TableReader& localReader(const TableInfo& info);
    // The same for Database::findRows, which asks for one table lookup
    // after lookup: the reader found last is given again while `changes`
    // stands. Readers are let go of only by structure changes and catalog
    // reloads, each of which counts in `changes` before any entry point
    // runs again (internal callers, which may run between the two, use
    // localReader).
    TableReader& lookupReader(const TableInfo& info) {
        if (lastReader.reader && lastReader.info == &info && lastReader.changes == changes)
            return *lastReader.reader;
        TableReader& r = localReader(info);
        lastReader = LastReader{&info, &r, changes};
        return r;
    }

    // Writing (see Database.h). A row change runs `fn` with the local table
    // inside a savepoint of the connection's transaction, beginning one as
    // the mode asks, and ends or parks it afterwards.
    enum class WriteMode { None, Single, Group, Explicit };
    RowLocation change(std::string_view table, const std::function<RowLocation(const TableInfo&)>& fn);
    // The writer of a local table for the open transaction. Refuses a table
    // whose relationships cannot be kept (RelationshipEnforcement.cpp).
    TableWriter& writer(const TableInfo& info);

    // Referential integrity (RelationshipEnforcement.cpp): the row changes of the write
    // API with everything the enforced relationships ask of them - orphans
    // refused, referenced rows refused or cascaded to - all inside the
    // caller's savepoint, so a refusal anywhere undoes the whole change.
    RowLocation insertWithRules(const TableInfo& info, std::vector<Value> values,
                                ColumnRules rules = ColumnRules::Checked);
    void updateWithRules(const TableInfo& info, RowLocation at, std::vector<Value> values);
    void deleteWithRules(const TableInfo& info, RowLocation at);
    // One enforced relationship between two local tables, resolved to
    // column positions.
    struct IntegrityRule {
        const Relationship* relationship = nullptr;
        std::string child, parent; // referencing and referenced table, as the catalog names them
        std::uint32_t childPage = 0, parentPage = 0;          // their definition pages (0: not in the file)
        std::vector<std::size_t> childColumns, parentColumns; // positions, in key order
        std::vector<std::string> childNames, parentNames;
        // Set when the relationship cannot be kept (a table or column it
        // names is missing, a rule this engine does not know): writes to
        // either table are refused with it.
        std::string refusal;
    };
    const std::vector<IntegrityRule>& integrityRules();
    // Drops the relationships read so far (after MSysRelationships changed).
    void forgetRelationships();
    void beginTransaction(WriteMode mode);
    void endTransaction(bool commit); // commit or roll back the open one
    // The row writers' held-back counters (TableWriter::deferCounters),
    // written into the open transaction.
    void writeCounters();
    // The transaction's savepoint, with the row writers' counters.
    void savepoint();
    void rollbackToSavepoint();
    // Takes the group back from parking; false when another connection
    // committed it meanwhile (the mode is then None).
    bool resumeGroup();
    // Reads a property blob (PropertyBlob.cpp): the block stored without a
    // name is the object's own (a table's, link's, database's or
    // document's); every named block is a column's, under its name, so a
    // column named like its table keeps its properties to itself.
    struct PropertyBlocks {
        std::vector<Property> own;
        std::vector<std::pair<std::string, std::vector<Property>>> columns;
    };
    PropertyBlocks parseProperties(ByteView blob);
    void loadCatalog();
    // Forgets everything read from the catalog and the table definitions
    // and reads the catalog again: after a structure change, or the end of a
    // transaction that held one (catalogChanged). What was read before is
    // kept (retired) until the connection closes, so a reference into it
    // that a caller or an entry point still holds stays valid, though out
    // of date. When the catalog cannot be read, it stays as it was.
    void reloadCatalog();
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
    std::vector<IntegrityRule> rules;
    bool rulesLoaded = false;
    bool relationshipRowsWritten = false; // MSysRelationships changed in the open transaction
    std::vector<SavedQuery> queries;
    bool queriesLoaded = false;
    std::vector<Property> dbProperties;
    bool dbPropertiesLoaded = false;

    // Index pages decoded by key lookups, each used again only while the
    // file still gives the same page (IndexLookupCache.h).
    IndexLookupCache indexPages;
    // The same for the lookups that keep relationships (a child's parent,
    // a parent's children), apart so that a synchronisation's lookups and
    // the checks of its writes do not push out each other's pages.
    IndexLookupCache relationshipPages;
    // The parent row each child key was last found to match, checked again
    // before it answers (FoundRows.h); emptied with the integrity rules.
    FoundRows parentRows;

    std::uint64_t seenGeneration = 0;
    std::uint64_t seenStructure = 0;
    // Counts what may change rows as this connection reads them: row
    // changes, transaction ends and catalog reloads (Database::changeCount).
    std::uint64_t changes = 0;
    // The table findTable found last, by the exact name it was asked for: a
    // lookup per row asks for the same table each time and then compares no
    // names. It stands while `changes` (which every catalog reload counts) and
    // the list's storage are as they were when it was found.
    struct FoundTable {
        std::string name;
        const TableInfo* info = nullptr; // null: nothing kept
        std::uint64_t changes = 0;
        const TableInfo* list = nullptr;
        std::size_t size = 0;

        // The table kept for `name`, or null when none is kept or it may be stale.
        const TableInfo* answer(std::string_view asked, std::uint64_t now,
                                const std::vector<TableInfo>& tables) const {
            return info && changes == now && list == tables.data() && size == tables.size() && name == asked
                       ? info
                       : nullptr;
        }
        void keep(std::string_view asked, const TableInfo& found, std::uint64_t now,
                  const std::vector<TableInfo>& tables) {
            name.assign(asked);
            info = &found;
            changes = now;
            list = tables.data();
            size = tables.size();
        }
    };
    struct LastReader {
        const TableInfo* info = nullptr;
        TableReader* reader = nullptr; // null: none kept
        std::uint64_t changes = 0;
    };
    LastReader lastReader; // see lookupReader
    FoundTable lastFound;
    FoundTable lastTable; // the same for table(name), which every entry point by name asks
    struct Retired {
        std::vector<TableInfo> tables;
        std::map<std::uint32_t, std::unique_ptr<TableReader>> readers;
        std::map<std::string, std::unique_ptr<TableDef>> linkedDefs;
        std::vector<Relationship> relationships;
        std::vector<SavedQuery> queries;
        std::vector<Property> dbProperties;
    };
    std::vector<Retired> retired;
    WriteMode writeMode = WriteMode::None;
    std::size_t groupRows = 1;
    std::chrono::milliseconds groupAge{0};
    std::size_t groupPages = 0; // 0: no bound on a group's changed pages
    std::size_t groupChanges = 0;
    // Changes outside explicit transactions committed so far
    // (Database::committedChanges).
    std::uint64_t committedOutside = 0;
    std::chrono::steady_clock::time_point groupStart;
    // Now, by the clock group ages are measured by (Database::replaceGroupClock).
    static std::chrono::steady_clock::time_point groupNow();
    // The row writers, kept from one transaction of this connection to the
    // next while no other connection commits in between (their remembered
    // page room and index pages then still describe the file): the cache's
    // generation after this connection's last commit. A rollback or a
    // structure change drops them.
    std::map<std::uint32_t, std::unique_ptr<TableWriter>> writers;
    std::optional<std::uint64_t> writersGeneration;
    // The trees (root pages) of the table at `tdefPage` left to be built
    // after its rows (DeferredIndexes.h); empty when none. The file's
    // identity is read once.
    std::vector<std::uint32_t> leftIndexes(std::uint32_t tdefPage);
    // What a search of the table at `tdefPage` may go by: `def` itself, or
    // (kept in `scratch`) `def` without the trees left, which hold none of
    // the rows yet.
    const TableDef& searchable(std::uint32_t tdefPage, const TableDef& def, TableDef& scratch);
    // A tree (`root`), or a whole table's definition (no `root`), made at
    // `tdefPage`: nothing recorded as left there before is the new one's.
    void treeMade(std::uint32_t tdefPage, std::optional<std::uint32_t> root);
    std::optional<deferred::FileId> deferredFile();
    bool fileIdRead = false;
    std::optional<deferred::FileId> fileId;
    bool catalogChanged = false; // the open transaction changed the structure

private:
    // Header page (DatabaseHeader.cpp): signature, version, password, page
    // encoding; sets up `file`.
    void readHeader(std::unique_ptr<PageSource> source, std::shared_ptr<PageCache> shared);
};

} // namespace jet
