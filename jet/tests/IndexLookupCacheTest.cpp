// Key lookups through the connection's kept index pages, kept pages,
// lookup plans and last leaf, and row counts kept per view of the file:
// every answer is the one a scan gives, however the rows or the structure
// changed since they were kept (this connection's writes, a rollback,
// another connection's commit, another connection's structure change).
#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "StructureAlter.h"
#include "StructureCreate.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace {

using namespace jet;

// Table T's columns as a structure change makes them.
std::vector<ColumnSpec> TableColumns() {
    std::vector<ColumnSpec> columns(2);
    columns[0].column = jet::Column("K", ColumnType::Text, 2 * 60);
    columns[1].column = jet::Column("N", ColumnType::Long);
    return columns;
}

std::u16string KeyText(int i) {
    std::string s = "key-" + std::to_string(100000 + i) + std::string(30, 'x');
    return std::u16string(s.begin(), s.end());
}

// A file with table T (K text key, N long) of `rows` rows: keys long
// enough that the index has several levels.
std::string MakeFile(jet::testing::Scratch& scratch, int rows) {
    FileTableSpec table;
    table.name = "T";
    table.columns = {jet::Column("K", ColumnType::Text, 2 * 60), jet::Column("N", ColumnType::Long)};
    IndexColumn key;
    key.columnNumber = 0;
    table.indexes = {FileIndexSpec{"PrimaryKey", {key}, true, true, false, true}};
    const std::string path = scratch.path("cache.mdb");
    const std::vector<std::uint8_t> image = newDatabaseImage(newDatabaseFormat(path), {}, 45000.0, {table});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    auto db = jet::testing::openForWriting(path);
    db->setGroupCommit(500, std::chrono::milliseconds(10000));
    for (int i = 0; i < rows; ++i)
        db->insertRow("T", {Value{KeyText(i)}, Value{std::int64_t{i}}});
    db->flush();
    return path;
}

// N of every row with key K, by a scan of the table.
std::multiset<std::int64_t> Scanned(Database& db, const std::u16string& k) {
    std::multiset<std::int64_t> out;
    auto cursor = db.openCursor("T");
    while (cursor->next())
        if (std::get<std::u16string>(cursor->value(0).data) == k)
            out.insert(std::get<std::int64_t>(cursor->value(1).data));
    return out;
}

std::multiset<std::int64_t> Found(Database& db, const std::u16string& k) {
    const KeyLookup hits = db.findRows("T", {{"K", Value{k}}});
    EXPECT_TRUE(hits.usedIndex()) << hits.scanReason;
    std::multiset<std::int64_t> out;
    for (const RowLocation& at : hits.rows)
        out.insert(std::get<std::int64_t>(db.readRow("T", at)[1].data));
    return out;
}

// Lookups with the rows' values, made as a caller looking up row after row
// makes them: the answer and the row vectors of one lookup are handed back
// to the next (the row kept last swapped back in), so every lookup writes
// over what the one before left.
struct ValueLookups {
    std::vector<std::vector<Value>> values;
    std::vector<Value> kept;
    KeyLookup answer;

    // N of every row found; each row's values are checked against readRow.
    std::multiset<std::int64_t> operator()(Database& db, const Value& key) {
        db.findRows("T", {{"K", key}}, false, values, answer);
        EXPECT_EQ(values.size(), answer.rows.size());
        std::multiset<std::int64_t> out;
        for (std::size_t i = 0; i < values.size() && i < answer.rows.size(); ++i) {
            EXPECT_EQ(Texts(values[i]), Texts(db.readRow("T", answer.rows[i])));
            out.insert(std::get<std::int64_t>(values[i][1].data));
        }
        if (!values.empty()) kept.swap(values[0]);
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<Value>& row) {
        std::vector<std::string> out;
        for (const Value& v : row)
            out.push_back(std::to_string(v.data.index()) + ":" + v.toText());
        return out;
    }
};

std::uint64_t ScannedCount(Database& db) {
    std::uint64_t n = 0;
    auto cursor = db.openCursor("T");
    while (cursor->next())
        ++n;
    return n;
}

std::vector<RowLocation> Where(Database& db, int i) {
    return db.findRows("T", {{"K", Value{KeyText(i)}}}).rows;
}

} // namespace

