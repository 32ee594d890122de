// The session reads every result of a batch, through a scripted ODBC driver
// that answers as a server's driver may: SQL_NO_DATA for a first statement
// that touched no row, and the batch's later results behind it.
#include "OdbcSession.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<mssql::OdbcSession> ScriptedDriverSession() {
    auto session = mssql::NewUnixOdbcSession();
    session->Connect(u"Driver=" + CString(TESSEL_SCRIPTED_ODBC_DRIVER) + u";");
    return session;
}

TEST(BatchResultsTest, AFailureAfterAFirstStatementWithoutRowsIsThrown) {
    auto session = ScriptedDriverSession();
    try {
        session->Run(u"UPDATE t SET v = 1 WHERE 1 = 0; INSERT INTO t VALUES (1) -- fails");
        FAIL() << "a failed statement of the batch was reported as run";
    } catch (const mssql::OdbcError& error) {
        ASSERT_EQ(error.Diagnostics.size(), 1u);
        EXPECT_EQ(error.Diagnostics[0].SqlState, "23000");
        EXPECT_EQ(error.Diagnostics[0].Native, 2627);
        EXPECT_EQ(error.Diagnostics[0].Text, CString(u"duplicate key"));
    }
    // The count of a later statement is the batch's.
    EXPECT_EQ(session->Run(u"DELETE FROM t WHERE 1 = 0; INSERT INTO t VALUES (1), (2)").RowCount, 2);
}

} // namespace
