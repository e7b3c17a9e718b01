// The server-facing commands against the fake server (in a child process), each against raw
// libcurl and raw SQLite doing the work the command must do, with the same answer: sync_pos of
// 1,000 pending sales (the queue read and its counts, the catalog GET and its replacement in
// one transaction, a database connection per accepted sale, the final counts), and api_request
// GET answered online (the cache row written) and from the answer cache (after the same failed
// connection). A second line each: the requests and statements alone.
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_common.h"
#include "host/database.h"
#include "host/vault.h"
#include "support/sha256.h"
#include "support/time.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr int kSales = 1000;
constexpr int kProducts = 20;
constexpr const char* kListPath = "/api/v1/invoices?per_page=50";
// A call takes milliseconds: many rounds, so that the medians stand still between runs.
constexpr int kApiRounds = 101;

// The command's statements, as it prepares them: each holding the token reads and counts the
// rows of the account recorded for the session (?1, its hash).
#define QV_OWN_ACCOUNT "account_key IS (SELECT account_key FROM signed_in_account WHERE principal_hash = ?1)"
#define QV_OTHER_ACCOUNT "account_key IS NOT (SELECT account_key FROM signed_in_account WHERE principal_hash = ?1)"
constexpr const char* kReadOperations =
    "SELECT id, method, path, body_json FROM api_operations\n"
    "                 WHERE status = 'pending'\n"
    "                   AND " QV_OWN_ACCOUNT "\n"
    "                 ORDER BY created_at, rowid";
constexpr const char* kCountPendingOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'pending'\n  AND " QV_OWN_ACCOUNT;
constexpr const char* kCountConflictedOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'conflict'\n  AND " QV_OWN_ACCOUNT;
constexpr const char* kCountHeldOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'pending' AND error_status IS NOT NULL\n  AND " QV_OWN_ACCOUNT;
constexpr const char* kCountOtherAccountOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status IN ('pending', 'conflict')\n  AND " QV_OTHER_ACCOUNT;
constexpr const char* kDeleteProducts =
    "DELETE FROM pos_products RETURNING id, name, sku, quantity, sale_price, category";
constexpr const char* kInsertProduct =
    "INSERT INTO pos_products (id, name, sku, quantity, sale_price, category)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kReadPendingSales =
    "SELECT id, payload_json FROM pos_sales WHERE status = 'pending'\n  AND " QV_OWN_ACCOUNT " ORDER BY created_at";
constexpr const char* kRawReadPendingSales = "SELECT id, payload_json FROM pos_sales WHERE status = 'pending' ORDER BY created_at";
constexpr const char* kMarkSaleSynced = "UPDATE pos_sales SET status = 'synced', error_message = NULL WHERE id = ?1";
constexpr const char* kLowerStock = "UPDATE pos_products SET quantity = MAX(0, quantity - ?1) WHERE id = ?2";
constexpr const char* kCountPendingSales =
    "SELECT COUNT(*) FROM pos_sales WHERE status = 'pending'\n  AND " QV_OWN_ACCOUNT;
constexpr const char* kCountConflictedSales =
    "SELECT COUNT(*) FROM pos_sales WHERE status = 'conflict'\n  AND " QV_OWN_ACCOUNT;
constexpr const char* kCountOtherAccountSales =
    "SELECT COUNT(*) FROM pos_sales WHERE status IN ('pending', 'conflict')\n  AND " QV_OTHER_ACCOUNT;
#undef QV_OWN_ACCOUNT
#undef QV_OTHER_ACCOUNT
constexpr const char* kUpsertAnswer =
    "INSERT INTO api_response_cache (principal_hash, path, response_json, fetched_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(principal_hash, path) DO UPDATE SET\n"
    "response_json = excluded.response_json,\n"
    "fetched_at = excluded.fetched_at";
constexpr const char* kSelectAnswer = "SELECT response_json FROM api_response_cache\nWHERE principal_hash = ?1 AND path = ?2";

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

bool same_text(sqlite3_stmt* row, int index, const json& value) {
    if (sqlite3_column_type(row, index) == SQLITE_NULL) return value.is_null();
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, index)),
                            static_cast<std::size_t>(sqlite3_column_bytes(row, index))) == text;
}

