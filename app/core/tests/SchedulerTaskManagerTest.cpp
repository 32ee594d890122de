// The task manager over the task store: the list (sorted, ".job" shown,
// damaged tasks as "Unknown"), names refused and taken, FindTask asking the
// store, the trigger operations and their checks, and the mended faults of
// deleting, account flags, removing, rewriting and creating a task.
#include "CSchedulerTaskManager.h"
#include "SchedulerRun.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using taskstore::TaskFields;

namespace {

// Each test gets its own temporary folder through the temp member, so tasks, run state and command
// files never leak between tests.
class SchedulerTaskManagerTest : public ::testing::Test {
protected:
    // Every call builds a new manager over the same two store folders. Two managers from Open
    // therefore see the same files, which lets a test play "another program" changing the store
    // behind a manager that already holds a list.
    std::unique_ptr<CSchedulerTaskManager> Open() const {
        return std::make_unique<CSchedulerTaskManager>(
            taskstore::TaskStore(temp.path("config/Tasks"), temp.path("state/Tasks")),
            CSchedulerTaskManager::Setup{"/opt/q/Quillon", false, temp.path("no-utmp")});
    }
    // The trailing slash matters because callers append to this string directly; for example, the
    // command file is expected at Data() + "tasks/Nightly.sh".
    std::string Data() const { return temp.path("data") + "/"; }
    // The request carries the task name, the session, the data folder, an absolute helper, the
    // working folder and a rewrite flag set to false. Tests change Rewrite and Helper on a copy to
    // reach the rewrite paths.
    ScheduledTaskRequest Request(const CString& name, const CString& session) const {
        return {name, session, Data(), "/opt/q/Quillon_Cons", "/opt/q/", false};
    }
    // RefreshTasks runs before reading, so the names reflect what is on disk now and not a list
    // kept from an earlier call.
    std::vector<std::string> Names(CSchedulerTaskManager& manager) const {
        manager.RefreshTasks();
        std::vector<std::string> names;
        for (const CSchedulerTask& task : manager.GetTasks())
            names.push_back(task.GetName().ToUtf8());
        return names;
    }

