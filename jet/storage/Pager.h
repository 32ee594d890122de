// The pager: the database file under the page cache, and the write
// transactions on it. A transaction keeps its changed pages in memory; the
// original of every page it changes goes to a rollback journal beside the
// file ("<file>-journal") before the page is first changed; commit syncs the
// journal, writes the pages, syncs the file and then deletes the journal,
// which is the moment the transaction takes effect. A journal found when a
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
#pragma once

#include "storage/FileIo.h"
#include "storage/PageCache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jet {

class Pager : public PageSource {
public:
    // Opens the database file at `path` on `fs`: for reading under a shared
    // lock, or for writing under an exclusive one. A hot journal is rolled
    // back first (which needs the file writable, even for a read open).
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
    bool inTransaction() const;
    // Starts a write transaction over pages of `pageSize` bytes.
    void begin(std::size_t pageSize);
    // Replaces page `number` (stored bytes, one whole page); a number equal
    // to the page count appends a page.
    void writePage(std::uint32_t number, const std::uint8_t* stored);
    // Whole pages, appended ones included (0 before the first begin(), when
    // the page size is not known yet).
    std::uint32_t pageCount() const;
    // Makes the transaction's pages the file's. On failure the file is as
    // before the transaction (played back from the journal) and the error is
    // thrown; when even that fails the pager refuses all further work and the
    // journal stays, to be played back at the next open.
    void commit();
    // Forgets the transaction's pages; the file was not touched.
    void rollback();
    // Marks the transaction's present state; rollbackToSavepoint() returns to
    // it, forgetting only the changes made since (one row's change that
    // failed part-way), and the transaction stays open. A new savepoint
    // replaces the previous one.
    void savepoint();
    void rollbackToSavepoint();

private:
    Pager(FileSystem& fs, std::string path, std::unique_ptr<File> file, bool forWriting);

    void openJournal(); // under mutex_
    void abandon();     // under mutex_: after a failed commit
    void checkUsable() const;

    FileSystem& fs_;
    std::string path_;
    std::string journalPath_;
    std::unique_ptr<File> file_;
    bool forWriting_;
    mutable std::mutex mutex_;
    bool broken_ = false;
    bool active_ = false;
    std::size_t pageSize_ = 0;
    std::uint64_t fileSize_ = 0;     // as committed
    std::uint32_t pagesAtBegin_ = 0; // whole pages of the committed file
    std::uint32_t pages_ = 0;        // whole pages including appended ones
    std::uint64_t nonce_ = 0;
    bool journalStarted_ = false;   // the transaction has begun a journal file
    std::unique_ptr<File> journal_; // open while the transaction has changed a page
    std::uint64_t journalEnd_ = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> dirty_;
    // Since the savepoint: each changed page's bytes before its first change
    // (none for a page that was not dirty yet), and the page count then.
    bool savepointSet_ = false;
    std::map<std::uint32_t, std::optional<std::vector<std::uint8_t>>> undo_;
    std::uint32_t pagesAtSavepoint_ = 0;
};

// Plays back the journal of the database file at `path` when there is one
// (the caller holds the file's exclusive lock and has it open for writing as
// `file`), then removes it. True when a journal was found.
bool rollbackHotJournal(FileSystem& fs, const std::string& path, File& file);

} // namespace jet
