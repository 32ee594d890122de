// Write transactions with a rollback journal, the writing of changed pages
// ahead of the commit when a transaction holds too many (spilling), and the
// playback of a journal left by a crash (see Pager.h).
// Relies on: the file seam (FileIo.h).
//
// The journal ("<file>-journal"):
//   header, kHeaderSize bytes: magic "TSLJRNL2", page size (4), nonce (8),
//     size of the file before the transaction (8), checksum of the above (8);
//   then records: page number (4), a page (page size bytes), checksum of
//     number and page seeded with the nonce (8). The magic names the
//     checksum of header and records: "TSLJRNL2" the word-wise one this
//     pager writes, "TSLJRNL1" the byte-wise FNV-1a of its first form, still
//     played back (a crash may leave one behind). A record holds the page as
//     stored before the transaction (an original), or, with the number's top
//     bit set, the page as it was at a savepoint (a savepoint image, read by
//     the pager itself and skipped by playback).
// All integers little-endian. The nonce is drawn anew for every journal, so
// bytes of an older journal never pass as records of a newer one.
//
// Invariants and states (the notes the code below refers to as [n]):
//  [1] The database file is written only by a spill or a commit, and only
//      after the journal holding the original of every page about to be
//      written (and the file's size before the transaction) has been
//      synced, and its folder entry made durable. So whenever the file
//      differs from its state before the transaction, a complete, synced
//      journal exists.
//  [2] A page's original goes to the journal when the transaction first
//      changes it, read from the file, which has not been written for that
//      page yet ([1]), or copied from the caller's copy of those same
//      bytes (the page cache's committed page); a page is journalled at
//      most once per transaction (touched_ remembers where, also across
//      rollbacks to a savepoint).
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
//      to the first one that does not check out: records are only appended
//      and every sync covers all of them, so a record that was not synced
//      lies after the last sync, and so do all records after it, whose pages
//      were not written ([1]). Savepoint images are skipped.
//  [5] A journal is hot whenever it exists while we hold the file's lock: a
//      writer holds the exclusive lock for as long as it lives, so no live
//      writer owns it. It is played back at every open, for reading or
//      writing, before the first page is read. That is also what marks a
//      file holding spilled pages: a crash mid-transaction leaves its synced
//      journal, which the next open plays back.
//  [6] A commit that fails before the journal's deletion plays the journal
//      back at once; so does a failed write or sync of a spill, a failed
//      journal read, and a rollback of a transaction that spilled. If the
//      playback fails too, the pager refuses all further work and the
//      journal stays for the next open ([4], [5]).
//  [7] Spilling: when more than spillPages_ pages are held in memory, the
//      journal is synced (and its folder entry, the first time), then those
//      written longest ago, all but spillPages_ / 2, are written into the
//      file in page order (consecutive pages in one write) and forgotten;
//      the file is not synced until the commit (a power loss before it is undone by
//      the journal). A spilled page is read back from the file by the
//      transaction, and its committed bytes for other connections
//      (readCommitted) from its original in the journal, so the file may
//      hold uncommitted pages while others read.
//  [8] Savepoints. Each page changed since the savepoint keeps its image of
//      then, taken before its first change since, in the form that keeps
//      memory bounded: a page held in memory then is shared (at most
//      spillPages_ of them, since no more are held); a page spilled then is
//      read from the file and kept in memory too, up to spillPages_ such
//      pages (a row's change needs a few), the further ones appended to the
//      journal as savepoint images;
//      a page untouched then needs nothing, its original being the file's
//      page or its journal record; a page appended since needs nothing
//      either. rollbackToSavepoint() puts each image back among the pages in
//      memory (spilling again when they pass the bound), drops the appended
//      pages and forgets the page count since; the file keeps any spilled
//      appended pages until the commit truncates them or a rollback plays
//      the journal back.
//  [9] Journal records are gathered in memory (up to kPendingRecords) and
//      appended in one write, always before the journal is synced, so
//      before the file is written for any of their pages ([1]); a crash
//      before that write loses only records of pages the file still holds
//      as they were. A record is read back from memory while it waits. When
//      that write fails, records the transaction counts on are lost, so the
//      transaction fails as a whole ([6]).
// [10] States (state_). Each is entered in one function only, named on the
//      right of its arrows:
//
//             begin()           spill()
//        Idle --------> Open -----------> Spilled
//         ^              | |                | |
//         |              | +---> Failed <---+ |    fail()
//         |              |         |          |
//         +--------------+---------+----------+    endTransaction() (commit, rollback)
//
//        Open, Spilled ------> Broken              abandon(), when its playback fails
//
//      Idle: no transaction; the file is as committed. Open: a transaction
//      holds all its changed pages in memory and the file is untouched [1]
//      until commit() writes it (its journal may exist already). Spilled:
//      the file holds pages of the
//      transaction; its journal is synced and stays until the commit point
//      or a playback [5], [7]. Failed: a write failed and the journal was
//      played back [6]; the transaction's pages are gone and every call but
//      rollback() throws the failure. Broken: a playback failed; the journal
//      stays for the next open [5], no transaction is open, and every read,
//      write, begin() and commit() is refused; no function leaves it.
//      Whether the transaction has begun its journal file (journalStarted_)
//      is a detail of Open: Spilled always has one; Idle, Failed and Broken
//      none.
#include "storage/Pager.h"

