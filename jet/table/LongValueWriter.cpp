// Writing and giving back long values on long-value pages (see
// LongValueWriter.h). Rows are placed as Access places them (FORMAT.md,
// "Writing long values"): a value of one row goes to the page the column's
// last row went to, else to a page its free-space map names, else to a new
// page; a chain's rows of full length each fill a page of their own.
// Relies on: the storage writers and RowImage.
#include "table/LongValueWriter.h"

#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/RowImage.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace jet {

namespace {

// Data bytes a chain row carries after its pointer to the next row.
constexpr std::size_t kChainPiece = layout::kLongValueRowMax - layout::kLongValueChainLink;

// A long-value page keeps a place in its column's free-space map while it
// can take the smallest value that leaves a row.
constexpr std::size_t kSmallestOutOfRow = layout::kLongValueInlineMax + 1;

bool hasRoom(const DataPageEditor& page) {
    return page.rowCount() < DataPageEditor::kMaxRows &&
           page.freeSpace() >= DataPageEditor::spaceFor(kSmallestOutOfRow);
}

bool anyLive(const DataPageEditor& page) {
    for (int r = 0; r < page.rowCount(); ++r)
        if (page.slotFlags(r) != layout::kSlotFlags) return true;
    return false;
}

} // namespace

LongValueWriter::LongValueWriter(PageFile& file, const TableDef& def) : file_(file), def_(def) {}

void LongValueWriter::fail(const Column& column, const std::string& what, ErrorKind kind) const {
    file_.fail("table '" + def_.name + "', column '" + column.name + "': " + what, kind);
}

void LongValueWriter::checkWritable(const Column& column) const {
    const LongValueMaps* maps = def_.longValueMapsOf(column.columnNumber);
    if (!maps || maps->ownedPages == 0)
        fail(column,
             "the table's definition lists no page maps for the column, so a value too long for the row "
             "cannot be written",
             ErrorKind::Unsupported);
}

Bytes LongValueWriter::write(const Column& column, ByteView data) {
    checkWritable(column);
    if (data.size() > layout::kLongValueLengthMask)
        fail(column, "the value is longer than a long value can be", ErrorKind::InvalidArgument);
    if (data.size() <= layout::kLongValueRowMax) {
        const RowPointer at = place(column, data);
        return longValueReference(layout::kLongValueSingleRow, data.size(), at.stored());
    }
    // The pieces are placed last first, so each row is written once, with
    // the pointer to the piece after it already known.
    const std::size_t pieces = (data.size() + kChainPiece - 1) / kChainPiece;
    std::uint32_t next = 0;
    Bytes row;
    for (std::size_t k = pieces; k-- > 0;) {
        const std::size_t from = k * kChainPiece;
        const std::size_t length = std::min(kChainPiece, data.size() - from);
        row.assign(layout::kLongValueChainLink, 0);
        for (std::size_t i = 0; i < layout::kLongValueChainLink; ++i)
            row[i] = static_cast<std::uint8_t>(next >> (8 * i));
        row.insert(row.end(), data.data() + from, data.data() + from + length);
        next = place(column, ByteView(row)).stored();
    }
    return longValueReference(layout::kLongValueChain, data.size(), next);
}

RowPointer LongValueWriter::place(const Column& column, ByteView row) {
    const LongValueMaps& maps = *def_.longValueMapsOf(column.columnNumber);
    RoomScan& scan = scans_[column.columnNumber];
    const auto tryPage = [&](std::uint32_t number) -> std::optional<RowPointer> {
        if (number < layout::kMinPages || number >= file_.pageCount()) {
            scan.saw(number, 0);
            return std::nullopt;
        }
        {
            // Read in place first: most pages looked at are too full.
            PageRef page = file_.page(number);
            const ByteView v(page->data(), page->size(), "long-value page");
            if (v.u8(0) != layout::kPageData || v.u32(layout::kDataOwner) != layout::kLongValueOwner) {
                scan.saw(number, 0);
                return std::nullopt;
            }
            if (v.u16(layout::kDataFreeSpace) < DataPageEditor::spaceFor(row.size())) {
                scan.saw(number, v.u16(layout::kDataFreeSpace));
                return std::nullopt;
            }
        }
        DataPageEditor editor(file_, number);
        const std::optional<int> slot = editor.insert(row);
        if (!slot) {
            scan.saw(number, 0);
            return std::nullopt;
        }
        editor.write(file_);
        settle(column, editor);
        scan.saw(number, editor.rowCount() < DataPageEditor::kMaxRows ? editor.freeSpace() : 0);
        hint_[column.columnNumber] = number;
        return RowPointer(RowLocation{number, static_cast<std::uint32_t>(*slot)});
    };
    const auto hint = hint_.find(column.columnNumber);
    if (hint != hint_.end())
        if (auto at = tryPage(hint->second)) return *at;
    // A page already looked at with room (each miss lowers what is
    // remembered of it, so this ends), then the pages not looked at yet.
    while (const std::optional<std::uint32_t> known = scan.fit(DataPageEditor::spaceFor(row.size())))
        if (auto at = tryPage(*known)) return *at;
    // A column whose free-space map is missing (seen in a sample: a system
    // table's entry names none) looks for room among the pages it owns.
    const RowPointer candidates = RowPointer(maps.freePages != 0 ? maps.freePages : maps.ownedPages);
    for (std::uint32_t number : UsageMap::read(file_, candidates).pages(scan.from())) {
        scan.lookedUpTo(number + 1);
        if (hint != hint_.end() && number == hint->second) continue;
        if (auto at = tryPage(number)) return *at;
    }

    DataPageEditor fresh = DataPageEditor::empty(file_, layout::kLongValueOwner);
    const std::optional<int> slot = fresh.insert(row);
    if (!slot) fail(column, "a long-value row does not fit an empty page", ErrorKind::Corrupt);
    PageAllocator allocator(file_);
    const std::uint32_t number = allocator.allocate(fresh.bytes());
    fresh.setNumber(number);
    UsageMap::read(file_, RowPointer(maps.ownedPages)).add(number, &allocator);
    settle(column, fresh);
    scan.saw(number, fresh.freeSpace());
    hint_[column.columnNumber] = number;
    return RowPointer(RowLocation{number, static_cast<std::uint32_t>(*slot)});
}

