// Tests of write transactions larger than their memory bound: the pager
// writes changed pages into the file ahead of the commit ("spills"). Checked
// on the pager against a model of the file (the transaction's view, the
// committed view other connections read, the file after commit and after
// rollback, savepoints), at every write point of spilling transactions
// (the process dies, the power fails, the call fails, the disk is full), and
// through the engine: a large insert crashed at every write point, exact
// bytes after rollbacks, and a second connection reading on another thread
// while the writer spills.
// Relies on: the pager, the file seam, FaultyFileSystem, CrashPoints, the
// engine's public interface, GoogleTest.
#include "CheckClean.h"
#include "CrashPoints.h"
#include "FaultyFileSystem.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "storage/Pager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace jet::faulty;

constexpr std::size_t kSpillPageSize = 1024;
const std::string kSpillPath = "/db/spill.mdb";
const std::string kJournal = jet::Pager::journalPathOf(kSpillPath);

Bytes spillPageOf(int version, std::uint32_t page) {
    Bytes b(kSpillPageSize);
    for (std::size_t i = 0; i < kSpillPageSize; ++i)
        b[i] = static_cast<std::uint8_t>(version * 29 + page * 11 + i * 3);
    return b;
}

Bytes spillStartFile(std::uint32_t pages) {
    Bytes b;
    for (std::uint32_t p = 0; p < pages; ++p) {
        Bytes page = spillPageOf(0, p);
        b.insert(b.end(), page.begin(), page.end());
    }
    b.push_back(0x5A); // a partial page at the end, which an appended page overwrites
    b.push_back(0xA5);
    return b;
}

Bytes readAll(jet::Pager& pager, std::size_t n, bool committed) {
    Bytes b(n);
    if (committed)
        pager.readCommitted(0, b.data(), n);
    else
        pager.read(0, b.data(), n);
    return b;
}

// The pager's file as a model: what the transaction sees, what was committed.
struct Model {
    Bytes committed, view, atSavepoint;
    bool savepoint = false;
    std::uint32_t pages() const { return static_cast<std::uint32_t>(view.size() / kSpillPageSize); }
    void write(std::uint32_t page, const Bytes& bytes) {
        view.resize(std::max(view.size(), (page + 1) * kSpillPageSize));
        std::copy(bytes.begin(), bytes.end(), view.begin() + page * kSpillPageSize);
    }
};

// Random transactions of page changes, appends, savepoints and rollbacks to
// them under bounds of 1 to 4 pages: after every step the transaction reads
// its own view, other connections the committed one, and after the commit
// or rollback the file is exactly the model's.
TEST(PagerSpill, RandomTransactionsMatchAModel) {
    FaultyFileSystem fs;
    Model m;
    m.committed = spillStartFile(12);
    fs.put(kSpillPath, m.committed);
    auto pager = jet::Pager::open(fs, kSpillPath, true);
    std::mt19937 rng(20261215);
    int version = 0, spilledTransactions = 0, savepointRollbacksAfterSpill = 0;
    for (int t = 0; t < 120; ++t) {
        SCOPED_TRACE("transaction " + std::to_string(t));
        pager->setSpillPages(1 + rng() % 4);
        pager->begin(kSpillPageSize);
        m.view = m.committed;
        m.savepoint = false;
        bool spilled = false;
        const int steps = 1 + static_cast<int>(rng() % 24);
        for (int s = 0; s < steps; ++s) {
            const unsigned op = rng() % 10;
            if (op < 6) { // change a page (now and then one appended)
                const std::uint32_t page = static_cast<std::uint32_t>(rng() % (m.pages() + 1));
                const Bytes bytes = spillPageOf(++version, page);
                pager->writePage(page, bytes.data());
                m.write(page, bytes);
            } else if (op < 8) {
                pager->savepoint();
                m.atSavepoint = m.view;
                m.savepoint = true;
            } else {
                pager->rollbackToSavepoint();
                if (m.savepoint) {
                    m.view = m.atSavepoint;
                    if (spilled) ++savepointRollbacksAfterSpill;
                }
            }
            spilled = spilled || fs.bytesOf(kSpillPath) != m.committed;
            ASSERT_EQ(pager->pageCount(), m.pages());
            ASSERT_EQ(readAll(*pager, m.view.size(), false), m.view) << "step " << s;
            ASSERT_EQ(readAll(*pager, m.committed.size(), true), m.committed) << "step " << s;
        }
        if (spilled) ++spilledTransactions;
        if (rng() % 3 == 0) {
            pager->rollback();
        } else {
            pager->commit();
            m.committed = m.view;
        }
        ASSERT_EQ(fs.bytesOf(kSpillPath), m.committed);
        ASSERT_FALSE(fs.exists(kJournal));
    }
    // The run proves something only if it spilled, also before savepoint rollbacks.
    EXPECT_GT(spilledTransactions, 40);
    EXPECT_GT(savepointRollbacksAfterSpill, 10);
}

