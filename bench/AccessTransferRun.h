// The transfer tool's run between two Access files with one thread, timed,
// for the benches that measure it against the engine or accesscopy. Header
// only; relies on the transfer tool's library (TransferRun.h). A run that
// does not complete is thrown as std::runtime_error with its result and the
// last lines of its log.
#pragma once

#include "BenchFigures.h"
#include "TransferRun.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bench {

// The seconds the run took.
inline double TimedAccessTransfer(const std::string& from, const std::string& to, transfer::Mode mode) {
    transfer::Options options;
    options.source.kind = transfer::EngineKind::Access;
    options.source.database = from;
    options.destination.kind = transfer::EngineKind::Access;
    options.destination.database = to;
    options.mode = mode;
    options.threads = 1;
    transfer::RunReport report;
    std::ostringstream log;
    const auto start = std::chrono::steady_clock::now();
    const int result = transfer::RunTransfer(options, log, &report);
    const double seconds = SecondsSince(start);
    if (result != 0) {
        std::string tail;
        const std::size_t first = report.lines.size() > 20 ? report.lines.size() - 20 : 0;
        for (std::size_t i = first; i < report.lines.size(); ++i)
            tail += report.lines[i] + "\n";
        throw std::runtime_error("the transfer ended with result " + std::to_string(result) + ":\n" + tail);
    }
    return seconds;
}

} // namespace bench
