// Structure changes to existing tables on copies of real Access files:
// dropping and renaming tables, dropping indexes and relationships, adding
// and dropping columns of tables with rows. After each the file passes the
// consistency check, the other readers (mdbtools, mdb-reader) show the
// intended tables and rows, and the pages a change gave back are taken by a
// later insert; a refused change leaves the file's bytes as they were; a
// crash at any write point of a drop or an added column leaves the file as
// before or as after it.
// Relies on: jet/StructureAlter.h, the write helpers of the engine's tests,
// the fault-injecting file system, GoogleTest.
#include "StructureAlter.h"

#include "CheckClean.h"
#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "ReadBack.h"
#include "WriteScratch.h"
#include "storage/Pager.h"
#include "storage/UsageMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace jet::testing;
using jet::Bytes;
using jet::ErrorKind;

constexpr const char* kRelations = "jackcess/V2003/indexTestV2003.mdb";
constexpr const char* kRelationsAce = "jackcess/V2010/indexTestV2010.accdb";
constexpr const char* kTypes = "jackcess/V2003/testV2003.mdb";
constexpr const char* kLongText = "mdb-reader/data/V2016/longtext.accdb";
constexpr const char* kDeletedColumns = "mdb-reader/data/V2016/withdeletedcol.accdb";

std::set<std::uint32_t> freePages(jet::Database& db) {
    jet::PageFile& file = jet::DatabaseImpl::of(db).file;
    const auto map = jet::UsageMap::read(
        file, jet::RowPointer(jet::RowLocation{jet::layout::kGlobalMapPage, jet::layout::kGlobalMapRow}));
    std::set<std::uint32_t> out;
    for (std::uint32_t p : map.pages())
        if (p < file.pageCount()) out.insert(p);
    return out;
}

// The pages a table holds: its definition, data pages and index roots.
std::set<std::uint32_t> tablePages(jet::Database& db, const std::string& table) {
    jet::DatabaseImpl& d = jet::DatabaseImpl::of(db);
    const jet::TableDef& def = db.tableDef(table);
    std::set<std::uint32_t> out(def.definitionPages.begin(), def.definitionPages.end());
    for (std::uint32_t p : d.reader(def.tdefPage, def.name).dataPages())
        out.insert(p);
    for (const jet::Index& ix : def.indexes)
        out.insert(ix.rootPage);
    return out;
}

