// ProgramSteps: the program's own class for each wizard step that has one;
// the main window falls back to WizardTableStep for the others.
//
// Relies on the step classes. User-interface thread only.
#pragma once

#include "WizardSteps.h"

#include <memory>

class CVekAppState;
class CVekWizardStep;
class QWidget;

namespace quillon {

// The step of the kind, or null when the kind has no class of its own yet.
std::unique_ptr<CVekWizardStep> CreateProgramStep(WizardStepKind kind, CVekAppState* state, QWidget* parent);

} // namespace quillon
