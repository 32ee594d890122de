// The trigger page over a task store of the test's own: every kind set
// through the page and read back as the store holds it; showing any trigger
// leaves the task file's bytes as they were; a delayed write lands on the
// trigger it was started for; a new kind starts from its defaults; the
// begin date, every day of a monthly trigger and every flag bit survive a
// write; Advanced; Delete; the kinds that are listed and deleted only; and
// screenshots of the page with each pane and of Advanced.
#include "CAdvancedDialog.h"
#include "CSchedulerTaskManager.h"
#include "CTriggerDialog.h"
#include "MessageHook.h"
#include "QtText.h"
#include "TaskSchedule.h"
#include "TempFolder.h"
#include "TriggerPanes.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using quillon::TaskTrigger;
using quillon::ToQString;

// The one task every test works on. Seed and FileBytes spell the same name as narrow text and as
// the file "nightly copy.job", so a change here must be made there too.
constexpr char16_t kTask[] = u"nightly copy";

// Message boxes of one test, answered OK.
struct Boxes {
    // The text of each message box, in the order shown. Tests compare it with an empty list or
    // with the exact texts they expect.
    std::vector<QString> texts;
    Boxes() {
        // Records each box's text and answers IDOK without showing anything. The hook that was in
        // place is kept and put back by the destructor, so answering ends with the Boxes' scope.
        m_hook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            texts.push_back(ToQString(text));
            return tl::IDOK;
        });
    }
    ~Boxes() { tl::SetMessageHook(m_hook); }

private:
    tl::MessageHookFunction m_hook;
};

// A daily trigger that begins 2020-01-05 at 03:15 and repeats every `days` days. All other fields
// keep TaskTrigger's defaults.
TaskTrigger Daily(std::uint16_t days) {
    TaskTrigger t;
    t.wBeginYear = 2020;
    t.wBeginMonth = 1;
    t.wBeginDay = 5;
    t.wStartHour = 3;
    t.wStartMinute = 15;
    t.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
    t.DaysInterval = days;
    return t;
}

// Same begin date and time as Daily(0), with only the type changed. The fields of other kinds stay
// at their defaults, and DaysInterval stays 0.
TaskTrigger OfType(std::uint16_t type) {
    TaskTrigger t = Daily(0);
    t.TriggerType = type;
    return t;
}

class TriggerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temporary folder, so the store's config and state directories
        // start empty.
        m_manager = std::make_unique<CSchedulerTaskManager>(
            taskstore::TaskStore(m_temp.path("config/Tasks"), m_temp.path("state/Tasks")),
            CSchedulerTaskManager::Setup{"/opt/q/Quillon", false, m_temp.path("no-utmp")});
        // The task must exist before Seed can update its fields.
        ASSERT_TRUE(m_manager->NewTask(kTask)) << m_manager->GetLastError();
    }

    // Puts the triggers into the task file as they stand, kinds the manager
    // would refuse included (other programs write those).
    void Seed(const std::vector<TaskTrigger>& triggers) {
        // Writes through the store and not the manager. It replaces every trigger line with
        // WriteTaskTrigger's text for each trigger in order.
        ASSERT_TRUE(m_manager->GetStore().Update("nightly copy", [&](taskstore::TaskFields& fields) {
            fields.Triggers.clear();
            for (const TaskTrigger& t : triggers)
                fields.Triggers.push_back(quillon::WriteTaskTrigger(t).toStdString());
            return true;
        }));
    }
    std::string FileBytes() const {
        // The path must match kTask. The raw bytes are compared before and after, so any write
        // shows.
        std::ifstream in(m_temp.path("config/Tasks/nightly copy.job"), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    TaskTrigger Stored(int row) {
        // A missing row counts as a failed expectation and yields a default TaskTrigger, so the
        // test can go on and report more.
        const std::optional<TaskTrigger> t = m_manager->GetTaskTrigger(kTask, row);
        EXPECT_TRUE(t.has_value()) << "row " << row;
        return t.value_or(TaskTrigger{});
    }
    std::unique_ptr<CTriggerDialog> OpenPage() {
        // Opens in edit mode on kTask and shows the page. Visibility matters: VisiblePane looks at
        // isVisible, and hiding the page writes what is pending.
        auto page = std::make_unique<CTriggerDialog>();
        page->Init(m_manager.get(), CTriggerDialog::kEditMode, kTask);
        EXPECT_TRUE(page->Create());
        page->show();
        return page;
    }
    static QListWidget* List(CTriggerDialog& page) {
        return page.GetDlgItemAs<QListWidget>(CTriggerDialog::IDC_TRIGGER_LIST);
    }
    static QComboBox* Kinds(CTriggerDialog& page) {
        return page.GetDlgItemAs<QComboBox>(CTriggerDialog::IDC_KIND);
    }
    // The user chooses a kind in the kind list.
    static void ChooseKind(CTriggerDialog& page, int kind) {
        QComboBox* kinds = Kinds(page);
        const int index = kinds->findData(kind);
        kinds->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt emits only on a user choice. It
        // is emitted here so the page reacts as it would to a person. A kind that is not listed
        // gives index -1.
        emit kinds->activated(index);
    }
    template <typename T> static T* Control(CTriggerDialog& page, int paneId, int id) {
        // Looks up the pane's id, then the control's id inside it. The result is null when either
        // is missing or the control is of another type.
        return qobject_cast<T*>(CVekDialog::FindByIdPath(&page, {paneId, id}));
    }
    static void Step(CTriggerDialog& page, int paneId, int spinId, int steps) {
        auto* spin = Control<QSpinBox>(page, paneId, spinId);
        ASSERT_NE(spin, nullptr) << spinId;
        // stepBy changes the value by steps single steps, as clicks on the arrows do. The ASSERT
        // above only leaves this helper.
        spin->stepBy(steps);
    }
    static void Click(CTriggerDialog& page, int paneId, int id) {
        auto* box = Control<QAbstractButton>(page, paneId, id);
        ASSERT_NE(box, nullptr) << id;
        quillon::testing::ClickReachable(box);
    }
    // Lets a delayed write fire (the test waits for it, it does not time it).
    static void LetPendingWriteFire(CTriggerDialog& page) {
        // Waits in 10 ms turns, at most 500 of them (about 5 s), so a write that never fires fails
        // the test and does not hang it.
        for (int i = 0; i < 500 && page.HasPendingWrite(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(page.HasPendingWrite());
    }
    static QWidget* VisiblePane(CTriggerDialog& page) {
        // Returns the first visible pane among the four kinds, or null when none is shown, as for
        // an event kind or an empty list.
        for (int id : {int(CEveryDay::IDD), int(CEveryWeek::IDD), int(CEveryMonth::IDD), int(COnceRun::IDD)})
            if (QWidget* pane = CVekDialog::FindByIdPath(&page, {id}); pane != nullptr && pane->isVisible())
                return pane;
        return nullptr;
    }

    // Declared before m_manager, so the folder is destroyed after the manager that uses it.
    tessel::testing::TempFolder m_temp{"appui-triggers"};
    std::unique_ptr<CSchedulerTaskManager> m_manager;
};

TEST_F(TriggerPageTest, EveryKindSetThroughThePageIsStoredAndShownBack) {
    struct Case {
        const char* name;
        int kind;
        std::function<void(CTriggerDialog&)> act;
        std::function<void(const TaskTrigger&)> check;
        int paneId;
    };
    // Each new trigger starts from its kind's defaults. Daily steps from 1 by 2 to 3. Weekly steps
    // from 1 to 2 and clears Monday and Saturday from all seven days (0x7F). Monthly steps from
    // day 1 to day 3.
    const Case cases[] = {
        {"daily", CTriggerDialog::KIND_DAILY,
         [](CTriggerDialog& p) { Step(p, CEveryDay::IDD, CEveryDay::IDC_DAYS_SPIN, 2); },
         [](const TaskTrigger& t) {
             EXPECT_EQ(t.TriggerType, quillon::TASK_TIME_TRIGGER_DAILY);
             EXPECT_EQ(t.DaysInterval, 3);
         },
         CEveryDay::IDD},
        {"weekly", CTriggerDialog::KIND_WEEKLY,
         [](CTriggerDialog& p) {
             Step(p, CEveryWeek::IDD, CEveryWeek::IDC_WEEKS_SPIN, 1);
             Click(p, CEveryWeek::IDD, CEveryWeek::IDC_MON);
             Click(p, CEveryWeek::IDD, CEveryWeek::IDC_SAT);
         },
         [](const TaskTrigger& t) {
             EXPECT_EQ(t.TriggerType, quillon::TASK_TIME_TRIGGER_WEEKLY);
             EXPECT_EQ(t.WeeksInterval, 2);
             EXPECT_EQ(t.rgfDaysOfTheWeek, 0x7F & ~quillon::TASK_MONDAY & ~quillon::TASK_SATURDAY);
         },
         CEveryWeek::IDD},
        {"monthly by date", CTriggerDialog::KIND_MONTHLY,
         [](CTriggerDialog& p) {
             Step(p, CEveryMonth::IDD, CEveryMonth::IDC_DAY_SPIN, 2);
             Click(p, CEveryMonth::IDD, CEveryMonth::kMonthIds[1]); // February off, written at once
         },
         [](const TaskTrigger& t) {
             EXPECT_EQ(t.TriggerType, quillon::TASK_TIME_TRIGGER_MONTHLYDATE);
             EXPECT_EQ(t.rgfDays, 0x4u); // day 3
             // All twelve months are 0xFFF. Clearing February's bit (0x2) gives 0xFFD.
             EXPECT_EQ(t.rgfMonths, 0xFFD);
         },
         CEveryMonth::IDD},
        {"monthly by weekday", CTriggerDialog::KIND_MONTHLY,
         [](CTriggerDialog& p) {
             // IDC_THE switches the pane to week-and-weekday mode. The combo boxes emit activated
             // by hand, as ChooseKind does.
             Click(p, CEveryMonth::IDD, CEveryMonth::IDC_THE);
             auto* week = Control<QComboBox>(p, CEveryMonth::IDD, CEveryMonth::IDC_WEEK);
             auto* day = Control<QComboBox>(p, CEveryMonth::IDD, CEveryMonth::IDC_WEEKDAY);
             week->setCurrentIndex(week->findText("Third"));
             emit week->activated(week->currentIndex());
             day->setCurrentIndex(day->findText("Wed"));
             emit day->activated(day->currentIndex());
         },
         [](const TaskTrigger& t) {
             EXPECT_EQ(t.TriggerType, quillon::TASK_TIME_TRIGGER_MONTHLYDOW);
             EXPECT_EQ(t.wWhichWeek, 3);
             EXPECT_EQ(t.rgfDaysOfTheWeek, quillon::TASK_WEDNESDAY);
             EXPECT_EQ(t.rgfMonths, quillon::TASK_ALL_MONTHS);
         },
         CEveryMonth::IDD},
        {"once", CTriggerDialog::KIND_ONCE,
         [](CTriggerDialog& p) {
             // For a once trigger the date sets both the begin and the end date.
             Control<QDateTimeEdit>(p, COnceRun::IDD, COnceRun::IDC_DATE)->setDate(QDate(2027, 3, 4));
         },
         [](const TaskTrigger& t) {
             EXPECT_EQ(t.TriggerType, quillon::TASK_TIME_TRIGGER_ONCE);
             EXPECT_EQ(std::make_tuple(t.wBeginYear, t.wBeginMonth, t.wBeginDay),
                       std::make_tuple(2027, 3, 4));
             EXPECT_EQ(std::make_tuple(t.wEndYear, t.wEndMonth, t.wEndDay), std::make_tuple(2027, 3, 4));
         },
         COnceRun::IDD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same task is reused for every case, so its triggers are emptied first.
        Seed({});
        Boxes boxes;
        {
            // The page is destroyed at the end of this block, before the second page reads the
            // store.
            auto page = OpenPage();
            // A task without triggers: choosing a kind adds one of it.
            ChooseKind(*page, c.kind);
            ASSERT_EQ(List(*page)->count(), 1);
            EXPECT_EQ(List(*page)->currentRow(), 0);
            auto* time = page->GetDlgItemAs<QDateTimeEdit>(CTriggerDialog::IDC_START_TIME);
            time->setTime(QTime(21, 40)); // written at once
            c.act(*page);
            // The spin steps go through a delayed write. The time and the clicks were written
            // already.
            LetPendingWriteFire(*page);
            EXPECT_EQ(m_manager->GetTaskTriggerCount(kTask), 1);
            const TaskTrigger stored = Stored(0);
            c.check(stored);
            EXPECT_EQ(stored.wStartHour, 21);
            EXPECT_EQ(stored.wStartMinute, 40);
            QString why;
            // Whatever the page writes must pass the same validation the store's readers use.
            EXPECT_TRUE(quillon::ValidateTaskTrigger(stored, why)) << why.toStdString();
            EXPECT_EQ(List(*page)->item(0)->text(), quillon::GetTriggerString(stored));
            EXPECT_FALSE(
                quillon::testing::SaveScreenshot(
                    *page, QStringLiteral("trigger-page-%1").arg(QString(c.name).replace(u' ', u'-')))
                    .isEmpty());
        }
        // A second page shows what the store holds, and reads it back unchanged.
        auto again = OpenPage();
        // Selecting the row fills the panes from the store and not from the first page.
        List(*again)->setCurrentRow(0);
        QWidget* pane = VisiblePane(*again);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->objectName(), QStringLiteral("id%1").arg(c.paneId));
        // BuildTrigger reads the shown controls back. It must give the stored trigger unchanged,
        // so showing alone writes nothing different.
        EXPECT_EQ(again->BuildTrigger(), Stored(0));
        // gtest evaluates the streamed message only on failure, so front() is reached only when
        // the list is not empty.
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    }
}

TEST_F(TriggerPageTest, ShowingAnyTriggerWritesNothing) {
    TaskTrigger monthlyDate = OfType(quillon::TASK_TIME_TRIGGER_MONTHLYDATE);
    // Two days at once is a choice the day spin cannot make.
    monthlyDate.rgfDays = (1u << 2) | (1u << 16); // days 3 and 17
    monthlyDate.rgfMonths = 0x0F0;
    TaskTrigger monthlyDow = OfType(quillon::TASK_TIME_TRIGGER_MONTHLYDOW);
    monthlyDow.wWhichWeek = 5;
    monthlyDow.rgfDaysOfTheWeek = quillon::TASK_SUNDAY | quillon::TASK_MONDAY;
    monthlyDow.rgfMonths = quillon::TASK_ALL_MONTHS;
    TaskTrigger weekly = OfType(quillon::TASK_TIME_TRIGGER_WEEKLY);
    weekly.WeeksInterval = 2;
    weekly.rgfDaysOfTheWeek = quillon::TASK_FRIDAY;
    // The disabled flag is not shown on any pane and must not be touched.
    weekly.rgFlags = quillon::TASK_TRIGGER_FLAG_DISABLED;
    TaskTrigger once = OfType(quillon::TASK_TIME_TRIGGER_ONCE);
    once.wEndYear = 2020; // an end date that differs from the run's day
    once.wEndMonth = 1;
    once.wEndDay = 9;
    TaskTrigger dailyZero = Daily(0); // an interval the spin cannot show
    // Nine triggers: every time kind, the three event kinds, and dailyZero.
    Seed({Daily(4), weekly, monthlyDate, monthlyDow, once, OfType(quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART),
          OfType(quillon::TASK_EVENT_TRIGGER_AT_LOGON), OfType(quillon::TASK_EVENT_TRIGGER_ON_IDLE),
          dailyZero});
    const std::string before = FileBytes();
    Boxes boxes;
    {
        auto page = OpenPage();
        ASSERT_EQ(List(*page)->count(), 9);
        // Selecting each row in turn must not start a delayed write.
        for (int row = 0; row < 9; ++row) {
            List(*page)->setCurrentRow(row);
            EXPECT_FALSE(page->HasPendingWrite()) << "row " << row;
        }
        // A second sweep in reverse order catches any state a pane keeps from the row after it.
        for (int row = 8; row >= 0; --row)
            List(*page)->setCurrentRow(row);
        // Every weekday and every day stays with its pane's record.
        List(*page)->setCurrentRow(2);
        // After both sweeps the monthly panes still build exactly the seeded triggers, both days
        // and weekdays.
        EXPECT_EQ(page->BuildTrigger(), monthlyDate);
        List(*page)->setCurrentRow(3);
        EXPECT_EQ(page->BuildTrigger(), monthlyDow);
        page->hide(); // leaving the tab writes what is pending, and nothing else
    }
    // The file's bytes are equal, not just its triggers, so a rewrite with the same content would
    // also fail.
    EXPECT_EQ(FileBytes(), before);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TriggerPageTest, WritesKeepWhatThePaneDoesNotShow) {
    // The begin date, the end date, the repetition, every flag bit and every
    // day of a monthly trigger survive a change made on the page.
    TaskTrigger daily = Daily(2);
    daily.rgFlags = quillon::TASK_TRIGGER_FLAG_DISABLED | quillon::TASK_TRIGGER_FLAG_HAS_END_DATE;
    daily.wEndYear = 2031;
    daily.wEndMonth = 12;
    daily.wEndDay = 31;
    daily.MinutesInterval = 30;
    daily.MinutesDuration = 120;
    TaskTrigger monthly = OfType(quillon::TASK_TIME_TRIGGER_MONTHLYDATE);
    // Days 3, 17 and 31 are set, which the day spin cannot show at once.
    monthly.rgfDays = (1u << 2) | (1u << 16) | (1u << 30);
    monthly.rgfMonths = quillon::TASK_ALL_MONTHS;
    Seed({daily, monthly});
    Boxes boxes;
    auto page = OpenPage();

    List(*page)->setCurrentRow(0);
    // Steps from 2 to 3. Flags, end date and repetition must survive that write.
    Step(*page, CEveryDay::IDD, CEveryDay::IDC_DAYS_SPIN, 1);
    LetPendingWriteFire(*page);
    TaskTrigger expected = daily;
    expected.DaysInterval = 3;
    EXPECT_EQ(Stored(0), expected);

    List(*page)->setCurrentRow(1);
    // A month check box writes at once, so no wait is needed before reading.
    Click(*page, CEveryMonth::IDD, CEveryMonth::kMonthIds[0]); // January off
    expected = monthly;
    expected.rgfMonths = quillon::TASK_ALL_MONTHS & ~quillon::TASK_JANUARY;
    EXPECT_EQ(Stored(1), expected);
    // Choosing another day is the user's choice of one day.
    Step(*page, CEveryMonth::IDD, CEveryMonth::IDC_DAY_SPIN, 1);
    LetPendingWriteFire(*page);
    expected.rgfDays = 1u << 3;
    EXPECT_EQ(Stored(1), expected);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TriggerPageTest, ADelayedWriteStaysWithItsTrigger) {
    struct Case {
        const char* why;
        std::function<void(CTriggerDialog&)> moveOn;
        std::vector<std::uint16_t> expected; // DaysInterval of the rows afterwards
    };
    // Row 0 goes from 2 to 3 while the write is pending. Deleting row 2 leaves {3,5}. New appends
    // a daily trigger with interval 1. Deleting row 0 itself drops the write instead of giving it
    // to the row that moves up.
    const Case cases[] = {
        {"another row selected", [](CTriggerDialog& p) { List(p)->setCurrentRow(1); }, {3, 5, 7}},
        {"the page hidden", [](CTriggerDialog& p) { p.hide(); }, {3, 5, 7}},
        {"another row deleted",
         [](CTriggerDialog& p) {
             List(p)->setCurrentRow(2);
             quillon::testing::ClickReachable(p.GetDlgItem(CTriggerDialog::IDC_DELETE));
         },
         {3, 5}},
        {"a new trigger added",
         [](CTriggerDialog& p) { quillon::testing::ClickReachable(p.GetDlgItem(CTriggerDialog::IDC_NEW)); },
         {3, 5, 7, 1}},
        {"its own row deleted",
         [](CTriggerDialog& p) {
             quillon::testing::ClickReachable(p.GetDlgItem(CTriggerDialog::IDC_DELETE));
         },
         {5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Seed({Daily(2), Daily(5), Daily(7)});
        Boxes boxes;
        auto page = OpenPage();
        List(*page)->setCurrentRow(0);
        ChooseKind(*page, CTriggerDialog::KIND_DAILY); // the kind it has: no write, and what New adds
        Step(*page, CEveryDay::IDD, CEveryDay::IDC_DAYS_SPIN, 1);
        // The step has started the delayed write but it has not fired yet, so moveOn runs while it
        // is pending.
        ASSERT_TRUE(page->HasPendingWrite());
        c.moveOn(*page);
        // A hidden page has written already on hiding, so the test waits only while the page is
        // visible.
        if (page->isVisible()) LetPendingWriteFire(*page);
        std::vector<std::uint16_t> days;
        for (int row = 0; row < m_manager->GetTaskTriggerCount(kTask); ++row)
            days.push_back(Stored(row).DaysInterval);
        EXPECT_EQ(days, c.expected);
        EXPECT_TRUE(boxes.texts.empty());
    }
}

TEST_F(TriggerPageTest, ANewKindStartsFromItsDefaults) {
    TaskTrigger weekly = OfType(quillon::TASK_TIME_TRIGGER_WEEKLY);
    weekly.WeeksInterval = 3;
    weekly.rgfDaysOfTheWeek = quillon::TASK_MONDAY;
    TaskTrigger monthlyDow = OfType(quillon::TASK_TIME_TRIGGER_MONTHLYDOW);
    monthlyDow.wWhichWeek = 2;
    monthlyDow.rgfDaysOfTheWeek = quillon::TASK_FRIDAY;
    // Changing from these must not carry their weeks, days or months into the new kind.
    monthlyDow.rgfMonths = 0x3;
    struct Case {
        const char* why;
        TaskTrigger from;
        int kind;
        std::function<void(TaskTrigger&)> expect; // the defaults of the new kind
    };
    // Each expectation is only the new kind's defaults. Weekly is every week on all seven days.
    // Monthly is day 1 of every month. Daily is every day. Once ends on its begin date.
    const Case cases[] = {
        {"daily to weekly", Daily(9), CTriggerDialog::KIND_WEEKLY,
         [](TaskTrigger& t) {
             t.TriggerType = quillon::TASK_TIME_TRIGGER_WEEKLY;
             t.WeeksInterval = 1;
             t.rgfDaysOfTheWeek = 0x7F;
         }},
        {"weekly to monthly", weekly, CTriggerDialog::KIND_MONTHLY,
         [](TaskTrigger& t) {
             t.TriggerType = quillon::TASK_TIME_TRIGGER_MONTHLYDATE;
             t.rgfDays = 1;
             t.rgfMonths = quillon::TASK_ALL_MONTHS;
         }},
        {"monthly to daily", monthlyDow, CTriggerDialog::KIND_DAILY,
         [](TaskTrigger& t) {
             t.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
             t.DaysInterval = 1;
         }},
        {"daily to once", Daily(4), CTriggerDialog::KIND_ONCE,
         [](TaskTrigger& t) {
             t.TriggerType = quillon::TASK_TIME_TRIGGER_ONCE;
             t.wEndYear = t.wBeginYear;
             t.wEndMonth = t.wBeginMonth;
             t.wEndDay = t.wBeginDay;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TaskTrigger from = c.from;
        // The shared fields are set away from the defaults, so the test shows they are carried
        // over.
        from.rgFlags = quillon::TASK_TRIGGER_FLAG_DISABLED;
        from.MinutesInterval = 10;
        from.MinutesDuration = 60;
        Seed({from});
        Boxes boxes;
        auto page = OpenPage();
        List(*page)->setCurrentRow(0);
        ChooseKind(*page, c.kind);
        LetPendingWriteFire(*page);
        // Only the fields every kind shares come from the old trigger.
        TaskTrigger expected;
        expected.wBeginYear = from.wBeginYear;
        expected.wBeginMonth = from.wBeginMonth;
        expected.wBeginDay = from.wBeginDay;
        expected.wStartHour = from.wStartHour;
        expected.wStartMinute = from.wStartMinute;
        expected.rgFlags = from.rgFlags;
        expected.MinutesInterval = from.MinutesInterval;
        expected.MinutesDuration = from.MinutesDuration;
        c.expect(expected);
        EXPECT_EQ(Stored(0), expected);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    }
}

TEST_F(TriggerPageTest, AdvancedSetsEndDateAndRepetitionAndKeepsOtherFlags) {
    struct Case {
        const char* why;
        bool endDate, repeat, stop;
        int every, duration;
        int button; // IDOK or IDCANCEL
        std::vector<QString> boxes;
        std::uint32_t flags; // besides the disabled bit
        std::uint32_t interval, length;
    };
    const QString durationText = "Duration must be greater or equal to the interval.";
    // A duration of 30 under an interval of 60 shows the box and keeps Advanced open. The test
    // then cancels it, so nothing is stored. Cancel stores nothing even with every box set.
    const Case cases[] = {
        {"an end date",
         true,
         false,
         false,
         0,
         0,
         CVekDialog::IDOK,
         {},
         quillon::TASK_TRIGGER_FLAG_HAS_END_DATE,
         0,
         0},
        {"stop without an end date",
         false,
         false,
         true,
         0,
         0,
         CVekDialog::IDOK,
         {},
         quillon::TASK_TRIGGER_FLAG_KILL_AT_DURATION_END,
         0,
         0},
        {"every 60 minutes for 60", false, true, false, 60, 60, CVekDialog::IDOK, {}, 0, 60, 60},
        {"a duration below the interval",
         false,
         true,
         false,
         60,
         30,
         CVekDialog::IDOK,
         {durationText},
         0,
         0,
         0},
        {"cancel", true, true, true, 5, 10, CVekDialog::IDCANCEL, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TaskTrigger daily = Daily(2);
        daily.rgFlags = quillon::TASK_TRIGGER_FLAG_DISABLED;
        Seed({daily});
        Boxes boxes;
        auto page = OpenPage();
        List(*page)->setCurrentRow(0);
        bool opened = false;
        // The click further down blocks inside Advanced's modal loop. This zero-delay timer runs
        // inside that loop, while the dialog is the active modal widget. An ASSERT here leaves
        // only the lambda, and `opened` then stays false.
        QTimer::singleShot(0, page.get(), [&] {
            auto* advanced = qobject_cast<CAdvancedDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(advanced, nullptr);
            opened = true;
            auto check = [&](int id, bool on) {
                auto* box = advanced->GetDlgItemAs<QCheckBox>(id);
                // Clicks only when the box differs from what is wanted, so each click sets the box
                // and never toggles it back.
                if (box->isChecked() != on) quillon::testing::ClickReachable(box);
            };
            check(CAdvancedDialog::IDC_HAS_END_DATE, c.endDate);
            // The end date is set in every case. It is expected in the store only when the
            // end-date flag is wanted.
            advanced->GetDlgItemAs<QDateTimeEdit>(CAdvancedDialog::IDC_END_DATE)->setDate(QDate(2030, 6, 30));
            check(CAdvancedDialog::IDC_REPEAT, c.repeat);
            advanced->GetDlgItemAs<QSpinBox>(CAdvancedDialog::IDC_INTERVAL_SPIN)->setValue(c.every);
            advanced->GetDlgItemAs<QSpinBox>(CAdvancedDialog::IDC_DURATION_SPIN)->setValue(c.duration);
            check(CAdvancedDialog::IDC_STOP, c.stop);
            // why is a const char*, so it is compared through std::string and not by pointer.
            if (c.why == std::string("cancel")) {
                EXPECT_FALSE(quillon::testing::SaveScreenshot(*advanced, "trigger-advanced-650").isEmpty());
                QTest::keyClick(advanced, Qt::Key_Escape);
                EXPECT_TRUE(advanced->isVisible()); // Esc does not close it
            }
            quillon::testing::ClickReachable(advanced->GetDlgItem(c.button));
            if (advanced->isVisible()) { // stays open on a refused duration
                EXPECT_FALSE(c.boxes.empty());
                advanced->done(CVekDialog::IDCANCEL);
            }
        });
        quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_ADVANCED));
        ASSERT_TRUE(opened);
        EXPECT_EQ(boxes.texts, c.boxes);
        TaskTrigger expected = daily;
        // The disabled bit seeded above must stay beside whatever Advanced adds.
        expected.rgFlags |= c.flags;
        expected.MinutesInterval = c.interval;
        expected.MinutesDuration = c.length;
        if ((c.flags & quillon::TASK_TRIGGER_FLAG_HAS_END_DATE) != 0) {
            expected.wEndYear = 2030;
            expected.wEndMonth = 6;
            expected.wEndDay = 30;
        }
        EXPECT_EQ(Stored(0), expected);
        // The page shows the trigger again, so its next write keeps all this.
        EXPECT_EQ(List(*page)->currentRow(), 0);
        // A later delayed write on the page must keep Advanced's flags, end date and repetition.
        Step(*page, CEveryDay::IDD, CEveryDay::IDC_DAYS_SPIN, 1);
        LetPendingWriteFire(*page);
        expected.DaysInterval = 3;
        EXPECT_EQ(Stored(0), expected);
    }
}

TEST_F(TriggerPageTest, EventKindsAreListedAndDeletedOnly) {
    const TaskTrigger atStart = OfType(quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART);
    const TaskTrigger atLogon = OfType(quillon::TASK_EVENT_TRIGGER_AT_LOGON);
    const TaskTrigger idle = OfType(quillon::TASK_EVENT_TRIGGER_ON_IDLE);
    Seed({Daily(2), atStart, atLogon, idle});
    Boxes boxes;
    auto page = OpenPage();
    ASSERT_EQ(List(*page)->count(), 4);
    // Row 0 is selected first, so each event row is reached by a real change of selection.
    for (int row = 1; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(List(*page)->item(row)->text(), quillon::GetTriggerString(Stored(row)));
        List(*page)->setCurrentRow(0);
        List(*page)->setCurrentRow(row);
        EXPECT_EQ(VisiblePane(*page), nullptr);
        // No kind is shown, although GetKind below reports the event kind.
        EXPECT_EQ(Kinds(*page)->currentIndex(), -1);
        // Rows 1 to 3 hold the start, logon and idle triggers in that order. The test expects the
        // kind constants to follow that order from KIND_AT_SYSTEMSTART.
        EXPECT_EQ(page->GetKind(), CTriggerDialog::KIND_AT_SYSTEMSTART + row - 1);
        // ApplyTrigger refuses, and Advanced and the kind list are disabled, for every event row.
        EXPECT_FALSE(page->ApplyTrigger());
        EXPECT_FALSE(page->GetDlgItem(CTriggerDialog::IDC_ADVANCED)->isEnabled());
        EXPECT_FALSE(page->GetDlgItem(CTriggerDialog::IDC_KIND)->isEnabled());
    }
    const std::string before = FileBytes();
    // Row 3, the idle trigger, is still selected. Neither the kind nor the time may start a write
    // or touch the file.
    ChooseKind(*page, CTriggerDialog::KIND_DAILY); // a disabled list chosen all the same
    page->GetDlgItemAs<QDateTimeEdit>(CTriggerDialog::IDC_START_TIME)->setTime(QTime(8, 0));
    EXPECT_FALSE(page->HasPendingWrite());
    EXPECT_EQ(FileBytes(), before);

    // Delete selects the row before, shown as the store holds it.
    List(*page)->setCurrentRow(2);
    // Deletes the logon row, so the idle trigger moves up to row 2 and row 1, the start trigger,
    // is selected.
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_DELETE));
    ASSERT_EQ(m_manager->GetTaskTriggerCount(kTask), 3);
    EXPECT_EQ(Stored(2), idle);
    EXPECT_EQ(List(*page)->currentRow(), 1);
    EXPECT_EQ(page->GetKind(), CTriggerDialog::KIND_AT_SYSTEMSTART);
    // Deleting the first row selects the new first one.
    List(*page)->setCurrentRow(0);
    // Deletes the daily row, so the start trigger becomes row 0.
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_DELETE));
    EXPECT_EQ(List(*page)->currentRow(), 0);
    EXPECT_EQ(Stored(0), atStart);
    // Two more deletes, each on the row selected after the last, empty the list.
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_DELETE));
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_DELETE));
    EXPECT_EQ(m_manager->GetTaskTriggerCount(kTask), 0);
    EXPECT_EQ(List(*page)->count(), 0);
    EXPECT_EQ(List(*page)->currentRow(), -1);
    EXPECT_EQ(VisiblePane(*page), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
}

