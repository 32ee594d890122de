// Index maintenance on copies of real Access files: rows inserted, updated
// and deleted in indexed tables (Jet 4 and ACE; primary, unique,
// ignore-nulls, descending, multi-column and multi-level indexes), a table
// grown past many page splits and shrunk back, duplicate keys and tables
// whose indexes cannot be kept refused with the file unchanged, and a crash
// at every write point of a scenario that splits index pages. After each
// scenario every index is audited against the rows and the page structure
// (IndexAudit.h), the whole file passes the consistency check, and the rows
// are read back by mdbtools and mdb-reader.
// Relies on: jet/Database.h and DatabaseImpl.h, TableWriter, IndexTree and TableIndexes,
// FaultyFileSystem, the test helpers beside it, GoogleTest.
#include "CheckClean.h"
#include "CrashPoints.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "IndexAudit.h"
#include "NewDatabase.h"
#include "ReadBack.h"
#include "StructureAlter.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "storage/Pager.h"
#include "storage/UsageMap.h"
#include "table/IndexTree.h"
#include "table/RoomScan.h"
#include "table/TableWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace jet::testing;
using jet::Value;

std::string auditFile(const std::string& path, const std::string& table,
                      std::map<std::string, TreeShape>* shapes = nullptr) {
    auto db = jet::Database::open(path);
    jet::DatabaseImpl& impl = jet::DatabaseImpl::of(*db);
    return auditIndexes(impl.file, impl.reader(db->tableDef(table).tdefPage, table), shapes);
}

// Letters and digits only, `length` long, in an order unrelated to n, and
// different for every n.
std::u16string keyText(int n, std::size_t length) {
    std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
    std::u16string s;
    for (int i = 0; i < 5; ++i, h /= 26)
        s.push_back(static_cast<char16_t>(u'a' + h % 26));
    for (char c : std::to_string(n))
        s.push_back(static_cast<char16_t>(c));
    s.push_back(u'-');
    while (s.size() < length)
        s.push_back(static_cast<char16_t>(u'A' + (s.size() * 7 + static_cast<std::size_t>(n)) % 26));
    s.resize(length);
    return s;
}

bool inPrimaryKey(const jet::TableDef& def, const jet::Column& c) {
    for (const jet::Index& ix : def.indexes)
        for (const jet::IndexColumn& ic : ix.columns)
            if (ix.primary && ic.columnNumber == c.columnNumber) return true;
    return false;
}

// A row for `def` made from n: every value differs with n; with `nulls`,
// every fourth row has NULL outside its primary key.
std::vector<Value> rowFor(const jet::TableDef& def, int n, bool nulls, std::size_t textLength = 12) {
    std::vector<Value> row;
    for (const jet::Column& c : def.columns) {
        // Yes/No columns hold no NULL.
        if (nulls && n % 4 == 3 && !inPrimaryKey(def, c) && c.type() != jet::ColumnType::Boolean) {
            row.emplace_back();
            continue;
        }
        switch (c.type()) {
        case jet::ColumnType::Text:
        case jet::ColumnType::Memo:
            row.push_back(
                Value{keyText(n, std::min<std::size_t>(textLength, static_cast<std::size_t>(c.charLength)))});
            break;
        case jet::ColumnType::Byte:
            row.push_back(Value{std::int64_t{n % 200}});
            break;
        case jet::ColumnType::Integer:
            row.push_back(Value{std::int64_t{n % 30000}});
            break;
        case jet::ColumnType::Long:
            row.push_back(c.autoNumber ? Value{} : Value{std::int64_t{n}});
            break;
        case jet::ColumnType::Double:
            row.push_back(Value{n + 0.25});
            break;
        case jet::ColumnType::DateTime:
            row.push_back(Value{jet::DateTime{40000.0 + n}});
            break;
        case jet::ColumnType::Currency:
            row.push_back(Value{jet::Currency{std::int64_t{n} * 10000}});
            break;
        case jet::ColumnType::Boolean:
            row.push_back(Value{n % 2 == 0});
            break;
        default:
            row.emplace_back();
        }
    }
    return row;
}

struct Writing {
    std::unique_ptr<jet::Database> db;
    jet::PageFile* file = nullptr;
    jet::TableDef def;
    explicit Writing(const std::string& path, const std::string& table) : db(openForWriting(path)) {
        file = &jet::DatabaseImpl::of(*db).file;
        def = db->tableDef(table);
    }
};