TEST(IndexLookupCache, LookupsFollowEveryChangeSinceThePagesWereKept) {
    jet::testing::Scratch scratch("index-cache");
    const std::string path = MakeFile(scratch, 3000);
    auto db = jet::testing::openForWriting(path);
    // Every key in turn and then backwards, over the kept pages.
    for (int i = 0; i < 3000; i += 7)
        ASSERT_EQ(Found(*db, KeyText(i)), (std::multiset<std::int64_t>{i})) << i;
    // Keys in index order mostly land in the leaf the lookup before ended on.
    EXPECT_GT(DatabaseImpl::of(*db).indexPages.leafHits(), 100u);
    for (int i = 2999; i >= 0; i -= 13)
        ASSERT_EQ(Found(*db, KeyText(i)), (std::multiset<std::int64_t>{i})) << i;
    EXPECT_TRUE(Found(*db, u"absent").empty());

    struct Step {
        const char* what;
        std::function<void(Database&, Database&)> change;
        std::vector<int> keys; // looked up after the change
    };
    auto other = jet::testing::openForWriting(path);
    ValueLookups withValues;
    const std::vector<Step> steps = {
        {"updated in place",
         [](Database& d, Database&) {
             d.updateRow("T", Where(d, 3).at(0), {Value{KeyText(3)}, Value{std::int64_t{-3}}});
         },
         {3, 4, 2}},
        {"re-keyed row",
         [](Database& d, Database&) {
             d.updateRow("T", Where(d, 10).at(0), {Value{KeyText(5000)}, Value{std::int64_t{10}}});
         },
         {10, 5000, 9, 11}},
        {"deleted row", [](Database& d, Database&) { d.deleteRow("T", Where(d, 20).at(0)); }, {20, 19, 21}},
        {"new rows splitting pages",
         [](Database& d, Database&) {
             for (int i = 0; i < 400; ++i)
                 d.insertRow("T", {Value{KeyText(1500 * 10 + i)}, Value{std::int64_t{-i}}});
         },
         {1500, 15000, 15399, 2999}},
        {"rolled back",
         [](Database& d, Database&) {
             d.beginTransaction();
             d.deleteRow("T", Where(d, 30).at(0));
             d.insertRow("T", {Value{KeyText(6000)}, Value{std::int64_t{6000}}});
             ASSERT_TRUE(Where(d, 30).empty());
             ASSERT_EQ(Where(d, 6000).size(), 1u);
             d.rollback();
         },
         {30, 6000}},
        {"another connection's commit",
         [](Database& d, Database& o) {
             d.flush();
             o.deleteRow("T", Where(o, 40).at(0));
             o.insertRow("T", {Value{KeyText(7000)}, Value{std::int64_t{7000}}});
             o.flush();
         },
         {40, 7000, 41}},
        {"another connection's update in place",
         [](Database& d, Database& o) {
             d.flush();
             o.updateRow("T", Where(o, 50).at(0), {Value{KeyText(50)}, Value{std::int64_t{-50}}});
             o.flush();
         },
         {50, 51, 49}},
        {"dropped and made again under the same name",
         [](Database& d, Database& o) {
             d.flush();
             dropTable(o, "T");
             TableSpec spec;
             spec.name = "T";
             spec.columns = TableColumns();
             spec.indexes = {IndexSpec{"PrimaryKey", {{"K", true}}, true, true, false, true}};
             createTable(o, spec);
             for (int i = 55; i < 65; ++i)
                 o.insertRow("T", {Value{KeyText(i)}, Value{std::int64_t{1000 + i}}});
             o.flush();
         },
         {60, 61, 70}},
        {"a column added by this connection",
         [](Database& d, Database&) {
             AddedColumnSpec extra;
             extra.name = "Extra";
             extra.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
             addColumn(d, "T", extra);
             d.updateRow("T", Where(d, 57).at(0),
                         {Value{KeyText(57)}, Value{std::int64_t{57}}, Value{std::int64_t{5}}});
         },
         {57, 58, 56}},
        {"dropped and made again by this connection",
         [](Database& d, Database&) {
             dropTable(d, "T");
             TableSpec spec;
             spec.name = "T";
             spec.columns = TableColumns();
             spec.indexes = {IndexSpec{"PrimaryKey", {{"K", true}}, true, true, false, true}};
             createTable(d, spec);
             for (int i = 58; i < 62; ++i)
                 d.insertRow("T", {Value{KeyText(i)}, Value{std::int64_t{2000 + i}}});
         },
         {58, 59, 57}},
    };
    for (const Step& step : steps) {
        for (int k : step.keys) {
            (void)Found(*db, KeyText(k)); // the pages are kept before the change
            (void)withValues(*db, Value{KeyText(k)});
        }
        (void)db->rowCount("T"); // and so is the count
        step.change(*db, *other);
        for (int k : step.keys) {
            EXPECT_EQ(Found(*db, KeyText(k)), Scanned(*db, KeyText(k))) << step.what << ", key " << k;
            EXPECT_EQ(withValues(*db, Value{KeyText(k)}), Scanned(*db, KeyText(k)))
                << step.what << ", key " << k;
            // In order again, from a neighbour's leaf.
            (void)Found(*db, KeyText(k - 1));
            (void)withValues(*db, Value{KeyText(k - 1)});
            EXPECT_EQ(Found(*db, KeyText(k)), Scanned(*db, KeyText(k))) << step.what << ", key " << k;
            EXPECT_EQ(withValues(*db, Value{KeyText(k)}), Scanned(*db, KeyText(k)))
                << step.what << ", key " << k;
        }
        EXPECT_EQ(db->rowCount("T"), ScannedCount(*db)) << step.what;
        EXPECT_EQ(other->rowCount("T"), ScannedCount(*other)) << step.what;
    }
}

