// Index tests of the Access file engine on real sample files (skipped when
// the fixtures folder is absent): the ordered leaf walk, our key encoding
// against the bytes Access stored, Access's text index order against our
// ORDER BY order, key lookups against scans, the facade's use of indexes, and
// damaged index pages built at run time from a sample file.
// Relies on: jet/Database.h, jet/table/IndexReader.h (key encoding), SqlParser,
// the Ado facade, GoogleTest, TESSEL_FIXTURES_DIR.
// Guarantees: no sample bytes are kept in the project.
#include "Database.h"
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "ParseBytes.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"
#include "sql/SqlParser.h"
#include "table/IndexReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace {

using namespace jet;
namespace fs = std::filesystem;
using jet::testing::fixture;

// Every live row of a table by its location.
std::map<RowLocation, std::vector<Value>> scanRows(Database& db, const std::string& table) {
    std::map<RowLocation, std::vector<Value>> out;
    auto c = db.openCursor(table);
    while (c->next()) {
        std::vector<Value> v;
        for (std::size_t i = 0; i < c->columnCount(); ++i)
            v.push_back(c->value(i));
        EXPECT_TRUE(out.emplace(c->location(), std::move(v)).second) << table << ": a location seen twice";
    }
    return out;
}

std::size_t positionOf(const TableDef& def, int columnNumber) {
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].columnNumber == columnNumber) return i;
    ADD_FAILURE() << "index column " << columnNumber << " not in " << def.name;
    return 0;
}

struct TableCase {
    const char* file;
    const char* table;
    std::size_t
        textKeysNotEncoded; // entries (over all indexes) whose text has characters without known codes
    const char* why;
};

// Tables with text indexes of every text order, descending and multi-column
// indexes, prefix-compressed multi-level trees and overflow rows.
const TableCase kTables[] = {
    {"jackcess/V2003/compIndexTestV2003.mdb", "Table1", 0,
     "512 rows, a descending index over several levels"},
    {"jackcess/V2003/compIndexTestV2003.mdb", "MSysObjects", 0, "ParentIdName: Long + text"},
    {"jackcess/V2003/bigIndexTestV2003.mdb", "Table1", 0, "text index whose rows are all deleted"},
    {"jackcess/V2003/bigIndexTestV2003.mdb", "MSysObjects", 0, "General (legacy) text"},
    {"jackcess/V2003/testUnicodeCompV2003.mdb", "Table", 0,
     "Unicode text; Cyrillic, Greek and CJK with kana keys all encoded"},
    {"jackcess/V2003/indexTestV2003.mdb", "Table1", 0, "primary and foreign-key indexes"},
    {"jackcess/V2003/overflowTestV2003.mdb", "MSysObjects", 0, "another Jet 4 catalog"},
    {"jackcess/V2003/testIndexPropertiesV2003.mdb", "TableIgnoreNulls2", 0, "ignore-nulls index"},
    {"jackcess/V2010/indexTestV2010.accdb", "Table1", 0, "ACE 14"},
    {"jackcess/V2010/testV2010.accdb", "Table1", 0, "text in the General order of ACE 14"},
    {"jackcess/V2010/testV2010.accdb", "MSysObjects", 0, "General order, system table"},
    {"jackcess/V2010/testEmoticonsV2010.accdb", "data", 0,
     "80 emoji (U+1F600-U+1F64F, surrogate pairs) in the General order, each half keyed on its own"},
    {"jackcess/V2007/testV2007.accdb", "MSysObjects", 0, "ACE 12: General (legacy)"},
    {"mdb-reader/data/V1997/test.mdb", "Table1", 0, "Jet 3 text (Access 97 order)"},
    {"mdb-reader/data/V1997/test.mdb", "MSysObjects", 0, "Jet 3 system catalog"},
    {"mdb-reader/data/V2016/bigint.accdb", "MSysObjects", 0, "ACE 16"},
};

