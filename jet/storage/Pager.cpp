// Write transactions with a rollback journal, and the playback of a journal
// left by a crash (see Pager.h).
// Relies on: the file seam (FileIo.h).
//
// The journal ("<file>-journal"):
//   header, kHeaderSize bytes: magic "TSLJRNL1", page size (4), nonce (8),
//     size of the file before the transaction (8), checksum of the above (8);
//   then one record per page the transaction changed that existed before it:
//     page number (4), the page as stored before (page size bytes), checksum
//     of number and page seeded with the nonce (8).
// All integers little-endian. The nonce is drawn anew for every journal, so
// bytes of an older journal never pass as records of a newer one.
//
// Invariants (the notes the code below refers to as [n]):
//  [1] The database file is written only inside commit(), only after the
//      journal holding the original of every page about to be written (and
//      the file's size before the transaction) has been synced, and its
//      folder entry made durable. So whenever the file differs from its
//      state before the transaction, a complete, synced journal exists.
//  [2] A page's original goes to the journal when the transaction first
//      changes it, read from the file, which the transaction has not
//      written yet ([1]); a page is journalled at most once per transaction
//      (again only after a rollback to a savepoint dropped it, with the
//      same bytes, since the file was not written in between).
//      Pages appended by the transaction have no original: truncating the
//      file to its former size undoes them (a partial page at the end of the
//      file, which an appended page overwrites, is journalled like a page).
//  [3] Deleting the journal is the commit point. Before it, a crash leaves a
//      journal that restores the state before the transaction; after it, the
//      file (synced before the deletion) holds the state after it. The
//      folder is synced after the deletion so the commit survives a power
//      loss.
//  [4] Playback is idempotent: it writes the originals, truncates to the
//      former size, syncs, and only then deletes the journal. A crash during
//      playback leaves the journal to be played again. A journal whose
//      header does not check out was never synced, so the file was not
//      touched for it ([1]) and it is simply removed; records are played up
//      to the first one that does not check out, since a record that was not
//      synced belongs to a page that was not written.
//  [5] A journal is hot whenever it exists while we hold the file's lock: a
//      writer holds the exclusive lock for as long as it lives, so no live
//      writer owns it. It is played back at every open, for reading or
//      writing, before the first page is read.
//  [6] A commit that fails before the journal's deletion plays the journal
//      back at once; if that fails too, the pager refuses all further work
//      and the journal stays for the next open ([4], [5]).
#include "storage/Pager.h"

#include "common/Error.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace jet {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'L', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kHeaderSize = 512; // a sector: records never share one with the header
constexpr std::size_t kHeaderChecked = 28;
constexpr std::size_t kMaxPageSize = 65536;
constexpr int kMaxRecoveryRounds = 4;

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// FNV-1a, 64 bits, seeded: catches torn and stale records, not attacks.
std::uint64_t checksum(std::uint64_t seed, const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t freshNonce() {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 1;
}

} // namespace

bool rollbackHotJournal(FileSystem& fs, const std::string& path, File& file) {
    const std::string journalPath = Pager::journalPathOf(path);
    if (!fs.exists(journalPath)) return false;
    {
        std::unique_ptr<File> journal = fs.open(journalPath, FileMode::ReadOnly, FileLock::None);
        const std::uint64_t journalSize = journal->size();
        std::uint8_t header[kHeaderSize];
        bool valid = journalSize >= kHeaderSize;
        if (valid) {
            journal->read(0, header, kHeaderSize);
            valid = std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
                    get64(header + kHeaderChecked) == checksum(0, header, kHeaderChecked);
        }
        const std::size_t pageSize = valid ? get32(header + 8) : 0;
        if (valid && pageSize >= 512 && pageSize <= kMaxPageSize) {
            const std::uint64_t nonce = get64(header + 12);
            const std::uint64_t formerSize = get64(header + 20);
            // [4] Records up to the first that does not check out.
            const std::size_t recordSize = 4 + pageSize + 8;
            std::vector<std::uint8_t> record(recordSize);
            for (std::uint64_t at = kHeaderSize; at + recordSize <= journalSize; at += recordSize) {
                journal->read(at, record.data(), recordSize);
                if (get64(record.data() + 4 + pageSize) != checksum(nonce, record.data(), 4 + pageSize))
                    break;
                const std::uint64_t page = get32(record.data());
                if (page * pageSize >= formerSize) break; // only pages that existed are journalled
                file.write(page * pageSize, record.data() + 4, pageSize);
            }
            if (file.size() != formerSize) file.truncate(formerSize);
            file.sync();
        }
        // An invalid header: the file was never touched for this journal [1].
    }
    fs.remove(journalPath);
    fs.syncFolderOf(journalPath);
    return true;
}

Pager::Pager(FileSystem& fs, std::string path, std::unique_ptr<File> file, bool forWriting)
    : fs_(fs), path_(std::move(path)), journalPath_(journalPathOf(path_)), file_(std::move(file)),
      forWriting_(forWriting) {
    fileSize_ = file_->size();
}

