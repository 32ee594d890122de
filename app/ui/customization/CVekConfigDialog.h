// CVekConfigDialog: the base of the customization step's option pages. A
// page is shown for one node of the structure tree: SetObject hands it the
// node and the two structures as read; the page writes check boxes into the
// model at once and typed texts (names, types) through Apply, which
// SaveIfModified runs when the page is left - or refuses to leave while a
// typed text is invalid.
//
// Relies on CVekDialog (a page is made with Create inside the step) and
// ConfigPageHost (the step, found among the parents). Guarantees: the page
// owns nothing it is given; the pointers are valid until the step's next
// activation; Esc and Cancel never close a page. User-interface thread
// only.
#pragma once

#include "CVekDialog.h"

class CTLDatabaseInfo;
class CVekStepConfigTreeElement;
class ConfigPageHost;

class CVekConfigDialog : public CVekDialog {
    Q_OBJECT

public:
    explicit CVekConfigDialog(int templateId, QWidget* parent = nullptr);

    // True when the page may be left; a page holding an invalid typed text
    // returns false (and, with showMessages, says why).
    virtual bool SaveIfModified(bool showMessages);
    // Shows the node: the base keeps the three and clears the modified flag;
    // every page calls it first, then fills its controls.
    virtual void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                           CTLDatabaseInfo* destination);
    // Writes the typed texts and choices into the model.
    virtual void Apply();

    CVekStepConfigTreeElement* GetElement() const { return m_element; }
    CTLDatabaseInfo* GetSourceStructure() const { return m_source; }
    CTLDatabaseInfo* GetDestinationStructure() const { return m_destination; }
    bool IsModified() const { return m_modified; }

protected:
    void SetModified(bool modified) { m_modified = modified; }
    // The step showing the page; null for a page shown alone.
    ConfigPageHost* Host();
    // Tells the step that the model changed (nothing without a step).
    void RefreshTree();
    // F1 goes on to the wizard; Esc and Cancel never close a page.
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool OnCommand(int id, int code) override;

private:
    CVekStepConfigTreeElement* m_element = nullptr;
    CTLDatabaseInfo* m_source = nullptr;
    CTLDatabaseInfo* m_destination = nullptr;
    bool m_modified = false;
};
