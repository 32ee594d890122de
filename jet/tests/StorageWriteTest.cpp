// Writing pages into copies of real Access files: the global free-page map
// and the tables' usage maps read as the format says, pages allocated and
// given back, rows inserted, deleted and replaced on data pages, and a journal
// left by a crash played back when the file is next opened. After each change
// the file is read again by this engine and by mdbtools (and by mdb-reader
// when it is installed). The samples are copied into a temporary folder at
// run time; the originals are never opened for writing.
// Relies on: jet/Database.h and DatabaseImpl.h (the engine's own pages), the
// storage writers, ReaderProcess (child processes), GoogleTest.
#include "Database.h"
#include "DatabaseImpl.h"
#include "ReaderProcess.h"
#include "WriteScratch.h"
#include "storage/DataPage.h"
#include "storage/DataPageEditor.h"
#include "storage/PageCache.h"
#include "storage/Pager.h"
#include "storage/UsageMap.h"
#include "table/RowImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
using jet::readers::runProcess;

using namespace jet::testing;

jet::PageFile& pagesOf(jet::Database& db) {
    return jet::DatabaseImpl::of(db).file;
}

// The two usage maps a table definition names (owned pages, pages with room).
std::pair<jet::RowPointer, jet::RowPointer> tableMaps(jet::PageFile& file, std::uint32_t tdefPage) {
    jet::PageRef page = file.page(tdefPage);
    jet::ByteView v(page->data(), page->size());
    return {jet::RowPointer(v.u32(55)), jet::RowPointer(v.u32(59))};
}

bool haveMdbExportAndTables() {
    return !jet::readers::findInPath("mdb-export").empty() && !jet::readers::findInPath("mdb-tables").empty();
}

// mdb-export's CSV of a table (lines), or a failure note as the only line.
std::vector<std::string> mdbExportHex(const std::string& path, const std::string& table) {
    auto r = runProcess({"mdb-export", "-b", "hex", path, table});
    if (!r.ok()) return {"mdb-export failed: " + r.err};
    return jet::readers::splitLines(r.out);
}

std::vector<std::string> mdbAllTables(const std::string& path) {
    auto r = runProcess({"mdb-tables", "-1", "-S", path});
    if (!r.ok()) return {"mdb-tables failed: " + r.err};
    return jet::readers::splitLines(r.out);
}

// mdb-reader's row count of a table through tools/nodereader, or -1 when that
// reader is not installed.
long mdbReaderCount(const std::string& path, const std::string& table) {
    if (!jet::readers::whyNoNodeReader().empty()) return -1;
    auto r = jet::readers::runNodeReader({"--count", path, table});
    if (!r.ok()) return -2;
    return std::stol(r.out);
}

