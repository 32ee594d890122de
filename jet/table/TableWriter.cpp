// The row writer (see TableWriter.h). Rows are placed as Access places them
// (FORMAT.md, "Writing rows of a table"): the page the last row went to
// first, then the pages the free-space map names, then a new page. The
// counters live on the first definition page at fixed offsets.
// Relies on: the storage writers and encodeRow.
// Guarantees: rules and refusals are checked before the first page is
// changed; a row location that does not name a live row of this table is
// refused with ErrorKind::InvalidArgument.
#include "table/TableWriter.h"

#include "storage/ByteView.h"
#include "storage/ByteWriter.h"
#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/RowImage.h"
#include "table/TableIndexes.h"

#include <algorithm>
#include <random>

namespace jet {

namespace {

constexpr std::size_t kFreeSpaceMapAfterUsedPages =
    4; // the free-space map's pointer follows the owned-pages one

bool isLongValue(const Column& c) {
    return c.type() == ColumnType::Memo || c.type() == ColumnType::OLE;
}

Guid randomGuid() {
    // A version 4 GUID, as Access makes for an automatic GUID column.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    Guid g;
    for (std::size_t i = 0; i < g.bytes.size(); i += 8) {
        const std::uint64_t r = random();
        for (std::size_t k = 0; k < 8; ++k)
            g.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    g.bytes[7] =
        static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40); // Data3 (little-endian) high nibble: version
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80); // variant
    return g;
}

} // namespace

TableWriter::TableWriter(PageFile& file, const TableDef& def, const std::vector<std::uint32_t>& left)
    : file_(file), def_(def), longValues_(file, def) {
    if (file_.jet3())
        fail("Jet 3 (Access 97) files are read-only: they cannot be written", ErrorKind::Unsupported);
    if (!file_.inTransaction())
        fail("rows are written only inside a write transaction", ErrorKind::InvalidArgument);
    // Checked on the stored counts too, so an index the definition reader
    // skipped, or a physical index no logical one names, still stops the
    // write: an index left out of step would leave the file inconsistent.
    const std::uint32_t logical = tdefU32(layout::kTdefJet4.logicalIndexes);
    const std::uint32_t physical = tdefU32(layout::kTdefJet4.realIndexes);
    std::vector<bool> named(physical, false);
    for (const Index& ix : def_.indexes)
        if (ix.physicalIndex >= 0 && static_cast<std::uint32_t>(ix.physicalIndex) < physical)
            named[static_cast<std::size_t>(ix.physicalIndex)] = true;
    if (logical != def_.indexes.size() || std::find(named.begin(), named.end(), false) != named.end())
        fail("the table has an index this engine does not know, so it cannot be kept: not written",
             ErrorKind::Unsupported);
    try {
        shortestRow_ = encodeRow(def_, std::vector<Value>(def_.columns.size())).size();
    } catch (const Error&) {
        // A table with columns the encoder refuses takes no new rows; its
        // pages keep their places in the free-space map by the smallest row
        // a page can hold.
        shortestRow_ = 1;
    }
    indexes_ = std::make_unique<TableIndexes>(file_, def_, left);
}

TableWriter::TableWriter(PageFile& file, const TableDef& def, LayoutChange)
    : file_(file), def_(def), longValues_(file, def) {
    if (file_.jet3())
        fail("Jet 3 (Access 97) files are read-only: they cannot be written", ErrorKind::Unsupported);
    if (!file_.inTransaction())
        fail("rows are written only inside a write transaction", ErrorKind::InvalidArgument);
    try {
        shortestRow_ = encodeRow(def_, std::vector<Value>(def_.columns.size())).size();
    } catch (const Error&) {
        shortestRow_ = 1;
    }
}

TableWriter::~TableWriter() = default;

void TableWriter::requireIndexes() const {
    if (!indexes_) fail("a writer for a layout change only rewrites rows", ErrorKind::InvalidArgument);
}

void TableWriter::fail(const std::string& what, ErrorKind kind) const {
    file_.fail("table '" + def_.name + "': " + what, kind);
}

