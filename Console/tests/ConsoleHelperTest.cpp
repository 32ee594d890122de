// The console helper against a stand-in for the program (tests/fake): the
// helper and the stand-in (as "Quillon") are copied into a folder of their
// own, as they are installed, and the stand-in's session name is its script.
// Signals reach the helper at points the stand-in marks with files, so no
// case depends on how fast the machine is.
#include "ForeignUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How the helper's standard output (and error) is wired: File writes to a file beside the data
// folder; ClosedPipe gives it a pipe whose ends the test closes before the helper writes;
// NarrowTerminal gives it a pseudo-terminal 20 columns wide, read through the master side.
enum class Output { File, ClosedPipe, NarrowTerminal };

// A signal sent when the stand-in has made file `mark`; the file
// `mark`.done follows the signal.
struct SignalAt {
    // A file name inside the data folder: Finish waits until the scripted program has made this
    // file, then sends the signal.
    std::string mark;
    int signal;
};

// What one helper run left behind: its exit code (-1 until Finish sets it) and everything it
// wrote.
struct HelperRun {
    int exitCode = -1;
    std::string output;
};

// Each test gets a fresh folder holding the helper, its short-grace build and the scripted program
// as "Quillon", laid out as installed, so the helper's OwnFolder finds the program beside it.
class ConsoleHelper : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/quillon-cons-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern string becomes the folder's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Copies rather than links, so /proc/self/exe names a file in this folder and not the
        // build tree.
        fs::copy_file(HELPER_PROGRAM, folder + "/Quillon_Cons");
        fs::copy_file(SHORT_GRACE_HELPER_PROGRAM, folder + "/Quillon_Cons_ShortGrace");
        fs::copy_file(FAKE_PROGRAM, folder + "/Quillon");
        fs::create_directory(folder + "/data");
        // The helper's run folders go under a temporary folder of the test's
        // own. "nobody" may enter the test's folder and its data folder,
        // where the stand-in puts a second name of the status socket when it
        // forges a peer.
        fs::create_directory(folder + "/tmp");
        ::chmod(folder.c_str(), 0711);
    }
    // Removes everything a test made, including the run's output files beside the data folder.
    void TearDown() override { fs::remove_all(folder); }

    // Data("") yields the data folder itself with a trailing slash, which the case loop uses to
    // empty it.
    std::string Data(const std::string& name) const { return folder + "/data/" + name; }
    // The scripted program writes its argument vector to data/argv when it starts, so the file
    // exists only if the helper really started it.
    bool ChildStarted() const { return fs::exists(Data("argv")); }

    // Starts the helper with `arguments`; the caller waits with Finish.
    pid_t Start(const std::vector<std::string>& arguments, bool shortGrace, Output output, int& outputFd,
                const std::string& dataFolder) {
        int pipeFds[2] = {-1, -1};
        int master = -1, slave = -1;
        // The output file sits beside the data folder (for example folder/data.out), so emptying
        // the data folder between cases keeps it; O_TRUNC clears the last case's text.
        const std::string outputFile = dataFolder + ".out";
        if (output == Output::ClosedPipe) {
            EXPECT_EQ(::pipe(pipeFds), 0);
        } else if (output == Output::NarrowTerminal) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = 20;
            // With 20 columns the helper's percent column is 20 - 5 = 15, which the terminal test
            // below expects as "\r\033[15C".
            EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        }
        const std::string helper = folder + (shortGrace ? "/Quillon_Cons_ShortGrace" : "/Quillon_Cons");
        // The child sets the environment for itself only, so concurrent Starts in one test each
        // get their own data folder.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("FAKE_QUILLON_DIR", dataFolder.c_str(), 1);
            ::setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            int out = -1;
            // Created 0600 and truncated for every run.
            if (output == Output::File) out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (output == Output::ClosedPipe) {
                ::close(pipeFds[0]);
                out = pipeFds[1];
            }
            if (output == Output::NarrowTerminal) out = slave;
            // Standard error goes where standard output goes, as on a
            // terminal and in a scheduled task's output file.
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            // argv[0] is the helper's full path, as a shell would pass it.
            std::vector<char*> argv{const_cast<char*>(helper.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(helper.c_str(), argv.data());
            ::_exit(127);
        }
        // After this no read end exists anywhere, so every write by the helper fails with EPIPE;
        // the helper ignores SIGPIPE, so the run must still end with the program's code.
        if (output == Output::ClosedPipe) {
            ::close(pipeFds[0]); // closed before the helper writes anything
            ::close(pipeFds[1]);
        }
        // The parent drops its slave copy so reading the master ends once the helper and all it
        // started have closed theirs.
        if (output == Output::NarrowTerminal) ::close(slave);
        // -1 unless a terminal was made; only the NarrowTerminal path in Finish reads it.
        outputFd = master;
        return pid;
    }

    // Sends each SignalAt in order, collects the output, then reaps the helper.
    HelperRun Finish(pid_t pid, const std::vector<SignalAt>& signals, Output output, int outputFd,
                     const std::string& dataFolder) {
        for (const SignalAt& at : signals) {
            const std::string mark = dataFolder + "/" + at.mark;
            // A guard against a hang, not a measure: the marks come at once.
            for (int i = 0; i < 12000 && !fs::exists(mark); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A missing mark is recorded but the signal is still sent, so a broken case fails
            // instead of hanging.
            EXPECT_TRUE(fs::exists(mark)) << "the stand-in never reached " << at.mark;
            ::kill(pid, at.signal);
            // Written only after kill returns, so a script that awaits the .done file goes on only
            // once the helper has the signal.
            std::ofstream(mark + ".done") << "";
        }
        HelperRun run;
        // The terminal is drained before waitpid so the helper never blocks on a full terminal
        // buffer; on Linux read returns 0 or fails once every slave descriptor is closed, which
        // ends the loop.
        if (output == Output::NarrowTerminal) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(outputFd, buffer, sizeof buffer)) > 0)
                run.output.append(buffer, size_t(n));
            ::close(outputFd);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A helper killed by a signal shows as 1000 plus its number (SIGKILL gives 1009), which no
        // expected exit code in these tests matches.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        // Read only after waitpid, so every write the helper made is in the file.
        if (output == Output::File) {
            std::ifstream in(dataFolder + ".out");
            std::stringstream text;
            text << in.rdbuf();
            run.output = text.str();
        }
        return run;
    }

    // Defaults: no signals, the normal grace period and output to a file; the data folder is
    // folder/data.
    HelperRun RunHelper(const std::vector<std::string>& arguments, const std::vector<SignalAt>& signals = {},
                        bool shortGrace = false, Output output = Output::File) {
        int outputFd = -1;
        const pid_t pid = Start(arguments, shortGrace, output, outputFd, folder + "/data");
        return Finish(pid, signals, output, outputFd, folder + "/data");
    }

    std::string folder;
};

