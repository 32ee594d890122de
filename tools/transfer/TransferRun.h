// One transfer between two databases without the windowed program: the
// settings are made through the class factory, both structures are read and
// converted as the program's wizard does, the run options of the command
// line are put on the converted structure, and the engine runs it. Every
// line of the run's log goes out as it comes (error lines with "-- " in
// front), then a summary with each table's rows at both ends.
//
// Relies on the core library (entry points, class factory, structure reader,
// conversion, engine) and its drivers. One transfer at a time in a process:
// the engine's callbacks are plain functions that reach the output through
// this module's state. StopRunningTransfer may be called from any thread or
// from a signal handler; it only sets the engine's atomic stop flag.
#pragma once

#include "TransferOptions.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace transfer {

// Exit statuses beside the run's result (0 completed, 1 failed, 2 completed
// with errors, 3 stopped).
constexpr int kExitBadCommandLine = 4;

struct TableSummary {
    std::string table;                 // destination name
    std::int64_t sourceRows = -1;      // -1: not counted
    std::int64_t destinationRows = -1; // -1: not counted
};

struct RunReport {
    int result = 1;                 // the engine's OperationResult, or 1 before the engine ran
    std::vector<std::string> lines; // the log as printed, error lines with "-- "
    std::vector<TableSummary> tables;
};

// Called with every log line, on the thread that produced it (a test uses it
// to stop a run at a chosen point).
using LineHook = std::function<void(const std::string& line)>;

// Runs the transfer (passwords already resolved); the exit status is the
// run's result. Lines and the summary are written to out.
int RunTransfer(const Options& options, std::ostream& out, RunReport* report = nullptr,
                const LineHook& hook = nullptr);

// Asks the running transfer, if any, to stop.
void StopRunningTransfer();

} // namespace transfer
