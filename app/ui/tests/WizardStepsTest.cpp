// The Welcome, Sessions and Execution steps in the main window, driven
// through their buttons: the session name rules of Save and of the
// automatic save at Commit (empty, file-name characters, control
// characters, another session's name asked about), the Sessions step's
// loads, its failed load that keeps the live session, the removal of the
// last session, and a Commit through the real runner that fails cleanly.
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTesselClassFactory.h"
#include "CVekAppState.h"
#include "CVekMainDlg.h"
#include "CVekOperationRunner.h"
#include "CVekStepExecution.h"
#include "CVekStepSessions.h"
#include "CVekStepWelcome.h"
#include "CVekWizard.h"
#include "MessageHook.h"
#include "OperationRunControl.h"
#include "ProgramConstants.h"
#include "ProgramSteps.h"
#include "QtText.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowTestSupport.h"
#include "WizardTableStep.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using quillon::WizardStepKind;

// Reads the whole file in binary mode, so two reads of an unchanged file compare equal byte for
// byte.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh application state in its own temp folders. The message hook records each
// box's text and answers with `m_answer` instead of showing the box.
class WizardStepsTest : public ::testing::Test {
protected:
    // The drivers' texts (the session descriptions, the run's lines).
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        // The hook returns `m_answer` for every box. It replaces the hook in place before SetUp,
        // and TearDown puts that one back.
        m_previousHook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            m_boxes.push_back(text.ToUtf8());
            return m_answer;
        });
    }
    void TearDown() override { tl::SetMessageHook(m_previousHook); }

    // A session copying from one Access file to another, made live.
    void FillSession(const std::string& tag) {
        auto source = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        source->SetDatabaseName(CString("/data/" + tag + "-from.accdb"));
        auto destination = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        destination->SetDatabaseName(CString("/data/" + tag + "-to.accdb"));
        m_state->SourceConnection = std::move(source);
        m_state->DestinationConnection = std::move(destination);
        // The structure is replaced with a new one made by the factory for DB_ACCESS, dropping any
        // earlier one.
        m_state->Structure.reset(g_ClassFactory.CreateDatabaseInfo(DB_ACCESS));
    }
    void StoreSession(const std::string& name) {
        // Filling first makes the stored session the live one under `name`, with its own paths.
        FillSession(name);
        ASSERT_TRUE(m_state->StoreSession(CString(name), false, {}));
    }
    fs::path SessionFile(const std::string& name) const {
        // The session's file is the name plus ".sav" in the sessions folder. For example, "Other"
        // gives Other.sav, and "" gives a file named just ".sav", which the Save test checks was
        // never written.
        return fs::path(m_state->SessionsFolder.ToUtf8()) / (name + ".sav");
    }

    // The main window with this program's Welcome, Sessions and Execution
    // steps; the others are plain pages that may always be left.
    std::unique_ptr<CVekMainDlg> MakeMainWindow() {
        auto window = std::make_unique<CVekMainDlg>(m_state.get());
        // Source and Destination become WizardTableStep pages; every other kind comes from
        // CreateProgramStep.
        window->SetStepFactory([](WizardStepKind kind, CVekAppState* state,
                                  CVekWizard* wizard) -> std::unique_ptr<CVekWizardStep> {
            if (kind == WizardStepKind::Source || kind == WizardStepKind::Destination)
                return std::make_unique<WizardTableStep>(kind, state, wizard);
            return quillon::CreateProgramStep(kind, state, wizard);
        });
        return window;
    }

    // A control of a step's page (pages are named by their template).
    static QWidget* Item(CVekMainDlg& window, int templateId, int id) {
        // Looks up the step's page among the wizard's direct children by the object name "dlg"
        // plus the template id (550 gives "dlg550"), then the control by id. It returns null when
        // the page is absent.
        auto* page = window.GetWizard()->findChild<QWidget*>(QStringLiteral("dlg%1").arg(templateId),
                                                             Qt::FindDirectChildrenOnly);
        return page ? CVekDialog::FindByIdPath(page, {id}) : nullptr;
    }
    static void Click(QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        // A failed assertion ends only this helper, not the calling test body.
        ASSERT_TRUE(button) << "no such button";
        quillon::testing::ClickReachable(button);
    }

    tessel::testing::TempFolder m_temp{"appui-steps"};
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    // Unless a case sets it, every question is answered No.
    int m_answer = tl::IDNO;
    std::vector<std::string> m_boxes;
};

