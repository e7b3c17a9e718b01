// The local file's check (PRAGMA quick_check, started at the file's first opening in a process)
// on a 200 MB file beside a 1 MB one. Each run is a new program's (its own services, so its
// own check) on the same file; the benchmark's thread is the window's and calls the inline
// command get_pos_products (1,000 products) through the dispatcher while the check runs.
// - the first opening on the window's thread: 200 MB against 1 MB;
// - the check, from that opening until it ends on its own thread: 200 MB against 1 MB;
// - the longest time the window's thread waited for the check, against the check's own time
//   (what the first inline command waited while the opening ran the check itself): target 0 ms;
// - the longest inline command while the check runs, against the longest of as many after it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "bench/figures.h"
#include "doubles/memory_secret_store.h"
#include "host/database.h"
#include "lib.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;
namespace fs = std::filesystem;

class Folders final : public platform::KnownFolders {
public:
    explicit Folders(fs::path home) : home_(std::move(home)) {}
    Result<fs::path> roaming_app_data() override { return home_ / "data"; }
    Result<fs::path> downloads() override { return home_ / "Downloads"; }
    Result<fs::path> documents() override { return home_ / "Documents"; }

private:
    fs::path home_;
};

// One run of the program: what a new process holds.
struct Program {
    explicit Program(const fs::path& home) : folders(home) {}
    platform::MemorySecretStore secrets;
    Folders folders;
    Services services{secrets, folders, platform::make_thread_pool(2)};
    App app{"https://localhost:9", "", services};
};

class KeptAnswer final : public Responder {
public:
    explicit KeptAnswer(bool& ok) : ok_(ok) {}
    void resolve(std::string) override { ok_ = true; }
    void reject(std::string) override { ok_ = false; }

private:
    bool& ok_;
};

// An inline command answers before dispatch_command returns.
double inline_call(App& app, const char* name) {
    bool ok = false;
    json args = json::object();
    std::unique_ptr<Responder> responder = std::make_unique<KeptAnswer>(ok);
    const auto start = Clock::now();
    dispatch_command(command_table(), app, app.services.pool, name, args, responder);
    const double ms = ms_since(start);
    if (!ok) std::exit(1);
    return ms;
}

// 1,000 products, and the answers cached under ended sessions (what makes an old file large)
// up to `bytes`.
void fill(const fs::path& file, std::size_t bytes) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                 " INSERT INTO pos_products SELECT i, printf('شاحن سريع %d', i), printf('SKU-%05d', i), 50,"
                 " 10 + i % 300, 'شواحن' FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO api_response_cache VALUES (printf('%064d', ?1 / 500), printf('/api/v1/products?page=%d', ?1),"
                       " printf('{\"data\":\"%s\"}', ?2), '2026-05-14T09:00:00Z')",
                       -1, &row, nullptr);
    const std::string text(3900, 'x');  // one row a 4 KiB page
    const std::size_t rows = bytes / 4096;
    for (std::size_t i = 0; i < rows; ++i) {
        sqlite3_reset(row);
        sqlite3_bind_int64(row, 1, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(row, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(row);
    }
    sqlite3_finalize(row);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Run {
    double first_opening = 0, check = 0, window_wait = 0, longest_during = 0, longest_after = 0;
};

Run run_once(const fs::path& home) {
    Run run;
    Program program(home);
    const OnWindowThread window;
    const auto start = Clock::now();
    std::string file;
    {
        auto connection = open_local_database(program.app);
        run.first_opening = ms_since(start);
        if (!connection) std::exit(1);
        file = sqlite3_db_filename(connection->get(), "main");
    }
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        program.services.file_checks.wait(file);
        run.check = ms_since(start);
        ended = true;
    });
    int calls = 0;
    for (; !ended; ++calls) run.longest_during = std::max(run.longest_during, inline_call(program.app, "get_pos_products"));
    watcher.join();
    // As many after it: the longest of many calls is longer than that of a few on a busy machine.
    for (int i = 0; i < std::max(calls, 5); ++i)
        run.longest_after = std::max(run.longest_after, inline_call(program.app, "get_pos_products"));
    run.window_wait = program.services.file_checks.longest_window_wait_ms();
    return run;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("quorvel-bench-integrity-" + std::to_string(::getpid()));
    const fs::path small = root / "small", large = root / "large";
    for (const auto& [home, bytes] : {std::pair{small, std::size_t{1} << 20}, std::pair{large, std::size_t{200} << 20}}) {
        Program program(home);
        auto connection = open_local_database(program.app);
        if (!connection) return 1;
        fill(*database_path(program.app), bytes);
    }

    constexpr int kRuns = 15;
    run_once(small);  // warm-up, each side
    run_once(large);
    std::vector<Run> smalls, larges;
    for (int i = 0; i < kRuns; ++i) {
        if (i % 2) {
            larges.push_back(run_once(large));
            smalls.push_back(run_once(small));
        } else {
            smalls.push_back(run_once(small));
            larges.push_back(run_once(large));
        }
    }
    auto median_of = [](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> v;
        for (const auto& run : runs) v.push_back(run.*field);
        return median(v);
    };
    double longest_wait = 0;
    for (const auto& run : larges) longest_wait = std::max({longest_wait, run.window_wait});
    for (const auto& run : smalls) longest_wait = std::max({longest_wait, run.window_wait});
    print_figure("first opening of the local file, 200 MB", "ms", median_of(larges, &Run::first_opening),
                 median_of(smalls, &Run::first_opening), kRuns);
    print_figure("the file's check beside the window, 200 MB", "ms", median_of(larges, &Run::check),
                 median_of(smalls, &Run::check), kRuns);
    print_figure("inline wait for the file's check, 200 MB", "ms", longest_wait, median_of(larges, &Run::check), kRuns);
    print_figure("inline command during the file's check", "ms", median_of(larges, &Run::longest_during),
                 median_of(larges, &Run::longest_after), kRuns);
    fs::remove_all(root);
    return 0;
}
