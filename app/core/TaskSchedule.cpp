// TaskSchedule: the due-time evaluator, the trigger describer and the status
// of a task (see the header for the rules of time).
//
// The evaluator works in two steps: calendar days (counted from 1970-01-01,
// free of any time zone) decide on which days a period begins, and only the
// start of such a day is turned into an instant through the C library.
#include "TaskSchedule.h"

#include "Calendar.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace quillon {

namespace {

using Day = std::int64_t;

constexpr std::time_t kMinute = 60;
constexpr Day kDaysAhead = 12 * 366; // a 29 February comes back within 8 years

Day DayOf(unsigned year, unsigned month, unsigned day) {
    return base::daysFromCivil(year, month, day);
}

// 0 Sunday .. 6 Saturday; 1970-01-01 was a Thursday.
int WeekdayOf(Day d) {
    return static_cast<int>(((d + 4) % 7 + 7) % 7);
}

// The local calendar day of an instant.
Day LocalDay(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return DayOf(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                 static_cast<unsigned>(tm.tm_mday));
}

// Wall-clock minutes since 1970-01-01 00:00 of an instant's local time, for
// comparing wall-clock values without a time zone.
std::int64_t WallMinutes(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalDay(t) * 1440 + tm.tm_hour * 60 + tm.tm_min;
}

std::time_t MakeLocal(Day day, int minuteOfDay, int isdst) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    base::civilFromDays(day, y, m, d);
    std::tm tm{};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(m) - 1;
    tm.tm_mday = static_cast<int>(d);
    tm.tm_hour = minuteOfDay / 60;
    tm.tm_min = minuteOfDay % 60;
    tm.tm_isdst = isdst;
    return std::mktime(&tm);
}

// The instant of a wall-clock start (choices 1 and 2 of the header).
std::time_t LocalStart(Day day, int minuteOfDay) {
    const std::int64_t wanted = day * 1440 + minuteOfDay;
    std::optional<std::time_t> best;
    // Standard and summer time each give an instant; in the repeated hour
    // both show the wanted wall clock and the earlier one is the first.
    for (int isdst : {0, 1, -1}) {
        const std::time_t t = MakeLocal(day, minuteOfDay, isdst);
        if (t == static_cast<std::time_t>(-1)) continue;
        if (WallMinutes(t) == wanted && (!best || t < *best)) best = t;
    }
    if (best) return *best;
    // The gap: the wall clock jumps over the wanted minute. Wall time rises
    // with real time around it, so the first instant showing a later wall
    // clock is the change itself, the first valid minute after.
    std::time_t lo = MakeLocal(day, minuteOfDay, -1) - 4 * 3600;
    std::time_t hi = lo + 8 * 3600;
    while (hi - lo > 1) {
        const std::time_t mid = lo + (hi - lo) / 2;
        if (WallMinutes(mid) >= wanted)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

bool HasTimedStarts(const TaskTrigger& t) {
    QString why;
    return t.TriggerType <= TASK_TIME_TRIGGER_MONTHLYDOW && !(t.rgFlags & TASK_TRIGGER_FLAG_DISABLED) &&
           ValidateTaskTrigger(t, why);
}

Day BeginDay(const TaskTrigger& t) {
    return DayOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
}

std::optional<Day> EndDay(const TaskTrigger& t) {
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE) return BeginDay(t);
    if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) return DayOf(t.wEndYear, t.wEndMonth, t.wEndDay);
    return std::nullopt;
}

// Whether a period of a valid timed trigger begins on `d` (begin and end
// dates are checked by the callers).
bool BeginsOn(const TaskTrigger& t, Day d) {
    const Day begin = BeginDay(t);
    std::int64_t y = 0;
    unsigned m = 0, md = 0;
    base::civilFromDays(d, y, m, md);
    const int wd = WeekdayOf(d);
    const bool inMonth = (t.rgfMonths >> (m - 1)) & 1;
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_ONCE:
        return d == begin;
    case TASK_TIME_TRIGGER_DAILY:
        return (d - begin) % t.DaysInterval == 0;
    case TASK_TIME_TRIGGER_WEEKLY: {
        const Day week = (d - wd) - (begin - WeekdayOf(begin));
        return ((t.rgfDaysOfTheWeek >> wd) & 1) && (week / 7) % t.WeeksInterval == 0;
    }
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        return inMonth && ((t.rgfDays >> (md - 1)) & 1);
    case TASK_TIME_TRIGGER_MONTHLYDOW: {
        if (!inMonth || !((t.rgfDaysOfTheWeek >> wd) & 1)) return false;
        if (t.wWhichWeek == TASK_LAST_WEEK)
            return static_cast<int>(md) + 7 > base::daysInMonth(y, static_cast<int>(m));
        return (md - 1) / 7 + 1 == t.wWhichWeek;
    }
    default:
        return false;
    }
}

