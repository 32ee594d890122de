// CVekWizardStep: the defaults of the step protocol and the keys a page
// keeps to itself.
#include "CVekWizardStep.h"

#include <QKeyEvent>

CVekWizardStep::CVekWizardStep(CVekAppState* state, int templateId, QWidget* parent)
    : CVekDialog(templateId, parent), m_state(state) {}

CString CVekWizardStep::GetStepText() {
    return CString();
}

CString CVekWizardStep::GetCaption() {
    return CString();
}

int CVekWizardStep::GetTemplateId() {
    return 0;
}

int CVekWizardStep::GetHeaderBitmapId() {
    return 0;
}

void CVekWizardStep::GetHeaderTextIds(int&, int&) {}

int CVekWizardStep::GetHelpContextId() {
    return 0x20001;
}

bool CVekWizardStep::CanLeave(bool) {
    return true;
}

void CVekWizardStep::OnActivate() {}

void CVekWizardStep::OnLeave() {}

bool CVekWizardStep::OnCommand(int id, int code) {
    // A page has no Cancel of its own: whatever sends it, the page stays.
    if (id == IDCANCEL) return true;
    return CVekDialog::OnCommand(id, code);
}

bool CVekWizardStep::PreTranslateMessage(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return true;
    // F1 is not the page's: the main window answers it with the shown
    // step's help, once.
    return CVekDialog::PreTranslateMessage(event);
}