std::uint32_t TableWriter::tdefU32(std::size_t offset) {
    PageRef page = file_.page(def_.tdefPage);
    return ByteView(page->data(), page->size(), "table definition").u32(offset);
}

void TableWriter::putCounters(std::uint32_t rows, std::uint32_t autoNumber) {
    std::vector<std::uint8_t> page = file_.pageCopy(def_.tdefPage);
    put32(page, layout::kTdefJet4.rowCount, rows);
    put32(page, layout::kTdefJet4.autoNumber, autoNumber);
    file_.writePage(def_.tdefPage, std::move(page));
}

void TableWriter::setCounters(std::uint32_t rows, std::uint32_t autoNumber) {
    if (!deferred_) {
        putCounters(rows, autoNumber);
        return;
    }
    counters_.unwritten = counters_.unwritten || rows != counters_.rows || autoNumber != counters_.autoNumber;
    counters_.rows = rows;
    counters_.autoNumber = autoNumber;
}

std::uint32_t TableWriter::storedRowCount() {
    return deferred_ ? counters_.rows : tdefU32(layout::kTdefJet4.rowCount);
}

std::uint32_t TableWriter::autoNumberCounter() {
    return deferred_ ? counters_.autoNumber : tdefU32(layout::kTdefJet4.autoNumber);
}

void TableWriter::deferCounters() {
    if (deferred_) return;
    counters_ = Counters{tdefU32(layout::kTdefJet4.rowCount), tdefU32(layout::kTdefJet4.autoNumber), false};
    atSavepoint_ = counters_;
    deferred_ = true;
}

void TableWriter::writeCounters() {
    if (!deferred_ || !counters_.unwritten) return;
    putCounters(counters_.rows, counters_.autoNumber);
    counters_.unwritten = false;
}

void TableWriter::markSavepoint() {
    atSavepoint_ = counters_;
}

void TableWriter::rollbackToSavepoint() {
    // The page is back as it was at the savepoint too, so what was unwritten
    // then is unwritten again.
    counters_ = atSavepoint_;
}

void TableWriter::checkRules(const std::vector<Value>& values, ColumnRules rules) const {
    if (values.size() != def_.columns.size())
        fail(std::to_string(values.size()) + " values for " + std::to_string(def_.columns.size()) +
                 " columns",
             ErrorKind::InvalidArgument);
    if (rules == ColumnRules::Checked)
        if (const std::optional<std::string> broken = def_.brokenRule(values))
            fail(*broken, ErrorKind::InvalidArgument);
}

std::optional<std::uint32_t> TableWriter::fillAutomatic(std::vector<Value>& values) {
    std::optional<std::uint32_t> store;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Column& c = def_.columns[i];
        if (c.autoNumber && c.type() == ColumnType::Long) {
            // The counter holds the last number handed out.
            const std::uint32_t counter = store.value_or(autoNumberCounter());
            if (values[i].isNull()) {
                if (counter >= 0x7FFFFFFFu)
                    fail("column '" + c.name + "': the autonumber is used up", ErrorKind::InvalidArgument);
                values[i] = Value{static_cast<std::int64_t>(counter) + 1};
                store = counter + 1;
            } else if (const auto* n = std::get_if<std::int64_t>(&values[i].data);
                       n && *n > static_cast<std::int64_t>(counter) && *n <= 0x7FFFFFFF) {
                store = static_cast<std::uint32_t>(*n);
            }
        } else if (c.autoGuid && c.type() == ColumnType::GUID && values[i].isNull()) {
            values[i] = Value{randomGuid()};
        }
    }
    return store;
}

