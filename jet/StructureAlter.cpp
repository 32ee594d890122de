// Structure changes to existing tables (see StructureAlter.h and FORMAT.md,
// "Changing table definitions"). A table definition is changed as the bytes
// it is stored as (RawDefinition): the parts of it are cut apart, the
// entries concerned removed, added or renumbered, and the rest - including
// the fields whose meaning is not known - written back as they were, so a
// change never loses what Access put there. Pages that a change leaves
// unused go back to the file's free-page map; the usage-map rows that listed
// them are deleted from their page.
// Relies on: DatabaseImpl (the write transaction, the catalog), TableReader
// and ScanCursor, TableWriter (system-table rows; rows rewritten into a new
// layout), encodeRow and longValueReferences, UsageMap and PageAllocator,
// DataPageEditor, TableDefWriter (splitting a definition into pages),
// PropertyBlobFormat (a table's property blob edited as stored),
// PropertyBlobWriter (a new column's properties).
// Guarantees: see StructureAlter.h; every change runs inside one write
// transaction (or a savepoint of the caller's) and the catalog is read again
// afterwards, whether the change succeeded or not.
#include "StructureAlter.h"

#include "DatabaseImpl.h"
#include "PropertyBlobFormat.h"
#include "PropertyBlobWriter.h"
#include "StructureCommon.h"
#include "common/NameRule.h"
#include "storage/ByteWriter.h"
#include "storage/DataPage.h"
#include "storage/DataPageEditor.h"
#include "storage/FileLayout.h"
#include "storage/UsageMap.h"
#include "table/RowImage.h"
#include "table/ScanCursor.h"
#include "table/TableDefWriter.h"
#include "table/TableWriter.h"

#include <algorithm>
#include <map>
#include <set>

