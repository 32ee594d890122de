// transfer_access_bench: an Access to Access transfer end to end (the
// transfer tool's run: structures read and converted, a new file made, the
// table created, every row copied, the rows counted) against the Access
// engine's own read and write of the same rows, in the same run; and a
// key-compare pass over the unchanged table (every source row looked up by
// its key at the destination and compared) against reading both sides with
// the engine's cursor; and the whole synchronisation (that pass, then every
// destination row looked up at the source) against reading both sides twice.
//
// The table: ID (long, primary key), Name (text 40), Amount (double), Price
// (currency), When (date/time), Flag (Yes/No); made once per run with the
// engine. Pairs doing the same work:
//   copy:    the transfer into a new file - against the engine reading every
//            row of the source and inserting it into a new file holding the
//            same table and key (groups committed at the bounds the driver's
//            connection uses);
//   compare: the synchronisation of the copy with its unchanged source that
//            keeps the rows the source lacks (the transfer's sync-keep mode:
//            the key-compare pass alone, which reads every row of both
//            files once) - against the engine's cursor reading every value
//            of both files;
//   sync:    the whole synchronisation (the compare pass and the delete
//            pass, which reads every row of both files a second time) -
//            against the engine's cursor reading both files twice.
// Each pair is measured kSamples times, the sides in turn; prints min,
// median and max rows per second of each side and the ratio of the medians
// (transfer over engine), with the machine's load averages before and after
// (figures of a shared machine are read beside them).
//
// Relies on: the transfer tool's library (and through it the core library
// and both Access layers), tljet. Usage: transfer_access_bench [ROWS
// [compare]] (default 1000000 rows; "compare" copies once with the transfer
// and measures the compare and sync pairs alone, for profiling them). Prints, never
// asserts; exit 1 when a run fails.
#include "AccessTransferRun.h"
#include "BenchFigures.h"
#include "Database.h"
#include "NewDatabase.h"
#include "TransferRun.h"
#include "ado/AdoConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
constexpr const char* kTable = "Rows";

// A new file at `path` holding the empty table with its primary key.
void MakeEmpty(const std::string& path) {
    jet::FileTableSpec table;
    table.name = kTable;
    table.columns = {
        jet::Column("ID", jet::ColumnType::Long),       jet::Column("Name", jet::ColumnType::Text, 2 * 40),
        jet::Column("Amount", jet::ColumnType::Double), jet::Column("Price", jet::ColumnType::Currency),
        jet::Column("When", jet::ColumnType::DateTime), jet::Column("Flag", jet::ColumnType::Boolean)};
    jet::IndexColumn key;
    key.columnNumber = 0;
    table.indexes = {jet::FileIndexSpec{"PrimaryKey", {key}, true, true, false, true}};
    fs::remove(path);
    const std::vector<std::uint8_t> image =
        jet::newDatabaseImage(jet::newDatabaseFormat(path), {}, 45000.0, {table});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) throw std::runtime_error(path + ": cannot write the file");
}

std::vector<jet::Value> RowOf(std::int64_t i) {
    jet::Currency price;
    price.scaled = i * 125;
    jet::DateTime when;
    when.days = 45000.0 + static_cast<double>(i % 3650) + 0.5;
    return {jet::Value{i},
            jet::Value{std::u16string(u"name ") + static_cast<char16_t>(u'a' + i % 26)},
            jet::Value{static_cast<double>(i) / 8.0},
            jet::Value{price},
            jet::Value{when},
            jet::Value{i % 2 == 0}};
}

void MakeSource(const std::string& path, std::int64_t rows) {
    MakeEmpty(path);
    jet::OpenOptions options;
    options.readOnly = false;
    auto db = jet::Database::open(path, options);
    db->setGroupCommit(1000, std::chrono::milliseconds(500));
    for (std::int64_t i = 1; i <= rows; ++i)
        db->insertRow(kTable, RowOf(i));
    db->flush();
}

