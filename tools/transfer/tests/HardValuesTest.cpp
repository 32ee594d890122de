// Hard values end to end with the transfer tool: decimals at full precision
// and scale, BIGINT at both ends of its range, Single at its extremes, emoji
// and other text outside the BMP, several NULLs under a unique index, and
// dates at the edges each engine allows. On the test server: an Access file
// the test makes goes to a new server database and from there to a new
// Access file; a server database the test makes goes to a new Access file
// and from there to a new server database. In Access alone: the file goes to
// a new .mdb and a new .accdb. Every value comes back equal, or the run that
// changed it names it and does not end "completed" (exit 0): a run never
// completes with a value changed.
//
// Relies on: the engine's structure calls and row writer (the Access files),
// the server settings of the drivers' tests (skipped without a test server),
// RunTransfer. Files are made in a temporary folder of the test's own.
#include "Check.h"
#include "Database.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

// The rows of a table by their key (the first column), each value as a text
// that two engines' forms of one value share: numbers by value (a Single
// read back as a Double is the same number; a decimal without the zeros its
// scale adds), texts as their UTF-8 bytes, dates to the second.
using Rows = std::map<std::string, std::vector<std::string>>;

std::string Canonical(std::string number) {
    if (number.find('.') != std::string::npos && number.find_first_of("eE") == std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return number == "-0" ? "0" : number;
}

std::string Shown(const jet::Value& value) {
    if (value.isNull()) return "NULL";
    if (const auto* text = std::get_if<std::u16string>(&value.data)) return "'" + jet::toUtf8(*text) + "'";
    if (const auto* single = std::get_if<float>(&value.data)) {
        char out[40];
        return std::string(out, std::to_chars(out, out + sizeof out, static_cast<double>(*single)).ptr);
    }
    if (const auto* real = std::get_if<double>(&value.data)) {
        char out[40];
        return std::string(out, std::to_chars(out, out + sizeof out, *real).ptr);
    }
    if (std::holds_alternative<jet::DateTime>(value.data)) return value.toText();
    return Canonical(value.toText());
}

Rows HardFileRows(const std::string& path, const char* table) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    Rows rows;
    while (cursor->next()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            row.push_back(Shown(cursor->value(i)));
        rows.emplace(row.front(), row);
    }
    return rows;
}

// The differences of two tables' rows, one line each; empty when equal.
std::vector<std::string> Differences(const Rows& before, const Rows& after) {
    std::vector<std::string> lines;
    for (const auto& [key, row] : before) {
        auto found = after.find(key);
        if (found == after.end()) {
            lines.push_back("row " + key + " is missing");
            continue;
        }
        for (std::size_t i = 0; i < row.size(); ++i)
            if (i >= found->second.size() || found->second[i] != row[i])
                lines.push_back("row " + key + ", column " + std::to_string(i) + ": " + row[i] + " became " +
                                (i < found->second.size() ? found->second[i] : "nothing"));
    }
    if (after.size() != before.size()) lines.push_back("the row counts differ");
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

jet::Value Decimal(const char* text, int scale) {
    jet::Decimal d;
    d.scale = static_cast<std::uint8_t>(scale);
    std::string digits;
    for (const char* p = text; *p; ++p) {
        if (*p == '-') d.negative = true;
        if (*p >= '0' && *p <= '9') digits += *p;
    }
    unsigned __int128 m = 0;
    for (char c : digits)
        m = m * 10 + static_cast<unsigned>(c - '0');
    d.high = static_cast<std::uint64_t>(m >> 64);
    d.low = static_cast<std::uint64_t>(m);
    d.negative = d.negative && m != 0;
    return jet::Value{d};
}

jet::Value HardText(const char* utf8) {
    return jet::Value{jet::fromUtf8(utf8)};
}

// Days since 1899-12-30 of a date at midnight plus a time of day.
jet::Value Date(double days, int hours = 0, int minutes = 0, int seconds = 0) {
    return jet::Value{jet::DateTime{days + (hours * 3600 + minutes * 60 + seconds) / 86400.0}};
}

jet::ColumnSpec Column(const std::string& name, jet::ColumnType type, int size = 0, int precision = 0,
                       int scale = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    c.column.precision = precision;
    c.column.scale = scale;
    return c;
}

const char* const kNonBmp =
    "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD z"; // 😀 𝄞 👍🏽

// A new, empty Access file, open for writing.
auto NewFile(const std::string& path) {
    jet::createDatabase(path);
    jet::OpenOptions writable;
    writable.readOnly = false;
    return jet::Database::open(path, writable);
}

// The Access table of hard values; `indexedText` puts the text outside the
// BMP under a unique index too.
void MakeAccessFile(const std::string& path, bool indexedText) {
    auto db = NewFile(path);
    jet::TableSpec t;
    t.name = "hard";
    t.columns = {Column("ID", jet::ColumnType::Long),
                 Column("Amount", jet::ColumnType::Decimal, 0, 28, 10),
                 Column("Big", jet::ColumnType::Decimal, 0, 19, 0),
                 Column("Ratio", jet::ColumnType::Single),
                 Column("Note", jet::ColumnType::Text, 2 * 60),
                 Column("Code", jet::ColumnType::Text, 2 * 20),
                 Column("Moment", jet::ColumnType::DateTime)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, true},
                 jet::IndexSpec{"CodeUnique", {{"Code", true}}, false, true, false, false}};
    if (indexedText)
        t.indexes.push_back(jet::IndexSpec{"NoteUnique", {{"Note", true}}, false, true, false, false});
    jet::createTable(*db, t);
    const jet::Value null;
    const std::vector<std::vector<jet::Value>> rows = {
        {jet::Value{std::int64_t{1}}, Decimal("123456789012345678.1234567891", 10),
         Decimal("9223372036854775807", 0), jet::Value{FLT_MAX}, HardText(kNonBmp), HardText("a"),
         Date(2958465, 23, 59, 59)},
        {jet::Value{std::int64_t{2}}, Decimal("-999999999999999999.9999999999", 10),
         Decimal("-9223372036854775808", 0), jet::Value{-FLT_MAX}, HardText("\xF0\x9F\x98\x80"), null,
         Date(-53688)}, // 1753-01-01, the server's first day
        {jet::Value{std::int64_t{3}}, Decimal("0.0000000001", 10), Decimal("0", 0), jet::Value{FLT_MIN},
         HardText("plain"), null, Date(0, 12)},
        {jet::Value{std::int64_t{4}}, Decimal("-0.5", 10), Decimal("1", 0), jet::Value{1.0f / 3.0f}, null,
         null, null},
        {jet::Value{std::int64_t{5}}, null, null, null, null, HardText("b"),
         Date(-657434)}, // 100-01-01, Access's first
    };
    db->beginTransaction();
    for (const auto& row : rows)
        db->insertRow("hard", row);
    db->commit();
}

