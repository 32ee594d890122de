// CAdvancedDialog: the end date and the repetition of one trigger of the
// trigger page, in a modal dialog (template 650, "Advanced").
//
// Relies on CVekDialog, on the trigger page for the task manager and the
// task name, and on the trigger record (TaskTrigger). Guarantees: OK writes
// the record it was opened on to the row it was opened for, changing only
// the end date, the repetition and the two flag bits the dialog shows
// (end date, stop at the end of the period); every other flag bit, the
// disabled one among them, stays. A duration below the interval, or a
// write the task refuses, is said and the dialog stays open. Cancel writes
// nothing; Esc does not close the dialog and Enter acts as OK.
// User-interface thread only.
#pragma once

#include "CVekDialog.h"
#include "TaskTrigger.h"

class CTriggerDialog;

class CAdvancedDialog : public CVekDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDD = 650,
        IDC_END_DATE = 651,
        IDC_INTERVAL_SPIN = 653,
        IDC_HAS_END_DATE = 654,
        IDC_REPEAT = 655,
        IDC_STOP = 657,
        IDC_DURATION_SPIN = 658,
        IDC_INTERVAL = 659,
        IDC_DURATION = 660,
    };
    // The longest interval and duration offered, in minutes (a week).
    static constexpr int kMaxMinutes = 10080;

    CAdvancedDialog(CTriggerDialog* page, const quillon::TaskTrigger& trigger, int row);

    const quillon::TaskTrigger& GetTrigger() const { return m_trigger; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    void EnableEndDate();
    void EnableRepetition();

    CTriggerDialog* m_page;
    quillon::TaskTrigger m_trigger;
    int m_row;
};
