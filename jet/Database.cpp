// The open Access database: the public Database entry points, each written
// once for local tables with linked tables forwarded in one place
// (DatabaseImpl::onTable), the table readers, and the resolution of linked
// tables to their target files. The header, the catalog and property blobs
// have their own files (DatabaseHeader.cpp, Catalog.cpp, PropertyBlob.cpp).
// Row changes go through TableWriter inside the connection's transaction
// (single, group or explicit; see Database.h), with the relationships kept
// by RelationshipEnforcement.cpp inside each change's savepoint, and every open of a file that
// is open for writing in this process shares one page cache (the registry
// of open files below).
// Relies on: PageFile, TableReader, TableWriter, ScanCursor, IndexReader,
// std::filesystem for link targets. Guarantees: every public entry point
// reports failures as jet::Error naming the file; see Database.h for
// threading and memory.
#include "DatabaseImpl.h"

#include "common/NameRule.h"
#include "storage/DataPage.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace jet {

DatabaseImpl::DatabaseImpl(std::string path_, OpenOptions options_, std::unique_ptr<PageSource> source,
                           bool fromMemory_, std::shared_ptr<PageCache> shared)
    : path(std::move(path_)), options(std::move(options_)), fromMemory(fromMemory_), file(path) {
    readHeader(std::move(source), std::move(shared));
    seenGeneration = file.cache().generation();
    seenStructure = file.cache().structureGeneration();
    guarded([&] { loadCatalog(); });
}

DatabaseImpl::~DatabaseImpl() {
    if (!file.sharedCache()) return;
    writers.clear();
    try {
        if (writeMode == WriteMode::Group && resumeGroup())
            endTransaction(true);
        else if (writeMode != WriteMode::None)
            endTransaction(false);
    } catch (const Error&) {
        // The journal keeps the file whole; Database::flush() is the call that
        // reports a failed commit.
    }
    if (file.inTransaction()) file.rollback();
}

void DatabaseImpl::refreshIfStale() {
    if (!file.sharedCache()) return; // still opening
    const std::uint64_t now = file.cache().generation();
    if (now == seenGeneration) return;
    const std::uint64_t structure = file.cache().structureGeneration();
    if (structure != seenStructure) {
        // Another connection changed tables: nothing read before may stand.
        seenStructure = structure;
        seenGeneration = now;
        reloadCatalog();
        return;
    }
    for (auto& [page, r] : readers)
        r->refreshCounters();
    seenGeneration = now;
}

const TableDef& DatabaseImpl::localDef(const TableInfo& info) {
    return localReader(info).def();
}

TableReader& DatabaseImpl::localReader(const TableInfo& info) {
    auto it = readers.find(info.tdefPage);
    if (it != readers.end() && it->second->def().name == info.name) return *it->second;
    TableReader& r = it != readers.end() ? *it->second : reader(info.tdefPage, info.name);
    r.mutableDef().name = info.name;
    attachProperties(r.mutableDef(), info);
    resolveComplexColumns(r.mutableDef());
    return r;
}

// ---- Writing ----------------------------------------------------------------

void DatabaseImpl::beginTransaction(WriteMode mode) {
    if (!file.writable()) fail("the file is open for reading only", ErrorKind::InvalidArgument);
    file.begin(options.writeWait);
    try {
        // A structure change another connection committed while this one waited.
        refreshIfStale();
    } catch (...) {
        file.rollback();
        throw;
    }
    writeMode = mode;
    groupChanges = 0;
    groupStart = groupNow();
    // The writers of this connection's last transaction still describe the
    // file when nothing was committed since (begin() commits a parked
    // transaction of another connection, which counts too).
    if (writersGeneration != file.cache().generation()) writers.clear();
    writersGeneration.reset();
}