Pager::~Pager() {
    // A transaction left open is forgotten; the file was not written [1]. A
    // journal that cannot be removed here holds only the file's present pages,
    // so playing it back at the next open changes nothing.
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (journalStarted_ && !broken_) {
            journal_.reset();
            fs_.remove(journalPath_);
        }
    } catch (const Error&) {
    }
}

std::unique_ptr<Pager> Pager::open(FileSystem& fs, const std::string& path, bool forWriting) {
    if (forWriting) {
        std::unique_ptr<File> file = fs.open(path, FileMode::ReadWrite, FileLock::Exclusive);
        rollbackHotJournal(fs, path, *file); // [5]
        return std::unique_ptr<Pager>(new Pager(fs, path, std::move(file), true));
    }
    // A reader holds the shared lock; a hot journal needs the file alone and
    // writable, so the reader lets go, plays the journal back as a writer
    // would, and takes its shared lock again [5].
    for (int round = 0; round < kMaxRecoveryRounds; ++round) {
        std::unique_ptr<File> file = fs.open(path, FileMode::ReadOnly, FileLock::Shared);
        if (!fs.exists(journalPathOf(path)))
            return std::unique_ptr<Pager>(new Pager(fs, path, std::move(file), false));
        file.reset();
        std::unique_ptr<File> writer;
        try {
            writer = fs.open(path, FileMode::ReadWrite, FileLock::Exclusive);
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::Locked) throw;
            throw Error(path + ": an interrupted write left the journal " + journalPathOf(path) +
                            ", which must be played back before the file can be read, and the file cannot be "
                            "held alone for writing now: " +
                            e.what(),
                        ErrorKind::Locked);
        }
        rollbackHotJournal(fs, path, *writer);
    }
    throw Error(path + ": the journal " + journalPathOf(path) + " keeps coming back", ErrorKind::Locked);
}

void Pager::checkUsable() const {
    if (broken_)
        throw Error(path_ +
                        ": an earlier commit failed and could not be undone; reopen the file to restore it",
                    kIoFailure);
}

std::uint64_t Pager::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return fileSize_;
    return std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_);
}

std::uint32_t Pager::pageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) return pages_;
    return pageSize_ == 0 ? 0
                          : static_cast<std::uint32_t>(fileSize_ / pageSize_); // 0 before the first begin()
}

bool Pager::inTransaction() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void Pager::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (dirty_.empty()) {
        if (offset > fileSize_ || n > fileSize_ - offset)
            throw CorruptData("read beyond the end of the file");
        file_->read(offset, out, n);
        return;
    }
    const std::uint64_t end =
        std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_);
    if (offset > end || n > end - offset) throw CorruptData("read beyond the end of the file");
    while (n > 0) {
        const std::uint32_t page = static_cast<std::uint32_t>(offset / pageSize_);
        const std::size_t within = static_cast<std::size_t>(offset % pageSize_);
        const std::size_t take = std::min(n, pageSize_ - within);
        auto it = dirty_.find(page);
        if (it != dirty_.end())
            std::memcpy(out, it->second.data() + within, take);
        else
            file_->read(offset, out, take);
        out += take;
        offset += take;
        n -= take;
    }
}

void Pager::readCommitted(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    // [1] The file holds the committed state until commit() writes it, and
    // commit() holds the mutex while it does.
    if (offset > fileSize_ || n > fileSize_ - offset) throw CorruptData("read beyond the end of the file");
    file_->read(offset, out, n);
}

void Pager::begin(std::size_t pageSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!forWriting_) throw Error(path_ + ": the file is open for reading only", ErrorKind::InvalidArgument);
    if (active_) throw Error(path_ + ": another write transaction is open on this file", ErrorKind::Locked);
    if (pageSize < 512 || pageSize > kMaxPageSize)
        throw Error(path_ + ": page size " + std::to_string(pageSize) + " cannot be journalled",
                    ErrorKind::InvalidArgument);
    pageSize_ = pageSize;
    pagesAtBegin_ = static_cast<std::uint32_t>(fileSize_ / pageSize_);
    pages_ = pagesAtBegin_;
    active_ = true;
    savepointSet_ = false;
    undo_.clear();
}

void Pager::savepoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_)
        throw Error(path_ + ": a savepoint outside a write transaction", ErrorKind::InvalidArgument);
    savepointSet_ = true;
    undo_.clear();
    pagesAtSavepoint_ = pages_;
}

void Pager::rollbackToSavepoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_ || !savepointSet_) return;
    // A page first changed since the savepoint leaves the transaction; its
    // journal record holds the file's own page, so playing it back would
    // change nothing [2].
    for (auto& [number, before] : undo_) {
        if (before)
            dirty_[number] = std::move(*before);
        else
            dirty_.erase(number);
    }
    undo_.clear();
    pages_ = pagesAtSavepoint_;
}