// Splits on LF alone; a CR would stay at the end of its line, so a CR LF in the output makes a
// line compare unequal.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The helper's usage line; every rejected command line prints it and returns 255.
constexpr const char* kUsage = "Invalid arguments.";
constexpr const char* kCheckName = "-- Error connecting to converter. Check session name.";
constexpr const char* kForced = "-- The run did not stop within the grace period and was ended.";

TEST_F(ConsoleHelper, RunsAndEndsAsTheSessionAndItsSignalsSay) {
    struct Case {
        const char* why;
        std::vector<std::string> arguments; // after the program name
        std::vector<SignalAt> signals;
        bool shortGrace;
        int exitCode;
        // An ordered subsequence: other lines may come between and around them.
        std::vector<std::string> lines; // in this order, among others
        // Substrings that must appear nowhere in the whole output.
        std::vector<std::string> absent;
        bool childStarted;
    };
    // 5000 'y' characters, the one line the script's "long:5000" step is expected to produce
    // whole.
    const std::string tenKilobyteLine(5000, 'y');
    const Case cases[] = {
        {"no argument", {}, {}, false, 255, {kUsage}, {}, false},
        {"two arguments", {"/Session:a", "/Session:b"}, {}, false, 255, {kUsage}, {}, false},
        {"an empty name", {"/Session:"}, {}, false, 255, {kUsage}, {}, false},
        {"the switch must begin the argument", {"x/Session:exit:0"}, {}, false, 255, {kUsage}, {}, false},
        {"the program's reason for not starting its run follows the helper's line",
         {"/Session:say:Quillon: /Session:x: the file /d/new.accdb does not exist;exit:1"},
         {},
         false,
         1,
         {"-- Error connecting to converter.", "Quillon: /Session:x: the file /d/new.accdb does not exist"},
         {"Check session name"},
         true},
        {"... and keeps the name's hint when the program gives the number of its message for it",
         {"/Session:say:Quillon: /Session:x: error 3607: Sitzung nicht gefunden: x;exit:1"},
         {},
         false,
         1,
         {kCheckName, "Quillon: /Session:x: error 3607: Sitzung nicht gefunden: x"},
         {},
         true},
        {"... by that number, not by the message's text",
         {"/Session:say:Quillon: /Session:x: Session not found: x;exit:1"},
         {},
         false,
         1,
         {"-- Error connecting to converter.", "Quillon: /Session:x: Session not found: x"},
         {"Check session name"},
         true},
        {"a program that never reports shows its own output once",
         {"/Session:say:fake log line;exit:1"},
         {},
         false,
         1,
         {kCheckName, "fake log line"},
         {},
         true},
        {"a whole run reports and passes its result on",
         {"/Session:status;listen;op:Copying \"Orders\";pct:42;err:Row 7 failed;pct:100;exit:2"},
         {},
         false,
         2,
         {"Quillon command line helper.", "Copying \"Orders\"", "42%", "Row 7 failed", "100%"},
         {"-- "},
         true},
        {"an unknown session: the program ends before its socket exists",
         {"/Session:exit:1"},
         {},
         false,
         1,
         {kCheckName},
         {},
         true},
        {"a quick run that ends before the helper connects is no error",
         {"/Session:status;op:done;exit:0"},
         {},
         false,
         0,
         {"done"},
         {"-- "},
         true},
        {"... nor is a failed run that had begun reporting",
         {"/Session:status;listen;err:Cannot open the source;exit:1"},
         {},
         false,
         1,
         {"Cannot open the source"},
         {"-- "},
         true},
        {"texts with CR LF line ends are printed with LF alone",
         {"/Session:status;listen;op:Source database: a.mdb\r\nDestination database: b.mdb;exit:0"},
         {},
         false,
         0,
         {"Source database: a.mdb", "Destination database: b.mdb"},
         {"\r", "a.mdb\n\n"},
         true},
        {"on a pipe a percentage is printed only when it changes",
         {"/Session:status;listen;pct:42;pct:42;op:between;pct:42;pct:43;exit:0"},
         {},
         false,
         0,
         {"42%", "between", "43%"},
         {"42%\n42%", "between\n42%"},
         true},
        {"control characters in the run's texts are shown, never sent",
         {"/Session:status;listen;hostile:Orders;exit:0"},
         {},
         false,
         0,
         {"Copying \\x1B[2J\\x07\\u009B31mOrders"},
         {"\x1B[2J", "\x07"},
         true},
        {"tags inside texts cut them; an over-size packet is dropped; 10 kB arrive whole",
         {"/Session:status;listen;op:a</OPERATION>b;raw:70000;long:5000;op:after;exit:0"},
         {},
         false,
         0,
         {"a", tenKilobyteLine, "after"},
         {"a</OPERATION>b", "ab"},
         true},
        {"Ctrl+C before the program's socket exists",
         {"/Session:status;mark:up;await:up.done;listen;waitstop;exit:3"},
         {{"up", SIGINT}},
         false,
         3,
         {},
         {"-- "},
         true},
        {"Ctrl+C twice sends one stop",
         {"/Session:status;listen;mark:a;waitstop;mark:b;await:b.done;stops;exit:3"},
         {{"a", SIGINT}, {"b", SIGINT}},
         false,
         3,
         {"further stops 0"},
         {},
         true},
        {"Ctrl+Break",
         {"/Session:status;listen;mark:a;waitstop;exit:3"},
         {{"a", SIGQUIT}},
         false,
         3,
         {},
         {},
         true},
        {"the terminal closed",
         {"/Session:status;listen;mark:a;waitstop;exit:3"},
         {{"a", SIGHUP}},
         false,
         3,
         {},
         {},
         true},
        {"SIGTERM",
         {"/Session:status;listen;mark:a;waitstop;exit:3"},
         {{"a", SIGTERM}},
         false,
         3,
         {},
         {},
         true},
        {"a program that ignores the stop is ended after the grace",
         {"/Session:status;listen;mark:a;waitstop;mark:b;await:b.done;hang"},
         {{"a", SIGINT}, {"b", SIGINT}},
         true,
         3,
         {kForced},
         {},
         true},
        {"... and one that ignores SIGTERM too is killed",
         {"/Session:ignoreterm;status;listen;mark:a;waitstop;hang"},
         {{"a", SIGINT}},
         true,
         3,
         {kForced},
         {},
         true},
        {"a stop before the socket, and the socket never comes",
         {"/Session:status;mark:a;hang"},
         {{"a", SIGINT}},
         true,
         3,
         {kForced},
         {},
         true},
        {"a crash is a failure, never a success",
         {"/Session:status;listen;op:working;crash"},
         {},
         false,
         1,
         {"working", "-- The program ended by signal 11."},
         {},
         true},
        {"a foreign peer on the status socket is refused",
         {"/Session:forge;status;listen;op:real;exit:0"},
         {},
         false,
         0,
         {"real"},
         {"forged"},
         true},
        {"a command socket of another user is refused and the program ended",
         {"/Session:status;nobodycommand;hang"},
         {},
         true,
         255,
         {"-- Error connecting to converter.", "-- refused a peer of user id 65534"},
         {},
         true},
    };
    // Every case runs in one fixture folder, so the data folder is emptied first; otherwise a
    // previous case's argv or marks would be found.
    for (const Case& c : cases) {
        fs::remove_all(Data(""));
        fs::create_directory(Data(""));
        const HelperRun run = RunHelper(c.arguments, c.signals, c.shortGrace);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.why << "\n" << run.output;
        const std::vector<std::string> lines = Lines(run.output);
        // Finds the expected lines in order: with output lines {"a","x","b"} and expectations
        // {"a","b"}, "a" matches at 0 so from becomes 1, then "b" matches at 2.
        size_t from = 0;
        for (const std::string& expected : c.lines) {
            size_t i = from;
            while (i < lines.size() && lines[i] != expected)
                ++i;
            EXPECT_LT(i, lines.size()) << c.why << ": no line '" << expected.substr(0, 80) << "' (in order)\n"
                                       << run.output.substr(0, 2000);
            // On a miss, from stays put, so the later expectations are still searched from the
            // last match.
            from = i < lines.size() ? i + 1 : from;
        }
        // Searches the whole text, so an absent "\r" catches a CR anywhere, not just at a line's
        // end.
        for (const std::string& absent : c.absent)
            EXPECT_EQ(run.output.find(absent), std::string::npos) << c.why << ": '" << absent << "' shown";
        EXPECT_EQ(ChildStarted(), c.childStarted) << c.why;
    }
}

