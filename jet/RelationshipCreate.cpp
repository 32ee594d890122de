// Creating relationships in an existing database (see StructureCreate.h
// and FORMAT.md, "Structure changes in existing files"): the MSysRelationships rows and catalog
// entry of every relationship and, for an enforced one, the foreign-key
// index sides on both tables, after checking the rows already there.
// Relies on: StructureCreateShared (index trees, refusals, object numbers),
// StructureCommon, ScanCursor and lookupRows (the rows already there),
// FileLayout. Guarantees: runs inside runStructureChange's transaction;
// nothing is written before the checks that can refuse have passed.
#include "StructureCreateShared.h"

#include "common/NameRule.h"
#include "storage/FileLayout.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"
#include "table/TableWriter.h"

#include <algorithm>
#include <optional>

namespace jet {

namespace {

// A name for the referenced side's index that the table does not use:
// ".rC" as Access names the first, then further letters.
std::string referencedSideName(const TableDefImage& img) {
    for (int i = 0;; ++i) {
        std::string name = ".r";
        name += static_cast<char>('C' + i % 24);
        if (i >= 24) name += std::to_string(i / 24);
        bool taken = false;
        for (const Index& ix : img.def.indexes)
            taken = taken || sameName(ix.name, name);
        if (!taken) return name;
    }
}

// The columns of `columns` by name, in that order; nullopt when one is missing.
bool sameKeyColumns(const std::vector<IndexColumn>& index, const std::vector<const Column*>& columns) {
    if (index.size() != columns.size()) return false;
    for (std::size_t i = 0; i < index.size(); ++i)
        if (index[i].columnNumber != columns[i]->columnNumber) return false;
    return true;
}

// The grbit bits of the join a relationship names.
std::uint32_t joinBits(const RelationshipSpec& rel) {
    return (rel.leftJoin ? layout::kRelationLeftJoin : 0u) |
           (rel.rightJoin ? layout::kRelationRightJoin : 0u);
}

// A relationship as Access stores it: one MSysRelationships row per column
// pair, and its catalog entry (type 8) under the Relationships container.
// Access gives that entry no grants in Jet 4 files; neither is done here in
// either format (ACE files made by Access carry some: FORMAT.md).
void writeRelationshipRows(DatabaseImpl& d, const RelationshipSpec& rel, std::uint32_t grbit,
                           const std::string& table, const std::string& referenced,
                           const std::vector<RelationshipColumn>& columns) {
    const std::string& name = rel.name;
    const TableInfo* relationships = d.systemTable("MSysRelationships");
    if (!relationships) refuse("the file has no MSysRelationships table", ErrorKind::Corrupt);
    const TableDef& relDef = d.localDef(*relationships);
    for (std::size_t i = 0; i < columns.size(); ++i)
        tableWriter(d, "MSysRelationships")
            .insert(rowWith(relDef, {{"szRelationship", Value{fromUtf8(name)}},
                                     {"grbit", Value{std::int64_t{grbit}}},
                                     {"ccolumn", Value{static_cast<std::int64_t>(columns.size())}},
                                     {"icolumn", Value{static_cast<std::int64_t>(i)}},
                                     {"szObject", Value{fromUtf8(table)}},
                                     {"szColumn", Value{fromUtf8(columns[i].column)}},
                                     {"szReferencedObject", Value{fromUtf8(referenced)}},
                                     {"szReferencedColumn", Value{fromUtf8(columns[i].referencedColumn)}}}));
    const CatalogRow* container = nullptr;
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == layout::kRootContainerId && c.name == "Relationships") container = &c;
    if (!container) return; // a file without the container keeps its relationships in the rows alone
    CatalogObject object;
    object.id = nextObjectId(d, "relationship " + quoted(name));
    object.parentId = container->id;
    object.name = name;
    object.type = layout::kObjectRelationship;
    object.created = rel.created ? *rel.created : storedDateNow();
    insertCatalogObject(d, object);
}

// A relationship nothing enforces: its rows only. A linked side is taken
// as named (its columns live in its own file, which is never opened here);
// a local side's columns must be there, of one type when both are local.
void createUnenforcedRelationshipIn(DatabaseImpl& d, RelationshipSpec rel) {
    const TableInfo& tInfo = d.table(rel.table);
    const TableInfo& rInfo = d.table(rel.referencedTable);
    for (const TableInfo* info : {&tInfo, &rInfo})
        if (info->kind == TableKind::System)
            refuse("table " + quoted(info->name) +
                   " is a system table; relationships are made between this file's tables and links");
    if (rel.name.empty()) rel.name = rInfo.name + tInfo.name;
    const std::string where = "relationship " + quoted(rel.name) + ": ";
    if (rel.columns.empty() || rel.columns.size() > kMaxKeyColumns)
        refuse(where + "a relationship pairs 1 to 10 columns");
    if (rel.cascadeUpdates || rel.cascadeDeletes || rel.cascadeNull)
        refuse(where + "cascading updates and deletes need enforced integrity");
    for (const Relationship& r : d.loadRelationships())
        if (sameName(r.name, rel.name))
            refuse("a relationship named " + quoted(rel.name) + " exists already");
    std::optional<TableDef> tDef, rDef;
    if (tInfo.kind == TableKind::User) tDef = d.localDef(tInfo);
    if (rInfo.kind == TableKind::User) rDef = d.localDef(rInfo);
    std::vector<const Column*> tCols, rCols;
    std::vector<RelationshipColumn> stored;
    for (const RelationshipColumn& pair : rel.columns) {
        if (pair.column.empty() || pair.referencedColumn.empty())
            refuse(where + "a column pair names no column");
        const Column* tc = tDef ? tDef->column(pair.column) : nullptr;
        const Column* rc = rDef ? rDef->column(pair.referencedColumn) : nullptr;
        if (tDef && !tc)
            refuse(where + "table " + quoted(tInfo.name) + " has no column " + quoted(pair.column));
        if (rDef && !rc)
            refuse(where + "table " + quoted(rInfo.name) + " has no column " + quoted(pair.referencedColumn));
        if (tc && rc &&
            (tc->typeCode != rc->typeCode || (tc->type() == ColumnType::Decimal &&
                                              (tc->precision != rc->precision || tc->scale != rc->scale))))
            refuse(where + "columns " + quoted(tc->name) + " and " + quoted(rc->name) +
                   " are of different types");
        tCols.push_back(tc);
        rCols.push_back(rc);
        stored.push_back({tc ? tc->name : pair.column, rc ? rc->name : pair.referencedColumn});
    }
    // One to one when each side has a unique index over exactly its columns
    // (only known of local tables).
    const auto uniqueOver = [](const std::optional<TableDef>& def, const std::vector<const Column*>& cols) {
        if (!def) return false;
        for (const Index& ix : def->indexes) {
            if (!ix.unique || ix.columns.size() != cols.size()) continue;
            bool all = true;
            for (const IndexColumn& ic : ix.columns)
                all = all && std::any_of(cols.begin(), cols.end(),
                                         [&](const Column* c) { return c->columnNumber == ic.columnNumber; });
            if (all) return true;
        }
        return false;
    };
    std::uint32_t grbit = layout::kRelationNotEnforced | joinBits(rel);
    if (uniqueOver(tDef, tCols) && uniqueOver(rDef, rCols)) grbit |= layout::kRelationOneToOne;
    writeRelationshipRows(d, rel, grbit, tInfo.name, rInfo.name, stored);
    d.reloadCatalog(); // the next object of a change numbers after this one
}

} // namespace

