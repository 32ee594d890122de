// The table row writer on copies of real Access files: rows inserted,
// updated (in place and moved to another page) and deleted in an index-less
// table, read back by this engine, mdbtools and mdb-reader; the stored row
// count and the autonumber counter; the row rules refused with nothing
// written; a table with an index it was not told of refused. The samples are copied into a
// temporary folder (or into an in-memory file system for the crash test);
// the originals are never opened for writing.
// Relies on: jet/Database.h and DatabaseImpl.h, TableWriter, ReaderProcess,
// GoogleTest.
#include "table/TableWriter.h"
#include "CheckClean.h"
#include "CrashPoints.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "ReadBack.h"
#include "ReaderProcess.h"
#include "WriteScratch.h"
#include "storage/DataPage.h"
#include "storage/Pager.h"
#include "table/RoomScan.h"
#include "table/RowImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using jet::readers::runProcess;

using namespace jet::testing;

struct Located {
    jet::RowLocation at;
    std::vector<std::string> text;
};

jet::Value text(const std::u16string& s) {
    return jet::Value{s};
}
jet::Value number(std::int64_t n) {
    return jet::Value{n};
}

// Table1 of this sample: nine Text columns of 50 characters, no index.
constexpr const char* kSample = "jackcess/V2003/overflowTestV2003.mdb";
constexpr const char* kTable = "Table1";

std::vector<jet::Value> rowNumbered(int n, std::size_t textLength = 5) {
    std::vector<jet::Value> row = {
        text(std::u16string(textLength, u'a') + static_cast<char16_t>(u'0' + n % 10)), text(u"b")};
    for (int k = 2; k < 9; ++k) {
        const std::string digits = std::to_string(n * k);
        row.push_back(text(std::u16string(digits.begin(), digits.end())));
    }
    return row;
}

// Many rows in: the table grows by new pages; some are deleted and some
// updated, shorter and longer, and a few so long they leave their page (an
// overflow pointer stays in their slot). Every reader then sees exactly the
// rows expected, and the stored row count is the live count.
// Where the writer looks for room, past the number of pages it remembers:
// what it remembers stays bounded and consistent (a page named is one last
// seen with room enough, the least such), and the look for room that lowers
// each page it names to no room ends.
TEST(TableWriter, RoomRememberedIsBoundedAndConsistent) {
    constexpr std::size_t kBound = jet::RoomScan::kRememberedPages;
    std::mt19937 random(11);
    jet::RoomScan scan;
    std::map<std::uint32_t, std::size_t> lastSeen; // every page's room as last seen
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t page = static_cast<std::uint32_t>(random() % (3 * kBound));
        const std::size_t room = random() % 4000;
        scan.saw(page, room);
        lastSeen[page] = room;
        ASSERT_LE(scan.remembered(), kBound);
        if (step % 1000 == 999) {
            const std::size_t need = random() % 4000;
            if (const auto named = scan.fit(need)) {
                EXPECT_GE(lastSeen[*named], need);
            }
        }
    }
    EXPECT_EQ(scan.remembered(), kBound);
    // The pages forgotten are those with the least room: the most any
    // forgotten page had is at most the least any remembered one has.
    std::vector<std::size_t> rooms;
    for (const auto& [page, room] : lastSeen)
        rooms.push_back(room);
    std::sort(rooms.begin(), rooms.end());
    const std::size_t need = rooms[rooms.size() - kBound / 2];
    std::size_t looks = 0;
    std::optional<std::size_t> previous;
    while (const auto named = scan.fit(need)) {
        ASSERT_LE(++looks, kBound) << "the look for room does not end";
        EXPECT_GE(lastSeen[*named], need);
        if (previous) {
            EXPECT_GE(lastSeen[*named], *previous); // least room first
        }
        previous = lastSeen[*named];
        scan.saw(*named, 0);
        lastSeen[*named] = 0;
    }
    // About half the bound have that much room; remembering the pages with
    // the most room keeps them.
    EXPECT_GE(looks, kBound / 4);
}

