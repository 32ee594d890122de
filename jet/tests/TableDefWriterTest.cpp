// Table definitions as the writer encodes them, read back by the engine's own
// definition reader: every creatable column type with its stored fields,
// physical and logical indexes (primary, unique, ignore nulls, descending
// columns, foreign keys with their cascade rules, two logical indexes on one
// physical), a definition long enough to span several pages, and what the
// writer refuses. The definitions live in memory; no file is written.
// Relies on: TableDefWriter, TableReader, PageFile over a memory source,
// GoogleTest.
#include "table/TableDefWriter.h"

#include "storage/FileLayout.h"
#include "storage/PageCache.h"
#include "storage/PageFile.h"
#include "table/TableReader.h"

#include <gtest/gtest.h>

namespace {

using namespace jet;

constexpr std::size_t kPage = layout::kPageSizeJet4;

// The definition written to pages `first`, `first`+1, ... of an otherwise
// empty in-memory file, then read back.
TableDef roundTrip(const TableDefImage& image, std::size_t* pagesUsed = nullptr, std::uint32_t first = 3) {
    const std::vector<std::uint8_t> encoded = encodeTableDef(image);
    const std::size_t count = tableDefPageCount(encoded.size(), kPage);
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < count; ++i)
        numbers.push_back(first + static_cast<std::uint32_t>(count - 1 - i)); // chained backwards on purpose
    const auto pages = splitTableDef(encoded, kPage, numbers);
    // The file covers pages 0 through first+count-1. Pages below `first` stay zero-filled, so only
    // the chained pages carry data.
    std::vector<std::uint8_t> file(kPage * (first + count), 0);
    for (std::size_t i = 0; i < count; ++i)
        std::copy(pages[i].begin(), pages[i].end(),
                  file.begin() + static_cast<std::ptrdiff_t>(numbers[i] * kPage));
    if (pagesUsed) *pagesUsed = count;
    PageFile pf("memory");
    pf.setFormat(Format::Jet4);
    pf.attach(std::make_unique<PageCache>(memorySource(std::move(file)), kPage, 16));
    // Reading starts at numbers[0], the page that holds the head of the chain. Because of the
    // reversed numbering, that is the highest page number used.
    TableReader reader(pf, numbers[0], image.def.name);
    return reader.def();
}

