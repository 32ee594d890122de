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
// side made (the process's syscw, read from /proc/self/io) and the machine's
// load averages before and after (figures of a shared machine are read
// beside them). After the last sample the transfer's copy is checked
// (checkDatabase) and its row counts compared with the source's.
//
// Relies on: the transfer tool's library (and through it the core library
// and both Access layers), accesscopy's library, the sample's generator,
// tljet. Usage: transfer_accesscopy_bench [CUSTOMERS ORDERS] (default 10000
// customers, 100000 orders; 100000 1000000 is the size of the figures the
// tool is judged by). Prints, never asserts; exit 1 when a run fails, the
// copy is not clean or its counts differ.
#include "AccessCopy.h"
#include "AccessTransferRun.h"
#include "BenchFigures.h"
#include "Check.h"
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
    std::uint64_t writeCalls = 0; // of the last sample
};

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

} // namespace

int main(int argc, char** argv) {
    sample::SampleOptions made;
    made.customers = 10000;
    made.orders = 100000;
    if (argc == 3) {
        made.customers = std::atoi(argv[1]);
        made.orders = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || made.customers < 1 || made.orders < 0) {
        std::fprintf(stderr, "usage: transfer_accesscopy_bench [CUSTOMERS (at least 1) ORDERS]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("transfer-accesscopy-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string();
    const std::string byCopy = (dir / "accesscopy.mdb").string();
    const std::string byTransfer = (dir / "transfer.mdb").string();
    const std::int64_t rows = static_cast<std::int64_t>(made.customers) + made.orders;
    Side copy, transfer;
    std::string wrong;
    const std::string loadBefore = bench::Loads();
    try {
        sample::writeSampleDatabase(source, made);
        for (int s = 0; s < kSamples; ++s) {
            CopyWithAccessCopy(source, byCopy, copy);
            CopyWithTransfer(source, byTransfer, transfer);
        }
        wrong = CheckCopy(source, byTransfer);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    std::printf("sample of %d customers and %d orders (%lld rows); %d samples each side; ratio = transfer's rate "
                "/ accesscopy's\n",
                made.customers, made.orders, static_cast<long long>(rows), kSamples);
    std::printf("load average before %s, after %s\n", loadBefore.c_str(), bench::Loads().c_str());
    Report("accesscopy", rows, copy);
    Report("transfer", rows, transfer);
    std::printf("ratio %.2f (target at least 0.80)\n", SpreadOf(copy.seconds).median / SpreadOf(transfer.seconds).median);
    std::printf("transfer's copy: %s\n", wrong.empty() ? "clean, counts equal" : wrong.c_str());
    fs::remove_all(dir);
    return wrong.empty() ? 0 : 1;
}