namespace jet {

namespace {

using layout::kTdefJet4;

// ---- the definition as stored ------------------------------------------------

// The Jet 4 / ACE entries of a definition (FORMAT.md, Table definition).
constexpr const layout::ColumnLayout& kColumn = layout::kColumnJet4;
constexpr const layout::PhysicalIndexLayout& kPhysical = layout::kPhysicalIndexJet4;
constexpr const layout::LogicalIndexLayout& kLogical = layout::kLogicalIndexJet4;

// The little-endian numbers of an entry as stored; CorruptData past its end.
std::uint16_t get16(const Bytes& b, std::size_t at) {
    return ByteView(b.data(), b.size(), "table definition").u16(at);
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return ByteView(b.data(), b.size(), "table definition").u32(at);
}

// The text of a name as stored (UCS-2), and back.
std::u16string storedText(ByteView stored) {
    std::u16string text;
    for (std::size_t k = 0; k + 1 < stored.size(); k += 2)
        text.push_back(static_cast<char16_t>(stored.u16(k)));
    return text;
}
Bytes storedBytes(const std::u16string& text) {
    ByteWriter out;
    for (char16_t c : text)
        out.u16(c);
    return out.take();
}

// A name as a definition stores it: its length in bytes, then its text.
Bytes storedName(const std::string& utf8) {
    const Bytes text = storedBytes(fromUtf8(utf8));
    Bytes out(2);
    put16(out, 0, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// A table definition cut into its parts, each entry as its stored bytes.
struct RawDefinition {
    std::vector<std::uint32_t> pages; // its pages, first to last
    Bytes head;                       // up to the physical index counters
    std::vector<Bytes> counters;      // per physical index
    std::vector<Bytes> columns;       // descriptors in stored order
    std::vector<Bytes> columnNames;   // length and text, as stored
    std::vector<Bytes> physical;
    std::vector<Bytes> logical;
    std::vector<Bytes> logicalNames;
    std::vector<Bytes> longValueMaps; // column number, owned-pages map, free-space map
    Bytes tail;                       // the end of the list above and what follows it

    std::int32_t physicalOf(std::size_t logicalIndex) const {
        return static_cast<std::int32_t>(get32(logical[logicalIndex], kLogical.physicalIndex));
    }
    bool physicalUsed(std::size_t p) const {
        for (std::size_t i = 0; i < logical.size(); ++i)
            if (physicalOf(i) == static_cast<std::int32_t>(p)) return true;
        return false;
    }
    void removeLogical(std::size_t i) {
        logical.erase(logical.begin() + static_cast<std::ptrdiff_t>(i));
        logicalNames.erase(logicalNames.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Removes physical index `p`; the logical indexes after it move down.
    void removePhysical(std::size_t p) {
        counters.erase(counters.begin() + static_cast<std::ptrdiff_t>(p));
        physical.erase(physical.begin() + static_cast<std::ptrdiff_t>(p));
        for (Bytes& l : logical) {
            const std::uint32_t n = get32(l, kLogical.physicalIndex);
            if (n > p) put32(l, kLogical.physicalIndex, n - 1);
        }
    }
};

RawDefinition readRawDefinition(PageFile& file, std::uint32_t tdefPage) {
    RawDefinition r;
    Bytes buf;
    for (std::uint32_t p = tdefPage; p != 0;) {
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
    const std::size_t length = get32(buf, layout::kTdefLength);
    if (length < L.realIndexStart || length > buf.size()) corrupt("the definition's length is out of range");
    const std::size_t columns = get16(buf, L.columns);
    const std::size_t logical = get32(buf, L.logicalIndexes);
    const std::size_t physical = get32(buf, L.realIndexes);
    std::size_t pos = L.realIndexStart;
    const auto take = [&](std::size_t n) {
        if (n > length - pos) corrupt("the definition's parts run past its length");
        Bytes out(buf.begin() + static_cast<std::ptrdiff_t>(pos),
                  buf.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return out;
    };
    const auto takeName = [&] {
        if (pos + 2 > length) corrupt("the definition's names run past its length");
        return take(2 + get16(buf, pos));
    };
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
    while (pos + layout::kLongValueMapEntry <= length && get16(buf, pos) != layout::kLongValueMapsEnd)
        r.longValueMaps.push_back(take(layout::kLongValueMapEntry));
    r.tail.assign(buf.begin() + static_cast<std::ptrdiff_t>(pos),
                  buf.begin() + static_cast<std::ptrdiff_t>(length));
    if (r.tail.size() < 2) r.tail = {0xFF, 0xFF};
    return r;
}

// The definition's bytes, counts and length set, with Access's padding.
Bytes encodeRawDefinition(const RawDefinition& r) {
    const auto& L = kTdefJet4;
    Bytes out = r.head;
    std::uint32_t variable = 0;
    for (const Bytes& c : r.columns)
        if (!(c.at(kColumn.flags) & layout::kColumnFixed)) ++variable;
    put16(out, L.varColumns, variable);
    put16(out, L.columns, static_cast<std::uint32_t>(r.columns.size()));
    put32(out, L.logicalIndexes, static_cast<std::uint32_t>(r.logical.size()));
    put32(out, L.realIndexes, static_cast<std::uint32_t>(r.physical.size()));
    for (const auto* part : {&r.counters, &r.columns, &r.columnNames, &r.physical, &r.logical,
                             &r.logicalNames, &r.longValueMaps})
        for (const Bytes& b : *part)
            out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), r.tail.begin(), r.tail.end());
    put32(out, layout::kTdefLength, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), layout::kTdefPadding, 0);
    return out;
}

// Writes the definition back over its pages, taking further pages from the
// free ones or giving back those it no longer needs.
void writeRawDefinition(PageFile& file, RawDefinition& r) {
    const Bytes encoded = encodeRawDefinition(r);
    const std::size_t need = tableDefPageCount(encoded.size(), file.pageSize());
    std::vector<std::uint32_t> numbers(
        r.pages.begin(), r.pages.begin() + static_cast<std::ptrdiff_t>(std::min(need, r.pages.size())));
    while (numbers.size() < need) {
        PageAllocator allocator(file);
        numbers.push_back(allocator.allocate(Bytes(file.pageSize(), 0)));
    }
    const std::vector<Bytes> pages = splitTableDef(encoded, file.pageSize(), numbers);
    for (std::size_t i = 0; i < pages.size(); ++i)
        file.writePage(numbers[i], pages[i]);
    for (std::size_t i = need; i < r.pages.size(); ++i) {
        PageAllocator allocator(file);
        allocator.release(r.pages[i]);
    }
    r.pages = numbers;
}

// ---- pages given back ----------------------------------------------------------

bool pageIs(PageFile& file, std::uint32_t number, std::initializer_list<std::uint8_t> kinds,
            std::uint32_t owner) {
    if (number < layout::kMinPages || number >= file.pageCount()) return false;
    PageRef page = file.page(number);
    const ByteView v(page->data(), page->size());
    return std::find(kinds.begin(), kinds.end(), v.u8(0)) != kinds.end() &&
           v.u32(layout::kDataOwner) == owner;
}

// The pages and usage-map rows a change leaves without an owner, given back
// together once the change knows them all.
class PageReturn {
public:
    explicit PageReturn(PageFile& file) : file_(file) {}

    void page(std::uint32_t number) {
        if (number >= layout::kMinPages && number < file_.pageCount()) pages_.insert(number);
    }
    // A usage map that goes away: its row, its usage-map pages, and the pages
    // it lists that are of one of `kinds` with `owner` in their owner field
    // (a map may keep stale bits for pages that are another's now).
    void map(std::uint32_t stored, std::initializer_list<std::uint8_t> kinds, std::uint32_t owner) {
        if (stored == 0) return;
        const RowPointer at(stored);
        if (!mapRows_[at.page()].insert(static_cast<int>(at.row())).second) return;
        const UsageMap map = UsageMap::read(file_, at);
        for (std::uint32_t p : map.mapPages())
            page(p);
        for (std::uint32_t p : map.pages())
            if (pageIs(file_, p, kinds, owner)) page(p);
    }
    void apply() {
        for (const auto& [number, rows] : mapRows_) {
            DataPageEditor editor(file_, number);
            for (int row : rows)
                editor.remove(row);
            editor.write(file_);
        }
        PageAllocator allocator(file_);
        for (std::uint32_t p : pages_)
            allocator.release(p);
    }

private:
    PageFile& file_;
    std::set<std::uint32_t> pages_;
    std::map<std::uint32_t, std::set<int>> mapRows_;
};

void returnPhysicalIndex(PageReturn& back, const Bytes& physical, std::uint32_t tdefPage) {
    back.map(get32(physical, kPhysical.usageMap), {layout::kPageIndexInner, layout::kPageIndexLeaf},
             tdefPage);
    back.page(get32(physical, kPhysical.rootPage));
}

void returnLongValueMaps(PageReturn& back, const Bytes& entry) {
    back.map(get32(entry, layout::kLongValueMapOwned), {layout::kPageData}, layout::kLongValueOwner);
    back.map(get32(entry, layout::kLongValueMapFree), {layout::kPageData}, layout::kLongValueOwner);
}

// ---- the transaction and the catalog -------------------------------------------------

// Runs `change` as one atomic structure change (see runStructureChange).
template <class Change> void structureChange(Database& db, Change&& change) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { change(d); });
}

int columnPosition(const TableDef& def, std::string_view name) {
    const Column* c = def.column(name);
    return c ? c->position : -1;
}

// A system table's rows, found by a scan and changed through its writer.
class SystemRows {
public:
    SystemRows(DatabaseImpl& d, std::string_view table) : d_(d) {
        info_ = d_.systemTable(table);
        if (info_ && info_->kind != TableKind::System) info_ = nullptr;
        if (info_) def_ = &d_.localDef(*info_);
    }
    bool exists() const { return info_ != nullptr; }
    int column(std::string_view name) const {
        const int at = def_ ? columnPosition(*def_, name) : -1;
        if (at < 0 && def_)
            d_.fail("system table '" + info_->name + "' lacks its column '" + std::string(name) + "'");
        return at;
    }
    struct Row {
        RowLocation at;
        std::vector<Value> values;
    };
    template <class Match> std::vector<Row> rows(Match&& match) {
        std::vector<Row> out;
        if (!info_) return out;
        ScanCursor cursor(d_.file, d_.reader(info_->tdefPage, info_->name), *def_);
        while (cursor.next())
            if (match(cursor.values())) out.push_back(Row{cursor.location(), cursor.values()});
        return out;
    }
    void remove(RowLocation at) { writer().remove(at); }
    void update(RowLocation at, std::vector<Value> values) { writer().update(at, std::move(values)); }

private:
    TableWriter& writer() {
        if (!writer_) writer_ = std::make_unique<TableWriter>(d_.file, *def_);
        return *writer_;
    }
    DatabaseImpl& d_;
    const TableInfo* info_ = nullptr;
    const TableDef* def_ = nullptr;
    std::unique_ptr<TableWriter> writer_;
};

std::string text(const Value& v) {
    if (const auto* s = std::get_if<std::u16string>(&v.data)) return toUtf8(*s);
    return v.isNull() ? std::string() : v.toText();
}

std::int64_t integerOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return *i;
    return 0;
}

// ---- property blobs --------------------------------------------------------------

// A property blob cut into its chunks: the property names and the blocks.
struct RawBlob {
    Bytes signature;
    std::vector<std::u16string> names;
    struct Block {
        std::uint16_t kind = 0;
        std::u16string name;
        Bytes records; // the block's property records as stored
    };
    std::vector<Block> blocks;
};

RawBlob readBlob(const Bytes& blob) {
    RawBlob r;
    if (blob.size() < 4) corrupt("a property blob without its signature");
    r.signature.assign(blob.begin(), blob.begin() + 4);
    forEachPropertyChunk(
        ByteView(blob.data(), blob.size(), "property blob"), [&](std::uint16_t kind, ByteView chunk) {
            if (kind == layout::kPropertyNames) {
                for (const ByteView name : propertyNameList(chunk))
                    r.names.push_back(storedText(name));
            } else {
                const PropertyBlockChunk stored = propertyBlock(chunk);
                RawBlob::Block block;
                block.kind = kind;
                block.name = storedText(stored.name);
                block.records.assign(stored.records.data(), stored.records.data() + stored.records.size());
                r.blocks.push_back(std::move(block));
            }
        });
    return r;
}

Bytes writeBlob(const RawBlob& r) {
    if (r.blocks.empty()) return {};
    Bytes out = r.signature;
    Bytes names;
    for (const std::u16string& n : r.names)
        appendPropertyName(names, storedBytes(n));
    appendPropertyChunk(out, layout::kPropertyNames, names);
    for (const RawBlob::Block& block : r.blocks) {
        Bytes body = propertyBlockHead(storedBytes(block.name));
        body.insert(body.end(), block.records.begin(), block.records.end());
        appendPropertyChunk(out, block.kind, body);
    }
    return out;
}

// The property blob of a table's catalog row with `edit` applied to it.
template <class Edit> void editTableProperties(DatabaseImpl& d, std::int32_t objectId, Edit&& edit) {
    SystemRows objects(d, "MSysObjects");
    const int cId = objects.column("Id"), cProp = objects.column("LvProp");
    for (SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
             return integerOf(v[static_cast<std::size_t>(cId)]) == objectId;
         })) {
        Value& prop = row.values[static_cast<std::size_t>(cProp)];
        const Bytes* blob = std::get_if<Bytes>(&prop.data);
        RawBlob raw;
        if (blob && !blob->empty())
            raw = readBlob(*blob);
        else
            raw.signature = {'M', 'R', '2', '\0'};
        if (!edit(raw)) return;
        const Bytes now = writeBlob(raw);
        prop = now.empty() ? Value{} : Value{now};
        objects.update(row.at, std::move(row.values));
    }
}

