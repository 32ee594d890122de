// The open file as the decoders see it: its pages (through the page cache),
// the facts of its header that decide how bytes are read (format, page size,
// code page) and its name for messages. Every reader above the pages asks
// for a page here and nowhere else, so a page number only travels down:
// reader -> page type (DataPage, index page, ...) -> PageFile -> PageCache.
// Relies on: PageCache, TextCodec, the vocabulary.
// Guarantees: fail() and guarded() turn decoder failures into jet::Error
// naming the file. Used by one thread at a time, like the database owning it;
// the cache under it may be shared (PageCache.h).
// The pages this connection used last are kept at hand (kPinnedPages, by
// page number), so that a stream of reads over the same few pages - the
// inner pages of an index under a run of key lookups, the data page a scan
// is on - costs neither the shared cache's lock nor its LRU. A kept page is
// given again only while nothing can have changed it: no write transaction
// of any connection ended (PageCache::endedTransactions), and this
// connection wrote neither that page (its own is dropped) nor rolled back to
// a savepoint (all are dropped). Pages are never changed in place, so
// within that window the kept buffer is exactly what the cache would give.
#pragma once

#include "common/Error.h"
#include "common/Format.h"
#include "storage/ByteView.h"
#include "storage/PageCache.h"

#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace jet {

