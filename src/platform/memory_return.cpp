/*
 * Runs a background thread that waits for work to be signalled, then waits until a full quiet
 * period passes with no further signal, and only then calls the give-back function.
 */
#include "platform/memory_return.h"

#include <malloc.h>

#include <utility>

namespace quorvel::platform {

MemoryReturn::MemoryReturn(std::chrono::milliseconds quiet, std::function<void()> give_back)
    : quiet_(quiet),
      give_back_(give_back ? std::move(give_back) : std::function<void()>([] { malloc_trim(0); })),
      thread_([this](std::stop_token stop) { loop(std::move(stop)); }) {}

void MemoryReturn::after_work() {
    {
        std::lock_guard lock(mutex_);
        ++work_;
    }
    wake_.notify_one();
}

void MemoryReturn::loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    unsigned long seen = work_;
    while (!stop.stop_requested()) {
        // A stop request ends the wait with false, which ends the thread.
        if (!wake_.wait(lock, stop, [&] { return work_ != seen; })) return;
        // Work that goes on (a screen's several reads, a sync) puts it off again.
        do {
            seen = work_;
        } while (wake_.wait_for(lock, stop, quiet_, [&] { return work_ != seen; }));
        if (stop.stop_requested()) return;
        // Unlocked while giving back, so after_work callers never wait on the trim.
        lock.unlock();
        give_back_();
        lock.lock();
    }
}

}  // namespace quorvel::platform
