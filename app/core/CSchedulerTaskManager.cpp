// CSchedulerTaskManager and CSchedulerTask over the task store (see
// CSchedulerTaskManager.h).
#include "CSchedulerTaskManager.h"

#include "CSchedulerBatchFile.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "SchedulerRun.h"
#include "TaskSchedule.h"
#include "TickSchedule.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <utmp.h>

namespace {

// Appended by GetName and stripped, only when present, by DeleteTask and RemoveScheduledTask.
constexpr char16_t kJob[] = u".job";

std::string Utf8(const CString& text) {
    return text.ToUtf8();
}

// The task's triggers read back; nullopt (with the reason) when a text of
// them cannot be read, which makes the whole task damaged.
std::optional<std::vector<quillon::TaskTrigger>> ReadTriggers(const taskstore::TaskFields& fields,
                                                              std::string& why) {
    // Stops at the first trigger text that does not read; the reason counts from one, so a failure
    // at index 2 reads "trigger 3".
    std::vector<quillon::TaskTrigger> triggers;
    for (size_t i = 0; i < fields.Triggers.size(); ++i) {
        quillon::TaskTrigger trigger;
        QString reason;
        if (!quillon::ReadTaskTrigger(QByteArray::fromStdString(fields.Triggers[i]), trigger, reason)) {
            why = "trigger " + std::to_string(i + 1) + " cannot be read: " + reason.toStdString();
            return std::nullopt;
        }
        triggers.push_back(trigger);
    }
    return triggers;
}

// The kinds that start-up, logon and idle events give: kept, listed and
// deletable, but never made or changed here.
bool IsEventKind(const quillon::TaskTrigger& trigger) {
    // Treats every kind numbered at or above TASK_EVENT_TRIGGER_ON_IDLE as an event kind, so this
    // test depends on that enum's order.
    return trigger.TriggerType >= quillon::TASK_EVENT_TRIGGER_ON_IDLE;
}

// The program beside the running one: the supervisor and the tick.
std::string ProgramBesideUs() {
    // /proc/self/exe is a link to the running executable; its target's folder plus kProgramStem
    // gives, for /opt/q/bin/x, "/opt/q/bin/" followed by the stem.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return (QFileInfo(exe.symLinkTarget()).absolutePath() + u'/' + QString::fromUtf16(quillon::kProgramStem))
        .toStdString();
}

} // namespace

// CSchedulerTask

void CSchedulerTask::LoadTask(const CSchedulerTaskManager& manager, const taskstore::StoredTask& stored) {
    m_manager = &manager;
    m_stem = stored.Name;
    m_fields = stored.Fields;
    std::string why;
    // A stored task with an unreadable trigger counts as damaged: its fields are dropped, so
    // IsDamaged is true and every getter returns empty.
    if (m_fields && !ReadTriggers(*m_fields, why)) m_fields.reset();
}

CString CSchedulerTask::GetStatusText() const {
    // With no manager, or a task that is missing, damaged or unreadable, recordRead stays false
    // and the status comes out as the unreadable one.
    quillon::TaskStatusInput input;
    input.now = std::time(nullptr);
    if (m_manager) {
        taskstore::TaskStore& store = m_manager->m_store;
        try {
            const std::optional<taskstore::StoredTask> task = store.Find(m_stem);
            std::string why;
            // The task is read afresh here rather than from m_fields, so the status follows
            // changes other programs made since RefreshTasks.
            const auto triggers = task && task->Fields ? ReadTriggers(*task->Fields, why) : std::nullopt;
            if (triggers) {
                input.recordRead = true;
                input.taskDisabled = task->Fields->Flags & taskstore::kTaskDisabled;
                input.running = store.IsRunning(m_stem);
                // A recorded start time of zero means the task has never run.
                input.hasRun = store.ReadRunState(m_stem).Start != 0;
                input.triggers = *triggers;
            }
        } catch (const taskstore::TaskStoreError&) {
            // A store error counts as an unreadable record, not as a failure of this call.
            input.recordRead = false;
        }
    }
    return quillon::FromQString(quillon::GetStatusText(quillon::GetTaskStatus(input)));
}

