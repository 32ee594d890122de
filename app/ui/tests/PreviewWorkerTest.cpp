// The row-filter preview's worker on its own, behind the wait dialog it
// shows (no filter dialog, so the run stays light enough for
// ThreadSanitizer): a worker that finishes hands its opened source over; a
// request given up by Cancel or by the time-out hands nothing over, and its
// worker, once the source answers, deletes what it opened and ends. One
// case cancels just as the source answers: the worker's hand-off and the
// caller's giving up meet, either may win, and both ends stay whole.
#include "CTLDatabaseConnectionInfo.h"
#include "CTLFilterInfo.h"
#include "CTesselClassFactory.h"
#include "CWaitDlg.h"
#include "FilterPreview.h"
#include "SampleDatabase.h"
#include "SlowAccessEntry.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "TesselSeams.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <gtest/gtest.h>

using namespace quillon::testing;

namespace {

TEST(PreviewWorkerTest, OutcomeIsHandedOverOnlyWhileTheCallerWaits) {
    ASSERT_TRUE(TesselInit(CString()));
    tessel::testing::TempFolder temp{"appui-preview-worker"};
    const std::string file = temp.path("source.accdb");
    sample::SampleOptions options;
    options.customers = 12;
    options.orders = 3;
    sample::writeSampleDatabase(file, options);

    enum End { Finish, Cancel, TimeOut, CancelAsItAnswers };
    struct Case {
        const char* why;
        End end;
        PreviewOutcome::Status status;
    };
    const Case cases[] = {
        {"finished", Finish, PreviewOutcome::Opened},
        {"cancelled", Cancel, PreviewOutcome::Cancelled},
        {"timed out", TimeOut, PreviewOutcome::TimedOut},
        {"cancelled as it answers", CancelAsItAnswers, PreviewOutcome::Cancelled}, // or Opened
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SlowAccess slow;
        EngineEntry* previous = tessel_seams::InstallEngine(DB_ACCESS, &slow);
        if (c.end == Finish) slow.Release();
        PreviewRequest request;
        request.settings.reset(g_ClassFactory.CreateDatabaseConnectionInfo(DB_ACCESS));
        request.settings->SetDatabaseName(CString(file));
        request.table = CString(sample::kCustomers);
        request.kind = DB_ACCESS;
        CWaitDlg wait;
        // Cancel is pressed once the dialog shows (the worker is held).
        QTimer press;
        press.setInterval(5);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!wait.isVisible()) return;
            press.stop();
            auto* cancel = qobject_cast<QAbstractButton*>(wait.GetDlgItem(CVekDialog::IDCANCEL));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            if (c.end == CancelAsItAnswers) slow.Release();
        });
        if (c.end == Cancel || c.end == CancelAsItAnswers) press.start();
        const auto timeout = c.end == TimeOut ? std::chrono::milliseconds(200) : std::chrono::minutes(10);
        PreviewOutcome outcome = RunPreview(std::move(request), wait, timeout);
        press.stop();
        const bool handedOver = c.end == CancelAsItAnswers && outcome.status == PreviewOutcome::Opened;
        EXPECT_EQ(outcome.status, handedOver ? PreviewOutcome::Opened : c.status);
        EXPECT_EQ(outcome.error.ToUtf8(), std::string());
        if (c.end == Finish || handedOver) {
            ASSERT_NE(outcome.source, nullptr);
            EXPECT_TRUE(outcome.source->IsOpen());
            EXPECT_EQ(outcome.source->GetRecordCount(), 12);
        } else {
            EXPECT_EQ(outcome.source, nullptr);
        }
        // The source answers: a given-up worker opens, deletes what it
        // opened on its own thread, and ends.
        slow.Release();
        outcome = PreviewOutcome();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (RunningPreviewWorkers() > 0 && std::chrono::steady_clock::now() < giveUp)
            QTest::qWait(10);
        EXPECT_EQ(RunningPreviewWorkers(), 0);
        tessel_seams::InstallEngine(DB_ACCESS, previous);
    }
}

} // namespace
