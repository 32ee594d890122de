// Tests of the row count's walk, which reads runs of data pages at once past
// the page cache: the cache gives each page of a run as page() gives it (the
// committed file, the writer's own pages, spilled pages, coded pages) and
// keeps none of them; the count equals the rows a scan returns on files with
// deleted and moved rows, tables whose pages interleave, encrypted files,
// inside a writer's transaction (its own view and another connection's), after
// another connection's commit, with spilled pages, and the sample files; a
// damaged data page fails the count as it always did.
// Relies on: the page cache and pager, FaultyFileSystem, the engine's public
// interface, the Access sample files (skipped when absent), GoogleTest.
#include "FaultyFileSystem.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "storage/PageCache.h"
#include "storage/Pager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

namespace {

using namespace jet::faulty;

// ---- The cache's run reads ----

constexpr std::size_t kPageSize = 512;
const std::string kPath = "/db/runs.mdb";

// The bytes depend on the version, the page number and the offset within the page. For example,
// byte 0 of page 1 is 13 at version 0 and 44 at version 1, so a rewritten page reads differently
// from its committed form.
Bytes pageOf(int version, std::uint32_t page) {
    Bytes b(kPageSize);
    for (std::size_t i = 0; i < kPageSize; ++i)
        b[i] = static_cast<std::uint8_t>(version * 31 + page * 13 + i * 5);
    return b;
}

// Concatenates version-0 pages 0 to pages - 1; a 40-page file is 20480 bytes, and its last page is
// 39.
Bytes fileOf(std::uint32_t pages) {
    Bytes b;
    for (std::uint32_t p = 0; p < pages; ++p) {
        const Bytes page = pageOf(0, p);
        b.insert(b.end(), page.begin(), page.end());
    }
    return b;
}

// readPages(numbers) for `owner`, each page checked against page(); the run
// is read first, so that pages the cache does not hold come from the file.
void expectRunsReadAsPages(jet::PageCache& cache, jet::PageCache::Owner owner, const std::string& state) {
    // The page count is taken for this owner, so for the writer it includes pages the writer has
    // appended past the file's end.
    const std::uint32_t count = cache.pageCount(owner);
    std::vector<std::vector<std::uint32_t>> runs;
    std::vector<std::uint32_t> all, sparse;
    // Page 0 is left out of every run: numbering starts at 1.
    for (std::uint32_t p = 1; p < count; ++p) {
        all.push_back(p);
        // The sparse run drops every multiple of 3; with 40 pages it reads 1, 2, 4, 5, 7, … and
        // leaves gaps that readPages must skip.
        if (p % 3 != 0) sparse.push_back(p);
    }
    // Four shapes of run: every page, a run with gaps, the last page alone, and the two far ends
    // with nothing between.
    runs = {all, sparse, {count - 1}, {1, count - 1}};
    for (const auto& numbers : runs) {
        // The buffer spans the first to the last number inclusive, gaps included, so page n lands
        // at (n - front) * kPageSize. For the run {1, 39}, that is 39 pages (19968 bytes), with
        // page 39 at byte 38 * 512.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(numbers.back() - numbers.front() + 1) *
                                      kPageSize);
        cache.readPages(numbers.data(), numbers.size(), out.data(), owner);
        for (std::uint32_t n : numbers) {
            // page() is the reference: each page of the run must match, byte for byte, what page()
            // gives for the same owner.
            const jet::PageRef page = cache.page(n, owner);
            ASSERT_TRUE(
                std::equal(page->begin(), page->end(),
                           out.begin() + static_cast<std::ptrdiff_t>((n - numbers.front()) * kPageSize)))
                << state << ": page " << n << " of a run of " << numbers.size();
        }
    }
}