// A table with a column of every creatable type and the indexes of a
// related table.
TableDefImage everyKind() {
    TableDefImage img;
    img.def.name = "Everything";
    img.def.storedRowCount = 7;
    img.def.nextAutoNumber = 42;
    auto& c = img.def.columns;
    c.push_back(Column("ID", ColumnType::Long));
    c.back().autoNumber = true;
    c.push_back(Column("Name", ColumnType::Text, 2 * 80));
    c.push_back(Column("Code", ColumnType::Text, 2 * 10));
    c.back().fixedLength = true;
    c.push_back(Column("Notes", ColumnType::Memo));
    c.push_back(Column("Flag", ColumnType::Boolean));
    c.push_back(Column("Tiny", ColumnType::Byte));
    c.push_back(Column("Small", ColumnType::Integer));
    c.push_back(Column("Price", ColumnType::Currency));
    c.push_back(Column("Ratio", ColumnType::Single));
    c.push_back(Column("Measure", ColumnType::Double));
    c.push_back(Column("When", ColumnType::DateTime));
    c.push_back(Column("Key", ColumnType::GUID));
    c.back().autoGuid = true;
    c.push_back(Column("Raw", ColumnType::Binary, 16));
    c.push_back(Column("Picture", ColumnType::OLE));
    c.push_back(Column("Amount", ColumnType::Decimal));
    c.back().precision = 18;
    c.back().scale = 4;
    c.push_back(Column("Link", ColumnType::Memo));
    c.back().hyperlink = true;
    c.push_back(Column("ParentID", ColumnType::Long));
    // This must run before encoding, because the comparisons below read the layout fields of
    // img.def as the expected values. It is also where bad columns are refused, as the last test
    // shows.
    layoutNewColumns(c, img.def.name);
    img.usedPages = RowPointer(0x0600);
    img.freePages = RowPointer(0x0601);
    // The maps belong to columns 3, 13 and 15, which are Notes, Picture and Link: the two Memo
    // columns and the OLE column. Each map has its own owned-page and free-page values so that a
    // swap between them would show up.
    img.longValueMaps = {{3, 0x0602, 0x0603}, {13, 0x0604, 0x0605}, {15, 0x0606, 0x0607}};

    // Each physical index gets a usage map derived from its root page. Root 20, for instance,
    // gives 0x0610 + 20, which the primary-key check compares later.
    auto physical = [&](std::vector<std::pair<int, bool>> cols, std::uint8_t flags, std::uint32_t root) {
        PhysicalIndexDef p;
        for (auto [number, asc] : cols) {
            IndexColumn ic;
            ic.columnNumber = number;
            ic.ascending = asc;
            p.columns.push_back(ic);
        }
        p.flags = flags;
        p.rootPage = root;
        p.usageMap = RowPointer(0x0610 + root);
        img.physical.push_back(p);
    };
    physical({{0, true}}, layout::kIndexUnique | layout::kIndexRequired, 20);
    // Column 10 is When, so this tree sorts Name ascending and then When descending.
    physical({{1, true}, {10, false}}, layout::kIndexUnique | layout::kIndexIgnoreNulls, 21);
    // Column 16 is ParentID. With no flags set, the foreign key built on this tree reads back as
    // not unique.
    physical({{16, true}}, 0, 22);
    // Logical numbers follow push order, so the four indexes built below are numbered 0 to 3.
    auto logical = [&](const std::string& name, int physicalIndex) -> Index& {
        Index ix;
        ix.name = name;
        ix.number = static_cast<int>(img.def.indexes.size());
        ix.physicalIndex = physicalIndex;
        img.def.indexes.push_back(ix);
        return img.def.indexes.back();
    };
    logical("PrimaryKey", 0).primary = true;
    logical("NameWhen", 1);
    Index& fk = logical("ParentsEverything", 2);
    fk.foreignKey = true;
    fk.relatedIndex = 3;
    fk.relatedTdefPage = 99;
    fk.cascadeUpdates = true;
    fk.cascadeNull = true;
    // Pointing a second logical index at physical 0 tests two logical indexes sharing one tree. It
    // should read back with root page 20, the same as the primary key.
    Index& referenced = logical("ChildrenEverything", 0); // shares the primary key's tree
    referenced.foreignKey = true;
    referenced.relatedIndex = 1;
    referenced.relatedTdefPage = 120;
    referenced.cascadeDeletes = true;
    // There are four entries, one for each logical index. The last two mark ParentsEverything as
    // the foreign side and ChildrenEverything as the primary side.
    img.relatedSide = {0, 0, layout::kRelatedForeignSide, layout::kRelatedPrimarySide};
    return img;
}

