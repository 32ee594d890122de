// TickSchedule: the managed crontab block, read and written through the
// crontab command (see TickSchedule.h).
#include "TickSchedule.h"

#include "CSchedulerBatchFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tickschedule {

namespace {

// cron turns an unescaped % of a command into a line break.
std::string CronEscape(const std::string& command) {
    // Escaping after shell quoting puts the backslash into the final cron line: "a%b" becomes
    // "a\%b".
    std::string out;
    for (char c : command) {
        if (c == '%') out += '\\';
        out += c;
    }
    return out;
}

// Splits on LF and drops the empty piece after a final LF; text without a final LF still yields
// its last line, to which WithBlock then adds an LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct Outcome {
    bool started = false;
    int exitCode = -1;
    std::string out, err;
};

// The first executable `name` in a folder of PATH.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to /usr/bin and /bin.
    const std::string folders = path && *path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // The <= visits the piece after a trailing ":", which is empty and skipped.
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        at = end + 1;
        // Relative entries are skipped as well; with PATH "/usr/bin::bin" only /usr/bin is tried.
        if (folder.empty() || folder.front() != '/') continue; // never the current folder
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs crontab with one argument, feeding it `input`; its output and exit
// code. Only async-signal-safe calls between fork and exec.
Outcome RunCrontab(const char* argument, const std::string& input, std::string& why) {
    Outcome outcome;
    const std::string program = FindOnPath("crontab");
    if (program.empty()) {
        why = "the crontab command is not on PATH (is cron installed?)";
        return outcome;
    }
    int in[2], out[2], err[2];
    // The ends are close-on-exec, so after exec the child keeps only the copies dup2 made on 0, 1
    // and 2.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    const char* argv[] = {program.c_str(), argument, nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        why = std::string("cannot start crontab: ") + std::strerror(errno);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return outcome;
    }
    // A crontab is small: written whole before reading. A crontab that ends
    // before reading it all must not end us with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // The number of bytes crontab accepted, checked against the input size once it has ended.
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(in[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Reading both pipes together until each reaches end of file keeps crontab from blocking on
    // one full pipe while the other is being read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<size_t>(n));
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A crontab that ended before taking all of the input counts as a failure even when it exited
    // 0.
    if (!WIFEXITED(status) || done != input.size()) {
        why = program + " did not end normally";
        return outcome;
    }
    outcome.started = true;
    outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

// The user's crontab; false when it cannot be read for sure.
bool ReadCrontab(std::string& text, std::string& why) {
    // An empty input writes nothing, so crontab sees end of file at once.
    const Outcome listed = RunCrontab("-l", {}, why);
    if (!listed.started) return false;
    if (listed.exitCode == 0) {
        text = listed.out;
        return true;
    }
    // The one failure that means "empty": the user has none yet.
    if (listed.err.find("no crontab for") != std::string::npos) {
        text.clear();
        return true;
    }
    why = "crontab -l failed: " + listed.err;
    return false;
}

bool Change(const std::string& block, std::string& why) {
    std::string current;
    if (!ReadCrontab(current, why)) return false;
    std::string wanted;
    if (!WithBlock(current, block, wanted, why)) return false;
    // Equal text skips the write, so installing twice runs crontab -l only.
    if (wanted == current) return true;
    const Outcome written = RunCrontab("-", wanted, why);
    if (!written.started) return false;
    if (written.exitCode != 0) {
        why = "crontab - failed: " + written.err;
        return false;
    }
    return true;
}

} // namespace

std::string ManagedBlock(const std::string& program, std::string& why) {
    if (const std::string refused = CheckCommandPath(program); !refused.empty()) {
        why = "the program's path " + refused;
        return {};
    }
    const std::string command = CronEscape(ShellQuote(program));
    // Two cron lines run the program every minute with /Tick and at boot with /Tick:Startup,
    // between the marker lines WithBlock looks for.
    return std::string(kBeginMarker) + "\n* * * * * " + command + " /Tick\n@reboot " + command +
           " /Tick:Startup\n" + kEndMarker + "\n";
}

// Drops every marked block and appends `block` at the end: "A\n<begin>\nx\n<end>\nB\n" with an
// empty block gives "A\nB\n".
bool WithBlock(const std::string& crontab, const std::string& block, std::string& result, std::string& why) {
    std::string kept;
    bool inside = false;
    for (const std::string& line : Lines(crontab)) {
        // A second begin line inside a block is dropped like any other line of the block.
        if (!inside && line == kBeginMarker) {
            inside = true;
            continue;
        }
        if (inside) {
            if (line == kEndMarker) inside = false;
            continue;
        }
        kept += line + "\n";
    }
    // Without its end line everything after the begin line would be lost, so nothing is changed.
    if (inside) {
        why = "the crontab holds the line \"" + std::string(kBeginMarker) +
              "\" without its end line; fix it with crontab -e";
        return false;
    }
    result = kept + block;
    return true;
}

bool InstallTick(const std::string& program, std::string& why) {
    const std::string block = ManagedBlock(program, why);
    // ManagedBlock returns empty only when it refuses, with `why` set.
    return !block.empty() && Change(block, why);
}

bool RemoveTick(std::string& why) {
    // An empty block leaves the crontab without the managed lines.
    return Change({}, why);
}

} // namespace tickschedule
