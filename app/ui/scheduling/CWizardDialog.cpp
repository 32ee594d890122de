// CWizardDialog: the task editor (see the header's numbered guarantees).
#include "CWizardDialog.h"

#include "CSchedulerTaskManager.h"
#include "CVekAppState.h"
#include "CXTabCtrl.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QKeyEvent>

namespace {

using quillon::FromQString;
using quillon::LoadWindowString;
using quillon::LoadWindowText;
using quillon::ToQString;

// The suffix WithoutJob removes from a task name.
constexpr char16_t kJob[] = u".job";
// Names the program keeps for its own use.
constexpr const char16_t* kReservedNames[] = {u"Converting_", u"Synchronization_"};

// Text ids loaded from the resource library: the captions of add and edit mode, the refusal of a
// reserved name, the question before replacing a task, and the heading of a failed add.
constexpr unsigned kCaptionAdd = 4577;
constexpr unsigned kCaptionEdit = 4578;
constexpr unsigned kRewriteName = 4579;
constexpr unsigned kRewriteTask = 4580;
constexpr unsigned kCannotAdd = 4583;

// Drops a trailing ".job" only when something comes before it. "Backup.job" (length 10) gives
// "Backup", while ".job" alone (length 4) and "Backup" come back unchanged.
CString WithoutJob(const CString& name) {
    if (name.GetLength() > 4 && name.Right(4) == kJob) return name.Left(name.GetLength() - 4);
    return name;
}

} // namespace

// The pages work on the name without ".job", while the edit caption shows the name as it was
// passed in.
CWizardDialog::CWizardDialog(CVekAppState* state, CSchedulerTaskManager* manager, int mode,
                             const CString& taskName, QWidget* parent)
    : CVekDialog(610, parent), m_state(state), m_taskName(WithoutJob(taskName)), m_shownName(taskName),
      m_mode(mode), m_sessionPage(state), m_manager(manager) {}

CWizardDialog::~CWizardDialog() = default;

// The control with id IDC_TABS is built as a CXTabCtrl so that GetTabs can fetch it by type; the
// base class makes every other control.
QWidget* CWizardDialog::CreateControl(const quillon::DialogControl& control) {
    if (control.id == IDC_TABS) return new CXTabCtrl;
    return CVekDialog::CreateControl(control);
}

CXTabCtrl* CWizardDialog::GetTabs() const {
    return GetDlgItemAs<CXTabCtrl>(IDC_TABS);
}

// Builds the page as a child of the editor and hands it to the tabs. With no tab control or a
// failed Create, the page is silently left out.
void CWizardDialog::AddPage(CVekDialog& page, const QString& text) {
    CXTabCtrl* tabs = GetTabs();
    if (!tabs || !page.Create(0, this)) return;
    tabs->AddTab(&page, text);
}

// Edit mode adds Trigger before Settings, and OnOkEdit depends on that order because it treats the
// last tab as Settings. Add mode has only the Session page and hides Apply.
bool CWizardDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    if (m_mode == ModeAdd) {
        m_sessionPage.Init(m_manager, m_mode, m_taskName);
        AddPage(m_sessionPage, QStringLiteral("Session"));
        if (QWidget* apply = GetDlgItem(IDC_APPLY)) apply->hide();
        setWindowTitle(LoadWindowString(kCaptionAdd));
    } else {
        m_triggerPage.Init(m_manager, m_mode, m_taskName);
        AddPage(m_triggerPage, QStringLiteral("Trigger"));
        m_settingsPage.Init(m_manager, m_mode, m_taskName);
        AddPage(m_settingsPage, QStringLiteral("Settings"));
        setWindowTitle(LoadWindowString(kCaptionEdit) + QStringLiteral(":  ") + ToQString(m_shownName));
    }
    return true;
}

void CWizardDialog::Message(const QString& text, unsigned style) {
    tl::MessageBox(static_cast<QWidget*>(this), FromQString(text), quillon::ProgramCaptionText(), style);
}

