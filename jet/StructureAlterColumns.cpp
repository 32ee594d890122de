// Adding and dropping columns of existing tables (see StructureAlter.h and
// FORMAT.md, "Changing table definitions"): the column's entries added to or
// removed from the stored definition, the columns given a fresh layout, every
// row rewritten into it with its long values kept, and the column's block of
// properties added or removed.
// Relies on: StructureAlterShared, StoredDefinition, PageReturn, encodeRow
// and longValueReferences (rows in the new layout), TableDefWriter
// (layoutNewColumns), PropertyBlobWriter (a new column's properties).
#include "StructureAlter.h"

#include "PageReturn.h"
#include "StoredDefinition.h"
#include "StructureAlterShared.h"
#include "common/NameRule.h"
#include "storage/ByteWriter.h"
#include "storage/DataPage.h"
#include "table/RowImage.h"
#include "table/TableDefWriter.h"

#include <algorithm>

namespace jet {

namespace {

// Offsets inside a stored column entry; columnNumber reads the number through it and addColumn
// writes the new entry's number through it, so both agree on where that field sits.
constexpr const layout::ColumnLayout& kColumnEntry = layout::kColumnJet4;

// A row as read before the change, with its long values as stored.
struct RowBeforeChange {
    RowLocation at;
    std::vector<Value> values;
    // One slot per old column position, parallel to values; a slot is empty when that column's
    // stored reference has no bytes.
    std::vector<std::optional<Bytes>> references; // long values, as stored
};

// Reads every live row while the old definition is still stored, because after writeRawDefinition
// the old layout can no longer be decoded. Each row's long-value references are copied out as
// stored, so the rewrite can point at the same long values rather than writing them again.
std::vector<RowBeforeChange> rowsBeforeChange(DatabaseImpl& d, const TableInfo& info, const TableDef& def) {
    std::vector<RowBeforeChange> out;
    ScanCursor cursor(d.file, d.reader(info.tdefPage, info.name), def);
    while (cursor.next()) {
        RowBeforeChange row{cursor.location(), cursor.values(), {}};
        const RowRef ref = findLiveRow(d.file, def.tdefPage, row.at);
        // A zero-length reference becomes nullopt, so encodeRow sees no long value to keep for
        // that column.
        for (const ByteView& r : longValueReferences(def, ref.bytes))
            row.references.push_back(r.size() ? std::optional<Bytes>(Bytes(r.data(), r.data() + r.size()))
                                              : std::nullopt);
        out.push_back(std::move(row));
    }
    return out;
}

// Rewrites every row in `rows` into the layout of the definition now stored,
// taking the value of new position k from old position from[k] (-1: NULL).
void rewriteRows(DatabaseImpl& d, const TableInfo& info, std::vector<RowBeforeChange>& rows,
                 const std::vector<int>& from) {
    // A fresh reader, not the cached one, so def holds the definition just written; callers erase
    // d.readers for the table first.
    TableReader reader(d.file, info.tdefPage, info.name);
    const TableDef& def = reader.def();
    TableWriter writer(d.file, def, TableWriter::LayoutChange{});
    for (RowBeforeChange& row : rows) {
        // New positions that from leaves unset keep a default Value and no reference, which is how
        // a new column starts as NULL.
        std::vector<Value> values(def.columns.size());
        std::vector<std::optional<Bytes>> references(def.columns.size());
        // For example, with from = {0, 1, 2, -1} after adding to a three-column table, positions 0
        // to 2 take the old values and position 3 is left empty.
        for (std::size_t k = 0; k < from.size(); ++k)
            if (from[k] >= 0) {
                values[k] = std::move(row.values[static_cast<std::size_t>(from[k])]);
                references[k] = std::move(row.references[static_cast<std::size_t>(from[k])]);
            }
        // Each row is rewritten at the location it was read from, and its kept references go to
        // encodeRow with it.
        writer.rewriteRow(row.at, encodeRow(def, values, &references));
    }
}

std::uint16_t columnNumber(const Bytes& entry) {
    return ByteView(entry, RawDefinition::kWhat).u16(kColumnEntry.number);
}

} // namespace

void addColumn(Database& db, std::string_view table, const AddedColumnSpec& column) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo& info = localUserTable(d, table, "its columns are changed");
        const TableDef def = d.localDef(info);
        refuseComplexColumns(d, def, "its columns are not changed");
        if (def.column(column.name))
            d.fail("table '" + info.name + "' has a column named '" + column.name + "' already",
                   ErrorKind::InvalidArgument);
        checkObjectName(d, "column", column.name);