// An index of more leaves than the cache keeps: the kept pages are let go
// of and their memory filled with others again and again, and every lookup
// - in order, backwards, jumping about - still finds its one row.
TEST(IndexLookupCache, LookupsStayRightWhileKeptPagesGiveWayToOthers) {
    jet::testing::Scratch scratch("index-cache-many");
    constexpr int kRows = 9000;
    const std::string path = MakeFile(scratch, kRows);
    auto db = jet::testing::openForWriting(path);
    const IndexLookupCache& cache = DatabaseImpl::of(*db).indexPages;
    auto check = [&](int i) {
        const KeyLookup hits = db->findRows("T", {{"K", Value{KeyText(i)}}});
        ASSERT_TRUE(hits.usedIndex()) << hits.scanReason;
        ASSERT_EQ(hits.rows.size(), 1u) << i;
        ASSERT_EQ(std::get<std::int64_t>(db->readRow("T", hits.rows[0])[1].data), i);
    };
    std::size_t most = 0;
    for (int i = 0; i < kRows; i += 3) {
        check(i);
        most = std::max(most, cache.size());
    }
    EXPECT_EQ(most, IndexLookupCache::kMaxPages); // the bound was reached, so pages gave way
    for (int i = kRows - 1; i >= 0; i -= 7)
        check(i);
    for (int i = 0, j = 1; i < 600; ++i, j = (j * 7919 + 13) % kRows)
        check(j);
    EXPECT_LE(cache.size(), IndexLookupCache::kMaxPages);
    EXPECT_TRUE(db->findRows("T", {{"K", Value{KeyText(kRows)}}}).rows.empty());
}

