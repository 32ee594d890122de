// Rows over a scripted ODBC session: value texts, filter WHERE texts and
// parameters, literals, key pages (never OFFSET) across deletes, chunks,
// streaming without a key, writes (identity, computed, ROWVERSION, the
// history mark), bulk batches and the change texts.
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLFilterInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

using mssqltest::Rows;

namespace {

const char16_t* const N = nullptr;
using Q = mssql::CatalogQueries;

// Catalog rows of four tables: Orders (identity key, computed, ROWVERSION),
// Lines (two-column key), Log (no key), Tags (a unique index on a column
// that takes NULL: writable by key, read as one stream).
void AddCatalog(mssqltest::Script& script) {
    script.Answers.push_back(
        {Q::Tables, Rows({{u"1", u"Orders"}, {u"2", u"Lines"}, {u"3", u"Log"}, {u"4", u"Tags"}})});
    script.Answers.push_back(
        {Q::Columns,
         Rows(
             {{u"1", u"1", u"Id", u"int", u"4", u"10", u"0", u"0", u"1", N, N, N},
              {u"1", u"2", u"Name", u"nvarchar", u"80", u"0", u"0", u"1", u"0", N, N, N},
              {u"1", u"3", u"Price", u"decimal", u"9", u"12", u"3", u"1", u"0", N, N, N},
              {u"1", u"4", u"At", u"datetime", u"8", u"23", u"3", u"1", u"0", N, N, N},
              {u"1", u"5", u"Data", u"varbinary", u"-1", u"0", u"0", u"1", u"0", N, N, N},
              {u"1", u"6", u"Total", u"decimal", u"9", u"18", u"3", u"1", u"0", N, u"([Price]*(2))", N},
              {u"1", u"7", u"Stamp", u"timestamp", u"8", u"0", u"0", u"0", u"0", N, N, N},
              {u"2", u"1", u"OrderId", u"int", u"4", u"10", u"0", u"0", u"0", N, N, N},
              {u"2", u"2", u"Line", u"int", u"4", u"10", u"0", u"0", u"0", N, N, N},
              {u"2", u"3", u"Qty", u"int", u"4", u"10", u"0", u"1", u"0", N, N, N},
              {u"3", u"1", u"Msg", u"nvarchar", u"200", u"0", u"0", u"1", u"0", N, N, N},
              {u"3", u"2", u"At", u"datetime2", u"8", u"27", u"7", u"1", u"0", N, N, N},
              {u"4", u"1", u"Code", u"varchar", u"10", u"0", u"0", u"1", u"0", N, N, N},
              {u"4", u"2", u"Label", u"nvarchar", u"40", u"0", u"0", u"0", u"0", N, N, N}})});
    script.Answers.push_back({Q::Indexes, Rows({{u"1", u"1", u"PK_Orders", u"1", u"1", u"1", u"0"},
                                                {u"2", u"1", u"PK_Lines", u"1", u"1", u"1", u"0"},
                                                {u"4", u"2", u"UX_Tags", u"0", u"1", u"2", u"0"}})});
    script.Answers.push_back({Q::IndexColumns, Rows({{u"1", u"1", u"Id", u"0", u"0", u"0"},
                                                     {u"2", u"1", u"OrderId", u"0", u"0", u"0"},
                                                     {u"2", u"1", u"Line", u"0", u"0", u"0"},
                                                     {u"4", u"2", u"Code", u"0", u"0", u"1"}})});
}

// A scripted session that answers a queue of results first, each once, in
// order, for statements holding its text; then as the script says.
struct Queue {
    std::deque<std::pair<CString, mssql::OdbcResult>> Results;
};

class QueuedSession : public mssqltest::ScriptedSession {
public:
    QueuedSession(mssqltest::Script& script, Queue& queue) : ScriptedSession(script), m_queue(queue) {}
    mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) override {
        mssql::OdbcResult scripted = ScriptedSession::Run(sql, parameters); // records, may fail
        if (!m_queue.Results.empty() && sql.Find(m_queue.Results.front().first) >= 0) {
            mssql::OdbcResult result = m_queue.Results.front().second;
            m_queue.Results.pop_front();
            return result;
        }
        return scripted;
    }

private:
    Queue& m_queue;
};

class RowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mssqltest::AddLoginAnswers(Script);
        AddCatalog(Script);
        m_previous =
            mssql::SetOdbcSessionMaker([this] { return std::make_unique<QueuedSession>(Script, Pending); });
        Settings.SetHostName(u"db");
        Settings.SetDatabaseName(u"Shop");
        Connection.Create(&Settings);
        Set.Create(&Connection);
    }
    void TearDown() override { mssql::SetOdbcSessionMaker(m_previous); }

    std::unique_ptr<CTLMSSQLTable> Open(const char16_t* name) {
        auto table = std::make_unique<CTLMSSQLTable>();
        table->Create(&Set, name);
        return table;
    }
    // Statements sent from now on.
    void Mark() { m_mark = Script.Sql.size(); }
    // Statements sent from the mark on, less the options a session sets when
    // it opens (bulk rows open a session of their own).
    std::vector<CString> Sent() const {
        std::vector<CString> sent;
        for (size_t i = m_mark; i < Script.Sql.size(); ++i)
            if (!mssqltest::IsSessionSetup(Script.Sql[i])) sent.push_back(Script.Sql[i]);
        return sent;
    }
    // The session that sent each statement of Sent() (0: the connection's
    // own, which also read the catalog).
    std::vector<int> SentOn() const {
        std::vector<int> sessions;
        for (size_t i = m_mark; i < Script.Sql.size(); ++i)
            if (!mssqltest::IsSessionSetup(Script.Sql[i])) sessions.push_back(Script.Sessions[i]);
        return sessions;
    }
    std::vector<mssql::OdbcValue> ParametersOf(const CString& piece) const {
        for (size_t i = m_mark; i < Script.Sql.size(); ++i)
            if (Script.Sql[i].Find(piece) >= 0) return Script.Parameters[i];
        ADD_FAILURE() << "no statement with " << piece.ToUtf8();
        return {};
    }
    CString SentWith(const CString& piece) const {
        for (size_t i = m_mark; i < Script.Sql.size(); ++i)
            if (Script.Sql[i].Find(piece) >= 0) return Script.Sql[i];
        return CString();
    }
    void Answer(const char16_t* piece, mssql::OdbcResult result) {
        Pending.Results.push_back({piece, result});
    }
    // Bulk rows handed over as the engine hands them: each row started by
    // AddBulk, the fields given, then the rows for the next Update(1).
    static void Hand(CTLMSSQLRecordset& rows, std::vector<std::vector<CTLVariant>>& buffers,
                     std::initializer_list<int> fields) {
        RowList list;
        for (auto& buffer : buffers) {
            rows.AddBulk(buffer.data());
            for (int f : fields)
                rows.SetFieldValue(f, &buffer[f]);
            list.push_back(buffer.data());
        }
        rows.SetRowStrings(list);
    }
    // Writes the rows handed over, as the engine does at the end of its
    // batches; a failure is thrown.
    static void Flush(CTLMSSQLRecordset& rows) {
        rows.Update(1);
        rows.FinishBatches();
    }

    mssqltest::Script Script;
    Queue Pending;
    CTLMSSQLDatabaseConnectionInfo Settings;
    CTLMSSQLDatabaseConnection Connection;
    CTLMSSQLTableSet Set;

private:
    mssql::OdbcSessionMaker m_previous;
    size_t m_mark = 0;
};

std::vector<CString> Texts(const std::vector<mssql::OdbcValue>& values) {
    std::vector<CString> texts;
    for (const auto& value : values)
        texts.push_back(value ? *value : CString(u"<NULL>"));
    return texts;
}

// One row of one value, which may hold any character (NUL too).
mssql::OdbcResult ProbeAnswer(const CString& value) {
    mssql::OdbcResult result;
    result.Rows.push_back({value});
    return result;
}

// What the server answers a statement that wrote rows: no rows, the count.
mssql::OdbcResult Counted(std::int64_t rows) {
    mssql::OdbcResult result;
    result.RowCount = rows;
    return result;
}

mssql::ColumnFacts Column(const char16_t* name, const char16_t* type, bool identity = false) {
    CTLMSSQLFieldInfo field;
    field.SetName(name);
    field.SetSQLType(type);
    field.SetAutoIncrement(identity);
    return mssql::FactsOf(field);
}

