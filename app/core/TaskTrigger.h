// TaskTrigger: one trigger of a scheduled task (when a stored session runs)
// and its text form in the task store.
//
// The record keeps the field names, kind values, flags and day and month bits
// of the classic trigger record the trigger page edits, so that a pane reads
// and writes the same values it shows. Each kind keeps its own fields (the
// record is not a union): switching the kind never reinterprets another
// kind's bytes.
//
// Text form: UTF-8 lines "key=value" (LF, a CR before it is allowed), one per
// field, keys named like the fields, values unsigned decimal numbers. Writing
// gives every field in a fixed order; reading refuses, with the reason, a line
// without "=", an unknown or repeated key, a missing key, a value that is not
// a plain decimal number or does not fit its field. Reading does not judge
// whether the schedule makes sense: ValidateTaskTrigger does that, so that a
// trigger the user cannot run is still listed and can be deleted.
//
// Relies on QtCore (QByteArray, QString) only. Guarantees: plain values,
// pure functions, safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quillon {

// TriggerType: the kind of a trigger.
enum TaskTriggerType : std::uint16_t {
    TASK_TIME_TRIGGER_ONCE = 0,
    TASK_TIME_TRIGGER_DAILY = 1,
    TASK_TIME_TRIGGER_WEEKLY = 2,
    TASK_TIME_TRIGGER_MONTHLYDATE = 3,
    TASK_TIME_TRIGGER_MONTHLYDOW = 4,
    TASK_EVENT_TRIGGER_ON_IDLE = 5,
    TASK_EVENT_TRIGGER_AT_SYSTEMSTART = 6,
    TASK_EVENT_TRIGGER_AT_LOGON = 7,
};

// rgFlags bits.
inline constexpr std::uint32_t TASK_TRIGGER_FLAG_HAS_END_DATE = 0x1;
inline constexpr std::uint32_t TASK_TRIGGER_FLAG_KILL_AT_DURATION_END = 0x2;
inline constexpr std::uint32_t TASK_TRIGGER_FLAG_DISABLED = 0x4;

// rgfDaysOfTheWeek bits; Sunday is bit 0.
inline constexpr std::uint16_t TASK_SUNDAY = 0x1;
inline constexpr std::uint16_t TASK_MONDAY = 0x2;
inline constexpr std::uint16_t TASK_TUESDAY = 0x4;
inline constexpr std::uint16_t TASK_WEDNESDAY = 0x8;
inline constexpr std::uint16_t TASK_THURSDAY = 0x10;
inline constexpr std::uint16_t TASK_FRIDAY = 0x20;
inline constexpr std::uint16_t TASK_SATURDAY = 0x40;

// rgfMonths bits: January is bit 0, December bit 11.
inline constexpr std::uint16_t TASK_JANUARY = 0x1;
inline constexpr std::uint16_t TASK_ALL_MONTHS = 0xFFF;
// rgfDays: day n of the month is bit n-1.

// The longest repetition period (one week, the longest the editor offers);
// the evaluator looks back that far for a period still going.
inline constexpr std::uint32_t kMaxMinutesDuration = 7 * 24 * 60;

// wWhichWeek.
inline constexpr std::uint16_t TASK_FIRST_WEEK = 1;
inline constexpr std::uint16_t TASK_FOURTH_WEEK = 4;
inline constexpr std::uint16_t TASK_LAST_WEEK = 5;

struct TaskTrigger {
    std::uint16_t wBeginYear = 0;
    std::uint16_t wBeginMonth = 0;
    std::uint16_t wBeginDay = 0;
    std::uint16_t wEndYear = 0; // used only with TASK_TRIGGER_FLAG_HAS_END_DATE
    std::uint16_t wEndMonth = 0;
    std::uint16_t wEndDay = 0;
    std::uint16_t wStartHour = 0;
    std::uint16_t wStartMinute = 0;
    std::uint32_t MinutesDuration = 0; // length of the repetition period
    std::uint32_t MinutesInterval = 0; // 0: no repetition
    std::uint32_t rgFlags = 0;
    std::uint16_t TriggerType = TASK_TIME_TRIGGER_ONCE;
    // DAILY
    std::uint16_t DaysInterval = 0;
    // WEEKLY
    std::uint16_t WeeksInterval = 0;
    // WEEKLY and MONTHLYDOW
    std::uint16_t rgfDaysOfTheWeek = 0;
    // MONTHLYDATE
    std::uint32_t rgfDays = 0;
    // MONTHLYDATE and MONTHLYDOW
    std::uint16_t rgfMonths = 0;
    // MONTHLYDOW
    std::uint16_t wWhichWeek = 0;

    bool operator==(const TaskTrigger&) const = default;
};

// The text form of one trigger (see the file comment).
QByteArray WriteTaskTrigger(const TaskTrigger& trigger);

// Reads what WriteTaskTrigger wrote; false with the reason in `why` (and
// `trigger` untouched) for damaged text.
bool ReadTaskTrigger(const QByteArray& text, TaskTrigger& trigger, QString& why);

// Whether the trigger describes a schedule this program can keep: a known
// kind, real begin (and end) dates with the end not before the begin, a
// start time of the day, an interval of at least one day or week, at least
// one day and month where the kind needs them, wWhichWeek 1-5, a duration not
// below a non-zero interval and not above kMaxMinutesDuration. false with the
// reason in `why`. Triggers at logon and when idle are valid records even
// though nothing here fires them.
bool ValidateTaskTrigger(const TaskTrigger& trigger, QString& why);

} // namespace quillon
