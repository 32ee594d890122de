// Views that a destination database already holds, through the transfer
// tool between two databases of the test server: a run again leaves a view
// of the same definition alone and is no error; a view whose source
// definition changed is kept by a synchronisation (which overwrites no
// table) and made again by a copy (which overwrites them). Skipped without
// a test server.
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace transfer;
using namespace transfertest;

namespace {

class ViewsServer : public ServerTest<> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string source = DatabaseName("tessel_views_src");
        Server.NewDB(CString(source));
        Source = Open(source);
        Source->Run(u"CREATE TABLE items (id INT NOT NULL PRIMARY KEY, price INT NULL)");
        Source->Run(u"INSERT INTO items (id, price) VALUES (1, 5), (2, 50)");
        Source->Run(u"CREATE VIEW dear AS SELECT id, price FROM items WHERE price > 10");
        OnServer(Run_, *Settings);
        Run_.source.database = source;
        Run_.destination.database = DatabaseName("tessel_views_dst");
    }
    void TearDown() override {
        Source.reset();
        ServerTest::TearDown();
    }

    RunReport RunIn(Mode mode) {
        Run_.mode = mode;
        return RunTool(Run_);
    }
    // The destination view's text and rows.
    std::string DestinationView() {
        auto destination = Open(Run_.destination.database);
        std::string text;
        for (const auto& row : ServerRows(*destination, "SELECT OBJECT_DEFINITION(OBJECT_ID(N'dbo.dear'))"))
            text += row[0];
        for (const auto& row : ServerRows(*destination, "SELECT id FROM dbo.dear ORDER BY id"))
            text += " | " + row[0];
        return text;
    }

    std::unique_ptr<CTLMSSQLDatabaseConnection> Source;
    Options Run_;
};

bool Has(const RunReport& report, const std::string& text) {
    return Log(report).find(text) != std::string::npos;
}

} // namespace

TEST_F(ViewsServer, AViewThereIsLeftWhenTheSameAndFollowsTheOverwriteOptionsWhenNot) {
    RunReport first = RunIn(Mode::Synchronise);
    ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
    const std::string made = DestinationView();
    EXPECT_NE(made.find("price > 10"), std::string::npos) << made;
    EXPECT_NE(made.find(" | 2"), std::string::npos) << made;

    RunReport again = RunIn(Mode::Synchronise);
    EXPECT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    EXPECT_TRUE(Has(again, "View 'dear' exists as it is to be. Skipping creation.")) << Log(again);
    EXPECT_EQ(DestinationView(), made);

    Source->Run(u"DROP VIEW dear");
    Source->Run(u"CREATE VIEW dear AS SELECT id, price FROM items WHERE price > 1");
    RunReport kept = RunIn(Mode::Synchronise);
    EXPECT_EQ(kept.result, RESULT_COMPLETED) << Log(kept);
    EXPECT_TRUE(Has(kept, "View 'dear' exists with another definition; it is kept")) << Log(kept);
    EXPECT_EQ(DestinationView(), made);

    // SQL Server drops a table a view selects from (the view stays, bound
    // by name); the test server refuses to, so a copy cannot make the
    // tables again there.
    try {
        Source->Run(u"CREATE TABLE probe (id INT NULL)");
        Source->Run(u"CREATE VIEW probe_view AS SELECT id FROM probe");
        Source->Run(u"DROP TABLE probe");
        Source->Run(u"DROP VIEW probe_view");
    } catch (CTLException& error) {
        std::printf("skipped: a copy over the view (the test server does not drop a table a view selects "
                    "from: %s)\n",
                    error.GetErrMessage().ToUtf8().c_str());
        return;
    }
    RunReport copied = RunIn(Mode::Copy);
    EXPECT_EQ(copied.result, RESULT_COMPLETED) << Log(copied);
    EXPECT_TRUE(Has(copied, "Removing view 'dear' to make it again.")) << Log(copied);
    const std::string remade = DestinationView();
    EXPECT_NE(remade.find("price > 1 "), std::string::npos) << remade;
    EXPECT_NE(remade.find(" | 1 | 2"), std::string::npos) << remade;
}
