// The private sockets between the program and its console helper: AF_UNIX
// SOCK_SEQPACKET endpoints (one message per packet, boundaries kept) in a
// private per-run folder, and the message forms they carry.
//
// Relies on Linux (SO_PEERCRED, SOCK_SEQPACKET, eventfd). Guarantees:
//  1. A socket is made or reached only inside a folder that is a real folder
//     (not a link), owned by our effective user id and closed to group and
//     others; anything else is refused with the reason.
//  2. Both ends check the peer's user id (SO_PEERCRED) right after the
//     connection is made; a peer of another user id is refused and closed.
//  3. A message is one packet of at most kMaxMessageBytes. A sender never
//     splits a message; a receiver reports a longer packet as over-size and
//     never takes its cut-off start for a message.
//  4. Every descriptor is close-on-exec and closed by its owner (RAII).
//  5. Sends never raise SIGPIPE: a peer that has gone makes the send fail.
//  6. A receiver tells an empty packet from the end of the connection: only
//     the end is Closed, so nothing a peer sends can make a reader stop
//     listening while the peer is still there.
// A socket may be sent on from several threads at once (each packet is
// delivered whole); receiving and accepting belong to one thread at a time.
// Nothing here knows of Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// The largest packet either end sends or accepts.
constexpr size_t kMaxMessageBytes = 64 * 1024;

// The stop command of the command socket (sent with its NUL).
inline constexpr std::u16string_view kStopCommand = u"<STOP>";

// --- The program's own lines ----------------------------------------------
// A line in which the program says why it cannot run a session may carry the
// number of its message as "error N: " before the text, so that the console
// helper knows the case whatever language the text is in.

// The number of the program's message for a session name its store does
// not list.
inline constexpr int kSessionNotFoundMessage = 3607;
// "error N: ".
inline std::string MessageNumberTag(int id) {
    return "error " + std::to_string(id) + ": ";
}

// --- Message forms ---------------------------------------------------------
// A message is UTF-16LE text followed by one NUL unit. Texts are not escaped.

// The bytes of a message holding `text` (UTF-16LE, then the NUL unit).
std::string EncodeMessage(std::u16string_view text);
// The text of a received message: its units up to the first NUL (or all of
// them); a trailing odd byte is dropped.
std::u16string DecodeMessage(std::string_view bytes);
// True when a received message is the stop command: "<STOP>" up to the
// message's NUL (or its end), nothing else.
bool IsStopCommand(std::string_view message);
// "<TAG>text</TAG>" as a message. A text too long for one packet is cut at
// a whole character so that the message fits.
std::string EncodeTaggedMessage(std::u16string_view tag, std::u16string_view text);
// The text between the first "<TAG>" and the first "</TAG>" of a message;
// false when either is missing or the close tag begins before the open tag
// ends.
bool ExtractTaggedText(std::u16string_view message, std::u16string_view tag, std::u16string& text);

// --- Folders ---------------------------------------------------------------

// True when `folder` is a real folder owned by our effective user id with no
// access for group or others; otherwise false with the reason in `error`.
bool CheckPrivateFolder(const std::string& folder, std::string& error);

// A fresh private folder for one run's two sockets, made with a random name
// (mkdtemp, 0700) under $XDG_RUNTIME_DIR when that is a private folder of
// ours, else straight in $TMPDIR or /tmp as "quillon-<uid>-XXXXXX". No folder
// of a fixed name is used, so another user who makes one first blocks
// nothing. $TMPDIR is passed over for /tmp when others could rename entries
// in it (writable by them and not sticky) or another user owns it. The
// destructor removes the folder and the sockets in it.
class RunFolder {
public:
    RunFolder() = default;
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool Make(std::string& error);
    const std::string& Path() const { return m_path; }
    // The path of a socket named `name` inside the folder.
    std::string SocketPath(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// --- Sockets ---------------------------------------------------------------

// An owned descriptor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Close();

private:
    int m_fd = -1;
};

enum class ReceiveStatus {
    Message,  // one whole message is in the buffer (an empty packet is an empty one)
    OverSize, // a packet longer than kMaxMessageBytes arrived and was dropped
    Closed,   // the peer closed its end and every packet it sent was read
    Failed,   // the socket failed (the reason in the error text)
};

// One connected end.
class PrivateSocket {
public:
    PrivateSocket() = default;
    explicit PrivateSocket(FileDescriptor fd) : m_fd(std::move(fd)) {}

    // Connects to the listening socket at `path` (whose folder must pass
    // CheckPrivateFolder) and checks the peer's user id. On failure the
    // socket stays closed and `error` says why; `missing` tells a socket that
    // does not exist (yet) from other failures.
    bool Connect(const std::string& path, std::string& error, bool* missing = nullptr);

    bool IsOpen() const { return m_fd.IsOpen(); }
    int Descriptor() const { return m_fd.Get(); }
    void Close() { m_fd.Close(); }
    // Ends both directions without closing the descriptor: a send or
    // receive blocked on another thread returns at once. Safe from any
    // thread while the socket is open.
    void Shutdown();

    // Sends one message as one packet; false (with the reason) when the
    // message is longer than kMaxMessageBytes or the send failed.
    bool Send(std::string_view message, std::string& error);
    // Waits for one packet.
    ReceiveStatus Receive(std::string& message, std::string& error);

private:
    FileDescriptor m_fd;
};

// The listening end. Accept waits until a peer of our user id connects or
// the wake-up is triggered; peers of other user ids are refused on the way
// (their count is kept).
class PrivateListener {
public:
    PrivateListener();
    ~PrivateListener();
    PrivateListener(const PrivateListener&) = delete;
    PrivateListener& operator=(const PrivateListener&) = delete;

    // Binds and listens at `path` (whose folder must pass CheckPrivateFolder;
    // an existing file there is not replaced).
    bool Listen(const std::string& path, std::string& error);
    // The accepted peer, or a closed socket when woken or on failure (with
    // the reason in `error`, empty when woken).
    PrivateSocket Accept(std::string& error);
    // Takes one connection that is already waiting, without blocking: an
    // open socket when it was ours; a closed one when none was waiting or it
    // was refused (then `error` says why) or the accept failed. For callers
    // with a poll loop of their own (see Descriptor).
    PrivateSocket TryAccept(std::string& error);
    // The listening descriptor, readable when a connection waits.
    int Descriptor() const { return m_fd.Get(); }
    // Makes a waiting or later Accept (and WaitReadable) return at once.
    // Safe from any thread.
    void Wake();
    bool IsWoken() const;
    // Waits until `socket` has a packet (or closed) or the wake-up fired;
    // true when there is something to receive.
    bool WaitReadable(const PrivateSocket& socket);
    // Removes the socket file this listener made and closes it.
    void Close();

    int RefusedPeers() const { return m_refused; }
    const std::string& Path() const { return m_path; }

private:
    FileDescriptor m_fd;
    FileDescriptor m_wake;
    std::string m_path;
    int m_refused = 0;
    bool m_failed = false; // the last TryAccept failed (not merely found nothing)
};

// The user id of the peer of a connected socket; false when unknown.
bool PeerUserId(int fd, unsigned& uid);

} // namespace tl
