// WizardTableStep: a wizard step that shows its page template with the
// caption, header and help topic of the step table (WizardSteps) and keeps
// the protocol's defaults otherwise. The main window uses it for a step
// whose own class it is not given, so the frame always has its full order
// of steps.
//
// Relies on CVekWizardStep and WizardSteps. User-interface thread only.
#pragma once

#include "CVekWizardStep.h"
#include "WizardSteps.h"

class WizardTableStep : public CVekWizardStep {
    Q_OBJECT

public:
    WizardTableStep(quillon::WizardStepKind kind, CVekAppState* state, QWidget* parent = nullptr);

    CString GetCaption() override;
    int GetTemplateId() override;
    int GetHeaderBitmapId() override;
    void GetHeaderTextIds(int& titleId, int& descriptionId) override;
    int GetHelpContextId() override;

private:
    const quillon::WizardStepInfo& m_info;
};
