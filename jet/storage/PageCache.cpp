// Page reading and writing, RC4 page coding and the bounded LRU page cache of
// the Access file engine. Relies on the pager for files. Guarantees: see
// PageCache.h.
#include "storage/PageCache.h"

#include "storage/Pager.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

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
    return Pager::open(osFileSystem(), path, forWriting);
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
    pager_ = dynamic_cast<Pager*>(source_.get());
    std::uint64_t pages = source_->size() / pageSize_;
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, kMaxPages));
}

PageRef PageCache::page(std::uint32_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number >= pageCount_)
        corrupt("page " + std::to_string(number) + " lies beyond the end of the file (" +
                std::to_string(pageCount_) + " pages)");
    auto it = index_.find(number);
    if (it != index_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    auto buf = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
    source_->read(static_cast<std::uint64_t>(number) * pageSize_, buf->data(), pageSize_);
    code(number, *buf);
    PageRef ref = std::move(buf);
    remember(number, ref);
    return ref;
}

void PageCache::code(std::uint32_t number, std::vector<std::uint8_t>& bytes) const {
    if (!pageKey_ || number == 0) return;
    std::uint8_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<std::uint8_t>((*pageKey_)[i] ^ ((number >> (8 * i)) & 0xFF));
    rc4Apply(key, 4, bytes.data(), bytes.size());
}

void PageCache::remember(std::uint32_t number, PageRef ref) {
    auto it = index_.find(number);
    if (it != index_.end()) {
        lru_.erase(it->second);
        index_.erase(it);
    }
    lru_.emplace_front(number, std::move(ref));
    index_[number] = lru_.begin();
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
}

Pager& PageCache::pager() const {
    if (!pager_ || !pager_->writable())
        throw Error("the file is open for reading only", ErrorKind::InvalidArgument);
    return *pager_;
}

bool PageCache::writable() const {
    return pager_ && pager_->writable();
}

bool PageCache::inTransaction() const {
    return pager_ && pager_->inTransaction();
}

void PageCache::beginWrite() {
    pager().begin(pageSize_);
}

void PageCache::writePage(std::uint32_t number, std::vector<std::uint8_t> bytes) {
    Pager& p = pager();
    if (bytes.size() != pageSize_)
        throw Error("a page write must be one whole page", ErrorKind::InvalidArgument);
    std::lock_guard<std::mutex> lock(mutex_);
    if (number > pageCount_ || (number == pageCount_ && pageCount_ >= kMaxPages))
        throw Error("page " + std::to_string(number) + " cannot be written: the file has " +
                        std::to_string(pageCount_) + " pages",
                    ErrorKind::InvalidArgument);
    std::vector<std::uint8_t> stored = bytes;
    code(number, stored);
    p.writePage(number, stored.data());
    if (number == pageCount_) ++pageCount_;
    remember(number, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

void PageCache::forgetAll() {
    lru_.clear();
    index_.clear();
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(source_->size() / pageSize_, kMaxPages));
}

void PageCache::commit() {
    Pager& p = pager();
    try {
        p.commit();
    } catch (const Error&) {
        // The file is as before the transaction (or the pager refuses work).
        std::lock_guard<std::mutex> lock(mutex_);
        forgetAll();
        throw;
    }
}

void PageCache::rollback() {
    Pager& p = pager();
    std::lock_guard<std::mutex> lock(mutex_);
    p.rollback();
    forgetAll();
}

std::uint32_t PageCache::pageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pageCount_;
}

std::size_t PageCache::cachedPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lru_.size();
}

} // namespace jet
