// CVekPipeLink (see CVekPipeLink.h).
//
// Invariants:
//  1. The command thread exists only between a ConnectPipes that made the
//     command socket and the ClosePipes that joins it; ClosePipes wakes the
//     thread first, so the join never waits on the helper.
//  2. The status socket is closed only under the exclusive lock; senders hold
//     the shared lock for the whole send, so a send after (or during)
//     ClosePipes finds the socket closed and does nothing.
//     Only the owning thread replaces or closes the socket, so it may shut
//     the socket down without the lock.
//  3. Only the command thread touches the accepted command connection.
#include "CVekPipeLink.h"

#include "PrivateSocket.h"

#include <mutex>
#include <shared_mutex>
#include <thread>

struct CVekPipeLink::State {
    // The owner's side: set by ConnectPipes, cleared by ClosePipes.
    bool connected = false;
    std::string connectProblem;
    tl::PrivateListener listener;
    std::thread commandThread;
    StopHandler onStop;

    std::shared_mutex statusLock;
    tl::PrivateSocket status;

    void ServeCommands();
};

void CVekPipeLink::State::ServeCommands() {
    std::string error;
    tl::PrivateSocket helper = listener.Accept(error);
    if (!helper.IsOpen()) return;
    while (listener.WaitReadable(helper)) {
        std::string message;
        switch (helper.Receive(message, error)) {
        case tl::ReceiveStatus::Message:
            if (tl::IsStopCommand(message)) {
                // One stop per run: the engine ends between operations and
                // the runner closes the link afterwards.
                if (onStop) onStop();
                return;
            }
            break; // any other command is not ours to act on
        case tl::ReceiveStatus::OverSize:
            break;
        case tl::ReceiveStatus::Closed:
        case tl::ReceiveStatus::Failed:
            // The helper has gone; the run goes on to its end.
            return;
        }
    }
}

CVekPipeLink::CVekPipeLink() : m_state(std::make_unique<State>()) {}

CVekPipeLink::~CVekPipeLink() {
    ClosePipes();
}

void CVekPipeLink::ConnectPipes(const std::string& commandPath, const std::string& statusPath,
                                StopHandler onStop) {
    State& s = *m_state;
    if (s.connected) return;
    s.connected = true;
    s.connectProblem.clear();
    s.onStop = std::move(onStop);

    std::string error;
    if (!commandPath.empty()) {
        // Bound and listening before this returns, so the helper's connect
        // only has to wait for this call, not for the thread.
        if (s.listener.Listen(commandPath, error))
            s.commandThread = std::thread([&s] { s.ServeCommands(); });
        else
            s.connectProblem = "command socket: " + error;
    }
    if (!statusPath.empty()) {
        tl::PrivateSocket status;
        if (status.Connect(statusPath, error)) {
            std::unique_lock lock(s.statusLock);
            s.status = std::move(status);
        } else {
            if (!s.connectProblem.empty()) s.connectProblem += "; ";
            s.connectProblem += "status socket: " + error;
        }
    }
}

void CVekPipeLink::ClosePipes() {
    State& s = *m_state;
    // A send blocked on a helper that stopped reading would hold the lock;
    // the shutdown makes it fail at once.
    s.status.Shutdown();
    {
        std::unique_lock lock(s.statusLock);
        s.status.Close();
    }
    if (s.commandThread.joinable()) {
        s.listener.Wake();
        s.commandThread.join();
    }
    s.listener.Close();
    s.connected = false;
}

namespace {

void SendStatus(std::shared_mutex& lock, tl::PrivateSocket& status, const std::string& message) {
    std::shared_lock shared(lock);
    if (!status.IsOpen()) return;
    // A helper that has gone makes the send fail; the run goes on without it.
    std::string ignored;
    status.Send(message, ignored);
}

} // namespace

void CVekPipeLink::SendOperation(const CString& text) {
    SendStatus(m_state->statusLock, m_state->status, tl::EncodeTaggedMessage(u"OPERATION", text.str()));
}

void CVekPipeLink::SendError(const CString& text) {
    SendStatus(m_state->statusLock, m_state->status, tl::EncodeTaggedMessage(u"ERROR", text.str()));
}

void CVekPipeLink::SendProgress(int percent) {
    const std::string number = std::to_string(percent);
    SendStatus(m_state->statusLock, m_state->status,
               tl::EncodeTaggedMessage(u"PROGRESS", std::u16string(number.begin(), number.end())));
}

std::string CVekPipeLink::GetConnectProblem() const {
    return m_state->connectProblem;
}
