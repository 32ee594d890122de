// The Scheduling step and the task editor, driven as a person would: a task
// added on the Session page for a stored session, edited on its Trigger and
// Settings tabs, disabled and removed with its command file; the editor's
// Ok in both modes over a table of cases, with the message boxes scripted;
// the Settings page reporting what the store refused and keeping the
// comment the user typed. The step and both editor pages are saved under
// build/artefacts/.
#include "CSchedulerDlg.h"
#include "CSchedulerTaskManager.h"
#include "CTaskSettingsDialog.h"
#include "CTriggerDialog.h"
#include "CVekAppState.h"
#include "CWizardDialog.h"
#include "CXTabCtrl.h"
#include "MessageHook.h"
#include "ProgramSteps.h"
#include "QtText.h"
#include "SchedulerRun.h"
#include "TaskStore.h"
#include "TaskTrigger.h"
#include "TempFolder.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quillon::FromQString;
using quillon::ToQString;

// The edit-mode editor has two tabs, Trigger at 0 and Settings at 1. The add-mode editor has only
// the Session tab, so this index means something only for editors opened in ModeEdit.
constexpr int kSettingsTab = 1; // edit mode: Trigger, Settings

// Reads the whole file as raw bytes, so before-and-after comparisons see every byte. A file that
// does not exist reads as an empty string, and the "removed" case compares against exactly that.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder, an app state whose config and data live in it, and a
// message hook that records every box and answers it from a script. Nothing is shared between
// tests.
class SchedulingStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        // Every box's text is kept, in order, in m_boxes. The answer is the next one queued in
        // m_answers. With the queue empty, a Yes/No box gets No and any other box gets OK, so a
        // question nobody scripted never removes or replaces anything. For example, m_answers =
        // {IDNO} answers the first box No, and any later Yes/No box also gets No.
        m_previousHook =
            tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned style) {
                m_boxes.push_back(text.ToUtf8());
                if (!m_answers.empty()) {
                    const int answer = m_answers.front();
                    m_answers.pop_front();
                    return answer;
                }
                // The low four bits of the style hold the button set, as in the Windows
                // message-box styles. Only an exact Yes/No set counts as a question here.
                return (style & 0x0Fu) == tl::MB_YESNO ? int(tl::IDNO) : int(tl::IDOK);
            });
    }
    // The previous hook is put back because this hook captures the fixture, which is gone once the
    // test ends.
    void TearDown() override { tl::SetMessageHook(m_previousHook); }

    // Each call builds a new manager over a store in config/Tasks and state/Tasks under the
    // temporary folder. Tests that wipe config/Tasks between cases take a new one each time, so no
    // manager keeps stale tasks.
    std::unique_ptr<CSchedulerTaskManager> NewManager() const {
        return std::make_unique<CSchedulerTaskManager>(
            taskstore::TaskStore(m_temp.path("config/Tasks"), m_temp.path("state/Tasks")),
            CSchedulerTaskManager::Setup{"/opt/q/Quillon", false, m_temp.path("no-utmp")});
    }
    // The command file a task name maps to is <data folder>/tasks/<name>.sh, with the name used
    // exactly as it stands. "[Mirrant__Shop Orders]" becomes <data>/tasks/[Mirrant__Shop
    // Orders].sh, and "Weekly run" becomes <data>/tasks/Weekly run.sh.
    fs::path CommandFile(const std::string& task) const {
        return fs::path(CVekAppState::GetDataFolder().ToUtf8()) / "tasks" / (task + ".sh");
    }
    // A new session is stored under the name, so the Session page's box has it to offer.
    void StoreSession(const std::string& name) {
        m_state->NewSession();
        ASSERT_TRUE(m_state->StoreSession(CString(name), false, {}));
    }
    // Runs `start` (which opens task editors modally), doing acts[k] on the
    // k-th editor that shows. An editor an act leaves open is ended, and so
    // is one no act was written for: a fault fails the test, never hangs it.
    void WithEditors(std::vector<std::function<void(CWizardDialog&)>> acts,
                     const std::function<void()>& start) {
        // Counts the editors already handed an act. It indexes acts and, at the end, must equal
        // acts.size().
        size_t next = 0;
        // A one-millisecond timer keeps firing inside the modal loop that start() enters, because
        // a modal dialog's own event loop still delivers timers. That is how the acts reach each
        // editor.
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Every visible top-level CWizardDialog is handled on the first tick it shows. Once an
            // act has run, the editor is either closed already or closed below, so the same editor
            // is never handed a second act.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* editor = qobject_cast<CWizardDialog*>(window);
                if (!editor || !editor->isVisible()) continue;
                if (next < acts.size())
                    acts[next++](*editor);
                else
                    ADD_FAILURE() << "an editor opened that the test did not expect";
                // An editor still open after its act, or one opened with no act for it, is ended
                // with -99. The modal call then returns, and the test fails instead of hanging.
                if (editor->isVisible()) {
                    ADD_FAILURE() << "editor " << next << " stayed open";
                    editor->done(-99);
                }
            }
        });
        poll.start();
        // start() returns only when its modal editors have ended. The poll is stopped afterwards
        // so it never touches windows opened later.
        start();
        poll.stop();
        // A count lower than acts.size() means an expected editor never opened.
        EXPECT_EQ(next, acts.size()) << "editors opened";
    }
    // Looks a control up by its path of ids. When nothing is found, a failure naming the last id
    // is recorded and null is returned, so every caller must check for null.
    static QWidget* Item(QWidget* root, std::vector<int> path) {
        QWidget* item = CVekDialog::FindByIdPath(root, path);
        EXPECT_NE(item, nullptr) << "control " << path.back();
        return item;
    }
    // The click goes through ClickReachable, and is skipped when the control is missing (Item has
    // already failed in that case).
    static void Click(QWidget* root, std::vector<int> path) {
        if (QWidget* button = Item(root, path)) quillon::testing::ClickReachable(button);
    }
    // setCurrentIndex alone emits currentIndexChanged but not activated, a signal Qt keeps for
    // choices made by the user. Emitting activated by hand lets the page react as it would to a
    // person's pick.
    static void Choose(QWidget* root, std::vector<int> path, const QString& text) {
        auto* box = qobject_cast<QComboBox*>(Item(root, path));
        ASSERT_NE(box, nullptr);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Only line edits and plain-text edits are handled. Any other widget is a failure, not a
    // silent no-op.
    static void Type(QWidget* root, std::vector<int> path, const QString& text) {
        QWidget* item = Item(root, path);
        if (auto* edit = qobject_cast<QLineEdit*>(item)) {
            edit->setText(text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(item)) {
            plain->setPlainText(text);
        } else {
            ADD_FAILURE() << "not an edit: " << path.back();
        }
    }
    // Does nothing unless the control is a QCheckBox. A missing control was already reported by
    // Item.
    static void SetCheck(QWidget* root, std::vector<int> path, bool on) {
        if (auto* box = qobject_cast<QCheckBox*>(Item(root, path))) box->setChecked(on);
    }
    // Returns empty text for any other widget type, so a wrong id shows up as a mismatch in the
    // caller's comparison.
    static QString Text(QWidget* root, std::vector<int> path) {
        QWidget* item = Item(root, path);
        if (auto* edit = qobject_cast<QLineEdit*>(item)) return edit->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(item)) return plain->toPlainText();
        return QString();
    }
    // Rows of the step's list, each as "N|name|status|comment".
    static std::vector<std::string> Rows(CSchedulerDlg& step) {
        std::vector<std::string> rows;
        CTaskInfoCtrl* list = step.GetTaskList();
        // A missing list yields no rows. Each row joins its four columns with '|', e.g.
        // "1|[Mirrant__Shop Orders].job|Task has not been run|nightly copy".
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows.push_back(cells.join(u'|').toStdString());
        }
        return rows;
    }
    // The selection is cleared first so at most one row is ever selected. A row of -1 leaves
    // nothing selected, and any other row must exist.
    static void SelectRow(CSchedulerDlg& step, int row) {
        CTaskInfoCtrl* list = step.GetTaskList();
        list->clearSelection();
        if (row >= 0) list->topLevelItem(row)->setSelected(true);
    }
    bool SawBox(const std::string& part) const {
        for (const std::string& box : m_boxes)
            if (box.find(part) != std::string::npos) return true;
        return false;
    }

    // Members are built in declaration order and destroyed in reverse, so the app state is gone
    // before the temporary folder it uses is deleted.
    tessel::testing::TempFolder m_temp{"schedstep"};
    std::unique_ptr<CVekAppState> m_state;
    std::vector<std::string> m_boxes;
    // Answers for upcoming message boxes, used front first. A test sets it just before the click
    // that asks the question.
    std::deque<int> m_answers;
    tl::MessageHookFunction m_previousHook;
    // Read once per fixture. It serves both as the account a new task should carry and as the "="
    // entry in the edit cases.
    const std::string m_user = schedulerrun::CurrentUserName();
};