#include "common/Error.h"
#include "storage/ByteView.h"
#include "storage/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <thread>

namespace jet {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'L', 'J', 'R', 'N', 'L', '2'};         // word-wise checksums
constexpr char kByteWiseMagic[8] = {'T', 'S', 'L', 'J', 'R', 'N', 'L', '1'}; // the first form
constexpr std::size_t kHeaderSize = 512; // a sector: records never share one with the header
constexpr std::size_t kHeaderChecked = 28;
constexpr std::size_t kMaxPageSize = 65536;
constexpr int kMaxRecoveryRounds = 4;
constexpr std::uint32_t kSavepointImage = 0x80000000u; // the top bit of a record's page number

// The journal's numbers, little-endian at a pointer whose room the caller
// has made sure of (a header or a whole record).
void putJournal32(std::uint8_t* p, std::uint32_t v) {
    storeLE(p, v, 4);
}
void putJournal64(std::uint8_t* p, std::uint64_t v) {
    storeLE(p, v, 8);
}
std::uint32_t get32(const std::uint8_t* p) {
    return ByteView(p, 4, "journal").u32(0);
}
std::uint64_t get64(const std::uint8_t* p) {
    return ByteView(p, 8, "journal").u64(0);
}

// The first form's checksum: FNV-1a, 64 bits, seeded, a byte at a time.
std::uint64_t byteWiseChecksum(std::uint64_t seed, const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t mix64(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t rotl64(std::uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

// The checksum of the journal's records and header, seeded: catches torn
// and stale records, not attacks. Four lanes of 64-bit words (read
// little-endian), each word xored in, multiplied by an odd constant and
// rotated (each step a bijection of the lane, so a change to any one word
// always changes its lane, and the rotation carries high bits down into
// the words that follow); the tail goes in a byte at a time, and the
// length and the lanes are mixed at the end.
// Several times faster than a byte at a time, which a page each record
// makes matter.
std::uint64_t checksum(std::uint64_t seed, const std::uint8_t* data, std::size_t n) {
    constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
    std::uint64_t lane[4] = {seed ^ 0x243f6a8885a308d3ull, seed ^ 0x13198a2e03707344ull,
                             seed ^ 0xa4093822299f31d0ull, seed ^ 0x082efa98ec4e6c89ull};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * k, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            lane[k] = rotl64((lane[k] ^ word) * kMul, 31);
        }
    std::uint64_t h =
        mix64(lane[0]) ^ rotl64(mix64(lane[1]), 16) ^ rotl64(mix64(lane[2]), 32) ^ rotl64(mix64(lane[3]), 48);
    for (; i < n; ++i)
        h = (h ^ data[i]) * kMul;
    return mix64(h ^ static_cast<std::uint64_t>(n));
}

// Which checksum a journal's magic names; nullptr for neither.
using Checksum = std::uint64_t (*)(std::uint64_t, const std::uint8_t*, std::size_t);
Checksum checksumOfMagic(const std::uint8_t* magic) {
    if (std::memcmp(magic, kMagic, sizeof kMagic) == 0) return checksum;
    if (std::memcmp(magic, kByteWiseMagic, sizeof kByteWiseMagic) == 0) return byteWiseChecksum;
    return nullptr;
}

std::string inUseByReaders(const std::string& path) {
    return path + ": the file is in use: another program (or another open of this one) is reading it, and "
                  "it cannot be written until that ends";
}

std::uint64_t freshNonce() {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 1;
}

} // namespace

bool rollbackHotJournal(FileSystem& fs, const std::string& path, File& file) {
    const std::string journalPath = Pager::journalPathOf(path);
    if (!fs.exists(journalPath)) return false;
    if (!fs.mayBeJournalOf(journalPath, path))
        throw Error(
            path + ": " + journalPath +
                " was made by an account that cannot write the file, so it is no journal of it; it is "
                "neither played back nor removed, and the file is not opened while it is there",
            ErrorKind::Locked);
    {
        std::unique_ptr<File> journal = fs.open(journalPath, FileMode::ReadOnly, FileLock::None);
        const std::uint64_t journalSize = journal->size();
        std::uint8_t header[kHeaderSize];
        bool valid = journalSize >= kHeaderSize;
        Checksum sum = nullptr;
        if (valid) {
            journal->read(0, header, kHeaderSize);
            sum = checksumOfMagic(header);
            valid = sum && get64(header + kHeaderChecked) == sum(0, header, kHeaderChecked);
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
                if (get64(record.data() + 4 + pageSize) != sum(nonce, record.data(), 4 + pageSize)) break;
                const std::uint32_t number = get32(record.data());
                if (number & kSavepointImage) continue; // [4]
                const std::uint64_t page = number;
                if (page * pageSize >= formerSize) break; // only pages that existed are journalled
                // A partial page at the end is put back as long as it was: a
                // whole page would need room a full disk may not have.
                file.write(page * pageSize, record.data() + 4,
                           static_cast<std::size_t>(
                               std::min<std::uint64_t>(pageSize, formerSize - page * pageSize)));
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
    // A transaction left open is forgotten. Without spilled pages the file
    // was not written [1], and a journal that cannot be removed here holds
    // only the file's present pages, so playing it back at the next open
    // changes nothing; with them the journal is played back now, or at the
    // next open when that fails [6].
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (journalStarted_ && state_ != State::Broken) {
            if (state_ == State::Spilled) {
                abandon();
            } else {
                journal_.reset();
                fs_.remove(journalPath_);
            }
        }
    } catch (const Error&) {
    }
}

std::unique_ptr<Pager> Pager::open(FileSystem& fs, const std::string& path, bool forWriting) {
    // Every open holds the shared lock; a hot journal needs the file alone
    // and writable, so the open lets go, plays the journal back as a writer
    // would, and takes its shared lock again [5].
    for (int round = 0; round < kMaxRecoveryRounds; ++round) {
        std::unique_ptr<File> file =
            fs.open(path, forWriting ? FileMode::ReadWrite : FileMode::ReadOnly, FileLock::Shared);
        if (!fs.exists(journalPathOf(path)))
            return std::unique_ptr<Pager>(new Pager(fs, path, std::move(file), forWriting));
        if (forWriting && file->relock(FileLock::Exclusive)) {
            rollbackHotJournal(fs, path, *file);
            file->relock(FileLock::Shared); // giving up a lock is never refused
            return std::unique_ptr<Pager>(new Pager(fs, path, std::move(file), true));
        }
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

void Pager::holdAlone(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto pause = std::chrono::milliseconds(2);;
         pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (alone_ || !forWriting_) return; // begin() refuses a reader
            if (file_->relock(FileLock::Exclusive)) {
                alone_ = true;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error(inUseByReaders(path_), ErrorKind::Locked);
        std::this_thread::sleep_for(pause);
    }
}

void Pager::checkUsable() const {
    if (state_ == State::Broken)
        throw Error(path_ +
                        ": an earlier commit failed and could not be undone; reopen the file to restore it",
                    kIoFailure);
}

void Pager::checkNotFailed() const {
    if (state_ == State::Failed)
        throw Error(path_ + ": the write transaction failed and was undone; it can only be rolled back (" +
                        failure_->what() + ")",
                    failure_->kind());
}

void Pager::setSpillPages(std::size_t pages) {
    std::lock_guard<std::mutex> lock(mutex_);
    spillPages_ = std::max<std::size_t>(pages, 1);
}

std::uint64_t Pager::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!transactionOpen()) return fileSize_;
    return std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_);
}

std::uint32_t Pager::pageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transactionOpen()) return pages_;
    return pageSize_ == 0 ? 0
                          : static_cast<std::uint32_t>(fileSize_ / pageSize_); // 0 before the first begin()
}

