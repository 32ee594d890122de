// Private folders and files (see PrivateFolder.h).
#include "PrivateFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tl {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

std::string FolderReason(const std::string& path, const char* what, int err) {
    return std::string(what) + " '" + path + "': " + std::strerror(err);
}

} // namespace

namespace {

// The rule for one folder of a checked path (3 in the header), on what stat
// said of it: the folder itself must be ours and closed to writes by group
// and others; a folder above it must be ours or root's and, when group or
// others may write to it, sticky. Empty when it passes, else why, naming the
// folder as `named`.
std::string LevelRefusal(const struct stat& st, bool folderItself, const std::string& level,
                         const std::string& named) {
    const uid_t self = ::geteuid();
    if (!S_ISDIR(st.st_mode)) return FolderReason(level, "cannot use", ENOTDIR);
    if (st.st_uid != self && (folderItself || st.st_uid != 0))
        return "the folder " + named + " belongs to user id " + std::to_string(st.st_uid) +
               ", not to this user (" + std::to_string(self) + ")";
    if ((st.st_mode & 022) != 0 && (folderItself || (st.st_mode & S_ISVTX) == 0))
        return "the folder " + named + " may be written to by other users (mode " +
               std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
               std::to_string(st.st_mode & 7) + ")";
    return {};
}

} // namespace

bool CheckOwnFolder(const std::string& path, std::string& error) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        error = FolderReason(path, "cannot look at", errno);
        return false;
    }
    const std::string real = resolved;
    std::free(resolved);
    // From the folder itself up to the root.
    for (std::string level = real;;) {
        struct stat st;
        if (::stat(level.c_str(), &st) != 0) {
            error = FolderReason(level, "cannot look at", errno);
            return false;
        }
        const bool folderItself = level == real;
        const std::string named =
            "'" + level + "'" + (folderItself ? std::string() : " (above '" + path + "')");
        if (std::string why = LevelRefusal(st, folderItself, level, named); !why.empty()) {
            error = std::move(why);
            return false;
        }
        if (level == "/") break;
        const size_t slash = level.rfind('/');
        level = slash == 0 ? "/" : level.substr(0, slash);
    }
    return true;
}

bool CheckOwnFolderIfThere(const std::string& path, std::string& error) {
    return ::access(path.c_str(), F_OK) != 0 || CheckOwnFolder(path, error);
}

bool CheckSafeParentFolder(const std::string& folder, std::string& error) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        error = FolderReason(folder, "cannot look at", errno);
        return false;
    }
    error = LevelRefusal(st, false, folder, "'" + folder + "'");
    return error.empty();
}

bool MakePrivateFolder(const std::string& path, std::string& error, SharedFolder shared) {
    if (path.empty()) {
        error = "cannot make a folder with an empty name";
        return false;
    }
    // Every prefix ending before a '/' is one level, then the whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        struct stat st;
        if (::stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = FolderReason(level, "cannot make a folder inside", ENOTDIR);
                return false;
            }
        } else if (errno != ENOENT) {
            error = FolderReason(level, "cannot look at", errno);
            return false;
        } else {
            // Another process may make the same level at the same moment.
            if (::mkdir(level.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
                error = FolderReason(level, "cannot make the folder", errno);
                return false;
            }
            // The umask may have taken bits away, never added any; set the
            // mode exactly.
            if (::chmod(level.c_str(), kPrivateFolderMode) != 0) {
                error = FolderReason(level, "cannot set the mode of", errno);
                return false;
            }
        }
        if (end == std::string::npos || end + 1 >= path.size()) break;
    }
    return shared == SharedFolder::Allowed || CheckOwnFolder(path, error);
}

bool MakePrivateFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd < 0) {
        error = FolderReason(path, "cannot open", errno);
        return false;
    }
    const int rc = ::fchmod(fd, kPrivateFileMode);
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        error = FolderReason(path, "cannot set the mode of", err);
        return false;
    }
    return true;
}

} // namespace tl
