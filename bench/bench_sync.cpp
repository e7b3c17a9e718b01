// The server-facing commands against the fake server (in a child process), each against raw
// libcurl and raw SQLite doing the same requests and statements: sync_pos of 1,000 pending
// sales, and api_request GET answered online and from the answer cache.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "bench/bench_common.h"
#include "host/database.h"
#include "host/vault.h"
#include "support/sha256.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr int kSales = 1000;
constexpr int kProducts = 20;
constexpr const char* kListPath = "/api/v1/invoices?per_page=50";

json sample_sale(int i, const std::string& id) {
    return {{"client_request_id", id},
            {"customer_name", i % 2 ? "رنا الشامي" : "محمد الحلبي"},
            {"customer_phone", "0944" + std::to_string(100000 + i)},
            {"debt_due_date", nullptr},
            {"invoiced_at", "2026-05-14T09:30:00.000Z"},
            {"items", json::array({{{"product_id", 1 + i % kProducts}, {"quantity", 1}, {"unit_price", 85.0}},
                                   {{"product_id", 1 + (i + 7) % kProducts}, {"quantity", 2}, {"unit_price", 15.0}}})},
            {"notes", ""},
            {"paid_amount", 0},
            {"sale_type", "full_payment"}};
}

json catalog_answer() {
    json products = json::array();
    for (int i = 1; i <= kProducts; ++i)
        products.push_back({{"id", i}, {"name", "منتج " + std::to_string(i)}, {"sku", "SKU-" + std::to_string(i)},
                            {"quantity", 1000000}, {"sale_price", 10.5}, {"category", "شواحن"}});
    return {{"data", products}};
}

// A list answer as a screen gets it: fifty invoices.
json list_answer() {
    json rows = json::array();
    for (int i = 1; i <= 50; ++i)
        rows.push_back({{"id", i}, {"customer_name", "خالد العلي"}, {"customer_phone", "0933123456"},
                        {"total", 1899.5 + i}, {"status", "paid"}, {"created_at", "2026-05-14T09:30:00Z"}});
    return {{"data", rows}, {"meta", {{"current_page", 1}, {"per_page", 50}, {"total", 50}}}};
}

std::filesystem::path database_file(App& app) { return *database_path(app); }

// 1,000 pending sales; earlier runs' rows are made pending again.
void reset_sales(App& app, std::vector<std::pair<std::string, std::string>>& sales) {
    RawConnection raw(database_file(app));
    raw.exec("BEGIN; DELETE FROM pos_sales;");
    sqlite3_stmt* insert = raw.statement(
        "INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES (?1, 'pending', ?2, ?3)");
    for (int i = 0; i < kSales; ++i) {
        sqlite3_reset(insert);
        char created[32];
        std::snprintf(created, sizeof created, "2026-05-14T09:%02d:%02dZ", i / 60 % 60, i % 60);
        sqlite3_bind_text(insert, 1, sales[i].first.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, sales[i].second.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, created, -1, SQLITE_TRANSIENT);
        raw.step_done(insert);
    }
    raw.exec("COMMIT");
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// An easy handle set up as the program's client is: the embedded roots only, HTTP/1.1.
CURL* raw_handle(const ServerChild& server, curl_slist* headers, std::string& body) {
    CURL* easy = curl_easy_init();
    curl_blob roots{const_cast<char*>(server.ca_pem.data()), server.ca_pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    return easy;
}

curl_slist* raw_headers(const ServerChild& server, bool json_body) {
    curl_slist* headers = curl_slist_append(nullptr, ("authorization: Bearer " + server.token).c_str());
    headers = curl_slist_append(headers, "accept: application/json");
    headers = curl_slist_append(headers, "expect:");
    if (json_body) headers = curl_slist_append(headers, "content-type: application/json");
    return headers;
}

// The same POSTs on one connection, and the same UPDATEs on one database connection.
void raw_sync(App& app, const ServerChild& server) {
    RawConnection raw(database_file(app));
    std::vector<std::pair<std::string, std::string>> pending;
    sqlite3_stmt* select =
        raw.statement("SELECT id, payload_json FROM pos_sales WHERE status = 'pending' ORDER BY created_at");
    while (sqlite3_step(select) == SQLITE_ROW)
        pending.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                             reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    sqlite3_reset(select);

    curl_slist* headers = raw_headers(server, true);
    std::string body;
    CURL* easy = raw_handle(server, headers, body);
    const std::string url = "https://localhost:" + std::to_string(server.port) + "/api/v1/pos/invoices";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    for (const auto& [id, payload] : pending) {
        body.clear();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK) raw.die("POST");
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 201) raw.die("POST status");
        sqlite3_stmt* synced = raw.statement("UPDATE pos_sales SET status = 'synced', error_message = NULL WHERE id = ?1");
        sqlite3_bind_text(synced, 1, id.c_str(), -1, SQLITE_STATIC);
        raw.step_done(synced);
        const json sale = json::parse(payload);
        for (const auto& item : sale["items"]) {
            sqlite3_stmt* lower = raw.statement("UPDATE pos_products SET quantity = MAX(0, quantity - ?1) WHERE id = ?2");
            sqlite3_bind_int64(lower, 1, item["quantity"].get<std::int64_t>());
            sqlite3_bind_int64(lower, 2, item["product_id"].get<std::int64_t>());
            raw.step_done(lower);
        }
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
}

void bench_sync_pos(App& app, const ServerChild& server, int rounds) {
    std::vector<std::pair<std::string, std::string>> sales;
    for (int i = 0; i < kSales; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "5b2c7e1a-0000-4000-8000-%012d", i);
        sales.emplace_back(id, sample_sale(i, id).dump());
    }
    compare(
        "sync_pos, " + std::to_string(kSales) + " pending sales", rounds,
        [&] {
            reset_sales(app, sales);
            const auto start = Clock::now();
            auto [ok, text] = call(app, "sync_pos", json::object());
            const double ms = ms_since(start);
            if (!ok || json::parse(text)["sales_synced"] != kSales) {
                std::fprintf(stderr, "sync_pos: %s\n", text.c_str());
                std::exit(1);
            }
            return ms;
        },
        [&] {
            reset_sales(app, sales);
            const auto start = Clock::now();
            raw_sync(app, server);
            return ms_since(start);
        });
}

