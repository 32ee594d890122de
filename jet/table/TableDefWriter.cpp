// Encoding table definitions (see TableDefWriter.h and FORMAT.md, Table
// definition). Relies on: TableDef, FileLayout, the UTF-8 helpers of Value.h.
#include "table/TableDefWriter.h"

#include "common/ColumnType.h"
#include "common/Error.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <string>

namespace jet {

namespace {

using layout::kTdefJet4;

constexpr std::size_t kIndexColumnSlots = 10;
constexpr std::size_t kMaxNameChars = 64;
constexpr int kMaxTextChars = 255;
constexpr int kMaxDecimalPrecision = 28;

class Out {
public:
    void u8(std::uint8_t v) { b_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
    void name(const std::string& utf8) {
        const std::u16string s = fromUtf8(utf8);
        u16(static_cast<std::uint16_t>(s.size() * 2));
        for (char16_t c : s)
            u16(static_cast<std::uint16_t>(c));
    }
    void put32At(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::size_t size() const { return b_.size(); }
    std::vector<std::uint8_t>& bytes() { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

[[noreturn]] void refuse(const std::string& table, const std::string& what) {
    throw Error("table '" + table + "': " + what, ErrorKind::InvalidArgument);
}

void checkName(const std::string& table, const std::string& kind, const std::string& name) {
    const std::size_t n = fromUtf8(name).size();
    if (n == 0 || n > kMaxNameChars)
        refuse(table,
               kind + " name '" + name + "' must have 1 to " + std::to_string(kMaxNameChars) + " characters");
}

bool isLongValue(const Column& c) {
    return c.type() == ColumnType::Memo || c.type() == ColumnType::OLE;
}

} // namespace

void layoutNewColumns(std::vector<Column>& columns, const std::string& table) {
    int varSlot = 0;
    int fixedOffset = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& c = columns[i];
        checkName(table, "column", c.name);
        const auto where = [&] { return "column '" + c.name + "': "; };
        const ColumnTypeFacts* facts = columnTypeFacts(c.typeCode);
        switch (facts ? facts->type : ColumnType::Attachment) {
        case ColumnType::Boolean:
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
        case ColumnType::GUID:
        case ColumnType::Decimal:
            c.fixedLength = true;
            c.size = c.type() == ColumnType::Boolean ? 1 : facts->fixedSize;
            break;
        case ColumnType::Text:
            // Text sizes are given in bytes here: two a character, as stored.
            if (c.size < 2 || c.size > 2 * kMaxTextChars || c.size % 2 != 0)
                refuse(table, where() + "a text size must be 1 to 255 characters");
            break;
        case ColumnType::Binary:
            if (c.size < 1 || c.size > 2 * kMaxTextChars)
                refuse(table, where() + "a binary size must be 1 to 510 bytes");
            c.fixedLength = false;
            break;
        case ColumnType::Memo:
        case ColumnType::OLE:
            c.fixedLength = false;
            c.size = 0;
            break;
        default:
            refuse(table, where() + "type " + columnTypeName(c.typeCode) + " cannot be created");
        }
        if (c.type() == ColumnType::Decimal &&
            (c.precision < 1 || c.precision > kMaxDecimalPrecision || c.scale < 0 || c.scale > c.precision))
            refuse(table,
                   where() + "a decimal needs a precision of 1 to 28 and a scale of 0 to the precision");
        if (c.autoNumber && c.type() != ColumnType::Long)
            refuse(table, where() + "only a Long column can be numbered automatically");
        if (c.autoGuid && c.type() != ColumnType::GUID)
            refuse(table, where() + "only a GUID column can be set automatically");
        if (c.hyperlink && c.type() != ColumnType::Memo)
            refuse(table, where() + "only a Memo can be a hyperlink");

        c.position = static_cast<int>(i);
        c.columnNumber = static_cast<int>(i);
        c.flags = layout::kColumnNullable;
        if (c.fixedLength) {
            c.flags |= layout::kColumnFixed;
            c.varIndex = 0;
            // A Boolean lives in the null mask: it takes no bytes of the fixed part.
            c.fixedOffset = c.type() == ColumnType::Boolean ? 0 : fixedOffset;
            if (c.type() != ColumnType::Boolean) fixedOffset += c.size;
        } else {
            c.varIndex = varSlot++;
            c.fixedOffset = 0;
        }
        if (c.autoNumber) c.flags |= layout::kColumnAutoLong;
        if (c.autoGuid) c.flags |= layout::kColumnAutoGuid;
        if (c.hyperlink) c.flags |= layout::kColumnHyperlink;
        c.nullableFlag = true;
        if (c.type() == ColumnType::Text || c.type() == ColumnType::Memo) {
            c.sortOrder = layout::kGeneralSortOrder;
            c.sortOrderVersion = 0;
            c.charLength = c.size / 2;
        } else {
            c.charLength = c.size;
        }
    }
}

std::vector<std::uint8_t> encodeTableDef(const TableDefImage& image) {
    const TableDef& def = image.def;
    const auto& L = kTdefJet4;
    const std::string& table = def.name;
    if (def.columns.empty()) refuse(table, "a table needs at least one column");
    if (def.columns.size() > 255) refuse(table, "a table holds at most 255 columns");
    for (const Column& c : def.columns)
        checkName(table, "column", c.name);
    for (const PhysicalIndexDef& p : image.physical)
        if (p.columns.empty() || p.columns.size() > kIndexColumnSlots)
            refuse(table, "an index holds 1 to 10 columns");
    for (const Index& ix : def.indexes) {
        checkName(table, "index", ix.name);
        if (ix.physicalIndex < 0 || static_cast<std::size_t>(ix.physicalIndex) >= image.physical.size())
            refuse(table, "index '" + ix.name + "' names no physical index");
    }

    // Columns are stored in column-number order (the reader shows them so).
    std::vector<const Column*> columns;
    for (const Column& c : def.columns)
        columns.push_back(&c);
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Column* a, const Column* b) { return a->columnNumber < b->columnNumber; });
    int variable = 0;
    int highest = 0;
    for (const Column* c : columns) {
        if (!c->fixedLength) ++variable;
        highest = std::max(highest, c->columnNumber + 1);
    }

