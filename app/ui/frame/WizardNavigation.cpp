// WizardNavigation: the wizard's moves between steps (see the header's
// numbered guarantees).
#include "WizardNavigation.h"

namespace quillon {

// Example with five steps, step 1 shown and target 4 forward: CanLeave is asked for steps 1, 2 and
// 3. If step 2 refuses, step 1 is left and step 2 is activated. If step 1 refuses, nothing
// changes. The first show (-1) asks nothing.
bool WizardNavigation::ShowStep(int target, bool forward) {
    if (target < 0 || target >= m_count || target == m_current) return false; // (4)
    int taken = target;
    if (forward && m_current >= 0) {
        for (int i = m_current; i < target; ++i) {
            if (!m_calls.CanLeave(i, true)) { // (2)
                taken = i;
                break;
            }
        }
    }
    if (taken == m_current) return false;           // (1): the shown step refused
    if (m_current >= 0) m_calls.OnLeave(m_current); // (3)
    m_current = taken;
    m_calls.OnActivate(taken);
    return true;
}

// With seven steps, steps 0 to 4 answer Move, step 5 answers Commit and step 6 answers None.
WizardNavigation::NextAction WizardNavigation::GetNextAction() const {
    if (m_current < 0 || m_current >= m_count - 1) return NextAction::None;
    return m_current < m_count - 2 ? NextAction::Move : NextAction::Commit;
}

} // namespace quillon
