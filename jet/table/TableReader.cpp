// Table definitions, usage maps and rows of the Access file engine: turns a
// table's definition pages into a TableDef, finds its data pages through its
// usage map, and decodes stored rows into Values.
// Relies on: PageFile for pages and text, DataPage, LongValue, TypedBytes.
// Guarantees: all offsets are checked (CorruptData on malformed input); chains
// of definition pages are bounded by the number of pages in the file.
#include "table/TableReader.h"

#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "storage/TypedBytes.h"
#include "storage/UsageMap.h"
#include "table/LongValue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace jet {

namespace {

// Stored as ASCII "DDDDDDDDDDDDDDDDDDD:TTTTTTTTTTTTTTTTTTT:P": days since
// 0001-01-01, time of day in 100 ns ticks, and the number of fractional digits
// the column keeps; a NUL may pad the field.
DateTimeExtended parseExtendedDate(ByteView b) {
    DateTimeExtended d;
    d.raw.assign(reinterpret_cast<const char*>(b.data()), b.size());
    while (!d.raw.empty() && (d.raw.back() == '\0' || d.raw.back() == ' '))
        d.raw.pop_back();
    // 19 digits fit an unsigned 64-bit sum; the field must then fit a signed one.
    std::uint64_t fields[3] = {0, 0, 0};
    int field = 0;
    int digits = 0;
    for (char ch : d.raw) {
        if (ch >= '0' && ch <= '9') {
            if (++digits > 19) corrupt("extended date/time field too long");
            fields[field] = fields[field] * 10 + static_cast<std::uint64_t>(ch - '0');
            if (fields[field] > static_cast<std::uint64_t>(INT64_MAX))
                corrupt("extended date/time field out of range");
        } else if (ch == ':' && field < 2) {
            ++field;
            digits = 0;
        } else {
            corrupt("extended date/time value is not in the stored text form");
        }
    }
    if (field < 1) corrupt("extended date/time value is not in the stored text form");
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    d.days = static_cast<std::int64_t>(fields[0]);
    d.seconds = static_cast<std::int64_t>(fields[1] / kTicksPerSecond);
    d.fraction = static_cast<std::uint32_t>(fields[1] % kTicksPerSecond);
    if (field == 2) d.precision = static_cast<int>(std::min<std::uint64_t>(fields[2], 7));
    return d;
}

// Calculated columns wrap their value: 16 bytes, a 32-bit length, the value.
ByteView unwrapCalculated(ByteView b) {
    if (b.size() < 20) return b;
    std::uint32_t len = b.u32(16);
    return b.sub(20, std::min<std::size_t>(len, b.size() - 20));
}

// Calculated decimals: 16-bit length, scale, sign, then the magnitude in
// little-endian 8-byte groups (a leading 4-byte group when the length is not a
// multiple of 8), most significant group first.
Decimal calculatedDecimal(ByteView b, const Column& c) {
    Decimal d;
    d.precision = static_cast<std::uint8_t>(c.precision);
    std::size_t total = b.u16(0);
    std::size_t n = (total > 0 ? total : b.size()) - 2;
    if (total == 1) n = 0;
    n = std::min<std::size_t>(n / 4 * 4, 16);
    d.scale = b.u8(2);
    d.negative = b.u8(3) != 0;
    ByteView mag = b.sub(4, n);
    std::uint8_t be[16] = {};
    std::size_t pos = 0;
    auto group = [&](std::size_t at, std::size_t len) {
        for (std::size_t k = 0; k < len; ++k)
            be[16 - n + at + k] = mag.u8(at + len - 1 - k);
    };
    if (n % 8 != 0) {
        group(0, 4);
        pos = 4;
    }
    for (; pos < n; pos += 8)
        group(pos, 8);
    for (int k = 0; k < 8; ++k)
        d.high = (d.high << 8) | be[k];
    for (int k = 8; k < 16; ++k)
        d.low = (d.low << 8) | be[k];
    return d;
}

// A row buffer keeps its Values from one row to the next; a NULL is stored
// only where the slot held something else.
void setNull(Value& v) {
    if (!v.isNull()) v.data.emplace<std::monostate>();
}

[[noreturn, gnu::cold, gnu::noinline]] void valueTooShort(std::size_t have, std::size_t need) {
    corrupt("the value holds " + std::to_string(have) + " bytes, its type needs " + std::to_string(need));
}

// A present value of a fixed-size number, date or GUID type: as wide as
// the type, read in place.
inline void readFixedColumn(const Column& c, ByteView bytes, Value& v) {
    const std::size_t width = static_cast<std::size_t>(columnTypeFacts(c.typeCode)->fixedSize);
    if (bytes.size() < width) valueTooShort(bytes.size(), width);
    readFixedValueInto(v, c.type(), bytes, width);
}

[[noreturn, gnu::cold, gnu::noinline]] void offsetsOutside(std::uint32_t start, std::uint32_t end) {
    corrupt("offsets " + std::to_string(start) + ".." + std::to_string(end) + " lie outside the row");
}

} // namespace

