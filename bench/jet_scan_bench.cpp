// Full-table scan benchmark of the Access file engine against libmdb's own
// row loop, both in this process over the same files, plus the engine's peak
// memory on a scan of the largest file with a small page cache.
//
// Relies on: jet/Database.h and the engine's own writer (createDatabase,
// createTable, insertRow) for the tables it makes; libmdb (Debian's
// mdbtools-dev) when the build found it (TESSEL_HAVE_LIBMDB), used here only
// as the reference; the sample files under TESSEL_FIXTURES_DIR (or the folder
// given as the first argument). A second argument names the one table to
// measure (a sample's or a made one); the memory report is then left out.
// Guarantees: prints, never asserts; exits 0 unless no sample file can be
// read. The tables it makes live in a temporary folder removed at the end.
//
// Pairs that do the same work, per table:
//   decode: our scan decoding every value without formatting it, against
//           libmdb's mdb_fetch_row with no column bound (it still locates
//           every field of every row) reading every Memo and OLE value
//           whole through its long-value calls (mdb_ole_read and
//           mdb_ole_read_next), as we read them;
//   text:   our scan turning every value into text (Value::appendText), against
//           libmdb's fetch with every column bound, which formats every value
//           as text into its buffer, a Memo read whole up to its bind size
//           (16 KB of text), and each OLE value read whole as above;
//   open:   opening the file and reading the table's definition, against
//           mdb_open, mdb_read_table_by_name and mdb_read_columns.
// Tables: the four largest user tables of the sample files (rows x columns),
// then two the bench makes with the engine's writer, so that the figures rest
// on more than the small fixtures:
//   "Wide":  500,000 rows without long values (Long, Text, Integer, Byte,
//            Boolean, Currency, Double, Single, Date/Time with times, GUID);
//   "Notes": 20,000 rows with a Memo of 1 to 9,000 characters (about six
//            in a hundred non-ASCII, so at most about 9.6 KB as UTF-8).
// Long values: both sides read every one whole in both pairs, except a bound
// Memo of more than 16 KB of text, which libmdb cuts at its bind size (the
// memos of "Notes" fit; the header line of each table says how many Memo and
// OLE columns it has). A line notes it when the two sides read a different
// number of long values.
// Every measurement is taken kSamples times (kMadeSamples on the made
// tables), the two sides of a pair in turn (each sample repeats the work for
// at least kSampleSeconds, files staying open between scans); min, median
// and max are printed, and the ratio is that of the medians, with the
// machine's load averages beside each table.
#include "BenchFigures.h"
#include "BenchTables.h"
#include "Database.h"
#include "NewDatabase.h"
#include "StructureCreate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

using bench::column;
using bench::mix;
using bench::Spread;
using bench::SpreadOf;

constexpr double kSampleSeconds = 0.05;
constexpr int kSamples = 9;
constexpr int kMadeSamples = 3;
constexpr std::int64_t kWideRows = 500000;
constexpr std::int64_t kNotesRows = 20000;
constexpr std::size_t kLongestNote = 9000; // characters; fits libmdb's bind size as UTF-8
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
// only decodes it); returns the rows read. Each value's text is written into
// one buffer kept for the scan, as libmdb writes each into its bound one.
std::uint64_t scanOurs(jet::Database& db, const std::string& table, std::size_t& bytes, bool asText = true) {
    auto cursor = db.openCursor(table);
    std::uint64_t rows = 0;
    std::string text;
    while (cursor->next()) {
        for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
            const jet::Value& v = cursor->value(i);
            if (asText) {
                text.clear();
                v.appendText(text);
                bytes += text.size();
            } else {
                bytes += v.data.index();
            }
        }
        ++rows;
    }
    return rows;
}

// The Memo and OLE values of `table` that are not NULL.
std::uint64_t longValuesOf(jet::Database& db, const std::string& table) {
    std::vector<std::size_t> longColumns;
    const auto& columns = db.tableDef(table).columns;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].type() == jet::ColumnType::Memo || columns[i].type() == jet::ColumnType::OLE)
            longColumns.push_back(i);
    std::uint64_t values = 0;
    auto cursor = db.openCursor(table);
    while (cursor->next())
        for (std::size_t i : longColumns)
            values += cursor->value(i).isNull() ? 0 : 1;
    return values;
}

// The rates (units of work per second) of one side's samples. The two sides
// of a pair take their samples in turn, so that a change in the machine's
// load falls on both.
struct Samples {
    std::vector<double> rates;
    // One sample: `work` (which returns the units it did: rows, or 1 for an
    // open) repeated for at least kSampleSeconds.
    template <typename Work> void take(Work&& work, std::uint64_t& unitsPerRun) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::uint64_t total = 0;
        double seconds = 0;
        do {
            unitsPerRun = work();
            total += unitsPerRun;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < kSampleSeconds);
        rates.push_back(static_cast<double>(total) / seconds);
    }
    Spread spread() const { return SpreadOf(rates); }
};

