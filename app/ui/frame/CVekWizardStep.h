// CVekWizardStep: the base of every wizard step page. The wizard asks a step
// through these operations what it shows (side-button caption, page
// template, header bitmap and texts, help topic), whether it may be left,
// and tells it when it is shown and left.
//
// Relies on CVekDialog (built as a page inside the wizard) and CVekAppState,
// through which a step reads and writes the live session. Guarantees: Esc
// and a Cancel command never close a step page; keys it does not use (F1)
// go on to the windows around it. The wizard calls CanLeave before OnLeave
// and never leaves a step that refused. User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"

class CVekAppState;

class CVekWizardStep : public CVekDialog {
    Q_OBJECT

public:
    CVekWizardStep(CVekAppState* state, int templateId, QWidget* parent = nullptr);

    // Not used by the wizard.
    virtual CString GetStepText();
    // The text of the step's side button.
    virtual CString GetCaption();
    // The page's template (0: the one given at construction).
    virtual int GetTemplateId();
    // The header's bitmap while the step is shown (0: none).
    virtual int GetHeaderBitmapId();
    // String ids of the header's title and description; the default leaves
    // both unchanged.
    virtual void GetHeaderTextIds(int& titleId, int& descriptionId);
    virtual int GetHelpContextId();
    // False keeps the user on this step (the step shows its own message).
    virtual bool CanLeave(bool forward);
    // Refreshes the page from the application state before it is shown.
    virtual void OnActivate();
    // Stores the page into the application state.
    virtual void OnLeave();

    CVekAppState* GetAppState() const { return m_state; }

protected:
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;

    CVekAppState* m_state;
};
