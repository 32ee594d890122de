// CVekStepSessions: the Sessions step (see the header).
#include "CVekStepSessions.h"

#include "CTLDatabaseInfo.h"
#include "CVekAppState.h"
#include "CVekWizard.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>

namespace {

using quillon::FromQString;
using quillon::LoadWindowString;
using quillon::ToQString;

// The reason of a failure (the store's exceptions say which file and line).
QString Reason(const std::exception& e) {
    // Decoded as UTF-8 so the store's message can be shown beneath the window text in the same
    // message box.
    return QString::fromUtf8(e.what());
}

} // namespace

CVekStepSessions::CVekStepSessions(CVekAppState* state, QWidget* parent)
    : WizardTableStep(quillon::WizardStepKind::Sessions, state, parent) {}

// The combo box's edit text, not its selected item, so a typed name that matches no stored session
// is what Load, Execute and Remove act on.
CString CVekStepSessions::ChosenName() const {
    return FromQString(GetDlgItemText(IDC_SESSIONS));
}

// Shows the window text of textId, a blank line, then the exception's reason, as a warning with
// one OK button.
void CVekStepSessions::ShowError(unsigned textId, const std::exception& e) {
    tl::MessageBox(static_cast<QWidget*>(const_cast<CVekStepSessions*>(this)),
                   FromQString(LoadWindowString(textId) + QStringLiteral("\n\n") + Reason(e)),
                   quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
}

// Scans in list order, which FillSessionList sorts case-insensitively, so "ab" among "Abc" and
// "abd" picks "Abc"; an empty text matches the first entry.
bool CVekStepSessions::SelectByPrefix(const QString& text) {
    auto* box = GetDlgItemAs<QComboBox>(IDC_SESSIONS);
    if (!box) return false;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            box->setCurrentIndex(i);
            return true;
        }
    return false;
}

void CVekStepSessions::FillSessionList() {
    auto* box = GetDlgItemAs<QComboBox>(IDC_SESSIONS);
    if (!box || !m_state) return;
    // Both are read before the list is cleared; the index is raised to 0 because an unselected box
    // reports -1.
    const QString remembered = box->currentText();
    const int rememberedIndex = std::max(box->currentIndex(), 0);
    QStringList names;
    try {
        if (const CStringList* stored = m_state->GetSessionNames())
            for (const CString& name : *stored)
                names << ToQString(name);
    } catch (const std::exception& e) {
        ShowError(4055, e);
        // A store failure leaves an empty list rather than the names read before it failed.
        names.clear();
    }
    names.sort(Qt::CaseInsensitive);
    box->clear();
    box->addItems(names);
    const bool any = !names.isEmpty();
    // Remove, Load and Execute are enabled only while at least one name is listed.
    for (int id : {IDC_REMOVE, IDC_LOAD, IDC_EXECUTE})
        if (QWidget* button = GetDlgItem(id)) button->setEnabled(any);
    if (!any) {
        ShowSessionDescription(CString());
        return;
    }
    // Restores the earlier choice by its text first, else by its old position clamped to the last
    // entry: an old index 4 with 3 names left selects index 2.
    if (remembered.isEmpty() || !SelectByPrefix(remembered))
        box->setCurrentIndex(rememberedIndex < box->count() ? rememberedIndex : box->count() - 1);
}

void CVekStepSessions::ShowSessionDescription(const CString& name) {
    // An empty name clears both texts without asking the store.
    if (name.IsEmpty()) {
        SetDlgItemText(IDC_SOURCE_TEXT, QString());
        SetDlgItemText(IDC_DESTINATION_TEXT, QString());
        return;
    }
    CString source, destination;
    try {
        m_state->DescribeSession(name, source, destination);
    } catch (const std::exception& e) {
        // On failure the texts of the previously described session stay shown.
        ShowError(4054, e);
        return;
    }
    SetDlgItemText(IDC_SOURCE_TEXT, ToQString(source));
    SetDlgItemText(IDC_DESTINATION_TEXT, ToQString(destination));
}

void CVekStepSessions::OnActivate() {
    FillSessionList();
    // The last session wins over the restored choice when one of the names starts with it.
    if (m_state && !m_state->LastSession.IsEmpty()) SelectByPrefix(ToQString(m_state->LastSession));
    ShowSessionDescription(ChosenName());
}

void CVekStepSessions::LoadAndGo(int step, bool askTablesAgain) {
    const CString name = ChosenName();
    try {
        // The store reads the whole file before the live session changes:
        // a load that fails leaves the session as it was.
        m_state->LoadSession(name);
    } catch (const std::exception& e) {
        ShowError(4056, e);
        return;
    }
    // With handling of selected objects off, the Source step reads the table list and opens the
    // table chooser again.
    if (askTablesAgain && m_state->Structure) m_state->Structure->SetHandleSelectedObjects(0);
    if (auto* wizard = qobject_cast<CVekWizard*>(parentWidget())) {
        // As the step's side button would: after this click has been handled.
        QMetaObject::invokeMethod(
            wizard, [wizard, step] { wizard->ShowStep(step, true); }, Qt::QueuedConnection);
        wizard->SetSessionName(name);
    }
}

bool CVekStepSessions::OnCommand(int id, int code) {
    if (!m_state) return WizardTableStep::OnCommand(id, code);
    if (id == IDC_SESSIONS && code == CBN_SELCHANGE) {
        ShowSessionDescription(ChosenName());
        return true;
    }
    if (code != BN_CLICKED) return WizardTableStep::OnCommand(id, code);
    switch (id) {
    case IDC_NEW:
        // The new session gets no name here; only the wizard's step changes, queued as for a load.
        m_state->NewSession();
        if (auto* wizard = qobject_cast<CVekWizard*>(parentWidget()))
            QMetaObject::invokeMethod(
                wizard, [wizard] { wizard->ShowStep(kSourceStep, true); }, Qt::QueuedConnection);
        return true;
    case IDC_LOAD:
        LoadAndGo(kSourceStep, true);
        return true;
    case IDC_EXECUTE:
        LoadAndGo(kExecutionStep, false);
        return true;
    case IDC_REMOVE:
        try {
            // The store asks its question through this message box; whether it removes, declines
            // or fails, the list and description are refreshed.
            m_state->RemoveSession(ChosenName(), true, [this](const CString& question) {
                return tl::MessageBox(static_cast<QWidget*>(this), question, quillon::ProgramCaptionText(),
                                      tl::MB_YESNO | tl::MB_ICONQUESTION) == tl::IDYES;
            });
        } catch (const std::exception& e) {
            ShowError(4057, e);
        }
        FillSessionList();
        ShowSessionDescription(ChosenName());
        return true;
    default:
        return WizardTableStep::OnCommand(id, code);
    }
}