TEST_F(ConsoleHelper, StartsOnlyTheProgramBesideItWithTheNameAsOneArgument) {
    // A name with quotes, blanks and switches stays one argument.
    const std::string name = "exit:0# \"x\" /Pipe_Status:\"/tmp/evil\" /Install";
    // The whole name, quotes, blanks and switches included, goes in one argument; the helper
    // passes it on with no shell to split it.
    HelperRun run = RunHelper({"/Session:" + name});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(Data("argv"));
    std::vector<std::string> argv;
    for (std::string line; std::getline(in, line);)
        argv.push_back(line);
    // Exactly the four arguments the helper builds: the program's path, the session switch and the
    // two socket paths.
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], folder + "/Quillon");
    EXPECT_EQ(argv[1], "/Session:" + name);
    // rfind at position 0 is a prefix test; the socket paths must be absolute.
    EXPECT_EQ(argv[2].rfind("/Pipe_Command:/", 0), 0u) << argv[2];
    EXPECT_EQ(argv[3].rfind("/Pipe_Status:/", 0), 0u) << argv[3];

    // Without a program beside it, one on PATH is not taken.
    fs::rename(folder + "/Quillon", folder + "/data/Quillon");
    // PATH is saved and restored so later tests run with the original search path.
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (folder + "/data").c_str(), 1);
    // A stale argv from the first run would make ChildStarted true on its own.
    fs::remove(Data("argv"));
    run = RunHelper({"/Session:exit:0"});
    ::setenv("PATH", savedPath.c_str(), 1);
    // posix_spawn takes argv[0] as a path and does no PATH search, so the missing file fails to
    // start and the helper returns 255 with its error line.
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.output.find("-- Error creating process: "), std::string::npos) << run.output;
    EXPECT_FALSE(ChildStarted());
}