// The table as accessdump prints it against the same from mdb-reader: "" when
// they agree or mdb-reader is not installed, else what differs.
std::string dumpDifference(const std::string& path, const std::string& table) {
    if (!jet::readers::whyNoNodeReader().empty()) return "";
    auto theirs = jet::readers::runNodeReader({path, table});
    auto ours = runProcess({(fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string(), path, table});
    if (!theirs.ok()) return "mdb-reader failed: " + theirs.err;
    if (!ours.ok()) return "accessdump failed: " + ours.err;
    auto a = jet::readers::splitLines(ours.out), b = jet::readers::splitLines(theirs.out);
    if (a == b) return "";
    return "accessdump:\n" + ours.out + "mdb-reader:\n" + theirs.out;
}

std::vector<std::vector<std::string>> rowsInOrder(jet::Database& db, const std::string& table) {
    std::vector<std::vector<std::string>> out;
    auto cursor = db.openCursor(table);
    while (cursor->next()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            row.push_back(cursor->value(i).toText());
        out.push_back(std::move(row));
    }
    return out;
}

const char* const kWritableSamples[] = {
    "jackcess/V2003/testV2003.mdb",
    "jackcess/V2003/bigIndexTestV2003.mdb",
    "jackcess/V2007/testV2007.accdb",
    "jackcess/V2010/testV2010.accdb",
    "jackcess/adox_jet4.mdb",
    "jackcess/emptyJet4.mdb",
    "jackcess/V2003/overflowTestV2003.mdb",
};

// The global map marks free pages: no page it names inside the file holds
// rows of any table, on every sample. (Were the bits "used" pages, every
// table's data pages would be among them.)
TEST(UsageMaps, GlobalMapNamesNoTablesPage) {
    REQUIRE_FIXTURES();
    for (const char* rel : kWritableSamples) {
        SCOPED_TRACE(rel);
        if (!fs::exists(fixture(rel))) continue;
        auto db = jet::Database::open(fixture(rel));
        jet::PageFile& file = pagesOf(*db);
        const jet::UsageMap global = jet::UsageMap::read(file, jet::RowPointer(jet::RowLocation{1, 0}));
        ASSERT_TRUE(global.isInline());
        EXPECT_TRUE(global.contains(file.pageCount())) << "pages past the end are free";
        std::set<std::uint32_t> free;
        for (std::uint32_t p : global.pages())
            if (p < file.pageCount()) free.insert(p);
        int tablesSeen = 0;
        for (const jet::TableInfo& t : db->tables()) {
            if (t.tdefPage == 0) continue;
            for (std::uint32_t p : jet::DatabaseImpl::of(*db).reader(t.tdefPage, t.name).dataPages())
                if (jet::DataPage::ofTable(file, p, t.tdefPage)) {
                    EXPECT_EQ(free.count(p), 0u) << t.name << " page " << p;
                }
            ++tablesSeen;
        }
        EXPECT_GT(tablesSeen, 3);
    }
}

TEST(UsageMaps, AllocatedAndReleasedPagesKeepTheFileReadable) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch;
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const auto tablesBefore = mdbAllTables(path);
    const auto rowsBefore = mdbExportHex(path, "Table1");
    ASSERT_GT(rowsBefore.size(), 1u);

    std::vector<std::uint32_t> allocated;
    std::uint32_t released = 0, pagesBefore = 0;
    {
        auto db = openForWriting(path);
        jet::PageFile& file = pagesOf(*db);
        pagesBefore = file.pageCount();
        jet::WriteTransaction tx(file);
        jet::PageAllocator allocator(file);
        const std::vector<std::uint32_t> freeBefore = allocator.freePages().pages();
        const std::uint32_t firstFree =
            *std::find_if(freeBefore.begin(), freeBefore.end(), [](std::uint32_t p) { return p >= 3; });
        // Enough pages to use up the free ones and grow the file past what the
        // global map covered, so that the map itself must grow.
        const std::uint64_t coveredBefore = allocator.freePages().covered();
        while (file.pageCount() <= coveredBefore + 3)
            allocated.push_back(allocator.allocate(jet::DataPageEditor::empty(file, 0x00FFFFFF).bytes()));
        EXPECT_EQ(allocated.front(), firstFree) << "a free page is used before the file grows";
        EXPECT_GT(allocator.freePages().covered(), coveredBefore);
        for (std::uint32_t p : allocated)
            EXPECT_FALSE(allocator.freePages().contains(p)) << p;
        released = allocated[allocated.size() / 2];
        allocator.release(released);
        EXPECT_TRUE(allocator.freePages().contains(released));
        EXPECT_EQ(allocator.allocate(jet::DataPageEditor::empty(file, 0x00FFFFFF).bytes()), released)
            << "a page given back is the first to be reused";
        allocator.release(released);
        tx.commit();
    }
    auto db = jet::Database::open(path);
    jet::PageFile& file = pagesOf(*db);
    EXPECT_GT(file.pageCount(), pagesBefore);
    const jet::UsageMap global = jet::UsageMap::read(file, jet::RowPointer(jet::RowLocation{1, 0}));
    for (std::uint32_t p : allocated)
        EXPECT_EQ(global.contains(p), p == released) << p;
    EXPECT_TRUE(global.contains(file.pageCount()));
    EXPECT_EQ(db->rowCount("Table1"), 2u);
    EXPECT_EQ(mdbAllTables(path), tablesBefore);
    EXPECT_EQ(mdbExportHex(path, "Table1"), rowsBefore);
}