const jet::Index* IndexNamed(jet::Database& db, const char* table, const char* name) {
    for (const jet::Index& ix : db.tableDef(table).indexes)
        if (ix.name == name) return &ix;
    return nullptr;
}

DatabaseOptions FileSide(const std::string& path) { return transfertest::AccessFileSide(path); }

// A run of the mode, a copy unless told.
RunReport Copy(const DatabaseOptions& from, const DatabaseOptions& to, Mode mode = Mode::Copy) {
    Options options;
    options.source = from;
    options.destination = to;
    options.mode = mode;
    return RunTool(options);
}

// A run that changed values must not complete: it ends with errors.
void ExpectHonest(const RunReport& run, const std::vector<std::string>& changed, const char* leg) {
    if (changed.empty())
        EXPECT_EQ(run.result, RESULT_COMPLETED) << leg << "\n" << Log(run);
    else
        EXPECT_EQ(run.result, RESULT_COMPLETED_WITH_ERRORS) << leg << ": values changed\n"
                                                            << Joined(changed) << Log(run);
}

class HardValuesServer : public ServerTest<> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Dir = fs::temp_directory_path() / ("tessel-hard-values-" + Stamp);
        fs::create_directories(Dir);
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
        ServerTest::TearDown();
    }
    DatabaseOptions ServerSide(const std::string& name) const { return transfertest::ServerSideOf(*Settings, name); }
    // The text of the database's rows of table "hard", each value cast to a
    // form both ends share.
    std::vector<std::vector<std::string>> ServerHardRows(const std::string& database) {
        auto connection = Open(database);
        return ServerRows(
            *connection,
            "SELECT id, CAST(amount AS nvarchar(60)), CAST(big AS nvarchar(30)), "
            "CAST(CAST(ratio AS float) AS nvarchar(40)), note, code, "
            "CONVERT(nvarchar(30), moment, 121), CAST(wide AS nvarchar(60)) FROM hard ORDER BY id");
    }
    fs::path Dir;
};

} // namespace

TEST_F(HardValuesServer, AccessToServerToAccess) {
    const std::string first = (Dir / "first.mdb").string(), last = (Dir / "last.accdb").string();
    MakeAccessFile(first, false);
    const std::string name = DatabaseName("tessel_hard_a");
    const Rows source = HardFileRows(first, "hard");

    const RunReport there = Copy(FileSide(first), ServerSide(name));
    const RunReport back = Copy(ServerSide(name), FileSide(last));
    // Each leg's result, with its log, before what it wrote is read: a leg
    // that failed leaves no file, whose absence alone says nothing.
    EXPECT_EQ(back.result, RESULT_COMPLETED) << Log(there) << Log(back);
    const std::vector<std::string> changed = Differences(source, HardFileRows(last, "hard"));
    // Row 5's date (100-01-01) lies before the server's first day: that row
    // is refused and named on the way there; every other value arrives.
    ExpectHonest(there, changed, "Access to server");
    for (const std::string& line : changed)
        EXPECT_TRUE(line.rfind("row 5 ", 0) == 0 || line == "the row counts differ")
            << line << "\n"
            << Log(there) << Log(back);
    if (!changed.empty()) EXPECT_NE(Log(there).find("key [id = 5]"), std::string::npos) << Log(there);

    // The unique index keeps Access's meaning on the server (unique among
    // the rows with a code: the NULLs arrived) and arrives unique again.
    const auto server = Open(name);
    if (mssqltest::IsStandIn(Server))
        std::printf("skipped: the index's filter on the local test server, which keeps none\n");
    else
        EXPECT_EQ(ServerRows(*server, "SELECT CAST(has_filter AS int) FROM sys.indexes WHERE object_id = "
                                      "OBJECT_ID('hard') AND is_unique = 1 AND is_primary_key = 0"),
                  (std::vector<std::vector<std::string>>{{"1"}}));
    auto db = jet::Database::open(last);
    int unique = 0;
    for (const jet::Index& ix : db->tableDef("hard").indexes)
        unique += ix.unique && !ix.primary;
    EXPECT_EQ(unique, 1);
    const jet::CheckReport check = jet::checkDatabase(*db);
    EXPECT_TRUE(check.findings.empty()) << check.text();
}

