// Creating tables, indexes, queries and links in an existing database (see
// StructureCreate.h and FORMAT.md, "Structure changes"); relationships have
// their own file (RelationshipCreate.cpp), which shares the helpers of
// StructureCreateShared.h defined here.
// Relies on: StructureCommon, NewDatabase (newTableDefImage), the
// table-definition writer, TableIndexes (trees and their keys), ScanCursor
// and lookupRows (the rows already there), PropertyBlobWriter, UsageMap /
// PageAllocator, FileLayout.
#include "StructureCreate.h"

#include "PropertyBlobWriter.h"
#include "StructureCommon.h"
#include "StructureCreateShared.h"
#include "common/NameRule.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"
#include "table/TableIndexes.h"
#include "table/TableWriter.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace jet {

namespace {

// The access mask of the creator-owner principal among the Tables
// container's inherited grants (983294 in every sample): that grant goes to
// whoever creates a table, so a new table gets it as its owner's grant, not
// as a row of its own.
constexpr std::int32_t kCreatorOwnerMask = 0x000F00FE;

constexpr int kMaxTextChars = 255;
constexpr int kDefaultBinaryBytes = 255;

// The definition as the row writer sees it with only the logical index
// `name` (as a plain index): what building that index's tree, or checking
// that its keys can be kept, needs.
TableDef withOnlyIndex(const TableDef& def, std::string_view name) {
    TableDef one = def;
    one.indexes.clear();
    for (const Index& ix : def.indexes)
        if (ix.name == name) {
            Index plain = ix;
            plain.foreignKey = false;
            plain.relatedIndex = -1;
            plain.relatedTdefPage = 0;
            one.indexes.push_back(plain);
        }
    return one;
}

} // namespace

// ---- Shared with RelationshipCreate.cpp (StructureCreateShared.h) ----

[[noreturn]] void refuse(const std::string& what, ErrorKind kind) {
    throw Error(what, kind);
}

int nextIndexNumber(const TableDefImage& img) {
    int next = 0;
    for (const Index& ix : img.def.indexes)
        next = std::max(next, ix.number + 1);
    return next;
}

void addLogical(TableDefImage& img, Index ix, std::uint8_t side) {
    img.relatedSide.resize(img.def.indexes.size(), 0);
    std::size_t at = 0;
    while (at < img.def.indexes.size() && img.def.indexes[at].name < ix.name)
        ++at;
    img.def.indexes.insert(img.def.indexes.begin() + static_cast<std::ptrdiff_t>(at), std::move(ix));
    img.relatedSide.insert(img.relatedSide.begin() + static_cast<std::ptrdiff_t>(at), side);
}

std::pair<RowPointer, std::uint32_t> newIndexTree(PageFile& file, std::uint32_t tdefPage, RowPointer near) {
    const RowPointer map = newUsageMapRow(file, near);
    PageAllocator allocator(file);
    IndexPage empty;
    const std::uint32_t root = allocator.allocate(encodeIndexPage(file, tdefPage, empty));
    UsageMap::read(file, map).add(root, &allocator);
    return {map, root};
}

void buildIndexTree(DatabaseImpl& d, const TableInfo& info, std::string_view name) {
    const TableDef& def = d.localDef(info);
    const TableDef one = withOnlyIndex(def, name);
    TableIndexes indexes(d.file, one);
    const auto refused = [&](const Error& e, RowLocation row) {
        throw Error("the rows of table " + quoted(info.name) + " do not fit index " +
                        quoted(std::string(name)) + " (row " + std::to_string(row.page) + ":" +
                        std::to_string(row.row) + "): " + e.what(),
                    e.kind());
    };
    // Only the key columns are read (no long value of another column), and
    // the entries go into the tree in key order (TableIndexes::gather).
    ScanCursor rows(d.file, d.reader(info.tdefPage, info.name), def);
    std::vector<std::size_t> keyColumns;
    for (const Index& ix : one.indexes)
        for (const IndexColumn& ic : ix.columns)
            for (const Column& c : def.columns)
                if (c.columnNumber == ic.columnNumber)
                    keyColumns.push_back(static_cast<std::size_t>(c.position));
    rows.onlyColumns(keyColumns);
    while (rows.next()) {
        try {
            indexes.gather(rows.values(), rows.location());
        } catch (const Error& e) {
            refused(e, rows.location());
        }
    }
    indexes.addGathered(refused);
}

