// Crash loop: each round a client process queues a few point-of-sale sales and offline changes,
// starts sync_pos through a faulty network (delays, cut connections, 5xx answers) and is killed
// with SIGKILL at a random moment; a second client then syncs to the end without faults. After
// every round the shop and the local database must agree: every sale on the server exactly once
// (by client_request_id), every change applied exactly once (by X-Desktop-Operation-Id), the
// server's stock lowered and raised once per sale and change, no row the client acknowledged
// lost, and PRAGMA integrity_check "ok".
//
//   crash_loop [--rounds N | --minutes M] [--seed S] [--verbose]
//   crash_loop client round|settle HOME ORIGIN DEAD_ORIGIN SEED   (started by the loop itself)
//
// The client runs the real commands through the real dispatcher and task pool; its token comes
// from $QUORVEL_CRASH_TOKEN into an in-memory secret store.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "host/database.h"
#include "host/vault.h"
#include "lib.h"
#include "doubles/memory_secret_store.h"

// spawn_client copies this environment for each client and swaps in the client's own token.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using quorvel::json;
namespace fs = std::filesystem;
namespace fake = quorvel::fake;

// Both constants are looked for in the answer to an api_request sent to the dead origin. The
// answer must contain kSavedLocally, and the 36 characters after kReference are taken as the
// operation's id.
constexpr const char* kSavedLocally = "حُفظ التغيير محلياً";
constexpr const char* kReference = "المرجع: ";
// check_round expects every one of these products to start at kStock.
constexpr int kProducts = 8;
constexpr std::int64_t kStock = 1'000'000;

// The SKU and the id come from the same product number, 1 to kProducts, so check_round can map a
// change's barcode back to its id: product 3 is CR-3 with id 903.
std::string sku_of(int product) { return "CR-" + std::to_string(product); }
std::int64_t id_of(int product) { return 900 + product; }

// ---- the client ---------------------------------------------------------------------------

class HomeFolders final : public quorvel::platform::KnownFolders {
public:
    // Every known folder lies under the given home, so the loop and all its clients, given the
    // same home, use the same folders.
    explicit HomeFolders(fs::path home) : home_(std::move(home)) {}
    quorvel::Result<fs::path> roaming_app_data() override { return home_ / ".local" / "share"; }
    quorvel::Result<fs::path> downloads() override { return home_ / "Downloads"; }
    quorvel::Result<fs::path> documents() override { return home_ / "Documents"; }

private:
    fs::path home_;
};

// ok tells whether the command resolved or rejected; text is its answer in either case.
struct Answer {
    bool ok = false;
    std::string text;
};

// resolve and reject fulfil the same promise, so each command may answer only once; a second
// set_value throws std::future_error.
class PromiseResponder final : public quorvel::Responder {
public:
    explicit PromiseResponder(std::promise<Answer>& p) : promise_(p) {}
    void resolve(std::string text) override { promise_.set_value({true, std::move(text)}); }
    void reject(std::string text) override { promise_.set_value({false, std::move(text)}); }

private:
    std::promise<Answer>& promise_;
};

// Runs a command through the real command table and task pool and blocks until its responder
// answers. When dispatch_command returns false, the result is a failed answer with the text "not
// found".
Answer call(quorvel::App& app, std::string_view name, json args = json::object()) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    std::unique_ptr<quorvel::Responder> responder = std::make_unique<PromiseResponder>(promise);
    if (!quorvel::dispatch_command(quorvel::command_table(), app, app.services.pool, name, args,
                                   responder))
        return {false, "not found"};
    return future.get();
}

