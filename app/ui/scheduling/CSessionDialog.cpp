// CSessionDialog: the Session page (see the header).
#include "CSessionDialog.h"

#include "CSchedulerBatchFile.h"
#include "CVekAppState.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QStringList>
#include <exception>

namespace {

using quillon::FromQString;
using quillon::ToQString;

// The product family word of the proposed task names.
constexpr char16_t kFamily[] = u"Mirrant";

} // namespace

CSessionDialog::CSessionDialog(CVekAppState* state, QWidget* parent)
    : CVekDialog(830, parent), m_state(state) {}

void CSessionDialog::Init(CSchedulerTaskManager* manager, int mode, const CString& taskName) {
    m_manager = manager;
    m_mode = mode;
    m_taskName = taskName;
}

CString CSessionDialog::GetTaskName() const {
    return FromQString(GetDlgItemText(IDC_TASK_NAME));
}

CString CSessionDialog::GetSessionName() const {
    return FromQString(GetDlgItemText(IDC_SESSION));
}

CString CSessionDialog::GetConsoleExeName() {
    CString name(quillon::kProgramStem);
    name += u"_Cons";
    return name;
}

CString CSessionDialog::GetRunningFilePath() const {
    const CString name = GetTaskName();
    if (name.IsEmpty() || GetSessionName().IsEmpty()) return CString();
    return CString(CSchedulerBatchFile::PathFor(CVekAppState::GetDataFolder().ToUtf8(), name.ToUtf8()));
}

bool CSessionDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    QStringList names;
    try {
        if (m_state)
            if (const CStringList* stored = m_state->GetSessionNames())
                for (const CString& name : *stored)
                    names << ToQString(name);
    } catch (const std::exception&) {
        // A store that cannot be read offers no session; the page says so
        // by its empty list, and Ok then refuses to make a task.
        names.clear();
    }
    names.sort(Qt::CaseInsensitive);
    if (auto* box = GetDlgItemAs<QComboBox>(IDC_SESSION)) {
        box->clear();
        box->addItems(names);
        box->setCurrentIndex(-1);
    }
    return true;
}

void CSessionDialog::ShowRunningFile() {
    SetDlgItemText(IDC_RUNNING_FILE, ToQString(GetRunningFilePath()));
}

bool CSessionDialog::OnCommand(int id, int code) {
    if (id == IDC_SESSION && code == CBN_SELCHANGE) {
        if (GetTaskName().IsEmpty())
            SetDlgItemText(
                IDC_TASK_NAME,
                QStringLiteral("[%1__%2]").arg(QString::fromUtf16(kFamily), ToQString(GetSessionName())));
        ShowRunningFile();
        return true;
    }
    // The command file is named after the task: the box follows the name.
    if (id == IDC_TASK_NAME && code == EN_CHANGE) {
        ShowRunningFile();
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

bool CSessionDialog::PreTranslateMessage(QKeyEvent* event) {
    return event->type() == QEvent::KeyPress && event->key() == Qt::Key_Escape;
}
