// Private files, atomic replacement and the folder lock (see PrivateFiles.h).
#include "PrivateFiles.h"

#include "PrivateFolder.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefiles {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw CFileException(what + " " + path + ": " + std::strerror(error), error);
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    int fd() const { return m_fd; }
    int CloseNow() {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }
    void Release() { m_path.clear(); }

private:
    int m_fd;
    std::string m_path;
};

// The process id keeps forked copies of one generator apart.
std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out = std::to_string(::getpid()) + "-";
    for (int i = 0; i < 10; ++i)
        out += digits[generator() % 36];
    return out;
}

int Injected(const FaultHook& fault, WriteStep step) {
    return fault ? fault(step) : 0;
}

} // namespace

void MakeFolders(const std::string& folder) {
    std::string error;
    if (!tl::MakePrivateFolder(folder, error)) throw CFileException(error, ENOTDIR);
}

void WriteFileAtomically(const std::string& folder, const std::string& name, std::string_view bytes,
                         const FaultHook& fault) {
    const std::string target = folder + "/" + name;
    // (1) A leading dot and a random tail: never listed as a session file.
    const std::string temporary = folder + "/." + name + "." + RandomSuffix() + ".tmp";
    int error = Injected(fault, WriteStep::Create);
    const int fd = error ? -1 : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create", temporary, error ? error : errno);
    TemporaryFile file(fd, temporary);

    size_t done = 0;
    while (done < bytes.size()) {
        if ((error = Injected(fault, WriteStep::Write)) != 0) Fail("cannot write", temporary, error);
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write", temporary, n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    if (bytes.empty() && (error = Injected(fault, WriteStep::Write)) != 0)
        Fail("cannot write", temporary, error);
    // (2) Whole and on disk before it takes the name.
    if ((error = Injected(fault, WriteStep::Sync)) != 0 || ::fsync(file.fd()) != 0)
        Fail("cannot sync", temporary, error ? error : errno);
    if ((error = Injected(fault, WriteStep::Close)) != 0) Fail("cannot close", temporary, error);
    if (file.CloseNow() != 0) Fail("cannot close", temporary, errno);
    if ((error = Injected(fault, WriteStep::Rename)) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
        Fail("cannot replace", target, error ? error : errno);
    file.Release();

    // (4) The rename itself is durable once the folder is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) Fail("cannot open the folder", folder, errno);
    const int rc = ::fsync(dir);
    error = errno;
    ::close(dir);
    if (rc != 0) Fail("cannot sync the folder", folder, error);
}

namespace {

// Reads the regular file at path into a buffer of its size; Buffer is a
// string of 8- or 16-bit units (an odd last byte is dropped for the latter).
template <typename Buffer> Buffer ReadInto(const std::string& path, size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open", path, errno);
    TemporaryFile guard(fd, std::string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) Fail("cannot read", path, errno);
    if (!S_ISREG(info.st_mode)) Fail("not a file:", path, EISDIR);
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) Fail("too large:", path, EFBIG);
    // Files are replaced whole, never grown in place: the size read is the
    // file's, and a shorter read ends it.
    Buffer out(static_cast<size_t>(info.st_size) / sizeof(typename Buffer::value_type), 0);
    char* const data = reinterpret_cast<char*>(out.data());
    const size_t size = out.size() * sizeof(typename Buffer::value_type);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read", path, errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done / sizeof(typename Buffer::value_type));
    return out;
}

} // namespace

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
    return ReadInto<std::string>(path, maxBytes);
}

std::u16string ReadWholeFileUtf16(const std::string& path, size_t maxBytes) {
    static_assert(std::endian::native == std::endian::little, "the units are read as the file holds them");
    return ReadInto<std::u16string>(path, maxBytes);
}

FolderLock::FolderLock(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) Fail("cannot open the lock", path, errno);
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(m_fd);
        Fail("cannot lock", path, error);
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd); // closing drops the lock
}

} // namespace privatefiles