TEST(TableWriter, InsertUpdateDeleteReadBackEverywhere) {
    REQUIRE_FIXTURES();
    if (!haveMdbTools()) GTEST_SKIP() << "mdbtools is not installed";
    Scratch scratch("jet-tablewriter");
    const std::string path = scratch.copy(kSample);
    std::vector<std::vector<std::string>> expected;
    {
        auto db = jet::Database::open(path);
        expected = rowsOf(*db, kTable);
    }
    const std::size_t existing = expected.size();
    int moved = 0;
    {
        auto db = openForWriting(path);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        const jet::TableDef& def = db->tableDef(kTable);
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        const std::uint32_t countBefore = writer.storedRowCount();
        std::vector<std::pair<jet::RowLocation, std::vector<jet::Value>>> rows;
        for (int i = 0; i < 200; ++i)
            rows.emplace_back(writer.insert(rowNumbered(i)), rowNumbered(i));
        for (int i = 0; i < 200; i += 3)
            writer.remove(rows[static_cast<std::size_t>(i)].first);
        for (int i = 1; i < 200; i += 3) {
            // Shorter, longer, and (every 10th) long enough to leave a full page.
            auto values = rowNumbered(i + 1000, i % 2 ? 1 : 30);
            if (i % 10 == 1)
                for (auto& v : values)
                    v = text(std::u16string(50, static_cast<char16_t>(u'k' + i % 7)));
            const jet::RowLocation at = rows[static_cast<std::size_t>(i)].first;
            writer.update(at, values);
            rows[static_cast<std::size_t>(i)].second = values;
            // A row updated again after it moved stays where its slot points.
            if (i % 10 == 1) {
                values[3] = text(u"again");
                writer.update(at, values);
                rows[static_cast<std::size_t>(i)].second = values;
                ++moved;
            }
        }
        for (int i = 0; i < 200; ++i)
            if (i % 3 != 0) expected.push_back(textOf(rows[static_cast<std::size_t>(i)].second));
        EXPECT_EQ(writer.storedRowCount(), countBefore + 200 - 67);
        tx.commit();
    }
    ASSERT_GT(moved, 0);
    std::sort(expected.begin(), expected.end());
    auto db = jet::Database::open(path);
    EXPECT_EQ(rowsOf(*db, kTable), expected);
    EXPECT_EQ(db->rowCount(kTable), expected.size());
    EXPECT_EQ(db->tableDef(kTable).storedRowCount, expected.size());
    const auto exported = mdbExport(path, kTable);
    EXPECT_EQ(exported.size(), expected.size()) << exported.front();
    EXPECT_EQ(existing + 133, expected.size());
    db.reset();
    EXPECT_EQ(differenceFromMdbReader(path, kTable), "");
    jet::testing::expectClean(path);
}

// The autonumber counter of a real auto-increment column: NULL takes the
// next number, an explicit number is stored as given and the counter moves
// past it (never back), and the counter is stored in the file.
TEST(TableWriter, AutoNumberCounterMovesPastExplicitValues) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-tablewriter");
    // A table of the system's with an auto-increment Long (Id) and no index:
    // GUID, Id, Name Text, NameMap OLE, Type Long.
    const std::string path = scratch.copy("jackcess/V2003/testUnicodeCompV2003.mdb");
    const std::string table = "MSysNameMap";
    std::uint32_t start = 0;
    std::vector<std::vector<std::string>> expected;
    {
        auto db = openForWriting(path);
        expected = rowsOf(*db, table);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        const jet::TableDef& def = db->tableDef(table);
        ASSERT_TRUE(def.columns[1].autoNumber);
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        start = writer.autoNumberCounter();
        const std::int64_t s = start;
        const std::pair<jet::Value, std::int64_t> inserts[] = {
            {jet::Value{}, s + 1},    // the next number
            {number(s + 50), s + 50}, // explicit, past the counter
            {jet::Value{}, s + 51},   // after it
            {number(s + 10), s + 10}, // explicit, below: the counter stays
        };
        for (const auto& [id, stored] : inserts) {
            std::vector<jet::Value> values = {jet::Value{}, id, text(u"new"), jet::Value{}, number(0)};
            writer.insert(values);
            values[1] = number(stored);
            expected.push_back(textOf(values));
        }
        EXPECT_EQ(writer.autoNumberCounter(), start + 51);
        tx.commit();
    }
    std::sort(expected.begin(), expected.end());
    auto db = jet::Database::open(path);
    EXPECT_EQ(db->tableDef(table).nextAutoNumber, start + 51);
    EXPECT_EQ(rowsOf(*db, table), expected);
    db.reset();
    EXPECT_EQ(differenceFromMdbReader(path, table), "");
    jet::testing::expectClean(path);
}

void setProperty(jet::Column& column, const std::string& name, bool value) {
    for (jet::Property& p : column.properties)
        if (p.name == name) {
            p.value = jet::Value{value};
            return;
        }
    column.properties.push_back(jet::Property{name, 1, 0, {}, jet::Value{value}});
}