TEST(ValuesTest, ServerTextsBecomeTheModelsValueTexts) {
    struct Case {
        const char16_t* Type;
        const char16_t* Server;
        const char16_t* Expected;
        const char* Why;
    };
    const Case cases[] = {
        {u"DATETIME", u"2024-03-01 14:05:09.000", u"2024-03-01 14:05:09", "a zero fraction is not written"},
        {u"DATETIME2", u"2024-03-01 14:05:09.1234570", u"2024-03-01 14:05:09.123457", "trailing zeros cut"},
        {u"DATE", u"2024-03-01", u"2024-03-01 00:00:00", "a date has a time of day"},
        {u"TIME", u"14:05:09.5000000", u"14:05:09.5", "a time alone stays a time"},
        {u"DATETIMEOFFSET", u"2024-03-01 14:05:09.0000000 +01:00", u"2024-03-01 14:05:09 +01:00",
         "zone kept"},
        {u"SMALLDATETIME", u"2024-03-01 14:05:00", u"2024-03-01 14:05:00", "as it is"},
        {u"FLOAT", u"0.10000000000000001", u"0.1", "the shortest text of the same double"},
        {u"FLOAT", u"1e+20", u"1e+20", "exponents stay"},
        {u"REAL", u"1.10000002", u"1.1", "single precision"},
        {u"DECIMAL(12,3)", u"12.500", u"12.500", "exact numbers as the server writes them"},
        {u"BIT", u"1", u"1", "bit"},
        {u"NVARCHAR(10)", u"it's", u"it's", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        mssql::ColumnFacts column = Column(u"c", c.Type);
        CTLVariant value;
        mssql::ReadValue(column, CString(c.Server), value);
        EXPECT_EQ(mssqltest::ValueText(&value), CString(c.Expected));
        EXPECT_EQ(value.GetType(), column.Group);
    }
    // Bytes as bytes, an empty value not NULL, NULL as NULL with the tag.
    CTLVariant bytes;
    mssql::ReadValue(Column(u"b", u"VARBINARY(10)"), CString(u"01AbFF"), bytes);
    int length = 0;
    const unsigned char* data = bytes.GetData(length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0xAB);
    EXPECT_EQ(data[2], 0xFF);
    mssql::ReadValue(Column(u"b", u"VARBINARY(10)"), CString(u"0x00fE"), bytes);
    data = bytes.GetData(length);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(data[0], 0x00);
    EXPECT_EQ(data[1], 0xFE);
    mssql::ReadValue(Column(u"b", u"VARBINARY(10)"), CString(u""), bytes);
    EXPECT_FALSE(bytes.IsNull());
    EXPECT_EQ(bytes.GetLength(), 0);
    // A text that is not hex digits in pairs stays the server's text.
    for (const char16_t* odd : {u"0x0G", u"G0", u"0x\u0660\u0661", u"ABC"}) {
        mssql::ReadValue(Column(u"b", u"VARBINARY(10)"), CString(odd), bytes);
        EXPECT_EQ(mssqltest::ValueText(&bytes), CString(odd));
    }
    mssql::ReadValue(Column(u"b", u"VARBINARY(10)"), mssql::OdbcValue(), bytes);
    EXPECT_TRUE(bytes.IsNull());
    EXPECT_EQ(bytes.GetType(), DATATYPE_BINARY);
}

// The text of a FLOAT or REAL is "%.*g" of the fewest digits that read back
// as the value: the C runtime's own search, against the driver's over
// values of every kind (fractions of powers of two as stored prices and
// weights are, digits across a power of ten, the extremes, bit patterns).
TEST(ValuesTest, FloatTextsAreTheShortestTheRuntimeReadsBack) {
    auto reference = [](double value, bool single) {
        char buffer[64];
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
            const double back = std::strtod(buffer, nullptr);
            if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
        }
        return std::string(buffer);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1e20,
                                  9.999999999999999e22,
                                  1e23,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  0.125,
                                  2.5,
                                  1e-5,
                                  123456789012345678.0,
                                  9.5e99,
                                  1e100,
                                  0.3,
                                  1.0 / 3,
                                  100.0,
                                  -976.5625,
                                  4.35};
    std::uint64_t bits = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 4000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double drawn = 0;
        std::memcpy(&drawn, &bits, sizeof drawn);
        if (std::isfinite(drawn)) values.push_back(drawn);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 2000000) - 1000000) / 1024.0);
        values.push_back(static_cast<double>(static_cast<float>(bits % 1000) / 8.0f));
        values.push_back(static_cast<double>(static_cast<float>(drawn)));
        values.push_back(static_cast<double>(bits % 100000) / 100.0);
    }
    for (const double value : values) {
        char server[64];
        std::snprintf(server, sizeof server, "%.17g", value);
        for (const bool single : {false, true}) {
            if (single && !std::isfinite(static_cast<float>(value))) continue;
            ASSERT_EQ(mssql::ShortestNumberText(CString(server), single).ToUtf8(), reference(value, single))
                << server << (single ? " as REAL" : " as FLOAT");
        }
    }
}

TEST(FilterTest, ConditionsBecomeTypedParameters) {
    const std::vector<mssql::ColumnFacts> columns = {
        Column(u"Id", u"INT"),      Column(u"Name", u"NVARCHAR(40)"),  Column(u"Code", u"VARCHAR(10)"),
        Column(u"At", u"DATETIME"), Column(u"Data", u"VARBINARY(16)"), Column(u"Price", u"DECIMAL(12,3)")};
    struct Condition {
        const char16_t* Field;
        int Code;
        const char16_t* Value; // nullptr: NULL
        int Joiner;
        DataTypes Tag;
    };
    struct Case {
        std::vector<Condition> Conditions;
        const char16_t* Sql;
        std::vector<const char16_t*> Parameters;
        const char* Why;
    };
    const Case cases[] = {
        {{{u"Id", 5, u"10", 0, DATATYPE_NUMERIC}},
         u"[Id] >= CONVERT(INT, ?)",
         {u"10"},
         "typed as the column"},
        {{{u"code", 1, u"it's", 0, DATATYPE_STRING}},
         u"[Code] <> CONVERT(VARCHAR(10), ?)",
         {u"it's"},
         "a VARCHAR column keeps its index; the name as the table spells it"},
        {{{u"Name", 0, nullptr, 0, DATATYPE_STRING}, {u"Name", 3, nullptr, 1, DATATYPE_STRING}},
         u"[Name] IS NULL OR [Name] IS NOT NULL",
         {},
         "NULL as IS [NOT] NULL, joined by the second condition's OR"},
        {{{u"At", 2, u"2024-03-01 14:05:09", 0, DATATYPE_DATETIME}},
         u"[At] < CONVERT(DATETIME, ?, 121)",
         {u"2024-03-01 14:05:09"},
         "dates read with a fixed style"},
        {{{u"Price", 0, u"12,5", 0, DATATYPE_NUMERIC}},
         u"[Price] = CONVERT(DECIMAL(12,3), ?)",
         {u"12.5"},
         "a decimal comma read as a point"},
        {{{u"Id", 0, u"1", 0, DATATYPE_NUMERIC}, {u"Price", 4, u"2", 0, DATATYPE_NUMERIC}},
         u"[Id] = CONVERT(INT, ?) AND [Price] > CONVERT(DECIMAL(12,3), ?)",
         {u"1", u"2"},
         "AND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        CTLMSSQLFilterInfo filter;
        for (const Condition& condition : c.Conditions) {
            CTLVariant value;
            if (condition.Value) value.SetText(condition.Value, condition.Tag);
            filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(condition.Field, condition.Code,
                                                                            &value, condition.Joiner));
        }
        mssql::WhereClause where = mssql::BuildWhere(&filter, columns, u"T");
        EXPECT_EQ(where.Sql, CString(c.Sql));
        std::vector<CString> expected(c.Parameters.begin(), c.Parameters.end());
        std::vector<mssql::OdbcValue> texts;
        for (auto& parameter : where.Parameters)
            texts.push_back(parameter.Text);
        EXPECT_EQ(Texts(texts), expected);
    }

    // Bytes travel as bytes.
    CTLMSSQLFilterInfo binary;
    const unsigned char raw[] = {0x01, 0xAB};
    CTLVariant bytes(raw, 2, DATATYPE_BINARY);
    binary.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"Data", 0, &bytes, 0));
    mssql::WhereClause where = mssql::BuildWhere(&binary, columns, u"T");
    EXPECT_EQ(where.Sql, CString(u"[Data] = CONVERT(VARBINARY(16), ?)"));
    ASSERT_EQ(where.Parameters.size(), 1u);
    EXPECT_TRUE(where.Parameters[0].Binary);
    EXPECT_EQ(*where.Parameters[0].Bytes, std::vector<unsigned char>({0x01, 0xAB}));

    // Refused, naming table and column: an unknown column or code, a value
    // that is not what the column holds.
    struct Refusal {
        const char16_t* Field;
        int Code;
        const char16_t* Value;
        int Error;
    };
    const Refusal refusals[] = {{u"Missing", 0, u"1", MSSQL_ERR_FILTER},
                                {u"Id", 6, u"1", MSSQL_ERR_FILTER},
                                {u"Id", 0, u"1; DROP TABLE T", MSSQL_ERR_VALUE},
                                {u"At", 0, u"yesterday", MSSQL_ERR_VALUE}};
    for (const Refusal& r : refusals) {
        CTLMSSQLFilterInfo filter;
        CTLVariant value(r.Value, DATATYPE_STRING);
        filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(r.Field, r.Code, &value, 0));
        try {
            mssql::BuildWhere(&filter, columns, u"T");
            ADD_FAILURE() << "accepted " << CString(r.Field).ToUtf8();
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), r.Error);
            EXPECT_GE(error.GetErrMessage().Find(u"\"T\""), 0);
            EXPECT_GE(error.GetErrMessage().Find(CString(u"\"") + r.Field + u"\""), 0);
        }
    }
}

TEST(FilterTest, PreviewTextWritesCheckedLiterals) {
    struct Case {
        const char16_t* Type; // nullptr: no field link, the value's tag decides
        int Code;
        const char16_t* Value;
        DataTypes Tag;
        const char16_t* Expected; // nullptr: refused
    };
    const Case cases[] = {
        {u"NVARCHAR(20)", 0, u"it's", DATATYPE_STRING, u"[c] = N'it''s'"},
        {nullptr, 1, u"a\\b", DATATYPE_STRING, u"[c] <> N'a\\b'"},
        {u"INT", 5, u"10", DATATYPE_NUMERIC, u"[c] >= 10"},
        {u"INT", 5, u"10 OR 1=1", DATATYPE_NUMERIC, nullptr},
        {u"DATETIME", 2, u"2024-03-01 14:05:09", DATATYPE_DATETIME, u"[c] < '2024-03-01T14:05:09'"},
        {u"DATE", 0, u"2024-03-01", DATATYPE_DATETIME, u"[c] = '2024-03-01T00:00:00'"},
        {u"DATETIME", 0, u"01/03/2024", DATATYPE_DATETIME, nullptr},
        {u"BIT", 0, u"1", DATATYPE_BOOLEAN, u"[c] = 1"},
        {u"NVARCHAR(20)", 7, u"x", DATATYPE_STRING, nullptr},
        {u"INT", 3, nullptr, DATATYPE_NUMERIC, u"[c] IS NOT NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.Value ? c.Value : u"NULL").ToUtf8());
        CTLMSSQLFieldInfo field;
        field.SetName(u"c");
        if (c.Type) field.SetSQLType(c.Type);
        CTLVariant value;
        if (c.Value) value.SetText(c.Value, c.Tag);
        CTLMSSQLFilterItemInfo item(u"c", c.Code, &value, 0);
        if (c.Type) item.SetField(&field);
        if (!c.Expected) {
            EXPECT_THROW(item.BuildQuery(), CTLMSSQLException);
            continue;
        }
        EXPECT_EQ(item.BuildQuery(), CString(c.Expected));
    }
    const unsigned char raw[] = {0x01, 0xAB};
    CTLVariant bytes(raw, 2, DATATYPE_BINARY);
    CTLMSSQLFilterInfo filter;
    filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"b", 0, &bytes, 0));
    CTLVariant one(u"1", DATATYPE_NUMERIC);
    filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"n", 4, &one, 1));
    EXPECT_EQ(filter.BuildQuery(), CString(u"[b] = 0x01AB OR [n] > 1"));
}

