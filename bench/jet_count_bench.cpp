// jet_count_bench: a table's row count on a freshly opened file (what a
// transfer run asks before its pass and again for its summary) against the
// opening of a cursor on a freshly opened file, whose walk over the slots of
// every data page is the work a count used to share, in the same run.
//
// The table: ID (long, primary key), Name (text 40), Amount (double); made
// once per run with the engine. Each side is measured kSamples times, in
// turn; prints min, median and max milliseconds of each side and the ratio
// of the medians (count over cursor opening), with the machine's load
// averages before and after.
//
// Relies on: tljet. Usage: jet_count_bench [ROWS] (default 1000000).
// Prints, never asserts; exit 1 when a step fails.
#include "BenchFigures.h"
#include "Database.h"
#include "NewDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Spread;
using bench::SpreadOf;

constexpr int kSamples = 7;
constexpr const char* kTable = "Rows";

void MakeSource(const std::string& path, std::int64_t rows) {
    jet::FileTableSpec table;
    table.name = kTable;
    table.columns = {jet::Column("ID", jet::ColumnType::Long),
                     jet::Column("Name", jet::ColumnType::Text, 2 * 40),
                     jet::Column("Amount", jet::ColumnType::Double)};
    jet::IndexColumn key;
    key.columnNumber = 0;
    table.indexes = {jet::FileIndexSpec{"PrimaryKey", {key}, true, true, false, true}};
    fs::remove(path);
    const std::vector<std::uint8_t> image =
        jet::newDatabaseImage(jet::newDatabaseFormat(path), {}, 45000.0, {table});
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out.flush()) throw std::runtime_error(path + ": cannot write the file");
    }
    jet::OpenOptions options;
    options.readOnly = false;
    auto db = jet::Database::open(path, options);
    db->setGroupCommit(1000, std::chrono::milliseconds(500));
    for (std::int64_t i = 1; i <= rows; ++i)
        db->insertRow(kTable, {jet::Value{i},
                               jet::Value{std::u16string(u"name ") + static_cast<char16_t>(u'a' + i % 26)},
                               jet::Value{static_cast<double>(i) / 8.0}});
    db->flush();
}

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    if (rows < 1) {
        std::fprintf(stderr, "usage: jet_count_bench [ROWS (at least 1)]\n");
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("jet_count_bench_" + std::to_string(::getpid()));
    try {
        fs::create_directories(folder);
        const std::string path = (folder / "rows.accdb").string();
        MakeSource(path, rows);
        const std::string before = bench::Loads();
        std::vector<double> count, open;
        std::uint64_t counted = 0;
        for (int sample = 0; sample < kSamples; ++sample) {
            {
                auto db = jet::Database::open(path);
                const auto start = Clock::now();
                counted = db->rowCount(kTable);
                count.push_back(Milliseconds(start));
            }
            {
                auto db = jet::Database::open(path);
                const auto start = Clock::now();
                auto cursor = db->openCursor(kTable);
                open.push_back(Milliseconds(start));
            }
        }
        if (counted != static_cast<std::uint64_t>(rows)) throw std::runtime_error("the count is wrong");
        const Spread c = SpreadOf(count), o = SpreadOf(open);
        std::printf("%lld rows; %d samples each side; median [min..max] ms; ratio = count / cursor opening\n",
                    static_cast<long long>(rows), kSamples);
        std::printf("load average before %s, after %s\n", before.c_str(), bench::Loads().c_str());
        std::printf("count  %8.2f ms [%.2f..%.2f]  cursor opening %8.2f ms [%.2f..%.2f]  ratio %.2f\n",
                    c.median, c.min, c.max, o.median, o.min, o.max, c.median / o.median);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jet_count_bench: %s\n", e.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
