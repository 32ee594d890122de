// CVekPipeLink: the program's end of the link to the console helper. The
// helper listens on the status socket before it starts the program; the
// program listens on the command socket, which the helper then connects to.
// Both sockets are AF_UNIX SOCK_SEQPACKET endpoints in the helper's private
// per-run folder; their paths come from the command line (/Pipe_Command: and
// /Pipe_Status:) as parsed by the caller.
//
// Relies on the socket layer of platform/ (PrivateSocket.h). Guarantees:
//  - ConnectPipes opens the status socket once (no wait, no retry) and starts
//    the command thread when a command path is given. A socket that cannot be
//    opened, or whose peer runs under another user id, is refused and left
//    unused: the run goes on without it.
//  - The command thread calls the stop handler given to ConnectPipes once,
//    on its own thread, when "<STOP>" arrives; any other message is ignored.
//  - Each status message is one packet (UTF-16LE, tags, NUL) of at most
//    64 KiB: a longer text is cut to fit, never split.
//  - ClosePipes closes the status socket and joins the command thread; the
//    destructor calls it, so the thread is joined on every way out. Sends
//    after ClosePipes do nothing.
// SendOperation, SendError and SendProgress may be called from any thread at
// once (each message is one send); ConnectPipes and ClosePipes from one
// owning thread.
#pragma once

#include "CString.h"

#include <functional>
#include <memory>
#include <string>

class CVekPipeLink {
public:
    // Called on the command thread when the helper asks the run to stop.
    using StopHandler = std::function<void()>;

    CVekPipeLink();
    ~CVekPipeLink();
    CVekPipeLink(const CVekPipeLink&) = delete;
    CVekPipeLink& operator=(const CVekPipeLink&) = delete;

    // commandPath and statusPath are the values of /Pipe_Command: and
    // /Pipe_Status: as given on the command line (file-system paths, bytes
    // unchanged); an empty path leaves that socket out. A second call while
    // connected is ignored.
    void ConnectPipes(const std::string& commandPath, const std::string& statusPath, StopHandler onStop);
    void ClosePipes();

    void SendOperation(const CString& text);
    void SendError(const CString& text);
    void SendProgress(int percent);

    // Why the last ConnectPipes left a socket unused (empty when both were
    // opened or not asked for); for the log file, never shown as a failure.
    std::string GetConnectProblem() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