// Every row as text, column by column name, sorted.
std::vector<std::map<std::string, std::string>> rowsByName(jet::Database& db, const std::string& table) {
    std::vector<std::map<std::string, std::string>> out;
    auto cursor = db.openCursor(table);
    const jet::TableDef& def = cursor->definition();
    while (cursor->next()) {
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            row[def.columns[i].name] = cursor->value(i).isNull() ? "<null>" : cursor->value(i).toText();
        out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> indexNames(jet::Database& db, const std::string& table) {
    std::vector<std::string> out;
    for (const jet::Index& ix : db.tableDef(table).indexes)
        out.push_back(ix.name);
    std::sort(out.begin(), out.end());
    return out;
}

// The relationships between user tables (Access keeps some between its own
// system tables too).
std::vector<std::string> relationshipNames(jet::Database& db) {
    std::vector<std::string> out;
    for (const jet::Relationship& r : db.relationships())
        if (r.table.rfind("MSys", 0) != 0) out.push_back(r.name + ":" + r.table + "->" + r.referencedTable);
    std::sort(out.begin(), out.end());
    return out;
}

// What the other readers say about a table of a written file.
void expectReadersAgree(const std::string& path, const std::vector<std::string>& tables) {
    for (const std::string& t : tables)
        EXPECT_EQ(differenceFromMdbReader(path, t), "") << t;
}

std::vector<std::string> mdbTables(const std::string& path) {
    auto r = jet::readers::runProcess({"mdb-tables", "-1", path});
    auto lines = jet::readers::splitLines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The indexes and primary keys mdbtools reads from a file (its list of
// relationships leaves some out of the untouched samples, so it is not
// compared).
std::vector<std::string> mdbIndexes(const std::string& path) {
    auto r = jet::readers::runProcess({"mdb-schema", "--indexes", "--no-relations", path, "postgres"});
    std::vector<std::string> out;
    for (const std::string& line : jet::readers::splitLines(r.out))
        if (line.find("CREATE INDEX") != std::string::npos || line.find("PRIMARY KEY") != std::string::npos)
            out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> without(std::vector<std::string> lines, const std::vector<std::string>& gone) {
    std::erase_if(lines, [&](const std::string& l) {
        return std::any_of(gone.begin(), gone.end(),
                           [&](const std::string& g) { return l.find(g) != std::string::npos; });
    });
    return lines;
}

void expectThrowsKind(const std::function<void()>& fn, ErrorKind kind, const std::string& why) {
    try {
        fn();
        ADD_FAILURE() << why << ": not refused";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), kind) << why << ": " << e.what();
    }
}

// ---- dropping tables -------------------------------------------------------------

struct DropCase {
    const char* file;
    const char* table;
    std::vector<std::string> relationshipsAfter;                  // name:from->to
    std::map<std::string, std::vector<std::string>> indexesAfter; // of other tables
    const char* why;
};

// A dropped table leaves no row in the catalog, no relationship and no
// foreign-key index on the tables it was related to; its pages are free; the
// other tables keep their rows and their other indexes.
TEST(StructureAlter, DropTableRemovesItsRowsRelationshipsAndPages) {
    REQUIRE_FIXTURES();
    const std::vector<DropCase> cases = {
        {kRelations,
         "Table2",
         {"Table3Table1:Table1->Table3"},
         {{"Table1", {"PrimaryKey", "Table3Table1", "id"}}, {"Table3", {".rC", "PrimaryKey", "id"}}},
         "the referenced side of a relationship"},
        {kRelationsAce,
         "Table3",
         {"Table2Table1:Table1->Table2"},
         {{"Table1", {"PrimaryKey", "Table2Table1", "id"}}, {"Table2", {".rC", "PrimaryKey", "id"}}},
         "ACE: the referenced side of a cascade-update relationship"},
        {kRelations,
         "Table1",
         {},
         {{"Table2", {"PrimaryKey", "id"}}, {"Table3", {"PrimaryKey", "id"}}},
         "the referencing side of two relationships"},
        {kTypes, "Table2", {}, {{"Table1", {"B", "PrimaryKey"}}}, "89 columns on several definition pages"},
        {kLongText, "Table1", {}, {}, "a table with long values"},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch scratch("jet-alter");
        const std::string path = scratch.copy(c.file);
        std::set<std::uint32_t> owned;
        std::map<std::string, std::vector<std::map<std::string, std::string>>> othersBefore;
        {
            auto db = openForWriting(path);
            owned = tablePages(*db, c.table);
            for (const std::string& t : db->userTableNames())
                if (t != c.table) othersBefore[t] = rowsByName(*db, t);
            jet::dropTable(*db, c.table);
            EXPECT_EQ(db->findTable(c.table), nullptr);
            EXPECT_EQ(relationshipNames(*db), c.relationshipsAfter);
            for (const auto& [t, names] : c.indexesAfter)
                EXPECT_EQ(indexNames(*db, t), names) << t;
            for (const auto& [t, rows] : othersBefore)
                EXPECT_EQ(rowsByName(*db, t), rows) << t;
            const std::set<std::uint32_t> free = freePages(*db);
            for (std::uint32_t p : owned)
                EXPECT_TRUE(free.count(p)) << "page " << p << " of the dropped table is not free";
        }
        expectClean(path);
        if (haveMdbTools()) {
            const auto listed = mdbTables(path);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), c.table), 0);
        }
        std::vector<std::string> others;
        for (const auto& [t, rows] : othersBefore)
            others.push_back(t);
        expectReadersAgree(path, others);
    }
}