// The row vectors a lookup with values is given are written over: however
// many there are and whatever they held (other columns, other kinds, long
// text), the answer holds exactly the rows found, as readRow reads them; a
// key of another kind, a NULL key and an absent key leave it empty.
TEST(IndexLookupCache, RowValuesAreTheRowsFoundWhateverTheirVectorsHeld) {
    jet::testing::Scratch scratch("index-cache-values");
    const std::string path = MakeFile(scratch, 300);
    auto db = jet::testing::openForWriting(path);
    const std::u16string longText(300, u'z');
    const std::vector<std::vector<std::vector<Value>>> before = {
        {},
        {{}},
        {{Value{longText}, Value{longText}, Value{longText}}, {}, {Value{std::int64_t{7}}}},
        {{Value{1.5}}, {Value{longText}, Value{}}, {Value{true}, Value{longText}}, {}},
    };
    ValueLookups lookup;
    for (std::size_t b = 0; b < before.size(); ++b)
        for (int i : {0, 1, 150, 299, 5}) {
            lookup.values = before[b];
            EXPECT_EQ(lookup(*db, Value{KeyText(i)}), (std::multiset<std::int64_t>{i})) << b << " " << i;
            ASSERT_EQ(lookup.values.size(), 1u);
            EXPECT_EQ(lookup.kept.size(), 2u);
        }
    for (const Value& key : {Value{KeyText(300)}, Value{std::int64_t{5}}, Value{}}) {
        lookup.values = before[3];
        EXPECT_TRUE(lookup(*db, key).empty()) << key.toText();
        EXPECT_TRUE(lookup.values.empty()) << key.toText();
        EXPECT_TRUE(lookup.answer.rows.empty()) << key.toText();
        // The value-returning form gives the same answer.
        std::vector<std::vector<Value>> values = before[2];
        EXPECT_TRUE(db->findRows("T", {{"K", key}}, false, values).rows.empty());
        EXPECT_TRUE(values.empty());
    }
    // A table or column not there fails the lookup, and no rows from before stay.
    for (const auto& [table, column] :
         {std::pair<const char*, const char*>{"Absent", "K"}, {"T", "Absent"}}) {
        std::vector<std::vector<Value>> values = before[2];
        EXPECT_THROW(db->findRows(table, {{column, Value{KeyText(5)}}}, false, values), Error) << table;
        EXPECT_TRUE(values.empty()) << table << " " << column;
    }
    // A whole-number key on a text column cannot be encoded: the reason stays.
    lookup.values = before[2];
    lookup(*db, Value{std::int64_t{5}});
    EXPECT_FALSE(lookup.answer.usedIndex());
    EXPECT_NE(lookup.answer.scanReason.find("not text"), std::string::npos) << lookup.answer.scanReason;
    lookup(*db, Value{KeyText(9)});
    EXPECT_EQ(lookup.answer.index, "PrimaryKey");
    EXPECT_TRUE(lookup.answer.scanReason.empty());
}

// A row change inside this connection's open transaction, and its rollback
// to the savepoint of a failed change, each show at the next lookup and count.
TEST(IndexLookupCache, OwnUncommittedChangesAndFailedChangesShowAtOnce) {
    jet::testing::Scratch scratch("index-cache-own");
    const std::string path = MakeFile(scratch, 2000);
    auto db = jet::testing::openForWriting(path);
    db->beginTransaction();
    ASSERT_EQ(Found(*db, KeyText(500)), (std::multiset<std::int64_t>{500}));
    const std::uint64_t before = db->rowCount("T");
    db->deleteRow("T", Where(*db, 500).at(0));
    EXPECT_TRUE(Found(*db, KeyText(500)).empty());
    EXPECT_EQ(db->rowCount("T"), before - 1);
    // A duplicate key fails after the row was placed: the savepoint takes it back.
    ASSERT_EQ(Found(*db, KeyText(501)), (std::multiset<std::int64_t>{501}));
    EXPECT_THROW(db->insertRow("T", {Value{KeyText(501)}, Value{std::int64_t{-1}}}), Error);
    EXPECT_EQ(Found(*db, KeyText(501)), (std::multiset<std::int64_t>{501}));
    EXPECT_EQ(db->rowCount("T"), before - 1);
    db->insertRow("T", {Value{KeyText(500)}, Value{std::int64_t{-500}}});
    EXPECT_EQ(Found(*db, KeyText(500)), (std::multiset<std::int64_t>{-500}));
    EXPECT_EQ(db->rowCount("T"), before);
    db->rollback();
    EXPECT_EQ(Found(*db, KeyText(500)), (std::multiset<std::int64_t>{500}));
    EXPECT_EQ(db->rowCount("T"), before);
}

// Another connection drops the index a kept lookup plan uses, then indexes
// another column: the plans follow the new definition.
TEST(IndexLookupCache, PlansFollowAnotherConnectionsStructureChange) {
    jet::testing::Scratch scratch("index-cache-structure");
    const std::string path = MakeFile(scratch, 1500);
    auto db = jet::testing::openForWriting(path);
    auto other = jet::testing::openForWriting(path);
    auto byN = [&](std::int64_t n) { return db->findRows("T", {{"N", Value{n}}}); };
    for (int i = 0; i < 1500; i += 50)
        ASSERT_EQ(Found(*db, KeyText(i)), (std::multiset<std::int64_t>{i}));
    EXPECT_FALSE(byN(7).usedIndex());
    (void)db->rowCount("T");

    dropIndex(*other, "T", "PrimaryKey");
    const KeyLookup scanned = db->findRows("T", {{"K", Value{KeyText(100)}}});
    EXPECT_FALSE(scanned.usedIndex());
    EXPECT_EQ(scanned.rows, Where(*other, 100));
    ASSERT_EQ(scanned.rows.size(), 1u);

    IndexSpec index;
    index.name = "ByN";
    index.columns = {{"N", false}};
    createIndex(*other, "T", index);
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{7}, std::int64_t{1499}, std::int64_t{1500}}) {
        const KeyLookup hits = byN(n);
        EXPECT_EQ(hits.index, "ByN") << n;
        EXPECT_EQ(hits.rows.size(), n < 1500 ? 1u : 0u) << n;
        if (!hits.rows.empty()) {
            EXPECT_EQ(std::get<std::int64_t>(db->readRow("T", hits.rows[0])[1].data), n);
        }
    }
    other->insertRow("T", {Value{KeyText(9000)}, Value{std::int64_t{9000}}});
    EXPECT_EQ(byN(9000).rows.size(), 1u);
    EXPECT_EQ(db->rowCount("T"), 1501u);
}

