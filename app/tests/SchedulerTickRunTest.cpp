// Scheduled tasks end to end: a task made as the task editor makes it (its
// command file and a trigger due in the next minute) for a stored Access to
// Access session; the program's tick in cron's bare environment (no HOME, a
// minimal PATH) starts nothing before the due time; a tick at the due time
// starts the run detached, which goes through the command file and the
// console helper, copies the rows and records exit code 0; a second tick of
// that minute starts nothing more. Then a task whose run hangs: a second
// start is refused while it runs, and Stop ends its process group.
#include "CSchedulerTaskManager.h"
#include "QuillonTestSupport.h"
#include "SchedulerRun.h"
#include "SchedulerTick.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

using namespace quillontest;

namespace {

// A trigger that runs once, at the local minute of `at`.
quillon::TaskTrigger OnceAt(std::time_t at) {
    std::tm local{};
    ::localtime_r(&at, &local);
    quillon::TaskTrigger trigger;
    trigger.TriggerType = quillon::TASK_TIME_TRIGGER_ONCE;
    trigger.wBeginYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    trigger.wBeginMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    trigger.wBeginDay = static_cast<std::uint16_t>(local.tm_mday);
    trigger.wStartHour = static_cast<std::uint16_t>(local.tm_hour);
    trigger.wStartMinute = static_cast<std::uint16_t>(local.tm_min);
    return trigger;
}

// Waits (without asserting how long it takes) until the task's run has
// ended; the run state.
taskstore::RunState WaitForEnd(taskstore::TaskStore& store, const std::string& task) {
    for (int i = 0; i < 1800; ++i) {
        const taskstore::RunState state = store.ReadRunState(task);
        if (state.ExitCode && !store.IsRunning(task)) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << task << " did not end";
    return store.ReadRunState(task);
}

// Whether a process of the group lives (a zombie waiting to be reaped by
// whoever adopted it does not count).
bool LiveInGroup(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string text;
        if (!std::getline(in, text)) continue;
        // pid (comm) state ppid pgrp ...
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// Runs the program with only the environment given.
Finished RunBare(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> argv{"/usr/bin/env", "-i"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(ProgramPath());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/env", std::vector<std::string>(argv.begin() + 1, argv.end()));
}

class SchedulerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", xdg.Path("state").c_str(), 1);
        manager = std::make_unique<CSchedulerTaskManager>(
            taskstore::TaskStore::ForCurrentUser(),
            CSchedulerTaskManager::Setup{ProgramPath(), false, xdg.Path("no-utmp")});
    }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    XdgFolders xdg;
    std::unique_ptr<CSchedulerTaskManager> manager;
};

TEST_F(SchedulerRunTest, ATaskDueInTheNextMinuteRunsAStoredSessionThroughTheHelper) {
    ASSERT_TRUE(TesselInit(CString()));
    const std::string destination = StoreSampleCopy(xdg, u"Nightly copy", 30, 120).destination;
    if (HasFatalFailure()) return;
    const CString name = u"[Mirrant__Nightly copy]";
    ScheduledTaskRequest request{name,         u"Nightly copy", xdg.Data().string() + "/",
                                 HelperPath(), xdg.Path(""),    false};
    std::string why;
    ASSERT_TRUE(CreateScheduledTask(*manager, request, why)) << why;

    // Due at the start of the next minute, local time.
    const std::time_t now = std::time(nullptr);
    const std::time_t due = now - now % 60 + 60;
    ASSERT_TRUE(manager->AddTaskTrigger(name, OnceAt(due))) << manager->GetLastError();

    // cron's environment: no HOME, PATH minimal; the test's own folders.
    const Finished early =
        RunBare({"/Tick"}, {"PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + xdg.Path("config"),
                            "XDG_DATA_HOME=" + xdg.Path("data"), "XDG_STATE_HOME=" + xdg.Path("state")});
    EXPECT_EQ(early.exitCode, 0) << early.Err();
    taskstore::TaskStore& store = manager->GetStore();
    const std::string stem = "[Mirrant__Nightly copy]";
    EXPECT_EQ(store.ReadRunState(stem), taskstore::RunState{}) << "not due yet";

    // The tick of the due minute, by hand.
    std::ostringstream err;
    TickContext tick{store, ProgramPath(), xdg.Path("no-utmp"), static_cast<int64_t>(due) + 5, false};
    EXPECT_EQ(RunTick(tick, err), 1) << err.str();
    const taskstore::RunState ended = WaitForEnd(store, stem);
    // The run went through the command file and the console helper.
    std::ifstream outFile(store.StateFolder() + "/" + stem + ".out", std::ios::binary);
    const std::string out(std::istreambuf_iterator<char>(outFile), {});
    EXPECT_EQ(ended.ExitCode, 0) << out;
    EXPECT_NE(out.find("Quillon command line helper."), std::string::npos) << out;
    EXPECT_NE(out.find("100%"), std::string::npos) << out;
    EXPECT_GT(ended.Pid, 0);
    EXPECT_GE(ended.End, ended.Start);
    EXPECT_EQ(CountRows(destination, sample::kCustomers), 30);
    EXPECT_EQ(CountRows(destination, sample::kOrders), 120);

    // The same minute again (and a clock set back): nothing more starts.
    for (const int64_t at : {static_cast<int64_t>(due) + 40, static_cast<int64_t>(due) - 3600}) {
        tick.Now = at;
        EXPECT_EQ(RunTick(tick, err), 0) << err.str();
    }
    EXPECT_EQ(store.ReadRunState(stem), ended);
}

TEST_F(SchedulerRunTest, OneRunAtATimeAndStopEndsItsGroup) {
    // A command file that hangs, with a child of its own in the group.
    const std::string script = xdg.Path("hang.sh");
    std::ofstream(script) << "#!/bin/sh\nsleep 600 &\nwait\n";
    const CString name = u"Hangs";
    ASSERT_TRUE(manager->NewTask(name)) << manager->GetLastError();
    ASSERT_TRUE(manager->SetTaskApplication(name, CString(script), CString(xdg.Path(""))));
    manager->RefreshTasks();
    ASSERT_EQ(manager->GetTasks().size(), 1u);
    const CSchedulerTask& task = manager->GetTasks()[0];
    taskstore::TaskStore& store = manager->GetStore();

    ASSERT_TRUE(task.StartTask());
    for (int i = 0; i < 600 && !(store.IsRunning("Hangs") && store.ReadRunState("Hangs").Pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(store.IsRunning("Hangs"));
    EXPECT_FALSE(task.StartTask()) << "a second run while one goes";
    // Even a supervisor started past that check runs nothing.
    std::string why;
    EXPECT_EQ(schedulerrun::Supervise(store, "Hangs", 0, why), schedulerrun::kAlreadyRunning);
    const pid_t group = store.ReadRunState("Hangs").Pid;

    ASSERT_TRUE(task.StopTask());
    const taskstore::RunState ended = WaitForEnd(store, "Hangs");
    EXPECT_EQ(ended.ExitCode, 128 + SIGTERM);
    // The group's other process got the signal too.
    bool left = true;
    for (int i = 0; i < 600 && (left = LiveInGroup(group)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(left) << "a process of the run's group is left";
    EXPECT_FALSE(task.StopTask()) << "nothing to stop";
}

} // namespace