TEST_F(HardValuesServer, ServerToAccessToServer) {
    const std::string firstName = DatabaseName("tessel_hard_s"), lastName = DatabaseName("tessel_hard_t");
    const std::string middle = (Dir / "middle.accdb").string();
    Server.Run(CString(u"CREATE DATABASE [" + CString(firstName) + u"]"));
    {
        auto first = Open(firstName);
        first->Run(
            u"CREATE TABLE hard (id int NOT NULL PRIMARY KEY, amount decimal(28,10) NULL, big bigint NULL, "
            u"ratio real NULL, note nvarchar(60) NULL, code nvarchar(20) NULL, moment datetime NULL, "
            u"wide decimal(38,20) NULL, flag bit NULL)");
        first->Run(u"CREATE UNIQUE INDEX ux_hard_code ON hard (code) WHERE code IS NOT NULL");
        first->Run(
            CString(u"INSERT INTO hard VALUES "
                    u"(1, 123456789012345678.1234567891, 9223372036854775807, 3.40282347e38, N'" +
                    CString::FromUtf8(kNonBmp) +
                    u"', N'a', '9999-12-31T23:59:59', 1.5, 1), "
                    u"(2, -999999999999999999.9999999999, -9223372036854775808, -3.40282347e38, N'x', NULL, "
                    u"'1753-01-01T00:00:00', -123456789012345678.12345678901234567890, 0), "
                    u"(3, 0.0000000001, 0, 1.17549435e-38, NULL, NULL, '1899-12-30T12:00:00', NULL, NULL), "
                    u"(4, NULL, NULL, NULL, NULL, NULL, NULL, 0.0000000001, NULL), "
                    u"(5, NULL, 1, NULL, NULL, N'b', NULL, NULL, 1), "
                    u"(6, NULL, NULL, NULL, NULL, NULL, '2001-02-03T04:05:06.123', NULL, 0)"));
    }
    const auto source = ServerHardRows(firstName);

    const RunReport there = Copy(ServerSide(firstName), FileSide(middle));
    // DECIMAL(38,20) keeps its 18 whole digits in Access as DECIMAL(28,10):
    // row 2's value has 20 decimals and is rounded, and the run says so.
    EXPECT_EQ(there.result, RESULT_COMPLETED_WITH_ERRORS) << Log(there);
    EXPECT_NE(Log(there).find("column 'wide': 1 values were rounded"), std::string::npos) << Log(there);
    // Access keeps row 6's time to the millisecond, so nothing is said of
    // it; an Access Yes/No holds no NULL: rows 3 and 4 get No. The run says
    // so.
    EXPECT_EQ(Log(there).find("column 'moment'"), std::string::npos) << Log(there);
    EXPECT_NE(Log(there).find("column 'flag': 2 NULL values were written as No"), std::string::npos)
        << Log(there);
    const RunReport back = Copy(FileSide(middle), ServerSide(lastName));
    EXPECT_EQ(back.result, RESULT_COMPLETED) << Log(back);

    const auto arrived = ServerHardRows(lastName);
    ASSERT_EQ(arrived.size(), source.size());
    for (std::size_t r = 0; r < source.size(); ++r)
        for (std::size_t c = 0; c < source[r].size(); ++c) {
            std::string before = source[r][c], after = arrived[r][c];
            if (c == 1 || c == 2 || c == 7) before = Canonical(before), after = Canonical(after);
            if (r == 1 && c == 7) {
                EXPECT_EQ(after, "-123456789012345678.123456789") << "rounded, as reported";
                continue;
            }
            EXPECT_EQ(after, before) << "row " << source[r][0] << ", column " << c;
        }
    // Several NULLs under the unique index in Access, and on the server again.
    auto db = jet::Database::open(middle);
    int unique = 0; // the server may name the index its own way
    for (const jet::Index& ix : db->tableDef("hard").indexes)
        unique += ix.unique && !ix.primary;
    EXPECT_EQ(unique, 1);
    const auto last = Open(lastName);
    if (!mssqltest::IsStandIn(Server))
        EXPECT_EQ(ServerRows(*last, "SELECT CAST(has_filter AS int) FROM sys.indexes WHERE object_id = "
                                    "OBJECT_ID('hard') AND is_unique = 1 AND is_primary_key = 0"),
                  (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST(HardValuesAccess, EveryValueArrivesInBothFormats) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-hard-access-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.accdb").string();
    MakeAccessFile(source, false);
    const Rows rows = HardFileRows(source, "hard");
    for (const char* name : {"copy.mdb", "copy.accdb"}) {
        SCOPED_TRACE(name);
        const std::string copy = (dir / name).string();
        const RunReport run = Copy(FileSide(source), FileSide(copy));
        EXPECT_EQ(run.result, RESULT_COMPLETED) << Log(run);
        const std::vector<std::string> changed = Differences(rows, HardFileRows(copy, "hard"));
        EXPECT_TRUE(changed.empty()) << Joined(changed) << Log(run);
        auto db = jet::Database::open(copy);
        EXPECT_EQ(db->tableDef("hard").column("Amount")->precision, 28);
        EXPECT_EQ(db->tableDef("hard").column("Amount")->scale, 10);
        const jet::Index* code = IndexNamed(*db, "hard", "CodeUnique");
        ASSERT_NE(code, nullptr);
        EXPECT_TRUE(code->unique);
        const jet::CheckReport check = jet::checkDatabase(*db);
        EXPECT_TRUE(check.findings.empty()) << check.text();
    }
    fs::remove_all(dir);
}

// Text outside the BMP in a uniquely indexed Access column: into a new
// Access file, and to the server and back.
TEST_F(HardValuesServer, NonBmpTextUnderAnIndex) {
    const std::string source = (Dir / "source.mdb").string(), copy = (Dir / "copy.accdb").string(),
                      last = (Dir / "last.mdb").string();
    MakeAccessFile(source, true);
    const Rows rows = HardFileRows(source, "hard");
    const RunReport run = Copy(FileSide(source), FileSide(copy));
    EXPECT_EQ(run.result, RESULT_COMPLETED) << Log(run);
    EXPECT_EQ(Joined(Differences(rows, HardFileRows(copy, "hard"))), "");
    const std::string name = DatabaseName("tessel_hard_n");
    const RunReport there = Copy(FileSide(source), ServerSide(name));
    const RunReport back = Copy(ServerSide(name), FileSide(last));
    EXPECT_EQ(back.result, RESULT_COMPLETED) << Log(there) << Log(back);
    const std::vector<std::string> changed = Differences(rows, HardFileRows(last, "hard"));
    ExpectHonest(there, changed, "Access to server");
    for (const std::string& line : changed) // the date before the server's first day
        EXPECT_TRUE(line.rfind("row 5 ", 0) == 0 || line == "the row counts differ") << line;
    for (const std::string& path : {copy, last}) {
        auto db = jet::Database::open(path);
        // By what it is: the server may give the index back under a name of
        // its own.
        const jet::TableDef& def = db->tableDef("hard");
        const jet::Column* column = def.column("Note");
        ASSERT_NE(column, nullptr) << path;
        const jet::Index* note = nullptr;
        for (const jet::Index& ix : def.indexes)
            if (ix.columns.size() == 1 && ix.columns[0].columnNumber == column->columnNumber && !ix.primary)
                note = &ix;
        ASSERT_NE(note, nullptr) << path;
        EXPECT_TRUE(note->unique) << path;
        EXPECT_TRUE(jet::checkDatabase(*db).findings.empty()) << path;
    }
}

namespace {

// Dates with a fraction of a second, as other engines write them into an
// Access file: the double nearest the exact number of milliseconds, the
// time of day counted away from day 0 on either side of it.
jet::Value Moment(std::int64_t day, std::int64_t millisecondOfDay) {
    const std::int64_t total =
        day >= 0 ? day * 86400000 + millisecondOfDay : day * 86400000 - millisecondOfDay;
    return jet::Value{jet::DateTime{static_cast<double>(total) / 86400000.0}};
}

constexpr std::int64_t kMs(int h, int m, int s, int ms) {
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// Table "moments" (ID, Moment) with the given dates (or values of another
// type), keyed 1, 2, ...
void MakeMomentsFile(const std::string& path, const std::vector<jet::Value>& moments,
                     jet::ColumnType type = jet::ColumnType::DateTime) {
    auto db = NewFile(path);
    jet::TableSpec t;
    t.name = "moments";
    t.columns = {Column("ID", jet::ColumnType::Long), Column("Moment", type)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, true}};
    jet::createTable(*db, t);
    db->beginTransaction();
    std::int64_t id = 0;
    for (const jet::Value& moment : moments)
        db->insertRow("moments", {jet::Value{++id}, moment});
    db->commit();
}

// The stored doubles of table "moments" in key order.
std::vector<double> MomentDays(const std::string& path) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor("moments");
    std::map<std::string, double> byKey;
    while (cursor->next()) {
        const jet::Value moment = cursor->value(1);
        const auto* date = std::get_if<jet::DateTime>(&moment.data);
        byKey[Canonical(cursor->value(0).toText())] = date ? date->days : -1e300;
    }
    std::vector<double> days;
    for (const auto& [key, value] : byKey)
        days.push_back(value);
    return days;
}

std::vector<double> DaysOf(const std::vector<jet::Value>& moments) {
    std::vector<double> days;
    for (const jet::Value& moment : moments)
        days.push_back(std::get_if<jet::DateTime>(&moment.data)->days);
    return days;
}

RunReport Synchronise(const DatabaseOptions& from, const DatabaseOptions& to) {
    return Copy(from, to, Mode::Synchronise);
}

const std::vector<std::string> kIdleCounts = {" Deleted: 0", " Inserted: 0 Updated: 0"};

} // namespace

// A fraction of a second an Access file holds arrives in another Access
// file as the same double, after 1900 and before it (a negative day, whose
// fraction is the time of day all the same), and an idle sync finds every
// row equal.
TEST(HardValuesAccess, FractionsOfASecondKeepTheirDouble) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-moments-access-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<jet::Value> moments = {
        Moment(45296, kMs(10, 20, 30, 1)),
        Moment(45296, kMs(10, 20, 30, 500)),
        Moment(45296, kMs(23, 59, 59, 999)),
        Moment(-18109, kMs(8, 0, 0, 1)),
        Moment(-18109, kMs(12, 34, 56, 500)),
        Moment(-1, kMs(23, 59, 59, 999)),
        Date(45296, 10, 20, 30),
    };
    const std::string source = (dir / "source.mdb").string(), copy = (dir / "copy.accdb").string();
    MakeMomentsFile(source, moments);
    const RunReport run = Copy(FileSide(source), FileSide(copy));
    EXPECT_EQ(run.result, RESULT_COMPLETED) << Log(run);
    EXPECT_EQ(MomentDays(copy), DaysOf(moments));
    const RunReport idle = Synchronise(FileSide(source), FileSide(copy));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
    EXPECT_EQ(MomentDays(copy), DaysOf(moments));
    fs::remove_all(dir);
}