struct IndexedTable {
    const char* file;
    const char* table;
    const char* why;
};

const IndexedTable kIndexed[] = {
    {"jackcess/V2003/testIndexPropertiesV2003.mdb", "TableIgnoreNulls2",
     "text primary key; ignore-nulls index over text and Long"},
    {"jackcess/V2003/testIndexPropertiesV2003.mdb", "TableUnique2_temp", "unique index over text and Long"},
    {"jackcess/V2003/compIndexTestV2003.mdb", "Table1", "descending Long index of 512 rows over two levels"},
    {"jackcess/V2003/testV2003.mdb", "Table1", "Jet 4: text primary key and a text index"},
    {"jackcess/V2010/testV2010.accdb", "Table1", "ACE 14: text in the General order"},
};

// The audit finds nothing wrong with the indexes Access wrote.
TEST(IndexWriter, AccesssOwnIndexesPassTheAudit) {
    REQUIRE_FIXTURES();
    for (const IndexedTable& c : kIndexed) {
        SCOPED_TRACE(std::string(c.file) + " [" + c.table + "]");
        std::map<std::string, TreeShape> shapes;
        EXPECT_EQ(auditFile(fixture(c.file), c.table, &shapes), "");
        EXPECT_FALSE(shapes.empty());
    }
    std::map<std::string, TreeShape> shapes;
    auditFile(fixture("jackcess/V2003/compIndexTestV2003.mdb"), "Table1", &shapes);
    EXPECT_EQ(shapes["CD_AGENTE"].depth, 1u);
    EXPECT_EQ(shapes["CD_AGENTE"].leaves, 2u);
}

// Rows inserted, updated (key changed, and not) and deleted (some of them
// Access's own): every index still lists exactly the live rows with their
// keys, and every reader reads the rows expected.
TEST(IndexWriter, InsertUpdateDeleteKeepEveryIndex) {
    REQUIRE_FIXTURES();
    for (const IndexedTable& c : kIndexed) {
        SCOPED_TRACE(std::string(c.file) + " [" + c.table + "]: " + c.why);
        Scratch scratch("jet-index");
        const std::string path = scratch.copy(c.file);
        std::vector<std::vector<std::string>> expected;
        {
            Writing w(path, c.table);
            std::vector<std::pair<jet::RowLocation, std::vector<std::string>>> existing;
            for (auto cursor = w.db->openCursor(c.table); cursor->next();) {
                std::vector<Value> v;
                for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                    v.push_back(cursor->value(i));
                existing.emplace_back(cursor->location(), textOf(v));
            }
            jet::WriteTransaction tx(*w.file);
            jet::TableWriter writer(*w.file, w.def);
            std::vector<std::pair<jet::RowLocation, std::vector<Value>>> mine;
            for (int n = 1000; n < 1040; ++n) {
                std::vector<Value> row = rowFor(w.def, n, true);
                const jet::RowLocation at = writer.insert(row);
                mine.emplace_back(at, std::move(row));
            }
            // Access's first rows go, then some of ours.
            for (std::size_t i = 0; i < existing.size(); ++i)
                if (i < 3)
                    writer.remove(existing[i].first);
                else
                    expected.push_back(existing[i].second);
            for (std::size_t i = 0; i < mine.size(); i += 4)
                writer.remove(mine[i].first);
            // New keys for some rows, the same keys (one value changed) for others.
            for (std::size_t i = 1; i < mine.size(); i += 4) {
                std::vector<Value> row = rowFor(w.def, 5002 + static_cast<int>(i), i % 8 == 1);
                writer.update(mine[i].first, row);
                mine[i].second = std::move(row);
            }
            for (std::size_t i = 2; i < mine.size(); i += 4) {
                std::vector<Value>& row = mine[i].second;
                for (std::size_t k = 0; k < row.size(); ++k)
                    if (w.def.columns[k].type() == jet::ColumnType::Boolean) row[k] = Value{true};
                writer.update(mine[i].first, row);
            }
            for (std::size_t i = 0; i < mine.size(); ++i)
                if (i % 4 != 0) expected.push_back(textOf(mine[i].second));
            tx.commit();
        }
        EXPECT_EQ(auditFile(path, c.table), "");
        expectClean(path);
        auto db = jet::Database::open(path);
        auto got = rowsOf(*db, c.table);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        db.reset();
        if (haveMdbTools()) {
            EXPECT_EQ(mdbExport(path, c.table).size(), expected.size());
        }
        EXPECT_EQ(differenceFromMdbReader(path, c.table), "");
    }
}

