// SchedulerTick: the two modes of the program that cron and the task list
// start - the minute tick, which starts every scheduled task that is due,
// and the supervisor of one run.
//
// Relies on the task store of the current user, the due-time evaluator and
// SchedulerRun. Guarantees: a tick never starts a task that is damaged,
// disabled, running (its run lock is held), or marked "run only if logged
// on" while the login records hold no session of the user; a due time is
// started at most once, also when ticks come late, twice in a minute, or
// after the clock went back (the tick keeps the time it last looked up to).
// Ticks exclude each other with a lock of their own.
#pragma once

#include "TaskStore.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// What one tick needs from its surroundings; the program fills it from the
// user's folders, a test with its own.
struct TickContext {
    taskstore::TaskStore Store;
    std::string Program;  // this program, started as each run's supervisor
    std::string UtmpFile; // the login records
    int64_t Now = 0;      // seconds since the epoch
    bool Startup = false; // the system has just started (@reboot)
};

// Starts the due tasks; the number started, or -1 when the tick could not
// run at all (reasons on err, one line each, as for tasks that failed to
// start).
int RunTick(TickContext& context, std::ostream& err);

// The program's "/Tick" and "/Supervise NAME KILLAT": exit codes.
int RunSchedulerTick(bool startup, std::ostream& err);
int RunSchedulerSupervisor(const std::string& task, long long killAt, std::ostream& err);