// The samples' queries, links, relationships, forms and documents are
// numbered so, in the order they were made.
std::int32_t nextObjectId(const DatabaseImpl& d, const std::string& what) {
    std::int32_t id = std::numeric_limits<std::int32_t>::min();
    for (const CatalogRow& c : d.catalog)
        if (c.id < 0) id = std::max(id, c.id);
    if (id >= -1) refuse(what + ": no object number is left", ErrorKind::Unsupported);
    return id + 1;
}

namespace {

std::string hexBits(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

const Column* columnNamed(const std::vector<Column>& columns, std::string_view name) {
    for (const Column& c : columns)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// A table or query of that name under the Tables container (they share one
// name space there).
bool objectNameTaken(const DatabaseImpl& d, std::string_view name) {
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == d.tablesContainerId && sameName(c.name, name)) return true;
    return false;
}

FileIndexSpec resolveIndex(const std::string& table, const std::vector<Column>& columns, const IndexSpec& s) {
    const std::string where = "table " + quoted(table) + ", index " + quoted(s.name) + ": ";
    if (s.columns.empty() || s.columns.size() > kMaxKeyColumns)
        refuse(where + "an index holds 1 to 10 columns");
    FileIndexSpec n;
    n.name = s.name;
    n.primary = s.primary;
    n.unique = s.unique || s.primary;
    n.required = s.required || s.primary;
    n.ignoreNulls = s.ignoreNulls;
    std::set<int> seen;
    for (const IndexSpec::Key& k : s.columns) {
        const Column* c = columnNamed(columns, k.column);
        if (!c) refuse(where + "the table has no column " + quoted(k.column));
        if (!seen.insert(c->columnNumber).second)
            refuse(where + "column " + quoted(c->name) + " is named twice");
        IndexColumn ic;
        ic.columnNumber = c->columnNumber;
        ic.name = c->name;
        ic.ascending = k.ascending;
        ic.flags = k.ascending ? layout::kIndexColumnAscending : 0;
        n.columns.push_back(ic);
    }
    return n;
}

// A logical index that is no foreign key, over physical index `physical`.
Index logicalIndex(const FileIndexSpec& n, int number, int physical) {
    Index ix;
    ix.name = n.name;
    ix.number = number;
    ix.physicalIndex = physical;
    ix.primary = n.primary;
    ix.indexType = n.primary ? layout::kIndexPrimaryKey : 0;
    ix.columns = n.columns;
    return ix;
}

// Refuses a new table whose indexes the row writer could not keep (key
// types or text orders whose codes are not known), before it is committed.
void checkIndexesKept(DatabaseImpl& d, const TableInfo& info) {
    const TableDef& def = d.localDef(info);
    for (const Index& ix : def.indexes) {
        const TableDef one = withOnlyIndex(def, ix.name);
        TableIndexes check(d.file, one);
    }
}

std::vector<Column> laidOutColumns(const TableSpec& spec) {
    std::vector<Column> columns;
    for (const ColumnSpec& nc : spec.columns) {
        Column c = nc.column;
        // A text column of no size holds 255 characters, a binary one 255 bytes.
        if (c.size == 0 && c.type() == ColumnType::Text) c.size = 2 * kMaxTextChars;
        if (c.size == 0 && c.type() == ColumnType::Binary) c.size = kDefaultBinaryBytes;
        for (const Column& other : columns)
            if (sameName(other.name, c.name))
                refuse("table " + quoted(spec.name) + ": column " + quoted(c.name) + " is given twice");
        columns.push_back(std::move(c));
    }
    layoutNewColumns(columns, spec.name);
    return columns;
}

// The principals a new table's grants go to: the Tables container's
// inherited grants, without the creator-owner's. The first of them owns the
// table (so in the samples: the creating user's grant comes first).
struct Grant {
    Bytes sid;
    std::int32_t mask = 0;
};
std::vector<Grant> inheritedGrants(DatabaseImpl& d) {
    std::vector<Grant> out;
    const TableInfo* aces = d.systemTable("MSysACEs");
    if (!aces) return out;
    const TableDef& def = d.localDef(*aces);
    const Column* object = def.column("ObjectId");
    const Column* sid = def.column("SID");
    const Column* mask = def.column("ACM");
    const Column* inheritable = def.column("FInheritable");
    if (!object || !sid || !mask || !inheritable) return out;
    ScanCursor rows(d.file, d.reader(aces->tdefPage, aces->name), def);
    while (rows.next()) {
        const std::vector<Value>& v = rows.values();
        const auto* id = std::get_if<std::int64_t>(&v[static_cast<std::size_t>(object->position)].data);
        const auto* m = std::get_if<std::int64_t>(&v[static_cast<std::size_t>(mask->position)].data);
        const auto* inh = std::get_if<bool>(&v[static_cast<std::size_t>(inheritable->position)].data);
        const auto* s = std::get_if<Bytes>(&v[static_cast<std::size_t>(sid->position)].data);
        if (!id || !m || !inh || !s || *id != d.tablesContainerId || !*inh || *m == kCreatorOwnerMask)
            continue;
        out.push_back({*s, static_cast<std::int32_t>(*m)});
    }
    return out;
}

// Gives object `id` the grants (as its own, not inheritable).
void writeGrants(DatabaseImpl& d, std::int32_t id, const std::vector<Grant>& grants) {
    const TableInfo* aces = d.systemTable("MSysACEs");
    if (!aces) return;
    const TableDef& acesDef = d.localDef(*aces);
    for (const Grant& g : grants)
        tableWriter(d, "MSysACEs")
            .insert(rowWith(acesDef, {{"ObjectId", Value{std::int64_t{id}}},
                                      {"SID", Value{g.sid}},
                                      {"ACM", Value{std::int64_t{g.mask}}},
                                      {"FInheritable", Value{false}}}));
}

void createTableIn(DatabaseImpl& d, const TableSpec& spec) {
    if (spec.name.empty()) refuse("a table needs a name");
    if (spec.name.rfind("MSys", 0) == 0 || spec.name.rfind("msys", 0) == 0)
        refuse("table " + quoted(spec.name) + ": names beginning with MSys are the system's");
    if (objectNameTaken(d, spec.name))
        refuse("a table or query named " + quoted(spec.name) + " exists already");
    const std::vector<Column> columns = laidOutColumns(spec);
    std::vector<FileIndexSpec> indexes;
    bool primary = false;
    for (const IndexSpec& s : spec.indexes) {
        for (const FileIndexSpec& other : indexes)
            if (sameName(other.name, s.name))
                refuse("table " + quoted(spec.name) + ": index " + quoted(s.name) + " is given twice");
        if (s.primary && primary) refuse("table " + quoted(spec.name) + ": a table has one primary key");
        primary = primary || s.primary;
        indexes.push_back(resolveIndex(spec.name, columns, s));
    }
    // The property blob: the table's block, then one block per column.
    std::vector<PropertyBlock> blocks{PropertyBlock{spec.name, true, spec.properties}};
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        const ColumnSpec& nc = spec.columns[i];
        if (!nc.properties.empty() &&
            (nc.defaultValue || nc.required || nc.allowZeroLength || nc.description))
            refuse("table " + quoted(spec.name) + ", column " + quoted(columns[i].name) +
                   ": give its properties either as a list or one by one");
        blocks.push_back(PropertyBlock{columns[i].name, false,
                                       nc.properties.empty()
                                           ? columnProperties(columns[i], nc.defaultValue, nc.required,
                                                              nc.allowZeroLength, nc.description)
                                           : nc.properties});
    }
    const std::vector<std::uint8_t> blob = encodePropertyBlob(blocks);

    PageFile& file = d.file;
    // The definition's length does not depend on the pages it names, so its
    // pages are taken first: their first is the table's id, which the index
    // pages carry as their owner.
    std::vector<LongValueMaps> longValueMaps;
    for (const Column& c : columns)
        if (c.type() == ColumnType::Memo || c.type() == ColumnType::OLE)
            longValueMaps.push_back({c.columnNumber, 0, 0});
    TableDefImage image = newTableDefImage(spec.name, columns, indexes, {}, {});
    image.longValueMaps = longValueMaps;
    const std::size_t pageCount = tableDefPageCount(encodeTableDef(image).size(), file.pageSize());
    std::vector<std::uint32_t> pages;
    {
        PageAllocator allocator(file);
        for (std::size_t i = 0; i < pageCount; ++i)
            pages.push_back(allocator.allocate(std::vector<std::uint8_t>(file.pageSize(), 0)));
    }
    const std::uint32_t id = pages.front();
    d.treeMade(id, std::nullopt);
    // Access keeps a new table's usage-map rows together on a page of their own.
    const RowPointer used = newUsageMapRow(file);
    const RowPointer free = newUsageMapRow(file, used);
    for (LongValueMaps& m : longValueMaps) {
        m.ownedPages = newUsageMapRow(file, used).stored();
        m.freePages = newUsageMapRow(file, used).stored();
    }
    std::vector<RowPointer> maps;
    std::vector<std::uint32_t> roots;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const auto [map, root] = newIndexTree(file, id, used);
        maps.push_back(map);
        roots.push_back(root);
    }
    image = newTableDefImage(spec.name, columns, indexes, maps, roots);
    image.usedPages = used;
    image.freePages = free;
    image.longValueMaps = longValueMaps;
    writeTableDef(file, image, pages);

