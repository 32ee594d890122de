// Page reading, RC4 page decoding and the bounded LRU page cache of the Access
// file engine. Relies on the standard library and POSIX files (pread, flock).
// Guarantees: see PageCache.h.
#include "storage/PageCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// A database file opened through one descriptor. The open takes an advisory
// lock for the life of the source: shared for reading, exclusive for writing,
// so a writer never shares the file with another reader or writer of this
// engine (in this or another process), and a file in use is reported as
// locked at once rather than waited for.
class FileSource : public PageSource {
public:
    FileSource(const std::string& path, bool forWriting) : path_(path) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
            throw Error(path + ": not a regular file", ErrorKind::NotAccessFile);
        if (!std::filesystem::exists(path, ec))
            throw Error(path + ": the file does not exist", ErrorKind::FileNotFound);
        fd_ = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) {
            // Whatever keeps an existing file from opening (permissions, a
            // read-only file system) is reported as a locked file; the errno
            // text says which.
            throw Error(path + ": cannot open the file" + (forWriting ? " for writing" : "") + " (" +
                            std::strerror(errno) + ")",
                        ErrorKind::Locked);
        }
        if (::flock(fd_, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd_);
            throw Error(path + (err == EWOULDBLOCK
                                    ? ": the file is in use"
                                    : ": cannot lock the file (" + std::string(std::strerror(err)) + ")"),
                        ErrorKind::Locked);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            ::close(fd_);
            throw Error(path + ": cannot determine the file size", ErrorKind::Locked);
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        if (offset > size_ || n > size_ - offset) throw CorruptData("read beyond the end of the file");
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                throw Error(path_ + ": read error at offset " + std::to_string(offset + done) +
                            (got < 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string()));
            done += static_cast<std::size_t>(got);
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

class MemorySource : public PageSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset)
            throw CorruptData("read beyond the end of the data");
        std::copy_n(bytes_.data() + offset, n, out);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::unique_ptr<PageSource> openFileSource(const std::string& path, bool forWriting) {
    return std::make_unique<FileSource>(path, forWriting);
}
std::unique_ptr<PageSource> memorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

void rc4Apply(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* data, std::size_t n) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % keyLen]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0, b = 0;
    for (std::size_t k = 0; k < n; ++k) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

PageCache::PageCache(std::unique_ptr<PageSource> source, std::size_t pageSize, std::size_t capacity)
    : source_(std::move(source)), pageSize_(pageSize), capacity_(std::max<std::size_t>(capacity, 8)) {
    std::uint64_t pages = source_->size() / pageSize_;
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0xFFFFFFu + 1));
}

PageRef PageCache::page(std::uint32_t number) {
    if (number >= pageCount_)
        corrupt("page " + std::to_string(number) + " lies beyond the end of the file (" +
                std::to_string(pageCount_) + " pages)");
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(number);
    if (it != index_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    auto buf = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
    source_->read(static_cast<std::uint64_t>(number) * pageSize_, buf->data(), pageSize_);
    if (pageKey_ && number != 0) {
        std::uint8_t key[4];
        for (int i = 0; i < 4; ++i)
            key[i] = static_cast<std::uint8_t>((*pageKey_)[i] ^ ((number >> (8 * i)) & 0xFF));
        rc4Apply(key, 4, buf->data(), buf->size());
    }
    PageRef ref = std::move(buf);
    lru_.emplace_front(number, ref);
    index_[number] = lru_.begin();
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
    return ref;
}

std::size_t PageCache::cachedPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lru_.size();
}

} // namespace jet
