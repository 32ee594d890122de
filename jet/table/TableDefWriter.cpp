// Encoding table definitions (see TableDefWriter.h and FORMAT.md, Table
// definition). Relies on: TableDef, FileLayout, the UTF-8 helpers of Value.h.
#include "table/TableDefWriter.h"

#include "common/ColumnType.h"
#include "common/Error.h"
#include "storage/ByteWriter.h"
#include "storage/FileLayout.h"
#include "storage/TextCodec.h"

#include <algorithm>
#include <string>

namespace jet {

namespace {

using layout::kTdefJet4;

using layout::kIndexColumnSlots;
using layout::kMaxNameChars;
// Caps a Text column at 255 characters, which layoutNewColumns checks as 510 bytes (two a
// character). The Binary size limit uses the same 510-byte bound.
constexpr int kMaxTextChars = 255;
// The highest Decimal precision accepted; the scale may then range from 0 up to the chosen
// precision.
constexpr int kMaxDecimalPrecision = 28;

// Appends a name in its stored form (length prefix, then text). Column names and index names both
// go through here, each block written after its entries.
void putName(ByteWriter& o, const std::string& utf8) {
    o.bytes(encodeDefinitionName(utf8));
}

// Every refusal of the writer goes through here, so each message starts with the table's name and
// has kind InvalidArgument; it never returns.
[[noreturn]] void refuse(const std::string& table, const std::string& what) {
    throw Error("table '" + table + "': " + what, ErrorKind::InvalidArgument);
}

void checkName(const std::string& table, const std::string& kind, const std::string& name) {
    // Length is counted in characters after decoding from UTF-8, not in UTF-8 bytes. So a name of
    // kMaxNameChars accented letters passes though its UTF-8 form is longer.
    const std::size_t n = fromUtf8(name).size();
    if (n == 0 || n > kMaxNameChars)
        refuse(table,
               kind + " name '" + name + "' must have 1 to " + std::to_string(kMaxNameChars) + " characters");
}

// These are the only types that get an entry in the long-value map list at the end of an encoded
// definition.
bool isLongValueColumn(const Column& c) {
    return c.type() == ColumnType::Memo || c.type() == ColumnType::OLE;
}

} // namespace

// The prefix counts bytes of encoded text, not characters: a three-character name is written as 6,
// followed by its six bytes of text. checkName keeps names short enough for the 16-bit field.
std::vector<std::uint8_t> encodeDefinitionName(const std::string& utf8) {
    const Bytes text = encodeUcs2Text(fromUtf8(utf8));
    ByteWriter out;
    out.u16(static_cast<std::uint16_t>(text.size()));
    out.bytes(text);
    return out.take();
}

// Makes one pass over the columns in the given order. Each column is checked, its storage kind is
// settled, and then it is numbered and placed. varSlot counts the variable columns seen so far,
// and fixedOffset is the running byte offset in the fixed part, so the result depends on column
// order. For example, a fixed column of size 4, then a Boolean, then a fixed column of size 8 get
// offsets 0, 0 and 4.
void layoutNewColumns(std::vector<Column>& columns, const std::string& table) {
    int varSlot = 0;
    int fixedOffset = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& c = columns[i];
        checkName(table, "column", c.name);
        // The prefix is built only when a refusal needs it.
        const auto where = [&] { return "column '" + c.name + "': "; };
        const ColumnTypeFacts* facts = columnTypeFacts(c.typeCode);
        // An unknown type code gives no facts at all, and a known but non-creatable type is
        // refused the same way.
        if (!facts || !facts->creatable)
            refuse(table, where() + "type " + columnTypeName(c.typeCode) + " cannot be created");
        // The Boolean test stands beside the fixed-size test, so a Boolean is fixed whatever its
        // facts say. Fixed types take their size from the facts, overriding any size the caller
        // gave.
        if (facts->fixedSize > 0 || c.type() == ColumnType::Boolean) {
            c.fixedLength = true;
            c.size = c.type() == ColumnType::Boolean ? 1 : facts->fixedSize;
        } else if (c.type() == ColumnType::Text) {
            // Text sizes are given in bytes here: two a character, as stored.
            if (c.size < 2 || c.size > 2 * kMaxTextChars || c.size % 2 != 0)
                refuse(table, where() + "a text size must be 1 to 255 characters");
        } else if (c.type() == ColumnType::Binary) {
            // Binary sizes are plain bytes from 1 to 510, unlike Text, whose byte count must be
            // even.
            if (c.size < 1 || c.size > 2 * kMaxTextChars)
                refuse(table, where() + "a binary size must be 1 to 510 bytes");
            // Binary is always variable. Text is the one kind whose fixedLength is left as the
            // caller set it, so a fixed-length Text column is placed in the fixed part.
            c.fixedLength = false;
        } else { // Memo and OLE: long values, kept outside the row
            // Long values get size 0 and a variable slot; their pages are named by the long-value
            // maps written at the end of encodeTableDef.
            c.fixedLength = false;
            c.size = 0;
        }
        // Checked after the size branch. Precision 10 with scale 12 is refused, while precision 10
        // with scale 10 passes.
        if (c.type() == ColumnType::Decimal &&
            (c.precision < 1 || c.precision > kMaxDecimalPrecision || c.scale < 0 || c.scale > c.precision))
            refuse(table,
                   where() + "a decimal needs a precision of 1 to 28 and a scale of 0 to the precision");
        // Each automatic or hyperlink option is accepted on one type only, so the flag bits set
        // below never land on another type.
        if (c.autoNumber && c.type() != ColumnType::Long)
            refuse(table, where() + "only a Long column can be numbered automatically");
        if (c.autoGuid && c.type() != ColumnType::GUID)
            refuse(table, where() + "only a GUID column can be set automatically");
        if (c.hyperlink && c.type() != ColumnType::Memo)
            refuse(table, where() + "only a Memo can be a hyperlink");

        // Column number and display position both equal the vector index, so a new table's columns
        // are numbered 0, 1, 2 and so on without gaps.
        c.position = static_cast<int>(i);
        c.columnNumber = static_cast<int>(i);
        // Every new column starts nullable; the other flag bits are OR-ed onto this base.
        c.flags = layout::kColumnNullable;
        if (c.fixedLength) {
            c.flags |= layout::kColumnFixed;
            c.varIndex = 0;
            // A Boolean lives in the null mask: it takes no bytes of the fixed part.
            c.fixedOffset = c.type() == ColumnType::Boolean ? 0 : fixedOffset;
            // Only non-Boolean fixed columns advance the offset, so the fixed part's width is the
            // sum of their sizes.
            if (c.type() != ColumnType::Boolean) fixedOffset += c.size;
        } else {
            // Variable slots are handed out in column order, starting at 0.
            c.varIndex = varSlot++;
            c.fixedOffset = 0;
        }
        if (c.autoNumber) c.flags |= layout::kColumnAutoLong;
        if (c.autoGuid) c.flags |= layout::kColumnAutoGuid;
        if (c.hyperlink) c.flags |= layout::kColumnHyperlink;
        c.nullableFlag = true;
        // Text and Memo get the General order and half their byte size as charLength: a 100-byte
        // Text gets 50, and a Memo (size 0) gets 0. Other types keep their byte size.
        if (c.type() == ColumnType::Text || c.type() == ColumnType::Memo) {
            c.sortOrder = layout::kGeneralSortOrder;
            c.sortOrderVersion = 0;
            c.charLength = c.size / 2;
        } else {
            c.charLength = c.size;
        }
    }
}

