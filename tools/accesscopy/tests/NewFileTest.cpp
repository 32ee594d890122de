// The tools' new file under a temporary name (tools/NewFile.h), shared by
// accesscopy and transfer: the pattern of its names, a free name found past
// taken ones, and the publish that gives the file its name only when it
// can last, keeping it under its temporary name otherwise.
#include "NewFile.h"
#include "TempFolderTest.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Tests the helpers that write a new file under a temporary name. The first test checks the name
// pattern built from a destination. The second checks the search for a free name through a
// caller's maker callback. The third checks the publish step, which gives the finished file its
// name only when nothing is in the way and its folder syncs. ContentOf reads a whole file as
// bytes, so each test can tell whose content ended up under which name. The publish cases share
// one temporary folder, which is emptied before each case.
std::string ContentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NewFileTest : public accesscopy::testing::TempFolderTest {};

// Only the last extension moves after the tool word and its six-X marker. In "/d.x/a" the dot
// belongs to the folder, so nothing follows the marker.
TEST(NewFileNames, TheTemporaryNameKeepsTheExtensionLast) {
    const struct {
        const char* destination;
        const char* pattern;
    } cases[] = {
        {"/d/a.mdb", "/d/a.transfer-XXXXXX.mdb"},
        {"/d.x/a", "/d.x/a.transfer-XXXXXX"},
        {"a.b.accdb", "a.b.transfer-XXXXXX.accdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools::TemporaryNamePattern(c.destination, "transfer"), c.pattern) << c.destination;
}

TEST_F(NewFileTest, AFreeNameIsFoundPastTakenOnesAndARefusalStops) {
    const std::string pattern = (dir_ / "copy.tool-XXXXXX.mdb").string();
    // A name taken between the look and the making: another is tried.
    int calls = 0;
    std::string name;
    // The callbacks differ only in whether they leave a file under the candidate when they return
    // false. takenOnce and alwaysTaken leave one and get another name tried; refuses leaves none
    // and is expected to stop the search at once.
    auto takenOnce = [&](const std::string& candidate) {
        std::ofstream(candidate) << (++calls == 1 ? "someone else's" : "ours");
        return calls > 1;
    };
    ASSERT_EQ(tools::MakeUnderFreeName(pattern, takenOnce, name), tools::MadeUnder::Made);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ContentOf(name), "ours");
    // The name keeps the pattern except for its last ten characters (six X's plus ".mdb"), so only
    // the marker was filled in.
    EXPECT_EQ(name.size(), pattern.size());
    EXPECT_EQ(name.substr(0, name.size() - 10), pattern.substr(0, pattern.size() - 10));

    calls = 0;
    auto refuses = [&](const std::string&) { return ++calls, false; };
    EXPECT_EQ(tools::MakeUnderFreeName(pattern, refuses, name), tools::MadeUnder::Refused);
    EXPECT_EQ(calls, 1);

    calls = 0;
    auto alwaysTaken = [&](const std::string& candidate) {
        return std::ofstream(candidate) << "x", ++calls, false;
    };
    EXPECT_EQ(tools::MakeUnderFreeName(pattern, alwaysTaken, name), tools::MadeUnder::NoFreeName);
    // The search gives up after exactly 100 taken candidates.
    EXPECT_EQ(calls, 100);
}

TEST_F(NewFileTest, PublishGivesTheNameOnlyWhenItCanLast) {
    struct Case {
        const char* why;
        const char* inTheWay; // "", "temporary journal", "file", "journal"
        int syncError;        // 0: the folder syncs
        bool published;
        const char* reason;
    };
    const Case cases[] = {
        {"a whole file", "", 0, true, ""},
        {"its journal still there", "temporary journal", 0, false, "its journal is still there"},
        {"a file made under the name meanwhile", "file", 0, false, "a file of that name is there"},
        {"a journal beside the name", "journal", 0, false, "is in the way"},
        {"a folder that cannot be synced", "", EIO, false, "its folder cannot be synced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = dir_ / "copy.mdb";
        const fs::path temporary = dir_ / "copy.tool-AbCdEf.mdb";
        // Each case starts from an empty folder, so a file or journal from an earlier case cannot
        // get in the way.
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove(entry.path());
        std::ofstream(temporary) << "the copy";
        const std::string way = c.inTheWay;
        if (way == "temporary journal") std::ofstream(tools::JournalOf(temporary.string())) << "j";
        if (way == "file") std::ofstream(path) << "theirs";
        if (way == "journal") std::ofstream(tools::JournalOf(path.string())) << "j";
        int synced = 0;
        // The injected sync counts its calls and sets errno to the case's error. With EIO it
        // returns -1, as a failing sync would.
        const tools::FolderSync sync = [&](int) {
            ++synced;
            errno = c.syncError;
            return c.syncError ? -1 : 0;
        };
        std::string why;
        EXPECT_EQ(tools::PublishFile(temporary.string(), path.string(), why, sync), c.published) << why;
        if (c.published) {
            EXPECT_EQ(ContentOf(path), "the copy");
            EXPECT_FALSE(fs::exists(temporary));
            EXPECT_EQ(synced, 1) << "the folder is synced";
            continue;
        }
        // A refusal must name its reason. The temporary file must keep its content, and the target
        // name must hold only the other writer's file in the "file" case, or nothing otherwise.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(ContentOf(temporary), "the copy") << "kept under its temporary name";
        if (way == "file")
            EXPECT_EQ(ContentOf(path), "theirs");
        else
            EXPECT_FALSE(fs::exists(path)) << "no name that may not last";
    }
}

} // namespace
