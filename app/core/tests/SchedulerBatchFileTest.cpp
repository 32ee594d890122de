// The command file of a scheduled task, run by /bin/sh as the tick runs it,
// with a stub console helper that records its arguments: for every session
// name the helper gets exactly one argument, "/Session:" and the name byte
// for byte, however the name tries to break out of its quotes; names that
// could end the comment line are refused and leave no file.
#include "CSchedulerBatchFile.h"
#include "TempFolder.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs `sh script` with ARGS_OUT set; the helper's arguments, NUL-separated.
std::string RunScript(const std::string& script, const std::string& argsOut) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("ARGS_OUT", argsOut.c_str(), 1);
        ::execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadFile(argsOut);
}

TEST(SchedulerBatchFile, TheHelperGetsExactlyOneArgumentWhateverTheName) {
    tessel::testing::TempFolder temp("batchfile");
    // The helper's own folder is hostile too: a quote, a blank and $(...).
    const fs::path helperFolder = temp.dir() / "it's $(touch pwned) dir";
    fs::create_directories(helperFolder);
    const std::string helper = (helperFolder / "Quillon_Cons").string();
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > \"$ARGS_OUT\"\n";
    fs::permissions(helper, fs::perms::owner_all);

    const struct {
        std::string session;
        const char* refused; // piece of the reason, or null
    } cases[] = {
        {"Nightly copy", nullptr},
        {"it's", nullptr},
        {"'", nullptr},
        {"a'b'c''", nullptr},
        {"$(touch pwned)", nullptr},
        {"`touch pwned`", nullptr},
        {"x; touch pwned #", nullptr},
        {"$HOME ${PATH} ~", nullptr},
        {"a *", "which no session name may hold"},
        {"100% done", nullptr},
        {"Сессия №2 東京", nullptr},
        {"[Mirrant__Shop]", nullptr},
        {"a\nb", "control character"},
        {"a\r\ntouch pwned", "control character"},
        {"tab\there", "control character"},
        {"", "empty"},
        {"say \"hi\"", "double quote"},
        {"../other", "path separator"},
    };
    const std::string path = temp.path("data/tasks/task.sh");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        fs::remove(path);
        CSchedulerBatchFile file;
        file.Set(path, CString(c.session), helper);
        std::string why;
        if (c.refused) {
            EXPECT_FALSE(file.Write(why));
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_TRUE(file.Write(why)) << why;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        const std::string text = ReadFile(path);
        EXPECT_EQ(text.rfind("#!/bin/sh\n# File: Quillon_Cons\n# Session: " + c.session + "\n", 0), 0u)
            << text;
        const std::string args = RunScript(path, temp.path("args"));
        EXPECT_EQ(args, std::string("1\0/Session:", 11) + c.session + std::string(1, '\0'));
        EXPECT_FALSE(fs::exists(temp.dir() / "pwned"));
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    }
}

TEST(SchedulerBatchFile, AFailedWriteIsReported) {
    tessel::testing::TempFolder temp("batchfile");
    // A file where the tasks folder should be.
    std::ofstream(temp.path("data")) << "x";
    CSchedulerBatchFile file;
    file.Set(temp.path("data/tasks/t.sh"), CString("Shop"), "/opt/q/Quillon_Cons");
    std::string why;
    EXPECT_FALSE(file.Write(why));
    EXPECT_NE(why.find("data"), std::string::npos) << why;
    file.Set(temp.path("t.sh"), CString("Shop"), "Quillon_Cons");
    EXPECT_FALSE(file.Write(why)) << "a helper found by PATH would be cron's PATH";
}

} // namespace
