// RunLog: the log file of one run. One line per message and nothing else:
// "[" local date and time "]: " text, an error's text with "-- " in front.
// The file is UTF-8 with LF line ends; a text holding line breaks becomes
// several dated lines, so every line of the file has that form.
//
// Relies on PrivateFolder (the folder, every missing level 0700) and POSIX
// files (0600, never through a link at the file's name). Guarantees:
//  1. The file lies inside the folder: a per-run name is "<start>_<session>.log"
//     only when the session name is a plain file name (no separator, no "..",
//     no control character); otherwise, and for a shared name that is not
//     plain, the run writes to a plain shared name and Open says why.
//  2. A per-run file is the run's own: made new (O_EXCL), and when a run
//     started in the same second has the name, "<start>_<session> (2).log"
//     and on; no other run writes or empties it.
//  3. Lines come whole: every write takes one lock, opens, appends (one
//     write, O_APPEND) and closes, so lines from many threads, and from runs
//     writing the shared file side by side, never cut into each other, and
//     the file may be read or moved away while the run goes (the next line
//     makes it anew).
//  4. The shared file holds the last run's lines: Open empties it, unless
//     another run is writing it (each holds a shared flock on it until
//     Close), whose lines are then kept. Its lines carry the session's name
//     and the process inside the date's brackets ("[date Shop #123]: text"),
//     so every line says whose it is.
//  5. Only a regular file is written: a FIFO, device or other special file
//     at the name is refused at once (never waited on), as a link is.
// Any thread may write; Open and Close run while no line is written.
#pragma once

#include "CString.h"

#include <QDateTime>

#include <mutex>

namespace quillon {

// The file name of a run's log (guarantee 1): `note` says why a name was
// refused, or stays empty.
CString RunLogName(const CString& sharedName, bool perRun, const CString& sessionName, const QDateTime& start,
                   CString& note);

class RunLog {
public:
    // Makes the folder and an empty log file; false with the reason in
    // `why` (the run then has no log file). `note` as for RunLogName.
    bool Open(const CString& folder, const CString& sharedName, bool perRun, const CString& sessionName,
              CString& why, CString& note);
    // Lines written afterwards go nowhere; Path stays.
    void Close();
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    // The text as dated lines; false when there is no file or the write
    // failed (the line is then lost for the file only).
    bool WriteLine(const CString& text);
    // The file of the last Open; empty when it failed.
    CString Path() const;

private:
    mutable std::mutex m_lock;
    CString m_path;
    CString m_tag;   // in every line's brackets: the shared file's
    int m_held = -1; // the file held open for its lock while the run goes
    bool m_open = false;
};

} // namespace quillon
