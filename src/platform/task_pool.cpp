#include "platform/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::platform {

namespace {

// A task goes to the worker that went idle last: one that ran a moment ago still has its core's
// caches and its libraries' per-thread state (TLS, allocator) warm, where waking any waiter
// would walk through all the workers in turn.
class ThreadPool final : public TaskPool {
public:
    explicit ThreadPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
        for (auto& w : workers_) w->thread = std::thread([this, self = w.get()] { work(*self); });
    }
    // Waits for the queued tasks to finish. The program's own pool is never destroyed:
    // tasks still running when the window closes end with the process.
    ~ThreadPool() override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            for (Worker* w : idle_) w->wake.notify_one();
        }
        for (auto& w : workers_) w->thread.join();
    }

    void post(std::function<void()> task) override {
        Worker* w = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) {
                queue_.push_back(std::move(task));
                return;
            }
            w = idle_.back();
            idle_.pop_back();
            w->task = std::move(task);
        }
        // Woken after the lock is free: woken under it, the worker would at once block on the lock.
        w->wake.notify_one();
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        std::function<void()> task;  // handed over by post() while the worker is idle
    };

    void work(Worker& self) {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::function<void()> task;
            if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            } else if (done_) {
                return;
            } else {
                idle_.push_back(&self);
                self.wake.wait(lock, [&] { return self.task || done_; });
                if (!self.task) {
                    std::erase(idle_, &self);
                    continue;  // done: the queue is drained first
                }
                task = std::move(self.task);
                self.task = nullptr;
            }
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;  // the last to go idle at the back
    bool done_ = false;
};

}  // namespace

std::unique_ptr<TaskPool> make_thread_pool(unsigned workers) { return std::make_unique<ThreadPool>(workers); }

std::unique_ptr<TaskPool> make_task_pool() {
    // Tasks wait on the network, so keep more workers than cores.
    return make_thread_pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
}

}  // namespace quorvel::platform
