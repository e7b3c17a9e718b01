#include "offline/sync.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "host/account.h"
#include "host/api_client.h"
#include "host/database.h"
#include "fast_json/held_items.h"
#include "host/vault.h"
#include "offline/proxy.h"
#include "offline/replay.h"
#include "support/json_read.h"
#include "support/sha256.h"

namespace quorvel {

namespace {

constexpr const char* kCatalogPath = "/api/v1/pos/products";
constexpr const char* kInvoicesPath = "/api/v1/pos/invoices";

// Each step that holds the token sends and counts only the rows of the account recorded for
// its session (?1, the session hash): rows of other accounts wait for their own sign-in, and
// rows of no account go with an unrecorded session, as they always did.
constexpr const char* kReadOperations =
    "SELECT id, method, path, body_json FROM api_operations\n"
    "                 WHERE status = 'pending'\n"
    "                   AND account_key IS " QV_SESSION_ACCOUNT "\n"
    "                 ORDER BY created_at, rowid";
constexpr const char* kCountPendingOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'pending'\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT;
constexpr const char* kCountConflictedOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'conflict'\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT;
constexpr const char* kCountHeldOperations =
    "SELECT COUNT(*) FROM api_operations WHERE status = 'pending' AND error_status IS NOT NULL\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT;
// The held rows of every account less the session's own: two index seeks over held rows only.
// `IS NOT` the session's account would walk the index's every entry, a year of sent rows.
#define QV_COUNT_OTHER_ACCOUNTS(table)                                                          \
    "SELECT (SELECT COUNT(*) FROM " table " INDEXED BY " table "_status_created_at\n"          \
    "          WHERE status IN ('pending', 'conflict'))\n"                                     \
    "     - (SELECT COUNT(*) FROM " table " INDEXED BY " table "_account_status\n"             \
    "          WHERE account_key IS " QV_SESSION_ACCOUNT " AND status IN ('pending', 'conflict'))"
constexpr const char* kCountOtherAccountOperations = QV_COUNT_OTHER_ACCOUNTS("api_operations");
constexpr const char* kSetOperationStatus =
    "UPDATE api_operations SET status = ?1, error_message = ?2, error_status = ?4 WHERE id = ?3";

// The old rows come back as they go, inside the replacement's write lock, to be compared with
// the new ones.
constexpr const char* kDeleteProducts =
    "DELETE FROM pos_products RETURNING id, name, sku, quantity, sale_price, category";
constexpr const char* kInsertProduct =
    "INSERT INTO pos_products (id, name, sku, quantity, sale_price, category)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

constexpr const char* kReadPendingSales =
    "SELECT id, payload_json FROM pos_sales WHERE status = 'pending'\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT " ORDER BY created_at";
constexpr const char* kMarkSaleSynced = "UPDATE pos_sales SET status = 'synced', error_message = NULL WHERE id = ?1";
constexpr const char* kLowerStock = "UPDATE pos_products SET quantity = MAX(0, quantity - ?1) WHERE id = ?2";
constexpr const char* kMarkSaleConflict = "UPDATE pos_sales SET status = 'conflict', error_message = ?1 WHERE id = ?2";
constexpr const char* kCountPendingSales =
    "SELECT COUNT(*) FROM pos_sales WHERE status = 'pending'\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT;
constexpr const char* kCountConflictedSales =
    "SELECT COUNT(*) FROM pos_sales WHERE status = 'conflict'\n"
    "  AND account_key IS " QV_SESSION_ACCOUNT;
// Counted from the indexes alone, which hold the columns: a damaged page of the table does not
// stop the count.
constexpr const char* kCountOtherAccountSales = QV_COUNT_OTHER_ACCOUNTS("pos_sales");

// ---- reading the catalog answer ----

std::string describe(const json& v) {
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    if (v.is_number()) return "integer `" + v.dump() + "`";
    if (v.is_string()) return "string " + v.dump();
    return v.type_name();
}

Result<std::optional<std::string>> optional_text(const json& product, const char* key) {
    auto it = product.find(key);
    if (it == product.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return fail("invalid type: " + describe(*it) + ", expected a string for `" + key + "`");
    return std::optional<std::string>{it->get<std::string>()};
}

Result<const json*> required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing field `") + key + "`");
    return &*it;
}

Result<std::int64_t> required_int64(const json& product, const char* key) {
    const json* v = TRY(required(product, key));
    auto n = json_int64(*v);
    if (!n) return fail("invalid type: " + describe(*v) + ", expected i64 for `" + key + "`");
    return *n;
}

const std::initializer_list<std::string_view> kProductFields = {"id", "name", "sku", "quantity", "sale_price",
                                                                "category"};

// `pointer` is where the product stands in the answer, to find the members it names twice.
Result<PosProduct> read_pos_product(const StrictJson& answer, const std::string& pointer, const json& value) {
    if (!value.is_object() && !value.is_array())
        return fail("invalid type: " + describe(value) + ", expected struct PosProduct");
    if (value.is_object())
        for (auto field : kProductFields)
            if (answer.repeats(pointer, field)) return fail("duplicate field `" + std::string(field) + "`");
    json v = TRY(record_from(value, kProductFields));
    PosProduct p;
    p.id = TRY(required_int64(v, "id"));
    const json* name = TRY(required(v, "name"));
    if (!name->is_string()) return fail("invalid type: " + describe(*name) + ", expected a string for `name`");
    p.name = name->get<std::string>();
    p.sku = TRY(optional_text(v, "sku"));
    p.quantity = TRY(required_int64(v, "quantity"));
    const json* price = TRY(required(v, "sale_price"));
    if (!price->is_number()) return fail("invalid type: " + describe(*price) + ", expected f64 for `sale_price`");
    p.sale_price = price->get<double>();
    p.category = TRY(optional_text(v, "category"));
    return p;
}

// ---- the database steps ----

Result<std::uint64_t> count(Connection& connection, const char* sql, const char* prefix, const std::string& session) {
    auto statement = TRY(Statement::prepare(connection, sql, {session}, prefix));
    bool row = TRY_PREFIX(statement.step(), prefix);
    if (!row) return fail(std::string(prefix) + "no row");
    auto n = statement.column_int64(0);
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
}

Result<PendingOperation> read_pending_operation_row(const Statement& row) {
    PendingOperation op{row.column_text(0), row.column_text(1), row.column_text(2), std::nullopt};
    if (!row.column_is_null(3))
        op.body = TRY_PREFIX(parse_json(row.column_text(3)), "Conversion error from type Text at index: 3, ");
    return op;
}

// A queue of held rows, each made by `read`: the pending rows of the session's account (?1 the
// session hash), oldest first; their rowids from the index alone; one row by its rowid.
template <class Row>
struct PendingQueue {
    const char* rows_sql;
    const char* rowids_sql;
    const char* row_sql;
    Result<Row> (*read)(const Statement&);
    const char* prefix;  // of a queue that cannot be read
};

// The held rows of the queue. Where a page of the table cannot be read (a damaged file), the
// rows that the index still names are read one by one instead: those on a readable page are
// kept and sent, the others stay in the file as they are. Any other failure, or an index that
// cannot be read either, is the first error.
template <class Row>
Result<std::vector<Row>> read_held_rows(Connection& connection, const PendingQueue<Row>& queue,
                                        const std::string& session) {
    auto statement = TRY(Statement::prepare(connection, queue.rows_sql, {session}));
    std::vector<Row> rows;
    for (;;) {
        auto more = statement.step();
        if (!more && connection.damaged()) break;
        if (!more) return fail(std::move(more).error());
        if (!*more) return rows;
        rows.push_back(TRY(queue.read(statement)));
    }
    const std::string first_error = connection.error();
    std::vector<std::int64_t> rowids;
    {
        auto listed = TRY(Statement::prepare(connection, queue.rowids_sql, {session}));
        for (;;) {
            auto more = listed.step();
            if (!more) return fail(connection.damaged() ? connection.damage_text(first_error) : more.error());
            if (!*more) break;
            rowids.push_back(listed.column_int64(0));
        }
    }
    rows.clear();
    auto one = TRY(Statement::prepare(connection, queue.row_sql));
    for (auto rowid : rowids) {
        (void)one.reset();  // answers the last step's failure again
        TRY(one.bind({rowid}));
        auto found = one.step();
        if (!found && connection.damaged()) continue;  // on a damaged page: stays in the file, unread
        if (!found) return fail(std::move(found).error());
        if (*found) rows.push_back(TRY(queue.read(one)));
    }
    return rows;
}

template <class Row>
Result<std::vector<Row>> read_pending(App& app, const PendingQueue<Row>& queue, const std::string& session) {
    auto connection = TRY(open_local_database(app));
    return TRY_PREFIX(read_held_rows(connection, queue, session), queue.prefix);
}

constexpr const char* kPendingOperationRowids =
    "SELECT rowid FROM api_operations INDEXED BY api_operations_account_status\n"
    "  WHERE account_key IS " QV_SESSION_ACCOUNT "\n"
    "    AND status = 'pending' ORDER BY created_at, rowid";
constexpr const char* kOperationByRowid = "SELECT id, method, path, body_json FROM api_operations WHERE rowid = ?1";

constexpr PendingQueue<PendingOperation> kPendingOperations{kReadOperations, kPendingOperationRowids,
                                                            kOperationByRowid, read_pending_operation_row,
                                                            "تعذّرت قراءة طابور العمليات: "};

}  // namespace

Result<std::vector<PendingOperation>> read_pending_operations(App& app, const std::string& session) {
    return read_pending(app, kPendingOperations, session);
}

namespace {

struct PendingSale {
    std::string id;
    std::string payload;  // the stored text, sent as it is
};

Result<PendingSale> read_pending_sale_row(const Statement& row) {
    return PendingSale{row.column_text(0), row.column_text(1)};
}

constexpr const char* kPendingSaleRowids =
    "SELECT rowid FROM pos_sales INDEXED BY pos_sales_account_status\n"
    "  WHERE account_key IS " QV_SESSION_ACCOUNT "\n"
    "    AND status = 'pending' ORDER BY created_at";
constexpr const char* kSaleByRowid = "SELECT id, payload_json FROM pos_sales WHERE rowid = ?1";

constexpr PendingQueue<PendingSale> kPendingSales{kReadPendingSales, kPendingSaleRowids, kSaleByRowid,
                                                  read_pending_sale_row, "تعذّرت قراءة طابور المزامنة: "};

bool same_text(const Statement& row, int index, const std::optional<std::string>& text) {
    if (row.column_is_null(index)) return !text;
    return text && row.column_text_view(index) == *text;
}

// An old row (as kDeleteProducts returns it) against the new product of the same id.
bool same_product(const Statement& row, const PosProduct& p) {
    return row.column_int64(3) == p.quantity && row.column_double(4) == p.sale_price &&
           row.column_text_view(1) == p.name && same_text(row, 2, p.sku) && same_text(row, 5, p.category);
}

// Empties the catalog; answers whether its old rows differ from `products` (in any member, or in
// which ids there are). The screens read the catalog by name, so the list's order does not count.
Result<bool> delete_products(Connection& connection, const std::vector<PosProduct>& products) {
    std::vector<const PosProduct*> by_id;
    by_id.reserve(products.size());
    for (const auto& p : products) by_id.push_back(&p);
    std::sort(by_id.begin(), by_id.end(), [](const PosProduct* a, const PosProduct* b) { return a->id < b->id; });
    auto statement = TRY(Statement::prepare(connection, kDeleteProducts));
    bool changed = false;
    std::size_t old_rows = 0;
    while (TRY(statement.step())) {
        ++old_rows;
        if (changed) continue;
        const std::int64_t id = statement.column_int64(0);
        auto found = std::lower_bound(by_id.begin(), by_id.end(), id,
                                      [](const PosProduct* p, std::int64_t wanted) { return p->id < wanted; });
        changed = found == by_id.end() || (*found)->id != id || !same_product(statement, **found);
    }
    return changed || old_rows != products.size();
}

Result<void> insert_products(Connection& connection, const std::vector<PosProduct>& products) {
    auto statement = TRY(Statement::prepare(connection, kInsertProduct));
    for (const auto& p : products) {
        TRY(statement.reset());
        TRY(statement.bind({p.id, p.name, p.sku, p.quantity, p.sale_price, p.category}));
        TRY(statement.step());
    }
    return {};
}

// A sale's new status that a damaged page of the file keeps from being written (SQLite reads
// the neighbouring pages to fit the row): the run goes on with the next sale, and the row stays
// pending in the file, to be sent again; the server knows a repeated sale by its
// client_request_id.
bool unwritable(Connection& connection) { return connection.damaged(); }

// Lowers the stock of every well-formed item of the payload, on `connection`. Answers whether a
// row of the catalog was written.
Result<bool> lower_stock(Connection& connection, const json& payload) {
    std::vector<HeldItem> items;
    held_items_of(payload, items);
    bool lowered = false;
    for (const auto& [product_id, amount] : items) {
        auto statement = TRY(Statement::prepare(connection, kLowerStock, {amount, product_id}));
        TRY(statement.step());
        // A product at 0 stays at 0 but counts as written: one reading too many, never one too few.
        if (statement.changes() > 0) lowered = true;
    }
    return lowered;
}

struct Settled {
    bool lowered = false;               // a row of the catalog was written
    std::optional<std::string> unrecorded;  // why the sale's new status is not in the file
};

// The accepted sale becomes synced, then every well-formed item lowers its product's stock.
// A status that cannot be written (a damaged page, a full disk) leaves the row pending, to be
// sent again: the server knows the repeat by its client_request_id. Until then this program
// keeps it apart (Services::unrecorded): once the local stock counts it, it holds nothing, and
// it lowers the stock once, whether by this step or by a later catalog from the server.
Result<Settled> settle_accepted_sale(App& app, const PendingSale& sale, const json& payload) {
    constexpr const char* kUnrecorded = "قُبلت الفاتورة لكن تعذّر تحديث سجل المزامنة المحلي: ";
    constexpr const char* kStockPrefix = "تم إرسال الفاتورة لكن تعذّر تحديث المخزون المحلي: ";
    auto& unrecorded = app.services.unrecorded;
    bool in_stock = false;
    {
        std::lock_guard lock(unrecorded.mutex);
        if (auto it = unrecorded.in_stock.find(sale.id); it != unrecorded.in_stock.end()) in_stock = it->second;
    }
    auto forget = [&] {
        std::lock_guard lock(unrecorded.mutex);
        unrecorded.in_stock.erase(sale.id);
    };
    auto keep_apart = [&](bool counted) {
        std::lock_guard lock(unrecorded.mutex);
        unrecorded.in_stock[sale.id] = counted;
    };

    auto connection = open_local_database(app);
    if (!connection) {
        keep_apart(in_stock);
        return Settled{false, connection.error()};
    }
    auto marked = [&]() -> Result<bool> {
        auto statement = TRY(Statement::prepare(*connection, kMarkSaleSynced, {sale.id}));
        return statement.step();
    }();
    Settled settled;
    if (!marked) {
        settled.unrecorded = kUnrecorded + marked.error();
        if (!in_stock) {
            // Lowered now, it holds nothing from here on; a stock that cannot be lowered either
            // leaves it holding, as a pending sale does.
            auto lowered = lower_stock(*connection, payload);
            settled.lowered = lowered && *lowered;
            in_stock = lowered.has_value();
        }
        keep_apart(in_stock);
        return settled;
    }
    forget();
    if (in_stock) return settled;
    settled.lowered = TRY_PREFIX(lower_stock(*connection, payload), kStockPrefix);
    return settled;
}

Result<void> mark_sale_conflict(App& app, const std::string& id, const std::string& text) {
    constexpr const char* prefix = "تعذّر حفظ تعارض الفاتورة: ";
    auto connection = TRY(open_local_database(app));
    auto statement = TRY(Statement::prepare(connection, kMarkSaleConflict, {text, id}, prefix));
    auto marked = statement.step();
    if (!marked && unwritable(connection)) return {};
    TRY_PREFIX(std::move(marked), prefix);
    return {};
}

// ---- the server's answers ----

using platform::is_server_error;
using platform::is_success;

// Sends the queued changes oldest first until one gets no answer or a status worth retrying.
Result<void> replay_operations(App& app, platform::HttpClient& client, const std::string& token,
                               const std::string& session, PosSyncSummary& summary) {
    using Outcome = Replayed::Outcome;
    auto ops = TRY(read_pending_operations(app, session));
    for (const auto& op : ops) {
        auto replayed = TRY(replay_operation(app, client, token, op));
        if (replayed.outcome == Outcome::recorded) ++summary.operations_synced;
        if (replayed.outcome == Outcome::unrecorded) {
            ++summary.unrecorded_operations;
            if (!summary.unrecorded_text) summary.unrecorded_text = std::move(replayed.text);
        }
        if (replayed.outcome == Outcome::held || replayed.outcome == Outcome::no_answer) break;
    }
    return {};
}

// Replaces the local catalog with the server's; a 403 turns both flags off and keeps it.
Result<void> refresh_catalog(App& app, platform::HttpClient& client, const std::string& token,
                             PosSyncSummary& summary) {
    platform::HttpRequest request{"GET", server_origin(app) + kCatalogPath, {bearer_header(token)}, std::nullopt, {}};
    auto answer = client.send(request);
    if (!answer) return fail(kNoServerForCatalogPrefix + answer.error().description);
    if (answer->status == 403) {
        summary.pos_sync_available = false;
        summary.pos_sales_sync_available = false;
        summary.products_updated = 0;
        return {};
    }
    if (!is_success(answer->status)) return fail(read_api_error(*answer).value_or(refusal_message(answer->status)));
    if (answer->body_error) return fail(kInvalidAnswer + *answer->body_error);
    auto products = TRY_PREFIX(read_pos_catalog(answer->body), kInvalidAnswer);
    summary.catalog_changed = TRY(replace_pos_products(app, products));
    {
        // The server's stock counts every sale it took, those whose status this program could
        // not write among them.
        auto& unrecorded = app.services.unrecorded;
        std::lock_guard lock(unrecorded.mutex);
        for (auto& [id, in_stock] : unrecorded.in_stock) in_stock = true;
    }
    summary.products_updated = products.size();
    return {};
}

// Sends the pending sales oldest first, each with its stored text byte for byte.
Result<void> upload_sales(App& app, platform::HttpClient& client, const std::string& token,
                          const std::string& session, PosSyncSummary& summary) {
    auto sales = TRY(read_pending(app, kPendingSales, session));
    for (const auto& sale : sales) {
        json payload = TRY_PREFIX(parse_json(sale.payload), "بيانات الفاتورة المحلية غير صالحة: ");
        platform::HttpRequest request{"POST",
                                      server_origin(app) + kInvoicesPath,
                                      {bearer_header(token), json_content_type()},
                                      std::string_view(sale.payload),
                                      {}};
        auto answer = client.send(request);
        // Taken by the server in this run, recorded or not.
        const bool none_accepted = summary.sales_synced + summary.unrecorded_sales == 0;
        if (!answer) {
            if (none_accepted) return fail(kNoServerForSalePrefix + answer.error().description);
            break;
        }
        int status = answer->status;
        if (is_success(status)) {
            auto settled = TRY(settle_accepted_sale(app, sale, payload));
            if (settled.lowered) summary.catalog_changed = true;
            if (settled.unrecorded) {
                ++summary.unrecorded_sales;
                if (!summary.unrecorded_text) summary.unrecorded_text = std::move(settled.unrecorded);
            } else {
                ++summary.sales_synced;
            }
            continue;
        }
        if (status == 403) {
            summary.pos_sales_sync_available = false;
            break;
        }
        auto text = refusal_text(*answer, kSaleRefusalLead);
        if (is_server_error(status) || status == 401 || status == 429) {
            if (none_accepted) return fail(text);
            break;
        }
        TRY(mark_sale_conflict(app, sale.id, text));
    }
    return {};
}

}  // namespace

ordered_json to_json(const PosSyncSummary& s) {
    ordered_json out = ordered_json::object();
    out["products_updated"] = s.products_updated;
    out["pos_sync_available"] = s.pos_sync_available;
    out["pos_sales_sync_available"] = s.pos_sales_sync_available;
    out["sales_synced"] = s.sales_synced;
    out["pending_sales"] = s.pending_sales;
    out["conflicted_sales"] = s.conflicted_sales;
    out["operations_synced"] = s.operations_synced;
    out["pending_operations"] = s.pending_operations;
    out["conflicted_operations"] = s.conflicted_operations;
    out["held_operations"] = s.held_operations;
    out["other_account_operations"] = s.other_account_operations;
    out["other_account_sales"] = s.other_account_sales;
    out["catalog_changed"] = s.catalog_changed;
    out["unrecorded_operations"] = s.unrecorded_operations;
    out["unrecorded_sales"] = s.unrecorded_sales;
    out["unrecorded_text"] = s.unrecorded_text ? ordered_json(*s.unrecorded_text) : ordered_json(nullptr);
    return out;
}

Result<std::vector<PosProduct>> read_pos_catalog(std::string_view body) {
    auto answer = TRY(read_json_strict(body));
    if (answer.value.is_object() && answer.repeats("", "data")) return fail("duplicate field `data`");
    json catalog = TRY(record_from(answer.value, {"data"}));
    const json* data = TRY(required(catalog, "data"));
    if (!data->is_array()) return fail("invalid type: " + describe(*data) + ", expected a sequence for `data`");
    const std::string data_pointer = answer.value.is_object() ? "/data" : "/0";
    std::vector<PosProduct> products;
    products.reserve(data->size());
    for (std::size_t i = 0; i < data->size(); ++i)
        products.push_back(TRY(read_pos_product(answer, data_pointer + "/" + std::to_string(i), (*data)[i])));
    return products;
}

Result<bool> replace_pos_products(App& app, const std::vector<PosProduct>& products) {
    auto connection = TRY(open_local_database(app));
    auto transaction =
        TRY_PREFIX(Transaction::begin(connection, "BEGIN DEFERRED"), "تعذّر بدء تحديث المنتجات المحلية: ");
    const bool changed = TRY_PREFIX(delete_products(connection, products), "تعذّر تحديث المنتجات المحلية: ");
    TRY_PREFIX(insert_products(connection, products), "تعذّر حفظ المنتج محلياً: ");
    TRY_PREFIX(transaction.commit(), "تعذّر إتمام تحديث المنتجات المحلية: ");
    // A whole catalog went through the log (and a smaller one frees pages): the catalog is in
    // place whatever this finds.
    (void)give_back_free_space(connection);
    return changed;
}

Result<std::optional<std::string>> set_operation_status(App& app, const std::string& id, std::string_view status,
                                                        const std::optional<std::string>& error,
                                                        std::optional<int> http_status) {
    constexpr const char* prefix = "تعذّر تحديث حالة عملية المزامنة: ";
    auto connection = TRY(open_local_database(app));
    auto statement = TRY(Statement::prepare(connection, kSetOperationStatus, {status, error, id, http_status}, prefix));
    auto written = statement.step();
    // As for a sale: the change stays pending, and the server knows it again by its operation id.
    if (!written && unwritable(connection)) return std::optional<std::string>(prefix + written.error());
    TRY_PREFIX(std::move(written), prefix);
    return std::optional<std::string>();
}

Result<PosSyncSummary> sync_pos(App& app) {
    auto token = TRY(read_api_token(app));
    if (!token) return fail(kSyncNeedsSignInMessage);
    // One client for the whole run, so its requests can share one connection.
    auto client = TRY(build_api_client(app));
    auto run = TRY(SendRun::start(app));

    const std::string session = sha256_hex(*token);

    PosSyncSummary summary;
    TRY(replay_operations(app, *client, *token, session, summary));
    {
        auto connection = TRY(open_local_database(app));
        summary.pending_operations =
            TRY(count(connection, kCountPendingOperations, "تعذّر حساب العمليات المعلّقة: ", session));
        summary.conflicted_operations =
            TRY(count(connection, kCountConflictedOperations, "تعذّر حساب العمليات المتعارضة: ", session));
        summary.held_operations = TRY(count(connection, kCountHeldOperations, "تعذّر حساب العمليات المعلّقة: ", session));
        summary.other_account_operations = TRY(
            count(connection, kCountOtherAccountOperations, "تعذّر حساب العمليات المحفوظة لحسابات أخرى: ", session));
    }

    TRY(refresh_catalog(app, *client, *token, summary));
    if (summary.pos_sync_available) TRY(upload_sales(app, *client, *token, session, summary));

    auto connection = TRY(open_local_database(app));
    summary.pending_sales = TRY(count(connection, kCountPendingSales, "تعذّر حساب المبيعات المعلّقة: ", session));
    summary.conflicted_sales = TRY(count(connection, kCountConflictedSales, "تعذّر حساب الفواتير المتعارضة: ", session));
    summary.other_account_sales =
        TRY(count(connection, kCountOtherAccountSales, "تعذّر حساب الفواتير المحفوظة لحسابات أخرى: ", session));
    return summary;
}

}  // namespace quorvel
