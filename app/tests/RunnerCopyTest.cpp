// A run started from the windows works on its own copy of the live session:
// what the windows do to the live session while the run goes (a Save marks
// the structure, a load or a new session deletes the live objects) neither
// reaches the run nor breaks it, and every row arrives. The trigger versions
// a run records, and when.
#include "CVekApp.h"
#include "Profile.h"
#include "QuillonTestSupport.h"
#include "SampleDatabase.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

using namespace quillontest;

TEST(RunnerCopy, TheRunKeepsItsCopyWhenTheLiveSessionChanges) {
    ASSERT_TRUE(TesselInit(CString()));
    XdgFolders xdg;
    const SampleCopy copy = StoreSampleCopy(xdg, u"Copy", 40, 300);
    CVekApp app;
    CString why;
    ASSERT_TRUE(app.StartUp(why)) << why.ToUtf8();
    ASSERT_TRUE(app.PrepareSession(u"Copy", why)) << why.ToUtf8();
    CVekAppState& state = app.GetState();
    const int tables = static_cast<int>(state.Structure->Tables.size());
    ASSERT_GT(tables, 1);

    ASSERT_TRUE(app.GetRunner().StartOperation(false));
    // Both at once, as soon as the run has started.
    state.Structure->SetHandleSelectedObjects(1);
    state.SourceConnection.reset();
    state.DestinationConnection.reset();
    state.Structure.reset();
    state.SourceStructure.reset();
    app.GetRunner().Wait();

    EXPECT_EQ(app.GetRunner().GetResult(), 0);
    EXPECT_EQ(CountRows(copy.destination, sample::kCustomers), 40);
    EXPECT_EQ(CountRows(copy.destination, sample::kOrders), 300);
}

// A completed run that made the triggers again records their version in the
// settings and clears the request, on the run's copy and, once taken, on the
// live session; a run that fails records nothing and keeps the request.
TEST(RunnerCopy, TriggerVersionsAreRecordedOnlyByACompletedRun) {
    ASSERT_TRUE(TesselInit(CString()));
    for (const bool completes : {true, false}) {
        SCOPED_TRACE(completes ? "completed" : "failed");
        XdgFolders xdg;
        const SampleCopy copy = StoreSampleCopy(xdg, u"Triggers", 5, 20);
        CVekApp app;
        CString why;
        ASSERT_TRUE(app.StartUp(why)) << why.ToUtf8();
        ASSERT_TRUE(app.PrepareSession(u"Triggers", why)) << why.ToUtf8();
        CVekAppState& state = app.GetState();
        state.DestinationConnection->SetRecreateTriggers(1);
        if (!completes) fs::remove(copy.source);
        CString entry;
        entry.Format(u"%d", static_cast<int>(state.DestinationConnection->GetDBType()));

        ASSERT_TRUE(app.GetRunner().StartOperation(false));
        app.GetRunner().Wait();
        app.GetRunner().TakeRunTriggerFlags();

        EXPECT_EQ(app.GetRunner().GetResult() == 0, completes);
        EXPECT_EQ(state.GetProfile().GetProfileInt(u"ModifiedTriggers", entry, -1),
                  completes ? state.DestinationConnection->GetTriggersVersion() : -1);
        EXPECT_EQ(state.DestinationConnection->GetRecreateTriggers(), completes ? 0 : 1);
    }
}