// To the server the fraction arrives as it was, and an idle sync finds
// every row equal. The column is DATETIME, which keeps 1/300 s: the
// fractions here are ones it holds exactly, but for the last, which the
// copy says it rounded and an idle sync then takes as held.
TEST_F(HardValuesServer, FractionsOfASecondArriveOnTheServer) {
    const std::string source = (Dir / "moments.mdb").string();
    MakeMomentsFile(source, {Moment(45296, kMs(10, 20, 30, 500)), Moment(45296, kMs(23, 59, 59, 250)),
                             Moment(-18109, kMs(12, 34, 56, 500)), Moment(-1, kMs(0, 0, 0, 750)),
                             Date(45296, 10, 20, 30), Moment(45296, kMs(10, 20, 30, 1))});
    const std::string name = DatabaseName("tessel_moments");
    const RunReport run = Copy(FileSide(source), ServerSide(name));
    EXPECT_EQ(run.result, RESULT_COMPLETED_WITH_ERRORS) << Log(run);
    EXPECT_NE(Log(run).find("1 values were rounded to the 1/300 of a second"), std::string::npos) << Log(run);
    const auto server = Open(name);
    EXPECT_EQ(ServerRows(*server, "SELECT CONVERT(nvarchar(30), moment, 121) FROM moments ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"2024-01-05 10:20:30.500"},
                                                     {"2024-01-05 23:59:59.250"},
                                                     {"1850-06-01 12:34:56.500"},
                                                     {"1899-12-29 00:00:00.750"},
                                                     {"2024-01-05 10:20:30.000"},
                                                     {"2024-01-05 10:20:30.000"}}));
    const RunReport idle = Synchronise(FileSide(source), ServerSide(name));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
}