void DatabaseImpl::endTransaction(bool commit) {
    ++changes;
    const std::size_t ending = writeMode == WriteMode::Group    ? groupChanges
                               : writeMode == WriteMode::Single ? 1
                                                                : 0;
    writeMode = WriteMode::None;
    const bool reload = catalogChanged;
    catalogChanged = false;
    if (relationshipRowsWritten) {
        // A rollback may take back relationship rows read since.
        forgetRelationships();
        relationshipRowsWritten = false;
    }
    // This connection's commit counts as the next generation: read now,
    // while the transaction is its own, since another connection may
    // commit as soon as this one's commit lets go.
    const std::uint64_t committed = file.cache().generation() + 1;
    try {
        if (commit) {
            writeCounters();
            file.commit(options.writeWait);
        } else {
            writers.clear();
            file.rollback();
        }
    } catch (...) {
        writers.clear();
        file.rollback(); // when the counters could not be written; nothing once the commit ended it
        if (reload) reloadCatalog();
        throw;
    }
    if (reload) {
        // A rollback undoes a structure change the catalog read here shows.
        seenStructure = file.cache().structureGeneration();
        reloadCatalog(); // and drops the writers
    } else if (commit) {
        writersGeneration = committed;
    }
    if (commit) committedOutside += ending;
}

void DatabaseImpl::writeCounters() {
    for (auto& [page, w] : writers)
        w->writeCounters();
}

void DatabaseImpl::savepoint() {
    file.savepoint();
    for (auto& [page, w] : writers)
        w->markSavepoint();
}

void DatabaseImpl::rollbackToSavepoint() {
    file.rollbackToSavepoint();
    // A writer made since the savepoint read counters the rollback leaves as
    // they were; the others go back to theirs at the savepoint.
    for (auto& [page, w] : writers)
        w->rollbackToSavepoint();
}

bool DatabaseImpl::resumeGroup() {
    try {
        if (file.resume()) return true;
    } catch (const Error&) {
        writeMode = WriteMode::None;
        writers.clear();
        throw;
    }
    // Another connection committed this one's group.
    committedOutside += groupChanges;
    writeMode = WriteMode::None;
    writers.clear();
    return false;
}

RowLocation DatabaseImpl::change(std::string_view name,
                                 const std::function<RowLocation(const TableInfo&)>& fn) {
    // Not guarded(): the row writers keep their counters back between the
    // row changes of a transaction.
    return file.guarded([&] {
        refreshIfStale();
        ++changes;
        const TableInfo& info = table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            fail("table '" + info.name + "' is a linked table; its rows are written in its own file",
                 ErrorKind::Unsupported);
        if (!file.writable()) fail("the file is open for reading only", ErrorKind::InvalidArgument);
        if (writeMode == WriteMode::Group && resumeGroup() && groupNow() - groupStart >= groupAge)
            endTransaction(true); // old enough: committed at this next change
        if (writeMode == WriteMode::None)
            beginTransaction(groupRows > 1 ? WriteMode::Group : WriteMode::Single);
        // The relationships are read again once their own rows change, so
        // the next change keeps the ones in force then.
        const bool relationshipRows = sameName(info.name, "MSysRelationships");
        RowLocation at;
        try {
            savepoint();
            if (relationshipRows) relationshipRowsWritten = true;
            at = fn(info);
            // A parked transaction may be committed by another connection.
            if (writeMode == WriteMode::Group) writeCounters();
        } catch (...) {
            if (relationshipRows) forgetRelationships();
            try {
                rollbackToSavepoint();
            } catch (const Error&) {
                endTransaction(false);
                throw;
            }
            // A single change ends with it; a group keeps the changes before
            // this one, committed now; an explicit transaction stays open.
            if (writeMode == WriteMode::Single) endTransaction(false);
            if (writeMode == WriteMode::Group) endTransaction(true);
            throw;
        }
        if (relationshipRows) forgetRelationships();
        if (writeMode == WriteMode::Single) {
            endTransaction(true);
        } else if (writeMode == WriteMode::Group) {
            if (++groupChanges >= groupRows || (groupPages > 0 && file.changedPages() >= groupPages)) {
                endTransaction(true);
            } else {
                file.park();
            }
        }
        return at;
    });
}

