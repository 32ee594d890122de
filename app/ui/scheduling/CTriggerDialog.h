// CTriggerDialog: the "Trigger" page of the task editor - the triggers of one
// scheduled task in a list, New and Delete, the schedule kind (daily,
// weekly, monthly, once), the start time, the pane of the kind
// (TriggerPanes.h) and the Advanced dialog (end date and repetition).
//
// Relies on CVekDialog (template 600, built as a page with Create), on the
// task manager (CSchedulerTaskManager, not owned) for every read and write,
// and on the trigger record and its words (TaskTrigger, TaskSchedule).
// Guarantees:
//  - Only the user's changes write: showing a trigger, filling the list and
//    re-selecting a row never write to the task.
//  - A delayed write (a spin or a day box clicked, a kind chosen) belongs to
//    the trigger it was started for: moving to another row, deleting, adding
//    or opening Advanced first writes what is pending to that trigger, so a
//    write never lands on another row.
//  - A write keeps the fields the page does not show: the begin date (of
//    every kind but once, whose date the pane shows), the end date, the
//    repetition and every flag bit.
//  - A new kind chosen for a trigger starts from that kind's defaults (every
//    day, every week on every day, day 1 of every month), never from fields
//    the old kind left behind.
//  - Triggers at system start, at logon and when idle are listed and can be
//    deleted only: no pane shows them and nothing writes them.
// User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"
#include "TaskTrigger.h"

#include <memory>
#include <optional>

class CSchedulerTaskManager;
class CEveryDay;
class CEveryWeek;
class CEveryMonth;
class COnceRun;
class TriggerPane;
class QTimer;

class CTriggerDialog : public CVekDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDD = 600,
        IDC_TRIGGER_LIST = 601,
        IDC_START_TIME = 602,
        IDC_KIND = 603,
        IDC_NEW = 604,
        IDC_DELETE = 605,
        IDC_ADVANCED = 606,
    };
    // The page's schedule kinds; the kind list offers the first four.
    enum Kind {
        KIND_NONE = 0,
        KIND_DAILY = 1,
        KIND_WEEKLY = 2,
        KIND_MONTHLY = 3,
        KIND_ONCE = 4,
        KIND_AT_SYSTEMSTART = 5,
        KIND_AT_LOGON = 6,
        KIND_ON_IDLE = 7,
    };
    // The editor's modes: an existing task is edited (the list is filled) or
    // a new one is added (the page is not shown).
    static constexpr int kEditMode = 1;
    static constexpr int kAddMode = 2;
    // How long a spin or box click waits before it writes, so that a run
    // of clicks writes once.
    static constexpr int kWriteDelayMs = 250;

    explicit CTriggerDialog(QWidget* parent = nullptr);
    ~CTriggerDialog() override;

    // What the page works on. Set before or after Create; once the page is
    // built and the mode is the edit mode, the list is filled again.
    void SetTaskManager(CSchedulerTaskManager* manager);
    void SetMode(int mode);
    void SetTaskName(const CString& name);
    // The three at once (the editor's initialisation of its pages).
    void Init(CSchedulerTaskManager* manager, int mode, const CString& name);

    CSchedulerTaskManager* GetTaskManager() const { return m_manager; }
    int GetMode() const { return m_mode; }
    const CString& GetTaskName() const { return m_taskName; }
    int GetKind() const { return m_kind; }

    // Lists the task's triggers in list 601 (no row selected afterwards);
    // shows nothing and writes nothing.
    void FillTriggerList();
    // Shows the record: start time, kind and the pane of its kind.
    void ShowTrigger(const quillon::TaskTrigger& trigger);
    // The record to write for the current kind from the pane and the start
    // time; nullopt when no pane shows a trigger (nothing selected, or a
    // kind that is listed only).
    std::optional<quillon::TaskTrigger> BuildTrigger();
    // Writes the shown trigger to the selected row now. True when written;
    // on failure message 4576 (the list keeps its rows and selection). With
    // no row selected, or a listed-only kind, nothing happens (false).
    bool ApplyTrigger();
    // The same without the message, for the editor's Apply: true when
    // written or when there was nothing to write.
    bool WriteShownTrigger();
    // Adds a trigger of the kind chosen in 603 (once without a choice) with
    // that kind's defaults, selects and shows it.
    void NewTrigger();

    // Starts (again) the delayed write of the trigger shown now; the panes
    // call it. When it fires it writes to that trigger, whatever is
    // selected by then (normally nothing else, see FlushPendingWrite).
    void ScheduleWrite();
    // Writes a pending delayed write now; true when none failed.
    bool FlushPendingWrite();
    bool HasPendingWrite() const;

    // Shows a text of the resource library in a plain box with an OK button.
    static void Say(QWidget* owner, unsigned textId);

    // The selected row of list 601, -1 for none.
    int GetSelectedRow() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnSelectionChange();
    void OnKindChange();
    void OnDelete();
    void OnAdvanced();
    void OnStartTimeChange();
    void HidePanes();
    void EnableEditing(bool enable);
    TriggerPane* ShownPane() const;
    void ShowKindInList(int kind);
    bool Write(int row, const quillon::TaskTrigger& trigger, bool report);
    // Writes the shown trigger to the selected row: whether it was written,
    // or nullopt when there was nothing to write.
    std::optional<bool> WriteSelected(bool report);
    void OnPendingWrite();

    std::unique_ptr<CEveryDay> m_everyDay;
    std::unique_ptr<CEveryMonth> m_everyMonth;
    std::unique_ptr<CEveryWeek> m_everyWeek;
    std::unique_ptr<COnceRun> m_onceRun;
    int m_mode = kEditMode;
    int m_kind = KIND_NONE;
    CSchedulerTaskManager* m_manager = nullptr;
    CString m_taskName;

    // True while the page itself changes its controls: their signals are
    // then no user's change.
    bool m_filling = false;
    // The row whose trigger the page shows (-1: none) and the row a pending
    // delayed write belongs to.
    int m_shownRow = -1;
    int m_pendingRow = -1;
    QTimer* m_writeTimer = nullptr;
};