    Out o;
    o.u8(layout::kPageTableDef);
    o.u8(0x01);
    o.zeros(2);                // free space, set per page
    o.u32(0);                  // next page, set when split
    o.u32(0);                  // length, set below
    o.u32(layout::kTdefMagic); // 12
    o.u32(def.storedRowCount); // 16
    o.u32(def.nextAutoNumber); // 20
    o.u32(1);                  // 24: layout::kTdefAutoIncrement
    o.zeros(L.tableType - 28);
    o.u8(def.tableType ? def.tableType : layout::kTableUser);
    o.u16(static_cast<std::uint16_t>(std::max(def.maxColumns, highest)));
    o.u16(static_cast<std::uint16_t>(variable));
    o.u16(static_cast<std::uint16_t>(columns.size()));
    o.u32(static_cast<std::uint32_t>(def.indexes.size()));
    o.u32(static_cast<std::uint32_t>(image.physical.size()));
    o.u32(image.usedPages.stored());
    o.u32(image.freePages.stored());
    for (std::size_t i = 0; i < image.physical.size(); ++i)
        o.zeros(L.realIndexEntry); // per-index counters, 0 in a new table

    for (const Column* c : columns) {
        o.u8(c->typeCode);
        o.u32(layout::kTdefMagic);
        o.u16(static_cast<std::uint16_t>(c->columnNumber));
        o.u16(static_cast<std::uint16_t>(c->varIndex));
        o.u16(static_cast<std::uint16_t>(c->position));
        if (c->type() == ColumnType::Decimal) {
            o.u8(static_cast<std::uint8_t>(c->precision));
            o.u8(static_cast<std::uint8_t>(c->scale));
            o.zeros(2);
        } else {
            o.u16(c->sortOrder ? c->sortOrder : layout::kGeneralSortOrder);
            o.u8(0);
            o.u8(c->sortOrderVersion);
        }
        o.u8(c->flags);
        o.u8(c->extraFlags);
        o.zeros(4);
        o.u16(static_cast<std::uint16_t>(c->fixedOffset));
        o.u16(static_cast<std::uint16_t>(c->type() == ColumnType::Boolean ? 1 : c->size));
    }
    for (const Column* c : columns)
        o.name(c->name);

