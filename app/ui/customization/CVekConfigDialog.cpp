// CVekConfigDialog: the option pages' common rules (see the header).
#include "CVekConfigDialog.h"

#include "ConfigPageHost.h"

#include <QKeyEvent>

CVekConfigDialog::CVekConfigDialog(int templateId, QWidget* parent) : CVekDialog(templateId, parent) {}

bool CVekConfigDialog::SaveIfModified(bool) {
    return true;
}

void CVekConfigDialog::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                 CTLDatabaseInfo* destination) {
    m_element = element;
    m_source = source;
    m_destination = destination;
    m_modified = false;
}

void CVekConfigDialog::Apply() {}

ConfigPageHost* CVekConfigDialog::Host() {
    return ConfigPageHost::Of(parentWidget());
}

void CVekConfigDialog::RefreshTree() {
    if (ConfigPageHost* host = Host()) host->RefreshTree();
}

bool CVekConfigDialog::PreTranslateMessage(QKeyEvent* event) {
    // A page is part of the step: Esc is the step's to ignore, F1 the
    // wizard's to answer.
    if (event->key() == Qt::Key_Escape) return true;
    return CVekDialog::PreTranslateMessage(event);
}

bool CVekConfigDialog::OnCommand(int id, int code) {
    if (id == IDCANCEL) return true;
    return CVekDialog::OnCommand(id, code);
}
