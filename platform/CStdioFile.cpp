// CStdioFile: the two file modes over a FILE stream (see CStdioFile.h).
#include "CStdioFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain file of ours with one name, closed to everyone else (see
// modePrivate); another user's file, or a second name of one of ours that
// someone made in a shared folder, is refused.
bool IsOwnPlainFile(int fd) {
    struct stat st {};
    // Refused when fstat fails, the target is not a regular file, another effective user owns it,
    // or its link count is not one, as with a hard link made elsewhere.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    // Group and other bits already clear pass at once; otherwise the mode is cut to 0600 through
    // the descriptor rather than the path, and a failing fchmod refuses the file.
    return (st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0;
}

} // namespace

CStdioFile::~CStdioFile() {
    if (m_file) std::fclose(m_file);
}

bool CStdioFile::Open(const CString& path, unsigned flags) {
    if (m_file) return false;
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int osFlags = O_CLOEXEC;
    const char* streamMode = "rb";
    if (flags & modeReadWrite) {
        osFlags |= O_RDWR;
        streamMode = "r+b";
    } else if (flags & modeWrite) {
        osFlags |= O_WRONLY;
        streamMode = "wb"; // fdopen does not truncate; O_TRUNC decides
    }
    if (flags & modeCreate) {
        osFlags |= O_CREAT;
        // Without modeCreate there is neither O_CREAT nor O_TRUNC: a missing file fails to open
        // and an existing one keeps its bytes.
        if (!(flags & modeNoTruncate)) osFlags |= O_TRUNC;
    }
    const bool own = (flags & modePrivate) != 0;
    if (own) osFlags |= O_NOFOLLOW;
    const std::string utf8 = path.ToUtf8();
    // The umask can only clear bits, so 0600 stays owner-only while 0666 is narrowed by it.
    const int fd = ::open(utf8.c_str(), osFlags, own ? 0600 : 0666);
    if (fd < 0) return false;
    if (own && !IsOwnPlainFile(fd)) {
        ::close(fd);
        // Set after close, which may change errno, so the caller sees EPERM.
        errno = EPERM;
        return false;
    }
    std::FILE* file = ::fdopen(fd, streamMode);
    if (!file) {
        ::close(fd);
        return false;
    }
    // Members change only after every step succeeded, so a failed Open leaves the object closed.
    m_file = file;
    m_path = utf8;
    m_binary = (flags & typeBinary) != 0;
    m_lastWrittenCR = false;
    return true;
}

void CStdioFile::Close() {
    if (!m_file) return;
    std::FILE* file = m_file;
    // Cleared before any throw, so after a failed close the object reads as closed and the
    // destructor does not fclose the stream again.
    m_file = nullptr;
    const bool flushed = std::fflush(file) == 0;
    // Saved at once, as fclose may overwrite errno; fclose still runs after a failed flush, and
    // the flush error is thrown first.
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed) Fail("close", flushError);
    if (!closed) Fail("close", errno);
}

std::int64_t CStdioFile::Seek(std::int64_t offset, SeekPosition from) {
    RequireOpen("seek");
    if (::fseeko(m_file, static_cast<off_t>(offset), from) != 0) Fail("seek", errno);
    // Only reached on success; after a move the last byte written is no longer the one before the
    // position.
    m_lastWrittenCR = false;
    const off_t position = ::ftello(m_file);
    if (position < 0) Fail("seek", errno);
    return position;
}

void CStdioFile::Flush() {
    RequireOpen("flush");
    if (std::fflush(m_file) != 0) Fail("flush", errno);
}

bool CStdioFile::ReadString(CString& line) {
    RequireOpen("read");
    if (m_binary) {
        std::u16string units;
        bool any = false;
        for (;;) {
            // Two bytes per code unit, low byte first: the bytes 0x41 0x00 give the unit 0x0041.
            const int low = std::getc(m_file);
            if (low == EOF) break;
            any = true;
            const int high = std::getc(m_file);
            if (high == EOF) {
                units += u'\uFFFD'; // half a code unit at the end of the file
                break;
            }
            const char16_t unit = static_cast<char16_t>(low | (high << 8));
            if (unit == u'\n') break;
            units += unit;
        }
        if (std::ferror(m_file)) Fail("read", errno);
        // False only when the first getc hit the end, so a final line end gives no extra empty
        // line.
        if (!any) return false;
        line = CString(std::move(units));
        return true;
    }
    std::string bytes;
    bool any = false;
    bool ended = false;
    for (int c; (c = std::getc(m_file)) != EOF;) {
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        bytes += static_cast<char>(c);
    }
    if (std::ferror(m_file)) Fail("read", errno);
    if (!any) return false;
    // Only a CR right before a LF is dropped: a last line "ab\r" without LF keeps its CR.
    if (ended && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    line = CString::FromUtf8(bytes, true);
    return true;
}

void CStdioFile::WriteString(const CString& text) {
    RequireOpen("write");
    if (m_binary) {
        std::string bytes;
        bytes.reserve(text.GetLength() * 2);
        for (char16_t unit : text.str()) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        WriteBytes(bytes.data(), bytes.size());
        return;
    }
    const std::string utf8 = text.ToUtf8();
    Write(utf8.data(), utf8.size());
}

void CStdioFile::Write(const void* data, size_t size) {
    RequireOpen("write");
    const char* bytes = static_cast<const char*>(data);
    if (m_binary) {
        WriteBytes(bytes, size);
        return;
    }
    std::string out;
    out.reserve(size + size / 16);
    for (size_t i = 0; i < size; ++i) {
        // Example: "a\nb" becomes "a\r\nb". m_lastWrittenCR lasts between calls, so "\r" written
        // and then "\n" written gives one CR.
        if (bytes[i] == '\n' && !m_lastWrittenCR) out += '\r';
        out += bytes[i];
        m_lastWrittenCR = bytes[i] == '\r';
    }
    WriteBytes(out.data(), out.size());
}

void CStdioFile::WriteBytes(const char* data, size_t size) {
    if (size == 0) return;
    if (std::fwrite(data, 1, size, m_file) != size) Fail("write", errno);
}

void CStdioFile::RequireOpen(const char* operation) const {
    if (!m_file)
        throw CFileException(std::string("file: ") + operation + " on a file that is not open", EBADF);
}

void CStdioFile::Fail(const char* operation, int error) const {
    throw CFileException(
        "file: cannot " + std::string(operation) + " " + m_path + ": " + std::strerror(error), error);
}