// A reference map (the free-space map of the table defined on page 3 of this
// sample) and an inline one (the free-space map of the table on page 24,
// covering pages 0-511 and naming page 27): bits set and cleared where the
// map has its pages, a new usage-map page where it has none, an inline window
// moved to hold a page past its end, a page too far for it refused without
// an allocator and, with one, the map turned into a reference map.
TEST(UsageMaps, BitsChangeInReferenceAndInlineMaps) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch;
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const auto tablesBefore = mdbAllTables(path);
    const auto rowsBefore = mdbExportHex(path, "Table1");
    jet::RowPointer referenceAt(0), inlineAt(0);
    std::vector<std::uint32_t> referencePagesBefore, inlinePagesBefore;
    const std::uint32_t far = 40000;    // in the map's second usage-map page, which it lacks
    std::uint32_t near = 0, before = 0; // a page near the end, a page past the inline window
    {
        auto db = openForWriting(path);
        jet::PageFile& file = pagesOf(*db);
        referenceAt = tableMaps(file, 3).second;
        inlineAt = tableMaps(file, 24).second;
        jet::WriteTransaction tx(file);
        jet::PageAllocator allocator(file);
        jet::UsageMap reference = jet::UsageMap::read(file, referenceAt);
        ASSERT_FALSE(reference.isInline());
        referencePagesBefore = reference.pages();
        near = file.pageCount() - 1;
        ASSERT_FALSE(reference.contains(near));
        const std::size_t freeBefore = allocator.freePages().pages().size();
        reference.add(near, &allocator);
        reference.add(far, &allocator);
        EXPECT_EQ(allocator.freePages().pages().size(), freeBefore - 1)
            << "a usage map page was taken for the far page";
        EXPECT_TRUE(reference.contains(near));
        EXPECT_TRUE(reference.contains(far));
        reference.remove(near);
        EXPECT_FALSE(reference.contains(near));

        jet::UsageMap inlineMap = jet::UsageMap::read(file, inlineAt);
        ASSERT_TRUE(inlineMap.isInline());
        inlinePagesBefore = inlineMap.pages();
        ASSERT_FALSE(inlinePagesBefore.empty());
        ASSERT_EQ(inlineMap.firstCovered(), 0u);
        ASSERT_EQ(inlineMap.covered(), 512u);
        ASSERT_EQ(inlinePagesBefore.front(), 27u);
        before = 530;
        inlineMap.add(before);
        EXPECT_EQ(inlineMap.firstCovered(), 27u) << "the window starts at the lowest page it holds";
        try {
            inlineMap.add(600);
            ADD_FAILURE() << "page 600 does not fit the window with page 27";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported);
        }
        EXPECT_FALSE(jet::UsageMap::read(file, inlineAt).contains(600));
        // Given an allocator, the map becomes a reference map holding them all.
        inlineMap.add(600, &allocator);
        EXPECT_FALSE(inlineMap.isInline());
        EXPECT_FALSE(jet::UsageMap::read(file, inlineAt).isInline());
        tx.commit();
    }
    auto db = jet::Database::open(path);
    jet::PageFile& file = pagesOf(*db);
    std::vector<std::uint32_t> expected = referencePagesBefore;
    expected.push_back(far);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(jet::UsageMap::read(file, referenceAt).pages(), expected);
    expected = inlinePagesBefore;
    expected.push_back(before);
    expected.push_back(600);
    EXPECT_EQ(jet::UsageMap::read(file, inlineAt).pages(), expected);
    EXPECT_EQ(mdbAllTables(path), tablesBefore);
    EXPECT_EQ(mdbExportHex(path, "Table1"), rowsBefore);
}

