// Internals of the Access file engine shared by its translation units
// (internal header): the open database (header facts, page cache, catalog) and
// the table reader that turns table definition pages and data pages into a
// TableDef and rows.
// Relies on: PageCache, ByteView, TextCodec. Guarantees: every decoder checks
// its offsets and lengths and throws CorruptData on malformed input; loops
// over page and row chains are bounded by the number of pages in the file.
// Single-threaded like the Database that owns it.
#pragma once

#include "Database.h"
#include "storage/ByteView.h"
#include "storage/PageCache.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jet {

class DatabaseImpl;

// A row located in a page; keeps the page alive while the view is used.
struct RowRef {
    PageRef page;
    ByteView bytes;
};

class TableReader {
public:
    TableReader(DatabaseImpl& db, std::uint32_t tdefPage, std::string name);
    const TableDef& def() const { return def_; }
    TableDef& mutableDef() { return def_; }

    // Data pages owned by the table per its usage map, ascending.
    std::vector<std::uint32_t> dataPages();
    std::uint64_t countRows();
    // Decodes one stored row into values (position order).
    void decodeRow(ByteView row, std::vector<Value>& out);

private:
    void parse(ByteView tdef);
    Value decodeField(const Column& c, ByteView bytes);

    DatabaseImpl& db_;
    TableDef def_;
    std::uint32_t usedPagesPointer_ = 0;
    std::vector<std::uint32_t> varOffsets_; // scratch of decodeRow, kept to spare an allocation per row
};

class ScanCursor : public TableCursor {
public:
    ScanCursor(DatabaseImpl& db, TableReader& reader, const TableDef& shownDef);
    bool next() override;
    const Value& value(std::size_t i) const override;
    // The current row's values, in position order.
    const std::vector<Value>& values() const { return values_; }
    std::size_t columnCount() const override { return values_.size(); }
    const TableDef& definition() const override { return def_; }
    RowLocation location() const override { return location_; }

private:
    DatabaseImpl& db_;
    TableReader& reader_;
    RowLocation location_;
    const TableDef& def_;
    std::vector<std::uint32_t> pages_;
    std::size_t pageIndex_ = 0;
    PageRef page_;
    int rowIndex_ = 0;
    int rowsOnPage_ = 0;
    std::vector<Value> values_;
    struct MovedRow {
        RowLocation origin; // the slot holding the pointer: the row's identity
        bool returned = false;
    };
    std::map<std::uint32_t, MovedRow> overflowTargets_; // by (page << 8 | row) of the new place
};

struct CatalogRow {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string name;
    int type = 0;
    std::uint32_t flags = 0;
    std::string database;
    std::string connect;
    std::string foreignName;
    Bytes lvProp;
};

class DatabaseImpl {
public:
    DatabaseImpl(std::string path, OpenOptions options, std::unique_ptr<PageSource> source, bool fromMemory);

    // Adds the file name to a decoder's message.
    [[noreturn]] void fail(const std::string& what, ErrorKind kind = ErrorKind::Corrupt) const;
    // Runs fn, turning CorruptData and std::bad_alloc into jet::Error naming the file.
    template <class F> auto guarded(F&& fn) -> decltype(fn()) {
        try {
            return fn();
        } catch (const CorruptData& e) {
            fail(e.what());
        } catch (const std::bad_alloc&) {
            fail("out of memory while decoding (corrupt length?)");
        }
    }

    bool jet3() const { return format == Format::Jet3; }
    std::u16string decodeText(ByteView bytes) const;
    std::string decodeName(ByteView bytes) const { return toUtf8(decodeText(bytes)); }

    // Locates row `row` on data page `page`; flags in the offset are reported.
    // With anyState the row's bytes are returned even when its slot is marked deleted
    // (overflow targets are marked so).
    RowRef findRow(std::uint32_t page, int row, bool* deleted = nullptr, bool* overflow = nullptr,
                   bool anyState = false);
    RowRef findRowOnPage(PageRef page, std::uint32_t pageNo, int row, bool* deleted, bool* overflow,
                         bool anyState = false);
    RowRef findRowByPointer(std::uint32_t pageRow) {
        return findRow(pageRow >> 8, static_cast<int>(pageRow & 0xFF));
    }
    // The live row of the table with definition page `tdefPage` at `location`,
    // following overflow pointers; throws Error(NotFound) when no live row of
    // that table is there.
    RowRef findLiveRow(std::uint32_t tdefPage, RowLocation location);
    // Number of row slots on a data page.
    int rowSlots(const std::vector<std::uint8_t>& page) const;
    // The slot word of `row`: the row's offset in the low 13 bits, its flags above.
    std::uint16_t slotWord(const std::vector<std::uint8_t>& page, int row) const;
    // Page `pageNo` when it is a data page of the table defined on `tdefPage`,
    // else null (usage maps may keep stale bits).
    PageRef dataPageOf(std::uint32_t pageNo, std::uint32_t tdefPage);
    // Follows the overflow pointer held by `row` (and any pointer found where
    // it leads) to the row's present place, which `target` receives as a row
    // pointer.
    RowRef followOverflow(RowRef row, std::uint32_t& target);
    Bytes readLongValue(ByteView lv);

    TableReader& reader(std::uint32_t tdefPage, const std::string& name);
    std::vector<Property> parseProperties(ByteView blob,
                                          std::map<std::string, std::vector<Property>>* byName);
    void loadCatalog();
    void attachProperties(TableDef& def, const TableInfo& info);
    void resolveComplexColumns(TableDef& def);
    const TableInfo& table(std::string_view name);
    Database& linkTarget(const TableInfo& info, std::string* resolved = nullptr);

    std::string path;
    OpenOptions options;
    bool fromMemory = false;
    Format format = Format::Jet4;
    std::size_t pageSize = 4096;
    std::unique_ptr<PageCache> pages;
    std::uint16_t codePage = 0;
    std::uint32_t sortOrder = 0;

    std::vector<TableInfo> tables;
    std::vector<CatalogRow> catalog;
    std::map<std::int32_t, std::size_t> catalogById;
    std::int32_t tablesContainerId = 0; // parent of tables, links and queries
    std::map<std::uint32_t, std::unique_ptr<TableReader>> readers;
    std::map<std::string, std::unique_ptr<TableDef>> linkedDefs; // by lower-case link name
    std::map<std::string, std::unique_ptr<Database>> linkedDbs;  // by resolved path
    std::map<std::int32_t, std::pair<std::string, std::int32_t>>
        complexColumns; // ComplexID -> (type name, flat table)
    bool complexLoaded = false;
    std::vector<Relationship> relationships;
    bool relationshipsLoaded = false;
    std::vector<SavedQuery> queries;
    bool queriesLoaded = false;
    std::vector<Property> dbProperties;
    bool dbPropertiesLoaded = false;
};

std::string lowerAscii(std::string_view s);

} // namespace jet