    const std::vector<Grant> grants = inheritedGrants(d);
    CatalogObject object;
    object.id = static_cast<std::int32_t>(id);
    object.parentId = d.tablesContainerId;
    object.name = spec.name;
    object.type = layout::kObjectTable;
    object.created = storedDateNow();
    object.owner = grants.empty() ? defaultOwnerSid() : grants.front().sid;
    object.lvProp = blob;
    insertCatalogObject(d, object);
    writeGrants(d, object.id, grants);
    d.reloadCatalog();
    checkIndexesKept(d, d.table(spec.name));
    for (const RelationshipSpec& key : spec.keys) {
        RelationshipSpec k = key;
        if (k.table.empty()) k.table = spec.name;
        if (!sameName(k.table, spec.name))
            refuse("table " + quoted(spec.name) + ": a key made with the table is one of its own, not of " +
                   quoted(k.table));
        createRelationshipIn(d, k);
    }
}

void createIndexIn(DatabaseImpl& d, std::string_view tableName, const IndexSpec& spec) {
    const TableInfo& info = d.table(tableName);
    if (info.kind != TableKind::User)
        refuse("table " + quoted(info.name) +
               " is not a user table of this file; its indexes are not changed here");
    const TableDef def = d.localDef(info);
    if (spec.name.empty()) refuse("table " + quoted(info.name) + ": an index needs a name");
    for (const Index& ix : def.indexes) {
        if (sameName(ix.name, spec.name))
            refuse("table " + quoted(info.name) + " has an index named " + quoted(ix.name) + " already");
        if (spec.primary && ix.primary)
            refuse("table " + quoted(info.name) + " has a primary key already (" + quoted(ix.name) + ")");
    }
    const FileIndexSpec n = resolveIndex(info.name, def.columns, spec);
    TableDefImage img = storedTableDefImage(def);
    const auto [map, root] = newIndexTree(d.file, info.tdefPage, RowPointer(def.usedPagesMap));
    d.treeMade(info.tdefPage, root);
    PhysicalIndexDef p;
    p.columns = n.columns;
    p.usageMap = map;
    p.rootPage = root;
    p.flags = static_cast<std::uint8_t>((n.unique ? layout::kIndexUnique : 0) |
                                        (n.ignoreNulls ? layout::kIndexIgnoreNulls : 0) |
                                        (n.required ? layout::kIndexRequired : 0));
    img.physical.push_back(p);
    addLogical(img, logicalIndex(n, nextIndexNumber(img), static_cast<int>(img.physical.size() - 1)), 0);
    writeTableDef(d.file, img, def.definitionPages);
    d.reloadCatalog();
    buildIndexTree(d, d.table(info.name), n.name);
}