// Rows on data pages: a new page for a table holding a copy of one of its
// rows, a row deleted and one replaced by a longer and a shorter copy. Every
// reader must see exactly those rows.
TEST(DataPageWrites, RowsInsertedDeletedAndReplacedReadBackEverywhere) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch;
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const std::string table = "Table1";
    std::vector<std::vector<std::string>> before;
    {
        auto db = jet::Database::open(path);
        before = rowsInOrder(*db, table);
    }
    ASSERT_EQ(before.size(), 2u);
    const auto exportBefore = mdbExportHex(path, table);

    {
        auto db = openForWriting(path);
        jet::PageFile& file = pagesOf(*db);
        const jet::TableInfo* info = db->findTable(table);
        ASSERT_NE(info, nullptr);
        const std::uint32_t tdef = info->tdefPage;
        auto& reader = jet::DatabaseImpl::of(*db).reader(tdef, table);
        const std::vector<std::uint32_t> pages = reader.dataPages();
        ASSERT_FALSE(pages.empty());
        jet::WriteTransaction tx(file);

        // Row 0 and row 1 of the table's first page, as stored.
        jet::DataPageEditor first(file, pages.front());
        std::vector<int> live;
        for (int i = 0; i < first.rowCount(); ++i)
            if (first.slotFlags(i) == 0) live.push_back(i);
        ASSERT_GE(live.size(), 2u);
        const int live0 = live[0], live1 = live[1];
        const jet::ByteView r0 = first.row(live0);
        const std::vector<std::uint8_t> row0(r0.data(), r0.data() + r0.size());
        const jet::ByteView r1 = first.row(live1);
        const std::vector<std::uint8_t> row1(r1.data(), r1.data() + r1.size());

        // A new data page for the table with two copies of row 0.
        jet::PageAllocator allocator(file);
        jet::DataPageEditor fresh = jet::DataPageEditor::empty(file, tdef);
        const std::uint16_t emptyFree = fresh.freeSpace();
        EXPECT_EQ(emptyFree, file.pageSize() - 14);
        ASSERT_EQ(fresh.insert(jet::ByteView(row0)), 0);
        ASSERT_EQ(fresh.insert(jet::ByteView(row0)), 1);
        EXPECT_EQ(fresh.freeSpace(), emptyFree - 2 * jet::DataPageEditor::spaceFor(row0.size()));
        const std::uint32_t newPage = allocator.allocate(fresh.bytes());
        auto [owned, withRoom] = tableMaps(file, tdef);
        jet::UsageMap::read(file, owned).add(newPage, &allocator);
        jet::UsageMap::read(file, withRoom).add(newPage, &allocator);

        // On the first page: row 1 deleted, then row 0 replaced by row 1 (a
        // row of another size) and back.
        first = jet::DataPageEditor(file, pages.front());
        const std::uint16_t freeBefore = first.freeSpace();
        // Row 1 is the page's last slot: the slot goes with the row.
        ASSERT_EQ(live1 + 1, first.rowCount());
        first.remove(live1);
        EXPECT_EQ(first.freeSpace(), freeBefore + row1.size() + jet::layout::kSlotSize);
        EXPECT_EQ(first.rowCount(), live1);
        ASSERT_TRUE(first.replace(live0, jet::ByteView(row1)));
        ASSERT_TRUE(first.replace(live0, jet::ByteView(row0)));
        EXPECT_EQ(first.freeSpace(), freeBefore + row1.size() + jet::layout::kSlotSize);
        first.write(file);
        tx.commit();
    }
    // Expected: row 0 (kept), then the two copies of it on the new page.
    auto db = jet::Database::open(path);
    const auto after = rowsInOrder(*db, table);
    ASSERT_EQ(after.size(), 3u);
    for (const auto& row : after)
        EXPECT_EQ(row, before[0]);
    EXPECT_EQ(db->rowCount(table), 3u);
    const auto exportAfter = mdbExportHex(path, table);
    ASSERT_EQ(exportAfter.size(), 4u) << exportAfter.front();
    for (std::size_t i = 1; i < exportAfter.size(); ++i)
        EXPECT_EQ(exportAfter[i], exportBefore[1]);
    const long theirCount = mdbReaderCount(path, table);
    if (theirCount != -1) {
        EXPECT_EQ(theirCount, 3) << "mdb-reader";
    }
    EXPECT_EQ(dumpDifference(path, table), "");
}