TEST_F(RowsTest, PagesFollowTheKeyAcrossDeletes) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    rows.SetQuantizationParameters(3);
    Mark();
    Answer(u"SELECT TOP (3)", Rows({{u"1", u"a", N, N, N, N, u"00"},
                                    {u"2", u"b", N, N, N, N, u"00"},
                                    {u"3", u"c", N, N, N, N, u"00"}}));
    Answer(u"COUNT_BIG", Rows({{u"5"}}));
    EXPECT_EQ(rows.GetRecordCount(), 5);
    EXPECT_EQ(
        SentWith(u"SELECT TOP (3)"),
        CString(u"SELECT TOP (3) [Id], [Name], [Price], [At], [Data], [Total], [Stamp] FROM [dbo].[Orders] "
                u"ORDER BY [Id]"));
    ASSERT_EQ(rows.GetNextRecordset(orders.get(), nullptr, 0), 1) << "page 1, read once for the count";
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(u"name")), CString(u"a"));

    // The last row of the page is deleted through the recordset; the next
    // page still starts after it.
    rows.MoveNext();
    rows.MoveNext();
    Answer(u"DELETE FROM", Rows({{u"1"}}));
    Mark();
    rows.DeleteRecord();
    EXPECT_EQ(
        Sent()[0],
        CString(u"DECLARE @tessel_rows BIGINT; DELETE FROM [dbo].[Orders] WHERE [Id] = CONVERT(INT, ?); SET "
                u"@tessel_rows = @@ROWCOUNT; SELECT @tessel_rows;"));
    EXPECT_EQ(Texts(Script.Parameters.back()), std::vector<CString>({u"3"}));
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(0)), CString(u"3")) << "the deleted row stays readable in its page";
    EXPECT_EQ(rows.MoveNext(), 0);

    Answer(u"SELECT TOP (3)", Rows({{u"4", u"d", N, N, N, N, u"00"}, {u"5", u"e", N, N, N, N, u"00"}}));
    Mark();
    ASSERT_EQ(rows.GetNextRecordset(orders.get(), nullptr, 0), 1);
    EXPECT_EQ(
        SentWith(u"SELECT TOP"),
        CString(
            u"SELECT TOP (3) [Id], [Name], [Price], [At], [Data], [Total], [Stamp] FROM [dbo].[Orders] WHERE "
            u"[Id] > CONVERT(INT, ?) ORDER BY [Id]"));
    EXPECT_EQ(Texts(ParametersOf(u"SELECT TOP")), std::vector<CString>({u"3"}));
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(0)), CString(u"4"));
    // A short page was the last: no statement for a page after it.
    Mark();
    EXPECT_EQ(rows.GetNextRecordset(orders.get(), nullptr, 0), 0);
    EXPECT_TRUE(Sent().empty());
    for (const CString& sql : Script.Sql)
        EXPECT_LT(sql.Find(u"OFFSET"), 0) << sql.ToUtf8();

    // Another filter starts over, and a short page 1 is the count.
    CTLMSSQLFilterInfo filter;
    CTLVariant name(u"b", DATATYPE_STRING);
    filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"Name", 0, &name, 0));
    Answer(u"SELECT TOP (3)", Rows({{u"2", u"b", N, N, N, N, u"00"}}));
    Mark();
    ASSERT_EQ(rows.GetNextRecordset(orders.get(), &filter, 0), 1);
    EXPECT_EQ(
        SentWith(u"SELECT TOP"),
        CString(
            u"SELECT TOP (3) [Id], [Name], [Price], [At], [Data], [Total], [Stamp] FROM [dbo].[Orders] WHERE "
            u"([Name] = CONVERT(NVARCHAR(40), ?)) ORDER BY [Id]"));
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(0)), CString(u"2"));
}

TEST_F(RowsTest, ATwoColumnKeyPagesByBothColumns) {
    auto lines = Open(u"Lines");
    CTLMSSQLRecordset rows;
    rows.SetQuantizationParameters(2);
    rows.Create(lines.get(), nullptr, 0, 0, CString());
    Answer(u"SELECT TOP (2)", Rows({{u"7", u"1", u"5"}, {u"7", u"2", N}}));
    ASSERT_EQ(rows.GetNextRecordset(lines.get(), nullptr, 0), 1);
    Mark();
    rows.GetNextRecordset(lines.get(), nullptr, 0);
    EXPECT_EQ(
        SentWith(u"SELECT TOP"),
        CString(
            u"SELECT TOP (2) [OrderId], [Line], [Qty] FROM [dbo].[Lines] WHERE ([OrderId] > CONVERT(INT, ?) "
            u"OR ([OrderId] = CONVERT(INT, ?) AND [Line] > CONVERT(INT, ?))) ORDER BY [OrderId], [Line]"));
    EXPECT_EQ(Texts(ParametersOf(u"SELECT TOP")), std::vector<CString>({u"7", u"7", u"2"}));
}

TEST_F(RowsTest, AChunkStartsAtOneOffsetAndReadsOnByKey) {
    auto lines = Open(u"Lines");
    CTLMSSQLRecordset rows;
    rows.SetQuantizationParameters(2);
    Mark();
    rows.Create(lines.get(), nullptr, 1000, 3, u"\"OrderId\", \"Line\"");
    Answer(u"OFFSET 1000 ROWS", Rows({{u"40", u"1"}}));
    Answer(u"SELECT TOP (2)", Rows({{u"40", u"1", N}, {u"40", u"2", N}}));
    Answer(u"SELECT TOP (1)", Rows({{u"41", u"1", N}}));
    int read = 0;
    for (rows.MoveFirst(), rows.GetNextRecordset(lines.get(), nullptr, 0); !rows.GetEOF(); rows.MoveNext())
        ++read;
    EXPECT_EQ(read, 3) << "MoveNext reads the chunk's next page";
    EXPECT_EQ(SentWith(u"OFFSET"),
              CString(u"SELECT [OrderId], [Line] FROM [dbo].[Lines] ORDER BY [OrderId], [Line] "
                      u"OFFSET 1000 ROWS FETCH NEXT 1 ROWS ONLY"));
    EXPECT_GE(SentWith(u"SELECT TOP (2)").Find(u"[Line] >= CONVERT(INT, ?)"), 0)
        << "the first key is in the chunk";
    EXPECT_GE(SentWith(u"SELECT TOP (1)").Find(u"[Line] > CONVERT(INT, ?)"), 0)
        << "the chunk ends after 3 rows";
    EXPECT_EQ(Texts(ParametersOf(u"SELECT TOP (1)")), std::vector<CString>({u"40", u"40", u"2"}));

    // A chunk is its rows from the start: walked without asking for a page,
    // it gives the same rows.
    CTLMSSQLRecordset walked;
    walked.SetQuantizationParameters(2);
    walked.Create(lines.get(), nullptr, 1000, 3, u"\"OrderId\", \"Line\"");
    Answer(u"OFFSET 1000 ROWS", Rows({{u"40", u"1"}}));
    Answer(u"SELECT TOP (2)", Rows({{u"40", u"1", N}, {u"40", u"2", N}}));
    Answer(u"SELECT TOP (1)", Rows({{u"41", u"1", N}}));
    read = 0;
    for (; !walked.GetEOF(); walked.MoveNext())
        ++read;
    EXPECT_EQ(read, 3) << "a chunk read without GetNextRecordset";

    // The order text must name a key; reversed is a key too.
    struct Case {
        const char16_t* Order;
        const char16_t* Expected; // nullptr: refused
    };
    const Case cases[] = {
        {u"[OrderId],[Line]", u"ORDER BY [OrderId], [Line]"},
        {u"\"Line\", \"OrderId\"", u"ORDER BY [Line], [OrderId]"},
        {u"\"Qty\"", nullptr},
        {u"\"OrderId\"", nullptr},
        {u"\"OrderId\" DESC, \"Line\"", nullptr},
        {u"\"OrderId\", \"Line\"; DROP TABLE x", nullptr},
        {u"\"Missing\", \"Line\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.Order).ToUtf8());
        CTLMSSQLRecordset chunk;
        if (!c.Expected) {
            try {
                chunk.Create(lines.get(), nullptr, 10, 5, c.Order);
                ADD_FAILURE() << "accepted";
            } catch (CTLMSSQLException& error) {
                EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_ORDER);
                EXPECT_GE(error.GetErrMessage().Find(u"\"Lines\""), 0);
            }
            continue;
        }
        chunk.Create(lines.get(), nullptr, 10, 5, c.Order);
        Answer(u"OFFSET 10 ROWS", Rows({{u"1", u"1"}}));
        Mark();
        chunk.GetNextRecordset(lines.get(), nullptr, 0);
        EXPECT_GE(SentWith(u"SELECT TOP").Find(c.Expected), 0) << SentWith(u"SELECT TOP").ToUtf8();
    }
}

// A keyed table read through in key order: the first page by key, the rest
// streamed on a session of its own from the last row read, until the
// connection runs another statement; then by key pages from the last row
// read again. Every row comes once, in order.
TEST_F(RowsTest, AReadThroughStreamsAheadUntilTheConnectionRunsAStatement) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.SetQuantizationParameters(2);
    rows.Create(orders.get(), nullptr, 0, 0x7FFFFFFF, u"\"Id\"");
    Mark();
    Answer(u"TOP (2) [Id]", Rows({{u"1", N, N, N, N, N, N}, {u"2", N, N, N, N, N, N}}));
    Answer(u"TOP (2147483645) [Id]",
           Rows({{u"3", N, N, N, N, N, N}, {u"4", N, N, N, N, N, N}, {u"5", N, N, N, N, N, N}}));
    Answer(u"TOP (2) [Id]", Rows({{u"5", N, N, N, N, N, N}, {u"6", N, N, N, N, N, N}}));
    Answer(u"TOP (2) [Id]", Rows({}));
    std::vector<CString> read;
    for (rows.GetNextRecordset(orders.get(), nullptr, 0); !rows.GetEOF(); rows.MoveNext()) {
        read.push_back(mssqltest::ValueText(rows.GetFieldValue(0)));
        if (read.size() == 3) Connection.Run(u"SELECT 1");
    }
    EXPECT_EQ(read, (std::vector<CString>{u"1", u"2", u"3", u"4", u"5", u"6"}));
    const std::vector<CString> sent = Sent();
    const std::vector<int> on = SentOn();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(on[0], 0) << "the first page on the connection's session";
    EXPECT_EQ(sent[1],
              CString(u"SELECT TOP (2147483645) [Id], [Name], [Price], [At], [Data], [Total], [Stamp] "
                      u"FROM [dbo].[Orders] WHERE [Id] > CONVERT(INT, ?) ORDER BY [Id]"));
    EXPECT_NE(on[1], 0) << "the rest on a session of its own";
    EXPECT_EQ(Texts(Script.Parameters[Script.Sql.size() - 4]), std::vector<CString>({u"2"}));
    EXPECT_EQ(sent[2], CString(u"SELECT 1"));
    EXPECT_EQ(on[3], 0) << "after the statement, key pages again";
    EXPECT_EQ(Texts(Script.Parameters[Script.Sql.size() - 2]), std::vector<CString>({u"4"}))
        << "from the last row read";
}

