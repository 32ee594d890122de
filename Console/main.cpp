// Quillon_Cons: runs one stored session from a terminal or a scheduled task
// through the program beside it (see ConsoleSession.h).
// Usage: Quillon_Cons /Session:NAME
#include "ConsoleSession.h"
#include "ProcessPrivacy.h"

#include <csignal>
#include <string>
#include <unistd.h>

namespace {

void Print(const std::string& text) {
    // A closed output must not stop the helper; what fails is lost.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv) {
    // The run's reports pass through here: kept out of core dumps and ptrace
    // as the program is.
    tl::KeepOutOfCoreDumps();
    // Before the first write: output to a closed pipe must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    Print("Quillon command line helper.\n");
    std::string name;
    if (argc != 2 || !console::ParseSessionArgument(argv[1], name)) {
        Print("Invalid arguments.\n\nUsage: \n  Quillon_Cons /Session:\"Session Name\"\n");
        return console::kHelperFailed;
    }
    console::SessionOptions options;
    options.sessionName = name;
    options.programFolder = console::OwnFolder();
#ifdef QUILLON_CONS_TEST_GRACE_MS
    // Only the tests' build of the helper waits less.
    options.grace = std::chrono::milliseconds(QUILLON_CONS_TEST_GRACE_MS);
    options.killDelay = std::chrono::milliseconds(QUILLON_CONS_TEST_GRACE_MS);
#endif
    return console::RunConsoleSession(options);
}