// A unique or primary key already held is refused naming the table and the
// index, inside the same transaction as the row that holds it too; a key
// column of a primary key may not be NULL; nothing refused reaches the file.
// Rows whose unique key is all NULL may repeat.
TEST(IndexWriter, DuplicateKeysRefusedWithNothingWritten) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-index");
    const std::string path = scratch.copy("jackcess/V2003/testIndexPropertiesV2003.mdb");
    const std::string table = "TableUnique2_temp"; // row (primary key), data1 + data2 (unique)
    const auto before = readFile(path);
    const auto text = [](const char16_t* s) { return Value{std::u16string(s)}; };
    const auto num = [](std::int64_t n) { return Value{n}; };
    {
        Writing w(path, table);
        jet::WriteTransaction tx(*w.file);
        jet::TableWriter writer(*w.file, w.def);
        jet::RowLocation row1{};
        for (auto cursor = w.db->openCursor(table); cursor->next();)
            if (cursor->value(0).toText() == "row1") row1 = cursor->location();
        const jet::RowLocation mine = writer.insert({text(u"mine"), text(u"fresh"), num(7)});
        const struct {
            std::function<void()> change;
            const char* index;
            const char* why;
        } cases[] = {
            {[&] {
                 writer.insert({text(u"ROW0"), text(u"x"), num(1)});
             },
             "PrimaryKey", "a primary key held by an Access row (case does not matter)"},
            {[&] {
                 writer.insert({text(u"other"), text(u"stuff"), num(13)});
             },
             "DataIndex", "a unique key held by an Access row"},
            {[&] {
                 writer.insert({text(u"mine"), text(u"y"), num(2)});
             },
             "PrimaryKey", "a primary key inserted in this transaction"},
            {[&] {
                 writer.update(row1, {text(u"row1"), text(u"FRESH"), num(7)});
             },
             "DataIndex", "an update onto a key inserted in this transaction"},
            {[&] {
                 writer.update(mine, {text(u"row2"), text(u"fresh"), num(7)});
             },
             "PrimaryKey", "an update onto an Access row's primary key"},
            {[&] {
                 writer.insert({Value{}, text(u"z"), num(3)});
             },
             "", "a NULL primary key"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            try {
                c.change();
                ADD_FAILURE() << "accepted";
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument) << e.what();
                EXPECT_NE(std::string(e.what()).find(table), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.index), std::string::npos) << e.what();
            }
        }
        // The row updated onto its own key is no duplicate of itself.
        EXPECT_NO_THROW(writer.update(mine, {text(u"mine"), text(u"fresh"), num(7)}));
        tx.rollback();
    }
    {
        // Refused rows leave nothing behind, even when the transaction
        // commits: not even the autonumber counter moves (data2 is called
        // automatic on a copy of the definition).
        Writing w(path, table);
        w.def.columns[2].autoNumber = true;
        jet::WriteTransaction tx(*w.file);
        jet::TableWriter writer(*w.file, w.def);
        EXPECT_THROW(writer.insert({text(u"row0"), text(u"x"), Value{}}), jet::Error);
        EXPECT_THROW(writer.insert({text(u"row9"), text(u"stuff"), num(13)}), jet::Error);
        tx.commit();
    }
    EXPECT_EQ(readFile(path), before);
    {
        Writing w(path, table);
        jet::WriteTransaction tx(*w.file);
        jet::TableWriter writer(*w.file, w.def);
        writer.insert({text(u"n1"), Value{}, Value{}});
        writer.insert({text(u"n2"), Value{}, Value{}});
        tx.commit();
    }
    EXPECT_EQ(auditFile(path, table), "");
    expectClean(path);
}

