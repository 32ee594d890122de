// The run's log file: its name stays inside the log folder whatever the
// session is called, a fresh folder tree is made whole, every line has the
// dated form (errors with "-- "), a run's open empties the shared file, and
// lines from many threads at once arrive whole; runs side by side never
// share a per-run file nor empty the shared one under another, whose lines
// say whose they are; a special file at a log's name is refused at once.
#include "RunLog.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quillon::RunLog;
using quillon::RunLogName;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "[" date and time "]: " text, the stamp holding no "]".
const std::regex kLineForm(R"(\[[^\]]+\]: (.*))");

std::string TextOf(const std::string& line) {
    std::smatch match;
    if (!std::regex_match(line, match, kLineForm)) return "<not a log line: " + line + ">";
    return match[1].str();
}

} // namespace

TEST(RunLogTest, TheFileNameStaysInsideTheFolder) {
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7));
    const struct {
        const char16_t* shared;
        bool perRun;
        const char16_t* session;
        const char16_t* name;
        bool noted;
    } cases[] = {
        {u"Quillon.log", false, u"../../etc/x", u"Quillon.log", false},
        {u"Quillon.log", true, u"Shop", u"2026-03-04 05.06.07_Shop.log", false},
        {u"Quillon.log", true, u"Сессия", u"2026-03-04 05.06.07_Сессия.log", false},
        {u"Quillon.log", true, u"../../etc/x", u"Quillon.log", true},
        {u"Quillon.log", true, u"..", u"Quillon.log", true},
        {u"Quillon.log", true, u"a\\b", u"Quillon.log", true},
        {u"Quillon.log", true, u"a\nb", u"Quillon.log", true},
        {u"Quillon.log", true, u"", u"Quillon.log", true},
        {u"../up.log", false, u"Shop", u"Quillon.log", true},
        {u"sub/run.log", true, u"a/b", u"Quillon.log", true},
        {u"run.log", true, u"a/b", u"run.log", true},
    };
    for (const auto& c : cases) {
        CString note;
        const CString name = RunLogName(c.shared, c.perRun, c.session, start, note);
        EXPECT_EQ(name.ToUtf8(), CString(c.name).ToUtf8()) << CString(c.session).ToUtf8();
        EXPECT_EQ(!note.IsEmpty(), c.noted) << CString(c.session).ToUtf8() << ": " << note.ToUtf8();
    }
}

