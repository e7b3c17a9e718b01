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

class ThreadPool final : public TaskPool {
public:
    explicit ThreadPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    // Waits for the queued tasks to finish. The process's own pool is never destroyed:
    // tasks still running when the window closes end with the process.
    ~ThreadPool() override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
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
                ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;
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
    bool done_ = false;
};

}  // namespace

std::unique_ptr<TaskPool> make_thread_pool(unsigned workers) { return std::make_unique<ThreadPool>(workers); }

TaskPool& shared_task_pool() {
    // Tasks wait on the network, so keep more workers than cores.
    static ThreadPool* pool = new ThreadPool(std::max(8u, 2 * std::thread::hardware_concurrency()));
    return *pool;
}

}  // namespace quorvel::platform
