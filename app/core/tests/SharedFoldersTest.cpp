// The folders of sessions, the key, logs and tasks are refused, with the
// reason, when another user could change them: owned by someone else, or
// writable by group or others. Tests run as root; another user is "nobody".
#include "CVekSessionManager.h"
#include "RunLog.h"
#include "SessionSecrets.h"
#include "TaskStore.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each store, opened on `folder`: the refusal's text, or "" when it took it.
const struct {
    const char* what;
    std::function<std::string(const std::string&)> use;
} kStores[] = {
    {"sessions",
     [](const std::string& folder) -> std::string {
         CVekSessionManager store;
         try {
             store.SetSessionFolder(CString(folder));
         } catch (const CVekSessionManagerException& e) {
             // The handler binds a const reference, so GetFullMessage is reached through
             // const_cast.
             return const_cast<CVekSessionManagerException&>(e).GetFullMessage().ToUtf8();
         }
         return {};
     }},
    {"key",
     [](const std::string& folder) -> std::string {
         SecretKey key(folder + "/session.key");
         try {
             key.Seal(SecretPlace{u"Shop", u"ConnectionDestination/Common", u"UserPass"}, u"secret");
         } catch (const SecretError& e) {
             return e.what();
         }
         return {};
     }},
    {"logs",
     [](const std::string& folder) -> std::string {
         quillon::RunLog log;
         CString why, note;
         // Open reports failure by returning false and filling `why` instead of throwing, so the
         // refusal text is read from `why`.
         return log.Open(CString(folder), u"Quillon.log", false, u"s", why, note) ? std::string()
                                                                                  : why.ToUtf8();
     }},
    {"tasks",
     [](const std::string& folder) -> std::string {
         // The second folder is a sibling named "<folder>-state" that the loop never chmods or
         // chowns, so only `folder` differs from case to case.
         taskstore::TaskStore store(folder, folder + "-state");
         try {
             store.List();
         } catch (const taskstore::TaskStoreError& e) {
             return e.what();
         }
         return {};
     }},
};

TEST(SharedFolders, EachStoreRefusesAFolderAnotherUserCouldChange) {
    // Changing a folder's owner to another uid needs root, so without root the 65534 cases could
    // not be set up and the whole test is skipped rather than half run.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user (nobody) needs root";
    tessel::testing::TempFolder temp("shared-folders");
    struct Case {
        const char* why;
        mode_t mode;
        uid_t owner;
        const char* reason; // piece of the refusal, or null when taken
    };
    // Owner 0 is the user the test runs as, and 65534 is the "nobody" of the header comment; 0770
    // adds only group write, so it shows that group write alone is refused.
    const Case cases[] = {
        {"ours, closed", 0700, 0, nullptr},
        {"open to all", 0777, 0, "written to by other users"},
        {"writable by the group", 0770, 0, "written to by other users"},
        {"another user's", 0700, 65534, "belongs to user id 65534"},
    };
    for (const auto& store : kStores) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(store.what) + ": " + c.why);
            // Each store and case gets its own directory. std::to_string prints the mode in
            // decimal, so 0700 with owner 0 for the sessions store gives "sessions-448-0".
            const std::string folder = temp.path(std::string(store.what) + "-" + std::to_string(c.mode) +
                                                 "-" + std::to_string(c.owner));
            fs::create_directories(folder);
            // The mode is set after creation so the umask applied by create_directories cannot
            // change the bits under test.
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
            // Both user and group are set to the case's owner.
            ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
            const std::string refusal = store.use(folder);
            if (!c.reason) {
                EXPECT_EQ(refusal, "");
            } else {
                EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
                // Besides the reason, the refusal has to carry the folder's full path.
                EXPECT_NE(refusal.find(folder), std::string::npos) << "names the folder: " << refusal;
            }
        }
    }
}

} // namespace
