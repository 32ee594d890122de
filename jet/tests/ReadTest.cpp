// Reading tests of the Access file engine on real sample files (skipped when
// the fixtures folder is absent) and on damaged in-memory copies built here.
// Relies on: jet/Database.h, GoogleTest, TESSEL_FIXTURES_DIR.
// Guarantees: no sample bytes are kept in the project; damaged buffers are
// made at run time from the sample files.
#include "Database.h"
#include "Fixtures.h"
#include "ParseBytes.h"
#include "storage/PageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using jet::testing::fixture;
using jet::testing::readFile;

// Returns every row of the table in cursor order, each cell in its toText form. Cells sit at their
// column positions, which KnownValues relies on.
std::vector<std::vector<std::string>> rows(jet::Database& db, const std::string& table) {
    std::vector<std::vector<std::string>> out;
    auto cur = db.openCursor(table);
    while (cur->next()) {
        std::vector<std::string> r;
        for (std::size_t i = 0; i < cur->columnCount(); ++i)
            r.push_back(cur->value(i).toText());
        out.push_back(std::move(r));
    }
    return out;
}

// Returns the message of the jet::Error that fn throws, or "" when fn returns. Other exception
// types pass through to GoogleTest.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const jet::Error& e) {
        return e.what();
    }
    return {};
}

// For each file this checks the detected format, the user table names, a system MSysObjects entry,
// and the leading columns of one table with their type names. An empty column list, as for
// bigint.accdb, checks only format and tables.
TEST(JetCatalog, UserTablesColumnsAndTypes) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        jet::Format format;
        std::vector<std::string> tables;
        const char* table;
        std::vector<std::pair<std::string, std::string>> firstColumns; // name, type name
    };
    const std::vector<Case> cases = {
        {"jackcess/V2003/testV2003.mdb",
         jet::Format::Jet4,
         {"Table1", "Table2", "Table3", "Table4"},
         "Table1",
         {{"A", "Text"},
          {"B", "Text"},
          {"C", "Byte"},
          {"D", "Integer"},
          {"E", "Long"},
          {"F", "Double"},
          {"G", "DateTime"},
          {"H", "Currency"},
          {"I", "Boolean"}}},
        {"jackcess/V2010/testV2010.accdb",
         jet::Format::Ace14,
         {"Table1", "Table2", "Table3", "Table4"},
         "Table1",
         {{"A", "Text"},
          {"B", "Text"},
          {"C", "Byte"},
          {"D", "Integer"},
          {"E", "Long"},
          {"F", "Double"},
          {"G", "DateTime"},
          {"H", "Currency"},
          {"I", "Boolean"}}},
        {"mdb-reader/data/V1997/test.mdb",
         jet::Format::Jet3,
         {"Table1", "Table2", "Table3", "Table4"},
         "Table4",
         {{"name", "Text"}, {"data", "GUID"}}},
        {"mdb-reader/data/V2016/bigint.accdb", jet::Format::Ace16, {"Table"}, "Table", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto db = jet::Database::open(fixture(c.file));
        EXPECT_EQ(db->format(), c.format);
        // Compared as vectors, so the order of the names matters as well as the set.
        EXPECT_EQ(db->userTableNames(), c.tables);
        const auto* sys = db->findTable("MSysObjects");
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(sys->kind, jet::TableKind::System);
        const jet::TableDef& def = db->tableDef(c.table);
        // ASSERT_GE keeps the loop below from indexing past the columns the table has.
        ASSERT_GE(def.columns.size(), c.firstColumns.size());
        for (std::size_t i = 0; i < c.firstColumns.size(); ++i) {
            EXPECT_EQ(def.columns[i].name, c.firstColumns[i].first);
            EXPECT_EQ(jet::columnTypeName(def.columns[i].typeCode), c.firstColumns[i].second);
        }
    }
}

