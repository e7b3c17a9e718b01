#pragma once
// The asynchronous runtime: a fixed pool of worker threads, created on first use.
#include <functional>
#include <memory>

namespace quorvel::platform {

class TaskPool {
public:
    virtual ~TaskPool() = default;
    // Runs the task on a worker; nobody waits for it or cancels it.
    virtual void post(std::function<void()> task) = 0;
};

// A pool of its own (tests); destroying it waits for the queued tasks.
std::unique_ptr<TaskPool> make_thread_pool(unsigned workers);

// The process's pool, started on first call and kept until the process ends.
TaskPool& shared_task_pool();

}  // namespace quorvel::platform
