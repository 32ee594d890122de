// A synchronisation of tables keyed every way a user's tables are (a whole
// number with negative values, a pair of numbers, a text with mixed case,
// accents and trailing blanks, a GUID, a date), in each direction (Access
// file to server, server to Access file, file to file). The destination
// starts as a copy of one state of the data and is synchronised from the
// next: rows only in the source, rows only in the destination, changed and
// unchanged rows, in key orders that do not follow the rows' order; and a
// table of values of every kind, each changed by its least step in a row
// of its own. The run leaves the destination equal to a fresh copy of the
// source and counts exactly the rows it inserted, updated and deleted; a
// second run changes nothing. Skipped without a test server.
#include "AccessStructure.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessTableSet.h"
#include "Database.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

constexpr const char* kShapeTables[] = {"by number", "by pair", "by text", "by guid", "by date"};
constexpr int kShapeRows = 20;

// The key texts: case, accents and trailing blanks, none equal to another
// under a case-insensitive collation that ignores trailing blanks.
const char* const kShapeTexts[] = {"apple",
                                   "Banana",
                                   "cherry ",
                                   "\xC3\x89"
                                   "clair",
                                   "eclair2",
                                   "Zeta",
                                   "zoo  ",
                                   "\xC3\xA4rger",
                                   "\xC3\x91u",
                                   "b",
                                   "B2",
                                   "a b",
                                   "a-c",
                                   "\xC3\xA4" "1",
                                   "\xC3\x98",
                                   "\xC5\x93uvre",
                                   "stra\xC3\x9F"
                                   "e",
                                   "Straw",
                                   "x ",
                                   "Y",
                                   "ma\xC3\xB1"
                                   "ana",
                                   "MANANA2",
                                   "\xC3\xA9lan"};

jet::Value ShapeNumber(std::int64_t value) {
    return jet::Value{value};
}

// The key of row i of a table: spread so that key order is not row order.
std::vector<jet::Value> ShapeKey(const std::string& table, int i) {
    const int spread = i * 7 % 23;
    if (table == "by number") return {ShapeNumber(spread - 5)};
    if (table == "by pair") return {ShapeNumber(i % 3), ShapeNumber(10 - i)};
    if (table == "by text") return {jet::Value{jet::fromUtf8(kShapeTexts[spread])}};
    if (table == "by guid") {
        base::GuidBytes text{};
        text[0] = static_cast<std::uint8_t>(spread * 11);
        text[6] = static_cast<std::uint8_t>(i);
        text[15] = static_cast<std::uint8_t>(23 - spread);
        return {jet::Value{jet::Guid::fromTextOrder(text)}};
    }
    return {jet::Value{jet::DateTime{40000.0 + spread + (i % 4) * 0.25}}};
}

// Values changed by the least step of their kind, one change a row, beside
// rows left alone: a Currency by its last digit, a Single and a Double by
// their last bit, a date by one second (the file keeps no fraction of
// one), a text by case, by a trailing blank and by an accent, a Memo by
// case, bytes by one byte and by one byte more, a Yes/No, a small number,
// and NULL to a value and back. Row id's value in state 1 is that of state
// 0 but for the change kValueChanges names for it ("" for none).
constexpr const char* kValuesTable = "by value";
const char* const kValueChanges[] = {"",        "currency", "single", "double", "date",  "case",
                                     "blank",   "accent",   "memo",   "byte",   "length", "to null",
                                     "from null", "yes",    "small",  ""};

std::size_t ValueChangeCount() {
    return static_cast<std::size_t>(
        std::count_if(std::begin(kValueChanges), std::end(kValueChanges), [](const char* c) { return *c != 0; }));
}

