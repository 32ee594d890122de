// Building a new database file page by page (see NewDatabase.h and
// FORMAT.md, New databases).
// Relies on: TableDefWriter, RowImage, IndexReader's key encoder,
// DataPageEditor, FileIo, PageCache (the header's RC4 mask), FileLayout.
#include "NewDatabase.h"

#include "DatabasePassword.h"
#include "StructureCommon.h"

#include "common/Error.h"
#include "storage/ByteWriter.h"
#include "storage/DataPageEditor.h"
#include "storage/FileIo.h"
#include "storage/FileLayout.h"
#include "storage/PageCache.h"
#include "storage/PageFile.h"
#include "storage/Pager.h"
#include "table/IndexReader.h"
#include "table/RowImage.h"
#include "table/TableDefWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace jet {

namespace {

// Both formats built here use the Jet 4 page size: page n of the image starts at byte n * kPage,
// and every offset below is taken within one such page.
constexpr std::size_t kPage = layout::kPageSizeJet4;

// ---- the catalog's fixed objects --------------------------------------------------
// Ids of the container objects and of the database object, as every file has them.
constexpr std::int32_t kTablesContainer = layout::kRootContainerId + 1;
constexpr std::int32_t kDatabasesContainer = layout::kRootContainerId + 2;
constexpr std::int32_t kRelationshipsContainer = layout::kRootContainerId + 3;
constexpr std::int32_t kDatabaseObject = 0x10000000; // "MSysDb", under "Databases"
// Values written into MSysObjects.Type for the three containers and for "MSysDb"; tables get
// layout::kObjectTable instead.
constexpr int kObjectContainer = 3;
constexpr int kObjectDatabase = 2;
// Flags of the fixed catalog rows, and of every system table that has no catalogFlags of its own;
// stored through a cast to a signed Long, so the column holds -2147483648.
constexpr std::uint32_t kSystemObjectFlags = 0x80000000u;

// The security ids the catalog API writes into Owner and MSysACEs: two-byte
// values naming the engine's built-in principals. Taken as facts from a
// database the catalog API made; what each principal is, is not known.
const Bytes kOwnerSid{0x65, 0x89};   // Owner of the containers and system tables
const Bytes kDbOwnerSid{0x64, 0x8B}; // Owner of "MSysDb"; holds the read grants
const Bytes kAdminSid{0x65, 0x8B};   // holds the full grants
const Bytes kCreatorSid{0x65, 0x8E}; // holds the inherited grants of the containers

// MSysACEs rows (object, principal, access mask, inherited by new children),
// in the order the catalog API stores them. Objects are named by their
// place: a container id, the database object, or 2-5 for the system tables'
// definition pages (whose ids they are).
struct AceRow {
    // A container id, kDatabaseObject, or one of 2 to 5, which fillCatalog replaces by the first
    // definition page of tables_[0] to tables_[3].
    std::int32_t object;
    // Points at one of the namespace-scope SIDs above, which outlive every use.
    const Bytes* sid;
    // Copied as-is into the ACM column; its bits are not interpreted here.
    std::int32_t mask;
    bool inheritable;
};
// Rows are appended to MSysACEs in exactly this order.
const AceRow kAces[] = {
    {2, &kDbOwnerSid, 0x00060000, false},
    {3, &kDbOwnerSid, 0x00060000, false},
    {4, &kDbOwnerSid, 0x00060000, false},
    {5, &kDbOwnerSid, 0x000E0000, false},
    {kTablesContainer, &kCreatorSid, 0x000F00FE, true},
    {kTablesContainer, &kDbOwnerSid, 0x00060001, false},
    {kRelationshipsContainer, &kCreatorSid, 0x000F00FE, true},
    {kRelationshipsContainer, &kDbOwnerSid, 0x00060001, false},
    {kDatabasesContainer, &kDbOwnerSid, 0x00060000, false},
    {kDatabaseObject, &kDbOwnerSid, 0x0006000E, false},
    {kDatabaseObject, &kAdminSid, 0x0000000E, false},
    {4, &kAdminSid, 0x00000014, false},
    {5, &kAdminSid, 0x00000014, false},
    {2, &kAdminSid, 0x00000014, false},
    {kTablesContainer, &kAdminSid, 0x000FFEFF, true},
    {kRelationshipsContainer, &kAdminSid, 0x000FFFFF, true},
};

// ---- header page --------------------------------------------------------------------
// The values Access fills into the header page fields of every file it
// makes (FileLayout.h), as in every sample.
constexpr std::uint16_t kHeaderPageTableFirst = 0x0101;
// header() writes kHeaderPageTableFirst at layout::kHeaderPageTable and this value in every
// following two-byte slot up to the end of the page.
constexpr std::uint16_t kHeaderPageTableRest = 0x0100;
constexpr std::uint16_t kCodePage1252 = 1252;
// Every usage map row written here is inline, at this fixed size, whether it names no page or
// many.
constexpr std::size_t kInlineMapRow = layout::kUsageMapInlineRow;
// One bit per page after the bitmap's offset in the row, with the row's start page fixed at 0, so
// bit p stands for page p and no page at or past this count can be named.
constexpr std::size_t kInlineMapPages =
    (kInlineMapRow - layout::kUsageMapInlineBitmap) * 8; // pages it covers
// Leaf entries start right after the entry bitmask; leaf() counts the bitmask's bit positions from
// here.
constexpr std::size_t kIndexEntriesStart = layout::kIndexJet4.mask + layout::kIndexJet4.maskSize;

constexpr int kNameBytes = 2 * 255; // a 255-character Text column
constexpr int kSidBytes = 510;      // Binary SID columns

// Only the column number is set; the other fields, the sort direction among them, keep their
// defaults.
IndexColumn indexColumn(int number) {
    IndexColumn ic;
    ic.columnNumber = number;
    return ic;
}

// A table the builder lays out: its definition, indexes and rows, and where
// everything went.
struct Table {
    std::string name;
    bool system = false;
    bool userTypeDef = false; // a system table whose definition says "user table"
    std::uint32_t catalogFlags =
        0; // MSysObjects Flags; system tables without their own get kSystemObjectFlags
    std::vector<Column> columns;
    std::vector<FileIndexSpec> indexes;
    std::vector<std::vector<Value>> rows;

