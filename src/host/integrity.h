#pragma once
// The local file's health. A disk fault can damage a page of the file; SQLite then answers
// "database disk image is malformed" to every statement that reaches that page. The file is
// checked once per program run (PRAGMA quick_check, started at its first opening): a damaged
// answer cache, which holds only copies of server answers, is rebuilt; damage anywhere else is
// kept as it is, remembered, and every error that reports it says what is damaged and what to do.
//
// The check reads every page of the file, seconds on a large file, so it runs on a thread of its
// own. An opening on a worker waits for it (the cache must be rebuilt before a command reads it);
// an opening on the window's thread never does. There, only an error that reports damage waits,
// outside a transaction, for the check that names what is damaged.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/result.h"

namespace quorvel {

class Connection;

// Whether a result code reports damage of the file.
bool is_damage(int rc);

// While one lives, its thread counts as the window's: the dispatcher makes one around every
// inline command.
class OnWindowThread {
public:
    OnWindowThread();
    ~OnWindowThread();
    OnWindowThread(const OnWindowThread&) = delete;
    OnWindowThread& operator=(const OnWindowThread&) = delete;
    static bool here();

private:
    bool outer_;
};

// What the checks of this program found, file by file. Used from any thread.
class FileChecks {
public:
    FileChecks() = default;
    // Stops the checks still running and waits for their threads.
    ~FileChecks();
    FileChecks(const FileChecks&) = delete;
    FileChecks& operator=(const FileChecks&) = delete;

    // At every opening of `file` (SQLite's full name of it), after the schema batch: the first
    // opening in this program starts the file's check.
    void start(const std::string& file);
    // Returns when the check of `file` has ended, or at once when none was started.
    void wait(const std::string& file) const;
    // The tables of the file found damaged at its check (empty when none, or not checked).
    std::vector<std::string> damaged_tables(const std::string& file) const;
    // SQLite's text of a damage error in `file`, followed by what is damaged and what to do.
    std::string damage_text(const std::string& file, const std::string& sqlite_text) const;
    // The longest time the window's thread waited for a check, in milliseconds (benchmarks).
    double longest_window_wait_ms() const;

private:
    void run(const std::string& file);

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::map<std::string, bool> started_;  // file -> whether its check has ended
    std::map<std::string, std::vector<std::string>> damaged_;  // file -> tables; "" for the file itself
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::map<std::string, const Connection*> running_;  // the connection of each check, to interrupt it
    mutable std::atomic<std::int64_t> longest_window_wait_us_{0};
};

}  // namespace quorvel
