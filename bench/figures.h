#pragma once
// The one line each figure prints, and the alternated runs of a ratio's two sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// One timed run of `work`; an answer other than `expected` stops the benchmark, since every
// side must give the command's answer.
inline double timed_answer(const char* what, const std::function<std::string()>& work, const std::string& expected) {
    const auto start = Clock::now();
    const std::string text = work();
    const double ms = ms_since(start);
    if (text != expected) {
        std::fprintf(stderr, "%s: %s\n", what, text.c_str());
        std::exit(1);
    }
    return ms;
}

// One timed run of `work`, whose answer is not compared.
inline double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return ms_since(start);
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

// The program against the baseline that does the same required work, and against the raw
// baseline of the statements or requests alone (the second line), the three rotated in every
// round, each run `rounds` times after one discarded warm-up run each.
inline void compare_both(const std::string& measure, const std::string& raw_measure, int rounds,
                         const std::function<double()>& program, const std::function<double()>& baseline,
                         const std::function<double()>& raw) {
    program();
    baseline();
    raw();
    const std::function<double()>* sides[3] = {&program, &baseline, &raw};
    std::vector<double> times[3];
    for (int i = 0; i < rounds; ++i)
        for (int k = 0; k < 3; ++k) {
            const int side = (i + k) % 3;
            times[side].push_back((*sides[side])());
        }
    print_figure(measure, "ms", median(times[0]), median(times[1]), times[0].size());
    print_figure(raw_measure, "ms", median(times[0]), median(times[2]), times[0].size());
}

}  // namespace quorvel::bench
