// Dropping and renaming existing tables (see StructureAlter.h and
// FORMAT.md, "Changing table definitions"): the catalog and permission rows,
// the relationships the table takes part in, and every page it owned given
// back; or its name changed where the catalog and relationships keep it.
// Relies on: StructureAlterShared, StoredDefinition, PageReturn.
#include "StructureAlter.h"

#include "PageReturn.h"
#include "StoredDefinition.h"
#include "StructureAlterShared.h"
#include "common/NameRule.h"

namespace jet {

void dropTable(Database& db, std::string_view table) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo info = d.table(table);
        if (info.kind == TableKind::System)
            d.fail("table '" + info.name + "' is a system table; it cannot be dropped",
                   ErrorKind::Unsupported);
        const bool local = info.kind == TableKind::User;
        if (local) refuseComplexColumns(d, d.localDef(info), "the table cannot be dropped");

        const std::vector<Relationship> relationships = d.loadRelationships();
        for (const Relationship& rel : relationships)
            if (sameName(rel.table, info.name) || sameName(rel.referencedTable, info.name))
                removeRelationship(d, rel, info.tdefPage);

        SystemRows aces(d, "MSysACEs");
        if (aces.exists()) {
            const int cObject = aces.column("ObjectId");
            for (const SystemRows::Row& row : aces.rows([&](const std::vector<Value>& v) {
                     return rowInteger(v[static_cast<std::size_t>(cObject)]) == info.objectId;
                 }))
                aces.remove(row.at);
        }
        SystemRows objects(d, "MSysObjects");
        const int cId = objects.column("Id");
        for (const SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return rowInteger(v[static_cast<std::size_t>(cId)]) == info.objectId;
             }))
            objects.remove(row.at);
        if (!local) return;

        // Saved queries naming the table are left as they are, as Access
        // leaves them: they fail when run until the table is there again.
        const RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        const ByteView head(raw.head, RawDefinition::kWhat);
        PageReturn back(d.file);
        back.map(head.u32(layout::kTdefJet4.usedPages), {layout::kPageData}, info.tdefPage);
        back.map(head.u32(layout::kTdefJet4.freeSpaceMap), {layout::kPageData}, info.tdefPage);
        for (const Bytes& p : raw.physical)
            returnPhysicalIndex(back, p, info.tdefPage);
        for (const Bytes& m : raw.longValueMaps)
            returnLongValueMaps(back, m);
        for (std::uint32_t p : raw.pages)
            back.page(p);
        d.readers.erase(info.tdefPage);
        back.apply();
    });
}

void renameTable(Database& db, std::string_view table, const std::string& newName) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo info = d.table(table);
        if (info.kind == TableKind::System)
            d.fail("table '" + info.name + "' is a system table; it cannot be renamed",
                   ErrorKind::Unsupported);
        checkObjectName(d, "table", newName);
        for (const CatalogRow& c : d.catalog)
            if (c.parentId == d.tablesContainerId && c.id != info.objectId && sameName(c.name, newName))
                d.fail("the name '" + newName + "' is in use by another table or query already",
                       ErrorKind::InvalidArgument);

        SystemRows objects(d, "MSysObjects");
        const int cId = objects.column("Id"), cName = objects.column("Name");
        for (SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return rowInteger(v[static_cast<std::size_t>(cId)]) == info.objectId;
             })) {
            row.values[static_cast<std::size_t>(cName)] = Value{fromUtf8(newName)};
            objects.update(row.at, std::move(row.values));
        }
        // The property blob stays as it is: the table's own block is stored
        // without a name, and the named blocks are its columns'.
        // Relationships name their tables: the rows follow the new name, as
        // Access keeps them. Saved queries keep their text: Access does not
        // rewrite a query's SQL when a table is renamed through the engine,
        // so a query naming the old name no longer finds the table.
        SystemRows rels(d, "MSysRelationships");
        if (rels.exists()) {
            const int cObject = rels.column("szObject"), cReferenced = rels.column("szReferencedObject");
            for (SystemRows::Row& row : rels.rows([&](const std::vector<Value>& v) {
                     return sameName(rowText(v[static_cast<std::size_t>(cObject)]), info.name) ||
                            sameName(rowText(v[static_cast<std::size_t>(cReferenced)]), info.name);
                 })) {
                for (int c : {cObject, cReferenced})
                    if (sameName(rowText(row.values[static_cast<std::size_t>(c)]), info.name))
                        row.values[static_cast<std::size_t>(c)] = Value{fromUtf8(newName)};
                rels.update(row.at, std::move(row.values));
            }
        }
    });
}

} // namespace jet
