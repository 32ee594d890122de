// jet_check_bench: the consistency check of a generated sample (customers,
// orders, their indexes and the enforced relationship) against a plain read
// of every row of every table of the same file, in the same run: the time
// and the peak memory of each. The check reads every row once and then each
// index's columns again, so its time is a few plain reads; its memory should
// stay near the read's, whatever the number of rows, not grow with them.
//
// Each side runs in a fresh process of its own (this program again), so its
// peak resident size (getrusage of the child) is its own; kSamples runs per
// side, in turn. The read side reads every value of every row through a
// cursor, as a user's export would.
// Prints min, median and max seconds and MiB of each side, the ratios of the
// medians (check over read) and the machine's load averages before and after.
//
// Relies on: tljet, tlsample. Usage: jet_check_bench [CUSTOMERS [ORDERS]]
// (default 20000 200000). Prints, never asserts; exit 1 when a step fails.
#include "BenchFigures.h"
#include "Check.h"
#include "Database.h"
#include "SampleDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSamples = 3;

struct Sample {
    double seconds = 0;
    double mebibytes = 0;
};

// Runs this program again on one side of the bench (a fresh process, so its
// peak resident size is that side's alone); its wall time and peak.
Sample InChild(const char* self, const char* side, const std::string& path) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::execl(self, self, "--side", side, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the ") + side + " step failed");
    return {bench::SecondsSince(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// One side, in the child.
int RunSide(const std::string& side, const std::string& path) {
    auto db = jet::Database::open(path);
    if (side == "check") {
        const jet::CheckReport report = jet::checkDatabase(*db);
        if (!report.clean()) throw std::runtime_error("the sample is not clean:\n" + report.text());
        return 0;
    }
    std::uint64_t values = 0;
    for (const jet::TableInfo& t : db->tables()) {
        if (t.kind != jet::TableKind::User && t.kind != jet::TableKind::System) continue;
        auto cursor = db->openCursor(t.name);
        while (cursor->next())
            for (std::size_t c = 0; c < cursor->columnCount(); ++c)
                values += cursor->value(c).isNull() ? 0 : 1;
    }
    if (values == 0) throw std::runtime_error("no value read");
    return 0;
}

void PrintSide(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> seconds, mebibytes;
    for (const Sample& s : samples) {
        seconds.push_back(s.seconds);
        mebibytes.push_back(s.mebibytes);
    }
    const bench::Spread t = bench::SpreadOf(seconds), m = bench::SpreadOf(mebibytes);
    std::printf("%-6s time min %6.2f s  median %6.2f s  max %6.2f s   peak min %7.1f MiB  median %7.1f MiB  "
                "max %7.1f MiB\n",
                name, t.min, t.median, t.max, m.min, m.median, m.max);
}

double Median(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*field);
    return bench::SpreadOf(values).median;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--side") return RunSide(argv[2], argv[3]);
        sample::SampleOptions options;
        options.customers = argc > 1 ? std::atoi(argv[1]) : 20000;
        options.orders = argc > 2 ? std::atoi(argv[2]) : 200000;
        const fs::path folder = fs::temp_directory_path() / ("jet_check_bench." + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string path = (folder / "sample.accdb").string();
        sample::writeSampleDatabase(path, options);
        std::printf("sample: %d customers, %d orders, %.1f MiB file; load %s\n", options.customers,
                    options.orders, static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0),
                    bench::Loads().c_str());

        std::vector<Sample> check, read;
        for (int i = 0; i < kSamples; ++i) {
            check.push_back(InChild(argv[0], "check", path));
            read.push_back(InChild(argv[0], "read", path));
        }
        PrintSide("check", check);
        PrintSide("read", read);
        std::printf("check / read: time %.2f, peak memory %.2f; load %s\n",
                    Median(check, &Sample::seconds) / Median(read, &Sample::seconds),
                    Median(check, &Sample::mebibytes) / Median(read, &Sample::mebibytes),
                    bench::Loads().c_str());
        fs::remove_all(folder);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jet_check_bench: %s\n", e.what());
        return 1;
    }
}