bool Pager::inTransaction() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transactionOpen();
}

void Pager::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    const std::uint64_t end =
        transactionOpen() ? std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_)
                          : fileSize_;
    if (offset > end || n > end - offset) throw CorruptData("read beyond the end of the file");
    // Pages not held in memory are the file's: untouched, or spilled [7].
    if (dirty_.empty()) {
        file_->read(offset, out, n);
        return;
    }
    while (n > 0) {
        const std::uint32_t page = static_cast<std::uint32_t>(offset / pageSize_);
        const std::size_t within = static_cast<std::size_t>(offset % pageSize_);
        const std::size_t take = std::min(n, pageSize_ - within);
        if (const Held* held = dirty_.find(page))
            std::memcpy(out, held->page->data() + within, take);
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
    // [1] The file holds the committed state until the transaction spills or
    // commits, and both hold the mutex while they write; a spilled page's
    // committed bytes are its original in the journal [7].
    if (offset > fileSize_ || n > fileSize_ - offset) throw CorruptData("read beyond the end of the file");
    if (state_ != State::Spilled) {
        file_->read(offset, out, n);
        return;
    }
    while (n > 0) {
        const std::uint32_t page = static_cast<std::uint32_t>(offset / pageSize_);
        const std::size_t within = static_cast<std::size_t>(offset % pageSize_);
        const std::size_t take = std::min(n, pageSize_ - within);
        const Touched* t = touched_.find(page);
        if (t && t->written && t->original != Touched::kNone)
            journal_->read(t->original + 4 + within, out, take);
        else
            file_->read(offset, out, take);
        out += take;
        offset += take;
        n -= take;
    }
}