TableReader::TableReader(PageFile& file, std::uint32_t tdefPage, std::string name) : file_(file) {
    static std::atomic<std::uint64_t> readSerial{0};
    def_.serial = ++readSerial;
    def_.name = std::move(name);
    def_.tdefPage = tdefPage;
    Bytes buf;
    std::uint32_t p = tdefPage;
    std::uint32_t steps = 0;
    while (p != 0) {
        if (++steps > file_.pageCount())
            corrupt("the definition pages of table '" + def_.name + "' form a cycle");
        PageRef pg = file_.page(p);
        ByteView v(pg->data(), pg->size(), "table definition page");
        if (v.u8(0) != layout::kPageTableDef)
            corrupt("page " + std::to_string(p) + " of table '" + def_.name +
                    "' is not a table definition page (type " + std::to_string(v.u8(0)) + ")");
        def_.definitionPages.push_back(p);
        if (buf.empty())
            buf.assign(pg->begin(), pg->end());
        else
            buf.insert(buf.end(), pg->begin() + layout::kTdefPageHeader, pg->end());
        p = v.u32(layout::kTdefNextPage);
    }
    parse(ByteView(buf, "table definition"));
}

void TableReader::refreshCounters() {
    const layout::TdefLayout& L = file_.jet3() ? layout::kTdefJet3 : layout::kTdefJet4;
    PageRef page = file_.page(def_.tdefPage);
    const ByteView t(page->data(), page->size(), "table definition page");
    def_.storedRowCount = t.u32(L.rowCount);
    def_.nextAutoNumber = t.u32(L.autoNumber);
}

