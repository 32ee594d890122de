// Runs the readers the engine is compared with (accessdump, mdbtools, the
// node reader) as child processes and captures what they print.
// Relies on: POSIX fork/exec/poll. Guarantees: no shell is involved (arguments
// reach the program verbatim); a child that outlives its time limit is killed
// and reported as timed out, so a hanging reader cannot hang the test.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace jet::oracle {

struct ProcessResult {
    int exitCode = -1; // -1 when the program did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
    bool ok() const { return !timedOut && exitCode == 0; }
};

// Runs argv[0] (searched in PATH when it has no slash) with the given extra
// environment entries ("NAME=value") added to ours.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120),
                         const std::vector<std::string>& extraEnv = {});

// Full path of an executable found in PATH, or "" when there is none.
std::string findInPath(const std::string& name);

// One line of a command's output per element, without line ends.
std::vector<std::string> splitLines(const std::string& text);

} // namespace jet::oracle