// A server table synchronised into an Access file again and again: values
// the file holds in a form of its own (a GUID in braces, a denormal REAL, a
// NULL bit written as No, a decimal rounded to a smaller scale) are what
// the file can hold of the source's values, so a second run with nothing
// changed changes nothing and completes; a value changed by its least step
// is still updated. Row id's change is kIdleChanges[id] ("" for none); a
// decimal the file cannot hold is no change it can take. The date keeps
// its milliseconds in the file, so a change of them is one.
TEST_F(HardValuesServer, IdleSyncIntoAccessChangesNothing) {
    const char* const kIdleChanges[] = {"",         "guid", "real",   "float",   "second",
                                        "fraction", "bit",  "bit no", "decimal", "decimal beyond"};
    const std::string name = DatabaseName("tessel_hard_idle");
    const std::string file = (Dir / "idle.accdb").string();
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(u"CREATE TABLE idle (id int NOT NULL PRIMARY KEY, g uniqueidentifier NULL, r real NULL, "
                u"f float NULL, d datetime NULL, b bit NULL, w decimal(38,20) NULL)");
    for (int id = 0; id < static_cast<int>(std::size(kIdleChanges)); ++id) {
        char row[200];
        std::snprintf(row, sizeof row,
                      "INSERT INTO idle VALUES (%d, '6f9619ff-8b86-d011-b42d-00c04fc964%02x', 1e-45, 0.1, "
                      "'2001-02-03T04:05:06.123', NULL, 1.12345678901234567890)",
                      id, id);
        server->Run(CString(row));
    }
    const std::size_t rows = std::size(kIdleChanges);
    Options options;
    options.source = ServerSide(name);
    options.destination = FileSide(file);
    options.mode = Mode::Copy;
    const RunReport copy = RunTool(options);
    // The first copy says what the file could not hold.
    EXPECT_EQ(copy.result, RESULT_COMPLETED_WITH_ERRORS) << Log(copy);
    EXPECT_EQ(Log(copy).find("column 'd'"), std::string::npos) << Log(copy);
    EXPECT_NE(Log(copy).find("column 'b': " + std::to_string(rows) + " NULL values were written as No"),
              std::string::npos)
        << Log(copy);
    EXPECT_NE(Log(copy).find("column 'w': " + std::to_string(rows) + " values were rounded"),
              std::string::npos)
        << Log(copy);
    const std::vector<std::string> unchanged = {" Deleted: 0", " Inserted: 0 Updated: 0"};
    options.mode = Mode::Synchronise;
    const RunReport idle = RunTool(options);
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), unchanged) << Log(idle);

    // Each change by its least step, in a row of its own.
    server->Run(u"UPDATE idle SET g = '6F9619FF-8B86-D011-B42D-00C04FC96402' WHERE id = 1");
    server->Run(u"UPDATE idle SET r = 3e-45 WHERE id = 2");
    server->Run(u"UPDATE idle SET f = 0.10000000000000002 WHERE id = 3");
    server->Run(u"UPDATE idle SET d = '2001-02-03T04:05:07.123' WHERE id = 4");
    server->Run(u"UPDATE idle SET d = '2001-02-03T04:05:06.457' WHERE id = 5");
    server->Run(u"UPDATE idle SET b = 1 WHERE id = 6");
    server->Run(u"UPDATE idle SET b = 0 WHERE id = 7");
    server->Run(u"UPDATE idle SET w = 1.12345678911234567890 WHERE id = 8");
    server->Run(u"UPDATE idle SET w = 1.12345678901234567891 WHERE id = 9");
    const RunReport changed = RunTool(options);
    // Rows 1 to 6 and 8 are updated; each update writes the decimal again,
    // which is rounded again, as the run says.
    EXPECT_EQ(changed.result, RESULT_COMPLETED_WITH_ERRORS) << Log(changed);
    EXPECT_EQ(CountLines(changed), (std::vector<std::string>{" Deleted: 0", " Inserted: 0 Updated: 7"}))
        << Log(changed);
    EXPECT_EQ(Log(changed).find("column 'd'"), std::string::npos) << Log(changed);
    EXPECT_NE(Log(changed).find("column 'w': 7 values were rounded"), std::string::npos) << Log(changed);
    const std::string fresh = (Dir / "fresh.accdb").string();
    options.destination = FileSide(fresh);
    options.mode = Mode::Copy;
    const RunReport freshCopy = RunTool(options);
    EXPECT_EQ(freshCopy.result, RESULT_COMPLETED_WITH_ERRORS) << Log(freshCopy);
    EXPECT_EQ(Joined(Differences(HardFileRows(fresh, "idle"), HardFileRows(file, "idle"))), "");

    options.destination = FileSide(file);
    options.mode = Mode::Synchronise;
    const RunReport again = RunTool(options);
    EXPECT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    EXPECT_EQ(CountLines(again), unchanged) << Log(again);
}

