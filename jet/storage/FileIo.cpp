// The operating system's files behind the engine's file seam (see FileIo.h).
// Relies on: POSIX open, pread, pwrite, ftruncate, fsync; Linux open file
// description locks (F_OFD_SETLK), which belong to the open file as flock's
// do (two opens in one process exclude each other too) and, unlike flock's,
// change from shared to exclusive in one step: a change refused leaves the
// shared lock held, so no other writer slips in between.
// Guarantees: the advisory lock taken at open lasts as long as the File; a
// lock held elsewhere is reported at once (never waited for).
#include "storage/FileIo.h"

#include "common/Error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

std::string systemText(int err) {
    return std::string(" (") + std::strerror(err) + ")";
}

// 0 when had, else the errno (EAGAIN or EACCES: held elsewhere).
int lockWhole(int fd, FileLock lock) {
    struct flock range {};
    range.l_type = lock == FileLock::Exclusive ? F_WRLCK : lock == FileLock::Shared ? F_RDLCK : F_UNLCK;
    range.l_whence = SEEK_SET; // l_start 0, l_len 0: the whole file, however long
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

bool heldElsewhere(int err) {
    return err == EAGAIN || err == EACCES || err == EWOULDBLOCK;
}

class OsFile : public File {
public:
    OsFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~OsFile() override { ::close(fd_); }
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw Error(path_ + ": cannot determine the file size", kIoFailure);
        return static_cast<std::uint64_t>(st.st_size);
    }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got == 0) throw CorruptData("read beyond the end of the file");
            if (got < 0)
                throw Error(path_ + ": read error at offset " + std::to_string(offset + done) +
                            systemText(errno));
            done += static_cast<std::size_t>(got);
        }
    }
    void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            ssize_t put = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(offset + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0)
                throw Error(path_ + ": write error at offset " + std::to_string(offset + done) +
                                systemText(put < 0 ? errno : ENOSPC),
                            kIoFailure);
            done += static_cast<std::size_t>(put);
        }
    }
    void truncate(std::uint64_t size) override {
        while (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            if (errno != EINTR)
                throw Error(path_ + ": cannot truncate the file" + systemText(errno), kIoFailure);
    }
    void sync() override {
        // fdatasync would do for the data, but a file that grew needs its new
        // size on disk too, which fsync guarantees everywhere.
        while (::fsync(fd_) != 0)
            if (errno != EINTR) throw Error(path_ + ": cannot sync the file" + systemText(errno), kIoFailure);
    }
    bool relock(FileLock lock) override {
        const int err = lockWhole(fd_, lock);
        if (err == 0) return true;
        if (heldElsewhere(err)) return false;
        throw Error(path_ + ": cannot lock the file" + systemText(err), ErrorKind::Locked);
    }

private:
    std::string path_;
    int fd_;
};

class OsFileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(const std::string& path, FileMode mode, FileLock lock) override {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        if (exists && mode == FileMode::CreateNew)
            throw Error(path + ": the file already exists; a new database is never written over a file",
                        ErrorKind::InvalidArgument);
        if (exists && !std::filesystem::is_regular_file(path, ec))
            throw Error(path + ": not a regular file", ErrorKind::NotAccessFile);
        if (!exists && mode != FileMode::CreateReadWrite && mode != FileMode::CreateNew)
            throw Error(path + ": the file does not exist", ErrorKind::FileNotFound);
        int flags = O_CLOEXEC;
        flags |= mode == FileMode::ReadOnly ? O_RDONLY : O_RDWR;
        if (mode == FileMode::CreateReadWrite) flags |= O_CREAT;
        // O_EXCL keeps a file made between the check above and here: it is never opened.
        if (mode == FileMode::CreateNew) flags |= O_CREAT | O_EXCL;
        // A file made here (a new database, a journal) holds rows: it is the
        // user's alone, whatever the umask; who else may read it is for the
        // user to widen.
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0 && mode == FileMode::CreateNew && errno == EEXIST)
            throw Error(path + ": the file already exists; a new database is never written over a file",
                        ErrorKind::InvalidArgument);
        if (fd < 0) {
            // Whatever keeps an existing file from opening (permissions, a
            // read-only file system) is reported as a locked file; the errno
            // text says which.
            throw Error(path + ": cannot open the file" + (mode == FileMode::ReadOnly ? "" : " for writing") +
                            systemText(errno),
                        ErrorKind::Locked);
        }
        if (lock != FileLock::None) {
            if (const int err = lockWhole(fd, lock)) {
                ::close(fd);
                throw Error(path + (heldElsewhere(err) ? ": the file is in use"
                                                       : ": cannot lock the file" + systemText(err)),
                            ErrorKind::Locked);
            }
        }
        return std::make_unique<OsFile>(path, fd);
    }
    bool exists(const std::string& path) override {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }
    void remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error(path + ": cannot remove the file" + systemText(errno), kIoFailure);
    }
    // A regular file (never a link) whose owner is the file's, or root, or
    // any account while the file's mode lets others than its owner write
    // (group or other write bits, which an ACL granting write shows too).
    bool mayBeJournalOf(const std::string& journal, const std::string& file) override {
        struct stat written {
        }, of{};
        if (::lstat(journal.c_str(), &written) != 0) return true; // gone: nothing to play
        if (!S_ISREG(written.st_mode)) return false;
        if (::stat(file.c_str(), &of) != 0) return true; // the open of the file says why
        return written.st_uid == of.st_uid || written.st_uid == 0 || (of.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }
    void syncFolderOf(const std::string& path) override {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty()) folder = ".";
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw Error(folder.string() + ": cannot open the folder to sync it" + systemText(errno),
                        kIoFailure);
        int rc;
        while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
        }
        const int err = errno;
        ::close(fd);
        // Some file systems cannot sync a folder (EINVAL); their entries are
        // as durable as they can make them.
        if (rc != 0 && err != EINVAL)
            throw Error(folder.string() + ": cannot sync the folder" + systemText(err), kIoFailure);
    }
};

} // namespace

FileSystem& osFileSystem() {
    static OsFileSystem fs;
    return fs;
}

} // namespace jet
