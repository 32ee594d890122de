// The system catalog: MSysObjects (tables, links, queries, the containers
// and the database's own object), MSysRelationships, MSysQueries and
// MSysComplexColumns, read through the engine's own table scans.
// Relies on: TableReader and ScanCursor (the system tables are tables),
// FileLayout (object types and flags), PropertyBlob.cpp.
// Guarantees: a catalog without its key columns or its Tables container is
// corrupt; relationships, queries and properties are read once, on demand.
#include "DatabaseImpl.h"

#include "common/NameRule.h"
#include "storage/FileLayout.h"
#include "table/ScanCursor.h"

#include <algorithm>

namespace jet {

namespace {

// Column lookup by name in a definition, -1 when absent.
int columnIndex(const TableDef& def, std::string_view name) {
    // Converts the element pointer into a position by subtracting the start of def.columns, so it
    // holds only while column() returns a pointer into that same vector.
    const Column* c = def.column(name);
    return c ? static_cast<int>(c - def.columns.data()) : -1;
}

// Reads a cell as an integer. An absent column (-1), NULL or a text value give nullopt. A Yes/No
// gives 1 or 0. A binary value is read little-endian from its first 8 bytes at most, so the bytes
// {0x01, 0x02} give 0x0201 = 513.
std::optional<std::int64_t> asInt(const std::vector<Value>& row, int i) {
    if (i < 0) return std::nullopt;
    const Value& v = row[static_cast<std::size_t>(i)];
    if (auto p = std::get_if<std::int64_t>(&v.data)) return *p;
    if (auto p = std::get_if<bool>(&v.data)) return *p ? 1 : 0;
    if (auto p = std::get_if<Bytes>(&v.data)) {
        std::int64_t r = 0;
        for (std::size_t k = 0; k < p->size() && k < 8; ++k)
            r |= static_cast<std::int64_t>((*p)[k]) << (8 * k);
        return r;
    }
    return std::nullopt;
}

// Reads a cell as text. An absent column or NULL gives nullopt. A UTF-16 string is converted with
// toUtf8, and any other value is rendered by toText.
std::optional<std::string> asString(const std::vector<Value>& row, int i) {
    if (i < 0) return std::nullopt;
    const Value& v = row[static_cast<std::size_t>(i)];
    if (v.isNull()) return std::nullopt;
    if (auto p = std::get_if<std::u16string>(&v.data)) return toUtf8(*p);
    return v.toText();
}

// Only a binary value yields bytes. An absent column, NULL or any other type gives an empty blob,
// which loadDatabaseProperties treats as no properties.
Bytes asBytes(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto p = std::get_if<Bytes>(&row[static_cast<std::size_t>(i)].data)) return *p;
    return {};
}

} // namespace

// The fallback "?" covers a value outside the four enumerators.
const char* tableKindName(TableKind k) {
    switch (k) {
    case TableKind::User:
        return "user";
    case TableKind::System:
        return "system";
    case TableKind::Linked:
        return "linked";
    case TableKind::LinkedOdbc:
        return "linked-odbc";
    }
    return "?";
}

std::string SavedQuery::kindName() const {
    // Only the bits under kQueryKindMask pick the kind. Any masked value not listed, including one
    // with extra bits inside the mask, reads as "Unknown".
    switch (flags & layout::kQueryKindMask) {
    case layout::kQuerySelect:
        return "Select";
    case layout::kQueryCrosstab:
        return "Crosstab";
    case layout::kQueryDelete:
        return "Delete";
    case layout::kQueryUpdate:
        return "Update";
    case layout::kQueryAppend:
        return "Append";
    case layout::kQueryMakeTable:
        return "MakeTable";
    case layout::kQueryDataDefinition:
        return "DataDefinition";
    case layout::kQueryPassThrough:
        return "PassThrough";
    case layout::kQueryUnion:
        return "Union";
    default:
        return "Unknown";
    }
}

