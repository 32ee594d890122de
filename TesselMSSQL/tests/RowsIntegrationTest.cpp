// Rows against a real server named by the environment (the local test server
// in CI): every type written and read back, singly and in bulk; lookups by a
// typed filter; a delete pass while paging; chunks; a table without a key
// streaming while its connection works on; identity; the history mark.
// Where the local test server answers differently from SQL Server, the case
// is skipped with the reason.
#include "CTLMSSQLFilterInfo.h"
#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace {

// A database of its own for the test, dropped at the end.
class RowsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerSettings = mssqltest::ServerSettings();
        if (!ServerSettings)
            GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)";
        Server.Create(ServerSettings.get());
        StandIn = mssqltest::IsStandIn(Server);
        Name.Format(u"tessel_rows_%d_%d", static_cast<int>(getpid()),
                    static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
        Server.NewDB(Name);
        ServerSettings->SetDatabaseName(Name);
        Connection.Create(ServerSettings.get());
    }
    void TearDown() override {
        if (!ServerSettings) return;
        Sets.clear();
        // The test's own connection (and its batch session) leaves the
        // database first: a database in use is not dropped, and each run
        // would leave one behind on the server.
        try {
            Connection.SelectDB(u"master");
            Server.DeleteDB(Name, 0);
        } catch (...) {
        }
    }
    std::unique_ptr<CTLMSSQLTable> Open(const CString& table) {
        if (Sets.empty()) {
            Sets.push_back(std::make_unique<CTLMSSQLTableSet>());
            Sets.back()->Create(&Connection);
        }
        auto opened = std::make_unique<CTLMSSQLTable>();
        opened->Create(Sets.back().get(), table);
        return opened;
    }
    // Runs a test body; a driver exception fails the test with its message.
    template <typename Body> void Guard(Body body) {
        try {
            body();
        } catch (CTLMSSQLException& error) {
            FAIL() << error.GetErrMessage().ToUtf8();
        }
    }
    std::int64_t Count(const CString& table) {
        auto result = Connection.Run(u"SELECT COUNT_BIG(*) FROM " + table);
        return std::stoll(result.Rows[0][0]->ToUtf8());
    }

    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> ServerSettings;
    CTLMSSQLDatabaseConnection Server;
    CTLMSSQLDatabaseConnection Connection;
    std::vector<std::unique_ptr<CTLMSSQLTableSet>> Sets;
    CString Name;
    bool StandIn = false;
};

// The stand-in keeps unquoted names in lower case; SQL Server as written.
bool SameText(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

struct TypeCase {
    const char16_t* Column;
    const char16_t* Type;
    const char16_t* Value; // as the recordset gives it back; nullptr: NULL
    DataTypes Tag;
    bool StandInDiffers;
};

// The value form of every type, written and read back. DATETIME2 keeps six
// digits on the stand-in (it stores microseconds), so its case uses six.
const TypeCase kTypes[] = {
    {u"c_int", u"int", u"-2147483648", DATATYPE_NUMERIC, false},
    {u"c_big", u"bigint", u"9223372036854775807", DATATYPE_NUMERIC, false},
    {u"c_small", u"smallint", u"-32768", DATATYPE_NUMERIC, false},
    {u"c_tiny", u"tinyint", u"255", DATATYPE_NUMERIC, false},
    {u"c_bit", u"bit", u"1", DATATYPE_NUMERIC, false},
    {u"c_dec", u"decimal(18,4)", u"-12345678901234.5678", DATATYPE_NUMERIC, false},
    {u"c_num", u"numeric(5,1)", u"12.5", DATATYPE_NUMERIC, false},
    {u"c_money", u"money", u"12.5000", DATATYPE_NUMERIC, false},
    {u"c_float", u"float", u"0.1", DATATYPE_NUMERIC, false},
    {u"c_real", u"real", u"1.5", DATATYPE_NUMERIC, false},
    {u"c_char", u"char(3)", u"ab ", DATATYPE_STRING, false},
    {u"c_varchar", u"varchar(20)", u"it's \"a\\b\"\r\n\t/", DATATYPE_STRING, false},
    {u"c_nvarchar", u"nvarchar(20)", u"\u00e4\u20ac\u4e2d'", DATATYPE_STRING, false},
    {u"c_max", u"nvarchar(max)", u"\"q\" \\ \r\n\t\x01\x1f\b\f /\\u0041 \u00e4\u20ac \U0001F600",
     DATATYPE_STRING, false},
    {u"c_guid", u"uniqueidentifier", u"6F9619FF-8B86-D011-B42D-00C04FC964FF", DATATYPE_STRING, false},
    {u"c_date", u"date", u"2024-03-01 00:00:00", DATATYPE_DATETIME, false},
    {u"c_time", u"time(3)", u"14:05:09.5", DATATYPE_DATETIME, false},
    {u"c_dt", u"datetime", u"2024-03-01 14:05:09.123", DATATYPE_DATETIME, false},
    {u"c_dt2", u"datetime2(6)", u"2024-03-01 14:05:09.123456", DATATYPE_DATETIME, false},
    {u"c_sdt", u"smalldatetime", u"2024-03-01 14:05:00", DATATYPE_DATETIME, false},
    {u"c_dto", u"datetimeoffset(0)", u"2024-03-01 14:05:09 +01:00", DATATYPE_DATETIME, false},
    {u"c_first", u"datetime", u"1753-01-01 00:00:00", DATATYPE_DATETIME, false},
    {u"c_last", u"datetime", u"9999-12-31 23:59:59.997", DATATYPE_DATETIME, false},
    {u"c_bin", u"varbinary(max)", u"\x01\x02", DATATYPE_BINARY, false},
    {u"c_fixed", u"binary(2)", u"\x01\x02", DATATYPE_BINARY, false},
    {u"c_null", u"nvarchar(10)", nullptr, DATATYPE_STRING, false},
};

void SetCase(CTLVariant& value, const TypeCase& c) {
    if (!c.Value) {
        value = CTLVariant();
        return;
    }
    if (c.Tag == DATATYPE_BINARY) {
        const unsigned char bytes[] = {0x01, 0x02};
        value.SetData(bytes, 2, DATATYPE_BINARY);
    } else {
        value.SetText(c.Value, c.Tag);
    }
}

void ExpectCase(CTLVariant* value, const TypeCase& c) {
    SCOPED_TRACE(CString(c.Column).ToUtf8());
    ASSERT_NE(value, nullptr);
    if (!c.Value) {
        EXPECT_TRUE(value->IsNull());
        return;
    }
    EXPECT_EQ(value->GetType(), c.Tag);
    if (c.Tag == DATATYPE_BINARY) {
        int length = 0;
        const unsigned char* bytes = value->GetData(length);
        ASSERT_EQ(length, 2);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[1], 2);
        return;
    }
    EXPECT_EQ(mssqltest::ValueText(value), CString(c.Value));
}

