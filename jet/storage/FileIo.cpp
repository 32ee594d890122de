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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Whether account `uid` is in group `gid`, by the account database; false
// when the account is not in it (nothing shows it a member: an account of
// another user's container, say).
bool inGroup(uid_t uid, gid_t gid) {
    std::vector<char> text(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 64);
        count = static_cast<int>(groups.size());
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Whether account `uid` may write the file `of` describes (at `path`): its
// owner, root, anyone while others may write it, else by its access ACL
// where it has one (a named account's entry, then its groups', each within
// the mask), else a member of its group while the group may write it.
bool mayWrite(uid_t uid, const struct stat& of, const std::string& path) {
    if (uid == of.st_uid || uid == 0 || (of.st_mode & S_IWOTH) != 0) return true;
    const auto member = [uid](gid_t gid) { return inGroup(uid, gid); };
    // The ACL's form on Linux: a 4-byte version (2), then entries of tag
    // (2 bytes), permissions (2) and id (4), little-endian.
    std::uint8_t acl[4 + 8 * 512];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (n < 4 || (n - 4) % 8 != 0) return (of.st_mode & S_IWGRP) != 0 && member(of.st_gid);
    enum : std::uint16_t { kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10 };
    bool maskWrites = true, named = false, namedWrites = false, grouped = false, groupWrites = false;
    for (ssize_t at = 4; at < n; at += 8) {
        const std::uint16_t tag = static_cast<std::uint16_t>(acl[at] | acl[at + 1] << 8);
        const bool writes = (acl[at + 2] & 2) != 0;
        const std::uint32_t id =
            static_cast<std::uint32_t>(acl[at + 4] | acl[at + 5] << 8 | acl[at + 6] << 16) |
            static_cast<std::uint32_t>(acl[at + 7]) << 24;
        if (tag == kMask) maskWrites = writes;
        if (tag == kUser && id == uid) named = true, namedWrites = writes;
        if ((tag == kGroupObj && member(of.st_gid)) || (tag == kGroup && member(id))) {
            grouped = true;
            groupWrites = groupWrites || writes;
        }
    }
    if (named) return namedWrites && maskWrites;
    return grouped && groupWrites && maskWrites;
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
    // A regular file (never a link) whose owner may write the file (see
    // mayWrite): a group's write bit lets its members write, not anyone.
    // A journal of this process's own account always may: the playback
    // writes through its open of the file for writing, whatever groups the
    // account holds here that the account database does not list.
    bool mayBeJournalOf(const std::string& journal, const std::string& file) override {
        struct stat written {
        }, of{};
        if (::lstat(journal.c_str(), &written) != 0) return true; // gone: nothing to play
        if (!S_ISREG(written.st_mode)) return false;
        if (written.st_uid == ::geteuid()) return true;
        if (::stat(file.c_str(), &of) != 0) return true; // the open of the file says why
        return mayWrite(written.st_uid, of, file);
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
