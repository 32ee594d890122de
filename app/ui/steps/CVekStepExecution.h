// CVekStepExecution: the wizard's Execution step - the two session options of
// the customized structure, the session name with Save, the log box and the
// two progress bars of the run. Commit (PrepareCommit) saves the session when
// AutoStore is on and empties the log; the run then feeds the bars and the
// log through OnProgress and AppendLog.
//
// Relies on WizardTableStep (caption, page, header), CVekAppState (the live
// session, the session store, AutoStore) and the message hook. Guarantees:
//  1. A session is stored only under a usable name: an empty name, one of
//     the nine characters a file name cannot hold (| " \ : / * ? < >) and
//     any control character (a line feed included) are refused with a
//     message and nothing is written.
//  2. Another stored session is never overwritten without asking: a name
//     other than the live session's that a stored session has is asked
//     about first; the store itself asks for a file that is not the live
//     session's own.
//  3. A refused or failed store leaves the live session's name as it was.
// The run works on its own copy of the session, so the options and Save
// stay usable while it goes. User-interface thread only: the run's values
// arrive here queued.
#pragma once

#include "WizardTableStep.h"

#include <QString>

class CVekStepExecution : public WizardTableStep {
    Q_OBJECT

public:
    enum ControlId {
        IDC_TOTAL_PROGRESS = 551,
        IDC_OPERATION_PROGRESS = 552,
        IDC_LOG = 553,
        IDC_SESSION_NAME = 554,
        IDC_SAVE = 555,
        IDC_AUTO_STORE = 556,
        IDC_SCHEDULE = 557,
        IDC_AUTO_STRUCTURE_UPDATE = 2842,
        IDC_HANDLE_SELECTED = 2888,
    };

    CVekStepExecution(CVekAppState* state, QWidget* parent = nullptr);

    void OnActivate() override;
    void OnLeave() override;

    // Refills the session names from the store, keeping the typed name.
    void FillSessionNames();
    // Stores the live session under the name (the combo box's text when
    // empty); true when stored. Refusals are shown even when showMessages is
    // false; success is shown, and the wizard retitled, only when true.
    bool SaveSessionAs(const CString& name, bool showMessages);
    // Before a run: the automatic save, then an empty log and bars at 0.
    void PrepareCommit();
    void OnProgress(int operationPercent, int totalPercent);
    // One line at the end of the log box.
    void AppendLog(const QString& text);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    // Why the name cannot be stored (empty when it can).
    static QString NameRefusal(const CString& name);

    int m_autoStore = 0;
    int m_autoStructureUpdate = 0;
    int m_handleSelected = 0;
    CString m_sessionName;
};
