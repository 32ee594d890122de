// The row writers a connection keeps: the row count and autonumber counter
// they hold back until the commit (or until something else may read the
// table definition), and the writers themselves kept from one transaction
// to the next while no other connection commits. Each test is a case where
// a stale or lost counter, or a stale writer, would show in the file:
// refused rows inside a transaction, other connections committing between
// this one's, a rollback, an index added between two loads, a parked group
// committed by another connection; and the bytes of a load against the
// writer that stores its counters with every row.
// Relies on: jet/Database.h, DatabaseImpl.h, StructureCreate.h,
// NewDatabase.h, TableWriter, the consistency check, GoogleTest.
#include "CheckClean.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "table/TableWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jet::testing;

jet::ColumnSpec columnSpec(const std::string& name, jet::ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

// Parent: ID (autonumber, primary key), Name (unique), Note (Memo).
// Child: ID (autonumber, primary key), ParentID, enforced against Parent.ID.
std::string newDatabase(Scratch& scratch, const std::string& name = "kept.accdb") {
    const std::string path = scratch.path(name);
    jet::createDatabase(path);
    auto db = openForWriting(path);
    jet::TableSpec parent;
    parent.name = "Parent";
    jet::ColumnSpec id = columnSpec("ID", jet::ColumnType::Long);
    id.column.autoNumber = true;
    parent.columns = {id, columnSpec("Name", jet::ColumnType::Text, 2 * 50),
                      columnSpec("Note", jet::ColumnType::Memo)};
    parent.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                      jet::IndexSpec{"Name", {{"Name", true}}, false, true, false, false}};
    jet::createTable(*db, parent);
    jet::TableSpec child;
    child.name = "Child";
    child.columns = {id, columnSpec("ParentID", jet::ColumnType::Long)};
    child.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true}};
    jet::RelationshipSpec key;
    key.table = "Child";
    key.referencedTable = "Parent";
    key.columns = {{"ParentID", "ID"}};
    child.keys = {key};
    jet::createTable(*db, child);
    return path;
}

std::vector<jet::Value> parentRow(const std::string& name, bool note = false) {
    return {jet::Value{}, jet::Value{jet::fromUtf8(name)},
            note ? jet::Value{jet::fromUtf8(std::string(600, 'n') + name)} : jet::Value{}};
}

std::vector<jet::Value> childRow(std::int64_t parent) {
    return {jet::Value{}, jet::Value{parent}};
}

std::int64_t idOf(jet::Database& db, jet::RowLocation at) {
    return std::get<std::int64_t>(db.readRow("Parent", at)[0].data);
}

void expectCounters(const std::string& path, const std::string& table, std::uint32_t rows,
                    std::uint32_t autoNumber) {
    auto db = jet::Database::open(path);
    EXPECT_EQ(db->tableDef(table).storedRowCount, rows) << table;
    EXPECT_EQ(db->tableDef(table).nextAutoNumber, autoNumber) << table;
    EXPECT_EQ(db->rowCount(table), rows) << table;
}

// Inside one transaction: rows refused by a unique index (before the writer
// counts them) and by the relationship (after it has) leave the counters as
// the accepted rows make them; another connection sees the counters only
// once committed.
TEST(KeptRowWriters, CountersHeldBackMatchTheAcceptedRows) {
    Scratch scratch("jet-kept");
    const std::string path = newDatabase(scratch);
    {
        auto db = openForWriting(path);
        auto other = jet::Database::open(path);
        db->beginTransaction();
        for (int i = 0; i < 5; ++i)
            db->insertRow("Parent", parentRow("p" + std::to_string(i), i % 2 == 0));
        EXPECT_THROW(db->insertRow("Parent", parentRow("p1")), jet::Error) << "duplicate name";
        EXPECT_THROW(db->insertRow("Child", childRow(999)), jet::Error) << "no such parent";
        db->insertRow("Child", childRow(2));
        EXPECT_EQ(other->tableDef("Parent").storedRowCount, 0u) << "nothing committed yet";
        db->commit();
        EXPECT_EQ(other->tableDef("Parent").storedRowCount, 5u);
        EXPECT_EQ(other->tableDef("Child").storedRowCount, 1u);
    }
    expectCounters(path, "Parent", 5, 5);
    expectCounters(path, "Child", 1, 1); // the refused child's number is taken back
    expectClean(path);
}

