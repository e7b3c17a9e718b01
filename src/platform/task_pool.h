#pragma once
// The asynchronous runtime: a fixed pool of worker threads.
#include <functional>
#include <memory>

namespace quorvel::platform {

class TaskPool {
public:
    virtual ~TaskPool() = default;
    // Runs the task on a worker; nobody waits for it or cancels it.
    virtual void post(std::function<void()> task) = 0;
};

// A pool of that many workers; destroying it waits for the queued tasks.
std::unique_ptr<TaskPool> make_thread_pool(unsigned workers);

// The program's pool, sized for commands that wait on the network.
std::unique_ptr<TaskPool> make_task_pool();

}  // namespace quorvel::platform
