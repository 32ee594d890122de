// jet_insert_bench: rows written by the Access file engine against SQLite
// writing the same rows into a table with the same keys, in the same run.
//
//  1. Batches: 100,000 rows (a Long key, an indexed Text, a Date/Time, a
//     Double, a Memo on one row in ten) into an indexed table made in a copy
//     of a sample file, committed durably every 1,000 rows; SQLite the same
//     into a table with the same primary key and index, a rollback journal
//     and full syncs (journal_mode=DELETE, synchronous=FULL), committing at
//     the same rows.
//  2. One transaction: 1,000,000 rows (an autonumber Long primary key, a
//     Text of 10 to 50 characters under a unique index, a Date/Time, a
//     Double, a Memo on one row in ten) into a new table of a new database;
//     SQLite the same in one transaction.
// Each side runs kRuns times, the two in turn, each into a fresh file; the
// figures are rows per second, median [min..max], and the ratio of the
// medians (above 1: the engine is faster). The engine's resident memory is
// read at half the rows and at the end of each run, to show whether it grows
// with the row count (--big-rows 2000000 reads it at 1M and 2M rows), and the
// rate of each half is printed, to show whether inserts slow down as the
// table grows.
//
// Usage: jet_insert_bench [--rows N] [--big-rows N] [--runs N] [--keep DIR]
//   --keep DIR leaves the last run's files in DIR (bench100k.accdb with
//   table "Bench", bench1m.accdb with table "Big") for jet_query_bench and
//   jet_scan_bench to read.
// Relies on: tljet (Database, createDatabase, createTable), SQLite 3 (only
// as the reference), a sample file under TESSEL_FIXTURES_DIR to copy.
// Guarantees: prints, never asserts; the sample files are only copied.
#include "BenchFigures.h"
#include "BenchTables.h"
#include "Database.h"
#include "NewDatabase.h"
#include "StructureCreate.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::column;
using bench::mix;
using bench::Spread;
using bench::SpreadOf;

constexpr int kBatchRows = 1000;

// Resident memory of this process now, in KiB (0 when unknown).
long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// ---- the rows ---------------------------------------------------------------------

struct Row {
    std::int64_t id = 0;
    std::string name;
    double when = 0;
    double amount = 0;
    std::string notes; // empty: NULL
};

// Letters from a hash of n (the keys arrive in no order), then n itself and
// a dash, so that no two rows share a name; padded to `length` letters.
std::string uniqueText(std::int64_t n, std::size_t length) {
    std::uint32_t h = mix(static_cast<std::uint64_t>(n));
    std::string s;
    for (int i = 0; i < 5; ++i, h /= 26)
        s.push_back(static_cast<char>('a' + h % 26));
    s += std::to_string(n);
    s.push_back('-');
    while (s.size() < length)
        s.push_back(static_cast<char>('A' + (s.size() * 7 + static_cast<std::size_t>(n)) % 26));
    return s;
}

Row rowFor(std::int64_t n, bool big) {
    Row r;
    r.id = n + 1;
    if (big) {
        r.name = uniqueText(n, 10 + mix(static_cast<std::uint64_t>(n) + 7) % 41);
    } else {
        // Not unique: about one name in four is shared with another row.
        const std::int64_t k = static_cast<std::int64_t>(mix(static_cast<std::uint64_t>(n)) % 75000u);
        r.name = "customer " + uniqueText(k, 12);
    }
    r.when = 40000.0 + static_cast<double>(n) / 1000.0;
    r.amount = static_cast<double>(n) * 1.25 + 0.5;
    if (n % 10 == 0) {
        r.notes = "note " + std::to_string(n) + ": ";
        while (r.notes.size() < 300)
            r.notes += "the quick brown fox jumps over the lazy dog. ";
    }
    return r;
}

// ---- the engine side -----------------------------------------------------------

std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