// "median [min..max]" of a rate, or of its inverse in microseconds.
std::string spreadText(const Spread& s, bool asMicroseconds) {
    char buf[96];
    if (asMicroseconds)
        std::snprintf(buf, sizeof buf, "%9.1f [%.1f..%.1f] us", 1e6 / s.median, 1e6 / s.max, 1e6 / s.min);
    else
        std::snprintf(buf, sizeof buf, "%9.0f [%.0f..%.0f] rows/s", s.median, s.min, s.max);
    return buf;
}

void printPair(const char* what, const Spread& ours, const Spread* theirs, bool asMicroseconds) {
    std::string ratio = "-";
    if (theirs) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fx", ours.median / theirs->median);
        ratio = buf;
    }
    std::printf("  %-8s ours %-40s libmdb %-40s ours/libmdb %s\n", what,
                spreadText(ours, asMicroseconds).c_str(),
                theirs ? spreadText(*theirs, asMicroseconds).c_str() : "-", ratio.c_str());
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

// ---- the tables the bench makes ---------------------------------------------------

// Letters and digits from n, 8 to 40 characters.
std::u16string name(std::int64_t n) {
    std::uint32_t h = mix(static_cast<std::uint64_t>(n));
    std::u16string s = u"item ";
    const std::size_t length = 8 + h % 33;
    for (const char ch : std::to_string(n))
        s.push_back(static_cast<char16_t>(ch));
    while (s.size() < length) {
        s.push_back(static_cast<char16_t>(u'a' + h % 26));
        h = h / 26 + static_cast<std::uint32_t>(s.size()) * 2654435761u;
    }
    return s;
}

void insertWide(jet::Database& db, const std::string& table) {
    jet::TableSpec t;
    t.name = table;
    t.columns = {column("ID", jet::ColumnType::Long),        column("Name", jet::ColumnType::Text, 2 * 50),
                 column("Qty", jet::ColumnType::Integer),    column("Level", jet::ColumnType::Byte),
                 column("Active", jet::ColumnType::Boolean), column("Price", jet::ColumnType::Currency),
                 column("Ratio", jet::ColumnType::Double),   column("Weight", jet::ColumnType::Single),
                 column("When", jet::ColumnType::DateTime),  column("Key", jet::ColumnType::GUID)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true}};
    jet::createTable(db, t);
    std::vector<jet::Value> values(t.columns.size());
    db.beginTransaction();
    for (std::int64_t n = 0; n < kWideRows; ++n) {
        const std::uint32_t h = mix(static_cast<std::uint64_t>(n) + 11);
        values[0] = jet::Value{n + 1};
        values[1] = jet::Value{name(n)};
        values[2] = jet::Value{static_cast<std::int64_t>(h % 65536) - 32768};
        values[3] = jet::Value{static_cast<std::int64_t>(h % 256)};
        values[4] = jet::Value{(h & 1) != 0};
        values[5] = jet::Value{jet::Currency{static_cast<std::int64_t>(h % 100000000) - 20000000}};
        values[6] = jet::Value{static_cast<double>(h % 1000000) / 7.0 - 5000.0};
        values[7] = jet::Value{static_cast<float>(h % 10000) / 8.0f};
        values[8] = jet::Value{jet::DateTime{30000.0 + static_cast<double>(h % 20000) +
                                             static_cast<double>(h % 86400) / 86400.0}};
        jet::Guid g;
        for (std::size_t i = 0; i < g.bytes.size(); ++i)
            g.bytes[i] = static_cast<std::uint8_t>(mix(static_cast<std::uint64_t>(n) * 16 + i));
        values[9] = jet::Value{g};
        if (n % 5 == 0) values[2] = jet::Value{}; // a NULL now and then
        db.insertRow(table, values);
    }
    db.commit();
}

void insertNotes(jet::Database& db, const std::string& table) {
    jet::TableSpec t;
    t.name = table;
    t.columns = {column("ID", jet::ColumnType::Long), column("Title", jet::ColumnType::Text, 2 * 100),
                 column("When", jet::ColumnType::DateTime), column("Body", jet::ColumnType::Memo)};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true}};
    jet::createTable(db, t);
    const std::u16string words = u"the quick brown fox jumps over the lazy dog; café déjà vu, naïve. ";
    std::vector<jet::Value> values(t.columns.size());
    db.beginTransaction();
    for (std::int64_t n = 0; n < kNotesRows; ++n) {
        const std::uint32_t h = mix(static_cast<std::uint64_t>(n) + 5);
        values[0] = jet::Value{n + 1};
        values[1] = jet::Value{name(n)};
        values[2] = jet::Value{jet::DateTime{40000.0 + static_cast<double>(n) / 97.0}};
        std::u16string body;
        const std::size_t length = 1 + h % kLongestNote;
        body.reserve(length);
        for (std::size_t i = 0; body.size() < length; ++i)
            body.push_back(words[(i + static_cast<std::size_t>(n)) % words.size()]);
        values[3] = n % 50 == 0 ? jet::Value{} : jet::Value{std::move(body)};
        db.insertRow(table, values);
    }
    db.commit();
}