// ---- relationships -------------------------------------------------------------

bool sameColumns(const Index& ix, const std::vector<std::string>& names) {
    if (ix.columns.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!sameName(ix.columns[i].name, names[i])) return false;
    return true;
}

const TableInfo* localTable(DatabaseImpl& d, const std::string& name) {
    for (const TableInfo& t : d.tables)
        if (sameName(t.name, name) && (t.kind == TableKind::User || t.kind == TableKind::System)) return &t;
    return nullptr;
}

// Removes the logical indexes at `positions` of the table on `tdefPage`, and
// the physical indexes no logical index uses any more (their pages go back).
void removeLogicalIndexes(DatabaseImpl& d, std::uint32_t tdefPage, std::set<std::size_t> positions) {
    if (positions.empty()) return;
    RawDefinition raw = readRawDefinition(d.file, tdefPage);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        raw.removeLogical(*it);
    PageReturn back(d.file);
    for (std::size_t p = raw.physical.size(); p-- > 0;)
        if (!raw.physicalUsed(p)) {
            returnPhysicalIndex(back, raw.physical[p], tdefPage);
            raw.removePhysical(p);
        }
    writeRawDefinition(d.file, raw);
    d.readers.erase(tdefPage);
    back.apply();
}

// The foreign-key logical indexes that keep `rel`, by table definition page
// and logical position: the referencing table's over its columns, the
// referenced table's over the referenced columns, each naming the other.
std::map<std::uint32_t, std::set<std::size_t>> relationshipIndexes(DatabaseImpl& d, const Relationship& rel) {
    std::map<std::uint32_t, std::set<std::size_t>> out;
    if (!rel.enforced) return out; // kept by no index
    const TableInfo* from = localTable(d, rel.table);
    const TableInfo* to = localTable(d, rel.referencedTable);
    if (!from || !to) return out;
    std::vector<std::string> fromColumns, toColumns;
    for (const RelationshipColumn& c : rel.columns) {
        fromColumns.push_back(c.column);
        toColumns.push_back(c.referencedColumn);
    }
    const TableDef fromDef = d.localDef(*from);
    const TableDef toDef = d.localDef(*to);
    for (std::size_t i = 0; i < fromDef.indexes.size(); ++i) {
        const Index& a = fromDef.indexes[i];
        if (!a.foreignKey || a.relatedTdefPage != to->tdefPage || !sameColumns(a, fromColumns)) continue;
        for (std::size_t k = 0; k < toDef.indexes.size(); ++k) {
            const Index& b = toDef.indexes[k];
            if (!b.foreignKey || b.relatedTdefPage != from->tdefPage || !sameColumns(b, toColumns)) continue;
            if (a.relatedIndex != b.number || b.relatedIndex != a.number) continue;
            // A relationship of a table with itself keeps both in one table.
            if (from->tdefPage == to->tdefPage && i == k) continue;
            out[from->tdefPage].insert(i);
            out[to->tdefPage].insert(k);
            return out;
        }
    }
    return out;
}