void createQueryIn(DatabaseImpl& d, const QuerySpec& query) {
    if (query.name.empty()) refuse("a query needs a name");
    if (objectNameTaken(d, query.name))
        refuse("a table or query named " + quoted(query.name) + " exists already");
    const TableInfo* queries = d.systemTable("MSysQueries");
    if (!queries) refuse("the database has no MSysQueries table", ErrorKind::Unsupported);
    const TableDef& def = d.localDef(*queries);
    for (const auto& row : query.rows)
        for (const auto& [name, value] : row)
            if (!def.column(name) || sameName(name, "ObjectId"))
                refuse("query " + quoted(query.name) + ": MSysQueries has no column " + quoted(name) +
                       " to set");
    const std::int32_t id = nextObjectId(d, "query " + quoted(query.name));
    const std::vector<Grant> grants = inheritedGrants(d);
    CatalogObject object;
    object.id = id;
    object.parentId = d.tablesContainerId;
    object.name = query.name;
    object.type = layout::kObjectQuery;
    object.flags = query.flags;
    object.created = storedDateNow();
    object.owner = grants.empty() ? defaultOwnerSid() : grants.front().sid;
    insertCatalogObject(d, object);
    for (const auto& row : query.rows) {
        std::vector<std::pair<std::string_view, Value>> values{{"ObjectId", Value{std::int64_t{id}}}};
        for (const auto& [name, value] : row)
            values.emplace_back(name, value);
        tableWriter(d, "MSysQueries").insert(rowWith(def, values));
    }
    writeGrants(d, id, grants);
}

