// What encryption costs a full-table scan: the largest table of the sample
// files, copied into a new .accdb, scanned in that plain file and in
// encrypted copies of it (agile AES-256 and RC4 CryptoAPI, made by the
// engine), all in this process, same run, same work (every value decoded and
// turned into text).
//
// Relies on: jet/Database.h, jet/DatabasePassword.h; the sample files under
// TESSEL_FIXTURES_DIR (or the folder given as the first argument).
// Guarantees: prints, never asserts; the copies live in a temporary folder,
// removed at the end; exits 0 unless no sample file can be read.
//
// Two page caches: 8 pages, so every page of the table is read and decrypted
// again on every scan (the worst case), and the default, which holds a small
// file whole after the first scan. Each measurement is taken kSamples times,
// the sides in turn, each sample repeating the scan for at least
// kSampleSeconds; min, median and max per scan are printed, and the ratio is
// that of the medians (encrypted / plain).
#include "BenchFigures.h"
#include "Database.h"
#include "DatabasePassword.h"
#include "NewDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::Spread;
using bench::SpreadOf;

constexpr double kSampleSeconds = 0.05;
constexpr int kSamples = 9;
constexpr const char* kPassword = "bench-password";
constexpr std::size_t kMinRows = 20000;

std::uint64_t scan(jet::Database& db, const std::string& table) {
    auto cursor = db.openCursor(table);
    std::uint64_t bytes = 0;
    while (cursor->next())
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            bytes += cursor->value(i).toText().size();
    return bytes;
}

// Seconds per scan of one sample.
double sample(jet::Database& db, const std::string& table) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int scans = 0;
    std::uint64_t sink = 0;
    double elapsed = 0;
    do {
        sink += scan(db, table);
        ++scans;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kSampleSeconds);
    if (sink == 0) std::printf("  (empty scan)\n");
    return elapsed / scans;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TESSEL_FIXTURES_DIR);
    if (!fs::is_directory(folder)) {
        std::printf("no sample files at %s\n", folder.c_str());
        return 1;
    }
    // The largest table (rows x columns) of the sample files. Encryption is
    // an .accdb's, so the table is copied into a new ACE file made by the
    // engine (its columns and rows, no indexes); a table with columns a new
    // file cannot hold (attachments, calculated) gives way to the next.
    struct Candidate {
        fs::path file;
        std::string table;
        std::uint64_t size = 0;
    };
    std::vector<Candidate> candidates;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".accdb" && ext != ".mdb")) continue;
        try {
            auto db = jet::Database::open(e.path().string());
            if (db->format() == jet::Format::Jet3) continue;
            for (const std::string& t : db->userTableNames())
                candidates.push_back({e.path(), t, db->rowCount(t) * db->tableDef(t).columns.size()});
        } catch (const jet::Error&) {
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
    std::vector<std::uint8_t> plain;
    std::string bestTable;
    std::uint64_t bestRows = 0;
    fs::path bestFile;
    for (const Candidate& c : candidates) {
        try {
            auto db = jet::Database::open(c.file.string());
            jet::FileTableSpec t;
            t.name = c.table;
            for (const jet::Column& col : db->tableDef(c.table).columns) {
                jet::Column fresh;
                fresh.name = col.name;
                fresh.typeCode = col.typeCode;
                fresh.size = col.size;
                fresh.precision = col.precision;
                fresh.scale = col.scale;
                t.columns.push_back(fresh);
            }
            auto cursor = db->openCursor(c.table);
            while (cursor->next()) {
                std::vector<jet::Value> row;
                for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                    row.push_back(cursor->value(i));
                t.rows.push_back(std::move(row));
            }
            // The samples are small: the rows are repeated until the table
            // spans more pages than either cache holds, so every scan reads
            // (and decrypts) every page again.
            const std::size_t once = t.rows.size();
            while (!t.rows.empty() && t.rows.size() < kMinRows)
                for (std::size_t i = 0; i < once; ++i)
                    t.rows.push_back(t.rows[i]);
            plain = jet::newDatabaseImage(jet::Format::Ace12, {}, 46000.0, {t});
            bestTable = c.table;
            bestRows = t.rows.size();
            bestFile = c.file;
            break;
        } catch (const jet::Error&) {
        }
    }
    if (plain.empty()) {
        std::printf("no sample table under %s could be copied into a new .accdb\n", folder.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("jet-crypt-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Side {
        const char* name;
        fs::path path;
        std::string password;
    };
    const fs::path plainPath = dir / "plain.accdb";
    std::vector<Side> sides = {{"plain", plainPath, ""}};
    std::ofstream(plainPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    for (auto [variant, name] : {std::pair{jet::crypto::Variant::Agile, "agile AES-256"},
                                 std::pair{jet::crypto::Variant::Rc4CryptoApi, "RC4 CryptoAPI"}}) {
        const fs::path p =
            dir / (std::string(name == std::string("agile AES-256") ? "agile" : "rc4") + ".accdb");
        const auto bytes = jet::encryptedImage(plain, kPassword, variant);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        sides.push_back({name, p, kPassword});
    }
    std::printf("table '%s' of %s, copied into a new .accdb (its rows repeated): %llu rows, %zu pages of "
                "4096 bytes\n",
                bestTable.c_str(), bestFile.filename().c_str(), static_cast<unsigned long long>(bestRows),
                plain.size() / 4096);
    for (std::size_t cache : {std::size_t{8}, jet::OpenOptions{}.cachePages}) {
        std::vector<std::unique_ptr<jet::Database>> dbs;
        for (const Side& s : sides) {
            jet::OpenOptions o;
            o.password = s.password;
            o.cachePages = cache;
            dbs.push_back(jet::Database::open(s.path.string(), o));
        }
        std::vector<std::vector<double>> times(sides.size());
        for (int k = 0; k < kSamples; ++k)
            for (std::size_t i = 0; i < sides.size(); ++i)
                times[i].push_back(sample(*dbs[i], bestTable));
        std::printf(
            "\npage cache %zu pages: ms per full scan (min / median / max), ratio of medians to plain\n",
            cache);
        const Spread reference = SpreadOf(times[0]);
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const Spread s = SpreadOf(times[i]);
            std::printf("  %-14s %8.3f / %8.3f / %8.3f   x%.2f\n", sides[i].name, 1e3 * s.min, 1e3 * s.median,
                        1e3 * s.max, s.median / reference.median);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