// Removes a relationship's rows and its foreign-key indexes, except those on
// the table defined on `skipTdef` (a table being dropped).
void removeRelationship(DatabaseImpl& d, const Relationship& rel, std::uint32_t skipTdef) {
    const auto indexes = relationshipIndexes(d, rel);
    SystemRows rows(d, "MSysRelationships");
    if (rows.exists()) {
        const int cName = rows.column("szRelationship"), cObject = rows.column("szObject"),
                  cReferenced = rows.column("szReferencedObject");
        for (const SystemRows::Row& row : rows.rows([&](const std::vector<Value>& v) {
                 return text(v[static_cast<std::size_t>(cName)]) == rel.name &&
                        sameName(text(v[static_cast<std::size_t>(cObject)]), rel.table) &&
                        sameName(text(v[static_cast<std::size_t>(cReferenced)]), rel.referencedTable);
             }))
            rows.remove(row.at);
    }
    // Its catalog entry under the Relationships container, when it has one.
    std::optional<std::int32_t> container;
    for (const CatalogRow& c : d.catalog)
        if (c.parentId == layout::kRootContainerId && c.name == "Relationships") container = c.id;
    if (container) {
        SystemRows objects(d, "MSysObjects");
        const int cParent = objects.column("ParentId"), cName = objects.column("Name");
        for (const SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return integerOf(v[static_cast<std::size_t>(cParent)]) == *container &&
                        sameName(text(v[static_cast<std::size_t>(cName)]), rel.name);
             }))
            objects.remove(row.at);
    }
    for (const auto& [tdef, positions] : indexes)
        if (tdef != skipTdef) removeLogicalIndexes(d, tdef, positions);
}