TEST(PageCacheRuns, GiveEveryPageAsPageGivesItInEveryState) {
    // Each case decides whether the cache codes its pages with a key and how many pages it may
    // hold before spilling: 2 in the spilling cases, 4096 otherwise.
    const struct {
        const char* name;
        bool coded;
        std::size_t spillPages;
    } cases[] = {
        {"plain", false, 4096},
        {"plain, spilling", false, 2},
        {"coded", true, 4096},
        {"coded, spilling", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem fs;
        fs.put(kPath, fileOf(40));
        jet::PageCache cache(jet::Pager::open(fs, kPath, true), kPageSize, 8);
        if (c.coded) cache.setPageKey({0x12, 0x34, 0x56, 0x78});
        cache.setSpillPages(c.spillPages);
        // writer and other are never read: only their addresses serve, as two distinct owners.
        int writer = 0, other = 0;
        // Every state is checked from both sides, the writer's own view and another connection's,
        // which must still see the committed pages.
        auto both = [&](const std::string& state) {
            expectRunsReadAsPages(cache, &writer, state + ", the writer");
            expectRunsReadAsPages(cache, &other, state + ", another connection");
        };
        both("committed");
        cache.beginWrite(&writer);
        int version = 0;
        // The file holds pages 0 to 39, so writing 40 and 41 appends them. Page 5 is written last,
        // out of order, and each write gets a new version so that no two writes look alike.
        for (std::uint32_t p : {3u, 4u, 7u, 20u, 21u, 39u, 40u, 41u, 5u}) // 40 and 41 appended
            cache.writePage(p, pageOf(++version, p), &writer);
        both("changed, uncommitted");
        // After the savepoint, page 4 is rewritten, page 8 changes for the first time and page 42
        // extends the file further. Rolling back to the savepoint must undo all three and leave
        // the earlier changes.
        cache.savepoint(&writer);
        for (std::uint32_t p : {4u, 8u, 42u})
            cache.writePage(p, pageOf(++version, p), &writer);
        both("changed since a savepoint");
        cache.rollbackToSavepoint(&writer);
        both("rolled back to the savepoint");
        cache.commit(&writer);
        both("committed again");
        // A second transaction changes pages 2 and 9 to 11 and is rolled back whole, so every run
        // must again give the committed pages.
        cache.beginWrite(&writer);
        for (std::uint32_t p : {2u, 9u, 10u, 11u})
            cache.writePage(p, pageOf(++version, p), &writer);
        cache.rollback(&writer);
        both("rolled back");
    }
}

TEST(PageCacheRuns, KeepNoPageAndLetTheCachedOnesStay) {
    FaultyFileSystem fs;
    fs.put(kPath, fileOf(64));
    jet::PageCache cache(jet::Pager::open(fs, kPath, false), kPageSize, 8);
    // Holding PageRefs to four pages puts exactly those four in the cache before the run.
    std::vector<jet::PageRef> held;
    for (std::uint32_t p : {2u, 30u, 31u, 60u})
        held.push_back(cache.page(p));
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t p = 1; p < 64; ++p)
        numbers.push_back(p);
    std::vector<std::uint8_t> out(numbers.size() * kPageSize);
    // Pages 1 to 63 are one run without gaps, so out holds 63 * 512 contiguous bytes.
    cache.readPages(numbers.data(), numbers.size(), out.data());
    // Still four cached pages after reading 63: readPages added none of the pages it read.
    EXPECT_EQ(cache.cachedPages(), 4u);
    // Still in the LRU: page() gives the very same buffers.
    EXPECT_EQ(cache.page(2).get(), held[0].get());
    EXPECT_EQ(cache.page(30).get(), held[1].get());
    EXPECT_EQ(cache.page(31).get(), held[2].get());
    EXPECT_EQ(cache.page(60).get(), held[3].get());
}