        std::vector<Column> laid(1);
        Column& c = laid[0];
        c.name = column.name;
        c.typeCode = column.typeCode;
        // Text sizes are stored in bytes at two per character, and 0 stands for 255 characters:
        // size 0 gives 510, size 50 gives 100.
        c.size = c.type() == ColumnType::Text ? 2 * (column.size == 0 ? 255 : column.size) : column.size;
        c.precision = column.precision;
        c.scale = column.scale;
        c.fixedLength = false;
        c.autoGuid = column.autoGuid;
        c.hyperlink = column.hyperlink;
        layoutNewColumns(laid, info.name);
        // Rows are read before anything is written, both for the rewrite and so the required or
        // automatic check below knows whether the table is empty.
        std::vector<RowBeforeChange> rows = rowsBeforeChange(d, info, def);
        // Existing rows would hold no value at once: Access numbers them, a
        // rule it then breaks; neither is done here.
        if (!rows.empty() && (column.required || column.autoGuid))
            d.fail("table '" + info.name + "' holds rows, which would have no value in the new " +
                       (column.required ? "required" : "automatic") + " column '" + column.name + "'",
                   ErrorKind::InvalidArgument);

        RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        // The raw entries and the reader's columns must pair up, or the numbering and the rewrite
        // below would refer to the wrong columns.
        if (raw.columns.size() != def.columns.size())
            corrupt("the definition's columns differ from the reader's");
        // One past the highest number in use; entries numbered 0, 1 and 4 give 5, so the new entry
        // sorts after every existing one.
        std::uint16_t highest = 0;
        for (const Bytes& e : raw.columns)
            highest = std::max<std::uint16_t>(highest, static_cast<std::uint16_t>(columnNumber(e) + 1));
        Bytes entry = columnDescriptor(c);
        put16(entry, kColumnEntry.number, highest); // last in column order; relayoutColumns numbers it
        raw.columns.push_back(std::move(entry));
        raw.columnNames.push_back(encodeDefinitionName(c.name));
        relayoutColumns(raw);
        // Memo and OLE columns need their own pair of usage maps. The column field holds the new
        // entry's position, which is the last one.
        if (c.type() == ColumnType::Memo || c.type() == ColumnType::OLE) {
            // Its two maps' rows beside the table's owned-pages map row.
            Bytes m(layout::kLongValueMapEntry, 0);
            put16(m, layout::kLongValueMapColumn, static_cast<std::uint32_t>(raw.columns.size() - 1));
            // The table's owned-pages map pointer from the definition head; both new map rows are
            // placed near it.
            const RowPointer near(ByteView(raw.head, RawDefinition::kWhat).u32(layout::kTdefJet4.usedPages));
            put32(m, layout::kLongValueMapOwned, newUsageMapRow(d.file, near).stored());
            put32(m, layout::kLongValueMapFree, newUsageMapRow(d.file, near).stored());
            raw.longValueMaps.push_back(std::move(m));
        }
        writeRawDefinition(d.file, raw);
        // The cached reader still describes the old layout; dropping it makes the next read,
        // including the one in rewriteRows, load the new definition.
        d.readers.erase(info.tdefPage);

        // An identity map for the old columns followed by -1 for the added one, which is placed
        // last.
        std::vector<int> from;
        for (std::size_t k = 0; k < def.columns.size(); ++k)
            from.push_back(static_cast<int>(k));
        from.push_back(-1);
        rewriteRows(d, info, rows, from);

        const std::vector<Property> properties = columnProperties(c, column.defaultValue, column.required,
                                                                  column.allowZeroLength, column.description);
        // The callback adds the column's block and returns true only when it has properties to
        // add.
        editTableProperties(d, info.objectId, [&](RawBlob& blob) {
            addColumnBlock(blob, c.name, properties);
            return !properties.empty();
        });
    });
}