TEST_F(RowsTest, SqlServer2008FindsTheChunkStartByRowNumber) {
    Script.Answers.insert(Script.Answers.begin(),
                          {u"SERVERPROPERTY('ProductVersion')", Rows({{u"10.50.1600.1", u"Shop"}})});
    CTLMSSQLDatabaseConnection old;
    old.Create(&Settings);
    CTLMSSQLTableSet set;
    set.Create(&old);
    CTLMSSQLTable lines;
    lines.Create(&set, u"Lines");
    CTLMSSQLRecordset rows;
    rows.Create(&lines, nullptr, 500, 10, u"\"OrderId\", \"Line\"");
    Mark();
    rows.GetNextRecordset(&lines, nullptr, 0);
    EXPECT_EQ(
        SentWith(u"ROW_NUMBER"),
        CString(u"SELECT [OrderId], [Line] FROM (SELECT [OrderId], [Line], ROW_NUMBER() OVER (ORDER BY "
                u"[OrderId], "
                u"[Line]) AS [tessel_row] FROM [dbo].[Lines]) AS [tessel_keys] WHERE [tessel_row] = 501"));
}

TEST_F(RowsTest, RowsWithoutAKeyStreamOnTheirOwnSession) {
    auto log = Open(u"Log");
    CTLMSSQLRecordset rows;
    rows.SetQuantizationParameters(2);
    rows.Create(log.get(), nullptr, 0, 0, CString());
    const CString connectionText = Script.ConnectionText;
    Script.ConnectionText = CString();
    Answer(u"FROM [dbo].[Log]", Rows({{u"a", N}, {u"b", N}, {u"c", N}}));
    Mark();
    ASSERT_EQ(rows.GetNextRecordset(log.get(), nullptr, 0), 1);
    EXPECT_EQ(Script.ConnectionText, connectionText) << "a second session to the same database";
    EXPECT_EQ(SentWith(u"FROM [dbo].[Log]"), CString(u"SELECT [Msg], [At] FROM [dbo].[Log]"));
    int read = 0;
    for (; !rows.GetEOF(); rows.MoveNext())
        ++read;
    EXPECT_EQ(read, 2) << "a page at a time from the stream";
    ASSERT_EQ(rows.GetNextRecordset(log.get(), nullptr, 0), 1);
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(0)), CString(u"c"));
    EXPECT_EQ(rows.GetNextRecordset(log.get(), nullptr, 0), 0);

    for (auto change : {&CTLRecordset::Edit, &CTLRecordset::DeleteRecord}) {
        rows.GetNextRecordset(log.get(), nullptr, 1); // no rows left: still refused as keyless
        try {
            (rows.*change)();
            ADD_FAILURE() << "a row without a key was changed";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_NO_KEY);
        }
    }
}

TEST_F(RowsTest, ServerFilledColumnsAreNeverWrittenAndIdentityOnlyWhenGiven) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    CTLVariant id(u"7", DATATYPE_NUMERIC), name(u"x", DATATYPE_STRING), total(u"9", DATATYPE_NUMERIC),
        stamp(u"1", DATATYPE_BINARY);

    // Without the identity: the server numbers the row and says which.
    Answer(u"INSERT INTO", Rows({{u"1", u"41"}}));
    Mark();
    rows.AddNew();
    rows.SetFieldValue(u"Name", &name);
    rows.SetFieldValue(u"Total", &total);
    rows.SetFieldValue(u"Stamp", &stamp);
    rows.Update(1);
    EXPECT_EQ(Sent().back(),
              CString(u"DECLARE @tessel_rows BIGINT; INSERT INTO [dbo].[Orders] ([Name]) VALUES "
                      u"(?); SET @tessel_rows = @@ROWCOUNT; SELECT "
                      u"@tessel_rows, CONVERT(NVARCHAR(40), SCOPE_IDENTITY());"));
    EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE), CString(u"DELETE FROM [dbo].[Orders] WHERE [Id] = 41;"));

    // With it: IDENTITY_INSERT on for that batch only.
    Answer(u"INSERT INTO", Rows({{u"1"}}));
    Mark();
    rows.AddNew();
    rows.SetFieldValue(u"Id", &id);
    rows.SetFieldValue(u"Name", &name);
    rows.Update(1);
    EXPECT_EQ(
        Sent().back(),
        CString(
            u"SET IDENTITY_INSERT [dbo].[Orders] ON; DECLARE @tessel_rows BIGINT; INSERT INTO [dbo].[Orders] "
            u"([Id], [Name]) VALUES (?, ?); SET @tessel_rows = "
            u"@@ROWCOUNT; SET IDENTITY_INSERT [dbo].[Orders] OFF; SELECT @tessel_rows;"));
    EXPECT_EQ(
        rows.getDiffQuery(QUERY_INSERT),
        CString(
            u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], [Name]) VALUES (7, "
            u"N'x'); SET IDENTITY_INSERT [dbo].[Orders] OFF;"));

    // An update sets neither the identity nor what the server fills, even
    // when the engine hands them over (its key fields, with history on).
    Answer(u"SELECT TOP", Rows({{u"7", u"x", u"1.000", N, N, u"2.000", u"AB"}}));
    rows.GetNextRecordset(orders.get(), nullptr, 0);
    Answer(u"UPDATE", Rows({{u"1"}}));
    Mark();
    rows.Edit();
    CTLVariant other(u"8", DATATYPE_NUMERIC), renamed(u"y", DATATYPE_STRING);
    rows.SetFieldValue(u"Id", &other);
    rows.SetFieldValue(u"Total", &total);
    rows.SetFieldValue(u"Stamp", &stamp);
    rows.SetFieldValue(u"Name", &renamed);
    rows.Update(1);
    EXPECT_EQ(Sent().back(), CString(u"DECLARE @tessel_rows BIGINT; UPDATE [dbo].[Orders] SET [Name] = "
                                     u"? WHERE [Id] = CONVERT(INT, ?); SET @tessel_rows = "
                                     u"@@ROWCOUNT; SELECT @tessel_rows;"));
    EXPECT_EQ(Texts(Script.Parameters.back()), std::vector<CString>({u"y", u"7"}));
    EXPECT_EQ(mssqltest::ValueText(rows.GetFieldValue(u"Name")), CString(u"y"));

    // Nothing left to set: no statement and no change text.
    Mark();
    rows.Edit();
    rows.SetFieldValue(u"Id", &other);
    rows.Update(1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE), CString());
    EXPECT_EQ(rows.getDiffQuery(QUERY_REVERSE_UPDATE), CString());

    // A row that is no longer there is a failure, not a success.
    Answer(u"UPDATE", Rows({{u"0"}}));
    rows.Edit();
    rows.SetFieldValue(u"Name", &name);
    try {
        rows.Update(1);
        ADD_FAILURE() << "an update of no row succeeded";
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_ROW_MISSING);
    }
}

TEST_F(RowsTest, AppliedWritesCarryTheHistoryMarkAndNeverKeepIt) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    rows.ApplyFlag = 1;
    CTLVariant id(u"7", DATATYPE_NUMERIC);
    Answer(u"INSERT INTO", Rows({{u"1"}}));
    Mark();
    rows.AddNew();
    rows.SetFieldValue(u"Id", &id);
    rows.Update(1);
    const CString sent = Sent().back();
    EXPECT_EQ(sent.Find(CString(mssql::kSetHistoryMarkerSql) + u"; "), 0) << sent.ToUtf8();
    EXPECT_GT(sent.Find(CString(mssql::kClearHistoryMarkerSql) + u"; SELECT @tessel_rows"), 0)
        << sent.ToUtf8();

    // A batch that fails midway: the mark and the identity switch are taken
    // off by a statement of their own.
    Script.FailOn = u"INSERT INTO";
    Mark();
    rows.AddNew();
    rows.SetFieldValue(u"Id", &id);
    EXPECT_THROW(rows.Update(1), CTLMSSQLException);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1],
              CString(u"SET IDENTITY_INSERT [dbo].[Orders] OFF; ") + mssql::kClearHistoryMarkerSql + u"; ");
    Script.FailOn = CString();

    // Without the flag, no mark.
    rows.ApplyFlag = 0;
    Answer(u"INSERT INTO", Rows({{u"1"}}));
    Mark();
    rows.AddNew();
    rows.SetFieldValue(u"Id", &id);
    rows.Update(1);
    EXPECT_LT(Sent().back().Find(u"CONTEXT_INFO"), 0);
}

TEST_F(RowsTest, BulkRowsAreWrittenAllOrNone) {
    Connection.SetBulkLiterals(false); // the parameter forms
    EXPECT_EQ(CTLMSSQLRecordset::RowsPerStatement(1), 1000);
    EXPECT_EQ(CTLMSSQLRecordset::RowsPerStatement(3), 699);
    EXPECT_EQ(CTLMSSQLRecordset::RowsPerStatement(60), 34);
    EXPECT_EQ(CTLMSSQLRecordset::RowsPerStatement(2098), 1);
    EXPECT_EQ(CTLMSSQLRecordset::RowsPerStatement(3000), 1);

    auto lines = Open(u"Lines");
    CTLMSSQLRecordset rows;
    rows.Create(lines.get(), nullptr, 0, 0, CString());
    const int count = 1500; // 699 + 699 + 102
    std::vector<std::vector<CTLVariant>> buffers(count, std::vector<CTLVariant>(3));
    RowList list;
    for (int r = 0; r < count; ++r) {
        CString number;
        number.Format(u"%d", r);
        buffers[r][0].SetText(u"1", DATATYPE_NUMERIC);
        buffers[r][1].SetText(number.GetString(), DATATYPE_NUMERIC);
        list.push_back(buffers[r].data());
        rows.AddBulk(buffers[r].data());
        for (int f = 0; f < 3; ++f)
            rows.SetFieldValue(f, &buffers[r][f]);
    }
    EXPECT_EQ(rows.getDiffQuery(QUERY_INSERT),
              CString(u"INSERT INTO [dbo].[Lines] ([OrderId], [Line], [Qty]) VALUES (1, 1499, NULL);"))
        << "a buffered row has its change text before it is written";
    EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE),
              CString(u"DELETE FROM [dbo].[Lines] WHERE [OrderId] = 1 AND [Line] = 1499;"));
    Answer(u"INSERT INTO", Counted(699));
    Answer(u"INSERT INTO", Counted(699));
    Answer(u"INSERT INTO", Counted(102));
    rows.SetRowStrings(list);
    Mark();
    rows.Update(1);
    std::vector<CString> sent = Sent();
    // The first bulk write asks whether the database reads JSON rows; the
    // scripted server does not, so the rows go as VALUES lists.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_GE(sent.front().Find(u"OPENJSON"), 0);
    sent.erase(sent.begin());
    EXPECT_EQ(sent.front(), CString(u"BEGIN TRANSACTION"));
    EXPECT_EQ(
        sent[1].Find(u"INSERT INTO [dbo].[Lines] ([OrderId], [Line], [Qty]) VALUES (?, ?, ?), (?, ?, ?), "),
        0)
        << "values are converted on assignment, not by a CONVERT each";
    EXPECT_EQ(sent.back(), CString(u"COMMIT TRANSACTION"));
    EXPECT_EQ(Script.Parameters[Script.Parameters.size() - 4].size(), 699u * 3);
    EXPECT_EQ(Script.Parameters[Script.Parameters.size() - 2].size(), 102u * 3);

    // The second statement loses a row on the way: all rolled back.
    for (int r = 0; r < count; ++r) {
        rows.AddBulk(buffers[r].data());
        for (int f = 0; f < 3; ++f)
            rows.SetFieldValue(f, &buffers[r][f]);
    }
    Answer(u"INSERT INTO", Counted(699));
    Answer(u"INSERT INTO", Counted(698));
    rows.SetRowStrings(list);
    Mark();
    try {
        Flush(rows);
        ADD_FAILURE() << "a short batch was taken as written";
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_ROW_MISSING);
    }
    sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back(), CString(u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    // The rows were handed back to the caller: a further Update writes nothing.
    Mark();
    rows.Update(1);
    EXPECT_TRUE(Sent().empty());
}

