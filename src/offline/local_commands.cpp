#include "offline/local_commands.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fast_json/held_items.h"
#include "fast_json/plain_writer.h"
#include "host/account.h"
#include "offline/replay.h"
#include "support/json_read.h"
#include "support/json_text.h"
#include "support/text.h"
#include "support/time.h"
#include "support/uuid.h"

namespace quorvel {

namespace {

using fast_json::is_plain_text;
using fast_json::ScalarWriter;

constexpr const char* kSelectProducts =
    "SELECT id, name, sku, quantity, sale_price, category\n"
    "FROM pos_products ORDER BY name COLLATE NOCASE";
// A row of another account than the signed-in one waits for it: it is neither sent nor discarded
// meanwhile. Rows without an account belong to whoever is signed in.
constexpr const char* kSelectSales =
    "SELECT id, status, error_message, created_at, payload_json,\n"
    "       account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "FROM pos_sales ORDER BY created_at DESC";
constexpr const char* kSelectOperations =
    "SELECT id, method, path, status, error_message, created_at, error_status,\n"
    "       account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "FROM api_operations ORDER BY created_at DESC";
// Every held row and only the newest ?1 sent ones: each part walks the (status, created_at)
// index, so the cost follows what is held and the window, not the years of sent rows.
constexpr const char* kSelectSalesWindow =
    "SELECT id, status, error_message, created_at, payload_json,\n"
    "       account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "FROM pos_sales WHERE status IN ('pending', 'conflict')\n"
    "UNION ALL SELECT * FROM (\n"
    "  SELECT id, status, error_message, created_at, payload_json,\n"
    "         account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "  FROM pos_sales WHERE status = 'synced' ORDER BY created_at DESC LIMIT ?1)\n"
    "ORDER BY created_at DESC";
constexpr const char* kSelectOperationsWindow =
    "SELECT id, method, path, status, error_message, created_at, error_status,\n"
    "       account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "FROM api_operations WHERE status IN ('pending', 'conflict')\n"
    "UNION ALL SELECT * FROM (\n"
    "  SELECT id, method, path, status, error_message, created_at, error_status,\n"
    "         account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "  FROM api_operations WHERE status = 'synced' ORDER BY created_at DESC LIMIT ?1)\n"
    "ORDER BY created_at DESC";
constexpr const char* kSelectOperationById =
    "SELECT id, method, path, status, error_message, created_at, error_status,\n"
    "       account_key IS NOT " QV_SIGNED_IN_ACCOUNT "\n"
    "FROM api_operations WHERE id = ?1";
// Kept by the schema's triggers: a count(*) of a year's sent rows alone would cost several
// times what the rest of the answer does.
constexpr const char* kCountSyncedSales = "SELECT synced FROM synced_row_counts WHERE table_name = 'pos_sales'";
constexpr const char* kCountSyncedOperations =
    "SELECT synced FROM synced_row_counts WHERE table_name = 'api_operations'";
constexpr std::int64_t kMostSyncedRows = 1000;
constexpr const char* kDeleteConflictedSale =
    "DELETE FROM pos_sales WHERE id = ?1 AND status = 'conflict'\n"
    "  AND account_key IS " QV_SIGNED_IN_ACCOUNT;
// A pending change with a recorded refusal is held back by the server, not by the connection:
// it can be let go like a conflict.
constexpr const char* kDeleteConflictedOperation =
    "DELETE FROM api_operations WHERE id = ?1\n"
    "  AND (status = 'conflict' OR (status = 'pending' AND error_status IS NOT NULL))\n"
    "  AND account_key IS " QV_SIGNED_IN_ACCOUNT;
// While another program on this profile sends, only the rows that are never sent may go.
constexpr const char* kDeleteConflictOnly =
    "DELETE FROM api_operations WHERE id = ?1 AND status = 'conflict'\n"
    "  AND account_key IS " QV_SIGNED_IN_ACCOUNT;
constexpr const char* kSelectHeldOperation =
    "SELECT 1 FROM api_operations WHERE id = ?1 AND status = 'pending' AND error_status IS NOT NULL\n"
    "  AND account_key IS " QV_SIGNED_IN_ACCOUNT;
constexpr const char* kSelectHeldPayloads =
    "SELECT payload_json, id FROM pos_sales WHERE status IN ('pending', 'conflict')";
constexpr const char* kSelectStock = "SELECT quantity FROM pos_products WHERE id = ?1";
constexpr const char* kInsertSale =
    "INSERT INTO pos_sales (id, status, payload_json, created_at, account_key)\n"
    "VALUES (?1, 'pending', ?2, ?3, " QV_SIGNED_IN_ACCOUNT ")";