void Pager::openJournal() {
    nonce_ = freshNonce();
    journalStarted_ = true; // from here a rollback removes whatever exists of it
    std::unique_ptr<File> journal = fs_.open(journalPath_, FileMode::CreateReadWrite, FileLock::None);
    journal->truncate(0);
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    put32(header + 8, static_cast<std::uint32_t>(pageSize_));
    put64(header + 12, nonce_);
    put64(header + 20, fileSize_);
    put64(header + kHeaderChecked, checksum(0, header, kHeaderChecked));
    journal->write(0, header, kHeaderSize);
    journal_ = std::move(journal);
    journalEnd_ = kHeaderSize;
}

void Pager::writePage(std::uint32_t number, const std::uint8_t* stored) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!active_)
        throw Error(path_ + ": a page is written outside a write transaction", ErrorKind::InvalidArgument);
    if (number > pages_)
        throw Error(path_ + ": page " + std::to_string(number) + " lies beyond the end of the file",
                    ErrorKind::InvalidArgument);
    auto it = dirty_.find(number);
    if (it == dirty_.end()) {
        if (!journal_) openJournal();
        const std::uint64_t offset = static_cast<std::uint64_t>(number) * pageSize_;
        if (offset < fileSize_) { // [2], a partial page at the end included
            std::vector<std::uint8_t> record(4 + pageSize_ + 8);
            put32(record.data(), number);
            file_->read(offset, record.data() + 4, std::min<std::uint64_t>(pageSize_, fileSize_ - offset));
            put64(record.data() + 4 + pageSize_, checksum(nonce_, record.data(), 4 + pageSize_));
            journal_->write(journalEnd_, record.data(), record.size());
            journalEnd_ += record.size();
        }
        if (savepointSet_) undo_.emplace(number, std::nullopt);
        it = dirty_.emplace(number, std::vector<std::uint8_t>(pageSize_)).first;
        if (number == pages_) ++pages_;
    } else if (savepointSet_ && undo_.find(number) == undo_.end()) {
        // The bytes at the savepoint move to the undo record as they are and
        // the page takes a buffer of its own (one copy of the page, not two).
        undo_.emplace(number, std::move(it->second));
        it->second.assign(stored, stored + pageSize_);
        return;
    }
    std::memcpy(it->second.data(), stored, pageSize_);
}

void Pager::abandon() {
    // [6] Play the (synced) journal back; the file is then as before.
    try {
        journal_.reset();
        rollbackHotJournal(fs_, path_, *file_);
        fileSize_ = file_->size();
    } catch (const Error&) {
        broken_ = true;
    }
    dirty_.clear();
    undo_.clear();
    savepointSet_ = false;
    active_ = false;
}

void Pager::commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!active_) throw Error(path_ + ": commit without a write transaction", ErrorKind::InvalidArgument);
    if (dirty_.empty()) {
        active_ = false;
        if (journalStarted_) { // a journal begun for a page whose change then failed
            journalStarted_ = false;
            journal_.reset();
            fs_.remove(journalPath_);
        }
        return;
    }
    journalStarted_ = false; // from here the commit decides the journal's fate
    // [1] The journal first, durable with its folder entry.
    try {
        journal_->sync();
        fs_.syncFolderOf(journalPath_);
    } catch (const Error&) {
        // The file is untouched; the journal holds its present pages only.
        journal_.reset();
        dirty_.clear();
        undo_.clear();
        savepointSet_ = false;
        active_ = false;
        try {
            fs_.remove(journalPath_);
        } catch (const Error&) {
        }
        throw;
    }
    try {
        for (const auto& [number, bytes] : dirty_)
            file_->write(static_cast<std::uint64_t>(number) * pageSize_, bytes.data(), pageSize_);
        file_->sync();
        journal_.reset();
        fs_.remove(journalPath_); // [3] the commit point
    } catch (const Error&) {
        abandon();
        throw;
    }
    fileSize_ = std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_);
    dirty_.clear();
    undo_.clear();
    savepointSet_ = false;
    active_ = false;
    // [3] The transaction has taken effect; only its durability is at stake.
    try {
        fs_.syncFolderOf(journalPath_);
    } catch (const Error& e) {
        throw Error(path_ +
                        ": the transaction was written, but the removal of its journal could not be made "
                        "durable; a power loss now may undo it (" +
                        e.what() + ")",
                    kIoFailure);
    }
}

void Pager::rollback() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;
    dirty_.clear();
    undo_.clear();
    savepointSet_ = false;
    active_ = false;
    if (journalStarted_) {
        journalStarted_ = false;
        journal_.reset();
        // The file was not written [1]: the journal only holds its present
        // pages, so one left behind by a failed removal is harmless (played
        // back, it changes nothing), and the rollback has succeeded anyway.
        try {
            fs_.remove(journalPath_);
        } catch (const Error&) {
        }
    }
}

} // namespace jet
