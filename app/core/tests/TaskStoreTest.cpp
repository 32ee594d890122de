// The scheduled-task store: which names it takes (hostile ones refused,
// spaces, brackets and other scripts kept), values with line breaks and
// backslashes read back as written, damaged files listed with their reason
// and never overwritten, two program instances changing one task at once
// without losing a change, and one run lock per task.
#include "TaskStore.h"
#include "SchedulerRun.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace taskstore;

namespace {

// Each test gets a fresh temporary folder, and every store the fixture opens works on the same
// config and state folders inside it, so two stores stand for two program instances.
class TaskStoreTest : public ::testing::Test {
protected:
    // A new store on each call; tests open several over the same files to check that nothing
    // depends on state held in one object.
    TaskStore Open() const { return TaskStore(temp.path("config/Tasks"), temp.path("state/Tasks")); }
    // Plants exact bytes without going through the store, making the folder first since no store
    // may have written there yet.
    void WriteRaw(const std::string& name, const std::string& bytes) const {
        fs::create_directories(temp.path("config/Tasks"));
        std::ofstream(temp.path("config/Tasks/" + name), std::ios::binary) << bytes;
    }

    tessel::testing::TempFolder temp{"taskstore"};
};

// Fields that pass the checks: absolute command and folder, and the current user as account. The
// two triggers hold a real line break and a backslash followed by "n", so a round trip has to keep
// those two apart.
TaskFields Sample(const std::string& comment) {
    TaskFields fields;
    fields.Application = "/home/u/.local/share/x/tasks/t.sh";
    fields.WorkingFolder = "/opt/q/";
    fields.Account = schedulerrun::CurrentUserName();
    fields.Comment = comment;
    fields.Flags = kRunOnlyIfLoggedOn;
    fields.Triggers = {"Type=1\nDays=2", "a\\nb"};
    return fields;
}

TEST_F(TaskStoreTest, NamesAreFileStemsThatCannotLeaveTheFolder) {
    const struct {
        std::string name;
        const char* refused; // piece of the reason, or null when taken
    } cases[] = {
        {"Nightly copy", nullptr},
        {"[Mirrant__Shop]", nullptr},
        {"Сессия №2 (ежедневно)", nullptr},
        {"東京 backup", nullptr},
        {"v1.2", nullptr},
        {std::string(200, 'n'), nullptr},
        {"", "empty"},
        {"a/b", "\"/\""},
        {"..", "\"..\""},
        {"a..b", "\"..\""},
        {"-rf", "\"-\""},
        {".hidden", "\".\""},
        {"a\nb", "control"},
        {"a\rb", "control"},
        {"a\tb", "control"},
        {"a\x7f", "control"},
        {"a\xc2\x85z", "control"}, // U+0085, a line break of C1
        {"a\xff", "UTF-8"},
        {"\xc0\xaf", "UTF-8"},      // "/" in an overlong form
        {"a\xed\xa0\x80", "UTF-8"}, // a lone surrogate
        {std::string(201, 'n'), "longer"},
    };
    // One store for all cases, so names taken by earlier cases stay on disk while later ones run.
    TaskStore store = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty reason means the name is taken; otherwise the reason has to contain the case's
        // piece, such as "control" for a tab.
        const std::string why = CheckTaskName(c.name);
        if (c.refused) {
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
            // A refused name throws, which keeps it apart from a name already in use; that case
            // returns false instead.
            EXPECT_THROW(store.Create(c.name, Sample("")), TaskStoreError);
            continue;
        }
        EXPECT_EQ(why, "");
        // The comment is set to the name so that the read-back below can tell whose content came
        // back.
        ASSERT_TRUE(store.Create(c.name, Sample(c.name)));
        // The second Create must not replace the first; the comparison on the next lines would
        // fail if the comment "again" had been stored.
        EXPECT_FALSE(store.Create(c.name, Sample("again"))) << "a taken name is refused";
        const std::optional<StoredTask> found = store.Find(c.name);
        ASSERT_TRUE(found && found->Fields) << (found ? found->Damage : "missing");
        EXPECT_EQ(*found->Fields, Sample(c.name));
        // The file is the name plus ".job", so the 200-character name becomes a 204-character file
        // name.
        EXPECT_TRUE(fs::exists(temp.path("config/Tasks/" + c.name + ".job")));
    }
    // Nothing was written outside the tasks folder.
    for (const auto& entry : fs::recursive_directory_iterator(temp.dir())) {
        // The .lock file and every .job have to sit directly in the tasks folder; a name like
        // "a/b" or ".." would show up here in another folder.
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), temp.path("config/Tasks")) << entry;
        }
    }
}