void TableReader::parse(ByteView t) {
    const bool j3 = file_.jet3();
    const layout::TdefLayout& L = j3 ? layout::kTdefJet3 : layout::kTdefJet4;
    const layout::ColumnLayout& C = j3 ? layout::kColumnJet3 : layout::kColumnJet4;
    const layout::PhysicalIndexLayout& P = j3 ? layout::kPhysicalIndexJet3 : layout::kPhysicalIndexJet4;
    const layout::LogicalIndexLayout& G = j3 ? layout::kLogicalIndexJet3 : layout::kLogicalIndexJet4;
    def_.storedRowCount = t.u32(L.rowCount);
    def_.nextAutoNumber = t.u32(L.autoNumber);
    def_.tableType = t.u8(L.tableType);
    def_.maxColumns = t.u16(L.maxColumns);
    def_.variableColumns = t.u16(L.varColumns);
    const std::size_t numColumns = t.u16(L.columns);
    const std::size_t numLogical = t.u32(L.logicalIndexes);
    const std::size_t numReal = t.u32(L.realIndexes);
    usedPages_ = RowPointer(t.u32(L.usedPages));
    def_.usedPagesMap = usedPages_.stored();
    def_.freeSpaceMap = t.u32(L.freeSpaceMap);
    // Counts must fit the definition before anything is sized by them.
    if (numReal > t.size() / L.realIndexEntry || numLogical > t.size() / L.logicalIndexDef ||
        numColumns > t.size() / L.columnEntry)
        corrupt("table '" + def_.name + "': column or index counts exceed its definition");

    std::size_t pos = L.realIndexStart + numReal * L.realIndexEntry;
    std::vector<Column> cols(numColumns);
    for (std::size_t i = 0; i < numColumns; ++i) {
        ByteView c = t.sub(pos + i * L.columnEntry, L.columnEntry);
        Column& col = cols[i];
        col.typeCode = c.u8(C.type);
        col.columnNumber = c.u16(C.number);
        col.varIndex = c.u16(C.varIndex);
        col.flags = c.u8(C.flags);
        col.fixedOffset = c.u16(C.fixedOffset);
        col.size = c.u16(C.size);
        const bool text = col.type() == ColumnType::Text || col.type() == ColumnType::Memo;
        if (col.type() == ColumnType::Decimal) {
            col.precision = c.u8(C.precision);
            col.scale = c.u8(C.scale);
        }
        if (j3) {
            col.sortOrder = c.u16(C.sortOrder);
            if (text) col.codePage = c.u16(C.codePage);
        } else {
            col.extraFlags = c.u8(C.extraFlags);
            if (text) {
                col.sortOrder = c.u16(C.sortOrder);
                col.sortOrderVersion = c.u8(C.sortOrderVersion);
            } else if (col.type() == ColumnType::Complex || col.type() == ColumnType::Attachment) {
                col.complexId = c.i32(C.complexId);
            }
            col.compressedUnicode = (col.extraFlags & layout::kColumnCompressedText) != 0;
            col.calculated = (col.extraFlags & layout::kColumnCalculated) != 0;
        }
        if (j3)
            col.textOrder = TextOrder::General97;
        else if (col.sortOrderVersion == 1 || (col.sortOrder == 0 && file_.format() >= Format::Ace14))
            col.textOrder = TextOrder::General;
        else
            col.textOrder = TextOrder::GeneralLegacy;
        col.fixedLength = (col.flags & layout::kColumnFixed) != 0;
        col.nullableFlag = (col.flags & layout::kColumnNullable) != 0;
        col.autoNumber = (col.flags & layout::kColumnAutoLong) != 0 && col.type() == ColumnType::Long;
        col.autoGuid = (col.flags & layout::kColumnAutoGuid) != 0 && col.type() == ColumnType::GUID;
        col.hyperlink = (col.flags & layout::kColumnHyperlink) != 0 && col.type() == ColumnType::Memo;
        if (col.type() == ColumnType::Boolean) col.size = 0;
        col.charLength = col.type() == ColumnType::Text ? (j3 ? col.size : col.size / 2) : col.size;
        if (col.fixedLength) {
            const ColumnTypeFacts* facts = columnTypeFacts(col.typeCode);
            std::size_t need = facts ? static_cast<std::size_t>(facts->fixedSize) : 0;
            if (need != 0 && static_cast<std::size_t>(col.size) < need && col.type() != ColumnType::Boolean)
                col.size =
                    static_cast<int>(need); // the type fixes the width; a short stored length is not trusted
        }
    }
    pos += numColumns * L.columnEntry;
    for (std::size_t i = 0; i < numColumns; ++i) {
        std::size_t len = L.nameLengthSize == 1 ? t.u8(pos) : t.u16(pos);
        cols[i].name = file_.decodeName(t.sub(pos + L.nameLengthSize, len));
        pos += L.nameLengthSize + len;
    }
    // Display order is the column number order; dropped columns leave gaps.
    std::stable_sort(cols.begin(), cols.end(),
                     [](const Column& a, const Column& b) { return a.columnNumber < b.columnNumber; });
    for (std::size_t i = 0; i < cols.size(); ++i)
        cols[i].position = static_cast<int>(i);
    def_.columns = std::move(cols);

    struct Physical {
        std::vector<IndexColumn> columns;
        std::uint8_t flags = 0;
        std::uint32_t rootPage = 0;
        std::uint32_t usageMap = 0;
    };
    std::vector<Physical> physical(numReal);
    for (std::size_t i = 0; i < numReal; ++i) {
        ByteView r = t.sub(pos, L.realIndexDef);
        for (std::size_t k = 0; k < layout::kIndexColumnSlots; ++k) {
            const std::size_t slot = P.columns + k * layout::kIndexColumnSlotSize;
            std::uint16_t colNum = r.u16(slot);
            std::uint8_t order = r.u8(slot + 2);
            if (colNum == layout::kIndexColumnUnused) continue;
            IndexColumn ic;
            ic.columnNumber = colNum;
            ic.flags = order;
            ic.ascending = (order & layout::kIndexColumnAscending) != 0;
            for (const Column& c : def_.columns)
                if (c.columnNumber == colNum) ic.name = c.name;
            physical[i].columns.push_back(std::move(ic));
        }
        physical[i].usageMap = r.u32(P.usageMap);
        physical[i].rootPage = r.u32(P.rootPage);
        physical[i].flags = r.u8(P.flags);
        pos += L.realIndexDef;
    }
    std::vector<Index> logical(numLogical);
    for (std::size_t i = 0; i < numLogical; ++i) {
        ByteView l = t.sub(pos, L.logicalIndexDef);
        Index& ix = logical[i];
        ix.number = l.i32(G.number);
        ix.physicalIndex = l.i32(G.physicalIndex);
        std::int32_t relIndex = l.i32(G.relatedIndex);
        ix.relatedTdefPage = l.u32(G.relatedTdef);
        std::uint8_t cascUp = l.u8(G.cascadeUpdates);
        std::uint8_t cascDel = l.u8(G.cascadeDeletes);
        ix.indexType = l.u8(G.kind);
        ix.primary = ix.indexType == layout::kIndexPrimaryKey;
        ix.foreignKey = ix.indexType == layout::kIndexForeignKey;
        if (ix.foreignKey) {
            ix.relatedIndex = relIndex;
            ix.relatedSide = l.u8(G.relatedSide);
            ix.cascadeUpdates = (cascUp & layout::kCascade) != 0;
            ix.cascadeDeletes = (cascDel & layout::kCascade) != 0;
            ix.cascadeNull = (cascDel & layout::kCascadeNull) != 0;
        }
        if (ix.physicalIndex < 0 || static_cast<std::size_t>(ix.physicalIndex) >= physical.size())
            corrupt("table '" + def_.name + "': index " + std::to_string(i) + " names physical index " +
                    std::to_string(ix.physicalIndex) + " of " + std::to_string(physical.size()));
        const Physical& ph = physical[static_cast<std::size_t>(ix.physicalIndex)];
        ix.columns = ph.columns;
        ix.physicalFlags = ph.flags;
        ix.rootPage = ph.rootPage;
        ix.usageMap = ph.usageMap;
        // A primary key is unique and required whatever its physical flags say.
        ix.unique = ix.primary || (ph.flags & layout::kIndexUnique) != 0;
        ix.ignoreNulls = (ph.flags & layout::kIndexIgnoreNulls) != 0;
        ix.required = ix.primary || (ph.flags & layout::kIndexRequired) != 0;
        pos += L.logicalIndexDef;
    }
    for (std::size_t i = 0; i < numLogical; ++i) {
        std::size_t len = L.nameLengthSize == 1 ? t.u8(pos) : t.u16(pos);
        logical[i].name = file_.decodeName(t.sub(pos + L.nameLengthSize, len));
        pos += L.nameLengthSize + len;
    }
    def_.indexes = std::move(logical);
    // Jet 4 / ACE: the long-value columns' page maps, 10 bytes each (column
    // number, owned-pages map, free-space map), ended by column number
    // 0xFFFF. Only the writer needs them, so a list cut short by the end of
    // the definition ends there rather than failing the read.
    if (!j3)
        while (pos + layout::kLongValueMapEntry <= t.size() && t.u16(pos) != layout::kLongValueMapsEnd) {
            def_.longValueMaps.push_back(LongValueMaps{t.u16(pos + layout::kLongValueMapColumn),
                                                       t.u32(pos + layout::kLongValueMapOwned),
                                                       t.u32(pos + layout::kLongValueMapFree)});
            pos += layout::kLongValueMapEntry;
        }
}