// The old catalog deleted, each row as it goes compared with the product of its id in the
// server's list, until one differs; whether the catalog changed.
bool delete_and_compare(RawConnection& raw, const json& products) {
    std::vector<std::pair<std::int64_t, const json*>> by_id;
    by_id.reserve(products.size());
    for (const auto& p : products) by_id.emplace_back(p.at("id").get<std::int64_t>(), &p);
    std::sort(by_id.begin(), by_id.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    sqlite3_stmt* remove = raw.statement(kDeleteProducts);
    bool changed = false;
    std::size_t old_rows = 0;
    int rc;
    while ((rc = sqlite3_step(remove)) == SQLITE_ROW) {
        ++old_rows;
        if (changed) continue;
        const std::int64_t id = sqlite3_column_int64(remove, 0);
        auto found = std::lower_bound(by_id.begin(), by_id.end(), id,
                                      [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
        if (found == by_id.end() || found->first != id) {
            changed = true;
            continue;
        }
        const json& p = *found->second;
        changed = sqlite3_column_int64(remove, 3) != p.at("quantity").get<std::int64_t>() ||
                  sqlite3_column_double(remove, 4) != p.at("sale_price").get<double>() ||
                  !same_text(remove, 1, p.at("name")) || !same_text(remove, 2, p.at("sku")) ||
                  !same_text(remove, 5, p.at("category"));
    }
    if (rc != SQLITE_DONE) raw.die("DELETE");
    sqlite3_reset(remove);
    return changed || old_rows != products.size();
}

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

// The raw figure: the same POSTs on one HTTP connection, and the same UPDATEs on one database
// connection; no queue, no catalog, no counts.
void raw_sync(App& app, const ServerChild& server) {
    RawConnection raw(database_file(app));
    std::vector<std::pair<std::string, std::string>> pending;
    sqlite3_stmt* select = raw.statement(kRawReadPendingSales);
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
        sqlite3_stmt* synced = raw.statement(kMarkSaleSynced);
        sqlite3_bind_text(synced, 1, id.c_str(), -1, SQLITE_STATIC);
        raw.step_done(synced);
        const json sale = json::parse(payload);
        for (const auto& item : sale["items"]) {
            sqlite3_stmt* lower = raw.statement(kLowerStock);
            sqlite3_bind_int64(lower, 1, item["quantity"].get<std::int64_t>());
            sqlite3_bind_int64(lower, 2, item["product_id"].get<std::int64_t>());
            raw.step_done(lower);
        }
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
}

std::uint64_t raw_count(RawConnection& raw, const char* sql, const std::string& session) {
    sqlite3_stmt* statement = raw.statement(sql);
    sqlite3_bind_text(statement, 1, session.c_str(), static_cast<int>(session.size()), SQLITE_STATIC);
    if (sqlite3_step(statement) != SQLITE_ROW) raw.die(sql);
    return static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0));
}

// The work sync_pos must do, on one HTTP client for the run: the change queue read on its own
// connection and closed, its two counts on a new one, the catalog GET and its replacement in
// one transaction, the pending sales read and closed, each sale POSTed and, when accepted,
// marked and its stock lowered on a connection of its own, the final counts on a new
// connection, each connection opened on the database path found anew (as every step finds it,
// its folder made again if it went); answers the summary as the command writes it.
std::string required_sync(App& app, const ServerChild& server) {
    ordered_json summary = ordered_json::object();
    const std::string session = sha256_hex(server.token);
    std::uint64_t pending_operations, conflicted_operations, held_operations, other_account_operations;
    {
        RawConnection raw(database_file(app));
        sqlite3_stmt* select = raw.statement(kReadOperations);
        sqlite3_bind_text(select, 1, session.c_str(), static_cast<int>(session.size()), SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_DONE) raw.die("the change queue is not empty");
    }
    {
        RawConnection raw(database_file(app));
        pending_operations = raw_count(raw, kCountPendingOperations, session);
        conflicted_operations = raw_count(raw, kCountConflictedOperations, session);
        held_operations = raw_count(raw, kCountHeldOperations, session);
        other_account_operations = raw_count(raw, kCountOtherAccountOperations, session);
    }

    curl_slist* get_headers = raw_headers(server, false);
    curl_slist* post_headers = raw_headers(server, true);
    std::string body;
    CURL* easy = raw_handle(server, get_headers, body);
    const std::string origin = "https://localhost:" + std::to_string(server.port);
    const std::string catalog_url = origin + "/api/v1/pos/products", invoices_url = origin + "/api/v1/pos/invoices";
    curl_easy_setopt(easy, CURLOPT_URL, catalog_url.c_str());
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) std::exit(2);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) std::exit(2);
    const json catalog = json::parse(body);
    const json& products = catalog.at("data");
    bool catalog_changed;
    {
        RawConnection raw(database_file(app));
        raw.exec("BEGIN DEFERRED");
        catalog_changed = delete_and_compare(raw, products);
        sqlite3_stmt* insert = raw.statement(kInsertProduct);
        for (const auto& p : products) {
            sqlite3_reset(insert);
            const auto& name = p.at("name").get_ref<const std::string&>();
            const auto& sku = p.at("sku").get_ref<const std::string&>();
            const auto& category = p.at("category").get_ref<const std::string&>();
            sqlite3_bind_int64(insert, 1, p.at("id").get<std::int64_t>());
            sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, sku.c_str(), static_cast<int>(sku.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 4, p.at("quantity").get<std::int64_t>());
            sqlite3_bind_double(insert, 5, p.at("sale_price").get<double>());
            sqlite3_bind_text(insert, 6, category.c_str(), static_cast<int>(category.size()), SQLITE_STATIC);
            raw.step_done(insert);
        }
        raw.exec("COMMIT");
    }

    std::vector<std::pair<std::string, std::string>> pending;
    {
        RawConnection raw(database_file(app));
        sqlite3_stmt* select = raw.statement(kReadPendingSales);
        sqlite3_bind_text(select, 1, session.c_str(), static_cast<int>(session.size()), SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW)
            pending.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, post_headers);
    curl_easy_setopt(easy, CURLOPT_URL, invoices_url.c_str());
    std::uint64_t synced = 0;
    for (const auto& [id, payload] : pending) {
        const json sale = json::parse(payload);
        body.clear();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
        if (curl_easy_perform(easy) != CURLE_OK) std::exit(2);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 201) std::exit(2);
        RawConnection raw(database_file(app));
        sqlite3_stmt* mark = raw.statement(kMarkSaleSynced);
        sqlite3_bind_text(mark, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
        raw.step_done(mark);
        for (const auto& item : sale.at("items")) {
            sqlite3_stmt* lower = raw.statement(kLowerStock);
            sqlite3_bind_int64(lower, 1, item.at("quantity").get<std::int64_t>());
            sqlite3_bind_int64(lower, 2, item.at("product_id").get<std::int64_t>());
            raw.step_done(lower);
            if (sqlite3_changes(raw.db) > 0) catalog_changed = true;
        }
        ++synced;
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(get_headers);
    curl_slist_free_all(post_headers);

    RawConnection raw(database_file(app));
    summary["products_updated"] = products.size();
    summary["pos_sync_available"] = true;
    summary["pos_sales_sync_available"] = true;
    summary["sales_synced"] = synced;
    summary["pending_sales"] = raw_count(raw, kCountPendingSales, session);
    summary["conflicted_sales"] = raw_count(raw, kCountConflictedSales, session);
    summary["operations_synced"] = 0;
    summary["pending_operations"] = pending_operations;
    summary["conflicted_operations"] = conflicted_operations;
    summary["held_operations"] = held_operations;
    summary["other_account_operations"] = other_account_operations;
    summary["other_account_sales"] = raw_count(raw, kCountOtherAccountSales, session);
    summary["catalog_changed"] = catalog_changed;
    // Every status write took: nothing the server accepted is left unrecorded.
    summary["unrecorded_operations"] = 0;
    summary["unrecorded_sales"] = 0;
    summary["unrecorded_text"] = nullptr;
    return summary.dump();
}

