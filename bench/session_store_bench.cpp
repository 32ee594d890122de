// The session store over a folder of 1,000 generated sessions: listing them
// (every file's header, the list file rewritten) and loading each one whole
// into the store's tree, against only reading the same files' bytes as many
// times, in the same run. Three rounds; prints min, median and max of each
// side and the ratio of the medians (the target is within 3x).
//
// Relies on QuillonCore and bench/BenchFigures.h. Works in a temporary folder
// of its own, removed at the end; the files are in the page cache for both
// sides, so the ratio measures the store's own work.
#include "BenchFigures.h"
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CVekSessionManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSessions = 1000;
constexpr int kTables = 4;
constexpr int kFields = 5;

// A session shaped like a real one: two connections with passwords and a
// structure of a few tables with their fields.
void Generate(CVekSessionManager& store, int n) {
    CTLAccessDatabaseConnectionInfo source;
    source.SetDatabaseName(CString("/data/shop " + std::to_string(n) + ".accdb"));
    source.SetUserPass(u"source password");
    CTLMSSQLDatabaseConnectionInfo destination;
    destination.SetDBName(CString("Shop" + std::to_string(n)));
    destination.SetUserPass(u"server password");
    store.OpenSection(u"ConnectionSource", 1);
    source.Serialize(&store);
    store.CloseSection();
    store.OpenSection(u"ConnectionDestination", 1);
    destination.Serialize(&store);
    store.CloseSection();
    store.OpenSection(u"Structure", 1);
    store.WriteString(u"Name", u"Shop", 0);
    for (int t = 1; t <= kTables; ++t) {
        store.OpenSection(CString("Table" + std::to_string(t)), 1);
        store.WriteString(u"SrcName", CString("Orders " + std::to_string(t)), 0);
        store.WriteString(u"Name", CString("Orders_" + std::to_string(t)), 0);
        for (const char16_t* option :
             {u"CopyStructure", u"CopyIndexes", u"CopyData", u"SyncInsert", u"SyncUpdate"})
            store.WriteInt(option, 1);
        for (int f = 1; f <= kFields; ++f) {
            store.OpenSection(CString("Field" + std::to_string(f)), 1);
            store.WriteString(u"SrcName", CString("Column " + std::to_string(f)), 0);
            store.WriteString(u"Name", CString("Column_" + std::to_string(f)), 0);
            store.WriteInt(u"SrcType", 202);
            store.WriteInt(u"Type", 12);
            store.WriteInt(u"Length", 255);
            store.WriteInt(u"Scale", 0);
            store.WriteInt(u"Nullable", 1);
            store.WriteInt(u"Selected", 1);
            store.CloseSection();
        }
        store.CloseSection();
    }
    store.CloseSection();
    if (!store.StoreSessionFile(CString("Session " + std::to_string(n)), 0, nullptr, nullptr)) std::abort();
    store.ResetToRoot();
}

// The reference: every file's bytes, read twice (the listing and the load
// each read a file once).
size_t ReadAll(const std::vector<std::string>& files) {
    size_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) std::abort();
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                total += static_cast<size_t>(n);
            ::close(fd);
        }
    }
    return total;
}

} // namespace

int main() {
    char pattern[] = "/tmp/session-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root(pattern);
    int rc = 0;
    try {
        CVekSessionManager store;
        store.SetVersion(4, 1);
        store.SetSecretKeyFile((root / "session.key").string());
        store.SetSessionFolder(CString((root / "Sessions").string()));
        for (int n = 0; n < kSessions; ++n)
            Generate(store, n);

        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(root / "Sessions"))
            if (entry.path().extension() == ".sav") files.push_back(entry.path().string());
        size_t bytes = 0;
        for (const auto& file : files)
            bytes += fs::file_size(file);
        std::printf("%d sessions, %zu files, %.1f KiB each on average\n", kSessions, files.size(),
                    static_cast<double>(bytes) / 1024.0 / static_cast<double>(files.size()));

        bench::Figures read, store_;
        size_t sink = 0;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            sink += ReadAll(files);
            read.Seconds.push_back(bench::SecondsSince(start));

            start = std::chrono::steady_clock::now();
            const CStringList names = *store.GetSessionNames();
            for (const CString& name : names) {
                store.LoadSessionFile(name);
                sink += store.GetSectionNames()->size();
                store.ResetToRoot();
            }
            store_.Seconds.push_back(bench::SecondsSince(start));
            if (names.size() != static_cast<size_t>(kSessions)) {
                std::printf("listed %zu sessions, not %d\n", names.size(), kSessions);
                rc = 1;
            }
        }
        bench::Print("read", read, static_cast<std::int64_t>(files.size()));
        bench::Print("list+load", store_, static_cast<std::int64_t>(files.size()));
        std::printf("ratio %.2f (list and load against reading the bytes; target within 3)  [%zu]\n",
                    store_.Median() / read.Median(), sink % 10);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return rc;
}
