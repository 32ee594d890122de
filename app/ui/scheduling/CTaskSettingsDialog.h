// CTaskSettingsDialog: the task editor's Settings page (edit mode) - the
// task's comment, the account it runs as and "Run only if logged on".
//
// Relies on CSchedulerTaskManager. A task runs as the current user and no
// password is asked or kept: the password boxes stay disabled and empty.
// Guarantees:
//  1. The comment, account and flag are read into the page once, when it
//     is made; nothing the user typed is replaced afterwards (neither a
//     timer nor the focus reads them again).
//  2. ApplyTaskSettings writes the account and flag, then the comment, and
//     reports the first that the store refused (with the store's reason),
//     returning false: a change that was not stored is never taken for one
//     that was.
// Enter and Esc never close the page. User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"

class CSchedulerTaskManager;

class CTaskSettingsDialog : public CVekDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDC_COMMENT = 841,
        IDC_ACCOUNT = 842,
        IDC_PASSWORD = 843,
        IDC_CONFIRM = 844,
        IDC_RUN_ONLY_IF_LOGGED_ON = 2825,
    };

    explicit CTaskSettingsDialog(QWidget* parent = nullptr);

    // Before Create; the name without ".job".
    void Init(CSchedulerTaskManager* manager, int mode, const CString& taskName);

    // The checks of the page when "Run only if logged on" is off: false
    // when it is on (nothing checked), else true, after showing the first
    // failing check's message if one fails.
    bool ValidateTaskSettings();
    // The checks (unless "Run only if logged on" is on), then the writes;
    // true only when every write was stored.
    bool ApplyTaskSettings();

protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    // The first failing check's message id, or 0.
    unsigned FailingCheck() const;
    void Report(unsigned textId, const std::string& why);

    CSchedulerTaskManager* m_manager = nullptr;
    CString m_taskName;
    int m_mode = 0;
};