// Each MSysObjects row becomes a CatalogRow, appended in scan order, and catalogById maps its Id
// to its position. Only Id, ParentId, Name and Type are required. Any other column the definition
// lacks reads as 0, an empty string or an empty blob. If two rows share an Id, catalogById keeps
// the later position, but both rows stay in the catalog.
void DatabaseImpl::loadCatalog() {
    TableReader& sys = reader(layout::kCatalogTdefPage, "MSysObjects");
    const TableDef& def = sys.def();
    const int cId = columnIndex(def, "Id"), cParent = columnIndex(def, "ParentId"),
              cName = columnIndex(def, "Name"), cType = columnIndex(def, "Type"),
              cFlags = columnIndex(def, "Flags"), cDatabase = columnIndex(def, "Database"),
              cConnect = columnIndex(def, "Connect"), cForeign = columnIndex(def, "ForeignName"),
              cProp = columnIndex(def, "LvProp");
    if (cId < 0 || cParent < 0 || cName < 0 || cType < 0)
        corrupt("the system catalog lacks its Id/ParentId/Name/Type columns");
    ScanCursor cursor(file, sys, def);
    while (cursor.next()) {
        const std::vector<Value>& row = cursor.values();
        CatalogRow c;
        // A row whose Id, ParentId or Type is NULL or not an integer gets 0 rather than being
        // skipped.
        c.id = static_cast<std::int32_t>(asInt(row, cId).value_or(0));
        c.parentId = static_cast<std::int32_t>(asInt(row, cParent).value_or(0));
        c.name = asString(row, cName).value_or("");
        c.type = static_cast<int>(asInt(row, cType).value_or(0));
        c.flags = static_cast<std::uint32_t>(asInt(row, cFlags).value_or(0));
        c.database = asString(row, cDatabase).value_or("");
        c.connect = asString(row, cConnect).value_or("");
        c.foreignName = asString(row, cForeign).value_or("");
        c.lvProp = asBytes(row, cProp);
        // catalog.size() is taken before the push, so it is the position the row is about to
        // occupy.
        catalogById[c.id] = catalog.size();
        catalog.push_back(std::move(c));
    }
    // The loop does not stop at the first match. If the root holds several objects named "Tables",
    // the last one in scan order becomes the container.
    bool found = false;
    for (const auto& c : catalog)
        if (c.parentId == layout::kRootContainerId && c.name == "Tables") {
            tablesContainerId = c.id;
            found = true;
        }
    if (!found) corrupt("the system catalog has no Tables container");
    // Only direct children of the Tables container are considered here. Queries and every other
    // object type fall through to continue, and loadQueries picks the queries out of the same
    // catalog later.
    for (const auto& c : catalog) {
        if (c.parentId != tablesContainerId) continue;
        TableInfo t;
        t.name = c.name;
        t.objectId = c.id;
        t.flags = c.flags;
        if (c.type == layout::kObjectTable) {
            t.kind = (c.flags & layout::kObjectSystemFlags) ? TableKind::System : TableKind::User;
            // The page of a local table's definition is the Id with everything outside
            // kObjectIdPageMask cleared.
            t.tdefPage = static_cast<std::uint32_t>(c.id) & layout::kObjectIdPageMask;
        } else if (c.type == layout::kObjectLinkedTable) {
            t.kind = TableKind::Linked;
            t.linkDatabase = c.database;
            t.linkTable = c.foreignName;
            t.connect = c.connect;
        } else if (c.type == layout::kObjectOdbcLink) {
            t.kind = TableKind::LinkedOdbc;
            t.linkDatabase = c.database;
            t.linkTable = c.foreignName;
            t.connect = c.connect;
        } else {
            continue;
        }
        tables.push_back(std::move(t));
    }
}

// The old tables, readers, linked definitions, relationships, queries and properties go into
// retired rather than being destroyed, so references earlier handed out into them stay usable. The
// changes counter and the cleared writers stay changed even if reading fails.
void DatabaseImpl::reloadCatalog() {
    ++changes;
    writers.clear();
    std::vector<CatalogRow> oldCatalog = std::move(catalog);
    std::map<std::int32_t, std::size_t> oldById = std::move(catalogById);
    const std::int32_t oldContainer = tablesContainerId;
    // Moving a container keeps its elements where they are.
    retired.push_back(Retired{std::move(tables), std::move(readers), std::move(linkedDefs),
                              std::move(relationships), std::move(queries), std::move(dbProperties)});
    // A moved-from container is only valid, not guaranteed empty. These clears make every cache
    // start empty before loadCatalog refills it.
    readers.clear();
    linkedDefs.clear();
    tables.clear();
    catalog.clear();
    catalogById.clear();
    forgetRelationships(); // and the integrity rules made from them
    queries.clear();
    queriesLoaded = false;
    dbProperties.clear();
    dbPropertiesLoaded = false;
    // The complex-column map is not retired, only emptied. It is rebuilt by the next
    // resolveComplexColumns call that needs it.
    complexColumns.clear();
    complexLoaded = false;
    try {
        loadCatalog();
    } catch (...) {
        // The catalog stays as it was read before; what was read on demand
        // is read again when asked for.
        Retired& before = retired.back();
        // Only the catalog-derived state is put back. Relationships, queries, properties and
        // complex columns stay empty with their flags false, so they are read again on demand.
        tables = std::move(before.tables);
        readers = std::move(before.readers);
        linkedDefs = std::move(before.linkedDefs);
        retired.pop_back();
        catalog = std::move(oldCatalog);
        catalogById = std::move(oldById);
        tablesContainerId = oldContainer;
        throw;
    }
}

