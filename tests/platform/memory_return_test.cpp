#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/memory_return.h"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Waits (at most a few seconds) until `count` reaches `at_least`.
bool reaches(const std::atomic<int>& count, int at_least) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(2ms))
        if (count.load() >= at_least) return true;
    return false;
}

TEST(MemoryReturn, GivesBackOnceAfterABurstOfWorkAndNotBeforeAnyWork) {
    std::atomic<int> given{0};
    MemoryReturn memory(30ms, [&] { ++given; });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(given.load(), 0);

    // A burst shorter than the quiet time between its steps gives back once, at its end.
    for (int i = 0; i < 10; ++i) {
        memory.after_work();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(reaches(given, 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(given.load(), 1);

    // Later work gives back again.
    memory.after_work();
    ASSERT_TRUE(reaches(given, 2));
}

TEST(MemoryReturn, EndingWhileWorkWaitsForQuietDoesNotGiveBackOrHang) {
    std::atomic<int> given{0};
    {
        MemoryReturn memory(10s, [&] { ++given; });
        memory.after_work();
    }
    EXPECT_EQ(given.load(), 0);
}

}  // namespace
}  // namespace quorvel::platform
