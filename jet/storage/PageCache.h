// Page access for the Access file engine (internal header): reads fixed-size
// pages from a file (through the pager) or a memory buffer, undoes the page
// coding of files that use one (Jet's RC4, an encrypted ACE file's
// encryption: PageCodec.h), and keeps the most recently used
// pages in a bounded LRU cache. When the file is open for writing, pages are
// written through the cache inside the pager's write transactions, encoded as
// the file stores them.
// Relies on: the standard library; the pager (Pager.h) for files.
// Guarantees: at most `capacity` pages are held by the cache (pages still
// referenced by a caller live until released; a page handed out before a
// write keeps its old bytes), and a write transaction at most its spill
// bound (setSpillPages) in each of the cache and the pager; a page number
// outside the file throws CorruptData. Threads: the cache locks, so it is safe to use from several
// threads. Several connections to one file share one cache (each through its
// own PageFile): one of them writes at a time, and the pages it writes are
// seen by it alone until its commit, which makes them every connection's at
// once (the LRU holds committed pages only). A connection sees each page as
// last committed; a walk over many pages during another's commit may see
// pages from before and after it, unless the walk holds a view (beginView),
// which other owners' commits wait for.
#pragma once

#include "common/Error.h"
#include "storage/ByteView.h"
#include "storage/PageCodec.h"
#include "storage/PageMemory.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace jet {

using PageRef = SharedPage;

// Where the bytes come from.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset or throws jet::Error.
    virtual void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

class Pager;

// Opens a database file for reading, or for reading and writing; the file is
// locked (shared, or exclusive for writing) until the source is destroyed. A
// file that cannot be opened or locked throws Error with ErrorKind::Locked. A
// journal left by an interrupted write is played back first (see Pager.h).
std::unique_ptr<PageSource> openFileSource(const std::string& path, bool forWriting);
std::unique_ptr<PageSource> memorySource(std::vector<std::uint8_t> bytes);

// RC4 keystream XOR, in place (encode and decode are the same operation).
void rc4Apply(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* data, std::size_t n);

class PageCache {
public:
    // Who reads or writes: each connection to the file passes its own token,
    // so the writing one sees its transaction's pages and the others the
    // committed file. A cache used by one owner alone may pass none.
    using Owner = const void*;

    PageCache(std::unique_ptr<PageSource> source, std::size_t pageSize, std::size_t capacity);
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    std::size_t pageSize() const { return pageSize_; }
    // Whole pages as `reader` sees them (the writer counts its appended ones).
    std::uint32_t pageCount(Owner reader = nullptr) const;
    // Pages other than page 0 are decoded by `codec` as they are read and
    // encoded by it as they are written. Set while opening, before the cache
    // is shared between threads.
    void setCodec(std::shared_ptr<const PageCodec> codec) { codec_ = std::move(codec); }
    void setPageKey(std::array<std::uint8_t, 4> key) { codec_ = jetRc4Codec(key); }
    bool pagesEncoded() const { return codec_ != nullptr; }
    const PageCodec* codec() const { return codec_.get(); }
    // Called once the cache is destroyed and its file closed (the registry of
    // shared files forgets it then). Set before the cache is shared.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    // Pages a write transaction keeps decoded for its writer, and the pager
    // keeps as stored, before they go back to the file ahead of the commit
    // (Pager::setSpillPages). Set before the cache is shared.
    void setSpillPages(std::size_t pages);
    // The capacity the cache grows to at the first write transaction (when
    // larger than the one it was made with): a file opened for writing but
    // only read keeps the reader's small cache. While a write transaction
    // is open, the committed pages kept shrink as its own grow (down to the
    // capacity the cache was made with), so the two share one budget. Set
    // before the cache is shared.
    void setWriteCapacity(std::size_t pages) { writeCapacity_ = pages; }