TEST_F(RowsServerTest, EveryTypeRoundTripsSinglyAndInBulk) {
    Guard([&] {
        CString columns = u"Id int IDENTITY(1,1) NOT NULL PRIMARY KEY";
        for (const TypeCase& c : kTypes)
            columns += CString(u", ") + c.Column + u" " + c.Type + u" NULL";
        Connection.RunSQL(u"CREATE TABLE dbo.Types (" + columns + u")");
        Connection.RunSQL(u"CREATE TABLE dbo.Copy (" + columns + u")");
        auto types = Open(u"Types");

        CTLMSSQLRecordset writer;
        writer.Create(types.get(), nullptr, 0, 0, CString());
        writer.AddNew();
        for (const TypeCase& c : kTypes) {
            CTLVariant value;
            SetCase(value, c);
            writer.SetFieldValue(c.Column, &value);
        }
        writer.Update(1);
        EXPECT_TRUE(SameText(writer.getDiffQuery(QUERY_DELETE), u"DELETE FROM [dbo].[Types] WHERE [Id] = 1;"))
            << "the server's number for the row is known";

        CTLMSSQLRecordset reader;
        reader.Create(types.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(reader.GetRecordCount(), 1);
        ASSERT_EQ(reader.GetNextRecordset(types.get(), nullptr, 0), 1);
        for (const TypeCase& c : kTypes)
            ExpectCase(reader.GetFieldValue(c.Column), c);

        // The same row into the copy through the bulk path, identity given.
        auto copy = Open(u"Copy");
        CTLMSSQLRecordset bulk;
        bulk.Create(copy.get(), nullptr, 0, 0, CString());
        std::vector<CTLVariant> buffer(static_cast<size_t>(reader.GetFieldCount()));
        bulk.AddBulk(buffer.data());
        for (int i = 0; i < reader.GetFieldCount(); ++i) {
            buffer[i] = *reader.GetFieldValue(i);
            bulk.SetFieldValue(i, &buffer[i]);
        }
        bulk.SetRowStrings({buffer.data()});
        bulk.Update(1);
        CTLMSSQLRecordset back;
        back.Create(copy.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(back.GetNextRecordset(copy.get(), nullptr, 0), 1);
        EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"Id")), CString(u"1"));
        for (const TypeCase& c : kTypes)
            ExpectCase(back.GetFieldValue(c.Column), c);

        // Lookups by a typed filter find the row by each comparable value.
        for (const TypeCase& c : kTypes) {
            if (!c.Value || CString(c.Type) == u"nvarchar(max)" || CString(c.Type) == u"varbinary(max)")
                continue;
            SCOPED_TRACE(CString(c.Column).ToUtf8());
            CTLMSSQLFilterInfo filter;
            CTLVariant value;
            SetCase(value, c);
            filter.Items.push_back(
                std::make_unique<CTLMSSQLFilterItemInfo>(c.Column, FILTER_EQUAL, &value, 0));
            CTLMSSQLRecordset lookup;
            lookup.Create(copy.get(), &filter, 0, 0, CString());
            EXPECT_EQ(lookup.GetRecordCount(), 1);
            EXPECT_EQ(lookup.GetNextRecordset(copy.get(), &filter, 0), 1);
        }
    });
}

// Bulk rows written through the recordset as the engine writes them, to
// the write's end; the rows the server refused.
std::vector<RefusedRow> WriteBulk(CTLMSSQLRecordset& rows, std::vector<std::vector<CTLVariant>>& buffers) {
    RowList list;
    for (auto& buffer : buffers) {
        rows.AddBulk(buffer.data());
        for (size_t f = 0; f < buffer.size(); ++f)
            rows.SetFieldValue(static_cast<int>(f), &buffer[f]);
        list.push_back(buffer.data());
    }
    rows.SetRowStrings(list);
    rows.Update(1);
    rows.FinishBatches();
    std::vector<BatchResult> results;
    rows.TakeBatchResults(results);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? std::vector<RefusedRow>() : results[0].refused;
}

