// The console helper Quillon_Cons running a stored Access-to-Access session
// through the real program beside it, without a display: the helper shows
// the run's operation texts and its progress up to 100 percent, the rows
// arrive, and the helper's exit code is the program's (0 for a run, 1 for a
// session that cannot be found, with the program's reason on the next line).
#include "QuillonTestSupport.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

using namespace quillontest;

TEST(ConsoleHelperRun, TheHelperRunsAStoredSessionThroughTheProgram) {
    ASSERT_TRUE(TesselInit(CString()));
    XdgFolders xdg;
    const std::string destination = StoreSampleCopy(xdg, u"Nightly copy", 60, 400).destination;
    if (HasFatalFailure()) return;

    // A session file beside it that cannot be read: asking for it names the
    // file and why, under the helper's own line.
    fs::path sessions;
    for (const auto& entry : fs::recursive_directory_iterator(xdg.Path("")))
        if (entry.path().filename() == "Nightly copy.sav") sessions = entry.path().parent_path();
    ASSERT_FALSE(sessions.empty());
    std::ofstream(sessions / "Broken.sav") << "not a session\n";

    const struct {
        const char* session;
        int exitCode;
        bool runs;         // the run took place: its texts, 100% and the rows
        const char* shown; // a text the helper's output holds
        const char* next;  // ... and the line after it, when given
    } cases[] = {
        {"Nightly copy", 0, true, "100%", nullptr},
        {"Nobody", 1, false, "Error connecting to converter. Check session name.", nullptr},
        {"Broken", 1, false, "-- Error connecting to converter. Check session name.\n",
         "Quillon: /Session:Broken: error 3607: Session not found: Broken\n"
         "Quillon: /Session:Broken: the session file Broken.sav cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        fs::remove(xdg.Log() / "Quillon.log");
        const Finished run = RunProgram(HelperPath(), {std::string("/Session:") + c.session});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.Err();
        const size_t shown = run.out.find(c.shown);
        EXPECT_NE(shown, std::string::npos) << run.out;
        if (c.next && shown != std::string::npos) {
            EXPECT_EQ(run.out.find(c.next), shown + std::strlen(c.shown)) << run.out;
        }
        if (!c.runs) {
            EXPECT_FALSE(fs::exists(xdg.Log() / "Quillon.log")) << "no run started";
            continue;
        }
        EXPECT_EQ(CountRows(destination, sample::kCustomers), 60);
        EXPECT_EQ(CountRows(destination, sample::kOrders), 400);
        // Every text the program logged reached the helper and was shown.
        const std::vector<std::string> log = ReadLines(xdg.Log() / "Quillon.log");
        ASSERT_FALSE(log.empty()) << run.Err();
        const std::regex form(R"(\[[^\]]+\]: (.*))");
        for (const std::string& line : log) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, form)) << line;
            EXPECT_NE(run.out.find(match[1].str()), std::string::npos) << match[1].str();
        }
        EXPECT_NE(run.out.find(LoadCoreString(IDS_TESSEL_PROCESS_COMPLETED).ToUtf8()), std::string::npos)
            << run.out;
    }
    // The session's destination file has gone: the program makes it anew
    // and says why, and the helper shows the program's words, not a guess
    // about the name.
    fs::remove(destination);
    const Finished again = RunProgram(HelperPath(), {"/Session:Nightly copy"});
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_NE(again.out.find("destination.accdb' does not exist"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Check session name"), std::string::npos) << again.out;
    EXPECT_EQ(CountRows(destination, sample::kOrders), 400);
}
