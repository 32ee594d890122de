// The console helper's run of one session (see ConsoleSession.h).
//
// The loop's states, in order; each only moves forward:
//  1. started: the child runs; the command socket is tried every 50 ms until
//     it exists (a stop request is remembered meanwhile).
//  2. connected: "<STOP>" goes out once a stop was requested.
//  3. stopping: the grace period runs from the request; then SIGTERM, then
//     SIGKILL, to the child's whole group.
//  4. ended: the child's pidfd became readable; what the status socket still
//     holds is printed, then the loop ends.
#include "ConsoleSession.h"

#include "CString.h"
#include "PrivateSocket.h"
#include "VisibleText.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSessionSwitch = "/Session:";
constexpr const char* kProgramStem = "Quillon";
constexpr std::chrono::milliseconds kConnectRetry{50};

// The run's texts may hold CR LF line ends (the program's "Source
// database:" lines); on Linux every line ends in LF alone, so output piped
// to a file or a tool has one kind of line end. A lone CR becomes LF too.
std::string WithLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// Standard output: on a terminal, each text on a line of its own with the
// latest percent standing at the right of the current line; elsewhere plain
// lines. Write failures are ignored: a closed pipe must not end a run.
class ConsoleOutput {
public:
    ConsoleOutput() : m_terminal(::isatty(STDOUT_FILENO) == 1) {}

    void Text(const std::string& text) { Write(text); }

    void Line(const std::string& raw) {
        // Names in the run's texts come from the databases: a control
        // character in one is shown, never sent to the terminal.
        const std::string text = base::visibleText(WithLineFeeds(raw), true);
        if (m_terminal) {
            AtProgressColumn("    "); // erases a percent shown
            Write("\n" + text);
            m_lineOpen = true;
        } else {
            Write(text + "\n");
        }
    }

    void ErrorLine(const std::string& text) { Line("-- " + text); }

    void Percent(int percent) {
        const std::string text = std::to_string(percent) + "%";
        if (m_terminal) {
            AtProgressColumn(text);
            m_lineOpen = true;
        } else if (percent != m_lastPercent) {
            Write(text + "\n");
        }
        m_lastPercent = percent;
    }

    // Ends the open line on a terminal, so the shell's prompt starts clean.
    void Finish() {
        if (m_terminal && m_lineOpen) Write("\n");
    }

private:
    void AtProgressColumn(const std::string& text) {
        winsize size{};
        const int width =
            ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        const int column = width > 5 ? width - 5 : 0;
        // To the row's start, then forward: "ESC[0C" would still move one.
        std::string move = "\r";
        if (column > 0) move += "\033[" + std::to_string(column) + "C";
        Write(move + text);
    }

    void Write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    bool m_terminal;
    bool m_lineOpen = false;
    int m_lastPercent = -1;
};

std::string Utf8(const std::u16string& text) {
    return CString(text).ToUtf8();
}

// Prints one status message: operation, error, then progress, each shown
// when its text is not empty.
void ShowStatus(ConsoleOutput& out, const std::string& message) {
    const std::u16string text = tl::DecodeMessage(message);
    std::u16string part;
    if (tl::ExtractTaggedText(text, u"OPERATION", part) && !part.empty()) out.Line(Utf8(part));
    if (tl::ExtractTaggedText(text, u"ERROR", part) && !part.empty()) out.Line(Utf8(part));
    if (tl::ExtractTaggedText(text, u"PROGRESS", part) && !part.empty()) {
        // The leading digits, as the C runtime reads a number; 0 without.
        long value = 0;
        size_t i = part[0] == u'-' || part[0] == u'+' ? 1 : 0;
        for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9' && value < INT_MAX; ++i)
            value = value * 10 + (part[i] - u'0');
        out.Percent(static_cast<int>(part[0] == u'-' ? -value : value));
    }
}

