// Writing rows through the engine's write API and the ADO-shaped facade, on
// copies of real Access files: explicit transactions and savepoints, group
// commits (what another connection sees, and a crash at every write point
// leaving whole groups), several threads with a connection each inserting
// into one file, another process kept out while the file is written, and
// readers beside a writer seeing whole commits, other processes reading until
// the first change, and the facade's AddNew / edit / Delete read back by this
// engine and mdbtools.
// Relies on: jet/Database.h, DatabaseImpl.h, the facade (jet/ado), the
// fault-injecting file system, ReaderProcess (child processes), GoogleTest.
#include "CheckClean.h"
#include "CrashPoints.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "NewDatabase.h"
#include "ReadBack.h"
#include "ReaderProcess.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "ado/AdoRecordset.h"
#include "storage/PageFile.h"
#include "storage/Pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace jet::testing;
using jet::ado::AdoError;
using jet::ado::Connection;
using jet::ado::EditMode;
using jet::ado::ErrorCode;
using jet::ado::Recordset;
using jet::ado::Variant;

// Table1 of this sample: nine Text columns of 50 characters, no index.
constexpr const char* kSample = "jackcess/V2003/overflowTestV2003.mdb";
constexpr const char* kTable = "Table1";

std::vector<jet::Value> row(const std::string& first, int n) {
    std::vector<jet::Value> values;
    values.push_back(jet::Value{jet::fromUtf8(first)});
    for (int k = 1; k < 9; ++k)
        values.push_back(jet::Value{jet::fromUtf8(std::to_string(n * 10 + k))});
    return values;
}

// One column of every row, sorted.
std::vector<std::string> firstColumnOf(jet::Database& db, const std::string& table, std::size_t column) {
    std::vector<std::string> out;
    auto cursor = db.openCursor(table);
    while (cursor->next())
        out.push_back(cursor->value(column).toText());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> firstColumn(jet::Database& db) {
    return firstColumnOf(db, kTable, 0);
}

std::size_t countWithPrefix(const std::vector<std::string>& values, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        values.begin(), values.end(), [&](const std::string& v) { return v.rfind(prefix, 0) == 0; }));
}

std::optional<ErrorCode> codeOf(const std::function<void()>& op) {
    try {
        op();
        return std::nullopt;
    } catch (const AdoError& e) {
        return e.code();
    }
}

// A file of four small pages, page p filled with the byte p, for the page
// cache's tests.
constexpr std::size_t kSmallPage = 512;

jet::faulty::Bytes smallPage(int fill) {
    return jet::faulty::Bytes(kSmallPage, static_cast<std::uint8_t>(fill));
}

void putFourSmallPages(jet::faulty::FaultyFileSystem& fs, const std::string& path) {
    jet::faulty::Bytes file;
    for (int p = 0; p < 4; ++p) {
        const jet::faulty::Bytes one = smallPage(p);
        file.insert(file.end(), one.begin(), one.end());
    }
    fs.put(path, file);
}

std::string connectionText(const std::string& path) {
    return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path + ";";
}

// Explicit transactions: a rollback leaves nothing, a commit everything; a
// refused row inside a transaction leaves the transaction as it was and
// open; a second connection in the process sees committed rows only.
TEST(ConnectionWrite, ExplicitTransactionsAndWhatOthersSee) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    auto writer = openForWriting(path);
    auto reader = jet::Database::open(path); // joins the writer's file as a reader
    const std::vector<std::string> before = firstColumn(*reader);

    writer->beginTransaction();
    writer->insertRow(kTable, row("rolled", 1));
    EXPECT_EQ(countWithPrefix(firstColumn(*writer), "rolled"), 1u) << "the writer sees its own row";
    EXPECT_EQ(firstColumn(*reader), before) << "others do not see it before commit";
    EXPECT_THROW(writer->beginTransaction(), jet::Error) << "one transaction per connection";
    writer->rollback();
    EXPECT_EQ(firstColumn(*writer), before);

    writer->beginTransaction();
    const jet::RowLocation kept = writer->insertRow(kTable, row("kept", 2));
    auto refused = row("refused", 3);
    refused[4] = jet::Value{std::u16string(51, u'x')}; // the column holds 50
    try {
        writer->insertRow(kTable, refused);
        ADD_FAILURE() << "a text longer than its column was written";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument) << e.what();
    }
    EXPECT_TRUE(writer->inTransaction()) << "a refused row leaves the transaction open";
    writer->updateRow(kTable, kept, row("kept-updated", 2));
    writer->commit();
    const std::vector<std::string> seen = firstColumn(*reader);
    EXPECT_EQ(countWithPrefix(seen, "kept-updated"), 1u);
    EXPECT_EQ(countWithPrefix(seen, "refused"), 0u);
    EXPECT_EQ(reader->tableDef(kTable).storedRowCount, before.size() + 1)
        << "the reader's cached counters follow the other connection's commit";
    EXPECT_EQ(reader->readRow(kTable, kept)[0].toText(), "kept-updated");
    EXPECT_THROW(reader->insertRow(kTable, row("x", 4)), jet::Error) << "a reader stays a reader";

    writer->deleteRow(kTable, kept); // outside a transaction: committed alone
    EXPECT_EQ(firstColumn(*reader), before);
}