// The catalog flags a link may carry: hidden (0x8), opened exclusively
// (0x10000), password saved in the connection text (0x20000), and the marks
// Access gives a link to an Access table (0x200000), an ODBC link
// (0x20000000) and another linked table (0x40000000). Other bits (0x40000
// is seen on some Access links, meaning unknown) are not written.
constexpr std::uint32_t kKnownLinkFlags =
    0x00000008u | 0x00010000u | 0x00020000u | 0x00200000u | 0x20000000u | 0x40000000u;

const CatalogRow* linkRow(const DatabaseImpl& d, std::string_view name) {
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == d.tablesContainerId && sameName(c.name, name) &&
            (c.type == layout::kObjectLinkedTable || c.type == layout::kObjectOdbcLink))
            return &c;
    return nullptr;
}

// Messages name the link and its kind, never its connection text (it may
// hold a password).
void createLinkedTableIn(DatabaseImpl& d, const NewLinkedTable& link) {
    if (link.name.empty()) refuse("a link needs a name");
    const std::string what = "link " + quoted(link.name);
    if (link.name.rfind("MSys", 0) == 0 || link.name.rfind("msys", 0) == 0)
        refuse(what + ": names beginning with MSys are the system's");
    if (objectNameTaken(d, link.name))
        refuse("a table or query named " + quoted(link.name) + " exists already");
    if (link.kind != TableKind::Linked && link.kind != TableKind::LinkedOdbc)
        refuse(what + ": a link is to an Access table or an ODBC source");
    if (link.foreignName.empty()) refuse(what + ": the linked table's name is missing");
    if (link.kind == TableKind::Linked && link.database.empty())
        refuse(what + ": the linked file's path is missing");
    if (link.kind == TableKind::LinkedOdbc && link.connect.empty())
        refuse(what + ": an ODBC link needs its connection text");
    if (const std::uint32_t unknown = linkFlagsUnknown(link.flags))
        refuse(what + ": its flags hold bits of unknown meaning (" + hexBits(unknown) + ")",
               ErrorKind::Unsupported);
    const TableDef& objects = d.localDef(d.table("MSysObjects"));
    for (const char* column : {"Database", "Connect", "ForeignName"})
        if (!objects.column(column))
            refuse(what + ": the catalog has no " + column + " column", ErrorKind::Unsupported);
    std::vector<PropertyBlock> blocks{PropertyBlock{link.name, true, link.properties}};
    for (const auto& [column, properties] : link.columnProperties)
        blocks.push_back(PropertyBlock{column, false, properties});
    const std::vector<Grant> grants = inheritedGrants(d);
    CatalogObject object;
    object.id = nextObjectId(d, what);
    object.parentId = d.tablesContainerId;
    object.name = link.name;
    object.type = link.kind == TableKind::Linked ? layout::kObjectLinkedTable : layout::kObjectOdbcLink;
    object.flags = link.flags;
    object.created = storedDateNow();
    object.owner = grants.empty() ? defaultOwnerSid() : grants.front().sid;
    object.lvProp = encodePropertyBlob(blocks);
    object.database = link.database;
    object.connect = link.connect;
    object.foreignName = link.foreignName;
    insertCatalogObject(d, object);
    writeGrants(d, object.id, grants);
}