// What a run leaves in the tables: the stock of every product and the status of every sale.
std::string tables_state(App& app) {
    RawConnection raw(database_file(app));
    std::string state;
    for (const char* sql : {"SELECT id || ':' || quantity FROM pos_products ORDER BY id",
                            "SELECT id || ':' || status FROM pos_sales ORDER BY id"}) {
        sqlite3_stmt* select = raw.statement(sql);
        while (sqlite3_step(select) == SQLITE_ROW) state.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) += ' ';
    }
    return state;
}

void bench_sync_pos(App& app, const ServerChild& server, int rounds) {
    std::vector<std::pair<std::string, std::string>> sales;
    for (int i = 0; i < kSales; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "5b2c7e1a-0000-4000-8000-%012d", i);
        sales.emplace_back(id, sample_sale(i, id).dump());
    }
    // Once per run: the baseline answers the command's summary byte for byte and leaves the
    // tables as the command does.
    reset_sales(app, sales);
    const auto [ok, answer] = call(app, "sync_pos", json::object());
    const std::string state = tables_state(app);
    reset_sales(app, sales);
    if (!ok || required_sync(app, server) != answer || tables_state(app) != state) {
        std::fprintf(stderr, "sync_pos: the baseline's answer or tables differ from the command's: %s\n", answer.c_str());
        std::exit(1);
    }
    const std::string name = "sync_pos, " + std::to_string(kSales) + " pending sales";
    compare_both(
        name, name + ", raw POSTs", rounds,
        [&] {
            reset_sales(app, sales);
            return timed_answer("sync_pos", [&] { return call(app, "sync_pos", json::object()).second; }, answer);
        },
        [&] {
            reset_sales(app, sales);
            return timed_answer("sync_pos baseline", [&] { return required_sync(app, server); }, answer);
        },
        [&] {
            reset_sales(app, sales);
            return timed([&] { raw_sync(app, server); });
        });
}

