// The wizard frame and the main window, driven as a person would: step
// calls through the real buttons (a refused Next included), the run's
// Commit/Stop/finished cycle, the two queued messages, Esc and F1, every
// control id found by its path, no text cut off, a step wider than the
// template's page area, the exit question and its setting.
#include "CVekAboutDlg.h"
#include "CVekAppState.h"
#include "CVekColorStatic.h"
#include "CVekExitDlg.h"
#include "CVekMainDlg.h"
#include "CVekSettingsDlg.h"
#include "CVekWizard.h"
#include "CVekWizardHeader.h"
#include "CVekWizardStep.h"
#include "MessageHook.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "TempFolder.h"
#include "WindowTestSupport.h"
#include "WizardMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using quillon::WizardStepKind;

// The calls the steps received, in order: C<n>, L<n>, A<n>.
struct CallLog {
    // The log as one line, entries joined by single spaces, which the click cases compare whole.
    std::string text;
    void Add(const char* what, int step) {
        // The separator is only added when the log already has an entry, so Add("C", 1) then
        // Add("L", 1) gives "C1 L1", with no leading space.
        text += (text.empty() ? "" : " ") + std::string(what) + std::to_string(step);
    }
};

// A step on a built-in page template that records the protocol's calls and
// refuses to be left when told. A step may place a control beyond its
// template, as the customization step does.
class FakeStep : public CVekWizardStep {
public:
    // Template 400 is the built-in page whose control 401 the Esc/F1 test finds on a page; index
    // is the step's place in creation order, which the factory sets.
    FakeStep(CallLog& log, int index, CVekAppState* state, QWidget* parent, int templateId = 400)
        : CVekWizardStep(state, templateId, parent), m_log(log), m_index(index) {}

    // One digit from u'0' + index, so the caption is right only for indexes 0 to 9; index 3 gives
    // "Step 3".
    CString GetCaption() override { return CString(u"Step ") + CString(std::u16string(1, u'0' + m_index)); }
    // Every fake step reports the same pair of header text ids.
    void GetHeaderTextIds(int& title, int& description) override {
        title = 3513;
        description = 3512;
    }
    // Each step gets its own help topic; step 2 gets 0x20003, which is 131075, the topic the F1
    // test expects.
    int GetHelpContextId() override { return 0x20001 + m_index; }
    // The question is logged before it is answered, so a refused attempt still shows as "C<n>";
    // the bool argument is ignored.
    bool CanLeave(bool) override {
        m_log.Add("C", m_index);
        return !refuse;
    }
    void OnActivate() override { m_log.Add("A", m_index); }
    void OnLeave() override { m_log.Add("L", m_index); }

    // Set by the test only after the first ShowStep, so that showing the starting step is not
    // refused.
    bool refuse = false;
    int drawTo = 0; // > 0: a control reaching this x, placed by pixels

protected:
    // The base runs first so the template's controls exist; the extra label then reaches from x 0
    // to drawTo, making childrenRect wider than the template, as the wide-page test needs.
    bool OnInitDialog() override {
        const bool result = CVekWizardStep::OnInitDialog();
        if (drawTo > 0) {
            auto* wide = new QLabel(QStringLiteral("wide"), this);
            wide->setObjectName(QStringLiteral("wide"));
            wide->setGeometry(0, 5, drawTo, height() - 40);
        }
        return result;
    }

private:
    CallLog& m_log;
    int m_index;
};

// Records what the wizard asked to start instead of running anything; running stays true until the
// test clears it.
class FakeRun : public WizardRunControl {
public:
    void StartOperation(QObject* owner, CVekWizardStep* step) override {
        running = true;
        this->owner = owner;
        progress = step;
    }
    // Counts the call but leaves running as it is, so the run goes on after a Yes to the stop
    // question and the window must stay open.
    void Stop() override { ++stops; }
    bool IsRunning() const override { return running; }
    bool running = false;
    int stops = 0;
    QObject* owner = nullptr;
    CVekWizardStep* progress = nullptr;
};

// Counts the queued messages a window receives.
class MessageCounter : public QObject {
public:
    // Returns false so every event still reaches the window; it only counts the two queued message
    // types.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == quillon::WM_RUNFINISHED) ++runFinished;
        if (event->type() == quillon::WM_SESSIONRENAMED) ++renamed;
        return false;
    }
    int runFinished = 0;
    int renamed = 0;
};

