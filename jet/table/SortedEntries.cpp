// Index entries sorted in bounded memory (see SortedEntries.h): entries
// gather in memory up to kRunBytes, then go, sorted, to a temporary file as
// one run; draining merges the runs (and what memory still holds) through a
// heap of one entry per run.
#include "table/SortedEntries.h"

#include "common/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <queue>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace jet {
namespace {

// A run's entry in the file: key length (2 bytes), mark (1), row page (4),
// row number (4), then the key.
constexpr std::size_t kHead = 11;
// Bytes read from a run at a time while merging.
constexpr std::size_t kReadBytes = 64 * 1024;

[[noreturn]] void ioFailure(const std::string& what) {
    throw Error("the temporary file of an index build: " + what + ": " + std::strerror(errno), ErrorKind::Io);
}

int compareKeys(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn) {
    // An empty key may have no bytes at all (a null pointer), which memcmp
    // must not be given, even for no length.
    const std::size_t common = std::min(an, bn);
    const int c = common == 0 ? 0 : std::memcmp(a, b, common);
    if (c != 0) return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

// One run of the file, read ahead in kReadBytes pieces.
struct RunReader {
    int fd = -1;
    std::uint64_t next = 0, end = 0; // file offsets still to read
    Bytes buffer;
    std::size_t at = 0; // in buffer
    // The entry read last.
    Bytes key;
    RowLocation row;
    bool mark = false;

    bool fill(std::size_t need) {
        if (buffer.size() - at >= need) return true;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        at = 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kReadBytes, need), end - next));
        const std::size_t had = buffer.size();
        buffer.resize(had + want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n =
                ::pread(fd, buffer.data() + had + got, want - got, static_cast<off_t>(next + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ioFailure("a run cannot be read back");
            got += static_cast<std::size_t>(n);
        }
        next += want;
        return buffer.size() - at >= need;
    }
    bool advance() {
        if (at == buffer.size() && next == end) return false;
        if (!fill(kHead)) throw Error("the temporary file of an index build reads back short", ErrorKind::Io);
        std::uint16_t length;
        std::memcpy(&length, buffer.data() + at, 2);
        if (!fill(kHead + length))
            throw Error("the temporary file of an index build reads back short", ErrorKind::Io);
        mark = buffer[at + 2] != 0;
        std::memcpy(&row.page, buffer.data() + at + 3, 4);
        std::memcpy(&row.row, buffer.data() + at + 7, 4);
        key.assign(buffer.begin() + static_cast<std::ptrdiff_t>(at + kHead),
                   buffer.begin() + static_cast<std::ptrdiff_t>(at + kHead + length));
        at += kHead + length;
        return true;
    }
};

} // namespace

SortedEntries::SortedEntries(std::size_t runBytes) : runBytes_(runBytes) {}

SortedEntries::~SortedEntries() {
    if (fd_ >= 0) ::close(fd_);
}

void SortedEntries::add(const Bytes& key, RowLocation row, bool mark) {
    if (key.size() > 0xFFFF) throw Error("an index key is too long to sort", ErrorKind::InvalidArgument);
    // Half the bound for the keys, half for their bookkeeping, reserved
    // (not touched) at once, so that no growth of either passes the bound.
    if (items_.capacity() == 0) {
        items_.reserve(runBytes_ / 2 / sizeof(Item) + 1);
        arena_.reserve(runBytes_ / 2);
    }
    if (!items_.empty() && !inMemory_ &&
        (items_.size() == items_.capacity() || arena_.size() + key.size() > arena_.capacity()))
        writeRun();
    items_.push_back(Item{arena_.size(), static_cast<std::uint16_t>(key.size()), mark, row});
    arena_.insert(arena_.end(), key.begin(), key.end());
}

void SortedEntries::sortItems() {
    const std::uint8_t* base = arena_.data();
    std::sort(items_.begin(), items_.end(), [base](const Item& a, const Item& b) {
        const int c = compareKeys(base + a.at, a.length, base + b.at, b.length);
        return c != 0 ? c < 0 : a.row < b.row;
    });
}

void SortedEntries::writeRun() {
    if (fd_ < 0) {
        // Unlinked at once, readable by its owner only (mkostemp makes it
        // so) and closed in programs started meanwhile: the keys are the
        // rows' values. Where no temporary file can
        // be made, the entries stay in memory, past the bound, rather than
        // fail the build.
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        std::string path = (folder / "index-build-XXXXXX").string();
        if (!error) fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) {
            inMemory_ = true;
            return;
        }
        ::unlink(path.c_str());
    }
    sortItems();
    runStarts_.push_back(end_);
    Bytes out;
    out.reserve(kReadBytes + kHead + 0xFFFF);
    auto flush = [&] {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pwrite(fd_, out.data() + done, out.size() - done, static_cast<off_t>(end_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ioFailure("a run cannot be written");
            done += static_cast<std::size_t>(n);
        }
        end_ += out.size();
        out.clear();
    };
    for (const Item& item : items_) {
        std::uint8_t head[kHead];
        std::memcpy(head, &item.length, 2);
        head[2] = item.mark ? 1 : 0;
        std::memcpy(head + 3, &item.row.page, 4);
        std::memcpy(head + 7, &item.row.row, 4);
        out.insert(out.end(), head, head + kHead);
        out.insert(out.end(), arena_.begin() + item.at, arena_.begin() + item.at + item.length);
        if (out.size() >= kReadBytes) flush();
    }
    flush();
    items_.clear();
    arena_.clear();
}

void SortedEntries::drain(const Visit& visit) {
    if (runStarts_.empty()) {
        // Everything is in memory: no file.
        sortItems();
        Bytes key;
        for (const Item& item : items_) {
            key.assign(arena_.begin() + item.at, arena_.begin() + item.at + item.length);
            visit(key, item.row, item.mark);
        }
        items_.clear();
        arena_.clear();
        return;
    }
    if (!items_.empty()) writeRun();
    std::vector<RunReader> runs(runStarts_.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].fd = fd_;
        runs[i].next = runStarts_[i];
        runs[i].end = i + 1 < runStarts_.size() ? runStarts_[i + 1] : end_;
    }
    arena_ = Bytes(); // the runs' read buffers take their place
    items_ = std::vector<Item>();
    auto later = [&runs](std::size_t a, std::size_t b) {
        const RunReader& x = runs[a];
        const RunReader& y = runs[b];
        const int c = compareKeys(x.key.data(), x.key.size(), y.key.data(), y.key.size());
        return c != 0 ? c > 0 : y.row < x.row;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].advance()) heap.push(i);
    while (!heap.empty()) {
        const std::size_t i = heap.top();
        heap.pop();
        visit(runs[i].key, runs[i].row, runs[i].mark);
        if (runs[i].advance()) heap.push(i);
    }
    runStarts_.clear();
    end_ = 0;
    if (::ftruncate(fd_, 0) != 0) ioFailure("it cannot be emptied");
}

} // namespace jet
