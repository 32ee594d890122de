// CSchedulerBatchFile: the command file's text and its atomic write (see
// CSchedulerBatchFile.h).
#include "CSchedulerBatchFile.h"

#include "PrivateFiles.h"
#include "SessionName.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The dashed line written between the script's comment lines and its exec line.
constexpr char kRule[] = "# -------------------------------------------------------";

// The folder part of `path`, used as the folder to make and write into: "/d/tasks/a.sh" gives
// "/d/tasks", and a path with no '/' gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The part after the last '/': "/d/tasks/a.sh" gives "a.sh", and a path with no '/' is returned
// whole.
std::string FileOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Each quote closes the quoted text, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s' and the shell rebuilds the exact bytes as one word.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string CheckCommandPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return "is not absolute: " + path;
    // Bytes are read unsigned so UTF-8 bytes at 0x80 and above pass; only C0 controls and DEL are
    // refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    return {};
}

void CSchedulerBatchFile::Set(const std::string& runningFile, const CString& session,
                              const std::string& helper) {
    m_runningFile = runningFile;
    m_session = session.ToUtf8();
    m_helper = helper;
}

std::string CSchedulerBatchFile::Text(std::string& why) const {
    // The session is checked before the helper, so only the first refusal's reason reaches `why`.
    if (const std::string refused = quillon::CheckSessionName(m_session); !refused.empty()) {
        why = refused;
        return {};
    }
    if (const std::string refused = CheckCommandPath(m_helper); !refused.empty()) {
        why = "the console helper's path " + refused;
        return {};
    }
    // The "# File:" line shows only the helper's file name; the exec line has the full quoted
    // path.
    return "#!/bin/sh\n# File: " + FileOf(m_helper) + "\n# Session: " + m_session + "\n" + kRule + "\nexec " +
           ShellQuote(m_helper) + " " + ShellQuote("/Session:" + m_session) + "\n";
}

bool CSchedulerBatchFile::Write(std::string& why) const {
    const std::string text = Text(why);
    if (text.empty()) return false;
    // A path ending in '/' names a folder, not a file to write.
    if (m_runningFile.empty() || m_runningFile.back() == '/') {
        why = "no command file is named";
        return false;
    }
    const std::string folder = FolderOf(m_runningFile);
    try {
        // The folders are made before the atomic write, which needs its folder to exist.
        privatefiles::MakeFolders(folder);
        privatefiles::WriteFileAtomically(folder, FileOf(m_runningFile), text);
    } catch (const CFileException& e) {
        why = e.what();
        return false;
    }
    // Written 0600; only the owner's execute bit is added.
    if (::chmod(m_runningFile.c_str(), 0700) != 0) {
        why = "cannot make " + m_runningFile + " executable: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string CSchedulerBatchFile::PathFor(const std::string& dataFolder, const std::string& taskName) {
    return dataFolder + "tasks/" + taskName + ".sh";
}