std::vector<std::uint32_t> TableReader::dataPages() {
    if (usedPages_.isNull()) return {};
    std::vector<std::uint32_t> out;
    try {
        out = UsageMap::read(file_, usedPages_).pages();
    } catch (const CorruptData& e) {
        corrupt("usage map of table '" + def_.name + "': " + e.what());
    }
    const std::uint32_t pageCount = file_.pageCount();
    const auto beyond =
        std::count_if(out.begin(), out.end(), [&](std::uint32_t p) { return p >= pageCount; });
    if (beyond)
        corrupt("usage map of table '" + def_.name + "' names " + std::to_string(beyond) +
                " page(s) beyond the end of the file (truncated file?)");
    return out;
}

namespace {

// One data page's slots into the summary (a DataPage, or the slots of a page
// read past the cache).
template <class Page> void summarize(const Page& page, std::uint32_t number, TableReader::SlotSummary& s) {
    const int slots = page.rowCount();
    for (int i = 0; i < slots; ++i) {
        if (page.deleted(i)) continue;
        ++s.liveRows;
        if (!page.overflowPointer(i) || !s.overflowSlotsKept) continue;
        if (s.overflowSlots.size() >= TableReader::kMaxOverflowSlots) {
            s.overflowSlotsKept = false;
            s.overflowSlots = {};
            continue;
        }
        s.overflowSlots.push_back(RowLocation{number, static_cast<std::uint32_t>(i)});
    }
}

// A count reads the table's data pages in spans of at most kCountSpanPages
// pages with one read each; a span takes in gaps of up to kCountGapPages
// pages of other kinds (a table's data pages mostly come in stretches of a
// few, between the pages of its indexes), which costs less than a read
// more.
constexpr std::uint32_t kCountSpanPages = 64;
constexpr std::uint32_t kCountGapPages = 8;

} // namespace