TEST_F(RowsServerTest, BulkRowsArriveAlikeAsLiteralsJsonTextAndParameters) {
    Guard([&] {
        // Every type that can travel as JSON text (bytes always go as
        // VALUES lists), with the identity given, through each bulk form:
        // literal VALUES lists (2), a JSON text (1), VALUES lists of
        // parameters (0).
        std::vector<TypeCase> cases;
        CString columns = u"Id int IDENTITY(1,1) NOT NULL PRIMARY KEY";
        for (const TypeCase& c : kTypes)
            if (c.Tag != DATATYPE_BINARY) {
                cases.push_back(c);
                columns += CString(u", ") + c.Column + u" " + c.Type + u" NULL";
            }
        const bool json = Connection.ReadsJsonRows();
        for (int path : {2, 1, 0}) {
            SCOPED_TRACE(path == 2 ? "literals" : path == 1 ? "JSON text" : "parameters");
            if (path == 1 && !json) {
                std::puts("skipped: the server does not read JSON rows back exactly (OPENJSON)");
                continue;
            }
            Connection.SetBulkLiterals(path == 2);
            Connection.SetJsonRows(path == 1 ? 1 : 0);
            const CString table = path == 2 ? u"BulkLiterals" : path == 1 ? u"BulkJson" : u"BulkValues";
            // A VARCHAR's length in bytes is the server's to tell: a text
            // too long for it is refused when its batch is written.
            Connection.RunSQL(u"CREATE TABLE dbo." + table + u" (" + columns + u", Short varchar(3) NULL)");
            Connection.RunSQL(u"CREATE TABLE dbo." + table + u"Log (Id int NOT NULL)");
            // A trigger that reports row counts of its own: the batch's count
            // is still its own statement's.
            Connection.RunSQL(u"CREATE TRIGGER dbo.t_" + table + u" ON dbo." + table +
                              u" AFTER INSERT AS BEGIN INSERT INTO dbo." + table +
                              u"Log (Id) SELECT Id FROM inserted; INSERT INTO dbo." + table +
                              u"Log (Id) SELECT Id FROM inserted; END");
            auto opened = Open(table);
            CTLMSSQLRecordset rows;
            rows.Create(opened.get(), nullptr, 0, 0, CString());
            const size_t width = cases.size() + 2;
            std::vector<std::vector<CTLVariant>> buffers(3, std::vector<CTLVariant>(width));
            for (int r = 0; r < 3; ++r) {
                CString id;
                id.Format(u"%d", 10 + r);
                buffers[r][0].SetText(id.GetString(), DATATYPE_NUMERIC);
                if (r < 2) // the third row: NULL everywhere
                    for (size_t i = 0; i < cases.size(); ++i)
                        SetCase(buffers[r][i + 1], cases[i]);
            }
            WriteBulk(rows, buffers);
            EXPECT_EQ(Count(u"dbo." + table), 3);
            EXPECT_EQ(Count(u"dbo." + table + u"Log"), 6);

            CTLMSSQLRecordset back;
            back.Create(opened.get(), nullptr, 0, 0, CString());
            ASSERT_EQ(back.GetNextRecordset(opened.get(), nullptr, 0), 1);
            for (int r = 0; r < 3; ++r, back.MoveNext()) {
                ASSERT_FALSE(back.GetEOF());
                EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"Id")), CString(r == 0 ? u"10" : r == 1 ? u"11" : u"12"));
                for (const TypeCase& c : cases) {
                    if (r < 2) {
                        ExpectCase(back.GetFieldValue(c.Column), c);
                    } else {
                        EXPECT_TRUE(back.GetFieldValue(c.Column)->IsNull()) << CString(c.Column).ToUtf8();
                    }
                }
            }

            // A text longer than its column is refused with its row, which
            // the batch's result names; the value is not cut to fit, and the
            // other row arrives.
            std::vector<std::vector<CTLVariant>> more(2, std::vector<CTLVariant>(width));
            more[0][0].SetText(u"20", DATATYPE_NUMERIC);
            more[1][0].SetText(u"21", DATATYPE_NUMERIC);
            more[0][width - 1].SetText(u"abc", DATATYPE_STRING);
            more[1][width - 1].SetText(u"abcd", DATATYPE_STRING);
            const std::vector<RefusedRow> refused = WriteBulk(rows, more);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].row, 1);
            CString message = refused[0].message;
            message.MakeLower();
            EXPECT_GE(message.Find(u"row 2 of 2 in the batch, key [id = 21]"), 0) << message.ToUtf8();
            EXPECT_EQ(Count(u"dbo." + table), 4);
            EXPECT_EQ(Count(u"dbo." + table + u" WHERE Id = 20 AND Short = 'abc'"), 1);
            EXPECT_EQ(Count(u"dbo." + table + u"Log"), 8);
            // So does a single row, inserted or updated.
            rows.AddNew();
            rows.SetFieldValue(static_cast<int>(width - 1), &more[1][width - 1]);
            EXPECT_THROW(rows.Update(1), CTLMSSQLException);
            EXPECT_EQ(Count(u"dbo." + table), 4);
            ASSERT_EQ(rows.GetNextRecordset(opened.get(), nullptr, 0), 1);
            rows.Edit();
            rows.SetFieldValue(static_cast<int>(width - 1), &more[1][width - 1]);
            EXPECT_THROW(rows.Update(1), CTLMSSQLException);
            EXPECT_EQ(Count(u"dbo." + table + u" WHERE Short IS NULL"), 3);
        }
    });
}

// Texts that would change a statement if they were spelled into it
// carelessly arrive as they were sent through the literal bulk form, next
// to a number and a date, and the table beside them is untouched.
TEST_F(RowsServerTest, HostileTextsInLiteralBulkRowsStayValues) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Hostile (Id int NOT NULL PRIMARY KEY, T nvarchar(max) NULL, "
                          u"V varchar(200) NULL, N decimal(12,2) NULL, D datetime2(0) NULL)");
        Connection.RunSQL(u"CREATE TABLE dbo.Canary (Id int NOT NULL)");
        Connection.RunSQL(u"INSERT INTO dbo.Canary (Id) VALUES (1)");
        std::u16string longText(100000, u'\'');
        longText += u"x'); DROP TABLE dbo.Canary; --";
        const std::u16string texts[] = {
            u"'",
            u"''",
            u"it's",
            u"x'); DROP TABLE dbo.Canary; --",
            u"N'",
            u"'N'' + (SELECT 1) + N'",
            u"a\\'; SELECT 1; --",
            u"/* ' */ --",
            u"\u2019); DROP TABLE dbo.Canary; --", // right single quotation mark
            u"\u02bc); DROP TABLE dbo.Canary; --", // modifier letter apostrophe
            u"\uff07); DROP TABLE dbo.Canary; --", // fullwidth apostrophe
            u"emoji \U0001F600 and CJK \u4e2d ']", // a surrogate pair
            u"line\r\nbreak\ttab",
            u"?, ?, ?",
            u"{fn USER()} {d '2024-01-01'} {call x(?)} /* ? */", // ODBC escapes and markers
            u"",
            longText,
        };
        const size_t count = sizeof texts / sizeof texts[0];
        Connection.SetBulkLiterals(true);
        Connection.SetJsonRows(0);
        auto opened = Open(u"Hostile");
        CTLMSSQLRecordset rows;
        rows.Create(opened.get(), nullptr, 0, 0, CString());
        std::vector<std::vector<CTLVariant>> buffers(count, std::vector<CTLVariant>(5));
        for (size_t r = 0; r < count; ++r) {
            CString id;
            id.Format(u"%d", static_cast<int>(r));
            buffers[r][0].SetText(id.GetString(), DATATYPE_NUMERIC);
            buffers[r][1].SetText(texts[r].c_str(), DATATYPE_STRING);
            // Only what a single-byte column keeps (the stand-in's and the
            // usual default collation): the quotes and the statement words.
            if (texts[r].size() < 200 &&
                std::all_of(texts[r].begin(), texts[r].end(), [](char16_t ch) { return ch < 128; }))
                buffers[r][2].SetText(texts[r].c_str(), DATATYPE_STRING);
            buffers[r][3].SetText(u"-12.5", DATATYPE_NUMERIC);
            buffers[r][4].SetText(u"2024-03-01 14:05:09", DATATYPE_DATETIME);
        }
        WriteBulk(rows, buffers);
        EXPECT_EQ(Count(u"dbo.Canary"), 1);
        EXPECT_EQ(Count(u"dbo.Hostile"), static_cast<std::int64_t>(count));
        CTLMSSQLRecordset back;
        back.Create(opened.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(back.GetNextRecordset(opened.get(), nullptr, 0), 1);
        for (size_t r = 0; r < count; ++r, back.MoveNext()) {
            ASSERT_FALSE(back.GetEOF());
            SCOPED_TRACE(r);
            EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"T")), CString(texts[r]));
            EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"V")), mssqltest::ValueText(&buffers[r][2]));
            EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"N")), CString(u"-12.50"));
            EXPECT_EQ(mssqltest::ValueText(back.GetFieldValue(u"D")), CString(u"2024-03-01 14:05:09"));
        }

        EXPECT_EQ(Count(u"dbo.Canary"), 1);
    });
}

