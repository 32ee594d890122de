// CVekWizard: the wizard frame (see the header's numbered guarantees).
#include "CVekWizard.h"

#include "CVekAboutDlg.h"
#include "CVekAppState.h"
#include "CVekSettingsDlg.h"
#include "CVekWizardHeader.h"
#include "CVekWizardStep.h"
#include "MessageHook.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "WindowResources.h"
#include "WizardMessages.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>

namespace {

using quillon::LoadWindowString;

constexpr int kButtonHeight = 24;
// Side buttons are 152 pixels wide (160 less 8) and step n's button sits at 80 + 28·n; the third
// step's button (n = 2), for example, starts at y 136.
constexpr int kSideButtonLeft = 8, kSideButtonRight = 160, kSideButtonTop = 80, kSideButtonPitch = 28;
constexpr int kSideButtonHeight = 24;

// A sunken panel frame; Layout gives it a thickness of 2 pixels, which makes it draw as a single
// etched line.
QWidget* MakeSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    line->setLineWidth(1);
    return line;
}

} // namespace

// The members are built in their declared order, so every widget that Layout places already exists
// when it runs here. m_navigation gets the wizard itself, and the wizard's CanLeave, OnLeave and
// OnActivate overrides pass each call on to the step at that index.
CVekWizard::CVekWizard(CVekAppState* state, QWidget* parent)
    : QWidget(parent), m_state(state), m_horizontalSeparator(MakeSeparator(this)),
      m_verticalSeparator(MakeSeparator(this)), m_back(MakeButton(IDC_BACK, 4501)),
      m_next(MakeButton(IDC_NEXT, 4502)), m_exit(MakeButton(IDC_EXIT, 4503)),
      m_help(MakeButton(IDC_HELP, 4504)), m_about(MakeButton(IDC_ABOUT, 4507)),
      m_settings(MakeButton(IDC_SETTINGS, 4508)), m_header(new CVekWizardHeader(this)), m_navigation(*this) {
    m_header->setObjectName(QStringLiteral("id%1").arg(IDC_HEADER));
    Layout();
}

// The steps go before the child widgets the base deletes; each step unlinks
// itself from the wizard as it goes.
CVekWizard::~CVekWizard() = default;