void Pager::begin(std::size_t pageSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!forWriting_) throw Error(path_ + ": the file is open for reading only", ErrorKind::InvalidArgument);
    if (state_ != State::Idle)
        throw Error(path_ + ": another write transaction is open on this file", ErrorKind::Locked);
    if (!alone_) {
        if (!file_->relock(FileLock::Exclusive)) throw Error(inUseByReaders(path_), ErrorKind::Locked);
        alone_ = true;
    }
    if (pageSize < 512 || pageSize > kMaxPageSize)
        throw Error(path_ + ": page size " + std::to_string(pageSize) + " cannot be journalled",
                    ErrorKind::InvalidArgument);
    pageSize_ = pageSize;
    pagesAtBegin_ = static_cast<std::uint32_t>(fileSize_ / pageSize_);
    pages_ = pagesAtBegin_;
    state_ = State::Open; // [10]
    savepointSet_ = false;
    undo_.clear();
}

void Pager::savepoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!transactionOpen())
        throw Error(path_ + ": a savepoint outside a write transaction", ErrorKind::InvalidArgument);
    checkNotFailed();
    savepointSet_ = true;
    undo_.clear(); // savepoint images in the journal are simply no longer read
    spilledImagesInMemory_ = 0;
    pagesAtSavepoint_ = pages_;
}

