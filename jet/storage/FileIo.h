// The engine's seam to the operating system's files: a small file interface
// (read, write, truncate, sync) and a file system (open with a lock, exists,
// remove, sync a folder). The pager does all its I/O through it, so tests can
// put a fault-injecting implementation underneath and fail any single write
// or sync, or run out of space.
// Relies on: POSIX (pread, pwrite, fsync) and Linux open file description
// locks (fcntl F_OFD_SETLK) for the real implementation.
// Guarantees: every failure is thrown as jet::Error (kIoFailure for a
// refused write or sync, ErrorKind::Locked for a file in use or that cannot
// be opened as asked, ErrorKind::FileNotFound for a missing file); a short
// write or read is retried until complete or failed. A File is used by one
// thread at a time.
#pragma once

#include "common/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jet {

// The kind of a failed write, sync, truncate or removal; the message says what
// the system answered (disk full, I/O error). A failed read stays Corrupt, as
// reads have always been reported.
constexpr ErrorKind kIoFailure = ErrorKind::Io;

enum class FileLock {
    None,      // journals: guarded by the database file's lock
    Shared,    // every connection to a database file, readers and writers
    Exclusive, // the one writer of a database file, from its first change
};

class File {
public:
    virtual ~File() = default;
    virtual std::uint64_t size() = 0;
    // Reads exactly n bytes at offset; a read past the end throws CorruptData.
    virtual void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
    // Writes n bytes at offset, extending the file when needed.
    virtual void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) = 0;
    virtual void truncate(std::uint64_t size) = 0;
    // Returns once what was written is on stable storage.
    virtual void sync() = 0;
    // Changes the lock this file holds (see FileLock), at once: false when
    // another holder keeps it from being had, and then the lock held before
    // stays as it was. Files that take no locks (test doubles) answer true.
    virtual bool relock(FileLock) { return true; }
};

enum class FileMode {
    ReadOnly,
    ReadWrite,       // the file must exist
    CreateReadWrite, // created when missing, kept otherwise
    CreateNew        // created; an existing file is refused (ErrorKind::InvalidArgument), never opened
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens `path`; a lock that cannot be had at once throws ErrorKind::Locked.
    virtual std::unique_ptr<File> open(const std::string& path, FileMode mode, FileLock lock) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Removes `path`; a missing file is not an error.
    virtual void remove(const std::string& path) = 0;
    // Makes the creation and removal of files in the folder holding `path`
    // durable.
    virtual void syncFolderOf(const std::string& path) = 0;
    // Whether the journal at `journal` may be a journal of `file`: made by an
    // account that can write the file. A folder others may write to can hold
    // a "journal" anyone made; played back, it would write their pages into
    // the file.
    virtual bool mayBeJournalOf(const std::string& journal, const std::string& file) {
        (void)journal;
        (void)file;
        return true;
    }
};

// The operating system's files.
FileSystem& osFileSystem();

} // namespace jet