class WizardWindowTest : public ::testing::Test {
protected:
    // A fresh app state in the temp folder; message boxes are replaced by a hook that records
    // "caption|text" and returns m_answer, and help calls are recorded as "file#topic".
    void SetUp() override {
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        m_previousHook =
            tl::SetMessageHook([this](HWND, const CString& text, const CString& caption, unsigned) {
                m_boxes.push_back(caption.ToUtf8() + '|' + text.ToUtf8());
                return m_answer;
            });
        m_previousHelp = quillon::InstallHelp([this](const QString& file, int topic) {
            m_help.push_back((file + u'#' + QString::number(topic)).toStdString());
        });
    }
    // Restores the hooks saved in SetUp so later tests get the previous message box and help
    // behaviour.
    void TearDown() override {
        tl::SetMessageHook(m_previousHook);
        quillon::InstallHelp(m_previousHelp);
    }

    // A main window whose steps are fake ones (one per kind of the order).
    std::unique_ptr<CVekMainDlg> MakeMainWindow() {
        auto window = std::make_unique<CVekMainDlg>(m_state.get());
        // The kind is ignored: each step's index is how many steps were made before it, so m_steps
        // must be cleared before each new window or indexes and pointers go stale.
        window->SetStepFactory([this](WizardStepKind, CVekAppState* state, CVekWizard* wizard) {
            auto step = std::make_unique<FakeStep>(m_log, static_cast<int>(m_steps.size()), state, wizard);
            // Only the step at m_wideStep gets a control beyond its template; -1 selects none.
            if (static_cast<int>(m_steps.size()) == m_wideStep) step->drawTo = m_wideTo;
            m_steps.push_back(step.get());
            return step;
        });
        // The run control belongs to the fixture, so it outlives every window made here.
        window->SetRunControl(&m_run);
        return window;
    }

    static QPushButton* Button(const QWidget* root, std::vector<int> path) {
        // FindByIdPath follows the ids from the root down; qobject_cast gives null when the
        // control found is not a push button.
        return qobject_cast<QPushButton*>(CVekDialog::FindByIdPath(root, path));
    }

    tessel::testing::TempFolder m_temp{"appui-wizard"};
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    quillon::HelpFunction m_previousHelp;
    // The answer the hooked message box gives; No unless a test changes it.
    int m_answer = tl::IDNO;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_help;
    CallLog m_log;
    std::vector<FakeStep*> m_steps;
    FakeRun m_run;
    // -1 means no step draws wider than its template.
    int m_wideStep = -1;
    int m_wideTo = 0;
};

// Side clicks the side button of the step given by ClickCase::side.
enum class Click { Next, Back, Side };

// from is the step shown before the click, refusing the steps that refuse to be left, calls the
// expected log and shown the expected index afterwards.
struct ClickCase {
    const char* why;
    int from;
    std::set<int> refusing;
    Click click;
    int side;
    std::string calls;
    int shown;
};

// Six steps (no stored session): 0 Welcome, 1 Source, 2 Destination,
// 3 Customization, 4 Execution, 5 Scheduling.
const ClickCase kClicks[] = {
    {"Next leaves a willing step for the next", 1, {}, Click::Next, 0, "C1 L1 A2", 2},
    {"a refused Next keeps the step and activates it no second time", 3, {3}, Click::Next, 0, "C3", 3},
    {"a jump stops at the first step that refuses", 1, {2}, Click::Side, 4, "C1 C2 L1 A2", 2},
    {"Back asks nothing", 3, {3}, Click::Back, 0, "L3 A2", 2},
    {"the shown step's side button does nothing", 2, {}, Click::Side, 2, "", 2},
};