// Whole-number keys at the edges of each integer type of a new file, in ascending and
// descending indexes: each finds its row, and a key out of the column's
// range is refused by name (the table is scanned).
TEST(IndexLookupCache, WholeNumberKeysAtTheEdgesOfEachType) {
    jet::testing::Scratch scratch("index-cache-numbers");
    FileTableSpec table;
    table.name = "N";
    table.columns = {jet::Column("B", ColumnType::Byte), jet::Column("I", ColumnType::Integer),
                     jet::Column("L", ColumnType::Long)};
    for (int c = 0; c < 3; ++c)
        for (bool ascending : {true, false}) {
            IndexColumn key;
            key.columnNumber = c;
            key.ascending = ascending;
            table.indexes.push_back(FileIndexSpec{std::string(ascending ? "Up" : "Down") + std::to_string(c),
                                                  {key},
                                                  false,
                                                  false,
                                                  false,
                                                  false});
        }
    const std::string path = scratch.path("numbers.accdb");
    const std::vector<std::uint8_t> image = newDatabaseImage(newDatabaseFormat(path), {}, 45000.0, {table});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    struct Edge {
        std::int64_t byte, integer, longValue;
    };
    const std::vector<Edge> rows = {
        {0, -32768, std::numeric_limits<std::int32_t>::min()},  {1, -1, -1}, {127, 0, 0}, {128, 1, 1},
        {255, 32767, std::numeric_limits<std::int32_t>::max()},
    };
    auto db = jet::testing::openForWriting(path);
    for (const Edge& e : rows)
        db->insertRow("N", {Value{e.byte}, Value{e.integer}, Value{e.longValue}});
    const char* names[] = {"B", "I", "L"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int64_t values[] = {rows[r].byte, rows[r].integer, rows[r].longValue};
        for (int c = 0; c < 3; ++c) {
            const KeyLookup hits = db->findRows("N", {{names[c], Value{values[c]}}});
            EXPECT_TRUE(hits.usedIndex()) << names[c] << " " << values[c] << ": " << hits.scanReason;
            ASSERT_EQ(hits.rows.size(), 1u) << names[c] << " " << values[c];
            EXPECT_EQ(
                std::get<std::int64_t>(db->readRow("N", hits.rows[0])[static_cast<std::size_t>(c)].data),
                values[c]);
        }
    }
    const std::vector<std::pair<const char*, std::int64_t>> outside = {{"B", -1},
                                                                       {"B", 256},
                                                                       {"I", 32768},
                                                                       {"I", -32769},
                                                                       {"L", std::int64_t{1} << 31},
                                                                       {"L", -(std::int64_t{1} << 31) - 1}};
    for (const auto& [column, value] : outside) {
        const KeyLookup hits = db->findRows("N", {{column, Value{value}}});
        EXPECT_FALSE(hits.usedIndex()) << column << " " << value;
        EXPECT_NE(hits.scanReason.find("outside the column's range"), std::string::npos) << hits.scanReason;
        EXPECT_TRUE(hits.rows.empty());
    }
}