// The length of a period in seconds; 0 for a trigger that neither repeats
// nor kills (its period is its one start).
std::time_t PeriodLength(const TaskTrigger& t) {
    return static_cast<std::time_t>(t.MinutesDuration) * kMinute;
}

// Calls `each(start of period)` for the periods that begin on days first..last.
template <typename Each> void ForEachPeriod(const TaskTrigger& t, Day first, Day last, Each each) {
    first = std::max(first, BeginDay(t));
    if (const auto end = EndDay(t)) last = std::min(last, *end);
    const int minuteOfDay = t.wStartHour * 60 + t.wStartMinute;
    for (Day d = first; d <= last; ++d) {
        if (!BeginsOn(t, d)) continue;
        if (!each(LocalStart(d, minuteOfDay))) return;
    }
}

// Days before an instant's local day on which a period still going at that
// instant may have begun (one more for a daylight-saving change).
Day DaysBack(const TaskTrigger& t) {
    return static_cast<Day>(t.MinutesDuration / 1440) + 1;
}

// The latest start of the period beginning at `p0` that lies in (from, to].
std::optional<std::time_t> LatestIn(const TaskTrigger& t, std::time_t p0, std::time_t from, std::time_t to) {
    if (p0 > to) return std::nullopt;
    std::time_t s = p0;
    if (t.MinutesInterval != 0) {
        const std::time_t step = static_cast<std::time_t>(t.MinutesInterval) * kMinute;
        const std::time_t periodEnd = p0 + PeriodLength(t);
        // The last start not after `to` and before the period's end.
        const std::time_t until = std::min(to, periodEnd - 1);
        s = p0 + (until - p0) / step * step;
    }
    if (s > from && s <= to) return s;
    return std::nullopt;
}

// The latest or the earliest of the triggers' answers.
template <typename One>
std::optional<std::time_t> Pick(const std::vector<TaskTrigger>& triggers, bool latest, One one) {
    std::optional<std::time_t> best;
    for (const TaskTrigger& t : triggers)
        if (const auto v = one(t); v && (!best || (latest ? *v > *best : *v < *best))) best = v;
    return best;
}

} // namespace

std::optional<std::time_t> DueStart(const TaskTrigger& t, std::time_t from, std::time_t to) {
    if (to <= from || !HasTimedStarts(t)) return std::nullopt;
    std::optional<std::time_t> latest;
    ForEachPeriod(t, LocalDay(from) - DaysBack(t), LocalDay(to), [&](std::time_t p0) {
        if (const auto s = LatestIn(t, p0, from, to); s && (!latest || *s > *latest)) latest = s;
        return p0 <= to;
    });
    return latest;
}

std::optional<std::time_t> DueStart(const std::vector<TaskTrigger>& triggers, std::time_t from,
                                    std::time_t to) {
    return Pick(triggers, true, [&](const TaskTrigger& t) { return DueStart(t, from, to); });
}

std::optional<std::time_t> NextRunTime(const TaskTrigger& t, std::time_t after) {
    if (!HasTimedStarts(t)) return std::nullopt;
    // From the later of `after` and the begin date, far enough ahead for the
    // longest gap between two periods.
    const Day ahead = kDaysAhead + 7 * static_cast<Day>(t.WeeksInterval) + t.DaysInterval;
    const Day first = std::max(LocalDay(after) - DaysBack(t), BeginDay(t));
    std::optional<std::time_t> next;
    ForEachPeriod(t, first, first + DaysBack(t) + ahead, [&](std::time_t p0) {
        if (p0 > after) {
            next = p0;
            return false;
        }
        if (t.MinutesInterval != 0) {
            // The first repetition after `after` inside this period.
            const std::time_t step = static_cast<std::time_t>(t.MinutesInterval) * kMinute;
            const std::time_t s = p0 + ((after - p0) / step + 1) * step;
            if (s < p0 + PeriodLength(t)) {
                next = s;
                return false;
            }
        }
        return true;
    });
    return next;
}