// The pages a drop gave back are the ones a later insert takes.
TEST(StructureAlter, DroppedPagesAreReusedByALaterInsert) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-alter");
    const std::string path = scratch.copy(kTypes);
    auto db = openForWriting(path);
    const std::set<std::uint32_t> owned = tablePages(*db, "Table1");
    const std::set<std::uint32_t> freeBefore = freePages(*db);
    const std::uint32_t pagesBefore = db->pageCount();
    jet::dropTable(*db, "Table1");
    // Rows of Table4 (a GUID key and a text) until they have taken every
    // page that was free before and one more: that one is the dropped
    // table's. The file grows only once none of them is left.
    const jet::TableDef& table4 = db->tableDef("Table4");
    const std::size_t keyAt = static_cast<std::size_t>(table4.column("data")->position);
    const std::size_t nameAt = static_cast<std::size_t>(table4.column("Name")->position);
    std::set<std::uint32_t> used;
    db->beginTransaction();
    for (int n = 0; used.size() <= freeBefore.size() + 1 && n < 10000; ++n) {
        std::vector<jet::Value> row(db->tableDef("Table4").columns.size());
        jet::Guid key;
        key.bytes[0] = static_cast<std::uint8_t>(n);
        key.bytes[1] = static_cast<std::uint8_t>(n >> 8);
        row[keyAt] = jet::Value{key};
        row[nameAt] = jet::Value{jet::fromUtf8(std::string(50, 'r'))};
        used.insert(db->insertRow("Table4", row).page);
    }
    db->commit();
    std::vector<std::uint32_t> reused;
    for (std::uint32_t p : used)
        if (owned.count(p)) reused.push_back(p);
    EXPECT_FALSE(reused.empty()) << "rows went to " << ::testing::PrintToString(used);
    if (db->pageCount() > pagesBefore) {
        for (std::uint32_t p : freePages(*db))
            EXPECT_FALSE(owned.count(p)) << "the file grew while page " << p << " was free";
    }
    db.reset();
    expectClean(path);
}

// ---- renaming ---------------------------------------------------------------------

TEST(StructureAlter, RenameKeepsRowsPropertiesAndRelationships) {
    REQUIRE_FIXTURES();
    for (const char* file : {kRelations, kRelationsAce}) {
        SCOPED_TRACE(file);
        Scratch scratch("jet-alter");
        const std::string path = scratch.copy(file);
        {
            auto db = openForWriting(path);
            const auto rows = rowsByName(*db, "Table2");
            const auto properties = [&](const std::string& table) {
                std::vector<std::string> out;
                for (const jet::Column& c : db->tableDef(table).columns)
                    for (const jet::Property& p : c.properties)
                        out.push_back(c.name + "." + p.name + "=" + p.value.toText());
                return out;
            };
            const auto before = properties("Table2");
            ASSERT_FALSE(before.empty());
            jet::renameTable(*db, "Table2", "Parent Rows");
            EXPECT_EQ(db->findTable("Table2"), nullptr);
            ASSERT_NE(db->findTable("Parent Rows"), nullptr);
            EXPECT_EQ(rowsByName(*db, "Parent Rows"), rows);
            EXPECT_EQ(properties("Parent Rows"), before);
            EXPECT_EQ(relationshipNames(*db), (std::vector<std::string>{"Table2Table1:Table1->Parent Rows",
                                                                        "Table3Table1:Table1->Table3"}));
            // A change of letter case only is a rename too.
            jet::renameTable(*db, "parent rows", "PARENT ROWS");
            EXPECT_EQ(db->findTable("Parent Rows")->name, "PARENT ROWS");
        }
        expectClean(path);
        expectReadersAgree(path, {"PARENT ROWS", "Table1"});
        if (haveMdbTools()) {
            const auto listed = mdbTables(path);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), "PARENT ROWS"), 1);
        }
    }
}

// ---- indexes and relationships ---------------------------------------------------------