// Row images built from values: a copy of a stored row, a row of our own
// values (extremes of each type, text beyond Latin-1, NULLs) and a row of
// NULLs, written on a new page of the table, read back by every reader.
TEST(RowImages, RowsEncodedFromValuesReadBackEverywhere) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch;
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const std::string table =
        "Table1"; // A, B Text; C Byte; D Integer; E Long; F Double; G Date; H Currency; I Yes/No
    const auto exportBefore = mdbExportHex(path, table);
    std::vector<std::vector<std::string>> before;
    {
        auto db = openForWriting(path);
        jet::PageFile& file = pagesOf(*db);
        before = rowsInOrder(*db, table);
        std::vector<jet::Value> copy;
        {
            auto cursor = db->openCursor(table);
            ASSERT_TRUE(cursor->next());
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                copy.push_back(cursor->value(i));
        }
        const jet::TableDef& def = db->tableDef(table);
        auto v = [](auto x) { return jet::Value{x}; };
        const std::vector<jet::Value> own = {v(std::u16string(u"Z\u00fcrich \u2603 \u65e5\u672c")),
                                             jet::Value{},
                                             v(std::int64_t{255}),
                                             v(std::int64_t{-32768}),
                                             v(std::int64_t{2147483647}),
                                             v(-0.125),
                                             v(jet::DateTime{36526.75}),
                                             v(jet::Currency{-1234567}),
                                             v(true)};
        const std::vector<jet::Value> nulls(def.columns.size());

        struct Refusal {
            std::size_t column;
            jet::Value value;
            jet::ErrorKind kind;
            const char* why;
        } refusals[] = {
            {0, v(std::u16string(51, u'x')), jet::ErrorKind::InvalidArgument, "text longer than the column"},
            {2, v(std::int64_t{256}), jet::ErrorKind::InvalidArgument, "a Byte out of range"},
            {4, v(std::u16string(u"7")), jet::ErrorKind::InvalidArgument, "text for a Long"},
            {8, v(std::int64_t{1}), jet::ErrorKind::InvalidArgument, "a number for Yes/No"},
        };
        for (const auto& r : refusals) {
            SCOPED_TRACE(r.why);
            std::vector<jet::Value> values = own;
            values[r.column] = r.value;
            try {
                jet::encodeRow(def, values);
                ADD_FAILURE() << "accepted";
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.kind(), r.kind);
                EXPECT_NE(std::string(e.what()).find("'" + def.columns[r.column].name + "'"),
                          std::string::npos)
                    << e.what();
            }
        }

        jet::WriteTransaction tx(file);
        jet::PageAllocator allocator(file);
        jet::DataPageEditor page = jet::DataPageEditor::empty(file, def.tdefPage);
        for (const std::vector<jet::Value>* values : {&std::as_const(copy), &own, &nulls}) {
            const auto image = jet::encodeRow(def, *values);
            ASSERT_TRUE(page.insert(jet::ByteView(image)));
        }
        const std::uint32_t number = allocator.allocate(page.bytes());
        auto [owned, withRoom] = tableMaps(file, def.tdefPage);
        jet::UsageMap::read(file, owned).add(number, &allocator);
        jet::UsageMap::read(file, withRoom).add(number, &allocator);
        tx.commit();
    }
    // The new page may come before the table's old one (a free page is
    // reused), so rows are compared in sorted order.
    const std::vector<std::string> own = {"Z\xc3\xbcrich \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac",
                                          "",
                                          "255",
                                          "-32768",
                                          "2147483647",
                                          "-0.125",
                                          "2000-01-01 18:00:00",
                                          "-123.4567",
                                          "1"};
    const std::vector<std::string> nulls = {"", "", "", "", "", "", "", "", "0"};
    auto expected = before;
    expected.insert(expected.end(), {before[0], own, nulls});
    std::sort(expected.begin(), expected.end());
    auto db = jet::Database::open(path);
    auto after = rowsInOrder(*db, table);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, expected);

    auto exportAfter = mdbExportHex(path, table);
    ASSERT_EQ(exportAfter.size(), 6u) << exportAfter.front();
    EXPECT_EQ(exportAfter[0], exportBefore[0]) << "the header";
    std::vector<std::string> expectedLines = {exportBefore[1], exportBefore[1], exportBefore[2], ",,,,,,,,0"};
    std::vector<std::string> ownLine;
    for (std::size_t i = 1; i < exportAfter.size(); ++i) {
        if (exportAfter[i].find("2147483647") != std::string::npos) {
            EXPECT_NE(exportAfter[i].find("\xe2\x98\x83"), std::string::npos) << exportAfter[i];
            EXPECT_NE(exportAfter[i].find("-123.4567"), std::string::npos) << exportAfter[i];
            ownLine.push_back(exportAfter[i]);
        }
    }
    ASSERT_EQ(ownLine.size(), 1u);
    expectedLines.push_back(ownLine[0]);
    std::sort(expectedLines.begin(), expectedLines.end());
    std::vector<std::string> lines(exportAfter.begin() + 1, exportAfter.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expectedLines);
    const long theirCount = mdbReaderCount(path, table);
    if (theirCount != -1) {
        EXPECT_EQ(theirCount, 5) << "mdb-reader";
    }
    EXPECT_EQ(dumpDifference(path, table), "");
}