// With auto-default off, a focused command button does not become the default button. Every
// button's click goes to OnCommand with its id, the same path the side buttons use.
QPushButton* CVekWizard::MakeButton(int id, unsigned textId) {
    auto* button = new QPushButton(LoadWindowString(textId), this);
    button->setObjectName(QStringLiteral("id%1").arg(id));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

// The navigation learns the new count before the page is built. m_pageNeed keeps the largest of
// the page's size, the extent of its children and its minimum size. childrenRect's right and
// bottom are inclusive, hence the +1: children reaching x 449 need a width of 450. A page whose
// Create fails is still counted and hidden.
void CVekWizard::AddStep(std::unique_ptr<CVekWizardStep> step) {
    CVekWizardStep* page = step.get();
    m_steps.push_back(std::move(step));
    m_navigation.SetStepCount(GetStepCount());
    if (page->Create(page->GetTemplateId(), this)) {
        // A step may draw beyond its template's size (the customization
        // step places its tree and pages by pixels): the page area must
        // hold both.
        const QRect drawn = page->childrenRect();
        m_pageNeed = m_pageNeed.expandedTo(page->size())
                         .expandedTo(QSize(drawn.right() + 1, drawn.bottom() + 1))
                         .expandedTo(page->minimumSize());
    }
    page->hide();
    Layout();
}

void CVekWizard::CreateStepButtons() {
    // Ids run from 210 to 310, so at most 101 steps get a side button. A later step has none,
    // which is why ShowStep checks the index against m_stepButtons.size().
    for (int n = 0; n < GetStepCount() && IDC_FIRST_STEP_BUTTON + n <= IDC_LAST_STEP_BUTTON; ++n) {
        auto* button = new QPushButton(quillon::ToQString(m_steps[n]->GetCaption()), this);
        button->setObjectName(QStringLiteral("id%1").arg(IDC_FIRST_STEP_BUTTON + n));
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setFont(m_normalFont);
        button->show();
        connect(button, &QPushButton::clicked, this, [this, n] { OnCommand(IDC_FIRST_STEP_BUTTON + n); });
        m_stepButtons.push_back(button);
    }
    Layout();
    if (GetStepCount() > 0) ShowStep(0, false);
}

QSize CVekWizard::GetMinimumClientSize() const {
    // Worked example: 6 steps and a page need of 450×320 give a width of 180 + 450 + 8 = 638 and a
    // height of max(72 + 320 + 40, 80 + 168 + 50) = max(432, 298) = 432.
    const int sideButtonsBottom = kSideButtonTop + kSideButtonPitch * GetStepCount() + 50;
    return QSize(kPageLeft + m_pageNeed.width() + kPageRightMargin,
                 std::max(kPageTop + m_pageNeed.height() + kPageBottomMargin, sideButtonsBottom));
}

void CVekWizard::resizeEvent(QResizeEvent*) {
    Layout();
}

void CVekWizard::Layout() {
    const int w = width(), h = height();
    m_header->setGeometry(0, 0, w, CVekWizardHeader::kHeight);
    m_horizontalSeparator->setGeometry(0, 58, w, 2);
    m_verticalSeparator->setGeometry(168, 70, 2, std::max(0, h - 50 - 70));
    // The command buttons hang from the bottom edge. At h = 432 they span y 401 to 424, below the
    // vertical separator, which ends at h − 50.
    const int top = h - 31;
    m_back->setGeometry(w - 340, top, 76, kButtonHeight);
    m_next->setGeometry(w - 264, top, 76, kButtonHeight);
    m_exit->setGeometry(w - 174, top, 76, kButtonHeight);
    m_help->setGeometry(w - 84, top, 76, kButtonHeight);
    m_about->setGeometry(8, top, 76, kButtonHeight);
    m_settings->setGeometry(88, top, 76, kButtonHeight);
    for (size_t n = 0; n < m_stepButtons.size(); ++n)
        m_stepButtons[n]->setGeometry(kSideButtonLeft,
                                      kSideButtonTop + kSideButtonPitch * static_cast<int>(n),
                                      kSideButtonRight - kSideButtonLeft, kSideButtonHeight);
    // Every step gets the same page rectangle, and only the shown one is visible. The max(0, …)
    // keeps the sizes from going negative while the widget is still smaller than its margins.
    const QRect pageArea(kPageLeft, kPageTop, std::max(0, w - kPageRightMargin - kPageLeft),
                         std::max(0, h - kPageBottomMargin - kPageTop));
    for (const auto& step : m_steps)
        step->setGeometry(pageArea);
}

// The navigation asks these with step indexes; each one only forwards to the step.
bool CVekWizard::CanLeave(int step, bool forward) {
    return m_steps[step]->CanLeave(forward);
}

void CVekWizard::OnLeave(int step) {
    m_steps[step]->OnLeave();
}

void CVekWizard::OnActivate(int step) {
    m_steps[step]->OnActivate();
}

void CVekWizard::ShowStep(int target, bool forward) {
    // The index is read before the move so the old page can be hidden afterwards. The new page is
    // shown first, so the page area is never left empty. When the navigation refuses or makes no
    // move, nothing is swapped.
    const int previous = m_navigation.GetCurrent();
    if (m_navigation.ShowStep(target, forward)) {
        const int current = m_navigation.GetCurrent();
        CVekWizardStep* step = m_steps[current].get();
        step->show();
        if (current < static_cast<int>(m_stepButtons.size())) m_stepButtons[current]->setFont(m_boldFont);
        m_header->SetBitmap(step->GetHeaderBitmapId());
        int titleId = 0, descriptionId = 0;
        // Ids left at 0 leave the header's current texts in place, so a step that sets none keeps
        // the previous step's texts.
        step->GetHeaderTextIds(titleId, descriptionId);
        m_header->SetTexts(titleId, descriptionId);
        if (previous >= 0) {
            m_steps[previous]->hide();
            if (previous < static_cast<int>(m_stepButtons.size()))
                m_stepButtons[previous]->setFont(m_normalFont);
        }
    }
    // This runs even after a refused move, so Back and Next always match the navigation.
    UpdateCommandButtons();
}

void CVekWizard::UpdateCommandButtons() {
    // While a run goes on, SetRunning keeps Back and Next disabled; this early return stops them
    // from being switched back on.
    if (m_running) return; // the run keeps navigation off until it ends
    m_back->setEnabled(m_navigation.IsBackEnabled());
    m_next->setEnabled(m_navigation.IsNextEnabled());
    const bool commit = m_navigation.GetNextAction() == quillon::WizardNavigation::NextAction::Commit;
    m_next->setText(LoadWindowString(commit ? 4505 : 4502));
}

void CVekWizard::OnNext() {
    switch (m_navigation.GetNextAction()) {
    case quillon::WizardNavigation::NextAction::Move:
        ShowStep(m_navigation.GetCurrent() + 1, true);
        break;
    case quillon::WizardNavigation::NextAction::Commit:
        Commit();
        break;
    case quillon::WizardNavigation::NextAction::None:
        break;
    }
}

void CVekWizard::OnBack() {
    if (m_navigation.GetCurrent() > 0) ShowStep(m_navigation.GetCurrent() - 1, false);
}

void CVekWizard::Commit() {
    // There are three guards against a second start: no run control, the wizard's own flag, or a
    // run the control still reports. The current step is passed as the window that shows the
    // progress.
    if (!m_run || m_running || m_run->IsRunning()) return;
    SetRunning(true);
    m_run->StartOperation(this, m_steps[m_navigation.GetCurrent()].get());
}

void CVekWizard::SetRunning(bool running) {
    m_running = running;
    for (QPushButton* button : m_stepButtons)
        button->setEnabled(!running);
    // Back and Next are only disabled here. When the run ends, UpdateCommandButtons below enables
    // them again as the navigation allows.
    if (running) {
        m_back->setEnabled(false);
        m_next->setEnabled(false);
    }
    m_exit->setText(LoadWindowString(running ? 4506 : 4503));
    UpdateCommandButtons();
}

void CVekWizard::StopOrExit() {
    if (!m_running) {
        // The close is queued, so the parent's closeEvent, and with it MayClose, runs after this
        // click handler has returned.
        if (parentWidget()) QMetaObject::invokeMethod(parentWidget(), "close", Qt::QueuedConnection);
        return;
    }
    const int answer = tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(4020),
                                      quillon::ProgramCaptionText(), tl::MB_YESNO | tl::MB_ICONWARNING);
    // Stop only asks the run to end. The buttons are restored when WM_RUNFINISHED arrives.
    if (answer == tl::IDYES && m_run) m_run->Stop();
}

