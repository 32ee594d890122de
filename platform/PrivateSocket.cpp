// Private sockets and their message forms (see PrivateSocket.h).
#include "PrivateSocket.h"

#include "PrivateFolder.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tl {
namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
    return what + " '" + path + "': " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The address of `path`, or false when it does not fit sun_path.
bool MakeAddress(const std::string& path, sockaddr_un& address, std::string& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        error = "socket path '" + path + "' is empty or too long";
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The peer check every connection passes before its first message.
bool CheckPeer(int fd, std::string& error) {
    unsigned uid = 0;
    if (!PeerUserId(fd, uid)) {
        error = std::string("cannot learn the peer's user id: ") + std::strerror(errno);
        return false;
    }
    if (uid != ::geteuid()) {
        error = "refused a peer of user id " + std::to_string(uid);
        return false;
    }
    return true;
}

// Asks for the sender's credentials with every packet: how Receive tells
// an empty packet from the end of the connection.
bool PassCredentials(int fd, std::string& error) {
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0) return true;
    error = std::string("cannot ask for the peer's credentials: ") + std::strerror(errno);
    return false;
}

// Waits for `fd` to be readable or the wake-up; -1 on failure, else the
// revents of fd (0 when woken).
int WaitForEither(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents != 0) return 0;
        if (fds[0].revents != 0) return fds[0].revents;
    }
}

} // namespace

// --- Message forms ---------------------------------------------------------

