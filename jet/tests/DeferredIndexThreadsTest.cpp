// Rows of a table whose plain indexes are left for after its rows (a file
// marked unpublished) written from several connections on several threads:
// every lookup finds its row before the build (around the trees left) and
// after it (through them), and the built file is clean and reads the same to
// mdb-reader.
#include "StructureCreate.h"

#include "CheckClean.h"
#include "DeferredTables.h"
#include "ReadBack.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jet::testing;
using jet::Value;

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

} // namespace