TEST(PageCacheRuns, APageBeyondTheEndFailsAsPageDoes) {
    FaultyFileSystem fs;
    fs.put(kPath, fileOf(10));
    jet::PageCache cache(jet::Pager::open(fs, kPath, false), kPageSize, 8);
    // The message page() gives for page 10 of a 10-page file (pages 0 to 9) is the one readPages
    // must repeat.
    std::string expected;
    try {
        cache.page(10);
    } catch (const jet::Error& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    // The run 8 to 11 crosses the file's end at 10, so readPages must fail with the same message
    // and the Corrupt kind.
    const std::uint32_t numbers[] = {8, 9, 10, 11};
    std::vector<std::uint8_t> out(4 * kPageSize);
    try {
        cache.readPages(numbers, 4, out.data());
        FAIL() << "read beyond the end";
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
        EXPECT_EQ(e.kind(), jet::ErrorKind::Corrupt);
    }
    // The last page of the file ends a run.
    EXPECT_NO_THROW(cache.readPages(numbers, 2, out.data()));
}

// ---- The count against a scan ----

jet::ColumnSpec column(const std::string& name, jet::ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column = jet::Column(name, type, size);
    return c;
}

// Counts the rows a cursor yields; this is the figure every rowCount here is checked against.
std::uint64_t scanned(jet::Database& db, const std::string& table) {
    auto cursor = db.openCursor(table);
    std::uint64_t n = 0;
    while (cursor->next())
        ++n;
    return n;
}

// The count of a fresh connection, and of one that scanned first, against a
// scan of a fresh connection.
void expectCountIsScan(const std::string& path, const jet::OpenOptions& options, const std::string& what) {
    auto tables = jet::Database::open(path, options)->userTableNames();
    ASSERT_FALSE(tables.empty()) << what;
    for (const std::string& table : tables) {
        const std::uint64_t rows = scanned(*jet::Database::open(path, options), table);
        EXPECT_EQ(jet::Database::open(path, options)->rowCount(table), rows) << what << ", table " << table;
        auto db = jet::Database::open(path, options);
        EXPECT_EQ(scanned(*db, table), rows);
        EXPECT_EQ(db->rowCount(table), rows) << what << ", table " << table << " after a scan";
    }
}

// ID is the id, Name is "row " plus a letter, and Notes holds notesLength letters, or NULL when
// notesLength is 0. For example, rowOf(28, 3) gives 28, "row c" and "cde".
std::vector<jet::Value> rowOf(int id, int notesLength = 0) {
    std::u16string notes;
    for (int i = 0; i < notesLength; ++i)
        notes += static_cast<char16_t>(u'a' + (id + i) % 26);
    return {jet::Value{static_cast<std::int64_t>(id)},
            jet::Value{u"row " + std::u16string(1, u'a' + id % 26)},
            notesLength ? jet::Value{notes} : jet::Value{}};
}

// A new file with tables A and B (key, text, memo), their rows written in
// turns, so that their data pages interleave.
std::string madeFile(jet::testing::Scratch& scratch, int rows) {
    const std::string path = scratch.path("count.mdb");
    jet::createDatabase(path);
    auto db = jet::testing::openForWriting(path);
    for (const char* name : {"A", "B"}) {
        jet::TableSpec t;
        t.name = name;
        t.columns = {column("ID", jet::ColumnType::Long), column("Name", jet::ColumnType::Text, 2 * 60),
                     column("Notes", jet::ColumnType::Memo)};
        t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true}};
        jet::createTable(*db, t);
    }
    db->beginTransaction();
    // Rows go in batches of ten, A then B, all in one transaction. With 25 rows that is A 1 to 10,
    // B 1 to 10, A 11 to 20, B 11 to 20, A 21 to 25, B 21 to 25.
    for (int i = 1; i <= rows; i += 10) {
        for (int k = i; k < i + 10 && k <= rows; ++k)
            db->insertRow("A", rowOf(k));
        for (int k = i; k < i + 10 && k <= rows; ++k)
            db->insertRow("B", rowOf(k));
    }
    db->commit();
    return path;
}

// Maps the value of column 0 (the ID) to the row's location. The tests take the whole map first
// and only then delete or update rows through it.
std::map<std::int64_t, jet::RowLocation> locationsOf(jet::Database& db, const std::string& table) {
    std::map<std::int64_t, jet::RowLocation> out;
    auto cursor = db.openCursor(table);
    while (cursor->next())
        out[std::get<std::int64_t>(cursor->value(0).data)] = cursor->location();
    return out;
}

