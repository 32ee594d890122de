// The built-in windows: every control id their code and callers rely on is
// found by its path, no template text is clipped (font metrics against each
// control's rectangle), About and Settings keep their settings, the
// new-version notice stores ShowAgain, and screenshots are saved.
#include "CVekAboutDlg.h"
#include "CVekAppState.h"
#include "CVekColorStatic.h"
#include "CVekHyperLink.h"
#include "CVekSessionManager.h"
#include "CVekSettingsDlg.h"
#include "CVekUpdateDialog.h"
#include "CWaitDlg.h"
#include "MessageHook.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "TempFolder.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using quillon::FromQString;
using quillon::ToQString;

// Fakes of the shell and the message hook for one test.
struct ShellFakes {
    // Each address handed to the fake open, in call order; tests compare it with the one address
    // they expect.
    std::vector<QString> opened;
    // The help file and topic of each help request, so a test can check both parts of the single
    // call it expects.
    std::vector<std::pair<QString, int>> help;
    // The text of every message box the hook answers; a test counts these to tell whether a window
    // spoke up.
    std::vector<QString> boxes;
    // What the fake folder picker returns, set by a test before the window runs; it stays empty
    // unless a case sets it.
    QString pickedFolder;
    // The value the fake open gives back to its caller after recording the address.
    int openResult = 33;

    // Each install hands back a function that is kept here and installed again by the destructor.
    // Because the object is declared per case in the loops, every case starts with empty records.
    ShellFakes() {
        m_open = quillon::InstallOpen([this](const QString& a) {
            opened.push_back(a);
            return openResult;
        });
        m_help = quillon::InstallHelp([this](const QString& f, int t) { help.emplace_back(f, t); });
        m_picker = quillon::InstallFolderPicker([this](QWidget*, const QString&) { return pickedFolder; });
        // Every message box is answered with OK at once, so no window waits on a person; only its
        // text is kept.
        m_hook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            boxes.push_back(ToQString(text));
            return tl::IDOK;
        });
    }
    ~ShellFakes() {
        quillon::InstallOpen(m_open);
        quillon::InstallHelp(m_help);
        quillon::InstallFolderPicker(m_picker);
        tl::SetMessageHook(m_hook);
    }

private:
    quillon::OpenFunction m_open;
    quillon::HelpFunction m_help;
    quillon::FolderPickerFunction m_picker;
    tl::MessageHookFunction m_hook;
};

// Clicks a check box on its box (its middle may lie past a short text).
void ClickCheck(QWidget* box) {
    // The click lands 4 px from the left edge, halfway down. Unlike ClickReachable it does not
    // first check whether the control is shown, enabled and inside its parents.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// The window a test opens for one template.
std::unique_ptr<CVekDialog> MakeWindow(int templateId, CVekAppState* state) {
    // Templates with a class of their own get that class, so its code fills the controls. Any
    // other id becomes a plain CVekDialog built from the template alone.
    switch (templateId) {
    case CVekAboutDlg::kTemplateId:
        return std::make_unique<CVekAboutDlg>(nullptr, state);
    case CVekSettingsDlg::kTemplateId:
        return std::make_unique<CVekSettingsDlg>(nullptr, state);
    case CVekUpdateDialog::kTemplateId:
        // The update notice gets a one-line note text, enough for its window to be built and
        // measured.
        return std::make_unique<CVekUpdateDialog>(nullptr, " - one\r\n", true, state);
    case CWaitDlg::kTemplateId:
        return std::make_unique<CWaitDlg>();
    default:
        return std::make_unique<CVekDialog>(templateId);
    }
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_state.LogFolder = CString(m_folder.path("LOG/"));
        m_state.LanguagesFolder = CString(m_folder.path("Languages/"));
        m_state.SessionsFolder = CString(m_folder.path("Quillon Sessions/"));
        m_state.GetSessionManager()->SetSessionFolder(m_state.SessionsFolder);
    }
    // Each test gets its own folder under this name, and SetUp points the log, language and
    // session folders of the state into it.
    tessel::testing::TempFolder m_folder{"appui-windows"};
    CVekAppState m_state;
};