// Tables whose indexes this engine cannot keep exactly are refused before
// anything is written, and so is a key with a character whose index code
// the collation does not know.
TEST(IndexWriter, WhatCannotBeKeptIsRefused) {
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        const char* table;
        std::function<void(jet::TableDef&)> edit;
        const char* message;
        const char* why;
    } cases[] = {
        {"jackcess/V2010/complexDataTestV2010.accdb", "Table1", nullptr, "multi-value", "complex columns"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", nullptr, "not encoded",
         "extended date/time keys"},
        {"jackcess/V2003/testV2003.mdb", "Table1", [](jet::TableDef& d) { d.columns[0].sortOrder = 1031; },
         "order 1031", "a sort order not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " [" + c.table + "]: " + c.why);
        Scratch scratch("jet-index");
        const std::string path = scratch.copy(c.file);
        const auto before = readFile(path);
        {
            Writing w(path, c.table);
            if (c.edit) c.edit(w.def);
            jet::WriteTransaction tx(*w.file);
            try {
                jet::TableWriter writer(*w.file, w.def);
                ADD_FAILURE() << "accepted";
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            tx.commit();
        }
        EXPECT_EQ(readFile(path), before);
    }

    // A character the collation has no index code for: asked of the
    // collation, so the test follows it as it learns more codes.
    std::u16string unknown;
    for (std::u16string candidate :
         {std::u16string(u"\U0001F600"), std::u16string(u"\uE000"), std::u16string(u"\uFFFD"),
          std::u16string(u"\u3005"), std::u16string(u"\u0651")}) {
        std::vector<std::uint8_t> bytes;
        if (!jet::textIndexBytes(candidate, jet::TextOrder::GeneralLegacy, bytes)) {
            unknown = candidate;
            break;
        }
    }
    if (unknown.empty()) GTEST_SKIP() << "every candidate character has a known index code";
    Scratch scratch("jet-index");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const auto before = readFile(path);
    {
        Writing w(path, "Table1");
        jet::WriteTransaction tx(*w.file);
        jet::TableWriter writer(*w.file, w.def);
        std::vector<Value> row = rowFor(w.def, 1, false);
        row[1] = Value{u"before " + unknown + u" after"}; // column B, a text index
        try {
            writer.insert(row);
            ADD_FAILURE() << "accepted";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported) << e.what();
            EXPECT_NE(std::string(e.what()).find("index 'B'"), std::string::npos) << e.what();
        }
        tx.commit();
    }
    EXPECT_EQ(readFile(path), before);
}

// Thousands of rows with long text keys in random order: the text indexes
// split into many pages over three levels; all but a few rows deleted again
// in another order: the trees shrink back to a page or two and give their
// pages back. Audited and read back by every reader at both ends.
TEST(IndexWriter, GrowsPastManySplitsAndShrinksBack) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-index");
        const std::string path = scratch.copy(sample);
        const std::string table = "Table1"; // A: Text(50), primary key; B: Text(100), indexed
        constexpr int kRows = 3000;
        std::vector<jet::RowLocation> rows;
        std::vector<std::vector<std::string>> kept;
        {
            Writing w(path, table);
            for (int t = 0; t < 3; ++t) {
                jet::WriteTransaction tx(*w.file);
                jet::TableWriter writer(*w.file, w.def);
                for (int n = t * kRows / 3; n < (t + 1) * kRows / 3; ++n)
                    rows.push_back(writer.insert(rowFor(w.def, n, false, 48)));
                tx.commit();
            }
        }
        std::map<std::string, TreeShape> grown;
        EXPECT_EQ(auditFile(path, table, &grown), "");
        expectClean(path);
        EXPECT_EQ(grown["PrimaryKey"].depth, 2u);
        EXPECT_GT(grown["PrimaryKey"].leaves, 40u);
        EXPECT_GT(grown["B"].leaves, 40u);
        if (haveMdbTools()) {
            EXPECT_EQ(mdbExport(path, table).size(), kRows + 2u);
        }
        {
            Writing w(path, table);
            jet::WriteTransaction tx(*w.file);
            jet::TableWriter writer(*w.file, w.def);
            // Every row but five, in an order unrelated to the keys' and the pages'.
            for (int i = 0; i < kRows; ++i) {
                const int n = static_cast<int>((static_cast<std::uint64_t>(i) * 7919u) % kRows);
                if (n % 600 == 7)
                    kept.push_back(textOf(rowFor(w.def, n, false, 48)));
                else
                    writer.remove(rows[static_cast<std::size_t>(n)]);
            }
            tx.commit();
        }
        std::map<std::string, TreeShape> shrunk;
        EXPECT_EQ(auditFile(path, table, &shrunk), "");
        expectClean(path);
        EXPECT_LE(shrunk["PrimaryKey"].pages, 3u);
        EXPECT_LE(shrunk["B"].pages, 3u);
        EXPECT_LE(shrunk["PrimaryKey"].depth, 1u);
        auto db = jet::Database::open(path);
        EXPECT_EQ(db->rowCount(table), 7u);
        db.reset();
        if (haveMdbTools()) {
            EXPECT_EQ(mdbExport(path, table).size(), 7u);
        }
        EXPECT_EQ(differenceFromMdbReader(path, table), "");
    }
}