// Each case picks one cell by row index and column name. Rows come in cursor order, so row numbers
// follow where rows lie in the file, as the overflow case notes.
TEST(JetRows, KnownValues) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* table;
        std::size_t row;
        const char* column;
        const char* expected;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "A", "abcdefg", "Jet 4 text"},
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "E", "333333333", "Long"},
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "F", "444.555", "Double, shortest form"},
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "G", "1974-09-21 00:00:00", "Date/Time"},
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "H", "3.5", "Currency trimmed"},
        {"jackcess/V2003/testV2003.mdb", "Table1", 0, "I", "1", "Boolean lives in the null mask"},
        {"mdb-reader/data/V1997/test.mdb", "Table1", 1, "B", "hijklmnop", "Jet 3 single-byte text"},
        {"mdb-reader/data/V2016/bigint.accdb", "Table", 0, "Numeric", "42", "BigInt"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", 5, "DateExt", "2021-06-14 22:45:12.3456789",
         "extended date/time keeps 100 ns"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", 8, "DateExt", "0100-06-14 12:45:00.1234567",
         "extended date/time before 1900; a moved (overflow) row, shown at its physical place"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", 5, "DateNormalCalc", "2021-06-14 22:45:12",
         "calculated column unwrapped"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", 4, "DateNormalCalc", "", "calculated NULL"},
        {"mdb-reader/data/V2016/attachments.accdb", "Table1", 0, "Attachments", "<attachment>",
         "attachment column recognised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table + "." + c.column + ": " + c.why);
        auto db = jet::Database::open(fixture(c.file));
        const jet::TableDef& def = db->tableDef(c.table);
        const jet::Column* col = def.column(c.column);
        // A null column means the name is wrong for that table, and the row lookup below would be
        // meaningless.
        ASSERT_NE(col, nullptr);
        auto r = rows(*db, c.table);
        ASSERT_GT(r.size(), c.row);
        // col->position indexes the row vector from rows(), so the cell belongs to the named
        // column wherever it sits.
        EXPECT_EQ(r[c.row][static_cast<std::size_t>(col->position)], c.expected);
    }
}

// The engine's rowCount and a full cursor walk must both give the count, so neither can lean on
// the stored count. MSysACEs shows the two may differ.
TEST(JetRows, ExactCountsIncludeOverflowAndSkipDeleted) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* table;
        std::uint64_t count;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"jackcess/V2003/overflowTestV2003.mdb", "Table1", 7, "two rows live behind overflow pointers"},
        {"jackcess/V2019/extDateTestV2019.accdb", "Table1", 9, "overflow rows in ACE"},
        {"jackcess/V2003/testV2003.mdb", "MSysACEs", 81, "stored count (78) is stale; the pages hold 81"},
        {"jackcess/emptyJet4.mdb", "MSysObjects", 8, "fresh database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        auto db = jet::Database::open(fixture(c.file));
        EXPECT_EQ(db->rowCount(c.table), c.count);
        EXPECT_EQ(rows(*db, c.table).size(), c.count);
    }
}