// Returns before touching MSysComplexColumns when the definition has no Complex or Attachment
// column, so that table is read only when some table needs it.
void DatabaseImpl::resolveComplexColumns(TableDef& def) {
    bool any = false;
    for (const Column& c : def.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment) any = true;
    if (!any) return;
    if (!complexLoaded) {
        // The flag is set before the scan, so MSysComplexColumns is read at most once per catalog
        // load.
        complexLoaded = true;
        for (const TableInfo& t : tables) {
            // A user table that happens to carry this name is ignored. Without the system table
            // the map stays empty, and only a column's own type decides.
            if (t.name != "MSysComplexColumns" || t.kind != TableKind::System) continue;
            TableReader& r = reader(t.tdefPage, t.name);
            const TableDef& cd = r.def();
            int cId = columnIndex(cd, "ComplexID"), cType = columnIndex(cd, "ComplexTypeObjectID"),
                cFlat = columnIndex(cd, "FlatTableID");
            ScanCursor cur(file, r, cd);
            while (cur.next()) {
                const std::vector<Value>& row = cur.values();
                auto id = asInt(row, cId);
                auto typeId = asInt(row, cType);
                // Rows lacking ComplexID or ComplexTypeObjectID are dropped. A missing FlatTableID
                // is stored as 0.
                if (!id || !typeId) continue;
                std::string typeName;
                // The type name is the name of the catalog object whose Id equals
                // ComplexTypeObjectID. It is empty when no such object exists.
                auto ci = catalogById.find(static_cast<std::int32_t>(*typeId));
                if (ci != catalogById.end()) typeName = catalog[ci->second].name;
                complexColumns[static_cast<std::int32_t>(*id)] = {
                    typeName, static_cast<std::int32_t>(asInt(row, cFlat).value_or(0))};
            }
        }
    }
    for (Column& c : def.columns) {
        if (c.type() != ColumnType::Complex && c.type() != ColumnType::Attachment) continue;
        auto it = complexColumns.find(c.complexId);
        // An Attachment column always counts. A Complex column counts only when its complex id
        // maps to the type object named MSysComplexType_Attachment.
        c.isAttachment = c.type() == ColumnType::Attachment ||
                         (it != complexColumns.end() && it->second.first == "MSysComplexType_Attachment");
    }
}