TEST_F(ConsoleHelper, TwoHelpersAtOnceKeepToTheirOwnRuns) {
    const std::string first = folder + "/data-1", second = folder + "/data-2";
    fs::create_directory(first);
    fs::create_directory(second);
    // Both are up before either goes on, so the runs overlap.
    int fd1 = -1, fd2 = -1;
    // The first run waits for a stop after reporting and exits 3; the second exits 2 on its own.
    const pid_t one = Start({"/Session:status;listen;mark:up;await:go;op:from one;waitstop;exit:3"}, false,
                            Output::File, fd1, first);
    const pid_t two = Start({"/Session:status;listen;mark:up;await:go;op:from two;exit:2"}, false,
                            Output::File, fd2, second);
    // Both must have made "up" before either gets "go", so the two runs are alive at once.
    for (const std::string& data : {first, second})
        for (int i = 0; i < 12000 && !fs::exists(data + "/up"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream(first + "/go") << "";
    std::ofstream(second + "/go") << "";
    // The second is reaped first since it ends without a signal; the first's "up" already exists,
    // so its SIGINT goes at once.
    const HelperRun runTwo = Finish(two, {}, Output::File, fd2, second);
    const HelperRun runOne = Finish(one, {{"up", SIGINT}}, Output::File, fd1, first);
    EXPECT_EQ(runOne.exitCode, 3) << runOne.output;
    EXPECT_EQ(runTwo.exitCode, 2) << runTwo.output;
    // Each helper's output must hold only its own run's text, so their status sockets and run
    // folders are kept apart.
    EXPECT_NE(runOne.output.find("from one"), std::string::npos);
    EXPECT_EQ(runOne.output.find("from two"), std::string::npos);
    EXPECT_NE(runTwo.output.find("from two"), std::string::npos);
    EXPECT_EQ(runTwo.output.find("from one"), std::string::npos);
}

TEST_F(ConsoleHelper, OutputToAClosedPipeOrANarrowTerminal) {
    // A closed pipe: nothing can be shown, the run's result still comes back.
    HelperRun run =
        RunHelper({"/Session:status;listen;op:unseen;pct:50;exit:2"}, {}, false, Output::ClosedPipe);
    // Only the exit code is checked here: nothing written can be read.
    EXPECT_EQ(run.exitCode, 2);

    // A terminal 20 columns wide: the percent stands at column 15 of the
    // current line and is blanked before the next line.
    run = RunHelper({"/Session:status;listen;op:first;pct:42;op:second;exit:0"}, {}, false,
                    Output::NarrowTerminal);
    EXPECT_EQ(run.exitCode, 0);
    // "\r" to the row's start, then 15 columns forward (20 - 5), then the percent.
    const std::string percent = "\r\033[15C42%";
    // Four blanks at the same column erase a shown percent before the next text line starts.
    const std::string blank = "\r\033[15C    ";
    const size_t first = run.output.find("first");
    const size_t shown = run.output.find(percent);
    // Searched from the percent on, so the blanking found is the one after it.
    const size_t blanked = run.output.find(blank, shown);
    const size_t second = run.output.find("second");
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(shown, std::string::npos) << run.output;
    EXPECT_TRUE(first < shown && shown < blanked && blanked < second) << run.output;
}

TEST_F(ConsoleHelper, EachLineOnceOnATerminalAndInAFile) {
    // The program logs every text on standard error as well as reporting it
    // on the status socket; its own diagnostics start with its name.
    const std::string script = "/Session:status;listen;say:Quillon: a settings problem;op:Table 'Orders' "
                               "exists.;say:Table 'Orders' exists.;pct:43;op:Elapsed 2 s;say:Elapsed 2 "
                               "s;pct:100;exit:0";
    for (const Output output : {Output::File, Output::NarrowTerminal}) {
        const HelperRun run = RunHelper({script}, {}, false, output);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The logged copies on standard error are dropped because the status socket served; the
        // line that begins with "Quillon: " is printed once, with the reasons.
        for (const char* text : {"Table 'Orders' exists.", "Elapsed 2 s", "Quillon: a settings problem"}) {
            size_t count = 0;
            for (size_t at = run.output.find(text); at != std::string::npos;
                 at = run.output.find(text, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << text << " in\n" << run.output;
        }
        // A text starts a line of its own: never right after a percent.
        EXPECT_EQ(run.output.find("%Elapsed"), std::string::npos) << run.output;
    }
}

} // namespace

TEST_F(ConsoleHelper, AnotherUserCannotTakeTheSocketFolderFirst) {
    // Switching to another user needs root, so without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user (nobody) needs root";
    // Without XDG_RUNTIME_DIR the run folder goes under a temporary folder
    // all may write to (sticky, like /tmp). "nobody" puts a folder, then a
    // link, at the name a per-user folder would have: the run goes on.
    const std::string tmp = folder + "/tmp";
    // The name a per-user run folder would take under this temporary folder, made from the
    // effective user id.
    const std::string name = tmp + "/quillon-" + std::to_string(::geteuid());
    // World-writable with the sticky bit, as /tmp is, so the other user can create entries in it.
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        // The lambda reports whether the other user managed to create a folder or a link under
        // that name; either must already be in place before the helper runs.
        ASSERT_TRUE(testsupport::AsNobody([&] {
            return (link ? ::symlink(tmp.c_str(), name.c_str()) : ::mkdir(name.c_str(), 0777)) == 0;
        })) << "nobody could not take the name";
        // The run must still reach its report and pass its result on, though the name was taken
        // first.
        const HelperRun run = RunHelper({"/Session:status;listen;op:ran;exit:2"});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("ran"), std::string::npos) << run.output;
        // Cleared so the next pass can take the name again.
        fs::remove_all(name);
    }
}