TableReader& DatabaseImpl::reader(std::uint32_t tdefPage, const std::string& name) {
    auto it = readers.find(tdefPage);
    if (it != readers.end()) return *it->second;
    auto r = std::make_unique<TableReader>(file, tdefPage, name);
    TableReader& ref = *r;
    readers.emplace(tdefPage, std::move(r));
    return ref;
}

const TableInfo& DatabaseImpl::table(std::string_view name) {
    if (const TableInfo* kept = lastTable.answer(name, changes, tables)) return *kept;
    const TableInfo* found = nullptr;
    for (const TableInfo& t : tables)
        if (t.name == name) {
            found = &t;
            break;
        }
    for (std::size_t i = 0; !found && i < tables.size(); ++i)
        if (sameName(tables[i].name, name)) found = &tables[i];
    if (!found) fail("no table named '" + std::string(name) + "'", ErrorKind::NotFound);
    lastTable.keep(name, *found, changes, tables);
    return *found;
}

Database& DatabaseImpl::linkTarget(const TableInfo& info, std::string* resolved) {
    if (info.kind == TableKind::LinkedOdbc)
        fail("table '" + info.name + "' is an ODBC link (" + info.connect +
                 "); its data is not in an Access file",
             ErrorKind::Unsupported);
    if (info.kind != TableKind::Linked)
        fail("table '" + info.name + "' is not a linked table", ErrorKind::InvalidArgument);
    if (fromMemory)
        fail("linked table '" + info.name + "' cannot be followed from an in-memory database",
             ErrorKind::LinkUnreachable);
    if (options.maxLinkDepth <= 0)
        fail("linked table '" + info.name + "': links nested too deeply", ErrorKind::LinkUnreachable);
    namespace fs = std::filesystem;
    const std::string& stored = info.linkDatabase;
    std::vector<std::string> candidates;
    if (!stored.empty()) candidates.push_back(stored);
    std::size_t cut = stored.find_last_of("\\/");
    std::string base = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (!base.empty()) {
        candidates.push_back((fs::path(path).parent_path() / base).string());
        for (const std::string& dir : options.linkSearchDirs)
            candidates.push_back((fs::path(dir) / base).string());
    }
    std::string found;
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            found = c;
            break;
        }
    }
    if (found.empty()) {
        std::string where;
        for (const std::string& c : candidates)
            where += (where.empty() ? "'" : ", '") + c + "'";
        fail("linked table '" + info.name + "': target database '" + stored +
                 "' is unreachable (looked for " + (where.empty() ? std::string("nothing") : where) + ")",
             ErrorKind::LinkUnreachable);
    }
    if (resolved) *resolved = found;
    std::error_code ec;
    std::string key = fs::weakly_canonical(found, ec).string();
    if (ec) key = found;
    auto it = linkedDbs.find(key);
    if (it != linkedDbs.end()) return *it->second;
    OpenOptions o = options;
    o.maxLinkDepth = options.maxLinkDepth - 1;
    // Linked tables are read, never written through: their file is shared
    // with other readers (and may be a Jet 3 file, which is never opened for
    // writing).
    o.readOnly = true;
    auto db = Database::open(found, o);
    Database& ref = *db;
    linkedDbs.emplace(key, std::move(db));
    return ref;
}

// ---- Database ---------------------------------------------------------------

Database::Database(std::unique_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}
Database::~Database() = default;

namespace {

// The files of this process open for writing, by identity (device and
// inode, so two names of one file are one file): every connection to such a
// file shares its page cache, and through it its pager, lock and journal.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

struct OpenFiles {
    std::mutex mutex;
    std::condition_variable closed; // an entry was removed
    std::map<FileKey, std::weak_ptr<PageCache>> files;
};

OpenFiles& openFiles() {
    // Never destroyed: a cache may be closed while the process exits.
    static OpenFiles* files = new OpenFiles;
    return *files;
}

std::optional<FileKey> keyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileKey{st.st_dev, st.st_ino};
}

