// The pieces every structure change shares (see StructureCommon.h).
// Relies on: DatabaseImpl, TableWriter, the table-definition writer,
// UsageMap / PageAllocator, DataPageEditor, FileLayout.
#include "StructureCommon.h"

#include "common/Error.h"
#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/IndexReader.h"
#include "table/TableWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace jet {

namespace {

constexpr std::size_t kInlineMapRow = layout::kUsageMapInlineRow;

Value integer(std::int64_t v) {
    return Value{v};
}

// MSysObjects column positions by name (-1: absent).
int columnAt(const TableDef& def, std::string_view name) {
    const Column* c = def.column(name);
    return c ? c->position : -1;
}

} // namespace

void runStructureChange(DatabaseImpl& d, const std::function<void()>& change) {
    d.guarded([&] {
        if (!d.file.writable()) d.fail("the file is open for reading only", ErrorKind::InvalidArgument);
        if (d.writeMode == DatabaseImpl::WriteMode::Group && d.resumeGroup()) d.endTransaction(true);
        const bool own = d.writeMode != DatabaseImpl::WriteMode::Explicit;
        if (own) {
            d.beginTransaction(DatabaseImpl::WriteMode::Single);
            d.writers.clear(); // kept from an earlier transaction: the change may alter their tables
        } else {
            d.writers.clear();
            d.file.savepoint();
        }
        const bool changedBefore = d.catalogChanged;
        // Ending the transaction reads the catalog again; its commit tells
        // the other connections to.
        d.catalogChanged = true;
        d.file.markStructureChange();
        try {
            change();
            if (own) d.endTransaction(true);
        } catch (...) {
            try {
                if (own && d.writeMode != DatabaseImpl::WriteMode::None) {
                    d.endTransaction(false);
                } else if (!own) {
                    d.writers.clear();
                    d.file.rollbackToSavepoint();
                    d.catalogChanged = changedBefore;
                }
            } catch (const Error&) {
                // The journal keeps the file whole; the change's own failure is the one to report.
            }
            try {
                d.reloadCatalog();
            } catch (const Error&) {
                // reloadCatalog keeps the catalog as it was read before.
            }
            throw;
        }
        // In the caller's transaction the catalog shows the change now, and
        // what the file holds once that transaction ends.
        if (!own) {
            d.writeCounters();
            d.reloadCatalog();
        }
    });
}

namespace {
std::atomic<double> fixedDate{0}; // 0: the clock
} // namespace

void fixStoredDateNow(std::optional<double> days) {
    fixedDate = days.value_or(0);
}

double storedDateNow() {
    if (const double fixed = fixedDate.load(); fixed != 0) return fixed;
    using namespace std::chrono;
    // Whole seconds, as Access stores its objects' dates: a fraction of a
    // second is read as the next second by readers that round and as this
    // one by readers that cut.
    const double seconds = std::floor(duration<double>(system_clock::now().time_since_epoch()).count());
    constexpr double kUnixEpochDays = 25569; // 1970-01-01 as days since 1899-12-30
    return kUnixEpochDays + seconds / 86400.0;
}

TableWriter& tableWriter(DatabaseImpl& d, std::string_view name) {
    const TableInfo& info = d.table(name);
    if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
        d.fail("table '" + info.name + "' is a linked table", ErrorKind::Unsupported);
    const TableDef& def = d.localDef(info);
    auto it = d.writers.find(info.tdefPage);
    if (it == d.writers.end())
        it = d.writers
                 .emplace(info.tdefPage,
                          std::make_unique<TableWriter>(d.file, def, d.leftIndexes(info.tdefPage)))
                 .first;
    return *it->second;
}

const Bytes& defaultOwnerSid() {
    // The two-byte principal the catalog API writes as the Owner of what it
    // makes (containers, system tables and the user tables of adox_jet4.mdb).
    static const Bytes sid{0x65, 0x89};
    return sid;
}

std::vector<Value> rowWith(const TableDef& def,
                           const std::vector<std::pair<std::string_view, Value>>& values) {
    std::vector<Value> row(def.columns.size());
    for (const auto& [name, value] : values) {
        const int at = columnAt(def, name);
        if (at >= 0) row[static_cast<std::size_t>(at)] = value;
    }
    return row;
}

RowLocation insertCatalogObject(DatabaseImpl& d, const CatalogObject& o) {
    const TableDef& def = d.localDef(d.table("MSysObjects"));
    std::vector<std::pair<std::string_view, Value>> values{
        {"Id", integer(o.id)},
        {"ParentId", integer(o.parentId)},
        {"Name", Value{fromUtf8(o.name)}},
        {"Type", integer(o.type)},
        {"DateCreate", Value{DateTime{o.created}}},
        {"DateUpdate", Value{DateTime{o.created}}},
        {"Flags", integer(static_cast<std::int32_t>(o.flags))}};
    if (!o.owner.empty()) values.emplace_back("Owner", Value{o.owner});
    if (!o.lvProp.empty()) values.emplace_back("LvProp", Value{o.lvProp});
    if (!o.database.empty()) values.emplace_back("Database", Value{fromUtf8(o.database)});
    if (!o.connect.empty()) values.emplace_back("Connect", Value{fromUtf8(o.connect)});
    if (!o.foreignName.empty()) values.emplace_back("ForeignName", Value{fromUtf8(o.foreignName)});
    return tableWriter(d, "MSysObjects").insert(rowWith(def, values));
}

