// CVekMainDlg: the main window (see the header).
#include "CVekMainDlg.h"

#include "CVekAppState.h"
#include "CVekExitDlg.h"
#include "CVekUpdateDialog.h"
#include "CVekWizard.h"
#include "CVekWizardStep.h"
#include "MessageHook.h"
#include "ProgramSteps.h"
#include "QtText.h"
#include "WindowResources.h"
#include "WizardMessages.h"
#include "WizardTableStep.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

CVekMainDlg::CVekMainDlg(CVekAppState* state, QWidget* parent)
    : CVekDialog(100, parent), m_state(state), m_wizard(new CVekWizard(state, this)) {
    m_wizard->setObjectName(QStringLiteral("id%1").arg(kWizardId));
    m_wizard->setWindowTitle(QStringLiteral("VekWizard"));
    setWindowIcon(quillon::LoadWindowIcon(6000));
}

// The wizard, a child, goes with the window and deletes its steps.
CVekMainDlg::~CVekMainDlg() = default;

void CVekMainDlg::SetRunControl(WizardRunControl* run) {
    m_run = run;
    m_wizard->SetRunControl(run);
}

QString CVekMainDlg::BaseTitle() const {
    return quillon::ProgramCaption();
}

bool CVekMainDlg::OnInitDialog() {
    const bool result = CVekDialog::OnInitDialog();
    setWindowTitle(BaseTitle());

    bool haveStoredSession = false;
    if (!m_startProblem.IsEmpty()) {
        // The sessions folder failed at start: said once, and no stored
        // session is offered.
        tl::MessageBox(static_cast<QWidget*>(this), m_startProblem, quillon::ProgramCaptionText(),
                       tl::MB_OK | tl::MB_ICONWARNING);
    } else if (m_state) {
        try {
            const CStringList* names = m_state->GetSessionNames();
            haveStoredSession = names && !names->empty();
        } catch (const std::exception& e) {
            // A sessions folder that cannot be listed leaves the wizard
            // without its Sessions step; the user is told why.
            tl::MessageBox(static_cast<QWidget*>(this), CString(e.what()), quillon::ProgramCaptionText(),
                           tl::MB_OK | tl::MB_ICONWARNING);
        }
    }

    m_wizard->SetFonts(font());
    for (quillon::WizardStepKind kind : quillon::WizardStepOrder(haveStoredSession)) {
        std::unique_ptr<CVekWizardStep> step =
            m_stepFactory ? m_stepFactory(kind, m_state, m_wizard) : nullptr;
        if (!step) step = quillon::CreateProgramStep(kind, m_state, m_wizard);
        if (!step) step = std::make_unique<WizardTableStep>(kind, m_state, m_wizard);
        m_wizard->AddStep(std::move(step));
    }
    m_wizard->CreateStepButtons();

    // The template's size is the least; a step that needs more page widens
    // or heightens the window so nothing of it is cut off.
    const QSize size = this->size().expandedTo(m_wizard->GetMinimumClientSize());
    setFixedSize(size);
    m_wizard->setGeometry(rect());
    m_wizard->show();
    return result;
}

void CVekMainDlg::resizeEvent(QResizeEvent* event) {
    m_wizard->setGeometry(rect());
    CVekDialog::resizeEvent(event);
}

bool CVekMainDlg::PreTranslateMessage(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        m_wizard->OnHelp();
        return true;
    }
    if (event->key() == Qt::Key_Escape) return true;
    return CVekDialog::PreTranslateMessage(event);
}

void CVekMainDlg::showEvent(QShowEvent* event) {
    CVekDialog::showEvent(event);
    if (m_versionChecked) return;
    m_versionChecked = true; // once per main window
    if (!m_state || m_state->ShowAgain == 0) return;
    if (m_versionCheck)
        m_versionCheck(this);
    else
        StartNewVersionCheck(this, m_state); // asynchronous: the window paints meanwhile
}

bool CVekMainDlg::event(QEvent* event) {
    if (event->type() == quillon::WM_SESSIONRENAMED) {
        setWindowTitle(BaseTitle() + QString(16, u' ') + QStringLiteral("Session: [") +
                       quillon::ToQString(m_wizard->GetSessionName()) + u']');
        return true;
    }
    if (event->type() == quillon::WM_RUNFINISHED)
        return true; // the wizard has restored its buttons; nothing more here
    return CVekDialog::event(event);
}

bool CVekMainDlg::MayClose() {
    if (m_run && m_run->IsRunning()) {
        // The run ends by itself; the window stays until it has.
        if (tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(4020),
                           quillon::ProgramCaptionText(), tl::MB_YESNO | tl::MB_ICONWARNING) == tl::IDYES)
            m_run->Stop();
        return false;
    }
    if (m_state && m_state->ConfirmExit == 1) {
        CVekExitDlg exitDialog(this);
        const int answer = exitDialog.DoModal();
        if (answer == IDCANCEL) return false;
        if (answer == IDOK) m_state->ConfirmExit = exitDialog.GetDontAsk() ? 0 : 1;
        // -1 (the question could not open) is neither: the closing goes on.
    }
    // Dialogs the main window left open close with it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->parentWidget() == this && window->isVisible() &&
            qobject_cast<QDialog*>(window) && !window->windowTitle().isEmpty())
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
    return true;
}

void CVekMainDlg::closeEvent(QCloseEvent* event) {
    if (!MayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    EndDialog(IDCANCEL);
}