// One GET on a fresh handle (the command builds its client per call), body kept.
void raw_get(const ServerChild& server) {
    curl_slist* headers = raw_headers(server, false);
    std::string body;
    CURL* easy = raw_handle(server, headers, body);
    const std::string url = "https://localhost:" + std::to_string(server.port) + kListPath;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) std::exit(2);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    if (status != 200 || body.empty()) std::exit(2);
}

void raw_cached_read(App& app, const std::string& session_hash) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* select =
        raw.statement("SELECT response_json FROM api_response_cache\nWHERE principal_hash = ?1 AND path = ?2");
    sqlite3_bind_text(select, 1, session_hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(select, 2, kListPath, -1, SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_bytes(select, 0) == 0) raw.die("cached answer");
}

void bench_api_request(App& online, App& offline, const ServerChild& server) {
    const json args = {{"method", "GET"}, {"path", kListPath}};
    auto program = [&](App& app, const char* expected) {
        const auto start = Clock::now();
        auto [ok, text] = call(app, "api_request", args);
        const double ms = ms_since(start);
        if (!ok || text.find(expected) == std::string::npos) {
            std::fprintf(stderr, "api_request: %s\n", text.c_str());
            std::exit(1);
        }
        return ms;
    };
    compare("api_request GET, online", 31, [&] { return program(online, "\"data\""); },
            [&] {
                const auto start = Clock::now();
                raw_get(server);
                return ms_since(start);
            });
    const std::string hash = sha256_hex(server.token);
    compare("api_request GET, from the cache", 31, [&] { return program(offline, "_desktop_offline_cached"); },
            [&] {
                const auto start = Clock::now();
                raw_cached_read(online, hash);
                return ms_since(start);
            });
}

}  // namespace

// bench_sync [sync|api [ROUNDS]]: all figures, or only those of one command (to profile it).
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const int sync_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    ServerChild server = start_server_child([](fake::FakeServer& s) {
        auto answer = [](int status, std::string body) {
            fake::Scripted scripted;
            scripted.status = status;
            scripted.body = std::move(body);
            return scripted;
        };
        s.script("POST", "/api/v1/pos/invoices", answer(201, R"({"data":{"id":1}})"));
        s.script("GET", "/api/v1/pos/products", answer(200, catalog_answer().dump()));
        s.script("GET", kListPath, answer(200, list_answer().dump()));
    });
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const auto home = make_bench_home("sync");
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    App app{"https://localhost:" + std::to_string(server.port), server.ca_pem, secrets, folders};
    // The same home and token, but no server: every request fails to connect.
    App offline{"https://localhost:9", server.ca_pem, secrets, folders};
    if (!save_api_token(app, server.token) || !open_local_database(app)) return 2;

    if (only.empty() || only == "sync") bench_sync_pos(app, server, sync_rounds);
    if (only.empty() || only == "api") bench_api_request(app, offline, server);

    server.stop();
    std::filesystem::remove_all(home);
    return 0;
}