TEST(JetCatalog, IndexesRelationshipsAndProperties) {
    REQUIRE_FIXTURES();
    auto db = jet::Database::open(fixture("jackcess/V2003/indexTestV2003.mdb"));
    const jet::TableDef& t1 = db->tableDef("Table1");
    // The primary and foreign key indexes are found by name. The last index with a matching name
    // wins, and one that is missing stays null for the ASSERT.
    const jet::Index* pk = nullptr;
    const jet::Index* fk = nullptr;
    for (const auto& ix : t1.indexes) {
        if (ix.name == "PrimaryKey") pk = &ix;
        if (ix.name == "Table2Table1") fk = &ix;
    }
    ASSERT_NE(pk, nullptr);
    EXPECT_TRUE(pk->primary && pk->unique && pk->required);
    ASSERT_EQ(pk->columns.size(), 1u);
    EXPECT_EQ(pk->columns[0].name, "id");
    ASSERT_NE(fk, nullptr);
    EXPECT_TRUE(fk->foreignKey);
    EXPECT_TRUE(fk->cascadeDeletes);
    EXPECT_FALSE(fk->cascadeUpdates);

    const auto& rels = db->relationships();
    // These checks fix the order of relationships(): the first is Table2Table1 with cascading
    // deletes only, and the second cascades updates.
    ASSERT_EQ(rels.size(), 2u);
    EXPECT_EQ(rels[0].name, "Table2Table1");
    EXPECT_EQ(rels[0].table, "Table1");
    EXPECT_EQ(rels[0].referencedTable, "Table2");
    ASSERT_EQ(rels[0].columns.size(), 1u);
    EXPECT_EQ(rels[0].columns[0].column, "otherfk1");
    EXPECT_EQ(rels[0].columns[0].referencedColumn, "id");
    EXPECT_TRUE(rels[0].cascadeDeletes);
    EXPECT_FALSE(rels[0].cascadeUpdates);
    EXPECT_TRUE(rels[1].cascadeUpdates);

    // The index flags are read from a second file, and the cases include two system tables.
    auto db2 = jet::Database::open(fixture("jackcess/V2003/testIndexPropertiesV2003.mdb"));
    struct FlagCase {
        const char* table;
        const char* index;
        bool unique, ignoreNulls, required;
    };
    const std::vector<FlagCase> flagCases = {
        {"TableIgnoreNulls2", "DataIndex", false, true, false},
        {"TableUnique2_temp", "DataIndex", true, false, false},
        {"TableUnique1_temp", "PrimaryKey", true, false, true},
        {"MSysACEs", "ObjectId", false, false, true},
        {"MSysObjects", "ParentIdName", true, false, false},
    };
    for (const auto& fc : flagCases) {
        SCOPED_TRACE(std::string(fc.table) + "." + fc.index);
        const jet::Index* ix = nullptr;
        for (const auto& i : db2->tableDef(fc.table).indexes)
            if (i.name == fc.index) ix = &i;
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->unique, fc.unique);
        EXPECT_EQ(ix->ignoreNulls, fc.ignoreNulls);
        EXPECT_EQ(ix->required, fc.required);
    }

    auto db3 = jet::Database::open(fixture("jackcess/V2003/testV2003.mdb"));
    const jet::Column* a = db3->tableDef("Table1").column("A");
    ASSERT_NE(a, nullptr);
    // property returns null when the column lacks the property, so this checks that
    // UnicodeCompression is present.
    EXPECT_NE(a->property("UnicodeCompression"), nullptr);
    EXPECT_FALSE(a->required());
}

TEST(JetCatalog, SavedQueries) {
    REQUIRE_FIXTURES();
    // Each listed kind name must appear at least once among the file's queries. Other or repeated
    // kinds are allowed.
    for (const char* f : {"jackcess/V2003/queryTestV2003.mdb", "jackcess/V2010/queryTestV2010.accdb"}) {
        SCOPED_TRACE(f);
        auto db = jet::Database::open(fixture(f));
        const auto& qs = db->queries();
        ASSERT_FALSE(qs.empty());
        std::set<std::string> kinds;
        for (const auto& q : qs) {
            EXPECT_FALSE(q.rows.empty()) << q.name;
            kinds.insert(q.kindName());
        }
        for (const char* k : {"Select", "Update", "Delete", "Append", "MakeTable", "Crosstab", "Union"})
            EXPECT_TRUE(kinds.count(k)) << k;
    }
}

