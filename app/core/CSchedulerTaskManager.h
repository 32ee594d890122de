// CSchedulerTaskManager: the scheduled tasks as the Scheduling step and the
// task editor see them - a cached, sorted list of CSchedulerTask records and
// one operation per change the windows make - over the user's task store
// (TaskStore) and the crontab block that runs the tick (TickSchedule).
//
// Relies on TaskStore for every read and write (each change is read, made
// and written under the store's lock, and reaches the file at once), on
// SchedulerRun to start and stop runs, on the trigger record and its text
// form (TaskTrigger) and on the status logic (TaskSchedule). Guarantees, beyond each operation's own line:
//  - Names are the task names without ".job"; only RefreshTasks' records and
//    DeleteTask carry the extension, and DeleteTask strips it only when it is
//    there.
//  - A task file that cannot be read, or holds a trigger text that cannot,
//    is damaged: it is listed with the status "Unknown", and a change to it
//    fails and leaves the file as it is.
//  - No password is kept or written anywhere; a task runs as the current
//    user, the only account it may name.
//  - Every failing operation says why in GetLastError.
// Used from one thread (the user-interface thread); other programs may
// change the same store at the same time.
#pragma once

#include "CString.h"
#include "TaskStore.h"
#include "TaskTrigger.h"

#include <optional>
#include <string>
#include <vector>

class CSchedulerTaskManager;

// One task as the last RefreshTasks read it.
class CSchedulerTask {
public:
    // Reads the named task (name without ".job") from the manager's store.
    void LoadTask(const CSchedulerTaskManager& manager, const taskstore::StoredTask& stored);

    CString GetName() const; // with ".job"
    const std::string& GetStem() const { return m_stem; }
    CString GetAccount() const; // empty when damaged
    CString GetComment() const;
    CString GetWorkingDirectory() const;
    CString GetApplication() const;
    bool IsDamaged() const { return !m_fields; }
    // The status now: from the task file read afresh, its run state and the
    // due times; "Unknown" for a damaged or vanished task.
    CString GetStatusText() const;
    // Starts a run now (not when one is going); false for a damaged task or
    // when the run cannot be started.
    bool StartTask() const;
    // SIGTERM to the running run's process group; false when none runs.
    bool StopTask() const;

private:
    const CSchedulerTaskManager* m_manager = nullptr;
    std::string m_stem;
    std::optional<taskstore::TaskFields> m_fields;
};

class CSchedulerTaskManager {
public:
    struct Setup {
        std::string Program;       // the program started as a run's supervisor and in the crontab
        bool ManageCrontab = true; // NewTask installs the tick, deleting the last task removes it
        std::string UtmpFile;      // login records for the status; empty: the system's
    };

    // The current user's store and this program.
    CSchedulerTaskManager();
    CSchedulerTaskManager(taskstore::TaskStore store, Setup setup);

    // Re-reads every task of the store, sorted by name, damaged ones too.
    void RefreshTasks();
    const std::vector<CSchedulerTask>& GetTasks() const { return m_tasks; }

    // A new task with no triggers, running as the current user; false when
    // the name is refused or taken, or the tick cannot be installed.
    bool NewTask(const CString& name);
    // Writes a new task whole, in one step, over a task of that name when
    // `rewrite` (the old one stays whole if the write fails).
    bool WriteTask(const CString& name, const taskstore::TaskFields& fields, bool rewrite);
    // Deletes the task; `name` may carry ".job", which is then removed.
    bool DeleteTask(const CString& name);
    bool SetTaskApplication(const CString& name, const CString& application, const CString& folder);
    // Sets the account (empty: the current user; another user is refused)
    // and only the "run only if logged on" flag; the password is not used:
    // runs need none and none is ever stored.
    bool SetTaskAccount(const CString& name, const CString& account, const CString& password,
                        bool runOnlyIfLoggedOn);
    bool SetTaskComment(const CString& name, const CString& comment);
    CString GetTaskComment(const CString& name);
    CString GetTaskAccount(const CString& name);
    std::optional<uint32_t> GetTaskFlags(const CString& name);

    int GetTaskTriggerCount(const CString& name);
    std::optional<quillon::TaskTrigger> GetTaskTrigger(const CString& name, int index);
    // Add and set check the record and refuse the kinds that only start-up,
    // logon and idle events give: those are listed and deleted only.
    bool AddTaskTrigger(const CString& name, const quillon::TaskTrigger& trigger);
    bool SetTaskTrigger(const CString& name, int index, const quillon::TaskTrigger& trigger);
    bool DeleteTaskTrigger(const CString& name, int index);

    // Whether the store holds a task of that name now (case-insensitive, as
    // the file names of tasks made elsewhere may differ in case).
    bool FindTask(const CString& name);

    const std::string& GetLastError() const { return m_lastError; }
    taskstore::TaskStore& GetStore() { return m_store; }
    const taskstore::TaskStore& GetStore() const { return m_store; }
    const Setup& GetSetup() const { return m_setup; }

private:
    friend class CSchedulerTask;
    bool Fail(std::string why);
    // The stem of a task name, or nullopt (with the reason) when refused.
    std::optional<std::string> Stem(const CString& name);
    // Changes the task under the store's lock; false with the reason.
    bool Change(const CString& name, const std::function<bool(taskstore::TaskFields&)>& change);
    std::optional<taskstore::TaskFields> Read(const CString& name);

    mutable taskstore::TaskStore m_store;
    Setup m_setup;
    std::vector<CSchedulerTask> m_tasks;
    std::string m_lastError;
};

// What the task editor's Ok does with a new task: writes the command file
// that runs `session`, then the task pointing at it, in that order, each
// whole. Refuses an empty session; a command file that cannot be written
// is reported and no task is made. With `rewrite`, an existing task of the
// name is replaced in one step. False with the reason.
struct ScheduledTaskRequest {
    CString TaskName;
    CString Session;
    std::string DataFolder;    // ends with '/': the command file goes to <data>tasks/<task>.sh
    std::string Helper;        // the console helper's absolute path
    std::string WorkingFolder; // the folder the task runs in
    bool Rewrite = false;
};
bool CreateScheduledTask(CSchedulerTaskManager& manager, const ScheduledTaskRequest& request,
                         std::string& why);

// Removes the task (name with or without ".job") and then, only when the
// task was deleted and its command file is this program's own for it
// (<data>tasks/<task>.sh), that file. False with the reason when the task
// stays; a command file that cannot be removed is said in `why` with true.
bool RemoveScheduledTask(CSchedulerTaskManager& manager, const CString& name, const std::string& dataFolder,
                         std::string& why);
