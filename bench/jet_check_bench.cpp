// jet_check_bench: the consistency check of a generated sample (customers,
// orders, their indexes and the enforced relationship) against a plain read
// of every row of every table of the same file, in the same run: the time
// and the peak memory of each. The check reads every row once and then each
// index's columns again, so its time is a few plain reads; its memory should
// stay near the read's, whatever the number of rows, not grow with them.
//
// Each side runs in a child process of its own (bench::RunInChild), so its
// peak resident size is its own; kSamples runs per side, in turn. The read
// side reads every value of every row through a cursor, as a user's export
// would. Prints min, median and max seconds and MiB of each side, the
// ratios of the medians (check over read) and the machine's load averages
// before and after.
//
// Relies on: tljet, tlsample. Usage: jet_check_bench [CUSTOMERS [ORDERS]]
// (default 20000 200000). Prints, never asserts; exit 1 when a step fails.
#include "BenchFigures.h"
#include "Check.h"
#include "ChildRun.h"
#include "Database.h"
#include "SampleDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSamples = 3;

struct Sample {
    double seconds = 0;
    double mebibytes = 0;
};

// One side, in a child process (bench::RunInChild); throws when it fails.
void RunSide(const std::string& side, const std::string& path) {
    auto db = jet::Database::open(path);
    if (side == "check") {
        const jet::CheckReport report = jet::checkDatabase(*db);
        if (!report.clean()) throw std::runtime_error("the sample is not clean:\n" + report.text());
        return;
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
}

// One side's wall time and peak memory, in a child process of its own.
Sample InChild(const char* side, const std::string& path) {
    const bench::ChildRun run = bench::RunInChild(std::string("the ") + side + " step", [&] {
        RunSide(side, path);
        return std::vector<double>{};
    });
    return {run.seconds, run.peakMiB};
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
        sample::SampleOptions options;
        options.customers = argc > 1 ? std::atoi(argv[1]) : 20000;
        options.orders = argc > 2 ? std::atoi(argv[2]) : 200000;
        const fs::path folder = fs::temp_directory_path() / ("jet_check_bench." + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string path = (folder / "sample.accdb").string();
        // Made in a child, so that the sides' children start from a parent
        // that never held the generator's memory.
        bench::RunInChild("making the sample", [&] {
            sample::writeSampleDatabase(path, options);
            return std::vector<double>{};
        });
        std::printf("sample: %d customers, %d orders, %.1f MiB file; load %s\n", options.customers,
                    options.orders, static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0),
                    bench::Loads().c_str());

        std::vector<Sample> check, read;
        for (int i = 0; i < kSamples; ++i) {
            check.push_back(InChild("check", path));
            read.push_back(InChild("read", path));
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