std::unique_ptr<Database> openAlone(const std::string& path, const OpenOptions& options,
                                    std::shared_ptr<PageCache> shared) {
    std::unique_ptr<PageSource> src;
    if (!shared) {
        try {
            src = openFileSource(path, !options.readOnly);
        } catch (const CorruptData& e) {
            throw Error(path + ": " + e.what(), e.kind());
        }
    }
    return DatabaseImpl::wrap(
        std::make_unique<DatabaseImpl>(path, options, std::move(src), false, std::move(shared)));
}

} // namespace

std::unique_ptr<Database> Database::open(const std::string& path, const OpenOptions& options) {
    const std::optional<FileKey> key = keyOf(path);
    if (!key) return openAlone(path, options, nullptr); // the open reports why
    OpenFiles& registry = openFiles();
    std::shared_ptr<PageCache> shared;
    {
        std::unique_lock<std::mutex> lock(registry.mutex);
        for (;;) {
            auto it = registry.files.find(*key);
            if (it == registry.files.end()) break;
            shared = it->second.lock();
            if (shared) break;
            // Its last connection is closing it: wait until its lock is gone.
            registry.closed.wait(lock);
        }
        if (!shared && !options.readOnly) {
            // The first connection for writing opens the file alone; the
            // registry stays locked so that no second one races it.
            std::unique_ptr<Database> db = openAlone(path, options, nullptr);
            const std::shared_ptr<PageCache>& cache = DatabaseImpl::of(*db).file.sharedCache();
            cache->setOnClose([k = *key] {
                OpenFiles& files = openFiles();
                std::lock_guard<std::mutex> guard(files.mutex);
                auto entry = files.files.find(k);
                if (entry != files.files.end() && entry->second.expired()) files.files.erase(entry);
                files.closed.notify_all();
            });
            registry.files[*key] = cache;
            return db;
        }
    }
    // Outside the registry's lock: if this open fails, dropping `shared` may
    // close the file, which takes that lock.
    return openAlone(path, options, std::move(shared));
}

std::unique_ptr<Database> Database::openMemory(std::vector<std::uint8_t> bytes, const OpenOptions& options,
                                               std::string name) {
    return std::unique_ptr<Database>(new Database(
        std::make_unique<DatabaseImpl>(std::move(name), options, memorySource(std::move(bytes)), true)));
}

Database::ReadView::ReadView(std::shared_ptr<PageCache> cache, const void* owner)
    : cache_(std::move(cache)), owner_(owner) {
    cache_->beginView(owner_);
}

Database::ReadView::ReadView(ReadView&& other) noexcept
    : cache_(std::move(other.cache_)), owner_(other.owner_) {}

Database::ReadView::~ReadView() {
    if (cache_) cache_->endView(owner_);
}

Database::ReadView Database::readView() {
    return ReadView(impl_->file.sharedCache(), &impl_->file);
}

const std::string& Database::path() const {
    return impl_->path;
}
Format Database::format() const {
    return impl_->file.format();
}
int Database::pageSize() const {
    return static_cast<int>(impl_->file.pageSize());
}
std::uint32_t Database::pageCount() const {
    return impl_->file.pageCount();
}
std::uint16_t Database::codePage() const {
    return impl_->file.codePage();
}
std::uint32_t Database::sortOrder() const {
    return impl_->sortOrder;
}
bool Database::writable() const {
    return impl_->file.writable();
}
bool Database::pagesEncoded() const {
    return impl_->file.cache().pagesEncoded();
}
std::string Database::pageEncoding() const {
    const PageCodec* codec = impl_->file.cache().codec();
    return codec ? codec->describe() : std::string();
}
// The catalog lists follow another connection's committed structure change.
const std::vector<TableInfo>& Database::tables() const {
    impl_->guarded([] {});
    return impl_->tables;
}

const TableInfo* Database::findTable(std::string_view name) const {
    DatabaseImpl& d = *impl_;
    d.guarded([] {});
    if (const TableInfo* kept = d.lastFound.answer(name, d.changes, d.tables)) return kept;
    for (const TableInfo& t : d.tables)
        if (sameName(t.name, name)) {
            d.lastFound.keep(name, t, d.changes, d.tables);
            return &t;
        }
    return nullptr;
}

