// The transfer tool end to end on texts that are easy to damage, through the
// test server and back: an Access file the test makes (through the Access
// driver, its rows through the Access engine) copied into a new server
// database, that database copied into a new Access file, and the new file
// compared with the first row by row and value by value; then a
// synchronisation from the first file that finds nothing to change.
// The rows carry line breaks (CR LF and LF), both quotes, backslashes, tabs,
// whole emoji outside the BMP in long texts, trailing blanks in the text
// key and a NULL in a uniquely indexed column, in enough rows for several
// bulk batches; the columns carry text defaults (one with a quote inside),
// a number default and a date default. Skipped without a test server.
#include "AccessStructure.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessTableSet.h"
#include "Check.h"
#include "Database.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

const int kRows = 350; // several batches of 100 rows

// A row's cells as text, tagged with the kind of value so a text that
// reads like a number is not taken for one; texts byte for byte.
using Row = std::vector<std::string>;

std::string Cell(const jet::Value& value) {
    if (value.isNull()) return "<NULL>";
    if (auto* text = std::get_if<std::u16string>(&value.data)) return "text:" + jet::toUtf8(*text);
    return std::to_string(value.data.index()) + ":" + value.toText();
}

// The rows of a table by their key (the first column, as stored).
std::map<std::string, Row> FileRows(const std::string& path, const char* table) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    std::map<std::string, Row> rows;
    while (cursor->next()) {
        Row row;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            row.push_back(Cell(cursor->value(i)));
        rows.emplace(row.front(), row);
    }
    return rows;
}

// The long text of row `id`: every awkward character at least once, the
// emoji whole (a surrogate pair each; one with a skin-tone modifier, a
// second pair), and long enough to be stored apart from the row.
std::u16string Note(int id) {
    std::string text = "row " + std::to_string(id) +
                       "\r\nsecond line\nthird \"double\" 'single' back\\slash\\ "
                       "tab\there \xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\n";
    for (int i = 0; i < 20 + id % 40; ++i)
        text += "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x89 ";
    text += "end \\ \" ' \t\xF0\x9F\x98\x80";
    return jet::fromUtf8(text);
}

jet::Value Text(const std::string& utf8) {
    return jet::Value{jet::fromUtf8(utf8)};
}

class ServerCases : public ServerTest<> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Name = DatabaseName("tessel_xfer_cases");
        Dir = fs::temp_directory_path() / ("tessel-transfer-cases-" + Stamp);
        fs::create_directories(Dir);
        First = (Dir / "first.mdb").string();
        Last = (Dir / "last.mdb").string();
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
        ServerTest::TearDown();
    }

    DatabaseOptions ServerSide() const { return transfertest::ServerSideOf(*Settings, Name); }
    static DatabaseOptions FileSide(const std::string& path) { return transfertest::AccessFileSide(path); }
    static RunReport Run(const DatabaseOptions& from, const DatabaseOptions& to, Mode mode) {
        Options options;
        options.source = from;
        options.destination = to;
        options.mode = mode;
        return transfertest::RunTool(options);
    }

    std::string Name, First, Last;
    fs::path Dir;
};

// The defaults as written in the first file, the value a row left without
// them gets on the server, and the expression the last file must hold after
// both conversions (the Access driver writes a number default in quotes,
// and a date with its time).
const struct {
    const char16_t* name;
    const char16_t* type;
    int length;
    const char16_t* written;
    const char* onServer;
    const char* arrives;
    bool text;
} kDefaulted[] = {
    {u"status", u"TEXT", 20, u"\"open\"", "open", "\"open\"", true},
    {u"quip", u"TEXT", 30, u"\"it's \"\"so\"\"\"", "it's \"so\"", "\"it's \"\"so\"\"\"", true},
    {u"qty", u"INTEGER", 0, u"7", "7", "'7'", false},
    {u"since", u"DATETIME", 0, u"#2001-02-03#", "2001-02-03", "#2001-02-03 00:00:00#", false},
};

} // namespace

