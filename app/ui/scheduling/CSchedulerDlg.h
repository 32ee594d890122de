// CSchedulerDlg: the wizard's Scheduling step - the user's scheduled tasks
// as a numbered list (name with ".job", status, comment) with Add, Edit and
// Remove. Add runs the task editor on the Session page and then, when a
// task was made, again in edit mode on it; Edit runs it in edit mode;
// Remove asks, deletes the task and then its command file.
//
// Relies on CSchedulerTaskManager (owned, over the user's task store),
// RemoveScheduledTask of app/core, CWizardDialog and the message hook.
// Guarantees:
//  1. Every button works on the first selected row; with none, nothing
//     happens.
//  2. Remove deletes a command file only when it is this program's own for
//     that task (<data>/tasks/<task>.sh); a task of another program keeps
//     the file it names. A command file that stays is reported; a task
//     that cannot be deleted is reported and stays listed.
//  3. The list is read afresh on every activation and after Add, Edit and
//     Remove.
// The Start, Stop, Settings and Help buttons and the action log are never
// shown. User-interface thread only.
#pragma once

#include "CSchedulerTaskManager.h"
#include "WizardTableStep.h"

#include <QTreeWidget>
#include <memory>

// The task list: one row per task of the manager's last read list.
class CTaskInfoCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CTaskInfoCtrl(QWidget* parent = nullptr);

    void InitTaskColumns();
    // Rows for the manager's list: number, name, status, comment.
    void FillTaskList(CSchedulerTaskManager* manager);
    // Reads each row's status afresh.
    void UpdateTaskStatus();

private:
    CSchedulerTaskManager* m_manager = nullptr;
};

class CSchedulerDlg : public WizardTableStep {
    Q_OBJECT

public:
    enum ControlId {
        IDC_ACTION_LOG = 701,
        IDC_TASKS = 702,
        IDC_ADD = 703,
        IDC_EDIT = 704,
        IDC_REMOVE = 705,
        IDC_SETTINGS = 706,
        IDC_STOP = 707,
        IDC_START = 708,
        IDC_HELP = 709,
    };

    // Over the current user's task store.
    explicit CSchedulerDlg(CVekAppState* state, QWidget* parent = nullptr);
    // Over the given manager (a store of the caller's choosing).
    CSchedulerDlg(CVekAppState* state, std::unique_ptr<CSchedulerTaskManager> manager,
                  QWidget* parent = nullptr);

    CString GetStepText() override;
    bool CanLeave(bool forward) override;
    void OnActivate() override;
    void OnLeave() override;

    void Refresh();
    CSchedulerTaskManager& GetTaskManager() { return *m_manager; }
    CTaskInfoCtrl* GetTaskList() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    // The first selected row, or -1.
    int SelectedRow() const;
    CString SelectedName() const;
    void OnAdd();
    void OnEdit(bool fromButton);
    void OnRemove();
    void OnStartStop(bool start);

    std::unique_ptr<CSchedulerTaskManager> m_manager;
};