const TableInfo& localUserTable(DatabaseImpl& d, std::string_view name, const char* what) {
    const TableInfo& info = d.table(name);
    if (info.kind == TableKind::System)
        d.fail("table '" + info.name + "' is a system table; " + what, ErrorKind::Unsupported);
    if (info.kind != TableKind::User)
        d.fail("table '" + info.name + "' is a linked table; " + what + " in its own file",
               ErrorKind::Unsupported);
    return info;
}

void refuseComplexColumns(DatabaseImpl& d, const TableDef& def, const char* what) {
    for (const Column& c : def.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment)
            d.fail("table '" + def.name + "' has attachment or multi-value column '" + c.name +
                       "', whose hidden " + "tables this engine does not change; " + what,
                   ErrorKind::Unsupported);
}

// ---- names ---------------------------------------------------------------------------

// Access's rule for object names: 1 to 64 characters, no leading blank, none
// of . ! ` [ ] and no control characters.
void checkObjectName(DatabaseImpl& d, const std::string& kind, const std::string& name) {
    const std::u16string s = fromUtf8(name);
    bool ok = !s.empty() && s.size() <= layout::kMaxNameChars && s.front() != u' ';
    for (char16_t c : s)
        if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') ok = false;
    if (!ok)
        d.fail(kind + " name '" + name +
                   "' is not allowed: 1 to 64 characters, no leading blank, none of . ! ` [ ] or control "
                   "characters",
               ErrorKind::InvalidArgument);
}

// ---- rows rewritten into a new layout ----------------------------------------------

struct StoredRow {
    RowLocation at;
    std::vector<Value> values;
    std::vector<std::optional<Bytes>> references; // long values, as stored
};

std::vector<StoredRow> storedRows(DatabaseImpl& d, const TableInfo& info, const TableDef& def) {
    std::vector<StoredRow> out;
    ScanCursor cursor(d.file, d.reader(info.tdefPage, info.name), def);
    while (cursor.next()) {
        StoredRow row{cursor.location(), cursor.values(), {}};
        const RowRef ref = findLiveRow(d.file, def.tdefPage, row.at);
        for (const ByteView& r : longValueReferences(def, ref.bytes))
            row.references.push_back(r.size() ? std::optional<Bytes>(Bytes(r.data(), r.data() + r.size()))
                                              : std::nullopt);
        out.push_back(std::move(row));
    }
    return out;
}

// Gives the columns of `raw`, in their stored order, the numbers, variable
// slots, fixed offsets and positions of a fresh layout (as a new table's),
// renumbering the index columns and the long-value map entries with them.
void relayoutColumns(RawDefinition& raw) {
    std::vector<std::size_t> order(raw.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return get16(raw.columns[a], kColumn.number) < get16(raw.columns[b], kColumn.number);
    });
    std::map<std::uint16_t, std::uint16_t> renumber;
    std::uint32_t variable = 0, fixed = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Bytes& c = raw.columns[order[k]];
        renumber[get16(c, kColumn.number)] = static_cast<std::uint16_t>(k);
        put16(c, kColumn.number, static_cast<std::uint32_t>(k));
        put16(c, kColumn.position, static_cast<std::uint32_t>(k));
        const bool isFixed = c.at(kColumn.flags) & layout::kColumnFixed;
        const bool boolean = c.at(kColumn.type) == static_cast<std::uint8_t>(ColumnType::Boolean);
        put16(c, kColumn.varIndex, isFixed ? 0 : variable++);
        put16(c, kColumn.fixedOffset, isFixed && !boolean ? fixed : 0);
        if (isFixed && !boolean) fixed += get16(c, kColumn.size);
    }
    for (Bytes& p : raw.physical)
        for (std::size_t k = 0; k < layout::kIndexColumnSlots; ++k) {
            const std::size_t at = kPhysical.columns + layout::kIndexColumnSlotSize * k;
            const std::uint16_t n = get16(p, at);
            if (n == layout::kIndexColumnUnused) continue;
            const auto it = renumber.find(n);
            if (it == renumber.end()) corrupt("an index names a column the table lacks");
            put16(p, at, it->second);
        }
    for (Bytes& m : raw.longValueMaps) {
        const auto it = renumber.find(get16(m, layout::kLongValueMapColumn));
        if (it != renumber.end()) put16(m, layout::kLongValueMapColumn, it->second);
    }
    put16(raw.head, kTdefJet4.maxColumns, static_cast<std::uint32_t>(raw.columns.size()));
}

