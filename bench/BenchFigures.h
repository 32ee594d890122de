// The spread of a bench's repeated measurements (min, median, max), shared by
// every bench so that each reports its samples the same way, the seconds a
// step took, and what the benches read beside them (their settings from the environment, the
// machine's load). Header-only; the standard library and the C library's
// getloadavg. A spread wants at least one sample.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double min = 0, median = 0, max = 0;
};

// The median is the upper one of an even count.
inline Spread SpreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2], samples.back()};
}

// The seconds each repetition of one step took.
struct Figures {
    std::vector<double> Seconds;
    double Median() const { return SpreadOf(Seconds).median; }
};

// One line: the step's times and its rate at the median.
inline void Print(const char* name, const Figures& figures, std::int64_t rows) {
    const Spread s = SpreadOf(figures.Seconds);
    std::printf("%-9s min %7.2f s  median %7.2f s  max %7.2f s  (%8.0f rows/s at the median)\n", name, s.min,
                s.median, s.max, static_cast<double>(rows) / s.median);
}

// The seconds since `start`, on the steady clock every bench times with.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A variable of the environment, or the fallback when it is unset or empty.
inline std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The machine's load averages (1, 5, 15 minutes): figures of a shared machine
// are read beside them.
inline std::string Loads() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

} // namespace bench
