// SchedulerTick: the minute tick and the supervisor mode (see
// SchedulerTick.h).
//
// The tick looks at the span from the time it last looked up to (kept in
// the state folder as ".last-tick") to now: a trigger with a due time in
// that span starts its task once. The span never reaches back more than
// kLongestLookBack, so a machine that was off for days does not start every
// task it missed, and a clock set back leaves the kept time where it was, so
// the times already looked at are not looked at again.
#include "SchedulerTick.h"
#include "VisibleText.h"

#include "PrivateFiles.h"
#include "SchedulerRun.h"
#include "TaskSchedule.h"
#include "TaskTrigger.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <ostream>
#include <utmp.h>

namespace {

constexpr char kLastTickFile[] = ".last-tick";
constexpr char kTickLock[] = ".tick.lock";
// A tick late by up to this much still starts what fell due meanwhile.
constexpr int64_t kLongestLookBack = 60 * 60;
// The span of the first tick ever: its own minute.
constexpr int64_t kFirstSpan = 60;

int64_t ReadLastTick(const std::string& folder) {
    try {
        const std::string text = privatefiles::ReadWholeFile(folder + "/" + kLastTickFile, 64);
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && (end == text.data() + text.size() || *end == '\n')) return value;
    } catch (const CFileException&) {
    }
    return 0;
}

} // namespace

int RunTick(TickContext& context, std::ostream& err) {
    taskstore::TaskStore& store = context.Store;
    const std::string& folder = store.StateFolder();
    std::vector<taskstore::StoredTask> tasks;
    int64_t from = 0;
    try {
        privatefiles::MakeFolders(folder);
        // One tick at a time: two would both see a due time as new.
        privatefiles::FolderLock lock(folder, kTickLock);
        const int64_t last = ReadLastTick(folder);
        from = last ? std::max(last, context.Now - kLongestLookBack) : context.Now - kFirstSpan;
        tasks = store.List();
        // The start-up tick looks at no span: the minute's own tick does.
        if (!context.Startup) {
            const int64_t keep = std::max(last, context.Now);
            privatefiles::WriteFileAtomically(folder, kLastTickFile, std::to_string(keep) + "\n");
            if (from >= context.Now) return 0; // the clock went back
        }
        int started = 0;
        const std::string user = schedulerrun::CurrentUserName();
        std::optional<bool> loggedOn;
        for (const taskstore::StoredTask& task : tasks) {
            if (!task.Fields) {
                err << base::visibleText(task.Name) << ": not started: " << task.Damage << std::endl;
                continue;
            }
            const taskstore::TaskFields& fields = *task.Fields;
            if (fields.Flags & taskstore::kTaskDisabled) continue;
            std::vector<quillon::TaskTrigger> triggers;
            std::string unreadable;
            for (const std::string& text : fields.Triggers) {
                quillon::TaskTrigger trigger;
                QString why;
                if (!quillon::ReadTaskTrigger(QByteArray::fromStdString(text), trigger, why)) {
                    unreadable = why.toStdString();
                    break;
                }
                triggers.push_back(trigger);
            }
            if (!unreadable.empty()) {
                err << base::visibleText(task.Name)
                    << ": not started: a trigger cannot be read: " << unreadable << std::endl;
                continue;
            }
            std::optional<std::time_t> start;
            if (context.Startup) {
                for (const quillon::TaskTrigger& trigger : triggers)
                    if (trigger.TriggerType == quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART &&
                        !(trigger.rgFlags & quillon::TASK_TRIGGER_FLAG_DISABLED))
                        start = context.Now;
            } else {
                start = quillon::DueStart(triggers, from, context.Now);
            }
            if (!start) continue;
            // The end of the period the due start opened, when a trigger says
            // to kill there.
            const std::optional<std::time_t> killAt = quillon::KillTime(triggers, *start);
            if (fields.Flags & taskstore::kRunOnlyIfLoggedOn) {
                if (!loggedOn) loggedOn = schedulerrun::IsLoggedOn(user, context.UtmpFile);
                if (!*loggedOn) continue;
            }
            if (store.IsRunning(task.Name)) continue;
            std::string why;
            if (!schedulerrun::StartSupervisor(context.Program, task.Name, killAt ? *killAt : 0, why)) {
                err << base::visibleText(task.Name) << ": not started: " << why << std::endl;
                continue;
            }
            ++started;
        }
        return started;
    } catch (const taskstore::TaskStoreError& e) {
        err << "tick: " << e.what() << std::endl;
    } catch (const CFileException& e) {
        err << "tick: " << e.what() << std::endl;
    }
    return -1;
}

int RunSchedulerTick(bool startup, std::ostream& err) {
    TickContext context{taskstore::TaskStore::ForCurrentUser(),
                        QCoreApplication::applicationFilePath().toStdString(), _PATH_UTMP,
                        static_cast<int64_t>(std::time(nullptr)), startup};
    return RunTick(context, err) < 0 ? 1 : 0;
}

int RunSchedulerSupervisor(const std::string& task, long long killAt, std::ostream& err) {
    taskstore::TaskStore store = taskstore::TaskStore::ForCurrentUser();
    std::string why;
    const int code = schedulerrun::Supervise(store, task, killAt, why);
    if (!why.empty()) err << base::visibleText(why) << std::endl;
    return code;
}
