// Dropping indexes and relationships of existing tables (see
// StructureAlter.h and FORMAT.md, "Changing table definitions"): the
// logical indexes removed from the stored definition, a physical index no
// logical one uses any more removed with its pages, and a relationship's
// rows and catalog entry with the foreign-key indexes that keep it.
// Relies on: StructureAlterShared, StoredDefinition, PageReturn.
#include "StructureAlter.h"

#include "PageReturn.h"
#include "StoredDefinition.h"
#include "StructureAlterShared.h"
#include "common/NameRule.h"

#include <map>

namespace jet {

namespace {

bool indexOverColumns(const Index& ix, const std::vector<std::string>& names) {
    if (ix.columns.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!sameName(ix.columns[i].name, names[i])) return false;
    return true;
}

const TableInfo* localTableNamed(DatabaseImpl& d, const std::string& name) {
    for (const TableInfo& t : d.tables)
        if (sameName(t.name, name) && (t.kind == TableKind::User || t.kind == TableKind::System)) return &t;
    return nullptr;
}

// The foreign-key logical indexes that keep `rel`, by table definition page
// and logical position: the referencing table's over its columns, the
// referenced table's over the referenced columns, each naming the other.
std::map<std::uint32_t, std::set<std::size_t>> relationshipIndexes(DatabaseImpl& d, const Relationship& rel) {
    std::map<std::uint32_t, std::set<std::size_t>> out;
    if (!rel.enforced) return out; // kept by no index
    const TableInfo* from = localTableNamed(d, rel.table);
    const TableInfo* to = localTableNamed(d, rel.referencedTable);
    if (!from || !to) return out;
    std::vector<std::string> fromColumns, toColumns;
    for (const RelationshipColumn& c : rel.columns) {
        fromColumns.push_back(c.column);
        toColumns.push_back(c.referencedColumn);
    }
    const TableDef fromDef = d.localDef(*from);
    const TableDef toDef = d.localDef(*to);
    for (std::size_t i = 0; i < fromDef.indexes.size(); ++i) {
        const Index& a = fromDef.indexes[i];
        if (!a.foreignKey || a.relatedTdefPage != to->tdefPage || !indexOverColumns(a, fromColumns)) continue;
        for (std::size_t k = 0; k < toDef.indexes.size(); ++k) {
            const Index& b = toDef.indexes[k];
            if (!b.foreignKey || b.relatedTdefPage != from->tdefPage || !indexOverColumns(b, toColumns))
                continue;
            if (a.relatedIndex != b.number || b.relatedIndex != a.number) continue;
            // A relationship of a table with itself keeps both in one table.
            if (from->tdefPage == to->tdefPage && i == k) continue;
            out[from->tdefPage].insert(i);
            out[to->tdefPage].insert(k);
            return out;
        }
    }
    return out;
}

} // namespace

void removeLogicalIndexes(DatabaseImpl& d, std::uint32_t tdefPage, std::set<std::size_t> positions) {
    if (positions.empty()) return;
    RawDefinition raw = readRawDefinition(d.file, tdefPage);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        raw.removeLogical(*it);
    PageReturn back(d.file);
    for (std::size_t p = raw.physical.size(); p-- > 0;)
        if (!raw.physicalUsed(p)) {
            returnPhysicalIndex(back, raw.physical[p], tdefPage);
            raw.removePhysical(p);
        }
    writeRawDefinition(d.file, raw);
    d.readers.erase(tdefPage);
    back.apply();
}

void removeRelationship(DatabaseImpl& d, const Relationship& rel, std::uint32_t skipTdef) {
    const auto indexes = relationshipIndexes(d, rel);
    SystemRows rows(d, "MSysRelationships");
    if (rows.exists()) {
        const int cName = rows.column("szRelationship"), cObject = rows.column("szObject"),
                  cReferenced = rows.column("szReferencedObject");
        for (const SystemRows::Row& row : rows.rows([&](const std::vector<Value>& v) {
                 return rowText(v[static_cast<std::size_t>(cName)]) == rel.name &&
                        sameName(rowText(v[static_cast<std::size_t>(cObject)]), rel.table) &&
                        sameName(rowText(v[static_cast<std::size_t>(cReferenced)]), rel.referencedTable);
             }))
            rows.remove(row.at);
    }
    // Its catalog entry under the Relationships container, when it has one.
    std::optional<std::int32_t> container;
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == layout::kRootContainerId && c.name == "Relationships") container = c.id;
    if (container) {
        SystemRows objects(d, "MSysObjects");
        const int cParent = objects.column("ParentId"), cName = objects.column("Name");
        for (const SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return rowInteger(v[static_cast<std::size_t>(cParent)]) == *container &&
                        sameName(rowText(v[static_cast<std::size_t>(cName)]), rel.name);
             }))
            objects.remove(row.at);
    }
    for (const auto& [tdef, positions] : indexes)
        if (tdef != skipTdef) removeLogicalIndexes(d, tdef, positions);
}

void dropIndex(Database& db, std::string_view table, std::string_view index) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo& info = localUserTable(d, table, "its indexes are changed");
        const TableDef def = d.localDef(info);
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < def.indexes.size(); ++i)
            if (sameName(def.indexes[i].name, index)) found = i;
        if (!found)
            d.fail("table '" + info.name + "' has no index named '" + std::string(index) + "'",
                   ErrorKind::NotFound);
        const Index& ix = def.indexes[*found];
        // A relationship keeps its own foreign-key index, whose tree may be
        // the one of another index over the same columns (often the primary
        // key of the referenced table): neither may go while it stands.
        for (const Index& other : def.indexes)
            if (other.foreignKey && other.physicalIndex == ix.physicalIndex)
                d.fail("index '" + ix.name + "' of table '" + info.name +
                           "' is needed by a relationship; drop the relationship first",
                       ErrorKind::InvalidArgument);
        removeLogicalIndexes(d, info.tdefPage, {*found});
    });
}

void dropRelationship(Database& db, std::string_view relationship) {
    structureChange(db, [&](DatabaseImpl& d) {
        const std::vector<Relationship> all = d.loadRelationships();
        for (const Relationship& rel : all)
            if (sameName(rel.name, relationship)) {
                removeRelationship(d, rel, 0);
                return;
            }
        d.fail("there is no relationship named '" + std::string(relationship) + "'", ErrorKind::NotFound);
    });
}

} // namespace jet