// A pager closed with a spilled transaction open puts the file back.
TEST(PagerSpill, AnOpenSpilledTransactionIsUndoneWhenThePagerCloses) {
    FaultyFileSystem fs;
    const Bytes before = spillStartFile(6);
    fs.put(kSpillPath, before);
    {
        auto pager = jet::Pager::open(fs, kSpillPath, true);
        pager->setSpillPages(1);
        pager->begin(kSpillPageSize);
        for (std::uint32_t p : {1u, 2u, 3u, 6u, 7u})
            pager->writePage(p, spillPageOf(1, p).data());
        ASSERT_NE(fs.bytesOf(kSpillPath), before) << "pages were spilled";
    }
    EXPECT_EQ(fs.bytesOf(kSpillPath), before);
    EXPECT_FALSE(fs.exists(kJournal));
}

// The scenario of the write-point test: (page, -1 to append, -2 savepoint,
// -3 rollback to it) per step, under a bound of one page, so nearly every
// change spills.
const std::vector<std::vector<int>> kSteps = {
    {1, 3, 5, -1, 1, 2},               // spills, a page changed again after its spill
    {-2, 4, -1, -1, 4, -3, 0, 6},      // appended and changed pages taken back after spills
    {2, -2, 2, 3, -1, -3, 3, -1, 7},   // a spilled page changed after the savepoint
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}, // many pages
};

std::size_t runSteps(FaultyFileSystem& fs, std::vector<Bytes>* states) {
    std::unique_ptr<jet::Pager> pager;
    std::size_t t = 0;
    try {
        pager = jet::Pager::open(fs, kSpillPath, true);
        pager->setSpillPages(1);
        if (states) states->push_back(fs.bytesOf(kSpillPath));
        for (; t < kSteps.size(); ++t) {
            pager->begin(kSpillPageSize);
            for (int step : kSteps[t]) {
                if (step == -2) {
                    pager->savepoint();
                } else if (step == -3) {
                    pager->rollbackToSavepoint();
                } else {
                    const std::uint32_t page =
                        step == -1 ? pager->pageCount() : static_cast<std::uint32_t>(step);
                    pager->writePage(page, spillPageOf(static_cast<int>(t) + 1, page).data());
                }
            }
            pager->commit();
            if (states) states->push_back(fs.bytesOf(kSpillPath));
        }
    } catch (const jet::Error& e) {
        if (!fs.failed() && std::string(e.what()).find("No space left") == std::string::npos) throw;
        if (pager && pager->inTransaction()) pager->rollback();
    }
    return t;
}