jet::TableSpec tableSpec(const std::string& name, bool big) {
    jet::TableSpec t;
    t.name = name;
    jet::ColumnSpec id = column("ID", jet::ColumnType::Long);
    id.column.autoNumber = big;
    t.columns = {id, column("Name", jet::ColumnType::Text, 2 * 50), column("When", jet::ColumnType::DateTime),
                 column("Amount", jet::ColumnType::Double), column("Notes", jet::ColumnType::Memo)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                 jet::IndexSpec{"Name", {{"Name", true}}, false, big, false, false}};
    return t;
}

struct RunResult {
    double seconds = 0, halfSeconds = 0;
    long halfKiB = 0, endKiB = 0, startKiB = 0;
};

std::unique_ptr<jet::Database> openForWriting(const std::string& path) {
    jet::OpenOptions o;
    o.readOnly = false;
    return jet::Database::open(path, o);
}

RunResult engineRun(const std::string& path, const std::string& table, std::int64_t rows, bool big) {
    RunResult r;
    auto db = openForWriting(path);
    jet::createTable(*db, tableSpec(table, big));
    r.startKiB = residentKiB();
    const auto start = Clock::now();
    std::vector<jet::Value> values(5);
    db->beginTransaction();
    for (std::int64_t n = 0; n < rows; ++n) {
        const Row row = rowFor(n, big);
        values[0] = big ? jet::Value{} : jet::Value{row.id};
        values[1] = jet::Value{wide(row.name)};
        values[2] = jet::Value{jet::DateTime{row.when}};
        values[3] = jet::Value{row.amount};
        values[4] = row.notes.empty() ? jet::Value{} : jet::Value{wide(row.notes)};
        db->insertRow(table, values);
        if (!big && (n + 1) % kBatchRows == 0) {
            db->commit();
            db->beginTransaction();
        }
        if (n + 1 == rows / 2) {
            r.halfSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.halfKiB = residentKiB();
        }
    }
    db->commit();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.endKiB = residentKiB();
    if (db->rowCount(table) != static_cast<std::uint64_t>(rows))
        std::printf("  engine: %ju rows counted, %jd written\n",
                    static_cast<std::uintmax_t>(db->rowCount(table)), static_cast<std::intmax_t>(rows));
    return r;
}

// ---- the SQLite side -----------------------------------------------------------

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
        std::exit(1);
    }
}