// The step for Scheduling must come out as a CSchedulerDlg with template 700. CanLeave is expected
// to return true for both argument values.
TEST_F(SchedulingStepTest, TheProgramMakesTheSchedulingStepOfItsOwnClass) {
    QWidget host;
    auto step = quillon::CreateProgramStep(quillon::WizardStepKind::Scheduling, m_state.get(), &host);
    auto* scheduling = dynamic_cast<CSchedulerDlg*>(step.get());
    ASSERT_NE(scheduling, nullptr);
    EXPECT_EQ(scheduling->GetTemplateId(), 700);
    EXPECT_TRUE(scheduling->CanLeave(true));
    EXPECT_TRUE(scheduling->CanLeave(false));
}

// Add → list → edit (a trigger, comment, run only if logged on) → disable →
// remove, as the user walks it.
TEST_F(SchedulingStepTest, AddEditDisableAndRemoveATask) {
    StoreSession("Shop Orders");
    StoreSession("Accounts");
    QWidget host;
    host.resize(560, 420);
    // The step takes ownership of a new manager. Create, show and OnActivate come before the list
    // is read, so its columns and rows are in place.
    CSchedulerDlg step(m_state.get(), NewManager(), &host);
    ASSERT_TRUE(step.Create(0, &host));
    host.show();
    step.show();
    step.OnActivate();
    ASSERT_EQ(step.GetTaskList()->columnCount(), 4);
    EXPECT_TRUE(Rows(step).empty());
    // With no task selected, each of these controls is expected to be hidden.
    for (int hidden : {701, 706, 707, 708, 709, 2822})
        EXPECT_FALSE(Item(&step, {hidden})->isVisible()) << hidden;

    // The name the Session page is expected to propose when "Shop Orders" is chosen and no name
    // has been typed.
    const std::string task = "[Mirrant__Shop Orders]";
    // One click on 703 opens two editors in turn. First comes the adder; once its 612 makes the
    // task, an edit-mode editor for that task follows. The two acts are handed out in that order.
    WithEditors({[&](CWizardDialog& adder) {
                     EXPECT_EQ(adder.windowTitle(), QStringLiteral("Add new task"));
                     ASSERT_EQ(adder.GetTabs()->count(), 1);
                     EXPECT_EQ(adder.GetTabs()->tabText(0), QStringLiteral("Session"));
                     QWidget* page = &adder.GetSessionPage();
                     Choose(page, {834}, QStringLiteral("Shop Orders"));
                     EXPECT_EQ(Text(page, {831}).toStdString(), task);
                     EXPECT_EQ(Text(page, {832}).toStdString(), CommandFile(task).string());
                     quillon::testing::SaveScreenshot(adder, QStringLiteral("scheduling-session-page"));
                     Click(&adder, {612});
                 },
                 [&](CWizardDialog& editor) {
                     // Here the title carries the name as made, with no ".job" and two spaces
                     // after the colon. Opened from the list, it carries the listed name with
                     // ".job".
                     EXPECT_EQ(editor.windowTitle().toStdString(), "Edit task:  " + task);
                     ASSERT_EQ(editor.GetTabs()->count(), 2);
                     EXPECT_EQ(editor.GetTabs()->tabText(0), QStringLiteral("Trigger"));
                     // A daily trigger through the Trigger tab.
                     QWidget* triggers = editor.GetTabs()->GetPage(0);
                     Choose(triggers, {603}, QStringLiteral("Daily"));
                     // SelectTab returns true only for an enabled tab. Settings must be enabled
                     // here.
                     ASSERT_TRUE(editor.GetTabs()->SelectTab(kSettingsTab));
                     QWidget* settings = &editor.GetSettingsPage();
                     EXPECT_EQ(Text(settings, {842}).toStdString(), m_user);
                     EXPECT_FALSE(Item(settings, {843})->isEnabled()) << "no password is asked";
                     Type(settings, {841}, QStringLiteral("nightly copy"));
                     // Turning this box on is what later appears as kRunOnlyIfLoggedOn in the
                     // task's flags.
                     SetCheck(settings, {2825}, true);
                     quillon::testing::SaveScreenshot(editor, QStringLiteral("scheduling-settings-page"));
                     Click(&editor, {612});
                 }},
                [&] { Click(&step, {703}); });

    // The task, its command file and the editor's writes.
    CSchedulerTaskManager& manager = step.GetTaskManager();
    const CString name(task);
    ASSERT_TRUE(manager.FindTask(name)) << manager.GetLastError();
    const std::string script = ReadFile(CommandFile(task));
    // The command file must pass the chosen session, quoted, as its argument.
    EXPECT_NE(script.find("'/Session:Shop Orders'"), std::string::npos) << script;
    EXPECT_EQ(manager.GetStore().Find(task)->Fields->Application, CommandFile(task).string());
    EXPECT_EQ(manager.GetTaskComment(name).ToUtf8(), "nightly copy");
    // A task with no flags at all reads as 0 here and fails, just like a wrong flag would.
    EXPECT_EQ(manager.GetTaskFlags(name).value_or(0), taskstore::kRunOnlyIfLoggedOn);
    ASSERT_EQ(manager.GetTaskTriggerCount(name), 1);
    EXPECT_EQ(manager.GetTaskTrigger(name, 0)->TriggerType, quillon::TASK_TIME_TRIGGER_DAILY);
    // The list shows the stored file name with ".job", a status text and the comment.
    EXPECT_EQ(Rows(step),
              (std::vector<std::string>{"1|" + task + ".job|Task has not been run|nightly copy"}));
    quillon::testing::SaveScreenshot(host, QStringLiteral("scheduling-step"));

    // Edit from the list: the editor gets the name as listed and shows what
    // the task holds; its close box writes nothing more.
    SelectRow(step, 0);
    // The editor is ended by its close box, not by 612. The "not kept" text must therefore not
    // reach the store, which is checked right after.
    WithEditors({[&](CWizardDialog& editor) {
                    EXPECT_EQ(editor.windowTitle().toStdString(), "Edit task:  " + task + ".job");
                    QWidget* settings = &editor.GetSettingsPage();
                    EXPECT_EQ(Text(settings, {841}), QStringLiteral("nightly copy"));
                    EXPECT_TRUE(qobject_cast<QCheckBox*>(Item(settings, {2825}))->isChecked());
                    EXPECT_EQ(Text(settings, {843}), QString());
                    Type(settings, {841}, QStringLiteral("not kept"));
                    editor.close();
                }},
                [&] { Click(&step, {704}); });
    EXPECT_EQ(manager.GetTaskComment(name).ToUtf8(), "nightly copy");

    // Disabled (as another program of the user may do): the list says so.
    ASSERT_TRUE(manager.GetStore().Update(task, [](taskstore::TaskFields& fields) {
        // OR-ing in the flag keeps the run-only-if-logged-on flag set earlier.
        fields.Flags |= taskstore::kTaskDisabled;
        return true;
    }));
    // The list is re-read from the store only on Refresh. Without it, the row would still show the
    // old status.
    step.Refresh();
    EXPECT_EQ(Rows(step),
              (std::vector<std::string>{"1|" + task + ".job|Task has been disabled|nightly copy"}));

    // Remove: No keeps everything, Yes removes the task and its command file.
    SelectRow(step, 0);
    // The first removal is answered No. The second, after the row is selected again, is answered
    // Yes.
    m_answers = {tl::IDNO};
    Click(&step, {705});
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back(), "Are you sure to remove task '" + task + ".job'?");
    EXPECT_TRUE(fs::exists(CommandFile(task)));
    EXPECT_EQ(Rows(step).size(), 1u);
    SelectRow(step, 0);
    m_answers = {tl::IDYES};
    Click(&step, {705});
    EXPECT_FALSE(manager.FindTask(name));
    EXPECT_FALSE(fs::exists(CommandFile(task)));
    EXPECT_TRUE(Rows(step).empty());
}