TEST(PagerSpill, EveryWritePointOfSpillingTransactionsLeavesTheFileBeforeOrAfter) {
    FaultyFileSystem clean;
    clean.put(kSpillPath, spillStartFile(8));
    std::vector<Bytes> states;
    ASSERT_EQ(runSteps(clean, &states), kSteps.size());
    const auto points = clean.points();
    // Pages reached the file while a journal was still to be written: spills.
    std::size_t fileWritesBeforeJournalWrites = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].what == "write" && points[i].path == kSpillPath)
            for (std::size_t j = i + 1; j < points.size() && points[j].what != "remove"; ++j)
                if (points[j].what == "write" && points[j].path == kJournal) {
                    ++fileWritesBeforeJournalWrites;
                    break;
                }
    ASSERT_GT(fileWritesBeforeJournalWrites, 10u);

    for (Fault fault :
         {Fault::ProcessCrash, Fault::PowerLoss, Fault::PowerLossAfterWriteBack, Fault::CallFails}) {
        for (std::size_t n = 1; n <= points.size(); ++n) {
            SCOPED_TRACE(std::string(fault == Fault::ProcessCrash ? "crash"
                                     : fault == Fault::PowerLoss  ? "power loss"
                                     : fault == Fault::PowerLossAfterWriteBack
                                         ? "power loss after a write-back"
                                         : "failed call") +
                         " at point " + std::to_string(n) + " (" + points[n - 1].what + " " +
                         points[n - 1].path + ")");
            FaultyFileSystem fs;
            fs.put(kSpillPath, spillStartFile(8));
            fs.arm(static_cast<long>(n), fault);
            const std::size_t stopped = runSteps(fs, nullptr);
            ASSERT_TRUE(fs.failed());
            const int before = static_cast<int>(stopped), after = before + 1;
            if (fault == Fault::CallFails) { // the program went on and undid what it could
                const int now = stateOf(fs.bytesOf(kSpillPath), states);
                EXPECT_TRUE(now == before || now == after) << "state " << now;
            }
            fs.reboot();
            auto reopened = jet::Pager::open(fs, kSpillPath, n % 2 == 0);
            const int state = stateOf(fs.bytesOf(kSpillPath), states);
            EXPECT_TRUE(state == before || state == after) << "state " << state;
            EXPECT_FALSE(fs.exists(kJournal));
        }
    }
}

TEST(PagerSpill, AFullDiskDuringSpillsLeavesTheFileAsBeforeAndThePagerUsable) {
    // Every limit from none to enough for the whole scenario, in steps that
    // land in the journal's header, its records and the file's growth.
    FaultyFileSystem sizing;
    sizing.put(kSpillPath, spillStartFile(8));
    std::vector<Bytes> states;
    ASSERT_EQ(runSteps(sizing, &states), kSteps.size());
    int refused = 0;
    for (std::uint64_t space = 0; space < 24 * kSpillPageSize; space += 333) {
        SCOPED_TRACE("space " + std::to_string(space));
        FaultyFileSystem fs;
        fs.put(kSpillPath, spillStartFile(8));
        fs.limitSpace(space);
        const std::size_t stopped = runSteps(fs, nullptr);
        if (stopped < kSteps.size()) ++refused;
        EXPECT_EQ(fs.bytesOf(kSpillPath), states[stopped]);
        EXPECT_FALSE(fs.exists(kJournal));
        // With room again the pager works on.
        fs.limitSpace(~std::uint64_t{0});
        auto pager = jet::Pager::open(fs, kSpillPath, true);
        pager->setSpillPages(1);
        pager->begin(kSpillPageSize);
        for (std::uint32_t p : {1u, 2u, 3u})
            pager->writePage(p, spillPageOf(50, p).data());
        pager->commit();
        const Bytes now = fs.bytesOf(kSpillPath);
        EXPECT_EQ(Bytes(now.begin() + 3 * kSpillPageSize, now.begin() + 4 * kSpillPageSize),
                  spillPageOf(50, 3));
    }
    EXPECT_GT(refused, 20);
}

// ---- through the engine ---------------------------------------------------------