// A new window per case, so each case starts from fresh steps and an empty log.
TEST_F(WizardWindowTest, ClicksMakeTheStepCallsInOrderAndShowOnePage) {
    for (const ClickCase& c : kClicks) {
        SCOPED_TRACE(c.why);
        m_steps.clear();
        m_log.text.clear();
        auto window = MakeMainWindow();
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            ASSERT_EQ(wizard->GetStepCount(), 6);
            // The log is cleared after the starting step is shown, so only the click's own calls
            // are compared; in the jump case, going from 1 to 4 asks steps 1 and 2 and stops at 2,
            // giving "C1 C2 L1 A2".
            wizard->ShowStep(c.from, false);
            m_log.text.clear();
            for (int i : c.refusing)
                m_steps[i]->refuse = true;
            // A side click uses the step's button id, IDC_FIRST_STEP_BUTTON plus the step's index.
            const int id = c.click == Click::Next   ? CVekWizard::IDC_NEXT
                           : c.click == Click::Back ? CVekWizard::IDC_BACK
                                                    : CVekWizard::IDC_FIRST_STEP_BUTTON + c.side;
            // The path goes from the window through the wizard's id to the button.
            quillon::testing::ClickReachable(Button(window.get(), {CVekMainDlg::kWizardId, id}));
            EXPECT_EQ(m_log.text, c.calls);
            EXPECT_EQ(wizard->GetCurrentIndex(), c.shown);
            // Exactly one page is visible and only its side button is bold.
            for (int i = 0; i < wizard->GetStepCount(); ++i) {
                EXPECT_EQ(m_steps[i]->isVisible(), i == c.shown) << "page " << i;
                EXPECT_EQ(Button(wizard, {CVekWizard::IDC_FIRST_STEP_BUTTON + i})->font().bold(),
                          i == c.shown)
                    << "side button " << i;
            }
        });
    }
}

// A stored session adds one step, so the count is 7 instead of 6.
TEST_F(WizardWindowTest, StepOrderFollowsTheStoredSessionsAndNextBecomesCommit) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "a stored session" : "no stored session");
        if (stored) {
            // Stored once, before the second window; the first pass sees no session.
            ASSERT_TRUE(m_state->StoreSession(u"Stored", false, {}));
        }
        m_steps.clear();
        auto window = MakeMainWindow();
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            const int count = stored ? 7 : 6;
            ASSERT_EQ(wizard->GetStepCount(), count);
            QPushButton* next = Button(wizard, {CVekWizard::IDC_NEXT});
            QPushButton* back = Button(wizard, {CVekWizard::IDC_BACK});
            EXPECT_FALSE(back->isEnabled());
            // The step before the last one is Execution, where Next reads "Commit"; on the last
            // step it reads "&Next >" again and is disabled, while Back is disabled only on the
            // first step.
            wizard->ShowStep(count - 2, false);
            EXPECT_EQ(next->text().toStdString(), "Commit");
            EXPECT_TRUE(next->isEnabled());
            wizard->ShowStep(count - 1, false);
            EXPECT_EQ(next->text().toStdString(), "&Next >");
            EXPECT_FALSE(next->isEnabled());
            EXPECT_TRUE(back->isEnabled());
        });
    }
}

TEST_F(WizardWindowTest, ARunTurnsExitIntoStopUntilItsEndIsPosted) {
    auto window = MakeMainWindow();
    MessageCounter counter;
    window->installEventFilter(&counter);
    quillon::testing::RunModal(*window, [&] {
        CVekWizard* wizard = window->GetWizard();
        QPushButton* exit = Button(wizard, {CVekWizard::IDC_EXIT});
        // Next on Execution commits, which starts the run through the run control.
        wizard->ShowStep(4, false); // Execution
        quillon::testing::ClickReachable(Button(wizard, {CVekWizard::IDC_NEXT}));
        // The run is owned by the wizard, and its progress goes to the Execution step.
        ASSERT_TRUE(m_run.running);
        EXPECT_EQ(m_run.owner, wizard);
        EXPECT_EQ(m_run.progress, m_steps[4]);
        EXPECT_EQ(exit->text().toStdString(), "&Stop");
        // While running, side buttons 210, 211 and 215 are among the controls disabled, and 204 to
        // 206 stay enabled.
        for (int id : {201, 202, 210, 211, 215})
            EXPECT_FALSE(Button(wizard, {id})->isEnabled()) << id;
        for (int id : {204, 205, 206})
            EXPECT_TRUE(Button(wizard, {id})->isEnabled()) << id;

        // Stop asks; No lets the run go on, Yes stops it. Closing the window
        // asks the same and never closes it while the run goes on.
        const struct {
            int answer;
            bool viaClose;
            int stops;
        } asks[] = {{tl::IDNO, false, 0}, {tl::IDYES, false, 1}, {tl::IDNO, true, 1}, {tl::IDYES, true, 2}};
        for (const auto& ask : asks) {
            m_answer = ask.answer;
            if (ask.viaClose)
                window->close();
            else
                quillon::testing::ClickReachable(exit);
            // Lets the queued close or click handling finish before counting stops.
            QApplication::processEvents();
            EXPECT_EQ(m_run.stops, ask.stops);
            EXPECT_TRUE(window->isVisible());
        }
        // The last box is the stop question, under the program's title.
        ASSERT_FALSE(m_boxes.empty());
        EXPECT_EQ(m_boxes.back(),
                  "Mirrant x64 for MS Access & MS SQL 4.1.7|Do you really want to stop operation?");

        // The end of the run arrives queued, from whichever thread ran it.
        m_run.running = false;
        // Posted from another thread and joined, so the event is surely queued before the next
        // check.
        std::thread([wizard] {
            QCoreApplication::postEvent(wizard, new QEvent(quillon::WM_RUNFINISHED));
        }).join();
        EXPECT_EQ(exit->text().toStdString(), "&Stop") << "handled only when the loop delivers it";
        // Two passes: the first delivers the end to the wizard, whose handling posts it on to the
        // window, which the second pass delivers.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(exit->text().toStdString(), "E&xit");
        // 211 is not checked after the run.
        for (int id : {201, 202, 210, 215})
            EXPECT_TRUE(Button(wizard, {id})->isEnabled()) << id;
        EXPECT_EQ(counter.runFinished, 1) << "the wizard posts the end of the run on to the window";
    });
}

