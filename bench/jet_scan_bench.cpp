// Full-table scan benchmark of the Access file engine against libmdb's own
// row loop (mdb_fetch_row with every column bound), both in this process over
// the same files, plus the engine's peak memory on a scan of the largest file
// with a small page cache.
//
// Relies on: jet/Database.h; libmdb (Debian's mdbtools-dev) when the build
// found it (TESSEL_HAVE_LIBMDB), used here only as the reference; the sample
// files under TESSEL_FIXTURES_DIR (or the folder given as the first argument).
// Guarantees: prints, never asserts; exits 0 unless no sample file can be read.
//
// Two figures for us: "decode" reads every value of every row (long values
// included) without formatting it; "text" also turns every value into text
// with Value::toText, as libmdb turns values into text in its bound buffers.
// libmdb's bound loop does less for long values than either (an OLE column's
// data is not read into its buffer, a memo stops at the bind size), so on
// tables with large OLE values the text ratio understates us. Tables are
// ranked by rows x columns; each scan repeats until it has run at least
// kMinSeconds, files staying open between repetitions.
#include "Database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef TESSEL_HAVE_LIBMDB
// glib first: mdbtools.h includes it inside extern "C", where its C++ parts
// would not compile.
#include <glib.h>
#include <mdbtools.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr double kMinSeconds = 0.5;
constexpr int kTablesToScan = 4;
constexpr std::size_t kSmallCachePages = 8;
constexpr std::size_t kLargeCachePages = 4096;

struct Candidate {
    fs::path file;
    std::string table;
    std::uint64_t rows = 0;
    std::size_t columns = 0;
};

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads every row and turns every value into text (or, with asText false,
// only decodes it); returns the rows read.
std::uint64_t scanOurs(jet::Database& db, const std::string& table, std::size_t& bytes, bool asText = true) {
    auto cursor = db.openCursor(table);
    std::uint64_t rows = 0;
    while (cursor->next()) {
        for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
            const jet::Value& v = cursor->value(i);
            bytes += asText ? v.toText().size() : v.data.index();
        }
        ++rows;
    }
    return rows;
}

template <typename Scan> double rowsPerSecond(Scan&& scan, std::uint64_t& rowsPerScan) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::uint64_t total = 0;
    double seconds = 0;
    int runs = 0;
    do {
        rowsPerScan = scan();
        total += rowsPerScan;
        ++runs;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kMinSeconds || runs < 3);
    return static_cast<double>(total) / seconds;
}

std::vector<fs::path> accessFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (e.is_regular_file() && (ext == ".mdb" || ext == ".accdb")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads every table of the file, system tables included; returns the rows.
std::uint64_t readWhole(const fs::path& file, std::size_t cachePages, int& pageSize) {
    jet::OpenOptions options;
    options.cachePages = cachePages;
    auto db = jet::Database::open(file.string(), options);
    pageSize = db->pageSize();
    std::uint64_t rows = 0;
    std::size_t bytes = 0;
    for (const auto& t : db->tables()) {
        if (t.kind != jet::TableKind::User && t.kind != jet::TableKind::System) continue;
        try {
            rows += scanOurs(*db, t.name, bytes);
        } catch (const jet::Error&) {
        }
    }
    return rows;
}

// Reads `file` whole through a cache of `cachePages` pages in a child process,
// so that the peak resident set measured is this read's alone; `warmUp` is
// read first so that one-time costs (stream buffers, tables built on first
// use) are not counted. False when the file cannot be opened.
bool memoryRun(const fs::path& file, std::size_t cachePages, const fs::path& warmUp) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int pageSize = 0;
        std::uint64_t rows = 0;
        long before = 0;
        try {
            readWhole(warmUp, cachePages, pageSize);
            before = maxRssKb();
            rows = readWhole(file, cachePages, pageSize);
        } catch (const jet::Error&) {
            _exit(3); // encrypted or password-protected
        }
        std::printf("  %-28s %8ju KiB, cache %5zu pages (%6zu KiB): %5ju rows, peak resident set +%ld KiB\n",
                    file.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(file) / 1024),
                    cachePages, cachePages * static_cast<std::size_t>(pageSize) / 1024,
                    static_cast<std::uintmax_t>(rows), maxRssKb() - before);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Memory: the largest and the smallest readable file, each read whole, with
// a small and a large page cache. The growth follows the cache, not the file.
void memoryReport(std::vector<fs::path> files) {
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
    std::vector<fs::path> readable;
    for (const auto& f : files) {
        try {
            jet::Database::open(f.string());
            readable.push_back(f);
        } catch (const jet::Error&) {
        }
    }
    if (readable.empty()) return;
    const fs::path& smallest = readable.front();
    const fs::path& largest = readable.back();
    std::printf("memory (each line a fresh process, after a warm-up read of %s):\n",
                smallest.filename().c_str());
    for (std::size_t cache : {kSmallCachePages, kLargeCachePages}) {
        memoryRun(smallest, cache, smallest);
        memoryRun(largest, cache, smallest);
    }
    std::printf("\n");
}