// One line to the loop, unbuffered, so that what was said before a kill arrives.
void say(const std::string& line) {
    std::string out = line + "\n";
    // write may take only part of the line, so the loop sends the rest; a failed or zero write
    // drops what is left.
    for (std::size_t at = 0; at < out.size();) {
        ssize_t n = ::write(1, out.data() + at, out.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// One client's run: a settling sync, or a few sales and changes then a sync.
int client_steps(const std::string& mode, quorvel::App& live, quorvel::App& dead, const char* token, unsigned seed) {
    // A token that cannot be saved exits with 2, the same code as a missing token.
    if (!quorvel::save_api_token(live, token)) return 2;
    std::mt19937 rng(seed);

    // A settle run repeats sync_pos up to 40 times, 50 ms apart, until an answer reports no
    // pending sales and no pending operations. Exit code 4 means the queue never emptied in those
    // attempts.
    if (mode == "settle") {
        for (int attempt = 0; attempt < 40; ++attempt) {
            Answer a = call(live, "sync_pos");
            if (a.ok) {
                json s = json::parse(a.text);
                if (s["pending_sales"] == 0 && s["pending_operations"] == 0) {
                    say("settled " + a.text);
                    return 0;
                }
            } else {
                say("settle-failed " + a.text);
            }
            std::this_thread::sleep_for(50ms);
        }
        return 4;
    }

    // Each run makes one to three sales of one or two lines, each line one to three units of a
    // random product at 25.0. All of it is drawn from the seed, so the same seed repeats the same
    // sales.
    const int sales = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < sales; ++i) {
        json items = json::array();
        const int lines = 1 + static_cast<int>(rng() % 2);
        for (int l = 0; l < lines; ++l)
            items.push_back({{"product_id", id_of(1 + static_cast<int>(rng() % kProducts))},
                             {"quantity", 1 + static_cast<int>(rng() % 3)},
                             {"unit_price", 25.0}});
        json sale = {{"customer_name", "سامر الحلبي"},
                     {"customer_phone", "0944" + std::to_string(100000 + rng() % 900000)},
                     {"sale_type", "full_payment"},
                     {"items", items}};
        Answer a = call(live, "queue_pos_sale", {{"sale", sale}});
        if (!a.ok) {
            say("queue-failed " + a.text);
            return 3;
        }
        // The queued sale's id is printed as "sale <id>"; the loop checks it against the local
        // pos_sales ids and the server's client_request_id.
        say("sale " + json::parse(a.text).get<std::string>());
    }
    const int changes = 1 + static_cast<int>(rng() % 2);
    for (int i = 0; i < changes; ++i) {
        const int product = 1 + static_cast<int>(rng() % kProducts);
        // Changes go through the App whose origin has no listener, so the request cannot reach a
        // server and has to be kept locally for the later sync.
        Answer a = call(dead, "api_request",
                        {{"method", "POST"}, {"path", "/api/v1/inventory/scan-increment"}, {"body", {{"barcode", sku_of(product)}}}});
        const auto at = a.text.find(kReference);
        // A change counts only if the call failed, the answer says it was saved locally and it
        // carries a reference; anything else ends the client with 3.
        if (a.ok || a.text.find(kSavedLocally) == std::string::npos || at == std::string::npos) {
            say("change-failed " + a.text);
            return 3;
        }
        // The loop reads the id back as exactly 36 characters after "op ".
        say("op " + a.text.substr(at + std::strlen(kReference), 36) + " " + std::to_string(product));
    }
    // This line marks when sync_pos starts, so a kill after it and before "synced" or
    // "sync-failed" counts as mid-sync.
    say("sync");
    Answer a = call(live, "sync_pos");
    // A failed sync still exits 0; what the faults broke is left for the settling client to
    // finish.
    say(a.ok ? "synced " + a.text : "sync-failed " + a.text);
    return 0;
}

int client_main(const std::string& mode, const fs::path& home, const std::string& origin,
                const std::string& dead_origin, unsigned seed) {
    const char* token = std::getenv("QUORVEL_CRASH_TOKEN");
    // Without a token in the environment the client exits with 2 before creating any store or
    // folders.
    if (!token) return 2;
    quorvel::platform::MemorySecretStore secrets;
    HomeFolders folders(home);
    quorvel::Services services{secrets, folders, quorvel::platform::make_task_pool()};
    const std::string& ca = fake::test_certs().ca_pem;
    // live and dead share one secret store, one folder set and one task pool, and both trust the
    // fake server's test CA.
    quorvel::App live{origin, ca, services};
    quorvel::App dead{dead_origin, ca, services};
    return client_steps(mode, live, dead, token, seed);
}


// ---- the faulty network -------------------------------------------------------------------

// A TCP relay between the client and the fake server that delays, cuts connections at random
// byte counts (before, during and after the server has handled a request) and passes the rest.
class FaultRelay {
public:
    // Binds to port 0 on loopback, so the system picks a free port, which is then read back. The
    // accept thread starts last, after the socket is listening.
    explicit FaultRelay(int target_port) : target_port_(target_port) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
            throw std::runtime_error("relay: cannot listen");
        socklen_t len = sizeof addr;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // Stopping is only a flag. The acceptor sees it within one 50 ms poll and each relay within
    // its 100 ms poll. The destructor waits until every detached relay thread has lowered active_
    // before closing the listening socket, because those threads still use this object.
    ~FaultRelay() {
        stopping_ = true;
        acceptor_.join();
        while (active_ > 0) std::this_thread::sleep_for(10ms);
        ::close(listen_fd_);
    }
    int port() const { return port_; }
    // The flag is read once per connection when its relay starts, so a change affects only new
    // connections.
    void set_faults(bool on) { faults_ = on; }
    std::uint64_t cuts() const { return cuts_; }

private:
    // How one connection is treated: passed through, cut after a total byte count, cut at a chosen
    // server-to-client read, or delayed on every read.
    enum class Fate { Clean, CutAfterBytes, CutOnAnswer, Slow };

    void accept_loop() {
        while (!stopping_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Each connection's random number is drawn on the acceptor thread. active_ is raised
            // before the relay thread starts, so the destructor always counts it.
            const unsigned r = rng_();
            ++active_;
            std::thread([this, client, r] {
                relay(client, r);
                --active_;
            }).detach();
        }
    }

    void relay(int client, unsigned r) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(target_port_));
        // If the fake server cannot be reached, the client's connection is simply closed.
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        Fate fate = Fate::Clean;
        if (faults_) {
            const unsigned pick = r % 100;
            // r % 100 picks the fate: 0-24 clean, 25-54 cut after bytes, 55-84 cut on an answer,
            // 85-99 slow. For example, r = 1260 gives 60, a cut on an answer.
            fate = pick < 25 ? Fate::Clean : pick < 55 ? Fate::CutAfterBytes : pick < 85 ? Fate::CutOnAnswer : Fate::Slow;
        }
        // Different bits of r set the cut points. For r = 1260, (1260 >> 8) % 4000 = 4, giving 204
        // bytes, and (1260 >> 4) % 6 = 78 % 6 = 0, giving the 2nd burst.
        const std::size_t cut_bytes = 200 + (r >> 8) % 4000;  // both directions together
        const int cut_answer = 2 + static_cast<int>((r >> 4) % 6);  // which server->client burst
        // The delays come from their own generator seeded with r, so a slow connection's pauses
        // are fixed by its number.
        std::mt19937 delays(r);
        std::size_t moved = 0;
        int answers = 0;
        char buf[16384];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stopping_) {
            // A poll error ends the connection; a timeout only rechecks stopping_.
            if (::poll(fds, 2, 100) < 0) break;
            bool closed = false;
            for (int side = 0; side < 2 && !closed; ++side) {
                if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[side].fd, buf, sizeof buf);
                // A zero or failed read on either side, including a hang-up, closes both
                // directions.
                if (n <= 0) {
                    closed = true;
                    break;
                }
                if (fate == Fate::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(delays() % 120));
                // What is counted is server reads, not whole HTTP answers, so the cut can fall in
                // the middle of an answer; the read that reaches cut_answer is dropped, not
                // forwarded.
                if (fate == Fate::CutOnAnswer && side == 1 && ++answers >= cut_answer) {
                    ++cuts_;
                    closed = true;
                    break;
                }
                moved += static_cast<std::size_t>(n);
                // The read that reaches the limit is not forwarded either, so the peers receive
                // fewer than cut_bytes in total.
                if (fate == Fate::CutAfterBytes && moved >= cut_bytes) {
                    ++cuts_;
                    closed = true;
                    break;
                }
                const int to = fds[1 - side].fd;
                for (ssize_t at = 0; at < n;) {
                    // send may be partial. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE,
                    // and a failed send ends the connection.
                    const ssize_t w = ::send(to, buf + at, static_cast<std::size_t>(n - at), MSG_NOSIGNAL);
                    if (w <= 0) {
                        closed = true;
                        break;
                    }
                    at += w;
                }
            }
            if (closed) break;
        }
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    int target_port_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> faults_{false};
    std::atomic<std::uint64_t> cuts_{0};
    std::atomic<int> active_{0};
    // The seed is fixed, so the sequence of connection fates does not follow the loop's --seed.
    std::mt19937 rng_{12345};
    std::thread acceptor_;
};

