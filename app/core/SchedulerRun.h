// SchedulerRun: one run of a scheduled task, away from whoever asked for it.
// StartSupervisor starts the program again as the run's supervisor
// ("/Supervise NAME KILLAT") in a session of its own (setsid), so that the
// run outlives the tick or the window that started it; Supervise is that
// supervisor's body.
//
// Relies on POSIX processes and the task store. Guarantees of Supervise:
//  1. It runs the task only while it holds the task's run lock, and the
//     command inherits the lock: a second run of a task still running (its
//     supervisor or its command) never starts.
//  2. The command (/bin/sh with the task's command file, in the task's
//     working folder) leads a process group of its own, whose id is the pid
//     recorded: stopping the run signals that group, never the supervisor.
//  3. The run state says the start and pid before the command can end, and
//     the end and the exit status (128+n after signal n) after it ended.
//  4. At KILLAT the group gets SIGTERM, and SIGKILL if it is still there a
//     grace period later.
// Its output goes to <state folder>/<task>.out, replaced by each run.
// Everything is found by absolute path: cron's PATH is minimal.
#pragma once

#include "TaskStore.h"

#include <cstdint>
#include <string>

namespace schedulerrun {

// Supervise's result when another run of the task holds its lock.
inline constexpr int kAlreadyRunning = 75;
// Supervise's result when the task cannot be read or the command not started.
inline constexpr int kCannotRun = 127;

// Starts `program /Supervise name killAt` detached (its standard streams on
// /dev/null); false with the reason when it cannot be started.
bool StartSupervisor(const std::string& program, const std::string& name, int64_t killAt, std::string& why);

// Runs the task once (guarantees 1-4); the command's exit status,
// kAlreadyRunning or kCannotRun. Reasons go to `err`.
int Supervise(taskstore::TaskStore& store, const std::string& name, int64_t killAt, std::string& err);

// Whether the login records (utmp at `utmpFile`) hold a session of `user`.
bool IsLoggedOn(const std::string& user, const std::string& utmpFile);
// The name of the user the process runs as (from the password database,
// not the environment, which cron keeps bare).
std::string CurrentUserName();

} // namespace schedulerrun