const std::string kStored = "Session stored successfully.";
const std::string kCanceled = "Session store was canceled.";
const std::string kFileName = "A filename can't contain any of the following characters |\"\\:/*?<>.";
const std::string kControl = "A session name can't contain line breaks or other control characters.";
const std::string kEmpty = "Enter a session name.";
const std::string kOverwriteOther = "Session 'Other' already exists. Overwrite?";

// Save on the Execution step. Before each case the session "Other" is
// stored, then "Mine" is stored and live (its file the current one), unless
// the case starts a new session.
struct SaveCase {
    const char* why;
    // When true, the case starts a fresh session after "Mine" was stored, so "Mine.sav" is still
    // the last loaded file but not the live session's name.
    bool newSession; // the live session is a new one (after "Mine" was stored)
    std::u16string typed;
    int answer;
    std::vector<std::string> boxes;
    bool otherRewritten;  // Other.sav's bytes changed
    // An empty `liveName` means the name must stay what it was before Save.
    std::string liveName; // the live session's name afterwards ("" = as before)
};

const SaveCase kSaves[] = {
    {"an empty name is refused, not stored over the last session",
     false,
     u"",
     tl::IDYES,
     {kEmpty},
     false,
     ""},
    {"a new session's empty name is refused too", true, u"", tl::IDYES, {kEmpty}, false, ""},
    {"a slash is refused", false, u"a/b", tl::IDYES, {kFileName}, false, ""},
    {"a line feed is refused", false, u"two\nlines", tl::IDYES, {kControl}, false, ""},
    {"a tab is refused", false, u"tab\tbed", tl::IDYES, {kControl}, false, ""},
    {"a C1 control character is refused too", false, u"csi \x9B", tl::IDYES, {kControl}, false, ""},
    {"another session's name is asked about; no keeps it",
     false,
     u"Other",
     tl::IDNO,
     {kOverwriteOther, kCanceled},
     false,
     ""},
    {"another session's name is asked about; yes overwrites",
     false,
     u"Other",
     tl::IDYES,
     {kOverwriteOther, kStored},
     true,
     "Other"},
    {"a new session is asked before it overwrites the last loaded file",
     true,
     u"Mine",
     tl::IDNO,
     {"Session 'Mine' already exists. Overwrite?", kCanceled},
     false,
     ""},
    {"the live session's own name is stored without asking",
     false,
     u"Mine",
     tl::IDNO,
     {kStored},
     false,
     "Mine"},
    {"a new name is stored without asking", false, u"Fresh", tl::IDNO, {kStored}, false, "Fresh"},
};