// SetSessionName queues the rename message, so the title changes only once the loop delivers it.
TEST_F(WizardWindowTest, ANewSessionNameRetitlesTheWindowWhenDelivered) {
    auto window = MakeMainWindow();
    quillon::testing::RunModal(*window, [&] {
        const std::string base = "Mirrant x64 for MS Access & MS SQL 4.1.7";
        EXPECT_EQ(window->windowTitle().toStdString(), base);
        window->GetWizard()->SetSessionName(u"Night copy");
        EXPECT_EQ(window->windowTitle().toStdString(), base) << "queued, not sent";
        QApplication::processEvents();
        // Sixteen spaces separate the base title from the session part.
        EXPECT_EQ(window->windowTitle().toStdString(), base + std::string(16, ' ') + "Session: [Night copy]");
        EXPECT_EQ(window->GetWizard()->GetSessionName(), CString(u"Night copy"));
    });
}

// Every target, from a control on the page up to the window, must ignore Esc and route F1 to the
// shown step.
TEST_F(WizardWindowTest, EscNeverClosesAPageOrTheWindowAndF1OpensTheShownStepsHelpOnce) {
    m_state->HelpFile = u"/opt/help/quillon.qch";
    auto window = MakeMainWindow();
    quillon::testing::RunModal(*window, [&] {
        CVekWizard* wizard = window->GetWizard();
        wizard->ShowStep(2, false);
        // 401 is a control on template 400, the fake steps' page.
        QWidget* onPage = CVekDialog::FindByIdPath(m_steps[2], {401});
        ASSERT_NE(onPage, nullptr);
        QWidget* targets[] = {onPage, m_steps[2], Button(wizard, {CVekWizard::IDC_NEXT}), wizard,
                              window.get()};
        for (QWidget* target : targets) {
            SCOPED_TRACE(target->objectName().toStdString());
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(m_steps[2]->isVisible());
            m_help.clear();
            QTest::keyClick(target, Qt::Key_F1);
            QApplication::processEvents();
            // Step 2's topic 0x20001 + 2 is 131075, and exactly one help call is made.
            EXPECT_EQ(m_help, std::vector<std::string>{"/opt/help/quillon.qch#131075"});
        }
        // With no help file set, F1 makes no help call.
        m_state->HelpFile = CString();
        m_help.clear();
        QTest::keyClick(onPage, Qt::Key_F1);
        EXPECT_TRUE(m_help.empty()) << "no help file: F1 does nothing";
    });
}