using Wide = __int128;  // item sums: never wrap, whatever the stored quantities

std::string to_decimal(Wide value) {
    if (value == 0) return "0";
    bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        int d = static_cast<int>(value % 10);
        digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -d : d)));
        value /= 10;
    }
    return negative ? "-" + digits : digits;
}

// A member read as text: missing or not text reads as the empty text.
std::string_view text_member(const json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

Result<void> expect_column(const Statement& row, int index, std::initializer_list<ColumnType> types) {
    ColumnType actual = row.column_type(index);
    for (ColumnType t : types)
        if (t == actual) return {};
    return fail("unexpected value type in column " + std::to_string(index));
}

ordered_json text_or_null(const Statement& row, int index) {
    if (row.column_is_null(index)) return nullptr;
    return row.column_text(index);
}

using RowReader = Result<ordered_json> (*)(const Statement&);

Result<ordered_json> read_rows(Connection& connection, const char* sql, std::initializer_list<SqlValue> values,
                               RowReader reader, const std::string& prefix) {
    auto statement = TRY(Statement::prepare(connection, sql, values, prefix));
    ordered_json list = ordered_json::array();
    while (TRY_PREFIX(statement.step(), prefix)) list.push_back(TRY_PREFIX(reader(statement), prefix));
    return list;
}

CommandResult read_list(App& app, const char* sql, RowReader reader, const std::string& prefix) {
    auto connection = TRY(open_local_database(app));
    return read_rows(connection, sql, {}, reader, prefix);
}

// The held rows and the newest `limit` sent ones under `key`, with the count of every sent row.
CommandResult read_window(App& app, const char* sql, const char* count_sql, std::int64_t limit, RowReader reader,
                          const char* key, const std::string& prefix) {
    auto connection = TRY(open_local_database(app));
    // One read transaction: the rows and the count see the same moment of a running sync.
    auto transaction = TRY_PREFIX(Transaction::begin(connection, "BEGIN DEFERRED"), prefix);
    ordered_json answer = ordered_json::object();
    answer[key] = TRY(read_rows(connection, sql, {limit}, reader, prefix));
    {
        auto count = TRY(Statement::prepare(connection, count_sql, {}, prefix));
        if (!TRY_PREFIX(count.step(), prefix)) return fail(prefix + "no count");
        answer["synced_count"] = count.column_int64(0);
    }
    TRY_PREFIX(transaction.commit(), prefix);
    return answer;
}

Result<void> check_synced_limit(std::optional<std::int64_t> limit, const char* message) {
    if (limit && (*limit < 0 || *limit > kMostSyncedRows)) return fail(message);
    return {};
}

CommandResult discard_conflicted(App& app, const char* sql, const std::string& id, const char* prefix,
                                 const char* not_found) {
    auto connection = TRY(open_local_database(app));
    auto statement = TRY(Statement::prepare(connection, sql, {id}, prefix));
    TRY_PREFIX(statement.step(), prefix);
    if (statement.changes() == 0) return fail(not_found);
    return nullptr;
}

// The quantities that pending and conflicting sales hold, for the given products. Each stored
// text is scanned for its items alone; a text the scan leaves is read whole, as a value.
Result<void> add_held_quantities(App& app, Connection& connection, std::map<std::int64_t, Wide>& held) {
    auto statement = TRY_PREFIX(Statement::prepare(connection, kSelectHeldPayloads), "تعذّر التحقق من المبيعات المحلية: ");
    std::vector<HeldItem> items;
    // A sale the server took whose status could not be written holds nothing once the local
    // stock counts it.
    std::set<std::string, std::less<>> counted;
    {
        auto& unrecorded = app.services.unrecorded;
        std::lock_guard lock(unrecorded.mutex);
        for (const auto& [id, in_stock] : unrecorded.in_stock)
            if (in_stock) counted.insert(id);
    }
    while (TRY_PREFIX(statement.step(), "تعذّر قراءة المبيعات المحلية: ")) {
        if (!counted.empty() && counted.contains(statement.column_text_view(1))) continue;
        const std::string_view text = statement.column_text_view(0);
        if (!scan_held_items(text, items))
            held_items_of(TRY_PREFIX(parse_json(text), "بيانات فاتورة محلية غير صالحة: "), items);
        for (const auto& [product, quantity] : items)
            if (auto it = held.find(product); it != held.end()) it->second += quantity;
    }
    return {};
}

}  // namespace

