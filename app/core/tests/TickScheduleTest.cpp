// The managed block of the user's crontab, through a fake `crontab` put
// first on PATH that keeps the table in a file and logs every write: the
// block goes in once and a second install writes nothing, the user's own
// lines stay as they were around it, removing takes out only the block, and
// a table that cannot be read is never written over.
#include "TickSchedule.h"
#include "TempFolder.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tickschedule;

namespace {

// PATH with the fake crontab first, for the test's length.
class FakeCrontab {
public:
    explicit FakeCrontab(const tessel::testing::TempFolder& temp) : m_temp(temp) {
        fs::create_directories(temp.path("bin"));
        const std::string script = temp.path("bin/crontab");
        std::ofstream(script) << "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")/..\n"
                                 "if [ -f \"$dir/fail\" ]; then echo 'crontab: cannot read' >&2; exit 2; fi\n"
                                 "case \"$1\" in\n"
                                 "-l) if [ -f \"$dir/table\" ]; then cat \"$dir/table\"; "
                                 "else echo \"no crontab for $(id -un)\" >&2; exit 1; fi ;;\n"
                                 "-) cat > \"$dir/table\"; echo w >> \"$dir/writes\" ;;\n"
                                 "*) exit 2 ;;\n"
                                 "esac\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        ::setenv("PATH", (temp.path("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    ~FakeCrontab() { ::setenv("PATH", m_path.c_str(), 1); }
    std::string Table() const { return ReadFile(m_temp.path("table")); }
    void SetTable(const std::string& text) const { std::ofstream(m_temp.path("table")) << text; }
    size_t Writes() const { return ReadFile(m_temp.path("writes")).size() / 2; }

private:
    const tessel::testing::TempFolder& m_temp;
    std::string m_path;
};

TEST(TickSchedule, TheBlockGoesInOnceAndTheUsersLinesStay) {
    const std::string program = "/opt/it's 100%/bin/Quillon";
    std::string why;
    const std::string block = ManagedBlock(program, why);
    // The quote stays one word for the shell, the percent is not cron's line break.
    EXPECT_NE(block.find("* * * * * '/opt/it'\\''s 100\\%/bin/Quillon' /Tick\n"), std::string::npos) << block;
    EXPECT_NE(block.find("@reboot '/opt/it'\\''s 100\\%/bin/Quillon' /Tick:Startup\n"), std::string::npos)
        << block;
    const std::string oldBlock = ManagedBlock("/old/Quillon", why);

    const std::string mine = "MAILTO=me\n# my own\n0 3 * * * /usr/bin/backup --all\n";
    const struct {
        const char* why;
        bool hasTable;
        std::string before;
        std::string installed; // the table after the install
        std::string removed;   // and after removing the block
    } cases[] = {
        {"no crontab yet", false, "", block, ""},
        {"the user's lines", true, mine, mine + block, mine},
        {"no line end at the end", true, "0 3 * * * x", "0 3 * * * x\n" + block, "0 3 * * * x\n"},
        {"an old block in the middle", true, "a\n" + oldBlock + "b\n", "a\nb\n" + block, "a\nb\n"},
        {"two old blocks", true, oldBlock + "a\n" + oldBlock, "a\n" + block, "a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        tessel::testing::TempFolder temp("crontab");
        FakeCrontab crontab(temp);
        if (c.hasTable) crontab.SetTable(c.before);
        ASSERT_TRUE(InstallTick(program, why)) << why;
        EXPECT_EQ(crontab.Table(), c.installed);
        EXPECT_EQ(crontab.Writes(), 1u);
        ASSERT_TRUE(InstallTick(program, why)) << why;
        EXPECT_EQ(crontab.Writes(), 1u) << "the second install writes nothing";
        ASSERT_TRUE(RemoveTick(why)) << why;
        EXPECT_EQ(crontab.Table(), c.removed);
        ASSERT_TRUE(RemoveTick(why)) << why;
        EXPECT_EQ(crontab.Writes(), 2u) << "removing what is gone writes nothing";
    }
}

TEST(TickSchedule, ATableThatCannotBeReadIsNeverWritten) {
    const std::string mine = "0 3 * * * /usr/bin/backup\n";
    const struct {
        const char* why;
        bool failing;
        std::string table;
        const char* reason;
    } cases[] = {
        {"crontab -l fails", true, mine, "crontab -l failed"},
        {"a begin marker without its end", false, mine + kBeginMarker + "\n" + mine, "without its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        tessel::testing::TempFolder temp("crontab");
        FakeCrontab crontab(temp);
        crontab.SetTable(c.table);
        if (c.failing) std::ofstream(temp.path("fail")) << "";
        std::string why;
        EXPECT_FALSE(InstallTick("/opt/q/Quillon", why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(RemoveTick(why));
        EXPECT_EQ(crontab.Table(), c.table);
        EXPECT_EQ(crontab.Writes(), 0u);
    }
    std::string why;
    EXPECT_FALSE(InstallTick("/opt/q\n* * * * * evil", why)) << "a line break would add a cron line";
}

} // namespace