void Pager::rollbackToSavepoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!transactionOpen()) return;
    checkNotFailed();
    if (!savepointSet_) return;
    // [8] Each page changed since goes back to its image at the savepoint.
    try {
        // In page order, so the writes (spills among them) do not depend on
        // the table's layout in memory.
        for (const std::uint32_t number : undo_.sortedNumbers()) {
            SavedImage& image = *undo_.find(number);
            const Touched* touched = touched_.find(number);
            const bool original = touched && touched->original != Touched::kNone;
            if (number >= pagesAtSavepoint_ && !original) { // appended since
                dirty_.erase(number);
                continue;
            }
            switch (image.kind) {
            case SavedImage::Kind::Memory:
                dirty_[number] = Held{std::move(image.bytes), ++writes_};
                break;
            case SavedImage::Kind::Journal:
                dirty_[number] = Held{readRecord(image.at, number | kSavepointImage), ++writes_};
                break;
            case SavedImage::Kind::Original:
                // In the file unless spilled since; a page past the savepoint's
                // count (a partial page at the end, appended since) is then
                // written back too, and cut to its size by the commit.
                if (original && touched->written)
                    dirty_[number] = Held{readRecord(touched->original, number), ++writes_};
                else
                    dirty_.erase(number);
                break;
            }
            spillIfOver();
        }
    } catch (const Error& e) {
        fail(e);
        throw;
    }
    undo_.clear();
    spilledImagesInMemory_ = 0;
    pages_ = pagesAtSavepoint_;
}

void Pager::openJournal() {
    nonce_ = freshNonce();
    journalStarted_ = true; // from here a rollback removes whatever exists of it
    journalEntryDurable_ = false;
    std::unique_ptr<File> journal = fs_.open(journalPath_, FileMode::CreateReadWrite, FileLock::None);
    journal->truncate(0);
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    putJournal32(header + 8, static_cast<std::uint32_t>(pageSize_));
    putJournal64(header + 12, nonce_);
    putJournal64(header + 20, fileSize_);
    putJournal64(header + kHeaderChecked, checksum(0, header, kHeaderChecked));
    journal->write(0, header, kHeaderSize);
    journal_ = std::move(journal);
    journalEnd_ = kHeaderSize;
    pending_.clear();
}

PageBuffers& Pager::buffers() {
    if (!buffers_ || buffers_->pageSize() != pageSize_) buffers_ = PageBuffers::make(pageSize_);
    return *buffers_;
}

void Pager::useBuffers(std::shared_ptr<PageBuffers> buffers) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_ = std::move(buffers);
}

std::uint8_t* Pager::newRecord(std::uint32_t number, std::uint64_t& at) {
    // [9] Records wait in memory, to go out in one write with those after.
    const std::size_t recordSize = 4 + pageSize_ + 8;
    if (pending_.empty()) pendingAt_ = journalEnd_;
    at = journalEnd_;
    const std::size_t from = pending_.size();
    pending_.resize(from + recordSize);
    std::uint8_t* record = pending_.data() + from;
    putJournal32(record, number);
    journalEnd_ += recordSize;
    return record;
}

void Pager::sealRecord(std::uint8_t* record) {
    putJournal64(record + 4 + pageSize_, checksum(nonce_, record, 4 + pageSize_));
    if (pending_.size() >= kPendingRecords * (4 + pageSize_ + 8)) {
        try {
            flushJournal();
        } catch (const Error& e) {
            fail(e); // [9] records of pages may be lost: nothing more is safe
            throw;
        }
    }
}