    // Filled by build in table order; the first page is the table's id in the catalog and in
    // MSysACEs.
    std::vector<std::uint32_t> tdefPages;
    // Row pointers into the map pages, given out by placeMaps and filled by writeMaps.
    RowPointer used{0}, free{0};
    // One entry per Memo or OLE column, in column order, each with two map rows.
    std::vector<LongValueMaps> longValueMaps;
    // One map row per index, in the order of `indexes`.
    std::vector<RowPointer> indexMaps;
    // One page per index: the single leaf that leaf() writes is the whole tree.
    std::vector<std::uint32_t> roots;
    // In the order placeRows opened them; writeMaps lists them in the table's used and free maps.
    std::vector<std::uint32_t> dataPages;
    // Parallel to `rows`: where each row was placed. leaf() reads it, so placeRows must run before
    // any leaf is made.
    std::vector<RowLocation> rowsAt;
    // The highest autonumber value placeRows has given or seen; written as the definition's next
    // auto number.
    std::uint32_t autoNumber = 0;

    // Valid only after build has handed out the definition pages.
    std::uint32_t id() const { return tdefPages.front(); }

    // Called once before placeMaps and the root pages, with indexMaps and roots still empty
    // (newTableDefImage then writes zeros), only to count definition pages; called again when
    // every field is final.
    TableDefImage image() const {
        TableDefImage img;
        img.def.name = name;
        // A system table is stored as a system table unless userTypeDef says its definition is a
        // user table's.
        img.def.tableType = system && !userTypeDef ? layout::kTableSystem : layout::kTableUser;
        // The rows must be complete before the final encoding; fillCatalog therefore fills the
        // catalog's rows before build encodes the definitions.
        img.def.storedRowCount = static_cast<std::uint32_t>(rows.size());
        img.def.nextAutoNumber = autoNumber;
        img.def.columns = columns;
        img.usedPages = used;
        img.freePages = free;
        img.longValueMaps = longValueMaps;
        // The physical and logical index lists come from newTableDefImage, so user tables and the
        // builder's own tables are encoded the same way.
        const TableDefImage layout = newTableDefImage(name, columns, indexes, indexMaps, roots);
        img.physical = layout.physical;
        img.def.indexes = layout.def.indexes;
        return img;
    }
};

} // namespace

// Builds one physical index per FileIndexSpec, in declared order, and one logical index per
// physical one, with the logical list sorted by name.
TableDefImage newTableDefImage(const std::string& name, const std::vector<Column>& columns,
                               const std::vector<FileIndexSpec>& indexes,
                               const std::vector<RowPointer>& indexMaps,
                               const std::vector<std::uint32_t>& roots) {
    TableDefImage img;
    img.def.name = name;
    img.def.tableType = layout::kTableUser;
    img.def.columns = columns;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const FileIndexSpec& n = indexes[i];
        PhysicalIndexDef p;
        p.columns = n.columns;
        // A missing usage map or root becomes 0, so a definition can be encoded, and its size
        // counted, before any page is placed.
        p.usageMap = i < indexMaps.size() ? indexMaps[i] : RowPointer(0);
        p.rootPage = i < roots.size() ? roots[i] : 0;
        // A primary key is stored with the unique flag even when `unique` is false.
        p.flags = static_cast<std::uint8_t>((n.unique || n.primary ? layout::kIndexUnique : 0) |
                                            (n.ignoreNulls ? layout::kIndexIgnoreNulls : 0) |
                                            (n.required ? layout::kIndexRequired : 0));
        img.physical.push_back(p);
    }
    // Logical indexes are stored in name order, each numbered as declared.
    std::vector<std::size_t> order(indexes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so indexes of equal names keep their declared order. Example: MSysObjects declares
    // ParentIdName then Id, so Id (number 1) is stored before ParentIdName (number 0).
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return indexes[a].name < indexes[b].name; });
    for (std::size_t i : order) {
        Index ix;
        ix.name = indexes[i].name;
        // Number and physical index are both the declared position, so logical index k always uses
        // physical index k.
        ix.number = static_cast<int>(i);
        ix.physicalIndex = static_cast<int>(i);
        ix.primary = indexes[i].primary;
        img.def.indexes.push_back(ix);
    }
    return img;
}