    tessel::testing::TempFolder temp{"taskmanager"};
};

// The expected order is by byte value. '[' (0x5B) sorts before 'a' (0x61), and the Cyrillic UTF-8
// bytes sort after every ASCII name, so it is not a case-folding or locale order.
TEST_F(SchedulerTaskManagerTest, TheListIsSortedShowsJobAndKeepsDamagedTasks) {
    auto manager = Open();
    for (const char16_t* name : {u"zeta", u"[Mirrant__Shop]", u"Сессия", u"alpha beta"})
        ASSERT_TRUE(manager->NewTask(name)) << manager->GetLastError();
    // A file in the tasks folder that does not parse as a task is still listed, under its file
    // name, instead of being dropped.
    std::ofstream(temp.path("config/Tasks/broken.job")) << "not a task\n";
    EXPECT_EQ(Names(*manager), (std::vector<std::string>{"[Mirrant__Shop].job", "alpha beta.job",
                                                         "broken.job", "zeta.job", "Сессия.job"}));
    for (const CSchedulerTask& task : manager->GetTasks()) {
        SCOPED_TRACE(task.GetName().ToUtf8());
        // Only the hand-written "broken" file counts as damaged; every task made through NewTask
        // must read back whole.
        EXPECT_EQ(task.IsDamaged(), task.GetStem() == "broken");
        if (task.IsDamaged()) {
            EXPECT_EQ(task.GetStatusText(), CString(u"Unknown"));
            // A damaged task reports "Unknown" and cannot be started.
            EXPECT_FALSE(task.StartTask());
        } else {
            // NewTask records the current user as the account.
            EXPECT_EQ(task.GetAccount().ToUtf8(), schedulerrun::CurrentUserName());
        }
    }
    EXPECT_FALSE(manager->NewTask(u"zeta")) << "a taken name";
    EXPECT_NE(manager->GetLastError().find("exists"), std::string::npos);
    // Names with a path part, a leading dash, an empty string, a control character or ".." are
    // refused. They are refused both when creating a task and when editing an existing one by
    // name.
    for (const char16_t* hostile : {u"../evil", u"-rf", u"a/b", u"", u"a\nb", u".."}) {
        EXPECT_FALSE(manager->NewTask(hostile)) << CString(hostile).ToUtf8();
        EXPECT_FALSE(manager->SetTaskComment(hostile, u"x"));
    }
    EXPECT_EQ(manager->GetTasks().size(), 5u);
}

// The manager's list is taken before the other manager creates the task, so finding it proves
// FindTask reads the store. The lookups also show that matching ignores case but does not match a
// bare prefix.
TEST_F(SchedulerTaskManagerTest, FindTaskAsksTheStoreNotTheLastList) {
    auto manager = Open();
    manager->RefreshTasks();
    ASSERT_TRUE(Open()->NewTask(u"Made Elsewhere")) << "another program's manager";
    EXPECT_TRUE(manager->FindTask(u"Made Elsewhere"));
    EXPECT_TRUE(manager->FindTask(u"made elsewhere"));
    EXPECT_FALSE(manager->FindTask(u"Made"));
    ASSERT_TRUE(Open()->DeleteTask(u"Made Elsewhere.job"));
    EXPECT_FALSE(manager->FindTask(u"Made Elsewhere"));
}

// The three tasks are stored as Shop.job, Shop.bak.job and Shop.job.job. One trailing ".job" is
// stripped only if it is there. For example, "Shop.job.job" becomes "Shop.job" and deletes
// Shop.job.job. "Shop.jo" names nothing, and ".job" leaves an empty stem, so both delete nothing.
TEST_F(SchedulerTaskManagerTest, DeleteStripsJobOnlyWhenPresent) {
    const struct {
        const char16_t* argument;
        std::vector<std::string> left;
        bool deleted;
    } cases[] = {
        // Listed by name: "Shop", "Shop.bak", "Shop.job".
        {u"Shop.job", {"Shop.bak.job", "Shop.job.job"}, true},
        {u"Shop.bak", {"Shop.job", "Shop.job.job"}, true}, // never "Shop" with four characters cut
        {u"Shop.job.job", {"Shop.job", "Shop.bak.job"}, true},
        {u"Shop.jo", {"Shop.job", "Shop.bak.job", "Shop.job.job"}, false},
        {u".job", {"Shop.job", "Shop.bak.job", "Shop.job.job"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.argument).ToUtf8());
        // Each case starts from an empty config folder so it deletes from the same three tasks.
        fs::remove_all(temp.path("config"));
        auto manager = Open();
        for (const char16_t* name : {u"Shop", u"Shop.bak", u"Shop.job"})
            ASSERT_TRUE(manager->NewTask(name));
        EXPECT_EQ(manager->DeleteTask(c.argument), c.deleted);
        EXPECT_EQ(Names(*manager), c.left);
    }
}

// Only kRunOnlyIfLoggedOn follows the loggedOn argument; every other bit is kept. In the last
// case, kRunOnlyIfLoggedOn | 0x1 with loggedOn false becomes 0x1.
TEST_F(SchedulerTaskManagerTest, AccountChangesOnlyItsFlag) {
    const struct {
        uint32_t before;
        bool loggedOn;
        uint32_t after;
    } cases[] = {
        {taskstore::kTaskDisabled | taskstore::kRunOnlyIfLoggedOn, false, taskstore::kTaskDisabled},
        {taskstore::kTaskDisabled, true, taskstore::kTaskDisabled | taskstore::kRunOnlyIfLoggedOn},
        {0, true, taskstore::kRunOnlyIfLoggedOn},
        {taskstore::kRunOnlyIfLoggedOn | 0x1, false, 0x1},
    };
    auto manager = Open();
    for (const auto& c : cases) {
        TaskFields fields;
        fields.Account = schedulerrun::CurrentUserName();
        fields.Flags = c.before;
        // Each case writes t again with its own starting flags, over the t left by the previous
        // case.
        ASSERT_TRUE(manager->WriteTask(u"t", fields, true));
        // An empty account name keeps the task's account, which stays the current user, as the
        // next check confirms.
        EXPECT_TRUE(manager->SetTaskAccount(u"t", CString(), u"secret", c.loggedOn))
            << manager->GetLastError();
        EXPECT_EQ(manager->GetTaskFlags(u"t"), c.after) << c.before;
        EXPECT_EQ(manager->GetTaskAccount(u"t").ToUtf8(), schedulerrun::CurrentUserName());
    }
    // A different account is refused.
    EXPECT_FALSE(manager->SetTaskAccount(u"t", u"someone-else", u"pw", false));
    // The password went nowhere.
    for (const auto& entry : fs::recursive_directory_iterator(temp.dir())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("secret"), std::string::npos)
            << entry;
    }
}