// A value its column cannot take is refused when it is given, so that the
// caller still stands at its row; the row's other values and the rows
// before it stay as they were.
TEST_F(RowsTest, BulkValuesAreRefusedWhenTheyAreGiven) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    const std::u16string fits(40, u'x'), tooLong(41, u'x'), blank = fits + u" ";
    struct Case {
        const char* why;
        int field;
        const char16_t* value;
        DataTypes tag;
        bool refused;
    } cases[] = {
        {"a number", 0, u"12", DATATYPE_NUMERIC, false},
        {"no number", 0, u"12; DROP TABLE x", DATATYPE_NUMERIC, true},
        {"a decimal comma", 2, u"1,5", DATATYPE_NUMERIC, false},
        {"no number in a decimal", 2, u"1.5.5", DATATYPE_NUMERIC, true},
        {"a date", 3, u"2024-03-01 14:05:09", DATATYPE_DATETIME, false},
        {"no date", 3, u"yesterday", DATATYPE_DATETIME, true},
        {"a text as long as its column", 1, fits.c_str(), DATATYPE_STRING, false},
        {"a text one longer", 1, tooLong.c_str(), DATATYPE_STRING, true},
        {"longer by a blank, which the server would cut silently", 1, blank.c_str(), DATATYPE_STRING, true},
        {"NULL", 3, nullptr, DATATYPE_DATETIME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rows.AddBulk(nullptr);
        CTLVariant value;
        if (c.value) value.SetText(c.value, c.tag);
        if (c.refused) {
            try {
                rows.SetFieldValue(c.field, &value);
                ADD_FAILURE() << "taken";
            } catch (CTLMSSQLException& error) {
                EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_VALUE);
                EXPECT_GE(error.GetErrMessage().Find(u"table \"Orders\""), 0)
                    << error.GetErrMessage().ToUtf8();
            }
        } else {
            EXPECT_EQ(rows.SetFieldValue(c.field, &value), 1);
        }
        rows.Update(0);
    }
}

// A batch the server refuses is sent again one row at a time in one
// transaction, which commits the rows taken; each row refused alone is left
// out and named with its place and key in the batch's result. Where the
// refusal ended the transaction, the rows are sent again in a new one,
// without the refused. A batch that fails without any row refused alone is
// written whole that way; a lost connection sends nothing more and fails
// the batch. In each bulk form alike.
TEST_F(RowsTest, ARefusedBatchLeavesOutTheRowsRefusedAloneAndWritesTheOthers) {
    auto lines = Open(u"Lines");
    const CString refusedRow = u"(table \"Lines\", row 3 of 5 in the batch, key [OrderId = 1], [Line = 3])";
    struct Case {
        const char* why;
        int form; // 2 literals, 1 JSON text, 0 parameters
        const char16_t* failOn;
        const char16_t* failOnParameter;
        const char* sqlState;
        const char16_t* inTransaction; // the answer to @@TRANCOUNT after the refusal
        std::vector<CString> sent;     // after the batch's statement, "ROW n" for row n alone
        bool refused;                  // row 3 is named
        bool thrown;
    } cases[] = {
        {"literals",
         2,
         u"(1, 3)",
         nullptr,
         "22001",
         u"1",
         {u"BEGIN TRANSACTION", u"ROW 1", u"ROW 2", u"ROW 3", u"SELECT @@TRANCOUNT", u"ROW 4", u"ROW 5",
          u"COMMIT TRANSACTION"},
         true,
         false},
        {"a JSON text",
         1,
         nullptr,
         u"\"3\"",
         "22001",
         u"1",
         {u"BEGIN TRANSACTION", u"ROW 1", u"ROW 2", u"ROW 3", u"SELECT @@TRANCOUNT", u"ROW 4", u"ROW 5",
          u"COMMIT TRANSACTION"},
         true,
         false},
        {"parameters",
         0,
         nullptr,
         u"3",
         "22001",
         u"1",
         {u"BEGIN TRANSACTION", u"ROW 1", u"ROW 2", u"ROW 3", u"SELECT @@TRANCOUNT", u"ROW 4", u"ROW 5",
          u"COMMIT TRANSACTION"},
         true,
         false},
        {"the refusal ended the transaction",
         2,
         u"(1, 3)",
         nullptr,
         "22001",
         u"0",
         {u"BEGIN TRANSACTION", u"ROW 1", u"ROW 2", u"ROW 3", u"SELECT @@TRANCOUNT", u"BEGIN TRANSACTION",
          u"ROW 1", u"ROW 2", u"ROW 4", u"ROW 5", u"COMMIT TRANSACTION"},
         true,
         false},
        {"no row refused alone",
         2,
         u"(1, 1), (1, 2)",
         nullptr,
         "22001",
         u"1",
         {u"BEGIN TRANSACTION", u"ROW 1", u"ROW 2", u"ROW 3", u"ROW 4", u"ROW 5", u"COMMIT TRANSACTION"},
         false,
         false},
        {"a lost connection", 2, u"(1, 1), (1, 2)", nullptr, "08S01", u"1", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Connection.SetBulkLiterals(c.form == 2);
        Connection.SetJsonRows(c.form == 1 ? 1 : 0);
        CTLMSSQLRecordset rows;
        rows.Create(lines.get(), nullptr, 0, 0, CString());
        std::vector<std::vector<CTLVariant>> buffers(5, std::vector<CTLVariant>(3));
        for (int r = 0; r < 5; ++r) {
            CString number;
            number.Format(u"%d", r + 1);
            buffers[r][0].SetText(u"1", DATATYPE_NUMERIC);
            buffers[r][1].SetText(number.GetString(), DATATYPE_NUMERIC);
        }
        Hand(rows, buffers, {0, 1});
        for (const CString& step : c.sent) {
            if (step.Find(u"ROW") == 0 && !(c.refused && step == u"ROW 3"))
                Answer(u"INSERT INTO", Counted(1));
            else if (step == u"SELECT @@TRANCOUNT")
                Answer(u"@@TRANCOUNT", mssqltest::Rows({{c.inTransaction}}));
        }
        Script.FailOn = c.failOn ? CString(c.failOn) : CString();
        Script.FailOnParameter = c.failOnParameter ? CString(c.failOnParameter) : CString();
        Script.Failure = {c.sqlState, 8152, u"String or binary data would be truncated."};
        Mark();
        std::vector<BatchResult> results;
        try {
            Flush(rows);
            EXPECT_FALSE(c.thrown);
            EXPECT_EQ(rows.TakeBatchResults(results), 1);
        } catch (CTLMSSQLException& error) {
            EXPECT_TRUE(c.thrown) << error.GetErrMessage().ToUtf8();
            EXPECT_TRUE(error.IsConnectionLost());
        }
        Script.FailOn = CString();
        Script.FailOnParameter = CString();
        Pending.Results.clear();
        // The batch and its transaction run on one session, which has run
        // nothing but its options and the batches: not the connection's own.
        const std::vector<int> sessions = SentOn();
        ASSERT_FALSE(sessions.empty());
        EXPECT_NE(sessions.front(), 0);
        EXPECT_EQ(std::count(sessions.begin(), sessions.end(), sessions.front()),
                  static_cast<long>(sessions.size()));
        for (size_t i = 0; i < Script.Sql.size(); ++i) {
            if (Script.Sessions[i] != sessions.front() || mssqltest::IsSessionSetup(Script.Sql[i])) continue;
            EXPECT_TRUE(Script.Sql[i].Find(u"INSERT INTO") >= 0 || Script.Sql[i].Find(u"TRANCOUNT") >= 0 ||
                        Script.Sql[i].Find(u" TRANSACTION") >= 0)
                << Script.Sql[i].ToUtf8();
        }
        if (!c.thrown) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].rows, 5);
            ASSERT_EQ(results[0].refused.size(), c.refused ? 1u : 0u);
            if (c.refused) {
                EXPECT_EQ(results[0].refused[0].row, 2);
                const CString& message = results[0].refused[0].message;
                EXPECT_GE(message.Find(u"String or binary data would be truncated."), 0) << message.ToUtf8();
                EXPECT_GE(message.Find(refusedRow), 0) << message.ToUtf8();
            }
        }
        std::vector<CString> sent = Sent();
        ASSERT_EQ(sent.size(), c.sent.size() + 1);
        EXPECT_EQ(sent[0].Find(u"INSERT INTO [dbo].[Lines] ([OrderId], [Line]) "), 0) << sent[0].ToUtf8();
        for (size_t i = 0; i < c.sent.size(); ++i) {
            if (c.sent[i].Find(u"ROW") == 0) {
                EXPECT_EQ(sent[i + 1].Find(u"INSERT INTO [dbo].[Lines] ([OrderId], [Line]) "), 0);
                const int row = c.sent[i][4] - u'0';
                CString alone;
                alone.Format(c.form == 2   ? u"VALUES (1, %d);"
                             : c.form == 1 ? u"OPENJSON"
                                           : u"VALUES (?, ?);",
                             row);
                EXPECT_GE(sent[i + 1].Find(alone), 0) << sent[i + 1].ToUtf8();
            } else {
                EXPECT_EQ(sent[i + 1], c.sent[i]);
            }
        }
    }

    // A short count is no refusal.
    CTLMSSQLRecordset rows;
    rows.Create(lines.get(), nullptr, 0, 0, CString());
    std::vector<std::vector<CTLVariant>> row(1, std::vector<CTLVariant>(3));
    row[0][0].SetText(u"1", DATATYPE_NUMERIC);
    row[0][1].SetText(u"1", DATATYPE_NUMERIC);
    Hand(rows, row, {0, 1});
    Answer(u"INSERT INTO", Counted(0));
    Mark();
    EXPECT_THROW(Flush(rows), CTLMSSQLException);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST(ValuesTest, WrittenValuesAreConvertedOnAssignmentAndTravelTypedInJson) {
    // Per column type: the marker of an inserted value, and the type a JSON
    // row's value is read as (empty: the rows go as VALUES lists).
    struct Case {
        const char16_t* Type;
        const char16_t* Marker;
        const char16_t* Json;
    };
    const Case cases[] = {
        {u"INT", u"?", u"INT"},
        {u"BIGINT", u"?", u"BIGINT"},
        {u"BIT", u"?", u"BIT"},
        {u"DECIMAL(12,3)", u"?", u"DECIMAL(12,3)"},
        {u"MONEY", u"?", u"MONEY"},
        {u"FLOAT", u"?", u"FLOAT"},
        {u"NVARCHAR(40)", u"?", u"NVARCHAR(MAX)"}, // the insert refuses a longer text
        {u"NCHAR(2)", u"?", u"NVARCHAR(MAX)"},
        {u"VARCHAR(10)", u"?", u"VARCHAR(MAX)"},
        {u"UNIQUEIDENTIFIER", u"?", u"UNIQUEIDENTIFIER"},
        {u"VARBINARY(16)", u"?", u""},
        {u"DATETIME", u"CONVERT(DATETIME, ?, 121)", u"DATETIME2(7)"},
        {u"SMALLDATETIME", u"CONVERT(SMALLDATETIME, ?, 121)", u"DATETIME2(7)"},
        {u"DATE", u"CONVERT(DATE, ?, 121)", u"DATETIME2(7)"},
        {u"TIME(3)", u"CONVERT(TIME(3), ?, 121)", u"DATETIME2(7)"},
        {u"DATETIMEOFFSET(0)", u"CONVERT(DATETIMEOFFSET(0), ?, 121)", u"DATETIMEOFFSET(7)"},
        {u"NTEXT", u"?", u""},
        {u"XML", u"?", u""},
        {u"SQL_VARIANT", u"?", u""},
        {u"IMAGE", u"?", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.Type).ToUtf8());
        const mssql::ColumnFacts column = Column(u"c", c.Type);
        EXPECT_EQ(mssql::ValueParameterSql(column), CString(c.Marker));
        EXPECT_EQ(mssql::JsonColumnType(column), CString(c.Json));
    }
    // A column of another engine's description: the server converts it.
    mssql::ColumnFacts foreign;
    foreign.Name = u"f";
    EXPECT_EQ(mssql::ValueParameterSql(foreign), CString(u"?"));
    EXPECT_EQ(mssql::JsonColumnType(foreign), CString());

    // JSON strings: quotes, backslashes and control characters escaped,
    // everything else as it is; NULL as null. Half of a surrogate pair
    // without its other half is told (a whole pair is not).
    std::u16string json;
    EXPECT_TRUE(mssql::AppendJson(json, CString(u"say \"a\\b\"\n\t\x01 \u00e4\u20ac \U0001F600")));
    EXPECT_TRUE(mssql::AppendJson(json, mssql::OdbcValue()));
    EXPECT_TRUE(mssql::AppendJson(json, CString()));
    EXPECT_EQ(CString(json),
              CString(u"\"say \\\"a\\\\b\\\"\\u000a\\u0009\\u0001 \u00e4\u20ac \U0001F600\"null\"\""));
    for (const std::u16string& half :
         {std::u16string(1, 0xD83D), std::u16string(1, 0xDE00), std::u16string{u'a', 0xDE00, 0xD83D}}) {
        std::u16string out;
        EXPECT_FALSE(mssql::AppendJson(out, CString(half)));
    }
}