TEST(JetLinked, RowsComeFromTheTargetOrAClearError) {
    REQUIRE_FIXTURES();
    const std::string linker = fixture("jackcess/V2007/linkerTestV2007.accdb");
    {
        auto db = jet::Database::open(linker);
        const auto* t2 = db->findTable("Table2");
        ASSERT_NE(t2, nullptr);
        EXPECT_EQ(t2->kind, jet::TableKind::Linked);
        EXPECT_EQ(t2->linkTable, "Table1");
        // The stored path is a Windows path and the target is not beside the linker.
        std::string msg = errorOf([&] { db->rowCount("Table2"); });
        EXPECT_NE(msg.find("unreachable"), std::string::npos) << msg;
        EXPECT_NE(msg.find("linkeeTest.accdb"), std::string::npos) << msg;
    }
    // With the jackcess folder in linkSearchDirs, the same link resolves. Table2 then gives the
    // target's single row, while tableDef still reports the linking table's name.
    jet::OpenOptions o;
    o.linkSearchDirs.push_back(fixture("jackcess"));
    auto db = jet::Database::open(linker, o);
    EXPECT_EQ(db->rowCount("Table2"), 1u);
    auto r = rows(*db, "Table2");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"1", "bar"}));
    EXPECT_EQ(db->tableDef("Table2").name, "Table2");
}

TEST(JetOpen, PasswordsAndEncryption) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* password;
        const char* errorPart; // nullptr: opens
        const char* why;
    };
    const std::vector<Case> cases = {
        {"mdb-reader/password/data/V2000_with-password.mdb", "password", nullptr, "right password"},
        {"mdb-reader/password/data/V2003_with-password.mdb", "password", nullptr, "right password"},
        {"mdb-reader/password/data/V2003_with-password.mdb", "Password", "wrong database password",
         "passwords are case-sensitive"},
        {"mdb-reader/password/data/V2000_with-password.mdb", "", "none was given", "missing password"},
        {"mdb-reader/password/data/V2010_with-password.accdb", "password", nullptr,
         "encrypted, right password"},
        {"mdb-reader/encryption/data/office-agile-4.4.accdb", "Password", "wrong database password",
         "encrypted, passwords are case-sensitive"},
        {"mdb-reader/encryption/data/office-agile-4.4.accdb", "", "none was given", "encrypted, no password"},
        {"mdb-reader/password/data/V2010_no-password.accdb", "", nullptr, "plain ACE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        jet::OpenOptions o;
        o.password = c.password;
        // Every table is read inside errorOf, so a password failure that shows only when pages are
        // read is caught as well as one at open.
        std::string msg = errorOf([&] {
            auto db = jet::Database::open(fixture(c.file), o);
            for (const auto& n : db->userTableNames())
                rows(*db, n);
        });
        if (!c.errorPart) {
            EXPECT_EQ(msg, "");
        } else {
            EXPECT_NE(msg.find(c.errorPart), std::string::npos) << msg;
            // Each failure must name the file path as well as the cause.
            EXPECT_NE(msg.find(fixture(c.file)), std::string::npos) << "message names the file: " << msg;
        }
    }
}

// Walks every table of a damaged buffer; only jet::Error may come out.
void walkAll(const std::vector<std::uint8_t>& bytes) {
    // Only jet::Error is swallowed. Any other exception, or a crash, ends the robustness test.
    try {
        jet::parseBytes(bytes.data(), bytes.size());
    } catch (const jet::Error&) {
    }
}

