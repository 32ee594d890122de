// CVekSettingsDlg: the check boxes through the exchange table; the folders
// and the language by hand on OK.
#include "CVekSettingsDlg.h"

#include "CVekAppState.h"
#include "CVekSessionManager.h"
#include "MessageHook.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

using quillon::FromQString;
using quillon::ToQString;

namespace {

// Control identifiers of template 2600, plus the text resource number of the language-change
// notice.
enum : int {
    kSkinBox = 2601,
    kLanguageBox = 2602,
    kConfirmExit = 2603,
    kAutoLoad = 2604,
    kHideWindow = 2842,
    kSkipReadDest = 2843,
    kLogPerRun = 2888,
    kWorkFolder = 2772,
    kBrowse = 2773,
    kLanguageWarning = 4250,
};

// WorkFolderOf cuts this sub-folder off, and OnOK joins it back onto the new work folder.
const QString kLogName = QStringLiteral("LOG");

} // namespace

CVekSettingsDlg::CVekSettingsDlg(QWidget* parent, CVekAppState* state)
    : CVekDialog(kTemplateId, parent), m_state(state) {
    ExchangeCheck(kConfirmExit, &m_confirmExit);
    ExchangeCheck(kAutoLoad, &m_autoLoad);
    ExchangeCheck(kLogPerRun, &m_logPerRun);
    ExchangeCheck(kHideWindow, &m_hideWindow);
    ExchangeCheck(kSkipReadDest, &m_skipReadDest);
}