    // Page `number` as `reader` sees it. With `ahead` or `behind` > 0, a
    // committed page missing from the cache comes with the missing pages
    // after it, up to `ahead`, and before it, up to `behind` (together at
    // most a quarter of the room committed pages have: the capacity, less
    // a write transaction's share of a grown one; those before first), in
    // one read, each kept as if read alone: a scan's data pages and its
    // long values' pages mostly lie together, and a read each costs a
    // system call each.
    // The writer's own pages are read one at a time.
    PageRef page(std::uint32_t number, Owner reader = nullptr, std::uint32_t ahead = 0,
                 std::uint32_t behind = 0);
    // A committed page its reader will not ask for again soon (a scan is
    // done with a page that held one piece of one long value): it is the
    // first to go when the cache needs room, so that the pages still to be
    // used stay. Nothing else changes; a page not held is left alone.
    void letGoFirst(std::uint32_t number);
    // Pages `numbers` (n of them, ascending), as page() would give them to
    // `reader`, decoded, each at its place in `out`, which holds the span
    // numbers[0] .. numbers[n - 1]: page p at (p - numbers[0]) pages in; the
    // span's other pages are left unspecified. For a walk that reads each
    // page once and has no use for keeping it (a row count): the pages are
    // not put in the LRU, so they push out none that a run still uses.
    // Pages the cache or the reader's transaction holds are copied from
    // there; the others are read from the file with one read over the span
    // they cover (the pages between them come along, unused). Read under the
    // cache's lock, so the pages are one state of the file (page() gives
    // each in the state of its call). A page beyond the end throws as
    // page() does.
    void readPages(const std::uint32_t* numbers, std::size_t n, std::uint8_t* out, Owner reader = nullptr);
    // Page buffers: pages read and written go back here when let go of, so
    // a caller building a page to write may take its buffer from here too.
    PageBuffers& buffers() { return *buffers_; }
    // Pages the cache holds now (at most its capacity).
    std::size_t cachedPages() const;