// Each row rule refused naming table and column, by insert and by update,
// with the file left byte for byte as it was. An insert that keeps a row as
// stored (a copy of a row another file holds so) passes the column rules,
// which the definition still names, but never a value's length or type.
TEST(TableWriter, RowRulesRefusedNamingTableAndColumn) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-tablewriter");
    const std::string path = scratch.copy(kSample);
    const auto before = readFile(path);
    {
        auto db = openForWriting(path);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        jet::TableDef def = db->tableDef(kTable);
        // Column data1 Required, data3 without Allow Zero Length.
        setProperty(def.columns[0], "Required", true);
        setProperty(def.columns[1], "AllowZeroLength", false);
        struct Case {
            std::size_t column;
            jet::Value value;
            bool columnRule; // Required or Allow Zero Length
            const char* why;
        } cases[] = {
            {0, jet::Value{}, true, "Required"},
            {1, text(u""), true, "Allow Zero Length"},
            {0, text(std::u16string(51, u'x')), false, "text longer than the column"},
            {3, number(12), false, "a number for a Text column"},
            {4, jet::Value{true}, false, "a Yes/No for a Text column"},
        };
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        const jet::RowLocation at = writer.insert(rowNumbered(1));
        tx.rollback();
        jet::WriteTransaction tx2(file);
        jet::TableWriter again(file, def);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            auto values = rowNumbered(2);
            values[c.column] = c.value;
            for (bool update : {false, true}) {
                try {
                    if (update)
                        again.update(at, values);
                    else
                        again.insert(values);
                    ADD_FAILURE() << "accepted";
                } catch (const jet::Error& e) {
                    EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument) << e.what();
                    const std::string what = e.what();
                    EXPECT_NE(what.find("'" + def.columns[c.column].name + "'"), std::string::npos) << what;
                    EXPECT_NE(what.find("'Table1'"), std::string::npos) << what;
                }
            }
        }
        EXPECT_EQ(again.storedRowCount(), def.storedRowCount);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            auto values = rowNumbered(3);
            values[c.column] = c.value;
            EXPECT_EQ(def.brokenRule(values).has_value(), c.columnRule);
            if (c.columnRule)
                EXPECT_NO_THROW(again.insert(values, jet::ColumnRules::AsStored));
            else
                EXPECT_THROW(again.insert(values, jet::ColumnRules::AsStored), jet::Error);
        }
        tx2.rollback();
    }
    EXPECT_EQ(readFile(path), before);
}

// Writing is refused outright, with nothing written, for a table whose
// definition holds an index the writer was not told of (it could not keep
// it) and for a row location that is not a live row of the table.
TEST(TableWriter, UnknownIndexesAndBadLocationsRefused) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-tablewriter");
    const std::string path = scratch.copy("jackcess/V2003/bigIndexTestV2003.mdb");
    const auto before = readFile(path);
    {
        auto db = openForWriting(path);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        jet::WriteTransaction tx(file);
        jet::TableDef def = db->tableDef("Table1");
        ASSERT_FALSE(def.indexes.empty());
        def.indexes.clear();
        try {
            jet::TableWriter writer(file, def);
            ADD_FAILURE() << "accepted";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("an index this engine does not know"), std::string::npos)
                << e.what();
        }
        tx.commit();
    }
    EXPECT_EQ(readFile(path), before);

    const std::string other = scratch.copy(kSample);
    auto db = openForWriting(other);
    jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
    const jet::TableDef& def = db->tableDef(kTable);
    jet::WriteTransaction tx(file);
    jet::TableWriter writer(file, def);
    const jet::RowLocation at = writer.insert(rowNumbered(3));
    writer.remove(at);
    for (const jet::RowLocation bad : {at, jet::RowLocation{1, 0}, jet::RowLocation{at.page, 250},
                                       jet::RowLocation{file.pageCount() + 5, 0}}) {
        SCOPED_TRACE(std::to_string(bad.page) + ":" + std::to_string(bad.row));
        EXPECT_THROW(writer.remove(bad), jet::Error);
        EXPECT_THROW(writer.update(bad, rowNumbered(4)), jet::Error);
    }
}

// Crash test: inserts, an update and a delete in three transactions on an
// in-memory copy, failed once per write point of the file and its journal
// (the process dies, or the power fails). Reopening gives the file as before
// or as after the interrupted transaction, never anything between.
TEST(TableWriter, CrashInAnInsertLeavesBeforeOrAfter) {
    REQUIRE_FIXTURES();
    CrashScenario s;
    s.original = readFile(fixture(kSample));
    s.minPoints = 20;
    s.run = [](jet::Database& database, const std::function<void()>& committed) {
        jet::DatabaseImpl& db = jet::DatabaseImpl::of(database);
        const jet::TableDef def = db.reader(db.table(kTable).tdefPage, kTable).def();
        std::vector<jet::RowLocation> rows;
        for (int t = 0; t < 3; ++t) {
            jet::WriteTransaction tx(db.file);
            jet::TableWriter writer(db.file, def);
            for (int i = 0; i < 12; ++i)
                rows.push_back(writer.insert(rowNumbered(t * 100 + i, 40)));
            if (t == 1) writer.update(rows[2], rowNumbered(7, 49));
            if (t == 2) writer.remove(rows[5]);
            tx.commit();
            committed();
        }
    };
    s.inspectStates = [](const std::vector<jet::faulty::Bytes>& states) {
        for (std::size_t i = 1; i < states.size(); ++i)
            ASSERT_NE(states[i], states[i - 1]);
    };
    // The file reads as a whole: the table's rows and its catalog.
    s.check = [](jet::Database& database, std::size_t) {
        jet::DatabaseImpl& db = jet::DatabaseImpl::of(database);
        EXPECT_NO_THROW(db.reader(db.table(kTable).tdefPage, kTable).countRows());
    };
    expectCrashSafe(s, 3);
}

} // namespace