std::optional<std::time_t> NextRunTime(const std::vector<TaskTrigger>& triggers, std::time_t after) {
    return Pick(triggers, false, [&](const TaskTrigger& t) { return NextRunTime(t, after); });
}

std::optional<std::time_t> KillTime(const TaskTrigger& t, std::time_t runStart) {
    if (!(t.rgFlags & TASK_TRIGGER_FLAG_KILL_AT_DURATION_END) || t.MinutesDuration == 0 || !HasTimedStarts(t))
        return std::nullopt;
    std::optional<std::time_t> kill;
    ForEachPeriod(t, LocalDay(runStart) - DaysBack(t), LocalDay(runStart), [&](std::time_t p0) {
        const std::time_t end = p0 + PeriodLength(t);
        if (p0 <= runStart && runStart < end && (!kill || end < *kill)) kill = end;
        return p0 <= runStart;
    });
    return kill;
}

std::optional<std::time_t> KillTime(const std::vector<TaskTrigger>& triggers, std::time_t runStart) {
    return Pick(triggers, false, [&](const TaskTrigger& t) { return KillTime(t, runStart); });
}

bool MustKill(const std::vector<TaskTrigger>& triggers, std::time_t runStart, std::time_t now) {
    const auto k = KillTime(triggers, runStart);
    return k && now >= *k;
}

