// "Run only if logged on" reads the login records: only a live login
// session of the user counts, not a dead one, another user's, or a user
// whose name merely begins the same.
#include "SchedulerRun.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utmpx.h>

namespace {

struct Record {
    short type;
    const char* user;
};

// A login-records file holding the records, written as the system writes them.
void WriteRecords(const std::string& path, const std::vector<Record>& records) {
    std::ofstream(path).close();
    ASSERT_EQ(::utmpxname(path.c_str()), 0);
    ::setutxent();
    int line = 0;
    for (const Record& record : records) {
        utmpx entry{};
        entry.ut_type = record.type;
        entry.ut_pid = 1000 + line;
        const std::string id = std::to_string(line++ % 100);
        std::strncpy(entry.ut_line, ("pts/" + id).c_str(), sizeof entry.ut_line);
        std::strncpy(entry.ut_id, id.c_str(), sizeof entry.ut_id);
        std::strncpy(entry.ut_user, record.user, sizeof entry.ut_user);
        ASSERT_NE(::pututxline(&entry), nullptr) << std::strerror(errno);
    }
    ::endutxent();
}

TEST(LoginRecords, OnlyALiveSessionOfTheUserCounts) {
    const struct {
        std::vector<Record> records;
        bool loggedOn;
        const char* why;
    } cases[] = {
        {{}, false, "nobody"},
        {{{USER_PROCESS, "anna"}}, true, "the user"},
        {{{DEAD_PROCESS, "anna"}}, false, "a session that ended"},
        {{{USER_PROCESS, "bob"}}, false, "another user"},
        {{{USER_PROCESS, "annabel"}, {USER_PROCESS, "ann"}}, false, "names that begin alike"},
        {{{LOGIN_PROCESS, "LOGIN"}, {DEAD_PROCESS, "x"}, {USER_PROCESS, "anna"}}, true, "among others"},
    };
    tessel::testing::TempFolder temp("utmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = temp.path("utmp");
        WriteRecords(file, c.records);
        EXPECT_EQ(schedulerrun::IsLoggedOn("anna", file), c.loggedOn);
    }
    EXPECT_FALSE(schedulerrun::IsLoggedOn("anna", temp.path("missing"))) << "no records, nobody logged on";
}

} // namespace