void Pager::flushJournal() {
    if (pending_.empty()) return;
    journal_->write(pendingAt_, pending_.data(), pending_.size());
    pending_.clear();
}

std::uint64_t Pager::appendRecord(std::uint32_t number, const std::uint8_t* page, std::size_t n) {
    std::uint64_t at = 0;
    std::uint8_t* record = newRecord(number, at);
    std::memcpy(record + 4, page, n);
    std::memset(record + 4 + n, 0, pageSize_ - n); // a partial page is padded with zeros
    sealRecord(record);
    return at;
}

std::uint64_t Pager::journalOriginal(std::uint64_t offset, std::size_t n, const std::uint8_t* present) {
    // [2] Read straight into the record: the page is not needed otherwise.
    // The caller's copy of the page as the file has it spares the read.
    std::uint64_t at = 0;
    std::uint8_t* record = newRecord(static_cast<std::uint32_t>(offset / pageSize_), at);
    std::memset(record + 4 + n, 0, pageSize_ - n);
    if (present) {
        std::memcpy(record + 4, present, n);
        sealRecord(record);
        return at;
    }
    try {
        file_->read(offset, record + 4, n);
    } catch (...) {
        pending_.resize(pending_.size() - (4 + pageSize_ + 8));
        journalEnd_ = at;
        throw;
    }
    sealRecord(record);
    return at;
}

SharedPage Pager::readRecord(std::uint64_t at, std::uint32_t number) {
    // The pager's own record: checked all the same, since a page put back
    // from it becomes the file's.
    record_.resize(4 + pageSize_ + 8);
    if (!pending_.empty() && at >= pendingAt_)
        std::memcpy(record_.data(), pending_.data() + (at - pendingAt_), record_.size());
    else
        journal_->read(at, record_.data(), record_.size());
    if (get32(record_.data()) != number ||
        get64(record_.data() + 4 + pageSize_) != checksum(nonce_, record_.data(), 4 + pageSize_))
        throw Error(journalPath_ + ": a record of the open transaction reads back damaged", kIoFailure);
    return buffers().share(buffers().copyOf(record_.data() + 4));
}

void Pager::saveImage(std::uint32_t number, SharedPage current) {
    // [8] Called before the page's first change since the savepoint. Pages
    // are never changed in place once held (writePage replaces them), so an
    // image of a page held in memory is the page itself, shared.
    SavedImage image;
    const Held* held = dirty_.find(number);
    const Touched* touched = touched_.find(number);
    if (held) {
        image.kind = SavedImage::Kind::Memory;
        image.bytes = held->page;
    } else if (number < pages_ && (touched ? touched->written : number >= pagesAtBegin_)) {
        // Spilled: an appended page not held in memory is in the file. The
        // caller's copy of its present bytes spares reading it back.
        SharedPage page = current;
        if (!page) {
            PageBytes bytes = buffers().take();
            file_->read(static_cast<std::uint64_t>(number) * pageSize_, bytes.data(), pageSize_);
            page = buffers().share(std::move(bytes));
        }
        if (spilledImagesInMemory_ < spillPages_) {
            ++spilledImagesInMemory_;
            image.kind = SavedImage::Kind::Memory;
            image.bytes = std::move(page);
        } else {
            image.kind = SavedImage::Kind::Journal;
            image.at = appendRecord(number | kSavepointImage, page->data(), pageSize_);
        }
    }
    undo_[number] = std::move(image);
}

void Pager::writePage(std::uint32_t number, const std::uint8_t* stored) {
    SharedPage page;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pageSize_ != 0) page = buffers().share(buffers().copyOf(stored));
    }
    writePage(number, std::move(page)); // refuses the write itself when it must
}