// 5xx answers now and then, each for one request, on the three routes a sync uses.
class ServerErrors {
public:
    ServerErrors(fake::FakeServer& server, unsigned seed) : server_(server), rng_(seed) {
        thread_ = std::thread([this] {
            while (!stopping_) {
                // Every 50 to 149 ms while on, three draws in ten script one error: a 500 or a
                // 503, with or without a JSON message body, on one of the three routes.
                std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng_() % 100));
                if (!on_ || rng_() % 10 >= 3) continue;
                static const std::pair<const char*, const char*> targets[] = {
                    {"POST", "/api/v1/pos/invoices"},
                    {"POST", "/api/v1/inventory/scan-increment"},
                    {"GET", "/api/v1/pos/products"},
                };
                const auto& [method, target] = targets[rng_() % 3];
                fake::Scripted s;
                s.status = rng_() % 2 ? 503 : 500;
                s.body = rng_() % 2 ? R"({"message":"الخادم مشغول"})" : "";
                s.times = 1;
                server_.script(method, target, s);
            }
        });
    }
    ~ServerErrors() {
        stopping_ = true;
        thread_.join();
    }
    // Turning off also clears the scripts, which removes errors scripted during the round that no
    // request has used yet.
    void set(bool on) {
        on_ = on;
        if (!on) server_.clear_scripts();
    }