void createRelationshipIn(DatabaseImpl& d, const RelationshipSpec& given) {
    if (!given.enforced) {
        createUnenforcedRelationshipIn(d, given);
        return;
    }
    RelationshipSpec rel = given;
    const TableInfo& tInfo = d.table(rel.table);
    const TableInfo& rInfo = d.table(rel.referencedTable);
    for (const TableInfo* info : {&tInfo, &rInfo})
        if (info->kind != TableKind::User)
            refuse("table " + quoted(info->name) +
                   " is not a user table of this file; relationships are made between this file's tables");
    if (rel.name.empty()) rel.name = rInfo.name + tInfo.name;
    const std::string where = "relationship " + quoted(rel.name) + ": ";
    if (rel.columns.empty() || rel.columns.size() > kMaxKeyColumns)
        refuse(where + "a relationship pairs 1 to 10 columns");
    if (rel.cascadeDeletes && rel.cascadeNull)
        refuse(where + "deletes either cascade or set the keys to NULL, not both");
    for (const Relationship& r : d.loadRelationships())
        if (sameName(r.name, rel.name))
            refuse("a relationship named " + quoted(rel.name) + " exists already");
    const bool self = tInfo.tdefPage == rInfo.tdefPage;
    const TableDef tDef = d.localDef(tInfo);
    const TableDef rDef = self ? tDef : d.localDef(rInfo);

    std::vector<const Column*> tCols, rCols;
    for (const RelationshipColumn& pair : rel.columns) {
        const Column* tc = tDef.column(pair.column);
        const Column* rc = rDef.column(pair.referencedColumn);
        if (!tc) refuse(where + "table " + quoted(tInfo.name) + " has no column " + quoted(pair.column));
        if (!rc)
            refuse(where + "table " + quoted(rInfo.name) + " has no column " + quoted(pair.referencedColumn));
        if (tc->typeCode != rc->typeCode ||
            (tc->type() == ColumnType::Decimal && (tc->precision != rc->precision || tc->scale != rc->scale)))
            refuse(where + "columns " + quoted(tc->name) + " and " + quoted(rc->name) +
                   " are of different types");
        tCols.push_back(tc);
        rCols.push_back(rc);
    }
    // The referenced columns need a unique index of their own (the primary
    // key first); its order decides the order of the pairs.
    const Index* unique = nullptr;
    for (const Index& ix : rDef.indexes) {
        if (!ix.unique || ix.columns.size() != rCols.size()) continue;
        bool all = true;
        for (const IndexColumn& ic : ix.columns)
            all = all && std::any_of(rCols.begin(), rCols.end(),
                                     [&](const Column* c) { return c->columnNumber == ic.columnNumber; });
        if (all && (!unique || (ix.primary && !unique->primary))) unique = &ix;
    }
    if (!unique)
        refuse(
            where + "table " + quoted(rInfo.name) +
            " has no unique index on exactly the referenced columns, which an enforced relationship needs");
    {
        std::vector<RelationshipColumn> ordered;
        std::vector<const Column*> tOrdered, rOrdered;
        for (const IndexColumn& ic : unique->columns)
            for (std::size_t i = 0; i < rCols.size(); ++i)
                if (rCols[i]->columnNumber == ic.columnNumber) {
                    ordered.push_back(rel.columns[i]);
                    tOrdered.push_back(tCols[i]);
                    rOrdered.push_back(rCols[i]);
                }
        rel.columns = ordered;
        tCols = tOrdered;
        rCols = rOrdered;
    }

    // Every referencing row whose key columns are all set has its referenced row.
    {
        TableReader& rReader = d.reader(rInfo.tdefPage, rInfo.name);
        ScanCursor rows(d.file, d.reader(tInfo.tdefPage, tInfo.name), tDef);
        while (rows.next()) {
            std::vector<KeyValue> keys;
            bool allSet = true;
            for (std::size_t i = 0; i < tCols.size(); ++i) {
                const Value& v = rows.values()[static_cast<std::size_t>(tCols[i]->position)];
                allSet = allSet && !v.isNull();
                keys.push_back(KeyValue{rCols[i]->name, v});
            }
            if (!allSet) continue;
            if (lookupRows(d.file, rReader, rDef, keys, true).rows.empty()) {
                std::string values;
                for (const KeyValue& k : keys)
                    values += (values.empty() ? "" : ", ") + k.value.toText();
                refuse(where + "row " + std::to_string(rows.location().page) + ":" +
                       std::to_string(rows.location().row) + " of table " + quoted(tInfo.name) + " has (" +
                       values + "), which table " + quoted(rInfo.name) + " does not hold");
            }
        }
    }

    TableDefImage tImg = storedTableDefImage(tDef);
    TableDefImage rImgOwn = self ? TableDefImage{} : storedTableDefImage(rDef);
    TableDefImage& rImg = self ? tImg : rImgOwn;
    for (const Index& ix : tImg.def.indexes)
        if (sameName(ix.name, rel.name))
            refuse(where + "table " + quoted(tInfo.name) + " has an index of that name already");
    const int tNumber = nextIndexNumber(tImg);
    const int rNumber = self ? tNumber + 1 : nextIndexNumber(rImg);

    // The referencing side: an index over its columns (one it has shares its tree).
    int tPhysical = -1;
    bool tUnique = false;
    for (const Index& ix : tDef.indexes)
        if (sameKeyColumns(ix.columns, tCols) && std::all_of(ix.columns.begin(), ix.columns.end(),
                                                          [](const IndexColumn& c) { return c.ascending; })) {
            tPhysical = ix.physicalIndex;
            tUnique = ix.unique;
            break;
        }
    const bool newTree = tPhysical < 0;
    if (newTree) {
        const auto [map, root] = newIndexTree(d.file, tInfo.tdefPage, RowPointer(tDef.usedPagesMap));
        d.treeMade(tInfo.tdefPage, root);
        PhysicalIndexDef p;
        for (const Column* c : tCols) {
            IndexColumn ic;
            ic.columnNumber = c->columnNumber;
            ic.name = c->name;
            ic.flags = layout::kIndexColumnAscending;
            p.columns.push_back(ic);
        }
        p.usageMap = map;
        p.rootPage = root;
        tImg.physical.push_back(p);
        tPhysical = static_cast<int>(tImg.physical.size() - 1);
    }
    auto foreignIndex = [&](std::string name, int number, int physical, int relatedNumber,
                            std::uint32_t relatedTdef) {
        Index ix;
        ix.name = std::move(name);
        ix.number = number;
        ix.physicalIndex = physical;
        ix.indexType = layout::kIndexForeignKey;
        ix.foreignKey = true;
        ix.relatedIndex = relatedNumber;
        ix.relatedTdefPage = relatedTdef;
        ix.cascadeUpdates = rel.cascadeUpdates;
        ix.cascadeDeletes = rel.cascadeDeletes;
        ix.cascadeNull = rel.cascadeNull;
        return ix;
    };
    addLogical(tImg, foreignIndex(rel.name, tNumber, tPhysical, rNumber, rInfo.tdefPage),
               layout::kRelatedForeignSide);
    addLogical(
        rImg, foreignIndex(referencedSideName(rImg), rNumber, unique->physicalIndex, tNumber, tInfo.tdefPage),
        layout::kRelatedPrimarySide);
    writeTableDef(d.file, tImg, tDef.definitionPages);
    if (!self) writeTableDef(d.file, rImg, rDef.definitionPages);

    std::uint32_t grbit = joinBits(rel);
    if (tUnique) grbit |= layout::kRelationOneToOne;
    if (rel.cascadeUpdates) grbit |= layout::kRelationCascadeUpdates;
    if (rel.cascadeDeletes) grbit |= layout::kRelationCascadeDeletes;
    if (rel.cascadeNull) grbit |= layout::kRelationCascadeNull;
    std::vector<RelationshipColumn> stored;
    for (std::size_t i = 0; i < rel.columns.size(); ++i)
        stored.push_back({tCols[i]->name, rCols[i]->name});
    writeRelationshipRows(d, rel, grbit, tInfo.name, rInfo.name, stored);
    const std::string tName = tInfo.name;
    d.reloadCatalog();
    if (newTree) buildIndexTree(d, d.table(tName), rel.name);
}

void createRelationship(Database& db, const RelationshipSpec& relationship) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { createRelationshipIn(d, relationship); });
}

} // namespace jet
