#include "platform/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::platform {

namespace {

class ThreadPool final : public TaskPool {
public:
    explicit ThreadPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    // The pool lives until the process ends; tasks still running then end with it.
    ~ThreadPool() override {
        for (auto& t : threads_) t.detach();
    }

    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

TaskPool& shared_task_pool() {
    // Tasks wait on the network, so keep more workers than cores.
    static ThreadPool* pool = new ThreadPool(std::max(8u, 2 * std::thread::hardware_concurrency()));
    return *pool;
}

}  // namespace quorvel::platform