CString CSchedulerTask::GetName() const {
    return CString(m_stem) + kJob;
}

CString CSchedulerTask::GetAccount() const {
    return m_fields ? CString(m_fields->Account) : CString();
}

CString CSchedulerTask::GetComment() const {
    return m_fields ? CString(m_fields->Comment) : CString();
}

CString CSchedulerTask::GetWorkingDirectory() const {
    return m_fields ? CString(m_fields->WorkingFolder) : CString();
}

CString CSchedulerTask::GetApplication() const {
    return m_fields ? CString(m_fields->Application) : CString();
}

bool CSchedulerTask::StartTask() const {
    // A damaged task is not started, since its fields are unknown.
    if (!m_manager || !m_fields) return false;
    taskstore::TaskStore& store = m_manager->m_store;
    try {
        if (store.IsRunning(m_stem)) return false;
    } catch (const taskstore::TaskStoreError&) {
        return false;
    }
    std::string why;
    // Run now: no trigger, so no end time.
    return schedulerrun::StartSupervisor(m_manager->m_setup.Program, m_stem, 0, why);
}

bool CSchedulerTask::StopTask() const {
    if (!m_manager) return false;
    taskstore::TaskStore& store = m_manager->m_store;
    try {
        // The pid is the run's only while its run lock is held.
        if (!store.IsRunning(m_stem)) return false;
        const taskstore::RunState state = store.ReadRunState(m_stem);
        // A pid of 0 or 1 would, negated, signal the caller's own group or every process, so it is
        // refused; a nonzero exit code means the run has already ended.
        if (state.Pid <= 1 || state.ExitCode) return false;
        // The negative pid sends SIGTERM to the run's whole process group, so processes it started
        // are signalled too.
        return ::kill(-state.Pid, SIGTERM) == 0;
    } catch (const taskstore::TaskStoreError&) {
        return false;
    }
}

// CSchedulerTaskManager

CSchedulerTaskManager::CSchedulerTaskManager()
    : CSchedulerTaskManager(taskstore::TaskStore::ForCurrentUser(), Setup{ProgramBesideUs(), true, {}}) {}

CSchedulerTaskManager::CSchedulerTaskManager(taskstore::TaskStore store, Setup setup)
    : m_store(std::move(store)), m_setup(std::move(setup)) {
    // An empty UtmpFile means the system's login record file.
    if (m_setup.UtmpFile.empty()) m_setup.UtmpFile = _PATH_UTMP;
}

// Always false, so callers can write `return Fail(...)`; only the latest reason is kept.
bool CSchedulerTaskManager::Fail(std::string why) {
    m_lastError = std::move(why);
    return false;
}

std::optional<std::string> CSchedulerTaskManager::Stem(const CString& name) {
    // No ".job" is stripped here; a name carrying it is checked as it stands.
    std::string stem = Utf8(name);
    if (const std::string why = taskstore::CheckTaskName(stem); !why.empty()) {
        Fail(stem + ": " + why);
        return std::nullopt;
    }
    return stem;
}

void CSchedulerTaskManager::RefreshTasks() {
    // The list is emptied first, so a failing List leaves no tasks and the reason in m_lastError.
    m_tasks.clear();
    std::vector<taskstore::StoredTask> stored;
    try {
        stored = m_store.List();
    } catch (const taskstore::TaskStoreError& e) {
        Fail(e.what());
        return;
    }
    for (const taskstore::StoredTask& task : stored) {
        // Each record keeps a pointer to this manager, so it is usable only while the manager
        // lives at this address.
        m_tasks.emplace_back();
        m_tasks.back().LoadTask(*this, task);
    }
}

bool CSchedulerTaskManager::NewTask(const CString& name) {
    taskstore::TaskFields fields;
    // Only the account is set; triggers, application and comment start empty.
    fields.Account = schedulerrun::CurrentUserName();
    return WriteTask(name, fields, false);
}

