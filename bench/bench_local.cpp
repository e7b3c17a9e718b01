// The inline point-of-sale commands through the dispatcher against the raw SQLite statements
// they must run, on the same file: queue_pos_sale with 0 to 10,000 sales held (against the sale's
// checks and the held sales read as JSON with simdjson and, a second line, read only; both store
// the row the command stores), and
// get_pos_products with 10,000 products against the statement with its rows' types checked and
// its answer's JSON text written (and, a second line, the statement alone).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <malloc.h>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <glib.h>

#include <simdjson.h>

#include "bench/bench_common.h"
#include "host/database.h"
#include "support/json_read.h"
#include "support/text.h"
#include "support/time.h"
#include "support/uuid.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr const char* kNames[] = {"هاتف نوفا X5 128 جيجا", "شاحن سريع 25 واط USB-C", "غطاء سيليكون شفاف",
                                  "واقي شاشة زجاجي", "بطاقة شحن 10", "سماعات لاسلكية", "كابل USB-C 1 متر",
                                  "هاتف ليرا M2 64 جيجا"};
constexpr const char* kCategories[] = {"هواتف", "شواحن", "أغطية", "أغطية", "بطاقات", "سماعات", "شواحن", "هواتف"};
constexpr const char* kCustomers[] = {"محمد الحلبي", "رنا الشامي", "خالد العلي", "لينا حداد", "سامر دياب"};

// A sale as the point-of-sale screen builds it.
json make_sale(int i) {
    json items = json::array();
    const int lines = 1 + i % 3;
    for (int k = 0; k < lines; ++k)
        items.push_back({{"product_id", 1 + (i * 7 + k * 13) % 200}, {"quantity", 1 + (i + k) % 3},
                         {"unit_price", 25.5 + (i + k) % 40}});
    return {{"customer_name", kCustomers[i % 5]},
            {"customer_phone", "0944" + std::to_string(100000 + i % 900000)},
            {"sale_type", i % 4 ? "full_payment" : "debt"},
            {"debt_due_date", i % 4 ? json(nullptr) : json("2026-07-01")},
            {"paid_amount", 0},
            {"invoiced_at", "2026-05-14T09:30:00.000Z"},
            {"notes", i % 5 ? "" : "يستلم غداً"},
            {"items", std::move(items)}};
}

std::filesystem::path database_file(App& app) { return *database_path(app); }

void fill_catalog(App& app, int products, std::int64_t quantity) {
    RawConnection raw(database_file(app));
    raw.exec("BEGIN; DELETE FROM pos_products;");
    sqlite3_stmt* insert = raw.statement(
        "INSERT INTO pos_products (id, name, sku, quantity, sale_price, category) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int i = 1; i <= products; ++i) {
        sqlite3_reset(insert);
        const std::string name = std::string(kNames[i % 8]) + " " + std::to_string(i);
        const std::string sku = "SKU-" + std::to_string(10000 + i);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (i % 10) sqlite3_bind_text(insert, 3, sku.c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(insert, 3);
        sqlite3_bind_int64(insert, 4, quantity);
        sqlite3_bind_double(insert, 5, 10.0 + (i % 300) * 2.5);
        sqlite3_bind_text(insert, 6, kCategories[i % 8], -1, SQLITE_STATIC);
        raw.step_done(insert);
    }
    raw.exec("COMMIT");
}

// Makes exactly `held` pending sales (a few conflicting among them) and some synced ones.
void fill_sales(App& app, int held) {
    RawConnection raw(database_file(app));
    raw.exec("BEGIN; DELETE FROM pos_sales;");
    sqlite3_stmt* insert = raw.statement(
        "INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES (?1, ?2, ?3, '2026-05-14T09:30:00Z')");
    for (int i = 0; i < held + held / 4; ++i) {
        sqlite3_reset(insert);
        json sale = make_sale(i);
        const std::string id = *new_uuid_v4();
        sale["client_request_id"] = id;
        const std::string text = sale.dump();
        const char* status = i >= held ? "synced" : (i % 50 == 0 ? "conflict" : "pending");
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, status, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        raw.step_done(insert);
    }
    raw.exec("COMMIT");
}

// Removes the sale stored under `id`; there must be one.
void delete_sale(App& app, const std::string& id) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* del = raw.statement("DELETE FROM pos_sales WHERE id = ?1");
    sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    raw.step_done(del);
    if (sqlite3_changes(raw.db) != 1) {
        std::fprintf(stderr, "queue_pos_sale: no sale stored under %s\n", id.c_str());
        std::exit(1);
    }
}