void Pager::writePage(std::uint32_t number, SharedPage stored, SharedPage current) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!transactionOpen())
        throw Error(path_ + ": a page is written outside a write transaction", ErrorKind::InvalidArgument);
    checkNotFailed();
    if (number > pages_)
        throw Error(path_ + ": page " + std::to_string(number) + " lies beyond the end of the file",
                    ErrorKind::InvalidArgument);
    if (!stored || stored->size() != pageSize_)
        throw Error(path_ + ": a page write must be one whole page", ErrorKind::InvalidArgument);
    if (!journal_) openJournal();
    if (savepointSet_ && !undo_.contains(number)) {
        try {
            saveImage(number, current);
        } catch (const Error& e) {
            if (state_ == State::Spilled) fail(e); // [6] a failed read of a spilled page
            throw;
        }
    }
    Held* held = dirty_.find(number);
    if (!held) {
        const std::uint64_t offset = static_cast<std::uint64_t>(number) * pageSize_;
        const Touched* touched = touched_.find(number);
        if (offset < fileSize_ && (!touched || touched->original == Touched::kNone)) {
            // [2], a partial page at the end included. Not changed in this
            // transaction yet: its present bytes are the file's.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(pageSize_, fileSize_ - offset));
            const std::uint64_t at = journalOriginal(offset, n, current ? current->data() : nullptr);
            touched_[number].original = at;
        }
        held = &dirty_[number];
        if (number == pages_) ++pages_;
    }
    held->page = std::move(stored);
    held->written = ++writes_;
    try {
        spillIfOver();
    } catch (const Error& e) {
        fail(e);
        throw;
    }
}

SharedPage Pager::readPage(std::uint32_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (const Held* held = dirty_.find(number)) return held->page;
    const std::uint64_t offset = static_cast<std::uint64_t>(number) * pageSize_;
    const std::uint64_t end =
        transactionOpen() ? std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_)
                          : fileSize_;
    if (pageSize_ == 0 || offset > end || pageSize_ > end - offset)
        throw CorruptData("read beyond the end of the file");
    PageBytes bytes = buffers().take();
    file_->read(offset, bytes.data(), pageSize_);
    return buffers().share(std::move(bytes));
}

void Pager::spillIfOver() {
    if (dirty_.size() > spillPages_) spill();
}

void Pager::writePages(const std::vector<std::uint32_t>& numbers) {
    // Runs of consecutive pages go out in one write each (up to kRunPages),
    // so a transaction that appends many pages writes them sequentially.
    constexpr std::size_t kRunPages = 64;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i + 1;
        while (j < numbers.size() && j - i < kRunPages && numbers[j] == numbers[j - 1] + 1)
            ++j;
        const std::uint64_t offset = static_cast<std::uint64_t>(numbers[i]) * pageSize_;
        if (j - i == 1) {
            file_->write(offset, dirty_.find(numbers[i])->page->data(), pageSize_);
        } else {
            run_.resize((j - i) * pageSize_);
            for (std::size_t k = i; k < j; ++k)
                std::memcpy(run_.data() + (k - i) * pageSize_, dirty_.find(numbers[k])->page->data(),
                            pageSize_);
            file_->write(offset, run_.data(), run_.size());
        }
        i = j;
    }
}

