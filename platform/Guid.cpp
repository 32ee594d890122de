// GUID texts from the kernel's random source (see Guid.h), written in the
// system's one GUID text form (base/GuidText.h).
#include "Guid.h"

#include "GuidText.h"

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace tl {
namespace {

// Each read cut short by a signal is retried; an error or end of file stops the loop, and the
// count check below then reports the short read as failure.
bool ReadUrandom(unsigned char* buf, size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == size;
}

bool RandomBytes(unsigned char* buf, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(buf + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Any failure other than EINTR, or a call that yields nothing, refills the whole buffer
        // from /dev/urandom, so bytes from an earlier partial getrandom are overwritten.
        if (n <= 0) return ReadUrandom(buf, size);
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool TryNewGuidText(CString& out) {
    unsigned char b[16];
    // Returning here leaves out untouched, as TryNewGuidText promises.
    if (!RandomBytes(b, sizeof b)) return false;
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // variant 1
    base::GuidBytes bytes;
    std::copy(b, b + 16, bytes.begin());
    const std::string text = base::formatGuid(bytes);
    const std::u16string s(text.begin(), text.end()); // ASCII
    out = CString(std::move(s));
    return true;
}

CString NewGuidText() {
    CString s;
    // A failed TryNewGuidText leaves s default-constructed, so the caller gets the empty text and
    // cannot tell failure apart except by that emptiness.
    TryNewGuidText(s);
    return s;
}

} // namespace tl