// The walk returns every live row once, in key order, and our encoding of
// each row's values is exactly the key Access stored for it.
TEST(JetIndex, LeafWalkGivesEveryLiveRowOnceAndOurKeysAreAccesssOwn) {
    REQUIRE_FIXTURES();
    for (const TableCase& tc : kTables) {
        SCOPED_TRACE(std::string(tc.file) + " [" + tc.table + "]: " + tc.why);
        auto db = Database::open(fixture(tc.file));
        const TableDef& def = db->tableDef(tc.table);
        const auto rows = scanRows(*db, tc.table);
        std::size_t notEncoded = 0;
        ASSERT_FALSE(def.indexes.empty());
        for (const Index& ix : def.indexes) {
            SCOPED_TRACE("index " + ix.name);
            std::set<RowLocation> seen;
            Bytes previous;
            auto walk = db->openIndex(tc.table, ix.name);
            while (walk->next()) {
                const RowLocation at = walk->location();
                EXPECT_TRUE(seen.insert(at).second) << "row " << at.page << ":" << at.row << " twice";
                EXPECT_LE(previous, walk->key()) << "keys out of order";
                previous = walk->key();
                auto row = rows.find(at);
                if (row == rows.end()) {
                    ADD_FAILURE() << "entry points at no live row " << at.page << ":" << at.row;
                    continue;
                }
                std::vector<Bytes> codes{Bytes{}};
                std::string why;
                bool encoded = true;
                for (const IndexColumn& ic : ix.columns) {
                    const std::size_t pos = positionOf(def, ic.columnNumber);
                    encoded = encoded &&
                              encodeIndexColumn(def.columns[pos], ic.ascending, row->second[pos], codes, why);
                }
                if (!encoded) {
                    ++notEncoded;
                    continue;
                }
                EXPECT_NE(std::find(codes.begin(), codes.end(), walk->key()), codes.end())
                    << "our key differs from the stored one for row " << at.page << ":" << at.row;
            }
            // An ignore-nulls index leaves out rows whose key columns are all NULL.
            std::size_t expected = 0;
            for (const auto& [at, values] : rows) {
                bool allNull = true;
                for (const IndexColumn& ic : ix.columns)
                    allNull = allNull && values[positionOf(def, ic.columnNumber)].isNull();
                if (!(ix.ignoreNulls && allNull)) ++expected;
            }
            EXPECT_EQ(seen.size(), expected) << "the index misses live rows";
        }
        EXPECT_EQ(notEncoded, tc.textKeysNotEncoded) << "entries our encoding declined";
    }
}

// Access's own text indexes keep their rows in the order our ORDER BY gives:
// walking an index, the ORDER BY key over the index's columns never goes down.
TEST(JetIndex, TextIndexOrderIsOurOrderByOrder) {
    REQUIRE_FIXTURES();
    std::size_t textIndexes = 0;
    for (const TableCase& tc : kTables) {
        SCOPED_TRACE(std::string(tc.file) + " [" + tc.table + "]: " + tc.why);
        auto db = Database::open(fixture(tc.file));
        const TableDef& def = db->tableDef(tc.table);
        const auto rows = scanRows(*db, tc.table);
        for (const Index& ix : def.indexes) {
            std::string orderBy;
            bool hasText = false;
            for (const IndexColumn& ic : ix.columns) {
                const Column& c = def.columns[positionOf(def, ic.columnNumber)];
                hasText = hasText || c.type() == ColumnType::Text || c.type() == ColumnType::Memo;
                orderBy += std::string(orderBy.empty() ? "" : ", ") + "[" + c.name + "]" +
                           (ic.ascending ? "" : " DESC");
            }
            if (!hasText) continue;
            ++textIndexes;
            SCOPED_TRACE("index " + ix.name + ": ORDER BY " + orderBy);
            const BoundSelect bound(parseSelect("SELECT * FROM [" + def.name + "] ORDER BY " + orderBy), def);
            auto walk = db->openIndex(tc.table, ix.name);
            std::optional<BoundSelect::SortKey> previous;
            std::vector<Value> previousRow;
            while (walk->next()) {
                const std::vector<Value>& row = rows.at(walk->location());
                BoundSelect::SortKey key = bound.sortKey(ValuesRow(row));
                if (previous && bound.compareKeys(*previous, key) > 0) {
                    std::string a, b;
                    for (const IndexColumn& ic : ix.columns) {
                        a += previousRow[positionOf(def, ic.columnNumber)].toText() + " | ";
                        b += row[positionOf(def, ic.columnNumber)].toText() + " | ";
                    }
                    ADD_FAILURE() << "Access puts \"" << a << "\" before \"" << b << "\"";
                }
                previous = std::move(key);
                previousRow = row;
            }
        }
    }
    EXPECT_GE(textIndexes, 10u);
}

// A value no row holds, of the same type as `v`.
Value missingLike(const Value& v) {
    Value m;
    if (const auto* i = std::get_if<std::int64_t>(&v.data))
        m.data = *i == 77 ? std::int64_t{78} : std::int64_t{77};
    else if (const auto* t = std::get_if<std::u16string>(&v.data))
        m.data = *t + u"zq";
    else if (const auto* d = std::get_if<double>(&v.data))
        m.data = *d + 0.5;
    else if (const auto* b = std::get_if<bool>(&v.data))
        m.data = !*b;
    else
        m = v;
    return m;
}