bool CSchedulerTaskManager::WriteTask(const CString& name, const taskstore::TaskFields& fields,
                                      bool rewrite) {
    const std::optional<std::string> stem = Stem(name);
    if (!stem) return false;
    // A task the tick never sees would never run: the tick first.
    std::string why;
    // The tick is installed on every write, rewrites included; if it cannot be, nothing is written
    // to the store.
    if (m_setup.ManageCrontab && !tickschedule::InstallTick(m_setup.Program, why))
        return Fail("the tick cannot be scheduled: " + why);
    try {
        // Replace overwrites or creates; Create returns false when the name is taken, which is
        // reported as such.
        if (rewrite)
            m_store.Replace(*stem, fields);
        else if (!m_store.Create(*stem, fields))
            return Fail(*stem + ": a task of this name exists");
    } catch (const taskstore::TaskStoreError& e) {
        return Fail(e.what());
    }
    return true;
}

bool CSchedulerTaskManager::DeleteTask(const CString& name) {
    CString stem = name;
    // Only a name that carries the extension loses it: another name is a
    // task's own and must not lose its last characters.
    if (stem.GetLength() > 4 && stem.Right(4) == kJob) stem = stem.Left(stem.GetLength() - 4);
    const std::optional<std::string> checked = Stem(stem);
    if (!checked) return false;
    try {
        if (!m_store.Remove(*checked)) return Fail(*checked + ": no such task");
        // The store is listed again after the removal; only an empty store removes the tick, and a
        // failed removal still returns true with the reason in m_lastError.
        if (m_setup.ManageCrontab && m_store.List().empty()) {
            std::string why;
            // The task is gone; a tick left behind finds nothing to start.
            if (!tickschedule::RemoveTick(why)) m_lastError = "the tick stays scheduled: " + why;
        }
    } catch (const taskstore::TaskStoreError& e) {
        return Fail(e.what());
    }
    return true;
}

bool CSchedulerTaskManager::Change(const CString& name,
                                   const std::function<bool(taskstore::TaskFields&)>& change) {
    const std::optional<std::string> stem = Stem(name);
    if (!stem) return false;
    try {
        // Set when the callback itself declined, to tell its failure apart from Update reporting
        // no task.
        bool refused = false;
        const bool changed = m_store.Update(*stem, [&](taskstore::TaskFields& fields) {
            std::string why;
            // A trigger that cannot be read makes the file damaged: left as it is.
            if (!ReadTriggers(fields, why)) {
                refused = true;
                return Fail(*stem + ": " + why);
            }
            refused = !change(fields);
            return !refused;
        });
        if (changed) return true;
        // Update returned false without the callback declining, which is taken as the task being
        // missing.
        if (!refused) return Fail(*stem + ": no such task");
        // Both failure paths inside the callback have already called Fail.
        return false; // the change said why
    } catch (const taskstore::TaskStoreError& e) {
        return Fail(e.what());
    }
}

std::optional<taskstore::TaskFields> CSchedulerTaskManager::Read(const CString& name) {
    const std::optional<std::string> stem = Stem(name);
    if (!stem) return std::nullopt;
    try {
        std::optional<taskstore::StoredTask> task = m_store.Find(*stem);
        if (!task) {
            Fail(*stem + ": no such task");
            return std::nullopt;
        }
        std::string why;
        // A damaged task records its damage reason and returns its empty fields, so callers see
        // nullopt as for a missing task.
        if (!task->Fields)
            Fail(task->Damage);
        else if (!ReadTriggers(*task->Fields, why)) {
            Fail(*stem + ": " + why);
            return std::nullopt;
        }
        return task->Fields;
    } catch (const taskstore::TaskStoreError& e) {
        Fail(e.what());
        return std::nullopt;
    }
}

bool CSchedulerTaskManager::SetTaskApplication(const CString& name, const CString& application,
                                               const CString& folder) {
    return Change(name, [&](taskstore::TaskFields& fields) {
        fields.Application = Utf8(application);
        fields.WorkingFolder = Utf8(folder);
        return true;
    });
}