// Rewrites every row in `rows` into the layout of the definition now stored,
// taking the value of new position k from old position from[k] (-1: NULL).
void rewriteRows(DatabaseImpl& d, const TableInfo& info, std::vector<StoredRow>& rows,
                 const std::vector<int>& from) {
    TableReader reader(d.file, info.tdefPage, info.name);
    const TableDef& def = reader.def();
    TableWriter writer(d.file, def, TableWriter::LayoutChange{});
    for (StoredRow& row : rows) {
        std::vector<Value> values(def.columns.size());
        std::vector<std::optional<Bytes>> references(def.columns.size());
        for (std::size_t k = 0; k < from.size(); ++k)
            if (from[k] >= 0) {
                values[k] = std::move(row.values[static_cast<std::size_t>(from[k])]);
                references[k] = std::move(row.references[static_cast<std::size_t>(from[k])]);
            }
        writer.rewriteRow(row.at, encodeRow(def, values, &references));
    }
}

// A new usage-map row (inline, empty) on the page holding `near`'s row when
// it has room, else on a new page of map rows.
std::uint32_t newLongValueMapRow(PageFile& file, std::uint32_t near) {
    const Bytes row = [] {
        Bytes r(layout::kUsageMapInlineRow, 0);
        r[0] = layout::kUsageMapInline;
        return r;
    }();
    const ByteView bytes(row.data(), row.size());
    if (near != 0) {
        DataPageEditor editor(file, RowPointer(near).page());
        if (const auto slot = editor.insert(bytes)) {
            editor.write(file);
            return RowPointer(RowLocation{editor.number(), static_cast<std::uint32_t>(*slot)}).stored();
        }
    }
    DataPageEditor fresh = DataPageEditor::empty(file, 0);
    const auto slot = fresh.insert(bytes);
    PageAllocator allocator(file);
    const std::uint32_t number = allocator.allocate(fresh.bytes());
    return RowPointer(RowLocation{number, static_cast<std::uint32_t>(*slot)}).stored();
}

// The stored descriptor of a new column laid out by layoutNewColumns.
Bytes columnDescriptor(const Column& c) {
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

// Adds the block of `column`'s properties to a blob, its property names
// joining the blob's list.
void addColumnBlock(RawBlob& raw, const std::string& column, const std::vector<Property>& properties) {
    if (properties.empty()) return;
    const RawBlob one = readBlob(encodePropertyBlob({PropertyBlock{column, false, properties}}));
    RawBlob::Block block = one.blocks.at(0);
    renumberPropertyNames(block.records, [&](std::size_t index) {
        const std::u16string& name = one.names.at(index);
        auto it = std::find(raw.names.begin(), raw.names.end(), name);
        if (it == raw.names.end()) it = raw.names.insert(raw.names.end(), name);
        return static_cast<std::uint16_t>(it - raw.names.begin());
    });
    raw.blocks.push_back(std::move(block));
}

} // namespace

// ---- the operations ----------------------------------------------------------------

