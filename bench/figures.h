#pragma once
// The one line each figure prints, and the alternated runs of a ratio's two sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One figure: the measure, the program's median, the baseline's median, their ratio, n.
inline void print_figure(const std::string& measure, const std::string& unit, double program, double baseline,
                         std::size_t n) {
    std::printf("%-44s program %10.3f %-3s baseline %10.3f %-3s ratio %5.2f  n %zu\n", measure.c_str(), program,
                unit.c_str(), baseline, unit.c_str(), baseline > 0 ? program / baseline : 0.0, n);
    std::fflush(stdout);
}

// The two sides of a ratio, alternated (the baseline first in every other round), each run
// `rounds` times after one discarded warm-up run each.
inline void compare(const std::string& measure, int rounds, const std::function<double()>& program,
                    const std::function<double()>& baseline) {
    program();
    baseline();
    std::vector<double> p, b;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            b.push_back(baseline());
            p.push_back(program());
        } else {
            p.push_back(program());
            b.push_back(baseline());
        }
    }
    print_figure(measure, "ms", median(p), median(b), p.size());
}

}  // namespace quorvel::bench
