// The trigger mode against the test server (SQL Server to SQL Server, two
// databases of the test's own): a synchronisation with triggers makes the
// history table and the three triggers on both sides and records none of
// its own writes; then, for each key type, the fragment the engine writes
// for a row equals the one the source's trigger wrote for another
// session's change of it. Re-creating the triggers (ALTER TRIGGER) is
// skipped where the server refuses it. Skipped without a test server.
#include "CTLException.h"
#include "CTLMSSQLRecordset.h"
#include "CTLMSSQLTableSet.h"
#include "CTesselCopy.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace transfer;
using namespace transfertest;

namespace {

// Per key type: the column's type, and two values as literals.
struct KeyType {
    const char16_t* Type;
    const char16_t* First;
    const char16_t* Second;
};
const KeyType kKeyTypes[] = {
    {u"int", u"42", u"-7"},
    {u"bigint", u"-9000000000", u"9000000000"},
    {u"nvarchar(20)", u"N'a&b<c>'", u"N' two  spaces '"},
    {u"decimal(9,2)", u"12.50", u"-0.05"},
    {u"money", u"3.5", u"12"},
    {u"uniqueidentifier", u"'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
     u"'00000000-0000-0000-0000-00000000000A'"},
    {u"date", u"'2024-03-01'", u"'1999-12-31'"},
    {u"datetime", u"'2024-03-01 14:05:09.500'", u"'2024-03-01 14:05:09'"},
    {u"datetime2", u"'2024-03-01 14:05:09.1234500'", u"'2024-03-01 00:00:00'"},
    {u"time", u"'14:05:09'", u"'23:59:59.25'"},
    {u"bit", u"0", u"1"},
};

class TransferTriggersServer : public ServerTest<> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        try {
            MakeSource();
        } catch (CTLException& error) {
            FAIL() << "the test server refused the set-up: " << error.GetErrMessage().ToUtf8();
        }
    }
    void MakeSource() {
        const auto version = Server.Run(u"SELECT CAST(@@VERSION AS nvarchar(400))");
        StandIn = !version.Rows.empty() && version.Rows[0][0] && version.Rows[0][0]->Find(u"Babelfish") >= 0;
        SourceName = DatabaseName("tessel_trg_src");
        DestinationName = DatabaseName("tessel_trg_dst");
        Server.NewDB(CString(SourceName));
        Source = Open(SourceName, u"dbo");
        for (size_t i = 0; i < std::size(kKeyTypes); ++i) {
            const CString table = TableName(i);
            Source->RunSQL(u"CREATE TABLE dbo." + table + u" (k " + kKeyTypes[i].Type +
                           u" NOT NULL, n int NOT NULL, v int NULL, CONSTRAINT PK_" + table +
                           u" PRIMARY KEY (k, n))");
            Source->RunSQL(u"INSERT INTO dbo." + table + u" (k, n, v) VALUES (" + kKeyTypes[i].First +
                           u", 1, 1)");
        }
    }
    void TearDown() override {
        Source.reset();
        ServerTest::TearDown();
    }
    static CString TableName(size_t i) {
        CString name;
        name.Format(u"K%d", static_cast<int>(i));
        return name;
    }
    Options Transfer() const { return KeptHistorySync(*Settings, SourceName, DestinationName); }
    static std::vector<std::vector<CString>> Rows(CTLMSSQLDatabaseConnection& on, const CString& sql) {
        std::vector<std::vector<CString>> rows;
        for (const mssql::OdbcRow& row : on.Run(sql).Rows) {
            std::vector<CString> cells;
            for (const mssql::OdbcValue& cell : row)
                cells.push_back(cell ? *cell : CString(u"<NULL>"));
            rows.push_back(cells);
        }
        return rows;
    }

    bool StandIn = false;
    std::string SourceName, DestinationName;
    std::unique_ptr<CTLMSSQLDatabaseConnection> Source;
};

} // namespace

TEST_F(TransferTriggersServer, TheEnginesFragmentEqualsTheOneTheTriggerWroteForEachKeyType) {
    const RunReport first = RunTool(Transfer());
    ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
    auto destination = Open(DestinationName, u"dbo");
    for (auto* side : {Source.get(), destination.get()}) {
        EXPECT_EQ(Rows(*side, u"SELECT COUNT(*) FROM sys.triggers WHERE name LIKE 'a[_][iud][_]K%'")[0][0],
                  CString(std::to_string(3 * std::size(kKeyTypes)).c_str()));
        // The engine's own writes are not recorded as changes.
        EXPECT_EQ(Rows(*side, u"SELECT COUNT(*) FROM dbo.history_store")[0][0], CString(u"0"));
    }

    // Another session changes each table; the engine reads the row and
    // writes its fragment from the table's description and the values.
    auto other = Open(SourceName, u"dbo");
    CTLDatabaseInfo* structure = Source->GetDatabaseInfo(0, 0); // the connection's
    ASSERT_TRUE(structure);
    CTLMSSQLTableSet set;
    set.Create(Source.get());
    for (size_t i = 0; i < std::size(kKeyTypes); ++i) {
        const CString name = TableName(i);
        SCOPED_TRACE(CString(kKeyTypes[i].Type).ToUtf8());
        other->RunSQL(u"INSERT INTO dbo." + name + u" (k, n, v) VALUES (" + kKeyTypes[i].Second +
                      u", 2, NULL)");
        const auto recorded = Rows(
            *Source,
            u"SELECT pk_date_src, pk_date_dest, record_state FROM dbo.history_store WHERE table_name = N'" +
                name + u"'");
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0][2], CString(u"1"));

        CTLTableInfo* table = structure->GetTableByName(name);
        ASSERT_TRUE(table);
        CTLMSSQLTable open;
        open.Create(&set, name);
        CTLMSSQLRecordset reader;
        reader.Create(&open, nullptr, 0, 0, CString());
        ASSERT_EQ(reader.GetNextRecordset(&open, nullptr, 0), 1);
        CString written;
        for (; !reader.GetEOF(); reader.MoveNext()) {
            if (CString(reader.GetFieldValue(u"n")->GetWideText()) != u"2") continue;
            written = CTesselCopy::HistoryFragment(
                table, ROLE_SOURCE, {*reader.GetFieldValue(u"k"), *reader.GetFieldValue(u"n")});
        }
        EXPECT_EQ(written, recorded[0][0]);
        EXPECT_EQ(written, recorded[0][1]);
    }
}

TEST_F(TransferTriggersServer, TriggersAreMadeAgainWhenAsked) {
    if (StandIn) GTEST_SKIP() << "the test server refuses ALTER TRIGGER, which re-creating a trigger is";
    const RunReport first = RunTool(Transfer());
    ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
    Options again = Transfer();
    again.recreateTriggers = true;
    const RunReport second = RunTool(again);
    EXPECT_NE(Log(second).find("Modifying trigger 'a_u_K0'"), std::string::npos) << Log(second);
}