Result<ordered_json> read_local_sale_row(const Statement& row) {
    ordered_json sale = ordered_json::object();
    sale["id"] = row.column_text(0);
    sale["status"] = row.column_text(1);
    sale["error"] = text_or_null(row, 2);
    sale["created_at"] = row.column_text(3);
    // Read as the generic value: members sorted, whoever wrote the row.
    sale["payload"] = ordered_json(TRY(parse_json(row.column_text(4))));
    sale["other_account"] = row.column_int64(5) != 0;
    return sale;
}

Result<ordered_json> read_local_operation_row(const Statement& row) {
    ordered_json operation = ordered_json::object();
    operation["id"] = row.column_text(0);
    operation["method"] = row.column_text(1);
    operation["path"] = row.column_text(2);
    operation["status"] = row.column_text(3);
    operation["error"] = text_or_null(row, 4);
    operation["created_at"] = row.column_text(5);
    operation["error_status"] = row.column_is_null(6) ? ordered_json(nullptr) : ordered_json(row.column_int64(6));
    operation["other_account"] = row.column_int64(7) != 0;
    return operation;
}

Result<std::optional<std::int64_t>> local_stock_of(Connection& connection, std::int64_t product_id) {
    auto statement = TRY(Statement::prepare(connection, kSelectStock, {product_id}));
    if (!TRY(statement.step())) return std::optional<std::int64_t>{};
    // A stored 2.5 or text is no stock count; reading it as an integer would cut it silently.
    TRY(expect_column(statement, 0, {ColumnType::Integer}));
    return std::optional<std::int64_t>{statement.column_int64(0)};
}

namespace {

// One product row's columns as the statement holds them, checked.
struct ProductRow {
    std::int64_t id, quantity;
    double sale_price;
    std::string_view name, sku, category;  // sku, category: null when their flags say so
    bool sku_null, category_null;
};

constexpr ColumnType kProductColumnTypes[6][2] = {
    {ColumnType::Integer, ColumnType::Integer}, {ColumnType::Text, ColumnType::Text},
    {ColumnType::Text, ColumnType::Null},       {ColumnType::Integer, ColumnType::Integer},
    {ColumnType::Float, ColumnType::Integer},   {ColumnType::Text, ColumnType::Null}};

Result<ProductRow> read_product_columns(const Statement& row) {
    ColumnType types[6];
    for (int c = 0; c < 6; ++c) {
        types[c] = row.column_type(c);
        if (types[c] != kProductColumnTypes[c][0] && types[c] != kProductColumnTypes[c][1])
            return fail("unexpected value type in column " + std::to_string(c));
    }
    ProductRow r;
    r.id = row.column_int64(0);
    r.name = row.column_text_view(1);
    r.sku_null = types[2] == ColumnType::Null;
    if (!r.sku_null) r.sku = row.column_text_view(2);
    r.quantity = row.column_int64(3);
    r.sale_price = row.column_double(4);
    r.category_null = types[5] == ColumnType::Null;
    if (!r.category_null) r.category = row.column_text_view(5);
    return r;
}

// A row whose texts all go out as they are is written straight into the answer's buffer: the
// bytes the JSON writer gives (its integer and floating-point forms), without building values.
bool write_plain_product(std::string& out, const ProductRow& r, bool first) {
    if (!is_plain_text(r.name) || (!r.sku_null && !is_plain_text(r.sku)) ||
        (!r.category_null && !is_plain_text(r.category)) || !std::isfinite(r.sale_price))
        return false;
    constexpr std::size_t kFixed = 160;  // member names, punctuation, two integers and a number
    const std::size_t most = kFixed + r.name.size() + r.sku.size() + r.category.size();
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + most, [&](char* base, std::size_t) {
        char* p = base + at;
        auto put = [&](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
        auto put_text = [&](std::string_view s, bool null) {
            if (null) return put("null");
            *p++ = '"';
            put(s);
            *p++ = '"';
        };
        put(first ? "{\"id\":" : ",{\"id\":");
        p = std::to_chars(p, base + at + most, r.id).ptr;
        put(",\"name\":");
        put_text(r.name, false);
        put(",\"sku\":");
        put_text(r.sku, r.sku_null);
        put(",\"quantity\":");
        p = std::to_chars(p, base + at + most, r.quantity).ptr;
        put(",\"sale_price\":");
        p = fast_json::write_finite_number(p, base + at + most, r.sale_price);
        put(",\"category\":");
        put_text(r.category, r.category_null);
        *p++ = '}';
        return static_cast<std::size_t>(p - base);
    });
    return true;
}

}  // namespace