// A stored sale's columns as one text: status, account, the time's length and the payload with
// its own id written as "ID" (two sales stored alike then give the same text).
std::string stored_sale(App& app, const std::string& id) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* row = raw.statement(
        "SELECT status, quote(account_key), length(created_at), payload_json, error_message IS NULL\n"
        "FROM pos_sales WHERE id = ?1");
    sqlite3_bind_text(row, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(row) != SQLITE_ROW) raw.die("stored sale");
    auto column = [&](int c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, c));
        return std::string(text ? text : "<null>");
    };
    std::string payload = column(3);
    const std::string quoted = "\"" + id + "\"";
    const auto at = payload.find(quoted);
    if (at == std::string::npos || payload.find(quoted, at + 1) != std::string::npos) raw.die("sale id in its payload");
    payload.replace(at, quoted.size(), "\"ID\"");
    return column(0) + " " + column(1) + " " + column(2) + " " + column(4) + " " + payload;
}

constexpr const char* kSelectHeld = "SELECT payload_json FROM pos_sales WHERE status IN ('pending', 'conflict')";
constexpr const char* kSelectStock = "SELECT quantity FROM pos_products WHERE id = ?1";
constexpr const char* kInsertSale =
    "INSERT INTO pos_sales (id, status, payload_json, created_at, account_key)\n"
    "VALUES (?1, 'pending', ?2, ?3, (SELECT account_key FROM signed_in_account))";

// The INSERT of the sale with its new id, as the command stores it.
std::string insert_sale(RawConnection& raw, const json& sale) {
    const std::string id = *new_uuid_v4();
    json stored = sale;
    stored["client_request_id"] = id;
    const std::string text = stored.dump();
    sqlite3_stmt* insert = raw.statement(kInsertSale);
    const std::string now = rfc3339_now();
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, now.c_str(), -1, SQLITE_TRANSIENT);
    raw.step_done(insert);
    return id;
}

// Adds the quantities that one held sale's text holds of the given products, read with
// simdjson (the fastest JSON reader at hand, the whole text checked): the elements of its
// top-level "items" array that are objects with integer `product_id` and `quantity`, the last
// of a repeated member counting, as the command reads them.
void add_held_items(simdjson::dom::parser& parser, std::string_view text, const std::vector<std::int64_t>& products,
                    std::vector<std::int64_t>& held) {
    simdjson::dom::element sale;
    if (parser.parse(text.data(), text.size()).get(sale) != simdjson::SUCCESS) std::exit(2);
    simdjson::dom::object members;
    if (sale.get_object().get(members) != simdjson::SUCCESS) return;
    simdjson::dom::array items;
    bool has_items = false;
    for (auto [name, value] : members)
        if (name == "items") has_items = value.get_array().get(items) == simdjson::SUCCESS;
    if (!has_items) return;
    for (simdjson::dom::element element : items) {
        simdjson::dom::object item;
        if (element.get_object().get(item) != simdjson::SUCCESS) continue;
        std::int64_t id = 0, quantity = 0;
        bool has_id = false, has_quantity = false;
        for (auto [name, value] : item) {
            if (name == "product_id") has_id = value.is_int64() && value.get_int64().get(id) == simdjson::SUCCESS;
            if (name == "quantity") has_quantity = value.is_int64() && value.get_int64().get(quantity) == simdjson::SUCCESS;
        }
        if (has_id && has_quantity)
            for (std::size_t k = 0; k < products.size(); ++k)
                if (products[k] == id) held[k] += quantity;
    }
}