namespace {

// Runs layoutNewColumns on the list, then sets the system column flag on every column when
// `system` is true.
std::vector<Column> laidOut(std::vector<Column> columns, const std::string& table, bool system) {
    layoutNewColumns(columns, table);
    if (system)
        for (Column& c : columns)
            c.flags |= layout::kColumnSystemFlag;
    return columns;
}

// 17 columns; catalogRow makes rows of exactly 17 values in this order.
Table msysObjects() {
    Table t;
    t.name = "MSysObjects";
    t.system = true;
    t.columns = laidOut(
        {Column("Id", ColumnType::Long), Column("ParentId", ColumnType::Long),
         Column("Name", ColumnType::Text, kNameBytes), Column("Type", ColumnType::Integer),
         Column("DateCreate", ColumnType::DateTime), Column("DateUpdate", ColumnType::DateTime),
         Column("Owner", ColumnType::Binary, kSidBytes), Column("Flags", ColumnType::Long),
         Column("Database", ColumnType::Memo), Column("Connect", ColumnType::Memo),
         Column("ForeignName", ColumnType::Text, kNameBytes),
         Column("RmtInfoShort", ColumnType::Binary, kSidBytes), Column("RmtInfoLong", ColumnType::OLE),
         Column("Lv", ColumnType::OLE), Column("LvProp", ColumnType::OLE),
         Column("LvModule", ColumnType::OLE), Column("LvExtra", ColumnType::OLE)},
        t.name, true);
    // Column 6 is Owner, which holds the SIDs.
    t.columns[6].flags |= layout::kColumnSecurityId;
    // ParentIdName covers columns 1 and 2 (ParentId, Name) and Id covers column 0; the four flags
    // follow FileIndexSpec's field order.
    t.indexes = {FileIndexSpec{"ParentIdName", {indexColumn(1), indexColumn(2)}, false, true, false, false},
                 FileIndexSpec{"Id", {indexColumn(0)}, true, true, false, false}};
    return t;
}

Table msysAces() {
    Table t;
    t.name = "MSysACEs";
    t.system = true;
    t.columns = laidOut({Column("ObjectId", ColumnType::Long), Column("SID", ColumnType::Binary, kSidBytes),
                         Column("ACM", ColumnType::Long), Column("FInheritable", ColumnType::Boolean)},
                        t.name, true);
    // Column 1 is SID, which holds the principals of kAces.
    t.columns[1].flags |= layout::kColumnSecurityId;
    t.indexes = {FileIndexSpec{"ObjectId", {indexColumn(0)}, false, false, false, true}};
    return t;
}

Table msysQueries() {
    Table t;
    t.name = "MSysQueries";
    t.system = true;
    t.columns = laidOut(
        {Column("ObjectId", ColumnType::Long), Column("Attribute", ColumnType::Byte),
         Column("Order", ColumnType::Binary, kSidBytes), Column("Name1", ColumnType::Text, kNameBytes),
         Column("Name2", ColumnType::Text, kNameBytes), Column("Expression", ColumnType::Memo),
         Column("Flag", ColumnType::Integer), Column("LvExtra", ColumnType::Long)},
        t.name, true);
    // One three-column index over ObjectId, Attribute and Order.
    t.indexes = {FileIndexSpec{
        "ObjectIdAttribute", {indexColumn(0), indexColumn(1), indexColumn(2)}, true, true, false, false}};
    return t;
}

Table msysRelationships() {
    Table t;
    t.name = "MSysRelationships";
    t.system = true;
    t.columns = laidOut(
        {Column("szRelationship", ColumnType::Text, kNameBytes), Column("grbit", ColumnType::Long),
         Column("ccolumn", ColumnType::Long), Column("icolumn", ColumnType::Long),
         Column("szObject", ColumnType::Text, kNameBytes), Column("szColumn", ColumnType::Text, kNameBytes),
         Column("szReferencedObject", ColumnType::Text, kNameBytes),
         Column("szReferencedColumn", ColumnType::Text, kNameBytes)},
        t.name, true);
    // Three single-column indexes: on the relationship's name, on the child table (column 4) and
    // on the referenced table (column 6).
    t.indexes = {FileIndexSpec{"szRelationship", {indexColumn(0)}, false, false, true, false},
                 FileIndexSpec{"szObject", {indexColumn(4)}, false, false, true, false},
                 FileIndexSpec{"szReferencedObject", {indexColumn(6)}, false, false, true, false}};
    return t;
}

Table msysComplexColumns() {
    Table t;
    t.name = "MSysComplexColumns";
    t.system = true;
    t.userTypeDef = true; // so in the samples, though the catalog marks it a system table
    t.columns =
        laidOut({Column("ColumnName", ColumnType::Text, kNameBytes),
                 Column("ComplexTypeObjectID", ColumnType::Long), Column("FlatTableID", ColumnType::Long),
                 Column("ConceptualTableID", ColumnType::Long), Column("ComplexID", ColumnType::Long)},
                t.name, true);
    // ComplexID is marked both in the stored flags and by `autoNumber`, which is what placeRows
    // tests to fill null values.
    t.columns[4].flags |= layout::kColumnAutoLong;
    t.columns[4].autoNumber = true;
    t.indexes = {FileIndexSpec{"IdxID", {indexColumn(4)}, true, true, true, true},
                 FileIndexSpec{"IdxConceptualTableID", {indexColumn(3)}, false, false, true, true},
                 FileIndexSpec{"IdxFlatTableID", {indexColumn(2)}, false, false, true, true}};
    return t;
}

// The template tables the engine gives a new ACE file for attachment and
// multi-value columns: one "Value" column of each element type, and the
// attachment's six columns. Their definitions say user table; the catalog
// marks them system objects with kComplexTemplateFlags.
constexpr std::uint32_t kComplexTemplateFlags = 0x80030000u;
constexpr std::uint8_t kAttachmentColumnFlag = 0x10; // extra flags of the attachment template's columns

// Eight single-column tables, one per element type, followed by the attachment table: nine tables
// in all, added only to ACE files.
std::vector<Table> complexTemplates() {
    struct Element {
        const char* name;
        ColumnType type;
        int size;
    };
    const Element elements[] = {
        {"UnsignedByte", ColumnType::Byte, 0}, {"Short", ColumnType::Integer, 0},
        {"Long", ColumnType::Long, 0},         {"IEEESingle", ColumnType::Single, 0},
        {"IEEEDouble", ColumnType::Double, 0}, {"GUID", ColumnType::GUID, 0},
        {"Decimal", ColumnType::Decimal, 0},   {"Text", ColumnType::Text, kNameBytes},
    };
    std::vector<Table> out;
    for (const Element& e : elements) {
        Table t;
        t.name = std::string("MSysComplexType_") + e.name;
        t.system = true;
        t.userTypeDef = true;
        t.catalogFlags = kComplexTemplateFlags;
        Column value = Column("Value", e.type, e.size);
        // A Decimal Value column is given precision 18 and scale 0; every other element type keeps
        // the column defaults.
        if (e.type == ColumnType::Decimal) {
            value.precision = 18;
            value.scale = 0;
        }
        // Laid out with `system` false, so these columns carry no system column flag even though
        // the catalog marks the tables system objects.
        t.columns = laidOut({value}, t.name, false);
        out.push_back(std::move(t));
    }
    Table a;
    a.name = "MSysComplexType_Attachment";
    a.system = true;
    a.userTypeDef = true;
    a.catalogFlags = kComplexTemplateFlags;
    a.columns =
        laidOut({Column("FileURL", ColumnType::Memo), Column("FileName", ColumnType::Text, kNameBytes),
                 Column("FileType", ColumnType::Text, kNameBytes), Column("FileData", ColumnType::OLE),
                 Column("FileTimeStamp", ColumnType::DateTime), Column("FileFlags", ColumnType::Long)},
                a.name, false);
    // Every one of the attachment template's six columns gets the extra flag; the element
    // templates get none.
    for (Column& c : a.columns)
        c.extraFlags |= kAttachmentColumnFlag;
    out.push_back(std::move(a));
    return out;
}

// Integer columns of every width are given as int64 values.
Value integer(std::int64_t v) {
    return Value{v};
}
// Text values are kept as UTF-16, converted from UTF-8.
Value text(const std::string& s) {
    return Value{fromUtf8(s)};
}

// Fills only columns 0 to 7 (Id through Flags); Database and the other Memo, OLE and remote
// columns stay default-constructed.
std::vector<Value> catalogRow(std::int32_t id, std::int32_t parent, const std::string& name, int type,
                              double created, const Bytes& owner, std::uint32_t flags) {
    std::vector<Value> row(17);
    row[0] = integer(id);
    row[1] = integer(parent);
    row[2] = text(name);
    row[3] = integer(type);
    // DateCreate and DateUpdate both get the build's creation time.
    row[4] = Value{DateTime{created}};
    row[5] = Value{DateTime{created}};
    row[6] = Value{owner};
    // Flags are stored through a signed cast: 0x80030000 becomes a negative Long with the same
    // bits.
    row[7] = integer(static_cast<std::int32_t>(flags));
    return row;
}

// The bytes of an inline usage map row naming `pages` (all below kInlineMapPages).
std::vector<std::uint8_t> inlineMap(const std::vector<std::uint32_t>& pages, bool setAll = false) {
    // With setAll the bitmap starts all ones and each page listed clears its bit; without it, the
    // bitmap starts zero and each page sets its bit.
    std::vector<std::uint8_t> row(kInlineMapRow, setAll ? 0xFF : 0x00);
    row[0] = layout::kUsageMapInline;
    // Start page 0, so bit p of the bitmap stands for page p.
    put32(row, layout::kUsageMapInlineStart, 0);
    for (std::uint32_t p : pages) {
        if (p >= kInlineMapPages)
            throw Error("a new database of more than " + std::to_string(kInlineMapPages) +
                            " pages is not built yet",
                        ErrorKind::Unsupported);
        // An XOR toggle: page 9 flips bit 1 of the bitmap's second byte. A page listed twice flips
        // its bit back.
        row[layout::kUsageMapInlineBitmap + p / 8] ^= static_cast<std::uint8_t>(1u << (p % 8));
    }
    return row;
}

// Lays out a whole file in memory: it gives out page numbers in order, and collects each page's
// bytes in a map keyed by page number.
class Builder {
public:
    // Any format other than Jet4 is laid out as ACE 12; newDatabaseImage lets only these two
    // through.
    Builder(Format format, double created) : format_(format), created_(created), layoutFile_("new database") {
        layoutFile_.setFormat(format == Format::Jet4 ? Format::Jet4 : Format::Ace12);
    }