std::string EncodeMessage(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

std::u16string DecodeMessage(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool IsStopCommand(std::string_view message) {
    return DecodeMessage(message) == kStopCommand;
}

std::string EncodeTaggedMessage(std::u16string_view tag, std::u16string_view text) {
    // "<" tag ">" text "</" tag ">" and the NUL unit, in UTF-16 units.
    const size_t frame = 2 + tag.size() + 3 + tag.size() + 1;
    const size_t room = kMaxMessageBytes / 2 > frame ? kMaxMessageBytes / 2 - frame : 0;
    // Never leave the high half of a surrogate pair at the cut.
    if (text.size() > room) text = text.substr(0, base::utf16CutLength(text, room));
    std::u16string message;
    message.reserve(frame + text.size());
    message.append(u"<").append(tag).append(u">").append(text).append(u"</").append(tag).append(u">");
    return EncodeMessage(message);
}

bool ExtractTaggedText(std::u16string_view message, std::u16string_view tag, std::u16string& text) {
    const std::u16string open = u"<" + std::u16string(tag) + u">";
    const std::u16string close = u"</" + std::u16string(tag) + u">";
    const size_t begin = message.find(open);
    const size_t end = message.find(close);
    if (begin == std::u16string_view::npos || end == std::u16string_view::npos || end < begin + open.size())
        return false;
    text.assign(message.substr(begin + open.size(), end - begin - open.size()));
    return true;
}

// --- Folders ---------------------------------------------------------------

bool CheckPrivateFolder(const std::string& folder, std::string& error) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        error = Reason("cannot look at the socket folder", folder, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "the socket folder '" + folder + "' is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = "the socket folder '" + folder + "' belongs to user id " + std::to_string(st.st_uid);
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        error = "the socket folder '" + folder + "' is open to other users";
        return false;
    }
    return true;
}

RunFolder::~RunFolder() {
    if (m_path.empty()) return;
    // Only the sockets of this run live here; remove them, then the folder.
    if (DIR* dir = ::opendir(m_path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlink((m_path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(m_path.c_str());
}

bool RunFolder::Make(std::string& error) {
    // Every run gets a folder of its own, made here with a random name
    // (mkdtemp: exclusive, mode 0700), and its path goes to the program in
    // its arguments. Nothing of a fixed name is trusted: another user who
    // makes a folder or a link at any name first only makes mkdtemp pick
    // another name.
    std::string pattern;
    std::string ignored;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && CheckPrivateFolder(runtime, ignored)) {
        pattern = std::string(runtime) + "/run-XXXXXX";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
        // A folder to make run folders in: one that no one but root and we
        // own and that others cannot rename entries in (a link to one is
        // taken as what it points to, as the user named it).
        if (!CheckSafeParentFolder(base, error)) {
            if (base == "/tmp") return false;
            // A temporary folder the user named but others could disturb:
            // the system's own instead.
            base = "/tmp";
            if (!CheckSafeParentFolder(base, error)) return false;
        }
        pattern = base + "/quillon-" + std::to_string(::geteuid()) + "-XXXXXX";
    }
    if (!::mkdtemp(pattern.data())) {
        error = Reason("cannot make a run folder", pattern, errno);
        return false;
    }
    // The same check the program makes before it uses the folder.
    if (!CheckPrivateFolder(pattern, error)) {
        ::rmdir(pattern.c_str());
        return false;
    }
    m_path = pattern;
    return true;
}

// --- Descriptors and sockets -----------------------------------------------

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

void FileDescriptor::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool PeerUserId(int fd, unsigned& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    uid = credentials.uid;
    return true;
}

bool PrivateSocket::Connect(const std::string& path, std::string& error, bool* missing) {
    if (missing) *missing = false;
    m_fd.Close();
    sockaddr_un address;
    if (!MakeAddress(path, address, error)) return false;
    if (!CheckPrivateFolder(FolderOf(path), error)) return false;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    int result;
    do {
        result = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Not yet bound, or bound but not yet listening: the peer is still
        // starting.
        if (missing) *missing = errno == ENOENT || errno == ECONNREFUSED;
        error = Reason("cannot connect to", path, errno);
        return false;
    }
    if (!CheckPeer(fd.Get(), error) || !PassCredentials(fd.Get(), error)) return false;
    m_fd = std::move(fd);
    return true;
}

void PrivateSocket::Shutdown() {
    if (m_fd.IsOpen()) ::shutdown(m_fd.Get(), SHUT_RDWR);
}

bool PrivateSocket::Send(std::string_view message, std::string& error) {
    if (!m_fd.IsOpen()) {
        error = "the socket is closed";
        return false;
    }
    if (message.size() > kMaxMessageBytes) {
        error = "a message of " + std::to_string(message.size()) + " bytes is over the limit of " +
                std::to_string(kMaxMessageBytes);
        return false;
    }
    ssize_t sent;
    do {
        sent = ::send(m_fd.Get(), message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = std::string("cannot send: ") + std::strerror(errno);
        return false;
    }
    return true;
}

ReceiveStatus PrivateSocket::Receive(std::string& message, std::string& error) {
    if (!m_fd.IsOpen()) {
        error = "the socket is closed";
        return ReceiveStatus::Failed;
    }
    // One byte more than the limit, so that a longer packet shows itself
    // even where MSG_TRUNC reports only what was copied.
    message.resize(kMaxMessageBytes + 1);
    // A packet brings the sender's credentials (SO_PASSCRED, set on every
    // connected end); the end of the connection brings none. recv's 0
    // alone cannot tell an empty packet from the end.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec buffer{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &buffer;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t length;
    do {
        length = ::recvmsg(m_fd.Get(), &header, MSG_TRUNC | MSG_CMSG_CLOEXEC);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        message.clear();
        error = std::string("cannot receive: ") + std::strerror(errno);
        return ReceiveStatus::Failed;
    }
    if (length == 0) {
        message.clear();
        bool packet = false;
        for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item))
            packet = packet || (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS);
        return packet ? ReceiveStatus::Message : ReceiveStatus::Closed;
    }
    if (static_cast<size_t>(length) > kMaxMessageBytes) {
        message.clear();
        return ReceiveStatus::OverSize;
    }
    message.resize(static_cast<size_t>(length));
    return ReceiveStatus::Message;
}

PrivateListener::PrivateListener() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PrivateListener::~PrivateListener() {
    Close();
}

bool PrivateListener::Listen(const std::string& path, std::string& error) {
    Close();
    if (!m_wake.IsOpen()) {
        error = std::string("cannot make the wake-up: ") + std::strerror(errno);
        return false;
    }
    sockaddr_un address;
    if (!MakeAddress(path, address, error)) return false;
    if (!CheckPrivateFolder(FolderOf(path), error)) return false;
    // Non-blocking, so that a connection that goes away between the wake-up
    // and the accept never leaves the caller waiting in accept.
    FileDescriptor fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsOpen()) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = Reason("cannot make the socket", path, errno);
        return false;
    }
    m_path = path;
    if (::listen(fd.Get(), 4) != 0) {
        error = Reason("cannot listen on", path, errno);
        ::unlink(m_path.c_str());
        m_path.clear();
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

PrivateSocket PrivateListener::Accept(std::string& error) {
    error.clear();
    while (m_fd.IsOpen()) {
        const int ready = WaitForEither(m_fd.Get(), m_wake.Get());
        if (ready == 0) return {};
        if (ready < 0) {
            error = std::string("cannot wait for a connection: ") + std::strerror(errno);
            return {};
        }
        PrivateSocket peer = TryAccept(error);
        if (peer.IsOpen()) return peer;
        if (m_failed) return {};
        // Nothing was waiting after all, or a foreign peer was refused: a
        // foreign peer must not keep our own helper out, so wait on.
        error.clear();
    }
    error = "the listener is closed";
    return {};
}

PrivateSocket PrivateListener::TryAccept(std::string& error) {
    error.clear();
    m_failed = false;
    FileDescriptor peer;
    do {
        peer = FileDescriptor(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    } while (!peer.IsOpen() && errno == EINTR);
    if (!peer.IsOpen()) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return {};
        error = Reason("cannot accept on", m_path, errno);
        m_failed = true;
        return {};
    }
    if (!CheckPeer(peer.Get(), error)) {
        ++m_refused;
        return {};
    }
    if (!PassCredentials(peer.Get(), error)) {
        m_failed = true;
        return {};
    }
    return PrivateSocket(std::move(peer));
}

void PrivateListener::Wake() {
    const uint64_t one = 1;
    if (m_wake.IsOpen()) {
        [[maybe_unused]] const ssize_t written = ::write(m_wake.Get(), &one, sizeof one);
    }
}

bool PrivateListener::IsWoken() const {
    pollfd fds{m_wake.Get(), POLLIN, 0};
    return ::poll(&fds, 1, 0) > 0 && (fds.revents & POLLIN) != 0;
}

bool PrivateListener::WaitReadable(const PrivateSocket& socket) {
    return WaitForEither(socket.Descriptor(), m_wake.Get()) > 0;
}

void PrivateListener::Close() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
    m_fd.Close();
}

} // namespace tl
