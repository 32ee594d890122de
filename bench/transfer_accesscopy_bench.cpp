// transfer_accesscopy_bench: a whole generated Access database (the sample:
// customers and their orders, twelve columns with long values, a second
// index and an enforced relationship) copied into a new file by the
// transfer tool's run in copy mode, against accesscopy's library copying the
// same file, in the same run. Both make a new file holding every table, row,
// index and relationship of the source; the transfer goes through the core
// library, the Access driver and the engine's facade, accesscopy through the
// engine directly.
//
// Each side is measured kSamples times, the sides in turn; prints min,
// median and max seconds and rows per second of each side, the ratio of the
// medians (transfer's rate over accesscopy's), the write system calls each
// side made (the process's syscw, read from /proc/self/io), each side's peak
// resident memory (every sample runs in a child process of its own, whose
// peak wait4 reports; min, median and max, and the ratio of the medians) and
// the machine's load averages before and after (figures of a shared machine
// are read beside them). After the last sample the transfer's copy is
// checked (checkDatabase) and its row counts compared with the source's.
// Given a second size, the same is done at it and the growth of each side's
// peak from the first size to the second is printed.
//
// Relies on: the transfer tool's library (and through it the core library
// and both Access layers), accesscopy's library, the sample's generator,
// tljet. Usage: transfer_accesscopy_bench [CUSTOMERS ORDERS [CUSTOMERS2
// ORDERS2]] (default 10000 customers, 100000 orders; 100000 1000000 is the
// size of the figures the tool is judged by, 100000 2000000 the second size
// its memory is judged by). Prints, never asserts; exit 1 when a run fails,
// the copy is not clean or its counts differ.
#include "AccessCopy.h"
#include "AccessTransferRun.h"
#include "BenchFigures.h"
#include "Check.h"
#include "ChildRun.h"
#include "Database.h"
#include "SampleDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Spread;
using bench::SpreadOf;

constexpr int kSamples = 3;

// The write system calls this process has made so far (write, pwrite and
// the rest), or 0 where /proc does not tell.
std::uint64_t WriteCalls() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "syscw:") return value;
    return 0;
}

struct Side {
    std::vector<double> seconds;
    std::vector<double> peakMiB;  // each sample's peak resident memory
    std::uint64_t writeCalls = 0; // of the last sample
};

// Runs `copy` (which fills a Side's seconds and write calls) in a child
// process, so that its peak resident memory is the copy's alone; the
// child's figures join `side`.
template <class Copy> void InChild(const char* what, Side& side, Copy&& copy) {
    const bench::ChildRun run = bench::RunInChild(what, [&] {
        Side mine;
        copy(mine);
        return std::vector<double>{mine.seconds.back(), static_cast<double>(mine.writeCalls)};
    });
    side.seconds.push_back(run.figures.at(0));
    side.writeCalls = static_cast<std::uint64_t>(run.figures.at(1));
    side.peakMiB.push_back(run.peakMiB);
}

void CopyWithAccessCopy(const std::string& from, const std::string& to, Side& side) {
    fs::remove(to);
    accesscopy::CopyOptions options;
    options.source = from;
    options.destination = to;
    options.progress = accesscopy::CopyOptions::Progress::Never;
    const std::uint64_t calls = WriteCalls();
    const auto start = Clock::now();
    accesscopy::copyDatabase(options);
    side.seconds.push_back(bench::SecondsSince(start));
    side.writeCalls = WriteCalls() - calls;
}

void CopyWithTransfer(const std::string& from, const std::string& to, Side& side) {
    fs::remove(to); // the transfer makes its destination file
    const std::uint64_t calls = WriteCalls();
    side.seconds.push_back(bench::TimedAccessTransfer(from, to, transfer::Mode::Copy));
    side.writeCalls = WriteCalls() - calls;
}

void Report(const char* what, std::int64_t rows, const Side& side) {
    const Spread s = SpreadOf(side.seconds);
    std::printf("%-10s min %7.2f s  median %7.2f s  max %7.2f s  (%8.0f rows/s at the median)  %llu write calls\n",
                what, s.min, s.median, s.max, static_cast<double>(rows) / s.median,
                static_cast<unsigned long long>(side.writeCalls));
    const Spread m = SpreadOf(side.peakMiB);
    std::printf("%-10s peak memory min %6.1f MiB  median %6.1f MiB  max %6.1f MiB\n", what, m.min, m.median,
                m.max);
}

