// RunLog: the run's log file (see RunLog.h).
#include "RunLog.h"

#include "PrivateFolder.h"
#include "QtText.h"
#include "VisibleText.h"

#include <QLocale>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr char16_t kFallbackName[] = u"Quillon.log";

// The longest file name the file systems we write to take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// Whether the text can stand as one file name inside a folder: no
// separator, no ".." (which a later join could turn into a step up), no
// control character, not too long.
bool IsPlainFileName(const CString& name) {
    if (name.IsEmpty() || name.Find(u"..") >= 0 || name.ToUtf8().size() > kMaxFileNameBytes) return false;
    for (char16_t c : name.str())
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// The pieces of a text between its line breaks (CR, LF or CR LF); a break at
// the end makes no empty last piece.
std::vector<CString> SplitLines(const CString& text) {
    std::vector<CString> lines;
    std::u16string line;
    const std::u16string& s = text.str();
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            lines.emplace_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty() || lines.empty()) lines.emplace_back(line);
    return lines;
}

// The local date and time of a log line: the user's short date and long time.
std::string LogStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return (locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
            locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
}

// Opens the log file at `path` for writing (`flags` added), never through a
// link at its name and never waiting: a FIFO or device at the name is
// refused (-1, errno ENXIO or EINVAL) rather than opened and waited on.
int OpenLogFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Writes the bytes whole; false (errno set) when it cannot.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends the bytes whole, in one write (O_APPEND: lines of runs writing
// one file side by side never cut into each other); false (errno set) when
// it cannot.
bool AppendToFile(const std::string& path, const std::string& bytes) {
    const int fd = OpenLogFile(path, O_CREAT | O_APPEND);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes);
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok) errno = saved;
    return ok && closed;
}

// The reason a log file could not be had.
CString OpenFailure(const CString& path) {
    const int error = errno;
    if (error == EINVAL || error == ENXIO)
        return path + u": not a regular file (a FIFO, device or other special file is never written to)";
    return path + u": " + CString(std::strerror(error));
}

// A per-run file of its own: the name, or "<name> (2).log" and on while a
// name is taken (by a run started within the same second), made new with
// O_EXCL so that no two runs ever share one. -1 when none can be made.
constexpr int kPerRunNames = 100;
int MakePerRunFile(const CString& folder, const CString& name, CString& path) {
    const CString stem = name.Left(name.GetLength() - 4); // without ".log"
    for (int n = 1; n <= kPerRunNames; ++n) {
        path = folder + stem;
        if (n > 1) path += u" (" + CString(std::to_string(n)) + u")";
        path += u".log";
        const int fd = OpenLogFile(path.ToUtf8(), O_CREAT | O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// What a line of the shared file says of its run, inside the date's
// brackets: the session's name (a "]" in it shown as ")") and the process,
// so runs side by side in one file are told apart.
CString SharedLineTag(const CString& sessionName) {
    CString name = sessionName;
    name.Replace(u"]", u")");
    for (char16_t& c : name.str())
        if (c < 0x20 || c == 0x7F) c = u' ';
    CString tag;
    tag.Format(u" %s #%d", name, static_cast<int>(::getpid()));
    return tag;
}

} // namespace

CString RunLogName(const CString& sharedName, bool perRun, const CString& sessionName, const QDateTime& start,
                   CString& note) {
    note = CString();
    CString shared = sharedName;
    if (!IsPlainFileName(shared)) {
        note.Format(u"The log file name \"%s\" is not a plain file name; the run writes to \"%s\".", shared,
                    kFallbackName);
        shared = kFallbackName;
    }
    if (!perRun) return shared;
    CString name;
    name.Format(u"%s_%s.log", FromQString(start.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))),
                sessionName);
    if (IsPlainFileName(sessionName) && IsPlainFileName(name)) return name;
    note.Format(u"The session name \"%s\" cannot be part of a file name; the run writes to \"%s\".",
                sessionName, shared);
    return shared;
}

bool RunLog::Open(const CString& folder, const CString& sharedName, bool perRun, const CString& sessionName,
                  CString& why, CString& note) {
    Close();
    {
        std::lock_guard lock(m_lock);
        m_path = CString();
    }
    std::string error;
    if (folder.IsEmpty()) {
        why = u"no log folder is set";
        return false;
    }
    if (!tl::MakePrivateFolder(folder.ToUtf8(), error)) {
        why = CString(error);
        return false;
    }
    CString dir = folder;
    if (dir.str().back() != u'/') dir += u"/";
    const CString shared = RunLogName(sharedName, false, sessionName, QDateTime(), note);
    const CString name = RunLogName(sharedName, perRun, sessionName, QDateTime::currentDateTime(), note);
    CString path = dir + name;
    CString tag;
    int fd = -1;
    if (perRun && name != shared) {
        fd = MakePerRunFile(dir, name, path);
    } else {
        // The shared file: held (flock, shared) by every run writing it, and
        // emptied only by a run that finds no other there, so a run never
        // takes away the lines of one beside it.
        tag = SharedLineTag(sessionName);
        fd = OpenLogFile(path.ToUtf8(), O_CREAT);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                const bool emptied = ::ftruncate(fd, 0) == 0;
                const int saved = errno;
                if (::flock(fd, LOCK_SH) != 0 || !emptied) {
                    why = path + u": " + CString(std::strerror(emptied ? errno : saved));
                    ::close(fd);
                    return false;
                }
            } else if (::flock(fd, LOCK_SH) != 0) { // another run empties it just now
                why = path + u": " + CString(std::strerror(errno));
                ::close(fd);
                return false;
            }
        }
    }
    if (fd < 0) {
        why = OpenFailure(path);
        return false;
    }
    std::lock_guard lock(m_lock);
    m_path = path;
    m_tag = tag;
    m_held = fd;
    m_open = true;
    return true;
}

void RunLog::Close() {
    std::lock_guard lock(m_lock);
    m_open = false;
    if (m_held >= 0) ::close(m_held); // the shared file's hold goes with it
    m_held = -1;
}

RunLog::~RunLog() {
    Close();
}

bool RunLog::WriteLine(const CString& text) {
    std::lock_guard lock(m_lock);
    if (!m_open) return false;
    // The local time is read under the lock too: the C library's time-zone
    // state is not to be read by several threads at once.
    const std::string stamp = LogStamp();
    std::string bytes;
    for (const CString& piece : SplitLines(text))
        bytes += "[" + stamp + base::visibleText(m_tag.ToUtf8()) + "]: " + base::visibleText(piece.ToUtf8()) + "\n";
    return AppendToFile(m_path.ToUtf8(), bytes);
}

CString RunLog::Path() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

} // namespace quillon