TEST_F(WizardStepsTest, SaveRefusesUnusableNamesAndAsksBeforeOverwritingAnother) {
    for (const SaveCase& c : kSaves) {
        SCOPED_TRACE(c.why);
        // Each case empties the sessions folder first, so files from earlier cases cannot change
        // which names count as existing.
        for (const auto& entry : fs::directory_iterator(m_state->SessionsFolder.ToUtf8()))
            fs::remove(entry.path());
        m_state->NewSession();
        StoreSession("Other");
        // Stored second, "Mine" is the live session and its file the current one.
        StoreSession("Mine");
        if (c.newSession) {
            m_state->NewSession();
            FillSession("new");
        }
        // Taken before the window opens, so `liveName` "" compares against the name as the case
        // began.
        const CString nameBefore = m_state->GetSessionName();
        const std::string otherBefore = ReadBytes(SessionFile("Other"));
        m_boxes.clear();
        m_answer = c.answer;

        auto window = MakeMainWindow();
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            // Stored sessions exist, so the Sessions step is present: seven steps, with Execution
            // at index 5.
            ASSERT_EQ(wizard->GetStepCount(), 7);
            wizard->ShowStep(5, true);
            // On page 550 (Execution), item 554 is the session name box and item 555 is the Save
            // button.
            auto* box = qobject_cast<QComboBox*>(Item(*window, 550, 554));
            ASSERT_TRUE(box);
            box->setEditText(QString::fromStdU16String(c.typed));
            Click(Item(*window, 550, 555));
            quillon::testing::SaveScreenshot(*window, QStringLiteral("steps-execution-save"));
            EXPECT_EQ(m_boxes, c.boxes);
            // Other.sav changes only when its name was typed and the overwrite confirmed.
            EXPECT_EQ(ReadBytes(SessionFile("Other")) != otherBefore, c.otherRewritten);
            EXPECT_EQ(m_state->GetSessionName().ToUtf8(),
                      c.liveName.empty() ? nameBefore.ToUtf8() : c.liveName);
            // Whatever was refused, the step still saves under a good name.
            m_boxes.clear();
            // After any refusal the step must still store a fresh name without asking, so each
            // case ends with "Usable" live.
            box->setEditText(QStringLiteral("Usable"));
            Click(Item(*window, 550, 555));
            EXPECT_EQ(m_boxes, std::vector<std::string>{kStored});
        });
        EXPECT_EQ(m_state->GetSessionName(), u"Usable");
        EXPECT_FALSE(fs::exists(SessionFile(""))) << "nothing is stored under an empty name";
    }
}

// The automatic save at Commit follows the same rules and never holds the
// run back; a saved session comes back with "only selected tables" checked.
TEST_F(WizardStepsTest, CommitSavesAutomaticallyUnderAUsableNameOnly) {
    const struct {
        const char* why;
        // The value put into the state's AutoStore flag: 0 means off, 1 means on.
        int autoStore;
        std::u16string typed;
        std::vector<std::string> boxes;
        bool stored; // Auto.sav written
    } cases[] = {
        {"AutoStore off stores nothing", 0, u"Auto", {}, false},
        {"AutoStore on stores silently", 1, u"Auto", {}, true},
        {"AutoStore on with an empty name is refused", 1, u"", {kEmpty}, false},
        {"AutoStore on with a line feed is refused", 1, u"Au\nto", {kControl}, false},
    };
    // One runner and one control serve all cases; each case's run must end with a result of 1.
    CVekOperationRunner runner(*m_state);
    OperationRunControl run(runner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Removing Auto.sav leaves the folder without a stored session, so every case sees six
        // steps and Execution at index 4.
        fs::remove(SessionFile("Auto"));
        m_state->NewSession();
        FillSession("auto");
        m_state->AutoStore = c.autoStore;
        m_boxes.clear();
        auto window = MakeMainWindow();
        window->SetRunControl(&run);
        QString log;
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            wizard->ShowStep(4, true); // no stored session: Execution is step 4
            auto* step = qobject_cast<CVekStepExecution*>(wizard->GetStep(4));
            ASSERT_TRUE(step);
            // Item 554 of the Execution step is the session name box that the automatic save at
            // Commit reads.
            qobject_cast<QComboBox*>(step->GetDlgItem(554))->setEditText(QString::fromStdU16String(c.typed));
            // A line from a "previous run" is put into the log first, so the test can check that
            // Commit empties the log.
            step->AppendLog(QStringLiteral("a line of the last run"));
            // The path {1, IDC_NEXT} leads to the wizard's Next button, which is Commit on this
            // step.
            Click(CVekDialog::FindByIdPath(window.get(), {1, CVekWizard::IDC_NEXT}));
            // The session has no source structure: the run fails at once and
            // says why; the wizard gets its buttons back.
            while (wizard->IsRunning())
                QTest::qWait(10);
            // Item 553 is the run's log.
            log = step->GetDlgItemText(553);
            EXPECT_TRUE(CVekDialog::FindByIdPath(window.get(), {1, CVekWizard::IDC_NEXT})->isEnabled());
        });
        EXPECT_EQ(m_boxes, c.boxes);
        EXPECT_EQ(fs::exists(SessionFile("Auto")), c.stored);
        EXPECT_FALSE(log.contains(QStringLiteral("last run"))) << "Commit empties the log";
        // The log must start with "-- " and hold more than those characters, so a message must
        // follow the prefix.
        EXPECT_TRUE(log.startsWith(QStringLiteral("-- ")) && log.size() > 4) << log.toStdString();
        EXPECT_EQ(runner.GetResult(), 1);
        if (c.stored) {
            // Loads the session back to check that the automatic save stored the "only selected
            // tables" flag as 1.
            m_state->LoadSession(u"Auto");
            EXPECT_EQ(m_state->Structure->GetHandleSelectedObjects(), 1);
        }
    }
}