    // Writing (only when the source is a pager opened for writing). One
    // write transaction at a time, whoever owns it.
    bool writable() const;
    // Takes the file's exclusive lock now, as a first transaction would
    // (Pager::holdAlone): for work on the file as a whole.
    void holdAlone(std::chrono::milliseconds wait);
    bool inTransaction() const;              // anyone's
    bool ownsTransaction(Owner owner) const; // `owner`'s
    // Starts `owner`'s transaction. While another owner's is open, waits up
    // to `wait` for it to end (ErrorKind::Locked after that); a parked one
    // (see park()) is committed at once instead. The owner's own open
    // transaction is refused at once (ErrorKind::Locked).
    void beginWrite(Owner owner = nullptr, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Replaces page `number` with `bytes` (decoded, one whole page); a number
    // equal to the writer's pageCount() appends a page.
    void writePage(std::uint32_t number, std::vector<std::uint8_t> bytes, Owner owner = nullptr);
    // Makes the owner's changes everyone's. Other owners' views (below) are
    // waited for, up to `viewWait` (ErrorKind::Locked after that, the
    // transaction still open).
    static constexpr std::chrono::milliseconds kViewWait{10000};
    void commit(Owner owner = nullptr, std::chrono::milliseconds viewWait = kViewWait);
    void rollback(Owner owner = nullptr);
    // A consistent read: while `owner` holds a view (views nest), no other
    // owner's commit lands, so every page it reads is of one committed state.
    // A view does not start while a commit waits for views to end, so
    // readers coming one after another never keep a writer out for long.
    // Rollbacks and spills change no committed page and wait for nothing.
    void beginView(Owner owner);
    void endView(Owner owner);
    // See Pager::savepoint().
    void savepoint(Owner owner = nullptr);
    void rollbackToSavepoint(Owner owner = nullptr);
    // Between two of its calls, a transaction whose pages form a consistent
    // state may be parked: another owner that wants to write then commits it
    // rather than wait. resume() takes it back: true when it is still open,
    // false when another owner committed it (a failure of that commit is
    // thrown here, to its owner, once).
    void park(Owner owner);
    bool resume(Owner owner);
    // Counts commits, so a connection tells when cached facts may be stale.
    // Read without the lock (a connection asks at every call).
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Counts the ends of write transactions, whoever's and however they
    // ended (commit, failed commit, rollback): the only events that change
    // pages as a connection sees them other than its own writes. While it
    // stays the same, a page this connection was given is still the page it
    // would be given again (PageFile keeps pages on that promise). Read
    // without the lock.
    std::uint64_t endedTransactions() const { return endedTransactions_.load(std::memory_order_acquire); }
    // Marks the owner's open transaction as one that changes the structure
    // of the file (its catalog and table definitions); its commit counts in
    // structureGeneration, so other connections read their catalog again.
    void markStructureChange(Owner owner);
    // Pages the owner's open transaction has changed or appended (0 without
    // one): what its commit writes, and what counts towards the spill bound.
    std::size_t changedPages(Owner owner) const;
    std::uint64_t structureGeneration() const { return structureGeneration_.load(std::memory_order_acquire); }

private:
    static constexpr std::uint64_t kMaxPages = 0xFFFFFFu + 1; // what a row pointer can name

    struct Transaction {
        // Declared, so that std::optional sees it default-constructible while
        // the enclosing class is still incomplete (clang checks it there).
        Transaction() {}
        Owner owner = nullptr;
        bool parked = false;
        // Pages as the transaction left them, decoded: some of those it
        // changed (at most spillPages_; the others are read back from the
        // pager), and which it changed.
        struct Held {
            PageRef page;
            std::uint64_t used = 0; // when last read or written
        };
        PageTable<Held> pages;
        std::uint64_t uses = 0;
        std::vector<bool> changed;
        std::size_t changedCount = 0; // pages set in `changed`
        std::uint32_t pageCount = 0;
        // Pages changed since the savepoint: read back from the pager after
        // a rollback to it.
        bool savepointSet = false;
        std::vector<std::uint32_t> sinceSavepoint; // may repeat a number
        std::uint32_t pageCountAtSavepoint = 0;
        bool structure = false; // see markStructureChange
    };

    Pager& pager() const;
    void remember(std::uint32_t number, PageRef ref);    // under mutex_
    std::size_t committedRoom() const;                   // under mutex_: committed pages kept now
    void trim();                                         // under mutex_: down to committedRoom()
    void keepWritten(std::uint32_t number, PageRef ref); // under mutex_, in the transaction
    void forgetAll();                                    // under mutex_: after a failed commit
    Transaction& owned(Owner owner);                     // under mutex_
    void commitLocked();                                 // under mutex_
    void readSource(std::uint64_t offset, std::uint8_t* out, std::size_t n); // committed bytes
    PageRef decoded(std::uint32_t number, PageBytes bytes);                  // under mutex_
    PageRef readAround(std::uint32_t number, std::uint32_t count, std::uint32_t ahead,
                       std::uint32_t behind); // under mutex_

    Pager* pager_ = nullptr; // source_ itself when it is a pager
    std::unique_ptr<PageSource> source_;
    std::size_t pageSize_;
    std::size_t capacity_;     // under mutex_
    std::size_t baseCapacity_; // the capacity it was made with
    std::size_t writeCapacity_ = 0;
    std::size_t spillPages_;
    std::shared_ptr<PageBuffers> buffers_;
    std::uint32_t pageCount_; // committed
    std::shared_ptr<const PageCodec> codec_;
    std::function<void()> onClose_;
    mutable std::mutex mutex_;
    std::condition_variable ended_; // a transaction ended or was parked
    std::optional<Transaction> tx_;
    // Written under mutex_, read without it.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> structureGeneration_{0};
    std::atomic<std::uint64_t> endedTransactions_{0};
    std::map<Owner, Error> stolenFailures_;
    std::map<Owner, std::size_t> views_;               // open views per owner, under mutex_
    std::size_t viewCount_ = 0;                        // their sum
    std::size_t commitsWaiting_ = 0;                   // commits waiting for views to end
    std::size_t viewsOfOthers(Owner owner) const;      // under mutex_
    std::list<std::pair<std::uint32_t, PageRef>> lru_; // front = most recent; committed pages only
    PageTable<std::list<std::pair<std::uint32_t, PageRef>>::iterator> index_;
    std::vector<std::uint8_t> aroundSpan_; // readAround's buffer, under mutex_
};

} // namespace jet