std::string_view text_member(const json& sale, const char* key) {
    const auto it = sale.find(key);
    return it != sale.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

[[noreturn]] void refused(const char* what) {
    std::fprintf(stderr, "queue_pos_sale baseline: the sale is refused (%s)\n", what);
    std::exit(1);
}

// The checks of the sale itself, as the command makes them before it opens the database: the
// customer's name and phone trimmed and measured, the sale type, a debt's due date, and each
// item's product and quantity. Answers the quantity asked of each product, in order of first
// appearance.
std::vector<std::pair<std::int64_t, std::int64_t>> checked_items(const json& sale) {
    if (!sale.is_object()) refused("not an object");
    const auto name = trim_white_space(text_member(sale, "customer_name"));
    const auto phone = trim_white_space(text_member(sale, "customer_phone"));
    if (name.empty() || phone.empty()) refused("customer");
    if (code_point_count(name) > 255 || code_point_count(phone) > 25) refused("customer's lengths");
    const auto type = text_member(sale, "sale_type");
    if (type != "full_payment" && type != "debt" && type != "gift") refused("sale type");
    if (type == "debt" && text_member(sale, "debt_due_date").empty()) refused("due date");
    const auto items = sale.find("items");
    if (items == sale.end() || !items->is_array() || items->empty()) refused("items");
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    for (const auto& item : *items) {
        if (!item.is_object()) refused("item");
        const auto product = item.find("product_id"), quantity = item.find("quantity");
        const auto id = product != item.end() ? json_int64(*product) : std::nullopt;
        const auto count = quantity != item.end() ? json_int64(*quantity) : std::nullopt;
        if (!id) refused("product id");
        if (!count || *count < 1) refused("quantity");
        auto same = std::find_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == *id; });
        if (same == asked.end()) asked.emplace_back(*id, *count);
        else same->second += *count;
    }
    return asked;
}

// The work queue_pos_sale must do: the sale's checks, every held sale read and its text read
// as JSON, the quantities it holds of the sale's products summed, one stock look-up per product
// checked against them, the INSERT.
std::string required_queue_sale(App& app, const json& sale, const std::vector<std::int64_t>&) {
    static simdjson::dom::parser parser;
    const auto asked = checked_items(sale);
    std::vector<std::int64_t> products;
    for (const auto& [id, count] : asked) products.push_back(id);
    RawConnection raw(database_file(app));
    std::vector<std::int64_t> held_quantity(products.size(), 0);
    sqlite3_stmt* held = raw.statement(kSelectHeld);
    int rc;
    while ((rc = sqlite3_step(held)) == SQLITE_ROW)
        add_held_items(parser,
                       {reinterpret_cast<const char*>(sqlite3_column_text(held, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(held, 0))},
                       products, held_quantity);
    if (rc != SQLITE_DONE) raw.die("held");
    for (std::size_t k = 0; k < products.size(); ++k) {
        sqlite3_stmt* stock = raw.statement(kSelectStock);
        sqlite3_bind_int64(stock, 1, products[k]);
        if (sqlite3_step(stock) != SQLITE_ROW || sqlite3_column_int64(stock, 0) - held_quantity[k] < asked[k].second)
            raw.die("stock");
    }
    return insert_sale(raw, sale);
}

// The raw figure: the held sales read whole but not parsed, the stock look-ups, the INSERT.
std::string raw_queue_sale(App& app, const json& sale, const std::vector<std::int64_t>& products) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* held = raw.statement(kSelectHeld);
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(held)) == SQLITE_ROW) {
        bytes += sqlite3_column_bytes(held, 0);
        if (!sqlite3_column_text(held, 0)) raw.die("payload");
    }
    if (rc != SQLITE_DONE) raw.die("held");
    for (auto id : products) {
        sqlite3_stmt* stock = raw.statement(kSelectStock);
        sqlite3_bind_int64(stock, 1, id);
        if (sqlite3_step(stock) != SQLITE_ROW || sqlite3_column_int64(stock, 0) < 0) raw.die("stock");
    }
    if (bytes == 0 && products.empty()) raw.die("nothing read");
    return insert_sale(raw, sale);
}