TEST(TableDefWriter, EveryColumnTypeAndIndexKindReadsBackAsWritten) {
    const TableDefImage img = everyKind();
    const TableDef got = roundTrip(img);
    const TableDef& want = img.def;
    EXPECT_EQ(got.storedRowCount, 7u);
    EXPECT_EQ(got.nextAutoNumber, 42u);
    EXPECT_EQ(got.tableType, layout::kTableUser);
    // The count equals the 17 columns pushed in everyKind.
    EXPECT_EQ(got.maxColumns, 17);
    EXPECT_EQ(got.variableColumns, 5); // Name, Notes, Raw, Picture, Link
    ASSERT_EQ(got.columns.size(), want.columns.size());
    for (std::size_t i = 0; i < want.columns.size(); ++i) {
        const Column& g = got.columns[i];
        const Column& w = want.columns[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.typeCode, w.typeCode);
        EXPECT_EQ(g.columnNumber, w.columnNumber);
        EXPECT_EQ(g.fixedLength, w.fixedLength);
        if (w.fixedLength)
            EXPECT_EQ(g.fixedOffset, w.fixedOffset);
        else
            EXPECT_EQ(g.varIndex, w.varIndex);
        // A Boolean reads back with size 0 whatever size was written.
        EXPECT_EQ(g.size, w.type() == ColumnType::Boolean ? 0 : w.size);
        EXPECT_EQ(g.precision, w.precision);
        EXPECT_EQ(g.scale, w.scale);
        EXPECT_EQ(g.flags, w.flags);
        EXPECT_EQ(g.autoNumber, w.autoNumber);
        EXPECT_EQ(g.autoGuid, w.autoGuid);
        EXPECT_EQ(g.hyperlink, w.hyperlink);
        EXPECT_TRUE(g.nullableFlag);
        if (w.type() == ColumnType::Text || w.type() == ColumnType::Memo) {
            EXPECT_EQ(g.sortOrder, layout::kGeneralSortOrder);
            EXPECT_EQ(g.textOrder, TextOrder::GeneralLegacy);
        }
    }
    // Fixed parts are packed in order; a Boolean takes no bytes.
    EXPECT_EQ(got.column("Code")->fixedOffset, 4);
    // ID, a Long, takes bytes 0 to 3. Code's 20 bytes start at 4, and Flag adds nothing, so Tiny
    // lands at 4 + 20 = 24.
    EXPECT_EQ(got.column("Tiny")->fixedOffset, 24);
    // The character length is half the byte size: 2 * 80 bytes gives 80 characters.
    EXPECT_EQ(got.column("Name")->charLength, 80);
    EXPECT_EQ(got.column("Code")->charLength, 10);

    ASSERT_EQ(got.longValueMaps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.longValueMaps[i].columnNumber, img.longValueMaps[i].columnNumber);
        EXPECT_EQ(got.longValueMaps[i].ownedPages, img.longValueMaps[i].ownedPages);
        EXPECT_EQ(got.longValueMaps[i].freePages, img.longValueMaps[i].freePages);
    }
    ASSERT_EQ(got.indexes.size(), 4u);
    const Index& pk = got.indexes[0];
    EXPECT_EQ(pk.name, "PrimaryKey");
    // Unique and required come from the flags of physical index 0, while primary comes from the
    // logical index.
    EXPECT_TRUE(pk.primary && pk.unique && pk.required && !pk.foreignKey);
    EXPECT_EQ(pk.rootPage, 20u);
    EXPECT_EQ(pk.usageMap, 0x0610u + 20);
    ASSERT_EQ(pk.columns.size(), 1u);
    EXPECT_EQ(pk.columns[0].name, "ID");

    const Index& nw = got.indexes[1];
    EXPECT_TRUE(nw.unique && nw.ignoreNulls && !nw.required && !nw.primary);
    ASSERT_EQ(nw.columns.size(), 2u);
    EXPECT_EQ(nw.columns[0].name, "Name");
    EXPECT_TRUE(nw.columns[0].ascending);
    EXPECT_EQ(nw.columns[1].name, "When");
    EXPECT_FALSE(nw.columns[1].ascending);
    // The read-back flags include kIndexFlagAlways in addition to the two flags passed to
    // physical().
    EXPECT_EQ(nw.physicalFlags, layout::kIndexUnique | layout::kIndexIgnoreNulls | layout::kIndexFlagAlways);

    const Index& fk = got.indexes[2];
    EXPECT_TRUE(fk.foreignKey && !fk.unique);
    EXPECT_EQ(fk.relatedIndex, 3);
    EXPECT_EQ(fk.relatedTdefPage, 99u);
    EXPECT_TRUE(fk.cascadeUpdates);
    EXPECT_FALSE(fk.cascadeDeletes);
    EXPECT_TRUE(fk.cascadeNull);

    const Index& ref = got.indexes[3];
    EXPECT_EQ(ref.physicalIndex, 0);
    EXPECT_EQ(ref.rootPage, 20u);
    // Each cascade rule is stored per logical index. This one must not pick up the updates and
    // null rules set on index 2.
    EXPECT_TRUE(ref.foreignKey && ref.cascadeDeletes && !ref.cascadeUpdates && !ref.cascadeNull);
    EXPECT_EQ(ref.relatedTdefPage, 120u);
}