TEST(StructureAlter, DropRelationshipThenItsIndexes) {
    REQUIRE_FIXTURES();
    for (const char* file : {kRelations, kRelationsAce}) {
        SCOPED_TRACE(file);
        Scratch scratch("jet-alter");
        const std::string path = scratch.copy(file);
        const std::vector<std::string> mdbBefore = mdbIndexes(path);
        std::uint32_t freedRoot = 0;
        {
            auto db = openForWriting(path);
            jet::dropRelationship(*db, "Table2Table1");
            EXPECT_EQ(relationshipNames(*db), (std::vector<std::string>{"Table3Table1:Table1->Table3"}));
            EXPECT_EQ(indexNames(*db, "Table1"),
                      (std::vector<std::string>{"PrimaryKey", "Table3Table1", "id"}));
            EXPECT_EQ(indexNames(*db, "Table2"), (std::vector<std::string>{"PrimaryKey", "id"}));
            // Nothing needs Table2's keys now: its primary key can go, and
            // the tree it had alone with it.
            for (const jet::Index& ix : db->tableDef("Table2").indexes)
                if (ix.name == "PrimaryKey") freedRoot = ix.rootPage;
            jet::dropIndex(*db, "Table2", "PrimaryKey");
            EXPECT_EQ(indexNames(*db, "Table2"), (std::vector<std::string>{"id"}));
            EXPECT_TRUE(freePages(*db).count(freedRoot)) << freedRoot;
            std::vector<jet::Value> row(db->tableDef("Table2").columns.size());
            row[0] = jet::Value{std::int64_t{99}};
            db->insertRow("Table2", row);
            // The dropped relationship no longer rules Table1's rows: a key
            // that Table2 lacks is taken.
            const jet::TableDef& table1 = db->tableDef("Table1");
            std::vector<jet::Value> child(table1.columns.size());
            child[static_cast<std::size_t>(table1.column("id")->position)] = jet::Value{std::int64_t{500}};
            child[static_cast<std::size_t>(table1.column("otherfk1")->position)] =
                jet::Value{std::int64_t{12345}};
            db->insertRow("Table1", child);
        }
        expectClean(path);
        expectReadersAgree(path, {"Table1", "Table2", "Table3"});
        if (haveMdbTools()) {
            ASSERT_FALSE(mdbBefore.empty());
            EXPECT_EQ(mdbIndexes(path), without(mdbBefore, {"table2_pkey"}));
        }
    }
}

// ---- columns ------------------------------------------------------------------------

// Rows keep every value of the columns that stay; the indexes still find
// them (the check compares every key with its row), long values included.
TEST(StructureAlter, AddAndDropColumnsRewriteRows) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* table;
        const char* drop;
        const char* why;
    } cases[] = {
        {kRelations, "Table1", "otherfk3", "indexes and foreign keys after the dropped column renumbered"},
        {kRelations, "Table1", "data", "a text column in the middle"},
        {kTypes, "Table1", "C", "fixed columns packed again"},
        {kLongText, "Table1", "LongText", "a long-value column: its pages go back"},
        {kDeletedColumns, "Table1", "col5", "a table whose earlier dropped columns left gaps"},
        {"mdb-reader/data/V2010/numeric.accdb", "test", "col3", "Decimal columns packed again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch scratch("jet-alter");
        const std::string path = scratch.copy(c.file);
        const std::vector<std::string> mdbBefore = mdbIndexes(path);
        std::vector<std::map<std::string, std::string>> expected;
        {
            auto db = openForWriting(path);
            expected = rowsByName(*db, c.table);
            ASSERT_FALSE(expected.empty());
            jet::dropColumn(*db, c.table, c.drop);
            jet::AddedColumnSpec memo;
            memo.name = "Notes";
            memo.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Memo);
            memo.description = "added later";
            jet::addColumn(*db, c.table, memo);
            jet::AddedColumnSpec flag;
            flag.name = "Checked";
            flag.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Boolean);
            jet::addColumn(*db, c.table, flag);
            for (auto& row : expected) {
                row.erase(c.drop);
                row["Notes"] = "<null>";
                row["Checked"] = jet::Value{false}.toText();
            }
            EXPECT_EQ(rowsByName(*db, c.table), expected);
            const jet::TableDef& def = db->tableDef(c.table);
            EXPECT_EQ(def.column("Notes")->description(), std::optional<std::string>("added later"));
            EXPECT_EQ(def.column(c.drop), nullptr);
            for (std::size_t i = 0; i < def.columns.size(); ++i)
                EXPECT_EQ(def.columns[i].columnNumber, static_cast<int>(i)) << def.columns[i].name;
            // A dropped column's properties go with it: one added again
            // under its name starts without them.
            jet::dropColumn(*db, c.table, "Notes");
            memo.description.reset();
            jet::addColumn(*db, c.table, memo);
            EXPECT_EQ(db->tableDef(c.table).column("Notes")->description(), std::nullopt);
            EXPECT_EQ(rowsByName(*db, c.table), expected);
        }
        expectClean(path);
        expectReadersAgree(path, {c.table});
        // mdbtools finds each index's columns by their new numbers.
        if (haveMdbTools()) {
            EXPECT_EQ(mdbIndexes(path), mdbBefore);
        }
    }
}