// Dates at the ends of the file's range arrive to the millisecond: a
// fraction rounding past the last day's end keeps that day's last
// millisecond (the run says it rounded it), the first day's times keep
// theirs, and an idle sync then finds every row equal.
TEST_F(HardValuesServer, DatesAtTheEndsOfTheFilesRangeKeepTheirMillisecond) {
    const std::string name = DatabaseName("tessel_range_ends");
    const std::string file = (Dir / "ends.accdb").string();
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(u"CREATE TABLE moments (id int NOT NULL PRIMARY KEY, moment datetime2(7) NULL)");
    server->Run(u"INSERT INTO moments VALUES (1, '9999-12-31T23:59:59.9999999'), "
                u"(2, '0100-01-01T00:00:09.973'), (3, '0100-01-01T23:59:59.999')");
    Options options;
    options.source = ServerSide(name);
    options.destination = FileSide(file);
    options.mode = Mode::Copy;
    const RunReport copy = RunTool(options);
    EXPECT_EQ(copy.result, RESULT_COMPLETED_WITH_ERRORS) << Log(copy);
    EXPECT_NE(Log(copy).find("column 'moment': 1 values were rounded to the millisecond"), std::string::npos)
        << Log(copy);
    EXPECT_EQ(MomentDays(file),
              DaysOf({Moment(2958465, kMs(23, 59, 59, 999)), Moment(-657434, kMs(0, 0, 9, 973)),
                      Moment(-657434, kMs(23, 59, 59, 999))}));
    options.mode = Mode::Synchronise;
    const RunReport idle = RunTool(options);
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
}

namespace {

// Table "kept" (ID, Seconds, Amount, Moment) of an Access file, with the
// given rows of seconds (days), amounts (text) and moments (days).
void MakeKeptFile(const std::string& path, const std::vector<std::vector<jet::Value>>& rows) {
    auto db = NewFile(path);
    jet::TableSpec t;
    t.name = "kept";
    t.columns = {Column("ID", jet::ColumnType::Long),
                 Column("Seconds", jet::ColumnType::DateTime),
                 Column("Amount", jet::ColumnType::Decimal, 0, 10, 3),
                 Column("Moment", jet::ColumnType::DateTime),
                 Column("Whole", jet::ColumnType::DateTime),
                 Column("Day", jet::ColumnType::DateTime)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, true}};
    jet::createTable(*db, t);
    db->beginTransaction();
    for (auto row : rows) {
        row.push_back(row[3]); // Whole: the moment
        row.push_back(row[1]); // Day: the seconds
        db->insertRow("kept", row);
    }
    db->commit();
}

} // namespace

// A server table that exists before the run keeps its own column types,
// whatever the conversion would have made: seconds written into a
// SMALLDATETIME and a decimal (a tie among them) into a smaller scale are
// rounded, and so are a millisecond in a DATETIME2(0) and a time of day in
// a DATE, and the run says so; a DATETIME2(3) keeps the millisecond, so
// nothing is said of it. A second run with nothing changed is idle, and a
// change of a millisecond is updated.
TEST_F(HardValuesServer, SyncIntoExistingColumnsOfTheirOwnTypes) {
    const std::string name = DatabaseName("tessel_kept_types");
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(
        u"CREATE TABLE kept (id int NOT NULL PRIMARY KEY, seconds smalldatetime NULL, "
        u"amount decimal(10,2) NULL, moment datetime2(3) NULL, whole datetime2(0) NULL, day date NULL)");
    const std::string before = (Dir / "before.mdb").string(), after = (Dir / "after.mdb").string();
    const std::vector<std::vector<jet::Value>> rows = {
        {jet::Value{std::int64_t{1}}, Date(45296, 10, 20, 33), Decimal("1.125", 3),
         Moment(45296, kMs(0, 0, 0, 1))},
        {jet::Value{std::int64_t{2}}, Date(45296, 10, 20), Decimal("-1.125", 3), Moment(45296, 0)},
        {jet::Value{std::int64_t{3}}, Date(45296, 10, 20), Decimal("1.120", 3), Moment(45296, 0)},
    };
    MakeKeptFile(before, rows);
    std::vector<std::vector<jet::Value>> changed = rows;
    changed[2][3] = Moment(45296, kMs(0, 0, 0, 1));
    MakeKeptFile(after, changed);

    const RunReport first = Synchronise(FileSide(before), ServerSide(name));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find("column 'Seconds': 1 values were rounded to the minute"), std::string::npos)
        << Log(first);
    EXPECT_NE(Log(first).find("column 'Amount': 2 values were rounded to the 2 decimals of DECIMAL(10,2)"),
              std::string::npos)
        << Log(first);
    EXPECT_EQ(Log(first).find("column 'Moment'"), std::string::npos) << Log(first);
    EXPECT_NE(Log(first).find("column 'Whole': 1 values were rounded to the 0 decimals of a second"),
              std::string::npos)
        << Log(first);
    EXPECT_NE(Log(first).find("column 'Day': 3 values lost their time of day"), std::string::npos)
        << Log(first);
    const char* const query =
        "SELECT CONVERT(nvarchar(30), seconds, 120), CAST(amount AS nvarchar(20)), "
        "DATEDIFF(second, '2024-01-05', moment), DATEPART(millisecond, moment) FROM kept "
        "ORDER BY id";
    EXPECT_EQ(ServerRows(*server, query),
              (std::vector<std::vector<std::string>>{{"2024-01-05 10:21:00", "1.13", "0", "1"},
                                                     {"2024-01-05 10:20:00", "-1.13", "0", "0"},
                                                     {"2024-01-05 10:20:00", "1.12", "0", "0"}}));

    const RunReport idle = Synchronise(FileSide(before), ServerSide(name));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);

    // The updated row's values are written again, and rounded again, as
    // the run says.
    const RunReport later = Synchronise(FileSide(after), ServerSide(name));
    EXPECT_EQ(later.result, RESULT_COMPLETED_WITH_ERRORS) << Log(later);
    EXPECT_NE(Log(later).find("column 'Whole': 1 values were rounded"), std::string::npos) << Log(later);
    EXPECT_NE(Log(later).find("column 'Day': 1 values lost"), std::string::npos) << Log(later);
    EXPECT_EQ(CountLines(later), (std::vector<std::string>{" Deleted: 0", " Inserted: 0 Updated: 1"}))
        << Log(later);
    EXPECT_EQ(ServerRows(*server, "SELECT DATEPART(millisecond, moment) FROM kept WHERE id = 3"),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

// An Access table that exists before the run keeps its own columns too: a
// decimal and a currency of fewer decimals than the source's take the
// value rounded, a tie to even as the file's engine rounds it, the run
// says so, and a second run with nothing changed is idle.
TEST(HardValuesAccess, SyncIntoExistingColumnsRoundsTiesToEven) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-kept-access-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string(), kept = (dir / "kept.accdb").string();
    const auto make = [](const std::string& path, int scale, bool rows) {
        auto db = NewFile(path);
        jet::TableSpec t;
        t.name = "money";
        t.columns = {Column("ID", jet::ColumnType::Long),
                     Column("Amount", jet::ColumnType::Decimal, 0, 10, scale),
                     rows ? Column("Cash", jet::ColumnType::Decimal, 0, 12, 5)
                          : Column("Cash", jet::ColumnType::Currency)};
        t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, true}};
        jet::createTable(*db, t);
        if (!rows) return;
        db->beginTransaction();
        db->insertRow("money", {jet::Value{std::int64_t{1}}, Decimal("1.125", 3), Decimal("1.00005", 5)});
        db->insertRow("money", {jet::Value{std::int64_t{2}}, Decimal("-2.675", 3), Decimal("2.00015", 5)});
        db->insertRow("money", {jet::Value{std::int64_t{3}}, Decimal("1.120", 3), Decimal("1.00000", 5)});
        db->commit();
    };
    make(source, 3, true);
    make(kept, 2, false);
    const RunReport first = Synchronise(FileSide(source), FileSide(kept));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find("column 'Amount': 2 values were rounded to the 2 decimals of DECIMAL(10,2)"),
              std::string::npos)
        << Log(first);
    EXPECT_NE(Log(first).find("column 'Cash': 2 values were rounded to the 4 decimals of CURRENCY"),
              std::string::npos)
        << Log(first);
    const Rows rows = HardFileRows(kept, "money");
    EXPECT_EQ(
        Joined(Differences(
            {{"1", {"1", "1.12", "1"}}, {"2", {"2", "-2.68", "2.0002"}}, {"3", {"3", "1.12", "1"}}}, rows)),
        "");
    const RunReport idle = Synchronise(FileSide(source), FileSide(kept));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
    fs::remove_all(dir);
}