// Characters outside the BMP at scale: 2,000 rows of long texts holding
// emoji at every offset of the statement (across every buffer of the
// client library), written in the engine's batches of 100 rows in the form
// the driver picks for the server, all arrive as they were sent.
TEST_F(RowsServerTest, EmojiInLongTextsArriveAtScale) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Emoji (Id int NOT NULL PRIMARY KEY, T nvarchar(max) NULL, "
                          u"S nvarchar(60) NULL)");
        auto opened = Open(u"Emoji");
        CTLMSSQLRecordset rows;
        rows.Create(opened.get(), nullptr, 0, 0, CString());
        const int count = 2000;
        const std::u16string pieces[] = {u"\U0001F44D ok", u"\u00e4", u"\u6771\u4eac",         u"\U0001F600",
                                         u"it's",          u"\r\n",   u"\U00010348\U0001F680", u"plain"};
        std::vector<std::u16string> texts(count), shorts(count);
        for (int r = 0; r < count; ++r) {
            // 3,000 to 9,000 units; the pieces' lengths shift each row's
            // emoji against the statement's buffers.
            const size_t length = 3000 + static_cast<size_t>(r * 7919 % 6000);
            for (size_t k = static_cast<size_t>(r); texts[r].size() < length; ++k)
                texts[r] += pieces[k % 8] + std::u16string(k % 5, u' ');
            shorts[r] = pieces[r % 8] + u" " + pieces[(r + 3) % 8];
        }
        for (int first = 0; first < count; first += 100) {
            std::vector<std::vector<CTLVariant>> batch(100, std::vector<CTLVariant>(3));
            for (int r = 0; r < 100; ++r) {
                CString id;
                id.Format(u"%d", first + r);
                batch[r][0].SetText(id.GetString(), DATATYPE_NUMERIC);
                batch[r][1].SetText(texts[first + r].c_str(), DATATYPE_STRING);
                batch[r][2].SetText(shorts[first + r].c_str(), DATATYPE_STRING);
            }
            WriteBulk(rows, batch);
        }
        EXPECT_EQ(Count(u"dbo.Emoji"), count);
        auto back = Connection.Run(u"SELECT Id, T, S FROM dbo.Emoji ORDER BY Id");
        ASSERT_EQ(back.Rows.size(), static_cast<size_t>(count));
        int differ = 0;
        for (int r = 0; r < count; ++r) {
            const auto& row = back.Rows[r];
            if (!row[1] || !row[2] || *row[1] != CString(texts[r]) || *row[2] != CString(shorts[r])) {
                if (++differ < 5) ADD_FAILURE() << "row " << r << " differs";
            }
        }
        EXPECT_EQ(differ, 0);
    });
}

// Rows of one batch that the server refuses by a constraint (a CHECK, a
// foreign key, a duplicate key): each is left out and named with its place
// and key, the other rows arrive, each once, with their values; in each
// bulk form.
TEST_F(RowsServerTest, RowsAConstraintRefusesAreLeftOutOfTheirBatchAndTheOthersArrive) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Parents (Id int NOT NULL PRIMARY KEY)");
        Connection.RunSQL(u"INSERT INTO dbo.Parents (Id) VALUES (1)");
        const bool json = Connection.ReadsJsonRows();
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(path == 2 ? "literals" : path == 1 ? "JSON text" : "parameters");
            if (path == 1 && !json) continue;
            Connection.SetBulkLiterals(path == 2);
            Connection.SetJsonRows(path == 1 ? 1 : 0);
            CString table;
            table.Format(u"Checked%d", path);
            Connection.RunSQL(u"CREATE TABLE dbo." + table +
                              u" (Id int NOT NULL PRIMARY KEY, V int NULL CHECK (V < 100), "
                              u"P int NULL REFERENCES dbo.Parents (Id))");
            Connection.RunSQL(u"INSERT INTO dbo." + table + u" (Id, V) VALUES (7, 0)");
            auto opened = Open(table);
            CTLMSSQLRecordset rows;
            rows.Create(opened.get(), nullptr, 0, 0, CString());
            // Row 1 breaks the CHECK, row 3 the key, row 5 the foreign key.
            const char16_t* const values[][3] = {{u"1", u"500", u"1"}, {u"2", u"20", u"1"},
                                                 {u"7", u"30", u"1"},  {u"4", u"40", nullptr},
                                                 {u"5", u"50", u"9"},  {u"6", u"60", u"1"}};
            std::vector<std::vector<CTLVariant>> batch(6, std::vector<CTLVariant>(3));
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < 3; ++c)
                    if (values[r][c]) batch[r][c].SetText(values[r][c], DATATYPE_NUMERIC);
            const std::vector<RefusedRow> refused = WriteBulk(rows, batch);
            ASSERT_EQ(refused.size(), 3u);
            const char16_t* const named[] = {u"row 1 of 6 in the batch, key [id = 1]",
                                             u"row 3 of 6 in the batch, key [id = 7]",
                                             u"row 5 of 6 in the batch, key [id = 5]"};
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(refused[i].row, static_cast<int>(i * 2));
                CString message = refused[i].message;
                message.MakeLower();
                EXPECT_GE(message.Find(named[i]), 0) << message.ToUtf8();
            }
            auto back = Connection.Run(u"SELECT Id, V, P FROM dbo." + table + u" ORDER BY Id");
            std::vector<std::string> got;
            for (const auto& row : back.Rows)
                got.push_back((row[0] ? row[0]->ToUtf8() : "NULL") + "|" +
                              (row[1] ? row[1]->ToUtf8() : "NULL") + "|" +
                              (row[2] ? row[2]->ToUtf8() : "NULL"));
            EXPECT_EQ(got, (std::vector<std::string>{"2|20|1", "4|40|NULL", "6|60|1", "7|0|NULL"}));
        }
    });
}