// The command's answer: the JSON text of the new sale's id.
std::string answered_id(const std::string& text) {
    const json answer = json::parse(text, nullptr, false);
    if (!answer.is_string() || answer.get_ref<const std::string&>().size() != 36) {
        std::fprintf(stderr, "queue_pos_sale: unexpected answer %s\n", text.c_str());
        std::exit(1);
    }
    return answer.get<std::string>();
}

void bench_queue_pos_sale(App& app, int held, int rounds) {
    fill_sales(app, held);
    json sale = make_sale(7);
    // Spaces around the customer, and a product twice: the checks have something to do.
    sale["customer_name"] = "  " + sale["customer_name"].get<std::string>() + "\u00a0";
    sale["items"] = json::array({{{"product_id", 12}, {"quantity", 1}, {"unit_price", 85.0}},
                                 {{"product_id", 40}, {"quantity", 2}, {"unit_price", 35.0}},
                                 {{"product_id", 12}, {"quantity", 1}, {"unit_price", 85.0}}});
    const std::vector<std::int64_t> products = {12, 40};
    auto queue_by_command = [&](json args) {
        auto [ok, text] = call(app, "queue_pos_sale", std::move(args));
        if (!ok) {
            std::fprintf(stderr, "queue_pos_sale failed: %s\n", text.c_str());
            std::exit(1);
        }
        return text;
    };
    // Once per run: the command and the baseline store the same row.
    {
        const std::string by_command = answered_id(queue_by_command({{"sale", sale}}));
        const std::string by_baseline = required_queue_sale(app, sale, products);
        const std::string stored = stored_sale(app, by_command);
        if (stored != stored_sale(app, by_baseline)) {
            std::fprintf(stderr, "queue_pos_sale: the baseline stores another row than the command:\n  %s\n  %s\n",
                         stored.c_str(), stored_sale(app, by_baseline).c_str());
            std::exit(1);
        }
        delete_sale(app, by_command);
        delete_sale(app, by_baseline);
    }
    auto baseline = [&](auto queue) {
        return [&, queue] {
            const auto start = Clock::now();
            const std::string id = queue(app, sale, products);
            const double ms = ms_since(start);
            delete_sale(app, id);
            return ms;
        };
    };
    const std::string name = "queue_pos_sale, " + std::to_string(held) + " held";
    compare_both(
        name, name + ", raw read", rounds,
        [&] {
            json args = {{"sale", sale}};
            const auto start = Clock::now();
            const std::string text = queue_by_command(std::move(args));
            const double ms = ms_since(start);
            delete_sale(app, answered_id(text));
            return ms;
        },
        baseline(required_queue_sale), baseline(raw_queue_sale));
}

constexpr const char* kSelectProducts =
    "SELECT id, name, sku, quantity, sale_price, category\nFROM pos_products ORDER BY name COLLATE NOCASE";

// The catalog statement read whole, every column of every row, no answer written.
void raw_read_products(App& app) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* select = raw.statement(kSelectProducts);
    std::size_t seen = 0;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        seen += static_cast<std::size_t>(sqlite3_column_int64(select, 0) + sqlite3_column_int64(select, 3));
        for (int c : {1, 2, 5})
            if (sqlite3_column_type(select, c) == SQLITE_TEXT) seen += sqlite3_column_bytes(select, c);
        seen += sqlite3_column_double(select, 4) > 0;
    }
    if (rc != SQLITE_DONE || seen == 0) raw.die("products");
}