// Replace writes whether or not the task exists, so the first value creates "t" and each later one
// overwrites it.
TEST_F(TaskStoreTest, ValuesComeBackAsWritten) {
    const std::string values[] = {
        "",           "line\nbreak", "cr\r\nlf", "back\\slash", "\\n is not a break", "key=value=more",
        "trailing\\", "Ünïcödé ✓"};
    TaskStore store = Open();
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        TaskFields fields = Sample(value);
        // The second trigger differs from the first, so a swap or a dropped duplicate would show.
        fields.Triggers = {value, value + "2"};
        store.Replace("t", fields);
        EXPECT_EQ(store.Find("t")->Fields, fields);
    }
}

// A user other than the one running the tests ("root" unless that is us).
std::string OtherUser() {
    // Gives an account that is surely not the current one, whichever user runs the tests.
    return schedulerrun::CurrentUserName() == "root" ? "nobody" : "root";
}

// The task file `text` with the one line of `key` given `value`.
std::string WithField(const std::string& text, const std::string& key, const std::string& value) {
    // The search includes the line break before the key, so it never matches the key inside
    // another value; the +1 moves past that break. For "Format=1\nAccount=u\n" with key Account,
    // at is 9 and end is 18, and the result is "Format=1\nAccount=root\n".
    const size_t at = text.find("\n" + key + "=") + 1;
    const size_t end = text.find('\n', at);
    return text.substr(0, at) + key + "=" + value + text.substr(end);
}

TEST_F(TaskStoreTest, ANewOrChangedTaskIsHeldToTheRuleAStoredOneIsReadBy) {
    // Each entry breaks one rule: a foreign or empty account, a relative command, a relative
    // folder.
    const std::function<void(TaskFields&)> spoil[] = {
        [](TaskFields& f) { f.Account = OtherUser(); },
        [](TaskFields& f) { f.Account.clear(); },
        [](TaskFields& f) { f.Application = "t.sh"; },
        [](TaskFields& f) { f.WorkingFolder = "work"; },
    };
    TaskStore store = Open();
    ASSERT_TRUE(store.Create("kept", Sample("fine")));
    const std::optional<StoredTask> before = store.Find("kept");
    for (size_t i = 0; i < std::size(spoil); ++i) {
        SCOPED_TRACE(i);
        TaskFields fields = Sample("spoilt");
        spoil[i](fields);
        EXPECT_FALSE(CheckTaskFields(fields).empty());
        EXPECT_THROW(store.Create("new", fields), TaskStoreError);
        // A refused Create leaves no file behind that Find could read.
        EXPECT_FALSE(store.Find("new"));
        EXPECT_THROW(store.Replace("kept", fields), TaskStoreError);
        // The check runs on the fields after the callback has changed them, so Update throws and
        // the stored file stays as Find first read it.
        EXPECT_THROW(store.Update("kept",
                                  [&](TaskFields& f) {
                                      spoil[i](f);
                                      return true;
                                  }),
                     TaskStoreError);
        EXPECT_EQ(store.Find("kept")->Fields, before->Fields) << "left as it was";
    }
}

TEST_F(TaskStoreTest, ADamagedFileIsListedWithItsReasonAndNeverOverwritten) {
    // The valid text that each case then damages by adding, cutting or editing lines.
    const std::string good = FormatTaskFile(Sample("fine"));
    const struct {
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"b-not-text.job", good + "Trigger=\xff\n", "not UTF-8"},
        {"c-no-format.job", good.substr(9), "Format=1"},
        {"d-unknown-key.job", good + "Password=x\n", "unknown key"},
        {"e-bad-flags.job", "Format=1\nApplication=\nWorkingFolder=\nAccount=\nComment=\nFlags=12x\n",
         "Flags"},
        {"f-missing.job", "Format=1\nApplication=\nFlags=0\n", "missing"},
        {"g-twice.job", good + "Comment=again\n", "twice"},
        {"h-escape.job", good + "Trigger=a\\tb\n", "backslash"},
        {"i-cut.job", good.substr(0, good.size() - 3), "cut short"},
        {"j-no-equals.job", good + "Trigger\n", "no \"=\""},
        {"k-empty.job", "", "Format=1"},
        {"l-other-account.job", WithField(good, "Account", OtherUser()), "not as the current user"},
        {"m-relative-command.job", WithField(good, "Application", "tasks/t.sh"), "not an absolute path"},
        {"n-relative-folder.job", WithField(good, "WorkingFolder", "."), "not an absolute path"},
    };
    TaskStore store = Open();
    // The names are prefixed "a-" to "n-", so the sorted listing follows the order of the cases
    // array.
    ASSERT_TRUE(store.Create("a-good", Sample("fine")));
    for (const auto& c : cases)
        WriteRaw(c.file, c.bytes);
    const std::vector<StoredTask> listed = store.List();
    // A damaged file is still listed, as one entry with no fields and a reason.
    ASSERT_EQ(listed.size(), std::size(cases) + 1);
    EXPECT_EQ(listed[0].Name, "a-good");
    EXPECT_TRUE(listed[0].Fields);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.file);
        const StoredTask& task = listed[i + 1];
        EXPECT_EQ(task.Name + ".job", c.file) << "sorted by name";
        EXPECT_FALSE(task.Fields);
        EXPECT_NE(task.Damage.find(c.reason), std::string::npos) << task.Damage;
        // Update refuses a damaged task instead of rewriting it from what could be parsed; the
        // byte comparison below checks that the file was not touched.
        EXPECT_THROW(store.Update(task.Name,
                                  [](TaskFields& f) {
                                      f.Comment = "changed";
                                      return true;
                                  }),
                     TaskStoreError);
        std::ifstream in(temp.path(std::string("config/Tasks/") + c.file), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << "left as it was";
    }
}

