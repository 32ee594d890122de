// The incremental synchronisation against the test server, one way and
// both ways, between two databases of the test's own: a first run makes the
// triggers and copies; another session then inserts, updates, deletes and
// changes keys on both sides, with conflicts in both time orders; the second
// run leaves the tables equal row by row, both histories empty and counts
// equal to the changes; a third run changes nothing. Skipped without a test
// server.
#include "CTLException.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace transfer;
using namespace transfertest;

namespace {

class TransferHistorySyncServer : public ServerTest<> {
protected:
    void TearDown() override {
        CloseDatabases();
        ServerTest::TearDown();
    }
    void CloseDatabases() {
        Source.reset();
        Destination.reset();
    }
    // A fresh pair of databases per case (tag "1" or "2"), dropped at the end.
    void MakeDatabases(const std::string& tag) {
        CloseDatabases();
        SourceName = DatabaseName("tessel_inc_src_" + tag);
        DestinationName = DatabaseName("tessel_inc_dst_" + tag);
        Server.NewDB(CString(SourceName));
        Source = Open(SourceName);
        Source->RunSQL(
            u"CREATE TABLE dbo.S (id int NOT NULL, v nvarchar(20) NULL, CONSTRAINT PK_S PRIMARY KEY (id))");
        Source->RunSQL(
            u"INSERT INTO dbo.S (id, v) VALUES (1, N'one'), (2, N'two'), (3, N'three'), (4, N'four'), "
            u"(5, N'five'), (6, N'six')");
    }
    std::unique_ptr<CTLMSSQLDatabaseConnection> Open(const std::string& database) {
        return ServerTest::Open(database, u"dbo");
    }
    Options Transfer(bool twoWay) const {
        Options options = KeptHistorySync(*Settings, SourceName, DestinationName);
        options.twoWay = twoWay;
        return options;
    }
    static std::vector<std::string> Rows(CTLMSSQLDatabaseConnection& on, const CString& sql) {
        std::vector<std::string> rows;
        for (const mssql::OdbcRow& row : on.Run(sql).Rows) {
            std::string text;
            for (const mssql::OdbcValue& cell : row)
                text += (text.empty() ? "" : "|") + (cell ? cell->ToUtf8() : std::string("NULL"));
            rows.push_back(text);
        }
        return rows;
    }
    static std::vector<std::string> Table(CTLMSSQLDatabaseConnection& on) {
        return Rows(on, u"SELECT id, v FROM dbo.S ORDER BY id");
    }
    static std::vector<std::string> History(CTLMSSQLDatabaseConnection& on) {
        return Rows(
            on,
            u"SELECT table_name, pk_date_dest, record_state FROM dbo.history_store ORDER BY pk_date_dest");
    }
    // Later than anything recorded before, by more than the tie margin.
    static void Later() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

    std::string SourceName, DestinationName;
    std::unique_ptr<CTLMSSQLDatabaseConnection> Source, Destination;
};

} // namespace

TEST_F(TransferHistorySyncServer, ChangesOnBothSidesArriveAndASecondRunChangesNothing) {
    struct Case {
        const char* why;
        bool twoWay;
        std::vector<std::string> end;
        std::vector<std::string> counts;
    } cases[] = {
        {"one way: the destination is restored from the source",
         false,
         {"1|one", "2|two changed", "5|five", "6|six source", "10|ten", "40|four"},
         {" Deleted: 3", " Inserted: 3 Updated: 3"}},
        {"two ways: each side's changes reach the other, the later one wins",
         true,
         {"2|two later", "5|five changed", "6|six source", "10|ten", "20|twenty", "40|four"},
         {" Deleted: source(1) target(2)", " Inserted: source(1) target(2) Updated: source(2) target(1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MakeDatabases(c.twoWay ? "2" : "1");
        const RunReport first = RunTool(Transfer(c.twoWay));
        ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
        Destination = Open(DestinationName);
        ASSERT_EQ(Table(*Destination), Table(*Source));

        // Another session on each side.
        auto source = Open(SourceName);
        auto destination = Open(DestinationName);
        source->RunSQL(u"INSERT INTO dbo.S (id, v) VALUES (10, N'ten')");
        source->RunSQL(u"UPDATE dbo.S SET v = N'two changed' WHERE id = 2");
        source->RunSQL(u"DELETE FROM dbo.S WHERE id = 3");
        source->RunSQL(u"UPDATE dbo.S SET id = 40 WHERE id = 4");
        destination->RunSQL(u"INSERT INTO dbo.S (id, v) VALUES (20, N'twenty')");
        destination->RunSQL(u"UPDATE dbo.S SET v = N'five changed' WHERE id = 5");
        destination->RunSQL(u"DELETE FROM dbo.S WHERE id = 1");
        destination->RunSQL(u"UPDATE dbo.S SET v = N'six destination' WHERE id = 6");
        Later();
        // Row 2: the destination's change is the later; row 6: the source's.
        destination->RunSQL(u"UPDATE dbo.S SET v = N'two later' WHERE id = 2");
        source->RunSQL(u"UPDATE dbo.S SET v = N'six source' WHERE id = 6");

        const RunReport second = RunTool(Transfer(c.twoWay));
        ASSERT_EQ(second.result, RESULT_COMPLETED) << Log(second);
        EXPECT_EQ(Table(*Source), c.end) << Log(second);
        EXPECT_EQ(Table(*Destination), c.end) << Log(second);
        EXPECT_EQ(History(*Source), std::vector<std::string>{}) << Log(second);
        EXPECT_EQ(History(*Destination), std::vector<std::string>{}) << Log(second);
        EXPECT_EQ(CountLines(second), c.counts) << Log(second);

        const RunReport third = RunTool(Transfer(c.twoWay));
        ASSERT_EQ(third.result, RESULT_COMPLETED) << Log(third);
        EXPECT_EQ(Table(*Source), c.end);
        EXPECT_EQ(Table(*Destination), c.end);
        for (const std::string& line : CountLines(third))
            EXPECT_EQ(line.find_first_of("123456789"), std::string::npos) << line;
    }
}