// Empty when the copy is clean and holds the source's rows, else what is wrong.
std::string CheckCopy(const std::string& source, const std::string& copy) {
    auto from = jet::Database::open(source);
    auto to = jet::Database::open(copy);
    const jet::CheckReport report = jet::checkDatabase(*to);
    if (!report.clean()) return report.text();
    std::string wrong;
    for (const char* table : {sample::kCustomers, sample::kOrders}) {
        const std::uint64_t want = from->rowCount(table), have = to->rowCount(table);
        if (want != have)
            wrong += std::string(table) + ": " + std::to_string(have) + " rows, the source holds " +
                     std::to_string(want) + "\n";
    }
    return wrong;
}

// The figures of one size; false when a run failed or the copy is wrong.
struct SizeFigures {
    Side copy, transfer;
};

bool RunSize(const sample::SampleOptions& made, SizeFigures& out) {
    const fs::path dir = fs::temp_directory_path() / ("transfer-accesscopy-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string();
    const std::string byCopy = (dir / "accesscopy.mdb").string();
    const std::string byTransfer = (dir / "transfer.mdb").string();
    const std::int64_t rows = static_cast<std::int64_t>(made.customers) + made.orders;
    Side& copy = out.copy;
    Side& transfer = out.transfer;
    const std::string loadBefore = bench::Loads();
    try {
        // Made in a child too, so that the copies' children start from a
        // parent that never held the generator's memory.
        Side generated;
        InChild("making the sample", generated, [&](Side& side) {
            sample::writeSampleDatabase(source, made);
            side.seconds.push_back(0);
        });
        for (int s = 0; s < kSamples; ++s) {
            InChild("accesscopy's copy", copy, [&](Side& side) { CopyWithAccessCopy(source, byCopy, side); });
            InChild("the transfer", transfer,
                    [&](Side& side) { CopyWithTransfer(source, byTransfer, side); });
        }
        // In a child as well: the parent keeps none of the check's memory
        // for the next size's children to start from.
        Side checked;
        InChild("checking the copy", checked, [&](Side& side) {
            const std::string found = CheckCopy(source, byTransfer);
            if (!found.empty()) throw std::runtime_error("the transfer's copy: " + found);
            side.seconds.push_back(0);
        });
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        fs::remove_all(dir);
        return false;
    }
    std::printf("sample of %d customers and %d orders (%lld rows); %d samples each side; ratio = transfer's rate "
                "/ accesscopy's\n",
                made.customers, made.orders, static_cast<long long>(rows), kSamples);
    std::printf("load average before %s, after %s\n", loadBefore.c_str(), bench::Loads().c_str());
    Report("accesscopy", rows, copy);
    Report("transfer", rows, transfer);
    std::printf("ratio %.2f (target at least 0.80)\n", SpreadOf(copy.seconds).median / SpreadOf(transfer.seconds).median);
    std::printf("peak memory ratio %.2f (transfer's median / accesscopy's; target at most 1.5)\n",
                SpreadOf(transfer.peakMiB).median / SpreadOf(copy.peakMiB).median);
    std::printf("transfer's copy: clean, counts equal\n");
    fs::remove_all(dir);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<sample::SampleOptions> sizes(1);
    sizes[0].customers = 10000;
    sizes[0].orders = 100000;
    bool good = argc == 1 || argc == 3 || argc == 5;
    for (int i = 1; good && i + 1 < argc; i += 2) {
        if (i > 1) sizes.emplace_back();
        sizes.back().customers = std::atoi(argv[i]);
        sizes.back().orders = std::atoi(argv[i + 1]);
        good = sizes.back().customers >= 1 && sizes.back().orders >= 0;
    }
    if (!good) {
        std::fprintf(
            stderr,
            "usage: transfer_accesscopy_bench [CUSTOMERS (at least 1) ORDERS [CUSTOMERS2 ORDERS2]]\n");
        return 2;
    }
    std::vector<SizeFigures> figures(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (!RunSize(sizes[i], figures[i])) return 1;
    if (sizes.size() == 2) {
        const auto growth = [&](const char* what, Side SizeFigures::*side) {
            const double first = SpreadOf((figures[0].*side).peakMiB).median;
            const double second = SpreadOf((figures[1].*side).peakMiB).median;
            std::printf("%-10s peak memory grows %+.1f MiB from %d to %d orders (medians)\n", what,
                        second - first, sizes[0].orders, sizes[1].orders);
        };
        growth("accesscopy", &SizeFigures::copy);
        growth("transfer", &SizeFigures::transfer);
    }
    return 0;
}