void Pager::spill() {
    // [1], [7]
    flushJournal();
    journal_->sync();
    if (!journalEntryDurable_) {
        fs_.syncFolderOf(journalPath_);
        journalEntryDurable_ = true;
    }
    state_ = State::Spilled; // [10]
    // The pages written longest ago go out; the more recently written half
    // of the bound stays, since a page written lately (the table definition,
    // a usage map, the top of an index) is likely to be written again soon,
    // and reading it back and spilling it again would cost more.
    std::vector<std::uint64_t> ages;
    ages.reserve(dirty_.size());
    dirty_.forEach([&](std::uint32_t, Held& held) { ages.push_back(held.written); });
    const std::size_t keep = spillPages_ / 2;
    std::uint64_t oldestKept = ~std::uint64_t{0};
    if (keep > 0 && keep < ages.size()) {
        auto cut = ages.end() - static_cast<std::ptrdiff_t>(keep);
        std::nth_element(ages.begin(), cut, ages.end());
        oldestKept = *cut; // stamps are unique: exactly `keep` pages stay
    }
    std::vector<std::uint32_t> numbers;
    numbers.reserve(ages.size() - std::min(keep, ages.size()));
    dirty_.forEach([&](std::uint32_t number, Held& held) {
        if (held.written < oldestKept) numbers.push_back(number);
    });
    std::sort(numbers.begin(), numbers.end());
    // Marked before the writes: a failed one may have written part.
    // Appended pages are not kept here (see saveImage).
    for (const std::uint32_t number : numbers)
        if (Touched* touched = touched_.find(number)) touched->written = true;
    writePages(numbers);
    for (const std::uint32_t number : numbers)
        dirty_.erase(number);
}

void Pager::abandon() {
    // [6] Play the journal back; the file is then as before, and the caller
    // moves on to Failed or Idle [10].
    pending_.clear(); // [9] records of pages the file was not written for
    try {
        journal_.reset();
        rollbackHotJournal(fs_, path_, *file_);
        fileSize_ = file_->size();
    } catch (const Error&) {
        state_ = State::Broken; // [10]
    }
    journalStarted_ = false;
}

void Pager::fail(const Error& e) {
    // The file may hold part of the transaction: play it back now [6]; the
    // transaction stays open, refusing all but its rollback.
    abandon();
    if (state_ != State::Broken) state_ = State::Failed; // [10]
    failure_ = e;
    dirty_.clear();
    touched_.clear();
    undo_.clear();
    savepointSet_ = false;
}

void Pager::endTransaction() {
    pending_.clear();
    dirty_.clear();
    touched_.clear();
    undo_.clear();
    spilledImagesInMemory_ = 0;
    savepointSet_ = false;
    failure_.reset();
    if (state_ != State::Broken) state_ = State::Idle; // [10]
}

void Pager::commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    checkUsable();
    if (!transactionOpen())
        throw Error(path_ + ": commit without a write transaction", ErrorKind::InvalidArgument);
    if (state_ == State::Failed) {
        const Error e = *failure_;
        endTransaction();
        throw e;
    }
    if (dirty_.empty() && state_ != State::Spilled) {
        endTransaction();
        if (journalStarted_) { // a journal begun for a page whose change then failed
            journalStarted_ = false;
            journal_.reset();
            fs_.remove(journalPath_);
        }
        return;
    }
    // [1] The journal first, durable with its folder entry.
    try {
        flushJournal();
        journal_->sync();
        fs_.syncFolderOf(journalPath_);
    } catch (const Error&) {
        if (state_ == State::Spilled) {
            abandon();
        } else {
            // The file is untouched; the journal holds its present pages only.
            journalStarted_ = false;
            journal_.reset();
            try {
                fs_.remove(journalPath_);
            } catch (const Error&) {
            }
        }
        endTransaction();
        throw;
    }
    const std::uint64_t size =
        std::max<std::uint64_t>(fileSize_, static_cast<std::uint64_t>(pages_) * pageSize_);
    try {
        writePages(dirty_.sortedNumbers());
        // Pages spilled past the end and then taken back by a rollback to a
        // savepoint, or a partial page written whole [8].
        if (file_->size() > size) file_->truncate(size);
        file_->sync();
        journal_.reset();
        journalStarted_ = false;  // from here the journal is the committed file's business
        fs_.remove(journalPath_); // [3] the commit point
    } catch (const Error&) {
        abandon();
        endTransaction();
        throw;
    }
    fileSize_ = size;
    endTransaction();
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
    if (!transactionOpen()) return;
    if (state_ == State::Spilled) {
        abandon(); // [6]
    } else if (journalStarted_) {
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
    endTransaction();
}

} // namespace jet