bool CSchedulerTaskManager::SetTaskAccount(const CString& name, const CString& account, const CString&,
                                           bool runOnlyIfLoggedOn) {
    const std::string user = schedulerrun::CurrentUserName();
    // An empty account means the current user; any other name is compared byte for byte with it
    // and refused if different.
    const std::string asked = account.IsEmpty() ? user : Utf8(account);
    if (asked != user) return Fail("a task runs as the current user (" + user + ") only, not " + asked);
    return Change(name, [&](taskstore::TaskFields& fields) {
        fields.Account = user;
        // Only this flag: a disabled task stays disabled.
        if (runOnlyIfLoggedOn)
            fields.Flags |= taskstore::kRunOnlyIfLoggedOn;
        else
            fields.Flags &= ~taskstore::kRunOnlyIfLoggedOn;
        return true;
    });
}

bool CSchedulerTaskManager::SetTaskComment(const CString& name, const CString& comment) {
    return Change(name, [&](taskstore::TaskFields& fields) {
        fields.Comment = Utf8(comment);
        return true;
    });
}

CString CSchedulerTaskManager::GetTaskComment(const CString& name) {
    const std::optional<taskstore::TaskFields> fields = Read(name);
    // Empty on failure as well, so only GetLastError tells a failed read from an empty comment;
    // the account and trigger-count getters below behave the same way.
    return fields ? CString(fields->Comment) : CString();
}

CString CSchedulerTaskManager::GetTaskAccount(const CString& name) {
    const std::optional<taskstore::TaskFields> fields = Read(name);
    return fields ? CString(fields->Account) : CString();
}

std::optional<uint32_t> CSchedulerTaskManager::GetTaskFlags(const CString& name) {
    const std::optional<taskstore::TaskFields> fields = Read(name);
    if (!fields) return std::nullopt;
    return fields->Flags;
}

int CSchedulerTaskManager::GetTaskTriggerCount(const CString& name) {
    const std::optional<taskstore::TaskFields> fields = Read(name);
    return fields ? static_cast<int>(fields->Triggers.size()) : 0;
}

std::optional<quillon::TaskTrigger> CSchedulerTaskManager::GetTaskTrigger(const CString& name, int index) {
    const std::optional<taskstore::TaskFields> fields = Read(name);
    if (!fields) return std::nullopt;
    // Indexes count from zero, so three triggers allow 0 to 2.
    if (index < 0 || index >= static_cast<int>(fields->Triggers.size())) {
        Fail("there is no trigger " + std::to_string(index));
        return std::nullopt;
    }
    quillon::TaskTrigger trigger;
    QString why;
    quillon::ReadTaskTrigger(QByteArray::fromStdString(fields->Triggers[static_cast<size_t>(index)]), trigger,
                             why);
    return trigger; // Read made sure every trigger reads
}

namespace {

// Why the trigger cannot be written, or empty.
std::string CheckNewTrigger(const quillon::TaskTrigger& trigger) {
    // Event kinds are refused before validation, so their reason wins over any validation error.
    if (IsEventKind(trigger)) return "triggers of start-up, logon and idle can only be listed and deleted";
    QString why;
    if (!quillon::ValidateTaskTrigger(trigger, why)) return why.toStdString();
    return {};
}

} // namespace

bool CSchedulerTaskManager::AddTaskTrigger(const CString& name, const quillon::TaskTrigger& trigger) {
    // The trigger is checked before Change, so a refused trigger never takes the store's lock.
    if (const std::string why = CheckNewTrigger(trigger); !why.empty()) return Fail(why);
    return Change(name, [&](taskstore::TaskFields& fields) {
        fields.Triggers.push_back(quillon::WriteTaskTrigger(trigger).toStdString());
        return true;
    });
}

bool CSchedulerTaskManager::SetTaskTrigger(const CString& name, int index,
                                           const quillon::TaskTrigger& trigger) {
    if (const std::string why = CheckNewTrigger(trigger); !why.empty()) return Fail(why);
    return Change(name, [&](taskstore::TaskFields& fields) {
        // The index is checked against the fields read under the lock, since the count may have
        // changed since GetTaskTriggerCount.
        if (index < 0 || index >= static_cast<int>(fields.Triggers.size()))
            return Fail("there is no trigger " + std::to_string(index));
        fields.Triggers[static_cast<size_t>(index)] = quillon::WriteTaskTrigger(trigger).toStdString();
        return true;
    });
}