std::optional<RowLocation> findCatalogObject(DatabaseImpl& d, std::int32_t id) {
    const TableInfo& info = d.table("MSysObjects");
    const TableDef& def = d.localDef(info);
    const KeyLookup found =
        lookupRows(d.file, d.reader(info.tdefPage, info.name), def, {KeyValue{"Id", integer(id)}}, true);
    if (found.rows.empty()) return std::nullopt;
    return found.rows.front();
}

TableDefImage storedTableDefImage(const TableDef& def) {
    TableDefImage img;
    img.def = def;
    img.usedPages = RowPointer(def.usedPagesMap);
    img.freePages = RowPointer(def.freeSpaceMap);
    img.longValueMaps = def.longValueMaps;
    int physicalCount = 0;
    for (const Index& ix : def.indexes)
        physicalCount = std::max(physicalCount, ix.physicalIndex + 1);
    img.physical.resize(static_cast<std::size_t>(physicalCount));
    std::vector<bool> seen(img.physical.size(), false);
    for (const Index& ix : def.indexes) {
        PhysicalIndexDef& p = img.physical[static_cast<std::size_t>(ix.physicalIndex)];
        p.columns = ix.columns;
        p.usageMap = RowPointer(ix.usageMap);
        p.rootPage = ix.rootPage;
        p.flags = static_cast<std::uint8_t>(ix.physicalFlags & ~layout::kIndexFlagAlways);
        seen[static_cast<std::size_t>(ix.physicalIndex)] = true;
        img.relatedSide.push_back(ix.relatedSide);
    }
    // A physical index no logical index uses would be written without its
    // columns; Access never leaves one, and nothing here can rebuild it.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        throw Error("table '" + def.name +
                        "' has an index tree no index names; its definition is not rewritten",
                    ErrorKind::Unsupported);
    return img;
}

std::vector<std::uint32_t> writeTableDef(PageFile& file, const TableDefImage& image,
                                         std::vector<std::uint32_t> pages) {
    std::vector<std::uint8_t> encoded = encodeTableDef(image);
    // Rewriting a table's definition: its row count and autonumber counter
    // are the ones on its page now. The row writer keeps them there, so
    // inside a transaction of the caller's the definition read into the
    // catalog may be behind the rows already written in it. (Pages just
    // taken for a new table hold no definition yet: the image's own stand.)
    if (!pages.empty()) {
        const std::vector<std::uint8_t> current = file.pageCopy(pages.front());
        if (!current.empty() && current[0] == layout::kPageTableDef)
            for (const std::size_t at : {layout::kTdefJet4.rowCount, layout::kTdefJet4.autoNumber})
                if (at + 4 <= current.size() && at + 4 <= encoded.size())
                    std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(at), 4,
                                encoded.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::size_t needed = tableDefPageCount(encoded.size(), file.pageSize());
    {
        PageAllocator allocator(file);
        while (pages.size() < needed)
            pages.push_back(allocator.allocate(std::vector<std::uint8_t>(file.pageSize(), 0)));
        while (pages.size() > needed) {
            allocator.release(pages.back());
            pages.pop_back();
        }
    }
    const auto split = splitTableDef(encoded, file.pageSize(), pages);
    for (std::size_t i = 0; i < split.size(); ++i)
        file.writePage(pages[i], split[i]);
    return pages;
}

std::vector<std::uint8_t> emptyInlineMapRow() {
    std::vector<std::uint8_t> row(kInlineMapRow, 0);
    row[0] = layout::kUsageMapInline;
    return row;
}

RowPointer newUsageMapRow(PageFile& file, RowPointer near) {
    const std::vector<std::uint8_t> row = emptyInlineMapRow();
    const ByteView bytes(row, "usage map");
    // Only a page of no table takes the row: on a table's data page it would
    // be read as one of the table's rows.
    if (!near.isNull() && near.page() >= layout::kMinPages && near.page() < file.pageCount()) {
        PageRef page = file.page(near.page());
        const ByteView v(page->data(), page->size(), "page");
        if (v.u8(0) == layout::kPageData && v.u32(layout::kDataOwner) == 0) {
            DataPageEditor editor(file, near.page());
            if (const std::optional<int> slot = editor.insert(bytes)) {
                editor.write(file);
                return RowPointer(RowLocation{near.page(), static_cast<std::uint32_t>(*slot)});
            }
        }
    }
    DataPageEditor fresh = DataPageEditor::empty(file, 0);
    const std::optional<int> slot = fresh.insert(bytes);
    if (!slot) throw Error("a usage map row does not fit an empty page", ErrorKind::Corrupt);
    PageAllocator allocator(file);
    const std::uint32_t number = allocator.allocate(fresh.bytes());
    return RowPointer(RowLocation{number, static_cast<std::uint32_t>(*slot)});
}

} // namespace jet