TEST(RowCountWalk, CountsWhatAScanReturnsOnMadeFiles) {
    jet::testing::Scratch scratch("jet-count");
    const std::string path = madeFile(scratch, 3000);
    expectCountIsScan(path, {}, "interleaved tables");
    {
        auto db = jet::testing::openForWriting(path);
        const auto rows = locationsOf(*db, "A");
        db->beginTransaction();
        for (const auto& [id, at] : rows)
            if (id % 7 == 0) db->deleteRow("A", at);
        db->commit();
    }
    expectCountIsScan(path, {}, "deleted rows");
    {
        // Rows grown past their page's room move, leaving pointers behind.
        auto db = jet::testing::openForWriting(path);
        const auto rows = locationsOf(*db, "B");
        db->beginTransaction();
        for (const auto& [id, at] : rows)
            if (id % 5 == 0 && id < 1500) db->updateRow("B", at, rowOf(static_cast<int>(id), 300));
        db->commit();
    }
    expectCountIsScan(path, {}, "grown rows");
    EXPECT_EQ(jet::Database::open(path)->rowCount("A"), 3000u - 3000u / 7);
    EXPECT_EQ(jet::Database::open(path)->rowCount("B"), 3000u);
}

TEST(RowCountWalk, TheWriterCountsItsOwnRowsAndOthersTheCommittedOnes) {
    const struct {
        const char* name;
        std::size_t spillPages;
    } cases[] = {{"in memory", 4096}, {"spilled", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jet::testing::Scratch scratch("jet-count");
        const std::string path = madeFile(scratch, 400);
        jet::OpenOptions w;
        w.readOnly = false;
        w.spillPages = c.spillPages;
        // Only 8 cache pages, so a 400-row table's pages cannot all stay cached.
        w.cachePages = 8;
        auto writer = jet::Database::open(path, w);
        auto reader = jet::Database::open(path); // shares the writer's cache
        EXPECT_EQ(reader->rowCount("A"), 400u);  // its summary, kept until a commit
        writer->beginTransaction();
        const auto rows = locationsOf(*writer, "A");
        for (const auto& [id, at] : rows)
            if (id % 4 == 0) writer->deleteRow("A", at);
        // Inserts 300 rows, IDs 401 to 700; every third gets 200-letter notes.
        for (int i = 401; i <= 700; ++i)
            writer->insertRow("A", rowOf(i, i % 3 == 0 ? 200 : 0));
        // 400 rows, less the 100 IDs divisible by 4 that were deleted, plus the 300 inserted, is
        // 600.
        const std::uint64_t own = 400 - 100 + 300;
        EXPECT_EQ(writer->rowCount("A"), own);
        EXPECT_EQ(scanned(*writer, "A"), own);
        EXPECT_EQ(writer->rowCount("B"), 400u);
        // Until the commit, the reader, a fresh connection and a scan by the reader all still see
        // the 400 committed rows.
        EXPECT_EQ(reader->rowCount("A"), 400u);
        EXPECT_EQ(jet::Database::open(path)->rowCount("A"), 400u) << "a fresh connection";
        EXPECT_EQ(scanned(*reader, "A"), 400u);
        writer->commit();
        EXPECT_EQ(reader->rowCount("A"), own) << "after the writer's commit";
        EXPECT_EQ(scanned(*reader, "A"), own);
        writer->beginTransaction();
        // The 100 rows inserted here are rolled back, so both connections return to 600.
        for (int i = 701; i <= 800; ++i)
            writer->insertRow("A", rowOf(i));
        EXPECT_EQ(writer->rowCount("A"), own + 100);
        writer->rollback();
        EXPECT_EQ(writer->rowCount("A"), own) << "after a rollback";
        EXPECT_EQ(reader->rowCount("A"), own);
    }
}

TEST(RowCountWalk, ALastRunEndingAtTheEndOfTheFileIsCounted) {
    jet::testing::Scratch scratch("jet-count");
    const std::string path = scratch.path("tail.mdb");
    jet::createDatabase(path);
    {
        auto db = jet::testing::openForWriting(path);
        jet::TableSpec t;
        t.name = "T";
        t.columns = {column("ID", jet::ColumnType::Long), column("Name", jet::ColumnType::Text, 2 * 60)};
        jet::createTable(*db, t); // no index: the rows' pages end the file
        db->beginTransaction();
        for (int i = 1; i <= 500; ++i)
            db->insertRow("T", {jet::Value{static_cast<std::int64_t>(i)}, jet::Value{u"tail row"}});
        db->commit();
    }
    const Bytes bytes = jet::testing::readFile(path);
    // The test reads the file in 4096-byte pages: last is the offset of the final one, and the
    // next line checks that the size divides evenly.
    const std::size_t last = bytes.size() - 4096;
    ASSERT_EQ(bytes.size() % 4096, 0u);
    // A page whose first byte is 0x01 is what this test, like the damaged-page test, takes as a
    // data page.
    ASSERT_EQ(bytes[last], 0x01) << "the last page holds rows";
    EXPECT_EQ(jet::Database::open(path)->rowCount("T"), 500u);
    expectCountIsScan(path, {}, "rows up to the end of the file");
}

TEST(RowCountWalk, ADamagedDataPageFailsTheCountAsBefore) {
    jet::testing::Scratch scratch("jet-count");
    const std::string path = madeFile(scratch, 600);
    Bytes bytes = jet::testing::readFile(path);
    // The table with the most data pages is A or B; one of its pages gets a
    // row count larger than the page.
    std::map<std::uint32_t, std::vector<std::size_t>> dataPages; // by owner
    // Starting at offset 4096 skips page 0. Each page whose first byte is 0x01 is grouped under
    // the little-endian 32-bit value at bytes 4 to 7, the owner.
    for (std::size_t at = 4096; at + 4096 <= bytes.size(); at += 4096)
        if (bytes[at] == 0x01)
            dataPages[bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24]
                .push_back(at);
    std::size_t most = 0;
    std::vector<std::size_t>* pages = nullptr;
    for (auto& [owner, list] : dataPages)
        if (list.size() > most) {
            most = list.size();
            pages = &list;
        }
    ASSERT_NE(pages, nullptr);
    // The damaged page is the middle one of the largest group, so the table that owns it has data
    // pages on both sides of it.
    const std::size_t damaged = (*pages)[pages->size() / 2];
    // Bytes 12 and 13 become 0xFF, which the expected message reads as a row count of 65535.
    bytes[damaged + 12] = 0xFF;
    bytes[damaged + 13] = 0xFF;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int failed = 0;
    for (const char* table : {"A", "B"}) {
        try {
            jet::Database::open(path)->rowCount(table);
        } catch (const jet::Error& e) {
            ++failed;
            EXPECT_EQ(std::string(e.what()), path + ": data page row count 65535 exceeds the page");
            EXPECT_EQ(e.kind(), jet::ErrorKind::Corrupt);
        }
    }
    // Only the table that owns the damaged page may fail; the other table's count must still
    // succeed.
    EXPECT_EQ(failed, 1);
}

TEST(RowCountWalk, CountsWhatAScanReturnsOnTheSampleFiles) {
    // Each case is checked through expectCountIsScan. An empty password stands for a file opened
    // without one.
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        const char* password;
    } cases[] = {
        {"jackcess/V2003/overflowTestV2003.mdb", ""}, // moved rows
        {"jackcess/V2003/delColTestV2003.mdb", ""},
        {"jackcess/V2003/testV2003.mdb", ""},
        {"jackcess/V2003/bigIndexTestV2003.mdb", ""},
        {"jackcess/V2010/testV2010.accdb", ""},
        {"mdb-reader/data/V1997/test.mdb", ""},
        {"mdb-reader/password/data/V2003_with-password.mdb", "password"},
        {"mdb-reader/password/data/V2010_with-password.accdb", "password"}, // encrypted pages
        {"mdb-reader/encryption/data/office-agile-4.4.accdb", "password"},
    };
    for (const auto& c : cases) {
        jet::OpenOptions options;
        options.password = c.password;
        expectCountIsScan(jet::testing::fixture(c.file), options, c.file);
    }
}

} // namespace