// The engine's own copy: every row read from the source and inserted into a
// new file with the same table.
double CopyEngine(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    MakeEmpty(to);
    auto source = jet::Database::open(from);
    jet::OpenOptions options;
    options.readOnly = false;
    auto destination = jet::Database::open(to, options);
    destination->setGroupCommit(jet::ado::kGroupRows, jet::ado::kGroupAge, jet::ado::kGroupPages);
    auto cursor = source->openCursor(kTable);
    std::vector<jet::Value> row;
    while (cursor->next()) {
        row.resize(cursor->columnCount());
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = cursor->value(i);
        destination->insertRow(kTable, row);
    }
    destination->flush();
    return bench::SecondsSince(start);
}

// Every value of every row of both files, as the engine's cursor gives them.
double ReadBoth(const std::string& a, const std::string& b, std::size_t& checksum) {
    const auto start = Clock::now();
    for (const std::string* path : {&a, &b}) {
        auto db = jet::Database::open(*path);
        auto cursor = db->openCursor(kTable);
        while (cursor->next())
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                checksum += cursor->value(i).isNull() ? 0 : 1;
    }
    return bench::SecondsSince(start);
}

double Transfer(const std::string& from, const std::string& to, transfer::Mode mode) {
    return bench::TimedAccessTransfer(from, to, mode);
}

void Report(const char* what, std::int64_t rows, const std::vector<double>& engine,
            const std::vector<double>& transfer) {
    std::vector<double> engineRates, transferRates;
    for (double s : engine)
        engineRates.push_back(static_cast<double>(rows) / s);
    for (double s : transfer)
        transferRates.push_back(static_cast<double>(rows) / s);
    const Spread e = SpreadOf(engineRates), t = SpreadOf(transferRates);
    std::printf("%-8s engine %9.0f rows/s [%.0f..%.0f]  transfer %9.0f rows/s [%.0f..%.0f]  ratio %.2f\n",
                what, e.median, e.min, e.max, t.median, t.min, t.max, t.median / e.median);
}

} // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const bool compareOnly = argc > 2 && std::string(argv[2]) == "compare";
    if (rows < 1 || (argc > 2 && !compareOnly)) {
        std::fprintf(stderr, "usage: transfer_access_bench [ROWS (at least 1) [compare]]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("transfer-access-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string();
    const std::string engineCopy = (dir / "engine.mdb").string();
    const std::string transferCopy = (dir / "transfer.mdb").string();
    std::vector<double> copyEngine, copyTransfer, readBoth, readBothTwice, compare, sync;
    std::size_t checksum = 0;
    const std::string loadBefore = bench::Loads();
    try {
        MakeSource(source, rows);
        if (compareOnly) Transfer(source, transferCopy, transfer::Mode::Copy);
        for (int s = 0; s < kSamples; ++s) {
            if (!compareOnly) {
                copyEngine.push_back(CopyEngine(source, engineCopy));
                fs::remove(transferCopy); // the transfer makes its destination file
                copyTransfer.push_back(Transfer(source, transferCopy, transfer::Mode::Copy));
            }
            readBoth.push_back(ReadBoth(source, transferCopy, checksum));
            compare.push_back(Transfer(source, transferCopy, transfer::Mode::SynchroniseKeep));
            readBothTwice.push_back(ReadBoth(source, transferCopy, checksum) +
                                    ReadBoth(source, transferCopy, checksum));
            sync.push_back(Transfer(source, transferCopy, transfer::Mode::Synchronise));
        }
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%lld rows of 6 columns, keyed; %d samples each side; median [min..max]; ratio = transfer / "
                "engine\n",
                static_cast<long long>(rows), kSamples);
    std::printf("load average before %s, after %s\n", loadBefore.c_str(), bench::Loads().c_str());
    if (!compareOnly) Report("copy", rows, copyEngine, copyTransfer);
    Report("compare", rows, readBoth, compare);
    Report("sync", rows, readBothTwice, sync);
    std::printf("targets: copy ratio at least 0.50; compare ratio at least 0.33 (within 3x)\n");
    fs::remove_all(dir);
    return checksum > 0 ? 0 : 1;
}