// Half of a surrogate pair without its other half (a text cut between the
// two halves of an emoji): SQL Server keeps every unit of an NVARCHAR as
// it was sent; the local test server keeps text as UTF-8, which cannot hold
// it, and refuses each such row, naming it, while the batch's other rows
// arrive.
TEST_F(RowsServerTest, HalvesOfSurrogatePairsArriveOrTheirRowsAreRefused) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Halves (Id int NOT NULL PRIMARY KEY, T nvarchar(max) NULL)");
        auto opened = Open(u"Halves");
        CTLMSSQLRecordset rows;
        rows.Create(opened.get(), nullptr, 0, 0, CString());
        std::u16string cut(5000, u'x');
        cut += u"\U0001F44D";
        cut.resize(cut.size() - 1); // the high half last
        const std::u16string texts[] = {u"whole \U0001F600", cut, std::u16string{0xDC4D, u'a'},
                                        std::u16string{u'b', 0xDE00, 0xD83D, u'c'}};
        std::vector<std::vector<CTLVariant>> batch(4, std::vector<CTLVariant>(2));
        for (int r = 0; r < 4; ++r) {
            CString id;
            id.Format(u"%d", r + 1);
            batch[r][0].SetText(id.GetString(), DATATYPE_NUMERIC);
            batch[r][1].SetText(texts[r].c_str(), DATATYPE_STRING);
        }
        if (StandIn) {
            // The rows with a half alone are refused, each named; the whole
            // one arrives.
            const std::vector<RefusedRow> refused = WriteBulk(rows, batch);
            ASSERT_EQ(refused.size(), 3u);
            CString message = refused[0].message;
            message.MakeLower(); // the stand-in gives names in lower case
            EXPECT_GE(message.Find(u"row 2 of 4 in the batch, key [id = 2]"), 0) << message.ToUtf8();
            EXPECT_EQ(refused[1].row, 2);
            EXPECT_EQ(refused[2].row, 3);
            EXPECT_EQ(Count(u"dbo.Halves"), 1);
            std::puts("skipped: the local test server stores text as UTF-8, which holds no half of a "
                      "surrogate pair (SQL Server keeps it)");
            return;
        }
        WriteBulk(rows, batch);
        auto back = Connection.Run(u"SELECT T FROM dbo.Halves ORDER BY Id");
        ASSERT_EQ(back.Rows.size(), 4u);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(back.Rows[r][0], mssql::OdbcValue(CString(texts[r]))) << r;
    });
}

TEST_F(RowsServerTest, ADeletePassWhilePagingMissesNoRow) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Pairs (A int NOT NULL, B nvarchar(10) NOT NULL, V int NULL, "
                          u"CONSTRAINT PK_Pairs PRIMARY KEY (A, B))");
        CString insert = u"INSERT INTO dbo.Pairs (A, B, V) VALUES ";
        for (int i = 0; i < 25; ++i)
            insert.AppendFormat(u"%s(%d, N'k%d', %d)", i ? u", " : u"", i / 5, i % 5, i);
        Connection.RunSQL(insert);
        auto pairs = Open(u"Pairs");
        CTLMSSQLRecordset rows;
        rows.Create(pairs.get(), nullptr, 0, 0, CString());
        rows.SetQuantizationParameters(4);
        const std::int64_t total = rows.GetRecordCount();
        ASSERT_EQ(total, 25);
        std::int64_t seen = 0;
        while (seen < total && rows.GetNextRecordset(pairs.get(), nullptr, 0)) {
            for (; !rows.GetEOF(); rows.MoveNext()) {
                ++seen;
                if (rows.GetFieldValue(u"V")->GetInt() % 2 == 0) rows.DeleteRecord();
            }
        }
        EXPECT_EQ(seen, 25);
        EXPECT_EQ(Count(u"dbo.Pairs"), 12);
        // Rows already gone cannot be deleted again: reported, not counted.
        CTLMSSQLRecordset stale;
        stale.Create(pairs.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(stale.GetNextRecordset(pairs.get(), nullptr, 0), 1);
        Connection.RunSQL(u"DELETE FROM dbo.Pairs");
        try {
            stale.DeleteRecord();
            ADD_FAILURE() << "a delete of no row succeeded";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_ROW_MISSING);
        }
    });
}

// Rows read by key pages keep no page before the current one: memory stays
// that of a page however many rows the table holds.
TEST_F(RowsServerTest, KeyPagesKeepNoRowsOfPagesBefore) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Wide (N int NOT NULL PRIMARY KEY, T nvarchar(4000) NOT NULL)");
        for (int from = 0; from < 400; from += 100) {
            CString insert = u"INSERT INTO dbo.Wide (N, T) VALUES ";
            for (int i = from; i < from + 100; ++i)
                insert.AppendFormat(u"%s(%d, REPLICATE(N'w', 4000))", i > from ? u", " : u"", i);
            Connection.RunSQL(insert);
        }
        auto wide = Open(u"Wide");
        CTLMSSQLRecordset rows;
        rows.Create(wide.get(), nullptr, 0, 0, CString());
        rows.SetQuantizationParameters(10);
        std::int64_t seen = 0;
        size_t firstPage = 0, most = 0;
        while (rows.GetNextRecordset(wide.get(), nullptr, 0)) {
            for (; !rows.GetEOF(); rows.MoveNext())
                EXPECT_EQ(rows.GetFieldValue(u"N")->GetInt(), seen++);
            const size_t used = mallinfo2().uordblks;
            if (firstPage == 0) firstPage = used;
            most = std::max(most, used);
        }
        EXPECT_EQ(seen, 400);
        // 400 rows of 8000 bytes would be 3.2 MB; a page is 80 KB.
        EXPECT_LT(most - firstPage, size_t{1} << 20);
    });
}

// A read through streams ahead and falls back to key pages whenever the
// connection runs a statement; the rows of each page are those of the page
// before used again. Every row comes once with its own values: a NULL or a
// shorter value after a longer one keeps nothing of it.
TEST_F(RowsServerTest, RowsReusedAcrossStreamAndKeyPagesKeepTheirOwnValues) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Mixed (N int NOT NULL PRIMARY KEY, T nvarchar(50) NULL, "
                          u"B varbinary(20) NULL, M nvarchar(max) NULL, F real NULL)");
        auto text = [](int i) {
            return i % 4 == 3 ? CString()
                              : CString(std::u16string(static_cast<size_t>((i * 7) % 23), u'a' + i % 26));
        };
        CString insert = u"INSERT INTO dbo.Mixed (N, T, B, M, F) VALUES ";
        for (int i = 0; i < 60; ++i) {
            const bool null = i % 4 == 3;
            CString t = null ? CString(u"NULL") : u"N'" + text(i) + u"'";
            CString b =
                null ? CString(u"NULL")
                     : CString(u"0x") +
                           CString(std::u16string(static_cast<size_t>(2 * ((i * 5) % 11)), u'0' + i % 10));
            insert.AppendFormat(u"%s(%d, %s, %s, %s, %s)", i ? u", " : u"", i, t, b, t,
                                null ? u"NULL" : u"0.1");
        }
        Connection.RunSQL(insert);
        auto mixed = Open(u"Mixed");
        CTLMSSQLRecordset rows;
        rows.SetQuantizationParameters(4);
        rows.Create(mixed.get(), nullptr, 0, 0x7FFFFFFF, u"\"N\"");
        int seen = 0;
        for (rows.GetNextRecordset(mixed.get(), nullptr, 0); !rows.GetEOF(); rows.MoveNext(), ++seen) {
            SCOPED_TRACE("row " + std::to_string(seen));
            ASSERT_EQ(rows.GetFieldValue(u"N")->GetInt(), seen);
            const CString expected = text(seen);
            for (const char16_t* column : {u"T", u"M"}) {
                CTLVariant* value = rows.GetFieldValue(column);
                if (seen % 4 == 3) {
                    EXPECT_TRUE(value->IsNull());
                    continue;
                }
                ASSERT_FALSE(value->IsNull());
                EXPECT_EQ(std::u16string(value->GetWideText(), static_cast<size_t>(value->GetLength()) / 2),
                          std::u16string(expected.str()));
            }
            int length = -1;
            CTLVariant* bytes = rows.GetFieldValue(u"B");
            if (seen % 4 == 3) {
                EXPECT_TRUE(bytes->IsNull());
            } else {
                bytes->GetData(length);
                EXPECT_EQ(length, (seen * 5) % 11);
            }
            EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(u"F")).ToUtf8(),
                      seen % 4 == 3 ? "<NULL>" : "0.1");
            if (seen % 9 == 5) Connection.Run(u"SELECT 1");
        }
        EXPECT_EQ(seen, 60);
    });
}