// First checks column and index counts, names, and logical-to-physical links, so bad input is
// refused before anything is encoded. It then writes the header and counts, the per-index counter
// blocks, column entries and names, physical and logical index entries, index names, and the
// long-value map pointers with their terminator. The total length is patched into the header last.
std::vector<std::uint8_t> encodeTableDef(const TableDefImage& image) {
    const TableDef& def = image.def;
    const auto& L = kTdefJet4;
    const std::string& table = def.name;
    if (def.columns.empty()) refuse(table, "a table needs at least one column");
    // The column count is written into a 16-bit field but is capped at 255 here.
    if (def.columns.size() > 255) refuse(table, "a table holds at most 255 columns");
    for (const Column& c : def.columns)
        checkName(table, "column", c.name);
    for (const PhysicalIndexDef& p : image.physical)
        if (p.columns.empty() || p.columns.size() > kIndexColumnSlots)
            refuse(table, "an index holds 1 to 10 columns");
    for (const Index& ix : def.indexes) {
        checkName(table, "index", ix.name);
        // A logical index names its physical index by position in image.physical; a negative or
        // too large position is refused.
        if (ix.physicalIndex < 0 || static_cast<std::size_t>(ix.physicalIndex) >= image.physical.size())
            refuse(table, "index '" + ix.name + "' names no physical index");
    }

    // Columns are stored in column-number order (the reader shows them so).
    std::vector<const Column*> columns;
    for (const Column& c : def.columns)
        columns.push_back(&c);
    // The sorted pointers drive every later column loop, so entries, names and long-value maps
    // share one order. stable_sort keeps the given order among equal numbers.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Column* a, const Column* b) { return a->columnNumber < b->columnNumber; });
    // variable counts the non-fixed columns, and highest is one past the largest column number:
    // columns numbered 0, 1 and 5 give highest 6.
    int variable = 0;
    int highest = 0;
    for (const Column* c : columns) {
        if (!c->fixedLength) ++variable;
        highest = std::max(highest, c->columnNumber + 1);
    }

    ByteWriter o;
    o.u8(layout::kPageTableDef);
    o.u8(0x01);
    o.zeros(2);                // free space, set per page
    o.u32(0);                  // next page, set when split
    o.u32(0);                  // length, set below
    o.u32(layout::kTdefMagic); // 12
    o.u32(def.storedRowCount); // 16
    o.u32(def.nextAutoNumber); // 20
    o.u32(1);                  // 24: layout::kTdefAutoIncrement
    // Pads from offset 28, just past the four 32-bit fields above, up to the layout's table-type
    // offset.
    o.zeros(L.tableType - 28);
    // A table type of 0 in the definition is written as a user table.
    o.u8(def.tableType ? def.tableType : layout::kTableUser);
    // This field is at least one past the highest column number used, even when def.maxColumns is
    // smaller.
    o.u16(static_cast<std::uint16_t>(std::max(def.maxColumns, highest)));
    o.u16(static_cast<std::uint16_t>(variable));
    o.u16(static_cast<std::uint16_t>(columns.size()));
    o.u32(static_cast<std::uint32_t>(def.indexes.size()));
    o.u32(static_cast<std::uint32_t>(image.physical.size()));
    o.u32(image.usedPages.stored());
    o.u32(image.freePages.stored());
    // Writes one zeroed block per physical index, in the same order as the physical index entries
    // written later.
    for (std::size_t i = 0; i < image.physical.size(); ++i)
        o.zeros(L.realIndexEntry); // per-index counters, 0 in a new table

    const layout::ColumnLayout& C = layout::kColumnJet4;
    for (const Column* c : columns) {
        // Each column entry is a fixed-size record written by field offset, not in sequence.
        ByteWriter e(L.columnEntry);
        e.u8At(C.type, c->typeCode);
        e.u32At(C.magic, layout::kTdefMagic);
        e.u16At(C.number, static_cast<std::uint16_t>(c->columnNumber));
        e.u16At(C.varIndex, static_cast<std::uint16_t>(c->varIndex));
        e.u16At(C.position, static_cast<std::uint16_t>(c->position));
        // Decimal stores precision and scale where other types store their sort order, and a sort
        // order of 0 is written as General.
        if (c->type() == ColumnType::Decimal) {
            e.u8At(C.precision, static_cast<std::uint8_t>(c->precision));
            e.u8At(C.scale, static_cast<std::uint8_t>(c->scale));
        } else {
            e.u16At(C.sortOrder, c->sortOrder ? c->sortOrder : layout::kGeneralSortOrder);
            e.u8At(C.sortOrderVersion, c->sortOrderVersion);
        }
        e.u8At(C.flags, c->flags);
        e.u8At(C.extraFlags, c->extraFlags);
        e.u16At(C.fixedOffset, static_cast<std::uint16_t>(c->fixedOffset));
        // The size is forced to 1 for a Boolean, matching layoutNewColumns.
        e.u16At(C.size, static_cast<std::uint16_t>(c->type() == ColumnType::Boolean ? 1 : c->size));
        o.bytes(e.bytes());
    }
    for (const Column* c : columns)
        putName(o, c->name);

    const layout::PhysicalIndexLayout& P = layout::kPhysicalIndexJet4;
    // Every physical index fills all kIndexColumnSlots slots: used ones name a column number and
    // direction, and the rest are marked unused. Its flags always include kIndexFlagAlways.
    for (const PhysicalIndexDef& p : image.physical) {
        ByteWriter e(L.realIndexDef);
        e.u32At(P.magic, layout::kRealIndexMagic);
        for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
            // The column number takes the first two bytes of a slot and the direction byte the
            // third.
            const std::size_t slot = P.columns + k * layout::kIndexColumnSlotSize;
            if (k < p.columns.size()) {
                e.u16At(slot, static_cast<std::uint16_t>(p.columns[k].columnNumber));
                e.u8At(slot + 2, p.columns[k].ascending ? layout::kIndexColumnAscending : 0);
            } else {
                e.u16At(slot, layout::kIndexColumnUnused);
            }
        }
        e.u32At(P.usageMap, p.usageMap.stored());
        e.u32At(P.rootPage, p.rootPage);
        e.u8At(P.flags, static_cast<std::uint8_t>(p.flags | layout::kIndexFlagAlways));
        o.bytes(e.bytes());
    }
    const layout::LogicalIndexLayout& G = layout::kLogicalIndexJet4;
    // Logical entries follow def.indexes order. i also selects the related-side byte, which is 0
    // where relatedSide is shorter.
    for (std::size_t i = 0; i < def.indexes.size(); ++i) {
        const Index& ix = def.indexes[i];
        ByteWriter e(L.logicalIndexDef);
        e.u32At(G.magic, layout::kTdefMagic);
        e.u32At(G.number, static_cast<std::uint32_t>(ix.number));
        e.u32At(G.physicalIndex, static_cast<std::uint32_t>(ix.physicalIndex));
        if (ix.foreignKey) {
            e.u8At(G.relatedSide, i < image.relatedSide.size() ? image.relatedSide[i] : 0);
            e.u32At(G.relatedIndex, static_cast<std::uint32_t>(ix.relatedIndex));
            e.u32At(G.relatedTdef, ix.relatedTdefPage);
            e.u8At(G.cascadeUpdates, ix.cascadeUpdates ? layout::kCascade : 0);
            // Cascading deletes win over cascading to NULL when both are set.
            e.u8At(G.cascadeDeletes,
                   static_cast<std::uint8_t>(
                       ix.cascadeDeletes ? layout::kCascade : (ix.cascadeNull ? layout::kCascadeNull : 0)));
            e.u8At(G.kind, layout::kIndexForeignKey);
        } else {
            // An index that is not a foreign key stores all ones as its related index and no
            // cascades; its kind is primary key or 0.
            e.u32At(G.relatedIndex, 0xFFFFFFFFu);
            e.u8At(G.cascadeUpdates, layout::kNoCascade);
            e.u8At(G.cascadeDeletes, layout::kNoCascade);
            e.u8At(G.kind, ix.primary ? layout::kIndexPrimaryKey : 0);
        }
        o.bytes(e.bytes());
    }
    for (const Index& ix : def.indexes)
        putName(o, ix.name);

    // The usage maps of the long-value columns, in the columns' stored order.
    for (const Column* c : columns) {
        // Each Memo or OLE column writes its number, then its owned-pages and free-pages pointers,
        // both 0 when image.longValueMaps has no entry for that number.
        if (!isLongValueColumn(*c)) continue;
        const auto m =
            std::find_if(image.longValueMaps.begin(), image.longValueMaps.end(),
                         [&](const LongValueMaps& x) { return x.columnNumber == c->columnNumber; });
        o.u16(static_cast<std::uint16_t>(c->columnNumber));
        o.u32(m != image.longValueMaps.end() ? m->ownedPages : 0);
        o.u32(m != image.longValueMaps.end() ? m->freePages : 0);
    }
    // The terminator is written even when the table has no long-value column.
    o.u16(layout::kLongValueMapsEnd);

    // The length counts every byte written so far, but not the padding appended next.
    o.u32At(layout::kTdefLength, static_cast<std::uint32_t>(o.size()));
    o.zeros(layout::kTdefPadding);
    return o.take();
}