private:
    fake::FakeServer& server_;
    std::mt19937 rng_;
    std::atomic<bool> on_{false}, stopping_{false};
    std::thread thread_;
};

// ---- the loop -----------------------------------------------------------------------------

struct Child {
    // out is the read end of the child's stdout pipe, and run_child closes it.
    pid_t pid = -1;
    int out = -1;
};

// Starts this same executable in client mode with its stdout on a pipe. Both pipe ends are
// close-on-exec, so only the dup2 copy on descriptor 1 survives into the child.
Child spawn_client(const std::string& self, const std::vector<std::string>& args, const std::string& token) {
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    std::vector<std::string> env_text;
    // Any inherited QUORVEL_CRASH_TOKEN is dropped and the server's token is added, so the token
    // reaches the client through its environment and not its command line.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUORVEL_CRASH_TOKEN=", 20) != 0) env_text.emplace_back(*e);
    env_text.push_back("QUORVEL_CRASH_TOKEN=" + token);
    std::vector<char*> env, argv;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> all{self, "client"};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    // The write end is closed before rc is checked, so once the child exits the read end sees end
    // of file.
    if (rc != 0) throw std::runtime_error("cannot start the client");
    return {pid, pipefd[0]};
}

// Reads the child's lines until it ends or the deadline passes (then SIGKILL). Answers whether
// it was killed; `arrived` gets each line's time since `began`, in milliseconds.
bool run_child(Child& child, std::optional<std::chrono::steady_clock::time_point> kill_at,
               std::vector<std::string>& lines, int& status, std::vector<double>* arrived = nullptr,
               std::chrono::steady_clock::time_point began = {}) {
    std::string pending;
    bool killed = false;
    char buf[4096];
    // A child still running two minutes after this call is killed and a "<hung>" line is added,
    // even when no kill_at was given.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (true) {
        auto now = std::chrono::steady_clock::now();
        if (kill_at && now >= *kill_at && !killed) {
            ::kill(child.pid, SIGKILL);
            killed = true;
        }
        if (now > give_up && !killed) {
            ::kill(child.pid, SIGKILL);
            killed = true;
            lines.push_back("<hung>");
        }
        int wait_ms = 200;
        // The poll waits no longer than the time left before kill_at, capped at 200 ms, so the
        // kill lands close to its drawn moment.
        if (kill_at && !killed)
            wait_ms = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*kill_at - now).count()));
        pollfd p{child.out, POLLIN, 0};
        if (::poll(&p, 1, std::min(wait_ms, 200)) > 0) {
            const ssize_t n = ::read(child.out, buf, sizeof buf);
            // End of file, once every write end is closed such as when the child died, ends the
            // loop; a last line without a newline is dropped.
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            // All lines taken from one read get the same arrival time.
            const double at = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                lines.push_back(pending.substr(0, nl));
                if (arrived) arrived->push_back(at);
            }
        }
    }
    ::close(child.out);
    ::waitpid(child.pid, &status, 0);
    return killed;
}

// Totals over the whole run. bad() is true when any fault count is non-zero; rounds, kills, sales,
// changes and cuts describe the work done and are not faults.
struct Figures {
    std::uint64_t rounds = 0, kills = 0, kills_mid_sync = 0, sales = 0, changes = 0, cuts = 0;
    std::uint64_t duplicates = 0, losses = 0, unknown = 0, stock_mismatches = 0, integrity = 0, unsettled = 0;
    bool bad() const { return duplicates || losses || unknown || stock_mismatches || integrity || unsettled; }
};