#ifdef TESSEL_HAVE_LIBMDB
// libmdb's own loop: bind every column, rewind, fetch every row.
class MdbScan {
public:
    MdbScan(const fs::path& file, const std::string& table) {
        mdb_ = mdb_open(file.c_str(), MDB_NOFLAGS);
        if (!mdb_) return;
        table_ = mdb_read_table_by_name(mdb_, const_cast<gchar*>(table.c_str()), MDB_TABLE);
        if (!table_) return;
        mdb_read_columns(table_);
        buffers_.resize(table_->num_cols);
        lengths_.resize(table_->num_cols);
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            buffers_[i].resize(MDB_BIND_SIZE);
            mdb_bind_column(table_, static_cast<int>(i + 1), buffers_[i].data(), &lengths_[i]);
        }
    }
    ~MdbScan() {
        if (table_) mdb_free_tabledef(table_);
        if (mdb_) mdb_close(mdb_);
    }
    MdbScan(const MdbScan&) = delete;
    MdbScan& operator=(const MdbScan&) = delete;
    bool ok() const { return table_ != nullptr; }
    std::uint64_t scan() {
        mdb_rewind_table(table_);
        std::uint64_t rows = 0;
        while (mdb_fetch_row(table_))
            ++rows;
        return rows;
    }

private:
    MdbHandle* mdb_ = nullptr;
    MdbTableDef* table_ = nullptr;
    std::vector<std::vector<char>> buffers_;
    std::vector<int> lengths_;
};
#endif

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(TESSEL_FIXTURES_DIR);
    const auto files = accessFiles(dir);
    if (files.empty()) {
        std::printf("jet_scan_bench: no Access files under %s\n", dir.c_str());
        return 1;
    }

    memoryReport(files);

    std::vector<Candidate> candidates;
    for (const auto& f : files) {
        try {
            auto db = jet::Database::open(f.string());
            for (const auto& t : db->tables()) {
                if (t.kind != jet::TableKind::User) continue;
                candidates.push_back({f, t.name, db->rowCount(t.name), db->tableDef(t.name).columns.size()});
            }
        } catch (const jet::Error&) {
            // Encrypted or password-protected files are not part of the scan.
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.rows * a.columns > b.rows * b.columns; });
    if (candidates.size() > static_cast<std::size_t>(kTablesToScan)) candidates.resize(kTablesToScan);

#ifndef TESSEL_HAVE_LIBMDB
    std::printf("libmdb was not found at build time: reference scans skipped\n");
#endif
    std::printf("%-26s %-13s %5s %4s %13s %13s %13s %8s %8s\n", "file", "table", "rows", "cols",
                "ours decode/s", "ours text/s", "libmdb/s", "decode/", "text/");
    for (const auto& c : candidates) {
        auto db = jet::Database::open(c.file.string());
        std::size_t bytes = 0;
        std::uint64_t oursRows = 0;
        const double decode = rowsPerSecond([&] { return scanOurs(*db, c.table, bytes, false); }, oursRows);
        const double ours = rowsPerSecond([&] { return scanOurs(*db, c.table, bytes); }, oursRows);
        std::string reference = "-", decodeRatio = "-", textRatio = "-";
#ifdef TESSEL_HAVE_LIBMDB
        MdbScan mdb(c.file, c.table);
        if (mdb.ok()) {
            std::uint64_t mdbRows = 0;
            const double theirs = rowsPerSecond([&] { return mdb.scan(); }, mdbRows);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.0f", theirs);
            reference = buf;
            std::snprintf(buf, sizeof buf, "%.2fx", decode / theirs);
            decodeRatio = buf;
            std::snprintf(buf, sizeof buf, "%.2fx", ours / theirs);
            textRatio = buf;
            if (mdbRows != oursRows)
                std::printf("  note: libmdb read %ju rows, we read %ju\n",
                            static_cast<std::uintmax_t>(mdbRows), static_cast<std::uintmax_t>(oursRows));
        }
#endif
        std::printf("%-26s %-13s %5ju %4zu %13.0f %13.0f %13s %8s %8s\n", c.file.filename().c_str(),
                    c.table.c_str(), static_cast<std::uintmax_t>(oursRows), c.columns, decode, ours,
                    reference.c_str(), decodeRatio.c_str(), textRatio.c_str());
    }
    std::printf(
        "rows per second; decode/ and text/ are our figures over libmdb's, above 1 means we are faster\n");
    return 0;
}
