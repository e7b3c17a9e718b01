// Timestamps, white space and code point counts of the support helpers.
#include <gtest/gtest.h>

#include "support/text.h"
#include "support/time.h"

namespace quorvel {
namespace {

// The base time is 23:59:59 UTC on a leap day, at nanosecond precision. A zero fraction is left
// out; otherwise 3, 6 or 9 digits are printed, set by the finest non-zero unit. For example, 120ms
// gives ".120", 250us gives ".000250" and 1ns gives ".000000001".
TEST(Rfc3339, FractionDigitsAndOffset) {
    using namespace std::chrono;
    const sys_days day = 2024y / February / 29;
    const auto base = time_point_cast<nanoseconds>(sys_time<seconds>(day) + 23h + 59min + 59s);
    struct Case {
        nanoseconds fraction;
        const char* text;
    } cases[] = {
        {0ns, "2024-02-29T23:59:59+00:00"},
        {120ms, "2024-02-29T23:59:59.120+00:00"},
        {1ms, "2024-02-29T23:59:59.001+00:00"},
        {250us, "2024-02-29T23:59:59.000250+00:00"},
        {123456789ns, "2024-02-29T23:59:59.123456789+00:00"},
        {1ns, "2024-02-29T23:59:59.000000001+00:00"},
    };
    for (const auto& c : cases) {
        // rfc3339_utc takes a system_clock::time_point, so the nanosecond sum is cast to the
        // clock's own duration first.
        EXPECT_EQ(rfc3339_utc(system_clock::time_point(duration_cast<system_clock::duration>(
                      (base + c.fraction).time_since_epoch()))),
                  c.text);
    }
    // The epoch has no fraction and formats with no dot.
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

// Text order follows time order whatever number of fraction digits each has.
TEST(Rfc3339, TextSortsInTimeOrder) {
    using namespace std::chrono;
    const auto base = system_clock::time_point(seconds(1'700'000'000));
    // Neighbouring steps change the digit count: 999ns prints ".000000999" and 1us prints
    // ".000001". The texts must still compare as less, and no fraction ("+00:00") sorts before any
    // fraction because '+' is below '.'.
    std::vector<nanoseconds> steps = {0ns, 1ns, 999ns, 1us, 1001ns, 120ms, 120ms + 1ns, 999999999ns};
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LT(rfc3339_utc(base + duration_cast<system_clock::duration>(steps[i - 1])),
                  rfc3339_utc(base + duration_cast<system_clock::duration>(steps[i])));
}

// Only Unicode White_Space is trimmed, and only at the ends; the inner space of "a b" stays.
// U+200B and U+180E are not White_Space, so they are kept.
TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" \t\n\v\f\r x \r", "x"},
        {"\u00A0سارة\u3000", "سارة"},
        {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F a b \u3000", "a b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is no white space
        {"\u180Ex", "\u180Ex"},
        {"\u3000", ""},
        {"", ""},
        {"\u00A1", "\u00A1"},  // a neighbour of U+00A0 stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

// Counts code points, not bytes. The Arabic word is 8 bytes but counts 4; U+3000 (3 bytes) and the
// emoji (4 bytes) each count 1.
TEST(Text, CountsCodePoints) {
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("abc"), 3u);
    EXPECT_EQ(code_point_count("أحمد"), 4u);
    EXPECT_EQ(code_point_count("a\u3000\U0001F600"), 3u);
}

}  // namespace
}  // namespace quorvel
