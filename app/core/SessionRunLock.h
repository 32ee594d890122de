// SessionRunLock: one run of a stored session at a time among all of the
// user's processes (the windows, "/Session:NAME", the console helper, the
// schedule). Two runs of one session write the same destination: a second
// copy would drop the tables the first is filling, and an Access file takes
// one writer at a time, so the later run waits for the earlier one to end
// and then runs as usual, instead of failing or harming it.
//
// The lock is an exclusive flock on ".<session>.run" in the sessions folder,
// which is the user's own (its checks keep other accounts out, so no other
// account can hold a user's run back); the file stays there, empty, and is
// never listed as a session. A lock that cannot be made (the folder gone, a
// special file at the name, a session name the session rule refuses, which
// only a file from elsewhere carries) lets the run go without it: the
// caller says why.
#pragma once

#include "CString.h"

#include <functional>
#include <string>

namespace quillon {

class SessionRunLock {
public:
    enum class Outcome {
        Held,       // this run is the only one of its session now
        Stopped,    // stopAsked became true while another run held it
        Unavailable // no lock file: `why` says what kept it
    };

    SessionRunLock() = default;
    ~SessionRunLock();
    SessionRunLock(const SessionRunLock&) = delete;
    SessionRunLock& operator=(const SessionRunLock&) = delete;

    // Takes the lock of `session` in `folder` (with or without its closing
    // '/'), waiting while another process holds it: `waiting` is called
    // once when the wait begins, `stopAsked` about ten times a second while
    // it lasts. An empty session name needs no lock and is Held at once
    // (the windows name even a session not yet stored).
    Outcome Take(const CString& folder, const CString& session, const std::function<bool()>& stopAsked,
                 const std::function<void()>& waiting, std::string& why);
    // Drops the lock (also done by the destructor).
    void Release();

private:
    int m_fd = -1;
};

} // namespace quillon