TEST_F(WindowsTest, FindsEveryControlIdByItsPath) {
    struct Case {
        int templateId;
        std::vector<int> ids;
    };
    // Each template id with the control ids expected to be found inside its window.
    const Case cases[] = {
        {2550, {2551, 2560, 2561, 2562, 2563, 2567, 2869, 2911, 2912}},
        {2600, {1, 2, 2601, 2602, 2603, 2604, 2772, 2773, 2842, 2843, 2888}},
        {6360, {1, 2, 2842, 2843, 2844, 2845, 2847}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVekDialog> window = MakeWindow(c.templateId, &m_state);
        quillon::testing::RunModal(*window, [&] {
            for (int id : c.ids)
                EXPECT_NE(CVekDialog::FindByIdPath(window.get(), {id}), nullptr) << c.templateId << "/" << id;
            // Ending with 0 here means the -99 that RunModal uses for a window left open never
            // shows up in a passing run.
            window->EndDialog(0);
        });
    }
    // The wait window is checked on its own: it holds a single label, and the test reads that
    // label's text.
    CWaitDlg wait;
    ShellFakes fakes;
    quillon::testing::RunModal(wait, [&] {
        const QList<QLabel*> labels = wait.findChildren<QLabel*>();
        // If this assert fails, the action returns before EndDialog, and the window is then ended
        // by RunModal's follow-up with -99 instead of hanging.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front()->text(), "Wait a moment...");
        wait.EndDialog(1);
    });
}

// The room a control gives its text, and whether the text fits it.
struct Fit {
    QString text;
    QRect room;
    int flags;
};

// Picture labels and empty labels give nothing, since they draw no text. A group box's room runs
// from its title's left edge to the box's right edge. Check boxes and push buttons use the style's
// contents rectangle with mnemonic handling, so an ampersand is not measured as a character. Radio
// buttons and other widgets are not measured here.
std::optional<Fit> TextRoom(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->pixmap().isNull() || label->text().isEmpty()) return std::nullopt;
        const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
        return Fit{label->text(), label->contentsRect(), wrap};
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        return Fit{box->title(),
                   QRect(label.left(), label.top(), box->width() - label.left(), label.height()), 0};
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        return Fit{check->text(), check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check),
                   Qt::TextShowMnemonic};
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return Fit{button->text(),
                   button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
                   Qt::TextShowMnemonic};
    }
    return std::nullopt;
}

TEST_F(WindowsTest, NoTemplateTextIsClipped) {
    // Every template of the built-in data, as its window shows it.
    const int templates[] = {100, 300, 350, 400, 450, 550, 600, 610, 650, 700, 720, 750, 800,
                             820, 830, 840, 1550, 1700, 1750, 2550, 2600, 2650, 2700, 2750, 6360};
    ShellFakes fakes;
    for (int id : templates) {
        std::unique_ptr<CVekDialog> window = MakeWindow(id, &m_state);
        quillon::testing::RunModal(*window, [&] {
            // Only the window's direct children are measured, and only those not explicitly
            // hidden; controls inside group boxes or other containers are not visited.
            for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isHidden()) continue; // never shown
                const std::optional<Fit> fit = TextRoom(w);
                if (!fit) continue;
                const QFontMetrics metrics(w->font());
                const QRect need =
                    metrics.boundingRect(QRect(0, 0, fit->room.width(), 10000), fit->flags, fit->text);
                EXPECT_LE(need.width(), fit->room.width())
                    << id << " " << w->objectName().toStdString() << " \"" << fit->text.toStdString() << "\"";
                // The height limit is at least one line. Example: a 13 px room with a 16 px font
                // passes one 16 px line but fails text that wraps to 32 px.
                EXPECT_LE(need.height(), std::max(fit->room.height(), metrics.height()))
                    << id << " " << w->objectName().toStdString() << " \"" << fit->text.toStdString() << "\"";
            }
            window->EndDialog(0);
        });
    }
}