    std::vector<std::uint8_t> build(const NewDatabaseOptions& options,
                                    const std::vector<FileTableSpec>& user) {
        // The four tables every file has come first, so tables_[0] to tables_[3] are MSysObjects,
        // MSysACEs, MSysQueries and MSysRelationships; fillCatalog and header() rely on these
        // positions.
        tables_.push_back(msysObjects());
        tables_.push_back(msysAces());
        tables_.push_back(msysQueries());
        tables_.push_back(msysRelationships());
        if (format_ != Format::Jet4) {
            tables_.push_back(msysComplexColumns());
            for (Table& t : complexTemplates())
                tables_.push_back(std::move(t));
        }
        for (const FileTableSpec& u : user) {
            Table t;
            t.name = u.name;
            t.columns = laidOut(u.columns, u.name, false);
            t.indexes = u.indexes;
            t.rows = u.rows;
            tables_.push_back(std::move(t));
        }

        // Page 0 (the header) up to the global map page are taken; the first definition page comes
        // right after the global map.
        pageCount_ = layout::kGlobalMapPage + 1;
        for (Table& t : tables_) {
            // Sized from the first encoding, before maps and roots exist (see Table::image).
            const std::size_t n = tableDefPageCount(encodeTableDef(t.image()).size(), kPage);
            for (std::size_t i = 0; i < n; ++i)
                t.tdefPages.push_back(pageCount_++);
        }
        // The map pages follow all the definition pages, and the index roots follow the map pages.
        placeMaps();
        for (Table& t : tables_)
            for (std::size_t i = 0; i < t.indexes.size(); ++i)
                t.roots.push_back(pageCount_++);
        // Must come after the definition pages are known, since each catalog row's id is a table's
        // first definition page, and before placeRows, which places those rows.
        fillCatalog();
        std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
        // Data pages are numbered after every root page, table by table.
        for (Table& t : tables_)
            placeRows(t, pages);
        // Leaves come after placeRows because each entry names its row's place.
        for (Table& t : tables_)
            for (std::size_t i = 0; i < t.indexes.size(); ++i)
                pages[t.roots[i]] = leaf(t, i);
        // Needs each table's data pages, which placeRows has just listed.
        writeMaps(pages);
        // Encoded last, when maps, roots, row counts and autonumbers are final.
        for (Table& t : tables_) {
            const auto tdef = splitTableDef(encodeTableDef(t.image()), kPage, t.tdefPages);
            for (std::size_t i = 0; i < tdef.size(); ++i)
                pages[t.tdefPages[i]] = tdef[i];
        }
        // After every page has been numbered, so the free-page map marks all of them used.
        pages[layout::kGlobalMapPage] = globalMap();
        pages[0] = header(options);

        // Any page number with no entry in `pages` stays zero.
        std::vector<std::uint8_t> file(kPage * pageCount_, 0);
        for (auto& [number, bytes] : pages)
            std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(number * kPage));
        return file;
    }

private:
    // Usage map rows live on data pages of no table, right after the
    // definitions: per table the pages it owns, the pages with room, two per
    // long-value column, one per index.
    void placeMaps() {
        // Each map row costs its bytes plus one slot entry; the page's fixed part runs up to the
        // row count field, plus its two bytes.
        const std::size_t perPage =
            (kPage - layout::kDataRowCountJet4 - 2) / (kInlineMapRow + layout::kSlotSize);
        std::size_t slot = perPage; // forces a first map page
        auto next = [&] {
            if (slot == perPage) {
                mapPages_.push_back(pageCount_++);
                slot = 0;
            }
            // Slots are handed out in order, so the n-th map row on a page is slot n.
            return RowPointer(RowLocation{mapPages_.back(), static_cast<std::uint32_t>(slot++)});
        };
        for (Table& t : tables_) {
            t.used = next();
            t.free = next();
            for (const Column& c : t.columns)
                if (c.type() == ColumnType::Memo || c.type() == ColumnType::OLE) {
                    const RowPointer owned = next();
                    // The owned-pages row comes first and the free-pages row second. writeMaps
                    // must walk tables, columns and indexes in this same order, since it checks
                    // that each row lands in the slot given out here.
                    t.longValueMaps.push_back({c.columnNumber, owned.stored(), next().stored()});
                }
            for (std::size_t i = 0; i < t.indexes.size(); ++i)
                t.indexMaps.push_back(next());
        }
    }

