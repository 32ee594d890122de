// The sample database: the same arguments give the same file, another seed
// other rows; the file is consistent (the engine's own check) and holds what
// the transfer tests lean on: NULLs, non-ASCII text, values long enough to
// be chained over pages, every creatable type, an enforced foreign key; an
// existing file is left as it was.
#include "SampleDatabase.h"
#include "Check.h"
#include "Database.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own under the system's temporary folder, named by process
// id and test name, so tests of this suite and concurrent test processes never share files; SetUp
// and TearDown both remove it.
class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("tessel-sample-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier process with the same id and test name may have left there,
        // so every test starts on an empty folder.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Reads the whole file in binary mode, so the tests compare exact bytes and not lines.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path Dir;
};

// The texts of every row of the sample's tables that are not valid UTF-16,
// as "table row N".
std::vector<std::string> BrokenTexts(jet::Database& db) {
    // One entry per text value that fails base::isUtf16, so a row with two broken columns is
    // listed twice; rows are counted from 1 in cursor order, table by table.
    std::vector<std::string> broken;
    for (const char* table : {sample::kCustomers, sample::kOrders}) {
        auto cursor = db.openCursor(table);
        for (std::size_t row = 1; cursor->next(); ++row)
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                if (auto* text = std::get_if<std::u16string>(&cursor->value(i).data);
                    text && !base::isUtf16(*text))
                    broken.push_back(std::string(table) + " row " + std::to_string(row));
    }
    return broken;
}

} // namespace

// Each file name is written only once, since writeSampleDatabase refuses an existing file (see the
// last test).
TEST_F(SampleTest, TheSameArgumentsGiveTheSameFileAndAnotherSeedOtherRows) {
    sample::SampleOptions options;
    options.customers = 30;
    options.orders = 120;
    // Both formats are checked, each with its own pair a and b made from identical options.
    for (const char* extension : {".mdb", ".accdb"}) {
        sample::writeSampleDatabase(Path(std::string("a") + extension), options);
        sample::writeSampleDatabase(Path(std::string("b") + extension), options);
        EXPECT_EQ(Bytes(Path(std::string("a") + extension)), Bytes(Path(std::string("b") + extension)))
            << extension;
    }
    // Only the seed changes here, so a difference from a.mdb comes from the rows drawn by the
    // seed.
    options.seed += 1;
    sample::writeSampleDatabase(Path("c.mdb"), options);
    EXPECT_NE(Bytes(Path("a.mdb")), Bytes(Path("c.mdb")));
}