void CVekWizard::OnHelp() {
    const int current = m_navigation.GetCurrent();
    // Nothing happens before any step is shown, without a state, or when no help file is set.
    if (current < 0 || !m_state || m_state->HelpFile.IsEmpty()) return;
    quillon::ShowHelp(quillon::ToQString(m_state->HelpFile), m_steps[current]->GetHelpContextId());
}

void CVekWizard::OnRunFinished() {
    SetRunning(false);
    // The buttons are restored first, then the main window gets its own WM_RUNFINISHED.
    if (parentWidget()) QCoreApplication::postEvent(parentWidget(), new QEvent(quillon::WM_RUNFINISHED));
}

void CVekWizard::SetSessionName(const CString& name) {
    m_sessionName = name;
    // The parent builds its title from GetSessionName when the event arrives, so the name must be
    // stored first.
    if (parentWidget()) QCoreApplication::postEvent(parentWidget(), new QEvent(quillon::WM_SESSIONRENAMED));
}

void CVekWizard::SetFonts(const QFont& font) {
    m_normalFont = font;
    m_boldFont = font;
    m_boldFont.setWeight(QFont::Bold);
    m_header->setFont(m_normalFont);
    for (QPushButton* button : {m_back, m_next, m_exit, m_help, m_about, m_settings})
        button->setFont(m_normalFont);
    const int current = m_navigation.GetCurrent();
    // The main window calls this before the side buttons exist, so this loop is empty then;
    // CreateStepButtons and ShowStep apply the fonts later.
    for (size_t n = 0; n < m_stepButtons.size(); ++n)
        m_stepButtons[n]->setFont(static_cast<int>(n) == current ? m_boldFont : m_normalFont);
}

bool CVekWizard::event(QEvent* event) {
    // A run control may post this from another thread; it is handled here on the user-interface
    // thread.
    if (event->type() == quillon::WM_RUNFINISHED) {
        OnRunFinished();
        return true;
    }
    return QWidget::event(event);
}

void CVekWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // never on to the main window, which would close
        return;
    }
    QWidget::keyPressEvent(event);
}

void CVekWizard::OnCommand(int id) {
    switch (id) {
    case IDC_BACK:
        OnBack();
        return;
    case IDC_NEXT:
        OnNext();
        return;
    case IDC_EXIT:
        StopOrExit();
        return;
    case IDC_HELP:
        OnHelp();
        return;
    case IDC_ABOUT: {
        // About and Settings are modal and local, so each one is gone before OnCommand returns.
        CVekAboutDlg about(this, m_state);
        about.DoModal();
        return;
    }
    case IDC_SETTINGS: {
        CVekSettingsDlg settings(this, m_state);
        settings.DoModal();
        return;
    }
    default:
        break;
    }
    // A side button maps to index id − 210 and always moves as forward, even when it jumps back to
    // an earlier step.
    if (id >= IDC_FIRST_STEP_BUTTON && id <= IDC_LAST_STEP_BUTTON) ShowStep(id - IDC_FIRST_STEP_BUTTON, true);
}