// In a file with free pages, one transaction whose rows take new data pages
// while its index splits take new index pages: every writer must see the
// pages the others took, so no page ends up with two owners.
TEST(IndexWriter, RowsAndIndexSplitsShareTheFreePages) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-index");
        const std::string path = scratch.copy(sample);
        auto db = openForWriting(path);
        jet::dropTable(*db, "Table1"); // its pages go back to the free-page map
        // Table4: a GUID primary key and a text; keys in an order unrelated
        // to the rows', so splits fall anywhere in the tree.
        const jet::TableDef& def = db->tableDef("Table4");
        const std::size_t keyAt = static_cast<std::size_t>(def.column("data")->position);
        const std::size_t nameAt = static_cast<std::size_t>(def.column("Name")->position);
        db->beginTransaction();
        for (int n = 0; n < 2000; ++n) {
            std::vector<Value> row(def.columns.size());
            jet::Guid key;
            const std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
            for (int i = 0; i < 4; ++i)
                key.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (8 * i));
            key.bytes[4] = static_cast<std::uint8_t>(n);
            row[keyAt] = Value{key};
            row[nameAt] = Value{keyText(n, 40)};
            db->insertRow("Table4", row);
        }
        db->commit();
        db.reset();
        expectClean(path);
        EXPECT_EQ(auditFile(path, "Table4"), "");
    }
}

// Most entry changes edit one leaf where it lies instead of writing it anew;
// the bytes must be exactly those a page written whole holds. Each case
// mixes edits in place with the changes that rewrite pages (new first or
// last entries, a shared prefix that shrinks, splits, merges), in a new file
// whose every index page is ours; then every index page must equal the page
// encodeIndexPage makes of its entries, the trees must hold exactly the
// rows' keys, and the file must check clean.
struct LeafEditStep {
    bool insert = true;
    std::u16string name;
};

std::u16string padded(const char* head, int n, const char* tail = "") {
    std::string s = std::to_string(n);
    s.insert(0, 5 - std::min<std::size_t>(5, s.size()), '0');
    const std::string whole = head + s + tail;
    return std::u16string(whole.begin(), whole.end());
}

std::u16string withHead(const char* head, std::u16string rest) {
    const std::string h = head;
    return std::u16string(h.begin(), h.end()) + rest;
}

struct LeafEditCase {
    const char* why;
    std::vector<LeafEditStep> (*steps)();
};

const LeafEditCase kLeafEdits[] = {
    {"entries between others under a long shared prefix, then every third removed",
     [] {
         std::vector<LeafEditStep> out;
         for (int n = 0; n < 800; ++n)
             out.push_back({true, withHead("a long prefix shared by all ", keyText(n, 10))});
         for (int n = 0; n < 800; n += 3)
             out.push_back({false, withHead("a long prefix shared by all ", keyText(n, 10))});
         return out;
     }},
    {"keys in order, then new first and last entries of leaves and of the tree, prefixes that shrink",
     [] {
         std::vector<LeafEditStep> out;
         for (int i = 0; i < 900; ++i)
             out.push_back({true, padded("m", i)});
         for (int i = 0; i < 900; i += 7)
             out.push_back({true, padded("m", i, "x")});
         for (int i = 0; i < 30; ++i) {
             out.push_back({true, padded("a", i)});
             out.push_back({true, padded("zz", 30 - i)});
         }
         for (int i = 0; i < 900; i += 4)
             out.push_back({false, padded("m", i)});
         for (int i = 0; i < 30; i += 2)
             out.push_back({false, padded("zz", 30 - i)});
         return out;
     }},
    {"a tree grown past many splits, shrunk until its pages merge",
     [] {
         std::vector<LeafEditStep> out;
         for (int n = 0; n < 1500; ++n)
             out.push_back({true, withHead("row ", keyText(n, 30))});
         for (int n = 0; n < 1500; ++n)
             if (n % 10 != 0) out.push_back({false, withHead("row ", keyText((n * 7) % 1500, 30))});
         return out;
     }},
};