TEST_F(SchedulerTaskManagerTest, CreatingRewritingAndRemovingKeepTaskAndCommandFileTogether) {
    auto manager = Open();
    std::string why;
    const std::string commandFile = Data() + "tasks/Nightly.sh";

    // Refused before anything is written.
    EXPECT_FALSE(CreateScheduledTask(*manager, Request(u"Nightly", CString()), why));
    EXPECT_NE(why.find("no session"), std::string::npos) << why;
    EXPECT_FALSE(CreateScheduledTask(*manager, Request(u"Nightly", u"a\r\nrm -rf ~"), why));
    EXPECT_NE(why.find("control character"), std::string::npos) << why;
    EXPECT_FALSE(CreateScheduledTask(*manager, Request(u"../Nightly", u"Shop"), why));
    EXPECT_TRUE(Names(*manager).empty());
    EXPECT_FALSE(fs::exists(temp.path("data")));

    // A successful create writes the command file under the data folder and points the task's
    // Application at it. It also copies the working folder from the request.
    ASSERT_TRUE(CreateScheduledTask(*manager, Request(u"Nightly", u"Shop"), why)) << why;
    EXPECT_TRUE(fs::exists(commandFile));
    ASSERT_TRUE(manager->SetTaskComment(u"Nightly", u"keep me"));
    const TaskFields made = *manager->GetStore().Find("Nightly")->Fields;
    EXPECT_EQ(made.Application, commandFile);
    EXPECT_EQ(made.WorkingFolder, "/opt/q/");
    // A name that is already taken is refused unless Rewrite is set.
    EXPECT_FALSE(CreateScheduledTask(*manager, Request(u"Nightly", u"Other"), why))
        << "taken without rewrite";

    // A rewrite whose command file cannot be written leaves the old task whole.
    ScheduledTaskRequest rewrite = Request(u"Nightly", u"Other");
    rewrite.Rewrite = true;
    rewrite.Helper = "Quillon_Cons"; // not absolute: the command file is refused
    EXPECT_FALSE(CreateScheduledTask(*manager, rewrite, why));
    EXPECT_EQ(*manager->GetStore().Find("Nightly")->Fields, made);
    rewrite.Helper = "/opt/q/Quillon_Cons";
    // The successful rewrite replaces the task instead of editing it, so the comment set earlier
    // is gone.
    ASSERT_TRUE(CreateScheduledTask(*manager, rewrite, why)) << why;
    EXPECT_EQ(manager->GetTaskComment(u"Nightly"), CString()) << "a new task in its place";
    EXPECT_EQ(Names(*manager), std::vector<std::string>{"Nightly.job"});

    // A task that cannot be deleted keeps its command file.
    fs::remove(temp.path("config/Tasks/Nightly.job"));
    EXPECT_FALSE(RemoveScheduledTask(*manager, u"Nightly.job", Data(), why));
    EXPECT_TRUE(fs::exists(commandFile));
    // Removed: task, then its own command file; another program's file stays.
    ASSERT_TRUE(CreateScheduledTask(*manager, rewrite, why)) << why;
    EXPECT_TRUE(RemoveScheduledTask(*manager, u"Nightly.job", Data(), why)) << why;
    EXPECT_FALSE(fs::exists(commandFile));
    // A task whose Application lies outside the data folder's tasks folder keeps that file when
    // the task is removed.
    ASSERT_TRUE(manager->NewTask(u"Foreign"));
    const std::string foreign = temp.path("foreign.sh");
    std::ofstream(foreign) << "#!/bin/sh\n";
    ASSERT_TRUE(manager->SetTaskApplication(u"Foreign", CString(foreign), CString()));
    EXPECT_TRUE(RemoveScheduledTask(*manager, u"Foreign.job", Data(), why)) << why;
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(Names(*manager).empty());
}