// A long value written to an added column goes to the column's own pages,
// and stays when another column is dropped afterwards.
TEST(StructureAlter, AddedMemoColumnHoldsLongValuesThroughLaterChanges) {
    REQUIRE_FIXTURES();
    // The first sample's table takes part in two relationships.
    for (const char* file : {kRelations, kTypes, kLongText}) {
        SCOPED_TRACE(file);
        Scratch scratch("jet-alter");
        const std::string path = scratch.copy(file);
        const std::string big(9000, 'x'); // longer than a page: a chain of rows
        {
            auto db = openForWriting(path);
            jet::AddedColumnSpec memo;
            memo.name = "Story";
            memo.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Memo);
            jet::addColumn(*db, "Table1", memo);
            const jet::TableDef& def = db->tableDef("Table1");
            std::vector<jet::Value> row(def.columns.size());
            for (std::size_t i = 0; i < def.columns.size(); ++i) {
                if (def.columns[i].type() == jet::ColumnType::Text) row[i] = jet::Value{jet::fromUtf8("k9")};
                // A key, not a foreign key (900 is in no other table).
                if (def.columns[i].type() == jet::ColumnType::Long &&
                    def.columns[i].name.rfind("otherfk", 0) != 0)
                    row[i] = jet::Value{std::int64_t{900}};
            }
            row[static_cast<std::size_t>(def.column("Story")->position)] = jet::Value{jet::fromUtf8(big)};
            const jet::RowLocation at = db->insertRow("Table1", row);
            jet::AddedColumnSpec text;
            text.name = "Extra";
            text.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
            text.size = 20;
            jet::addColumn(*db, "Table1", text);
            const jet::TableDef& now = db->tableDef("Table1");
            EXPECT_EQ(
                db->readRow("Table1", at)[static_cast<std::size_t>(now.column("Story")->position)].toText(),
                big);
        }
        expectClean(path);
        expectReadersAgree(path, {"Table1"});
    }
}

// ---- other connections ----------------------------------------------------------

// A table named just before a structure change is looked up anew after it:
// the entry points by name do not answer from the table they found last.
TEST(StructureAlter, ANameAskedJustBeforeAChangeFollowsIt) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-alter");
    const std::string path = scratch.copy(kTypes);
    auto changer = openForWriting(path);
    auto other = openForWriting(path);
    ASSERT_NE(other->findTable("Table2"), nullptr);
    const std::uint64_t rows = other->rowCount("Table3");
    other->rowCount("Table2");
    changer->beginTransaction();
    jet::dropTable(*changer, "Table2");
    changer->commit();
    EXPECT_EQ(other->findTable("Table2"), nullptr) << "dropped by another connection";
    EXPECT_THROW(other->rowCount("Table2"), jet::Error);
    other->rowCount("Table3");
    jet::renameTable(*other, "Table3", "Renamed");
    EXPECT_THROW(other->rowCount("Table3"), jet::Error) << "renamed by this connection";
    EXPECT_EQ(other->rowCount("Renamed"), rows);
    ASSERT_NE(other->findTable("renamed"), nullptr);
    EXPECT_EQ(other->findTable("renamed")->name, "Renamed");
}