// A savepoint undoes only what followed it, pages appended since included,
// and the transaction then commits what preceded it.
TEST(ConnectionWrite, SavepointUndoesOnlyTheLaterPages) {
    using namespace jet::faulty;
    constexpr std::size_t kPageSize = kSmallPage;
    const auto page = smallPage;
    FaultyFileSystem fs;
    putFourSmallPages(fs, "/f");
    jet::PageCache cache(jet::Pager::open(fs, "/f", true), kPageSize, 8);
    cache.beginWrite();
    cache.writePage(1, page(0x11));
    cache.savepoint();
    cache.writePage(1, page(0x21)); // changed before the savepoint, again after
    cache.writePage(2, page(0x22)); // first changed after it
    cache.writePage(4, page(0x24)); // appended after it
    cache.rollbackToSavepoint();
    EXPECT_EQ(cache.pageCount(), 4u);
    EXPECT_EQ(*cache.page(1), page(0x11));
    EXPECT_EQ(*cache.page(2), page(2));
    cache.writePage(3, page(0x33));
    cache.commit();
    const Bytes after = fs.bytesOf("/f");
    ASSERT_EQ(after.size(), 4 * kPageSize);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(Bytes(after.begin() + p * kPageSize, after.begin() + (p + 1) * kPageSize),
                  page(p == 1   ? 0x11
                       : p == 3 ? 0x33
                                : p))
            << "page " << p;
}

// A cache grown for writing is one budget for committed pages and the open
// transaction's: while the writer changes pages, the committed pages held
// shrink as its own grow, down to the capacity the cache was made with;
// every read still gives the right bytes, to the writer and to another
// connection, and the commit leaves the cache within its write capacity.
TEST(ConnectionWrite, AGrownCacheSharesItsCapacityWithTheTransaction) {
    using namespace jet::faulty;
    constexpr std::size_t kPageSize = kSmallPage;
    constexpr std::size_t kBase = 8, kGrown = 32;
    constexpr std::uint32_t kFilePages = 48;
    const auto page = smallPage;
    FaultyFileSystem fs;
    Bytes file;
    for (std::uint32_t p = 0; p < kFilePages; ++p) {
        const Bytes one = page(static_cast<int>(p));
        file.insert(file.end(), one.begin(), one.end());
    }
    fs.put("/f", file);
    jet::PageCache cache(jet::Pager::open(fs, "/f", true), kPageSize, kBase);
    cache.setWriteCapacity(kGrown);
    const jet::PageCache::Owner writer = "writer", reader = "reader";
    cache.beginWrite(writer);
    for (std::uint32_t p = 0; p < kGrown; ++p)
        ASSERT_EQ(*cache.page(p, writer), page(static_cast<int>(p)));
    ASSERT_EQ(cache.cachedPages(), kGrown);
    for (std::uint32_t p = 1; p <= 30; ++p) {
        cache.writePage(p, page(0x80 + static_cast<int>(p)), writer);
        const std::size_t room = std::max<std::size_t>(kBase, kGrown - p);
        ASSERT_EQ(cache.cachedPages(), room) << "after " << p << " pages changed";
    }
    // Whatever the cache let go of, each side reads its own bytes.
    for (std::uint32_t p = 0; p < kFilePages; ++p) {
        const int committed = static_cast<int>(p);
        const int own = p >= 1 && p <= 30 ? 0x80 + committed : committed;
        ASSERT_EQ(*cache.page(p, writer), page(own)) << "the writer's page " << p;
        ASSERT_EQ(*cache.page(p, reader), page(committed)) << "another's page " << p;
        ASSERT_LE(cache.cachedPages(), kBase);
    }
    cache.commit(writer);
    EXPECT_LE(cache.cachedPages(), kGrown);
    for (std::uint32_t p = 0; p < kFilePages; ++p)
        ASSERT_EQ(*cache.page(p, reader), page(p >= 1 && p <= 30 ? 0x80 + static_cast<int>(p) : p));
}

// Pages of the database file read through it, counted (journals apart).
class CountingFileSystem : public jet::faulty::FaultyFileSystem {
public:
    std::unique_ptr<jet::File> open(const std::string& path, jet::FileMode mode,
                                    jet::FileLock lock) override {
        auto file = FaultyFileSystem::open(path, mode, lock);
        if (path != counted) return file;
        return std::make_unique<Counted>(std::move(file), bytesRead);
    }
    std::string counted;
    std::uint64_t bytesRead = 0;

private:
    class Counted : public jet::File {
    public:
        Counted(std::unique_ptr<jet::File> file, std::uint64_t& bytes)
            : file_(std::move(file)), bytes_(bytes) {}
        std::uint64_t size() override { return file_->size(); }
        void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
            bytes_ += n;
            file_->read(offset, out, n);
        }
        void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
            file_->write(offset, data, n);
        }
        void truncate(std::uint64_t size) override { file_->truncate(size); }
        void sync() override { file_->sync(); }
        bool relock(jet::FileLock lock) override { return file_->relock(lock); }

    private:
        std::unique_ptr<jet::File> file_;
        std::uint64_t& bytes_;
    };
};

// While a grown cache shares its budget with a large transaction, another
// connection walking a run of pages (a long value's chain) reads each page
// about once: what it reads ahead stays within the room the committed
// pages have then, so no page read ahead is let go before its turn and
// read again.
TEST(ConnectionWrite, ReadingAheadBesideALargeTransactionReadsEachPageOnce) {
    constexpr std::size_t kBase = 8, kGrown = 64;
    constexpr std::uint32_t kFilePages = 160, kChanged = 60, kFirst = 80, kLast = 150;
    CountingFileSystem fs;
    jet::faulty::Bytes file;
    for (std::uint32_t p = 0; p < kFilePages; ++p) {
        const jet::faulty::Bytes one = smallPage(static_cast<int>(p));
        file.insert(file.end(), one.begin(), one.end());
    }
    fs.put("/f", file);
    fs.counted = "/f";
    jet::PageCache cache(jet::Pager::open(fs, "/f", true), kSmallPage, kBase);
    cache.setWriteCapacity(kGrown);
    const jet::PageCache::Owner writer = "writer", reader = "reader";
    cache.beginWrite(writer);
    for (std::uint32_t p = 1; p <= kChanged; ++p)
        cache.writePage(p, smallPage(0x80 + static_cast<int>(p)), writer);
    fs.bytesRead = 0;
    for (std::uint32_t p = kFirst; p <= kLast; ++p)
        ASSERT_EQ(*cache.page(p, reader, kLast - p), smallPage(static_cast<int>(p))) << "page " << p;
    EXPECT_LE(fs.bytesRead, 2 * (kLast - kFirst + 1) * kSmallPage);
    cache.rollback(writer);
}

