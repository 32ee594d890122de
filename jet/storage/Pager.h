// The pager: the database file under the page cache, and the write
// transactions on it. A transaction keeps its changed pages in memory, up to
// a bound (setSpillPages); the original of every page it changes goes to a
// rollback journal beside the file ("<file>-journal") before the page is
// first changed. Past the bound the changed pages are written into the file
// ahead of the commit ("spilled"), once the journal holding their originals
// is synced, so a large transaction needs bounded memory. Commit syncs the
// journal, writes the remaining pages, syncs the file and then deletes the
// journal, which is the moment the transaction takes effect. A journal found when a
// file is opened (for reading or writing) is played back before anything is
// read, so a crash, a full disk or an I/O error at any point leaves the file
// as it was before the interrupted transaction or as after it.
//
// Relies on: the file seam (FileIo.h) for every read, write, sync and
// removal, so tests can fail any one of them.
// Guarantees: see the numbered notes in Pager.cpp. One write transaction at a
// time per pager (a second begin() is refused with ErrorKind::Locked); reads
// may come from several threads at once and see the open transaction's
// pages. Pages are handled as stored (RC4 encoding is the cache's business).
// Memory of a transaction: at most the bound in changed pages, twice as much
// in images kept for a savepoint, and a few dozen bytes per page of the file
// before the transaction that it changed (none per page it appends).
#pragma once

#include "storage/FileIo.h"
#include "storage/PageCache.h"
#include "storage/PageMemory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jet {

class Pager : public PageSource {
public:
    // Opens the database file at `path` on `fs`, for reading or for writing,
    // under a shared lock either way: readers share a file with each other
    // and with a writer that has not changed it yet. A writer takes the
    // exclusive lock at its first transaction (holdAlone) and keeps it until
    // the file is closed, so no other open file reads a page it changes;
    // while any other holds the shared lock it cannot have it, and while it
    // holds it no other open succeeds. A hot journal is rolled back first
    // (which needs the file alone and writable, even for a read open).
    static std::unique_ptr<Pager> open(FileSystem& fs, const std::string& path, bool forWriting);
    static std::string journalPathOf(const std::string& path) { return path + "-journal"; }

    ~Pager() override;
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    // The file as the open transaction sees it.
    std::uint64_t size() const override;
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;
    // The file as last committed, whatever the open transaction changed: what
    // connections other than the writing one see (PageCache).
    void readCommitted(std::uint64_t offset, std::uint8_t* out, std::size_t n);

    bool writable() const { return forWriting_; }
    // Changed pages a transaction keeps in memory before it writes them into
    // the file ahead of its commit (at least 1). Takes effect at once.
    static constexpr std::size_t kDefaultSpillPages = 4096;
    void setSpillPages(std::size_t pages);
    bool inTransaction() const;
    // Takes the file's exclusive lock for this pager, for good, trying again
    // for up to `wait` while other open files (other programs' readers, or
    // this program's opens that do not share this pager) hold it shared;
    // after that, throws ErrorKind::Locked. Not held under the page cache's
    // lock, so the pager's readers go on meanwhile.
    void holdAlone(std::chrono::milliseconds wait);
    // Starts a write transaction over pages of `pageSize` bytes; takes the
    // exclusive lock first when it is not held yet (at once, or Locked).
    void begin(std::size_t pageSize);
    // Replaces page `number` (stored bytes, one whole page); a number equal
    // to the page count appends a page.
    void writePage(std::uint32_t number, const std::uint8_t* stored);
    // The same, keeping `stored` itself (shared, never changed after) rather
    // than a copy. `current`, when the caller holds it, is the page's
    // present stored bytes in this transaction (for a page the transaction
    // has not changed yet, the file's): it spares reading the page from the
    // file for its original in the journal, or a spilled page back for its
    // savepoint image.
    void writePage(std::uint32_t number, SharedPage stored, SharedPage current = nullptr);
    // Page `number` as the open transaction sees it (as read() gives it),
    // without a copy when the transaction holds it in memory.
    SharedPage readPage(std::uint32_t number);
    // Page buffers to take from and give back to (shared with the page
    // cache above, so a page moves between the two without a copy).
    void useBuffers(std::shared_ptr<PageBuffers> buffers);
    // Whole pages, appended ones included (0 before the first begin(), when
    // the page size is not known yet).
    std::uint32_t pageCount() const;
    // Makes the transaction's pages the file's. On failure the file is as
    // before the transaction (played back from the journal) and the error is
    // thrown; when even that fails the pager refuses all further work and the
    // journal stays, to be played back at the next open.
    void commit();
    // Forgets the transaction's pages; pages it wrote into the file ahead of
    // the commit are played back from the journal. Never throws: when the
    // playback fails the pager refuses all further work and the journal stays
    // for the next open.
    void rollback();
    // Marks the transaction's present state; rollbackToSavepoint() returns to
    // it, forgetting only the changes made since (one row's change that
    // failed part-way), and the transaction stays open. A new savepoint
    // replaces the previous one. When a write into the file or the journal
    // fails after pages were spilled, the file is played back at once and
    // the transaction can only be rolled back: every call but rollback()
    // throws that failure until then.
    void savepoint();
    void rollbackToSavepoint();

private:
    // A page of the file before the transaction that the transaction
    // journalled (appended pages have no entry: memory stays flat however
    // much a transaction appends).
    struct Touched {
        static constexpr std::uint64_t kNone = ~std::uint64_t{0};
        std::uint64_t original = kNone; // journal offset of its record
        bool written = false;           // the file may hold a changed version
    };
    // The page's bytes at the savepoint, before its first change since.
    struct SavedImage {
        enum class Kind { Original, Memory, Journal } kind = Kind::Original;
        SharedPage bytes;     // Memory
        std::uint64_t at = 0; // Journal: offset of its record
    };