TEST(RunLogTest, AFreshTreeGetsItsLogAndEveryLineIsDated) {
    tessel::testing::TempFolder temp("runlog");
    const std::string folder = temp.path("a/b/c/LOG/");
    RunLog log;
    CString why, note;
    ASSERT_TRUE(log.Open(CString(folder), u"Quillon.log", false, u"Shop", why, note)) << why.ToUtf8();
    EXPECT_TRUE(note.IsEmpty());
    EXPECT_EQ(log.Path().ToUtf8(), folder + "Quillon.log");
    struct stat info {};
    ASSERT_EQ(::stat(temp.path("a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "every level made is private";
    ASSERT_EQ(::stat(log.Path().ToUtf8().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(log.WriteLine(u"Connecting to source"));
    EXPECT_TRUE(log.WriteLine(u"-- Table \"Orders\": refused"));
    EXPECT_TRUE(log.WriteLine(u"first\r\nsecond\n"));
    EXPECT_TRUE(log.WriteLine(u"Grüße"));
    const std::vector<std::string> lines = Lines(log.Path().ToUtf8());
    std::vector<std::string> texts;
    for (const std::string& line : lines)
        texts.push_back(TextOf(line));
    EXPECT_EQ(texts, (std::vector<std::string>{"Connecting to source", "-- Table \"Orders\": refused",
                                               "first", "second", "Grüße"}));

    // The next run's open empties the shared file.
    log.Close();
    RunLog next;
    ASSERT_TRUE(next.Open(CString(folder), u"Quillon.log", false, u"Shop", why, note));
    EXPECT_TRUE(Lines(next.Path().ToUtf8()).empty());
    next.Close();
    EXPECT_FALSE(next.WriteLine(u"after the run"));
    EXPECT_TRUE(Lines(next.Path().ToUtf8()).empty());
}

TEST(RunLogTest, AFolderThatCannotBeMadeGivesNoLogAndSaysWhy) {
    tessel::testing::TempFolder temp("runlog");
    std::ofstream(temp.path("file")) << "x";
    RunLog log;
    CString why, note;
    EXPECT_FALSE(log.Open(CString(temp.path("file/LOG/")), u"Quillon.log", false, u"Shop", why, note));
    EXPECT_NE(why.ToUtf8().find("file"), std::string::npos) << why.ToUtf8();
    EXPECT_FALSE(log.WriteLine(u"lost for the file only"));
}

TEST(RunLogTest, LinesFromSixteenThreadsArriveWhole) {
    tessel::testing::TempFolder temp("runlog");
    RunLog log;
    CString why, note;
    ASSERT_TRUE(log.Open(CString(temp.path("LOG/")), u"Quillon.log", false, u"Shop", why, note));
    constexpr int kThreads = 16;
    constexpr int kLines = 50;
    // Long lines, so that a write not under the lock would be split.
    const std::string filler(6000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log.WriteLine(CString("t" + std::to_string(t) + " l" + std::to_string(i) + " " + filler));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> seen;
    for (const std::string& line : Lines(log.Path().ToUtf8())) {
        const std::string text = TextOf(line);
        const size_t blank = text.rfind(' ');
        ASSERT_NE(blank, std::string::npos) << text.substr(0, 80);
        EXPECT_EQ(text.substr(blank + 1), filler) << text.substr(0, 80);
        seen.insert(text.substr(0, blank));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(RunLogTest, RunsSideBySideKeepTheirOwnLines) {
    tessel::testing::TempFolder temp("runlog");
    const CString folder(temp.path("LOG/"));
    CString why, note;
    // Three runs of one session started together: three files, each with
    // its own line only.
    RunLog perRun[3];
    std::set<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(perRun[i].Open(folder, u"Quillon.log", true, u"Shop", why, note)) << why.ToUtf8();
        paths.insert(perRun[i].Path().ToUtf8());
        EXPECT_TRUE(perRun[i].WriteLine(CString("run " + std::to_string(i))));
    }
    EXPECT_EQ(paths.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Lines(perRun[i].Path().ToUtf8()).size(), 1u) << perRun[i].Path().ToUtf8();

    // The shared file: a run opening beside another keeps the other's
    // lines; every line names its session; once both closed, the next run
    // empties it.
    RunLog first, second;
    ASSERT_TRUE(first.Open(folder, u"Quillon.log", false, u"Shop", why, note)) << why.ToUtf8();
    EXPECT_TRUE(first.WriteLine(u"first's line"));
    ASSERT_TRUE(second.Open(folder, u"Quillon.log", false, u"Nightly [b]", why, note)) << why.ToUtf8();
    EXPECT_TRUE(second.WriteLine(u"second's line"));
    const std::vector<std::string> both = Lines(first.Path().ToUtf8());
    ASSERT_EQ(both.size(), 2u);
    const std::string pid = " #" + std::to_string(::getpid()) + "]: ";
    EXPECT_NE(both[0].find(" Shop" + pid + "first's line"), std::string::npos) << both[0];
    EXPECT_NE(both[1].find(" Nightly [b)" + pid + "second's line"), std::string::npos) << both[1];
    EXPECT_EQ(TextOf(both[1]), "second's line");
    first.Close();
    second.Close();
    RunLog third;
    ASSERT_TRUE(third.Open(folder, u"Quillon.log", false, u"Shop", why, note));
    EXPECT_TRUE(Lines(third.Path().ToUtf8()).empty());
}

TEST(RunLogTest, ASpecialFileAtTheLogsNameIsRefusedWithoutWaiting) {
    tessel::testing::TempFolder temp("runlog");
    const std::string folder = temp.path("LOG/");
    fs::create_directories(folder);
    const std::string fifo = folder + "fifo.log";
    const std::string device = folder + "null.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    for (const char16_t* name : {u"fifo.log", u"null.log"}) {
        RunLog log;
        CString why, note;
        // Run aside: a FIFO without a reader would keep a blocking open
        // waiting; a reader let in then ends the wait, so the test ends.
        auto opened = std::async(std::launch::async,
                                 [&] { return log.Open(CString(folder), name, false, u"Shop", why, note); });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits on " << CString(name).ToUtf8();
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            opened.wait();
            ::close(reader);
            continue;
        }
        EXPECT_FALSE(opened.get()) << CString(name).ToUtf8();
        EXPECT_NE(why.ToUtf8().find("not a regular file"), std::string::npos) << why.ToUtf8();
    }
    // A FIFO put at the name while the run goes takes no line, and no wait.
    RunLog log;
    CString why, note;
    ASSERT_TRUE(log.Open(CString(folder), u"Quillon.log", false, u"Shop", why, note)) << why.ToUtf8();
    fs::remove(log.Path().ToUtf8());
    ASSERT_EQ(::mkfifo(log.Path().ToUtf8().c_str(), 0600), 0);
    auto written = std::async(std::launch::async, [&] { return log.WriteLine(u"a line"); });
    if (written.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the line waits on a FIFO";
        const int reader = ::open(log.Path().ToUtf8().c_str(), O_RDONLY | O_NONBLOCK);
        written.wait();
        ::close(reader);
    } else {
        EXPECT_FALSE(written.get());
    }
}