    // Finds a table by its exact name; build calls it only for MSysObjects and MSysACEs, which it
    // always adds.
    Table& table(const std::string& name) {
        return *std::find_if(tables_.begin(), tables_.end(), [&](const Table& t) { return t.name == name; });
    }

    // Four fixed rows (three containers under the root, and MSysDb under Databases), then one row
    // per table under Tables, system tables included.
    void fillCatalog() {
        Table& objects = table("MSysObjects");
        const std::uint32_t none = 0;
        objects.rows = {
            catalogRow(kTablesContainer, layout::kRootContainerId, "Tables", kObjectContainer, created_,
                       kOwnerSid, kSystemObjectFlags),
            catalogRow(kDatabasesContainer, layout::kRootContainerId, "Databases", kObjectContainer, created_,
                       kOwnerSid, kSystemObjectFlags),
            catalogRow(kRelationshipsContainer, layout::kRootContainerId, "Relationships", kObjectContainer,
                       created_, kOwnerSid, kSystemObjectFlags),
            catalogRow(kDatabaseObject, kDatabasesContainer, "MSysDb", kObjectDatabase, created_, kDbOwnerSid,
                       kSystemObjectFlags),
        };
        for (const Table& t : tables_)
            objects.rows.push_back(catalogRow(
                static_cast<std::int32_t>(t.id()), kTablesContainer, t.name, layout::kObjectTable, created_,
                kOwnerSid, t.catalogFlags ? t.catalogFlags : (t.system ? kSystemObjectFlags : none)));
        // The permission rows name the first four system tables by their
        // ids, which are their definition pages.
        std::map<std::int32_t, std::int32_t> systemIds;
        // Object ids 2 to 5 in kAces stand for tables_[0] to tables_[3], whose ids are known only
        // after the definition pages are handed out.
        for (std::size_t i = 0; i < 4; ++i)
            systemIds[static_cast<std::int32_t>(i + 2)] = static_cast<std::int32_t>(tables_[i].id());
        Table& aces = table("MSysACEs");
        for (const AceRow& a : kAces) {
            const auto mapped = systemIds.find(a.object);
            // Any other object id (a container or the database object) is written unchanged.
            aces.rows.push_back({integer(mapped != systemIds.end() ? mapped->second : a.object),
                                 Value{*a.sid}, integer(a.mask), Value{a.inheritable}});
        }
    }