// Another connection to the file sees a structure change once it is
// committed, and writes rows in the new layout.
TEST(StructureAlter, OtherConnectionsFollowACommittedChange) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-alter");
    const std::string path = scratch.copy(kTypes);
    {
        auto changer = openForWriting(path);
        auto other = openForWriting(path);
        auto reader = jet::Database::open(path);
        ASSERT_NE(other->findTable("Table2"), nullptr);
        EXPECT_EQ(other->tableDef("Table1").columns.size(), 9u);
        changer->beginTransaction();
        jet::dropTable(*changer, "Table2");
        jet::dropColumn(*changer, "Table1", "C");
        // Not committed yet: the others still see the tables as they were.
        EXPECT_NE(reader->tableDef("Table1").column("C"), nullptr);
        changer->commit();
        EXPECT_EQ(reader->findTable("Table2"), nullptr);
        EXPECT_EQ(other->findTable("Table2"), nullptr);
        const jet::TableDef& def = other->tableDef("Table1");
        ASSERT_EQ(def.columns.size(), 8u);
        std::vector<jet::Value> row(def.columns.size());
        row[0] = jet::Value{jet::fromUtf8("other")};
        const jet::RowLocation at = other->insertRow("Table1", row);
        EXPECT_EQ(changer->readRow("Table1", at)[0].toText(), "other");
    }
    expectClean(path);
    expectReadersAgree(path, {"Table1"});
}

// ---- refusals ----------------------------------------------------------------------

TEST(StructureAlter, RefusalsChangeNothing) {
    REQUIRE_FIXTURES();
    jet::AddedColumnSpec duplicate;
    duplicate.name = "data";
    duplicate.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
    jet::AddedColumnSpec required;
    required.name = "Must";
    required.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
    required.required = true;
    jet::AddedColumnSpec badType;
    badType.name = "Odd";
    badType.typeCode = 0x55;
    const struct {
        std::function<void(jet::Database&)> change;
        ErrorKind kind;
        const char* why;
    } cases[] = {
        {[](jet::Database& db) { jet::dropIndex(db, "Table1", "Table2Table1"); }, ErrorKind::InvalidArgument,
         "a relationship's own index"},
        {[](jet::Database& db) { jet::dropIndex(db, "Table2", "PrimaryKey"); }, ErrorKind::InvalidArgument,
         "a primary key whose tree a relationship shares"},
        {[](jet::Database& db) { jet::dropIndex(db, "Table2", "nothing"); }, ErrorKind::NotFound,
         "no such index"},
        {[](jet::Database& db) { jet::dropColumn(db, "Table1", "id"); }, ErrorKind::InvalidArgument,
         "a column an index uses"},
        {[](jet::Database& db) { jet::dropColumn(db, "Table3", "id"); }, ErrorKind::InvalidArgument,
         "a column a relationship uses"},
        {[](jet::Database& db) { jet::dropColumn(db, "Table1", "nothing"); }, ErrorKind::NotFound,
         "no such column"},
        {[&](jet::Database& db) { jet::addColumn(db, "Table1", duplicate); }, ErrorKind::InvalidArgument,
         "a column name in use"},
        {[&](jet::Database& db) { jet::addColumn(db, "Table1", required); }, ErrorKind::InvalidArgument,
         "a required column for rows that have no value"},
        {[&](jet::Database& db) { jet::addColumn(db, "Table1", badType); }, ErrorKind::InvalidArgument,
         "a type that cannot be made"},
        {[](jet::Database& db) { jet::dropTable(db, "MSysObjects"); }, ErrorKind::Unsupported,
         "a system table"},
        {[](jet::Database& db) { jet::dropTable(db, "Nothing"); }, ErrorKind::NotFound, "no such table"},
        {[](jet::Database& db) { jet::renameTable(db, "Table1", "table3"); }, ErrorKind::InvalidArgument,
         "a name in use (letter case aside)"},
        {[](jet::Database& db) { jet::renameTable(db, "Table1", "a.b"); }, ErrorKind::InvalidArgument,
         "a name with a dot"},
        {[](jet::Database& db) { jet::renameTable(db, "Table1", ""); }, ErrorKind::InvalidArgument,
         "an empty name"},
        {[](jet::Database& db) { jet::dropRelationship(db, "Nothing"); }, ErrorKind::NotFound,
         "no such relationship"},
    };
    Scratch scratch("jet-alter");
    const std::string path = scratch.copy(kRelations);
    const Bytes original = readFile(path);
    for (const auto& c : cases) {
        {
            auto db = openForWriting(path);
            expectThrowsKind([&] { c.change(*db); }, c.kind, c.why);
            // The connection goes on working after a refusal.
            EXPECT_NE(db->findTable("Table1"), nullptr) << c.why;
        }
        EXPECT_EQ(readFile(path), original) << c.why;
    }
    // Inside an explicit transaction a refusal leaves the transaction open
    // with what it held, and a later change still commits.
    {
        auto db = openForWriting(path);
        db->beginTransaction();
        jet::renameTable(*db, "Table3", "Third");
        expectThrowsKind([&] { jet::dropColumn(*db, "Third", "id"); }, ErrorKind::InvalidArgument,
                         "a refusal in a transaction");
        EXPECT_TRUE(db->inTransaction());
        db->rollback();
        EXPECT_NE(db->findTable("Table3"), nullptr);
    }
    EXPECT_EQ(readFile(path), original);
}