// Column 255 may not be at 255.
TEST(TableDefWriter, LongDefinitionSpansSeveralChainedPages) {
    TableDefImage img;
    img.def.name = "Wide";
    // Every column whose number is divisible by 3 is Text and the rest are Long. This mixes fixed
    // and variable columns across the page boundaries.
    for (int i = 0; i < 255; ++i)
        img.def.columns.push_back(Column("A rather long column name number " + std::to_string(i),
                                         i % 3 ? ColumnType::Long : ColumnType::Text, 2 * 50));
    layoutNewColumns(img.def.columns, img.def.name);
    std::size_t pages = 0;
    const TableDef got = roundTrip(img, &pages);
    // Long names on 255 columns push the encoded definition past several pages. Reading it back
    // proves the page links are followed in order.
    EXPECT_GE(pages, 6u);
    ASSERT_EQ(got.columns.size(), 255u);
    for (std::size_t i = 0; i < got.columns.size(); ++i) {
        EXPECT_EQ(got.columns[i].name, img.def.columns[i].name);
        EXPECT_EQ(got.columns[i].fixedOffset, img.def.columns[i].fixedOffset);
        EXPECT_EQ(got.columns[i].varIndex, img.def.columns[i].varIndex);
    }
}

TEST(TableDefWriter, PagesCarryTheirFreeSpaceAndLength) {
    const TableDefImage img = everyKind();
    const auto encoded = encodeTableDef(img);
    // The length is a little-endian 32-bit value at bytes 8 to 11 of the encoded image. Adding
    // kTdefPadding to it must give the image's full size.
    const std::uint32_t length = encoded[8] | encoded[9] << 8 | encoded[10] << 16 | encoded[11] << 24;
    EXPECT_EQ(length + layout::kTdefPadding, encoded.size());
    // everyKind's definition fits on one page, so a single page number is enough.
    const auto pages = splitTableDef(encoded, kPage, {5});
    // Bytes 2 and 3 of the page hold its free space as a little-endian 16-bit value: the page size
    // minus the encoded length.
    EXPECT_EQ(pages[0][2] | pages[0][3] << 8, static_cast<int>(kPage - encoded.size()));
    // The number of page numbers must match the pages the definition needs. Here, one page plus an
    // extra number is refused.
    EXPECT_THROW(splitTableDef(encoded, kPage, {5, 6}), Error);
}

TEST(TableDefWriter, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* why;
        Column column;
    };
    Column decimal = Column("D", ColumnType::Decimal);
    decimal.precision = 29;
    Column scale = Column("D", ColumnType::Decimal);
    scale.precision = 5;
    scale.scale = 6;
    Column autoText = Column("T", ColumnType::Text, 20);
    autoText.autoNumber = true;
    // Each case is one column the format cannot hold. In "scale", precision 5 with scale 6 breaks
    // the rule that scale may not exceed precision.
    const Case cases[] = {
        {"complex column", Column("C", ColumnType::Complex)},
        {"attachment code", Column("C", ColumnType::Attachment)},
        {"unknown code", Column("C", static_cast<ColumnType>(0x42))},
        {"text of no size", Column("T", ColumnType::Text, 0)},
        {"text past 255 characters", Column("T", ColumnType::Text, 512)},
        {"binary past 510 bytes", Column("B", ColumnType::Binary, 511)},
        {"decimal precision 29", decimal},
        {"decimal scale above precision", scale},
        {"autonumber text", autoText},
        {"name of 65 characters", Column(std::string(65, 'x'), ColumnType::Long)},
        {"empty name", Column("", ColumnType::Long)},
    };
    for (const Case& c : cases) {
        // Each bad column follows a valid Long, so the refusal must come from the bad column
        // itself.
        std::vector<Column> cols{Column("ok", ColumnType::Long), c.column};
        try {
            layoutNewColumns(cols, "T");
            // This is reached only when layoutNewColumns returned without throwing.
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument) << c.why;
            // The message must name the table passed in, here 'T', so a user can tell which
            // definition was refused.
            EXPECT_NE(std::string(e.what()).find("table 'T'"), std::string::npos)
                << c.why << ": " << e.what();
        }
    }
    TableDefImage img;
    img.def.name = "T";
    for (int i = 0; i < 11; ++i)
        img.def.columns.push_back(Column("c" + std::to_string(i), ColumnType::Long));
    // Eleven Long columns pass the layout on their own. The refusal below comes from the index,
    // not the columns.
    layoutNewColumns(img.def.columns, "T");
    PhysicalIndexDef p;
    for (int i = 0; i < 11; ++i)
        p.columns.push_back(IndexColumn{i, "", true, 1});
    img.physical.push_back(p);
    EXPECT_THROW(encodeTableDef(img), Error);
}

} // namespace
