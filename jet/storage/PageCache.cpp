// Page reading and writing, page coding and the bounded LRU page cache of
// the Access file engine. Relies on the pager for files. Guarantees: see
// PageCache.h.
#include "storage/PageCache.h"

#include "storage/Pager.h"

#include <algorithm>
#include <cstdint>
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
    : source_(std::move(source)), pageSize_(pageSize), capacity_(std::max<std::size_t>(capacity, 8)),
      baseCapacity_(capacity_), spillPages_(Pager::kDefaultSpillPages),
      buffers_(PageBuffers::make(pageSize)) {
    pager_ = dynamic_cast<Pager*>(source_.get());
    if (pager_) pager_->useBuffers(buffers_);
    std::uint64_t pages = source_->size() / pageSize_;
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, kMaxPages));
}

PageCache::~PageCache() {
    // A transaction still open is forgotten (the file was not written).
    try {
        if (tx_ && pager_) pager_->rollback();
    } catch (const Error&) {
    }
    tx_.reset();
    lru_.clear();
    index_.clear();
    source_.reset(); // closes the file and lets go of its lock
    if (onClose_) onClose_();
}

void PageCache::readSource(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (pager_)
        pager_->readCommitted(offset, out, n);
    else
        source_->read(offset, out, n);
}

PageRef PageCache::page(std::uint32_t number, Owner reader, std::uint32_t ahead, std::uint32_t behind) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool writer = tx_ && tx_->owner == reader;
    const std::uint32_t count = writer ? tx_->pageCount : pageCount_;
    if (number >= count)
        corrupt("page " + std::to_string(number) + " lies beyond the end of the file (" +
                std::to_string(count) + " pages)");
    if (writer) {
        if (auto* own = tx_->pages.find(number)) {
            own->used = ++tx_->uses;
            return own->page;
        }
        if (number < tx_->changed.size() && tx_->changed[number]) {
            // Changed, and let go of to bound memory: the pager has it (its
            // own bytes, shared, when they need no decoding).
            PageRef ref = pager_->readPage(number);
            if (codec_ && number != 0) ref = decoded(number, buffers_->copyOf(ref->data()));
            keepWritten(number, ref);
            return ref;
        }
    }
    if (auto* at = index_.find(number)) {
        lru_.splice(lru_.begin(), lru_, *at);
        return (*at)->second;
    }
    if ((ahead > 0 || behind > 0) && !writer) return readAround(number, count, ahead, behind);
    PageBytes bytes = buffers_->take();
    readSource(static_cast<std::uint64_t>(number) * pageSize_, bytes.data(), pageSize_);
    PageRef ref = decoded(number, std::move(bytes));
    remember(number, ref);
    return ref;
}

void PageCache::letGoFirst(std::uint32_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* at = index_.find(number)) lru_.splice(lru_.end(), lru_, *at);
}

PageRef PageCache::readAround(std::uint32_t number, std::uint32_t count, std::uint32_t ahead,
                              std::uint32_t behind) {
    // The span stops at the first page the cache holds on either side: no
    // page is read twice, and a kept page is never replaced. The pages are
    // the committed file's, which is what the cache keeps of every page.
    // The others are kept first, so that `number` is the most recent. The
    // span is bounded by the room committed pages have now (less than the
    // capacity while a large transaction shares it), or pages read ahead
    // would be let go before their turn and read again.
    const std::uint32_t bound =
        static_cast<std::uint32_t>(std::min<std::size_t>(committedRoom() / 4, UINT32_MAX));
    behind = std::min(behind, bound);
    ahead = std::min(ahead, bound - behind);
    std::uint32_t low = number, high = number;
    while (low > 0 && number - low < behind && !index_.find(low - 1))
        --low;
    while (high + 1 < count && high - number < ahead && !index_.find(high + 1))
        ++high;
    aroundSpan_.resize(static_cast<std::size_t>(high - low + 1) * pageSize_);
    readSource(static_cast<std::uint64_t>(low) * pageSize_, aroundSpan_.data(), aroundSpan_.size());
    auto keep = [&](std::uint32_t p) {
        PageBytes bytes = buffers_->take();
        std::memcpy(bytes.data(), aroundSpan_.data() + static_cast<std::size_t>(p - low) * pageSize_,
                    pageSize_);
        PageRef ref = decoded(p, std::move(bytes));
        remember(p, ref);
        return ref;
    };
    for (std::uint32_t p = low; p <= high; ++p)
        if (p != number) keep(p);
    return keep(number);
}