std::vector<std::string> Database::userTableNames() const {
    impl_->guarded([] {});
    std::vector<std::string> out;
    for (const TableInfo& t : impl_->tables)
        if (t.kind != TableKind::System) out.push_back(t.name);
    return out;
}

const TableDef& Database::tableDef(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name, [&](const TableInfo& info) -> const TableDef& { return d.localDef(info); },
        [&](Database& target, const std::string& targetTable) -> const TableDef& {
            // The link's definition is the target's, under the link's name.
            const TableInfo& info = d.table(name);
            auto it = d.linkedDefs.find(info.name);
            if (it != d.linkedDefs.end()) return *it->second;
            auto def = std::make_unique<TableDef>(target.tableDef(targetTable));
            def->name = info.name;
            const TableDef& ref = *def;
            d.linkedDefs.emplace(info.name, std::move(def));
            return ref;
        });
}

std::uint64_t Database::rowCount(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) {
            tableDef(info.name);
            return d.reader(info.tdefPage, info.name).countRows();
        },
        [&](Database& target, const std::string& table) { return target.rowCount(table); });
}

std::unique_ptr<TableCursor> Database::openCursor(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) -> std::unique_ptr<TableCursor> {
            const TableDef& def = tableDef(info.name);
            return std::make_unique<ScanCursor>(d.file, d.reader(info.tdefPage, info.name), def);
        },
        [&](Database& target, const std::string& table) { return target.openCursor(table); });
}

std::vector<Value> Database::readRow(std::string_view name, RowLocation location) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) {
            tableDef(info.name);
            TableReader& r = d.reader(info.tdefPage, info.name);
            RowRef row = findLiveRow(d.file, info.tdefPage, location);
            std::vector<Value> values;
            r.decodeRow(row.bytes, values);
            return values;
        },
        [&](Database& target, const std::string& table) { return target.readRow(table, location); });
}

KeyLookup Database::findRows(std::string_view name, const std::vector<KeyValue>& keys, bool scanIfNoIndex) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) {
            TableReader& reader = d.lookupReader(info);
            // An index left to be built after the rows holds none of them
            // yet: never searched (DeferredIndexes.h).
            TableDef scratch;
            return lookupRows(d.file, reader, d.searchable(info.tdefPage, reader.def(), scratch), keys,
                              scanIfNoIndex, &d.indexPages);
        },
        [&](Database& target, const std::string& table) {
            return target.findRows(table, keys, scanIfNoIndex);
        });
}

std::uint64_t Database::changeCount() const {
    return impl_->changes;
}

KeyLookup Database::findRows(std::string_view name, const std::vector<KeyValue>& keys, bool scanIfNoIndex,
                             std::vector<std::vector<Value>>& values) {
    KeyLookup answer;
    findRows(name, keys, scanIfNoIndex, values, answer);
    return answer;
}

void Database::findRows(std::string_view name, const std::vector<KeyValue>& keys, bool scanIfNoIndex,
                        std::vector<std::vector<Value>>& values, KeyLookup& answer) {
    DatabaseImpl& d = *impl_;
    try {
        d.onTable(
            name,
            [&](const TableInfo& info) {
                TableReader& reader = d.lookupReader(info);
                TableDef scratch;
                lookupRows(d.file, reader, d.searchable(info.tdefPage, reader.def(), scratch), keys,
                           scanIfNoIndex, &d.indexPages, &values, answer);
            },
            [&](Database& target, const std::string& table) {
                target.findRows(table, keys, scanIfNoIndex, values, answer);
            });
    } catch (...) {
        // A table not found (or not reached) leaves no rows from before.
        values.clear();
        throw;
    }
}

std::unique_ptr<IndexCursor> Database::openIndex(std::string_view name, std::string_view index) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) -> std::unique_ptr<IndexCursor> {
            const TableDef& def = tableDef(info.name);
            for (const Index& ix : def.indexes)
                if (sameName(ix.name, index)) {
                    if (deferred::isLeft(ix, d.leftIndexes(info.tdefPage)))
                        d.fail("index '" + ix.name + "' of table '" + info.name +
                                   "' is built after the table's rows and holds none of them yet",
                               ErrorKind::Unsupported);
                    return std::make_unique<LeafWalker>(d.file, ix.rootPage, def.tdefPage);
                }
            d.fail("table '" + info.name + "' has no index named '" + std::string(index) + "'",
                   ErrorKind::NotFound);
        },
        [&](Database& target, const std::string& table) { return target.openIndex(table, index); });
}

