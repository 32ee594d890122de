// Plain indexes of a new table in a file marked unpublished, left empty while
// its rows arrive and built after them (jet::buildDeferredIndexes): every
// check of a change refuses the same row with the same message as in a file
// not marked, and a crash at any write point of the fill and the build
// leaves the trees left empty or whole. Rows from several threads and
// lookups before and after the build: DeferredIndexThreadsTest.cpp.
#include "DeferredIndexes.h"
#include "StructureCreate.h"

#include "CheckClean.h"
#include "CrashPoints.h"
#include "DeferredTables.h"
#include "ReadBack.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace jet::testing;
using jet::Value;

// Each check of a change is made as in a file not marked: the row that
// breaks it refused alone, with the same message, the others kept; a
// parent row still referred to through an index left is found so.
TEST(DeferredIndexBuild, ChecksRefuseTheSameRowsAsWithoutDeferral) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* what;
        std::function<void(jet::Database&)> change;
    };
    const Case cases[] = {
        {"a child row whose parent is missing",
         [](jet::Database& db) { db.insertRow("Child", childRow(900, 77)); }},
        {"a repeated unique key",
         [](jet::Database& db) {
             std::vector<Value> row = childRow(901, 1);
             row[2] = deferredLong(3);
             db.insertRow("Child", row);
         }},
        {"a repeated primary key", [](jet::Database& db) { db.insertRow("Child", childRow(4, 1)); }},
        {"a parent row children refer to, removed",
         [](jet::Database& db) {
             const jet::KeyLookup parent = db.findRows("Parent", {{"Code", deferredLong(2)}});
             db.deleteRow("Parent", parent.rows.at(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages[2];
        std::vector<std::vector<std::string>> kept[2];
        for (int marked = 0; marked < 2; ++marked) {
            Scratch scratch("jet-deferred-checks");
            const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
            if (marked) jet::markUnpublished(path);
            auto db = openForWriting(path);
            createDeferredTables(*db);
            for (int code = 1; code <= 2; ++code)
                db->insertRow("Parent", {deferredLong(code), deferredText("parent")});
            for (std::int64_t id = 0; id < 10; ++id)
                db->insertRow("Child", childRow(id, 2));
            EXPECT_EQ(jet::hasDeferredIndexes(path), marked == 1);
            try {
                c.change(*db);
                ADD_FAILURE() << "the change was made";
            } catch (const jet::Error& e) {
                // Past the file's own (random) name.
                const std::string text = e.what();
                messages[marked] = text.substr(text.find(": ") + 2);
            }
            db->insertRow("Child", childRow(10, 1));
            kept[marked] = rowsOf(*db, "Child");
            jet::buildDeferredIndexes(*db);
            db.reset();
            jet::dropDeferredIndexes(path);
            expectClean(path);
        }
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(kept[1], kept[0]);
        EXPECT_EQ(kept[1].size(), 11u);
    }
}

// A crash or power loss at any write point of the fill and of the build
// leaves the indexes left empty (the file is then not yet the user's) or
// whole, never part-built; a failed build keeps them recorded as left. The
// tables are made once, before the points are counted.
TEST(DeferredIndexBuild, CrashAtAnyWritePointLeavesTheTreesEmptyOrWhole) {
    REQUIRE_FIXTURES();
    constexpr std::int64_t kRows = 20;
    CrashScenario s;
    s.spillPages = 4;
    s.faults.push_back(jet::faulty::Fault::CallFails);
    const std::string path = s.path;
    const jet::deferred::FileId file = *jet::deferred::fileIdOf(path);
    std::map<std::uint32_t, jet::deferred::Table> left;
    {
        jet::faulty::FaultyFileSystem made;
        made.put(path, readFile(fixture("jackcess/V2003/testV2003.mdb")));
        jet::deferred::forget(file);
        jet::markUnpublished(path);
        createDeferredTables(*openOn(made, path, true));
        left = jet::deferred::leftIn(file);
        ASSERT_EQ(left.size(), 1u);
        s.original = made.bytesOf(path);
    }
    s.run = [&](jet::Database& db, const std::function<void()>& committed) {
        jet::deferred::forget(file); // a run before this one failed part-way
        for (const auto& [tdefPage, table] : left)
            jet::deferred::leave(file, tdefPage, table);
        db.beginTransaction();
        db.insertRow("Parent", {deferredLong(1), deferredText("parent")});
        for (std::int64_t id = 0; id < kRows; ++id)
            db.insertRow("Child", childRow((id * 7) % kRows, 1));
        db.commit();
        committed();
        try {
            jet::buildDeferredIndexes(db);
        } catch (const jet::Error&) {
            EXPECT_TRUE(jet::hasDeferredIndexes(path)) << "a failed build keeps its indexes left";
            throw;
        }
        EXPECT_FALSE(jet::hasDeferredIndexes(path));
        committed();
    };
    s.check = [&](jet::Database& db, std::size_t state) {
        jet::deferred::forget(file);
        if (state < 1) return;
        const std::uint64_t built = state >= 2 ? kRows : 0;
        EXPECT_EQ(entriesOf(db, "Child", "ByName"), built);
        EXPECT_EQ(entriesOf(db, "Child", "ParentChild"), built);
        EXPECT_EQ(entriesOf(db, "Child", "ByTag"), static_cast<std::uint64_t>(kRows));
        if (state >= 2) {
            const jet::CheckReport report = jet::checkDatabase(db);
            EXPECT_TRUE(unexpectedFindings("testV2003.mdb", report).empty()) << report.text();
        }
    };
    expectCrashSafe(s, 2);
    jet::deferred::forget(file);
}

} // namespace