// The Databases container: the parent of "MSysDb" and the documents.
std::int32_t databasesContainer(const DatabaseImpl& d) {
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == layout::kRootContainerId && c.name == "Databases") return c.id;
    refuse("the catalog has no Databases container", ErrorKind::Unsupported);
}

const CatalogRow* databaseObject(const DatabaseImpl& d, const std::string& name) {
    const std::int32_t parent = databasesContainer(d);
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == parent && sameName(c.name, name)) return &c;
    return nullptr;
}

// The object type Access gives a database's documents (as a 16-bit value).
constexpr int kObjectDocument = -32757;

void setDatabaseObjectPropertiesIn(DatabaseImpl& d, const std::string& name,
                                   const std::vector<Property>& properties) {
    if (name.empty()) refuse("a database object needs a name");
    const Bytes blob = encodePropertyBlob({PropertyBlock{"", true, properties}});
    const CatalogRow* existing = databaseObject(d, name);
    if (!existing) {
        std::int32_t id = std::numeric_limits<std::int32_t>::min();
        for (const CatalogRow& c : d.catalog)
            if (c.id < 0) id = std::max(id, c.id);
        if (id >= -1)
            refuse("document " + quoted(name) + ": no object number is left", ErrorKind::Unsupported);
        CatalogObject object;
        object.id = id + 1;
        object.parentId = databasesContainer(d);
        object.name = name;
        object.type = kObjectDocument;
        object.created = storedDateNow();
        object.owner = defaultOwnerSid();
        object.lvProp = blob;
        insertCatalogObject(d, object);
        return;
    }
    const TableInfo& info = d.table("MSysObjects");
    const TableDef& def = d.localDef(info);
    const Column* id = def.column("Id");
    const Column* lvProp = def.column("LvProp");
    if (!id || !lvProp) refuse("MSysObjects lacks its Id or LvProp column", ErrorKind::Unsupported);
    ScanCursor rows(d.file, d.reader(info.tdefPage, info.name), def);
    while (rows.next()) {
        const auto* rowId =
            std::get_if<std::int64_t>(&rows.values()[static_cast<std::size_t>(id->position)].data);
        if (!rowId || *rowId != existing->id) continue;
        std::vector<Value> values = rows.values();
        values[static_cast<std::size_t>(lvProp->position)] = blob.empty() ? Value{} : Value{blob};
        tableWriter(d, "MSysObjects").update(rows.location(), std::move(values));
        return;
    }
    d.fail("the catalog row of " + quoted(name) + " cannot be read");
}

} // namespace

std::uint32_t linkFlagsUnknown(std::uint32_t flags) {
    return flags & ~kKnownLinkFlags;
}