void PageCache::readPages(const std::uint32_t* numbers, std::size_t n, std::uint8_t* out, Owner reader) {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool writer = tx_ && tx_->owner == reader;
    const std::uint32_t count = writer ? tx_->pageCount : pageCount_;
    if (numbers[n - 1] >= count) {
        const std::uint32_t beyond = *std::lower_bound(numbers, numbers + n, count);
        corrupt("page " + std::to_string(beyond) + " lies beyond the end of the file (" +
                std::to_string(count) + " pages)");
    }
    const std::uint32_t base = numbers[0];
    auto at = [&](std::uint32_t number) { return out + static_cast<std::size_t>(number - base) * pageSize_; };
    // Each page is taken where page() would find it. The writer's changed
    // pages not held here come from the pager (they may lie in the file
    // uncommitted); the rest are the committed file's (a spilled page's
    // original: Pager::readCommitted), which is what the LRU holds for them
    // too. Those are read at once over the span from the first to the last
    // of them: it lies within the committed file (pages past it are the
    // writer's own, held or changed), and a held page within it is copied
    // over what the file gave.
    std::vector<std::pair<std::uint32_t, PageRef>> held;
    std::uint32_t low = 0, high = 0;
    bool fromFile = false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t number = numbers[k];
        if (writer) {
            if (auto* own = tx_->pages.find(number)) {
                held.emplace_back(number, own->page);
                continue;
            }
            if (number < tx_->changed.size() && tx_->changed[number]) {
                PageRef ref = pager_->readPage(number);
                if (codec_ && number != 0) ref = decoded(number, buffers_->copyOf(ref->data()));
                held.emplace_back(number, std::move(ref));
                continue;
            }
        }
        if (auto* cached = index_.find(number)) {
            held.emplace_back(number, (*cached)->second);
            continue;
        }
        if (!fromFile) low = number;
        high = number;
        fromFile = true;
    }
    if (fromFile) {
        readSource(static_cast<std::uint64_t>(low) * pageSize_, at(low),
                   static_cast<std::size_t>(high - low + 1) * pageSize_);
        if (codec_) {
            std::size_t h = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint32_t number = numbers[k];
                if (h < held.size() && held[h].first == number) {
                    ++h;
                    continue;
                }
                if (number != 0) codec_->decode(number, at(number), pageSize_);
            }
        }
    }
    for (const auto& [number, page] : held)
        std::memcpy(at(number), page->data(), pageSize_);
}

PageRef PageCache::decoded(std::uint32_t number, PageBytes bytes) {
    if (codec_ && number != 0) codec_->decode(number, bytes.data(), bytes.size());
    return buffers_->share(std::move(bytes));
}

void PageCache::setSpillPages(std::size_t pages) {
    std::lock_guard<std::mutex> lock(mutex_);
    spillPages_ = std::max<std::size_t>(pages, 1);
    if (pager_) pager_->setSpillPages(spillPages_);
}

void PageCache::keepWritten(std::uint32_t number, PageRef ref) {
    // Past the bound the half used longest ago is let go at once, which is
    // cheap to do (a pass over the pages per half a bound of new ones) and
    // keeps the pages every row uses (the table definition, usage maps,
    // the top of each index).
    if (tx_->pages.size() >= spillPages_ && !tx_->pages.contains(number)) {
        std::vector<std::uint64_t> uses;
        uses.reserve(tx_->pages.size());
        tx_->pages.forEach([&](std::uint32_t, Transaction::Held& held) { uses.push_back(held.used); });
        const std::size_t keep = spillPages_ / 2;
        std::uint64_t oldestKept = ~std::uint64_t{0};
        if (keep > 0) {
            auto cut = uses.end() - static_cast<std::ptrdiff_t>(keep);
            std::nth_element(uses.begin(), cut, uses.end());
            oldestKept = *cut;
        }
        std::vector<std::uint32_t> old;
        tx_->pages.forEach([&](std::uint32_t n, Transaction::Held& held) {
            if (held.used < oldestKept) old.push_back(n);
        });
        for (const std::uint32_t n : old)
            tx_->pages.erase(n);
    }
    Transaction::Held& held = tx_->pages[number];
    held.page = std::move(ref);
    held.used = ++tx_->uses;
    trim();
}

void PageCache::remember(std::uint32_t number, PageRef ref) {
    if (auto* at = index_.find(number)) {
        lru_.erase(*at);
        index_.erase(number);
    }
    lru_.emplace_front(number, std::move(ref));
    index_[number] = lru_.begin();
    trim();
}

