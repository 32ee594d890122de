// Child-process runner for the reader comparison tests (see ReaderProcess.h).
// Relies on: POSIX fork/execve/poll/waitpid, Unix sockets. Guarantees: both
// pipes are drained together so a chatty child cannot block on a full pipe;
// every descriptor and the child are reaped on every path; a node reader
// server that fails or hangs is dropped (one of ours killed) and the next
// request starts a fresh one.
#include "ReaderProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, copied into every child's environment by startChild before the extra
// entries are appended.
extern char** environ;

namespace jet::readers {

namespace {

// Owns one descriptor and closes it when destroyed or reset; copying is deleted so no two owners
// close the same descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes any descriptor held before taking the new one; reset() with no argument just closes.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Both ends are close-on-exec so they do not leak into other children; dup2 in the child gives
// stdout and stderr copies without that flag, so only those survive execve.
void makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

// Requires a regular file the caller may execute, so a directory with its search bit set is not
// taken for a program.
bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts `program` with `argv`, our environment plus `extraEnv`, stdin from
// /dev/null and stdout/stderr on the given descriptors.
pid_t startChild(const std::string& program, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnv, int outFd, int errFd) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    // The pointers point into the strings of argv, which outlive the child's start; execve needs
    // the closing null entry added below.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    // Extra entries come after ours.
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (const auto& e : extraEnv)
        envStrings.push_back(e);
    std::vector<char*> env;
    // The pointers stay valid because envStrings is not resized after this point; fork gives the
    // child its own copy of them.
    for (auto& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // Only the child runs this branch; exit status 127 after a failed execve matches the code
    // runProcess reports for a program not found.
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) ::dup2(devNull, 0);
        ::dup2(outFd >= 0 ? outFd : devNull, 1);
        ::dup2(errFd >= 0 ? errFd : devNull, 2);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

// A name with a slash is checked as given, relative to the working folder; otherwise PATH entries
// are tried in order and the first executable match wins.
std::string findInPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a final empty entry, as in "a:", be visited and skipped; for "a:b" the entries
    // are "a" and "b", then start becomes 4 and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Empty entries are skipped rather than read as the working folder.
        if (!dir.empty() && isExecutable(dir + "/" + name)) return dir + "/" + name;
        start = end + 1;
    }
    return "";
}

// A final newline adds no empty element and a CR before each LF is dropped: "a\r\n\nb\n" gives
// {"a", "", "b"}; empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnv) {
    ProcessResult result;
    // An empty argv is a caller error; an unknown program is a result with exit code 127, and no
    // child is started.
    if (argv.empty()) throw std::invalid_argument("runProcess: empty argument list");
    std::string program = findInPath(argv[0]);
    if (program.empty()) {
        result.err = argv[0] + ": not found";
        result.exitCode = 127;
        return result;
    }

    Fd outRead, outWrite, errRead, errWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    const pid_t pid = startChild(program, argv, extraEnv, outWrite.get(), errWrite.get());
    // The parent's write ends must close, or read would never see end of file and the loop would
    // run until the timeout.
    outWrite.reset();
    errWrite.reset();

    // One deadline covers all reading; a child killed at it keeps exitCode at -1, since the check
    // below skips it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {outRead.get(), POLLIN, 0};
        if (errOpen) fds[n++] = {errRead.get(), POLLIN, 0};
        // Each wait is capped at one second so the deadline is rechecked; with 250 ms left, poll
        // waits at most 250 ms.
        int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // A poll failure other than an interrupted call ends reading; the child is still waited
        // for below.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // POLLHUP and POLLERR are read too, so a closed pipe yields 0 bytes and is marked
            // closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == outRead.get();
            // Zero bytes means end of file; an error other than EINTR also stops reading that
            // pipe.
            if (got > 0) {
                (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                (isOut ? outOpen : errOpen) = false;
            }
        }
    }
    // Reaps the child on every path, including after SIGKILL, retrying when interrupted.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps the default -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

namespace {

namespace fs = std::filesystem;

// Built from the TESSEL_SOURCE_DIR macro, so the script is found in the source tree, not beside
// the test binary.
const fs::path kNodeReaderDir = fs::path(TESSEL_SOURCE_DIR) / "tools" / "nodereader";

// node is tried before nodejs.
std::string nodeProgram() {
    for (const char* name : {"node", "nodejs"})
        if (auto path = findInPath(name); !path.empty()) return path;
    return "";
}

// A connected Unix socket to `path`, or -1.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    // The path and its terminating NUL must fit in sun_path; a longer path returns -1 without a
    // socket.
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Fails when nothing listens on the path, as with a socket file left by a server that has
    // ended.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The server this process asks: the run's shared one, or one of its own.
class NodeReaderServer {
public:
    // Runs at process exit for the single static instance, stopping a server this process started.
    ~NodeReaderServer() { stopOwn(); }