// Afterwards the test finds exactly one help call, with the state's help file and the dialog's
// topic, and exactly one opened address, the maker site. The click on 2567 must end the window
// with IDOK.
TEST_F(WindowsTest, AboutShowsTheProductAndOpensItsLinks) {
    ShellFakes fakes;
    m_state.Language = u"Deutsch";
    m_state.HelpFile = u"/share/help";
    CVekAboutDlg about(nullptr, &m_state);
    const int result = quillon::testing::RunModal(about, [&] {
        EXPECT_EQ(about.windowTitle(), "Mirrant x64 for MS Access & MS SQL 4.1.7");
        EXPECT_EQ(about.GetDlgItemText(2912), "Mirrant for MS Access & MS SQL");
        EXPECT_EQ(about.GetDlgItemText(2561), "4.1.7");
        EXPECT_EQ(about.size(), QSize(646, 378)); // the 650 x 380 picture's template
        EXPECT_EQ(about.GetDlgItemAs<CVekHyperLink>(2562)->GetURL(),
                  QString::fromUtf16(quillon::kMakerSite) + "?Quillon_Deutsch");
        EXPECT_EQ(about.GetDlgItemAs<CVekHyperLink>(2563)->GetURL(),
                  "mailto:" + QString::fromUtf16(quillon::kSupportMail));
        QTest::keyClick(about.GetDlgItem(2563), Qt::Key_F1);
        quillon::testing::ClickReachable(about.GetDlgItem(2869));
        EXPECT_FALSE(quillon::testing::SaveScreenshot(about, "about-2550").isEmpty());
        quillon::testing::ClickReachable(about.GetDlgItem(2567));
    });
    EXPECT_EQ(result, CVekDialog::IDOK);
    ASSERT_EQ(fakes.help.size(), 1u);
    EXPECT_EQ(fakes.help[0], std::make_pair(QString("/share/help"), CVekAboutDlg::kHelpTopic));
    EXPECT_EQ(fakes.opened, std::vector<QString>{QString::fromUtf16(quillon::kMakerSite)});
    // The language was set before the window opened and must read the same after it closes.
    EXPECT_EQ(ToQString(m_state.Language), "Deutsch"); // About changes no setting
}

// Each case clicks all five boxes once, so OK must store the flipped value and Cancel the starting
// one. Example: initial 1 with OK stores 0 in every field.
TEST_F(WindowsTest, SettingsRoundTripTheirValuesAndCancelKeepsThem) {
    struct Case {
        const char* why;
        int button; // IDOK or IDCANCEL
        int initial;
    };
    const Case cases[] = {
        {"OK stores the flipped boxes", CVekDialog::IDOK, 0},
        {"OK stores the flipped boxes the other way", CVekDialog::IDOK, 1},
        {"Cancel keeps every value", CVekDialog::IDCANCEL, 1},
    };
    const int boxes[] = {2603, 2604, 2888, 2842, 2843};
    for (const Case& c : cases) {
        // The chained assignment puts the case's starting value into all five fields the boxes
        // stand for.
        m_state.ConfirmExit = m_state.AutoLoad = m_state.LogPerRun = m_state.HideCommandLineWindow =
            m_state.SkipReadDestStructure = c.initial;
        CVekSettingsDlg settings(nullptr, &m_state);
        const int result = quillon::testing::RunModal(settings, [&] {
            EXPECT_EQ(settings.windowTitle(), "Mirrant x64 for MS Access & MS SQL settings") << c.why;
            for (int id : boxes) {
                EXPECT_EQ(settings.IsDlgButtonChecked(id), c.initial) << c.why << " " << id;
                ClickCheck(settings.GetDlgItem(id));
            }
            if (c.button == CVekDialog::IDOK) {
                // Only the OK cases save a picture, and both use the same name, so the later one
                // overwrites the earlier.
                EXPECT_FALSE(quillon::testing::SaveScreenshot(settings, "settings-2600").isEmpty());
            }
            quillon::testing::ClickReachable(settings.GetDlgItem(c.button));
        });
        EXPECT_EQ(result, c.button) << c.why;
        // Cancel expects the starting value; OK expects 1 minus it.
        const int expected = c.button == CVekDialog::IDOK ? 1 - c.initial : c.initial;
        for (int value : {m_state.ConfirmExit, m_state.AutoLoad, m_state.LogPerRun,
                          m_state.HideCommandLineWindow, m_state.SkipReadDestStructure})
            EXPECT_EQ(value, expected) << c.why;
    }
}