// The first page holds bytes from offset 0, since the encoding begins with its own header. Each
// further page loses kTdefPageHeader bytes to its header, and ceiling division gives the rest.
// With 4096-byte pages and an 8-byte header, 9000 bytes need 1 + ceil(4904 / 4088) = 3 pages.
std::size_t tableDefPageCount(std::size_t encodedBytes, std::size_t pageSize) {
    if (encodedBytes <= pageSize) return 1;
    const std::size_t perFurther = pageSize - layout::kTdefPageHeader;
    return 1 + (encodedBytes - pageSize + perFurther - 1) / perFurther;
}

std::vector<std::vector<std::uint8_t>> splitTableDef(const std::vector<std::uint8_t>& encoded,
                                                     std::size_t pageSize,
                                                     const std::vector<std::uint32_t>& pageNumbers) {
    // pageNumbers[0] is written nowhere; each later entry goes into the preceding page's next-page
    // field.
    const std::size_t count = tableDefPageCount(encoded.size(), pageSize);
    if (pageNumbers.size() != count)
        throw Error("a table definition of " + std::to_string(encoded.size()) + " bytes needs " +
                        std::to_string(count) + " pages, " + std::to_string(pageNumbers.size()) + " given",
                    ErrorKind::InvalidArgument);
    std::vector<std::vector<std::uint8_t>> pages;
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> page(pageSize, 0);
        std::size_t at = 0;
        // The first page is copied as it is. Each further page gets a fresh header with the page
        // kind and the same second byte, then the next slice.
        if (i == 0) {
            const std::size_t n = std::min(pageSize, encoded.size());
            std::copy_n(encoded.begin(), n, page.begin());
            from = n;
            at = n;
        } else {
            page[0] = layout::kPageTableDef;
            page[1] = 0x01;
            const std::size_t n = std::min(pageSize - layout::kTdefPageHeader, encoded.size() - from);
            std::copy_n(encoded.begin() + static_cast<std::ptrdiff_t>(from), n,
                        page.begin() + layout::kTdefPageHeader);
            from += n;
            at = layout::kTdefPageHeader + n;
        }
        // Free space is whatever follows the copied bytes. The last page's next-page field is 0,
        // ending the chain, and these writes replace the first page's placeholders.
        const std::size_t free = pageSize - at;
        put16(page, layout::kDataFreeSpace, static_cast<std::uint16_t>(free));
        put32(page, layout::kTdefNextPage, i + 1 < count ? pageNumbers[i + 1] : 0);
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace jet
