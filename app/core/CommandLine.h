// CommandLine: the program's arguments sorted into what the start is to do,
// before any application object exists.
//
// Switches (case-sensitive), each one argument:
//   /Session:NAME         run the stored session headless; NAME may stand in
//                         one pair of double quotes ("/Session:"My run"")
//   /Pipe_Command:NAME    the console helper's socket names; only beside
//   /Pipe_Status:NAME     /Session:, each at most once
//   /Install, /Uninstall, /?   only as the first argument, which they begin
//                         (so "/Installed" is "/Install"); they end the
//                         program, also when a session is named
//   /Tick, /Tick:Startup  alone: the scheduled tasks' minute tick (the
//                         second at system start), as cron runs it
//   /Supervise NAME KILLAT   alone, three arguments: one run of the task
//                         NAME, ended at KILLAT (seconds since the epoch;
//                         0 for never); the tick starts it detached
// Every argument is read on its own, so a pipe name is never taken for the
// session's. Anything else beginning with "/" is refused; other arguments
// (a toolkit's own options) are left to an interactive start and refused
// beside /Session:. A session name the one session-name rule refuses
// (SessionName.h) is refused here, since no stored session can bear it.
// Pure: reads nothing but its arguments.
#pragma once

#include "CString.h"

#include <string>
#include <vector>

namespace quillon {

enum class StartMode {
    Interactive, // the windows
    Session,     // a headless run of a stored session
    Install,     // write the settings and end
    Uninstall,   // the uninstall survey and end
    Help,        // the command-line help and end
    Tick,        // start the scheduled tasks that are due and end
    Supervise,   // run one scheduled task and record how it ended
    Refused,     // a command line the program cannot follow: Error says why
};

struct CommandLine {
    StartMode Mode = StartMode::Interactive;
    CString Session;                // Session: the name, unquoted
    std::string PipeCommand;        // empty when not given
    std::string PipeStatus;         // empty when not given
    std::string Error;              // Refused: one line naming the argument
    std::vector<std::string> Other; // Interactive: arguments for the windows
    bool Startup = false;           // Tick: the system has just started
    std::string Task;               // Supervise: the task's name
    long long KillAt = 0;           // Supervise: when to end the run, 0 never
};

// The arguments without the program's own path.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether windows can open: an X or Wayland display is named, or the
// toolkit is told to draw without one (QT_QPA_PLATFORM such as "offscreen").
// Each argument is the environment variable's value, or null when unset.
bool DisplayAvailable(const char* display, const char* waylandDisplay, const char* platform);

// The exit code of a refused command line.
inline constexpr int kExitRefused = 1;

} // namespace quillon