// A work folder, whether typed or picked, must be joined to LOG/, the sessions folder and the
// diffs folder, get a closing separator when it has none, and take effect in the session manager
// at once.
TEST_F(WindowsTest, SettingsJoinTheWorkFolderAndMoveTheSessionsAtOnce) {
    const QString base = QString::fromStdString(m_folder.path("work"));
    struct Case {
        const char* why;
        QString typed; // empty: picked with "..."
        QString picked;
        QString work; // the folder the others are joined to; empty: unchanged
    };
    const Case cases[] = {
        {"typed without a closing separator", base + "/Data", {}, base + "/Data/"},
        {"typed with one", base + "/Other/", {}, base + "/Other/"},
        {"picked with the folder dialog", {}, base + "/Picked", base + "/Picked/"},
        {"the folder shown at start changes nothing",
         QString::fromStdString(m_folder.dir().string()),
         {},
         {}},
    };
    for (const Case& c : cases) {
        ShellFakes fakes;
        fakes.pickedFolder = c.picked;
        // Kept so the unchanged case can compare against them, and so the edit's starting text can
        // be checked.
        const CString logBefore = m_state.LogFolder, sessionsBefore = m_state.SessionsFolder;
        CVekSettingsDlg settings(nullptr, &m_state);
        quillon::testing::RunModal(settings, [&] {
            // The edit starts with the work folder derived from the current log folder.
            EXPECT_EQ(settings.GetDlgItemText(2772), CVekSettingsDlg::WorkFolderOf(ToQString(logBefore)));
            if (c.typed.isEmpty())
                quillon::testing::ClickReachable(settings.GetDlgItem(2773));
            else
                settings.SetDlgItemText(2772, c.typed);
            quillon::testing::ClickReachable(settings.GetDlgItem(CVekDialog::IDOK));
        });
        if (c.work.isEmpty()) {
            EXPECT_EQ(m_state.LogFolder, logBefore) << c.why;
            EXPECT_EQ(m_state.SessionsFolder, sessionsBefore) << c.why;
            continue;
        }
        EXPECT_EQ(ToQString(m_state.LogFolder), c.work + "LOG/") << c.why;
        EXPECT_EQ(ToQString(m_state.SessionsFolder), c.work + "Quillon Sessions/") << c.why;
        EXPECT_EQ(ToQString(m_state.GetDiffFolder()), c.work + "Quillon Diffs/") << c.why;
        // The store uses the new folder now, not at the next start.
        EXPECT_EQ(ToQString(m_state.GetSessionManager()->GetSessionFolder()), c.work + "Quillon Sessions/")
            << c.why;
        // The new sessions folder must also exist on disk, not just be recorded in the state.
        EXPECT_TRUE(std::filesystem::is_directory((c.work + "Quillon Sessions").toStdString())) << c.why;
        // Putting LOG/ back under the temp folder makes the next case start from the same work
        // folder, which the last case relies on.
        m_state.LogFolder = CString(m_folder.path("LOG/"));
    }
}

// The file here blocks making any folder below it, so the sessions folder cannot be created.
TEST_F(WindowsTest, SettingsKeepEverythingWhenTheSessionsFolderCannotBeMade) {
    { std::ofstream(m_folder.path("file")) << "a file, not a folder"; }
    ShellFakes fakes;
    const CString logBefore = m_state.LogFolder, sessionsBefore = m_state.SessionsFolder;
    m_state.ConfirmExit = 0;
    CVekSettingsDlg settings(nullptr, &m_state);
    const int result = quillon::testing::RunModal(settings, [&] {
        ClickCheck(settings.GetDlgItem(2603));
        settings.SetDlgItemText(2772, QString::fromStdString(m_folder.path("file/work")));
        quillon::testing::ClickReachable(settings.GetDlgItem(CVekDialog::IDOK));
    });
    // OK could not finish, so the window was still open and RunModal ended it with -99.
    EXPECT_EQ(result, -99); // still open after OK
    // The failure is shown as exactly one message box.
    EXPECT_EQ(fakes.boxes.size(), 1u);
    EXPECT_EQ(m_state.LogFolder, logBefore);
    EXPECT_EQ(m_state.SessionsFolder, sessionsBefore);
    EXPECT_EQ(m_state.GetSessionManager()->GetSessionFolder(), sessionsBefore);
    // A box was flipped before OK, yet ConfirmExit stays 0: a failed OK stores nothing.
    EXPECT_EQ(m_state.ConfirmExit, 0);
}