RowLocation TableWriter::place(const std::vector<std::uint8_t>& image, std::uint16_t flags) {
    const ByteView bytes(image);
    const std::size_t need = DataPageEditor::spaceFor(image.size());
    const auto tryPage = [&](std::uint32_t number) -> std::optional<RowLocation> {
        PageRef page = number >= 3 && number < file_.pageCount() ? file_.page(number) : nullptr;
        const ByteView v = page ? ByteView(page->data(), page->size(), "data page") : ByteView();
        if (!page || v.u8(0) != layout::kPageData || v.u32(layout::kDataOwner) != def_.tdefPage) {
            scan_.saw(number, 0);
            return std::nullopt;
        }
        if (need > v.u16(layout::kDataFreeSpace)) {
            scan_.saw(number, v.u16(layout::kDataFreeSpace));
            return std::nullopt;
        }
        DataPageEditor editor(file_, number);
        const std::optional<int> row = editor.insert(bytes, flags);
        if (!row) { // numbers as many rows as a page can: no room for any
            scan_.saw(number, 0);
            return std::nullopt;
        }
        editor.write(file_);
        settle(editor);
        scan_.saw(number, editor.rowCount() < DataPageEditor::kMaxRows ? editor.freeSpace() : 0);
        hint_ = number;
        return RowLocation{number, static_cast<std::uint32_t>(*row)};
    };
    if (hint_ != 0)
        if (auto at = tryPage(hint_)) return *at;
    // A page already looked at with room (each miss lowers what is
    // remembered of it, so this ends), then the pages not looked at yet.
    while (const std::optional<std::uint32_t> known = scan_.fit(need))
        if (auto at = tryPage(*known)) return *at;
    PageRef tdef = file_.page(def_.tdefPage);
    const ByteView t(tdef->data(), tdef->size(), "table definition");
    const RowPointer owned(t.u32(layout::kTdefJet4.usedPages));
    const RowPointer withRoom(t.u32(layout::kTdefJet4.usedPages + kFreeSpaceMapAfterUsedPages));
    for (std::uint32_t number : UsageMap::read(file_, withRoom).pages(scan_.from())) {
        scan_.lookedUpTo(number + 1);
        if (number == hint_) continue;
        if (auto at = tryPage(number)) return *at;
    }

    DataPageEditor fresh = DataPageEditor::empty(file_, def_.tdefPage);
    const std::optional<int> row = fresh.insert(bytes, flags);
    if (!row) fail("the row is too long for a page", ErrorKind::Unsupported);
    PageAllocator allocator(file_);
    const std::uint32_t number = allocator.allocate(fresh.bytes());
    fresh.setNumber(number);
    UsageMap::read(file_, owned).add(number, &allocator);
    settle(fresh);
    scan_.saw(number, fresh.freeSpace());
    hint_ = number;
    return RowLocation{number, static_cast<std::uint32_t>(*row)};
}

void TableWriter::settle(const DataPageEditor& page) {
    const bool room = page.rowCount() < DataPageEditor::kMaxRows &&
                      page.freeSpace() >= DataPageEditor::spaceFor(shortestRow_);
    PageRef tdef = file_.page(def_.tdefPage);
    const RowPointer withRoom(ByteView(tdef->data(), tdef->size(), "table definition")
                                  .u32(layout::kTdefJet4.usedPages + kFreeSpaceMapAfterUsedPages));
    UsageMap map = UsageMap::read(file_, withRoom);
    if (!room) {
        map.remove(page.number());
    } else if (!map.contains(page.number())) {
        PageAllocator allocator(file_);
        map.add(page.number(), &allocator);
    }
}