// The pages a connection keeps at hand are given again only while they
// stand: its own write, a rollback to a savepoint, a rollback, and another
// connection's commit each show at its next read.
TEST(ConnectionWrite, KeptPagesFollowEveryChange) {
    using namespace jet::faulty;
    constexpr std::size_t kPageSize = kSmallPage;
    const auto page = smallPage;
    FaultyFileSystem fs;
    putFourSmallPages(fs, "/f");
    auto cache = std::make_shared<jet::PageCache>(jet::Pager::open(fs, "/f", true), kPageSize, 8);
    jet::PageFile a("a"), b("b");
    a.attach(cache);
    b.attach(cache);
    for (std::uint32_t p = 1; p < 4; ++p) {
        ASSERT_EQ(*a.page(p), page(static_cast<int>(p)));
        ASSERT_EQ(*b.page(p), page(static_cast<int>(p)));
    }
    a.begin();
    a.savepoint();
    a.writePage(1, page(0x21));
    EXPECT_EQ(*a.page(1), page(0x21)) << "its own write";
    EXPECT_EQ(*b.page(1), page(1)) << "another's uncommitted write";
    a.rollbackToSavepoint();
    EXPECT_EQ(*a.page(1), page(1)) << "rolled back to the savepoint";
    a.writePage(2, page(0x22));
    a.appendPage(page(0x24));
    EXPECT_EQ(a.pageCount(), 5u);
    EXPECT_EQ(b.pageCount(), 4u);
    a.commit();
    EXPECT_EQ(*b.page(2), page(0x22)) << "another's commit";
    EXPECT_EQ(b.pageCount(), 5u);
    a.begin();
    a.writePage(3, page(0x33));
    EXPECT_EQ(*a.page(3), page(0x33));
    a.rollback();
    EXPECT_EQ(*a.page(3), page(3)) << "rolled back";
    EXPECT_EQ(a.pageCount(), 5u);
    // However many pages are read, only a bounded number are kept.
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t p = 0; p < 5; ++p)
            (void)a.page(p);
    EXPECT_LE(a.pinnedPages(), jet::PageFile::kPinnedPages);
}

// Group commits: others see whole groups only, and a crash at any write
// point leaves the file as it was after some whole group, never in between.
TEST(ConnectionWrite, GroupsCommitWholeAndSurviveACrashWhole) {
    REQUIRE_FIXTURES();
    {
        Scratch scratch("jet-connwrite");
        const std::string path = scratch.copy(kSample);
        auto writer = openForWriting(path);
        auto reader = jet::Database::open(path);
        writer->setGroupCommit(5, std::chrono::hours(1));
        for (int i = 0; i < 7; ++i)
            writer->insertRow(kTable, row("g" + std::to_string(i), i));
        EXPECT_EQ(countWithPrefix(firstColumn(*reader), "g"), 5u) << "the first group only";
        EXPECT_EQ(countWithPrefix(firstColumn(*writer), "g"), 7u);
        writer->flush();
        EXPECT_EQ(countWithPrefix(firstColumn(*reader), "g"), 7u);
    }

    CrashScenario s;
    s.original = readFile(fixture(kSample));
    s.minPoints = 10;
    // 12 rows in groups of 5: commits after rows 5 and 10 and at the flush.
    s.run = [](jet::Database& db, const std::function<void()>& committed) {
        db.setGroupCommit(5, std::chrono::hours(1));
        for (int i = 0; i < 12; ++i) {
            db.insertRow(kTable, row("c" + std::to_string(i), i));
            if (i % 5 == 4) committed();
        }
        db.flush();
        committed();
    };
    s.check = [](jet::Database& db, std::size_t state) {
        const std::size_t rowsAfter[] = {0, 5, 10, 12};
        EXPECT_EQ(countWithPrefix(firstColumn(db), "c"), rowsAfter[state]);
    };
    expectCrashSafe(s, 3);
}

// A clock whose every reading is half a second after the one before: each
// change finds its group as old as a 500 ms age.
std::chrono::steady_clock::time_point halfSecondSteps() {
    static std::atomic<std::int64_t> readings{0};
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(500) * ++readings);
}