// Index pages of `table` whose bytes differ from encodeIndexPage of their entries.
std::string pagesNotAsEncoded(const std::string& path, const std::string& table) {
    auto db = jet::Database::open(path);
    jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
    const jet::TableDef def = db->tableDef(table);
    std::string out;
    for (const jet::Index& ix : def.indexes) {
        std::vector<std::uint32_t> todo{ix.rootPage};
        for (std::size_t k = 0; k < todo.size() && k <= file.pageCount(); ++k) {
            const jet::IndexPage page = jet::readIndexPage(file, todo[k], def.tdefPage);
            if (*file.page(page.number) != jet::encodeIndexPage(file, def.tdefPage, page))
                out += "index '" + ix.name + "', page " + std::to_string(page.number) + "\n";
            for (const jet::IndexEntry& e : page.entries)
                if (!page.leaf) todo.push_back(e.child);
            if (!page.leaf && page.tail != 0) todo.push_back(page.tail);
        }
    }
    return out;
}

TEST(IndexWriter, LeafEditsInPlaceGiveThePagesAWholeWriteGives) {
    for (const char* name : {"edits.mdb", "edits.accdb"})
        for (const LeafEditCase& c : kLeafEdits) {
            SCOPED_TRACE(std::string(name) + ": " + c.why);
            Scratch scratch("jet-index");
            const std::string path = scratch.path(name);
            jet::createDatabase(path);
            auto db = openForWriting(path);
            jet::TableSpec spec;
            spec.name = "Edits";
            jet::ColumnSpec id, text;
            id.column.name = "ID";
            id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
            text.column.name = "Name";
            text.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
            text.column.size = 2 * 60;
            spec.columns = {id, text};
            spec.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                            jet::IndexSpec{"Name", {{"Name", true}}, false, true, false, false},
                            jet::IndexSpec{"NameDown", {{"Name", false}, {"ID", true}}, false, false}};
            jet::createTable(*db, spec);
            std::map<std::u16string, jet::RowLocation> rows;
            std::int64_t next = 0;
            db->beginTransaction();
            for (const LeafEditStep& step : c.steps()) {
                if (step.insert) {
                    // IDs in an order unrelated to the names'.
                    const std::int64_t idValue = (next++ * 7919) % 100003;
                    rows[step.name] = db->insertRow("Edits", {Value{idValue}, Value{step.name}});
                } else {
                    ASSERT_EQ(rows.count(step.name), 1u);
                    db->deleteRow("Edits", rows[step.name]);
                    rows.erase(step.name);
                }
            }
            db->commit();
            EXPECT_EQ(db->rowCount("Edits"), rows.size());
            db.reset();
            EXPECT_EQ(pagesNotAsEncoded(path, "Edits"), "");
            EXPECT_EQ(auditFile(path, "Edits"), "");
            expectClean(path);
        }
}

// One transaction larger than every bound on what the writers keep between
// rows: more data pages than the row writer remembers the room of, more
// index pages than an index tree keeps read or decoded, and a spill bound
// far below the transaction's pages, so kept pages go stale and are read
// again. Names arrive in an order unrelated to the keys and some rows go
// again; every row must read back exactly, every index hold exactly the
// rows' keys, and the file check clean.
TEST(IndexWriter, OneTransactionLargerThanWhatTheWritersKeep) {
    Scratch scratch("jet-index");
    const std::string path = scratch.path("large.accdb");
    jet::createDatabase(path);
    jet::OpenOptions options;
    options.readOnly = false;
    options.spillPages = 64;
    auto db = jet::Database::open(path, options);
    jet::TableSpec spec;
    spec.name = "Large";
    jet::ColumnSpec id, name, body;
    id.column.name = "ID";
    id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
    name.column.name = "Name";
    name.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    name.column.size = 2 * 255;
    body.column.name = "Body";
    body.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    body.column.size = 2 * 255;
    spec.columns = {id, name, body};
    spec.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                    jet::IndexSpec{"Name", {{"Name", true}}, false, true, false, false}};
    jet::createTable(*db, spec);
    constexpr int kRows = 12000;
    // Rows of many sizes, so the pages keep different room.
    const auto rowFor = [](int n) {
        const std::size_t bodyLength = 1 + static_cast<std::size_t>((n * 37) % 255);
        return std::vector<Value>{Value{std::int64_t{n}},
                                  Value{keyText(n, 150 + static_cast<std::size_t>(n % 97))},
                                  Value{std::u16string(bodyLength, static_cast<char16_t>(u'a' + n % 26))}};
    };
    std::map<std::int64_t, std::vector<std::string>> expected;
    std::vector<jet::RowLocation> at(kRows);
    db->beginTransaction();
    for (int n = 0; n < kRows; ++n) {
        at[static_cast<std::size_t>(n)] = db->insertRow("Large", rowFor(n));
        expected[n] = textOf(rowFor(n));
        if (n >= 100 && n % 5 == 0) { // between the inserts, so leaves both grow and shrink
            db->deleteRow("Large", at[static_cast<std::size_t>(n - 100)]);
            expected.erase(n - 100);
        }
    }
    db->commit();
    std::map<std::int64_t, std::vector<std::string>> read;
    for (auto cursor = db->openCursor("Large"); cursor->next();) {
        std::vector<Value> values(3);
        for (std::size_t i = 0; i < 3; ++i)
            values[i] = cursor->value(i);
        read[std::get<std::int64_t>(values[0].data)] = textOf(values);
    }
    EXPECT_TRUE(read == expected) << read.size() << " rows read, " << expected.size() << " kept";
    const jet::TableDef def = db->tableDef("Large");
    jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
    EXPECT_GT(jet::UsageMap::read(file, jet::RowPointer(def.usedPagesMap)).pages().size(),
              jet::RoomScan::kRememberedPages);
    db.reset();
    std::map<std::string, TreeShape> shape;
    EXPECT_EQ(auditFile(path, "Large", &shape), "");
    EXPECT_GT(shape["Name"].leaves, jet::IndexTree::kKeptPages);
    expectClean(path);
}