const std::vector<std::uint8_t>& TableWriter::encode(const std::vector<Value>& values, bool write,
                                                     bool* outside) {
    if (outside) *outside = false;
    const std::size_t n = def_.columns.size();
    bool any = false;
    for (std::size_t i = 0; i < n && i < values.size() && !any; ++i)
        any = isLongValue(def_.columns[i]) && !values[i].isNull();
    if (!any) {
        encodeRow(def_, values, nullptr, image_);
        return image_;
    }
    std::vector<Bytes> data(n);
    std::vector<bool> outOfRow(n, false);
    for (std::size_t i = 0; i < n && i < values.size(); ++i)
        if (isLongValue(def_.columns[i]) && !values[i].isNull()) {
            data[i] = longValueData(def_, def_.columns[i], values[i]);
            outOfRow[i] = data[i].size() > layout::kLongValueInlineMax;
        }
    std::vector<std::optional<Bytes>> refs(n);
    for (;;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!isLongValue(def_.columns[i]) || values[i].isNull()) continue;
            const ByteView bytes(data[i]);
            refs[i] = outOfRow[i] ? longValueReference(layout::kLongValueSingleRow, data[i].size(), 0)
                                  : longValueReference(layout::kLongValueInline, data[i].size(), 0, bytes);
        }
        try {
            encodeRow(def_, values, &refs, image_);
            break;
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::Unsupported) throw;
            // The row is too long for a page (or holds what is not written):
            // the longest value still in the row leaves it, as long as one does.
            std::size_t longest = n;
            for (std::size_t i = 0; i < n; ++i)
                if (!outOfRow[i] && !data[i].empty() &&
                    (longest == n || data[i].size() > data[longest].size()))
                    longest = i;
            if (longest == n) throw;
            outOfRow[longest] = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (outOfRow[i]) {
            longValues_.checkWritable(def_.columns[i]);
            if (outside) *outside = true;
        }
    if (!write) return image_;
    for (std::size_t i = 0; i < n; ++i)
        if (outOfRow[i]) refs[i] = longValues_.write(def_.columns[i], ByteView(data[i]));
    encodeRow(def_, values, &refs, image_);
    return image_;
}

void TableWriter::releaseLongValues(RowLocation where) {
    if (std::none_of(def_.columns.begin(), def_.columns.end(), isLongValue)) return;
    DataPageEditor page(file_, where.page);
    const std::vector<ByteView> refs =
        file_.guarded([&] { return longValueReferences(def_, page.row(static_cast<int>(where.row))); });
    for (std::size_t i = 0; i < refs.size(); ++i)
        if (!refs[i].empty()) longValues_.release(def_.columns[i], refs[i]);
}

std::optional<RowLocation> TableWriter::checkLive(RowLocation at) {
    const std::string where = "row " + std::to_string(at.page) + ":" + std::to_string(at.row);
    if (at.page < 3 || at.page >= file_.pageCount())
        fail(where + " is not in the file", ErrorKind::InvalidArgument);
    {
        PageRef page = file_.page(at.page);
        const ByteView v(page->data(), page->size(), "data page");
        if (v.u8(0) != layout::kPageData || v.u32(layout::kDataOwner) != def_.tdefPage)
            fail(where + " is not on a data page of the table", ErrorKind::InvalidArgument);
    }
    DataPageEditor editor(file_, at.page);
    if (at.row >= static_cast<std::uint32_t>(editor.rowCount()))
        fail(where + " does not exist", ErrorKind::InvalidArgument);
    const std::uint16_t flags = editor.slotFlags(static_cast<int>(at.row));
    if (flags == 0) return std::nullopt;
    if (flags != layout::kSlotOverflow) fail(where + " is deleted", ErrorKind::InvalidArgument);
    const ByteView pointer = editor.row(static_cast<int>(at.row));
    const RowLocation target = RowPointer(pointer.u32(0)).location();
    if (target.page < 3 || target.page >= file_.pageCount())
        fail(where + ": its overflow pointer leads out of the file", ErrorKind::Corrupt);
    DataPageEditor targetPage(file_, target.page);
    if (target.row >= static_cast<std::uint32_t>(targetPage.rowCount()) ||
        targetPage.slotFlags(static_cast<int>(target.row)) != layout::kSlotDeleted)
        fail(where + ": its overflow pointer does not lead to a moved row", ErrorKind::Corrupt);
    return target;
}