namespace {

// The texts of the describer and of the status, in one place.
struct {
    const char* at = "At %1";
    const char* onDate = "on %1";
    const char* everyDay = "every day";
    const char* everyDays = "every %1 days";
    const char* everyWeek = "every %1 of every week";
    const char* everyWeeks = "every %1 of every %2 weeks";
    const char* monthDays = "on day %1 of %2";
    const char* monthWeekday = "on the %1 %2 of %3";
    const char* everyMonth = "every month";
    const char* starting = "starting %1";
    const char* until = "until %1";
    const char* repeat = "repeating every %1 minute(s) for %2 minute(s)";
    const char* killAtEnd = "stopped at the end";
    const char* disabled = "(disabled)";
    const char* atStartUp = "At system start-up";
    const char* atLogon = "At logon";
    const char* whenIdle = "When idle";
    const char* unknownKind = "Unknown kind of trigger %1";
    const char* weeks[5] = {"first", "second", "third", "fourth", "last"};
    const char* weekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* status[8] = {"Task is ready",
                             "Task is running",
                             "Task has been disabled",
                             "Task has not been run",
                             "Task has no more runs",
                             "Task is not scheduled",
                             "Task has no valid triggers",
                             "Unknown"};
} const kText;

QString Text(const char* text) {
    return QString::fromLatin1(text);
}

QString DateText(unsigned year, unsigned month, unsigned day) {
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// The names of the set bits, joined by ", ".
QString BitNames(std::uint32_t bits, const char* const* names, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        if ((bits >> i) & 1) parts << Text(names[i]);
    return parts.join(QStringLiteral(", "));
}

QString MonthsText(std::uint16_t months) {
    if ((months & TASK_ALL_MONTHS) == TASK_ALL_MONTHS) return Text(kText.everyMonth);
    return BitNames(months, kText.months, 12);
}

QString DayNumbers(std::uint32_t days) {
    QStringList parts;
    for (int i = 0; i < 31; ++i)
        if ((days >> i) & 1) parts << QString::number(i + 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString GetTriggerString(const TaskTrigger& t) {
    switch (t.TriggerType) {
    case TASK_EVENT_TRIGGER_ON_IDLE:
        return Text(kText.whenIdle);
    case TASK_EVENT_TRIGGER_AT_SYSTEMSTART:
        return Text(kText.atStartUp);
    case TASK_EVENT_TRIGGER_AT_LOGON:
        return Text(kText.atLogon);
    default:
        break;
    }
    if (t.TriggerType > TASK_TIME_TRIGGER_MONTHLYDOW) return Text(kText.unknownKind).arg(t.TriggerType);
    QStringList parts;
    parts << Text(kText.at).arg(QStringLiteral("%1:%2")
                                    .arg(t.wStartHour, 2, 10, QLatin1Char('0'))
                                    .arg(t.wStartMinute, 2, 10, QLatin1Char('0')));
    const QString begin = DateText(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
    const QString weekdays = BitNames(t.rgfDaysOfTheWeek, kText.weekdays, 7);
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_ONCE:
        parts << Text(kText.onDate).arg(begin);
        break;
    case TASK_TIME_TRIGGER_DAILY:
        parts << (t.DaysInterval == 1 ? Text(kText.everyDay) : Text(kText.everyDays).arg(t.DaysInterval));
        break;
    case TASK_TIME_TRIGGER_WEEKLY:
        parts << (t.WeeksInterval == 1 ? Text(kText.everyWeek).arg(weekdays)
                                       : Text(kText.everyWeeks).arg(weekdays).arg(t.WeeksInterval));
        break;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        parts << Text(kText.monthDays).arg(DayNumbers(t.rgfDays), MonthsText(t.rgfMonths));
        break;
    case TASK_TIME_TRIGGER_MONTHLYDOW: {
        const QString week = t.wWhichWeek >= TASK_FIRST_WEEK && t.wWhichWeek <= TASK_LAST_WEEK
                                 ? Text(kText.weeks[t.wWhichWeek - 1])
                                 : QString::number(t.wWhichWeek);
        parts << Text(kText.monthWeekday).arg(week, weekdays, MonthsText(t.rgfMonths));
        break;
    }
    default:
        break;
    }
    if (t.TriggerType != TASK_TIME_TRIGGER_ONCE) {
        parts.back() += QLatin1Char(',');
        parts << Text(kText.starting).arg(begin);
        if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) {
            parts.back() += QLatin1Char(',');
            parts << Text(kText.until).arg(DateText(t.wEndYear, t.wEndMonth, t.wEndDay));
        }
    }
    if (t.MinutesInterval != 0) {
        parts.back() += QLatin1Char(',');
        parts << Text(kText.repeat).arg(t.MinutesInterval).arg(t.MinutesDuration);
    }
    if ((t.rgFlags & TASK_TRIGGER_FLAG_KILL_AT_DURATION_END) && t.MinutesDuration != 0) {
        parts.back() += QLatin1Char(',');
        parts << Text(kText.killAtEnd);
    }
    if (t.rgFlags & TASK_TRIGGER_FLAG_DISABLED) parts << Text(kText.disabled);
    return parts.join(QLatin1Char(' '));
}

// The order of the checks decides which of several true statements is shown:
// a damaged record says nothing else; a running task is running even when it
// was switched off since; a task with nothing left to run says so before it
// says it has never run.
TaskStatus GetTaskStatus(const TaskStatusInput& in) {
    if (!in.recordRead) return TaskStatus::Unknown;
    if (in.running) return TaskStatus::Running;
    if (in.taskDisabled) return TaskStatus::Disabled;
    if (in.triggers.empty()) return TaskStatus::NotScheduled;
    // A trigger counts when it is valid, switched on and something here fires
    // it: the timed kinds by the tick, the start-up kind at boot; nothing
    // fires the logon and idle kinds.
    bool any = false, atStartUp = false;
    for (const TaskTrigger& t : in.triggers) {
        QString why;
        if (!ValidateTaskTrigger(t, why) || (t.rgFlags & TASK_TRIGGER_FLAG_DISABLED) ||
            t.TriggerType == TASK_EVENT_TRIGGER_ON_IDLE || t.TriggerType == TASK_EVENT_TRIGGER_AT_LOGON)
            continue;
        any = true;
        atStartUp = atStartUp || t.TriggerType == TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
    }
    if (!any) return TaskStatus::NoValidTriggers;
    if (!atStartUp && !NextRunTime(in.triggers, in.now)) return TaskStatus::NoMoreRuns;
    if (!in.hasRun) return TaskStatus::HasNotRun;
    return TaskStatus::Ready;
}

QString GetStatusText(TaskStatus status) {
    const auto i = static_cast<int>(status);
    return Text(i >= 0 && i < 8 ? kText.status[i] : kText.status[static_cast<int>(TaskStatus::Unknown)]);
}

} // namespace quillon
