// A run's preparation: a field's mapped type reaches the field's own type
// unless it was chosen while the source was of another engine (the
// customization step resets such a mapping), and a source given by the door
// stays as it was read (the conversion takes the history table out of the
// structures it is given).
// Relies on the SQL Server model classes and the class factory.
#include "RunPreparation.h"
#include "CTLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

TEST(RunPreparation, AMappedTypeIsAppliedOnlyForTheSourceEngineItWasChosenFor) {
    const struct {
        const char* what;
        const char16_t* mapped;
        int mappedFor;    // the source engine when it was chosen, 0 not known
        int sourceEngine; // the run's, 0 not known
        bool applied;
    } cases[] = {
        {"no mapping", u"", DB_ACCESS, DB_ACCESS, false},
        {"chosen for this source", u"NVARCHAR", DB_ACCESS, DB_ACCESS, true},
        {"chosen when not known", u"NVARCHAR", 0, DB_ACCESS, true},
        {"run's source not known", u"NVARCHAR", DB_MSSQL, 0, true},
        {"chosen for another source", u"NVARCHAR", DB_MSSQL, DB_ACCESS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTLMSSQLFieldInfo field;
        field.SetSQLType(u"VARCHAR");
        field.SetSQLLength(10);
        field.SetTypeMapped(c.mapped);
        field.SetLengthMapped(40);
        field.SetAutoIncrMapped(1);
        field.SetDbTypeSrcLast(c.mappedFor);
        FixConvertedField(field, c.sourceEngine);
        EXPECT_EQ(field.GetSQLType().ToUtf8(), c.applied ? "NVARCHAR" : "VARCHAR");
        EXPECT_EQ(field.GetSQLLength(), c.applied ? 40 : 10);
        EXPECT_EQ(field.GetAutoIncrement(), c.applied ? 1 : 0);
    }
}

TEST(RunPreparation, ASourceGivenStaysAsRead) {
    ASSERT_TRUE(TesselInit(CString()));
    std::unique_ptr<CTLDatabaseInfo> source(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    std::unique_ptr<CTLDatabaseInfo> destination(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    ASSERT_TRUE(source && destination);
    for (const char16_t* name : {u"Orders", u"history_store"}) {
        std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(DB_MSSQL));
        table->SetName(name);
        table->SetSrcName(name);
        source->AddTable(std::move(table));
    }
    RunPreparationInputs inputs;
    inputs.sourceRead = source.get();
    inputs.convertAgainst = destination.get();
    PreparedRun prepared;
    CString why;
    ASSERT_EQ(PrepareRun(inputs, prepared, why), RunPreparationOutcome::Prepared) << why.ToUtf8();
    EXPECT_EQ(source->Tables.size(), 2u);
    ASSERT_EQ(prepared.customized->Tables.size(), 1u);
    EXPECT_EQ(prepared.customized->Tables[0]->GetName().ToUtf8(), "Orders");
    EXPECT_FALSE(prepared.source) << "the door's source is not copied";
}

// The wizard prepares on its Destination step, before any run is asked for:
// a customization asking for scripts makes no folder there (the user may
// still turn the scripts off or leave), and a folder that cannot be made
// does not hold the user on that step. A run's preparation makes it.
TEST(RunPreparation, OnlyARunMakesTheScriptsFolder) {
    ASSERT_TRUE(TesselInit(CString()));
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("run-preparation-" + std::to_string(::getpid()));
    std::filesystem::remove_all(work);
    std::unique_ptr<CTLDatabaseInfo> source(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    std::unique_ptr<CTLDatabaseInfo> destination(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    std::unique_ptr<CTLDatabaseInfo> customization(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    ASSERT_TRUE(source && destination && customization);
    customization->SetCreateDiff(1);
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "a run" : "the Destination step");
        const std::filesystem::path folder = work / (run ? "run" : "step") / "scripts";
        RunPreparationInputs inputs;
        inputs.sourceRead = source.get();
        inputs.convertAgainst = destination.get();
        inputs.customization = customization.get();
        inputs.scriptsFolder = CString(folder.string() + "/");
        inputs.makeScriptsFolder = run;
        PreparedRun prepared;
        CString why;
        ASSERT_EQ(PrepareRun(inputs, prepared, why), RunPreparationOutcome::Prepared) << why.ToUtf8();
        ASSERT_TRUE(prepared.customized->GetCreateDiff());
        EXPECT_EQ(prepared.customized->GetOutputFolder().ToUtf8(), folder.string() + "/");
        EXPECT_EQ(std::filesystem::exists(folder), run);
        EXPECT_EQ(std::filesystem::exists(folder.parent_path()), run) << "no level is made either";
    }
    std::filesystem::remove_all(work);
}

} // namespace