// What the program writes to its standard output and error, read through a
// pipe of the helper's. A run's log lines there repeat what the status
// socket carries, so they are printed only when no status socket ever
// served (then they are the run's only report); lines that begin with the
// program's name are its own diagnostics (a session that cannot be
// prepared, a settings problem): printed once the run reports, or after
// the helper's line when it never did. Unread lines are kept up to a bound.
class ProgramOutput {
public:
    bool Open(std::string& error) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = std::string("cannot make the program's output pipe: ") + std::strerror(errno);
            return false;
        }
        m_read = tl::FileDescriptor(fds[0]);
        m_write = tl::FileDescriptor(fds[1]);
        ::fcntl(m_read.Get(), F_SETFL, ::fcntl(m_read.Get(), F_GETFL) | O_NONBLOCK);
        return true;
    }
    int ReadEnd() const { return m_read.Get(); }
    int WriteEnd() const { return m_write.Get(); }
    // The child holds its own copy once started.
    void CloseWriteEnd() { m_write.Close(); }

    // Reads what is there; false at the end of the output (or on an error).
    bool Read() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_read.Get(), buffer, sizeof buffer);
            if (n > 0) {
                m_partial.append(buffer, static_cast<size_t>(n));
                TakeLines();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (!m_partial.empty()) Take(std::exchange(m_partial, {}));
            m_read.Close();
            return false;
        }
    }
    bool IsOpen() const { return m_read.IsOpen(); }

    std::deque<std::string> TakeReasons() { return std::exchange(m_reasons, {}); }
    std::deque<std::string> TakeLog() { return std::exchange(m_log, {}); }

private:
    static constexpr size_t kKeptLines = 200;
    static constexpr size_t kLongestLine = 16384;

    void TakeLines() {
        size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            Take(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        // A line without an end is cut rather than kept growing.
        if (m_partial.size() > kLongestLine) Take(std::exchange(m_partial, {}));
    }
    void Take(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::deque<std::string>& into =
            line.compare(0, std::strlen(kProgramStem) + 2, std::string(kProgramStem) + ": ") == 0 ? m_reasons
                                                                                                  : m_log;
        if (into.size() == kKeptLines) into.pop_front();
        into.push_back(std::move(line));
    }

    tl::FileDescriptor m_read, m_write;
    std::string m_partial;
    std::deque<std::string> m_reasons, m_log;
};

// The four signals that ask for a stop, blocked and read from a signalfd;
// SIGPIPE ignored. The child gets them back at their defaults.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&m_set);
        for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
            sigaddset(&m_set, signal);
        ::sigprocmask(SIG_BLOCK, &m_set, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        m_fd = tl::FileDescriptor(::signalfd(-1, &m_set, SFD_NONBLOCK | SFD_CLOEXEC));
    }
    int Descriptor() const { return m_fd.Get(); }
    const sigset_t& Set() const { return m_set; }
    // True when at least one stop signal was pending.
    bool Drain() {
        bool any = false;
        signalfd_siginfo info;
        while (::read(m_fd.Get(), &info, sizeof info) == ssize_t(sizeof info))
            any = true;
        return any;
    }

private:
    sigset_t m_set;
    tl::FileDescriptor m_fd;
};

// Starts the program; 0 with the reason in `error` on failure.
pid_t StartProgram(const std::vector<std::string>& arguments, const StopSignals& signals, int output,
                   std::string& error) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Its own process group: Ctrl+C at the terminal reaches the helper only,
    // and a forced end reaches everything the program started.
    posix_spawnattr_setpgroup(&attributes, 0);
    // SIGPIPE stays ignored: a helper that has gone must not end the run at
    // its next log line.
    sigset_t none, defaults = signals.Set();
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A background process group must never read the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its output comes to the helper, which prints each line once.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        error = "Error creating process: " + std::string(std::strerror(result));
        return 0;
    }
    return pid;
}

} // namespace

bool ParseSessionArgument(const std::string& argument, std::string& name) {
    if (argument.compare(0, kSessionSwitch.size(), kSessionSwitch) != 0) return false;
    name = argument.substr(kSessionSwitch.size());
    return !name.empty();
}

std::string OwnFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

// One run of the program, in the phases RunConsoleSession takes in order:
// Start, Watch (the loop's states, above), ShowWhatRemains, then Result.
class SessionRun {
public:
    explicit SessionRun(const SessionOptions& options) : m_options(options) {}