const TableReader::SlotSummary& TableReader::slotSummary() {
    // Read before any page: a transaction ending during the walk makes the
    // next call see another epoch.
    const std::uint64_t epoch = file_.viewEpoch();
    if (summaryEpoch_ == epoch) return summary_;
    summaryEpoch_.reset();
    SlotSummary s;
    for (std::uint32_t p : dataPages()) {
        std::optional<DataPage> page = DataPage::ofTable(file_, p, def_.tdefPage);
        if (!page) continue;
        summarize(*page, p, s);
    }
    summary_ = std::move(s);
    summaryEpoch_ = epoch;
    return summary_;
}

std::uint64_t TableReader::countRows() {
    // slotSummary's walk over the same pages in the same order, with the
    // same checks and failures, and the same epoch rule (read before any
    // page). Its view differs only in grain: slotSummary takes each page in
    // the state of its own read, this walk each run of pages in one state
    // (PageFile::readPages); either may see pages from before and after a
    // commit of another connection that falls within the walk, after which
    // the epoch has moved on and the summary is not taken again.
    const std::uint64_t epoch = file_.viewEpoch();
    if (summaryEpoch_ == epoch) return summary_.liveRows;
    summaryEpoch_.reset();
    const std::vector<std::uint32_t> pages = dataPages();
    const std::size_t pageSize = file_.pageSize();
    std::vector<std::uint8_t> span;
    SlotSummary s;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i + 1;
        while (j < pages.size() && pages[j] - pages[i] < kCountSpanPages &&
               pages[j] - pages[j - 1] <= kCountGapPages + 1)
            ++j;
        span.resize(static_cast<std::size_t>(pages[j - 1] - pages[i] + 1) * pageSize);
        file_.readPages(pages.data() + i, j - i, span.data());
        for (std::size_t k = i; k < j; ++k) {
            const ByteView bytes(span.data() + static_cast<std::size_t>(pages[k] - pages[i]) * pageSize,
                                 pageSize, "data page");
            std::optional<DataPageSlots> page = DataPageSlots::ofTable(bytes, def_.tdefPage, file_.jet3());
            if (!page) continue;
            summarize(*page, pages[k], s);
        }
        i = j;
    }
    summary_ = std::move(s);
    summaryEpoch_ = epoch;
    return summary_.liveRows;
}