void dropTable(Database& db, std::string_view table) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo info = d.table(table);
        if (info.kind == TableKind::System)
            d.fail("table '" + info.name + "' is a system table; it cannot be dropped",
                   ErrorKind::Unsupported);
        const bool local = info.kind == TableKind::User;
        if (local) refuseComplexColumns(d, d.localDef(info), "the table cannot be dropped");

        const std::vector<Relationship> relationships = d.loadRelationships();
        for (const Relationship& rel : relationships)
            if (sameName(rel.table, info.name) || sameName(rel.referencedTable, info.name))
                removeRelationship(d, rel, info.tdefPage);

        SystemRows aces(d, "MSysACEs");
        if (aces.exists()) {
            const int cObject = aces.column("ObjectId");
            for (const SystemRows::Row& row : aces.rows([&](const std::vector<Value>& v) {
                     return integerOf(v[static_cast<std::size_t>(cObject)]) == info.objectId;
                 }))
                aces.remove(row.at);
        }
        SystemRows objects(d, "MSysObjects");
        const int cId = objects.column("Id");
        for (const SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return integerOf(v[static_cast<std::size_t>(cId)]) == info.objectId;
             }))
            objects.remove(row.at);
        if (!local) return;

        // Saved queries naming the table are left as they are, as Access
        // leaves them: they fail when run until the table is there again.
        const RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        PageReturn back(d.file);
        back.map(get32(raw.head, kTdefJet4.usedPages), {layout::kPageData}, info.tdefPage);
        back.map(get32(raw.head, kTdefJet4.freeSpaceMap), {layout::kPageData}, info.tdefPage);
        for (const Bytes& p : raw.physical)
            returnPhysicalIndex(back, p, info.tdefPage);
        for (const Bytes& m : raw.longValueMaps)
            returnLongValueMaps(back, m);
        for (std::uint32_t p : raw.pages)
            back.page(p);
        d.readers.erase(info.tdefPage);
        back.apply();
    });
}

void renameTable(Database& db, std::string_view table, const std::string& newName) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo info = d.table(table);
        if (info.kind == TableKind::System)
            d.fail("table '" + info.name + "' is a system table; it cannot be renamed",
                   ErrorKind::Unsupported);
        checkObjectName(d, "table", newName);
        for (const CatalogRow& c : d.catalog)
            if (c.parentId == d.tablesContainerId && c.id != info.objectId && sameName(c.name, newName))
                d.fail("the name '" + newName + "' is in use by another table or query already",
                       ErrorKind::InvalidArgument);

        SystemRows objects(d, "MSysObjects");
        const int cId = objects.column("Id"), cName = objects.column("Name");
        for (SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
                 return integerOf(v[static_cast<std::size_t>(cId)]) == info.objectId;
             })) {
            row.values[static_cast<std::size_t>(cName)] = Value{fromUtf8(newName)};
            objects.update(row.at, std::move(row.values));
        }
        // The property blob stays as it is: the table's own block is stored
        // without a name, and the named blocks are its columns'.
        // Relationships name their tables: the rows follow the new name, as
        // Access keeps them. Saved queries keep their text: Access does not
        // rewrite a query's SQL when a table is renamed through the engine,
        // so a query naming the old name no longer finds the table.
        SystemRows rels(d, "MSysRelationships");
        if (rels.exists()) {
            const int cObject = rels.column("szObject"), cReferenced = rels.column("szReferencedObject");
            for (SystemRows::Row& row : rels.rows([&](const std::vector<Value>& v) {
                     return sameName(text(v[static_cast<std::size_t>(cObject)]), info.name) ||
                            sameName(text(v[static_cast<std::size_t>(cReferenced)]), info.name);
                 })) {
                for (int c : {cObject, cReferenced})
                    if (sameName(text(row.values[static_cast<std::size_t>(c)]), info.name))
                        row.values[static_cast<std::size_t>(c)] = Value{fromUtf8(newName)};
                rels.update(row.at, std::move(row.values));
            }
        }
    });
}

void dropIndex(Database& db, std::string_view table, std::string_view index) {
    structureChange(db, [&](DatabaseImpl& d) {
        const TableInfo& info = localUserTable(d, table, "its indexes are changed");
        const TableDef def = d.localDef(info);
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < def.indexes.size(); ++i)
            if (sameName(def.indexes[i].name, index)) found = i;
        if (!found)
            d.fail("table '" + info.name + "' has no index named '" + std::string(index) + "'",
                   ErrorKind::NotFound);
        const Index& ix = def.indexes[*found];
        // A relationship keeps its own foreign-key index, whose tree may be
        // the one of another index over the same columns (often the primary
        // key of the referenced table): neither may go while it stands.
        for (const Index& other : def.indexes)
            if (other.foreignKey && other.physicalIndex == ix.physicalIndex)
                d.fail("index '" + ix.name + "' of table '" + info.name +
                           "' is needed by a relationship; drop the relationship first",
                       ErrorKind::InvalidArgument);
        removeLogicalIndexes(d, info.tdefPage, {*found});
    });
}

