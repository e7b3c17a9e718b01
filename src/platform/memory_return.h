#pragma once
// Gives the allocator's free pages back to the system once the window's work has gone quiet.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvel::platform {

class MemoryReturn {
public:
    // `give_back` runs on a thread of its own, `quiet` after the last `after_work`; by default
    // it is malloc_trim(0).
    explicit MemoryReturn(std::chrono::milliseconds quiet, std::function<void()> give_back = {});

    // Any thread: some work has just let go of its memory.
    void after_work();

private:
    void loop(std::stop_token stop);

    const std::chrono::milliseconds quiet_;
    const std::function<void()> give_back_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    unsigned long work_ = 0;
    std::jthread thread_;  // last: it stops and is joined before the members it reads go
};

}  // namespace quorvel::platform