// What a connection says it committed and holds back while its groups are
// committed by their size, for their age at the next change, and at flush:
// the two add up to the changes made, the oldest committed first.
TEST(ConnectionWrite, CommittedAndHeldChangesAddUpToTheChangesMade) {
    REQUIRE_FIXTURES();
    using Counts = std::pair<std::uint64_t, std::size_t>; // committed, held
    const struct {
        const char* why;
        std::size_t rows;
        std::chrono::milliseconds age;
        jet::Database::GroupClock clock;
        std::vector<Counts> afterEach;
        std::size_t pages = 0;
    } cases[] = {
        {"groups of three", 3, std::chrono::hours(1), nullptr, {{0, 1}, {0, 2}, {3, 0}, {3, 1}, {3, 2}}},
        {"one change, one row", 1, std::chrono::hours(1), nullptr, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"each group committed for its age at the next change",
         100,
         std::chrono::milliseconds(500),
         halfSecondSteps,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"a bound of one page: every change changes a page, so each is committed with it",
         100,
         std::chrono::hours(1),
         nullptr,
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch scratch("jet-connwrite");
        auto db = openForWriting(scratch.copy(kSample));
        db->setGroupCommit(c.rows, c.age, c.pages);
        const jet::Database::GroupClock before = jet::Database::replaceGroupClock(c.clock);
        for (std::size_t i = 0; i < c.afterEach.size(); ++i) {
            db->insertRow(kTable, row("k" + std::to_string(i), static_cast<int>(i)));
            EXPECT_EQ(Counts(db->committedChanges(), db->pendingChanges()), c.afterEach[i]) << "row " << i;
        }
        db->flush();
        jet::Database::replaceGroupClock(before);
        EXPECT_EQ(Counts(db->committedChanges(), db->pendingChanges()), Counts(c.afterEach.size(), 0));
    }
}

// A group bounded by its changed pages, under the spill bound, is committed
// before it holds more pages than a transaction keeps in memory: the file is
// never written while a group is open (nothing of it is spilled), several
// rows still share each commit, and every row arrives.
TEST(ConnectionWrite, AGroupBoundedByItsPagesIsCommittedBeforeItSpills) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    constexpr std::size_t kRows = 200; // without the page bound, more pages than the spill bound
    std::size_t commits = 0;
    {
        jet::OpenOptions options;
        options.readOnly = false;
        options.spillPages = 16;
        auto db = jet::Database::open(path, options);
        db->setGroupCommit(kRows * 10, std::chrono::hours(1), 8);
        std::vector<std::uint8_t> committed = readFile(path);
        for (std::size_t i = 0; i < kRows; ++i) {
            // Nine values of 48 characters: a few rows to a page.
            std::vector<jet::Value> wide;
            for (int k = 0; k < 9; ++k)
                wide.push_back(jet::Value{jet::fromUtf8((k == 0 ? "p" : "w") + std::to_string(i * 10 + k) +
                                                        std::string(40, static_cast<char>('a' + k)))});
            db->insertRow(kTable, wide);
            if (db->pendingChanges() == 0) {
                ++commits;
                committed = readFile(path);
            } else {
                ASSERT_EQ(readFile(path), committed) << "the open group wrote into the file at row " << i;
            }
        }
        db->flush();
    }
    EXPECT_GT(commits, 1u);
    EXPECT_LT(commits, kRows / 4) << "rows share their group's commit";
    auto db = jet::Database::open(path);
    EXPECT_EQ(countWithPrefix(firstColumn(*db), "p"), kRows);
}

// Worker threads, a connection each, inserting into one file: groups,
// explicit transactions and single rows interleave (idle groups are
// committed by whoever writes next), and every row arrives exactly once.
TEST(ConnectionWrite, ThreadsWithAConnectionEachInsertIntoOneFile) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    std::size_t before = 0;
    {
        auto db = jet::Database::open(path);
        before = firstColumn(*db).size();
    }
    constexpr int kThreads = 6;
    constexpr int kRows = 40;
    std::vector<std::string> failures(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                try {
                    auto db = openForWriting(path);
                    if (t % 3 == 0) db->setGroupCommit(7, std::chrono::hours(1));
                    for (int i = 0; i < kRows; ++i) {
                        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                        if (t % 3 == 1 && i % 10 == 0) db->beginTransaction();
                        const jet::RowLocation at = db->insertRow(kTable, row(name, i));
                        if (db->readRow(kTable, at)[0].toText() != name) failures[t] += "own row misread; ";
                        if (t % 3 == 1 && i % 10 == 9) db->commit();
                    }
                    db->flush();
                } catch (const std::exception& e) {
                    failures[t] += e.what();
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    auto db = jet::Database::open(path);
    const std::vector<std::string> rows = firstColumn(*db);
    EXPECT_EQ(rows.size(), before + kThreads * kRows);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(countWithPrefix(rows, "t" + std::to_string(t) + "-"), static_cast<std::size_t>(kRows));
    EXPECT_EQ(db->tableDef(kTable).storedRowCount, rows.size());
    db.reset();
    const std::string check = (fs::path(TESSEL_BINARY_DIR) / "bin" / "accesscheck").string();
    if (fs::exists(check)) {
        const auto checked = jet::readers::runProcess({check, path});
        EXPECT_TRUE(checked.ok()) << checked.out << checked.err;
    }
}

// Eight readers and a writer on one file, each with a connection of its own.
// Every transaction rewrites the version column of the same 150 rows (over
// several pages) and adds one row: a read under a view sees one version in
// all of them and exactly as many added rows, never a commit half seen.
// Afterwards the file is clean.
TEST(ConnectionWrite, ReadersBesideAWriterSeeWholeCommitsOnly) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    constexpr int kRows = 150;
    constexpr int kReaders = 8;
    constexpr int kVersions = 30;
    auto version = [](int v) {
        const std::string digits = std::to_string(v);
        return "v" + std::string(5 - digits.size(), '0') + digits;
    };
    auto versioned = [&](int i, int v) {
        std::vector<jet::Value> values = row("kept-" + std::to_string(i), i);
        values[1] = jet::Value{jet::fromUtf8(version(v))};
        for (std::size_t k = 2; k < values.size(); ++k) // rows of some size: the 150 span many pages
            values[k] = jet::Value{jet::fromUtf8(version(v) + std::string(40, static_cast<char>('a' + k)))};
        return values;
    };
    auto writer = openForWriting(path);
    std::vector<jet::RowLocation> at;
    writer->beginTransaction();
    for (int i = 0; i < kRows; ++i)
        at.push_back(writer->insertRow(kTable, versioned(i, 0)));
    writer->commit();

    std::atomic<bool> done{false};
    std::atomic<int> reading{0}; // readers that have read once: the writer starts then
    std::vector<std::string> failures(kReaders);
    std::vector<int> reads(kReaders, 0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            try {
                auto db = jet::Database::open(path);
                while (!done.load() || reads[r] == 0) {
                    const jet::Database::ReadView view = db->readView();
                    std::map<std::string, int> versions;
                    int added = 0;
                    auto cursor = db->openCursor(kTable);
                    while (cursor->next()) {
                        const std::string first = cursor->value(0).toText();
                        if (first.rfind("added-", 0) == 0) ++added;
                        if (first.rfind("kept-", 0) == 0) ++versions[cursor->value(1).toText()];
                    }
                    if (++reads[r] == 1) ++reading;
                    if (versions.size() != 1 || versions.begin()->second != kRows ||
                        versions.begin()->first != version(added)) {
                        failures[r] = "read " + std::to_string(reads[r]) + ": " + std::to_string(added) +
                                      " rows added, versions";
                        for (const auto& [v, n] : versions)
                            failures[r] += " " + v + " x" + std::to_string(n);
                        return;
                    }
                }
            } catch (const std::exception& e) {
                failures[r] = e.what();
            }
            if (reads[r] == 0) ++reading;
        });
    }
    while (reading.load() < kReaders)
        std::this_thread::yield();
    try {
        for (int v = 1; v <= kVersions; ++v) {
            writer->beginTransaction();
            for (int i = 0; i < kRows; ++i)
                writer->updateRow(kTable, at[i], versioned(i, v));
            writer->insertRow(kTable, row("added-" + std::to_string(v), v));
            writer->commit();
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the writer failed: " << e.what();
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(failures[r], "") << "reader " << r;
        EXPECT_GT(reads[r], 0) << "reader " << r;
    }
    writer.reset();
    expectClean(path);
}

