// TaskStore: the scheduled tasks of the current user as files - one task
// file per task in the tasks folder (its fields and its trigger records, see
// TASKFILE.md), and beside it, in the state folder, what the last run did.
//
// Relies on PrivateFiles (0700 folders, atomic replacement, the folder lock).
// Invariants kept by every change, numbered so the code can point at them:
//  1. A change reads the task file, changes it and writes it back while it
//     holds the lock of the tasks folder (flock): two stores, in one process
//     or in two, never lose each other's change.
//  2. A task file is only ever replaced whole (temporary file, fsync,
//     rename): a reader without the lock sees the old file or the new one.
//  3. A task file that cannot be read back is reported as damaged, with the
//     reason, and never dropped from the listing nor overwritten by a change.
//  4. The run state of a task is written by its run only, also replaced
//     whole; a run holds the task's run lock for as long as it lasts, so a
//     second run of the task can see the first and not start.
// No password is ever written: a task runs as the user who owns the store.
// Every failure to read or write throws TaskStoreError with the path and the
// reason. A store object is used by one thread at a time; separate objects
// (threads, processes) work on one folder at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace taskstore {

class TaskStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The extension of a task file; the task list shows names with it.
inline constexpr char kTaskExtension[] = ".job";
// TASK_FLAG_RUN_ONLY_IF_LOGGED_ON: run only while the user is logged on.
inline constexpr uint32_t kRunOnlyIfLoggedOn = 0x2000;
// TASK_FLAG_DISABLED: the task never starts on its triggers.
inline constexpr uint32_t kTaskDisabled = 0x4;

// Why `name` (UTF-8) cannot name a task, or empty when it can. Refused:
// empty, not UTF-8, a "/", "..", a leading "-", a control character (C0,
// DEL, C1), or longer than the file system lets a file name be. Spaces,
// brackets and letters of any script are names like others.
std::string CheckTaskName(const std::string& name);

// One task's own fields as stored.
struct TaskFields {
    std::string Application;   // the command file the task runs
    std::string WorkingFolder; // where it runs
    std::string Account;       // the user it runs as (only ever the current one)
    std::string Comment;
    uint32_t Flags = 0;
    std::vector<std::string> Triggers; // each in the trigger record's text form, in index order

    bool operator==(const TaskFields&) const = default;
};

// Why `fields` cannot be one of the current user's tasks, or empty when
// they can: the account must be the current user's name (a task never runs
// as anyone else), the command file an absolute path (the tick starts it
// from cron's folder), and the working folder empty or absolute. A new or
// changed task is held to it before it is written, a stored one when it is
// read: a file that fails it is damaged, listed and never run.
std::string CheckTaskFields(const TaskFields& fields);

// What the store holds of a task: its fields, or why the file is damaged.
struct StoredTask {
    std::string Name; // without the extension
    std::optional<TaskFields> Fields;
    std::string Damage; // why Fields is empty
};

// The last (or running) run of a task. Times are seconds since the epoch;
// 0 when not yet.
struct RunState {
    int64_t Start = 0;
    int64_t End = 0;
    std::optional<int> ExitCode; // the command's exit status, 128+n after signal n
    pid_t Pid = 0;               // the run's process, also its process group

    bool operator==(const RunState&) const = default;
};

// The text of a task file and back (TASKFILE.md). Parse throws
// TaskStoreError saying what is wrong.
std::string FormatTaskFile(const TaskFields& fields);
TaskFields ParseTaskFile(const std::string& text);

class TaskStore {
public:
    // The folders are made (0700) when first written to.
    TaskStore(std::string taskFolder, std::string stateFolder);

    // The user's folders: $XDG_CONFIG_HOME/<maker>/<title>/Tasks and
    // $XDG_STATE_HOME/<maker>/<title>/Tasks (~/.local/state without it).
    static TaskStore ForCurrentUser();

    const std::string& TaskFolder() const { return m_taskFolder; }
    const std::string& StateFolder() const { return m_stateFolder; }

    // Every task file of the folder, damaged ones included, sorted by name
    // (byte order of the UTF-8 names).
    std::vector<StoredTask> List() const;
    // The named task; nullopt when no file has the name.
    std::optional<StoredTask> Find(const std::string& name) const;

    // Writes a new task; false (nothing written) when the name is taken.
    bool Create(const std::string& name, const TaskFields& fields);
    // Writes the task, over the one of that name when there is one: the old
    // file stays whole until the new one takes its name.
    void Replace(const std::string& name, const TaskFields& fields);
    // Changes a task under the lock (invariant 1). Returns false, changing
    // nothing, when the task is missing or `change` returns false; throws
    // when the file is damaged (invariant 3).
    bool Update(const std::string& name, const std::function<bool(TaskFields&)>& change);
    // Removes the task file; false when there was none. The run state stays
    // until the task's run, if any, has ended.
    bool Remove(const std::string& name);

    RunState ReadRunState(const std::string& name) const;
    void WriteRunState(const std::string& name, const RunState& state);

    // Takes the run lock of the task without waiting (invariant 4): a file
    // descriptor to keep open for the run (closed on exec), or -1 when a run
    // of the task holds it.
    int TryRunLock(const std::string& name);
    // Whether a run of the task holds its lock now.
    bool IsRunning(const std::string& name);

private:
    std::string TaskPath(const std::string& name) const;
    std::string m_taskFolder;
    std::string m_stateFolder;
};

} // namespace taskstore
