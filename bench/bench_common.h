#pragma once
// What the benchmarks share: a test application under a temporary home, the fake server in a
// child process (its work is not this process's), raw SQLite openings like the program's, and
// the one line each figure prints.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/figures.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "lib.h"
#include "doubles/memory_secret_store.h"

namespace quorvel::bench {

class BenchFolders final : public platform::KnownFolders {
public:
    explicit BenchFolders(std::filesystem::path home) : home_(std::move(home)) {}
    Result<std::filesystem::path> roaming_app_data() override { return home_ / "data"; }
    Result<std::filesystem::path> downloads() override { return home_ / "Downloads"; }
    Result<std::filesystem::path> documents() override { return home_ / "Documents"; }

private:
    std::filesystem::path home_;
};

inline std::filesystem::path make_bench_home(const std::string& name) {
    auto home = std::filesystem::temp_directory_path() / ("quorvel-bench-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    return home;
}

// The answer of one call and the wake of its caller; shared, so that the worker may still be
// waking the caller when the caller has its answer and returns.
struct CallAnswer {
    std::binary_semaphore ready{0};
    std::pair<bool, std::string> answer;
};

class WakingResponder final : public Responder {
public:
    explicit WakingResponder(std::shared_ptr<CallAnswer> answer) : answer_(std::move(answer)) {}
    void resolve(std::string text) override { give(true, std::move(text)); }
    void reject(std::string text) override { give(false, std::move(text)); }

private:
    void give(bool ok, std::string text) {
        auto answer = answer_;  // alive until the wake is done
        answer->answer = {ok, std::move(text)};
        answer->ready.release();
    }
    std::shared_ptr<CallAnswer> answer_;
};

// One call through the dispatcher, as the bridge makes it; answers {ok, text}. The caller is
// woken once, as the bridge's answer wakes the window's thread.
inline std::pair<bool, std::string> call(App& app, const std::string& name, json args) {
    auto answer = std::make_shared<CallAnswer>();
    std::unique_ptr<Responder> responder = std::make_unique<WakingResponder>(answer);
    if (!dispatch_command(command_table(), app, app.services.pool, name, args, responder))
        return {false, "not found"};
    answer->ready.acquire();
    return std::move(answer->answer);
}

// The fake server in a child process; it writes its port, a token and its roots to the pipe.
// `setup` runs in the child before it answers (scripted answers, a catalog).
struct ServerChild {
    pid_t pid = -1;
    int port = 0;
    std::string token, ca_pem;

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Before any thread exists in this process.
inline ServerChild start_server_child(const std::function<void(fake::FakeServer&)>& setup = {}) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
        // A benchmark that stops early (std::exit on a failed check) takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(2);
        close(fds[0]);
        fake::FakeServer::Options options;
        options.sample_data = false;
        fake::FakeServer server(options);
        if (setup) setup(server);
        const std::string token = fake::issue_token(server.shop());
        const std::string head = std::to_string(server.port()) + "\n" + token + "\n" + server.ca_pem();
        if (write(fds[1], head.data(), head.size()) != static_cast<ssize_t>(head.size())) _exit(2);
        close(fds[1]);
        server.wait();
        _exit(0);
    }
    close(fds[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    ServerChild child;
    child.pid = pid;
    const auto first = all.find('\n'), second = all.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) std::exit(2);
    child.port = std::stoi(all.substr(0, first));
    child.token = all.substr(first + 1, second - first - 1);
    child.ca_pem = all.substr(second + 1);
    return child;
}

// Every thread of this process, and those it starts later, on the CPU the caller runs on. Two
// sides of a comparison then differ by their work, not by where the scheduler of a virtual
// machine puts each thread: there a wake on an idle virtual CPU costs tens of microseconds, and
// a thread may sit on a contended CPU for a whole run. The server child keeps every CPU.
inline void pin_threads_to_this_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (sched_setaffinity(std::stoi(task.path().filename()), sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

// A raw connection with the program's open flags, busy time-out and pragmas.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& file) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_EXRESCODE;
        if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) die("open");
        sqlite3_busy_timeout(db, 5000);
        exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
    }
    ~RawConnection() {
        for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }
    RawConnection(const RawConnection&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql);
    }
    // A prepared statement kept for the connection's life, reset and ready.
    sqlite3_stmt* statement(const char* sql) {
        for (auto& [text, stmt] : statements)
            if (text == sql) {
                sqlite3_reset(stmt);
                return stmt;
            }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sql);
        statements.emplace_back(sql, stmt);
        return stmt;
    }
    void step_done(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) die(sqlite3_sql(stmt));
    }
    [[noreturn]] void die(const char* what) {
        std::fprintf(stderr, "raw SQLite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
        std::exit(2);
    }

    sqlite3* db = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements;
};

}  // namespace quorvel::bench
