// ProgramSteps: the step classes by kind.
#include "ProgramSteps.h"

#include "CVekStepDestination.h"
#include "CVekStepSource.h"

namespace quillon {

// The caller owns the returned step. Only Source and Destination build a step; any other kind
// returns null, which callers must check.
std::unique_ptr<CVekWizardStep> CreateProgramStep(WizardStepKind kind, CVekAppState* state, QWidget* parent) {
    switch (kind) {
    case WizardStepKind::Source:
        return std::make_unique<CVekStepSource>(state, parent);
    case WizardStepKind::Destination:
        return std::make_unique<CVekStepDestination>(state, parent);
    default:
        return nullptr;
    }
}

} // namespace quillon
