// A new file under a temporary name, published whole (see NewFile.h).
#include "NewFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {
namespace {

constexpr char kRandomPart[] = "XXXXXX";
constexpr char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string SystemReason(const std::string& what, int error) {
    return what + " (" + std::strerror(error) + ")";
}

} // namespace

std::string JournalOf(const std::string& path) {
    return path + "-journal";
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string TemporaryNamePattern(const std::string& destination, const std::string& tool) {
    const std::size_t slash = destination.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = destination.rfind('.');
    if (dot == std::string::npos || dot < nameStart) dot = destination.size();
    return destination.substr(0, dot) + "." + tool + "-" + kRandomPart + destination.substr(dot);
}

MadeUnder MakeUnderFreeName(const std::string& pattern, const std::function<bool(const std::string&)>& make,
                            std::string& name) {
    const std::size_t at = pattern.rfind(kRandomPart);
    const std::size_t length = sizeof kRandomPart - 1;
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameLetters - 2);
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        std::string candidate = pattern;
        for (std::size_t i = 0; at != std::string::npos && i < length; ++i)
            candidate[at + i] = kNameLetters[pick(random)];
        if (EntryExists(candidate) || EntryExists(JournalOf(candidate))) continue;
        if (make(candidate)) {
            name = std::move(candidate);
            return MadeUnder::Made;
        }
        if (!EntryExists(candidate)) return MadeUnder::Refused;
        // Taken between the look and the making: another name.
    }
    return MadeUnder::NoFreeName;
}

bool PublishFile(const std::string& temporary, const std::string& path, std::string& why,
                 const FolderSync& sync) {
    if (EntryExists(JournalOf(temporary))) {
        why = "its journal is still there after it was closed";
        return false;
    }
    if (EntryExists(path)) {
        why = "a file of that name is there";
        return false;
    }
    if (EntryExists(JournalOf(path))) {
        why = "a journal of an earlier file of that name is in the way (" + JournalOf(path) + ")";
        return false;
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            why = SystemReason("it cannot take its name", errno);
            return false;
        }
        // A file system without that rename: a new link fails as well when
        // the name is taken.
        if (::link(temporary.c_str(), path.c_str()) != 0) {
            why = SystemReason("it cannot take its name", errno);
            return false;
        }
        ::unlink(temporary.c_str());
    }
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && (sync ? sync(fd) : ::fsync(fd)) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (synced) return true;
    // The name was made just now and is ours: not left when it may not last.
    // The file goes back to its temporary name; without that rename, a link
    // keeps it there when it can, and the name goes.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, temporary.c_str(), RENAME_NOREPLACE) != 0) {
        [[maybe_unused]] const int linked = ::link(path.c_str(), temporary.c_str());
        ::unlink(path.c_str());
    }
    why = SystemReason("its folder cannot be synced", error);
    return false;
}

} // namespace tools