// The rows a lookup with values finds are read as readRow reads them, for a
// table of every plainly stored kind (read by the lookup's own row reading)
// with NULLs in turn in each column, short, long and non-Latin text; after a
// column is added (the table's layout changes under the kept plans); for a
// table with a memo (read by the table's reader); and a row whose text lies
// outside the row fails as a scan fails on it, naming table and column.
TEST(IndexLookupCache, FoundRowValuesAreThoseReadRowGives) {
    jet::testing::Scratch scratch("index-cache-found-rows");
    FileTableSpec plain;
    plain.name = "V";
    plain.columns = {jet::Column("K", ColumnType::Long),       jet::Column("B", ColumnType::Byte),
                     jet::Column("I", ColumnType::Integer),    jet::Column("L", ColumnType::Long),
                     jet::Column("Cur", ColumnType::Currency), jet::Column("S", ColumnType::Single),
                     jet::Column("D", ColumnType::Double),     jet::Column("W", ColumnType::DateTime),
                     jet::Column("U", ColumnType::GUID),       jet::Column("T", ColumnType::Text, 2 * 40),
                     jet::Column("F", ColumnType::Boolean),    jet::Column("T2", ColumnType::Text, 2 * 40)};
    IndexColumn key;
    key.columnNumber = 0;
    plain.indexes = {FileIndexSpec{"PrimaryKey", {key}, true, true, false, true}};
    FileTableSpec memo = plain;
    memo.name = "M";
    memo.columns = {jet::Column("K", ColumnType::Long), jet::Column("Note", ColumnType::Memo),
                    jet::Column("N", ColumnType::Long)};
    const std::string path = scratch.path("found.accdb");
    const std::vector<std::uint8_t> image =
        newDatabaseImage(newDatabaseFormat(path), {}, 45000.0, {plain, memo});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::u16string texts[] = {u"x", u"plain", u"\u03a9\u03bb\u00e9 mixed \u4e2d",
                                    std::u16string(40, u'w')};
    constexpr int kRows = 64;
    {
        auto db = jet::testing::openForWriting(path);
        for (int i = 0; i < kRows; ++i) {
            Guid g;
            for (std::size_t b = 0; b < 16; ++b)
                g.bytes[b] = static_cast<std::uint8_t>(i * 16 + static_cast<int>(b));
            std::vector<Value> row = {Value{std::int64_t{i}},
                                      Value{std::int64_t{i * 3 % 256}},
                                      Value{std::int64_t{-i * 500}},
                                      Value{std::int64_t{i} * -70000},
                                      Value{Currency{std::int64_t{i} * 12345}},
                                      Value{static_cast<float>(i) / 3.0f},
                                      Value{static_cast<double>(i) / 7.0 - 4.0},
                                      Value{DateTime{45000.25 + i}},
                                      Value{g},
                                      Value{texts[i % 4]},
                                      Value{i % 3 == 0},
                                      Value{texts[(i + 1) % 3]}};
            // Column c (past the key) is NULL in every row where (i + c) % 5 == 0.
            for (std::size_t c = 1; c < row.size(); ++c)
                if ((static_cast<std::size_t>(i) + c) % 5 == 0 && c != 10) row[c] = Value{};
            db->insertRow("V", row);
            db->insertRow(
                "M", {Value{std::int64_t{i}},
                      i % 4 == 0 ? Value{} : Value{std::u16string(static_cast<std::size_t>(i) * 100, u'm')},
                      Value{std::int64_t{i}}});
        }
        db->flush();
    }
    auto db = jet::testing::openForWriting(path);
    std::vector<std::vector<Value>> values;
    KeyLookup answer;
    auto readsAsReadRow = [&](const char* table, std::size_t columns, const char* when) {
        // Keys out of order, each row's vector handed back holding another row.
        for (int n = 0; n < kRows; ++n) {
            const int i = n * 37 % kRows;
            db->findRows(table, {{"K", Value{std::int64_t{i}}}}, false, values, answer);
            ASSERT_EQ(answer.rows.size(), 1u) << table << " " << i << " " << when;
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].size(), columns) << table << " " << when;
            EXPECT_EQ(ValueLookups::Texts(values[0]), ValueLookups::Texts(db->readRow(table, answer.rows[0])))
                << table << " " << i << " " << when;
        }
    };
    readsAsReadRow("V", plain.columns.size(), "as made");
    readsAsReadRow("M", memo.columns.size(), "as made");
    AddedColumnSpec later;
    later.name = "Later";
    later.typeCode = static_cast<std::uint8_t>(ColumnType::Text);
    later.size = 20;
    addColumn(*db, "V", later);
    readsAsReadRow("V", plain.columns.size() + 1, "after a column was added");
    db->updateRow("V", db->findRows("V", {{"K", Value{std::int64_t{9}}}}).rows.at(0),
                  {Value{std::int64_t{9}}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{},
                   Value{}, Value{std::u16string(u"changed")}, Value{true}, Value{},
                   Value{std::u16string(u"later")}});
    readsAsReadRow("V", plain.columns.size() + 1, "after a row changed");
    const RowLocation at = db->findRows("V", {{"K", Value{std::int64_t{10}}}}).rows.at(0);
    db.reset();

    // Row 10's text T2 (the second variable column, stored as two bytes a
    // character, before the added column, NULL) made to end just past the
    // row, an even number of bytes from its start: bytes of the page that
    // would read as text, were the row's bound not checked.
    std::vector<std::uint8_t> bytes = jet::testing::readFile(path);
    const std::size_t pageSize = 4096, page = static_cast<std::size_t>(at.page) * pageSize;
    auto u16 = [&](std::size_t p) { return static_cast<std::size_t>(bytes[p] | (bytes[p + 1] << 8)); };
    const std::size_t slot = page + 14 + 2 * at.row;
    const std::size_t start = page + (u16(slot) & 0x1FFF);
    const std::size_t end = page + (at.row == 0 ? pageSize : (u16(slot - 2) & 0x1FFF));
    const std::size_t maskPos = end - (u16(start) + 7) / 8 - start;
    const std::size_t textStart = u16(start + maskPos - 6), rowSize = end - start;
    const std::size_t textEnd = rowSize + 2 + (rowSize - textStart) % 2;
    bytes[start + maskPos - 8] = static_cast<std::uint8_t>(textEnd);
    bytes[start + maskPos - 7] = static_cast<std::uint8_t>(textEnd >> 8);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    db = Database::open(path);
    std::string scanFailure, lookupFailure;
    try {
        auto cursor = db->openCursor("V");
        while (cursor->next()) {
        }
    } catch (const Error& e) {
        scanFailure = e.what();
    }
    try {
        db->findRows("V", {{"K", Value{std::int64_t{10}}}}, false, values, answer);
    } catch (const Error& e) {
        lookupFailure = e.what();
    }
    EXPECT_NE(lookupFailure.find("table 'V', column 'T2'"), std::string::npos) << lookupFailure;
    EXPECT_EQ(lookupFailure, scanFailure);
    EXPECT_TRUE(values.empty());
    // The rows around it still read as readRow reads them.
    for (int i : {9, 11}) {
        db->findRows("V", {{"K", Value{std::int64_t{i}}}}, false, values, answer);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(ValueLookups::Texts(values[0]), ValueLookups::Texts(db->readRow("V", answer.rows[0])));
    }
}

