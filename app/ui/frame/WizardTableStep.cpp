// WizardTableStep: a step described by the step table alone.
#include "WizardTableStep.h"

#include "QtText.h"
#include "WindowResources.h"

// The base is built first and gets the template id from its own lookup. m_info refers to an entry
// of the static step table, so it never dangles, and a kind missing from the table throws here.
WizardTableStep::WizardTableStep(quillon::WizardStepKind kind, CVekAppState* state, QWidget* parent)
    : CVekWizardStep(state, quillon::GetWizardStepInfo(kind).templateId, parent),
      m_info(quillon::GetWizardStepInfo(kind)) {}

CString WizardTableStep::GetCaption() {
    return quillon::LoadWindowText(m_info.captionId);
}

int WizardTableStep::GetTemplateId() {
    return m_info.templateId;
}

int WizardTableStep::GetHeaderBitmapId() {
    return m_info.headerBitmapId;
}

// The table stores these ids unsigned, and they are converted for the step protocol's int
// out-parameters.
void WizardTableStep::GetHeaderTextIds(int& titleId, int& descriptionId) {
    titleId = static_cast<int>(m_info.titleId);
    descriptionId = static_cast<int>(m_info.descriptionId);
}

int WizardTableStep::GetHelpContextId() {
    return m_info.helpContextId;
}
