// Key lookups through the connection's kept index pages: every answer is
// the one a scan gives, however the rows changed since the pages were kept
// (this connection's writes, a rollback, another connection's commit).
#include "Database.h"
#include "NewDatabase.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace jet;

Column ColumnOf(const std::string& name, ColumnType type, int size = 0) {
    Column c;
    c.name = name;
    c.typeCode = static_cast<std::uint8_t>(type);
    c.size = size;
    return c;
}

std::u16string KeyText(int i) {
    std::string s = "key-" + std::to_string(100000 + i) + std::string(30, 'x');
    return std::u16string(s.begin(), s.end());
}

// A file with table T (K text key, N long) of `rows` rows: keys long
// enough that the index has several levels.
std::string MakeFile(jet::testing::Scratch& scratch, int rows) {
    NewTable table;
    table.name = "T";
    table.columns = {ColumnOf("K", ColumnType::Text, 2 * 60), ColumnOf("N", ColumnType::Long)};
    IndexColumn key;
    key.columnNumber = 0;
    table.indexes = {NewIndex{"PrimaryKey", {key}, true, true, false, true}};
    const std::string path = scratch.path("memo.mdb");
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

std::vector<RowLocation> Where(Database& db, int i) {
    return db.findRows("T", {{"K", Value{KeyText(i)}}}).rows;
}

} // namespace

TEST(IndexPageMemo, LookupsFollowEveryChangeSinceThePagesWereKept) {
    jet::testing::Scratch scratch("index-memo");
    const std::string path = MakeFile(scratch, 3000);
    auto db = jet::testing::openForWriting(path);
    // Every key in turn and then backwards, over the kept pages.
    for (int i = 0; i < 3000; i += 7)
        ASSERT_EQ(Found(*db, KeyText(i)), (std::multiset<std::int64_t>{i})) << i;
    for (int i = 2999; i >= 0; i -= 13)
        ASSERT_EQ(Found(*db, KeyText(i)), (std::multiset<std::int64_t>{i})) << i;
    EXPECT_TRUE(Found(*db, u"absent").empty());

    struct Step {
        const char* what;
        std::function<void(Database&, Database&)> change;
        std::vector<int> keys; // looked up after the change
    };
    auto other = jet::testing::openForWriting(path);
    const std::vector<Step> steps = {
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
    };
    for (const Step& step : steps) {
        for (int k : step.keys)
            (void)Found(*db, KeyText(k)); // the pages are kept before the change
        step.change(*db, *other);
        for (int k : step.keys)
            EXPECT_EQ(Found(*db, KeyText(k)), Scanned(*db, KeyText(k))) << step.what << ", key " << k;
    }
}