void dropColumn(Database& db, std::string_view table, std::string_view column) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo& info = localUserTable(d, table, "its columns are changed");
        const TableDef def = d.localDef(info);
        refuseComplexColumns(d, def, "its columns are not changed");
        const Column* gone = def.column(column);
        if (!gone)
            d.fail("table '" + info.name + "' has no column named '" + std::string(column) + "'",
                   ErrorKind::NotFound);
        // Dropping the last column would leave a table with no columns, so it is refused.
        if (def.columns.size() == 1)
            d.fail("column '" + gone->name + "' is the only column of table '" + info.name + "'",
                   ErrorKind::InvalidArgument);
        // Indexes refer to columns by number, so the match is on columnNumber, not on name.
        for (const Index& ix : def.indexes)
            for (const IndexColumn& ic : ix.columns)
                if (ic.columnNumber == gone->columnNumber)
                    d.fail("column '" + gone->name + "' of table '" + info.name + "' is used by index '" +
                               ix.name + "'; drop the index first",
                           ErrorKind::InvalidArgument);
        // Relationships name their columns, so the column is checked on either side: as a
        // referencing column of this table or as a referenced column of it.
        for (const Relationship& rel : d.loadRelationships())
            for (const RelationshipColumn& rc : rel.columns)
                if ((sameName(rel.table, info.name) && sameName(rc.column, gone->name)) ||
                    (sameName(rel.referencedTable, info.name) && sameName(rc.referencedColumn, gone->name)))
                    d.fail("column '" + gone->name + "' of table '" + info.name +
                               "' is used by relationship '" + rel.name + "'; drop the relationship first",
                           ErrorKind::InvalidArgument);

        std::vector<RowBeforeChange> rows = rowsBeforeChange(d, info, def);
        RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        PageReturn back(d.file);
        // The raw entry is found by its stored column number, since raw order need not match the
        // reader's positions.
        for (std::size_t i = 0; i < raw.columns.size(); ++i)
            if (columnNumber(raw.columns[i]) == gone->columnNumber) {
                raw.columns.erase(raw.columns.begin() + static_cast<std::ptrdiff_t>(i));
                raw.columnNames.erase(raw.columnNames.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        // Long-value maps point to their column by number; only the first map naming the dropped
        // column is returned and removed.
        for (std::size_t i = 0; i < raw.longValueMaps.size(); ++i)
            if (ByteView(raw.longValueMaps[i], RawDefinition::kWhat).u16(layout::kLongValueMapColumn) ==
                gone->columnNumber) {
                // The column's long values go with its pages.
                returnLongValueMaps(back, raw.longValueMaps[i]);
                raw.longValueMaps.erase(raw.longValueMaps.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        relayoutColumns(raw);
        writeRawDefinition(d.file, raw);
        d.readers.erase(info.tdefPage);
        // Pages go back only after the definition that named them has been written without them.
        back.apply();

        // The dropped position is skipped, so later columns shift down: dropping position 1 of
        // four gives from = {0, 2, 3}.
        std::vector<int> from;
        for (std::size_t k = 0; k < def.columns.size(); ++k)
            if (static_cast<int>(k) != gone->position) from.push_back(static_cast<int>(k));
        // The dropped column's references are cleared, because the pages they point into were
        // given back above.
        for (RowBeforeChange& row : rows)
            row.references[static_cast<std::size_t>(gone->position)].reset();
        rewriteRows(d, info, rows, from);

        editTableProperties(d, info.objectId, [&](RawBlob& blob) {
            const auto before = blob.blocks.size();
            // Only blocks with a nonzero kind are matched by name; blocks of kind 0 stay whatever
            // name they carry.
            std::erase_if(blob.blocks, [&](const RawBlob::Block& b) {
                return b.kind != 0 && sameName(b.nameText(), gone->name);
            });
            // Reports a change only when a block was actually removed.
            return blob.blocks.size() != before;
        });
    });
}

} // namespace jet