// Every row of sample tables written again from the values the engine read
// (Memo and OLE inline, compressed text written plain, Jet 4 and ACE): the
// table then holds each row twice, for this engine, mdbtools and mdb-reader.
// Long values too big to stay in a row are not written yet: the copy holds
// NULL there.
TEST(RowImages, EveryRowCopiedReadsAsItsOriginal) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    const std::pair<const char*, const char*> tables[] = {
        {"jackcess/V2003/testV2003.mdb", "Table1"},
        {"jackcess/V2007/testV2007.accdb", "Table1"},
        {"jackcess/V2003/test2V2003.mdb", "MSP_PROJECTS"},
        {"jackcess/V2003/overflowTestV2003.mdb", "Table1"},
        {"jackcess/V2003/testUnicodeCompV2003.mdb", "Table"},
    };
    for (const auto& [rel, table] : tables) {
        SCOPED_TRACE(std::string(rel) + " " + table);
        if (!fs::exists(fixture(rel))) continue;
        Scratch scratch;
        const std::string path = scratch.copy(rel);
        const auto exportBefore = mdbExportHex(path, table);
        std::vector<std::vector<std::string>> before, copies;
        bool nulled = false;
        {
            auto db = openForWriting(path);
            jet::PageFile& file = pagesOf(*db);
            before = rowsInOrder(*db, table);
            ASSERT_FALSE(before.empty());
            const jet::TableDef& def = db->tableDef(table);
            std::vector<std::vector<std::uint8_t>> images;
            {
                auto cursor = db->openCursor(table);
                while (cursor->next()) {
                    std::vector<jet::Value> values;
                    std::vector<std::string> text;
                    for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
                        values.push_back(cursor->value(i));
                        const auto* bytes = std::get_if<jet::Bytes>(&values.back().data);
                        const auto* chars = std::get_if<std::u16string>(&values.back().data);
                        if ((bytes && bytes->size() > 1000) || (chars && chars->size() > 500)) {
                            values.back() = jet::Value{};
                            nulled = true;
                        }
                        text.push_back(values.back().toText());
                    }
                    images.push_back(jet::encodeRow(def, values));
                    copies.push_back(std::move(text));
                }
            }
            jet::WriteTransaction tx(file);
            jet::PageAllocator allocator(file);
            // Named copies, not a structured binding: clang before 16, which
            // builds the AddressSanitizer tree, cannot capture a binding.
            const auto maps = tableMaps(file, def.tdefPage);
            const jet::RowPointer owned = maps.first;
            const jet::RowPointer withRoom = maps.second;
            auto flush = [&](jet::DataPageEditor& page) {
                const std::uint32_t number = allocator.allocate(page.bytes());
                jet::UsageMap::read(file, owned).add(number, &allocator);
                jet::UsageMap::read(file, withRoom).add(number, &allocator);
            };
            jet::DataPageEditor page = jet::DataPageEditor::empty(file, def.tdefPage);
            for (const auto& image : images) {
                if (!page.insert(jet::ByteView(image))) {
                    flush(page);
                    page = jet::DataPageEditor::empty(file, def.tdefPage);
                    ASSERT_TRUE(page.insert(jet::ByteView(image)));
                }
            }
            flush(page);
            tx.commit();
        }
        auto expected = before;
        expected.insert(expected.end(), copies.begin(), copies.end());
        std::sort(expected.begin(), expected.end());
        auto db = jet::Database::open(path);
        auto after = rowsInOrder(*db, table);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);
        db.reset();
        EXPECT_EQ(dumpDifference(path, table), "");

        auto exportAfter = mdbExportHex(path, table);
        EXPECT_EQ(exportAfter.size(), 2 * exportBefore.size() - 1) << "mdbtools";
        if (nulled) continue;
        std::vector<std::string> lines(exportAfter.begin() + 1, exportAfter.end());
        std::vector<std::string> expectedLines(exportBefore.begin() + 1, exportBefore.end());
        expectedLines.insert(expectedLines.end(), exportBefore.begin() + 1, exportBefore.end());
        std::sort(lines.begin(), lines.end());
        std::sort(expectedLines.begin(), expectedLines.end());
        EXPECT_EQ(lines, expectedLines) << "mdbtools";
    }
}

