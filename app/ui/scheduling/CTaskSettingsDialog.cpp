// CTaskSettingsDialog: the Settings page (see the header's numbered
// guarantees).
#include "CTaskSettingsDialog.h"

#include "CSchedulerTaskManager.h"
#include "MessageHook.h"
#include "QtText.h"
#include "SchedulerRun.h"
#include "TaskStore.h"
#include "WindowResources.h"

#include <QKeyEvent>

namespace {

using quillon::FromQString;
using quillon::ToQString;

// The mode value in which OnInitDialog reads the task's stored settings into the page; in any
// other mode the boxes keep what the page was created with.
constexpr int kEditMode = 1;
// The message id FailingCheck returns when the account box is blank or holds only spaces.
constexpr unsigned kAccountNotValid = 4581;

} // namespace

CTaskSettingsDialog::CTaskSettingsDialog(QWidget* parent) : CVekDialog(840, parent) {}

void CTaskSettingsDialog::Init(CSchedulerTaskManager* manager, int mode, const CString& taskName) {
    m_manager = manager;
    m_mode = mode;
    m_taskName = taskName;
}

bool CTaskSettingsDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    // Nothing is read without edit mode, a manager and a task name.
    if (m_mode != kEditMode || !m_manager || m_taskName.IsEmpty()) return true;
    SetDlgItemText(IDC_COMMENT, ToQString(m_manager->GetTaskComment(m_taskName)));
    CString account = m_manager->GetTaskAccount(m_taskName);
    // A task with no stored account shows the current user's name, so the box always names whom it
    // runs as.
    if (account.IsEmpty()) account = CString(schedulerrun::CurrentUserName());
    SetDlgItemText(IDC_ACCOUNT, ToQString(account));
    const std::optional<uint32_t> flags = m_manager->GetTaskFlags(m_taskName);
    // Flags that cannot be read (nullopt) leave the box unchecked, the same as a cleared bit.
    CheckDlgButton(IDC_RUN_ONLY_IF_LOGGED_ON, flags && (*flags & taskstore::kRunOnlyIfLoggedOn) ? 1 : 0);
    return true;
}

unsigned CTaskSettingsDialog::FailingCheck() const {
    if (GetDlgItemText(IDC_ACCOUNT).trimmed().isEmpty()) return kAccountNotValid;
    return 0;
}

// The loaded message comes first, then a blank line and the store's reason. For example, id 0 with
// reason "denied" shows just "denied" with an error icon, and an id with no reason shows the
// message with a warning icon.
void CTaskSettingsDialog::Report(unsigned textId, const std::string& why) {
    QString text = textId ? quillon::LoadWindowString(textId) : QString();
    if (!why.empty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + QString::fromStdString(why);
    tl::MessageBox(static_cast<QWidget*>(this), FromQString(text), quillon::ProgramCaptionText(),
                   tl::MB_OK | (why.empty() ? tl::MB_ICONWARNING : tl::MB_ICONERROR));
}

bool CTaskSettingsDialog::ValidateTaskSettings() {
    if (IsDlgButtonChecked(IDC_RUN_ONLY_IF_LOGGED_ON)) return false;
    if (const unsigned failing = FailingCheck()) Report(failing, std::string());
    return true;
}

bool CTaskSettingsDialog::ApplyTaskSettings() {
    const bool runOnlyIfLoggedOn = IsDlgButtonChecked(IDC_RUN_ONLY_IF_LOGGED_ON) != 0;
    // With the box on, the account may be blank and is still written.
    if (!runOnlyIfLoggedOn)
        if (const unsigned failing = FailingCheck()) {
            Report(failing, std::string());
            return false;
        }
    if (!m_manager) return false;
    const CString account = FromQString(GetDlgItemText(IDC_ACCOUNT).trimmed());
    // The account goes first, so a refusal returns before the comment is written, and the stored
    // comment stays as it was.
    if (!m_manager->SetTaskAccount(m_taskName, account, CString(), runOnlyIfLoggedOn)) {
        Report(0, m_manager->GetLastError());
        return false;
    }
    if (!m_manager->SetTaskComment(m_taskName, FromQString(GetDlgItemText(IDC_COMMENT)))) {
        Report(0, m_manager->GetLastError());
        return false;
    }
    return true;
}

bool CTaskSettingsDialog::PreTranslateMessage(QKeyEvent* event) {
    return event->type() == QEvent::KeyPress &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Escape);
}