    // Makes the run folder and the status socket and starts the program;
    // false (the reason printed) when any of it fails.
    bool Start() {
        std::string error;
        if (m_signals.Descriptor() < 0)
            return Fail(std::string("cannot watch the stop signals: ") + std::strerror(errno));
        if (m_options.programFolder.empty())
            return Fail("Error creating process: the helper's own folder is unknown");
        if (!m_folder.Make(error) || !m_statusListener.Listen(m_folder.SocketPath("status"), error))
            return Fail(error);
        m_commandPath = m_folder.SocketPath("command");
        if (!m_programOutput.Open(error)) return Fail(error);
        m_child =
            StartProgram({m_options.programFolder + "/" + kProgramStem, "/Session:" + m_options.sessionName,
                          "/Pipe_Command:" + m_commandPath, "/Pipe_Status:" + m_statusListener.Path()},
                         m_signals, m_programOutput.WriteEnd(), error);
        m_programOutput.CloseWriteEnd();
        if (m_child == 0) return Fail(error);
        m_childFd = tl::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_child, 0)));
        if (!m_childFd.IsOpen()) {
            // Without a way to watch the child, end it rather than leave it
            // running unwatched.
            const std::string why = std::string("cannot watch the program: ") + std::strerror(errno);
            ::kill(-m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            return Fail(why);
        }
        m_nextConnect = Clock::now();
        return true;
    }

    // The loop: acts on the state, then waits for the next event or
    // deadline, until the program has ended.
    void Watch() {
        for (;;) {
            const Clock::time_point now = Clock::now();
            ConnectCommand(now);
            PassStopOn(now);
            pollfd fds[5] = {{m_childFd.Get(), POLLIN, 0},
                             {m_signals.Descriptor(), POLLIN, 0},
                             {-1, POLLIN, 0},
                             {-1, POLLIN, 0},
                             {m_programOutput.ReadEnd(), POLLIN, 0}};
            if (!m_status.IsOpen())
                fds[2].fd = m_statusListener.Descriptor();
            else
                fds[3].fd = m_status.Descriptor();
            const int ready = ::poll(fds, 5, NextTimeout());
            if (ready < 0 && errno != EINTR) {
                m_helperError = std::string("cannot wait: ") + std::strerror(errno);
                m_out.ErrorLine(*m_helperError);
                RequestForcedEnd(Clock::now());
                continue;
            }
            if (fds[1].revents != 0 && m_signals.Drain() && !m_stopRequested) {
                m_stopRequested = true; // acted on once; later requests change nothing
                m_stopAt = Clock::now();
            }
            if (fds[2].revents != 0) Accept();
            if (fds[3].revents != 0) {
                std::string message, error;
                const tl::ReceiveStatus got = m_status.Receive(message, error);
                if (got == tl::ReceiveStatus::Message)
                    ShowStatus(m_out, message);
                else if (got != tl::ReceiveStatus::OverSize)
                    m_status.Close(); // the program closed its end
            }
            if (fds[4].revents != 0) m_programOutput.Read();
            // The program's own lines once it reports; until then they may be
            // the reason it never does, shown after the helper's line.
            if (m_connected || m_statusSeen) ShowReasons();
            if (fds[0].revents != 0 && ::waitid(P_PID, static_cast<id_t>(m_child), &m_ended, WEXITED) == 0)
                return;
        }
    }

    // What the program sent or wrote before it ended and is still queued; a
    // descendant that still holds a socket or the pipe is not waited for.
    void ShowWhatRemains() {
        if (!m_status.IsOpen()) Accept();
        while (m_status.IsOpen()) {
            pollfd fd{m_status.Descriptor(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0) break;
            std::string message, error;
            const tl::ReceiveStatus got = m_status.Receive(message, error);
            if (got == tl::ReceiveStatus::Message)
                ShowStatus(m_out, message);
            else if (got != tl::ReceiveStatus::OverSize)
                break;
        }
        while (m_programOutput.IsOpen()) {
            pollfd fd{m_programOutput.ReadEnd(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0 || !m_programOutput.Read()) break;
        }
    }

    // The exit code, after the closing lines.
    int Result() {
        int result;
        if (m_helperError) {
            result = kHelperFailed;
        } else if (m_termSent) {
            // Ended by force: never reported as the run's own result.
            m_out.ErrorLine("The run did not stop within the grace period and was ended.");
            result = 3;
        } else if (m_ended.si_code != CLD_EXITED) {
            m_out.ErrorLine("The program ended by signal " + std::to_string(m_ended.si_status) + ".");
            result = 1;
        } else {
            result = m_ended.si_status;
            // A program that never reached its run (neither socket) could not
            // prepare the session; one that did has reported its own errors.
            if (!m_connected && !m_statusSeen && result != 0) ExplainNoRun();
        }
        // The program's own lines not shown yet, and its log when no status
        // socket carried it.
        ShowReasons();
        if (!m_statusSeen)
            for (const std::string& line : m_programOutput.TakeLog())
                m_out.Line(line);
        m_out.Finish();
        return result;
    }

private:
    bool Fail(const std::string& error) {
        m_out.ErrorLine(error);
        m_out.Finish();
        return false;
    }

    // Until the command socket exists, tried every kConnectRetry.
    void ConnectCommand(Clock::time_point now) {
        if (m_connected || m_helperError || now < m_nextConnect) return;
        std::string error;
        bool missing = false;
        if (m_command.Connect(m_commandPath, error, &missing)) {
            m_connected = true;
        } else if (!missing) {
            m_helperError = error;
            m_out.ErrorLine("Error connecting to converter.");
            m_out.ErrorLine(error);
            RequestForcedEnd(now);
        } else {
            m_nextConnect = now + kConnectRetry;
        }
    }

    // A stop request: "<STOP>" once connected, then SIGTERM after the grace
    // period and SIGKILL after the kill delay, to the child's group.
    void PassStopOn(Clock::time_point now) {
        if (m_stopRequested && m_connected && !m_stopSent) {
            m_stopSent = true;
            // A program that has already gone makes the send fail; its exit
            // is seen by the loop.
            std::string error;
            m_command.Send(tl::EncodeMessage(tl::kStopCommand), error);
        }
        if (m_stopRequested && !m_termSent && now >= m_stopAt + m_options.grace) {
            m_termSent = true;
            m_termAt = now;
            ::kill(-m_child, SIGTERM);
        }
        if (m_termSent && !m_killSent && now >= m_termAt + m_options.killDelay) {
            m_killSent = true;
            ::kill(-m_child, SIGKILL);
        }
    }

    // The poll time-out to the nearest deadline; -1 without one.
    int NextTimeout() const {
        std::optional<Clock::time_point> deadline;
        auto consider = [&](bool active, Clock::time_point at) {
            if (active && (!deadline || at < *deadline)) deadline = at;
        };
        consider(!m_connected && !m_helperError, m_nextConnect);
        consider(m_stopRequested && !m_termSent, m_stopAt + m_options.grace);
        consider(m_termSent && !m_killSent, m_termAt + m_options.killDelay);
        if (!deadline) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait, INT_MAX));
    }

    void RequestForcedEnd(Clock::time_point now) {
        if (!m_stopRequested) {
            m_stopRequested = true;
            m_stopAt = now - m_options.grace; // no grace: the run cannot be asked
        }
    }

    void Accept() {
        std::string error;
        m_status = m_statusListener.TryAccept(error);
        m_statusSeen = m_statusSeen || m_status.IsOpen();
    }

    void ShowReasons() {
        for (const std::string& reason : m_programOutput.TakeReasons())
            m_out.Line(reason);
    }

    // The helper's line for a program that ended before its run, then the
    // program's reasons.
    void ExplainNoRun() {
        // The name is the likely fault only when the program gave no reason
        // or said so itself (by its message's number, not its text, which
        // may be in another language); otherwise its reason follows.
        const std::deque<std::string> reasons = m_programOutput.TakeReasons();
        const std::string notFound = ": " + tl::MessageNumberTag(tl::kSessionNotFoundMessage);
        bool nameUnknown = reasons.empty();
        for (const std::string& reason : reasons)
            nameUnknown = nameUnknown || reason.find(notFound) != std::string::npos;
        m_out.ErrorLine(nameUnknown ? "Error connecting to converter. Check session name."
                                    : "Error connecting to converter.");
        for (const std::string& reason : reasons)
            m_out.Line(reason);
    }

    const SessionOptions& m_options;
    ConsoleOutput m_out;
    StopSignals m_signals;
    tl::RunFolder m_folder;
    tl::PrivateListener m_statusListener;
    std::string m_commandPath;
    ProgramOutput m_programOutput;
    pid_t m_child = 0;
    tl::FileDescriptor m_childFd;
    tl::PrivateSocket m_status, m_command;
    bool m_statusSeen = false; // the program reached its run: the session was found
    bool m_connected = false, m_stopRequested = false, m_stopSent = false, m_termSent = false,
         m_killSent = false;
    std::optional<std::string> m_helperError; // ends the child by force, result 255
    Clock::time_point m_stopAt, m_termAt, m_nextConnect;
    siginfo_t m_ended{};
};

} // namespace

int RunConsoleSession(const SessionOptions& options) {
    SessionRun run(options);
    if (!run.Start()) return kHelperFailed;
    run.Watch();
    run.ShowWhatRemains();
    return run.Result();
}

} // namespace console
