// A table definition cut apart into its stored entries and written back
// (see StoredDefinition.h and FORMAT.md, "Changing table definitions").
// Relies on: ByteView and put16/put32 for the entries' fields,
// TableDefWriter (pages of a definition), PageAllocator.
#include "StoredDefinition.h"

#include "storage/ByteWriter.h"
#include "storage/UsageMap.h"
#include "table/TableDefWriter.h"

#include <algorithm>
#include <map>

namespace jet {

namespace {

using layout::kTdefJet4;

// The Jet 4 / ACE entries of a definition (FORMAT.md, Table definition).
constexpr const layout::ColumnLayout& kColumn = layout::kColumnJet4;
constexpr const layout::PhysicalIndexLayout& kPhysical = layout::kPhysicalIndexJet4;
constexpr const layout::LogicalIndexLayout& kLogical = layout::kLogicalIndexJet4;

// An entry's fields, read as the storage floor reads bytes.
ByteView fieldsOf(const Bytes& b) {
    return ByteView(b, RawDefinition::kWhat);
}

// The definition's bytes, counts and length set, with Access's padding.
Bytes encodeRawDefinition(const RawDefinition& r) {
    // Counts in the head are recomputed from the vectors rather than kept from the read, so
    // entries added or removed with removeLogical, removePhysical or relayoutColumns stay
    // consistent with them; a column counts as variable whenever its fixed flag is clear.
    const auto& L = kTdefJet4;
    Bytes out = r.head;
    std::uint32_t variable = 0;
    for (const Bytes& c : r.columns)
        if (!(c.at(kColumn.flags) & layout::kColumnFixed)) ++variable;
    put16(out, L.varColumns, variable);
    put16(out, L.columns, static_cast<std::uint32_t>(r.columns.size()));
    put32(out, L.logicalIndexes, static_cast<std::uint32_t>(r.logical.size()));
    put32(out, L.realIndexes, static_cast<std::uint32_t>(r.physical.size()));
    // The parts go out in the order readRawDefinition takes them: one counter entry per physical
    // index, the columns, their names, the physical entries, the logical entries, their names, the
    // long value maps, then the tail.
    for (const auto* part : {&r.counters, &r.columns, &r.columnNames, &r.physical, &r.logical,
                             &r.logicalNames, &r.longValueMaps})
        for (const Bytes& b : *part)
            out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), r.tail.begin(), r.tail.end());
    // The stored length covers the head through the tail; the padding appended after it is not
    // counted.
    put32(out, layout::kTdefLength, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), layout::kTdefPadding, 0);
    return out;
}

} // namespace

std::int32_t RawDefinition::physicalOf(std::size_t logicalIndex) const {
    // The logical entry's physical index field is read unsigned and returned as signed.
    return static_cast<std::int32_t>(fieldsOf(logical[logicalIndex]).u32(kLogical.physicalIndex));
}

// A linear scan of every logical entry; it tells whether a physical index is still shared by
// another logical index.
bool RawDefinition::physicalUsed(std::size_t p) const {
    for (std::size_t i = 0; i < logical.size(); ++i)
        if (physicalOf(i) == static_cast<std::int32_t>(p)) return true;
    return false;
}

void RawDefinition::removeLogical(std::size_t i) {
    // logical and logicalNames are parallel, so both lose entry i together; the physical entries
    // are left untouched.
    logical.erase(logical.begin() + static_cast<std::ptrdiff_t>(i));
    logicalNames.erase(logicalNames.begin() + static_cast<std::ptrdiff_t>(i));
}

void RawDefinition::removePhysical(std::size_t p) {
    // counters and physical hold one entry per physical index and shrink together.
    counters.erase(counters.begin() + static_cast<std::ptrdiff_t>(p));
    physical.erase(physical.begin() + static_cast<std::ptrdiff_t>(p));
    // Logical entries pointing past p shift down by one, e.g. with p = 1 a reference to 3 becomes
    // 2; a reference equal to p keeps its value.
    for (Bytes& l : logical) {
        const std::uint32_t n = fieldsOf(l).u32(kLogical.physicalIndex);
        if (n > p) put32(l, kLogical.physicalIndex, n - 1);
    }
}