TEST_F(ServerCases, AwkwardTextsGoToTheServerAndBackUnchanged) {
    // items: code (text key, some with trailing blanks), note (Memo), the
    // defaulted columns, alt (nullable, uniquely indexed).
    {
        accesstest::Structure s;
        CTLAccessTableInfo* table = s.Table(u"items");
        CTLAccessFieldInfo* code = accesstest::Structure::Field(table, u"code", u"TEXT", 20);
        code->SetNULLable(0);
        accesstest::Structure::Field(table, u"note", u"MEMO")->SetNULLable(1);
        for (const auto& d : kDefaulted) {
            CTLAccessFieldInfo* field = accesstest::Structure::Field(table, d.name, d.type, d.length);
            field->SetNULLable(1);
            field->SetDefault(CString(d.written), CString());
        }
        CTLAccessFieldInfo* alt = accesstest::Structure::Field(table, u"alt", u"TEXT", 20);
        alt->SetNULLable(1);
        accesstest::Structure::Index(table, u"PrimaryKey", {{code, 1}})->SetPrimaryKey(1);
        accesstest::Structure::Index(table, u"alt_unique", {{alt, 1}})->SetUnique(1);
        CTLAccessDatabaseConnection connection;
        connection.NewDB(CString(First));
        connection.SelectDB(CString(First));
        CTLAccessTableSet set;
        set.Create(&connection);
        ASSERT_EQ(set.AddTableEx(table, 1), 1);
    }
    {
        jet::OpenOptions writable;
        writable.readOnly = false;
        auto db = jet::Database::open(First, writable);
        db->beginTransaction();
        for (int id = 1; id <= kRows; ++id) {
            char code[16];
            std::snprintf(code, sizeof code, "K%03d%s", id, id % 5 == 0 ? "  " : "");
            std::vector<jet::Value> row;
            row.push_back(Text(code));
            row.push_back(id % 7 == 0 ? jet::Value{} : jet::Value{Note(id)});
            row.push_back(id % 4 == 0 ? jet::Value{} : Text(id % 2 ? "open" : "closed\t\\"));
            row.push_back(id % 6 == 0 ? jet::Value{} : Text("say \"" + std::to_string(id) + "\" it's\r\n"));
            row.push_back(id % 9 == 0 ? jet::Value{} : jet::Value{std::int64_t{id * 1000 - 500000}});
            row.push_back(id % 8 == 0 ? jet::Value{}
                                      : jet::Value{jet::DateTime{36000.0 + id + (id % 2) * 0.5}});
            // The server, like SQL Server, keeps one NULL at most in a unique
            // index (Access any number): one row has none.
            row.push_back(id == 3 ? jet::Value{} : Text("alt " + std::to_string(id) + " "));
            db->insertRow("items", std::move(row));
        }
        db->commit();
    }
    const std::map<std::string, Row> source = FileRows(First, "items");
    ASSERT_EQ(source.size(), static_cast<std::size_t>(kRows));

    RunReport there = Run(FileSide(First), ServerSide(), Mode::Copy);
    ASSERT_EQ(there.result, RESULT_COMPLETED) << Log(there);
    ASSERT_EQ(there.tables.size(), 1u) << Log(there);
    EXPECT_EQ(there.tables[0].sourceRows, kRows);
    EXPECT_EQ(there.tables[0].destinationRows, kRows);

    RunReport back = Run(ServerSide(), FileSide(Last), Mode::Copy);
    ASSERT_EQ(back.result, RESULT_COMPLETED) << Log(back);
    ASSERT_EQ(back.tables.size(), 1u) << Log(back);
    EXPECT_EQ(back.tables[0].sourceRows, kRows);
    EXPECT_EQ(back.tables[0].destinationRows, kRows);

    const std::map<std::string, Row> last = FileRows(Last, "items");
    EXPECT_EQ(last.size(), source.size());
    for (const auto& [key, row] : source) {
        auto found = last.find(key);
        if (found == last.end()) {
            ADD_FAILURE() << "row [" << key << "] missing in the last file";
            continue;
        }
        EXPECT_EQ(found->second, row) << "row [" << key << "]";
    }

    // On the server the defaults give their values: a row made without them
    // (its alt given, the one NULL being taken; the row is taken out again
    // before the synchronisation below).
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> settings(Settings->Clone());
    settings->SetDatabaseName(CString(Name));
    CTLMSSQLDatabaseConnection server;
    server.Create(settings.get());
    server.Run(u"INSERT INTO items (code, alt) VALUES (N'probe', N'probe')");
    const mssql::OdbcResult made = server.Run(
        u"SELECT status, quip, CAST(qty AS nvarchar(20)), CONVERT(nvarchar(10), since, 23) FROM items "
        u"WHERE code = N'probe'");
    server.Run(u"DELETE FROM items WHERE code = N'probe'");
    ASSERT_EQ(made.Rows.size(), 1u);
    // The test server reports a text default as a cast of its own making,
    // CAST(('open') AS nvarchar(4)), where SQL Server gives the literal back
    // as written, (N'open'); no Access expression answers to the cast, so
    // those defaults are reported left out on the way back there.
    const mssql::OdbcResult written =
        server.Run(u"SELECT d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.object_id = "
                   u"d.parent_object_id AND c.column_id = d.parent_column_id WHERE c.name = N'status'");
    const bool castTexts =
        written.Rows.size() == 1 && written.Rows[0][0] && written.Rows[0][0]->ToUtf8().rfind("CAST(", 0) == 0;
    if (castTexts)
        std::printf("skipped: text defaults into the last file (the test server writes them back as %s)\n",
                    written.Rows[0][0]->ToUtf8().c_str());

    auto db = jet::Database::open(Last);
    const jet::TableDef& def = db->tableDef("items");
    for (std::size_t i = 0; i < std::size(kDefaulted); ++i) {
        const auto& d = kDefaulted[i];
        const std::string name = jet::toUtf8(d.name);
        const mssql::OdbcValue& value = made.Rows[0][i];
        EXPECT_EQ(value ? value->ToUtf8() : "<NULL>", d.onServer) << name;
        if (d.text && castTexts) continue;
        const jet::Column* column = nullptr;
        for (const jet::Column& c : def.columns)
            if (c.name == name) column = &c;
        ASSERT_NE(column, nullptr) << name;
        EXPECT_EQ(column->defaultValue().value_or("<none>"), d.arrives) << name;
    }
    const jet::CheckReport check = jet::checkDatabase(*db);
    EXPECT_TRUE(check.findings.empty()) << check.text();

    // Nothing to change, the unique index included: it is found by what it
    // is, whatever name the server gave it.
    RunReport again = Run(FileSide(First), ServerSide(), Mode::Synchronise);
    EXPECT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    EXPECT_EQ(CountLines(again), (std::vector<std::string>{" Deleted: 0", " Inserted: 0 Updated: 0"}))
        << Log(again);
}
