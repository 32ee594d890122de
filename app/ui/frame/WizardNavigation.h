// WizardNavigation: which wizard step is shown and which step calls a move
// makes, as plain logic without windows, so the order of the calls can be
// walked case by case.
//
// Relies on nothing but the three calls a step answers (WizardStepCalls).
// Guarantees, for every move:
//  1. A step is asked whether it may be left (CanLeave) before anything else
//     happens to it; a step that refuses stays shown and is neither left nor
//     activated again, so a refused Next changes nothing.
//  2. Moving forward asks the shown step and every step up to the one before
//     the target, in order, and stops at the first refusal: that step is
//     shown. Moving backward asks nothing.
//  3. When the shown step changes, the old step is left (OnLeave) before the
//     new one is activated (OnActivate); each runs once per move.
//  4. Asking for the shown step, or for an index out of range, does nothing.
// Not thread-safe: the user-interface thread owns it.
#pragma once

namespace quillon {

class WizardStepCalls {
public:
    virtual ~WizardStepCalls() = default;
    virtual bool CanLeave(int step, bool forward) = 0;
    virtual void OnLeave(int step) = 0;
    virtual void OnActivate(int step) = 0;
};

class WizardNavigation {
public:
    enum class NextAction { Move, Commit, None };

    explicit WizardNavigation(WizardStepCalls& calls) : m_calls(calls) {}

    void SetStepCount(int count) { m_count = count; }
    int GetStepCount() const { return m_count; }
    // -1 until a step is first shown.
    int GetCurrent() const { return m_current; }

    // Moves to the target (see the guarantees); true when the shown step
    // changed.
    bool ShowStep(int target, bool forward);
    // What Next does on the shown step: the step before the last is the
    // Execution step, whose Next starts the run; the last step has none.
    NextAction GetNextAction() const;
    bool IsBackEnabled() const { return m_current > 0; }
    bool IsNextEnabled() const { return GetNextAction() != NextAction::None; }

private:
    WizardStepCalls& m_calls;
    int m_count = 0;
    int m_current = -1;
};

} // namespace quillon
