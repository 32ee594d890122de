// Plain indexes of a new table in a file marked unpublished, left empty while
// its rows arrive and built after them (jet::buildDeferredIndexes): every
// index finds every row after the build (and the file reads the same to
// mdb-reader), lookups and relationship checks before it go around the
// trees left, every check of an insert refuses the same row with the same
// message as in a file not marked, and a crash at any write point of the
// fill and the build leaves the trees left empty or whole.
#include "DeferredIndexes.h"
#include "StructureCreate.h"

#include "CheckClean.h"
#include "CrashPoints.h"
#include "ReadBack.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jet::testing;
using jet::ColumnType;
using jet::Value;

Value deferredText(const std::string& s) {
    return Value{std::u16string(s.begin(), s.end())};
}

Value deferredLong(std::int64_t n) {
    return Value{n};
}

// Parent (Code, its primary key) and Child (ID, its primary key; Code, a
// reference to Parent's; Tag, a unique index; Name, a plain index): the
// child's Name and reference indexes are the ones left. `made` is called
// after each table's change.
void createDeferredTables(
    jet::Database& db, const std::function<void()>& made = [] {}) {
    jet::TableSpec parent;
    parent.name = "Parent";
    parent.columns = {specColumn("Code", ColumnType::Long), specColumn("Label", ColumnType::Text, 2 * 20)};
    parent.indexes = {jet::IndexSpec{"PrimaryKey", {{"Code", true}}, true, true, false, true}};
    jet::createTable(db, parent);
    made();
    jet::TableSpec child;
    child.name = "Child";
    child.columns = {specColumn("ID", ColumnType::Long), specColumn("Code", ColumnType::Long),
                     specColumn("Tag", ColumnType::Long), specColumn("Name", ColumnType::Text, 2 * 60)};
    child.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                     jet::IndexSpec{"ByTag", {{"Tag", true}}, false, true, true, false},
                     jet::IndexSpec{"ByName", {{"Name", true}}, false, false, false, false}};
    jet::RelationshipSpec rel;
    rel.name = "ParentChild";
    rel.table = "Child";
    rel.referencedTable = "Parent";
    rel.columns = {{"Code", "Code"}};
    child.keys = {rel};
    jet::createTable(db, child);
    made();
}

// A name in no order of the rows, long enough that the index has many leaves.
std::string deferredName(std::int64_t id) {
    std::string name = std::to_string((id * 7919) % 1009) + "-" + std::to_string(id) + " ";
    name.resize(50, 'n');
    return name;
}

std::vector<Value> childRow(std::int64_t id, std::int64_t code) {
    return {deferredLong(id), deferredLong(code), deferredLong(id), deferredText(deferredName(id))};
}

std::uint64_t entriesOf(jet::Database& db, const std::string& table, const std::string& index) {
    auto walk = db.openIndex(table, index);
    std::uint64_t n = 0;
    while (walk->next())
        ++n;
    return n;
}

// Rows from several connections on several threads (each committing in
// groups), into a table made by another: its indexes are left, every
// lookup finds its row before the build (by a scan) and after it (by the
// index), and the built file is clean and reads the same to mdb-reader.
TEST(DeferredIndexBuild, EveryIndexFindsEveryRowAfterTheBuild) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-deferred-build");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    jet::markUnpublished(path);
    constexpr int kThreads = 3;
    constexpr std::int64_t kRows = 400; // per thread
    auto db = openForWriting(path);
    createDeferredTables(*db);
    for (int code = 1; code <= 5; ++code)
        db->insertRow("Parent", {deferredLong(code), deferredText("parent")});
    db->flush();
    std::vector<std::string> failures(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                try {
                    auto own = openForWriting(path);
                    own->setGroupCommit(50, std::chrono::hours(1));
                    for (std::int64_t i = 0; i < kRows; ++i) {
                        const std::int64_t id = t * kRows + i;
                        own->insertRow("Child", childRow(id, 1 + id % 5));
                    }
                    own->flush();
                } catch (const std::exception& e) {
                    failures[t] = e.what();
                }
            });
        for (auto& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        ASSERT_EQ(failures[t], "") << "thread " << t;
    const std::int64_t rows = kThreads * kRows;

    // The catalogue lists the indexes left; nothing reads their trees.
    EXPECT_TRUE(jet::hasDeferredIndexes(path));
    std::vector<std::string> listed;
    for (const jet::Index& ix : db->tableDef("Child").indexes)
        listed.push_back(ix.name);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "ByName"), listed.end());
    EXPECT_THROW(db->openIndex("Child", "ByName"), jet::Error);
    const jet::KeyLookup early = db->findRows("Child", {{"Name", deferredText(deferredName(17))}});
    EXPECT_EQ(early.rows.size(), 1u);
    EXPECT_NE(early.index, "ByName");
    EXPECT_EQ(entriesOf(*db, "Child", "ByTag"), static_cast<std::uint64_t>(rows)) << "a unique index is kept";

    jet::buildDeferredIndexes(*db);
    EXPECT_FALSE(jet::hasDeferredIndexes(path));
    for (const char* index : {"ByName", "ParentChild", "PrimaryKey", "ByTag"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(entriesOf(*db, "Child", index), static_cast<std::uint64_t>(rows));
    }
    for (std::int64_t id = 0; id < rows; ++id) {
        const jet::KeyLookup found = db->findRows("Child", {{"Name", deferredText(deferredName(id))}});
        ASSERT_EQ(found.index, "ByName");
        ASSERT_EQ(found.rows.size(), 1u) << id;
        ASSERT_EQ(db->readRow("Child", found.rows[0])[0].toText(), std::to_string(id));
    }
    // Rows after the build go into the built trees.
    db->insertRow("Child", childRow(rows, 1));
    EXPECT_EQ(entriesOf(*db, "Child", "ByName"), static_cast<std::uint64_t>(rows + 1));
    db.reset();
    jet::dropDeferredIndexes(path);
    expectClean(path);
    EXPECT_EQ(differenceFromMdbReader(path, "Child"), "");
}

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
    const jet::deferred::FileId file = *jet::deferred::fileOf(path);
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
