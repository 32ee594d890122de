// WizardSteps: the wizard's steps as data - the order the main window adds
// them in and what each shows (side-button caption, page template, header
// bitmap and texts, help context) - so the order can be checked without
// windows and every step shares one source for these ids.
//
// Relies on nothing. Guarantees: the Execution step is always the one
// before the last (the wizard's Next turns into Commit there); the Sessions
// step is present only when a stored session exists.
#pragma once

#include <vector>

namespace quillon {

enum class WizardStepKind { Welcome, Sessions, Source, Destination, Customization, Execution, Scheduling };

struct WizardStepInfo {
    WizardStepKind kind;
    const char* name; // for messages and tests
    unsigned captionId;
    int templateId;
    int headerBitmapId; // 0: none
    unsigned titleId;
    unsigned descriptionId;
    int helpContextId;
};

// The steps in the order they are added.
std::vector<WizardStepKind> WizardStepOrder(bool haveStoredSession);
const WizardStepInfo& GetWizardStepInfo(WizardStepKind kind);

} // namespace quillon