std::vector<jet::Value> ValueRow(int id, int state) {
    const std::string change = state == 1 ? kValueChanges[id] : "";
    auto is = [&](const char* name) { return change == name; };
    std::vector<jet::Value> row;
    row.push_back(jet::Value{std::int64_t{id}});
    row.push_back(jet::Value{jet::Currency{12345678 + (is("currency") ? 1 : 0)}});
    row.push_back(jet::Value{is("single") ? std::nextafter(0.1f, 1.0f) : 0.1f});
    row.push_back(jet::Value{is("double") ? std::nextafter(1.0 / 3, 1.0) : 1.0 / 3});
    row.push_back(jet::Value{jet::DateTime{40000.5 + (is("date") ? 1.0 / 86400 : 0.0)}});
    const bool null = std::string(kValueChanges[id]) == "from null" ? state == 0 : is("to null");
    row.push_back(null           ? jet::Value{}
                  : is("case")   ? jet::Value{jet::fromUtf8("aBc")}
                  : is("blank")  ? jet::Value{jet::fromUtf8("abc ")}
                  : is("accent") ? jet::Value{jet::fromUtf8("\xC3\xA1" "bc")}
                                 : jet::Value{jet::fromUtf8("abc")});
    row.push_back(jet::Value{jet::fromUtf8(is("memo") ? "A long text" : "a long text")});
    jet::Bytes bytes{1, 2, 3};
    if (is("byte")) bytes[2] = 4;
    if (is("length")) bytes.push_back(0);
    row.push_back(jet::Value{bytes});
    row.push_back(jet::Value{!is("yes")});
    row.push_back(jet::Value{std::int64_t{is("small") ? 8 : 7}});
    return row;
}

// The table of kValueChanges in the structure s: a key and a column of
// each kind.
void AddValuesTable(accesstest::Structure& s) {
    CTLAccessTableInfo* table = s.Table(CString(kValuesTable).GetString());
    auto* id = accesstest::Structure::Field(table, u"id", u"INTEGER");
    id->SetNULLable(0);
    accesstest::Structure::Index(table, u"PrimaryKey", {{id, 1}})->SetPrimaryKey(1);
    const std::pair<const char16_t*, int> columns[] = {{u"CURRENCY", 0}, {u"SINGLE", 0}, {u"DOUBLE", 0},
                                                       {u"DATETIME", 0}, {u"TEXT", 20},  {u"MEMO", 0},
                                                       {u"BINARY", 8},   {u"BIT", 0},    {u"SMALLINT", 0}};
    int n = 0;
    for (const auto& [type, length] : columns)
        accesstest::Structure::Field(table, CString(("v" + std::to_string(++n)).c_str()).GetString(), type,
                                     length)
            ->SetNULLable(1);
}