// Other processes read a file this one has open for writing until its first
// change; from then on until it is closed they are refused, and a change
// waits for readers of their own lock (another process's, or an open of
// this one made before the writer) to close, then fails naming the file.
TEST(ConnectionWrite, AnotherProcessReadsUntilTheFirstChangeAndIsRefusedAfter) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    const std::string dump = (fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string();
    if (!fs::exists(dump)) GTEST_SKIP() << "accessdump is not built";
    {
        auto db = openForWriting(path);
        for (int child = 0; child < 2; ++child)
            EXPECT_TRUE(jet::readers::runProcess({dump, path, kTable}).ok())
                << "readers share a file the writer has not changed";
        db->insertRow(kTable, row("held", 1));
        const auto refused = jet::readers::runProcess({dump, path, kTable});
        EXPECT_FALSE(refused.ok()) << "the other process read a file held for writing";
    }
    const auto child = jet::readers::runProcess({dump, path, kTable});
    EXPECT_TRUE(child.ok()) << child.err;
    EXPECT_NE(child.out.find("held"), std::string::npos);

    auto early = jet::Database::open(path); // a lock of its own
    jet::OpenOptions options;
    options.readOnly = false;
    options.writeWait = std::chrono::milliseconds(100);
    auto writer = jet::Database::open(path, options);
    try {
        writer->insertRow(kTable, row("waited", 2));
        ADD_FAILURE() << "written under a reader";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::Locked) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    early.reset();
    writer->insertRow(kTable, row("written", 3));
    EXPECT_EQ(countWithPrefix(firstColumn(*writer), "written"), 1u);
}

// The facade: AddNew / Update, editing the current row, Delete, read back
// by this engine and mdbtools.
TEST(FacadeWrite, AddEditDeleteReadBackEverywhere) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    std::vector<std::string> expected;
    {
        auto db = jet::Database::open(path);
        expected = firstColumn(*db);
    }
    ASSERT_GE(expected.size(), 2u);
    {
        Connection conn;
        conn.open(connectionText(path));
        Recordset rs;
        rs.open("SELECT * FROM [Table1]", conn);
        const long count = rs.recordCount();

        // Edit the first row, saved by the move.
        const std::string firstBefore = rs.field(0).toString();
        rs.setFieldText(0, "edited");
        rs.moveNext();
        rs.movePrevious();
        EXPECT_EQ(rs.field(0).toString(), "edited");
        std::replace(expected.begin(), expected.end(), firstBefore, std::string("edited"));

        // Delete the second row: it stays current as deleted, and the next
        // move reaches the row that followed it.
        rs.moveNext();
        const std::string deleted = rs.field(0).toString();
        std::string following;
        rs.moveNext();
        if (!rs.eof()) following = rs.field(0).toString();
        rs.movePrevious();
        rs.deleteCurrent();
        EXPECT_EQ(codeOf([&] { rs.field(0); }), ErrorCode::RowDeleted);
        EXPECT_FALSE(rs.eof());
        EXPECT_EQ(rs.recordCount(), count - 1);
        rs.moveNext();
        if (following.empty())
            EXPECT_TRUE(rs.eof());
        else
            EXPECT_EQ(rs.field(0).toString(), following);
        expected.erase(std::find(expected.begin(), expected.end(), deleted));

        // Added rows become current and read as stored.
        for (int i = 0; i < 3; ++i) {
            rs.addNew();
            rs.setFieldText(0, "added" + std::to_string(i));
            for (int k = 1; k < 9; ++k)
                rs.setFieldText(k, std::to_string(k));
            rs.update();
            EXPECT_EQ(rs.editMode(), EditMode::None);
            EXPECT_EQ(rs.field(0).toString(), "added" + std::to_string(i));
            expected.push_back("added" + std::to_string(i));
        }
        EXPECT_EQ(rs.recordCount(), count + 2);

        rs.close();
        conn.close();
    }
    std::sort(expected.begin(), expected.end());
    auto db = jet::Database::open(path);
    EXPECT_EQ(firstColumn(*db), expected);
    db.reset();
    EXPECT_EQ(jet::testing::differenceFromMdbReader(path, kTable), "");
    if (jet::readers::findInPath("mdb-export").empty()) GTEST_SKIP() << "mdbtools is not installed";
    const auto exported = jet::readers::runProcess({"mdb-export", "-H", path, kTable});
    ASSERT_TRUE(exported.ok()) << exported.err;
    std::vector<std::string> theirs;
    for (const std::string& line : jet::readers::splitLines(exported.out)) {
        std::string first = line.substr(0, line.find(','));
        if (first.size() >= 2 && first.front() == '"') first = first.substr(1, first.size() - 2);
        theirs.push_back(first);
    }
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs, expected);
}