// Returns every row as text, with NULL shown as "NULL". A statement that fails to prepare gives
// one single-column row starting with "<error>", which callers then see as a row of the wrong
// width.
std::vector<std::vector<std::string>> query(sqlite3* db, const char* sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        rows.push_back({std::string("<error> ") + sqlite3_errmsg(db)});
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            auto t = sqlite3_column_text(stmt, i);
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Compares the shop with the local database after a round; adds what it finds to the figures
// and answers a description of the first fault, or "".
std::string check_round(fake::FakeServer& server, const fs::path& db_file, const std::set<std::string>& acked_sales,
                        const std::set<std::string>& acked_ops, Figures& f) {
    std::string fault;
    auto note = [&](const std::string& what) {
        if (fault.empty()) fault = what;
    };
    sqlite3* db = nullptr;
    // The file is opened read-only, and a failed open counts as an integrity failure.
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ++f.integrity;
        sqlite3_close_v2(db);
        return "cannot open the database";
    }
    auto integrity = query(db, "PRAGMA integrity_check");
    // A sound database answers exactly one row, "ok"; anything else counts once.
    if (integrity.size() != 1 || integrity[0][0] != "ok") {
        ++f.integrity;
        note("integrity_check: " + (integrity.empty() ? std::string("<nothing>") : integrity[0][0]));
    }
    std::map<std::string, json> local_sales;
    for (auto& row : query(db, "SELECT id, status, payload_json FROM pos_sales")) {
        if (row.size() != 3) {
            note("pos_sales: " + row[0]);
            continue;
        }
        // After the settling sync every row must be synced; any other status counts as unsettled.
        if (row[1] != "synced") ++f.unsettled, note("sale " + row[0] + " is " + row[1]);
        local_sales[row[0]] = json::parse(row[2], nullptr, false);
    }
    std::map<std::string, std::string> local_ops;  // id -> barcode
    for (auto& row : query(db, "SELECT id, status, body_json FROM api_operations")) {
        if (row.size() != 3) {
            note("api_operations: " + row[0]);
            continue;
        }
        if (row[1] != "synced") ++f.unsettled, note("change " + row[0] + " is " + row[1]);
        const json body = json::parse(row[2], nullptr, false);
        local_ops[row[0]] = body.is_object() ? body.value("barcode", "") : "";
    }
    sqlite3_close_v2(db);
    // Every id the client printed before it was killed must still be in the local database; an
    // acknowledged row that is missing counts as a loss.
    for (const auto& id : acked_sales)
        if (!local_sales.contains(id)) ++f.losses, note("sale " + id + " lost locally");
    for (const auto& id : acked_ops)
        if (!local_ops.contains(id)) ++f.losses, note("change " + id + " lost locally");

    json invoices, products, applied;
    {
        // The shop data is copied under the shop's mutex, so the fake server's threads cannot
        // change it while it is compared.
        std::lock_guard lock(server.shop().mutex);
        invoices = server.shop().data["pos_invoices"];
        products = server.shop().data["pos_products"];
        applied = server.shop().data["applied_operations"];
    }
    std::map<std::string, int> on_server;
    // Invoices are counted by client_request_id: n copies add n - 1 duplicates, and an id the
    // database never had counts as unknown.
    for (const auto& invoice : invoices) ++on_server[invoice["client_request_id"].get<std::string>()];
    for (const auto& [id, n] : on_server) {
        if (n > 1) f.duplicates += static_cast<std::uint64_t>(n - 1), note("sale " + id + " on the server " + std::to_string(n) + " times");
        if (!local_sales.contains(id)) ++f.unknown, note("sale " + id + " on the server only");
    }
    for (const auto& [id, sale] : local_sales)
        if (!on_server.contains(id)) ++f.losses, note("sale " + id + " never reached the server");
    // With no change applied yet, applied_operations is null. Treating it as an empty object makes
    // every local change count as never applied.
    if (applied.is_null()) applied = json::object();
    for (const auto& [id, barcode] : local_ops)
        if (!applied.contains(id)) ++f.losses, note("change " + id + " never applied");
    for (const auto& [id, answer] : applied.items())
        if (!local_ops.contains(id)) ++f.unknown, note("change " + id + " applied but unknown locally");

    // The shop's stock is the start less every sale once plus every change once.
    std::map<std::int64_t, std::int64_t> expected;
    // For example, a product starting at 1000000 with sales of 2 and 1 units and one change
    // scanning its SKU is expected at 1000000 - 3 + 1 = 999998.
    for (int p = 1; p <= kProducts; ++p) expected[id_of(p)] = kStock;
    for (const auto& [id, sale] : local_sales)
        for (const auto& item : sale.value("items", json::array())) expected[item["product_id"].get<std::int64_t>()] -= item["quantity"].get<std::int64_t>();
    for (const auto& [id, barcode] : local_ops)
        for (int p = 1; p <= kProducts; ++p)
            if (barcode == sku_of(p)) ++expected[id_of(p)];
    for (const auto& product : products) {
        const auto id = product["id"].get<std::int64_t>();
        const auto quantity = product["quantity"].get<std::int64_t>();
        if (expected[id] != quantity) {
            ++f.stock_mismatches;
            note("product " + std::to_string(id) + ": stock " + std::to_string(quantity) + ", expected " +
                 std::to_string(expected[id]));
        }
    }
    return fault;
}

