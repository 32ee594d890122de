// The program's command line read argument by argument: which start each
// command line makes, the session and pipe names it carries, and the lines
// it refuses (so that a broken scheduled task never looks successful); and
// when windows can open at all.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quillon::CommandLine;
using quillon::ParseCommandLine;
using quillon::StartMode;

namespace {

// Turns a mode into a word, so a failed comparison prints readable names. "?" appears only for a
// value outside the listed modes.
const char* ModeName(StartMode mode) {
    switch (mode) {
    case StartMode::Interactive:
        return "interactive";
    case StartMode::Session:
        return "session";
    case StartMode::Install:
        return "install";
    case StartMode::Uninstall:
        return "uninstall";
    case StartMode::Help:
        return "help";
    case StartMode::Tick:
        return "tick";
    case StartMode::Supervise:
        return "supervise";
    case StartMode::Refused:
        return "refused";
    }
    return "?";
}

} // namespace

// Each row holds the arguments as the shell has already split them. A pipe switch before the
// session must not be taken for the session. Switches match by case. "/Installed" still installs
// because the first argument is matched by prefix. A session followed by anything unknown is
// refused, not ignored.
TEST(CommandLineTest, EachArgumentIsReadOnItsOwn) {
    const struct {
        std::vector<std::string> arguments;
        StartMode mode;
        // Only the fields for the row's mode are checked; the other fields are left as "".
        const char* session;     // expected name (Session)
        const char* pipeCommand; // expected pipe names
        const char* pipeStatus;
        // Only a substring of the reason is matched, so the wording around it may change.
        const char* error; // a piece of the reason (Refused)
        const char* why;
    } cases[] = {
        {{}, StartMode::Interactive, "", "", "", "", "no arguments open the windows"},
        {{"-platform", "offscreen"}, StartMode::Interactive, "", "", "", "", "the toolkit's options go on"},
        {{"/Session:Shop"}, StartMode::Session, "Shop", "", "", "", "a bare name"},
        {{"/Session:\"Weekly run\""}, StartMode::Session, "Weekly run", "", "", "", "a quoted name"},
        {{"/Session:Weekly run"}, StartMode::Session, "Weekly run", "", "", "", "the shell already split"},
        {{"/Session:\"Shop\"", "/Pipe_Command:\"c1\"", "/Pipe_Status:\"s1\""},
         StartMode::Session,
         "Shop",
         "c1",
         "s1",
         "",
         "the console helper's order"},
        {{"/Pipe_Command:\"c1\"", "/Pipe_Status:\"s1\"", "/Session:\"Shop\""},
         StartMode::Session,
         "Shop",
         "c1",
         "s1",
         "",
         "a pipe switch first is never taken for the session"},
        {{"/Session:Сессия №2"}, StartMode::Session, "Сессия №2", "", "", "", "letters beyond Latin"},
        {{"/Install"}, StartMode::Install, "", "", "", "", "install"},
        {{"/Installed"}, StartMode::Install, "", "", "", "", "a prefix of the first argument"},
        {{"/Install", "/Session:Shop"},
         StartMode::Install,
         "",
         "",
         "",
         "",
         "install ends also with a session"},
        {{"/Uninstall"}, StartMode::Uninstall, "", "", "", "", "uninstall"},
        {{"/?"}, StartMode::Help, "", "", "", "", "help"},
        {{"/Session:"}, StartMode::Refused, "", "", "", "the session name is empty", "no name"},
        {{"/Session:\"\""}, StartMode::Refused, "", "", "", "the session name is empty", "adjacent quotes"},
        {{"/Session:a\"b"}, StartMode::Refused, "", "", "", "double quote", "a quote inside"},
        {{"/Session:\"Shop"}, StartMode::Refused, "", "", "", "double quote", "an unclosed quote"},
        {{"/Session:../x"}, StartMode::Refused, "", "", "", "path separator", "a separator"},
        {{"/Session:a\\b"}, StartMode::Refused, "", "", "", "path separator", "a backslash"},
        {{"/Session:a\r\nb"}, StartMode::Refused, "", "", "", "control character", "CR LF"},
        {{"/Session:a\xff"}, StartMode::Refused, "", "", "", "not UTF-8", "bytes that are not text"},
        {{"/Session:a", "/Session:b"}, StartMode::Refused, "", "", "", "only one /Session:", "two sessions"},
        {{"/session:Shop"}, StartMode::Refused, "", "", "", "unknown switch", "switches match by case"},
        {{"/Sesion:Shop"}, StartMode::Refused, "", "", "", "unknown switch", "a misspelt switch"},
        {{"/Session:Shop", "/Install"}, StartMode::Refused, "", "", "", "first argument", "install later"},
        {{"/Session:Shop", "extra"}, StartMode::Refused, "", "", "", "unexpected argument", "a stray word"},
        {{"/Session:Shop", "/Pipe_Status:"}, StartMode::Refused, "", "", "", "pipe name is empty", "no pipe"},
        {{"/Session:Shop", "/Pipe_Status:a", "/Pipe_Status:b"},
         StartMode::Refused,
         "",
         "",
         "",
         "given twice",
         "two status pipes"},
        {{"/Pipe_Command:c"}, StartMode::Refused, "", "", "", "only given with /Session:", "a pipe alone"},
        {{"/Tick"}, StartMode::Tick, "", "", "", "", "cron's minute"},
        {{"/Tick:Startup"}, StartMode::Tick, "", "", "", "", "cron's @reboot"},
        {{"/Tick", "x"}, StartMode::Refused, "", "", "", "unexpected argument", "the tick takes nothing"},
        {{"/Supervise", "[Mirrant__Shop]", "0"}, StartMode::Supervise, "", "", "", "", "a run"},
        {{"/Supervise", "t", "12x"}, StartMode::Refused, "", "", "", "not a time", "a time with a tail"},
        {{"/Supervise", "t"}, StartMode::Refused, "", "", "", "task name and an end time", "no time"},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        // Modes are compared as words, and the parser's error is printed, so a wrong mode shows
        // both the mode and the reason.
        EXPECT_EQ(ModeName(line.Mode), std::string(ModeName(c.mode))) << c.why << ": " << line.Error;
        if (c.mode == StartMode::Session) {
            EXPECT_EQ(line.Session.ToUtf8(), c.session) << c.why;
            EXPECT_EQ(line.PipeCommand, c.pipeCommand) << c.why;
            EXPECT_EQ(line.PipeStatus, c.pipeStatus) << c.why;
        }
        if (c.mode == StartMode::Tick) {
            // Startup is expected only for "/Tick:Startup", the @reboot line, and not for the
            // plain "/Tick".
            EXPECT_EQ(line.Startup, c.arguments[0] == "/Tick:Startup") << c.why;
        }
        if (c.mode == StartMode::Supervise) {
            // For a supervised run, the task is the argument right after "/Supervise".
            EXPECT_EQ(line.Task, c.arguments[1]) << c.why;
        }
        if (c.mode == StartMode::Refused) {
            EXPECT_NE(line.Error.find(c.error), std::string::npos) << c.why << ": " << line.Error;
        }
    }
}

// Windows are expected only with a non-empty X display, a non-empty Wayland display, or the
// "offscreen" platform. An empty string counts as unset. Naming "xcb" or "wayland" without a
// display is not enough.
TEST(CommandLineTest, WindowsOpenOnlyWithADisplayOrADrawingPlatform) {
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true}, {nullptr, nullptr, "xcb", false},
        {nullptr, nullptr, "wayland", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::DisplayAvailable(c.display, c.wayland, c.platform), c.available)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-");
}
