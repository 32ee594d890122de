// accesscopy: copies an Access database into a new .mdb (Jet 4) or .accdb
// (ACE 12) file, listing what it leaves out.
// Relies on CopyOptions (the command line) and AccessCopy (the copy).
// Guarantees: exit 0 only when the copy is complete but for the items it
// lists as skipped; 1 when it failed (the destination is then not made), 2
// on a bad command line, 128 + the signal's number when SIGINT, SIGTERM or
// SIGHUP stopped it (the copy's temporary file is then removed). Progress
// goes to standard error when it is a terminal; the summary to standard
// output.
#include "AccessCopy.h"
#include "CopyOptions.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The signal that asked the copy to stop (0: none). The handler only sets
// it; the copy looks between rows and steps, and unwinds, removing its
// temporary file, as for any failure.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signal) {
    stopSignal.store(signal);
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that a signal never fails a read or write of the copy.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        ::sigaction(s, &action, nullptr);
}

#ifdef ACCESSCOPY_PAUSE_POINTS
// Only in the test build of the program (accesscopy_paused), for the tests
// that stop a copy at a chosen moment: with ACCESSCOPY_TEST_PAUSE set to a
// number of rows, the copy waits, once that many rows are copied, for a stop
// signal (or to be killed); set to "written", it waits once the copy is
// complete under its temporary name. It says so on standard error first, so
// the test knows when to signal.
class PausePoint {
public:
    PausePoint() {
        if (const char* at = std::getenv("ACCESSCOPY_TEST_PAUSE")) {
            const std::string text = at;
            if (text == "written")
                atWritten_ = true;
            else if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
                atRows_ = std::stoull(text);
        }
    }
    void rows(std::uint64_t copied) {
        if (atRows_ && copied >= *atRows_) {
            atRows_.reset();
            pause("after " + std::to_string(copied) + " rows");
        }
    }
    void written() {
        if (atWritten_) pause("written");
    }

private:
    // Signals are blocked while the flag is looked at, and sigsuspend lets
    // them in and waits in one step, so that none is missed between.
    static void pause(const std::string& where) {
        sigset_t blocked, before;
        sigemptyset(&blocked);
        for (int s : kStopSignals)
            sigaddset(&blocked, s);
        ::sigprocmask(SIG_BLOCK, &blocked, &before);
        std::cerr << "accesscopy: paused " << where << std::endl;
        while (stopSignal.load() == 0)
            ::sigsuspend(&before);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    std::optional<std::uint64_t> atRows_;
    bool atWritten_ = false;
};
#else
// The shipped program never pauses and reads no test setting.
class PausePoint {
public:
    void rows(std::uint64_t) {}
    void written() {}
};
#endif

// One line rewritten in place, when shown: the table being copied and its
// rows. Asked by the copy whether a stop signal came.
class ProgramProgress : public accesscopy::CopyProgress {
public:
    explicit ProgramProgress(bool show) : show_(show) {}
    bool stopRequested() override { return stopSignal.load() != 0; }
    void written() override { pause_.written(); }
    void tableStarted(const std::string& table, std::size_t number, std::size_t tables,
                      std::uint64_t rows) override {
        before_ += done_;
        done_ = 0;
        if (show_) {
            if (started_) std::cerr << "\n";
            started_ = true;
        }
        head_ = "table " + std::to_string(number) + "/" + std::to_string(tables) + " " + table + ": ";
        total_ = rows;
        rowsCopied(0);
    }
    void rowsCopied(std::uint64_t done) override {
        done_ = done;
        if (show_) std::cerr << "\r" << head_ << done << "/" << total_ << " rows" << std::flush;
        pause_.rows(before_ + done);
    }
    ~ProgramProgress() override {
        if (started_) std::cerr << "\n";
    }

private:
    bool show_;
    PausePoint pause_;
    std::string head_;
    std::uint64_t total_ = 0;
    std::uint64_t before_ = 0; // the rows of the tables before this one
    std::uint64_t done_ = 0;
    bool started_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const accesscopy::ParseResult parsed =
        accesscopy::parseCopyOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.help ? std::cout : std::cerr) << parsed.message;
        return parsed.help ? 0 : 2;
    }
    accesscopy::CopyOptions options = *parsed.options;
    std::string error;
    const std::optional<std::string> sourcePassword =
        tools::readPassword(options.sourcePasswordFrom, options.source, error);
    const std::optional<std::string> destinationPassword =
        sourcePassword ? tools::readPassword(options.destinationPasswordFrom, options.destination, error)
                       : std::nullopt;
    if (!sourcePassword || !destinationPassword) {
        std::cerr << "accesscopy: " << error << "\n";
        return 2;
    }
    options.sourcePassword = *sourcePassword;
    options.destinationPassword = *destinationPassword;
    const bool showProgress = options.progress == accesscopy::CopyOptions::Progress::Always ||
                              (options.progress == accesscopy::CopyOptions::Progress::Auto && ::isatty(2));
    catchStopSignals();
    accesscopy::CopySummary summary;
    try {
        ProgramProgress progress(showProgress);
        summary = accesscopy::copyDatabase(options, &progress);
    } catch (const std::exception& e) {
        if (const int signal = stopSignal.load()) {
            std::cerr << "accesscopy: stopped by signal " << signal << "; " << options.destination
                      << " was not made\n";
            return 128 + signal;
        }
        std::cerr << "accesscopy: " << e.what() << "\n"
                  << "accesscopy: nothing was copied; " << options.destination << " was not made\n";
        return 1;
    }
    std::cout << options.source << " -> " << options.destination << ": " << summary.text();
    return 0;
}