bool CSchedulerTaskManager::DeleteTaskTrigger(const CString& name, int index) {
    return Change(name, [&](taskstore::TaskFields& fields) {
        if (index < 0 || index >= static_cast<int>(fields.Triggers.size()))
            return Fail("there is no trigger " + std::to_string(index));
        // Later triggers shift down by one: deleting 0 of three leaves the old 1 and 2 at 0 and 1.
        fields.Triggers.erase(fields.Triggers.begin() + index);
        return true;
    });
}

bool CSchedulerTaskManager::FindTask(const CString& name) {
    // Unlike the other operations, the name is not checked first, and a name that is not found
    // sets no reason.
    const QString wanted = quillon::ToQString(name);
    try {
        for (const taskstore::StoredTask& task : m_store.List())
            if (QString::fromStdString(task.Name).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    } catch (const taskstore::TaskStoreError& e) {
        Fail(e.what());
    }
    return false;
}

// The task editor's steps

bool CreateScheduledTask(CSchedulerTaskManager& manager, const ScheduledTaskRequest& request,
                         std::string& why) {
    const std::string stem = Utf8(request.TaskName);
    // The name is checked before the command file is written, so a refused name leaves no file
    // behind.
    if (const std::string refused = taskstore::CheckTaskName(stem); !refused.empty()) {
        why = stem + ": " + refused;
        return false;
    }
    // A task without a session would run an empty command.
    if (request.Session.IsEmpty()) {
        why = "no session is chosen for the task";
        return false;
    }
    // "/home/u/.q/" and "Nightly" give "/home/u/.q/tasks/Nightly.sh".
    const std::string commandFile = CSchedulerBatchFile::PathFor(request.DataFolder, stem);
    CSchedulerBatchFile file;
    file.Set(commandFile, request.Session, request.Helper);
    // The command file is written before the task; when WriteTask fails afterwards, only the
    // manager's reason is returned.
    if (!file.Write(why)) {
        why = "the command file cannot be written: " + why;
        return false;
    }
    taskstore::TaskFields fields;
    fields.Application = commandFile;
    fields.WorkingFolder = request.WorkingFolder;
    fields.Account = schedulerrun::CurrentUserName();
    // WriteTask checks the name again and installs the tick before storing.
    if (!manager.WriteTask(request.TaskName, fields, request.Rewrite)) {
        why = manager.GetLastError();
        return false;
    }
    return true;
}

bool RemoveScheduledTask(CSchedulerTaskManager& manager, const CString& name, const std::string& dataFolder,
                         std::string& why) {
    CString stem = name;
    if (stem.GetLength() > 4 && stem.Right(4) == kJob) stem = stem.Left(stem.GetLength() - 4);
    // The task is read before deletion to learn its application path; a store error or a missing
    // task gives nullopt, and then no command file is removed.
    const std::optional<taskstore::StoredTask> task = [&]() -> std::optional<taskstore::StoredTask> {
        try {
            return manager.GetStore().Find(Utf8(stem));
        } catch (const taskstore::TaskStoreError&) {
            return std::nullopt;
        }
    }();
    // The task first: a task must never be left without its command file.
    if (!manager.DeleteTask(stem)) {
        why = manager.GetLastError();
        return false;
    }
    // Cleared so that true with an empty `why` means both the task and its file are gone.
    why.clear();
    const std::string own = CSchedulerBatchFile::PathFor(dataFolder, Utf8(stem));
    // Only a file at this program's own path for the task is removed; an already missing file
    // (ENOENT) counts as removed.
    if (task && task->Fields && task->Fields->Application == own && ::unlink(own.c_str()) != 0 &&
        errno != ENOENT)
        why = "the command file " + own + " stays: " + std::strerror(errno);
    return true;
}