// Bulk rows go as a JSON text only where the database gives a value back
// exactly as sent: a reader that keeps escapes (as the local test server's
// does), or loses a character, would store other texts than the rows held,
// so the rows go as literal VALUES lists there.
TEST_F(RowsTest, JsonRowsOnlyWhereTheProbeComesBackExactly) {
    const CString probe = mssql::JsonProbeText();
    for (const char16_t* ch :
         {u"\"", u"\\", u"/", u"\r", u"\n", u"\t", u"\b", u"\f", u"\x01", u"\x1f", u"\u00e4", u"\U0001F600"})
        EXPECT_GE(probe.Find(ch), 0) << CString(ch).ToUtf8();
    EXPECT_GE(probe.Find(u'\0'), 0);
    // What a reader answers that keeps the escapes of the JSON text.
    CString escaped = mssql::JsonProbeParameter();
    escaped = escaped.Mid(3, escaped.GetLength() - 6);
    CString lost = probe;
    lost.Replace(u"\U0001F600", u"?");

    struct Case {
        const char* why;
        std::optional<mssql::OdbcResult> answer; // nullopt: the statement fails
        bool json;
    } cases[] = {
        {"the probe exactly", ProbeAnswer(probe), true},
        {"escapes kept", ProbeAnswer(escaped), false},
        {"a character outside the BMP lost", ProbeAnswer(lost), false},
        {"cut at the NUL", ProbeAnswer(probe.Left(probe.Find(u'\0'))), false},
        {"NULL", Rows({{N}}), false},
        {"no row", mssql::OdbcResult(), false},
        {"two rows",
         [&] {
             mssql::OdbcResult two = ProbeAnswer(probe);
             two.Rows.push_back(two.Rows[0]);
             return two;
         }(),
         false},
        {"no OPENJSON", std::nullopt, false},
    };
    auto lines = Open(u"Lines");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Connection.SetJsonRows(-1);
        if (c.answer)
            Answer(u"[probe]", *c.answer);
        else
            Script.FailOn = u"[probe]";
        CTLMSSQLRecordset rows;
        rows.Create(lines.get(), nullptr, 0, 0, CString());
        std::vector<std::vector<CTLVariant>> row(1, std::vector<CTLVariant>(3));
        row[0][0].SetText(u"1", DATATYPE_NUMERIC);
        row[0][1].SetText(u"2", DATATYPE_NUMERIC);
        Hand(rows, row, {0, 1});
        Answer(u"INSERT INTO", Counted(1));
        Mark();
        rows.Update(1);
        Script.FailOn = CString();
        const std::vector<CString> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], CString(mssql::kJsonProbeSql));
        EXPECT_EQ(Texts(ParametersOf(u"[probe]")), std::vector<CString>{mssql::JsonProbeParameter()});
        EXPECT_EQ(sent[1].Find(u"OPENJSON") >= 0, c.json) << sent[1].ToUtf8();
        EXPECT_EQ(sent[1].Find(u"VALUES (1, 2)") >= 0, !c.json) << sent[1].ToUtf8();
    }
}

// Whether JSON rows can be trusted belongs to the database (its
// compatibility level), not to the connection: after USE the probe is sent
// again, and its new answer holds.
TEST_F(RowsTest, TheJsonProbeIsAskedAgainInAnotherDatabase) {
    Connection.SetJsonRows(-1);
    const auto probes = [this] {
        int sent = 0;
        for (const CString& statement : Sent())
            sent += statement == CString(mssql::kJsonProbeSql);
        return sent;
    };
    Mark();
    Answer(u"[probe]", ProbeAnswer(mssql::JsonProbeText()));
    EXPECT_TRUE(Connection.ReadsJsonRows());
    EXPECT_TRUE(Connection.ReadsJsonRows());
    EXPECT_EQ(probes(), 1) << "asked once per database";

    Connection.SelectDB(u"Archive");
    Mark();
    Answer(u"[probe]", mssql::OdbcResult()); // no OPENJSON rows here
    EXPECT_FALSE(Connection.ReadsJsonRows());
    EXPECT_EQ(probes(), 1);

    Connection.SelectDB(u"Shop");
    Mark();
    Answer(u"[probe]", ProbeAnswer(mssql::JsonProbeText()));
    EXPECT_TRUE(Connection.ReadsJsonRows());
    EXPECT_EQ(probes(), 1);
}

TEST_F(RowsTest, BulkRowsTravelAsOneJsonTextWhereTheDatabaseReadsJson) {
    Connection.SetBulkLiterals(false); // the parameter forms
    Script.Answers.insert(Script.Answers.begin(), {u"[probe]", ProbeAnswer(mssql::JsonProbeText())});
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    std::vector<std::vector<CTLVariant>> buffers(2, std::vector<CTLVariant>(7));
    buffers[0][0].SetText(u"7", DATATYPE_NUMERIC);
    buffers[0][1].SetText(u"say \"hi\"\\", DATATYPE_STRING);
    buffers[0][3].SetText(u"2024-03-01 14:05:09.5", DATATYPE_DATETIME);
    buffers[1][0].SetText(u"8", DATATYPE_NUMERIC);
    RowList list;
    for (auto& buffer : buffers) {
        rows.AddBulk(buffer.data());
        for (int f : {0, 1, 3})
            rows.SetFieldValue(f, &buffer[f]);
        list.push_back(buffer.data());
    }
    Answer(u"INSERT INTO", Counted(2));
    rows.SetRowStrings(list);
    Mark();
    rows.Update(1);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0], CString(mssql::kJsonProbeSql)) << "asked once per database";
    EXPECT_EQ(
        Sent()[1],
        CString(u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], [Name], [At]) "
                u"SELECT [c0], [c1], [c2] FROM OPENJSON(CONVERT(NVARCHAR(MAX), ?)) WITH ([c0] INT '$[0]', "
                u"[c1] NVARCHAR(MAX) '$[1]', [c2] DATETIME2(7) '$[2]'); SET IDENTITY_INSERT "
                u"[dbo].[Orders] OFF; "));
    EXPECT_EQ(Texts(Script.Parameters.back()),
              std::vector<CString>(
                  {u"[[\"7\",\"say \\\"hi\\\"\\\\\",\"2024-03-01 14:05:09.5\"],[\"8\",null,null]]"}));

    // A row that is not a number is refused as it is given, and, handed
    // over in a batch all the same, before anything is sent.
    buffers[1][0].SetText(u"8; DROP TABLE x", DATATYPE_NUMERIC);
    Mark();
    for (auto& buffer : buffers) {
        rows.AddBulk(buffer.data());
        for (int f : {1, 3, 0})
            if (&buffer[f] == &buffers[1][0])
                EXPECT_THROW(rows.SetFieldValue(f, &buffer[f]), CTLMSSQLException);
            else
                rows.SetFieldValue(f, &buffer[f]);
    }
    rows.SetRowStrings(list);
    EXPECT_THROW(Flush(rows), CTLMSSQLException);
    EXPECT_TRUE(Sent().empty());

    // Bytes do not travel as JSON text: a batch with a binary column goes as
    // VALUES lists, on the same connection.
    buffers[1][0].SetText(u"8", DATATYPE_NUMERIC);
    for (auto& buffer : buffers) {
        rows.AddBulk(buffer.data());
        for (int f : {0, 4})
            rows.SetFieldValue(f, &buffer[f]);
    }
    Answer(u"INSERT INTO", Counted(2));
    rows.SetRowStrings(list);
    Mark();
    rows.Update(1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], CString(u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], "
                                 u"[Data]) VALUES (?, ?), (?, ?); SET IDENTITY_INSERT [dbo].[Orders] OFF; "));
}