std::size_t PageCache::committedRoom() const {
    // A cache grown for writing is one budget for committed pages and the
    // open transaction's own: the transaction's pages are the writer's
    // working set, and the committed copies of the pages it changed are of
    // no more use to it (see writePage), so the two together stay near the
    // write capacity instead of twice it. The committed pages keep at least
    // the reader's capacity.
    if (!tx_ || capacity_ <= baseCapacity_) return capacity_;
    const std::size_t held = tx_->pages.size();
    return held >= capacity_ - baseCapacity_ ? baseCapacity_ : capacity_ - held;
}

void PageCache::trim() {
    const std::size_t room = committedRoom();
    while (lru_.size() > room) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    return tx_.has_value();
}

bool PageCache::ownsTransaction(Owner owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tx_ && tx_->owner == owner;
}

PageCache::Transaction& PageCache::owned(Owner owner) {
    if (!tx_ || tx_->owner != owner)
        throw Error("this connection has no write transaction open", ErrorKind::InvalidArgument);
    return *tx_;
}

void PageCache::holdAlone(std::chrono::milliseconds wait) {
    pager().holdAlone(wait);
}

void PageCache::beginWrite(Owner owner, std::chrono::milliseconds wait) {
    Pager& p = pager();
    // Outside the cache's lock: the other connections read on meanwhile.
    p.holdAlone(wait);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (tx_) {
        if (tx_->owner == owner)
            throw Error("another write transaction is open on this connection", ErrorKind::Locked);
        if (tx_->parked && viewsOfOthers(tx_->owner) == 0) {
            // Its owner is between calls and its pages are whole rows: commit
            // them for it rather than wait for its next call.
            const Owner holder = tx_->owner;
            try {
                commitLocked();
            } catch (const Error& e) {
                stolenFailures_.insert_or_assign(holder, e);
            }
            continue;
        }
        if (ended_.wait_until(lock, deadline) == std::cv_status::timeout && tx_ &&
            !(tx_->parked && viewsOfOthers(tx_->owner) == 0))
            throw Error("the file is being written by another connection, which did not finish within " +
                            std::to_string(wait.count()) + " ms",
                        ErrorKind::Locked);
    }
    p.begin(pageSize_);
    capacity_ = std::max(capacity_, writeCapacity_);
    tx_.emplace();
    tx_->owner = owner;
    tx_->pageCount = pageCount_;
}

void PageCache::writePage(std::uint32_t number, std::vector<std::uint8_t> bytes, Owner owner) {
    Pager& p = pager();
    if (bytes.size() != pageSize_)
        throw Error("a page write must be one whole page", ErrorKind::InvalidArgument);
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction& tx = owned(owner);
    if (number > tx.pageCount || (number == tx.pageCount && tx.pageCount >= kMaxPages))
        throw Error("page " + std::to_string(number) + " cannot be written: the file has " +
                        std::to_string(tx.pageCount) + " pages",
                    ErrorKind::InvalidArgument);
    PageRef page = buffers_->share(std::move(bytes));
    if (codec_ && number != 0) {
        PageBytes stored = buffers_->copyOf(page->data());
        codec_->encode(number, stored.data(), stored.size());
        p.writePage(number, buffers_->share(std::move(stored)));
    } else {
        // Stored as given: the pager keeps the same bytes, and the page as
        // the transaction had it spares it a read for its savepoint image,
        // or, when the transaction has not changed it yet, the committed
        // page the cache holds spares a read for its original.
        const Transaction::Held* held = tx.pages.find(number);
        PageRef current = held ? held->page : nullptr;
        if (!current && !(number < tx.changed.size() && tx.changed[number]))
            if (auto* at = index_.find(number)) current = (*at)->second;
        p.writePage(number, page, std::move(current));
    }
    if (tx.changed.size() <= number)
        tx.changed.resize(std::max<std::size_t>(number + 1, tx.changed.size() * 2));
    if (tx.savepointSet) tx.sinceSavepoint.push_back(number);
    if (!tx.changed[number]) {
        tx.changed[number] = true;
        ++tx.changedCount;
        // The committed copy served for the page's original; the writer
        // reads its own from here on, so that copy is the first to go.
        if (auto* at = index_.find(number)) lru_.splice(lru_.end(), lru_, *at);
    }
    keepWritten(number, std::move(page));
    if (number == tx.pageCount) ++tx.pageCount;
}

void PageCache::forgetAll() {
    lru_.clear();
    index_.clear();
    pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(source_->size() / pageSize_, kMaxPages));
}

