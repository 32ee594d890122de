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

// Writes the bytes whole; false (errno set) when it cannot.
bool WriteToFile(const std::string& path, const std::string& bytes, bool truncate) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok) errno = saved;
    return ok && closed;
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
    {
        std::lock_guard lock(m_lock);
        m_open = false;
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
    CString path = folder;
    if (path.str().back() != u'/') path += u"/";
    path += RunLogName(sharedName, perRun, sessionName, QDateTime::currentDateTime(), note);
    if (!WriteToFile(path.ToUtf8(), std::string(), true)) {
        why = path + u": " + CString(std::strerror(errno));
        return false;
    }
    std::lock_guard lock(m_lock);
    m_path = path;
    m_open = true;
    return true;
}

void RunLog::Close() {
    std::lock_guard lock(m_lock);
    m_open = false;
}

bool RunLog::WriteLine(const CString& text) {
    std::lock_guard lock(m_lock);
    if (!m_open) return false;
    // The local time is read under the lock too: the C library's time-zone
    // state is not to be read by several threads at once.
    const std::string stamp = LogStamp();
    std::string bytes;
    for (const CString& piece : SplitLines(text))
        bytes += "[" + stamp + "]: " + base::visibleText(piece.ToUtf8()) + "\n";
    return WriteToFile(m_path.ToUtf8(), bytes, false);
}

CString RunLog::Path() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

} // namespace quillon
