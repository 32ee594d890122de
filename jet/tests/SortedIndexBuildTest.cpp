// An index built over rows already stored: its entries gathered, sorted in
// bounded memory (SortedEntries, runs in a temporary file) and added in key
// order. Covers the order the runs come back in, the unique index the rows
// break (refused, naming the table, the index and both rows), NULL keys in
// unique indexes, and a crash at any write point of the build.
#include "StructureCommon.h"
#include "StructureCreate.h"
#include "table/SortedEntries.h"

#include "CheckClean.h"
#include "CrashPoints.h"
#include "ReadBack.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <tuple>

#include <fcntl.h>

namespace {

constexpr std::uint64_t kBuiltRows = 60;

using namespace jet::testing;
using jet::ColumnType;
using jet::Value;

Value buildText(const std::string& s) {
    return Value{std::u16string(s.begin(), s.end())};
}

// Keys from a small alphabet (so that equal keys and keys that start others
// are common), in a bound that fits all of them and in one that makes a run
// of every few entries: both give the entries back as the tree orders them,
// marks with them, and serve again after a drain.
// Where no temporary file can be made (no temporary folder), the entries
// stay in memory past the bound, in the same order.
TEST(SortedEntries, GiveBackEveryEntryInIndexOrder) {
    const char* folder = std::getenv("TMPDIR");
    const std::string kept = folder ? folder : "";
    for (const auto [bound, noFolder] : {std::pair{jet::SortedEntries::kRunBytes, false},
                                         std::pair{std::size_t{200}, false}, std::pair{std::size_t{200}, true}}) {
        SCOPED_TRACE(std::to_string(bound) + (noFolder ? ", no temporary folder" : ""));
        if (noFolder) ::setenv("TMPDIR", "/nonexistent/sorted-entries-test", 1);
        jet::SortedEntries sorter(bound);
        std::mt19937 random(7);
        for (int round = 0; round < 2; ++round) {
            using Entry = std::tuple<jet::Bytes, jet::RowLocation, bool>;
            std::vector<Entry> want;
            // Each entry's row its own, in no order.
            std::vector<std::uint32_t> places(3000);
            for (std::uint32_t n = 0; n < places.size(); ++n)
                places[n] = n;
            std::shuffle(places.begin(), places.end(), random);
            for (std::uint32_t n = 0; n < places.size(); ++n) {
                jet::Bytes key(random() % 6);
                for (auto& b : key)
                    b = static_cast<std::uint8_t>(0x41 + random() % 3);
                const jet::RowLocation row{1 + places[n] / 256, places[n] % 256};
                want.emplace_back(key, row, n % 3 == 0);
                sorter.add(key, row, n % 3 == 0);
            }
            std::sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) {
                return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
            });
            std::vector<Entry> got;
            sorter.drain([&](const jet::Bytes& key, jet::RowLocation row, bool mark) {
                got.emplace_back(key, row, mark);
            });
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i] == want[i]) << "entry " << i;
        }
        if (!folder) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", kept.c_str(), 1);
    }
}

// The runs' file holds the rows' values: a program started while an index
// is built (a scheduled run, say) gets no descriptor of it, which would keep
// the values, and the disk space, for as long as that program lives.
TEST(SortedEntries, TheRunsFileIsNotPassedToProgramsStarted) {
    jet::SortedEntries sorter(200);
    for (std::uint32_t n = 0; n < 100; ++n)
        sorter.add(jet::Bytes(8, static_cast<std::uint8_t>(n)), jet::RowLocation{1, n}, false);
    int runs = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.find("index-build-") != std::string::npos)
            runs = std::stoi(entry.path().filename().string());
    }
    if (runs < 0) GTEST_SKIP() << "no temporary file was made";
    EXPECT_NE(::fcntl(runs, F_GETFD) & FD_CLOEXEC, 0);
}

