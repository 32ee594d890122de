// CWizardDialog: the task editor. In add mode (WizardDialogMode 2) it shows
// the Session page and its Ok writes the command file and makes the task;
// in edit mode (1) it shows the Trigger and Settings pages of one task.
//
// Relies on CSchedulerTaskManager (not owned) and CreateScheduledTask of
// app/core, CVekAppState (sessions, program and data folders) and the three
// pages (the Trigger page writes its changes as the user makes them).
// Guarantees:
//  1. Add mode never makes a task with an empty or reserved name, and never
//     replaces a task of the name without a Yes; a replaced task is written
//     whole in one step, so a failed write leaves the old one.
//  2. GetCreatedTaskName is set only when the task was made.
//  3. Edit mode closes on Ok only after the Settings page was applied and
//     stored, from either tab; a refused change is reported and the editor
//     stays open on the Settings tab.
// Enter and Esc never close the editor; its close box ends it with IDCANCEL
// (what the pages already wrote stays). User-interface thread only.
#pragma once

#include "CSessionDialog.h"
#include "CString.h"
#include "CTaskSettingsDialog.h"
#include "CTriggerDialog.h"
#include "CVekDialog.h"

#include <memory>

class CSchedulerTaskManager;
class CVekAppState;
class CXTabCtrl;

class CWizardDialog : public CVekDialog {
    Q_OBJECT

public:
    enum WizardDialogMode { ModeEdit = 1, ModeAdd = 2 };
    enum ControlId { IDC_TABS = 611, IDC_OK = 612, IDC_APPLY = 613 };

    // The name may carry ".job" (as the task list shows it).
    CWizardDialog(CVekAppState* state, CSchedulerTaskManager* manager, int mode, const CString& taskName,
                  QWidget* parent = nullptr);
    ~CWizardDialog() override;

    // Writes the command file and makes the task (over an existing one when
    // `rewrite`); reports a failure and returns false.
    bool CreateScheduledTask(bool rewrite);
    // The task made by add mode's Ok, without ".job"; empty when none.
    const CString& GetCreatedTaskName() const { return m_createdTaskName; }

    CXTabCtrl* GetTabs() const;
    CSessionDialog& GetSessionPage() { return m_sessionPage; }
    CTriggerDialog& GetTriggerPage() { return m_triggerPage; }
    CTaskSettingsDialog& GetSettingsPage() { return m_settingsPage; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    void OnOkAdd();
    void OnOkEdit();
    void AddPage(CVekDialog& page, const QString& text);
    void Message(const QString& text, unsigned style);

    CVekAppState* m_state;
    CString m_taskName; // without ".job"
    CString m_shownName;
    int m_mode;
    CSessionDialog m_sessionPage;
    CTriggerDialog m_triggerPage;
    CTaskSettingsDialog m_settingsPage;
    CString m_createdTaskName;
    CSchedulerTaskManager* m_manager;
};