// A new row's autonumber is readable after Update; a refused row keeps its
// buffer and the rows saved before it are committed; a file marked
// read-only is opened for reading, and its recordsets refuse changes.
TEST(FacadeWrite, NewAutonumberIsReadableAndReadOnlyFilesRefuse) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    // MSysNameMap: GUID, Id (auto-increment Long), Name, NameMap, Type; no index.
    const std::string path = scratch.copy("jackcess/V2003/testUnicodeCompV2003.mdb");
    std::uint32_t counter = 0;
    {
        auto db = jet::Database::open(path);
        counter = db->tableDef("MSysNameMap").nextAutoNumber;
    }
    {
        Connection conn;
        conn.open(connectionText(path));
        Recordset rs;
        rs.open("SELECT [Id], [Name] FROM [MSysNameMap]", conn);
        for (std::uint32_t k = 1; k <= 2; ++k) {
            rs.addNew();
            rs.setFieldText("Name", "added-n" + std::to_string(k));
            rs.update();
            EXPECT_EQ(rs.field("Id").asInt(), static_cast<std::int64_t>(counter + k));
        }
        rs.addNew();
        rs.setFieldText("Name", ""); // Allow Zero Length is No
        EXPECT_EQ(codeOf([&] { rs.update(); }), ErrorCode::RowRefused);
        EXPECT_EQ(rs.editMode(), EditMode::Add) << "the buffer is kept";
        {
            auto other = jet::Database::open(path);
            EXPECT_EQ(countWithPrefix(firstColumnOf(*other, "MSysNameMap", 2), "added-n"), 2u)
                << "the rows saved before the refused one are committed";
        }
        rs.cancelUpdate();
        rs.close();
        conn.close();
    }
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Connection conn;
    conn.open(connectionText(path));
    EXPECT_FALSE(conn.database().writable());
    Recordset rs;
    rs.open("SELECT [Id], [Name] FROM [MSysNameMap] WHERE [Name] = 'added-n2'", conn);
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field("Id").asInt(), static_cast<std::int64_t>(counter + 2));
    rs.setFieldText("Name", "x");
    EXPECT_EQ(codeOf([&] { rs.update(); }), ErrorCode::NotUpdatable);
    EXPECT_EQ(codeOf([&] {
                  rs.cancelUpdate();
                  rs.deleteCurrent();
              }),
              ErrorCode::NotUpdatable);
}

std::chrono::steady_clock::time_point frozenClock() {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1));
}

// The facade's groups are bounded by their changed pages: rows of a table
// without an index fill new pages, so its first group is committed once
// about kGroupPages pages were added (the table definition and usage maps
// are the few dozen others), long before kGroupRows rows, and that commit holds
// every row the group held back. The clock stands still, so the age never
// ends the group.
TEST(FacadeWrite, AGroupIsCommittedAtItsPageBound) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy(kSample);
    constexpr std::uintmax_t kPage = 4096; // a Jet 4 file's
    const std::uintmax_t before = fs::file_size(path);
    const std::size_t rowsBefore = firstColumn(*jet::Database::open(path)).size();
    const jet::Database::GroupClock clock = jet::Database::replaceGroupClock(frozenClock);
    std::size_t rows = 0, held = 0;
    {
        Connection conn;
        conn.open(connectionText(path));
        Recordset rs;
        rs.open(std::string("SELECT * FROM [") + kTable + "]", conn);
        while (rows < jet::ado::kGroupRows) {
            rs.addNew();
            for (int k = 0; k < 9; ++k)
                rs.setFieldText(k, "b" + std::to_string(rows * 10 + k) +
                                       std::string(40, static_cast<char>('a' + k)));
            rs.update();
            ++rows;
            const std::size_t pending = conn.database().pendingChanges();
            if (pending == 0) break;
            held = pending;
        }
        rs.close();
        conn.close();
    }
    jet::Database::replaceGroupClock(clock);
    ASSERT_LT(rows, jet::ado::kGroupRows) << "the group was not committed by its pages";
    EXPECT_EQ(held + 1, rows) << "the commit holds every row of the group";
    const std::uintmax_t added = (fs::file_size(path) - before) / kPage;
    EXPECT_LE(added, jet::ado::kGroupPages);
    EXPECT_GE(added + 32, jet::ado::kGroupPages);
    auto db = jet::Database::open(path);
    EXPECT_EQ(firstColumn(*db).size(), rowsBefore + rows);
}