void TableReader::decodeRow(ByteView row, std::vector<Value>& out) {
    decodeNaming(row, out, nullptr);
}

void TableReader::decodeColumns(ByteView row, std::vector<Value>& out,
                                const std::vector<std::size_t>& positions) {
    decodeNaming(row, out, &positions);
}

void TableReader::decodeNaming(ByteView row, std::vector<Value>& out,
                               const std::vector<std::size_t>* positions) {
    // Every failure names the table, and the column once one is being read.
    const Column* column = nullptr;
    try {
        decodeRowIn(row, out, column, positions);
    } catch (const CorruptData& e) {
        corrupt("table '" + def_.name + "'" + (column ? ", column '" + column->name + "'" : std::string()) +
                ": " + e.what());
    }
}

void TableReader::decodeRowIn(ByteView row, std::vector<Value>& out, const Column*& column,
                              const std::vector<std::size_t>* positions) {
    const bool j3 = file_.jet3();
    const std::size_t countSize = j3 ? 1 : 2;
    // Decoded in place: each slot of `out` is overwritten, so a row costs no
    // allocation for its fixed-width values.
    out.resize(def_.columns.size());
    const std::size_t rowColumns = j3 ? row.u8(0) : row.u16(0);
    const std::size_t maskLen = (rowColumns + 7) / 8;
    if (maskLen + countSize > row.size()) corrupt("row is shorter than its null mask");
    const std::size_t maskPos = row.size() - maskLen;

    std::size_t rowVar = 0;
    varOffsets_.clear();
    if (def_.variableColumns > 0) {
        if (j3) {
            if (maskPos < 1) corrupt("row has no variable column count");
            rowVar = row.u8(maskPos - 1);
            // One-byte offsets; a jump table counts how many 256-byte steps to add.
            const std::int64_t rowLen = static_cast<std::int64_t>(row.size());
            std::int64_t jumps = (rowLen - 1) / 256;
            const std::int64_t colPtr = static_cast<std::int64_t>(maskPos) - 2 - jumps;
            if (jumps > 0 && (colPtr - static_cast<std::int64_t>(rowVar)) < 256 * jumps) --jumps;
            std::int64_t used = 0;
            for (std::size_t i = 0; i <= rowVar; ++i) {
                while (used < jumps) {
                    std::int64_t jp = static_cast<std::int64_t>(maskPos) - 2 - used;
                    if (jp < 0) corrupt("row has a broken jump table");
                    if (row.u8(static_cast<std::size_t>(jp)) != i) break;
                    ++used;
                }
                std::int64_t at = colPtr - static_cast<std::int64_t>(i);
                if (at < 0) corrupt("row has a broken variable offset table");
                varOffsets_.push_back(
                    static_cast<std::uint32_t>(row.u8(static_cast<std::size_t>(at)) + 256 * used));
            }
        } else {
            if (maskPos < 2) corrupt("row has no variable column count");
            rowVar = row.u16(maskPos - 2);
            if (rowVar * 2 + 4 > maskPos) corrupt("row has too many variable columns");
            for (std::size_t i = 0; i <= rowVar; ++i)
                varOffsets_.push_back(row.u16(maskPos - 4 - 2 * i));
        }
    }

    const std::size_t count = positions ? positions->size() : def_.columns.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = positions ? (*positions)[k] : k;
        const Column& c = def_.columns[i];
        column = &c;
        const std::size_t num = static_cast<std::size_t>(c.columnNumber);
        const bool present = num < rowColumns && (row.u8(maskPos + num / 8) & (1u << (num % 8))) != 0;
        Value& v = out[i];
        if (c.type() == ColumnType::Boolean && !c.calculated) {
            detail::storeValue(v, present); // stored as the null-mask bit itself
            continue;
        }
        if (!present) {
            setNull(v);
            continue;
        }
        ByteView bytes;
        if (c.fixedLength) {
            bytes = row.sub(countSize + static_cast<std::size_t>(c.fixedOffset),
                            static_cast<std::size_t>(c.size));
            // The plain fixed-size numbers, dates and GUIDs, most columns of
            // most rows, read here as decodeField reads them, without the
            // call: its other cases (calculated or wider types) do not apply.
            if (!c.calculated && isFixedValueType(c.type())) {
                readFixedColumn(c, bytes, v);
                continue;
            }
        } else {
            const std::size_t vi = static_cast<std::size_t>(c.varIndex);
            if (vi >= rowVar) { // column added after the row was written
                setNull(v);
                continue;
            }
            std::uint32_t start = varOffsets_[vi], end = varOffsets_[vi + 1];
            if (end < start || end > row.size()) offsetsOutside(start, end);
            bytes = row.sub(start, end - start);
        }
        decodeField(c, bytes, v);
    }
}