TEST(JetRobustness, DamagedBuffersGiveErrorsNotCrashes) {
    REQUIRE_FIXTURES();
    const std::vector<std::string> files = {"jackcess/V2003/testV2003.mdb", "mdb-reader/data/V1997/test.mdb",
                                            "jackcess/V2003/overflowTestV2003.mdb",
                                            "jackcess/V2010/complexDataTestV2010.accdb"};
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        const auto good = readFile(fixture(f));
        // The file must be larger than two 4096-byte pages, so the truncation points below fall
        // inside it.
        ASSERT_GT(good.size(), 8192u);
        EXPECT_NO_THROW(jet::parseBytes(good.data(), good.size()));

        // A zero byte at offset 0x14 selects 2048-byte pages, any other value 4096. The cuts and
        // the damage ranges below are laid out in these page units.
        const std::size_t page = good[0x14] == 0 ? 2048 : 4096;
        // Truncations: inside the header, mid-catalog, and one page short.
        for (std::size_t cut : {std::size_t(0), std::size_t(100), page, 2 * page + 10, 3 * page,
                                good.size() / 2, good.size() - page}) {
            // Cut 0 gives an empty buffer. good.size() - page drops exactly one page from the end.
            std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            walkAll(b);
        }
        // A buffer cut to 100 bytes has no path, so the error must carry the name passed to
        // openMemory.
        std::string msg = errorOf([&] {
            std::vector<std::uint8_t> b(good.begin(), good.begin() + 100);
            jet::Database::openMemory(b, {}, "cut.mdb");
        });
        EXPECT_NE(msg.find("cut.mdb"), std::string::npos) << msg;

        // Random byte damage over the catalog and table pages, reproducible.
        std::mt19937 rng(12345);
        // The seed is fixed, so every run damages the same bytes and a crash can be reproduced.
        for (int round = 0; round < 60; ++round) {
            std::vector<std::uint8_t> b = good;
            // Positions run from the start of page 1 to the end of page 63 or of the file,
            // whichever comes first, so page 0 is never touched.
            std::uniform_int_distribution<std::size_t> at(page, std::min(b.size(), 64 * page) - 1);
            // Between 1 and 12 bytes are damaged per round, cycling with the round number: round 0
            // hits one byte, round 11 hits twelve, and round 12 hits one again.
            int hits = 1 + round % 12;
            for (int k = 0; k < hits; ++k)
                b[at(rng)] = static_cast<std::uint8_t>(rng());
            walkAll(b);
        }
        // Every page made a table definition / data page / usage map lookalike.
        for (std::uint8_t type : {0x01, 0x02, 0x05}) {
            std::vector<std::uint8_t> b = good;
            // Only the first byte of each whole page from page 1 through page 39 is rewritten. A
            // trailing partial page is left alone.
            for (std::size_t p = page; p + page <= b.size() && p < 40 * page; p += page)
                b[p] = type;
            walkAll(b);
        }
    }
}