// Where a control's text does not fit its rectangle in its own font, a line
// naming it; empty when it fits. Labels wrap when they say so; buttons and
// check boxes have the style's frame and indicator around their text.
std::string Clipped(const QWidget& widget) {
    QString text;
    QRect room;
    // TextShowMnemonic hides the '&', so "E&xit" is measured as "Exit".
    int flags = Qt::TextShowMnemonic;
    if (auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty()) return {};
        text = label->text();
        room = label->contentsRect();
        // Labels are measured with their own alignment and word wrap, and these flags replace the
        // mnemonic default.
        flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    } else if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (button->text().isEmpty()) return {};
        text = button->text();
        // The style gives the text area inside the frame, or beside the check indicator for check
        // boxes.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const bool check = qobject_cast<const QCheckBox*>(button) != nullptr;
        room = button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    } else {
        return {};
    }
    // Measured within the room's width, so wrapped labels grow in height, not width.
    const QRect needed = widget.fontMetrics().boundingRect(room, flags, text);
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    // A line such as: next "&Next >" needs 80x16, has 70x16.
    return widget.objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
           std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
           std::to_string(room.width()) + "x" + std::to_string(room.height());
}

// The texts of the root's own controls that are cut off; the controls of
// embedded step pages are the steps' own and not looked at here.
std::vector<std::string> ClippedTexts(const QWidget& root) {
    std::vector<std::string> clipped;
    // findChildren is recursive, so every descendant is visited, pages included.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        bool onPage = false;
        // Walks up from the control to the root; any step on the way marks it as a page's control.
        for (const QWidget* up = child; up && up != &root; up = up->parentWidget())
            onPage = onPage || qobject_cast<const CVekWizardStep*>(up) != nullptr;
        // Controls hidden within the root are skipped, so only text that is actually on screen
        // counts.
        if (std::string line = Clipped(*child); !onPage && !line.empty() && child->isVisibleTo(&root))
            clipped.push_back(line);
    }
    return clipped;
}

// No step factory, so the real steps and their templates are checked.
TEST_F(WizardWindowTest, EveryControlIdIsFoundByItsPathAndNoTextIsCut) {
    ASSERT_TRUE(m_state->StoreSession(u"Stored", false, {})); // all seven steps
    // The steps the program has, on their own templates and header texts.
    auto window = std::make_unique<CVekMainDlg>(m_state.get());
    quillon::testing::RunModal(*window, [&] {
        CVekWizard* wizard = window->GetWizard();
        ASSERT_EQ(wizard->GetStepCount(), 7);
        std::vector<std::vector<int>> paths = {{1},      {1, 201}, {1, 202}, {1, 203},
                                               {1, 204}, {1, 205}, {1, 206}, {1, 250}};
        // Side buttons 210 to 216, one per step.
        for (int n = 0; n < 7; ++n)
            paths.push_back({1, 210 + n});
        for (const auto& path : paths)
            EXPECT_NE(CVekDialog::FindByIdPath(window.get(), path), nullptr) << "id " << path.back();
        quillon::testing::SaveScreenshot(*window, QStringLiteral("MainWindow"));
        // Each step's header texts, captions and page.
        const char* captions[] = {"Welcome!",      "Sessions",  "Source",    "Destination",
                                  "Customization", "Execution", "Scheduling"};
        for (int n = 0; n < 7; ++n) {
            // Checked per shown step, since the header texts and visible controls change with each
            // step.
            wizard->ShowStep(n, false);
            SCOPED_TRACE("step " + std::to_string(n));
            EXPECT_EQ(Button(wizard, {210 + n})->text().toStdString(), captions[n]);
            EXPECT_FALSE(wizard->GetHeader()->GetTitle()->text().isEmpty());
            EXPECT_FALSE(wizard->GetHeader()->GetDescription()->text().isEmpty());
            for (const std::string& line : ClippedTexts(*window))
                ADD_FAILURE() << line;
        }
    });

    CVekExitDlg exitDialog(window.get());
    // A zero timer fires once DoModal's loop runs, and ends the dialog with IDCANCEL, the value
    // DoModal must return.
    QTimer::singleShot(0, &exitDialog, [&] {
        for (int id : {2651, 2652, 2653, 1, 2})
            EXPECT_NE(exitDialog.GetDlgItem(id), nullptr) << "id " << id;
        EXPECT_EQ(exitDialog.windowTitle().toStdString(), "Mirrant x64 for MS Access & MS SQL");
        auto* question = exitDialog.GetDlgItemAs<QLabel>(CVekExitDlg::IDC_MESSAGE);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text().toStdString(),
                  "Are you sure you want to exit Mirrant x64 for MS Access & MS SQL?");
        for (const std::string& line : ClippedTexts(exitDialog))
            ADD_FAILURE() << line;
        quillon::testing::SaveScreenshot(exitDialog, QStringLiteral("ExitDialog"));
        exitDialog.EndDialog(CVekDialog::IDCANCEL);
    });
    EXPECT_EQ(exitDialog.DoModal(), CVekDialog::IDCANCEL);
}