// A new file under `dir` holding both tables; its name. Both are made even
// when one is measured, so that its pages lie in the file as they always do.
fs::path makeTables(const fs::path& dir) {
    const fs::path file = dir / "made.accdb";
    jet::createDatabase(file.string());
    jet::OpenOptions o;
    o.readOnly = false;
    auto db = jet::Database::open(file.string(), o);
    insertWide(*db, "Wide");
    insertNotes(*db, "Notes");
    return file;
}

#ifdef TESSEL_HAVE_LIBMDB
// libmdb's own loop: bind every column (or none), rewind, fetch every row,
// and read the row's long values whole through libmdb's long-value calls
// (mdb_ole_read, then mdb_ole_read_next along a chain), as our scan reads
// them: every Memo and OLE value when no column is bound, the OLE values
// when all are (a bound Memo is read whole by the fetch itself, as text).
class MdbScan {
public:
    MdbScan(const fs::path& file, const std::string& table, bool bindColumns) {
        mdb_ = mdb_open(file.c_str(), MDB_NOFLAGS);
        if (!mdb_) return;
        table_ = mdb_read_table_by_name(mdb_, const_cast<gchar*>(table.c_str()), MDB_TABLE);
        if (!table_) return;
        mdb_read_columns(table_);
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
            if (col->col_type == MDB_OLE || (col->col_type == MDB_MEMO && !bindColumns))
                longValues_.push_back(col);
        }
        if (!bindColumns) return;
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
        valuesRead_ = 0;
        std::uint64_t rows = 0;
        while (mdb_fetch_row(table_)) {
            for (MdbColumn* col : longValues_)
                readLongValue(col);
            ++rows;
        }
        return rows;
    }
    // Long values read by the last scan, and their bytes.
    std::uint64_t longValuesRead() const { return valuesRead_; }

private:
    // The current row's value of `col` whole into value_ (a NULL or empty
    // one reads nothing). The fetch left the 12-byte reference in the page
    // buffer; libmdb copies each piece into the column's bound buffer, so
    // one of at least a page stands in for the call.
    void readLongValue(MdbColumn* col) {
        if (col->cur_value_len < MDB_MEMO_OVERHEAD) return;
        unsigned char reference[MDB_MEMO_OVERHEAD];
        std::memcpy(reference, mdb_->pg_buf + col->cur_value_start, sizeof reference);
        void* const bound = col->bind_ptr;
        col->bind_ptr = chunk_.data();
        value_.clear();
        std::size_t n = mdb_ole_read(mdb_, col, reference, chunk_.size());
        while (n > 0) {
            value_.insert(value_.end(), chunk_.data(), chunk_.data() + n);
            n = mdb_ole_read_next(mdb_, col, reference);
        }
        col->bind_ptr = bound;
        ++valuesRead_;
    }

    MdbHandle* mdb_ = nullptr;
    MdbTableDef* table_ = nullptr;
    std::vector<std::vector<char>> buffers_;
    std::vector<int> lengths_;
    std::vector<MdbColumn*> longValues_;
    std::vector<char> chunk_ = std::vector<char>(MDB_BIND_SIZE);
    std::vector<char> value_;
    std::uint64_t valuesRead_ = 0;
};

// libmdb's open of a table: the file, the table's catalog entry, its columns.
std::uint64_t mdbOpen(const fs::path& file, const std::string& table) {
    MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
    if (!mdb) return 0;
    MdbTableDef* def = mdb_read_table_by_name(mdb, const_cast<gchar*>(table.c_str()), MDB_TABLE);
    if (def) {
        mdb_read_columns(def);
        mdb_free_tabledef(def);
    }
    mdb_close(mdb);
    return def ? 1 : 0;
}
#endif

} // namespace