// Jet 4 files whose pages are RC4-encoded (key in the header): pages written
// are encoded as the file's other pages are. No sample has encoded pages, so
// one is made at run time from a sample copy; the result is decoded again
// for mdbtools.
TEST(RowImages, EncodedPagesAreWrittenEncoded) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch;
    const std::string plainPath = scratch.copy("jackcess/V2003/testV2003.mdb");
    const std::string table = "Table1";
    const std::array<std::uint8_t, 4> key = {0x12, 0x34, 0x56, 0x78};
    auto codePages = [&](std::vector<std::uint8_t>& bytes) {
        for (std::size_t n = 1; n < bytes.size() / 4096; ++n) {
            std::uint8_t k[4];
            for (int i = 0; i < 4; ++i)
                k[i] = static_cast<std::uint8_t>(key[i] ^ ((n >> (8 * i)) & 0xFF));
            jet::rc4Apply(k, 4, bytes.data() + n * 4096, 4096);
        }
    };
    auto setKey = [&](std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 4> value) {
        const std::uint8_t mask[4] = {0xC7, 0xDA, 0x39, 0x6B};
        jet::rc4Apply(mask, 4, bytes.data() + 0x18, 128);
        std::copy(value.begin(), value.end(), bytes.begin() + 0x3E);
        jet::rc4Apply(mask, 4, bytes.data() + 0x18, 128);
    };
    std::vector<std::uint8_t> bytes = readFile(plainPath);
    setKey(bytes, key);
    codePages(bytes);
    const std::string path = (fs::path(plainPath).parent_path() / "encoded.mdb").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<std::vector<std::string>> before;
    std::uint32_t written = 0;
    std::vector<std::uint8_t> plainPage;
    {
        auto db = openForWriting(path);
        ASSERT_TRUE(db->pagesEncoded());
        jet::PageFile& file = pagesOf(*db);
        before = rowsInOrder(*db, table);
        std::vector<jet::Value> copy;
        {
            auto cursor = db->openCursor(table);
            ASSERT_TRUE(cursor->next());
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                copy.push_back(cursor->value(i));
        }
        const jet::TableDef& def = db->tableDef(table);
        jet::WriteTransaction tx(file);
        jet::PageAllocator allocator(file);
        jet::DataPageEditor page = jet::DataPageEditor::empty(file, def.tdefPage);
        const auto image = jet::encodeRow(def, copy);
        ASSERT_TRUE(page.insert(jet::ByteView(image)));
        plainPage = page.bytes();
        written = allocator.allocate(page.bytes());
        auto [owned, withRoom] = tableMaps(file, def.tdefPage);
        jet::UsageMap::read(file, owned).add(written, &allocator);
        jet::UsageMap::read(file, withRoom).add(written, &allocator);
        tx.commit();
    }
    auto expected = before;
    expected.push_back(before[0]);
    std::sort(expected.begin(), expected.end());
    {
        auto db = jet::Database::open(path);
        auto after = rowsInOrder(*db, table);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);
    }
    std::vector<std::uint8_t> stored = readFile(path);
    ASSERT_GT(stored.size(), (written + 1) * 4096u);
    EXPECT_FALSE(std::equal(plainPage.begin(), plainPage.end(), stored.begin() + written * 4096))
        << "the page is stored encoded";
    // Decoded again, the file reads as a plain one to mdbtools.
    codePages(stored);
    setKey(stored, {0, 0, 0, 0});
    EXPECT_TRUE(std::equal(plainPage.begin(), plainPage.end(), stored.begin() + written * 4096));
    const std::string decoded = (fs::path(plainPath).parent_path() / "decoded.mdb").string();
    std::ofstream(decoded, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    const auto exportAfter = mdbExportHex(decoded, table);
    ASSERT_EQ(exportAfter.size(), 4u) << exportAfter.front();
    const auto exportBefore = mdbExportHex(plainPath, table);
    EXPECT_EQ(std::count(exportAfter.begin(), exportAfter.end(), exportBefore[1]), 2);
}

// The page editor on a page of its own: a table of operations, the page
// checked after each against the reader's view of it.
TEST(DataPageWrites, EditsKeepThePageWellFormed) {
    REQUIRE_FIXTURES();
    Scratch scratch;
    const std::string path = scratch.copy("jackcess/emptyJet4.mdb");
    auto db = openForWriting(path);
    jet::PageFile& file = pagesOf(*db);
    jet::WriteTransaction tx(file);
    jet::DataPageEditor page = jet::DataPageEditor::empty(file, 2);
    page.setNumber(file.appendPage(page.bytes()));
    auto rowBytes = [](std::size_t n, int seed) {
        std::vector<std::uint8_t> b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(seed + i);
        return b;
    };
    std::vector<std::vector<std::uint8_t>> expect; // empty: deleted
    struct Step {
        char op; // i insert, d delete, r replace
        int row;
        std::size_t size;
        const char* why;
    } steps[] = {
        {'i', 0, 100, "first row at the end of the page"},
        {'i', 1, 7, "a short row below it"},
        {'i', 2, 300, "a long one"},
        {'d', 1, 0, "a row in the middle goes; the ones below move up"},
        {'r', 0, 250, "the first row grows; all below move down"},
        {'r', 2, 10, "the last row shrinks"},
        {'d', 2, 0, "the last row goes, and with it the deleted slots before it"},
        {'i', 1, 3000, "a large row takes the first free number and fills most of the page"},
        {'r', 0, 1200, "a row that no longer fits is refused"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.why);
        const auto bytes = rowBytes(s.size, s.row * 17 + static_cast<int>(s.size));
        if (s.op == 'i') {
            ASSERT_EQ(page.insert(jet::ByteView(bytes)), s.row);
            expect.push_back(bytes);
        } else if (s.op == 'd') {
            page.remove(s.row);
            expect[static_cast<std::size_t>(s.row)].clear();
            while (!expect.empty() && expect.back().empty())
                expect.pop_back();
        } else {
            const bool fits = jet::DataPageEditor::spaceFor(0) + bytes.size() <=
                              page.freeSpace() + expect[static_cast<std::size_t>(s.row)].size() + 2;
            EXPECT_EQ(page.replace(s.row, jet::ByteView(bytes)), fits);
            if (fits) expect[static_cast<std::size_t>(s.row)] = bytes;
        }
        page.write(file);
        const jet::DataPage read = jet::DataPage::read(file, page.number());
        ASSERT_EQ(read.rowCount(), static_cast<int>(expect.size()));
        std::size_t used = 0;
        for (int i = 0; i < read.rowCount(); ++i) {
            bool deleted = false;
            jet::RowRef r = read.row(i, &deleted);
            EXPECT_EQ(deleted, expect[static_cast<std::size_t>(i)].empty()) << "row " << i;
            if (!deleted) {
                EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.data(), r.bytes.data() + r.bytes.size()),
                          expect[static_cast<std::size_t>(i)])
                    << "row " << i;
            }
            used += expect[static_cast<std::size_t>(i)].size();
        }
        EXPECT_EQ(read.freeSpace(), file.pageSize() - 14 - 2 * expect.size() - used);
    }
    // A full page refuses the next row.
    const auto big = rowBytes(page.freeSpace(), 1);
    EXPECT_FALSE(page.insert(jet::ByteView(big)));
    tx.rollback();
}

