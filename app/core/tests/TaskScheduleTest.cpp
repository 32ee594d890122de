// Scheduled triggers: the text form survives a round trip and refuses damaged
// lines; the due-time evaluator keeps local time across daylight-saving
// changes, odd month lengths, week counting, end dates, repetition, late
// ticks and a clock set back; the describer and the status texts a task list
// shows.
#include "TaskSchedule.h"
#include "TaskTrigger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace quillon;

namespace {

// Times in the tables are written "YYYY-MM-DD HH:MM +HH": the local wall
// clock and its offset from UTC, so a case says which of two equal wall
// clocks it means.
std::time_t At(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, off = 0;
    // All six fields must match. Otherwise the failure is recorded and the epoch is returned, so
    // the case still runs but cannot pass by chance.
    if (std::sscanf(text, "%d-%d-%d %d:%d %d", &y, &mo, &d, &h, &mi, &off) != 6) {
        ADD_FAILURE() << "bad time in the table: " << text;
        return 0;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // timegm reads the fields as UTC whatever TZ is, and the offset is then taken away. For
    // example, "2026-03-29 03:00 +02" gives 03:00 UTC less 7200 s, which is 01:00 UTC. This lets
    // the table name either 02:30 of the autumn repeated hour.
    return timegm(&tm) - off * 3600;
}

std::string Show(std::optional<std::time_t> t) {
    if (!t) return "none";
    std::tm tm{};
    // The instant is rendered in the zone that TimeZone has set, so the expected strings in the
    // tables use the same form as At's input.
    localtime_r(&*t, &tm);
    char text[80];
    // The offset is shown in whole hours as tm_gmtoff/3600. "%+03ld" always prints a sign and two
    // digits, so 2 becomes "+02" and -5 becomes "-05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %+03ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_gmtoff / 3600);
    return text;
}

// Trigger makers: `begin` is "YYYY-MM-DD HH:MM", the begin date and start time.
TaskTrigger Make(std::uint16_t type, const char* begin) {
    TaskTrigger t;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // The sscanf result is not checked, so fields it does not match stay 0. The event-kind cases
    // rely on this and pass "" to get an all-zero date and time.
    std::sscanf(begin, "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi);
    t.TriggerType = type;
    t.wBeginYear = static_cast<std::uint16_t>(y);
    t.wBeginMonth = static_cast<std::uint16_t>(mo);
    t.wBeginDay = static_cast<std::uint16_t>(d);
    t.wStartHour = static_cast<std::uint16_t>(h);
    t.wStartMinute = static_cast<std::uint16_t>(mi);
    return t;
}
TaskTrigger Once(const char* begin) {
    return Make(TASK_TIME_TRIGGER_ONCE, begin);
}
TaskTrigger Daily(const char* begin, std::uint16_t days = 1) {
    TaskTrigger t = Make(TASK_TIME_TRIGGER_DAILY, begin);
    t.DaysInterval = days;
    return t;
}
TaskTrigger Weekly(const char* begin, std::uint16_t weeks, std::uint16_t dayBits) {
    TaskTrigger t = Make(TASK_TIME_TRIGGER_WEEKLY, begin);
    t.WeeksInterval = weeks;
    t.rgfDaysOfTheWeek = dayBits;
    return t;
}
TaskTrigger MonthDate(const char* begin, int day, std::uint16_t months = TASK_ALL_MONTHS) {
    TaskTrigger t = Make(TASK_TIME_TRIGGER_MONTHLYDATE, begin);
    // Day n is bit n-1, so day 1 is bit 0 and day 29 is 1u << 28. `day` must be at least 1, or the
    // shift count is negative.
    t.rgfDays = 1u << (day - 1);
    t.rgfMonths = months;
    return t;
}
TaskTrigger MonthDow(const char* begin, std::uint16_t week, std::uint16_t dayBits) {
    TaskTrigger t = Make(TASK_TIME_TRIGGER_MONTHLYDOW, begin);
    t.wWhichWeek = week;
    t.rgfDaysOfTheWeek = dayBits;
    // Unlike MonthDate, this maker always selects every month.
    t.rgfMonths = TASK_ALL_MONTHS;
    return t;
}
TaskTrigger Repeat(TaskTrigger t, std::uint32_t interval, std::uint32_t duration, bool kill = false) {
    t.MinutesInterval = interval;
    t.MinutesDuration = duration;
    // The kill flag is OR-ed in, so flags set earlier (such as Off or Until) are kept, and it is
    // added only when asked.
    if (kill) t.rgFlags |= TASK_TRIGGER_FLAG_KILL_AT_DURATION_END;
    return t;
}
TaskTrigger Until(TaskTrigger t, std::uint16_t y, std::uint16_t m, std::uint16_t d) {
    // The end-date fields count only together with this flag, which is why Until sets both.
    t.rgFlags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
    t.wEndYear = y;
    t.wEndMonth = m;
    t.wEndDay = d;
    return t;
}
TaskTrigger Off(TaskTrigger t) {
    t.rgFlags |= TASK_TRIGGER_FLAG_DISABLED;
    return t;
}

// Runs the test body under one time zone and puts the process's back.
class TimeZone {
public:
    // A TZ that was already set is saved before being overwritten. tzset makes localtime_r here
    // and the scheduling code read the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // The saved TZ is put back, or TZ is removed if there was none. tzset then runs again so later
    // tests do not inherit Berlin.
    ~TimeZone() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // An empty optional means TZ was unset, which is different from TZ set to any value.
    std::optional<std::string> m_old;
};

// Gives the fields distinct non-zero values, including the largest 32-bit MinutesDuration and the
// top bit of rgfDays, so a round trip that drops, swaps or narrows one of them no longer compares
// equal.
TaskTrigger FullTrigger() {
    TaskTrigger t;
    t.wBeginYear = 2026;
    t.wBeginMonth = 2;
    t.wBeginDay = 3;
    t.wEndYear = 2027;
    t.wEndMonth = 4;
    t.wEndDay = 5;
    t.wStartHour = 6;
    t.wStartMinute = 7;
    t.MinutesDuration = 4294967295u;
    t.MinutesInterval = 9;
    t.rgFlags = 0x7;
    t.TriggerType = TASK_TIME_TRIGGER_MONTHLYDOW;
    t.DaysInterval = 11;
    t.WeeksInterval = 12;
    t.rgfDaysOfTheWeek = 0x41;
    t.rgfDays = 0x80000001u;
    t.rgfMonths = 65535;
    t.wWhichWeek = 5;
    return t;
}

} // namespace

TEST(TaskScheduleTest, TheTextFormKeepsEveryFieldAndRefusesDamage) {
    const TaskTrigger full = FullTrigger();
    const QByteArray text = WriteTaskTrigger(full);
    TaskTrigger back;
    QString why;
    ASSERT_TRUE(ReadTaskTrigger(text, back, why)) << why.toStdString();
    EXPECT_EQ(back, full);

    // The reader must accept CR LF line ends as well as LF.
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    // `back` is reset so the equality below proves that the second read filled it.
    back = TaskTrigger();
    EXPECT_TRUE(ReadTaskTrigger(crlf, back, why)) << "CR LF line ends";
    EXPECT_EQ(back, full);

    // Each damage as an edit of the good text: (what is replaced, by what).
    const struct {
        const char* from;
        const char* to;
        const char* why;
    } damaged[] = {
        {"wStartHour=6\n", "wStartHour 6\n", "a line without ="},
        {"wStartHour=6\n", "", "a missing key"},
        {"wStartHour=6\n", "wStartHour=6\nwStartHour=6\n", "a repeated key"},
        {"wStartHour=6\n", "wStartHour=6\nwStartSecond=0\n", "an unknown key"},
        {"wStartHour=6\n", "wstarthour=6\n", "a key in other case"},
        {"wStartHour=6\n", "wStartHour=\n", "an empty value"},
        {"wStartHour=6\n", "wStartHour=-1\n", "a sign"},
        {"wStartHour=6\n", "wStartHour=+6\n", "a plus sign"},
        {"wStartHour=6\n", "wStartHour= 6\n", "a blank"},
        {"wStartHour=6\n", "wStartHour=6x\n", "a letter after the digits"},
        {"wStartHour=6\n", "wStartHour=65536\n", "a 16-bit field above its range"},
        {"MinutesInterval=9\n", "MinutesInterval=4294967296\n", "a 32-bit field above its range"},
        {"MinutesInterval=9\n", "MinutesInterval=99999999999999999999\n", "a number beyond 64 bits"},
        {"wStartHour=6\n", "wStartHour=6\n\n", "an empty line"},
    };
    for (const auto& c : damaged) {
        QByteArray bad = text;
        // This checks that each edit really changes the good text, so a change in the writer's
        // format shows up here instead of as a passing read of unedited text.
        ASSERT_TRUE(bad.contains(c.from)) << c.why;
        bad.replace(c.from, c.to);
        // The target starts as a known trigger. A failed read must leave it exactly as it was,
        // with no fields partly written, which is checked below.
        TaskTrigger untouched = Daily("2026-01-01 00:00");
        // `why` is cleared so a message from an earlier case cannot satisfy the non-empty check.
        why.clear();
        EXPECT_FALSE(ReadTaskTrigger(bad, untouched, why)) << c.why;
        EXPECT_FALSE(why.isEmpty()) << c.why;
        EXPECT_EQ(untouched, Daily("2026-01-01 00:00")) << c.why;
    }
}

TEST(TaskScheduleTest, TriggersThatCannotRunAreNotValid) {
    // `weekly` is a valid base, beginning Wednesday 7 January 2026, for the end-date and
    // repetition cases. Each case then changes one thing.
    const TaskTrigger weekly = Weekly("2026-01-07 09:00", 1, TASK_MONDAY);
    const struct {
        TaskTrigger trigger;
        bool valid;
        const char* why;
    } cases[] = {
        {Daily("2026-01-07 09:00"), true, "a plain daily trigger"},
        {Make(TASK_EVENT_TRIGGER_AT_LOGON, "0000-00-00 00:00"), true, "an event kind needs no dates"},
        {Make(8, "2026-01-07 09:00"), false, "an unknown kind"},
        {Daily("2026-02-29 09:00"), false, "29 February of a common year"},
        {Daily("2026-01-07 24:00"), false, "hour 24"},
        {Daily("2026-01-07 09:00", 0), false, "every 0 days"},
        {Weekly("2026-01-07 09:00", 0, TASK_MONDAY), false, "every 0 weeks"},
        {Weekly("2026-01-07 09:00", 1, 0x80), false, "no day of the week (bit 7 is none)"},
        {Until(weekly, 2026, 1, 6), false, "the end before the begin"},
        {Until(weekly, 2026, 1, 7), true, "the end on the begin day"},
        {Repeat(weekly, 60, 30), false, "a duration below the interval"},
        {Repeat(weekly, 60, 60), true, "a duration equal to the interval"},
        {Repeat(weekly, 60, kMaxMinutesDuration), true, "the longest duration"},
        {Repeat(weekly, 60, kMaxMinutesDuration + 1), false, "a duration too long to look back over"},
        {MonthDate("2026-01-07 09:00", 3, 0), false, "no month"},
        {MonthDow("2026-01-07 09:00", 6, TASK_FRIDAY), false, "week 6 of a month"},
        {MonthDow("2026-01-07 09:00", 0, TASK_FRIDAY), false, "week 0 of a month"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(ValidateTaskTrigger(c.trigger, why), c.valid) << c.why << ": " << why.toStdString();
    }
}

// Berlin 2026: summer time from 29 March 02:00 (to 03:00), back on 25 October
// 03:00 (to 02:00). 1 January 2026 was a Thursday.
TEST(TaskScheduleTest, DueTimesFollowTheLocalCalendar) {
    const TimeZone berlin("Europe/Berlin");
    enum Ask { Due, Next, Kill };
    // 02:30 does not exist on 29 March and occurs twice on 25 October, so this one trigger covers
    // both changes.
    const TaskTrigger at0230 = Daily("2026-03-01 02:30");
    // Starts every 5 minutes from 09:00 to 09:55 each day, with the period and the kill at 10:00.
    const TaskTrigger hourly = Repeat(Daily("2026-06-01 09:00"), 5, 60, true);
    // Starts at 23:00, 00:00 and 01:00, so its period, and its kill at 02:00, fall on the next
    // calendar day.
    const TaskTrigger lateEvening = Repeat(Daily("2026-06-01 23:00"), 60, 180, true);
    const struct {
        TaskTrigger trigger;
        Ask ask;
        const char* a; // Due: window start; Next: after; Kill: run start
        const char* b; // Due: window end
        const char* expected;
        const char* why;
    } cases[] = {
        {at0230, Due, "2026-03-29 01:59 +01", "2026-03-29 03:00 +02", "2026-03-29 03:00 +02",
         "02:30 falls in the spring gap: the first valid minute after"},
        {at0230, Next, "2026-03-29 00:00 +01", "", "2026-03-29 03:00 +02", "the gap seen ahead"},
        {at0230, Next, "2026-03-29 03:00 +02", "", "2026-03-30 02:30 +02", "the next day is whole again"},
        {at0230, Due, "2026-10-25 02:00 +02", "2026-10-25 02:59 +01", "2026-10-25 02:30 +02",
         "the repeated hour: its first 02:30"},
        {at0230, Due, "2026-10-25 02:30 +02", "2026-10-25 02:59 +01", "none",
         "the repeated hour: the second 02:30 is not a run"},
        {MonthDate("2026-01-01 09:00", 29, 0x2), Next, "2027-01-01 00:00 +01", "", "2028-02-29 09:00 +01",
         "29 February: none in a common year, the next leap year's"},
        {MonthDate("2026-01-01 09:00", 29, 0x2), Due, "2027-02-28 09:00 +01", "2027-03-01 10:00 +01", "none",
         "29 February: not moved to 28 February or 1 March"},
        {MonthDate("2026-01-01 09:00", 31), Next, "2026-04-01 00:00 +02", "", "2026-05-31 09:00 +02",
         "day 31: none in April"},
        {MonthDow("2026-01-01 09:00", TASK_LAST_WEEK, TASK_FRIDAY), Next, "2026-01-01 00:00 +01", "",
         "2026-01-30 09:00 +01", "the last Friday of a month with five"},
        {MonthDow("2026-01-01 09:00", TASK_FOURTH_WEEK, TASK_FRIDAY), Next, "2026-01-01 00:00 +01", "",
         "2026-01-23 09:00 +01", "the fourth Friday is not the last"},
        {MonthDow("2026-01-01 09:00", TASK_LAST_WEEK, TASK_FRIDAY), Next, "2026-01-30 09:00 +01", "",
         "2026-02-27 09:00 +01", "the last Friday of a month with four"},
        {Weekly("2026-01-07 09:00", 2, TASK_SUNDAY | TASK_MONDAY | TASK_FRIDAY), Next, "2026-01-01 00:00 +01",
         "", "2026-01-09 09:00 +01", "every 2 weeks: not before the begin date (Mon 5 January)"},
        {Weekly("2026-01-07 09:00", 2, TASK_SUNDAY | TASK_MONDAY | TASK_FRIDAY), Next, "2026-01-09 09:00 +01",
         "", "2026-01-18 09:00 +01",
         "every 2 weeks from the begin week (Sunday to Saturday): 11-17 January skipped"},
        {Daily("2045-01-01 09:00"), Next, "2026-06-01 00:00 +02", "", "2045-01-01 09:00 +01",
         "a begin date many years ahead"},
        {Daily("2026-06-01 09:00", 3), Next, "2026-06-02 00:00 +02", "", "2026-06-04 09:00 +02",
         "every 3 days counted from the begin date"},
        {Until(Daily("2026-06-01 09:00"), 2026, 6, 10), Due, "2026-06-10 08:59 +02", "2026-06-10 09:00 +02",
         "2026-06-10 09:00 +02", "the end date is included"},
        {Until(Daily("2026-06-01 09:00"), 2026, 6, 10), Next, "2026-06-10 09:00 +02", "", "none",
         "nothing after the end date"},
        {Once("2026-06-05 10:00"), Next, "2026-06-01 00:00 +02", "", "2026-06-05 10:00 +02", "once, ahead"},
        {Once("2026-06-05 10:00"), Next, "2026-06-05 10:00 +02", "", "none", "once, behind"},
        {Off(Daily("2026-06-01 09:00")), Due, "2026-06-02 08:00 +02", "2026-06-02 10:00 +02", "none",
         "a disabled trigger"},
        {lateEvening, Due, "2026-06-11 00:30 +02", "2026-06-11 01:00 +02", "2026-06-11 01:00 +02",
         "repetition past midnight"},
        {lateEvening, Due, "2026-06-11 01:30 +02", "2026-06-11 02:00 +02", "none",
         "no start at the end of the duration"},
        {lateEvening, Next, "2026-06-11 01:00 +02", "", "2026-06-11 23:00 +02", "the next period"},
        {lateEvening, Kill, "2026-06-11 01:00 +02", "", "2026-06-11 02:00 +02",
         "a run past midnight is killed at its period's end"},
        {hourly, Due, "2026-06-02 09:10 +02", "2026-06-02 09:25 +02", "2026-06-02 09:25 +02",
         "a late tick over three starts: one run, the latest"},
        {Daily("2026-06-01 09:00"), Due, "2026-06-02 08:00 +02", "2026-06-02 12:00 +02",
         "2026-06-02 09:00 +02", "a late tick over the one start"},
        {Daily("2026-06-01 09:00"), Due, "2026-06-02 09:05 +02", "2026-06-02 08:59 +02", "none",
         "the clock set back: a reversed window runs nothing again"},
        {hourly, Due, "2026-06-02 09:04 +02", "2026-06-02 09:05 +02", "2026-06-02 09:05 +02",
         "due although the run of 09:00 may still go: the supervisor decides"},
        {hourly, Kill, "2026-06-02 09:30 +02", "", "2026-06-02 10:00 +02", "killed at the end of its period"},
        {hourly, Kill, "2026-06-02 11:00 +02", "", "none", "a run outside every period (started by hand)"},
        {Repeat(Daily("2026-06-01 09:00"), 5, 60), Kill, "2026-06-02 09:30 +02", "", "none",
         "no kill without the flag"},
    };
    // `b` is parsed only for Due, since the Next and Kill rows leave it "" and At would record a
    // failure for it.
    for (const auto& c : cases) {
        std::optional<std::time_t> got;
        switch (c.ask) {
        case Due:
            // The cases show the window excludes its start and includes its end. Over (08:59,
            // 09:00] the 09:00 start is due, while over (02:30 +02, 02:59 +01] the first 02:30
            // sits on the excluded start and nothing is due.
            got = DueStart(c.trigger, At(c.a), At(c.b));
            break;
        case Next:
            got = NextRunTime(c.trigger, At(c.a));
            break;
        case Kill:
            // The Kill argument is when the run started, and the answer is the end of the
            // repetition period that holds that start.
            got = KillTime(c.trigger, At(c.a));
            break;
        }
        // Comparing the local text makes a failure print both instants readably with their
        // offsets.
        EXPECT_EQ(Show(got), c.expected) << c.why;
    }
}

TEST(TaskScheduleTest, SeveralTriggersGiveTheLatestDueAndTheEarliestNext) {
    const TimeZone berlin("Europe/Berlin");
    // The third trigger starts at 08:00, 08:30, 09:00 and 09:30, and its period ends at 10:00.
    const std::vector<TaskTrigger> triggers = {Daily("2026-06-01 09:00"), Daily("2026-06-01 09:03"),
                                               Repeat(Daily("2026-06-01 08:00"), 30, 120, true)};
    // Over (08:59, 09:05] the starts are 09:00, from two triggers, and 09:03. The latest one,
    // 09:03, is returned.
    EXPECT_EQ(Show(DueStart(triggers, At("2026-06-02 08:59 +02"), At("2026-06-02 09:05 +02"))),
              "2026-06-02 09:03 +02");
    // After 09:00 the candidates are 09:03, 09:30 and tomorrow's 09:00, and the earliest is taken.
    EXPECT_EQ(Show(NextRunTime(triggers, At("2026-06-02 09:00 +02"))), "2026-06-02 09:03 +02");
    // A run started at 09:30 belongs to the period ending at 10:00, so MustKill turns true only
    // when the current time reaches 10:00.
    EXPECT_FALSE(MustKill(triggers, At("2026-06-02 09:30 +02"), At("2026-06-02 09:59 +02")));
    EXPECT_TRUE(MustKill(triggers, At("2026-06-02 09:30 +02"), At("2026-06-02 10:00 +02")));
}

TEST(TaskScheduleTest, TriggersReadInWords) {
    const struct {
        TaskTrigger trigger;
        const char* text;
    } cases[] = {
        {Once("2026-06-05 10:00"), "At 10:00 on 2026-06-05"},
        {Daily("2026-06-01 09:05"), "At 09:05 every day, starting 2026-06-01"},
        {Until(Daily("2026-06-01 09:05", 3), 2026, 7, 1),
         "At 09:05 every 3 days, starting 2026-06-01, until 2026-07-01"},
        {Weekly("2026-01-07 23:59", 1, TASK_SUNDAY | TASK_FRIDAY),
         "At 23:59 every Sun, Fri of every week, starting 2026-01-07"},
        {Weekly("2026-01-07 23:59", 2, TASK_MONDAY),
         "At 23:59 every Mon of every 2 weeks, starting 2026-01-07"},
        {MonthDate("2026-01-01 09:00", 31), "At 09:00 on day 31 of every month, starting 2026-01-01"},
        {MonthDate("2026-01-01 09:00", 29, TASK_JANUARY | 0x2),
         "At 09:00 on day 29 of Jan, Feb, starting 2026-01-01"},
        {MonthDow("2026-01-01 09:00", TASK_LAST_WEEK, TASK_FRIDAY),
         "At 09:00 on the last Fri of every month, starting 2026-01-01"},
        {Repeat(Daily("2026-06-01 23:00"), 60, 180, true),
         "At 23:00 every day, starting 2026-06-01, repeating every 60 minute(s) for 180 minute(s), stopped "
         "at the "
         "end"},
        {Off(Once("2026-06-05 10:00")), "At 10:00 on 2026-06-05 (disabled)"},
        {Make(TASK_EVENT_TRIGGER_AT_SYSTEMSTART, ""), "At system start-up"},
        {Make(TASK_EVENT_TRIGGER_AT_LOGON, ""), "At logon"},
        {Make(TASK_EVENT_TRIGGER_ON_IDLE, ""), "When idle"},
    };
    // The whole text must match exactly, including the separators and word order.
    for (const auto& c : cases)
        EXPECT_EQ(GetTriggerString(c.trigger).toStdString(), c.text);
}

TEST(TaskScheduleTest, TheStatusSaysWhatTheTaskWillDo) {
    const TimeZone berlin("Europe/Berlin");
    // A fixed `now` keeps the cases independent of the real clock. At 12:00 on 2 June, `ahead`
    // runs again on 3 June, while `behind` already ran its only time on 1 June.
    const std::time_t now = At("2026-06-02 12:00 +02");
    const TaskTrigger ahead = Daily("2026-06-01 09:00");
    const TaskTrigger behind = Once("2026-06-01 09:00");
    // The table fixes the order of precedence. An unread record is Unknown even while running, and
    // running outranks disabled. Past triggers alone mean no more runs, and one later trigger
    // makes the task ready again. A logon trigger alone counts as no valid triggers, while a
    // system-start trigger is ready.
    const struct {
        bool read, disabled, running, hasRun;
        std::vector<TaskTrigger> triggers;
        const char* text;
    } cases[] = {
        {true, false, false, true, {ahead}, "Task is ready"},
        {true, false, true, true, {behind}, "Task is running"},
        {true, true, true, true, {ahead}, "Task is running"},
        {true, true, false, true, {ahead}, "Task has been disabled"},
        {true, false, false, false, {ahead}, "Task has not been run"},
        {true, false, false, false, {behind}, "Task has no more runs"},
        {true, false, false, true, {behind, ahead}, "Task is ready"},
        {true, false, false, true, {}, "Task is not scheduled"},
        {true, false, false, true, {Daily("2026-06-01 09:00", 0)}, "Task has no valid triggers"},
        {true, false, false, true, {Off(ahead)}, "Task has no valid triggers"},
        {true, false, false, true, {Make(TASK_EVENT_TRIGGER_AT_LOGON, "")}, "Task has no valid triggers"},
        {true, false, false, true, {Make(TASK_EVENT_TRIGGER_AT_SYSTEMSTART, "")}, "Task is ready"},
        {false, false, true, true, {ahead}, "Unknown"},
    };
    for (const auto& c : cases) {
        TaskStatusInput in;
        in.recordRead = c.read;
        in.taskDisabled = c.disabled;
        in.running = c.running;
        in.hasRun = c.hasRun;
        // Each case's triggers are copied into the input, so cases cannot share or change one
        // another's lists.
        in.triggers = c.triggers;
        in.now = now;
        EXPECT_EQ(GetStatusText(GetTaskStatus(in)).toStdString(), c.text)
            << "read " << c.read << " disabled " << c.disabled << " running " << c.running << " run "
            << c.hasRun << " triggers " << c.triggers.size();
    }
}