// The work of one stretch of rounds: a stretch whose clients were all killed before they did
// anything tested nothing.
struct Stretch {
    // first is the number of the stretch's first round; print shows first to first + rounds - 1.
    std::uint64_t first = 1, rounds = 0, sales = 0, changes = 0, kills = 0, kills_mid_sync = 0;
    bool idle() const { return sales == 0 && changes == 0; }
};
// Every 50 rounds the stretch is printed, and the run fails if no client in it queued a single
// sale or change.
constexpr std::uint64_t kStretch = 50;

void print(const Stretch& s) {
    std::printf("rounds %llu-%llu: sales %llu, changes %llu, kills %llu (mid-sync %llu)%s\n",
                (unsigned long long)s.first, (unsigned long long)(s.first + s.rounds - 1), (unsigned long long)s.sales,
                (unsigned long long)s.changes, (unsigned long long)s.kills, (unsigned long long)s.kills_mid_sync,
                s.idle() ? ": NO WORK" : "");
    std::fflush(stdout);
}

void print(const Figures& f, const char* lead) {
    std::printf("%s rounds %llu, kills %llu (mid-sync %llu), sales %llu, changes %llu, cut connections %llu, "
                "duplicates %llu, losses %llu, unknown on the server %llu, stock mismatches %llu, "
                "integrity failures %llu, unsettled rows %llu\n",
                lead, (unsigned long long)f.rounds, (unsigned long long)f.kills, (unsigned long long)f.kills_mid_sync,
                (unsigned long long)f.sales, (unsigned long long)f.changes, (unsigned long long)f.cuts,
                (unsigned long long)f.duplicates, (unsigned long long)f.losses, (unsigned long long)f.unknown,
                (unsigned long long)f.stock_mismatches, (unsigned long long)f.integrity,
                (unsigned long long)f.unsettled);
    // For example, 30 mid-sync kills out of 120 prints 25%.
    if (f.kills) std::printf("%s %.0f%% of the kills landed mid-sync\n", lead, 100.0 * f.kills_mid_sync / f.kills);
    std::fflush(stdout);
}

