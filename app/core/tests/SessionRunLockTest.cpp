// The lock that keeps runs of one stored session apart: where its file may
// lie, and how a second taker waits and is stopped.
#include "SessionRunLock.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using quillon::SessionRunLock;

// A session file from elsewhere may carry any name: the lock of such a name
// never makes or locks a file outside the sessions folder (another account
// could hold one planted there and keep the user's runs waiting).
TEST(SessionRunLock, ANameThatIsNoFileNameTakesNoLockOutsideTheFolder) {
    tessel::testing::TempFolder root("session-run-lock");
    const std::filesystem::path sessions = root.dir() / "Sessions";
    std::filesystem::create_directories(sessions / ".x");
    const char16_t* const names[] = {u"./../outside", u"x/../../outside", u"./.", u"./.."};
    for (const char16_t* name : names) {
        SCOPED_TRACE(CString(name).ToUtf8());
        SessionRunLock lock;
        std::string why;
        EXPECT_EQ(lock.Take(CString::FromUtf8(sessions.string()), CString(name), {}, {}, why),
                  SessionRunLock::Outcome::Unavailable);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(root.dir() / "outside.run"));
    EXPECT_FALSE(std::filesystem::exists(root.dir() / ".run"));
}

// A second taker in the same process waits like one of another process, says
// so once, ends at a stop, and takes the lock once the first lets it go.
TEST(SessionRunLock, ASecondTakerWaitsIsStoppedAndTakesItAfterRelease) {
    tessel::testing::TempFolder root("session-run-lock");
    const CString folder = CString::FromUtf8(root.dir().string());
    std::string why;
    SessionRunLock first;
    ASSERT_EQ(first.Take(folder, u"Nightly", {}, {}, why), SessionRunLock::Outcome::Held) << why;

    SessionRunLock second;
    int told = 0, asked = 0;
    EXPECT_EQ(second.Take(
                  folder, u"Nightly", [&] { return ++asked == 3; }, [&] { ++told; }, why),
              SessionRunLock::Outcome::Stopped);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(second.Take(folder, u"Other", {}, {}, why), SessionRunLock::Outcome::Held) << why;

    first.Release();
    SessionRunLock third;
    EXPECT_EQ(third.Take(
                  folder, u"Nightly", [] { return true; }, {}, why),
              SessionRunLock::Outcome::Held)
        << why;
}

} // namespace