// Extended date/time values are stored as text with 19-digit fields; a field
// beyond the signed 64-bit range is corrupt, not a number that wraps.
TEST(JetRobustness, ExtendedDateFieldsOutOfRange) {
    REQUIRE_FIXTURES();
    const auto good = readFile(fixture("jackcess/V2019/extDateTestV2019.accdb"));
    // The stored form of row ID 2's DateExt, 2021-06-14 00:00:00; rewritten in place below.
    const std::string stored = "0000000000000737954:0000000000000000000:7";
    // The stored text must occur in the file for the rewrites below to reach the cell. std::search
    // finds its first occurrence.
    const auto at = std::search(good.begin(), good.end(), stored.begin(), stored.end());
    ASSERT_NE(at, good.end());
    struct Case {
        const char* text;     // same length as the stored form
        const char* expected; // the cell text, or nullptr when the value is corrupt
        const char* why;
    };
    const std::vector<Case> cases = {
        {"0000000000000737954:0000000000010000000:7", "2021-06-14 00:00:01", "the rewrite reaches the cell"},
        {"9223372036854775807:0000000000000000000:7", "9223372036854775807:0000000000000000000:7",
         "largest day count: kept, shown as stored"},
        {"0000000000000737954:0000000864000000000:7", "0000000000000737954:0000000864000000000:7",
         "a time past the day's end is shown as stored"},
        {"9223372036854775808:0000000000000000000:7", nullptr, "day count one past the signed range"},
        {"9999999999999999999:0000000000000000000:7", nullptr, "nineteen nines of days"},
        {"0000000000000737954:9999999999999999999:7", nullptr, "nineteen nines of ticks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ": " + c.why);
        std::vector<std::uint8_t> b = good;
        // Exactly stored.size() bytes are copied, so each case text must have that length, as the
        // field comment requires.
        std::copy(c.text, c.text + stored.size(), b.begin() + (at - good.begin()));
        auto db = jet::Database::openMemory(b, {}, "extdate.accdb");
        const jet::TableDef& def = db->tableDef("Table1");
        const auto id = static_cast<std::size_t>(def.column("ID")->position);
        const auto ext = static_cast<std::size_t>(def.column("DateExt")->position);
        // Reading may throw for the corrupt cases, so the whole walk sits inside the try.
        try {
            std::string cell = "<row 2 missing>";
            // The row is found by its ID cell rather than by index, so the case does not depend on
            // where row 2 lies.
            for (const auto& r : rows(*db, "Table1"))
                if (r[id] == "2") cell = r[ext];
            // Reached only when reading succeeded. A case expecting corruption fails here and
            // prints what was read.
            EXPECT_NE(c.expected, nullptr) << "read as " << cell;
            if (c.expected) {
                EXPECT_EQ(cell, c.expected);
            }
        } catch (const jet::Error& e) {
            // A thrown error is right only for cases with no expected text. It must be of kind
            // Corrupt and name the buffer.
            EXPECT_EQ(c.expected, nullptr) << e.what();
            EXPECT_EQ(e.kind(), jet::ErrorKind::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find("extdate.accdb"), std::string::npos) << e.what();
        }
    }
}

TEST(JetRobustness, CyclicChainsAreCaught) {
    REQUIRE_FIXTURES();
    auto good = readFile(fixture("jackcess/V2003/testV2003.mdb"));
    // Point the catalog's definition page at itself: a one-page cycle.
    std::vector<std::uint8_t> b = good;
    // This is page 2 of this file's 4096-byte pages. Writing 2 into the four bytes at offset 4,
    // low byte first, makes the field the comment above redirects hold the page's own number.
    const std::size_t p2 = 2 * 4096;
    b[p2 + 4] = 2;
    b[p2 + 5] = b[p2 + 6] = b[p2 + 7] = 0;
    std::string msg = errorOf([&] { jet::Database::openMemory(b, {}, "cycle.mdb"); });
    // Opening must stop with an error that mentions a cycle, rather than loop.
    EXPECT_NE(msg.find("cycle"), std::string::npos) << msg;
}

TEST(JetOpen, Rc4EncodedPagesReadLikePlainOnes) {
    // Known RC4 answer first, then a sample file re-encoded here with a page key.
    std::string text = "Plaintext";
    std::vector<std::uint8_t> buf(text.begin(), text.end());
    const std::uint8_t key[] = {'K', 'e', 'y'};
    jet::rc4Apply(key, 3, buf.data(), buf.size());
    // A known answer for this key and text checks rc4Apply by itself before any file is involved.
    const std::vector<std::uint8_t> expected = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(buf, expected);

    REQUIRE_FIXTURES();
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    auto plain = jet::Database::open(path);
    auto bytes = readFile(path);
    const std::size_t page = 4096;
    const std::uint8_t headerKey[] = {0xC7, 0xDA, 0x39, 0x6B};
    const std::uint8_t pageKey[] = {0x12, 0x34, 0x56, 0x78};
    // RC4 XORs a keystream, so applying the same key twice restores the bytes. Here the header
    // block is decoded, the page key is written into it at 0x3E, and the block is encoded again.
    jet::rc4Apply(headerKey, 4, bytes.data() + 0x18, 128);
    std::copy(pageKey, pageKey + 4, bytes.begin() + 0x3E);
    jet::rc4Apply(headerKey, 4, bytes.data() + 0x18, 128);
    // Every whole page from page 1 on is encoded with its own key: pageKey XORed with the page
    // number, low byte first. Page 0 stays plain. Example: page 3 uses 0x11, 0x34, 0x56, 0x78.
    for (std::size_t p = 1; p * page + page <= bytes.size(); ++p) {
        std::uint8_t k[4];
        for (int i = 0; i < 4; ++i)
            k[i] = static_cast<std::uint8_t>(pageKey[i] ^ ((p >> (8 * i)) & 0xFF));
        jet::rc4Apply(k, 4, bytes.data() + p * page, page);
    }
    auto encoded = jet::Database::openMemory(bytes, {}, "encoded.mdb");
    EXPECT_TRUE(encoded->pagesEncoded());
    // Both the table list and every table's rows must match the plain open of the same file.
    EXPECT_EQ(encoded->userTableNames(), plain->userTableNames());
    for (const auto& t : plain->userTableNames())
        EXPECT_EQ(rows(*encoded, t), rows(*plain, t)) << t;
}

TEST(JetValues, TextForms) {
    struct Case {
        jet::Value v;
        const char* text;
    };
    // The negative value with low 12340 at scale 3 must print as -12.340, keeping its trailing
    // zero.
    jet::Decimal d;
    d.negative = true;
    d.scale = 3;
    d.low = 12340;
    // This negative zero must print without a minus sign and keep its two decimal places.
    jet::Decimal zero;
    zero.negative = true;
    zero.scale = 2;
    jet::Guid g;
    // The bytes run 0 to 15 in order. The expected text shows the first three groups in reversed
    // byte order and the last two as stored.
    for (int i = 0; i < 16; ++i)
        g.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Currency holds ten-thousandths: 125000 gives 12.5 and -31234 gives -3.1234, with trailing
    // zeros dropped. DateTime -1.25 gives the day before the epoch at 06:00, and 36526.999999999
    // rounds up to midnight of the next day.
    const std::vector<Case> cases = {
        {{jet::Currency{125000}}, "12.5"},
        {{jet::Currency{0}}, "0"},
        {{jet::Currency{-31234}}, "-3.1234"},
        {{jet::Currency{INT64_MIN}}, "-922337203685477.5808"},
        {{d}, "-12.340"},
        {{zero}, "0.00"},
        {{jet::DateTime{0.0}}, "1899-12-30 00:00:00"},
        {{jet::DateTime{-1.25}}, "1899-12-29 06:00:00"},
        {{jet::DateTime{36526.999999999}}, "2000-01-02 00:00:00"},
        {{g}, "{03020100-0504-0706-0809-0A0B0C0D0E0F}"},
        {{0.1f}, "0.1"},
        {{0.1}, "0.1"},
        {{jet::Bytes{0x00, 0xAB}}, "00ab"},
        {{std::u16string(u"\U0001F600")}, "\xF0\x9F\x98\x80"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.v.toText(), c.text);
}

// Every failure carries its kind, so that callers never read message texts.
TEST(JetErrors, EveryFailureCarriesItsKind) {
    REQUIRE_FIXTURES();
    // The folder is named after the process id, so parallel runs do not share it. It is removed at
    // the end.
    const fs::path folder = fs::temp_directory_path() / ("jet_error_kinds_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string junk = (folder / "junk.mdb").string();
    // 8192 bytes of 'x' make a file of plausible size that lacks a Jet signature.
    std::ofstream(junk, std::ios::binary) << std::string(8192, 'x');
    struct Case {
        std::string file;
        const char* password;
        std::function<void(jet::Database&)> use; // after a successful open
        jet::ErrorKind kind;
        const char* why;
    };
    const std::vector<Case> cases = {
        {(folder / "missing.mdb").string(), "", nullptr, jet::ErrorKind::FileNotFound, "no such file"},
        {folder.string(), "", nullptr, jet::ErrorKind::NotAccessFile, "a folder"},
        {junk, "", nullptr, jet::ErrorKind::NotAccessFile, "no Jet signature"},
        {fixture("mdb-reader/password/data/V2003_with-password.mdb"), "Password", nullptr,
         jet::ErrorKind::WrongPassword, "wrong password"},
        {fixture("mdb-reader/password/data/V2000_with-password.mdb"), "", nullptr,
         jet::ErrorKind::WrongPassword, "missing password"},
        {fixture("mdb-reader/encryption/data/office-agile-4.4.accdb"), "", nullptr,
         jet::ErrorKind::WrongPassword, "encrypted, no password"},
        {fixture("mdb-reader/encryption/data/office-agile-4.4.accdb"), "passwort", nullptr,
         jet::ErrorKind::WrongPassword, "encrypted, wrong password"},
        {fixture("jackcess/V2003/testV2003.mdb"), "", [](jet::Database& db) { db.tableDef("NoSuchTable"); },
         jet::ErrorKind::NotFound, "unknown table"},
        {fixture("jackcess/V2003/indexTestV2003.mdb"), "",
         [](jet::Database& db) { db.openIndex("Table1", "NoSuchIndex"); }, jet::ErrorKind::NotFound,
         "unknown index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.why);
        jet::OpenOptions o;
        o.password = c.password;
        try {
            auto db = jet::Database::open(c.file, o);
            if (c.use) c.use(*db);
            // Reached only if both the open and the use succeed.
            ADD_FAILURE() << "no error";
        } catch (const jet::Error& e) {
            // The kind name is printed next to the message, so a wrong kind shows what was raised.
            EXPECT_EQ(e.kind(), c.kind) << jet::errorKindName(e.kind()) << ": " << e.what();
        }
    }
    // A linked table whose target cannot be followed.
    auto linker = jet::Database::openMemory(readFile(fixture("jackcess/V2007/linkerTestV2007.accdb")));
    // Only linked tables are tried. The database came from memory, and each link must fail as
    // LinkUnreachable rather than be followed.
    for (const auto& t : linker->tables()) {
        if (t.kind != jet::TableKind::Linked) continue;
        try {
            linker->rowCount(t.name);
            ADD_FAILURE() << "link followed from memory";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::LinkUnreachable) << e.what();
        }
    }
    fs::remove_all(folder);
}

// Readers and writers open a file together; a writer of this process shares
// its file with the later opens of the process. The
// sample is copied at run time into a temporary folder, never into the
// project.
TEST(JetOpen, ReadersAndWritersOpenAFileTogether) {
    REQUIRE_FIXTURES();
    const fs::path dir = fs::temp_directory_path() / ("jet-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "copy.mdb").string();
    // overwrite_existing lets a rerun with the same process id replace a leftover copy.
    fs::copy_file(fixture("jackcess/V2003/testV2003.mdb"), path, fs::copy_options::overwrite_existing);

    auto openAs = [&](bool readOnly) {
        jet::OpenOptions o;
        o.readOnly = readOnly;
        return jet::Database::open(path, o);
    };
    // Opens a second database and drops it at once. Returns "opened", or the name of the error
    // kind.
    auto kindOf = [&](bool readOnly) -> std::string {
        try {
            openAs(readOnly);
        } catch (const jet::Error& e) {
            return jet::errorKindName(e.kind());
        }
        return "opened";
    };
    struct Case {
        bool firstReadOnly;
        bool secondReadOnly;
        std::string second;
        const char* why;
    } cases[] = {
        {true, true, "opened", "readers share the file"},
        // Its first change waits for the reader (ConnectionWriteTest).
        {true, false, "opened", "a writer opens beside a reader"},
        // In one process, connections share a file open for writing (other
        // processes stay out: ConnectionWriteTest).
        {false, true, "opened", "a reader joins a writer of this process"},
        {false, false, "opened", "writers of this process share the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // first lives until the end of the iteration, so the second open meets it while it is
        // still open. It must still read Table1's two rows afterwards.
        auto first = openAs(c.firstReadOnly);
        EXPECT_EQ(kindOf(c.secondReadOnly), c.second);
        EXPECT_EQ(first->rowCount("Table1"), 2u) << "the first database still reads";
    }
    // The lock ends with the database.
    EXPECT_EQ(kindOf(false), "opened");
    fs::remove_all(dir);
}

} // namespace