TEST_F(RowsServerTest, ChunksCoverTheTableOnceInKeyOrder) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Nums (N int NOT NULL PRIMARY KEY, Odd bit NOT NULL)");
        CString insert = u"INSERT INTO dbo.Nums (N, Odd) VALUES ";
        for (int i = 1; i <= 30; ++i)
            insert.AppendFormat(u"%s(%d, %d)", i > 1 ? u", " : u"", i * 10, i % 2);
        Connection.RunSQL(insert);
        auto nums = Open(u"Nums");
        CTLMSSQLFilterInfo odd;
        CTLVariant one(u"1", DATATYPE_NUMERIC);
        odd.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"Odd", FILTER_EQUAL, &one, 0));
        std::vector<int> read;
        for (int chunk = 0; chunk < 3; ++chunk) {
            CTLMSSQLRecordset rows;
            rows.SetQuantizationParameters(2);
            rows.Create(nums.get(), &odd, chunk * 5, 5, u"\"N\"");
            EXPECT_EQ(rows.GetRecordCount(), 5);
            for (rows.GetNextRecordset(nums.get(), &odd, 0); !rows.GetEOF(); rows.MoveNext())
                read.push_back(rows.GetFieldValue(0)->GetInt());
        }
        std::vector<int> expected;
        for (int i = 1; i <= 30; i += 2)
            expected.push_back(i * 10);
        EXPECT_EQ(read, expected);
    });
}

TEST_F(RowsServerTest, RowsWithoutAKeyStreamWhileTheConnectionWorksOn) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Heap (Msg nvarchar(20) NULL)");
        Connection.RunSQL(u"CREATE TABLE dbo.Target (Msg nvarchar(20) NULL)");
        CString insert = u"INSERT INTO dbo.Heap (Msg) VALUES ";
        for (int i = 0; i < 10; ++i)
            insert.AppendFormat(u"%s(N'm%d')", i ? u", " : u"", i);
        Connection.RunSQL(insert);
        auto heap = Open(u"Heap");
        auto target = Open(u"Target");
        CTLMSSQLRecordset rows;
        rows.SetQuantizationParameters(3);
        rows.Create(heap.get(), nullptr, 0, 0, CString());
        CTLMSSQLRecordset writer;
        writer.Create(target.get(), nullptr, 0, 0, CString());
        int seen = 0;
        while (rows.GetNextRecordset(heap.get(), nullptr, 0)) {
            for (; !rows.GetEOF(); rows.MoveNext()) {
                ++seen;
                // The shared connection writes while the stream is open.
                writer.AddNew();
                writer.SetFieldValue(0, rows.GetFieldValue(0));
                writer.Update(1);
            }
        }
        EXPECT_EQ(seen, 10);
        EXPECT_EQ(Count(u"dbo.Target"), 10);
        EXPECT_TRUE(
            SameText(writer.getDiffQuery(QUERY_DELETE), u"DELETE FROM [dbo].[Target] WHERE [Msg] = N'm9';"))
            << "without a key the change text matches the values written";
    });
}

