// CVekStepExecution: the Execution step (see the header's numbered
// guarantees).
#include "CVekStepExecution.h"

#include "CTLDatabaseInfo.h"
#include "CVekAppState.h"
#include "CVekSessionManager.h"
#include "CVekWizard.h"
#include "MessageHook.h"
#include "QtText.h"
#include "SessionName.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>

namespace {

using quillon::FromQString;
using quillon::LoadWindowString;
using quillon::LoadWindowText;
using quillon::ToQString;

// The caption of the session-name messages: the program's with five blanks
// after it.
CString PaddedCaption() {
    return quillon::ProgramCaptionText() + u"     ";
}

} // namespace

CVekStepExecution::CVekStepExecution(CVekAppState* state, QWidget* parent)
    : WizardTableStep(quillon::WizardStepKind::Execution, state, parent) {
    ExchangeCheck(IDC_AUTO_STORE, &m_autoStore);
    ExchangeCheck(IDC_AUTO_STRUCTURE_UPDATE, &m_autoStructureUpdate);
    ExchangeCheck(IDC_HANDLE_SELECTED, &m_handleSelected);
    ExchangeText(IDC_SESSION_NAME, &m_sessionName);
}

bool CVekStepExecution::OnInitDialog() {
    const bool result = WizardTableStep::OnInitDialog();
    for (int id : {IDC_OPERATION_PROGRESS, IDC_TOTAL_PROGRESS})
        if (auto* bar = GetDlgItemAs<QProgressBar>(id)) {
            bar->setRange(0, 100);
            bar->setValue(0);
        }
    // A run's log has no length limit.
    if (auto* log = GetDlgItemAs<QPlainTextEdit>(IDC_LOG)) log->setMaximumBlockCount(0);
    return result;
}

void CVekStepExecution::OnActivate() {
    CTLDatabaseInfo* structure = m_state ? m_state->Structure.get() : nullptr;
    m_autoStructureUpdate = structure ? structure->GetAutoStructureUpdate() : 0;
    m_handleSelected = structure ? structure->GetHandleSelectedObjects() : 0;
    m_autoStore = m_state ? m_state->AutoStore : 0;
    m_sessionName = m_state ? m_state->GetSessionName() : CString();
    UpdateData(false);
    FillSessionNames();
}

void CVekStepExecution::OnLeave() {
    UpdateData(true);
    if (m_state) m_state->AutoStore = m_autoStore;
}

bool CVekStepExecution::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return WizardTableStep::OnCommand(id, code);
    CTLDatabaseInfo* structure = m_state ? m_state->Structure.get() : nullptr;
    switch (id) {
    case IDC_AUTO_STORE:
        OnLeave();
        return true;
    case IDC_AUTO_STRUCTURE_UPDATE:
        UpdateData(true);
        if (structure) structure->SetAutoStructureUpdate(m_autoStructureUpdate);
        return true;
    case IDC_HANDLE_SELECTED:
        UpdateData(true);
        if (structure) structure->SetHandleSelectedObjects(m_handleSelected);
        return true;
    case IDC_SAVE:
        SaveSessionAs(CString(), true);
        return true;
    default:
        return WizardTableStep::OnCommand(id, code);
    }
}

void CVekStepExecution::FillSessionNames() {
    UpdateData(true);
    auto* box = GetDlgItemAs<QComboBox>(IDC_SESSION_NAME);
    if (!box || !m_state) return;
    QStringList names;
    try {
        if (const CStringList* stored = m_state->GetSessionNames())
            for (const CString& name : *stored)
                names << ToQString(name);
    } catch (const std::exception&) {
        // The list stays empty; the name typed is kept and can still be saved.
    }
    names.sort(Qt::CaseInsensitive);
    box->clear();
    box->addItems(names);
    UpdateData(false);
}