std::vector<RowLocation> LongValueWriter::rowsOf(ByteView reference) {
    const std::size_t length = reference.u32(0) & layout::kLongValueLengthMask;
    const std::uint8_t kind = reference.u8(3) & layout::kLongValueKindMask;
    if (kind == layout::kLongValueInline) return {};
    if (kind != layout::kLongValueSingleRow && kind != layout::kLongValueChain)
        corrupt("unknown long value kind");
    // The row a pointer names, checked to be a live row of a long-value page.
    const auto rowAt = [&](RowPointer at) {
        if (at.page() < layout::kMinPages || at.page() >= file_.pageCount())
            corrupt("long value pointer leads out of the file");
        DataPageEditor page(file_, at.page());
        if (ByteView(page.bytes()).u32(layout::kDataOwner) != layout::kLongValueOwner)
            corrupt("long value pointer leads to page " + std::to_string(at.page()) +
                    ", which is not a long-value page");
        if (static_cast<int>(at.row()) >= page.rowCount() || page.slotFlags(static_cast<int>(at.row())) != 0)
            corrupt("long value pointer leads to a row that is not live");
        const ByteView r = page.row(static_cast<int>(at.row()));
        return Bytes(r.data(), r.data() + r.size());
    };
    RowPointer at(reference.u32(layout::kLongValuePointer));
    if (kind == layout::kLongValueSingleRow) {
        if (rowAt(at).size() < length) corrupt("long value row shorter than its declared length");
        return {at.location()};
    }
    std::vector<RowLocation> rows;
    std::set<std::uint32_t> seen;
    std::size_t got = 0;
    while (got < length) {
        if (at.isNull()) corrupt("long value chain ends early");
        if (!seen.insert(at.stored()).second) corrupt("long value chain loops");
        const Bytes r = rowAt(at);
        if (r.size() < layout::kLongValueChainLink) corrupt("long value chain row too short");
        rows.push_back(at.location());
        got += r.size() - layout::kLongValueChainLink;
        at = RowPointer(ByteView(r).u32(0));
    }
    return rows;
}

void LongValueWriter::release(const Column& column, ByteView reference) {
    if (reference.empty()) return;
    scans_.clear(); // pages get room again
    std::vector<RowLocation> rows;
    try {
        if (reference.size() < layout::kLongValueRefSize) corrupt("long value reference too short");
        rows = rowsOf(reference);
    } catch (const CorruptData& e) {
        fail(column, std::string("its stored value cannot be given back: ") + e.what(), ErrorKind::Corrupt);
    }
    // Rows of one page are deleted together, in one write of the page.
    std::sort(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size();) {
        DataPageEditor page(file_, rows[i].page);
        std::size_t j = i;
        for (; j < rows.size() && rows[j].page == rows[i].page; ++j)
            page.remove(static_cast<int>(rows[j].row));
        page.write(file_);
        settle(column, page);
        i = j;
    }
}

bool LongValueWriter::ownedByTable(std::uint32_t page) {
    for (const LongValueMaps& m : def_.longValueMaps)
        if (m.ownedPages != 0 && UsageMap::read(file_, RowPointer(m.ownedPages)).contains(page)) return true;
    return false;
}

void LongValueWriter::settle(const Column& column, DataPageEditor& page) {
    const std::uint32_t number = page.number();
    if (!anyLive(page)) {
        // Only a page of this table's maps is given back: a page no map
        // names may be listed by another table's, and stays as it is.
        if (!ownedByTable(number)) return;
        for (const LongValueMaps& m : def_.longValueMaps)
            for (std::uint32_t at : {m.ownedPages, m.freePages})
                if (at != 0) UsageMap::read(file_, RowPointer(at)).remove(number);
        PageAllocator(file_).release(number);
        for (auto it = hint_.begin(); it != hint_.end();)
            it = it->second == number ? hint_.erase(it) : std::next(it);
        return;
    }
    const LongValueMaps* maps = def_.longValueMapsOf(column.columnNumber);
    if (!maps || maps->freePages == 0) return;
    UsageMap withRoom = UsageMap::read(file_, RowPointer(maps->freePages));
    if (!hasRoom(page)) {
        withRoom.remove(number);
    } else if (UsageMap::read(file_, RowPointer(maps->ownedPages)).contains(number)) {
        PageAllocator allocator(file_);
        withRoom.add(number, &allocator);
    }
}

} // namespace jet