jet::ColumnSpec column(const std::string& name, jet::ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

// A new database with table "T": a Long key, a Text under a unique index, a Memo.
Bytes newDatabaseWithTable(jet::testing::Scratch& scratch) {
    const std::string path = scratch.path("spill.mdb");
    jet::createDatabase(path);
    {
        auto db = jet::testing::openForWriting(path);
        jet::TableSpec t;
        t.name = "T";
        t.columns = {column("ID", jet::ColumnType::Long), column("Name", jet::ColumnType::Text, 2 * 60),
                     column("Notes", jet::ColumnType::Memo)};
        t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                     jet::IndexSpec{"Name", {{"Name", true}}, false, true, false, false}};
        jet::createTable(*db, t);
    }
    return jet::testing::readFile(path);
}

std::vector<jet::Value> rowOf(int id) {
    const std::string name = "row " + std::to_string(id * 7919 % 1000003);
    std::u16string notes;
    if (id % 5 == 0) // long values on pages of their own now and then
        for (int i = 0; i < 120; ++i)
            notes += u"memo text " + std::u16string(1, static_cast<char16_t>(u'a' + (id + i) % 26));
    return {jet::Value{static_cast<std::int64_t>(id)}, jet::Value{std::u16string(name.begin(), name.end())},
            notes.empty() ? jet::Value{} : jet::Value{notes}};
}

std::u16string wideTextOf(const jet::Value& v) {
    return std::get<std::u16string>(v.data);
}

// Names of the rows of "T", by key.
std::map<std::int64_t, std::u16string> rowsById(jet::Database& db) {
    std::map<std::int64_t, std::u16string> rows;
    auto cursor = db.openCursor("T");
    while (cursor->next())
        rows[std::get<std::int64_t>(cursor->value(0).data)] = wideTextOf(cursor->value(1));
    return rows;
}

TEST(SpillingTransaction, EveryWritePointOfALargeInsertLeavesTheFileBeforeOrAfter) {
#ifdef __SANITIZE_THREAD__
    // It starts no threads, and runs the engine some thousand times: under
    // ThreadSanitizer it would only cost minutes (the pager's own crash
    // tests above still run there).
    GTEST_SKIP() << "no threads to check";
#endif
    jet::testing::Scratch scratch("jet-spill");
    jet::testing::CrashScenario s;
    s.original = newDatabaseWithTable(scratch);
    s.spillPages = 2;
    s.minPoints = 60;
    s.faults = {Fault::ProcessCrash, Fault::PowerLossAfterWriteBack, Fault::CallFails};
    s.run = [](jet::Database& db, const std::function<void()>& committed) {
        db.beginTransaction();
        for (int i = 1; i <= 30; ++i)
            db.insertRow("T", rowOf(i));
        // A refused row after spills: its savepoint takes back its pages.
        auto dup = rowOf(70);
        dup[1] = rowOf(3)[1];
        EXPECT_THROW(db.insertRow("T", dup), jet::Error);
        db.commit();
        committed();
        db.beginTransaction();
        for (int i = 31; i <= 40; ++i)
            db.insertRow("T", rowOf(i));
        db.commit();
        committed();
    };
    s.check = [](jet::Database& db, std::size_t state) {
        const auto rows = rowsById(db);
        const std::size_t expected = state == 0 ? 0 : state == 1 ? 30 : 40;
        ASSERT_EQ(rows.size(), expected);
        EXPECT_EQ(db.rowCount("T"), expected);
        for (const auto& [id, name] : rows)
            EXPECT_EQ(name, wideTextOf(rowOf(static_cast<int>(id))[1]));
    };
    jet::testing::expectCrashSafe(s, 2);
}