// A number synchronised into an existing Date/Time column is the date
// Access means by it: days since 1899-12-30, the fraction the time of day
// after the whole day (before day 0 too). One the file holds no date for is
// refused by field and key, never stored as another date, and an idle run
// finds every stored date equal to its number.
TEST(HardValuesAccess, NumbersIntoAnExistingDateColumn) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-number-dates-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        std::optional<double> stored; // nothing: refused
    };
    const std::vector<Case> cases = {
        {45296.25, 45296.25},   // 2024-01-04 06:00:00
        {-1.25, -1.25},         // 1899-12-29 06:00:00
        {0, 0},                 // 1899-12-30 00:00:00
        {45296, 45296},         // a whole day is midnight
        {-657434, -657434},     // 0100-01-01
        {2958465.5, 2958465.5}, // 9999-12-31 12:00:00
        {3e6, std::nullopt},
        {-700000, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
    };
    const std::string source = (dir / "source.mdb").string(), kept = (dir / "kept.accdb").string();
    std::vector<jet::Value> numbers;
    for (const Case& c : cases)
        numbers.push_back(jet::Value{c.number});
    MakeMomentsFile(source, numbers, jet::ColumnType::Double);
    // The first row is there with another date: it is updated, the others
    // inserted.
    MakeMomentsFile(kept, {jet::Value{jet::DateTime{0.5}}});
    const RunReport first = Synchronise(FileSide(source), FileSide(kept));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find(" Inserted: 5 Updated: 1"), std::string::npos) << Log(first);
    const std::string log = Log(first);
    std::vector<double> expected;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (cases[k].stored) {
            expected.push_back(*cases[k].stored);
            continue;
        }
        const std::string key = "[ID = " + std::to_string(k + 1) + "]";
        const std::size_t named = log.find(key);
        ASSERT_NE(named, std::string::npos) << key << "\n" << log;
        const std::size_t line = log.rfind('\n', named);
        EXPECT_NE(log.substr(line, named - line).find("field 'Moment' cannot be used"), std::string::npos)
            << key << "\n"
            << log;
    }
    std::vector<double> stored = MomentDays(kept);
    EXPECT_EQ(stored, expected);
    const RunReport idle = Synchronise(FileSide(source), FileSide(kept));
    EXPECT_EQ(CountLines(idle), (std::vector<std::string>{" Deleted: 0", " Inserted: 0 Updated: 0"}))
        << Log(idle);
    EXPECT_EQ(MomentDays(kept), stored);
    fs::remove_all(dir);
}