class PageFile {
public:
    explicit PageFile(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    Format format() const { return format_; }
    bool jet3() const { return format_ == Format::Jet3; }
    std::size_t pageSize() const { return pageSize_; }
    std::uint16_t codePage() const { return codePage_; }

    // Set once while the header is read, before any page above it is.
    void setFormat(Format format);
    void setCodePage(std::uint16_t codePage) { codePage_ = codePage; }
    // The cache may be shared with other connections to the same file (each
    // with its own PageFile); `readOnly` keeps this one from writing through
    // a cache that others write.
    void attach(std::shared_ptr<PageCache> cache, bool readOnly = false) {
        cache_ = std::move(cache);
        readOnly_ = readOnly;
        dropPins();
        pinsValidFor_ = cache_->endedTransactions();
    }
    PageCache& cache() { return *cache_; }
    const PageCache& cache() const { return *cache_; }
    const std::shared_ptr<PageCache>& sharedCache() const { return cache_; }

    PageRef page(std::uint32_t number) { return page(number, Reach{0, readAhead_}); }
    // How many of the pages around a missed one come with it in the same
    // read (PageCache::page): a reader that knows which pages it needs next
    // (a long value's chain) says so. Only while a scan reads (ScanReads);
    // otherwise each page is read alone.
    struct Reach {
        std::uint32_t behind = 0;
        std::uint32_t ahead = 0;
    };
    PageRef page(std::uint32_t number, Reach reach) {
        checkPins();
        Pin& pin = pins_[number % kPinnedPages];
        if (pin.page && pin.number == number) return pin.page;
        if (readAhead_ == 0) reach = Reach{};
        PageRef ref = cache_->page(number, this, reach.ahead, reach.behind);
        pin.number = number;
        pin.page = ref;
        return ref;
    }
    // While a scan reads (ScanReads): page `number` holds nothing more the
    // scan will read (one piece of one long value, read), so the cache may
    // let it go first (PageCache::letGoFirst). A scan reads more pages than
    // the cache holds, and those it still needs - the data page it is on,
    // pages read ahead, pages shared by several values - then stay.
    void doneWith(std::uint32_t number) {
        if (readAhead_ > 0) cache_->letGoFirst(number);
    }
    // Pages `numbers` (n, ascending) as page() gives them, decoded, each at
    // its place in `out`, which holds the span they cover; read past the
    // cache for a walk that reads each page once (PageCache::readPages).
    // The pages kept at hand are left as they are.
    void readPages(const std::uint32_t* numbers, std::size_t n, std::uint8_t* out) {
        cache_->readPages(numbers, n, out, this);
    }
    std::uint32_t pageCount() const {
        checkPins();
        if (!pageCountKnown_) {
            pageCount_ = cache_->pageCount(this);
            pageCountKnown_ = true;
        }
        return pageCount_;
    }
    // A number that stays the same while every page reads as it read
    // before for this connection (see the kept pages above): facts derived
    // from pages may be kept under it.
    std::uint64_t viewEpoch() const {
        checkPins();
        return viewEpoch_;
    }
    // Pages kept at hand now (at most kPinnedPages).
    std::size_t pinnedPages() const {
        std::size_t n = 0;
        for (const Pin& p : pins_)
            n += p.page ? 1 : 0;
        return n;
    }
    static constexpr std::size_t kPinnedPages = 64;

    // While one lives, a page this connection misses comes with the missing
    // pages after it in one read (PageCache::page's `ahead`): a full-table
    // scan, which reads every data page of a table and its long values,
    // holds one across each step.
    class ScanReads {
    public:
        explicit ScanReads(PageFile& file) : file_(file), before_(file.readAhead_) {
            file_.readAhead_ = kScanReadAhead;
        }
        ~ScanReads() { file_.readAhead_ = before_; }
        ScanReads(const ScanReads&) = delete;
        ScanReads& operator=(const ScanReads&) = delete;

    private:
        PageFile& file_;
        std::uint32_t before_;
    };
    static constexpr std::uint32_t kScanReadAhead = 4;

    // Writing, inside this file's write transaction (see WriteTransaction
    // below, PageCache.h and Pager.h). Pages are given decoded, one whole
    // page each.
    bool writable() const { return !readOnly_ && cache_->writable(); }
    bool inTransaction() const { return cache_->ownsTransaction(this); }
    void writePage(std::uint32_t number, std::vector<std::uint8_t> bytes) {
        Pin& pin = pins_[number % kPinnedPages];
        if (pin.number == number) pin.page.reset();
        pageCountKnown_ = false;
        ++viewEpoch_;
        cache_->writePage(number, std::move(bytes), this);
    }
    // Appends a page at the end of the file; returns its number.
    std::uint32_t appendPage(std::vector<std::uint8_t> bytes) {
        const std::uint32_t number = pageCount();
        writePage(number, std::move(bytes));
        return number;
    }
    // A copy of page `number` to change and write back (in a buffer of the
    // cache's, which comes back to it once the written page is let go of).
    std::vector<std::uint8_t> pageCopy(std::uint32_t number) {
        PageRef from = page(number);
        return cache_->buffers().copyOf(from->data());
    }
    // An empty page buffer of the cache's (contents unspecified), to build
    // a page in and write.
    std::vector<std::uint8_t> pageBuffer() { return cache_->buffers().take(); }

    // The transaction itself (WriteTransaction wraps begin, commit and
    // rollback). begin() waits up to `wait` for another connection's
    // transaction to end; the rest is PageCache's, for this connection.
    void begin(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        if (jet3())
            fail("Jet 3 (Access 97) files are read-only: they cannot be written", ErrorKind::Unsupported);
        if (readOnly_) fail("the file is open for reading only", ErrorKind::InvalidArgument);
        cache_->beginWrite(this, wait);
    }
    // Ending a transaction moves PageCache::endedTransactions on, which
    // drops the kept pages; a rollback to a savepoint is this connection's
    // own affair, so it drops them here.
    void commit(std::chrono::milliseconds viewWait = PageCache::kViewWait) { cache_->commit(this, viewWait); }
    void rollback() { cache_->rollback(this); }
    void savepoint() { cache_->savepoint(this); }
    void rollbackToSavepoint() {
        dropPins();
        cache_->rollbackToSavepoint(this);
        dropPins();
    }
    void park() { cache_->park(this); }
    void markStructureChange() { cache_->markStructureChange(this); }
    bool resume() { return cache_->resume(this); }
    std::size_t changedPages() const { return cache_->changedPages(this); }

    // Text as the file stores it: Jet 3 in its code page, else UCS-2.
    std::u16string decodeText(ByteView bytes) const;
    // The same text into `out`, keeping its storage where the format allows.
    void decodeTextInto(ByteView bytes, std::u16string& out) const;
    std::string decodeName(ByteView bytes) const { return toUtf8(decodeText(bytes)); }

    // Adds the file name to a decoder's message.
    [[noreturn]] void fail(const std::string& what, ErrorKind kind = ErrorKind::Corrupt) const;
    // Runs fn, turning CorruptData and std::bad_alloc into jet::Error naming the file.
    template <class F> auto guarded(F&& fn) const -> decltype(fn()) {
        try {
            return fn();
        } catch (const CorruptData& e) {
            fail(e.what());
        } catch (const std::bad_alloc&) {
            fail("out of memory while decoding (corrupt length?)");
        }
    }

private:
    struct Pin {
        std::uint32_t number = 0;
        PageRef page;
    };
    // Drops the kept pages once a write transaction ended since they were kept.
    void checkPins() const {
        const std::uint64_t ended = cache_->endedTransactions();
        if (ended == pinsValidFor_) return;
        dropPins();
        pinsValidFor_ = ended;
    }
    void dropPins() const {
        for (Pin& p : pins_)
            p.page.reset();
        pageCountKnown_ = false;
        ++viewEpoch_;
    }

    std::string name_;
    Format format_ = Format::Jet4;
    std::size_t pageSize_ = 4096;
    std::uint16_t codePage_ = 0;
    bool readOnly_ = false;
    std::shared_ptr<PageCache> cache_;
    // Mutable: keeping pages at hand does not change what the file gives.
    mutable std::array<Pin, kPinnedPages> pins_{};
    mutable std::uint64_t pinsValidFor_ = ~std::uint64_t{0};
    mutable std::uint32_t pageCount_ = 0;
    mutable bool pageCountKnown_ = false;
    mutable std::uint64_t viewEpoch_ = 0;
    std::uint32_t readAhead_ = 0; // see ScanReads
};

// One write transaction on a file: begun when made, rolled back when
// destroyed uncommitted. A rollback forgets the pages held in memory and
// plays back from the journal any it wrote into the file ahead of the
// commit; it never throws (see Pager::rollback).
class WriteTransaction {
public:
    explicit WriteTransaction(PageFile& file) : file_(file) { file_.begin(); }
    ~WriteTransaction() {
        if (open_) file_.rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit() {
        open_ = false;
        file_.commit();
    }
    void rollback() {
        open_ = false;
        file_.rollback();
    }

private:
    PageFile& file_;
    bool open_ = true;
};

} // namespace jet
