// Page reading, RC4 page decoding and the bounded LRU page cache of the Access
// file engine. Relies on the standard library. Guarantees: see PageCache.h.
#include "PageCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace jet {

namespace {

// Reads pages straight from a file on disk; the size is taken once at open, and every read is
// checked against that size, so a file that grows later is not seen past its first length.
class FileSource : public PageSource {
public:
    explicit FileSource(const std::string& path) : path_(path) {
        std::error_code ec;
        // Existence and kind are checked before opening, so a directory and a missing path each
        // get their own error kind instead of falling into the Locked case below.
        if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
            throw Error(path + ": not a regular file", ErrorKind::NotAccessFile);
        if (!std::filesystem::exists(path, ec))
            throw Error(path + ": the file does not exist", ErrorKind::FileNotFound);
        // errno is cleared first, so a value left by earlier code is not reported as the reason
        // this open failed.
        errno = 0;
        in_.open(path, std::ios::binary);
        if (!in_) {
            // Whatever keeps an existing file from opening (permissions, a share lock) is
            // reported as a locked file; the errno text says which.
            const int err = errno;
            throw Error(path + ": cannot open the file" +
                            (err ? std::string(" (") + std::strerror(err) + ")" : ""),
                        ErrorKind::Locked);
        }
        in_.seekg(0, std::ios::end);
        auto end = in_.tellg();
        if (end < 0) throw Error(path + ": cannot determine the file size", ErrorKind::Locked);
        size_ = static_cast<std::uint64_t>(end);
    }
    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        // The check is written as n > size_ - offset so that offset + n cannot overflow; with size
        // 4096, offset 4000 and n 200 it compares 200 > 96 and refuses.
        if (offset > size_ || n > size_ - offset) throw CorruptData("read beyond the end of the file");
        // Clears the eof or fail state a previous read may have left, without which seekg and read
        // would do nothing.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(in_.gcount()) != n)
            throw Error(path_ + ": read error at offset " + std::to_string(offset));
    }

private:
    std::string path_;
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// Serves the same read contract from bytes held in memory, with the same bounds rule.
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

std::unique_ptr<PageSource> openFileSource(const std::string& path) {
    return std::make_unique<FileSource>(path);
}
std::unique_ptr<PageSource> memorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

// RC4 done in place: the key schedule mixes the key into s, then each data byte is XORed with the
// next keystream byte, so applying it twice with the same key restores the data; keyLen must be
// non-zero because of i % keyLen.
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
    // Counts only whole pages, so a trailing partial page is not addressable, and caps the count
    // at 0x1000000.
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0xFFFFFFu + 1));
}

PageRef PageCache::page(std::uint32_t number) {
    // Checked before locking, since pageCount_ is fixed after construction.
    if (number >= pageCount_)
        corrupt("page " + std::to_string(number) + " lies beyond the end of the file (" +
                std::to_string(pageCount_) + " pages)");
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(number);
    if (it != index_.end()) {
        // A hit moves the entry to the front of the list, making it the most recently used.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    auto buf = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
    source_->read(static_cast<std::uint64_t>(number) * pageSize_, buf->data(), pageSize_);
    // Page 0 is never decoded; every other page gets a 4-byte key of pageKey_ XORed with the page
    // number's bytes, low byte first, so page 0x0102 uses key[0]^0x02 and key[1]^0x01 with key[2]
    // and key[3] unchanged.
    if (pageKey_ && number != 0) {
        std::uint8_t key[4];
        for (int i = 0; i < 4; ++i)
            key[i] = static_cast<std::uint8_t>((*pageKey_)[i] ^ ((number >> (8 * i)) & 0xFF));
        rc4Apply(key, 4, buf->data(), buf->size());
    }
    // The buffer is shared, so a caller holding a page keeps it valid after the cache evicts it.
    PageRef ref = std::move(buf);
    lru_.emplace_front(number, ref);
    index_[number] = lru_.begin();
    // Evicts from the back, the least recently used end, until the list fits capacity again.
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