// Crash test: three transactions that split index pages, run once per write
// point of the file and its journal, failing there (the process dies or the
// power fails). Reopening gives the state before or after the interrupted
// transaction, each of which passes the index audit.
TEST(IndexWriter, CrashDuringIndexSplitsLeavesBeforeOrAfter) {
    REQUIRE_FIXTURES();
    const std::string table = "Table1";
    CrashScenario s;
    s.original = readFile(fixture("jackcess/V2003/testV2003.mdb"));
    s.run = [&](jet::Database& database, const std::function<void()>& committed) {
        jet::DatabaseImpl& db = jet::DatabaseImpl::of(database);
        const jet::TableDef def = db.reader(db.table(table).tdefPage, table).def();
        std::vector<jet::RowLocation> rows;
        for (int t = 0; t < 3; ++t) {
            jet::WriteTransaction tx(db.file);
            jet::TableWriter writer(db.file, def);
            for (int n = 0; n < 60; ++n)
                rows.push_back(writer.insert(rowFor(def, t * 100 + n, false, 48)));
            if (t == 2)
                for (int n = 0; n < 60; ++n)
                    writer.remove(rows[static_cast<std::size_t>(n)]);
            tx.commit();
            committed();
        }
    };
    const auto audit = [&](jet::faulty::FaultyFileSystem& fs, std::map<std::string, TreeShape>* shapes) {
        jet::DatabaseImpl db(s.path, jet::OpenOptions{}, jet::Pager::open(fs, s.path, false), false);
        return auditIndexes(db.file, db.reader(db.table(table).tdefPage, table), shapes);
    };
    // Each state passes the index audit and the check, and the scenario
    // splits index pages.
    s.inspectStates = [&](const std::vector<jet::faulty::Bytes>& states) {
        ASSERT_EQ(states.size(), 4u);
        std::map<std::string, TreeShape> shapes;
        Scratch scratch("jet-index");
        for (std::size_t i = 0; i < states.size(); ++i) {
            jet::faulty::FaultyFileSystem copy;
            copy.put(s.path, states[i]);
            EXPECT_EQ(audit(copy, &shapes), "");
            const std::string onDisk = scratch.copy("jackcess/V2003/testV2003.mdb");
            std::ofstream(onDisk, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(states[i].data()),
                       static_cast<std::streamsize>(states[i].size()));
            expectClean(onDisk);
        }
        jet::faulty::FaultyFileSystem grown;
        grown.put(s.path, states[2]);
        audit(grown, &shapes);
        ASSERT_GE(shapes["PrimaryKey"].leaves, 3u) << "the scenario must split index pages";
    };
    // Before or after each transaction is all this test asks of a crash.
    s.check = [](jet::Database&, std::size_t) {};
    expectCrashSafe(s, 3);
}

} // namespace