    // Fills data pages in row order, opening a new page whenever the current one has no room, and
    // records each row's place.
    void placeRows(Table& t, std::map<std::uint32_t, std::vector<std::uint8_t>>& pages) {
        const TableDefImage img = t.image();
        std::optional<DataPageEditor> page;
        for (std::vector<Value>& row : t.rows) {
            for (const Column& c : t.columns) {
                // Rows are indexed by column position, not by column number.
                Value& v = row[static_cast<std::size_t>(c.position)];
                if (!c.autoNumber) continue;
                // A null autonumber gets one more than the highest value so far; a given value
                // only raises the counter. Example: null, 7, null give 1, 7, 8.
                if (v.isNull()) v = integer(static_cast<std::int64_t>(t.autoNumber) + 1);
                if (const auto* n = std::get_if<std::int64_t>(&v.data))
                    t.autoNumber = std::max<std::uint32_t>(t.autoNumber, static_cast<std::uint32_t>(*n));
            }
            const std::vector<std::uint8_t> image = encodeRow(img.def, row);
            // No page is open before the first row, so the first row always opens one.
            std::optional<int> slot = page ? page->insert(ByteView(image, "row")) : std::nullopt;
            if (!slot) {
                // The full page is stored before a fresh one replaces it.
                if (page) pages[page->number()] = page->bytes();
                // Each new data page is owned by the table's id.
                page.emplace(DataPageEditor::empty(layoutFile_, t.id()));
                page->setNumber(pageCount_++);
                t.dataPages.push_back(page->number());
                slot = page->insert(ByteView(image, "row"));
                // A row that will not fit even an empty page is refused.
                if (!slot)
                    throw Error("table '" + t.name + "': a row does not fit an empty page",
                                ErrorKind::Unsupported);
            }
            t.rowsAt.push_back(RowLocation{page->number(), static_cast<std::uint32_t>(*slot)});
        }
        if (page) pages[page->number()] = page->bytes();
    }

    // A leaf holding every entry of index `i` of `t`: keys as the index
    // stores them, each followed by its row pointer (3-byte page, row,
    // big-endian), in key order. One leaf is the whole tree.
    std::vector<std::uint8_t> leaf(const Table& t, std::size_t i) {
        // Builds every entry in memory, sorts them, and lays them out on one page; more entries
        // than one page holds are refused.
        const FileIndexSpec& ix = t.indexes[i];
        std::vector<Bytes> entries;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            // A single empty key, to which encodeIndexColumn appends each column's bytes in turn.
            std::vector<Bytes> key{Bytes{}};
            bool allNull = true;
            for (const IndexColumn& ic : ix.columns) {
                const Column& c = t.columns[static_cast<std::size_t>(ic.columnNumber)];
                const Value& v = t.rows[r][static_cast<std::size_t>(c.position)];
                allNull = allNull && v.isNull();
                std::string why;
                if (!encodeIndexColumn(c, ic.ascending, v, key, why))
                    throw Error("table '" + t.name + "', index '" + ix.name + "': " + why,
                                ErrorKind::Unsupported);
            }
            // A row whose indexed columns are all null gets no entry when the index ignores nulls.
            if (allNull && ix.ignoreNulls) continue;
            Bytes entry = key.front();
            const RowLocation at = t.rowsAt[r];
            // The pointer takes four bytes: page 0x012345, row 7 appends 01 23 45 07.
            entry.push_back(static_cast<std::uint8_t>(at.page >> 16));
            entry.push_back(static_cast<std::uint8_t>(at.page >> 8));
            entry.push_back(static_cast<std::uint8_t>(at.page));
            entry.push_back(static_cast<std::uint8_t>(at.row));
            entries.push_back(std::move(entry));
        }
        // Whole entries are sorted, so entries with equal keys fall in order of their row
        // pointers.
        std::sort(entries.begin(), entries.end());
        // Two neighbours duplicate a key when they have the same length and agree on everything
        // before the four-byte pointer.
        if (ix.unique || ix.primary)
            for (std::size_t k = 1; k < entries.size(); ++k)
                if (std::equal(entries[k].begin(), entries[k].end() - 4, entries[k - 1].begin(),
                               entries[k - 1].end() - 4) &&
                    entries[k].size() == entries[k - 1].size())
                    throw Error("table '" + t.name + "', index '" + ix.name + "': a key is given twice",
                                ErrorKind::InvalidArgument);