Result<std::string> get_pos_products_text(App& app) {
    static const std::string prefix = "تعذّرت قراءة المنتجات المحفوظة محلياً: ";
    auto connection = TRY(open_local_database(app));
    auto statement = TRY_PREFIX(Statement::prepare(connection, kSelectProducts), prefix);
    std::string out = "[";
    out.reserve(1 << 16);
    ScalarWriter writer(out);
    bool first = true;
    while (TRY_PREFIX(statement.step(), prefix)) {
        const ProductRow r = TRY_PREFIX(read_product_columns(statement), prefix);
        if (!write_plain_product(out, r, first)) {
            // Escapes, broken UTF-8 or a number without a JSON form: the writer's own rules.
            out += first ? "{\"id\":" : ",{\"id\":";
            writer.write(r.id);
            out += ",\"name\":";
            writer.write_text(r.name);
            out += ",\"sku\":";
            r.sku_null ? writer.write(nullptr) : writer.write_text(r.sku);
            out += ",\"quantity\":";
            writer.write(r.quantity);
            out += ",\"sale_price\":";
            writer.write(r.sale_price);
            out += ",\"category\":";
            r.category_null ? writer.write(nullptr) : writer.write_text(r.category);
            out += '}';
        }
        first = false;
    }
    out += ']';
    return out;
}

CommandResult get_local_sales(App& app, std::optional<std::int64_t> synced_limit) {
    static const std::string prefix = "تعذّرت قراءة سجل المبيعات المحلي: ";
    TRY(check_synced_limit(synced_limit, "عدد المبيعات المرسلة المطلوب عرضها يجب أن يكون من 0 إلى 1000."));
    if (!synced_limit) return read_list(app, kSelectSales, read_local_sale_row, prefix);
    return read_window(app, kSelectSalesWindow, kCountSyncedSales, *synced_limit, read_local_sale_row, "sales", prefix);
}

CommandResult get_local_api_operations(App& app, std::optional<std::int64_t> synced_limit,
                                       const std::optional<std::string>& operation_id) {
    static const std::string prefix = "تعذّرت قراءة طابور العمليات المحلية: ";
    if (synced_limit && operation_id)
        return fail("اطلب إمّا تغييراً واحداً بمعرّفه أو آخر التغييرات المرسلة، لا الاثنين معاً.");
    TRY(check_synced_limit(synced_limit, "عدد التغييرات المرسلة المطلوب عرضها يجب أن يكون من 0 إلى 1000."));
    if (operation_id) {
        auto connection = TRY(open_local_database(app));
        return read_rows(connection, kSelectOperationById, {*operation_id}, read_local_operation_row, prefix);
    }
    if (!synced_limit) return read_list(app, kSelectOperations, read_local_operation_row, prefix);
    return read_window(app, kSelectOperationsWindow, kCountSyncedOperations, *synced_limit, read_local_operation_row,
                       "operations", prefix);
}

CommandResult discard_conflicted_sale(App& app, const std::string& sale_id) {
    return discard_conflicted(app, kDeleteConflictedSale, sale_id, "تعذّر حذف الفاتورة المحلية المتعارضة: ",
                              "لم يتم العثور على فاتورة متعارضة قابلة للحذف.");
}

// A held change may be on its way to the server from a sync or a replay: it is then not removed
// (the request would still reach the server) and the discard is refused at once, the window's
// thread waiting for nothing. No sender starts on a row while the discard holds the mutex.
CommandResult discard_conflicted_api_operation(App& app, const std::string& operation_id) {
    constexpr const char* prefix = "تعذّر حذف العملية المتعارضة: ";
    constexpr const char* not_found = "لم يتم العثور على عملية متعارضة قابلة للحذف.";
    auto& sending = app.services.sending;
    std::lock_guard lock(sending.mutex);
    if (sending.ids.contains(operation_id)) return fail(kChangeOnItsWayMessage);
    // Without a run of this program the lock tells whether another program sends; held here, it
    // keeps every sender out until the row is gone.
    std::optional<ProfileSyncLock> idle;
    if (sending.runs == 0) {
        auto taken = TRY(ProfileSyncLock::try_take(app));
        if (taken) idle.emplace(std::move(*taken));
    }
    if (sending.runs > 0 || idle) return discard_conflicted(app, kDeleteConflictedOperation, operation_id, prefix, not_found);
    auto connection = TRY(open_local_database(app));
    auto removed = TRY(Statement::prepare(connection, kDeleteConflictOnly, {operation_id}, prefix));
    TRY_PREFIX(removed.step(), prefix);
    if (removed.changes() > 0) return nullptr;
    auto held = TRY(Statement::prepare(connection, kSelectHeldOperation, {operation_id}, prefix));
    if (TRY_PREFIX(held.step(), prefix)) return fail(kChangeOnItsWayMessage);
    return fail(not_found);
}