// Lookups through an index find exactly the rows a scan finds, for every key
// the table holds, for NULL keys, for keys no row holds, and for keys that
// cover only the leading columns of an index.
TEST(JetIndex, KeyLookupsFindWhatAScanFinds) {
    REQUIRE_FIXTURES();
    std::size_t nullKeyRows = 0; // rows expected for NULL keys, over all lookups
    for (const TableCase& tc : kTables) {
        SCOPED_TRACE(std::string(tc.file) + " [" + tc.table + "]: " + tc.why);
        auto db = Database::open(fixture(tc.file));
        const TableDef& def = db->tableDef(tc.table);
        const auto rows = scanRows(*db, tc.table);
        for (const Index& ix : def.indexes) {
            SCOPED_TRACE("index " + ix.name);
            std::set<std::vector<std::string>> tried;
            std::vector<std::vector<KeyValue>> lookups;
            for (std::size_t width = 1; width <= ix.columns.size(); ++width) {
                for (const auto& [at, values] : rows) {
                    std::vector<KeyValue> keys;
                    std::vector<std::string> text;
                    for (std::size_t k = 0; k < width; ++k) {
                        const std::size_t pos = positionOf(def, ix.columns[k].columnNumber);
                        keys.push_back({def.columns[pos].name, values[pos]});
                        text.push_back(values[pos].isNull() ? "<null>" : values[pos].toText());
                    }
                    if (lookups.size() > 120 || !tried.insert(text).second) continue;
                    lookups.push_back(keys);
                    std::vector<KeyValue> missing = keys;
                    missing.back().value = missingLike(missing.back().value);
                    lookups.push_back(missing);
                    std::vector<KeyValue> null = keys;
                    null.back().value = Value{};
                    lookups.push_back(null);
                }
            }
            std::size_t throughIndex = 0;
            for (const auto& keys : lookups) {
                std::set<RowLocation> expected;
                for (const auto& [at, values] : rows) {
                    bool all = true;
                    for (const KeyValue& k : keys) {
                        const Column* c = def.column(k.column);
                        const Value& stored = values[static_cast<std::size_t>(c->position)];
                        // NULL matches NULL: checked here on its own, not with the comparison under test.
                        all = all &&
                              (k.value.isNull() ? stored.isNull()
                                                : !stored.isNull() && keyValueEquals(*c, stored, k.value));
                    }
                    if (all) expected.insert(at);
                }
                if (keys.back().value.isNull()) nullKeyRows += expected.size();
                const KeyLookup found = db->findRows(tc.table, keys);
                const std::set<RowLocation> got(found.rows.begin(), found.rows.end());
                EXPECT_EQ(got.size(), found.rows.size()) << "a row returned twice";
                std::string what;
                for (const KeyValue& k : keys)
                    what += k.column + "=" + (k.value.isNull() ? "NULL" : k.value.toText()) + " ";
                EXPECT_EQ(got, expected)
                    << what << (found.usedIndex() ? "via " + found.index : found.scanReason);
                if (found.usedIndex()) ++throughIndex;
                // Asked not to scan, the engine gives the same rows through an
                // index, and otherwise none with the same reason.
                const KeyLookup indexOnly = db->findRows(tc.table, keys, false);
                EXPECT_EQ(indexOnly.index, found.index) << what;
                EXPECT_EQ(indexOnly.scanReason, found.scanReason) << what;
                EXPECT_EQ(indexOnly.rows, found.usedIndex() ? found.rows : std::vector<RowLocation>{})
                    << what;
            }
            if (!rows.empty() && tc.textKeysNotEncoded == 0) {
                EXPECT_GT(throughIndex, 0u) << "no lookup used an index";
            }
        }
    }
    EXPECT_GT(nullKeyRows, 0u) << "no lookup by a NULL key has rows to find";
}