// Keys of a non-unique index whose runs of equal entries cross from one
// leaf to the next, and absent keys between them: looked up in index order
// (from the leaf the lookup before ended on), backwards and jumping about,
// each finds the rows a scan finds - none left on the next leaf, none for
// an absent key.
TEST(IndexLookupCache, RunsOfEqualKeysAcrossLeavesAndAbsentKeysBetween) {
    jet::testing::Scratch scratch("index-cache-runs");
    FileTableSpec table;
    table.name = "D";
    table.columns = {jet::Column("K", ColumnType::Long), jet::Column("N", ColumnType::Long)};
    IndexColumn key;
    key.columnNumber = 0;
    table.indexes = {FileIndexSpec{"ByK", {key}, false, false, false, false}};
    const std::string path = scratch.path("runs.accdb");
    const std::vector<std::uint8_t> image = newDatabaseImage(newDatabaseFormat(path), {}, 45000.0, {table});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    auto db = jet::testing::openForWriting(path);
    db->setGroupCommit(1000, std::chrono::milliseconds(10000));
    // Even keys only; every seventh has a run longer than a leaf holds.
    std::map<std::int64_t, std::multiset<std::int64_t>> expected;
    std::int64_t n = 0;
    for (std::int64_t k = 0; k < 120; k += 2)
        for (int copy = 0; copy < (k % 7 == 0 ? 900 : 3); ++copy) {
            db->insertRow("D", {Value{k}, Value{n}});
            expected[k].insert(n++);
        }
    db->flush();
    auto found = [&](std::int64_t k) {
        const KeyLookup hits = db->findRows("D", {{"K", Value{k}}}, false);
        EXPECT_TRUE(hits.usedIndex()) << hits.scanReason;
        std::multiset<std::int64_t> out;
        for (const RowLocation& at : hits.rows)
            out.insert(std::get<std::int64_t>(db->readRow("D", at)[1].data));
        return out;
    };
    std::vector<std::int64_t> order;
    for (std::int64_t k = -1; k <= 121; ++k)
        order.push_back(k);
    for (std::int64_t k = 121; k >= -1; k -= 3)
        order.push_back(k);
    for (std::int64_t i = 0; i < 123; ++i)
        order.push_back(i * 47 % 123 - 1);
    for (std::int64_t k : order) {
        const auto it = expected.find(k);
        ASSERT_EQ(found(k), it == expected.end() ? std::multiset<std::int64_t>{} : it->second) << k;
    }
    EXPECT_GT(DatabaseImpl::of(*db).indexPages.leafHits(), 50u);
}