// "C:/Data/LOG/" is cleaned to "C:/Data/LOG", "LOG" is chopped, and "C:/Data/" is returned. A path
// not ending in "/LOG" (the test is case-sensitive) only gains a trailing '/'.
QString CVekSettingsDlg::WorkFolderOf(const QString& logFolder) {
    QString folder = QDir::cleanPath(logFolder);
    if (folder.endsWith(QLatin1Char('/') + kLogName)) folder.chop(kLogName.size());
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// For example, "C:/Data/" joined with "LOG" gives "C:/Data/LOG/", because cleanPath collapses the
// doubled slash.
QString CVekSettingsDlg::JoinFolder(const QString& folder, const QString& name) {
    return QDir::cleanPath(folder + QLatin1Char('/') + name) + QLatin1Char('/');
}

bool CVekSettingsDlg::OnInitDialog() {
    setWindowTitle(windowTitle().replace(QStringLiteral("%s"), QString::fromUtf16(quillon::kProductTitle)));

    // The only skin is "<None>". Its file name is empty, so it is shown without the parenthesised
    // part.
    m_skins = {{QString(), QStringLiteral("<None>")}};
    if (auto* box = GetDlgItemAs<QComboBox>(kSkinBox)) {
        for (const CSkinInfo& skin : m_skins) {
            const bool both = !skin.displayName.isEmpty() && !skin.fileName.isEmpty();
            box->addItem(both ? QStringLiteral("%1 (%2)").arg(skin.displayName, skin.fileName)
                              : skin.displayName + skin.fileName);
        }
        box->setCurrentIndex(0);
        box->setEnabled(false);
    }

    // Row 0 stands for an empty language setting. A stored language with no matching folder leaves
    // row 0 selected, because the first addItem made it current.
    m_languages = {{QString(), QStringLiteral("English")}};
    const QString language = ToQString(m_state->Language);
    const QDir languages(ToQString(m_state->LanguagesFolder));
    // A language is a folder; files beside them are not languages.
    for (const QString& name : languages.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        m_languages.push_back({name, name});
    if (auto* box = GetDlgItemAs<QComboBox>(kLanguageBox)) {
        for (const CLanguageInfo& l : m_languages)
            box->addItem(l.displayName);
        for (size_t i = 0; i < m_languages.size(); ++i) {
            if (m_languages[i].folderName == language) box->setCurrentIndex(static_cast<int>(i));
        }
        box->setEnabled(false);
    }

    // The fields registered with ExchangeCheck are filled from the state before the base
    // OnInitDialog is called, last.
    m_confirmExit = m_state->ConfirmExit;
    m_autoLoad = m_state->AutoLoad;
    m_logPerRun = m_state->LogPerRun;
    m_hideWindow = m_state->HideCommandLineWindow;
    m_skipReadDest = m_state->SkipReadDestStructure;
    // This is kept so OnOK can tell whether the folder was changed.
    m_shownFolder = WorkFolderOf(ToQString(m_state->LogFolder));
    SetDlgItemText(kWorkFolder, m_shownFolder);
    return CVekDialog::OnInitDialog();
}

bool CVekSettingsDlg::OnCommand(int id, int code) {
    if (id == kBrowse && code == BN_CLICKED) {
        const QString folder = quillon::PickFolder(this, QStringLiteral("Open folder"));
        // A cancelled picker returns an empty string and leaves the text as it was. A picked
        // folder is shown with a trailing '/'.
        if (!folder.isEmpty()) SetDlgItemText(kWorkFolder, QDir::cleanPath(folder) + QLatin1Char('/'));
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

void CVekSettingsDlg::OnOK() {
    // If UpdateData fails, the dialog stays open and nothing in the state has been written.
    if (!UpdateData(true)) return;
    // A relative folder is taken from the configuration folder, as the
    // settings read it, never from where the program was started.
    QString typed = GetDlgItemText(kWorkFolder).trimmed();
    if (!typed.isEmpty()) typed = ToQString(CVekAppState::AbsoluteFolder(FromQString(typed)));
    // An empty text counts as unchanged. The comparison is made on cleaned paths, so "C:/Data" and
    // "C:/Data/" are the same folder.
    const bool folderChanged = !typed.isEmpty() && QDir::cleanPath(typed) != QDir::cleanPath(m_shownFolder);
    QString sessions;
    if (folderChanged) {
        // The session store takes its new folder now, so the sessions the
        // wizard lists and stores are those of the folder shown here. A
        // folder it cannot make keeps the dialog open and changes nothing.
        sessions = JoinFolder(typed, QString::fromUtf16(quillon::kProgramStem) + QStringLiteral(" Sessions"));
        // The exception's message is shown, and the return comes before any setting is written.
        try {
            m_state->GetSessionManager()->SetSessionFolder(FromQString(sessions));
        } catch (const std::exception& e) {
            tl::MessageBox(static_cast<HWND>(this), CString::FromUtf8(e.what(), true),
                           quillon::ProgramCaptionText(), tl::MB_ICONERROR);
            return;
        }
    }

    // A missing box or a row outside the list gives an empty language, the same value as row 0.
    const int row =
        GetDlgItemAs<QComboBox>(kLanguageBox) ? GetDlgItemAs<QComboBox>(kLanguageBox)->currentIndex() : -1;
    const QString language =
        row >= 0 && row < static_cast<int>(m_languages.size()) ? m_languages[row].folderName : QString();
    // The notice appears only when the language really changes, and the new value is stored at
    // once.
    if (language != ToQString(m_state->Language)) {
        tl::MessageBox(static_cast<HWND>(this), quillon::LoadWindowText(kLanguageWarning),
                       quillon::ProgramCaptionText(), tl::MB_ICONINFORMATION);
        m_state->Language = FromQString(language);
    }

    // The check boxes are written back only after the folder step has succeeded.
    m_state->ConfirmExit = m_confirmExit;
    m_state->AutoLoad = m_autoLoad;
    m_state->LogPerRun = m_logPerRun;
    m_state->HideCommandLineWindow = m_hideWindow;
    m_state->SkipReadDestStructure = m_skipReadDest;

    // The log, sessions and diff folders all sit under the new work folder. The sessions path is
    // the one the session store has already accepted.
    if (folderChanged) {
        m_state->LogFolder = FromQString(JoinFolder(typed, kLogName));
        m_state->SessionsFolder = FromQString(sessions);
        m_state->SetDiffFolder(FromQString(
            JoinFolder(typed, QString::fromUtf16(quillon::kProgramStem) + QStringLiteral(" Diffs"))));
    }
    EndDialog(IDOK);
}
