// One side of a bench run in a child process of its own, so that the peak
// resident memory the system reports for it (wait4's ru_maxrss) is that
// side's alone, shared by the benches that measure memory. Header only; the
// standard library and POSIX (fork, pipe, wait4).
//
// The child starts as a copy of the parent: its peak counts the parent's
// resident pages it touches, so a bench keeps its parent small (it makes
// its samples in a child too, and holds no large data across runs).
#pragma once

#include "BenchFigures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct ChildRun {
    double seconds = 0;          // from the fork to the child's end, as the parent saw it
    double peakMiB = 0;          // the child's peak resident memory
    std::vector<double> figures; // what the work handed back
};

// Runs `work` (a callable returning std::vector<double>, at most 16 figures)
// in a child process and waits for it. The child's exception, a figure list
// too long, a crash or a lost pipe throws std::runtime_error naming `what`
// (the child's own message goes to stderr).
template <class Work> ChildRun RunInChild(const std::string& what, Work&& work) {
    constexpr std::size_t kMaxFigures = 16;
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error(what + ": pipe failed");
    std::fflush(nullptr); // nothing buffered is written twice
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::runtime_error(what + ": fork failed");
    }
    if (child == 0) {
        ::close(ends[0]);
        int status = 0;
        double message[kMaxFigures + 1] = {};
        try {
            const std::vector<double> figures = work();
            if (figures.size() > kMaxFigures) throw std::runtime_error("too many figures");
            message[0] = static_cast<double>(figures.size());
            for (std::size_t i = 0; i < figures.size(); ++i)
                message[i + 1] = figures[i];
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s failed: %s\n", what.c_str(), e.what());
            status = 1;
        }
        if (::write(ends[1], message, sizeof message) != static_cast<ssize_t>(sizeof message)) status = 1;
        std::fflush(nullptr);
        std::_Exit(status);
    }
    ::close(ends[1]);
    double message[kMaxFigures + 1] = {};
    const bool read = ::read(ends[0], message, sizeof message) == static_cast<ssize_t>(sizeof message);
    ::close(ends[0]);
    int status = 0;
    rusage usage{};
    const bool waited = ::wait4(child, &status, 0, &usage) == child;
    if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read)
        throw std::runtime_error(what + " failed in its child process");
    ChildRun run;
    run.seconds = SecondsSince(start);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    const std::size_t count = static_cast<std::size_t>(message[0]);
    run.figures.assign(message + 1, message + 1 + std::min(count, kMaxFigures));
    return run;
}

} // namespace bench
