// The spread of a bench's repeated measurements (min, median, max), shared by
// every bench so that each reports its samples the same way. Header-only;
// the standard library only. A spread wants at least one sample.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

} // namespace bench