// Matches a table of any kind by sameName and returns the first hit, so callers check kind
// themselves.
const TableInfo* DatabaseImpl::systemTable(std::string_view name) const {
    for (const TableInfo& t : tables)
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

const std::vector<Relationship>& DatabaseImpl::loadRelationships() {
    DatabaseImpl& d = *this;
    return d.guarded([&]() -> const std::vector<Relationship>& {
        // relationshipsLoaded is set before reading, so the scan runs once and later calls return
        // the same vector.
        if (d.relationshipsLoaded) return d.relationships;
        d.relationshipsLoaded = true;
        const TableInfo* info = systemTable("MSysRelationships");
        if (!info || info->kind != TableKind::System) return d.relationships;
        TableReader& r = d.reader(info->tdefPage, info->name);
        const TableDef& def = r.def();
        int cName = columnIndex(def, "szRelationship"), cObj = columnIndex(def, "szObject"),
            cCol = columnIndex(def, "szColumn"), cRefObj = columnIndex(def, "szReferencedObject"),
            cRefCol = columnIndex(def, "szReferencedColumn"), cBits = columnIndex(def, "grbit"),
            cIdx = columnIndex(def, "icolumn");
        ScanCursor cur(d.file, r, def);
        // cols[k] holds the still-unsorted (icolumn, column pair) entries of relationships[k].
        // Each new relationship gets its cols entry in the same step, which keeps the two in step.
        std::vector<std::vector<std::pair<std::int64_t, RelationshipColumn>>> cols;
        while (cur.next()) {
            const std::vector<Value>& row = cur.values();
            std::string name = asString(row, cName).value_or("");
            std::size_t k = 0;
            // Rows are grouped by szRelationship with a linear search. The first row of a name
            // sets the tables and flags, and later rows of that name only add columns.
            while (k < d.relationships.size() && d.relationships[k].name != name)
                ++k;
            if (k == d.relationships.size()) {
                Relationship rel;
                rel.name = name;
                rel.table = asString(row, cObj).value_or("");
                rel.referencedTable = asString(row, cRefObj).value_or("");
                rel.flags = static_cast<std::uint32_t>(asInt(row, cBits).value_or(0));
                rel.oneToOne = rel.flags & layout::kRelationOneToOne;
                // enforced is the inverse of the not-enforced bit, so a grbit of 0 gives an
                // enforced relationship with no cascades.
                rel.enforced = !(rel.flags & layout::kRelationNotEnforced);
                rel.cascadeUpdates = rel.flags & layout::kRelationCascadeUpdates;
                rel.cascadeDeletes = rel.flags & layout::kRelationCascadeDeletes;
                rel.cascadeNull = rel.flags & layout::kRelationCascadeNull;
                rel.leftJoin = rel.flags & layout::kRelationLeftJoin;
                rel.rightJoin = rel.flags & layout::kRelationRightJoin;
                d.relationships.push_back(std::move(rel));
                cols.emplace_back();
            }
            cols[k].push_back({asInt(row, cIdx).value_or(0),
                               {asString(row, cCol).value_or(""), asString(row, cRefCol).value_or("")}});
        }
        for (std::size_t k = 0; k < cols.size(); ++k) {
            // The stable sort orders the columns by icolumn, and entries with equal icolumn keep
            // scan order. For example, rows with icolumn 1 ("B") and 0 ("A") give columns A then
            // B.
            std::stable_sort(cols[k].begin(), cols[k].end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& c : cols[k])
                d.relationships[k].columns.push_back(std::move(c.second));
        }
        return d.relationships;
    });
}

const std::vector<SavedQuery>& DatabaseImpl::loadQueries() {
    DatabaseImpl& d = *this;
    return d.guarded([&]() -> const std::vector<SavedQuery>& {
        // queriesLoaded is set first, so the catalog walk and the MSysQueries scan each run at
        // most once.
        if (d.queriesLoaded) return d.queries;
        d.queriesLoaded = true;
        std::map<std::int32_t, std::size_t> byId;
        // Saved queries are the query-type children of the Tables container, in catalog order.
        // byId maps each object Id to its position for the row scan below.
        for (const auto& c : d.catalog) {
            if (c.parentId != d.tablesContainerId || c.type != layout::kObjectQuery) continue;
            SavedQuery q;
            q.name = c.name;
            q.objectId = c.id;
            q.flags = c.flags;
            byId[c.id] = d.queries.size();
            d.queries.push_back(std::move(q));
        }
        const TableInfo* info = systemTable("MSysQueries");
        // Without a system MSysQueries table, or with no queries, every query keeps an empty row
        // list.
        if (!info || info->kind != TableKind::System || d.queries.empty()) return d.queries;
        TableReader& r = d.reader(info->tdefPage, info->name);
        const TableDef& def = r.def();
        int cAttr = columnIndex(def, "Attribute"), cExpr = columnIndex(def, "Expression"),
            cFlag = columnIndex(def, "Flag"), cName1 = columnIndex(def, "Name1"),
            cName2 = columnIndex(def, "Name2"), cObj = columnIndex(def, "ObjectId"),
            cOrder = columnIndex(def, "Order"), cExtra = columnIndex(def, "LvExtra"),
            cGuid = columnIndex(def, "GUID");
        ScanCursor cur(d.file, r, def);
        while (cur.next()) {
            const std::vector<Value>& row = cur.values();
            auto obj = asInt(row, cObj);
            // A row without an ObjectId, or whose ObjectId names no known query, is dropped. The
            // rows a query keeps stay in scan order and are not sorted by Order.
            if (!obj) continue;
            auto it = byId.find(static_cast<std::int32_t>(*obj));
            if (it == byId.end()) continue;
            QueryRow q;
            q.attribute = asInt(row, cAttr);
            q.expression = asString(row, cExpr);
            q.flag = asInt(row, cFlag);
            q.name1 = asString(row, cName1);
            q.name2 = asString(row, cName2);
            // A NULL Order stays unset. A binary Order goes through asInt's little-endian read.
            if (cOrder >= 0 && !row[static_cast<std::size_t>(cOrder)].isNull()) q.order = asInt(row, cOrder);
            // The GUID is taken only when the cell holds a Guid value.
            if (cGuid >= 0)
                if (auto g = std::get_if<Guid>(&row[static_cast<std::size_t>(cGuid)].data)) q.objectGuid = *g;
            q.lvExtra = asBytes(row, cExtra);
            d.queries[it->second].rows.push_back(std::move(q));
        }
        return d.queries;
    });
}

const std::vector<Property>& DatabaseImpl::loadDatabaseProperties() {
    DatabaseImpl& d = *this;
    return d.guarded([&]() -> const std::vector<Property>& {
        if (d.dbPropertiesLoaded) return d.dbProperties;
        d.dbPropertiesLoaded = true;
        // Every catalog row named exactly MSysDb with a non-empty LvProp blob is parsed, without
        // stopping at the first. If there are several, the last one's own properties replace the
        // earlier ones.
        for (const auto& c : d.catalog)
            if (c.name == "MSysDb" && !c.lvProp.empty())
                d.dbProperties = d.parseProperties(ByteView(c.lvProp, "database property blob")).own;
        return d.dbProperties;
    });
}

} // namespace jet