QString CVekStepExecution::NameRefusal(const CString& name) {
    // The store's own rule: a name saved here can be run by name later.
    switch (quillon::SessionNameFaultOf(name)) {
    case quillon::SessionNameFault::None:
        return QString();
    case quillon::SessionNameFault::Empty:
        return QStringLiteral("Enter a session name.");
    case quillon::SessionNameFault::FileNameCharacter:
        return QStringLiteral("A filename can't contain any of the following characters ") +
               QString::fromUtf16(quillon::kSessionNameForbidden) + u'.';
    case quillon::SessionNameFault::ControlCharacter:
        // Names are also file names and the names of scheduled tasks: a line
        // break or a control character would split or hide them.
        return QStringLiteral("A session name can't contain line breaks or other control characters.");
    default:
        return QStringLiteral("This session name can't be used: ") +
               QString::fromStdString(quillon::SessionNameRefusal(name)) + u'.';
    }
}

bool CVekStepExecution::SaveSessionAs(const CString& givenName, bool showMessages) {
    if (!m_state) return false;
    UpdateData(true);
    // A saved session always restricts later reads to its selected tables.
    if (m_state->Structure) m_state->Structure->SetHandleSelectedObjects(1);
    const CString name = givenName.IsEmpty() ? m_sessionName : givenName;
    const bool otherName = name != m_state->GetSessionName();

    const QString refusal = NameRefusal(name);
    if (!refusal.isEmpty()) {
        tl::MessageBox(static_cast<QWidget*>(this), FromQString(refusal), PaddedCaption(),
                       tl::MB_OK | tl::MB_ICONERROR);
        if (QWidget* box = GetDlgItem(IDC_SESSION_NAME)) box->setFocus();
        return false;
    }

    auto confirm = [this](const CString& question) {
        return tl::MessageBox(static_cast<QWidget*>(this), question, quillon::ProgramCaptionText(),
                              tl::MB_YESNO | tl::MB_ICONQUESTION) == tl::IDYES;
    };
    bool stored = false;
    try {
        // The store asks only for a file that is not the one the live
        // session came from; a new session keeps the last loaded file as its
        // own, so a name of another stored session is asked about here.
        CVekSessionManager* store = m_state->GetSessionManager();
        if (otherName && store && !store->FindSessionFile(name).IsEmpty()) {
            CString question;
            question.Format(LoadWindowText(4050).GetString(), name);
            stored = confirm(question) && m_state->StoreSession(name, false, confirm);
        } else {
            stored = m_state->StoreSession(name, true, confirm);
        }
    } catch (const std::exception& e) {
        tl::MessageBox(
            static_cast<QWidget*>(this),
            FromQString(LoadWindowString(4052) + QStringLiteral("\n\n") + QString::fromUtf8(e.what())),
            quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONERROR);
        FillSessionNames();
        return false;
    }
    FillSessionNames();
    if (!stored) {
        tl::MessageBox(static_cast<QWidget*>(this), LoadWindowText(4053), PaddedCaption(),
                       tl::MB_OK | tl::MB_ICONWARNING);
        if (QWidget* box = GetDlgItem(IDC_SESSION_NAME)) box->setFocus();
        return false;
    }
    if (showMessages) {
        tl::MessageBox(static_cast<QWidget*>(this), LoadWindowText(4051), PaddedCaption(),
                       tl::MB_OK | tl::MB_ICONINFORMATION);
        if (auto* wizard = qobject_cast<CVekWizard*>(parentWidget())) wizard->SetSessionName(name);
    }
    return true;
}

void CVekStepExecution::PrepareCommit() {
    // A refused or failed automatic save does not hold the run back.
    if (m_state && m_state->AutoStore) SaveSessionAs(CString(), false);
    if (auto* log = GetDlgItemAs<QPlainTextEdit>(IDC_LOG)) log->clear();
    OnProgress(0, 0);
}

void CVekStepExecution::OnProgress(int operationPercent, int totalPercent) {
    if (auto* bar = GetDlgItemAs<QProgressBar>(IDC_OPERATION_PROGRESS))
        bar->setValue(std::clamp(operationPercent, 0, 100));
    if (auto* bar = GetDlgItemAs<QProgressBar>(IDC_TOTAL_PROGRESS))
        bar->setValue(std::clamp(totalPercent, 0, 100));
}

void CVekStepExecution::AppendLog(const QString& text) {
    auto* log = GetDlgItemAs<QPlainTextEdit>(IDC_LOG);
    if (!log) return;
    // Always at the end, whatever the user selected or scrolled to.
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + u'\n');
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}