// The definition may span a chain of pages linked by their next-page field; the first page is kept
// whole, header included, and later pages are appended without their header, so buf reads as one
// run of bytes.
RawDefinition readRawDefinition(PageFile& file, std::uint32_t tdefPage) {
    RawDefinition r;
    Bytes buf;
    for (std::uint32_t p = tdefPage; p != 0;) {
        // A chain longer than the file has pages can only be a loop.
        if (r.pages.size() > file.pageCount()) corrupt("the definition pages form a cycle");
        PageRef page = file.page(p);
        if ((*page)[0] != layout::kPageTableDef)
            corrupt("page " + std::to_string(p) + " is not a table definition page");
        r.pages.push_back(p);
        if (buf.empty())
            buf.assign(page->begin(), page->end());
        else
            buf.insert(buf.end(), page->begin() + layout::kTdefPageHeader, page->end());
        p = ByteView(page->data(), page->size()).u32(layout::kTdefNextPage);
    }
    const auto& L = kTdefJet4;
    const ByteView joined = fieldsOf(buf);
    const std::size_t length = joined.u32(layout::kTdefLength);
    // With length at least realIndexStart and pos starting there, length - pos in take never
    // wraps.
    if (length < L.realIndexStart || length > buf.size()) corrupt("the definition's length is out of range");
    const std::size_t columns = joined.u16(L.columns);
    const std::size_t logical = joined.u32(L.logicalIndexes);
    const std::size_t physical = joined.u32(L.realIndexes);
    std::size_t pos = L.realIndexStart;
    const auto take = [&](std::size_t n) {
        // Comparing n with length - pos rather than pos + n with length keeps a huge n from
        // overflowing.
        if (n > length - pos) corrupt("the definition's parts run past its length");
        Bytes out(buf.begin() + static_cast<std::ptrdiff_t>(pos),
                  buf.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return out;
    };
    const auto takeName = [&] {
        // A name is a two-byte count followed by that many bytes; the stored entry keeps the
        // count, so encoding writes it back unchanged.
        if (pos + 2 > length) corrupt("the definition's names run past its length");
        return take(2 + joined.u16(pos));
    };
    // head is everything before the first counter entry.
    r.head.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::size_t i = 0; i < physical; ++i)
        r.counters.push_back(take(L.realIndexEntry));
    for (std::size_t i = 0; i < columns; ++i)
        r.columns.push_back(take(L.columnEntry));
    for (std::size_t i = 0; i < columns; ++i)
        r.columnNames.push_back(takeName());
    for (std::size_t i = 0; i < physical; ++i)
        r.physical.push_back(take(L.realIndexDef));
    for (std::size_t i = 0; i < logical; ++i)
        r.logical.push_back(take(L.logicalIndexDef));
    for (std::size_t i = 0; i < logical; ++i)
        r.logicalNames.push_back(takeName());
    // Long value map entries are taken until the end marker or until a whole entry no longer fits;
    // the marker itself stays in tail.
    while (pos + layout::kLongValueMapEntry <= length && joined.u16(pos) != layout::kLongValueMapsEnd)
        r.longValueMaps.push_back(take(layout::kLongValueMapEntry));
    r.tail.assign(buf.begin() + static_cast<std::ptrdiff_t>(pos),
                  buf.begin() + static_cast<std::ptrdiff_t>(length));
    // A tail of fewer than two bytes is replaced by the two bytes 0xFF 0xFF.
    if (r.tail.size() < 2) r.tail = {0xFF, 0xFF};
    return r;
}

// Existing pages are reused in order, new ones are allocated when the definition grows, and
// surplus ones are released when it shrinks; with three old pages and two needed, the first two
// are rewritten and the third released.
void writeRawDefinition(PageFile& file, RawDefinition& r) {
    const Bytes encoded = encodeRawDefinition(r);
    const std::size_t need = tableDefPageCount(encoded.size(), file.pageSize());
    std::vector<std::uint32_t> numbers(
        r.pages.begin(), r.pages.begin() + static_cast<std::ptrdiff_t>(std::min(need, r.pages.size())));
    while (numbers.size() < need) {
        PageAllocator allocator(file);
        // The zeroed page only reserves a number; its contents are overwritten below.
        numbers.push_back(allocator.allocate(Bytes(file.pageSize(), 0)));
    }
    // splitTableDef receives the page numbers so each page can link to the next.
    const std::vector<Bytes> pages = splitTableDef(encoded, file.pageSize(), numbers);
    for (std::size_t i = 0; i < pages.size(); ++i)
        file.writePage(numbers[i], pages[i]);
    for (std::size_t i = need; i < r.pages.size(); ++i) {
        PageAllocator allocator(file);
        allocator.release(r.pages[i]);
    }
    r.pages = numbers;
}

