// The built-in entries of kinds 8 and 20: each makes its own engine's
// objects, Azure SQL has no field class, and the opening steps take either
// engine's objects (a structure converted between the two keeps the
// source's classes) but refuse a third engine's with the driver's exception.
#include "CTLMSSQLTableSet.h"
#include "EngineEntry.h"
#include "MSSQLStringTable.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MSSQLEntries, KindsEightAndTwentyMakeTheirOwnObjects) {
    EngineEntry* server = TesselFindEngine(DB_MSSQL);
    EngineEntry* azure = TesselFindEngine(DB_AZURE);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(azure, nullptr);
    std::unique_ptr<CTLDatabaseConnectionInfo> settings(server->NewDatabaseConnectionInfo());
    std::unique_ptr<CTLDatabaseConnectionInfo> azureSettings(azure->NewDatabaseConnectionInfo());
    EXPECT_EQ(settings->GetDBType(), DB_MSSQL);
    EXPECT_EQ(azureSettings->GetDBType(), DB_AZURE);
    EXPECT_EQ(std::unique_ptr<CTLTableInfo>(azure->NewTableInfo())->GetDBType(), DB_AZURE);
    EXPECT_EQ(std::unique_ptr<CTLField>(azure->NewField()), nullptr);
    EXPECT_NE(std::unique_ptr<CTLField>(server->NewField()), nullptr);
}

TEST(MSSQLEntries, OpeningStepsRefuseAThirdEnginesObjects) {
    EngineEntry* server = TesselFindEngine(DB_MSSQL);
    std::unique_ptr<CTLDatabaseConnection> connection(server->NewDatabaseConnection());
    testengine::CTestConnectionInfo foreign;
    EXPECT_THROW(server->OpenDatabaseConnection(*connection, foreign), CTLMSSQLException);
    // An Azure connection object handed to the SQL Server entry is its own
    // code base: the step goes on to the settings (here refused, so no
    // server is reached) instead of refusing the object.
    std::unique_ptr<CTLDatabaseConnection> azure(TesselFindEngine(DB_AZURE)->NewDatabaseConnection());
    CTLMSSQLDatabaseConnectionInfo settings;
    settings.SetConnectionType(4);
    try {
        server->OpenDatabaseConnection(*azure, settings);
        ADD_FAILURE() << "a named-pipe connection was accepted";
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_SETTING);
    }
}