// One GET on a fresh handle (the command builds its client per call), body kept.
std::string raw_get(const ServerChild& server) {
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
    return body;
}

// The GET, its answer read as JSON, written back as compact text into the cache row; answers
// the value's text as the command does.
std::string required_get(App& app, const ServerChild& server, const std::string& session_hash) {
    const json value = json::parse(raw_get(server));
    const std::string text = value.dump();
    const std::string now = rfc3339_now();
    RawConnection raw(database_file(app));
    sqlite3_stmt* upsert = raw.statement(kUpsertAnswer);
    sqlite3_bind_text(upsert, 1, session_hash.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(upsert, 2, kListPath, -1, SQLITE_STATIC);
    sqlite3_bind_text(upsert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert, 4, now.c_str(), -1, SQLITE_STATIC);
    raw.step_done(upsert);
    return text;
}

// The connection the command tries first, to a server that is not there.
void failed_connection(const std::string& origin, const ServerChild& server) {
    curl_slist* headers = raw_headers(server, false);
    std::string body;
    CURL* easy = raw_handle(server, headers, body);
    const std::string url = origin + kListPath;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 4000L);
    if (curl_easy_perform(easy) == CURLE_OK) std::exit(2);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
}

std::string cached_text(App& app, const std::string& session_hash) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* select = raw.statement(kSelectAnswer);
    sqlite3_bind_text(select, 1, session_hash.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(select, 2, kListPath, -1, SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_bytes(select, 0) == 0) raw.die("cached answer");
    return {reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
            static_cast<std::size_t>(sqlite3_column_bytes(select, 0))};
}

// The failed connection, the cache row read, its text read as JSON and marked; answers the
// marked value's text as the command does.
std::string required_cached(App& app, const std::string& origin, const ServerChild& server,
                            const std::string& session_hash) {
    failed_connection(origin, server);
    json value = json::parse(cached_text(app, session_hash));
    value["_desktop_offline_cached"] = true;
    return value.dump();
}

void bench_api_request(App& online, App& offline, const ServerChild& server) {
    const json args = {{"method", "GET"}, {"path", kListPath}};
    auto program = [&args](App& app) { return [&args, app = &app] { return call(*app, "api_request", args).second; }; };
    const std::string hash = sha256_hex(server.token);
    // Once per run: the same answers, and the same cache row written.
    const auto [online_ok, online_answer] = call(online, "api_request", args);
    const std::string row = cached_text(online, hash);
    if (!online_ok || required_get(online, server, hash) != online_answer || cached_text(online, hash) != row) {
        std::fprintf(stderr, "api_request online: the baseline's answer or cache row differs: %s\n", online_answer.c_str());
        std::exit(1);
    }
    compare_both(
        "api_request GET, online", "api_request GET, online, raw GET", kApiRounds,
        [&] { return timed_answer("api_request", program(online), online_answer); },
        [&] { return timed_answer("api_request baseline", [&] { return required_get(online, server, hash); }, online_answer); },
        [&] { return timed([&] { raw_get(server); }); });

    const auto [cached_ok, cached_answer] = call(offline, "api_request", args);
    if (!cached_ok || required_cached(online, offline.server_origin, server, hash) != cached_answer) {
        std::fprintf(stderr, "api_request from the cache: the baseline's answer differs: %s\n", cached_answer.c_str());
        std::exit(1);
    }
    auto cached = [&] { return required_cached(online, offline.server_origin, server, hash); };
    compare_both(
        "api_request GET, from the cache", "api_request GET, from the cache, raw SELECT", kApiRounds,
        [&] { return timed_answer("api_request", program(offline), cached_answer); },
        [&] { return timed_answer("api_request baseline", cached, cached_answer); },
        [&] { return timed([&] { cached_text(online, hash); }); });
}