// A server column whose type the Access file has no counterpart for is left
// out of the new file: the rows arrive without it, and the run names it and
// does not end "completed", the first run or any later one.
TEST_F(HardValuesServer, AColumnLeftOutIsNamedByEveryRun) {
    const std::string name = DatabaseName("tessel_left_out");
    const std::string file = (Dir / "left.accdb").string();
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(
        u"CREATE TABLE zoned (id int NOT NULL PRIMARY KEY, at datetimeoffset(7) NULL, note nvarchar(20))");
    server->Run(u"INSERT INTO zoned VALUES (1, '2024-01-05T10:20:30+05:30', N'a'), (2, NULL, N'b')");
    const char* const said = "Table 'zoned', field 'at': its values are not copied";
    for (Mode mode : {Mode::Copy, Mode::Synchronise}) {
        const RunReport run = Copy(ServerSide(name), FileSide(file), mode);
        EXPECT_EQ(run.result, RESULT_COMPLETED_WITH_ERRORS) << Log(run);
        EXPECT_NE(Log(run).find(said), std::string::npos) << Log(run);
    }
    EXPECT_EQ(HardFileRows(file, "zoned"), (Rows{{"1", {"1", "'a'"}}, {"2", {"2", "'b'"}}}));
}

// A SMALLDATETIME takes a time first to the server's 1/300 s and then to
// the minute: 29.999 s is half a minute and goes up. A second run with
// nothing changed is idle.
TEST_F(HardValuesServer, SmallDatetimeRoundsAsTheServerDoes) {
    const std::string name = DatabaseName("tessel_small_half");
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(u"CREATE TABLE moments (id int NOT NULL PRIMARY KEY, moment smalldatetime NULL)");
    const std::string file = (Dir / "half.mdb").string();
    MakeMomentsFile(file, {Moment(45296, kMs(10, 20, 29, 999)), Moment(45296, kMs(10, 20, 29, 998))});
    const RunReport first = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find("column 'Moment': 2 values were rounded to the minute"), std::string::npos)
        << Log(first);
    EXPECT_EQ(ServerRows(*server, "SELECT CONVERT(nvarchar(30), moment, 120) FROM moments ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"2024-01-05 10:21:00"}, {"2024-01-05 10:20:00"}}));
    const RunReport idle = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
}

// A TIME(0) column that exists before the run keeps the time of day to
// the second: a half second is rounded and a date dropped, and the run
// says so; a second run with nothing changed is idle.
TEST_F(HardValuesServer, SyncIntoAnExistingTimeColumn) {
    const std::string name = DatabaseName("tessel_kept_time");
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(u"CREATE TABLE moments (id int NOT NULL PRIMARY KEY, moment time(0) NULL)");
    const std::string file = (Dir / "time.mdb").string();
    MakeMomentsFile(file, {Moment(0, kMs(10, 20, 30, 0)), Moment(0, kMs(10, 20, 30, 500)),
                           Moment(45296, kMs(10, 20, 30, 0))});
    const RunReport first = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find("column 'Moment': 2 values lost their date or were rounded"), std::string::npos)
        << Log(first);
    EXPECT_EQ(ServerRows(*server, "SELECT CAST(moment AS nvarchar(30)) FROM moments ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"10:20:30"}, {"10:20:31"}, {"10:20:30"}}));
    const RunReport idle = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);
}

// DATETIMEOFFSET columns that exist before the run keep the date in the
// zone +00:00: one of no decimals takes a half second rounded, and the run
// says so; a second run with nothing changed is idle, and a row whose zone
// was changed in the database is written again.
TEST_F(HardValuesServer, SyncIntoExistingOffsetColumns) {
    const std::string name = DatabaseName("tessel_kept_offset");
    Server.Run(CString(u"CREATE DATABASE [" + CString(name) + u"]"));
    auto server = Open(name);
    server->Run(u"CREATE TABLE kept (id int NOT NULL PRIMARY KEY, whole datetimeoffset(7) NULL, "
                u"seconds datetimeoffset(0) NULL)");
    const std::string file = (Dir / "offset.mdb").string();
    {
        auto db = NewFile(file);
        jet::TableSpec t;
        t.name = "kept";
        t.columns = {Column("ID", jet::ColumnType::Long), Column("Whole", jet::ColumnType::DateTime),
                     Column("Seconds", jet::ColumnType::DateTime)};
        t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, true}};
        jet::createTable(*db, t);
        db->beginTransaction();
        for (std::int64_t id : {1, 2}) {
            const jet::Value at = Moment(45296, kMs(10, 20, 30, id == 1 ? 0 : 500));
            db->insertRow("kept", {jet::Value{id}, at, at});
        }
        db->commit();
    }
    const RunReport first = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(first.result, RESULT_COMPLETED_WITH_ERRORS) << Log(first);
    EXPECT_NE(Log(first).find("column 'Seconds': 1 values were rounded to the 0 decimals of a second that "
                              "the server's DATETIMEOFFSET(0)"),
              std::string::npos)
        << Log(first);
    EXPECT_EQ(Log(first).find("column 'Whole'"), std::string::npos) << Log(first);
    const char* const query =
        "SELECT CAST(whole AS nvarchar(40)), CAST(seconds AS nvarchar(40)) FROM kept ORDER BY id";
    const std::vector<std::vector<std::string>> held = {
        {"2024-01-05 10:20:30 +00:00", "2024-01-05 10:20:30 +00:00"},
        {"2024-01-05 10:20:30.5 +00:00", "2024-01-05 10:20:31 +00:00"}};
    EXPECT_EQ(ServerRows(*server, query), held);
    const RunReport idle = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(idle.result, RESULT_COMPLETED) << Log(idle);
    EXPECT_EQ(CountLines(idle), kIdleCounts) << Log(idle);

    server->Run(u"UPDATE kept SET whole = '2024-01-05 10:20:30 +05:30' WHERE id = 1");
    const RunReport back = Synchronise(FileSide(file), ServerSide(name));
    EXPECT_EQ(CountLines(back), (std::vector<std::string>{" Deleted: 0", " Inserted: 0 Updated: 1"}))
        << Log(back);
    EXPECT_EQ(ServerRows(*server, query), held);
}
