// Runs the readers the engine is compared with (accessdump, mdbtools, the
// node reader) as child processes and captures what they print.
// Relies on: POSIX fork/exec/poll and Unix sockets; node and
// tools/nodereader/node_modules for the node reader. Guarantees: no shell is
// involved (arguments reach the program verbatim); a child that outlives its
// time limit is killed and reported as timed out, so a hanging reader cannot
// hang the test.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace jet::readers {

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

// What tools/nodereader/dump.mjs prints for `args` (its command line without
// the program), as if run as a child: starting node costs more than most
// answers, so the answer comes from one long-lived dump.mjs server. That is
// the one NODE_READER_SOCKET names (ctest starts one for the whole run) while
// it answers, else one this process starts on first use and stops at exit.
ProcessResult runNodeReader(const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Why the node reader cannot run here (node or its module missing), or "".
std::string whyNoNodeReader();

// Full path of an executable found in PATH, or "" when there is none.
std::string findInPath(const std::string& name);

// One line of a command's output per element, without line ends.
std::vector<std::string> splitLines(const std::string& text);

} // namespace jet::readers