        std::vector<std::uint8_t> page(kPage, 0);
        // A leaf page owned by the table, with the inner-page marker cleared.
        page[0] = layout::kPageIndexLeaf;
        page[1] = layout::kIndexPageMarker;
        put32(page, layout::kIndexJet4.owner, t.id());
        page[layout::kIndexJet4.innerMark] = 0;
        std::size_t at = kIndexEntriesStart;
        for (const Bytes& e : entries) {
            if (at + e.size() > kPage)
                throw Error("table '" + t.name + "', index '" + ix.name +
                                "': the entries do not fit one index page (not built yet)",
                            ErrorKind::Unsupported);
            std::copy(e.begin(), e.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
            at += e.size();
            // The bit for each entry sits at the offset of the entry's end from the entries'
            // start: a first entry of 9 bytes sets bit 1 of the mask's second byte.
            const std::size_t end = at - kIndexEntriesStart;
            page[layout::kIndexJet4.mask + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
        }
        // The space left from the end of the last entry to the end of the page.
        put16(page, layout::kIndexJet4.freeSpace, static_cast<std::uint16_t>(kPage - at));
        return page;
    }

    // Puts every map row in the slot placeMaps gave it, on map pages that are owned by no table
    // (owner 0).
    void writeMaps(std::map<std::uint32_t, std::vector<std::uint8_t>>& pages) {
        std::map<std::uint32_t, DataPageEditor> editors;
        for (std::uint32_t p : mapPages_) {
            DataPageEditor e = DataPageEditor::empty(layoutFile_, 0);
            e.setNumber(p);
            editors.emplace(p, std::move(e));
        }
        auto put = [&](RowPointer at, const std::vector<std::uint8_t>& row) {
            DataPageEditor& e = editors.at(at.page());
            const std::optional<int> slot = e.insert(ByteView(row, "usage map"));
            // The slot an insert returns must be the one placeMaps gave out; a mismatch means the
            // two walks differ.
            if (!slot || static_cast<std::uint32_t>(*slot) != at.row())
                throw Error("usage map rows out of place (internal error)", ErrorKind::Corrupt);
        };
        for (const Table& t : tables_) {
            // The used and free maps of a table both list its data pages.
            put(t.used, inlineMap(t.dataPages));
            put(t.free, inlineMap(t.dataPages));
            for (const LongValueMaps& m : t.longValueMaps) {
                // The long-value maps of every Memo or OLE column are written empty.
                put(RowPointer(m.ownedPages), inlineMap({}));
                put(RowPointer(m.freePages), inlineMap({}));
            }
            for (std::size_t i = 0; i < t.indexes.size(); ++i)
                put(t.indexMaps[i], inlineMap({t.roots[i]}));
        }
        for (auto& [number, e] : editors)
            pages[number] = e.bytes();
    }

    // Row 0: the free-page map (a set bit is a free page; pages past the end
    // are free). Row 1: a second, empty map the catalog API keeps beside it.
    std::vector<std::uint8_t> globalMap() {
        // Every page of the file is listed, so with setAll all their bits are cleared and only
        // bits past the end stay set, as free pages.
        DataPageEditor e = DataPageEditor::empty(layoutFile_, layout::kGlobalMapPage);
        std::vector<std::uint32_t> used;
        for (std::uint32_t p = 0; p < pageCount_; ++p)
            used.push_back(p);
        const auto freeMap = inlineMap(used, true);
        const auto second = inlineMap({});
        // Inserted in this order so the free-page map is row 0 and the second map is row 1.
        e.insert(ByteView(freeMap, "free-page map"));
        e.insert(ByteView(second, "usage map"));
        return e.bytes();
    }

    // Fills the header's fixed fields, then the masked password, then masks part of the page with
    // RC4 before writing the fields that follow.
    std::vector<std::uint8_t> header(const NewDatabaseOptions& options) {
        std::vector<std::uint8_t> h(kPage, 0);
        h[0] = layout::kPageHeader;
        h[1] = 0x01;
        const char* signature = format_ == Format::Jet4 ? "Standard Jet DB" : "Standard ACE DB";
        std::memcpy(h.data() + layout::kSignatureOffset, signature, std::strlen(signature));
        h[layout::kVersionOffset] = format_ == Format::Jet4 ? layout::kVersionJet4 : layout::kVersionAce12;
        put32(h, layout::kHeaderPagesField, 0x100);
        put32(h, layout::kHeaderPagesField + 4, 0x101);
        // The definition pages of the four fixed system tables, in tables_ order.
        for (std::uint32_t i = 0; i < 4; ++i)
            put32(h, layout::kHeaderPagesField + 8 + 4 * i, tables_[i].id());
        put16(h, layout::kCodePageOffset, kCodePage1252);
        put32(h, layout::kSortOrderJet4, layout::kGeneralSortOrder);
        // The creation date is stored as the raw bits of the double, least significant byte first.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &created_, sizeof bits);
        for (int i = 0; i < 8; ++i)
            h[layout::kCreationDateOffset + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(bits >> (8 * i));
        // The password field, masked with the creation date's whole days.
        const std::u16string password = fromUtf8(options.password);
        // Whole days of the creation date. Example: 45000.75 gives m = 0xAFC8, so byte 0 is XORed
        // with 0xC8, byte 1 with 0xAF, and bytes 2 and 3 with 0; the pattern repeats every four
        // bytes.
        const std::uint32_t m = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(created_)));
        for (std::size_t i = 0; i < 2 * layout::kPasswordChars; ++i) {
            const std::size_t ch = i / 2;
            const char16_t c = ch < password.size() ? password[ch] : 0;
            const std::uint8_t b = static_cast<std::uint8_t>(i % 2 ? c >> 8 : c);
            h[layout::kPasswordOffset + i] = static_cast<std::uint8_t>(b ^ (m >> (8 * (i % 4))));
        }
        // The RC4 mask is applied after the password field is in place, so the bytes in the masked
        // range are masked a second time.
        rc4Apply(layout::kHeaderKey, sizeof layout::kHeaderKey, h.data() + layout::kHeaderMaskStart,
                 layout::kHeaderMaskJet4);
        put32(h, layout::kHeaderVersionTag, 0x654);
        std::memcpy(h.data() + layout::kHeaderVersionTag + 4, "4.0", 3);
        put16(h, layout::kHeaderPageTable, kHeaderPageTableFirst);
        for (std::size_t at = layout::kHeaderPageTable + 2; at < kPage; at += 2)
            put16(h, at, kHeaderPageTableRest);
        return h;
    }