// With the end-date flag set, changing the date moves only the begin date. The end date and the
// repetition stay, and the write is immediate.
TEST_F(TriggerPageTest, AOnceTriggerKeepsItsRepetitionAndEndDate) {
    TaskTrigger once = OfType(quillon::TASK_TIME_TRIGGER_ONCE);
    once.MinutesInterval = 15;
    once.MinutesDuration = 90;
    once.rgFlags = quillon::TASK_TRIGGER_FLAG_HAS_END_DATE | quillon::TASK_TRIGGER_FLAG_DISABLED;
    once.wEndYear = 2030;
    once.wEndMonth = 1;
    once.wEndDay = 1;
    Seed({once});
    Boxes boxes;
    auto page = OpenPage();
    List(*page)->setCurrentRow(0);
    Control<QDateTimeEdit>(*page, COnceRun::IDD, COnceRun::IDC_DATE)->setDate(QDate(2026, 5, 6));
    TaskTrigger expected = once;
    expected.wBeginYear = 2026;
    expected.wBeginMonth = 5;
    expected.wBeginDay = 6;
    EXPECT_EQ(Stored(0), expected);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TriggerPageTest, AWriteTheTaskRefusesIsSaid) {
    Seed({Daily(2)});
    Boxes boxes;
    auto page = OpenPage();
    List(*page)->setCurrentRow(0);
    // Another program leaves the task file damaged: the change is refused.
    std::ofstream(m_temp.path("config/Tasks/nightly copy.job"), std::ios::app) << "not a line of a task\n";
    const std::string damaged = FileBytes();
    page->GetDlgItemAs<QDateTimeEdit>(CTriggerDialog::IDC_START_TIME)->setTime(QTime(6, 30));
    // Exactly one box is shown, from the immediate time write.
    EXPECT_EQ(boxes.texts, std::vector<QString>{"Cannot set trigger"});
    // Writing again is refused too, and the list keeps its row and selection.
    EXPECT_FALSE(page->WriteShownTrigger());
    EXPECT_EQ(List(*page)->count(), 1);
    EXPECT_EQ(List(*page)->currentRow(), 0);
    // The refused write leaves the damaged file byte for byte as it was.
    EXPECT_EQ(FileBytes(), damaged);
}

TEST_F(TriggerPageTest, WithoutASelectedRowTheKindAndAdvancedAskForOne) {
    Seed({Daily(2)});
    const std::string before = FileBytes();
    Boxes boxes;
    auto page = OpenPage();
    // OpenPage selects no row. Three actions give two boxes with the same text, the test requires
    // that exact list, and the file stays unchanged.
    ChooseKind(*page, CTriggerDialog::KIND_WEEKLY);
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_ADVANCED));
    quillon::testing::ClickReachable(page->GetDlgItem(CTriggerDialog::IDC_DELETE));
    EXPECT_EQ(boxes.texts,
              (std::vector<QString>{"Choose trigger before edit.", "Choose trigger before edit."}));
    EXPECT_EQ(FileBytes(), before);
}

} // namespace