int loop_main(int argc, char** argv) {
    long rounds = 20;
    double minutes = 0;
    unsigned seed = std::random_device{}();
    bool verbose = false;
    // Any --minutes above 0 bounds the run by time whatever --rounds says, because more() checks
    // minutes first.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::atol(argv[++i]);
        else if (a == "--minutes" && i + 1 < argc) minutes = std::atof(argv[++i]), rounds = 0;
        else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::stoul(argv[++i]));
        else if (a == "--verbose") verbose = true;
        else {
            std::fprintf(stderr, "usage: crash_loop [--rounds N | --minutes M] [--seed S] [--verbose]\n");
            return 2;
        }
    }
    if (minutes > 0) std::printf("crash loop: seed %u, %g minutes\n", seed, minutes);
    else std::printf("crash loop: seed %u, %ld rounds\n", seed, rounds);
    std::fflush(stdout);
    // Clients are started from this process's own executable, found through /proc.
    const std::string self = fs::canonical("/proc/self/exe").string();
    // A fresh home per process id holds the folders all clients share. It is removed only when the
    // loop reaches its end; an early return leaves it in place.
    const fs::path home = fs::temp_directory_path() / ("quorvel-crash-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);

    fake::FakeServer server({.port = 0, .sample_data = true});
    {
        // The catalog is replaced with kProducts products whose ids, SKUs and stock match what
        // check_round expects.
        std::lock_guard lock(server.shop().mutex);
        json catalog = json::array();
        for (int p = 1; p <= kProducts; ++p)
            catalog.push_back({{"id", id_of(p)}, {"name", "بطاقة شحن " + std::to_string(p * 5)}, {"sku", sku_of(p)},
                               {"quantity", kStock}, {"sale_price", 25.0}, {"category", "بطاقات"}});
        server.shop().data["pos_products"] = catalog;
    }
    const std::string token = fake::issue_token(server.shop());
    FaultRelay relay(server.port());
    ServerErrors errors(server, seed);
    // Clients reach the server only through the relay port, so every client connection can be
    // faulted.
    const std::string origin = "https://localhost:" + std::to_string(relay.port());
    const std::string dead_origin = "https://localhost:9";  // nothing listens there
    std::mt19937 rng(seed);

    quorvel::platform::MemorySecretStore secrets;
    HomeFolders folders(home);
    quorvel::Services services{secrets, folders, quorvel::platform::make_task_pool()};
    // This App is used here only to find the database path; it gets an empty CA.
    quorvel::App app{origin, "", services};
    const fs::path db_file = *quorvel::database_path(app);

    // A settle client has no kill deadline, only the two-minute hang limit, and counts as settled
    // only with exit code 0.
    auto settle = [&](std::vector<std::string>& lines) {
        Child c = spawn_client(self, {"settle", home.string(), origin, dead_origin, std::to_string(rng())}, token);
        int status = 0;
        run_child(c, std::nullopt, lines, status);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::vector<std::string> first;
    // The first settle syncs the fresh database once before any round, and the run stops if it
    // fails.
    if (!settle(first)) {
        std::fprintf(stderr, "the first sync failed:\n");
        for (auto& l : first) std::fprintf(stderr, "  %s\n", l.c_str());
        return 1;
    }

    Figures f;
    Stretch stretch;
    std::set<std::string> acked_sales, acked_ops;
    // When a client that nobody kills reaches its first sale, starts its sync and ends, in ms
    // since its start. Only clients that ran to their end say so, and one round in
    // kCalibrateEvery runs unkilled, so that the times follow the machine's load: kills drawn
    // from them land while the client works (queueing, sending, settling), never before its
    // first sale, whatever the load was when the loop began.
    constexpr std::uint64_t kCalibrateEvery = 20;
    struct Timing {
        bool known = false;
        double first_sale = 0, sync = 0, end = 0;
    } timing;
    const auto start = std::chrono::steady_clock::now();
    auto more = [&] {
        if (minutes > 0) return std::chrono::steady_clock::now() - start < std::chrono::duration<double, std::ratio<60>>(minutes);
        return f.rounds < static_cast<std::uint64_t>(rounds);
    };
    int status = 0;
    while (more()) {
        ++f.rounds;
        relay.set_faults(true);
        errors.set(true);
        const auto began = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> kill_at;
        // No kill is drawn until one unkilled round has been timed, nor on every 20th round, so
        // those clients run to their end and update timing.
        if (timing.known && f.rounds % kCalibrateEvery != 0) {
            // Half the kills within the sync, the others anywhere from the first sale on.
            double low = timing.first_sale, high = timing.end * 1.1;
            if (rng() % 2) low = std::max(timing.first_sale, timing.sync), high = timing.end;
            // The upper bound is at least low + 1, so the distribution never gets an empty range.
            std::uniform_real_distribution<double> draw(low, std::max(high, low + 1));
            // draw gives milliseconds; times 1000 gives microseconds from the round's start.
            kill_at = began + std::chrono::microseconds(static_cast<long>(draw(rng) * 1000));
        }
        Child c = spawn_client(self, {"round", home.string(), origin, dead_origin, std::to_string(rng())}, token);
        std::vector<std::string> lines;
        std::vector<double> arrived;
        const bool killed = run_child(c, kill_at, lines, status, &arrived, began);
        const double ran_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        bool syncing = false;
        double first_sale_ms = -1, sync_ms = -1;
        std::uint64_t sales = 0, changes = 0;
        // Lines are read in order: sale and op lines become acknowledged ids, and syncing stays
        // true from "sync" until its result, so a kill while it is still true counts as mid-sync.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            if (line.starts_with("sale ")) {
                acked_sales.insert(line.substr(5)), ++sales;
                if (first_sale_ms < 0) first_sale_ms = arrived[i];
            } else if (line.starts_with("op ")) {
                acked_ops.insert(line.substr(3, 36)), ++changes;
            } else if (line == "sync") {
                syncing = true, sync_ms = arrived[i];
            } else if (line.starts_with("synced ") || line.starts_with("sync-failed ")) {
                syncing = false;
            } else if (!killed) {
                std::fprintf(stderr, "round %llu: %s\n", (unsigned long long)f.rounds, line.c_str());
            }
        }
        f.sales += sales, f.changes += changes;
        stretch.sales += sales, stretch.changes += changes, ++stretch.rounds;
        if (killed) {
            ++f.kills, ++stretch.kills;
            if (syncing) ++f.kills_mid_sync, ++stretch.kills_mid_sync;
        } else {
            // An unkilled client that exits non-zero ends the whole run at once.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "round %llu: the client failed (status %d)\n", (unsigned long long)f.rounds, status);
                for (auto& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
                return 1;
            }
            // Timings update only from clients that made a sale and reached their sync. Each is a
            // running average that weights the new value 0.3; for example, an end of 300 ms and
            // then a run of 400 ms gives 0.7 * 300 + 0.3 * 400 = 330.
            if (first_sale_ms >= 0 && sync_ms >= 0) {
                auto follow = [&](double& value, double seen) { value = timing.known ? 0.7 * value + 0.3 * seen : seen; };
                follow(timing.first_sale, first_sale_ms);
                follow(timing.sync, sync_ms);
                follow(timing.end, ran_ms);
                timing.known = true;
            }
        }

        // Faults go off before settling, so the settling client's new connections are passed clean
        // and leftover scripted errors are cleared.
        relay.set_faults(false);
        errors.set(false);
        std::vector<std::string> settled;
        // A failed settle counts as unsettled, but the round is still checked.
        if (!settle(settled)) {
            ++f.unsettled;
            std::fprintf(stderr, "round %llu: the sync after the kill did not finish:\n", (unsigned long long)f.rounds);
            for (auto& l : settled) std::fprintf(stderr, "  %s\n", l.c_str());
        }
        f.cuts = relay.cuts();
        server.clear_received();
        // The acknowledged ids build up over all rounds, so each round rechecks every sale and
        // change of the run so far.
        const std::string fault = check_round(server, db_file, acked_sales, acked_ops, f);
        if (verbose) {
            std::printf("round %llu: %s after %.0f ms%s\n", (unsigned long long)f.rounds, killed ? "killed" : "finished",
                        ran_ms, killed && syncing ? " (mid-sync)" : "");
            for (const auto& line : lines) std::printf("  %s\n", line.substr(0, 160).c_str());
        }
        if (!fault.empty()) {
            std::fprintf(stderr, "round %llu: %s\n", (unsigned long long)f.rounds, fault.c_str());
            print(f, "FAILED:");
            return 1;
        }
        // At each full stretch the stretch is printed. A stretch with no work fails the run, a
        // timed run also prints the totals so far, and the next stretch starts at the next round.
        if (stretch.rounds == kStretch) {
            print(stretch);
            if (stretch.idle()) {
                print(f, "FAILED:");
                return 1;
            }
            if (minutes > 0) print(f, "so far:");
            stretch = Stretch{f.rounds + 1};
        }
    }
    // A last stretch too short to judge is only shown.
    if (stretch.rounds > 0) print(stretch);
    // A last partial stretch of at least 10 rounds is still judged on whether it did any work.
    if (stretch.rounds >= kStretch / 5 && stretch.idle()) {
        print(f, "FAILED:");
        return 1;
    }
    print(f, "crash loop:");
    fs::remove_all(home);
    // The exit code is 1 if any fault was counted, such as an unsettled round that did not stop
    // the loop.
    return f.bad() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGPIPE is ignored in both modes, so a write to a closed pipe or socket returns an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::string(argv[1]) == "client") {
        // Client mode needs exactly five arguments after "client": mode, home, origin, dead origin
        // and seed; anything else exits with 2.
        if (argc != 7) return 2;
        return client_main(argv[2], argv[3], argv[4], argv[5], static_cast<unsigned>(std::stoul(argv[6])));
    }
    // Exceptions from the loop, such as a relay that cannot listen or a client that cannot start,
    // are printed and exit with 1.
    try {
        return loop_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash loop: %s\n", e.what());
        return 1;
    }
}