    ProcessResult ask(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
        // Serialises requests from all threads, since the socket path, the owned child and
        // lastError_ are shared.
        std::lock_guard<std::mutex> lock(mutex_);
        // One JSON line per request; cwd lets the server resolve relative file names against the
        // asker's folder.
        std::string request = "{\"cwd\":" + jsonString(fs::current_path().string()) + ",\"args\":[";
        for (std::size_t i = 0; i < args.size(); ++i)
            request += (i ? "," : "") + jsonString(args[i]);
        request += "]}\n";
        // A shared server that went away (its idle time ran out, its run
        // ended) is replaced by one of our own, once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Each attempt uses a fresh connection, closed when this scope ends.
            Fd socket(connectToServer());
            if (socket.get() < 0) break;
            ProcessResult result;
            if (exchange(socket.get(), request, timeout, result)) return result;
            if (result.timedOut) {
                // A hung server would hang every later request too.
                dropServer();
                return result;
            }
            // A send failure or broken answer drops the server and tries once more, which starts a
            // server of our own.
            dropServer();
        }
        // Reached when no server could be reached or both attempts failed; lastError_ holds the
        // last reason.
        ProcessResult failed;
        failed.exitCode = 127;
        failed.err = "the node reader's server did not answer: " + lastError_;
        return failed;
    }

private:
    // Order: the server already in use, then the NODE_READER_SOCKET server, then a new one of our
    // own.
    int connectToServer() {
        if (!socket_.empty()) {
            if (int fd = connectTo(socket_); fd >= 0) return fd;
            dropServer();
        }
        // The shared socket is tried at most once per process; once it fails, later requests start
        // our own.
        if (!sharedTried_) {
            sharedTried_ = true;
            if (const char* shared = std::getenv("NODE_READER_SOCKET")) {
                if (int fd = connectTo(shared); fd >= 0) {
                    socket_ = shared;
                    return fd;
                }
            }
        }
        return startOwn();
    }

    int startOwn() {
        // Ensures at most one owned server at a time.
        stopOwn();
        const std::string node = nodeProgram();
        if (node.empty()) {
            lastError_ = "node is not installed";
            return -1;
        }
        // Process id plus serial keeps each start's socket path distinct; serial is only touched
        // under mutex_.
        static int serial = 0;
        const std::string path = (fs::temp_directory_path() / ("nodereader-" + std::to_string(::getpid()) +
                                                               "-" + std::to_string(serial++) + ".sock"))
                                     .string();
        // Its messages go to our stderr, where a failure to start shows.
        own_ = startChild(node, {node, (kNodeReaderDir / "dump.mjs").string(), "--serve", path}, {}, -1, 2);
        ownPath_ = path;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ready means a connect succeeds; it is retried every 20 ms up to the 60 s limit.
        while (std::chrono::steady_clock::now() < deadline) {
            if (int fd = connectTo(path); fd >= 0) {
                socket_ = path;
                return fd;
            }
            int status = 0;
            // WNOHANG reaps a server that died before listening, without blocking on one still
            // starting.
            if (::waitpid(own_, &status, WNOHANG) == own_) {
                own_ = -1;
                lastError_ = "it exited at start";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        lastError_ = "it did not start within 60 s";
        stopOwn();
        return -1;
    }

    // Only a server we started is stopped; a shared one is just forgotten, left running.
    void dropServer() {
        if (own_ > 0) stopOwn();
        socket_.clear();
    }

    void stopOwn() {
        if (own_ <= 0) return;
        // SIGTERM lets it remove its socket; one that does not end at once
        // is hung, and killed.
        ::kill(own_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // 0 means still running; reaping it, or an error, ends the loop.
        while (::waitpid(own_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(own_, SIGKILL);
                while (::waitpid(own_, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        own_ = -1;
        std::error_code ec;
        // The socket file is removed even if the server did; a missing file is ignored through ec.
        fs::remove(ownPath_, ec);
        if (socket_ == ownPath_) socket_.clear();
    }

    // Sends the request and reads "STATUS OUTBYTES ERRBYTES\n", the output
    // and the error text; false when the server failed us.
    bool exchange(int fd, const std::string& request, std::chrono::milliseconds timeout,
                  ProcessResult& result) {
        for (std::size_t sent = 0; sent < request.size();) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE ending the test
            // process.
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                lastError_ = std::string("send: ") + std::strerror(errno);
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        // The timeout counts from when the request is fully sent.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string answer;
        char buffer[65536];
        // The answer is complete only when the server closes the connection, so reading runs to
        // end of file.
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                lastError_ = "timed out";
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) break;
            // A poll timeout slice just loops back to recheck the deadline.
            if (ready <= 0) continue;
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        int status = -1;
        std::size_t outBytes = 0, errBytes = 0;
        // For "1 0 6\noops!\n" the header is "1 0 6", the newline is at 5, and the answer must be
        // exactly 5 + 1 + 0 + 6 = 12 bytes.
        const std::size_t header = answer.find('\n');
        if (header == std::string::npos ||
            std::sscanf(answer.substr(0, header).c_str(), "%d %zu %zu", &status, &outBytes, &errBytes) != 3 ||
            answer.size() != header + 1 + outBytes + errBytes) {
            lastError_ = "a broken answer (" + std::to_string(answer.size()) + " bytes)";
            return false;
        }
        result.exitCode = status;
        result.out = answer.substr(header + 1, outBytes);
        // The rest holds exactly errBytes bytes, as the size check ensured.
        result.err = answer.substr(header + 1 + outBytes);
        return true;
    }

    std::mutex mutex_;
    std::string socket_; // the server asked, "" until one answers
    pid_t own_ = -1;     // the server this process started, if any
    std::string ownPath_;
    // Set once the NODE_READER_SOCKET attempt has been made, whether or not it worked.
    bool sharedTried_ = false;
    // The reason for the most recent failure, quoted in ask's error text.
    std::string lastError_;
};

NodeReaderServer& nodeReaderServer() {
    // Created on first use; destroyed at exit, which stops any server of our own.
    static NodeReaderServer server;
    return server;
}

} // namespace

// Only looks for node and the mdb-reader package file; it starts nothing.
std::string whyNoNodeReader() {
    if (nodeProgram().empty()) return "node is not installed";
    if (!fs::exists(kNodeReaderDir / "node_modules" / "mdb-reader" / "package.json"))
        return "tools/nodereader/node_modules is missing (run tools/install-deps.sh)";
    return "";
}

ProcessResult runNodeReader(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    return nodeReaderServer().ask(args, timeout);
}

} // namespace jet::readers