// The file and its log on disk, in bytes.
std::uintmax_t bytes_on_disk(const std::filesystem::path& file) {
    std::error_code none;
    const auto log = std::filesystem::file_size(file.native() + "-wal", none);
    return std::filesystem::file_size(file) + (none ? 0 : log);
}

// A sign-in on a file holding `megabytes` of twenty ended sessions' cached answers (a list's
// answer of 50 KB each, the file as a restart leaves it): the file and its log on disk once the
// sign-in has answered, its prune done, with the program's idle connection still open, against
// what they held before. A second line: the sign-in's time, against a sign-in with nothing to
// forget (both on the pool, as the window sends them).
void bench_prune(const ServerChild& server, int megabytes, int rounds) {
    const auto home = make_bench_home("prune");
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    Services services{secrets, folders, platform::make_task_pool()};
    App app{"https://localhost:" + std::to_string(server.port), server.ca_pem, services};
    if (!open_local_database(app)) std::exit(2);
    const auto file = *database_path(app);
    const json login = {{"email", "owner@bench.shop"}, {"password", "bench"}};
    auto sign_in = [&] {
        const auto start = Clock::now();
        auto [ok, text] = call(app, "activate", login);
        const double ms = ms_since(start);
        if (!ok) {
            std::fprintf(stderr, "activate failed: %s\n", text.c_str());
            std::exit(1);
        }
        return ms;
    };
    auto fill = [&](int mb) {
        RawConnection raw(file);
        raw.exec("BEGIN");
        std::string answer = R"({"data":[)";
        while (answer.size() < 50'000) answer += R"({"id":1,"name":"فاتورة بيع","total":125.5},)";
        answer += "{}]}";
        sqlite3_stmt* insert = raw.statement("INSERT INTO api_response_cache VALUES (?1, ?2, ?3, '2026-01-01T10:00:00Z')");
        for (int i = 0; i < mb * 20; ++i) {
            sqlite3_reset(insert);
            const std::string session = "ended-session-" + std::to_string(i % 20);
            const std::string path = "/api/v1/invoices?page=" + std::to_string(i);
            sqlite3_bind_text(insert, 1, session.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, answer.c_str(), -1, SQLITE_STATIC);
            raw.step_done(insert);
        }
        raw.exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
    };
    std::vector<double> before, after, pruning, nothing;
    for (int r = 0; r < rounds; ++r) {
        fill(megabytes);
        before.push_back(static_cast<double>(bytes_on_disk(file)) / 1e6);
        pruning.push_back(sign_in());
        after.push_back(static_cast<double>(bytes_on_disk(file)) / 1e6);
        nothing.push_back(sign_in());
    }
    print_figure("bytes on disk after a sign-in prunes " + std::to_string(megabytes) + " MB", "MB", median(after),
                 median(before), after.size());
    print_figure("sign-in pruning " + std::to_string(megabytes) + " MB, on the pool", "ms", median(pruning),
                 median(nothing), pruning.size());
    std::filesystem::remove_all(home);
}

}  // namespace

// bench_sync [sync|api|prune [ROUNDS]]: all figures, or only those of one command (to profile it).
int main(int argc, char** argv) {
    // Freed memory stays with the process, so that page faults do not swing a side by the order.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::string only = argc > 1 ? argv[1] : "";
    const int sync_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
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
        s.script("POST", "/api/v1/login", answer(200, R"({"token":"bench-session"})"));
    });
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const auto home = make_bench_home("sync");
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    Services services{secrets, folders, platform::make_task_pool()};
    App app{"https://localhost:" + std::to_string(server.port), server.ca_pem, services};
    // The same home and token, but no server: every request fails to connect.
    App offline{"https://localhost:9", server.ca_pem, services};
    if (!save_api_token(app, server.token) || !open_local_database(app)) return 2;

    if (only.empty() || only == "sync") bench_sync_pos(app, server, sync_rounds);
    if (only.empty() || only == "prune") bench_prune(server, 200, 3);
    if (only.empty() || only == "api") {
        pin_threads_to_this_cpu();
        bench_api_request(app, offline, server);
    }

    server.stop();
    std::filesystem::remove_all(home);
    return 0;
}