namespace {

// The sale itself: customer, sale type, due date and items present. Answers its items.
Result<const json*> check_sale(const json& sale) {
    auto name = trim_white_space(text_member(sale, "customer_name"));
    auto phone = trim_white_space(text_member(sale, "customer_phone"));
    if (name.empty() || phone.empty()) return fail("أدخل اسم العميل ورقم هاتفه قبل حفظ الفاتورة.");
    if (code_point_count(name) > 255 || code_point_count(phone) > 25)
        return fail("اسم العميل أو رقم الهاتف أطول من الحد المسموح.");
    // sale is an object from here on.
    auto sale_type = text_member(sale, "sale_type");
    auto type_member = sale.find("sale_type");
    if (type_member == sale.end() || !type_member->is_string() ||
        (sale_type != "full_payment" && sale_type != "debt" && sale_type != "gift"))
        return fail("نوع البيع غير مدعوم في نقطة البيع حالياً.");
    if (sale_type == "debt") {
        auto due = sale.find("debt_due_date");
        if (due == sale.end() || !due->is_string() || due->get_ref<const std::string&>().empty())
            return fail("حدد تاريخ استحقاق الدين.");
    }
    auto items = sale.find("items");
    if (items == sale.end() || !items->is_array() || items->empty())
        return fail("أضف منتجاً واحداً على الأقل إلى الفاتورة.");
    return &*items;
}

// The quantity asked per product, the products in order of first appearance.
struct Requested {
    std::vector<std::int64_t> products;
    std::map<std::int64_t, Wide> quantities;
};

Result<Requested> requested_quantities(const json& items) {
    Requested requested;
    for (const auto& item : items) {
        std::optional<std::int64_t> product_id;
        if (item.is_object())
            if (auto it = item.find("product_id"); it != item.end()) product_id = json_int64(*it);
        if (!product_id) return fail("معرّف أحد المنتجات غير صالح.");
        std::optional<std::int64_t> quantity;
        if (auto it = item.find("quantity"); it != item.end()) quantity = json_int64(*it);
        if (!quantity || *quantity < 1) return fail("كمية أحد المنتجات غير صالحة.");
        auto [it, added] = requested.quantities.try_emplace(*product_id, 0);
        if (added) requested.products.push_back(*product_id);
        it->second += *quantity;
    }
    return requested;
}

// Each product must be in the local list, with enough stock left beside what the sales still
// held on this device take of it.
Result<void> check_local_stock(App& app, Connection& connection, const Requested& requested) {
    std::map<std::int64_t, Wide> held;
    for (auto id : requested.products) held.emplace(id, 0);
    TRY(add_held_quantities(app, connection, held));
    for (auto id : requested.products) {
        auto stock = TRY_PREFIX(local_stock_of(connection, id), "تعذّر التحقق من كمية المنتج المحلية: ");
        if (!stock) return fail("المنتج غير موجود في القائمة المحلية. اتصل بالإنترنت لمزامنتها.");
        Wide available = Wide{*stock} - held[id];
        Wide wanted = requested.quantities.at(id);
        // A request past the 64-bit range is always more than is available.
        if (wanted > std::numeric_limits<std::int64_t>::max() || wanted > available)
            return fail("الكمية المطلوبة تتجاوز المتاح محلياً (المتاح: " + to_decimal(available) +
                        "). حدّث المخزون عند الاتصال.");
    }
    return {};
}

}  // namespace

CommandResult queue_pos_sale(App& app, json sale) {
    const json* items = TRY(check_sale(sale));
    // Opened only for a sale that can be stored.
    auto connection = TRY(open_local_database(app));
    const Requested requested = TRY(requested_quantities(*items));
    TRY(check_local_stock(app, connection, requested));

    // The sale's own id, which the server uses to tell a repeated sending apart.
    auto id = TRY_PREFIX(new_uuid_v4(), "تعذّر تجهيز الفاتورة للحفظ: ");
    sale["client_request_id"] = id;

    // The stored text: written strictly, so that a text that is not valid UTF-8 is refused here.
    const std::string stored = TRY_PREFIX(write_json_strict(sale), "تعذّر تجهيز الفاتورة للحفظ: ");

    // Stored as pending, under the signed-in account, for the next sync.
    static const std::string kSaveFailed = "تعذّر حفظ الفاتورة في طابور المزامنة المحلي: ";
    TRY(execute(connection, kInsertSale, {id, stored, rfc3339_now()}, kSaveFailed));
    return ordered_json(id);
}

}  // namespace quorvel