// A data page held from one row read to the next answers each slot as a
// read of its own does: a live row's bytes, a moved row's bytes at its new
// place, the same failure for a deleted row, a slot past the page's rows, a
// page of another table or no data page at all - whatever slot was read
// before on the held page.
TEST(IndexLookupCache, HeldDataPageAnswersEverySlotAsAReadOfItsOwn) {
    jet::testing::Scratch scratch("index-cache-held-page");
    FileTableSpec rows;
    rows.name = "R";
    rows.columns = {jet::Column("K", ColumnType::Long), jet::Column("T", ColumnType::Text, 2 * 200)};
    IndexColumn key;
    key.columnNumber = 0;
    rows.indexes = {FileIndexSpec{"PrimaryKey", {key}, true, true, false, true}};
    FileTableSpec other = rows;
    other.name = "O";
    const std::string path = scratch.path("held.accdb");
    const std::vector<std::uint8_t> image =
        newDatabaseImage(newDatabaseFormat(path), {}, 45000.0, {rows, other});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    {
        auto db = jet::testing::openForWriting(path);
        for (int i = 0; i < 300; ++i) {
            db->insertRow("R", {Value{std::int64_t{i}}, Value{std::u16string(u"short")}});
            if (i % 50 == 0) db->insertRow("O", {Value{std::int64_t{i}}, Value{std::u16string(u"other")}});
        }
        for (int i = 0; i < 300; i += 5)
            db->deleteRow("R", db->findRows("R", {{"K", Value{std::int64_t{i}}}}).rows.at(0));
        // Grown past the room left on their page: moved, an overflow pointer left behind.
        for (int i = 3; i < 300; i += 7)
            if (i % 5 != 0)
                db->updateRow("R", db->findRows("R", {{"K", Value{std::int64_t{i}}}}).rows.at(0),
                              {Value{std::int64_t{i}}, Value{std::u16string(150, u'g')}});
        db->flush();
    }
    auto db = Database::open(path);
    DatabaseImpl& d = DatabaseImpl::of(*db);
    const std::uint32_t tdef = db->findTable("R")->tdefPage;
    // The answer of a read: the row's bytes, or the failure.
    auto answer = [](auto&& read) -> std::string {
        try {
            const ByteView bytes = read();
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } catch (const Error& e) {
            return std::string("failed: ") + e.what();
        }
    };
    HeldDataPage held;
    std::size_t live = 0, moved = 0, deleted = 0;
    // Every slot in turn, some again out of order, and slots past the rows.
    std::vector<std::uint32_t> slots;
    for (std::uint32_t row = 0; row < 200; ++row)
        slots.push_back(row);
    for (std::uint32_t row : {7u, 3u, 150u, 0u, 255u, 256u})
        slots.push_back(row);
    for (std::uint32_t page = 1; page < d.file.pageCount(); ++page)
        for (std::uint32_t row : slots) {
            const RowLocation at{page, row};
            const std::string own = answer([&] { return findLiveRow(d.file, tdef, at).bytes; });
            const std::string kept = answer([&] { return findLiveRow(d.file, tdef, at, held); });
            ASSERT_EQ(kept, own) << "page " << page << " row " << row;
            if (own.find(" is deleted") != std::string::npos) ++deleted;
            if (own.rfind("failed: ", 0) == 0) continue;
            ++live;
            if (DataPage::read(d.file, page).overflowPointer(static_cast<int>(row))) ++moved;
        }
    EXPECT_GT(live, 20u);
    EXPECT_GT(moved, 2u);
    EXPECT_GT(deleted, 2u);
}