std::string Database::linkTargetPath(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&] {
        std::string resolved;
        d.linkTarget(d.table(name), &resolved);
        return resolved;
    });
}

RowLocation Database::insertRow(std::string_view table, std::vector<Value> values, ColumnRules rules) {
    DatabaseImpl& d = *impl_;
    return d.change(table,
                    [&](const TableInfo& info) { return d.insertWithRules(info, std::move(values), rules); });
}

void Database::updateRow(std::string_view table, RowLocation at, std::vector<Value> values) {
    DatabaseImpl& d = *impl_;
    d.change(table, [&](const TableInfo& info) {
        d.updateWithRules(info, at, std::move(values));
        return at;
    });
}

void Database::deleteRow(std::string_view table, RowLocation at) {
    DatabaseImpl& d = *impl_;
    d.change(table, [&](const TableInfo& info) {
        d.deleteWithRules(info, at);
        return at;
    });
}

void Database::beginTransaction() {
    DatabaseImpl& d = *impl_;
    d.guarded([&] {
        if (d.writeMode == DatabaseImpl::WriteMode::Explicit)
            d.fail("a transaction is open on this connection already", ErrorKind::Locked);
        if (d.writeMode == DatabaseImpl::WriteMode::Group && d.resumeGroup()) d.endTransaction(true);
        d.beginTransaction(DatabaseImpl::WriteMode::Explicit);
    });
}

void Database::commit() {
    DatabaseImpl& d = *impl_;
    d.guarded([&] {
        if (d.writeMode != DatabaseImpl::WriteMode::Explicit)
            d.fail("commit without a transaction", ErrorKind::InvalidArgument);
        d.endTransaction(true);
    });
}

void Database::rollback() {
    DatabaseImpl& d = *impl_;
    d.guarded([&] {
        if (d.writeMode != DatabaseImpl::WriteMode::Explicit)
            d.fail("rollback without a transaction", ErrorKind::InvalidArgument);
        d.endTransaction(false);
    });
}

bool Database::inTransaction() const {
    return impl_->writeMode == DatabaseImpl::WriteMode::Explicit;
}

void Database::setGroupCommit(std::size_t rows, std::chrono::milliseconds age, std::size_t pages) {
    flush();
    impl_->groupRows = rows == 0 ? 1 : rows;
    impl_->groupAge = age;
    impl_->groupPages = pages;
}

namespace {
std::atomic<Database::GroupClock> groupClock{nullptr};
} // namespace

std::chrono::steady_clock::time_point DatabaseImpl::groupNow() {
    const Database::GroupClock clock = groupClock.load();
    return clock ? clock() : std::chrono::steady_clock::now();
}

Database::GroupClock Database::replaceGroupClock(GroupClock clock) {
    return groupClock.exchange(clock);
}

void Database::flush() {
    DatabaseImpl& d = *impl_;
    d.guarded([&] {
        if (d.writeMode == DatabaseImpl::WriteMode::Group && d.resumeGroup()) d.endTransaction(true);
    });
}

std::size_t Database::pendingChanges() const {
    // A group parked and then committed by another connection still counts
    // here until this connection's next change: a count too high, never one
    // too low.
    return impl_->writeMode == DatabaseImpl::WriteMode::Group ? impl_->groupChanges : 0;
}

std::uint64_t Database::committedChanges() const {
    return impl_->committedOutside;
}

const std::vector<Relationship>& Database::relationships() {
    return impl_->loadRelationships();
}

const std::vector<SavedQuery>& Database::queries() {
    return impl_->loadQueries();
}

const std::vector<Property>& Database::databaseProperties() {
    return impl_->loadDatabaseProperties();
}

} // namespace jet