TEST_F(TaskStoreTest, AFileWithoutAnyOneOfItsFieldsIsDamaged) {
    const std::string good = FormatTaskFile(Sample("fine"));
    TaskStore store = Open();
    for (const char* key : {"Application", "WorkingFolder", "Account", "Comment", "Flags"}) {
        SCOPED_TRACE(key);
        // If the key were missing, find would give npos and the +1 would wrap it to 0, which the
        // assert below catches.
        const size_t at = good.find(std::string("\n") + key + "=") + 1;
        ASSERT_NE(at, 0u);
        std::string without = good;
        // Erases from the key through its line break, so the lines around it join with no gap.
        without.erase(at, good.find('\n', at) + 1 - at);
        // The same file name each time, so the listing holds just this one spoiled file.
        WriteRaw("t.job", without);
        const std::vector<StoredTask> listed = store.List();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_FALSE(listed[0].Fields);
        EXPECT_NE(listed[0].Damage.find("missing"), std::string::npos) << listed[0].Damage;
    }
}

TEST_F(TaskStoreTest, TwoProgramsChangingOneTaskLoseNoChange) {
    // Two children with 40 updates each must leave exactly 80 triggers.
    constexpr int kEach = 40;
    TaskFields first;
    first.Account = schedulerrun::CurrentUserName();
    ASSERT_TRUE(Open().Create("shared", first));
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        // Forked after Create, so both children find "shared" already on disk.
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // A store of its own, as a second program would have.
            TaskStore mine = Open();
            int failures = 0;
            for (int i = 0; i < kEach; ++i)
                failures += !mine.Update("shared", [&](TaskFields& fields) {
                    fields.Triggers.push_back(std::to_string(p) + ":" + std::to_string(i));
                    return true;
                });
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> triggers = Open().Find("shared")->Fields->Triggers;
    // Had one child read the triggers, the other written, and the first written over it, some of
    // the 80 entries would be gone.
    EXPECT_EQ(triggers.size(), 2u * kEach);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(
                std::count(triggers.begin(), triggers.end(), std::to_string(p) + ":" + std::to_string(i)), 1);
    // No temporary file was left behind.
    for (const auto& entry : fs::directory_iterator(temp.path("config/Tasks")))
        EXPECT_TRUE(entry.path().filename() == "shared.job" || entry.path().filename() == ".lock") << entry;
}

TEST_F(TaskStoreTest, OneRunOfATaskAtATime) {
    TaskStore first = Open(), second = Open();
    EXPECT_FALSE(second.IsRunning("t"));
    // A result of zero or more is a held descriptor, and closing it releases the lock; -1 means
    // another holder has it.
    const int held = first.TryRunLock("t");
    ASSERT_GE(held, 0);
    EXPECT_EQ(second.TryRunLock("t"), -1) << "a second run is refused";
    EXPECT_TRUE(second.IsRunning("t"));
    // Locks are per task name, so "u" can be taken while "t" is held.
    const int other = second.TryRunLock("u");
    EXPECT_GE(other, 0) << "another task runs beside it";
    ::close(other);
    ::close(held);
    // Closing the descriptor is enough for a second store to see the task as idle again.
    EXPECT_FALSE(second.IsRunning("t"));

    // Arbitrary values, written by one store and read back through the other.
    const RunState state{1700000000, 1700000060, 143, 4242};
    first.WriteRunState("t", state);
    EXPECT_EQ(second.ReadRunState("t"), state);
    // A task that never ran reads back as a default RunState rather than failing.
    EXPECT_EQ(second.ReadRunState("never"), RunState{});
}

} // namespace