// ---- crashes ----------------------------------------------------------------------

// A structure change run on the fault-injecting file system once per write
// point: the file is afterwards as before the change or as after it, and
// consistent either way.
void crashAtEveryPoint(const char* sample, const std::function<void(jet::Database&)>& change) {
    using namespace jet::faulty;
    const std::string path = "/db/" + std::string(std::filesystem::path(sample).filename());
    const Bytes original = readFile(fixture(sample));
    jet::OpenOptions options;
    options.readOnly = false;
    const auto run = [&](FaultyFileSystem& fs) {
        try {
            auto db = jet::DatabaseImpl::wrap(
                std::make_unique<jet::DatabaseImpl>(path, options, jet::Pager::open(fs, path, true), false));
            change(*db);
        } catch (const jet::Error&) {
            if (!fs.failed()) throw;
        }
    };
    FaultyFileSystem clean;
    clean.put(path, original);
    run(clean);
    const Bytes after = clean.bytesOf(path);
    ASSERT_NE(after, original);
    const std::size_t points = clean.points().size();
    ASSERT_GT(points, 3u);
    for (Fault fault : {Fault::ProcessCrash, Fault::PowerLoss}) {
        for (std::size_t n = 1; n <= points; ++n) {
            SCOPED_TRACE((fault == Fault::PowerLoss ? "power loss at point " : "crash at point ") +
                         std::to_string(n));
            FaultyFileSystem fs;
            fs.put(path, original);
            fs.arm(static_cast<long>(n), fault);
            run(fs);
            ASSERT_TRUE(fs.failed());
            fs.reboot();
            { auto pager = jet::Pager::open(fs, path, true); }
            const Bytes now = fs.bytesOf(path);
            EXPECT_TRUE(now == original || now == after);
            auto db = jet::DatabaseImpl::wrap(std::make_unique<jet::DatabaseImpl>(
                path, jet::OpenOptions{}, jet::Pager::open(fs, path, false), false));
            EXPECT_EQ(unexpectedFindings(path, jet::checkDatabase(*db)), std::vector<std::string>{});
        }
    }
}

TEST(StructureAlter, DropTableSurvivesACrashAtEveryWritePoint) {
    REQUIRE_FIXTURES();
    crashAtEveryPoint(kRelations, [](jet::Database& db) { jet::dropTable(db, "Table2"); });
}

TEST(StructureAlter, AddColumnSurvivesACrashAtEveryWritePoint) {
    REQUIRE_FIXTURES();
    crashAtEveryPoint(kLongText, [](jet::Database& db) {
        jet::AddedColumnSpec memo;
        memo.name = "More";
        memo.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Memo);
        jet::addColumn(db, "Table1", memo);
    });
}

} // namespace
