// The local file's quick check, which the first opening of the file in a process runs, with
// 10,000 held rows (5,000 sales, 5,000 changes): that opening against a later one of the same
// file (the one every command makes). Each first opening gets a fresh copy of the file, made
// before its clock starts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "bench/figures.h"
#include "host/database.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;
namespace fs = std::filesystem;

void fill(const fs::path& file, int sales, int changes) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* sale = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES (printf('sale-%08d', ?1),"
                       " 'pending', printf('{\"client_request_id\":\"sale-%08d\",\"customer_name\":\"محمد الحلبي\","
                       "\"items\":[{\"product_id\":%d,\"quantity\":1,\"unit_price\":25.5}],\"sale_type\":\"full_payment\"}',"
                       " ?1, ?1 % 200), printf('2026-05-14T09:%02d:%02d.%03dZ', ?1 / 60000 % 60, ?1 / 1000 % 60, ?1 % 1000))",
                       -1, &sale, nullptr);
    for (int i = 0; i < sales; ++i) {
        sqlite3_reset(sale);
        sqlite3_bind_int(sale, 1, i);
        sqlite3_step(sale);
    }
    sqlite3_finalize(sale);
    sqlite3_stmt* change = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO api_operations (id, method, path, body_json, status, created_at) VALUES"
                       " (printf('op-%08d', ?1), 'POST', '/api/v1/expenses', '{\"amount\":12.5,\"note\":\"وقود\"}',"
                       " 'pending', printf('2026-05-14T10:%02d:%02d.%03dZ', ?1 / 60000 % 60, ?1 / 1000 % 60, ?1 % 1000))",
                       -1, &change, nullptr);
    for (int i = 0; i < changes; ++i) {
        sqlite3_reset(change);
        sqlite3_bind_int(change, 1, i);
        sqlite3_step(change);
    }
    sqlite3_finalize(change);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("quorvel-bench-integrity-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path master = root / "held.sqlite";
    FileChecks checks;
    IdleConnection idle;  // as the program holds one
    if (!open_database(master, checks, &idle)) return 1;
    fill(master, 5000, 5000);

    int copies = 0;
    auto first_opening = [&] {
        const fs::path copy = root / ("copy-" + std::to_string(++copies) + ".sqlite");
        fs::copy_file(master, copy);
        const auto start = Clock::now();
        auto connection = open_database(copy, checks, &idle);
        const double ms = ms_since(start);
        if (!connection) std::exit(1);
        return ms;
    };
    auto later_opening = [&] {
        const auto start = Clock::now();
        auto connection = open_database(master, checks, &idle);
        const double ms = ms_since(start);
        if (!connection) std::exit(1);
        return ms;
    };
    compare("first opening with quick_check, 10000 held", 15, first_opening, later_opening);
    fs::remove_all(root);
    return 0;
}