// The trigger is daily from 2026-01-01 at the given hour, every day; all other fields keep their
// defaults. Different hours make triggers that compare unequal.
quillon::TaskTrigger DailyAt(std::uint16_t hour) {
    quillon::TaskTrigger trigger;
    trigger.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
    trigger.wBeginYear = 2026;
    trigger.wBeginMonth = 1;
    trigger.wBeginDay = 1;
    trigger.wStartHour = hour;
    trigger.DaysInterval = 1;
    return trigger;
}

// The task starts with DailyAt(1) and DailyAt(2). The first case appends DailyAt(4), making three
// triggers, and the second sets index 0 to DailyAt(5). Index 3 is then one past the end and -1 is
// before the start, so both are refused.
TEST_F(SchedulerTaskManagerTest, TriggersAreCheckedAndEventKindsOnlyListedAndDeleted) {
    auto manager = Open();
    ASSERT_TRUE(manager->NewTask(u"t"));
    ASSERT_TRUE(manager->AddTaskTrigger(u"t", DailyAt(1)));
    ASSERT_TRUE(manager->AddTaskTrigger(u"t", DailyAt(2)));
    quillon::TaskTrigger atStart;
    atStart.TriggerType = quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
    quillon::TaskTrigger noDays = DailyAt(3);
    // DaysInterval 0 makes the daily record invalid, and adding it must fail.
    noDays.DaysInterval = 0;
    const struct {
        const char* why;
        bool add; // else set index 0
        quillon::TaskTrigger trigger;
        int index;
        bool accepted;
    } cases[] = {
        {"a daily trigger", true, DailyAt(4), 0, true},
        {"set in range", false, DailyAt(5), 0, true},
        {"set past the end", false, DailyAt(5), 3, false},
        {"set before the start", false, DailyAt(5), -1, false},
        {"an invalid record", true, noDays, 0, false},
        {"at start-up is never written", true, atStart, 0, false},
        {"nor set", false, atStart, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int before = manager->GetTaskTriggerCount(u"t");
        const bool done = c.add ? manager->AddTaskTrigger(u"t", c.trigger)
                                : manager->SetTaskTrigger(u"t", c.index, c.trigger);
        EXPECT_EQ(done, c.accepted) << manager->GetLastError();
        // The count grows by one only for an accepted add; sets and refusals leave it unchanged.
        EXPECT_EQ(manager->GetTaskTriggerCount(u"t"), before + (done && c.add ? 1 : 0));
        if (done) {
            // Added triggers go to the end, so an add is read back at the old count and a set at
            // its index.
            const int at = c.add ? before : c.index;
            EXPECT_EQ(manager->GetTaskTrigger(u"t", at), c.trigger);
        }
    }
    EXPECT_EQ(manager->GetTaskTrigger(u"t", 3), std::nullopt);
    EXPECT_FALSE(manager->DeleteTaskTrigger(u"t", 3));
    EXPECT_FALSE(manager->DeleteTaskTrigger(u"t", -1));

    // A start-up trigger made elsewhere is listed and can be deleted.
    ASSERT_TRUE(manager->GetStore().Update("t", [&](TaskFields& fields) {
        fields.Triggers.insert(fields.Triggers.begin(), quillon::WriteTaskTrigger(atStart).toStdString());
        return true;
    }));
    EXPECT_EQ(manager->GetTaskTriggerCount(u"t"), 4);
    EXPECT_EQ(manager->GetTaskTrigger(u"t", 0), atStart);
    EXPECT_TRUE(manager->DeleteTaskTrigger(u"t", 0));
    // After the start-up trigger is deleted, index 0 is again the DailyAt(5) set earlier.
    EXPECT_EQ(manager->GetTaskTrigger(u"t", 0), DailyAt(5));
    EXPECT_EQ(manager->GetTaskTriggerCount(u"t"), 3);
}

// The once trigger in 2020 lies in the past, so a task that has run with only that trigger has no
// more runs.
TEST_F(SchedulerTaskManagerTest, TheStatusComesFromTheTaskItsRunAndItsTriggers) {
    quillon::TaskTrigger past = DailyAt(1);
    past.TriggerType = quillon::TASK_TIME_TRIGGER_ONCE;
    past.wBeginYear = 2020;
    const struct {
        const char* status;
        uint32_t flags;
        std::vector<quillon::TaskTrigger> triggers;
        bool hasRun;
        bool running;
    } cases[] = {
        {"Task is not scheduled", 0, {}, false, false},
        {"Task has not been run", 0, {DailyAt(1)}, false, false},
        {"Task is ready", 0, {DailyAt(1)}, true, false},
        {"Task has no more runs", 0, {past}, true, false},
        {"Task has been disabled", taskstore::kTaskDisabled, {DailyAt(1)}, true, false},
        {"Task is running", 0, {DailyAt(1)}, true, true},
    };
    auto manager = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The state folder is cleared so no run record or lock carries over from the previous
        // case.
        fs::remove_all(temp.path("state"));
        TaskFields fields;
        fields.Account = schedulerrun::CurrentUserName();
        fields.Flags = c.flags;
        for (const quillon::TaskTrigger& trigger : c.triggers)
            fields.Triggers.push_back(quillon::WriteTaskTrigger(trigger).toStdString());
        ASSERT_TRUE(manager->WriteTask(u"t", fields, true));
        // Any recorded run is enough to move the status from "has not been run".
        if (c.hasRun) manager->GetStore().WriteRunState("t", {1700000000, 1700000060, 0, 4242});
        // The running case holds the task's run lock while the list is refreshed, and closes it
        // afterwards.
        const int held = c.running ? manager->GetStore().TryRunLock("t") : -1;
        manager->RefreshTasks();
        ASSERT_EQ(manager->GetTasks().size(), 1u);
        EXPECT_EQ(manager->GetTasks()[0].GetStatusText().ToUtf8(), c.status);
        if (held >= 0) ::close(held);
    }
}