// A crash after the file was written but before the journal went: the next
// open, even for reading, plays the journal back.
TEST(Journal, EveryOpenPlaysBackAJournalLeftByACrash) {
    REQUIRE_FIXTURES();
    if (!haveMdbExportAndTables()) GTEST_SKIP() << "mdbtools is not installed";
    // The system's files, until the journal is to be removed: then the
    // process "dies" (nothing more reaches the disk).
    class DiesBeforeCommitPoint : public jet::FileSystem {
    public:
        std::unique_ptr<jet::File> open(const std::string& p, jet::FileMode m, jet::FileLock l) override {
            check();
            return jet::osFileSystem().open(p, m, l);
        }
        bool exists(const std::string& p) override { return jet::osFileSystem().exists(p); }
        void remove(const std::string& p) override {
            dead_ = true;
            check();
            jet::osFileSystem().remove(p);
        }
        void syncFolderOf(const std::string& p) override { jet::osFileSystem().syncFolderOf(p); }

    private:
        void check() const {
            if (dead_) throw jet::Error("the process is gone", jet::kIoFailure);
        }
        bool dead_ = false;
    };

    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "opened for reading" : "opened for writing");
        Scratch scratch;
        const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
        const auto original = readFile(path);
        const auto exportBefore = mdbExportHex(path, "Table1");
        {
            DiesBeforeCommitPoint fs;
            auto pager = jet::Pager::open(fs, path, true);
            pager->begin(4096);
            std::vector<std::uint8_t> junk(4096, 0xAB);
            for (std::uint32_t p : {2u, 5u, 6u, 100u})
                pager->writePage(p, junk.data());
            pager->writePage(pager->pageCount(), junk.data());
            EXPECT_THROW(pager->commit(), jet::Error);
        }
        ASSERT_TRUE(fs::exists(jet::Pager::journalPathOf(path)));
        ASSERT_NE(readFile(path), original) << "the crash left the file half written";
        jet::OpenOptions o;
        o.readOnly = readOnly;
        auto db = jet::Database::open(path, o);
        EXPECT_EQ(db->rowCount("Table1"), 2u);
        db.reset();
        EXPECT_FALSE(fs::exists(jet::Pager::journalPathOf(path)));
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(mdbExportHex(path, "Table1"), exportBefore);
    }
}

// A file open for writing reads its linked tables' files as a reader would:
// shared with other readers, never locked alone.
TEST(Journal, LinkTargetsOfAWriterAreOpenedForReading) {
    REQUIRE_FIXTURES();
    Scratch scratch;
    const std::string linker = scratch.copy("jackcess/V2007/linkerTestV2007.accdb");
    const std::string linkee = scratch.copy("jackcess/linkeeTest.accdb");
    auto reader = jet::Database::open(linkee);
    auto writer = openForWriting(linker);
    EXPECT_EQ(writer->rowCount("Table2"), 1u);
    EXPECT_EQ(reader->rowCount("Table1"), 1u);
}

TEST(Journal, Jet3FilesAreNotOpenedForWriting) {
    REQUIRE_FIXTURES();
    Scratch scratch;
    const std::string path = scratch.copy("mdb-reader/data/V1997/test.mdb");
    const auto original = readFile(path);
    try {
        openForWriting(path);
        ADD_FAILURE() << "a Jet 3 file was opened for writing";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported);
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(path), original);
    EXPECT_FALSE(fs::exists(jet::Pager::journalPathOf(path)));
    EXPECT_NO_THROW(jet::Database::open(path));
}

} // namespace
