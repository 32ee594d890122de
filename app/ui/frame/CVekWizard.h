// CVekWizard: the wizard frame inside the main window - a header strip, one
// side button per step, the shown step's page and the command buttons
// (Back, Next/Commit, Exit/Stop, Help, About, Settings). It moves between
// the steps, starts a run from the Execution step and turns Exit into Stop
// while the run goes on.
//
// Relies on WizardNavigation (which step calls a move makes), CVekWizardStep
// pages, a WizardRunControl (the run itself), the message hook (the Stop
// question) and ShellSeams (help). Guarantees:
//  1. A step is asked CanLeave before it is left; a step that refuses stays
//     shown and is not activated again.
//  2. The page area is at least as large as every step's page needs - its
//     template's size and whatever it placed beyond it - so no step is
//     clipped; GetMinimumClientSize tells the window around the wizard.
//  3. The end of a run (WM_RUNFINISHED) and a new session name
//     (WM_SESSIONRENAMED) reach the parent as queued events; the end of a run
//     may be posted to the wizard from any thread.
//  4. Esc never closes a page or the wizard.
// The wizard owns its steps and deletes each through its virtual destructor.
// User-interface thread only (except posting WM_RUNFINISHED).
#pragma once

#include "CString.h"
#include "WizardNavigation.h"

#include <QFont>
#include <QWidget>
#include <memory>
#include <vector>

class CVekAppState;
class CVekWizardHeader;
class CVekWizardStep;
class QPushButton;

// What the wizard needs of the run: start it with the Execution step as the
// window that shows its progress, stop it, and know whether it goes on. A
// run started must post WM_RUNFINISHED to its owner when it ends.
class WizardRunControl {
public:
    virtual ~WizardRunControl() = default;
    virtual void StartOperation(QObject* owner, CVekWizardStep* progressStep) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

class CVekWizard : public QWidget, private quillon::WizardStepCalls {
    Q_OBJECT

public:
    enum ControlId {
        IDC_BACK = 201,
        IDC_NEXT = 202,
        IDC_EXIT = 203,
        IDC_HELP = 204,
        IDC_ABOUT = 205,
        IDC_SETTINGS = 206,
        IDC_FIRST_STEP_BUTTON = 210, // side button of step n: 210 + n
        IDC_LAST_STEP_BUTTON = 310,
        IDC_HEADER = 250,
    };
    // The page area's edges: left and top, and the margins from the right
    // and the bottom of the client area.
    static constexpr int kPageLeft = 180, kPageTop = 72, kPageRightMargin = 8, kPageBottomMargin = 40;

    explicit CVekWizard(CVekAppState* state, QWidget* parent = nullptr);
    ~CVekWizard() override;

    // Appends the step, builds its page inside the wizard and places it in
    // the page area, hidden.
    void AddStep(std::unique_ptr<CVekWizardStep> step);
    // One side button per step, then shows the first step.
    void CreateStepButtons();
    void ShowStep(int target, bool forward);
    void OnNext();
    void OnBack();
    // Next on the Execution step: starts the run (nothing without a run
    // control).
    void Commit();
    // Exit asks the parent to close; during a run, Stop asks and stops it.
    void StopOrExit();
    void OnHelp();
    void OnRunFinished();

    void SetSessionName(const CString& name);
    CString GetSessionName() const { return m_sessionName; }
    // The normal font for the header, the command and side buttons; the
    // shown step's side button is bold.
    void SetFonts(const QFont& font);
    void SetRunControl(WizardRunControl* run) { m_run = run; }
    bool IsRunning() const { return m_running; }

    int GetStepCount() const { return static_cast<int>(m_steps.size()); }
    CVekWizardStep* GetStep(int index) const { return m_steps.at(index).get(); }
    int GetCurrentIndex() const { return m_navigation.GetCurrent(); }
    CVekWizardHeader* GetHeader() const { return m_header; }
    // The smallest client area that shows every page whole.
    QSize GetMinimumClientSize() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool CanLeave(int step, bool forward) override;
    void OnLeave(int step) override;
    void OnActivate(int step) override;

    QPushButton* MakeButton(int id, unsigned textId);
    void OnCommand(int id);
    void UpdateCommandButtons();
    void SetRunning(bool running);
    void Layout();

    CVekAppState* m_state;
    CString m_sessionName;
    QFont m_normalFont;
    QFont m_boldFont;
    QWidget* m_horizontalSeparator;
    QWidget* m_verticalSeparator;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_exit;
    QPushButton* m_help;
    QPushButton* m_about;
    QPushButton* m_settings;
    CVekWizardHeader* m_header;
    std::vector<std::unique_ptr<CVekWizardStep>> m_steps;
    std::vector<QPushButton*> m_stepButtons; // children of the wizard
    QSize m_pageNeed;                        // the largest page any step needs
    quillon::WizardNavigation m_navigation;
    WizardRunControl* m_run = nullptr;
    bool m_running = false;
};
