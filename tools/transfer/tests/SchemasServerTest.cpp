// Two schemas of one server database are two destinations: a copy from
// dbo into sales of the same database runs and brings every row; the same
// schema on both sides is still refused before anything changes. Skipped
// without a test server.
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

using namespace transfer;
using namespace transfertest;

using SchemasServer = ServerTest<>;

TEST_F(SchemasServer, AnotherSchemaOfTheSameDatabaseIsAnotherDestination) {
    const std::string name = DatabaseName("tessel_schemas");
    Server.NewDB(CString(name));
    {
        auto database = Open(name);
        database->Run(u"CREATE SCHEMA sales");
        database->Run(u"CREATE TABLE dbo.items (id INT NOT NULL PRIMARY KEY, name NVARCHAR(20) NULL)");
        database->Run(u"INSERT INTO dbo.items (id, name) VALUES (1, N'one'), (2, NULL), (3, N'three')");
    }
    Options options;
    OnServer(options, *Settings);
    options.source.database = options.destination.database = name;
    options.source.schema = "dbo";
    options.destination.schema = "dbo";
    RunReport same = RunTool(options);
    EXPECT_EQ(same.result, RESULT_FAILED) << Log(same);
    EXPECT_NE(Log(same).find("Source and destination are the same database."), std::string::npos)
        << Log(same);

    options.destination.schema = "sales";
    RunReport copy = RunTool(options);
    EXPECT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    auto database = Open(name);
    EXPECT_EQ(ServerRows(*database, "SELECT id, name FROM sales.items ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "<NULL>"}, {"3", "three"}}));
    EXPECT_EQ(ServerRows(*database, "SELECT COUNT(*) FROM dbo.items"),
              (std::vector<std::vector<std::string>>{{"3"}}));
}