// A text JSON writes as it is: no byte it must escape, and valid UTF-8 (GLib's check), which
// it would otherwise replace.
bool writes_as_is(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\') return false;
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

// The same statement, every column's type checked as the command must (a row of other types
// is refused), and the answer's JSON text written straight from the columns into one buffer;
// a text that needs escapes, or a number without a JSON form, goes through nlohmann's writer.
std::string raw_products_answer(App& app) {
    RawConnection raw(database_file(app));
    sqlite3_stmt* select = raw.statement(kSelectProducts);
    std::string out = "[";
    int rc;
    bool first = true;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        int type[6];
        for (int c = 0; c < 6; ++c) type[c] = sqlite3_column_type(select, c);
        if (type[0] != SQLITE_INTEGER || type[1] != SQLITE_TEXT || (type[2] != SQLITE_TEXT && type[2] != SQLITE_NULL) ||
            type[3] != SQLITE_INTEGER || (type[4] != SQLITE_FLOAT && type[4] != SQLITE_INTEGER) ||
            (type[5] != SQLITE_TEXT && type[5] != SQLITE_NULL))
            raw.die("product column types");
        auto text = [&](int column) {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(select, column)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(select, column)));
        };
        const bool sku_null = type[2] == SQLITE_NULL, category_null = type[5] == SQLITE_NULL;
        const std::string_view name = text(1), sku = sku_null ? "" : text(2), category = category_null ? "" : text(5);
        const double price = sqlite3_column_double(select, 4);
        if (!writes_as_is(name) || !writes_as_is(sku) || !writes_as_is(category) || !std::isfinite(price)) {
            auto written = [](const nlohmann::ordered_json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
            out += first ? "{\"id\":" : ",{\"id\":";
            out += written(sqlite3_column_int64(select, 0)) + ",\"name\":" + written(std::string(name)) + ",\"sku\":" +
                   (sku_null ? "null" : written(std::string(sku))) + ",\"quantity\":" +
                   written(sqlite3_column_int64(select, 3)) + ",\"sale_price\":" + written(price) +
                   ",\"category\":" + (category_null ? "null" : written(std::string(category))) + "}";
            first = false;
            continue;
        }
        const std::size_t at = out.size(), most = 160 + name.size() + sku.size() + category.size();
        out.resize_and_overwrite(at + most, [&](char* base, std::size_t) {
            char* p = base + at;
            char* end = base + at + most;
            auto put = [&](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
            auto put_text = [&](std::string_view s, bool null) {
                if (null) return put("null");
                *p++ = '"';
                put(s);
                *p++ = '"';
            };
            put(first ? "{\"id\":" : ",{\"id\":");
            p = std::to_chars(p, end, sqlite3_column_int64(select, 0)).ptr;
            put(",\"name\":");
            put_text(name, false);
            put(",\"sku\":");
            put_text(sku, sku_null);
            put(",\"quantity\":");
            p = std::to_chars(p, end, sqlite3_column_int64(select, 3)).ptr;
            put(",\"sale_price\":");
            p = nlohmann::detail::to_chars(p, end, price);
            put(",\"category\":");
            put_text(category, category_null);
            *p++ = '}';
            return static_cast<std::size_t>(p - base);
        });
        first = false;
    }
    if (rc != SQLITE_DONE) raw.die("products");
    out += ']';
    return out;
}

void bench_get_pos_products(App& app, int products, int rounds) {
    fill_catalog(app, products, 50);
    // Once per run: the baseline's text is the command's answer byte for byte.
    const auto [ok, answer] = call(app, "get_pos_products", json::object());
    if (!ok || answer != raw_products_answer(app)) {
        std::fprintf(stderr, "get_pos_products: the baseline's JSON text differs from the command's answer\n");
        std::exit(1);
    }
    const std::string name = "get_pos_products, " + std::to_string(products) + " products";
    compare_both(
        name, name + ", raw read", rounds,
        [&] {
            const auto start = Clock::now();
            auto [ok, text] = call(app, "get_pos_products", json::object());
            const double ms = ms_since(start);
            if (!ok || text.size() != answer.size()) std::exit(1);
            return ms;
        },
        [&] {
            const auto start = Clock::now();
            const std::string text = raw_products_answer(app);
            const double ms = ms_since(start);
            if (text.size() != answer.size()) std::exit(1);
            return ms;
        },
        [&] {
            const auto start = Clock::now();
            raw_read_products(app);
            return ms_since(start);
        });
}