// The Sessions step's buttons. "Damaged" is listed but its destination is
// of no known kind, so it fails part way through a load.
TEST_F(WizardStepsTest, SessionButtonsLoadMoveOnOrKeepTheLiveSession) {
    const struct {
        const char* why;
        // On page 350 (Sessions), 353 is Load, 354 is New and 356 is Execute; 352 is the session
        // list.
        int button;
        const char* chosen;
        int shown;                      // the step shown afterwards
        const char* liveName;           // the live session's name afterwards
        const char* title;              // the wizard's session name afterwards
        std::vector<std::string> boxes; // their first line
        // Good.sav is stored with the flag at 1. The case table expects Load to set it back to 0,
        // while Execute keeps 1.
        int handleSelected;             // -1: not looked at
    } cases[] = {
        {"Load goes on to Source and asks for the tables again", 353, "Good", 2, "Good", "Good", {}, 0},
        {"Execute goes on to Execution", 356, "Good", 5, "Good", "Good", {}, 1},
        {"a failed load keeps the live session and the step",
         353,
         "Damaged",
         1,
         "Live",
         "",
         {"Error loading session."},
         -1},
        {"a failed Execute keeps them too", 356, "Damaged", 1, "Live", "", {"Error loading session."}, -1},
        {"New starts a new session on Source", 354, "Good", 2, nullptr, "", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StoreSession("Damaged");
        StoreSession("Good");
        // Good is stored a second time with the flag set, so its file holds 1.
        m_state->Structure->SetHandleSelectedObjects(1);
        ASSERT_TRUE(m_state->StoreSession(u"Good", false, {}));
        {
            std::string bytes = ReadBytes(SessionFile("Damaged"));
            // Both patterns are 18 bytes long, so the replacement keeps every later byte of
            // Damaged.sav at its place.
            const std::string from("<\0D\0B\0T\0y\0p\0e\0>\0002\0", 18),
                to("<\0D\0B\0T\0y\0p\0e\0>\0009\0", 18);
            // rfind takes the last occurrence, so only that one is changed.
            const size_t at = bytes.rfind(from);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, from.size(), to);
            std::ofstream(SessionFile("Damaged"), std::ios::binary | std::ios::trunc) << bytes;
        }
        // Stored last, "Live" is both the live session and the one the list starts on.
        StoreSession("Live");
        // The live structure's address is kept so a failed load can be shown to keep the very same
        // objects.
        CTLDatabaseInfo* liveStructure = m_state->Structure.get();
        m_boxes.clear();
        auto window = MakeMainWindow();
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            ASSERT_EQ(wizard->GetStepCount(), 7);
            wizard->ShowStep(1, true);
            auto* box = qobject_cast<QComboBox*>(Item(*window, 350, 352));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->currentText(), QStringLiteral("Live")) << "the last session is chosen";
            box->setCurrentIndex(box->findText(QString::fromUtf8(c.chosen)));
            Click(Item(*window, 350, c.button));
            // Lets queued work from the click run before the shown step and title are checked.
            QTest::qWait(0);
            QCoreApplication::processEvents();
            EXPECT_EQ(wizard->GetCurrentIndex(), c.shown);
            EXPECT_EQ(wizard->GetSessionName().ToUtf8(), c.title);
        });
        std::vector<std::string> firstLines;
        for (const std::string& box : m_boxes)
            firstLines.push_back(box.substr(0, box.find('\n')));
        EXPECT_EQ(firstLines, c.boxes);
        // A null `liveName` marks the New case, which must leave the session without a source.
        if (c.liveName) {
            EXPECT_EQ(m_state->GetSessionName().ToUtf8(), c.liveName);
        } else {
            EXPECT_FALSE(m_state->SourceConnection) << "a new session is empty";
        }
        // Step 1 still shown means the load failed, so the structure must be the one from before.
        if (c.shown == 1) {
            EXPECT_EQ(m_state->Structure.get(), liveStructure) << "the live objects stay";
        }
        if (c.handleSelected >= 0) {
            EXPECT_EQ(m_state->Structure->GetHandleSelectedObjects(), c.handleSelected);
        }
    }
}

