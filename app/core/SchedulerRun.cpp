// SchedulerRun: the detached start, the supervisor and the login check (see
// SchedulerRun.h). Between fork and exec only async-signal-safe calls are
// made: the caller may have threads.
#include "SchedulerRun.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>
#include <vector>

namespace schedulerrun {

namespace {

// The shell that runs a task's command file. It is named by absolute path, since the environment
// may have no useful PATH.
constexpr char kShell[] = "/bin/sh";
constexpr char kNull[] = "/dev/null";
// How long a run ended at its kill time has between SIGTERM and SIGKILL;
// the console helper itself gives the program 20 seconds to stop.
constexpr int64_t kGraceSeconds = 30;

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Turns a waitpid status into one exit code the way a shell does. A normal exit keeps its code,
// and death by signal n gives 128+n (SIGTERM, 15, gives 143). Any other status counts as
// kCannotRun.
int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kCannotRun;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace

// Forks twice, so the supervisor is never this process's child. The first child calls setsid,
// forks again and exits at once, and this process reaps it. The grandchild execs the program. A
// close-on-exec pipe tells a successful exec (end of file) from a failed one (its errno sent down
// the pipe).
bool StartSupervisor(const std::string& program, const std::string& name, int64_t killAt, std::string& why) {
    const std::string killText = std::to_string(killAt);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("/Supervise"),
                            const_cast<char*>(name.c_str()), const_cast<char*>(killText.c_str()), nullptr};
    // The grandchild writes its errno here when exec fails; end of file
    // means it ran.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t first = ::fork();
    if (first < 0) {
        why = std::string("cannot start a process: ") + std::strerror(errno);
        CloseQuietly(report[0]);
        CloseQuietly(report[1]);
        return false;
    }
    if (first == 0) {
        ::close(report[0]);
        ::setsid();
        // The first child's exit code tells the parent whether the second fork worked: 1 when it
        // failed, 0 otherwise.
        const pid_t second = ::fork();
        if (second != 0) ::_exit(second < 0 ? 1 : 0);
        // Not a session leader: it can never take a terminal.
        const int null = ::open(kNull, O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // When open returned 0, 1 or 2, that descriptor is now a standard stream and must stay
            // open.
            if (null > 2) ::close(null);
        }
        ::execv(program.c_str(), argv.data());
        // Reached only when execv failed. errno is saved before write can change it, and _exit
        // skips exit handlers and stdio buffers copied from the parent.
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Reaping the first child here keeps it from lingering as a zombie. Its status is checked only
    // after the pipe says how exec went.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    // By now only the grandchild holds the write end. This read blocks until the grandchild either
    // execs, which closes that end through O_CLOEXEC and gives 0 bytes, or writes its errno.
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A whole int read means execv failed. Anything shorter falls through to the first child's
    // status.
    if (n == static_cast<ssize_t>(sizeof error)) {
        why = "cannot start " + program + ": " + std::strerror(error);
        return false;
    }
    // A first child that was killed or exited with 1 means the second fork failed, so nothing was
    // started.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "cannot start " + program + " detached";
        return false;
    }
    return true;
}

int Supervise(taskstore::TaskStore& store, const std::string& name, int64_t killAt, std::string& err) {
    try {
        // (1) Kept open for the run; the command inherits it.
        const int runLock = store.TryRunLock(name);
        // The lock is taken before the task is read, so two supervisors of one task cannot both
        // get past this point.
        if (runLock < 0) {
            err = name + ": a run of this task is still going";
            return kAlreadyRunning;
        }
        const std::optional<taskstore::StoredTask> task = store.Find(name);
        if (!task || !task->Fields) {
            err = name + ": " + (task ? task->Damage : std::string("no such task"));
            ::close(runLock);
            return kCannotRun;
        }
        const std::string application = task->Fields->Application;
        const std::string folder = task->Fields->WorkingFolder;
        if (application.empty()) {
            err = name + ": the task has no command file";
            ::close(runLock);
            return kCannotRun;
        }
        const std::string outPath = store.StateFolder() + "/" + name + ".out";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open(kNull, O_RDONLY | O_CLOEXEC);
        // The command waits on this pipe until its start is recorded (3).
        int go[2];
        if (out < 0 || null < 0 || ::pipe2(go, O_CLOEXEC) != 0) {
            err = name + ": cannot prepare the run: " + std::strerror(errno);
            CloseQuietly(out);
            CloseQuietly(null);
            ::close(runLock);
            return kCannotRun;
        }
        // SIGCHLD is blocked before the fork, so an end of the command that falls between waitpid
        // and sigtimedwait stays pending and wakes the wait at once. The child restores the old
        // mask before exec.
        sigset_t childEnded, previous;
        sigemptyset(&childEnded);
        sigaddset(&childEnded, SIGCHLD);
        sigprocmask(SIG_BLOCK, &childEnded, &previous);
        const char* argv[] = {"sh", application.c_str(), nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0); // (2)
            ::close(go[1]);
            char byte;
            // Waits for end of file on the go pipe. It comes when the supervisor closes go[1]
            // after recording the start, or the group is killed first. Nothing is ever written to
            // the pipe.
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::fcntl(runLock, F_SETFD, 0); // (1)
            ::dup2(null, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            // A working folder that cannot be entered is reported in the .out file, which is
            // already standard error here.
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                static const char text[] = "cannot enter the task's working folder\n";
                [[maybe_unused]] const ssize_t n = ::write(2, text, sizeof text - 1);
                ::_exit(kCannotRun);
            }
            ::execv(kShell, const_cast<char* const*>(argv));
            ::_exit(kCannotRun);
        }
        ::close(go[0]);
        CloseQuietly(out);
        CloseQuietly(null);
        if (child < 0) {
            err = name + ": cannot start the command: " + std::strerror(errno);
            ::close(go[1]);
            ::close(runLock);
            return kCannotRun;
        }
        ::setpgid(child, child); // (2) whichever of the two runs first
        taskstore::RunState state;
        state.Pid = child;
        state.Start = Now();
        try {
            store.WriteRunState(name, state); // (3)
        } catch (const taskstore::TaskStoreError& e) {
            // A run nobody can see is not started.
            ::kill(-child, SIGKILL);
            ::close(go[1]);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            ::close(runLock);
            err = name + ": " + e.what();
            return kCannotRun;
        }
        ::close(go[1]);

        int status = 0;
        int64_t deadline = killAt;
        int signalled = 0; // 0, SIGTERM, SIGKILL: what the group was sent (4)
        for (;;) {
            // With killAt 0 the wait simply blocks. Otherwise it polls, sleeping in sigtimedwait
            // until SIGCHLD or the deadline.
            const pid_t ended = ::waitpid(child, &status, deadline ? WNOHANG : 0);
            if (ended == child) break;
            if (ended < 0) {
                if (errno == EINTR) continue;
                err = name + ": lost the command: " + std::strerror(errno);
                status = -1;
                break;
            }
            const int64_t now = Now();
            // The first deadline sends SIGTERM and moves the deadline kGraceSeconds on. The second
            // sends SIGKILL and sets the deadline to 0, after which waitpid blocks. For example,
            // killAt 1000 gives SIGTERM at 1000 and SIGKILL at 1030 or later.
            if (now >= deadline) {
                signalled = signalled ? SIGKILL : SIGTERM;
                ::kill(-child, signalled);
                deadline = signalled == SIGKILL ? 0 : now + kGraceSeconds;
                continue;
            }
            // The sleep lasts at most the seconds left to the deadline. An early wake just loops
            // back to waitpid.
            const timespec wait{static_cast<time_t>(deadline - now), 0};
            sigtimedwait(&childEnded, nullptr, &wait);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        state.End = Now();
        // A status of -1 marks a lost command and is recorded as kCannotRun.
        state.ExitCode = status < 0 ? kCannotRun : StatusOf(status);
        store.WriteRunState(name, state); // (3)
        ::close(runLock);
        return *state.ExitCode;
    } catch (const taskstore::TaskStoreError& e) {
        err = name + ": " + e.what();
        return kCannotRun;
    }
}

bool IsLoggedOn(const std::string& user, const std::string& utmpFile) {
    // utmpxname selects the file that setutxent and getutxent read. Only live login entries
    // (USER_PROCESS) count below.
    if (user.empty() || ::utmpxname(utmpFile.c_str()) != 0) return false;
    ::setutxent();
    bool found = false;
    while (const utmpx* entry = ::getutxent()) {
        if (entry->ut_type != USER_PROCESS) continue;
        // ut_user need not end in a NUL, so the comparison is bounded by its size. A longer user
        // name is rejected, because only its prefix was compared.
        if (::strncmp(entry->ut_user, user.c_str(), sizeof entry->ut_user) == 0 &&
            user.size() <= sizeof entry->ut_user) {
            found = true;
            break;
        }
    }
    ::endutxent();
    return found;
}

std::string CurrentUserName() {
    // An unknown uid, or one without a name, gives an empty string.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : std::string();
}

} // namespace schedulerrun