TEST(SpillingTransaction, RollbacksAfterSpillsRestoreTheExactBytes) {
    jet::testing::Scratch scratch("jet-spill");
    const Bytes original = newDatabaseWithTable(scratch);
    const auto fileAfter = [&](const std::string& name, std::size_t spillPages,
                               const std::function<void(jet::Database&)>& work) {
        const std::string path = scratch.path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(original.data()),
                   static_cast<std::streamsize>(original.size()));
        {
            jet::OpenOptions o;
            o.readOnly = false;
            o.spillPages = spillPages;
            auto db = jet::Database::open(path, o);
            work(*db);
        }
        EXPECT_FALSE(std::filesystem::exists(jet::Pager::journalPathOf(path)));
        return jet::testing::readFile(path);
    };
    const auto insert = [](jet::Database& db, int from, int to) {
        for (int i = from; i <= to; ++i)
            db.insertRow("T", rowOf(i));
    };
    // A whole transaction rolled back: the file as it was, to the byte.
    EXPECT_EQ(fileAfter("rolled-back.mdb", 1,
                        [&](jet::Database& db) {
                            db.beginTransaction();
                            insert(db, 1, 80);
                            db.rollback();
                        }),
              original);
    // Refused rows between others (a duplicate key found after the row's
    // own pages, a memo's included, were written and spilled): the same
    // bytes as without them, and as with no spilling at all.
    const Bytes expected = fileAfter("unbounded.mdb", 100000, [&](jet::Database& db) {
        db.beginTransaction();
        insert(db, 1, 80);
        db.commit();
    });
    for (std::size_t bound : {1, 3, 16}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        EXPECT_EQ(fileAfter("refused-" + std::to_string(bound) + ".mdb", bound,
                            [&](jet::Database& db) {
                                db.beginTransaction();
                                insert(db, 1, 40);
                                auto dup = rowOf(95); // a memo, and the name of row 20
                                dup[1] = rowOf(20)[1];
                                EXPECT_THROW(db.insertRow("T", dup), jet::Error);
                                insert(db, 41, 80);
                                EXPECT_THROW(db.insertRow("T", rowOf(7)), jet::Error);
                                db.commit();
                            }),
                  expected);
    }
}

// Another connection in the process reads while the writer's transaction
// spills, on its own thread: it sees exactly the committed rows throughout.
TEST(SpillingTransaction, AnotherConnectionSeesOnlyCommittedRows) {
    jet::testing::Scratch scratch("jet-spill");
    const std::string path = scratch.path("shared.mdb");
    {
        const Bytes original = newDatabaseWithTable(scratch);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(original.data()),
                   static_cast<std::streamsize>(original.size()));
    }
    jet::OpenOptions w;
    w.readOnly = false;
    w.spillPages = 2;
    w.cachePages = 8; // the reader reads most pages again, through the pager
    auto writer = jet::Database::open(path, w);
    writer->beginTransaction();
    constexpr int kCommitted = 200; // more pages than the cache holds
    for (int i = 1; i <= kCommitted; ++i)
        writer->insertRow("T", rowOf(i));
    writer->commit();
    auto reader = jet::Database::open(path); // joins the writer's cache

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::vector<std::string> wrong;
    std::thread readerThread([&] {
        while (writing.load() || reads.load() < 3) {
            std::map<std::int64_t, std::u16string> rows;
            std::uint64_t counted = 0;
            try {
                rows = rowsById(*reader);
                counted = reader->rowCount("T");
            } catch (const jet::Error& e) {
                wrong.push_back(e.what());
                return;
            }
            if (rows.size() != kCommitted || counted != kCommitted)
                wrong.push_back("saw " + std::to_string(rows.size()) + " rows");
            for (const auto& [id, name] : rows)
                if (id < 1 || id > kCommitted || name != wideTextOf(rowOf(static_cast<int>(id))[1]))
                    wrong.push_back("saw row " + std::to_string(id));
            ++reads;
        }
    });
    writer->beginTransaction();
    for (int i = kCommitted + 1; i <= kCommitted + 150; ++i)
        writer->insertRow("T", rowOf(i));
    writing = false;
    readerThread.join();
    writer->commit();
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(rowsById(*reader).size(), kCommitted + 150u);
    writer.reset();
    reader.reset();
    jet::testing::expectClean(path);
}

} // namespace