TEST_F(SampleTest, TheFileIsConsistentAndHoldsNullsNonAsciiLongValuesAndEveryType) {
    // The default options must give 200 customers and 2000 orders, as the row counts below
    // require.
    sample::SampleOptions options; // the main job's size
    for (const char* name : {"s.mdb", "s.accdb"}) {
        SCOPED_TRACE(name);
        sample::writeSampleDatabase(Path(name), options);
        auto db = jet::Database::open(Path(name));
        const jet::CheckReport report = jet::checkDatabase(*db);
        EXPECT_TRUE(report.findings.empty()) << report.text();
        EXPECT_EQ(db->rowCount(sample::kCustomers), 200u);
        EXPECT_EQ(db->rowCount(sample::kOrders), 2000u);

        std::set<jet::ColumnType> types;
        bool nonAscii = false, outsideBmp = false;
        std::size_t longest = 0, nulls = 0, longBytes = 0;
        std::set<std::int64_t> ids;
        for (const char* table : {sample::kCustomers, sample::kOrders}) {
            auto cursor = db->openCursor(table);
            const jet::TableDef& def = cursor->definition();
            for (const jet::Column& column : def.columns)
                types.insert(column.type());
            while (cursor->next()) {
                for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
                    const jet::Value& value = cursor->value(i);
                    // isNull() is a bool, so this adds 1 for each NULL field of either table.
                    nulls += value.isNull();
                    if (auto* text = std::get_if<std::u16string>(&value.data)) {
                        longest = std::max(longest, text->size());
                        for (char16_t c : *text) {
                            // Any UTF-16 unit above 0x7F is outside ASCII.
                            nonAscii |= c > 0x7F;
                            // A high surrogate starts a pair, so the text holds a character beyond
                            // the Basic Multilingual Plane.
                            outsideBmp |= base::isHighSurrogate(c);
                        }
                    }
                    if (auto* bytes = std::get_if<jet::Bytes>(&value.data))
                        longBytes = std::max(longBytes, bytes->size());
                }
                // Column 0 of the customers table is read as the autonumber ID; std::get throws if
                // it holds another type.
                if (std::string(table) == sample::kCustomers)
                    ids.insert(std::get<std::int64_t>(cursor->value(0).data));
            }
        }
        EXPECT_GT(nulls, 100u);
        EXPECT_EQ(BrokenTexts(*db), std::vector<std::string>{});
        EXPECT_TRUE(nonAscii);
        EXPECT_TRUE(outsideBmp);
        EXPECT_GT(longest, 4076u) << "a text chained over long-value pages";
        EXPECT_GT(longBytes, 4076u) << "an OLE value chained over long-value pages";
        // 200 distinct IDs whose least is 1 and greatest is 200 can only be 1, 2, ..., 200, so
        // these three checks together prove the numbering has no gap and no repeat.
        EXPECT_EQ(ids.size(), 200u);
        EXPECT_EQ(*ids.begin(), 1);
        EXPECT_EQ(*ids.rbegin(), 200) << "the autonumber counts from 1";
        // Every creatable type whose rows the engine writes (not Decimal).
        const std::set<jet::ColumnType> creatable = {
            jet::ColumnType::Boolean, jet::ColumnType::Byte,     jet::ColumnType::Integer,
            jet::ColumnType::Long,    jet::ColumnType::Currency, jet::ColumnType::Single,
            jet::ColumnType::Double,  jet::ColumnType::DateTime, jet::ColumnType::Binary,
            jet::ColumnType::Text,    jet::ColumnType::OLE,      jet::ColumnType::Memo,
            jet::ColumnType::GUID};
        // Set equality fails both on a missing type and on an extra one the tables define.
        EXPECT_EQ(types, creatable);

        // The orders' customer key is enforced: a customer with orders
        // cannot go, an order for no customer cannot come.
        ASSERT_EQ(db->relationships().size(), 1u);
        const jet::Relationship& key = db->relationships().front();
        EXPECT_EQ(key.name, sample::kCustomersOrders);
        EXPECT_EQ(key.table, sample::kOrders);
        EXPECT_EQ(key.referencedTable, sample::kCustomers);
        ASSERT_EQ(key.columns.size(), 1u);
        EXPECT_EQ(key.columns[0].column, "CustomerID");
        EXPECT_EQ(key.columns[0].referencedColumn, "ID");
        EXPECT_TRUE(key.enforced);
        db.reset();
        jet::OpenOptions open;
        open.readOnly = false;
        auto writable = jet::Database::open(Path(name), open);
        // Reads the row of order 1; at(0) throws if no such order exists.
        std::vector<jet::Value> order = writable->readRow(
            sample::kOrders,
            writable->findRows(sample::kOrders, {{"OrderID", jet::Value{std::int64_t{1}}}}).rows.at(0));
        // The order's column 1 is taken as its customer key; that customer has at least this
        // order, so deleting it below must fail.
        const std::int64_t customer = std::get<std::int64_t>(order[1].data);
        // OrderID 999999 lies beyond the 2000 orders and CustomerID 100000 beyond the 200
        // customers, so the insert can be refused only for its missing customer.
        order[0] = jet::Value{std::int64_t{999999}};
        order[1] = jet::Value{std::int64_t{100000}};
        EXPECT_THROW(writable->insertRow(sample::kOrders, order), jet::Error);
        EXPECT_THROW(writable->deleteRow(
                         sample::kCustomers,
                         writable->findRows(sample::kCustomers, {{"ID", jet::Value{customer}}}).rows.at(0)),
                     jet::Error);
    }
}

// Long texts are cut to their drawn length on a whole character: with the
// default seed, customer 595's notes were once cut between the two halves of
// an emoji.
TEST_F(SampleTest, EveryTextIsValidUtf16WhereACutMeetsAnEmoji) {
    sample::SampleOptions options;
    // 600 customers reach the customer the comment above names; no orders are written, so only
    // customer texts are checked.
    options.customers = 600;
    options.orders = 0;
    sample::writeSampleDatabase(Path("s.mdb"), options);
    auto db = jet::Database::open(Path("s.mdb"));
    EXPECT_EQ(BrokenTexts(*db), std::vector<std::string>{});
}

TEST_F(SampleTest, AnExistingFileIsNeverWrittenOver) {
    // Writes a file of known content, so the check below can tell whether the writer touched it.
    std::ofstream(Path("keep.mdb")) << "keep me";
    EXPECT_ANY_THROW(sample::writeSampleDatabase(Path("keep.mdb")));
    // Unchanged bytes show the refusal came before anything was written.
    EXPECT_EQ(Bytes(Path("keep.mdb")), "keep me");
}