// Add mode's Ok over names, sessions and an existing task.
TEST_F(SchedulingStepTest, AddModeOkMakesATaskOnlyUnderAUsableNameAndAsksBeforeReplacing) {
    StoreSession("Shop");
    struct Case {
        const char* why;
        QString name;
        QString session; // empty: none chosen
        bool existing;   // a task of the name exists, with a comment
        int answer;      // to a question
        bool closes;
        const char* message; // part of the one message shown, or nullptr
        bool made;           // the task runs the session's command file afterwards
    };
    // Each case runs Ok once. The exact reserved names are refused with a question while the
    // editor still closes, whereas "Converting_daily" only starts like one and is made silently.
    // Answering Yes over an existing task replaces it whole, so its comment "kept" is lost. A name
    // containing '/' cannot become a file and is refused.
    const Case cases[] = {
        {"no name", "", "", false, tl::IDOK, false, "You should fill in Task name or select saved session.",
         false},
        {"reserved name", "Converting_", "Shop", false, tl::IDOK, true, "Rewrite task name?", false},
        {"other reserved name", "Synchronization_", "Shop", false, tl::IDOK, true, "Rewrite task name?",
         false},
        {"a name that merely starts like one", "Converting_daily", "Shop", false, tl::IDOK, true, nullptr,
         true},
        {"existing, answered No", "Nightly", "Shop", true, tl::IDNO, true, "Rewrite task?", false},
        {"existing, answered Yes", "Nightly", "Shop", true, tl::IDYES, true, "Rewrite task?", true},
        {"no session", "Nightly", "", false, tl::IDOK, true, "Cannot add new task.", false},
        {"a name no file may have", "a/b", "Shop", false, tl::IDOK, true, "Cannot add new task.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both the stored tasks and their command files are wiped, so a task from an earlier case
        // never counts as "existing" in this one.
        fs::remove_all(m_temp.path("config/Tasks"));
        fs::remove_all(fs::path(CVekAppState::GetDataFolder().ToUtf8()) / "tasks");
        auto manager = NewManager();
        const CString name = FromQString(c.name);
        if (c.existing) {
            ASSERT_TRUE(manager->NewTask(name));
            ASSERT_TRUE(manager->SetTaskComment(name, u"kept"));
        }
        m_boxes.clear();
        // Exactly one answer is queued. It goes to the first box, and any further box falls back
        // to the hook's defaults.
        m_answers = {c.answer};
        CWizardDialog adder(m_state.get(), manager.get(), CWizardDialog::ModeAdd, CString());
        // The lambda runs while the adder is modal. done(0) ends the loop whether or not Ok
        // already closed the dialog.
        quillon::testing::RunModal(adder, [&] {
            QWidget* page = &adder.GetSessionPage();
            if (!c.session.isEmpty()) Choose(page, {834}, c.session);
            Type(page, {831}, c.name);
            Click(&adder, {612});
            EXPECT_EQ(!adder.isVisible(), c.closes);
            adder.done(0);
        });
        if (c.message) {
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_NE(m_boxes[0].find(c.message), std::string::npos) << m_boxes[0];
        } else {
            // The streamed box text is evaluated only when the expectation fails, which is when
            // m_boxes has an entry.
            EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        }
        const std::string stem = c.name.toStdString();
        // Empty names and names with '/' count as absent without asking the manager at all.
        const bool present = !stem.empty() && !c.name.contains(u'/') && manager->FindTask(name);
        EXPECT_EQ(present, c.made || c.existing);
        EXPECT_EQ(adder.GetCreatedTaskName(), c.made ? name : CString());
        if (c.made) {
            EXPECT_EQ(manager->GetStore().Find(stem)->Fields->Application, CommandFile(stem).string());
            EXPECT_TRUE(fs::exists(CommandFile(stem)));
            // A replaced task keeps nothing of the old one, so its comment is empty.
            EXPECT_EQ(manager->GetTaskComment(name), CString()) << "replaced whole";
        } else if (c.existing) {
            EXPECT_EQ(manager->GetTaskComment(name), CString(u"kept"));
            // A task made by NewTask alone has no command file, and refusing to replace it must
            // not create one.
            EXPECT_FALSE(fs::exists(CommandFile(stem)));
        }
    }
}

// Edit mode's Ok: the Settings page is applied, from either tab, and a
// change the store refuses is reported and keeps the editor open.
TEST_F(SchedulingStepTest, EditModeOkAppliesTheSettingsAndReportsWhatTheStoreRefused) {
    struct Case {
        const char* why;
        bool fromTriggerTab;
        bool runOnlyIfLoggedOn;
        std::string account; // "=" stands for the current user
        const char* spoil;   // "removed", "damaged" or nullptr
        bool closes;
        const char* message; // part of the one message shown, or nullptr
    };
    // Ok is pressed from either tab. Take "Trigger tab, not logged on": from the Trigger tab with
    // the logged-on box off, the editor switches to Settings, stays open, shows no message and
    // writes nothing. The spoiled cases change the task file behind the editor's back.
    const Case cases[] = {
        {"Settings tab, own account", false, false, "=", nullptr, true, nullptr},
        {"Settings tab, logged on, no account", false, true, "", nullptr, true, nullptr},
        {"Trigger tab, logged on: applied", true, true, "=", nullptr, true, nullptr},
        {"Trigger tab, not logged on: Settings shown first", true, false, "=", nullptr, false, nullptr},
        {"Trigger tab, no account", true, false, "", nullptr, false, "Account is not valid."},
        {"Settings tab, no account", false, false, "", nullptr, false, "Account is not valid."},
        {"another user's account", false, false, "somebody-else", nullptr, false, "current user"},
        {"task removed meanwhile", false, false, "=", "removed", false, "no such task"},
        {"Trigger tab, logged on, task damaged meanwhile", true, true, "=", "damaged", false, "Nightly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(m_temp.path("config/Tasks"));
        auto manager = NewManager();
        ASSERT_TRUE(manager->NewTask(u"Nightly"));
        ASSERT_TRUE(manager->SetTaskComment(u"Nightly", u"old"));
        // The task's file in the store folder. The spoiled cases remove or overwrite it in place.
        const std::string taskFile = manager->GetStore().TaskFolder() + "/Nightly.job";
        m_boxes.clear();
        // Edit mode is opened with the name as the list shows it, ".job" included.
        CWizardDialog editor(m_state.get(), manager.get(), CWizardDialog::ModeEdit, u"Nightly.job");
        std::string fileBefore;
        quillon::testing::RunModal(editor, [&] {
            editor.GetTabs()->SelectTab(c.fromTriggerTab ? 0 : kSettingsTab);
            QWidget* settings = &editor.GetSettingsPage();
            EXPECT_EQ(Text(settings, {841}), QStringLiteral("old"));
            Type(settings, {841}, QStringLiteral("typed"));
            Type(settings, {842},
                 c.account == "=" ? QString::fromStdString(m_user) : QString::fromStdString(c.account));
            SetCheck(settings, {2825}, c.runOnlyIfLoggedOn);
            // Spoiling happens after the page is filled and before Ok, so the editor holds values
            // for a file that no longer matches them.
            if (c.spoil && std::string(c.spoil) == "removed") fs::remove(taskFile);
            if (c.spoil && std::string(c.spoil) == "damaged") std::ofstream(taskFile) << "not a task\n";
            // Read after spoiling (empty for a removed file), so the later comparison proves Ok
            // wrote nothing over the spoiled state.
            fileBefore = ReadFile(taskFile);
            Click(&editor, {612});
            EXPECT_EQ(!editor.isVisible(), c.closes);
            if (!c.closes) {
                // Every case that stays open leaves the Settings tab current, whichever tab Ok
                // came from.
                EXPECT_EQ(editor.GetTabs()->currentIndex(), kSettingsTab);
            }
            editor.done(0);
        });
        if (c.message) {
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_NE(m_boxes[0].find(c.message), std::string::npos) << m_boxes[0];
        } else {
            EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        }
        if (c.closes) {
            EXPECT_EQ(manager->GetTaskComment(u"Nightly"), CString(u"typed"));
            // Only the logged-on flag is expected, so the flags are exactly kRunOnlyIfLoggedOn or
            // 0.
            EXPECT_EQ(manager->GetTaskFlags(u"Nightly").value_or(0),
                      c.runOnlyIfLoggedOn ? taskstore::kRunOnlyIfLoggedOn : 0u);
        } else if (!c.spoil) {
            EXPECT_EQ(manager->GetTaskComment(u"Nightly"), CString(u"old")) << "nothing written";
        } else {
            EXPECT_EQ(ReadFile(taskFile), fileBefore) << "a refused change leaves the file";
        }
    }
}

// What the user typed into the comment stays, whatever the page is told
// afterwards (focus, time) and whatever the step's list holds.
TEST_F(SchedulingStepTest, TheTypedCommentIsNeverReplaced) {
    auto manager = NewManager();
    ASSERT_TRUE(manager->NewTask(u"Nightly"));
    ASSERT_TRUE(manager->SetTaskComment(u"Nightly", u"from the list"));
    // Refreshing makes the manager's list hold "from the list" before the editor opens.
    manager->RefreshTasks();
    CWizardDialog editor(m_state.get(), manager.get(), CWizardDialog::ModeEdit, u"Nightly.job");
    quillon::testing::RunModal(editor, [&] {
        ASSERT_TRUE(editor.GetTabs()->SelectTab(kSettingsTab));
        CTaskSettingsDialog& settings = editor.GetSettingsPage();
        Type(&settings, {841}, QStringLiteral("typed"));
        // Another program changes the comment meanwhile.
        ASSERT_TRUE(manager->SetTaskComment(u"Nightly", u"changed elsewhere"));
        // Focus-in events go to both the page and the comment field, followed by a real setFocus.
        // None of them may replace the typed text.
        for (QWidget* target : {static_cast<QWidget*>(&settings), Item(&settings, {841})}) {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(target, &in);
        }
        settings.setFocus();
        EXPECT_EQ(Text(&settings, {841}), QStringLiteral("typed"));
        Click(&editor, {612});
        EXPECT_FALSE(editor.isVisible());
    });
    // Ok writes the typed text over the change made elsewhere.
    EXPECT_EQ(manager->GetTaskComment(u"Nightly"), CString(u"typed"));
}

// Remove over the step's list: the command file goes only with a task that
// is this program's own; no selection does nothing.
TEST_F(SchedulingStepTest, RemoveDeletesOnlyTheProgramsOwnCommandFile) {
    // A command file outside the data folder. A task of another program names it, and it must
    // survive that task's removal.
    const fs::path foreign = m_temp.path("elsewhere/other.sh");
    fs::create_directories(foreign.parent_path());
    std::ofstream(foreign) << "#!/bin/sh\n";
    struct Case {
        const char* why;
        bool own; // made by the editor; else another program's task naming `foreign`
        bool select;
        int answer;
        bool taskGone;
        bool fileGone;
    };
    // Only the program's own task, with a Yes answer, loses its command file. A foreign task goes
    // but its file stays, and with no selection nothing is asked or removed.
    const Case cases[] = {
        {"own task, Yes", true, true, tl::IDYES, true, true},
        {"own task, No", true, true, tl::IDNO, false, false},
        {"another program's task, Yes", false, true, tl::IDYES, true, false},
        {"nothing selected", true, false, tl::IDYES, false, false},
    };
    StoreSession("Shop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(m_temp.path("config/Tasks"));
        auto manager = NewManager();
        std::string why;
        fs::path file = foreign;
        if (c.own) {
            ScheduledTaskRequest request{
                u"Nightly", u"Shop", CVekAppState::GetDataFolder().ToUtf8(), "/opt/q/Quillon_Cons",
                "/opt/q/",  false};
            // On failure, why holds the reason, which is streamed with the failure.
            ASSERT_TRUE(CreateScheduledTask(*manager, request, why)) << why;
            file = CommandFile("Nightly");
        } else {
            taskstore::TaskFields fields;
            fields.Application = foreign.string();
            fields.Account = m_user;
            ASSERT_TRUE(manager->WriteTask(u"Nightly", fields, false));
        }
        QWidget host;
        // The manager moves into the step, so from here on it is reached only through
        // step.GetTaskManager().
        CSchedulerDlg step(m_state.get(), std::move(manager), &host);
        ASSERT_TRUE(step.Create(0, &host));
        host.resize(step.size());
        step.show();
        host.show(); // Remove is clicked as a person clicks it: shown
        step.OnActivate();
        SelectRow(step, c.select ? 0 : -1);
        m_boxes.clear();
        m_answers = {c.answer};
        Click(&step, {705});
        // A question appears only when a row is selected.
        EXPECT_EQ(m_boxes.size(), c.select ? 1u : 0u);
        EXPECT_EQ(step.GetTaskManager().FindTask(u"Nightly"), !c.taskGone);
        EXPECT_EQ(fs::exists(file), !c.fileGone);
        EXPECT_EQ(Rows(step).size(), c.taskGone ? 0u : 1u);
    }
}

// Enter and Esc never close the editor, in either mode.
TEST_F(SchedulingStepTest, EnterAndEscNeverCloseTheEditor) {
    // Nightly exists so that the edit mode has a task to open.
    auto manager = NewManager();
    ASSERT_TRUE(manager->NewTask(u"Nightly"));
    for (int mode : {int(CWizardDialog::ModeAdd), int(CWizardDialog::ModeEdit)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(key));
            m_boxes.clear();
            CWizardDialog editor(m_state.get(), manager.get(), mode,
                                 mode == CWizardDialog::ModeEdit ? u"Nightly.job" : u"");
            quillon::testing::RunModal(editor, [&] {
                // The last tab is the Session page in add mode and the Settings page in edit mode.
                QWidget* page = editor.GetTabs()->GetPage(editor.GetTabs()->count() - 1);
                // The key goes to a text field that has focus: 831 in add mode, 842 in edit mode.
                QWidget* edit = Item(page, {mode == CWizardDialog::ModeAdd ? 831 : 842});
                edit->setFocus();
                QTest::keyClick(edit, key);
                // The same key is then sent to the dialog itself, covering both the field's
                // handling and the dialog's own Enter/Esc handling.
                QTest::keyClick(&editor, key);
                EXPECT_TRUE(editor.isVisible());
                editor.done(0);
            });
            // No key may raise a message box either. The box text is streamed only when one
            // appeared.
            EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        }
}

// The tabs show the page of the selected tab only; a disabled tab cannot
// be chosen and leaves the page shown before.
TEST_F(SchedulingStepTest, TabsShowOnlyTheSelectedEnabledPage) {
    QWidget host;
    CXTabCtrl tabs(&host);
    QWidget pages[3] = {QWidget(&host), QWidget(&host), QWidget(&host)};
    for (int i = 0; i < 3; ++i)
        tabs.AddTab(&pages[i], QStringLiteral("Tab %1").arg(i));
    host.show();
    // One character per page, '1' if visible. For example, "001" means only the third page shows.
    auto shown = [&] {
        std::string flags;
        for (QWidget& page : pages)
            flags += page.isVisible() ? '1' : '0';
        return flags;
    };
    // Once shown, only the first tab's page is visible.
    EXPECT_EQ(shown(), "100");
    tabs.EnableTab(1, false);
    struct Step {
        int select;
        bool result;
        int current;
        const char* shown;
    };
    const Step steps[] = {
        {2, true, 2, "001"}, {1, false, 2, "001"}, {2, true, 2, "001"}, {0, true, 0, "100"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.select);
        EXPECT_EQ(tabs.SelectTab(step.select), step.result);
        EXPECT_EQ(tabs.currentIndex(), step.current);
        EXPECT_EQ(shown(), step.shown);
    }
    // A click on the disabled tab (as the bar itself would select it).
    tabs.setCurrentIndex(1);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(shown(), "100");
    // With three tabs, index 3 is out of range and must throw.
    EXPECT_THROW(tabs.EnableTab(3, true), std::out_of_range);
}

// The Session page lists the stored sessions sorted, proposes a name only
// when none is typed, and its running-file box names the command file of
// the name as it stands.
TEST_F(SchedulingStepTest, SessionPageProposesANameAndShowsTheCommandFile) {
    StoreSession("beta");
    // The sessions are stored out of order. The box must still list Alpha first.
    StoreSession("Alpha");
    struct Case {
        const char* why;
        QString typedFirst; // typed before a session is chosen
        std::vector<QString> chosen;
        QString typedAfter; // typed after (empty: nothing)
        std::string name;
    };
    // A name is proposed only while none stands. In "proposed once", choosing beta proposes its
    // name, and choosing Alpha afterwards keeps it.
    const Case cases[] = {
        {"proposed", "", {"beta"}, "", "[Mirrant__beta]"},
        {"proposed once", "", {"beta", "Alpha"}, "", "[Mirrant__beta]"},
        {"typed first", "Nightly", {"Alpha"}, "", "Nightly"},
        {"typed after", "", {"Alpha"}, "Weekly run", "Weekly run"},
    };
    // One manager serves every case, since no case ever makes a task.
    auto manager = NewManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CWizardDialog adder(m_state.get(), manager.get(), CWizardDialog::ModeAdd, CString());
        quillon::testing::RunModal(adder, [&] {
            QWidget* page = &adder.GetSessionPage();
            auto* sessions = qobject_cast<QComboBox*>(Item(page, {834}));
            ASSERT_EQ(sessions->count(), 2);
            EXPECT_EQ(sessions->itemText(0), QStringLiteral("Alpha"));
            // Before any session is chosen, the running-file box is empty.
            EXPECT_EQ(Text(page, {832}), QString()) << "no session chosen yet";
            if (!c.typedFirst.isEmpty()) Type(page, {831}, c.typedFirst);
            for (const QString& session : c.chosen)
                Choose(page, {834}, session);
            if (!c.typedAfter.isEmpty()) Type(page, {831}, c.typedAfter);
            EXPECT_EQ(Text(page, {831}).toStdString(), c.name);
            // The running-file box follows whatever name stands, e.g. "Weekly run" gives
            // <data>/tasks/Weekly run.sh.
            EXPECT_EQ(Text(page, {832}).toStdString(), CommandFile(c.name).string());
            adder.done(0);
        });
        // Each adder is ended by done(0), never by Ok, so no name may exist as a task.
        EXPECT_FALSE(manager->FindTask(FromQString(QString::fromStdString(c.name))))
            << "nothing made without Ok";
    }
}

} // namespace