LinkProperties linkedTableProperties(Database& db, std::string_view link) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    const CatalogRow* row = linkRow(d, link);
    if (!row) throw Error("there is no link named " + quoted(std::string(link)), ErrorKind::NotFound);
    LinkProperties out;
    if (row->lvProp.empty()) return out;
    DatabaseImpl::PropertyBlocks blocks =
        d.parseProperties(ByteView(row->lvProp.data(), row->lvProp.size(), "property blob"));
    out.properties = std::move(blocks.own);
    out.columnProperties = std::move(blocks.columns);
    return out;
}

std::vector<Property> databaseObjectProperties(Database& db, const std::string& object) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    const CatalogRow* row = databaseObject(d, object);
    if (!row || row->lvProp.empty()) return {};
    return d.parseProperties(ByteView(row->lvProp.data(), row->lvProp.size(), "property blob")).own;
}

void setDatabaseObjectProperties(Database& db, const std::string& object,
                                 const std::vector<Property>& properties) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { setDatabaseObjectPropertiesIn(d, object, properties); });
}

void createTable(Database& db, const TableSpec& table) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    const bool own = d.writeMode != DatabaseImpl::WriteMode::Explicit;
    runStructureChange(d, [&] { createTableIn(d, table); });
    // Left only once the table is committed, in a change of its own: a
    // rolled-back table leaves nothing to build. No writer of it exists yet,
    // so no row has reached the trees left.
    if (!own) return;
    const std::optional<deferred::FileId> file = d.deferredFile();
    if (!file || !deferred::marked(*file)) return;
    d.guarded([&] {
        const TableInfo& info = d.table(table.name);
        deferred::leave(*file, info.tdefPage, {info.name, deferred::deferrable(d.localDef(info))});
    });
}

void markUnpublished(const std::string& path) {
    if (const std::optional<deferred::FileId> file = deferred::fileIdOf(path)) deferred::mark(*file);
}

void dropDeferredIndexes(const std::string& path) {
    if (const std::optional<deferred::FileId> file = deferred::fileIdOf(path)) deferred::forget(*file);
}

void forgetUnpublished(const std::string& path) {
    if (const std::optional<deferred::FileId> file = deferred::fileIdOf(path)) deferred::unmark(*file);
}

bool hasDeferredIndexes(const std::string& path) {
    const std::optional<deferred::FileId> file = deferred::fileIdOf(path);
    return file && !deferred::leftIn(*file).empty();
}

void buildDeferredIndexes(Database& db) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    const std::optional<deferred::FileId> file = deferred::fileIdOf(d.path);
    if (!file) return;
    for (const auto& entry : deferred::leftIn(*file)) {
        // Named copies, not a structured binding: the lambdas below capture
        // them, which not every compiler allows of a binding.
        const auto& tdefPage = entry.first;
        const auto& left = entry.second;
        // The table may be gone (removed by the run): nothing to build then.
        // Known by its definition page, whatever it is called now (renamed
        // since); a table made later on that page cleared the record.
        const TableInfo* info = nullptr;
        d.guarded([&] {
            for (const TableInfo& t : d.tables)
                if (t.tdefPage == tdefPage) info = &t;
        });
        if (!info) {
            deferred::built(*file, tdefPage);
            continue;
        }
        const std::string name = info->name;
        // The record is cleared inside the transaction, so that a writer
        // made after its commit keeps the built trees; put back when the
        // build fails and is rolled back.
        try {
            runStructureChange(d, [&] {
                const TableInfo& table = d.table(name);
                const TableDef& def = d.localDef(table);
                for (const std::uint32_t root : left.roots)
                    for (const Index& ix : def.indexes)
                        if (ix.rootPage == root) {
                            // Any logical index on the tree builds all of it.
                            buildIndexTree(d, table, ix.name);
                            break;
                        }
                deferred::built(*file, tdefPage);
            });
        } catch (...) {
            deferred::leave(*file, tdefPage, left);
            throw;
        }
    }
}

void createIndex(Database& db, std::string_view table, const IndexSpec& index) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { createIndexIn(d, table, index); });
}

void createLinkedTable(Database& db, const NewLinkedTable& link) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { createLinkedTableIn(d, link); });
}

void createQuery(Database& db, const QuerySpec& query) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { createQueryIn(d, query); });
}

} // namespace jet