void dropRelationship(Database& db, std::string_view relationship) {
    structureChange(db, [&](DatabaseImpl& d) {
        const std::vector<Relationship> all = d.loadRelationships();
        for (const Relationship& rel : all)
            if (sameName(rel.name, relationship)) {
                removeRelationship(d, rel, 0);
                return;
            }
        d.fail("there is no relationship named '" + std::string(relationship) + "'", ErrorKind::NotFound);
    });
}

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
        c.size = c.type() == ColumnType::Text ? 2 * (column.size == 0 ? 255 : column.size) : column.size;
        c.precision = column.precision;
        c.scale = column.scale;
        c.fixedLength = false;
        c.autoGuid = column.autoGuid;
        c.hyperlink = column.hyperlink;
        layoutNewColumns(laid, info.name);
        std::vector<StoredRow> rows = storedRows(d, info, def);
        // Existing rows would hold no value at once: Access numbers them, a
        // rule it then breaks; neither is done here.
        if (!rows.empty() && (column.required || column.autoGuid))
            d.fail("table '" + info.name + "' holds rows, which would have no value in the new " +
                       (column.required ? "required" : "automatic") + " column '" + column.name + "'",
                   ErrorKind::InvalidArgument);

        RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        if (raw.columns.size() != def.columns.size())
            corrupt("the definition's columns differ from the reader's");
        std::uint16_t highest = 0;
        for (const Bytes& e : raw.columns)
            highest =
                std::max<std::uint16_t>(highest, static_cast<std::uint16_t>(get16(e, kColumn.number) + 1));
        Bytes entry = columnDescriptor(c);
        put16(entry, kColumn.number, highest); // last in column order; relayoutColumns numbers it
        raw.columns.push_back(std::move(entry));
        raw.columnNames.push_back(storedName(c.name));
        relayoutColumns(raw);
        if (c.type() == ColumnType::Memo || c.type() == ColumnType::OLE) {
            Bytes m(layout::kLongValueMapEntry, 0);
            put16(m, layout::kLongValueMapColumn, static_cast<std::uint32_t>(raw.columns.size() - 1));
            const std::uint32_t near = get32(raw.head, kTdefJet4.usedPages);
            put32(m, layout::kLongValueMapOwned, newLongValueMapRow(d.file, near));
            put32(m, layout::kLongValueMapFree, newLongValueMapRow(d.file, near));
            raw.longValueMaps.push_back(std::move(m));
        }
        writeRawDefinition(d.file, raw);
        d.readers.erase(info.tdefPage);

        std::vector<int> from;
        for (std::size_t k = 0; k < def.columns.size(); ++k)
            from.push_back(static_cast<int>(k));
        from.push_back(-1);
        rewriteRows(d, info, rows, from);

        const std::vector<Property> properties = columnProperties(c, column.defaultValue, column.required,
                                                                  column.allowZeroLength, column.description);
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
        if (def.columns.size() == 1)
            d.fail("column '" + gone->name + "' is the only column of table '" + info.name + "'",
                   ErrorKind::InvalidArgument);
        for (const Index& ix : def.indexes)
            for (const IndexColumn& ic : ix.columns)
                if (ic.columnNumber == gone->columnNumber)
                    d.fail("column '" + gone->name + "' of table '" + info.name + "' is used by index '" +
                               ix.name + "'; drop the index first",
                           ErrorKind::InvalidArgument);
        for (const Relationship& rel : d.loadRelationships())
            for (const RelationshipColumn& rc : rel.columns)
                if ((sameName(rel.table, info.name) && sameName(rc.column, gone->name)) ||
                    (sameName(rel.referencedTable, info.name) && sameName(rc.referencedColumn, gone->name)))
                    d.fail("column '" + gone->name + "' of table '" + info.name +
                               "' is used by relationship '" + rel.name + "'; drop the relationship first",
                           ErrorKind::InvalidArgument);

        std::vector<StoredRow> rows = storedRows(d, info, def);
        RawDefinition raw = readRawDefinition(d.file, info.tdefPage);
        PageReturn back(d.file);
        for (std::size_t i = 0; i < raw.columns.size(); ++i)
            if (get16(raw.columns[i], kColumn.number) == gone->columnNumber) {
                raw.columns.erase(raw.columns.begin() + static_cast<std::ptrdiff_t>(i));
                raw.columnNames.erase(raw.columnNames.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        for (std::size_t i = 0; i < raw.longValueMaps.size(); ++i)
            if (get16(raw.longValueMaps[i], layout::kLongValueMapColumn) == gone->columnNumber) {
                // The column's long values go with its pages.
                returnLongValueMaps(back, raw.longValueMaps[i]);
                raw.longValueMaps.erase(raw.longValueMaps.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        relayoutColumns(raw);
        writeRawDefinition(d.file, raw);
        d.readers.erase(info.tdefPage);
        back.apply();

        std::vector<int> from;
        for (std::size_t k = 0; k < def.columns.size(); ++k)
            if (static_cast<int>(k) != gone->position) from.push_back(static_cast<int>(k));
        for (StoredRow& row : rows)
            row.references[static_cast<std::size_t>(gone->position)].reset();
        rewriteRows(d, info, rows, from);

        editTableProperties(d, info.objectId, [&](RawBlob& blob) {
            const auto before = blob.blocks.size();
            std::erase_if(blob.blocks, [&](const RawBlob::Block& b) {
                return b.kind != 0 && sameName(toUtf8(b.name), gone->name);
            });
            return blob.blocks.size() != before;
        });
    });
}

} // namespace jet