// The name and session come from the Session page and the folders from the app state. On failure
// the reason returned in why is shown below the standard text, and m_createdTaskName is left
// untouched, so it changes only after a successful make.
bool CWizardDialog::CreateScheduledTask(bool rewrite) {
    if (!m_manager || !m_state) return false;
    ScheduledTaskRequest request;
    request.TaskName = m_sessionPage.GetTaskName();
    request.Session = m_sessionPage.GetSessionName();
    request.DataFolder = CVekAppState::GetDataFolder().ToUtf8();
    request.Helper = (m_state->HomeFolder + CSessionDialog::GetConsoleExeName()).ToUtf8();
    request.WorkingFolder = m_state->HomeFolder.ToUtf8();
    request.Rewrite = rewrite;
    std::string why;
    if (!::CreateScheduledTask(*m_manager, request, why)) {
        Message(LoadWindowString(kCannotAdd) + QStringLiteral("\n\n") + QString::fromStdString(why),
                tl::MB_OK | tl::MB_ICONERROR);
        return false;
    }
    m_createdTaskName = request.TaskName;
    return true;
}

void CWizardDialog::OnOkAdd() {
    const CString name = m_sessionPage.GetTaskName();
    // An empty name returns after the warning, before the dialog is ended.
    if (name.IsEmpty()) {
        Message(QStringLiteral("You should fill in Task name or select saved session."),
                tl::MB_OK | tl::MB_ICONWARNING);
        return;
    }
    EndDialog(IDOK);
    // Each reserved name is compared with the whole name; a match returns before any task is made.
    for (const char16_t* reserved : kReservedNames)
        if (name == reserved) {
            Message(LoadWindowString(kRewriteName), tl::MB_OK | tl::MB_ICONWARNING);
            return;
        }
    bool rewrite = false;
    // An existing task of that name is replaced only after Yes; any other answer returns without
    // making anything. Yes passes rewrite as true to CreateScheduledTask.
    if (m_manager && m_manager->FindTask(name)) {
        if (tl::MessageBox(static_cast<QWidget*>(this), LoadWindowText(kRewriteTask),
                           quillon::ProgramCaptionText(), tl::MB_YESNO | tl::MB_ICONQUESTION) != tl::IDYES)
            return;
        rewrite = true;
    }
    CreateScheduledTask(rewrite);
}

void CWizardDialog::OnOkEdit() {
    CXTabCtrl* tabs = GetTabs();
    // With the usual Trigger and Settings tabs, count is 2, so settingsTab is 1. Without a tab
    // control onSettings is true, so the next branch never uses a null tabs.
    const int settingsTab = tabs ? tabs->count() - 1 : 0;
    const bool onSettings = !tabs || tabs->currentIndex() == settingsTab;
    // A trigger change still waiting reaches the task before anything closes.
    m_triggerPage.FlushPendingWrite();
    // When Ok is pressed on another tab and the settings validate, the user is moved to Settings
    // instead of closing. A failed validation falls through to ApplyTaskSettings.
    if (!onSettings && m_settingsPage.ValidateTaskSettings()) {
        // The Settings page has not been seen yet: show it first.
        tabs->SelectTab(settingsTab);
        return;
    }
    // Only a successful apply closes with IDOK; otherwise the editor stays open with Settings
    // brought forward.
    if (m_settingsPage.ApplyTaskSettings()) {
        EndDialog(IDOK);
        return;
    }
    if (tabs) tabs->SelectTab(settingsTab);
}

// Only a click on Ok is handled here, split by mode; every other command goes to the base class.
bool CWizardDialog::OnCommand(int id, int code) {
    if (code == BN_CLICKED && id == IDC_OK) {
        if (m_mode == ModeAdd)
            OnOkAdd();
        else
            OnOkEdit();
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

// Returning true for a press of Return, Enter or Escape swallows it, so these keys never reach the
// default handling. Other keys and events pass through.
bool CWizardDialog::PreTranslateMessage(QKeyEvent* event) {
    return event->type() == QEvent::KeyPress &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Escape);
}
