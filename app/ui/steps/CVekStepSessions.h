// CVekStepSessions: the wizard's Sessions step - the stored sessions with
// the source and destination of the chosen one; a new session, a load (on to
// Source), a load straight to Execution, or the removal of one.
//
// Relies on WizardTableStep, CVekAppState (the session store) and the
// wizard, whose steps it moves to. The step exists only as the second step,
// so Source is step 2 and Execution step 5. Guarantees: a session operation
// that fails shows its message with the reason and leaves the wizard where
// it is; a failed load leaves the live session, its name and the wizard's
// title as they were. User-interface thread only.
#pragma once

#include "WizardTableStep.h"

class CVekStepSessions : public WizardTableStep {
    Q_OBJECT

public:
    enum ControlId {
        IDC_SESSIONS = 352,
        IDC_LOAD = 353,
        IDC_NEW = 354,
        IDC_REMOVE = 355,
        IDC_EXECUTE = 356,
        IDC_SOURCE_TEXT = 357,
        IDC_DESTINATION_TEXT = 358,
    };
    // The steps the side buttons 212 and 215 show.
    static constexpr int kSourceStep = 2, kExecutionStep = 5;

    CVekStepSessions(CVekAppState* state, QWidget* parent = nullptr);

    void OnActivate() override;
    void FillSessionList();
    void ShowSessionDescription(const CString& name);

protected:
    bool OnCommand(int id, int code) override;

private:
    // Selects the first entry starting with the text, letter case ignored;
    // false when none does.
    bool SelectByPrefix(const QString& text);
    // Loads the chosen session and moves the wizard on to the step.
    void LoadAndGo(int step, bool askTablesAgain);
    void ShowError(unsigned textId, const std::exception& e);
    CString ChosenName() const;
};