// The descriptions follow the choice; removing the last session turns the
// buttons off and empties them, the step staying.
TEST_F(WizardStepsTest, RemovingTheLastSessionDisablesItsButtons) {
    StoreSession("Only");
    // The removal question is answered Yes.
    m_answer = tl::IDYES;
    auto window = MakeMainWindow();
    quillon::testing::RunModal(*window, [&] {
        CVekWizard* wizard = window->GetWizard();
        wizard->ShowStep(1, true);
        auto text = [&](int id) { return qobject_cast<QLabel*>(Item(*window, 350, id))->text(); };
        // The expected texts are built from the same kind of connection info and the same paths
        // that FillSession("Only") used.
        CTLAccessDatabaseConnectionInfo from, to;
        from.SetDatabaseName(u"/data/Only-from.accdb");
        to.SetDatabaseName(u"/data/Only-to.accdb");
        EXPECT_EQ(text(357), quillon::ToQString(from.GetDatabaseConnectionInfo()));
        EXPECT_EQ(text(358), quillon::ToQString(to.GetDatabaseConnectionInfo()));
        EXPECT_NE(text(357), text(358));
        quillon::testing::SaveScreenshot(*window, QStringLiteral("steps-sessions"));
        // Item 355 is Remove; removing the only session must turn off Load, Remove and Execute.
        Click(Item(*window, 350, 355));
        for (int id : {353, 355, 356})
            EXPECT_FALSE(Item(*window, 350, id)->isEnabled()) << id;
        EXPECT_TRUE(text(357).isEmpty());
        EXPECT_TRUE(text(358).isEmpty());
        EXPECT_EQ(wizard->GetCurrentIndex(), 1);
    });
    EXPECT_EQ(m_boxes, (std::vector<std::string>{"Are you sure to remove session 'Only'?"}));
    EXPECT_FALSE(fs::exists(SessionFile("Only")));
}

TEST_F(WizardStepsTest, WelcomeShowsTheProductNameWithOneAmpersand) {
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {
        {"Mirrant x64 for MS Access & MS SQL", "Mirrant for MS Access && MS SQL"},
        {"Mirrant x86 for A & B & C", "Mirrant for A && B && C"},
        {"No platform", "No platform"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVekStepWelcome::ProductNameText(QString::fromUtf8(c.title)).toStdString(), c.shown);
    auto window = MakeMainWindow();
    quillon::testing::RunModal(*window, [&] {
        // On the Welcome page (template 300), label 3506 must show the name with a single
        // ampersand.
        auto* name = qobject_cast<QLabel*>(Item(*window, 300, 3506));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QStringLiteral("Mirrant for MS Access & MS SQL"));
        quillon::testing::SaveScreenshot(*window, QStringLiteral("steps-welcome"));
    });
}

} // namespace
