// Plain indexes of a new table in a file marked unpublished, left empty while
// its rows arrive and built after them (jet::buildDeferredIndexes): every
// check of a change refuses the same row with the same message as in a file
// not marked, and a crash at any write point of the fill and the build
// leaves the trees left empty or whole. Rows from several threads and
// lookups before and after the build: DeferredIndexThreadsTest.cpp.
#include "DeferredIndexes.h"
#include "StructureAlter.h"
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

// An index left and then dropped gives its pages back; an index made on
// the table afterwards (its own, or a new relationship's) may take the same
// root page. That new one is built from the rows and kept row by row from
// then on: a row that repeats a unique key is refused, and every row is in
// it before any build.
TEST(DeferredIndexBuild, AnIndexMadeOnTheRootOfADroppedLeftOneIsKept) {
    REQUIRE_FIXTURES();
    for (const bool relationship : {false, true}) {
        SCOPED_TRACE(relationship ? "a relationship's index" : "a unique index");
        Scratch scratch("jet-deferred-reused-root");
        const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
        jet::markUnpublished(path);
        auto db = openForWriting(path);
        createDeferredTables(*db);
        jet::TableSpec names;
        names.name = "Names";
        names.columns = {specColumn("Name", jet::ColumnType::Text, 2 * 60)};
        names.indexes = {jet::IndexSpec{"PrimaryKey", {{"Name", true}}, true, true, false, true}};
        jet::createTable(*db, names);
        db->insertRow("Parent", {deferredLong(1), deferredText("parent")});
        for (std::int64_t id = 0; id < 12; ++id)
            db->insertRow("Names", {deferredText(deferredName(id))});
        for (std::int64_t id = 0; id < 10; ++id)
            db->insertRow("Child", childRow(id, 1));
        std::uint32_t dropped = 0;
        for (const jet::Index& ix : db->tableDef("Child").indexes)
            if (ix.name == "ByName") dropped = ix.rootPage;
        jet::dropIndex(*db, "Child", "ByName");
        const std::string made = relationship ? "NameRef" : "NameOnce";
        if (relationship) {
            jet::RelationshipSpec rel;
            rel.name = made;
            rel.table = "Child";
            rel.referencedTable = "Names";
            rel.columns = {{"Name", "Name"}};
            jet::createRelationship(*db, rel);
        } else {
            jet::createIndex(*db, "Child", jet::IndexSpec{made, {{"Name", true}}, false, true, false, false});
        }
        std::uint32_t root = 0;
        for (const jet::Index& ix : db->tableDef("Child").indexes)
            if (ix.name == made) root = ix.rootPage;
        if (root != dropped) GTEST_SKIP() << "the new index took another root page";
        if (!relationship) {
            std::vector<Value> again = childRow(11, 1);
            again[3] = deferredText(deferredName(3));
            EXPECT_THROW(db->insertRow("Child", again), jet::Error) << "a repeated unique key";
        }
        db->insertRow("Child", childRow(10, 1));
        EXPECT_EQ(entriesOf(*db, "Child", made), 11u) << "a row written after the index was made";
        jet::buildDeferredIndexes(*db);
        EXPECT_EQ(entriesOf(*db, "Child", made), 11u);
        db.reset();
        jet::dropDeferredIndexes(path);
        expectClean(path);
    }
}

// A table left with indexes to build, dropped: a table made afterwards may
// take its definition page and its trees' pages. Its unique keys are then
// kept row by row like any table's, whatever the one before it left.
TEST(DeferredIndexBuild, ATableMadeWhereADroppedOneWasKeepsItsUniqueKeys) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-deferred-reused-table");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    jet::markUnpublished(path);
    auto db = openForWriting(path);
    createDeferredTables(*db);
    db->insertRow("Parent", {deferredLong(1), deferredText("parent")});
    for (std::int64_t id = 0; id < 10; ++id)
        db->insertRow("Child", childRow(id, 1));
    std::vector<std::uint32_t> droppedRoots;
    for (const jet::Index& ix : db->tableDef("Child").indexes)
        droppedRoots.push_back(ix.rootPage);
    const std::uint32_t droppedTdef = db->tableDef("Child").tdefPage;
    jet::dropTable(*db, "Child");
    jet::TableSpec other;
    other.name = "Other";
    other.columns = {specColumn("A", jet::ColumnType::Long), specColumn("B", jet::ColumnType::Long),
                     specColumn("C", jet::ColumnType::Long), specColumn("D", jet::ColumnType::Long)};
    for (const char* column : {"A", "B", "C", "D"})
        other.indexes.push_back(
            jet::IndexSpec{std::string("Once") + column, {{column, true}}, false, true, false, false});
    jet::createTable(*db, other);
    bool reused = false;
    for (const jet::Index& ix : db->tableDef("Other").indexes)
        reused = reused || std::count(droppedRoots.begin(), droppedRoots.end(), ix.rootPage) != 0;
    if (db->tableDef("Other").tdefPage != droppedTdef || !reused)
        GTEST_SKIP() << "the new table took other pages";
    for (std::int64_t n = 0; n < 5; ++n)
        db->insertRow("Other", {deferredLong(n), deferredLong(n), deferredLong(n), deferredLong(n)});
    for (const char* column : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(column);
        std::vector<Value> again(4);
        for (std::size_t i = 0; i < 4; ++i)
            again[i] = deferredLong(100 + static_cast<std::int64_t>(i));
        again[static_cast<std::size_t>(column[0] - 'A')] = deferredLong(2);
        EXPECT_THROW(db->insertRow("Other", again), jet::Error) << "a repeated unique key";
        EXPECT_EQ(entriesOf(*db, "Other", std::string("Once") + column), 5u);
    }
    jet::buildDeferredIndexes(*db);
    db.reset();
    jet::dropDeferredIndexes(path);
    expectClean(path);
}

// A table renamed after its rows arrived is still the table whose indexes
// were left: the build fills them under its new name.
TEST(DeferredIndexBuild, ATableRenamedAfterItsRowsHasItsIndexesBuilt) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-deferred-renamed");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    jet::markUnpublished(path);
    auto db = openForWriting(path);
    createDeferredTables(*db);
    db->insertRow("Parent", {deferredLong(1), deferredText("parent")});
    for (std::int64_t id = 0; id < 10; ++id)
        db->insertRow("Child", childRow(id, 1));
    jet::renameTable(*db, "Child", "Kid");
    jet::buildDeferredIndexes(*db);
    EXPECT_FALSE(jet::hasDeferredIndexes(path));
    EXPECT_EQ(entriesOf(*db, "Kid", "ByName"), 10u);
    EXPECT_EQ(entriesOf(*db, "Kid", "ParentChild"), 10u);
    db.reset();
    jet::dropDeferredIndexes(path);
    expectClean(path);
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
