// ProgramSteps: the step classes by kind.
#include "ProgramSteps.h"

#include "CSchedulerDlg.h"
#include "CVekStepConfig.h"
#include "CVekStepDestination.h"
#include "CVekStepExecution.h"
#include "CVekStepSessions.h"
#include "CVekStepSource.h"
#include "CVekStepWelcome.h"

namespace quillon {

// Each of the seven kinds has a class here, so only a value outside the enum reaches the default.
// The caller owns the returned step and passes the same state and parent to every class.
std::unique_ptr<CVekWizardStep> CreateProgramStep(WizardStepKind kind, CVekAppState* state, QWidget* parent) {
    switch (kind) {
    case WizardStepKind::Welcome:
        return std::make_unique<CVekStepWelcome>(state, parent);
    case WizardStepKind::Sessions:
        return std::make_unique<CVekStepSessions>(state, parent);
    case WizardStepKind::Execution:
        return std::make_unique<CVekStepExecution>(state, parent);
    case WizardStepKind::Source:
        return std::make_unique<CVekStepSource>(state, parent);
    case WizardStepKind::Destination:
        return std::make_unique<CVekStepDestination>(state, parent);
    case WizardStepKind::Customization:
        return std::make_unique<CVekStepConfig>(state, parent);
    case WizardStepKind::Scheduling:
        return std::make_unique<CSchedulerDlg>(state, parent);
    // A null result tells the main window to build a WizardTableStep for the kind instead.
    default:
        return nullptr;
    }
}

} // namespace quillon
