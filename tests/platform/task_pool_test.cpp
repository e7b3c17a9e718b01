/*
 * Checks that a three-worker pool runs all 1003 posted tasks, including those posted from four
 * threads at once. It also checks that destroying the pool runs the queued tasks instead of
 * dropping them.
 */
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/task_pool.h"

namespace quorvel::platform {
namespace {

TEST(TaskPool, EveryTaskRunsAndDestroyingThePoolWaitsForTheQueuedOnes) {
    std::atomic<int> ran{0};
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    {
        auto pool = make_thread_pool(3);
        // More blocked tasks than workers: the rest wait in the queue.
        for (int i = 0; i < 3; ++i) pool->post([&, gate] { gate.wait(); ++ran; });
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < 250; ++i) pool->post([&] { ++ran; });
            });
        for (auto& t : posters) t.join();
        // The gate is still closed, so not every task can have finished yet.
        EXPECT_LT(ran.load(), 1003);
        open.set_value();
    }
    // The pool is destroyed at the closing brace, after the gate opens, and the count must reach
    // 1003.
    EXPECT_EQ(ran.load(), 1003);
}

}  // namespace
}  // namespace quorvel::platform
