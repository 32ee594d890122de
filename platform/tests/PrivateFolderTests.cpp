// Private folders: made 0700 level by level whatever the umask, and refused
// when another user could change them or a folder above them. Tests run as
// root, so another user's folder is one made by a child that has become
// "nobody".
#include "ForeignUser.h"
#include "PrivateFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testsupport::AsNobody;
using testsupport::kNobody;

TEST(PrivateFolder, RefusesFoldersAnotherUserCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user (nobody) needs root";
    const std::string root = "/tmp/private-folder-test-" + std::to_string(::getpid());
    struct Case {
        const char* why;
        mode_t parentMode;  // the folder above the one checked
        const char* folder; // "ours", "open", "group", "nobody", "link-to-nobody", "link-to-ours", "missing"
        bool accepted;
        const char* reason; // piece of the refusal
    };
    const Case cases[] = {
        {"ours, closed", 0755, "ours", true, ""},
        {"made now", 0755, "missing", true, ""},
        {"ours but open to all", 0755, "open", false, "written to by other users"},
        {"ours but open to the group", 0755, "group", false, "written to by other users"},
        {"another user's", 0755, "nobody", false, "belongs to user id 65534"},
        {"a link to another user's", 01777, "link-to-nobody", false, "belongs to user id 65534"},
        {"a link, made by another user, to ours", 01777, "link-to-ours", true, ""},
        {"above it, a folder all may rename in", 0777, "ours", false, "above"},
        {"above it, a sticky folder like /tmp", 01777, "ours", true, ""},
        {"above it, a group-writable folder", 0775, "ours", false, "above"},
    };
    const mode_t oldMask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(root);
        const std::string parent = root + "/parent";
        fs::create_directories(parent);
        ::chmod(root.c_str(), 0755);
        ::chmod(parent.c_str(), c.parentMode);
        const std::string folder = parent + "/Sessions";
        const std::string kind = c.folder;
        if (kind == "ours" || kind == "open" || kind == "group" || kind == "link-to-ours") {
            const std::string real = kind == "link-to-ours" ? root + "/real" : folder;
            ASSERT_EQ(::mkdir(real.c_str(), kind == "open" ? 0777 : kind == "group" ? 0770 : 0700), 0);
            if (kind == "link-to-ours") {
                ASSERT_TRUE(AsNobody([&] { return ::symlink(real.c_str(), folder.c_str()) == 0; }));
            }
        } else if (kind == "nobody") {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        } else if (kind == "link-to-nobody") {
            const std::string theirs = root + "/theirs";
            ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
            ASSERT_TRUE(AsNobody([&] {
                return ::mkdir((theirs + "/s").c_str(), 0700) == 0 &&
                       ::symlink((theirs + "/s").c_str(), folder.c_str()) == 0;
            }));
        }
        std::string error;
        // Before it is made, a missing folder holds nothing to refuse.
        EXPECT_EQ(tl::CheckOwnFolderIfThere(folder, error), c.accepted) << error;
        EXPECT_EQ(tl::MakePrivateFolder(folder + "/", error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_NE(error.find(root), std::string::npos) << "names the folder: " << error;
        } else {
            EXPECT_TRUE(tl::CheckOwnFolder(folder, error)) << error;
        }
        // The caller that keeps its files private by themselves may use any.
        EXPECT_TRUE(tl::MakePrivateFolder(folder, error, tl::SharedFolder::Allowed)) << error;
        if (kind == "missing") {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << "made 0700 under umask 000";
        }
    }
    ::umask(oldMask);
    fs::remove_all(root);
}

} // namespace