// An indexed table through the facade: saved rows are listed by every
// index (the consistency check passes), a duplicate key is refused naming
// its index, and the rows saved before it stay.
TEST(FacadeWrite, IndexedTableKeepsItsIndexesAndRefusesDuplicates) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-connwrite");
    const std::string path = scratch.copy("jackcess/V2003/testIndexPropertiesV2003.mdb");
    const std::string table = "TableUnique2_temp"; // row (primary key), data1 + data2 (unique)
    {
        Connection conn;
        conn.open(connectionText(path));
        Recordset rs;
        rs.open("SELECT * FROM [" + table + "]", conn);
        for (int i = 0; i < 30; ++i) {
            rs.addNew();
            rs.setFieldText(0, "facade" + std::to_string(i));
            rs.setFieldText(1, "d" + std::to_string(i));
            rs.setFieldText(2, std::to_string(1000 + i));
            rs.update();
        }
        rs.addNew();
        rs.setFieldText(0, "FACADE3"); // case does not matter to the key
        rs.setFieldText(1, "other");
        rs.setFieldText(2, "5");
        try {
            rs.update();
            ADD_FAILURE() << "a duplicate key was saved";
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), ErrorCode::RowRefused);
            EXPECT_NE(std::string(e.what()).find("PrimaryKey"), std::string::npos) << e.what();
        }
        rs.cancelUpdate();
        rs.close();
        conn.close();
    }
    auto db = jet::Database::open(path);
    EXPECT_EQ(countWithPrefix(firstColumnOf(*db, table, 0), "facade"), 30u);
    db.reset();
    EXPECT_EQ(jet::testing::differenceFromMdbReader(path, table), "");
    const std::string check = (fs::path(TESSEL_BINARY_DIR) / "bin" / "accesscheck").string();
    if (!fs::exists(check)) GTEST_SKIP() << "accesscheck is not built";
    const auto checked = jet::readers::runProcess({check, path});
    EXPECT_TRUE(checked.ok()) << checked.out << checked.err;
}

} // namespace

// Scans read the pages after a missed one in the same read. Inside a write
// transaction the pages appended after the committed file are the writer's
// alone, so its scan reads them one at a time; another connection's scan
// meanwhile sees the committed rows. Both with the smallest cache too.
namespace {

jet::TableSpec readAheadTable() {
    jet::TableSpec t;
    t.name = "Numbers";
    jet::ColumnSpec id, note;
    id.column.name = "ID";
    id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
    note.column.name = "Note";
    note.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    note.column.size = 2 * 200;
    t.columns = {id, note};
    return t;
}

// The IDs a scan of the table returns, summed, and its rows counted.
std::pair<std::int64_t, std::int64_t> readAheadScan(jet::Database& db) {
    std::int64_t sum = 0, rows = 0;
    auto cursor = db.openCursor("Numbers");
    while (cursor->next()) {
        sum += std::get<std::int64_t>(cursor->value(0).data);
        EXPECT_EQ(cursor->value(1).toText().size(), 150u);
        ++rows;
    }
    return {sum, rows};
}

// A new file holding `table`, open for writing through a cache of
// `cachePages` pages; `options` open the other connections alike.
struct ScanFile {
    std::string path;
    jet::OpenOptions options;
    std::unique_ptr<jet::Database> writer;
};

ScanFile newScanFile(const jet::testing::Scratch& scratch, const std::string& name, std::size_t cachePages,
                     const jet::TableSpec& table) {
    ScanFile f;
    f.path = scratch.path(name);
    jet::createDatabase(f.path);
    f.options.readOnly = false;
    f.options.cachePages = cachePages;
    f.writer = jet::Database::open(f.path, f.options);
    jet::createTable(*f.writer, table);
    return f;
}

TEST(JetScanReadAhead, ScansInAndBesideAWriteTransaction) {
    for (const std::size_t cachePages : {std::size_t{8}, std::size_t{256}}) {
        SCOPED_TRACE("cache of " + std::to_string(cachePages) + " pages");
        jet::testing::Scratch scratch("jet-read-ahead");
        ScanFile file = newScanFile(scratch, "scan.accdb", cachePages, readAheadTable());
        auto& writer = file.writer;
        auto insert = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t n = from; n <= to; ++n)
                writer->insertRow("Numbers", {jet::Value{n}, jet::Value{std::u16string(150, u'a')}});
        };
        writer->beginTransaction();
        insert(1, 1000);
        writer->commit();
        // The transaction's rows go to the table's last page and to pages
        // appended after the committed file, a few pages after full ones
        // the transaction leaves alone.
        writer->beginTransaction();
        insert(1001, 1200);
        const auto all = std::make_pair(std::int64_t{1200 * 1201 / 2}, std::int64_t{1200});
        const auto committed = std::make_pair(std::int64_t{1000 * 1001 / 2}, std::int64_t{1000});
        EXPECT_EQ(readAheadScan(*writer), all);
        auto reader = jet::Database::open(file.path, file.options);
        EXPECT_EQ(readAheadScan(*reader), committed);
        writer->commit();
        EXPECT_EQ(readAheadScan(*reader), all);
    }
}

