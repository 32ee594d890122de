// The console helper's run of one stored session: it makes a private run
// folder, listens on the status socket, starts the program beside itself on
// the session with the two socket paths, prints what the run reports and
// passes a stop request on. One thread: a single poll loop over the child's
// pidfd, a signalfd and the sockets.
//
// Relies on the socket layer of platform/ (PrivateSocket.h), posix_spawn,
// pidfd_open and signalfd (Linux 5.3 or later). Guarantees:
//  1. The program is the file "Quillon" in the helper's own folder, never one
//     found by PATH; it is started with an argument vector (no shell) in a
//     process group of its own, so a Ctrl+C at the terminal reaches only the
//     helper.
//  2. SIGINT, SIGQUIT, SIGHUP and SIGTERM ask the run to stop, once: "<STOP>"
//     as soon as the command socket is connected (at once when it is), then
//     the grace period from the request, then SIGTERM and, a little later,
//     SIGKILL to the child's group.
//  3. The result is the child's own exit code once it has ended (0-3 for a
//     run); 3 with an error line after a forced end; 1 with an error line for
//     a child ended by a signal; 255 for the helper's own errors.
//  4. Output that cannot be written (a closed pipe) never disturbs the run.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace console {

// The helper's result for its own errors (the -1 of a process exit code).
constexpr int kHelperFailed = 255;

struct SessionOptions {
    std::string sessionName;
    // The folder of the program to start (the helper's own folder).
    std::string programFolder;
    // From the stop request to SIGTERM of the child's group.
    std::chrono::milliseconds grace{20000};
    // From SIGTERM to SIGKILL.
    std::chrono::milliseconds killDelay{5000};
};

// The session name of the one argument "/Session:NAME"; false when the
// argument does not begin with the switch or the name is empty.
bool ParseSessionArgument(const std::string& argument, std::string& name);

// The folder of the running executable, from /proc/self/exe.
std::string OwnFolder();

// Runs the session and returns the exit code. Writes to standard output.
int RunConsoleSession(const SessionOptions& options);

} // namespace console