// The window is wider than the template's 529 dialog units only when a step reaches beyond it.
TEST_F(WizardWindowTest, APageWiderThanTheTemplatesAreaWidensTheWindow) {
    const struct {
        const char* why;
        int wideTo; // 0: no step draws beyond its template
        bool widened;
    } cases[] = {{"template pages fit the template's window", 0, false},
                 {"a step drawing to 690 px gets its width", 690, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_steps.clear();
        // Customization is the fourth step when no session is stored.
        m_wideStep = 3; // the Customization step's place without Sessions
        m_wideTo = c.wideTo;
        auto window = MakeMainWindow();
        quillon::testing::RunModal(*window, [&] {
            // The window's template width converted to pixels, the width the window has when no
            // page is wider.
            const int templateWidth = CVekDialog::DluToPixelsX(529);
            EXPECT_EQ(window->width() > templateWidth, c.widened) << window->width();
            window->GetWizard()->ShowStep(3, false);
            for (FakeStep* step : m_steps) {
                const QRect page = step->geometry();
                // Each page lies inside the wizard and is at least as wide as its children;
                // right() is inclusive, hence the + 1.
                EXPECT_TRUE(window->GetWizard()->rect().contains(page));
                EXPECT_GE(page.width(), step->childrenRect().right() + 1) << "a page cut off on its right";
            }
            if (c.wideTo) quillon::testing::SaveScreenshot(*window, QStringLiteral("MainWindowWideStep"));
        });
    }
}

// confirmExit is the setting before closing and confirmAfter its expected value afterwards.
struct ExitCase {
    const char* why;
    int confirmExit;
    int answer; // the exit question's button, 0 when it must not be asked
    bool dontAsk;
    bool closes;
    int confirmAfter;
};

// "Don't ask" is kept only when the answer is Yes.
const ExitCase kExits[] = {
    {"no question when not asked for", 0, 0, false, true, 0},
    {"No keeps the window", 1, CVekDialog::IDCANCEL, false, false, 1},
    {"Yes closes and keeps asking", 1, CVekDialog::IDOK, false, true, 1},
    {"Yes with Don't ask closes and stops asking", 1, CVekDialog::IDOK, true, true, 0},
    {"Don't ask with No changes nothing", 1, CVekDialog::IDCANCEL, true, false, 1},
};

TEST_F(WizardWindowTest, ClosingAsksWhenSetAndKeepsTheAnswer) {
    for (const ExitCase& c : kExits) {
        SCOPED_TRACE(c.why);
        m_state->ConfirmExit = c.confirmExit;
        m_steps.clear();
        auto window = MakeMainWindow();
        int asked = 0;
        quillon::testing::RunModal(*window, [&] {
            // Answers the question once it is up (its modal loop runs the
            // timer).
            QTimer answering;
            // Fires on every loop pass until the exit dialog is the active modal widget, then
            // answers once.
            QObject::connect(&answering, &QTimer::timeout, [&] {
                auto* question = qobject_cast<CVekExitDlg*>(QApplication::activeModalWidget());
                if (!question) return;
                // Stopped first, so a later pass cannot answer a second time.
                answering.stop();
                ++asked;
                if (c.dontAsk)
                    quillon::testing::ClickReachable(question->GetDlgItem(CVekExitDlg::IDC_DONT_ASK));
                quillon::testing::ClickReachable(question->GetDlgItem(c.answer));
            });
            answering.start(0);
            // As the wizard's Exit does: a queued close of the window.
            quillon::testing::ClickReachable(Button(window->GetWizard(), {CVekWizard::IDC_EXIT}));
            QApplication::processEvents();
            EXPECT_EQ(window->isVisible(), !c.closes);
        });
        // The question must be asked once exactly when the case gives an answer, and never
        // otherwise.
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        EXPECT_EQ(m_state->ConfirmExit, c.confirmAfter);
    }
}

TEST_F(WizardWindowTest, AboutAndSettingsOpenModallyOverTheWizard) {
    const struct {
        int id;
        const char* dialog;
    } cases[] = {{CVekWizard::IDC_ABOUT, "dlg2550"}, {CVekWizard::IDC_SETTINGS, "dlg2600"}};
    auto window = MakeMainWindow();
    quillon::testing::RunModal(*window, [&] {
        for (const auto& c : cases) {
            std::string opened;
            QTimer closing;
            // Picks the first modal dialog other than the main window, records its object name and
            // ends it.
            QObject::connect(&closing, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<CVekDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog == window.get()) return;
                closing.stop();
                opened = dialog->objectName().toStdString();
                dialog->EndDialog(CVekDialog::IDCANCEL);
            });
            closing.start(0);
            // The dialog is modal, so the click returns only after the timer has ended it, and
            // opened is set by then.
            quillon::testing::ClickReachable(Button(window->GetWizard(), {c.id}));
            EXPECT_EQ(opened, c.dialog) << "button " << c.id;
        }
    });
}