// A prefix lookup through the tree finds exactly the entries the leaf walk
// holds with that prefix, in index order: for every key of every index, for
// its first byte, and for a prefix no key has.
TEST(JetIndex, PrefixLookupsFindWhatTheLeafWalkHolds) {
    REQUIRE_FIXTURES();
    std::size_t multiLevel = 0;
    for (const char* name : {"jackcess/V2003/compIndexTestV2003.mdb", "jackcess/V2010/indexTestV2010.accdb",
                             "jackcess/V2003/testIndexPropertiesV2003.mdb"}) {
        auto db = Database::open(fixture(name));
        PageFile& file = DatabaseImpl::of(*db).file;
        for (const TableInfo& t : db->tables()) {
            if (t.kind != TableKind::User) continue;
            const TableDef& def = db->tableDef(t.name);
            for (const Index& ix : def.indexes) {
                if (ix.rootPage == 0) continue;
                SCOPED_TRACE(std::string(name) + " " + t.name + " " + ix.name);
                std::vector<std::pair<Bytes, RowLocation>> walk;
                LeafWalker walker(file, ix.rootPage, def.tdefPage);
                while (walker.next())
                    walk.emplace_back(walker.key(), walker.location());
                if (!readIndexPage(file, ix.rootPage, def.tdefPage).leaf) ++multiLevel;
                std::set<Bytes> prefixes;
                for (const auto& [key, at] : walk) {
                    prefixes.insert(key);
                    if (!key.empty()) prefixes.insert(Bytes(key.begin(), key.begin() + 1));
                    Bytes beyond = key;
                    beyond.push_back(0xFF);
                    beyond.push_back(0xFF);
                    prefixes.insert(beyond);
                }
                for (const Bytes& prefix : prefixes) {
                    std::vector<RowLocation> expected;
                    for (const auto& [key, at] : walk)
                        if (key.size() >= prefix.size() &&
                            std::equal(prefix.begin(), prefix.end(), key.begin()))
                            expected.push_back(at);
                    ASSERT_EQ(findIndexEntries(file, ix.rootPage, def.tdefPage, prefix), expected);
                }
            }
        }
    }
    EXPECT_GT(multiLevel, 0u) << "no index of the samples spans several levels";
}

// Damaged index pages end in a clear error, never in a hang or a wrong row:
// a leaf that links to itself, an inner page that names itself as its child,
// and an entry bitmap that runs past the page.
TEST(JetIndex, DamagedIndexPagesAreReportedAsCorrupt) {
    REQUIRE_FIXTURES();
    const std::string path = fixture("jackcess/V2003/compIndexTestV2003.mdb");
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    std::uint32_t root = 0, firstLeaf = 0;
    Value lastKeyOfFirstLeaf;
    {
        auto db = Database::open(path);
        const TableDef& def = db->tableDef("Table1");
        root = def.indexes.at(0).rootPage;
        IndexPage page = readIndexPage(DatabaseImpl::of(*db).file, root, def.tdefPage);
        ASSERT_FALSE(page.leaf) << "the sample's index should span several levels";
        firstLeaf = page.entries.at(0).child;
        IndexPage leaf = readIndexPage(DatabaseImpl::of(*db).file, firstLeaf, def.tdefPage);
        ASSERT_TRUE(leaf.leaf);
        // A key the first leaf ends with, so that its lookup reads that leaf and its link.
        lastKeyOfFirstLeaf = db->readRow("Table1", leaf.entries.back().row).at(0);
    }
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"leaf links to itself", [&](auto& b) { put32(b, firstLeaf * 4096 + 16, firstLeaf); }},
        {"inner page names itself as its tail and first child",
         [&](auto& b) {
             std::fill(b.begin() + root * 4096 + 27, b.begin() + root * 4096 + 27 + 453, 0); // no entries
             put32(b, root * 4096 + 20, root);
         }},
        {"entry bitmap points past the page", [&](auto& b) { b[firstLeaf * 4096 + 27 + 452] = 0x80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = original;
        c.damage(bytes);
        auto db = Database::openMemory(bytes);
        const std::vector<KeyValue> key{{"CD_AGENTE", lastKeyOfFirstLeaf}};
        for (int step = 0; step < 2; ++step) {
            try {
                if (step == 0) {
                    auto walk = db->openIndex("Table1", "CD_AGENTE");
                    while (walk->next()) {
                    }
                } else {
                    db->findRows("Table1", key);
                }
                ADD_FAILURE() << (step == 0 ? "walk" : "lookup") << " did not notice the damage";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << e.what();
                EXPECT_NE(std::string(e.what()).find("<memory>"), std::string::npos) << e.what();
            }
        }
        EXPECT_THROW(parseBytes(bytes.data(), bytes.size()), Error);
    }
}

