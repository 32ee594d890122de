// CVekConnection: the base of the connection panels - a child page inside
// the Source or Destination step that turns its controls into a new
// connection-settings object of its engine, fills its controls from one,
// and checks the connection the step is about to use.
//
// Relies on CVekDialog (built as a page of the step), CTesselInfo and
// CWaitDlg for the slow checks. Guarantees: every check that talks to a
// database runs on a worker thread while the wait dialog shows, so the
// window keeps painting and answering; a driver's exception never leaves a
// panel (it is shown and the check fails). Esc and Cancel never close a
// panel; F1 goes on to the wizard. Settings objects a panel returns are the
// caller's. User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"
#include "TLTypes.h"

#include <functional>

class CTLDatabaseConnectionInfo;
class CVekWizardStep;

class CVekConnection : public CVekDialog {
    Q_OBJECT

public:
    // The side a panel serves: the source is read, the destination written.
    enum Role { kSource = 0, kDestination = 1 };

    CVekConnection(int templateId, CVekWizardStep* parentStep, int role);

    virtual DBTypes GetConnectionDBType() = 0;
    // True when the settings can be used on this side; false shows why
    // (with showMessages) and puts the focus on the control to mend.
    virtual bool ValidateConnection(CTLDatabaseConnectionInfo* info, bool showMessages) = 0;
    // Fills the controls from the settings, or the defaults when they are
    // null or of another engine.
    virtual void LoadFromConnectionInfo(CTLDatabaseConnectionInfo* info) = 0;
    // A new settings object from the controls (null when they cannot be
    // read); the caller owns it.
    virtual CTLDatabaseConnectionInfo* CreateConnectionInfo() = 0;

    int GetRole() const { return m_role; }

    // Runs work on a worker thread while a wait dialog shows, and returns
    // once both are done. What the work throws comes back as its message
    // (a driver's message text, else the exception's what()); true when
    // the work ended normally.
    static bool RunWhileWaiting(const std::function<void()>& work, CString& error);

protected:
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    // Shows a message box with the program's caption.
    int Message(const CString& text, unsigned style);
    int Message(unsigned stringId, unsigned style);
    void FocusControl(int id);

    CVekWizardStep* m_parentStep;
    int m_role;
};