TEST_F(WizardWindowTest, TheVersionCheckStartsOnceOnTheFirstShowUnlessSwitchedOff) {
    // ShowAgain gives the expected number of checks: 0 or 1.
    for (int showAgain : {0, 1}) {
        SCOPED_TRACE("ShowAgain " + std::to_string(showAgain));
        m_state->ShowAgain = showAgain;
        m_steps.clear();
        auto window = MakeMainWindow();
        int checks = 0;
        window->SetVersionCheck([&](QWidget* owner) {
            EXPECT_EQ(owner, window.get());
            ++checks;
        });
        quillon::testing::RunModal(*window, [&] {
            // A second show must not start a second check.
            window->hide();
            window->show();
            QApplication::processEvents();
        });
        EXPECT_EQ(checks, showAgain);
    }
}

TEST_F(WizardWindowTest, AnUnusableSessionsFolderIsToldOnceAndTheWindowStartsWithoutSessions) {
    namespace fs = std::filesystem;
    const struct {
        const char* why;
        // The blocker sits where the sessions folder or its list file must go.
        const char* blocker; // made a plain file, or a folder when it ends in '/'
    } cases[] = {{"a folder that cannot be made", "Quillon Sessions"},
                 {"a session list that is a folder", "Quillon Sessions/Sessions.txt/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A separate data folder per case, so the first blocker does not affect the second.
        const fs::path data = m_temp.path(std::string("unusable-") + c.why);
        const fs::path product = data / "Vorlane Technologies" / "Mirrant x64 for MS Access & MS SQL";
        const fs::path blocker = product / c.blocker;
        fs::create_directories(blocker.parent_path());
        // A trailing '/' makes the blocker a folder; anything else becomes a plain file.
        if (std::string(c.blocker).back() == '/')
            fs::create_directories(blocker);
        else
            std::ofstream(blocker) << "in the way";
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The state reads its data location from XDG_DATA_HOME, which is set just above.
        CVekAppState state;
        CString why;
        EXPECT_FALSE(state.TryLoadSettings(why));
        EXPECT_FALSE(why.IsEmpty());
        // The sessions folder is still set, with a trailing '/', even though it cannot be used.
        EXPECT_EQ(state.SessionsFolder.ToUtf8(), (product / "Quillon Sessions").string() + "/");
        // A failed load must leave no .tmp files behind.
        for (const auto& entry : fs::recursive_directory_iterator(data))
            EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
        // Off, so that neither the exit question nor the version check adds boxes or blocks
        // ending.
        state.ConfirmExit = 0;
        state.ShowAgain = 0;
        m_boxes.clear();
        CVekMainDlg window(&state);
        // The start problem is shown once the window runs, through the hooked message box.
        window.SetStartProblem(why);
        quillon::testing::RunModal(window, [&] {
            EXPECT_EQ(window.GetWizard()->GetStepCount(), 6) << "no Sessions step";
            window.EndDialog(0);
        });
        // Exactly one box, and it contains the reason the load gave.
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_NE(m_boxes.front().find(why.ToUtf8()), std::string::npos) << m_boxes.front();
    }
}

} // namespace