// The rows of a recordset as text, in its order.
std::vector<std::string> recordsetRows(const std::string& file, const std::string& sql, bool* usedIndex) {
    ado::Connection conn;
    conn.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
    ado::Recordset rs;
    rs.open(sql, conn);
    *usedIndex = rs.usedIndex();
    std::vector<std::string> out;
    for (; !rs.eof(); rs.moveNext()) {
        std::string row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row += rs.field(i).toString() + "|";
        out.push_back(row);
    }
    EXPECT_EQ(static_cast<long>(out.size()), rs.recordCount());
    return out;
}

// A WHERE of key equalities is answered through the index when its constants
// can be encoded, and gives the same rows as the same condition written so
// that it must scan.
TEST(JetIndex, RecordsetUsesTheIndexForKeyEqualities) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* sql;        // through the index if usedIndex
        const char* scannedSql; // the same rows, found by a scan
        bool usedIndex;
        const char* why;
    };
    const Case cases[] = {
        {"jackcess/V2003/compIndexTestV2003.mdb", "SELECT * FROM [Table1] WHERE [CD_AGENTE] = 27",
         "SELECT * FROM [Table1] WHERE [CD_AGENTE] >= 27 AND [CD_AGENTE] <= 27", true,
         "descending Long index"},
        {"jackcess/V2003/compIndexTestV2003.mdb",
         "select [DC_AGENTE] from [Table1] where [CD_AGENTE] = 35 and [RS_AGENTE] = 'ABC'",
         "SELECT [DC_AGENTE] FROM [Table1] WHERE [CD_AGENTE] > 34 AND [CD_AGENTE] < 36 AND [RS_AGENTE] >= "
         "'abc' AND "
         "[RS_AGENTE] <= 'abc'",
         true, "index on one key column, the other checked per row"},
        {"jackcess/V2003/compIndexTestV2003.mdb", "SELECT COUNT(*) FROM [Table1] WHERE [CD_AGENTE] = 19",
         "SELECT COUNT(*) FROM [Table1] WHERE NOT ([CD_AGENTE] <> 19)", true, "count through the index"},
        {"jackcess/V2003/compIndexTestV2003.mdb", "SELECT * FROM [Table1] WHERE [CD_AGENTE] = 27.5",
         "SELECT * FROM [Table1] WHERE [CD_AGENTE] >= 27.5 AND [CD_AGENTE] <= 27.5", false,
         "no Long equals 27.5: scanned"},
        {"jackcess/V2003/compIndexTestV2003.mdb", "SELECT * FROM [Table1] WHERE [RS_AGENTE] = 'abc'",
         "SELECT * FROM [Table1] WHERE [RS_AGENTE] >= 'abc' AND [RS_AGENTE] <= 'abc'", false, "no index"},
        {"jackcess/V2003/testUnicodeCompV2003.mdb",
         "SELECT [ID] FROM [Table] WHERE [Unicode] = '\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4'",
         "SELECT [ID] FROM [Table] WHERE [Unicode] >= '\xC3\x84\xC3\x84KK\xC3\x96SI\xC3\x84' AND [Unicode] "
         "<= 'ääkkösiä'",
         true, "Latin-1 text key in a text index"},
        {"jackcess/V2003/testUnicodeCompV2003.mdb",
         "SELECT [ID] FROM [Table] WHERE [Unicode] = '\xD0\x9C\xD0\xB8\xD1\x80'",
         "SELECT [ID] FROM [Table] WHERE [Unicode] >= 'Мир' AND [Unicode] <= 'Мир'", true,
         "Cyrillic text key in a text index"},
        {"jackcess/V2003/testUnicodeCompV2003.mdb",
         "SELECT [ID] FROM [Table] WHERE [Unicode] = '漢字仮名交じり文'",
         "SELECT [ID] FROM [Table] WHERE [Unicode] >= '漢字仮名交じり文' AND [Unicode] <= '漢字仮名交じり文'",
         true, "ideographs and kana (a voiced one among them) in a text index"},
        {"jackcess/V2010/testV2010.accdb", "SELECT [A] FROM [Table1] WHERE [B] = 'HIJKLMNOP'",
         "SELECT [A] FROM [Table1] WHERE [B] >= 'hijklmnop' AND [B] <= 'hijklmnop'", true,
         "General order of ACE 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.sql + " (" + c.why + ")");
        bool viaIndex = false, scannedViaIndex = true;
        const auto rows = recordsetRows(fixture(c.file), c.sql, &viaIndex);
        const auto expected = recordsetRows(fixture(c.file), c.scannedSql, &scannedViaIndex);
        EXPECT_EQ(viaIndex, c.usedIndex);
        EXPECT_FALSE(scannedViaIndex);
        EXPECT_EQ(rows, expected);
    }
}

} // namespace
