// The open Access database: the public Database entry points, each written
// once for local tables with linked tables forwarded in one place
// (DatabaseImpl::onTable), the table readers, and the resolution of linked
// tables to their target files. The header, the catalog and property blobs
// have their own files (DatabaseHeader.cpp, Catalog.cpp, PropertyBlob.cpp).
// Relies on: PageFile, TableReader, ScanCursor, IndexReader, std::filesystem
// for link targets. Guarantees: every public entry point reports failures as
// jet::Error naming the file; see Database.h for threading and memory.
#include "DatabaseImpl.h"

#include "common/NameRule.h"
#include "storage/DataPage.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"

#include <filesystem>

namespace jet {

DatabaseImpl::DatabaseImpl(std::string path_, OpenOptions options_, std::unique_ptr<PageSource> source,
                           bool fromMemory_)
    : path(std::move(path_)), options(std::move(options_)), fromMemory(fromMemory_), file(path) {
    readHeader(std::move(source));
    guarded([&] { loadCatalog(); });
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
    for (const TableInfo& t : tables)
        if (t.name == name) return t;
    for (const TableInfo& t : tables)
        if (sameName(t.name, name)) return t;
    fail("no table named '" + std::string(name) + "'", ErrorKind::NotFound);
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

std::unique_ptr<Database> Database::open(const std::string& path, const OpenOptions& options) {
    std::unique_ptr<PageSource> src;
    try {
        src = openFileSource(path, !options.readOnly);
    } catch (const CorruptData& e) {
        throw Error(path + ": " + e.what(), e.kind());
    }
    return std::unique_ptr<Database>(
        new Database(std::make_unique<DatabaseImpl>(path, options, std::move(src), false)));
}

std::unique_ptr<Database> Database::openMemory(std::vector<std::uint8_t> bytes, const OpenOptions& options,
                                               std::string name) {
    return std::unique_ptr<Database>(new Database(
        std::make_unique<DatabaseImpl>(std::move(name), options, memorySource(std::move(bytes)), true)));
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
bool Database::pagesEncoded() const {
    return impl_->file.cache().pagesEncoded();
}
const std::vector<TableInfo>& Database::tables() const {
    return impl_->tables;
}

const TableInfo* Database::findTable(std::string_view name) const {
    for (const TableInfo& t : impl_->tables)
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

std::vector<std::string> Database::userTableNames() const {
    std::vector<std::string> out;
    for (const TableInfo& t : impl_->tables)
        if (t.kind != TableKind::System) out.push_back(t.name);
    return out;
}

const TableDef& Database::tableDef(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) -> const TableDef& {
            bool fresh = d.readers.find(info.tdefPage) == d.readers.end();
            TableReader& r = d.reader(info.tdefPage, info.name);
            if (fresh || r.def().name != info.name) {
                r.mutableDef().name = info.name;
                d.attachProperties(r.mutableDef(), info);
                d.resolveComplexColumns(r.mutableDef());
            }
            return r.def();
        },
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
            const TableDef& def = tableDef(info.name);
            return lookupRows(d.file, d.reader(info.tdefPage, info.name), def, keys, scanIfNoIndex);
        },
        [&](Database& target, const std::string& table) {
            return target.findRows(table, keys, scanIfNoIndex);
        });
}

std::unique_ptr<IndexCursor> Database::openIndex(std::string_view name, std::string_view index) {
    DatabaseImpl& d = *impl_;
    return d.onTable(
        name,
        [&](const TableInfo& info) -> std::unique_ptr<IndexCursor> {
            const TableDef& def = tableDef(info.name);
            for (const Index& ix : def.indexes)
                if (sameName(ix.name, index))
                    return std::make_unique<LeafWalker>(d.file, ix.rootPage, def.tdefPage);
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