    for (const PhysicalIndexDef& p : image.physical) {
        o.u32(layout::kRealIndexMagic);
        for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
            if (k < p.columns.size()) {
                o.u16(static_cast<std::uint16_t>(p.columns[k].columnNumber));
                o.u8(p.columns[k].ascending ? layout::kIndexColumnAscending : 0);
            } else {
                o.u16(layout::kIndexColumnUnused);
                o.u8(0);
            }
        }
        o.u32(p.usageMap.stored());
        o.u32(p.rootPage);
        o.u32(0);
        o.u8(static_cast<std::uint8_t>(p.flags | layout::kIndexFlagAlways));
        o.zeros(L.realIndexDef - 47);
    }
    for (std::size_t i = 0; i < def.indexes.size(); ++i) {
        const Index& ix = def.indexes[i];
        o.u32(layout::kTdefMagic);
        o.u32(static_cast<std::uint32_t>(ix.number));
        o.u32(static_cast<std::uint32_t>(ix.physicalIndex));
        if (ix.foreignKey) {
            o.u8(i < image.relatedSide.size() ? image.relatedSide[i] : 0);
            o.u32(static_cast<std::uint32_t>(ix.relatedIndex));
            o.u32(ix.relatedTdefPage);
            o.u8(ix.cascadeUpdates ? layout::kCascade : 0);
            o.u8(static_cast<std::uint8_t>(ix.cascadeDeletes ? layout::kCascade
                                                             : (ix.cascadeNull ? layout::kCascadeNull : 0)));
            o.u8(layout::kIndexForeignKey);
        } else {
            o.u8(0);
            o.u32(0xFFFFFFFFu);
            o.u32(0);
            o.u8(layout::kNoCascade);
            o.u8(layout::kNoCascade);
            o.u8(ix.primary ? layout::kIndexPrimaryKey : 0);
        }
        o.u32(0);
    }
    for (const Index& ix : def.indexes)
        o.name(ix.name);

    // The usage maps of the long-value columns, in the columns' stored order.
    for (const Column* c : columns) {
        if (!isLongValue(*c)) continue;
        const auto m =
            std::find_if(image.longValueMaps.begin(), image.longValueMaps.end(),
                         [&](const LongValueMaps& x) { return x.columnNumber == c->columnNumber; });
        o.u16(static_cast<std::uint16_t>(c->columnNumber));
        o.u32(m != image.longValueMaps.end() ? m->ownedPages : 0);
        o.u32(m != image.longValueMaps.end() ? m->freePages : 0);
    }
    o.u16(layout::kLongValueMapsEnd);

    o.put32At(layout::kTdefLength, static_cast<std::uint32_t>(o.size()));
    o.zeros(layout::kTdefPadding);
    return std::move(o.bytes());
}

std::size_t tableDefPageCount(std::size_t encodedBytes, std::size_t pageSize) {
    if (encodedBytes <= pageSize) return 1;
    const std::size_t perFurther = pageSize - layout::kTdefPageHeader;
    return 1 + (encodedBytes - pageSize + perFurther - 1) / perFurther;
}

std::vector<std::vector<std::uint8_t>> splitTableDef(const std::vector<std::uint8_t>& encoded,
                                                     std::size_t pageSize,
                                                     const std::vector<std::uint32_t>& pageNumbers) {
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
        const std::size_t free = pageSize - at;
        page[layout::kDataFreeSpace] = static_cast<std::uint8_t>(free);
        page[layout::kDataFreeSpace + 1] = static_cast<std::uint8_t>(free >> 8);
        const std::uint32_t next = i + 1 < count ? pageNumbers[i + 1] : 0;
        for (int k = 0; k < 4; ++k)
            page[layout::kTdefNextPage + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(next >> (8 * k));
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace jet