// Columns are ordered by stored number (the stable sort keeps ties in vector order) and renumbered
// 0..n-1, with position equal to number.
void relayoutColumns(RawDefinition& raw) {
    std::vector<std::size_t> order(raw.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fieldsOf(raw.columns[a]).u16(kColumn.number) < fieldsOf(raw.columns[b]).u16(kColumn.number);
    });
    // Maps each old column number to its new one, for rewriting index slots and long value maps; a
    // duplicated old number keeps its last mapping.
    std::map<std::uint16_t, std::uint16_t> renumber;
    std::uint32_t variable = 0, fixed = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Bytes& c = raw.columns[order[k]];
        renumber[fieldsOf(c).u16(kColumn.number)] = static_cast<std::uint16_t>(k);
        put16(c, kColumn.number, static_cast<std::uint32_t>(k));
        put16(c, kColumn.position, static_cast<std::uint32_t>(k));
        const bool isFixed = c.at(kColumn.flags) & layout::kColumnFixed;
        const bool boolean = c.at(kColumn.type) == static_cast<std::uint8_t>(ColumnType::Boolean);
        // Variable columns get consecutive variable indexes; fixed non-boolean columns get offsets
        // that sum the earlier sizes, e.g. sizes 4 and 8 give offsets 0 and 4, and the next gets
        // 12; booleans get offset 0.
        put16(c, kColumn.varIndex, isFixed ? 0 : variable++);
        put16(c, kColumn.fixedOffset, isFixed && !boolean ? fixed : 0);
        if (isFixed && !boolean) fixed += fieldsOf(c).u16(kColumn.size);
    }
    for (Bytes& p : raw.physical)
        for (std::size_t k = 0; k < layout::kIndexColumnSlots; ++k) {
            const std::size_t at = kPhysical.columns + layout::kIndexColumnSlotSize * k;
            const std::uint16_t n = fieldsOf(p).u16(at);
            if (n == layout::kIndexColumnUnused) continue;
            const auto it = renumber.find(n);
            // An index slot naming a number no column had marks the definition corrupt, whereas a
            // long value map naming one keeps its value.
            if (it == renumber.end()) corrupt("an index names a column the table lacks");
            put16(p, at, it->second);
        }
    for (Bytes& m : raw.longValueMaps) {
        const auto it = renumber.find(fieldsOf(m).u16(layout::kLongValueMapColumn));
        if (it != renumber.end()) put16(m, layout::kLongValueMapColumn, it->second);
    }
    // maxColumns is set to the current column count.
    put16(raw.head, kTdefJet4.maxColumns, static_cast<std::uint32_t>(raw.columns.size()));
}

Bytes columnDescriptor(const Column& c) {
    // number, position, varIndex and fixedOffset stay zero here; relayoutColumns fills them once
    // the entry is in the definition. Decimal stores precision and scale where other types store
    // the general sort order, and a boolean's size is written as 1.
    Bytes e(kTdefJet4.columnEntry, 0);
    e[kColumn.type] = c.typeCode;
    put32(e, kColumn.magic, layout::kTdefMagic);
    if (c.type() == ColumnType::Decimal) {
        e[kColumn.precision] = static_cast<std::uint8_t>(c.precision);
        e[kColumn.scale] = static_cast<std::uint8_t>(c.scale);
    } else {
        put16(e, kColumn.sortOrder, layout::kGeneralSortOrder);
    }
    e[kColumn.flags] = c.flags;
    put16(e, kColumn.size, static_cast<std::uint32_t>(c.type() == ColumnType::Boolean ? 1 : c.size));
    return e;
}

} // namespace jet