    // The pager's states and the one function that moves it into each (the
    // diagram is note [10] in Pager.cpp).
    enum class State {
        Idle,    // no write transaction: endTransaction()
        Open,    // a transaction's changed pages are all in memory: begin()
        Spilled, // the file holds pages of the open transaction: spill()
        Failed,  // a write failed and was played back; only rollback() ends it: fail()
        Broken,  // a playback failed; all work is refused until the file is reopened: abandon()
    };
    // A write transaction is open: Open, Spilled or Failed.
    bool transactionOpen() const {
        return state_ == State::Open || state_ == State::Spilled || state_ == State::Failed;
    }

    Pager(FileSystem& fs, std::string path, std::unique_ptr<File> file, bool forWriting);

    // All under mutex_.
    void openJournal();
    PageBuffers& buffers();
    std::uint8_t* newRecord(std::uint32_t number, std::uint64_t& at);
    void sealRecord(std::uint8_t* record);
    void flushJournal();
    std::uint64_t appendRecord(std::uint32_t number, const std::uint8_t* page, std::size_t n);
    std::uint64_t journalOriginal(std::uint64_t offset, std::size_t n, const std::uint8_t* present);
    SharedPage readRecord(std::uint64_t at, std::uint32_t number);
    void saveImage(std::uint32_t number, SharedPage current);
    void writePages(const std::vector<std::uint32_t>& numbers);
    void spill();
    void spillIfOver();
    void fail(const Error& e); // a write of the open transaction failed
    void abandon();            // plays the journal back; Broken when that fails
    void endTransaction();
    void checkUsable() const;
    void checkNotFailed() const;

    FileSystem& fs_;
    std::string path_;
    std::string journalPath_;
    std::unique_ptr<File> file_;
    bool forWriting_;
    bool alone_ = false; // holds the exclusive lock (under mutex_)
    mutable std::mutex mutex_;
    State state_ = State::Idle;
    std::size_t pageSize_ = 0;
    std::uint64_t fileSize_ = 0;     // as committed
    std::uint32_t pagesAtBegin_ = 0; // whole pages of the committed file
    std::uint32_t pages_ = 0;        // whole pages including appended ones
    std::uint64_t nonce_ = 0;
    bool journalStarted_ = false;   // the transaction has begun a journal file
    std::unique_ptr<File> journal_; // open while the transaction has changed a page
    std::uint64_t journalEnd_ = 0;
    bool journalEntryDurable_ = false; // its folder entry synced
    std::size_t spillPages_ = kDefaultSpillPages;
    std::shared_ptr<PageBuffers> buffers_;
    static constexpr std::size_t kPendingRecords = 64;
    std::vector<std::uint8_t> record_;  // one journal record, read back
    std::vector<std::uint8_t> pending_; // records not yet written, from pendingAt_
    std::uint64_t pendingAt_ = 0;
    std::vector<std::uint8_t> run_; // consecutive pages gathered into one write
    // A changed page held in memory, and when it was last written (the
    // pages written longest ago are the ones a spill writes out).
    struct Held {
        SharedPage page;
        std::uint64_t written = 0;
    };
    PageTable<Held> dirty_;
    std::uint64_t writes_ = 0;
    PageTable<Touched> touched_;
    std::optional<Error> failure_; // set in Failed: the failure every call but rollback() throws
    // Since the savepoint: each changed page's image before its first
    // change, and the page count then.
    bool savepointSet_ = false;
    PageTable<SavedImage> undo_;
    std::size_t spilledImagesInMemory_ = 0; // images of spilled pages in undo_
    std::uint32_t pagesAtSavepoint_ = 0;
};

// Plays back the journal of the database file at `path` when there is one
// (the caller holds the file's exclusive lock and has it open for writing as
// `file`), then removes it. True when a journal was found.
bool rollbackHotJournal(FileSystem& fs, const std::string& path, File& file);

} // namespace jet