// A value's text or bytes, whole (U+0000 too), "<NULL>" for NULL.
std::string WholeValue(CTLVariant* value) {
    if (!value || value->IsNull()) return "<NULL>";
    int length = 0;
    const unsigned char* data = value->GetData(length);
    return std::to_string(value->GetType()) + ":" +
           std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// A stream (rows without a key) reads its columns bound, in their own
// forms, and the long ones in pieces; a page reads every value as text.
// Both give every value alike, at the edges of the buffers too: a value
// exactly as long as its bound buffer, one past a piece, empty and NULL.
TEST_F(RowsServerTest, AStreamReadsEveryValueAsAPageDoes) {
    struct Shape {
        const char16_t* Column;
        const char16_t* Type;
        int Group;
        std::u16string Text; // or the bytes, one per unit, for a binary column
        bool Null = false;
    };
    auto repeat = [](char16_t ch, size_t n) { return std::u16string(n, ch); };
    std::u16string pairs;
    for (int i = 0; i < 2000; ++i)
        pairs += u"\U0001F600";
    std::u16string bytes8000, bytes8193;
    for (int i = 0; i < 8193; ++i)
        (i < 8000 ? bytes8000 : bytes8193) += static_cast<char16_t>((i * 7) & 0xFF);
    bytes8193 = bytes8000 + bytes8193;
    const std::vector<Shape> shapes = {
        {u"c_full", u"varchar(8000)", DATATYPE_STRING, repeat(u'x', 8000)},
        {u"c_pairs", u"nvarchar(4000)", DATATYPE_STRING, pairs},
        {u"c_piece", u"nvarchar(max)", DATATYPE_STRING, repeat(u'\u00e4', 2048)},
        {u"c_over", u"nvarchar(max)", DATATYPE_STRING, repeat(u'y', 8001)},
        {u"c_empty", u"nvarchar(10)", DATATYPE_STRING, u""},
        {u"c_nulltext", u"nvarchar(10)", DATATYPE_STRING, u"", true},
        {u"c_nul", u"nvarchar(10)", DATATYPE_STRING, std::u16string(u"a\0b", 3)},
        {u"c_emptymax", u"nvarchar(max)", DATATYPE_STRING, u""},
        {u"c_bin", u"varbinary(8000)", DATATYPE_BINARY, bytes8000},
        {u"c_binover", u"varbinary(max)", DATATYPE_BINARY, bytes8193},
        {u"c_binempty", u"varbinary(max)", DATATYPE_BINARY, u""},
        {u"c_binnull", u"varbinary(8)", DATATYPE_BINARY, u"", true},
        {u"c_fixed", u"binary(3)", DATATYPE_BINARY, std::u16string(u"\0\xff\x01", 3)},
        {u"c_big", u"bigint", DATATYPE_NUMERIC, u"-9223372036854775808"},
        {u"c_tiny", u"tinyint", DATATYPE_NUMERIC, u"0"},
        {u"c_bit", u"bit", DATATYPE_NUMERIC, u"0"},
        {u"c_float", u"float", DATATYPE_NUMERIC, u"0.30000000000000004"},
        {u"c_tiny_float", u"float", DATATYPE_NUMERIC, u"5e-324"},
        {u"c_real", u"real", DATATYPE_NUMERIC, u"0.1"},
        {u"c_dec", u"decimal(38,38)", DATATYPE_NUMERIC, u"-0.99999999999999999999999999999999999999"},
        {u"c_money", u"money", DATATYPE_NUMERIC, u"-922337203685477.5808"},
        {u"c_guid", u"uniqueidentifier", DATATYPE_STRING, u"6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {u"c_dt2", u"datetime2(6)", DATATYPE_DATETIME, u"0001-01-01 00:00:00.000001"},
        {u"c_dto", u"datetimeoffset(0)", DATATYPE_DATETIME, u"2024-03-01 14:05:09 -14:00"},
        {u"c_time", u"time(3)", DATATYPE_DATETIME, u"23:59:59.999"},
        {u"c_date", u"date", DATATYPE_DATETIME, u"2024-02-29 00:00:00"},
    };
    Guard([&] {
        CString columns = u"Id int NOT NULL";
        for (const Shape& shape : shapes)
            columns += CString(u", ") + shape.Column + u" " + shape.Type + u" NULL";
        Connection.RunSQL(u"CREATE TABLE dbo.Paged (" + columns + u", PRIMARY KEY (Id))");
        Connection.RunSQL(u"CREATE TABLE dbo.Streamed (" + columns + u")");
        auto paged = Open(u"Paged");
        CTLMSSQLRecordset writer;
        writer.Create(paged.get(), nullptr, 0, 0, CString());
        // Row 1 holds the shapes, row 2 NULL in every column.
        for (int id = 1; id <= 2; ++id) {
            writer.AddNew();
            CTLVariant key;
            key.SetText(id == 1 ? u"1" : u"2", DATATYPE_NUMERIC);
            writer.SetFieldValue(u"Id", &key);
            for (const Shape& shape : shapes) {
                CTLVariant value;
                if (id == 1 && !shape.Null) {
                    if (shape.Group == DATATYPE_BINARY) {
                        std::vector<unsigned char> raw(shape.Text.begin(), shape.Text.end());
                        static const unsigned char none = 0;
                        value.SetData(raw.empty() ? &none : raw.data(), static_cast<int>(raw.size()),
                                      DATATYPE_BINARY);
                    } else {
                        value.SetText(shape.Text.data(), static_cast<int>(shape.Text.size()), shape.Group);
                    }
                }
                writer.SetFieldValue(shape.Column, &value);
            }
            writer.Update(1);
        }
        Connection.RunSQL(u"INSERT INTO dbo.Streamed SELECT * FROM dbo.Paged");

        CTLMSSQLRecordset byPage;
        byPage.Create(paged.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(byPage.GetNextRecordset(paged.get(), nullptr, 0), 1);
        auto streamed = Open(u"Streamed");
        CTLMSSQLRecordset byStream;
        byStream.Create(streamed.get(), nullptr, 0, 0, CString());
        ASSERT_EQ(byStream.SetSort(u"Id", 1), 1) << "rows without a key stream, sorted";
        ASSERT_EQ(byStream.GetNextRecordset(streamed.get(), nullptr, 0), 1);
        for (int id = 1; id <= 2; ++id, byPage.MoveNext(), byStream.MoveNext()) {
            ASSERT_FALSE(byPage.GetEOF());
            ASSERT_FALSE(byStream.GetEOF());
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(CString(shape.Column).ToUtf8() + " of row " + std::to_string(id));
                const std::string page = WholeValue(byPage.GetFieldValue(shape.Column));
                EXPECT_EQ(WholeValue(byStream.GetFieldValue(shape.Column)), page);
                if (id == 2 || shape.Null) {
                    EXPECT_EQ(page, "<NULL>");
                    continue;
                }
                CTLVariant* value = byStream.GetFieldValue(shape.Column);
                if (shape.Group == DATATYPE_BINARY) {
                    int length = 0;
                    const unsigned char* data = value->GetData(length);
                    EXPECT_EQ(std::u16string(data, data + length), shape.Text);
                } else if (!(StandIn && CString(shape.Column) == u"c_nul")) {
                    // (the stand-in's texts cannot hold U+0000: its texts are PostgreSQL's)
                    EXPECT_EQ(
                        std::u16string(value->GetWideText(), static_cast<size_t>(value->GetLength()) / 2),
                        shape.Text);
                }
            }
        }
    });
}

// A row is changed by a key that names one row: the primary key, or a
// unique index without a filter on NOT NULL columns. A unique index whose
// column takes NULL holds many NULL rows, and a filtered one leaves rows
// out; either would make one change reach several rows, so the table is
// written as one without a key (changes refused).
TEST_F(RowsServerTest, RowsAreChangedOnlyByAKeyThatNamesOneRow) {
    struct Case {
        const char* why;
        const char16_t* table;
        std::vector<const char16_t*> statements;
        bool changeable;
    } cases[] = {
        {"unique over a column that takes NULL",
         u"NullKey",
         {u"CREATE TABLE dbo.NullKey (k int NULL UNIQUE, v nvarchar(10) NULL)",
          u"INSERT INTO dbo.NullKey (k, v) VALUES (NULL, N'a'), (2, N'b')"},
         false},
        {"filtered unique index",
         u"Filtered",
         {u"CREATE TABLE dbo.Filtered (k int NOT NULL, v nvarchar(10) NULL)",
          u"CREATE UNIQUE INDEX UX_Filtered ON dbo.Filtered (k) WHERE v IS NOT NULL",
          u"INSERT INTO dbo.Filtered (k, v) VALUES (1, N'a'), (1, NULL)"},
         false},
        {"unique over NOT NULL columns",
         u"Unique",
         {u"CREATE TABLE dbo.[Unique] (k int NOT NULL UNIQUE, v nvarchar(10) NULL)",
          u"INSERT INTO dbo.[Unique] (k, v) VALUES (1, N'a'), (2, N'b')"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bool made = true;
        for (const char16_t* statement : c.statements) {
            try {
                Connection.RunSQL(statement);
            } catch (CTLMSSQLException& error) {
                if (!StandIn) FAIL() << error.GetErrMessage().ToUtf8();
                made = false;
            }
        }
        if (!made) {
            std::printf("skipped (%s): the local test server refuses the table\n", c.why);
            continue;
        }
        if (StandIn && CString(c.table) == u"Filtered" &&
            Connection.Run(u"SELECT COUNT(*) FROM sys.indexes WHERE has_filter = 1").Rows[0][0] ==
                CString(u"0")) {
            std::printf("skipped (%s): the local test server reports no index filter\n", c.why);
            continue;
        }
        Guard([&] {
            auto table = Open(c.table);
            CTLMSSQLRecordset rows;
            rows.Create(table.get(), nullptr, 0, 0, CString());
            ASSERT_EQ(rows.GetNextRecordset(table.get(), nullptr, 0), 1);
            for (auto change : {&CTLRecordset::Edit, &CTLRecordset::DeleteRecord}) {
                if (c.changeable) continue;
                try {
                    (rows.*change)();
                    ADD_FAILURE() << "a row was changed by a key that names several rows";
                } catch (CTLMSSQLException& error) {
                    EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_NO_KEY);
                }
            }
            if (c.changeable) {
                rows.Edit();
                CTLVariant value;
                value.SetText(u"z", DATATYPE_STRING);
                rows.SetFieldValue(1, &value);
                rows.Update(1);
            }
            const CString qualified = u"dbo.[" + CString(c.table) + u"]";
            EXPECT_EQ(Count(qualified), 2) << "no row deleted";
            auto changed = Connection.Run(u"SELECT COUNT_BIG(*) FROM " + qualified + u" WHERE v = N'z'");
            EXPECT_EQ(changed.Rows[0][0]->ToUtf8(), c.changeable ? "1" : "0");
        });
    }
}

TEST_F(RowsServerTest, IdentityIsInsertedOnlyWhenGivenAndNeverUpdated) {
    Guard([&] {
        Connection.RunSQL(
            u"CREATE TABLE dbo.Items (Id int IDENTITY(100,1) NOT NULL PRIMARY KEY, Name nvarchar(20) "
            u"NULL, Twice AS (Id * 2))");
        auto items = Open(u"Items");
        CTLMSSQLRecordset rows;
        rows.Create(items.get(), nullptr, 0, 0, CString());
        CTLVariant id(u"5", DATATYPE_NUMERIC), name(u"given", DATATYPE_STRING), twice(u"1", DATATYPE_NUMERIC);
        rows.AddNew();
        rows.SetFieldValue(u"Id", &id);
        rows.SetFieldValue(u"Name", &name);
        rows.SetFieldValue(u"Twice", &twice);
        rows.Update(1);
        // IDENTITY_INSERT is off again: a row without an identity is numbered.
        CTLVariant numbered(u"numbered", DATATYPE_STRING);
        rows.AddNew();
        rows.SetFieldValue(u"Name", &numbered);
        rows.Update(1);
        // The number the server gave (100 on SQL Server; the stand-in's
        // sequence has moved past the given 5 and gives 101).
        auto numberedId = Connection.Run(u"SELECT Id FROM dbo.Items WHERE Name = N'numbered'");
        ASSERT_EQ(numberedId.Rows.size(), 1u);
        EXPECT_TRUE(SameText(rows.getDiffQuery(QUERY_DELETE),
                             u"DELETE FROM [dbo].[Items] WHERE [Id] = " + *numberedId.Rows[0][0] + u";"));

        // An update given the identity (a key field with history on) sets the
        // other fields only.
        ASSERT_EQ(rows.GetNextRecordset(items.get(), nullptr, 0), 1);
        ASSERT_EQ(mssqltest::ValueText(rows.GetFieldValue(u"Id")), CString(u"5"));
        rows.Edit();
        CTLVariant other(u"6", DATATYPE_NUMERIC), renamed(u"renamed", DATATYPE_STRING);
        rows.SetFieldValue(u"Id", &other);
        rows.SetFieldValue(u"Name", &renamed);
        rows.Update(1);
        auto result = Connection.Run(u"SELECT Id, Name, Twice FROM dbo.Items ORDER BY Id");
        ASSERT_EQ(result.Rows.size(), 2u);
        EXPECT_EQ(*result.Rows[0][0], CString(u"5"));
        EXPECT_EQ(*result.Rows[0][1], CString(u"renamed"));
        EXPECT_EQ(*result.Rows[0][2], CString(u"10"));
    });
}

TEST_F(RowsServerTest, AppliedWritesAreNotRecordedByHistoryTriggers) {
    Guard([&] {
        Connection.RunSQL(u"CREATE TABLE dbo.Watched (Id int NOT NULL PRIMARY KEY, V int NULL)");
        Connection.RunSQL(u"CREATE TABLE dbo.Seen (Id int NOT NULL)");
        Connection.RunSQL(
            CString(u"CREATE TRIGGER dbo.a_i_Watched ON dbo.Watched AFTER INSERT, UPDATE, DELETE AS "
                    u"BEGIN SET NOCOUNT ON; IF ") +
            mssql::kHistoryMarkerTestSql +
            u" RETURN; INSERT INTO dbo.Seen (Id) SELECT Id FROM inserted UNION ALL SELECT Id FROM "
            u"deleted; END");
        auto watched = Open(u"Watched");
        CTLMSSQLRecordset rows;
        rows.Create(watched.get(), nullptr, 0, 0, CString());
        CTLVariant one(u"1", DATATYPE_NUMERIC), two(u"2", DATATYPE_NUMERIC);
        rows.ApplyFlag = 1;
        rows.AddNew();
        rows.SetFieldValue(u"Id", &one);
        rows.Update(1);
        ASSERT_EQ(rows.GetNextRecordset(watched.get(), nullptr, 0), 1);
        rows.Edit();
        rows.SetFieldValue(u"V", &two);
        rows.Update(1);
        rows.DeleteRecord();
        EXPECT_EQ(Count(u"dbo.Seen"), 0) << "applied writes were recorded";
        // The mark is gone after the writes: the session's own statements and
        // writes without the flag are recorded.
        Connection.RunSQL(u"INSERT INTO dbo.Watched (Id) VALUES (3)");
        rows.ApplyFlag = 0;
        rows.AddNew();
        rows.SetFieldValue(u"Id", &two);
        rows.Update(1);
        EXPECT_EQ(Count(u"dbo.Seen"), 2);
    });
}

} // namespace