void TableReader::decodeField(const Column& c, ByteView b, Value& v) {
    if (c.calculated && c.type() != ColumnType::Memo) {
        b = unwrapCalculated(b);
        // The null mask said the value is present: an empty text payload is
        // the empty string (as a calculated Memo's is); the other types have
        // no value of zero bytes and read as NULL.
        if (b.size() == 0) {
            if (c.type() == ColumnType::Text)
                v.data = std::u16string();
            else
                setNull(v);
            return;
        }
        if (c.type() == ColumnType::Boolean) {
            v.data = b.size() > 0 && b.u8(0) != 0;
            return;
        }
        if (c.type() == ColumnType::Decimal) {
            v.data = calculatedDecimal(b, c);
            return;
        }
    }
    auto need = [&](std::size_t n) {
        if (b.size() < n) valueTooShort(b.size(), n);
    };
    if (isFixedValueType(c.type())) {
        readFixedColumn(c, b, v);
        return;
    }
    switch (c.type()) {
    case ColumnType::Decimal: {
        need(17);
        Decimal d;
        d.negative = (b.u8(0) & 0x80) != 0;
        d.precision = static_cast<std::uint8_t>(c.precision);
        d.scale = static_cast<std::uint8_t>(c.scale);
        // Four little-endian 32-bit words, most significant word first.
        d.high = (static_cast<std::uint64_t>(b.u32(1)) << 32) | b.u32(5);
        d.low = (static_cast<std::uint64_t>(b.u32(9)) << 32) | b.u32(13);
        v.data = d;
        break;
    }
    case ColumnType::Text: {
        std::u16string* text = std::get_if<std::u16string>(&v.data);
        if (!text) text = &v.data.emplace<std::u16string>();
        file_.decodeTextInto(b, *text);
        break;
    }
    case ColumnType::Binary:
        v.data = b.copy(0, b.size());
        break;
    case ColumnType::Memo: {
        // Through the reader's buffer into the value's own string: a scan
        // reads one memo after another without allocating for each.
        readLongValue(file_, b, longValue_);
        ByteView text(longValue_, "memo");
        if (c.calculated) text = unwrapCalculated(text);
        std::u16string* decoded = std::get_if<std::u16string>(&v.data);
        if (!decoded) decoded = &v.data.emplace<std::u16string>();
        file_.decodeTextInto(text, *decoded);
        break;
    }
    case ColumnType::OLE: {
        Bytes* data = std::get_if<Bytes>(&v.data);
        if (!data) data = &v.data.emplace<Bytes>();
        readLongValue(file_, b, *data);
        break;
    }
    case ColumnType::Complex:
    case ColumnType::Attachment:
        need(4);
        v.data = ComplexRef{b.i32(0), c.isAttachment};
        break;
    case ColumnType::DateTimeExtended:
        v.data = parseExtendedDate(b);
        break;
    default:
        v.data = b.copy(0, b.size());
        break;
    }
}

} // namespace jet