void PageCache::commitLocked() {
    Transaction tx = std::move(*tx_);
    tx_.reset();
    ended_.notify_all();
    try {
        pager_->commit();
    } catch (const Error&) {
        // The file is as before the transaction (or the pager refuses work).
        forgetAll();
        endedTransactions_.fetch_add(1, std::memory_order_release);
        throw;
    }
    // The cache may hold the committed versions of changed pages the
    // transaction let go of: they are stale now.
    for (std::uint32_t number = 0; number < tx.changed.size(); ++number) {
        if (!tx.changed[number] || tx.pages.contains(number)) continue;
        auto* at = index_.find(number);
        if (!at) continue;
        lru_.erase(*at);
        index_.erase(number);
    }
    tx.pages.forEach(
        [&](std::uint32_t number, Transaction::Held& held) { remember(number, std::move(held.page)); });
    pageCount_ = tx.pageCount;
    generation_.fetch_add(1, std::memory_order_release);
    if (tx.structure) structureGeneration_.fetch_add(1, std::memory_order_release);
    endedTransactions_.fetch_add(1, std::memory_order_release);
}

std::size_t PageCache::viewsOfOthers(Owner owner) const {
    auto own = views_.find(owner);
    return viewCount_ - (own == views_.end() ? 0 : own->second);
}

void PageCache::commit(Owner owner, std::chrono::milliseconds viewWait) {
    pager();
    std::unique_lock<std::mutex> lock(mutex_);
    owned(owner);
    if (viewsOfOthers(owner) > 0) {
        // The transaction is not parked (its owner is here), so nobody else
        // touches it while this waits with the lock let go.
        ++commitsWaiting_;
        const bool clear = ended_.wait_for(lock, viewWait, [&] { return viewsOfOthers(owner) == 0; });
        --commitsWaiting_;
        if (!clear) {
            ended_.notify_all(); // views held back by this commit may start now
            throw Error("the file is being read by another connection, whose read did not end within " +
                            std::to_string(viewWait.count()) + " ms",
                        ErrorKind::Locked);
        }
        owned(owner);
    }
    commitLocked();
}

void PageCache::beginView(Owner owner) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto own = views_.find(owner);
    if (own == views_.end()) {
        ended_.wait(lock, [&] { return commitsWaiting_ == 0; });
        own = views_.emplace(owner, 0).first;
    }
    ++own->second;
    ++viewCount_;
}

void PageCache::endView(Owner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto own = views_.find(owner);
    if (own == views_.end()) return;
    if (--own->second == 0) views_.erase(own);
    --viewCount_;
    ended_.notify_all();
}

void PageCache::rollback(Owner owner) {
    Pager& p = pager();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tx_ || tx_->owner != owner) return;
    tx_.reset();
    ended_.notify_all();
    endedTransactions_.fetch_add(1, std::memory_order_release);
    p.rollback();
}

void PageCache::savepoint(Owner owner) {
    Pager& p = pager();
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction& tx = owned(owner);
    p.savepoint();
    tx.savepointSet = true;
    tx.sinceSavepoint.clear();
    tx.pageCountAtSavepoint = tx.pageCount;
}

void PageCache::rollbackToSavepoint(Owner owner) {
    Pager& p = pager();
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction& tx = owned(owner);
    if (!tx.savepointSet) return;
    p.rollbackToSavepoint();
    for (std::uint32_t number : tx.sinceSavepoint)
        tx.pages.erase(number);
    tx.sinceSavepoint.clear();
    tx.pageCount = tx.pageCountAtSavepoint;
}

void PageCache::park(Owner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tx_ || tx_->owner != owner) return;
    tx_->parked = true;
    tx_->savepointSet = false;
    tx_->sinceSavepoint.clear();
    ended_.notify_all();
}

bool PageCache::resume(Owner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tx_ && tx_->owner == owner) {
        tx_->parked = false;
        return true;
    }
    auto failed = stolenFailures_.find(owner);
    if (failed != stolenFailures_.end()) {
        const Error e = failed->second;
        stolenFailures_.erase(failed);
        throw Error("the rows saved since the last commit were lost: their commit failed (" +
                        std::string(e.what()) + ")",
                    e.kind());
    }
    return false;
}

void PageCache::markStructureChange(Owner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    owned(owner).structure = true;
}

std::size_t PageCache::changedPages(Owner owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tx_ && tx_->owner == owner ? tx_->changedCount : 0;
}

std::uint32_t PageCache::pageCount(Owner reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tx_ && tx_->owner == reader ? tx_->pageCount : pageCount_;
}

std::size_t PageCache::cachedPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lru_.size();
}

} // namespace jet