namespace {

// An automatic GUID column (MSysNameMap's GUID column, called automatic on a
// copy of the definition): a NULL there gets a new version 4 GUID per row.
TEST(TableWriter, AutomaticGuidIsNewPerRow) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-tablewriter");
    const std::string path = scratch.copy("jackcess/V2003/testUnicodeCompV2003.mdb");
    const std::string table = "MSysNameMap";
    std::vector<std::vector<std::string>> before;
    {
        auto db = openForWriting(path);
        before = rowsOf(*db, table);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        jet::TableDef def = db->tableDef(table);
        ASSERT_EQ(def.columns[0].type(), jet::ColumnType::GUID);
        def.columns[0].autoGuid = true;
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        for (int i = 0; i < 2; ++i)
            writer.insert({jet::Value{}, jet::Value{}, text(u"guid"), jet::Value{}, number(0)});
        tx.commit();
    }
    auto db = jet::Database::open(path);
    std::vector<std::string> guids;
    for (const auto& row : rowsOf(*db, table))
        if (row[2] == "guid") guids.push_back(row[0]);
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_NE(guids[0], guids[1]);
    for (const std::string& g : guids) {
        ASSERT_EQ(g.size(), 38u) << g;
        EXPECT_EQ(g[15], '4') << g << ": version 4";
    }
}

// Decimal columns of files Access wrote: the row Access stored is encoded
// again byte for byte, and rows written here (the precision's largest
// magnitudes, signs, zero) read back the same through every reader; a value
// beyond the precision, or with decimals the scale cannot keep, is refused.
TEST(TableWriter, DecimalAsAccessStoresIt) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"mdb-reader/data/V2000/numeric.mdb", "mdb-reader/data/V2010/numeric.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-tablewriter");
        const std::string path = scratch.copy(sample);
        const std::string table = "test"; // a Memo, then six Decimal(18, 0)
        const auto decimal = [](bool negative, std::uint64_t magnitude, std::uint8_t scale = 0) {
            jet::Decimal d;
            d.negative = negative;
            d.low = magnitude;
            d.scale = scale;
            return jet::Value{d};
        };
        {
            auto db = openForWriting(path);
            jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
            const jet::TableDef& def = db->tableDef(table);
            auto cursor = db->openCursor(table);
            ASSERT_TRUE(cursor->next());
            std::vector<jet::Value> stored;
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                stored.push_back(cursor->value(i));
            const jet::RowRef row = jet::findRow(file, jet::RowPointer(cursor->location()));
            const std::vector<std::uint8_t> ours = jet::encodeRow(def, stored);
            int compared = 0;
            for (const jet::Column& c : def.columns) {
                if (c.type() != jet::ColumnType::Decimal) continue;
                const std::size_t at = 2 + static_cast<std::size_t>(c.fixedOffset);
                EXPECT_TRUE(std::equal(ours.begin() + static_cast<long>(at),
                                       ours.begin() + static_cast<long>(at + 17), row.bytes.data() + at))
                    << c.name;
                ++compared;
            }
            EXPECT_EQ(compared, 6);
            cursor.reset();

            const std::uint64_t largest = 999999999999999999ull; // 18 digits
            db->insertRow(table, {text(u"written"), decimal(false, largest), decimal(true, largest),
                                  decimal(true, 0), number(-42), decimal(false, 70, 1), jet::Value{}});
            const struct {
                jet::Value value;
                const char* why;
            } refused[] = {
                {decimal(false, largest + 1), "19 digits"},
                {decimal(false, 15, 1), "a decimal the scale cannot keep"},
                {number(std::numeric_limits<std::int64_t>::min()), "19 digits, negative"},
                {jet::Value{2.5}, "not a decimal"},
            };
            for (const auto& r : refused) {
                std::vector<jet::Value> row6(7);
                row6[1] = r.value;
                EXPECT_THROW(db->insertRow(table, row6), jet::Error) << r.why;
            }
            EXPECT_EQ(db->rowCount(table), 2u);
        }
        expectClean(path);
        if (haveMdbTools()) {
            const auto rows = mdbExport(path, table);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1], "\"written\",999999999999999999,-999999999999999999,0,-42,7,") << rows[0];
        }
        EXPECT_EQ(differenceFromMdbReader(path, table), "");
    }
}

} // namespace