RunResult sqliteRun(const std::string& path, std::int64_t rows, bool big) {
    RunResult r;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    exec(db, big ? "CREATE TABLE Big (ID INTEGER PRIMARY KEY, Name TEXT NOT NULL UNIQUE, "
                   "\"When\" REAL, Amount REAL, Notes TEXT)"
                 : "CREATE TABLE Bench (ID INTEGER PRIMARY KEY, Name TEXT, \"When\" REAL, Amount REAL, "
                   "Notes TEXT)");
    if (!big) exec(db, "CREATE INDEX Bench_Name ON Bench (Name)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       big ? "INSERT INTO Big (ID, Name, \"When\", Amount, Notes) VALUES (?, ?, ?, ?, ?)"
                           : "INSERT INTO Bench (ID, Name, \"When\", Amount, Notes) VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const auto start = Clock::now();
    exec(db, "BEGIN");
    for (std::int64_t n = 0; n < rows; ++n) {
        const Row row = rowFor(n, big);
        if (big)
            sqlite3_bind_null(insert, 1);
        else
            sqlite3_bind_int64(insert, 1, row.id);
        sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, row.when);
        sqlite3_bind_double(insert, 4, row.amount);
        if (row.notes.empty())
            sqlite3_bind_null(insert, 5);
        else
            sqlite3_bind_text(insert, 5, row.notes.data(), static_cast<int>(row.notes.size()),
                              SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite: insert failed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(insert);
        if (!big && (n + 1) % kBatchRows == 0) {
            exec(db, "COMMIT");
            exec(db, "BEGIN");
        }
    }
    exec(db, "COMMIT");
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return r;
}

// ---- the comparison ------------------------------------------------------------

struct Options {
    std::int64_t rows = 100000;
    std::int64_t bigRows = 1000000;
    int runs = 3;
    std::string keep;
};

void compare(const char* title, const Options& o, bool big, const fs::path& dir, const std::string& sample) {
    const std::int64_t rows = big ? o.bigRows : o.rows;
    const std::string table = big ? "Big" : "Bench";
    std::printf("%s: %jd rows\n", title, static_cast<std::intmax_t>(rows));
    std::vector<double> ours, theirs;
    std::vector<long> grown;
    std::string lastFile;
    for (int run = 0; run < o.runs; ++run) {
        const fs::path file = dir / ((big ? "big-" : "batches-") + std::to_string(run) + ".accdb");
        if (big) {
            jet::createDatabase(file.string());
        } else {
            fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        }
        const RunResult e = engineRun(file.string(), table, rows, big);
        ours.push_back(static_cast<double>(rows) / e.seconds);
        const double half = static_cast<double>(rows / 2);
        std::printf(
            "  run %d: engine %.2f s (rows/s over the first half %.0f, the second half %.0f), resident "
            "memory at the start %ld KiB, at half the rows %ld KiB, at the end %ld KiB\n",
            run + 1, e.seconds, half / e.halfSeconds,
            (static_cast<double>(rows) - half) / (e.seconds - e.halfSeconds), e.startKiB, e.halfKiB,
            e.endKiB);
        grown.push_back(e.endKiB - e.halfKiB);
        const fs::path reference = dir / ((big ? "big-" : "batches-") + std::to_string(run) + ".sqlite");
        const RunResult s = sqliteRun(reference.string(), rows, big);
        theirs.push_back(static_cast<double>(rows) / s.seconds);
        std::printf("         SQLite %.2f s\n", s.seconds);
        fs::remove(reference);
        fs::remove(reference.string() + "-journal");
        if (!lastFile.empty()) fs::remove(lastFile);
        lastFile = file.string();
    }
    const Spread a = SpreadOf(ours), b = SpreadOf(theirs);
    std::printf("  engine %9.0f [%.0f..%.0f] rows/s   SQLite %9.0f [%.0f..%.0f] rows/s   ratio %.2f (target "
                "0.5)\n",
                a.median, a.min, a.max, b.median, b.min, b.max, a.median / b.median);
    std::printf("  engine memory grown over the second half of the rows: %ld KiB (median of runs)\n\n", [&] {
        std::sort(grown.begin(), grown.end());
        return grown[grown.size() / 2];
    }());
    if (!o.keep.empty()) {
        const fs::path to = fs::path(o.keep) / (big ? "bench1m.accdb" : "bench100k.accdb");
        fs::copy_file(lastFile, to, fs::copy_options::overwrite_existing);
        std::printf("  kept as %s (table %s)\n\n", to.c_str(), table.c_str());
    }
    fs::remove(lastFile);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while a long run goes on
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows")
            o.rows = std::atoll(argv[i + 1]);
        else if (a == "--big-rows")
            o.bigRows = std::atoll(argv[i + 1]);
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--keep")
            o.keep = argv[i + 1];
        else {
            std::printf("usage: jet_insert_bench [--rows N] [--big-rows N] [--runs N] [--keep DIR]\n");
            return 2;
        }
    }
    const std::string sample = std::string(TESSEL_FIXTURES_DIR) + "/jackcess/V2010/testV2010.accdb";
    const fs::path dir = fs::temp_directory_path() / ("jet-insert-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    try {
        if (fs::exists(sample))
            compare("batches of 1,000 rows, each committed durably, into a table made in a copy of "
                    "testV2010.accdb",
                    o, false, dir, sample);
        else
            std::printf("%s not found: the batch comparison is skipped\n", sample.c_str());
        if (o.bigRows > 0)
            compare("one transaction into a new table of a new database", o, true, dir, sample);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
