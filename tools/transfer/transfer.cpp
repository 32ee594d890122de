// transfer: runs one transfer between two databases (an Access file, an SQL
// Server or an Azure SQL database) without the windowed program, and prints
// the run's log and a summary of each table's rows at both ends.
// Relies on TransferOptions (the command line) and TransferRun (the run).
// Guarantees: passwords come from environment variables or the terminal,
// never from the command line, and are never printed. Ctrl+C asks the run to
// stop between operations, also before the engine starts (exit 3). On a
// terminal, standard error shows a progress line while rows are copied. Exit status: the run's result (0 only
// for a run that completed successfully), 4 for a bad command line.
//
// Usage: transfer --help
#include "ProcessPrivacy.h"
#include "TransferOptions.h"
#include "TransferRun.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

extern "C" void OnInterrupt(int) {
    transfer::StopRunningTransfer();
}

} // namespace

int main(int argc, char** argv) {
    // Passwords are held from here on: no core dump, no ptrace by the user's
    // other processes.
    tl::KeepOutOfCoreDumps();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    transfer::ParseResult parsed = transfer::ParseOptions(arguments);
    if (parsed.help) {
        std::cout << parsed.message;
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "transfer: " << parsed.message << "\n" << transfer::UsageText();
        return transfer::kExitBadCommandLine;
    }
    transfer::Options options = *parsed.options;
    const std::string why =
        transfer::ResolvePasswords(options, transfer::ProcessEnvironment, transfer::TerminalPrompt);
    if (!why.empty()) {
        std::cerr << "transfer: " << why << "\n";
        return transfer::kExitBadCommandLine;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // The progress line only where a person watches it.
    const int result = transfer::RunTransfer(options, std::cout, nullptr, nullptr,
                                             ::isatty(STDERR_FILENO) == 1 ? &std::cerr : nullptr);
    tl::ClearSecret(options.source.password);
    tl::ClearSecret(options.destination.password);
    return result;
}
