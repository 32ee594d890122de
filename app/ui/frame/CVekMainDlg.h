// CVekMainDlg: the main window of the interactive mode - the wizard frame
// over its whole client area, its title kept up to date with the session
// name, closing refused while a run goes on and asked about (CVekExitDlg)
// before the program ends, the new-version check started once when the
// window is first shown.
//
// Relies on CVekDialog (template 100), CVekWizard with its steps (made by a
// step factory, else ProgramSteps, else WizardTableStep), CVekAppState (ConfirmExit,
// ShowAgain, the stored sessions), the message hook and WizardRunControl.
// Guarantees: the window is at least as large as the wizard needs to show
// every step's page whole; Esc never closes it; F1 opens the shown step's
// help once; the steps are built in the wizard's order, Sessions only when a
// stored session exists. User-interface thread only.
#pragma once

#include "CVekDialog.h"
#include "WizardSteps.h"

#include <functional>
#include <memory>

class CVekAppState;
class CVekWizard;
class CVekWizardStep;
class WizardRunControl;

class CVekMainDlg : public CVekDialog {
    Q_OBJECT

public:
    // Makes the step of a kind with the application state and the wizard as
    // parent.
    using StepFactory = std::function<std::unique_ptr<CVekWizardStep>(
        quillon::WizardStepKind kind, CVekAppState* state, CVekWizard* wizard)>;
    // Starts the new-version check in place of StartNewVersionCheck (it must
    // not hold up the window).
    using VersionCheck = std::function<void(QWidget* owner)>;

    static constexpr int kWizardId = 1;

    explicit CVekMainDlg(CVekAppState* state, QWidget* parent = nullptr);
    ~CVekMainDlg() override;

    // Both before the window is built (DoModal).
    void SetStepFactory(StepFactory factory) { m_stepFactory = std::move(factory); }
    void SetVersionCheck(VersionCheck check) { m_versionCheck = std::move(check); }
    void SetRunControl(WizardRunControl* run);
    // Why the sessions folder could not be used at start (empty: it could):
    // the window says so once and starts without stored sessions.
    void SetStartProblem(const CString& why) { m_startProblem = why; }

    CVekWizard* GetWizard() const { return m_wizard; }

protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The WM_CLOSE rules: true when the window may close.
    bool MayClose();
    QString BaseTitle() const;

    CVekAppState* m_state;
    CVekWizard* m_wizard; // a child of the window
    WizardRunControl* m_run = nullptr;
    StepFactory m_stepFactory;
    VersionCheck m_versionCheck;
    bool m_versionChecked = false;
    CString m_startProblem;
};