// Half of a surrogate pair without its other half cannot travel in a JSON
// text (nor in a statement as it is): its batch goes as literal VALUES,
// the half spelled NCHAR(n).
TEST_F(RowsTest, AHalfSurrogatePairSendsItsBatchAsLiterals) {
    Connection.SetJsonRows(1);
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    std::vector<std::vector<CTLVariant>> buffers(2, std::vector<CTLVariant>(7));
    const char16_t half[] = {u'a', 0xD83D, 0};
    buffers[0][0].SetText(u"7", DATATYPE_NUMERIC);
    buffers[0][1].SetText(u"\U0001F600", DATATYPE_STRING);
    buffers[1][0].SetText(u"8", DATATYPE_NUMERIC);
    buffers[1][1].SetText(half, DATATYPE_STRING);
    Hand(rows, buffers, {0, 1});
    Answer(u"INSERT INTO", Counted(2));
    Mark();
    rows.Update(1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0],
              CString(u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], "
                      u"[Name]) VALUES (7, N'\U0001F600'), (8, (CONVERT(NVARCHAR(MAX), N'') + N'a' + "
                      u"NCHAR(55357))); SET IDENTITY_INSERT [dbo].[Orders] OFF; "));
}

TEST_F(RowsTest, LargeJsonBatchesSplitInOneTransactionAndCountEachStatement) {
    Connection.SetBulkLiterals(false); // the parameter forms
    Script.Answers.insert(Script.Answers.begin(), {u"[probe]", ProbeAnswer(mssql::JsonProbeText())});
    auto lines = Open(u"Lines");
    CTLMSSQLRecordset rows;
    rows.Create(lines.get(), nullptr, 0, 0, CString());
    const int count = 10001;
    std::vector<std::vector<CTLVariant>> buffers(count, std::vector<CTLVariant>(3));
    RowList list;
    auto add = [&] {
        for (int r = 0; r < count; ++r) {
            CString number;
            number.Format(u"%d", r);
            buffers[r][0].SetText(u"1", DATATYPE_NUMERIC);
            buffers[r][1].SetText(number.GetString(), DATATYPE_NUMERIC);
            rows.AddBulk(buffers[r].data());
            for (int f = 0; f < 2; ++f)
                rows.SetFieldValue(f, &buffers[r][f]);
            if (list.size() < static_cast<size_t>(count)) list.push_back(buffers[r].data());
        }
        rows.SetRowStrings(list);
    };
    add();
    Answer(u"INSERT INTO", Counted(10000));
    Answer(u"INSERT INTO", Counted(1));
    Mark();
    rows.Update(1);
    std::vector<CString> sent = Sent();
    ASSERT_EQ(sent.size(), 5u); // the question, BEGIN, two statements, COMMIT
    EXPECT_EQ(sent[1], CString(u"BEGIN TRANSACTION"));
    EXPECT_EQ(sent.back(), CString(u"COMMIT TRANSACTION"));
    EXPECT_EQ(*Script.Parameters[Script.Parameters.size() - 2][0], CString(u"[[\"1\",\"10000\"]]"));
    EXPECT_EQ(Script.Parameters[Script.Parameters.size() - 3][0]->Right(13), CString(u"[\"1\",\"9999\"]]"));

    // A statement whose count the server reports short rolls all back, and
    // so does one that reports no count at all.
    for (std::int64_t reported : {std::int64_t{9999}, std::int64_t{-1}}) {
        add();
        Answer(u"INSERT INTO", Counted(reported));
        Mark();
        try {
            Flush(rows);
            ADD_FAILURE() << "a short batch was taken as written";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_ROW_MISSING);
        }
        sent = Sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent.back(), CString(u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    }
}

// A bulk value's literal is the checked parameter spelled out: a text can
// never end its quotes, a number is bare only where the server reads it as
// it reads the text, a date only in the ISO form.
TEST(ValuesTest, BulkLiteralsSpellTheCheckedParameter) {
    const char16_t nul[] = {u'a', u'\'', 0, u'b', 0};
    // Halves of surrogate pairs without their other half: a high one last,
    // a low one first, a pair the wrong way round; a whole pair stays.
    const char16_t halves[] = {0xDE00, u'a', 0xDE00, 0xD83D, 0xD83D, 0xDE00, u'b', 0xD83D};
    struct Case {
        const char16_t* Type;
        mssql::OdbcValue Text;
        const char16_t* Expected;
    };
    const Case cases[] = {
        {u"INT", CString(u"-12"), u"-12"},
        {u"INT", CString(u"+7"), u"+7"},
        {u"INT", CString(u"12.5"), u"N'12.5'"}, // refused by the server, not cut to 12
        {u"BIGINT", CString(u"9223372036854775807"), u"9223372036854775807"},
        {u"BIT", CString(u"1"), u"1"},
        {u"DECIMAL(12,3)", CString(u"-12.345"), u"-12.345"},
        {u"DECIMAL(12,3)", CString(u"1.5e3"), u"N'1.5e3'"}, // an exponent would make FLOAT
        {u"DECIMAL(38,0)", CString(u"123456789012345678901234567890123456789"),
         u"N'123456789012345678901234567890123456789'"}, // 39 digits would make FLOAT
        {u"MONEY", CString(u".5"), u".5"},
        {u"FLOAT", CString(u"0.1"), u"0.1"},
        {u"FLOAT", CString(u"1e+20"), u"N'1e+20'"},
        {u"NVARCHAR(40)", CString(u"it's"), u"N'it''s'"},
        {u"NVARCHAR(40)", CString(u"x'); DROP TABLE t; --"), u"N'x''); DROP TABLE t; --'"},
        {u"NVARCHAR(40)", CString(u"N'"), u"N'N'''"},
        {u"NVARCHAR(40)", CString(u"\u2019\u02bc\uff07 \U0001F600"), u"N'\u2019\u02bc\uff07 \U0001F600'"},
        {u"NVARCHAR(40)", CString(u""), u"N''"},
        {u"NVARCHAR(MAX)", CString(std::u16string(nul, 5)),
         u"(CONVERT(NVARCHAR(MAX), N'') + N'a''' + NCHAR(0) + N'b' + NCHAR(0))"},
        {u"NVARCHAR(MAX)", CString(std::u16string(halves, 8)),
         u"(CONVERT(NVARCHAR(MAX), N'') + NCHAR(56832) + N'a' + NCHAR(56832) + NCHAR(55357) + "
         u"N'\U0001F600b' + NCHAR(55357))"},
        {u"VARCHAR(10)", CString(u"12"), u"N'12'"},
        {u"UNIQUEIDENTIFIER", CString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"),
         u"N'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
        {u"DATETIME", CString(u"2024-03-01 14:05:09.5"), u"'20240301 14:05:09.5'"},
        {u"DATE", CString(u"2024-03-01 00:00:00"), u"'20240301 00:00:00'"},
        {u"DATE", CString(u"2024-03-01"), u"'20240301 00:00:00'"},
        {u"DATETIME2(7)", CString(u"0001-01-01T00:00:00.1234567"), u"'00010101 00:00:00.1234567'"},
        {u"DATETIME", CString(u"2024-13-01 00:00:00"), u"N'2024-13-01 00:00:00'"}, // the server refuses it
        {u"TIME(3)", CString(u"14:05:09.5"), u"'14:05:09.5'"},
        {u"DATETIMEOFFSET(0)", CString(u"2024-03-01 14:05:09 +01:00"), u"'2024-03-01T14:05:09+01:00'"},
        {u"SQL_VARIANT", CString(u"it's"), u"N'it''s'"},
        {u"INT", std::nullopt, u"NULL"},
        {u"NVARCHAR(40)", std::nullopt, u"NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.Type).ToUtf8() + " " + (c.Text ? c.Text->ToUtf8() : std::string("NULL")));
        mssql::OdbcParameter parameter;
        parameter.Text = c.Text;
        EXPECT_EQ(mssql::ValueLiteralSql(Column(u"c", c.Type), parameter), CString(c.Expected));
    }
    // Bytes as 0x (none as the empty binary), a binary NULL as NULL.
    mssql::OdbcParameter bytes;
    bytes.Binary = true;
    bytes.Bytes = std::vector<unsigned char>{0x00, 0x27, 0xff};
    EXPECT_EQ(mssql::ValueLiteralSql(Column(u"c", u"VARBINARY(16)"), bytes), CString(u"0x0027FF"));
    bytes.Bytes = std::vector<unsigned char>{};
    EXPECT_EQ(mssql::ValueLiteralSql(Column(u"c", u"VARBINARY(16)"), bytes), CString(u"0x"));
    bytes.Bytes.reset();
    EXPECT_EQ(mssql::ValueLiteralSql(Column(u"c", u"VARBINARY(16)"), bytes), CString(u"NULL"));
    // A column of another engine's description: no type to read a point
    // into, so a number with one stays text.
    mssql::ColumnFacts foreign;
    foreign.Name = u"f";
    foreign.Group = DATATYPE_NUMERIC;
    mssql::OdbcParameter number;
    number.Text = CString(u"12.5");
    EXPECT_EQ(mssql::ValueLiteralSql(foreign, number), CString(u"N'12.5'"));
    number.Text = CString(u"12");
    EXPECT_EQ(mssql::ValueLiteralSql(foreign, number), CString(u"12"));
}

// The bulk form where the database reads no JSON: literal VALUES lists, one
// statement for the engine's batch, every value checked before anything is sent; more than
// 1000 rows split in one transaction, each statement's count checked.
TEST_F(RowsTest, BulkRowsTravelAsLiteralValuesLists) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    std::vector<std::vector<CTLVariant>> buffers(2, std::vector<CTLVariant>(7));
    const unsigned char bytes[] = {0x01, 0x27};
    buffers[0][0].SetText(u"7", DATATYPE_NUMERIC);
    buffers[0][1].SetText(u"it's'); DROP TABLE x; --", DATATYPE_STRING);
    buffers[0][2].SetText(u"12.5", DATATYPE_NUMERIC);
    buffers[0][3].SetText(u"2024-03-01 14:05:09.5", DATATYPE_DATETIME);
    buffers[0][4].SetData(bytes, 2, DATATYPE_BINARY);
    buffers[1][0].SetText(u"8", DATATYPE_NUMERIC);
    RowList list;
    auto hand = [&] {
        for (auto& buffer : buffers) {
            rows.AddBulk(buffer.data());
            for (int f : {0, 1, 2, 3, 4})
                rows.SetFieldValue(f, &buffer[f]);
        }
        rows.SetRowStrings(list);
    };
    for (auto& buffer : buffers)
        list.push_back(buffer.data());
    hand();
    Answer(u"INSERT INTO", Counted(2));
    Mark();
    rows.Update(1);
    // Bytes do not travel as JSON text, so no question is asked: the rows go
    // as literal VALUES lists, one statement without a transaction.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], CString(u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], "
                                 u"[Name], [Price], [At], [Data]) VALUES (7, N'it''s''); DROP TABLE x; --', "
                                 u"12.5, '20240301 14:05:09.5', 0x0127), (8, NULL, NULL, NULL, NULL); "
                                 u"SET IDENTITY_INSERT [dbo].[Orders] OFF; "));
    EXPECT_TRUE(Script.Parameters.back().empty());

    // A value that is not a number, handed over in a batch without being
    // given, is refused before anything is sent, and the rows are handed
    // back.
    buffers[1][0].SetText(u"8; DROP TABLE x", DATATYPE_NUMERIC);
    for (auto& buffer : buffers) {
        rows.AddBulk(buffer.data());
        for (int f : {1, 2, 3, 4, 0})
            if (&buffer[f] == &buffers[1][0])
                EXPECT_THROW(rows.SetFieldValue(f, &buffer[f]), CTLMSSQLException);
            else
                rows.SetFieldValue(f, &buffer[f]);
    }
    rows.SetRowStrings(list);
    Mark();
    EXPECT_THROW(Flush(rows), CTLMSSQLException);
    EXPECT_TRUE(Sent().empty());
    Mark();
    rows.Update(1);
    EXPECT_TRUE(Sent().empty());

    // 1500 rows: 1000 and 500 in one transaction; a short count rolls back.
    auto lines = Open(u"Lines");
    CTLMSSQLRecordset many;
    many.Create(lines.get(), nullptr, 0, 0, CString());
    const int count = 1500;
    std::vector<std::vector<CTLVariant>> more(count, std::vector<CTLVariant>(3));
    RowList manyList;
    for (int r = 0; r < count; ++r) {
        CString number;
        number.Format(u"%d", r);
        more[r][0].SetText(u"1", DATATYPE_NUMERIC);
        more[r][1].SetText(number.GetString(), DATATYPE_NUMERIC);
        manyList.push_back(more[r].data());
    }
    for (std::int64_t second : {std::int64_t{500}, std::int64_t{499}}) {
        for (auto& row : more) {
            many.AddBulk(row.data());
            for (int f = 0; f < 3; ++f)
                many.SetFieldValue(f, &row[f]);
        }
        many.SetRowStrings(manyList);
        Answer(u"INSERT INTO", Counted(1000));
        Answer(u"INSERT INTO", Counted(second));
        Mark();
        if (second == 500) {
            many.Update(1);
        } else {
            EXPECT_THROW(Flush(many), CTLMSSQLException);
        }
        std::vector<CString> sent = Sent();
        // The first write of numbers asks whether the database reads JSON
        // rows; the scripted server does not.
        if (second == 500) {
            ASSERT_FALSE(sent.empty());
            EXPECT_GE(sent[0].Find(u"OPENJSON"), 0);
            sent.erase(sent.begin());
        }
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0], CString(u"BEGIN TRANSACTION"));
        EXPECT_GE(sent[1].Find(u"VALUES (1, 0, NULL), "), 0);
        EXPECT_GE(sent[1].Find(u"(1, 999, NULL); "), 0);
        EXPECT_GE(sent[2].Find(u"VALUES (1, 1000, NULL), "), 0);
        EXPECT_EQ(sent[3], CString(second == 500 ? u"COMMIT TRANSACTION"
                                                 : u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    }
}

