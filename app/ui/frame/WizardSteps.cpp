// WizardSteps: the table of the wizard's steps.
#include "WizardSteps.h"

#include <stdexcept>

namespace quillon {

namespace {

using K = WizardStepKind;

// Scheduling shares Execution's help page.
const WizardStepInfo kSteps[] = {
    {K::Welcome, "Welcome", 4550, 300, 6201, 3517, 3516, 0x20001},
    {K::Sessions, "Sessions", 4600, 350, 6202, 3513, 3512, 0x20002},
    {K::Source, "Source", 4650, 400, 6203, 3515, 3514, 0x20003},
    {K::Destination, "Destination", 4700, 450, 6204, 3507, 3506, 0x20004},
    {K::Customization, "Customization", 4750, 500, 6205, 3504, 3505, 0x20005},
    {K::Execution, "Execution", 4800, 550, 6206, 3508, 3509, 0x20006},
    {K::Scheduling, "Scheduling", 4801, 700, 102, 3511, 3510, 0x20006},
};

} // namespace

// The table's order is kept, and only Sessions may be dropped. Scheduling stays last and Execution
// stays before it, so without a stored session six kinds come back with Execution at index 4.
std::vector<WizardStepKind> WizardStepOrder(bool haveStoredSession) {
    std::vector<WizardStepKind> order;
    for (const WizardStepInfo& step : kSteps)
        if (step.kind != K::Sessions || haveStoredSession) order.push_back(step.kind);
    return order;
}

// Looks the kind up by linear search in the static table, so the returned reference stays valid
// for the whole run. A kind missing from the table throws std::logic_error.
const WizardStepInfo& GetWizardStepInfo(WizardStepKind kind) {
    for (const WizardStepInfo& step : kSteps)
        if (step.kind == kind) return step;
    throw std::logic_error("unknown wizard step");
}

} // namespace quillon