// A connection opens a file for writing, but a file it only reads (a copy's
// source) keeps the default cache: the write cache's memory comes with the
// first write, and every connection to the file then shares it.
TEST(FacadeWrite, AFileOnlyReadKeepsTheSmallCacheUntilItsFirstWrite) {
    jet::testing::Scratch scratch("jet-cache-growth");
    const std::size_t small = jet::OpenOptions().cachePages;
    std::string path;
    {
        ScanFile file = newScanFile(scratch, "grow.accdb", small, readAheadTable());
        file.writer->beginTransaction();
        for (std::int64_t n = 1; n <= 5000; ++n) // about 400 pages, past the small cache
            file.writer->insertRow("Numbers", {jet::Value{n}, jet::Value{std::u16string(150, u'a')}});
        file.writer->commit();
        path = file.path;
    }
    Connection connection;
    connection.open(connectionText(path));
    jet::Database& db = connection.database();
    ASSERT_TRUE(db.writable());
    const jet::PageCache& cache = jet::DatabaseImpl::of(db).file.cache();
    const auto all = std::make_pair(std::int64_t{5000 * 5001 / 2}, std::int64_t{5000});
    EXPECT_EQ(readAheadScan(db), all);
    EXPECT_LE(cache.cachedPages(), small) << "a file only read holds the write cache";
    db.insertRow("Numbers", {jet::Value{std::int64_t{5001}}, jet::Value{std::u16string(150, u'b')}});
    connection.flush();
    readAheadScan(db);
    EXPECT_GT(cache.cachedPages(), small) << "the first write did not grow the cache";
    EXPECT_LE(cache.cachedPages(), jet::ado::kWriteCachePages);
}

// A scan reads a long value's chain with the pages it goes on to in one
// read, the way the chain goes. Here chains run down over pages given back
// by deleted rows, jumping the gaps between them and from pages appended
// at the end down to those; a transaction still open rewrites some of them.
// The writer's scan sees its own values, the other connection's the
// committed ones, each value whole and exact, with the smallest cache too.
jet::TableSpec memoTable() {
    jet::TableSpec t;
    t.name = "Notes";
    jet::ColumnSpec id, body;
    id.column.name = "ID";
    id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
    body.column.name = "Body";
    body.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Memo);
    t.columns = {id, body};
    return t;
}

// A memo of `length` units that names its row (accented letters among the
// ASCII ones).
std::u16string memoText(std::int64_t n, std::size_t length) {
    std::u16string s;
    for (std::size_t i = 0; s.size() < length; ++i)
        s.push_back(i % 13 == 0 ? static_cast<char16_t>(0xE0 + n % 16)
                                : static_cast<char16_t>(u'a' + (static_cast<std::size_t>(n) * 7 + i) % 26));
    return s;
}

std::map<std::int64_t, std::u16string> memoScan(jet::Database& db) {
    std::map<std::int64_t, std::u16string> rows;
    auto cursor = db.openCursor("Notes");
    while (cursor->next())
        rows[std::get<std::int64_t>(cursor->value(0).data)] = std::get<std::u16string>(cursor->value(1).data);
    return rows;
}

TEST(JetScanReadAhead, MemoChainsOverScatteredPagesInAndBesideAWriteTransaction) {
    for (const std::size_t cachePages : {std::size_t{8}, std::size_t{256}}) {
        SCOPED_TRACE("cache of " + std::to_string(cachePages) + " pages");
        jet::testing::Scratch scratch("jet-read-chains");
        ScanFile file = newScanFile(scratch, "chains.accdb", cachePages, memoTable());
        auto& writer = file.writer;
        std::map<std::int64_t, std::u16string> committed;
        auto insert = [&](std::int64_t n, std::size_t length, std::map<std::int64_t, std::u16string>& into) {
            into[n] = memoText(n, length);
            writer->insertRow("Notes", {jet::Value{n}, jet::Value{into[n]}});
        };
        // Three pieces each (two of them full pages), then every other row
        // deleted, and rows of seven pieces placed over the pages given back.
        writer->beginTransaction();
        for (std::int64_t n = 1; n <= 40; ++n)
            insert(n, 5000, committed);
        writer->commit();
        writer->beginTransaction();
        {
            std::vector<jet::RowLocation> even;
            auto cursor = writer->openCursor("Notes");
            while (cursor->next())
                if (std::get<std::int64_t>(cursor->value(0).data) % 2 == 0)
                    even.push_back(cursor->location());
            cursor.reset();
            for (const jet::RowLocation& at : even)
                writer->deleteRow("Notes", at);
        }
        for (std::int64_t n = 2; n <= 40; n += 2)
            committed.erase(n);
        for (std::int64_t n = 41; n <= 60; ++n)
            insert(n, 13000 + static_cast<std::size_t>(n) * 37, committed);
        writer->commit();
        auto reader = jet::Database::open(file.path, file.options);
        ASSERT_EQ(memoScan(*reader), committed);
        // An open transaction rewrites some values, longer and shorter.
        std::map<std::int64_t, std::u16string> all = committed;
        writer->beginTransaction();
        {
            std::vector<std::pair<std::int64_t, jet::RowLocation>> rewritten;
            auto cursor = writer->openCursor("Notes");
            while (cursor->next()) {
                const std::int64_t n = std::get<std::int64_t>(cursor->value(0).data);
                if (n % 3 == 0) rewritten.emplace_back(n, cursor->location());
            }
            cursor.reset();
            for (const auto& [n, at] : rewritten) {
                all[n] = memoText(n + 1000, n % 2 ? 20000 : 3000);
                writer->updateRow("Notes", at, {jet::Value{n}, jet::Value{all[n]}});
            }
        }
        EXPECT_EQ(memoScan(*writer), all);
        EXPECT_EQ(memoScan(*reader), committed);
        writer->commit();
        EXPECT_EQ(memoScan(*reader), all);
    }
}

} // namespace
