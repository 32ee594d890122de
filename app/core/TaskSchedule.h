// TaskSchedule: when the triggers of a task are due, how a trigger reads in
// words, and the status text of a task.
//
// Times are seconds since the epoch (std::time_t). Dates and start times of a
// trigger are local wall-clock values, turned into instants through the C
// library (mktime, localtime_r) with the time zone the process has (TZ), so
// daylight-saving changes follow the zone's rules. Choices where a wall-clock
// start is not a single instant:
//  1. A start inside the spring-forward gap (02:30 on the day clocks go from
//     02:00 to 03:00) runs at the first valid minute after it (03:00).
//  2. A start inside the repeated autumn hour runs once, at its first
//     occurrence.
// Repetition: a period begins at each scheduled start; inside it a run starts
// every MinutesInterval minutes of real time while less than MinutesDuration
// minutes have passed (a start at the period's end would be killed at once).
// A period may run past midnight and past the end date: the end date (which
// is included) limits the days on which a period begins.
// Every N days and every N weeks count from the begin date and the begin
// week; a week runs from Sunday to Saturday. A day of the month that a month
// does not have (31 in April, 29 February in a common year) gives no run in
// that month. A disabled or invalid trigger, and the kinds at start-up, at
// logon and when idle, give no timed starts.
//
// Relies on TaskTrigger, the base calendar and the C library's local time.
// Guarantees: pure functions of their arguments and the process's TZ, safe
// from any thread (localtime_r; mktime only reads the zone).
#pragma once

#include "TaskTrigger.h"

#include <QString>

#include <ctime>
#include <optional>
#include <vector>

namespace quillon {

// The latest run start of the trigger in the window (from, to]: a late tick
// whose window holds several starts gives one run, not many. None when the
// window is empty or reversed (the clock was set back: what ran before it is
// not run again; the caller keeps the later of its last tick and now as the
// next window's start). A run of the task still going does not matter here:
// whoever starts runs decides whether a second one may start.
std::optional<std::time_t> DueStart(const TaskTrigger& trigger, std::time_t from, std::time_t to);
// The latest start of any of the triggers in the window.
std::optional<std::time_t> DueStart(const std::vector<TaskTrigger>& triggers, std::time_t from,
                                    std::time_t to);

// The first run start after `after`; none when the trigger runs no more.
std::optional<std::time_t> NextRunTime(const TaskTrigger& trigger, std::time_t after);
std::optional<std::time_t> NextRunTime(const std::vector<TaskTrigger>& triggers, std::time_t after);

// When a run that started at `runStart` must be killed: the end of the
// repetition period it started in, for a trigger with
// TASK_TRIGGER_FLAG_KILL_AT_DURATION_END and a duration. None when the
// trigger kills nothing or the run did not start inside one of its periods
// (a run started by hand). Of several triggers the earliest such end counts.
std::optional<std::time_t> KillTime(const TaskTrigger& trigger, std::time_t runStart);
std::optional<std::time_t> KillTime(const std::vector<TaskTrigger>& triggers, std::time_t runStart);
// Whether a run started at `runStart` must be killed by `now`.
bool MustKill(const std::vector<TaskTrigger>& triggers, std::time_t runStart, std::time_t now);

// The trigger in words, for the task's trigger list.
QString GetTriggerString(const TaskTrigger& trigger);

enum class TaskStatus {
    Ready,
    Running,
    Disabled,
    HasNotRun,
    NoMoreRuns,
    NotScheduled,
    NoValidTriggers,
    Unknown,
};

// What the status of a task depends on.
struct TaskStatusInput {
    bool recordRead = false;   // the task's record was read whole; false gives Unknown
    bool taskDisabled = false; // the task itself is switched off
    bool running = false;      // a run of it is going now
    bool hasRun = false;       // a run of it has started at some time
    std::vector<TaskTrigger> triggers;
    std::time_t now = 0;
};

TaskStatus GetTaskStatus(const TaskStatusInput& input);

// The text of a status, as the task list shows it.
QString GetStatusText(TaskStatus status);

} // namespace quillon