TEST_F(RowsTest, ChangeTextsMatchOnTheKeyWithLiterals) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    Answer(u"SELECT TOP", Rows({{u"5", u"it's", N, u"2024-03-01 14:05:09.000", u"01AB", u"3.000", u"FF"}}));
    rows.GetNextRecordset(orders.get(), nullptr, 0);
    Answer(u"UPDATE", Rows({{u"1"}}));
    rows.Edit();
    CTLVariant price(u"12.5", DATATYPE_NUMERIC), name(u"o'k", DATATYPE_STRING);
    rows.SetFieldValue(u"Price", &price);
    rows.SetFieldValue(u"Name", &name);
    rows.Update(1);
    EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE),
              CString(u"UPDATE [dbo].[Orders] SET [Name] = N'o''k', [Price] = 12.5 WHERE [Id] = 5;"));
    EXPECT_EQ(rows.getDiffQuery(QUERY_REVERSE_UPDATE),
              CString(u"UPDATE [dbo].[Orders] SET [Name] = N'it''s', [Price] = NULL WHERE [Id] = 5;"));

    Answer(u"DELETE", Rows({{u"1"}}));
    rows.DeleteRecord();
    EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE), CString(u"DELETE FROM [dbo].[Orders] WHERE [Id] = 5;"));
    EXPECT_EQ(
        rows.getDiffQuery(QUERY_INSERT),
        CString(
            u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], [Name], [Price], "
            u"[At], [Data]) VALUES (5, N'o''k', 12.5, '2024-03-01T14:05:09', 0x01AB); SET IDENTITY_INSERT "
            u"[dbo].[Orders] OFF;"))
        << "the deleted row as it was last written, computed and ROWVERSION left to the server";
    EXPECT_EQ(rows.getDiffQuery(static_cast<QUERY_TYPE>(4)), CString());

    // A unique index over a column that takes NULL is no key (it lets many
    // rows be NULL): the change text matches every value written, NULL with
    // IS NULL, never LIKE.
    auto tags = Open(u"Tags");
    CTLMSSQLRecordset tagRows;
    tagRows.Create(tags.get(), nullptr, 0, 0, CString());
    Answer(u"INSERT INTO", Rows({{u"1"}}));
    tagRows.AddNew();
    CTLVariant none, label(u"x%", DATATYPE_STRING);
    tagRows.SetFieldValue(u"Code", &none);
    tagRows.SetFieldValue(u"Label", &label);
    tagRows.Update(1);
    EXPECT_EQ(tagRows.getDiffQuery(QUERY_DELETE),
              CString(u"DELETE FROM [dbo].[Tags] WHERE [Code] IS NULL AND [Label] = N'x%';"));
    EXPECT_EQ(tagRows.getDiffQuery(QUERY_INSERT),
              CString(u"INSERT INTO [dbo].[Tags] ([Code], [Label]) VALUES (NULL, N'x%');"));
}

// The change texts after a delete describe the row just deleted, as it was
// read, whatever the recordset held before (an edited row's values) or
// stands at afterwards (the next row, the one before).
TEST_F(RowsTest, ChangeTextsOfADeleteDescribeTheDeletedRow) {
    auto orders = Open(u"Orders");
    CTLMSSQLRecordset rows;
    rows.Create(orders.get(), nullptr, 0, 0, CString());
    Answer(u"SELECT TOP", Rows({{u"5", u"e", u"1.5", N, N, u"3.000", u"FF"},
                                {u"6", u"f", N, u"2024-03-02 10:00:00.000", u"02", u"0.000", u"FE"},
                                {u"7", u"g", u"7.25", N, N, u"14.500", u"FD"}}));
    rows.GetNextRecordset(orders.get(), nullptr, 0);
    Answer(u"UPDATE", Rows({{u"1"}}));
    rows.Edit();
    CTLVariant name(u"edited", DATATYPE_STRING);
    rows.SetFieldValue(u"Name", &name);
    rows.Update(1);
    rows.MoveNext();
    Answer(u"DELETE", Rows({{u"1"}}));
    rows.DeleteRecord();

    const CString deleted = u"DELETE FROM [dbo].[Orders] WHERE [Id] = 6;";
    const CString restored =
        u"SET IDENTITY_INSERT [dbo].[Orders] ON; INSERT INTO [dbo].[Orders] ([Id], [Name], "
        u"[Price], [At], [Data]) VALUES (6, N'f', NULL, '2024-03-02T10:00:00', 0x02); SET "
        u"IDENTITY_INSERT [dbo].[Orders] OFF;";
    for (int move : {0, 1, -2}) {
        SCOPED_TRACE(move);
        rows.MoveOffset(move);
        EXPECT_EQ(rows.getDiffQuery(QUERY_DELETE), deleted);
        EXPECT_EQ(rows.getDiffQuery(QUERY_INSERT), restored);
        EXPECT_EQ(rows.getDiffQuery(QUERY_UPDATE), CString()) << "a delete has no update text";
        EXPECT_EQ(rows.getDiffQuery(QUERY_REVERSE_UPDATE), CString());
    }
}

TEST_F(RowsTest, CountsAreTakenUnderTheTypedFilter) {
    CTLMSSQLTableInfo info;
    info.SetName(u"Orders");
    info.SetSrcName(u"Orders");
    CTLMSSQLFilterInfo filter;
    CTLVariant at(u"2024-03-01", DATATYPE_DATETIME);
    filter.Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(u"At", 5, &at, 0));
    Answer(u"COUNT_BIG", Rows({{u"12345678901"}}));
    Mark();
    EXPECT_EQ(Connection.GetRecordsCountTable(&info, ROLE_SOURCE, &filter), 12345678901LL);
    EXPECT_EQ(SentWith(u"COUNT_BIG"),
              CString(u"SELECT COUNT_BIG(*) FROM [dbo].[Orders] WHERE [At] >= CONVERT(DATETIME, ?, 121)"));
    EXPECT_EQ(Texts(ParametersOf(u"COUNT_BIG")), std::vector<CString>({u"2024-03-01 00:00:00"}));

    // The user's own query is counted as a derived table.
    CTLMSSQLFilterInfo own;
    own.SetSQLQuery(u"SELECT * FROM Orders WHERE Id < 10");
    own.SetUseSQLQuery(1);
    Answer(u"COUNT_BIG", Rows({{u"9"}}));
    Mark();
    EXPECT_EQ(Connection.GetRecordsCountTable(&info, ROLE_DESTINATION, &own), 9);
    EXPECT_EQ(SentWith(u"COUNT_BIG"),
              CString(u"SELECT COUNT_BIG(*) FROM (SELECT * FROM Orders WHERE Id < 10) AS [tessel_rows]"));
}

} // namespace