// One table's three pairs, `samples` samples each, printed.
void compare(const Candidate& c, int samples) {
    std::size_t longValues = 0;
    auto db = jet::Database::open(c.file.string());
    for (const auto& col : db->tableDef(c.table).columns)
        if (col.type() == jet::ColumnType::Memo || col.type() == jet::ColumnType::OLE) ++longValues;
    std::printf("%s [%s]: %ju rows, %zu columns (%zu Memo/OLE); %d samples; load %s\n",
                c.file.filename().c_str(), c.table.c_str(), static_cast<std::uintmax_t>(c.rows), c.columns,
                longValues, samples, bench::Loads().c_str());
    std::size_t bytes = 0;
    std::uint64_t oursRows = 0, mdbRows = 0, units = 0;
    Samples decode, text, open, unbound, bound, mdbOpened;
    auto openOurs = [&] {
        auto fresh = jet::Database::open(c.file.string());
        fresh->tableDef(c.table);
        return std::uint64_t{1};
    };
#ifdef TESSEL_HAVE_LIBMDB
    MdbScan unboundScan(c.file, c.table, false), boundScan(c.file, c.table, true);
    const bool reference = unboundScan.ok() && boundScan.ok();
#endif
    for (int s = 0; s < samples; ++s) {
        decode.take([&] { return scanOurs(*db, c.table, bytes, false); }, oursRows);
#ifdef TESSEL_HAVE_LIBMDB
        if (reference) unbound.take([&] { return unboundScan.scan(); }, mdbRows);
#endif
        text.take([&] { return scanOurs(*db, c.table, bytes); }, oursRows);
#ifdef TESSEL_HAVE_LIBMDB
        if (reference) bound.take([&] { return boundScan.scan(); }, mdbRows);
#endif
        open.take(openOurs, units);
#ifdef TESSEL_HAVE_LIBMDB
        if (reference) mdbOpened.take([&] { return mdbOpen(c.file, c.table); }, units);
#endif
    }
    const bool haveReference = !unbound.rates.empty();
    if (haveReference && mdbRows != oursRows)
        std::printf("  note: libmdb read %ju rows, we read %ju\n", static_cast<std::uintmax_t>(mdbRows),
                    static_cast<std::uintmax_t>(oursRows));
#ifdef TESSEL_HAVE_LIBMDB
    if (haveReference) {
        const std::uint64_t ours = longValuesOf(*db, c.table);
        if (ours != unboundScan.longValuesRead())
            std::printf("  note: libmdb read %ju long values, we read %ju\n",
                        static_cast<std::uintmax_t>(unboundScan.longValuesRead()),
                        static_cast<std::uintmax_t>(ours));
    }
#endif
    const Spread theirs[3] = {haveReference ? unbound.spread() : Spread{},
                              haveReference ? bound.spread() : Spread{},
                              haveReference ? mdbOpened.spread() : Spread{}};
    printPair("decode", decode.spread(), haveReference ? &theirs[0] : nullptr, false);
    printPair("text", text.spread(), haveReference ? &theirs[1] : nullptr, false);
    // For the open the rates are opens per second, so the medians' ratio
    // again reads "above 1: we are faster".
    printPair("open", open.spread(), haveReference ? &theirs[2] : nullptr, true);
}

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(TESSEL_FIXTURES_DIR);
    const std::string only = argc > 2 ? argv[2] : "";
    auto wanted = [&](const std::string& table) { return only.empty() || table == only; };
    const auto files = accessFiles(dir);
    if (files.empty()) {
        std::printf("jet_scan_bench: no Access files under %s\n", dir.c_str());
        return 1;
    }

    if (only.empty()) memoryReport(files);

    std::vector<Candidate> candidates;
    for (const auto& f : files) {
        try {
            auto db = jet::Database::open(f.string());
            for (const auto& t : db->tables()) {
                if (t.kind != jet::TableKind::User || !wanted(t.name)) continue;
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
    std::printf(
        "each figure: median [min..max] of its samples; ratios from the medians, above 1 means we are "
        "faster\n"
        "long values: both sides read every Memo and OLE value whole (libmdb through mdb_ole_read), "
        "but libmdb's\n"
        "  bound loop cuts a memo at 16 KB of text (the made memos fit)\n\n");
    for (const auto& c : candidates)
        compare(c, kSamples);

    // The tables the bench makes, read like the samples above.
    const fs::path scratch = fs::temp_directory_path() / ("jet-scan-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    try {
        if (!wanted("Wide") && !wanted("Notes")) {
            fs::remove_all(scratch);
            return 0;
        }
        std::printf(
            "\nmaking %jd rows (\"Wide\") and %jd rows with memos (\"Notes\") with the engine's writer\n",
            static_cast<std::intmax_t>(kWideRows), static_cast<std::intmax_t>(kNotesRows));
        std::fflush(stdout);
        const fs::path made = makeTables(scratch);
        auto db = jet::Database::open(made.string());
        for (const char* table : {"Wide", "Notes"})
            if (wanted(table))
                compare({made, table, db->rowCount(table), db->tableDef(table).columns.size()}, kMadeSamples);
    } catch (const std::exception& e) {
        std::printf("the made tables failed: %s\n", e.what());
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