// Two connections take turns writing one table, singly and in explicit
// transactions: each one's writer follows the other's commits.
TEST(KeptRowWriters, FollowTheCommitsOfOtherConnections) {
    Scratch scratch("jet-kept");
    const std::string path = newDatabase(scratch);
    {
        auto a = openForWriting(path);
        auto b = openForWriting(path);
        std::vector<std::int64_t> ids;
        int n = 0;
        const auto insert = [&](jet::Database& db) {
            const std::string name = "r" + std::to_string(n);
            ids.push_back(idOf(db, db.insertRow("Parent", parentRow(name, ++n % 3 == 0))));
        };
        insert(*a);
        insert(*a);
        insert(*b);
        insert(*b);
        insert(*a);
        b->beginTransaction();
        insert(*b);
        insert(*b);
        b->commit();
        insert(*a);
        a->beginTransaction();
        insert(*a);
        a->commit();
        insert(*b);
        EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
    expectCounters(path, "Parent", 10, 10);
    expectClean(path);
}

// A rollback forgets what the writers counted; an index added inside a
// transaction, after rows the writer has counted, keeps those counts and is
// kept by the rows that follow.
TEST(KeptRowWriters, RollbackAndStructureChangeStartAfresh) {
    Scratch scratch("jet-kept");
    const std::string path = newDatabase(scratch);
    {
        auto db = openForWriting(path);
        for (int i = 0; i < 3; ++i)
            db->insertRow("Parent", parentRow("a" + std::to_string(i)));
        db->beginTransaction();
        for (int i = 0; i < 40; ++i)
            db->insertRow("Parent", parentRow("rolled" + std::to_string(i), true));
        db->rollback();
        const jet::RowLocation at = db->insertRow("Parent", parentRow("after"));
        EXPECT_EQ(idOf(*db, at), 4);
        db->beginTransaction();
        for (int i = 0; i < 3; ++i) {
            db->insertRow("Parent", {jet::Value{}, jet::Value{jet::fromUtf8("b" + std::to_string(i))},
                                     jet::Value{jet::fromUtf8("short note " + std::to_string(i))}});
            // In the same transaction, after a row the writer has counted.
            if (i == 0)
                jet::createIndex(*db, "Parent",
                                 jet::IndexSpec{"ByNote", {{"Note", true}}, false, false, false, false});
        }
        db->commit();
        db->insertRow("Parent", parentRow("last"));
    }
    expectCounters(path, "Parent", 8, 8);
    expectClean(path); // every row has its entry in the new index
}

// A group parked between two changes is committed by another connection
// that wants to write: the counters its rows made are in that commit.
TEST(KeptRowWriters, ParkedGroupCommittedByAnotherConnectionKeepsItsCounts) {
    Scratch scratch("jet-kept");
    const std::string path = newDatabase(scratch);
    {
        auto a = openForWriting(path);
        auto b = openForWriting(path);
        a->setGroupCommit(100, std::chrono::hours(1));
        for (int i = 0; i < 3; ++i)
            a->insertRow("Parent", parentRow("g" + std::to_string(i)));
        b->insertRow("Parent", parentRow("other")); // commits a's group first
        a->insertRow("Parent", parentRow("g3"));
        a->flush();
    }
    expectCounters(path, "Parent", 5, 5);
    expectClean(path);
}

// The file a load through the connection leaves is byte for byte the one
// a writer storing its counters with every row leaves.
TEST(KeptRowWriters, SameBytesAsStoringTheCountersWithEveryRow) {
    Scratch scratch("jet-kept");
    const std::string held = newDatabase(scratch);
    const std::string stored = scratch.path("stored.accdb");
    fs::copy_file(held, stored);
    const auto load = [](const std::function<void(std::vector<jet::Value>)>& insert) {
        for (int i = 0; i < 400; ++i) {
            insert(parentRow("row" + std::to_string(i * 7919 % 1000), i % 10 == 0));
            if (i == 200) {
                EXPECT_THROW(insert(parentRow("row0")), jet::Error);
            }
        }
    };
    {
        auto db = openForWriting(held);
        db->beginTransaction();
        load([&](std::vector<jet::Value> v) { db->insertRow("Parent", std::move(v)); });
        db->commit();
    }
    {
        auto db = openForWriting(stored);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        const jet::TableDef& def = db->tableDef("Parent");
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        load([&](std::vector<jet::Value> v) { writer.insert(std::move(v)); });
        tx.commit();
    }
    EXPECT_TRUE(readFile(held) == readFile(stored));
    expectCounters(held, "Parent", 400, 400);
    expectClean(held);
}

} // namespace