TEST_F(SchedulerTaskManagerTest, ATaskWithAnUnreadableTriggerIsUnknownAndLeftAsItIs) {
    auto manager = Open();
    ASSERT_TRUE(manager->NewTask(u"t"));
    ASSERT_TRUE(manager->AddTaskTrigger(u"t", DailyAt(1)));
    // A trigger line the manager cannot read is added straight through the store.
    ASSERT_TRUE(manager->GetStore().Update("t", [](TaskFields& fields) {
        fields.Triggers.push_back("not a trigger");
        return true;
    }));
    const std::string file = temp.path("config/Tasks/t.job");
    // The file's bytes are taken before the refresh so the test can prove that nothing in the
    // manager rewrote it.
    std::ifstream in(file, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(in), {});
    manager->RefreshTasks();
    ASSERT_EQ(manager->GetTasks().size(), 1u);
    EXPECT_TRUE(manager->GetTasks()[0].IsDamaged());
    EXPECT_EQ(manager->GetTasks()[0].GetStatusText(), CString(u"Unknown"));
    // Once damaged, the task refuses edits. It also reports zero triggers instead of the one
    // readable trigger.
    EXPECT_FALSE(manager->SetTaskComment(u"t", u"x"));
    EXPECT_FALSE(manager->AddTaskTrigger(u"t", DailyAt(2)));
    EXPECT_FALSE(manager->DeleteTaskTrigger(u"t", 1));
    EXPECT_EQ(manager->GetTaskTriggerCount(u"t"), 0);
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);
}

} // namespace