    Format format_;
    double created_;
    PageFile layoutFile_; // page size and format for the page editors; holds no pages
    std::vector<Table> tables_;
    std::vector<std::uint32_t> mapPages_;
    std::uint32_t pageCount_ = 0;
};

// Case-insensitive on `s` only: the tail must be given in lower case. "DATA.MDB" matches ".mdb".
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

} // namespace

// The format is chosen by the extension alone; any other name is refused.
Format newDatabaseFormat(const std::string& path) {
    if (endsWith(path, ".mdb")) return Format::Jet4;
    if (endsWith(path, ".accdb")) return Format::Ace12;
    throw Error(path + ": a new database needs a name ending in .mdb (Jet 4) or .accdb (ACE 12)",
                ErrorKind::InvalidArgument);
}

// Checks the format and the password's length, then builds the image; an ACE file with a password
// is built plain and then encrypted whole.
std::vector<std::uint8_t> newDatabaseImage(Format format, const NewDatabaseOptions& options, double created,
                                           const std::vector<FileTableSpec>& tables) {
    if (format != Format::Jet4 && format != Format::Ace12)
        throw Error(std::string("new databases are made as Jet 4 or ACE 12, not ") + formatName(format),
                    ErrorKind::Unsupported);
    // The length is counted in UTF-16 units for both formats.
    if (!options.password.empty() && format != Format::Jet4) {
        // An .accdb keeps no password in its header: the password encrypts
        // the whole file (agile AES-256 with SHA-512, as Access does now).
        if (fromUtf8(options.password).size() > crypto::kMaxPasswordUnits)
            throw Error("a database password has at most " + std::to_string(crypto::kMaxPasswordUnits) +
                            " characters",
                        ErrorKind::InvalidArgument);
        // Built with default options, so no password goes into the header, then encrypted with
        // encryptedImage's default variant.
        return encryptedImage(Builder(format, created).build(NewDatabaseOptions{}, tables), options.password);
    }
    // This path takes Jet 4 with or without a password, and ACE without one; an empty password
    // passes the check.
    if (fromUtf8(options.password).size() > layout::kPasswordChars)
        throw Error("a database password has at most 20 characters", ErrorKind::InvalidArgument);
    return Builder(format, created).build(options, tables);
}

void createDatabase(const std::string& path, const NewDatabaseOptions& options) {
    const Format format = newDatabaseFormat(path);
    std::vector<std::uint8_t> bytes;
    try {
        // Builder errors carry no path; the path is added here and the error's kind kept.
        bytes = newDatabaseImage(format, options, storedDateNow());
    } catch (const Error& e) {
        throw Error(path + ": " + e.what(), e.kind());
    }
    FileSystem& fs = osFileSystem();
    // A journal left by an earlier file of this name would be played back
    // into the new file when it is first opened, writing the old file's
    // pages over it: refuse before making anything, and leave the journal
    // to whoever owns it.
    if (const std::string journal = Pager::journalPathOf(path); fs.exists(journal))
        throw Error(path + ": a journal of an earlier file of this name is in the way (" + journal +
                        "); a new database is not made beside it",
                    ErrorKind::InvalidArgument);
    // CreateNew fails when the name already exists, so an existing database is never written over.
    std::unique_ptr<File> file = fs.open(path, FileMode::CreateNew, FileLock::Exclusive);
    try {
        file->write(0, bytes.data(), bytes.size());
        // The data is synced and the file closed before the folder is synced, so that both the
        // contents and the new name reach the disk.
        file->sync();
        file.reset();
        fs.syncFolderOf(path);
    } catch (...) {
        // The file is closed before it is removed.
        file.reset();
        try {
            fs.remove(path); // ours: made above with O_EXCL
        } catch (const Error&) {
        }
        throw;
    }
}

} // namespace jet
