// The minute tick deciding which tasks to start: a due trigger starts its
// task once (also from a late tick), and nothing starts for a task that is
// disabled, damaged, running, not due, "run only if logged on" without a
// login, or after the clock went back; the start-up tick starts only the
// start-up triggers. The supervisor is a stub that records its arguments.
#include "SchedulerTick.h"
#include "SchedulerRun.h"
#include "TaskTrigger.h"
#include "TempFolder.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utmpx.h>

namespace fs = std::filesystem;
using taskstore::TaskFields;

namespace {

// 2026-03-04 10:00 local time, and a trigger once at that minute.
std::time_t LocalTime(int hour, int minute) {
    // tm_mon counts from 0, so 2 is March. Setting tm_isdst to -1 lets mktime decide whether
    // summer time applies on that date.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The trigger starts on 2026-03-04 at 10:00, the minute LocalTime(10, 0) returns. It is returned
// in the stored text form that TaskFields::Triggers holds.
std::string Trigger(quillon::TaskTriggerType type, uint32_t flags = 0) {
    quillon::TaskTrigger trigger;
    trigger.TriggerType = type;
    trigger.wBeginYear = 2026;
    trigger.wBeginMonth = 3;
    trigger.wBeginDay = 4;
    trigger.wStartHour = 10;
    trigger.rgFlags = flags;
    return quillon::WriteTaskTrigger(trigger).toStdString();
}

// The window is from the last tick, exclusive, to now. A late tick (09:59 to 10:25) still catches
// the 10:00 trigger. A last tick of exactly 10:00 means that minute was already looked at. With no
// .last-tick file, 10:00:30 still starts the task.
TEST(SchedulerTick, OnlyADueTaskThatMayRunStarts) {
    const std::string once = Trigger(quillon::TASK_TIME_TRIGGER_ONCE);
    const struct {
        const char* why;
        uint32_t flags;
        std::vector<std::string> triggers;
        bool running;
        bool loggedOn;
        std::time_t lastTick; // 0: the first tick ever
        std::time_t now;
        bool startup;
        bool starts;
        const char* damage = nullptr; // a stored file no new task could be: "account", "command"
    } cases[] = {
        {"due in this minute", 0, {once}, false, false, LocalTime(9, 59), LocalTime(10, 0), false, true},
        {"a late tick", 0, {once}, false, false, LocalTime(9, 59), LocalTime(10, 25), false, true},
        {"the first tick ever", 0, {once}, false, false, 0, LocalTime(10, 0) + 30, false, true},
        {"not yet due", 0, {once}, false, false, LocalTime(9, 58), LocalTime(9, 59), false, false},
        {"already looked at", 0, {once}, false, false, LocalTime(10, 0), LocalTime(10, 1), false, false},
        {"the clock set back", 0, {once}, false, false, LocalTime(10, 30), LocalTime(10, 0), false, false},
        {"disabled",
         taskstore::kTaskDisabled,
         {once},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         false},
        {"still running", 0, {once}, true, false, LocalTime(9, 59), LocalTime(10, 0), false, false},
        {"a trigger that cannot be read",
         0,
         {once, "Type=9"},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         false},
        {"logged on only, nobody is",
         taskstore::kRunOnlyIfLoggedOn,
         {once},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         false},
        {"logged on only, the user is",
         taskstore::kRunOnlyIfLoggedOn,
         {once},
         false,
         true,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         true},
        {"at start-up",
         0,
         {once, Trigger(quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART)},
         false,
         false,
         LocalTime(10, 30),
         LocalTime(10, 31),
         true,
         true},
        {"start-up starts no timed trigger",
         0,
         {once},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         true,
         false},
        {"a disabled start-up trigger",
         0,
         {Trigger(quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART, quillon::TASK_TRIGGER_FLAG_DISABLED)},
         false,
         false,
         0,
         LocalTime(10, 0),
         true,
         false},
        {"as another account",
         0,
         {once},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         false,
         "account"},
        {"a relative command file",
         0,
         {once},
         false,
         false,
         LocalTime(9, 59),
         LocalTime(10, 0),
         false,
         false,
         "command"},
    };
    // Each case gets its own folder, stub supervisor and store, so no lock, state or output is
    // shared between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        tessel::testing::TempFolder temp("tick");
        // The supervisor's stand-in records that it was started.
        const std::string program = temp.path("supervisor");
        // The stub appends one line with its arguments to "started", so the file's content shows
        // whether it ran and with what.
        std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << temp.path("started") << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        const std::string utmp = temp.path("utmp");
        // An empty utmp file means nobody is logged on. Only the loggedOn case adds a USER_PROCESS
        // entry for the current user.
        std::ofstream(utmp).close();
        if (c.loggedOn) {
            ASSERT_EQ(::utmpxname(utmp.c_str()), 0);
            ::setutxent();
            utmpx entry{};
            entry.ut_type = USER_PROCESS;
            std::strncpy(entry.ut_user, schedulerrun::CurrentUserName().c_str(), sizeof entry.ut_user);
            std::strncpy(entry.ut_id, "t1", sizeof entry.ut_id);
            ASSERT_NE(::pututxline(&entry), nullptr);
            ::endutxent();
        }
        TickContext context{taskstore::TaskStore(temp.path("config"), temp.path("state")), program, utmp,
                            c.now, c.startup};
        TaskFields fields;
        fields.Application = "/bin/true";
        fields.Account = schedulerrun::CurrentUserName();
        fields.Flags = c.flags;
        fields.Triggers = c.triggers;
        // The account is swapped between root and nobody, so it always differs from the current
        // user.
        if (c.damage) {
            // Written by hand, as the store refuses to: another account, or
            // a command that would be looked for in cron's folder.
            if (std::string(c.damage) == "account")
                fields.Account = fields.Account == "root" ? "nobody" : "root";
            else
                fields.Application = "true";
            fs::create_directories(temp.path("config"));
            std::ofstream(temp.path("config/task.job")) << taskstore::FormatTaskFile(fields);
        } else {
            ASSERT_TRUE(context.Store.Create("task", fields));
        }
        fs::create_directories(temp.path("state"));
        // No .last-tick file is written when lastTick is 0, which models the first tick ever.
        if (c.lastTick) std::ofstream(temp.path("state/.last-tick")) << c.lastTick << "\n";
        const int held = c.running ? context.Store.TryRunLock("task") : -1;

        std::ostringstream err;
        // RunTick returns how many tasks it started, here one or none.
        EXPECT_EQ(RunTick(context, err), c.starts ? 1 : 0) << err.str();
        if (held >= 0) ::close(held);
        if (c.starts) {
            // The stand-in runs detached: wait for its line.
            for (int i = 0; i < 200 && ReadFile(temp.path("started")).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(ReadFile(temp.path("started")), "/Supervise task 0\n");
        }
        // The kept value is max(lastTick, now). For example, when the clock is set back, 10:30
        // stays rather than 10:00, so the minutes up to 10:30 are not looked at twice. Start-up
        // ticks are not checked here.
        if (!c.startup) {
            EXPECT_EQ(ReadFile(temp.path("state/.last-tick")),
                      std::to_string(std::max(c.lastTick, c.now)) + "\n")
                << "the later of the last tick and now is kept";
        }
    }
}

} // namespace