// A table whose Town column holds `towns` (row by row); the unique index
// over Town, made after the rows, either refuses them (naming the table,
// the index, the row that repeats a key and the row that holds it) or lists
// every row it should.
TEST(SortedIndexBuild, UniqueIndexOverStoredRows) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* what;
        std::vector<const char*> towns; // nullptr: NULL
        bool ignoreNulls;
        int repeated; // the row (from 0) that repeats another's key; -1: none
        int holder;
        std::size_t entries;
    };
    const Case cases[] = {
        {"a repeated value", {"b", "a", "c", "a", "d"}, false, 3, 1, 0},
        {"repeated NULLs", {"b", nullptr, "a", nullptr, "c"}, false, -1, -1, 5},
        {"repeated NULLs left out", {"b", nullptr, "a", nullptr, "c"}, true, -1, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch("jet-sorted-build");
        const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
        {
            auto db = openForWriting(path);
            jet::TableSpec t;
            t.name = "Towns";
            t.columns = {specColumn("N", ColumnType::Long), specColumn("Town", ColumnType::Text, 2 * 30)};
            jet::createTable(*db, t);
            for (std::size_t i = 0; i < c.towns.size(); ++i)
                db->insertRow("Towns", {Value{static_cast<std::int64_t>(i)},
                                        c.towns[i] ? buildText(c.towns[i]) : Value{}});
            std::vector<jet::RowLocation> rows;
            auto scan = db->openCursor("Towns");
            while (scan->next())
                rows.push_back(scan->location());
            ASSERT_EQ(rows.size(), c.towns.size());
            const jet::IndexSpec unique{"OneTown", {{"Town", true}}, false, true, c.ignoreNulls, false};
            if (c.repeated >= 0) {
                const auto name = [&](int i) {
                    return std::to_string(rows[i].page) + ":" + std::to_string(rows[i].row);
                };
                try {
                    jet::createIndex(*db, "Towns", unique);
                    ADD_FAILURE() << "the index was made";
                } catch (const jet::Error& e) {
                    const std::string text = e.what();
                    EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument);
                    EXPECT_NE(text.find("the rows of table 'Towns' do not fit index 'OneTown' (row " +
                                        name(c.repeated) + ")"),
                              std::string::npos)
                        << text;
                    EXPECT_NE(text.find("duplicate the key of unique index 'OneTown' (row " + name(c.holder) +
                                        " holds it already)"),
                              std::string::npos)
                        << text;
                }
                EXPECT_TRUE(db->tableDef("Towns").indexes.empty());
            } else {
                jet::createIndex(*db, "Towns", unique);
                auto walk = db->openIndex("Towns", "OneTown");
                std::size_t entries = 0;
                while (walk->next())
                    ++entries;
                EXPECT_EQ(entries, c.entries);
            }
        }
        expectClean(path);
        if (c.repeated < 0) {
            EXPECT_EQ(differenceFromMdbReader(path, "Towns"), "");
        }
    }
}

// A crash or power loss at any write point while an index is built over
// stored rows (in a transaction that writes pages ahead of its commit)
// leaves the table without the index or with every entry of it.
TEST(SortedIndexBuild, CrashAtAnyWritePointLeavesNoIndexOrAWholeOne) {
    REQUIRE_FIXTURES();
    CrashScenario s;
    s.original = readFile(fixture("jackcess/V2003/testV2003.mdb"));
    s.spillPages = 4;
    s.run = [](jet::Database& db, const std::function<void()>& committed) {
        jet::TableSpec t;
        t.name = "Built";
        t.columns = {specColumn("N", ColumnType::Long), specColumn("Name", ColumnType::Text, 2 * 120)};
        jet::createTable(db, t);
        committed();
        db.beginTransaction();
        for (std::uint64_t i = 0; i < kBuiltRows; ++i) {
            // Keys long enough for several leaves, in no order.
            std::string name = std::to_string((i * 7919) % kBuiltRows) + " ";
            name.resize(100, 'x');
            db.insertRow("Built", {Value{static_cast<std::int64_t>(i)}, buildText(name)});
        }
        db.commit();
        committed();
        jet::createIndex(db, "Built", jet::IndexSpec{"ByName", {{"Name", true}}, false, true, false, false});
        committed();
    };
    jet::fixStoredDateNow(45000.25); // the same bytes in every run
    s.check = [](jet::Database& db, std::size_t state) {
        if (state >= 2) {
            EXPECT_EQ(db.rowCount("Built"), kBuiltRows);
            EXPECT_EQ(db.tableDef("Built").indexes.size(), state >= 3 ? 1u : 0u);
        }
        if (state >= 3) {
            auto walk = db.openIndex("Built", "ByName");
            std::uint64_t entries = 0;
            while (walk->next())
                ++entries;
            EXPECT_EQ(entries, kBuiltRows);
        }
        const jet::CheckReport report = jet::checkDatabase(db);
        EXPECT_TRUE(unexpectedFindings("testV2003.mdb", report).empty()) << report.text();
    };
    expectCrashSafe(s, 3);
    jet::fixStoredDateNow(std::nullopt);
}

} // namespace