RowLocation TableWriter::insert(std::vector<Value> values, ColumnRules rules) {
    requireIndexes();
    checkRules(values, rules);
    // The automatic values are filled in here, but the counter is stored
    // only once the row is written.
    const std::optional<std::uint32_t> counter = fillAutomatic(values);
    // Encoded before anything is changed, so a refused value changes
    // nothing; that image is the row's unless long values go out of it.
    bool outside = false;
    (void)encode(values, false, &outside);
    indexes_->check(values, std::nullopt, &keys_); // each key encoded once, for the check and the entries
    const RowLocation at = place(outside ? encode(values, true) : image_, 0);
    const std::uint32_t rows = storedRowCount() + 1;
    setCounters(rows, counter.value_or(autoNumberCounter()));
    indexes_->add(keys_, at);
    return at;
}

void TableWriter::remove(RowLocation at) {
    scan_.reset(); // pages may get room again
    requireIndexes();
    const std::optional<RowLocation> moved = checkLive(at);
    std::vector<Value> before;
    if (!indexes_->empty()) {
        before = indexes_->rowValues(at);
        indexes_->checkKeys(before);
    }
    releaseLongValues(moved ? *moved : at);
    if (moved) {
        DataPageEditor target(file_, moved->page);
        target.remove(static_cast<int>(moved->row));
        target.write(file_);
        settle(target);
    }
    DataPageEditor editor(file_, at.page);
    editor.remove(static_cast<int>(at.row));
    editor.write(file_);
    settle(editor);
    const std::uint32_t count = storedRowCount();
    if (count > 0) setCounters(count - 1, autoNumberCounter());
    if (!indexes_->empty()) indexes_->remove(before, at);
}

void TableWriter::update(RowLocation at, std::vector<Value> values) {
    scan_.reset(); // pages may get room again
    requireIndexes();
    checkRules(values);
    const std::size_t size = encode(values, false).size();
    const std::optional<RowLocation> moved = checkLive(at);
    std::vector<Value> before;
    if (!indexes_->empty()) {
        before = indexes_->rowValues(at);
        indexes_->checkKeys(before);
        indexes_->check(values, at);
    }
    if (!moved) {
        // The row keeps its slot only as an overflow pointer when it is at
        // least as long as one; a shorter row's slot cannot hold the pointer
        // without more room, which the page lacks when the row must move.
        DataPageEditor own(file_, at.page);
        const std::size_t now = own.row(static_cast<int>(at.row)).size();
        if (now < 4 && size > now + own.freeSpace())
            fail("the row cannot grow on its page", ErrorKind::Unsupported);
    }
    // The old long values are given back first, so the new ones can take
    // their space.
    releaseLongValues(moved ? *moved : at);
    store(at, moved, encode(values, true));
    if (!indexes_->empty()) indexes_->change(before, values, at);
}

void TableWriter::rewriteRow(RowLocation at, const std::vector<std::uint8_t>& image) {
    scan_.reset(); // pages may get room again
    store(at, checkLive(at), image);
}

void TableWriter::store(RowLocation at, std::optional<RowLocation> moved,
                        const std::vector<std::uint8_t>& image) {
    const ByteView bytes(image);
    for (std::optional<RowLocation> where : {moved, std::optional<RowLocation>{at}}) {
        // In place first: at the moved row's place when the row was moved,
        // else at its own slot.
        if (!where) continue;
        DataPageEditor editor(file_, where->page);
        if (editor.replace(static_cast<int>(where->row), bytes, moved ? layout::kSlotDeleted : 0)) {
            editor.write(file_);
            settle(editor);
            return;
        }
        break;
    }
    const RowLocation target = place(image, layout::kSlotDeleted);
    if (moved) {
        DataPageEditor old(file_, moved->page);
        old.remove(static_cast<int>(moved->row));
        old.write(file_);
        settle(old);
    }
    std::uint8_t pointer[4];
    const std::uint32_t stored = RowPointer(target).stored();
    for (int i = 0; i < 4; ++i)
        pointer[i] = static_cast<std::uint8_t>(stored >> (8 * i));
    DataPageEditor own(file_, at.page);
    if (!own.replace(static_cast<int>(at.row), ByteView(pointer, 4), layout::kSlotOverflow))
        fail("the row's overflow pointer does not fit its page", ErrorKind::Corrupt);
    own.write(file_);
    settle(own);
}

} // namespace jet