// The rows of a state: state 0 holds rows 0..19; state 1 lacks rows 2, 9
// and 19, holds rows 20..22 more, and changes the value of rows 4, 5 and
// 12 (and row 5's to NULL). The table of values changed by their least
// step holds the rows of ValueRow.
void WriteShapes(const std::string& path, int state) {
    {
        accesstest::Structure s;
        for (const char* name : kShapeTables) {
            CTLAccessTableInfo* table = s.Table(CString(name).GetString());
            std::vector<std::pair<CTLFieldInfo*, int>> key;
            const std::string shape = name;
            auto field = [&](const char16_t* column, const char16_t* type, int length = 0) {
                auto* made = accesstest::Structure::Field(table, column, type, length);
                made->SetNULLable(0);
                return made;
            };
            if (shape == "by number") {
                auto* id = field(u"id", u"INTEGER");
                accesstest::Structure::Index(table, u"PrimaryKey", {{id, 1}})->SetPrimaryKey(1);
            } else if (shape == "by pair") {
                auto* a = field(u"a", u"INTEGER");
                auto* b = field(u"b", u"INTEGER");
                accesstest::Structure::Index(table, u"PrimaryKey", {{a, 1}, {b, 1}})->SetPrimaryKey(1);
            } else if (shape == "by text") {
                auto* k = field(u"k", u"TEXT", 20);
                accesstest::Structure::Index(table, u"PrimaryKey", {{k, 1}})->SetPrimaryKey(1);
            } else if (shape == "by guid") {
                auto* g = field(u"g", u"GUID");
                accesstest::Structure::Index(table, u"PrimaryKey", {{g, 1}})->SetPrimaryKey(1);
            } else {
                auto* d = field(u"d", u"DATETIME");
                accesstest::Structure::Index(table, u"PrimaryKey", {{d, 1}})->SetPrimaryKey(1);
            }
            accesstest::Structure::Field(table, u"val", u"TEXT", 40)->SetNULLable(1);
        }
        AddValuesTable(s);
        CTLAccessDatabaseConnection connection;
        connection.NewDB(CString(path));
        connection.SelectDB(CString(path));
        CTLAccessTableSet set;
        set.Create(&connection);
        for (auto& table : s.Database.Tables)
            ASSERT_EQ(set.AddTableEx(table.get(), 1), 1);
    }
    jet::OpenOptions writable;
    writable.readOnly = false;
    auto db = jet::Database::open(path, writable);
    db->beginTransaction();
    for (const char* table : kShapeTables)
        for (int i = 0; i < kShapeRows + 3; ++i) {
            const bool present = state == 0 ? i < kShapeRows : (i != 2 && i != 9 && i != 19);
            if (!present) continue;
            std::vector<jet::Value> row = ShapeKey(table, i);
            const bool changed = state == 1 && (i == 4 || i == 5 || i == 12);
            row.push_back(changed && i == 5
                              ? jet::Value{}
                              : jet::Value{jet::fromUtf8((changed ? "w" : "v") + std::to_string(i))});
            db->insertRow(table, row);
        }
    for (int id = 0; id < static_cast<int>(std::size(kValueChanges)); ++id)
        db->insertRow(kValuesTable, ValueRow(id, state));
    db->commit();
}

enum class Direction { AccessToServer, ServerToAccess, AccessToAccess };

class KeyShapesSyncServer : public ServerTest<::testing::TestWithParam<Direction>> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Dir = fs::temp_directory_path() / ("tessel-keyshapes-" + Stamp);
        fs::create_directories(Dir);
        for (int state : {0, 1}) {
            States[state] = (Dir / ("state" + std::to_string(state) + ".mdb")).string();
            WriteShapes(States[state], state);
        }
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
        ServerTest::TearDown();
    }

    RunReport Run(const DatabaseOptions& from, const DatabaseOptions& to, Mode mode) {
        Options options;
        options.source = from;
        options.destination = to;
        options.mode = mode;
        return RunTool(options);
    }
    DatabaseOptions OnServer(const std::string& prefix) {
        return ServerSideOf(*Settings, DatabaseName(prefix));
    }
    DatabaseOptions File(const std::string& name) { return AccessFileSide((Dir / name).string()); }

    // Every row of every table of a side, as text, sorted.
    std::map<std::string, std::vector<std::string>> Rows(const DatabaseOptions& side,
                                                         std::vector<const char*> names = {}) {
        if (names.empty()) names.assign(std::begin(kShapeTables), std::end(kShapeTables));
        std::map<std::string, std::vector<std::string>> tables;
        for (const char* table : names) {
            std::vector<std::string>& rows = tables[table];
            if (side.kind == EngineKind::Access) {
                auto db = jet::Database::open(side.database);
                auto cursor = db->openCursor(table);
                while (cursor->next()) {
                    std::string row;
                    for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                        row +=
                            (cursor->value(i).isNull() ? std::string("<NULL>") : cursor->value(i).toText()) +
                            "|";
                    rows.push_back(row);
                }
            } else {
                auto server = Open(side.database);
                for (const auto& cells : ServerRows(*server, std::string("SELECT * FROM [") + table + "]")) {
                    std::string row;
                    for (const std::string& cell : cells)
                        row += cell + "|";
                    rows.push_back(row);
                }
            }
            std::sort(rows.begin(), rows.end());
        }
        return tables;
    }

    fs::path Dir;
    std::string States[2];
};