// Two language folders and one plain file are created; the list must hold English first, then only
// the folders, and select the current language.
TEST_F(WindowsTest, SettingsListEnglishThenEachLanguageFolder) {
    std::filesystem::create_directories(m_folder.path("Languages/Deutsch"));
    std::filesystem::create_directories(m_folder.path("Languages/Français"));
    { std::ofstream(m_folder.path("Languages/readme.txt")) << "not a language"; }
    m_state.Language = u"Français";
    CVekSettingsDlg settings(nullptr, &m_state);
    ShellFakes fakes;
    quillon::testing::RunModal(settings, [&] {
        auto* box = settings.GetDlgItemAs<QComboBox>(2602);
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        EXPECT_EQ(entries, QStringList({"English", "Deutsch", "Français"}));
        EXPECT_EQ(box->currentText(), "Français");
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(settings.GetDlgItemAs<QComboBox>(2601)->currentText(), "<None>");
        quillon::testing::ClickReachable(settings.GetDlgItem(CVekDialog::IDOK));
    });
    // Pressing OK without changing the language shows no message box.
    EXPECT_TRUE(fakes.boxes.empty()); // the language did not change
    EXPECT_EQ(ToQString(m_state.Language), "Français");
}

// In every case ShowAgain starts at the opposite of the value the case expects, so a way out that
// stored nothing would fail.
TEST_F(WindowsTest, UpdateNoticeStoresShowAgainOnEveryWayOut) {
    struct Case {
        const char* why;
        bool check;
        int way; // IDOK, IDCANCEL or 0: the window's close request
        int showAgain;
        bool opensProductPage;
    };
    const Case cases[] = {
        {"checked and Cancel", true, CVekDialog::IDCANCEL, 0, false},
        {"unchecked and Cancel", false, CVekDialog::IDCANCEL, 1, false},
        {"checked and Update", true, CVekDialog::IDOK, 0, true},
        {"checked and the close box", true, 0, 0, false},
    };
    for (const Case& c : cases) {
        ShellFakes fakes;
        m_state.ShowAgain = c.check ? 1 : 0;
        CVekUpdateDialog notice(nullptr, " - faster copies\r\n", true, &m_state);
        const int result = quillon::testing::RunModal(notice, [&] {
            // The note was passed with a carriage return and line feed; the edit must show it with
            // a bare line feed.
            EXPECT_EQ(notice.GetDlgItemText(2843), " - faster copies\n") << c.why;
            EXPECT_TRUE(notice.GetDlgItem(2847)->isHidden()) << c.why;
            EXPECT_TRUE(notice.GetDlgItem(2844)->isHidden()) << c.why;
            if (c.check) ClickCheck(notice.GetDlgItem(2842));
            EXPECT_FALSE(quillon::testing::SaveScreenshot(notice, "update-6360").isEmpty()) << c.why;
            // A way of 0 means a close request rather than a button; it must end the window as
            // IDCANCEL.
            if (c.way == 0)
                notice.close();
            else
                quillon::testing::ClickReachable(notice.GetDlgItem(c.way));
        });
        EXPECT_EQ(result, c.way == 0 ? CVekDialog::IDCANCEL : c.way) << c.why;
        EXPECT_EQ(m_state.ShowAgain, c.showAgain) << c.why;
        // Only the Update button opens a page, seen as one recorded address; Cancel and the close
        // request open none.
        EXPECT_EQ(fakes.opened.size(), c.opensProductPage ? 1u : 0u) << c.why;
    }
}

} // namespace
