/*
 * Formats time points as RFC 3339 UTC text. It splits nanoseconds into whole seconds and a
 * fraction, renders the date with gmtime_r, then appends the shortest exact fraction and "+00:00".
 */
#include "support/time.h"

#include <cstdio>
#include <ctime>

namespace quorvel {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    auto secs = ns / 1'000'000'000;
    auto frac = ns % 1'000'000'000;
    // Division truncates toward zero, so before 1970 the fraction comes out negative. Borrowing
    // one second keeps it in 0..999999999; for example, -0.5 s becomes second -1 with fraction
    // 500000000.
    if (frac < 0) {
        frac += 1'000'000'000;
        secs -= 1;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<std::size_t>(n));
    if (frac != 0) {
        // For example, 1500000 ns is not whole milliseconds but is whole microseconds, so it
        // prints ".001500".
        if (frac % 1'000'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(frac / 1'000'000));
        else if (frac % 1'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac / 1'000));
        else
            n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace quorvel