TEST_P(KeyShapesSyncServer, LeavesTheDestinationEqualToTheSource) {
    const Direction direction = GetParam();
    // The source of each state, and the destination made from state 0.
    DatabaseOptions source[2] = {AccessFileSide(States[0]), AccessFileSide(States[1])};
    if (direction == Direction::ServerToAccess)
        for (int state : {0, 1}) {
            DatabaseOptions onServer = OnServer("tessel_shapes" + std::to_string(state));
            ASSERT_EQ(Run(source[state], onServer, Mode::Copy).result, RESULT_COMPLETED);
            source[state] = onServer;
        }
    const bool toServer = direction == Direction::AccessToServer;
    const DatabaseOptions destination = toServer ? OnServer("tessel_shapes_dst") : File("destination.mdb");
    const DatabaseOptions fresh = toServer ? OnServer("tessel_shapes_ref") : File("fresh.mdb");
    RunReport first = Run(source[0], destination, Mode::Copy);
    ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
    RunReport reference = Run(source[1], fresh, Mode::Copy);
    ASSERT_EQ(reference.result, RESULT_COMPLETED) << Log(reference);

    RunReport sync = Run(source[1], destination, Mode::Synchronise);
    EXPECT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(kShapeTables); ++i) {
        expected.push_back(" Deleted: 3");
        expected.push_back(" Inserted: 3 Updated: 3");
    }
    // Each value changed by its least step is updated, and only those rows.
    expected.push_back(" Deleted: 0");
    expected.push_back(" Inserted: 0 Updated: " + std::to_string(ValueChangeCount()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CountLines(sync), expected) << Log(sync);
    EXPECT_EQ(Rows(destination), Rows(fresh));
    EXPECT_EQ(Rows(destination, {kValuesTable}), Rows(fresh, {kValuesTable}));
    EXPECT_NE(Rows(source[0], {kValuesTable}), Rows(source[1], {kValuesTable}));

    RunReport again = Run(source[1], destination, Mode::Synchronise);
    EXPECT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    for (std::string& line : expected)
        line = line[1] == 'D' ? " Deleted: 0" : " Inserted: 0 Updated: 0";
    EXPECT_EQ(CountLines(again), expected) << Log(again);
    EXPECT_EQ(Rows(destination), Rows(fresh));
}

// Inserting and updating only: the rows only in the destination stay.
TEST_P(KeyShapesSyncServer, InsertAndUpdateOnlyKeepsTheDestinationsOwnRows) {
    const Direction direction = GetParam();
    if (direction == Direction::ServerToAccess) GTEST_SKIP() << "the other two directions cover both sides";
    const bool toServer = direction == Direction::AccessToServer;
    const DatabaseOptions destination = toServer ? OnServer("tessel_shapes_keep") : File("keep.mdb");
    ASSERT_EQ(Run(AccessFileSide(States[0]), destination, Mode::Copy).result, RESULT_COMPLETED);
    RunReport keep = Run(AccessFileSide(States[1]), destination, Mode::SynchroniseKeep);
    EXPECT_EQ(keep.result, RESULT_COMPLETED) << Log(keep);
    std::vector<std::string> expected(std::size(kShapeTables), " Inserted: 3 Updated: 3");
    expected.push_back(" Inserted: 0 Updated: " + std::to_string(ValueChangeCount()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CountLines(keep), expected) << Log(keep);
    for (const auto& [table, rows] : Rows(destination))
        EXPECT_EQ(rows.size(), static_cast<size_t>(kShapeRows + 3)) << table;
}

INSTANTIATE_TEST_SUITE_P(Directions, KeyShapesSyncServer,
                         ::testing::Values(Direction::AccessToServer, Direction::ServerToAccess,
                                           Direction::AccessToAccess),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                             switch (info.param) {
                             case Direction::AccessToServer:
                                 return std::string("AccessToServer");
                             case Direction::ServerToAccess:
                                 return std::string("ServerToAccess");
                             default:
                                 return std::string("AccessToAccess");
                             }
                         });

} // namespace
