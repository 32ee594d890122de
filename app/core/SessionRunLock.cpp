// One run of a stored session at a time (see SessionRunLock.h).
#include "SessionRunLock.h"
#include "SessionName.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillon {

namespace {

constexpr std::chrono::milliseconds kRetry{100};

} // namespace

SessionRunLock::~SessionRunLock() {
    Release();
}

void SessionRunLock::Release() {
    if (m_fd >= 0) ::close(m_fd); // closing drops the lock
    m_fd = -1;
}

SessionRunLock::Outcome SessionRunLock::Take(const CString& folder, const CString& session,
                                             const std::function<bool()>& stopAsked,
                                             const std::function<void()>& waiting, std::string& why) {
    Release();
    if (session.IsEmpty()) return Outcome::Held;
    // A name read from a session file made elsewhere may hold "/" or be
    // "..": only a name the session rule takes names a file in the folder.
    if (const std::string refusal = SessionNameRefusal(session); !refusal.empty()) {
        why = "no lock file for it: " + refusal;
        return Outcome::Unavailable;
    }
    std::string path = folder.ToUtf8();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "." + session.ToUtf8() + ".run";
    // Never through a link, never blocking on a FIFO or device at the name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return Outcome::Unavailable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = path + " is not a plain file";
        return Outcome::Unavailable;
    }
    bool told = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            why = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return Outcome::Unavailable;
        }
        if (!told && waiting) waiting();
        told = true;
        if (stopAsked && stopAsked()) {
            ::close(fd);
            return Outcome::Stopped;
        }
        std::this_thread::sleep_for(kRetry);
    }
    m_fd = fd;
    return Outcome::Held;
}

} // namespace quillon
