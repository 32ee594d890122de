// CSessionDialog: the task editor's Session page (add mode). The user types
// the task's name and chooses the stored session it runs; choosing a session
// with no name typed proposes "[Mirrant__<session>]". The running-file box
// shows the command file the new task will run, <data>/tasks/<task>.sh.
//
// Relies on CVekAppState (the stored session names, the data folder) and
// CSchedulerBatchFile (the command file's path). Guarantees: Esc never
// closes the page; the Application list is never filled. User-interface
// thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"

class CSchedulerTaskManager;
class CVekAppState;

class CSessionDialog : public CVekDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDC_TASK_NAME = 831,
        IDC_RUNNING_FILE = 832,
        IDC_APPLICATION = 833,
        IDC_SESSION = 834,
    };

    explicit CSessionDialog(CVekAppState* state, QWidget* parent = nullptr);

    // Before Create.
    void Init(CSchedulerTaskManager* manager, int mode, const CString& taskName);

    CString GetTaskName() const;
    CString GetSessionName() const;
    // The command file of the task named in the name box ("" without a
    // session chosen or a name).
    CString GetRunningFilePath() const;
    // The console helper's file name.
    static CString GetConsoleExeName();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    void ShowRunningFile();

    CVekAppState* m_state;
    CSchedulerTaskManager* m_manager = nullptr;
    int m_mode = 0;
    CString m_taskName;
};
