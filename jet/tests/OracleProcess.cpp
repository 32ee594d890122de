// Child-process runner for the oracle comparison tests (see OracleProcess.h).
// Relies on: POSIX fork/execve/poll/waitpid. Guarantees: both pipes are drained
// together so a chatty child cannot block on a full pipe; every descriptor and
// the child are reaped on every path.
#include "OracleProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, copied into the child's environment list ahead of the extra entries.
extern char** environ;

namespace jet::oracle {

namespace {

// Owns one descriptor and closes it when destroyed or reset, so every pipe end is closed on every
// return or throw; copying is deleted so only one object ever closes a given descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the descriptor held now, if any, then takes the new one; -1 means nothing is held.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // O_CLOEXEC keeps the pipe ends from leaking into the executed program; dup2 onto 0, 1 and 2
    // makes copies without that flag, so the child's standard streams survive execve.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    // A directory with its execute bit set fails the S_ISREG check and is not taken for a program.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string findInPath(const std::string& name) {
    // A name containing a slash is used as given, with no PATH search.
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a trailing colon yield a final empty piece; empty pieces are skipped, so
    // "/a::/b" searches only /a and /b.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && isExecutable(dir + "/" + name)) return dir + "/" + name;
        start = end + 1;
    }
    return "";
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no empty element, while inner empty lines stay: "a\r\n\nb\n" gives
    // {"a", "", "b"}; empty text gives an empty vector.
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
    if (argv.empty()) throw std::invalid_argument("runProcess: empty argument list");
    std::string program = findInPath(argv[0]);
    // A missing program is reported as exit code 127 with a message in err, and nothing is forked.
    if (program.empty()) {
        result.err = argv[0] + ": not found";
        result.exitCode = 127;
        return result;
    }

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    // Extra entries are appended after the inherited ones, so a name already set appears twice in
    // the list.
    for (const auto& e : extraEnv)
        envStrings.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);

    Fd outRead, outWrite, errRead, errWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Standard input comes from /dev/null so the child cannot wait for input; if the open
        // fails, the inherited stdin stays.
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        ::dup2(outWrite.get(), 1);
        ::dup2(errWrite.get(), 2);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(127);
    }
    // The parent must close its write ends, or the reads would never see end of file after the
    // child exits.
    outWrite.reset();
    errWrite.reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // On timeout the child is killed and reading stops; waitpid below still reaps it.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {outRead.get(), POLLIN, 0};
        if (errOpen) fds[n++] = {errRead.get(), POLLIN, 0};
        // Waits at most a second per round: with 2500 ms left the timeout is 1000 ms.
        int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // POLLHUP and POLLERR are read too, so a read returning 0 or failing marks that stream
            // closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == outRead.get();
            if (got > 0) {
                (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                (isOut ? outOpen : errOpen) = false;
            }
        }
    }
    int status = 0;
    // Retried on EINTR so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exitCode keeps its default of -1 after a timeout or a death by signal.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace jet::oracle
