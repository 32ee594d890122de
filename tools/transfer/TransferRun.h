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
// from a signal handler; it only sets atomic flags (this module's and the
// engine's). A stop asked for before the engine starts is kept and ends the
// run at its next step (3); it is forgotten when the run in hand ends.
// A new Access destination file is made with the destination's password,
// under a temporary name beside the destination's, which it takes only once
// the run has gone to its end (completed, with errors or not), so a file
// under that name is always a whole run's; when the run fails or stops
// before any table reached it, the file is removed again (a file that
// existed before the run never is), and after that it is kept under its
// temporary name. A server database the engine made for the run is dropped
// when the run fails or stops before any table reached it. An existing
// Access destination that could only be opened for reading is refused
// before anything starts.
#pragma once

#include "TransferOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CTLDatabaseInfo;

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
    // The structure the engine was given (a clone), once it was prepared.
    std::shared_ptr<const CTLDatabaseInfo> prepared;
};

// Called with every log line, on the thread that produced it (a test uses it
// to stop a run at a chosen point).
using LineHook = std::function<void(const std::string& line)>;

// Runs the transfer (passwords already resolved); the exit status is the
// run's result. Lines and the summary are written to out. With `progress`
// (a terminal), a line there shows the rows handled while tables are
// copied, rewritten in place and erased before each line of the log.
int RunTransfer(const Options& options, std::ostream& out, RunReport* report = nullptr,
                const LineHook& hook = nullptr, std::ostream* progress = nullptr);

// The progress line's text: "<total>% - <rows> rows, <rate> rows/s".
std::string ProgressText(int totalPercent, std::int64_t rows, double seconds);

// Asks the running transfer to stop; asked before a run (or while it reads
// the structures), the run stops before the engine starts.
void StopRunningTransfer();

// The columns a terminal gives a UTF-8 text: combining marks none, East
// Asian wide characters two, control characters none, each byte that is
// not part of well-formed UTF-8 one; whatever the process's locale.
int DisplayWidth(const std::string& text);

// The summary's heading and one line per table, the names padded to the
// widest name's display width.
std::vector<std::string> SummaryLines(const std::vector<TableSummary>& tables);

} // namespace transfer