// A device's sales: `held` pending ones (a conflicting one among them) newer than `sent` synced
// ones, a minute apart, as a shop's year of a hundred sales a day.
void fill_history(App& app, int held, int sent) {
    RawConnection raw(database_file(app));
    raw.exec("BEGIN; DELETE FROM pos_sales;");
    sqlite3_stmt* insert =
        raw.statement("INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES (?1, ?2, ?3, ?4)");
    for (int i = 0; i < held + sent; ++i) {
        sqlite3_reset(insert);
        json sale = make_sale(i);
        const std::string id = *new_uuid_v4();
        sale["client_request_id"] = id;
        const std::string text = sale.dump();
        const std::time_t at = 1'735'689'600 + 60 * static_cast<std::time_t>(i < held ? sent + i : i - held);
        std::tm utc{};
        gmtime_r(&at, &utc);
        char when[40];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000+00:00", &utc);
        const char* status = i >= held ? "synced" : (i == 0 ? "conflict" : "pending");
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, status, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, when, -1, SQLITE_TRANSIENT);
        raw.step_done(insert);
    }
    raw.exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
}

// get_local_sales with a window of `window` sent sales on a device that has kept `sent` of them,
// against the same call on a device of the first day, which has kept `first_sent`.
void bench_get_local_sales(const std::string& measure, App& year, App& first_day, int held, int sent, int first_sent,
                           int window, int rounds) {
    fill_history(year, held, sent);
    fill_history(first_day, held, first_sent);
    const json args = {{"syncedLimit", window}};
    auto answer_of = [&](App& app) {
        auto [ok, text] = call(app, "get_local_sales", args);
        if (!ok) {
            std::fprintf(stderr, "get_local_sales failed: %s\n", text.c_str());
            std::exit(1);
        }
        return json::parse(text);
    };
    // Once per run: both answer every held sale, the window of sent ones and the count of all.
    for (auto [app, kept] : {std::pair<App*, int>{&year, sent}, {&first_day, first_sent}}) {
        const json answer = answer_of(*app);
        if (answer["sales"].size() != static_cast<std::size_t>(held + std::min(window, kept)) ||
            answer["synced_count"] != kept) {
            std::fprintf(stderr, "get_local_sales: %zu sales and a count of %s, with %d held and %d sent\n",
                         answer["sales"].size(), answer["synced_count"].dump().c_str(), held, kept);
            std::exit(1);
        }
    }
    auto side = [&](App& app) {
        return [&] {
            const auto start = Clock::now();
            auto [ok, text] = call(app, "get_local_sales", args);
            const double ms = ms_since(start);
            if (!ok) std::exit(1);
            return ms;
        };
    };
    compare(measure, rounds, side(year), side(first_day));
}

}  // namespace

// bench_local [queue|products|sales]: all figures, or only those of one command (to profile it).
int main(int argc, char** argv) {
    // Freed memory stays with the process: each side then finds its large buffers without fresh
    // page faults, whichever side ran before it (the faults otherwise swing a side by a third).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::string only = argc > 1 ? argv[1] : "";
    const auto home = make_bench_home("local");
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    Services services{secrets, folders, platform::make_task_pool()};
    App app{"https://localhost:9", "", services};
    if (!open_local_database(app)) return 2;

    fill_catalog(app, 200, 1000000000);
    if (only.empty() || only == "queue")
        for (int held : {0, 100, 1000, 10000}) bench_queue_pos_sale(app, held, held >= 10000 ? 15 : 31);
    if (only.empty() || only == "products") bench_get_pos_products(app, 10000, 21);
    if (only.empty() || only == "sales") {
        const auto first_home = make_bench_home("local-first-day");
        BenchFolders first_folders(first_home);
        Services first_services{secrets, first_folders, platform::make_task_pool()};
        App first_day{"https://localhost:9", "", first_services};
        if (!open_local_database(first_day)) return 2;
        // The held sales alone (the count of the sent ones beside them) against a device that has
        // sent none; then the point of sale's window of 100 against a device whose first day filled it.
        bench_get_local_sales("get_local_sales, 36500 sent and 10 held", app, first_day, 10, 36500, 0, 0, 31);
        bench_get_local_sales("get_local_sales, window of 100, 36500 sent", app, first_day, 10, 36500, 100, 100, 31);
        std::filesystem::remove_all(first_home);
    }

    std::filesystem::remove_all(home);
    return 0;
}
