// The point of sale of the fake business server: the catalog and the invoices the desktop
// sends from its local sales, and the one-change-per-operation-id rule of every change route.
#include <httplib.h>

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"

namespace quorvel::fake {

namespace {

// Reads `key` as a signed 64-bit whole number and gives nothing when the key is absent, the value
// is not an integer, or an unsigned value exceeds INT64_MAX. For example, 2^63 is refused, and so
// are 2.0 and "3", so a float or text quantity fails the sale.
std::optional<std::int64_t> int64_member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// `quantity` is the stock count that create_invoice lowers. `sale_price` is the price used when a
// sale line sends no unit_price.
json product(std::int64_t id, const char* name, const char* sku, std::int64_t quantity, double price,
             const char* category) {
    return {{"id", id}, {"name", name}, {"sku", sku}, {"quantity", quantity}, {"sale_price", price}, {"category", category}};
}

// A small phone shop's counter: phones, chargers, cases and cards.
json sample_catalog() {
    // The ids here are the product_id values a sale must name. The quantities are the starting
    // stock the sale checks run against.
    return json::array({
        product(101, "هاتف نوفا X5 128 جيجا", "PH-NX5-128", 8, 1899.0, "هواتف"),
        product(102, "هاتف نوفا X5 256 جيجا", "PH-NX5-256", 5, 2299.0, "هواتف"),
        product(103, "هاتف ليرا M2 64 جيجا", "PH-LM2-64", 12, 749.0, "هواتف"),
        product(104, "هاتف أوربي S 128 جيجا", "PH-ORS-128", 3, 3150.0, "هواتف"),
        product(201, "شاحن سريع 25 واط USB-C", "CH-25W-C", 40, 85.0, "شواحن"),
        product(202, "شاحن سيارة مزدوج", "CH-CAR-2", 18, 55.5, "شواحن"),
        product(203, "كابل USB-C إلى USB-C 1 متر", "CB-CC-1M", 60, 25.0, "شواحن"),
        product(301, "غطاء سيليكون نوفا X5", "CS-NX5-SIL", 25, 35.0, "أغطية"),
        product(302, "غطاء جلد ليرا M2", "CS-LM2-LTH", 14, 60.0, "أغطية"),
        product(303, "واقي شاشة زجاجي", "SP-GLASS-U", 80, 15.0, "أغطية"),
        product(401, "بطاقة شحن 10", "CD-TOPUP-10", 100, 10.0, "بطاقات"),
        product(402, "بطاقة شحن 50", "CD-TOPUP-50", 50, 50.0, "بطاقات"),
    });
}

// Linear search of the stored invoices by client_request_id. The pointer points into shop.data, so
// it is only used while shop.mutex is held and nothing is appended.
json* find_invoice(Shop& shop, const std::string& client_request_id) {
    for (auto& invoice : shop.data["pos_invoices"])
        if (invoice["client_request_id"] == client_request_id) return &invoice;
    return nullptr;
}

json* find_product(Shop& shop, std::int64_t id) { return find_by_id(shop.data["pos_products"], id); }

// Checks the sale against the shop's catalog and stock; the refusal text, or nothing.
std::optional<std::string> check_sale(Shop& shop, const json& sale) {
    // The customer is checked before the items, so a body missing both gets the customer refusal.
    if (text_of(sale, "customer_name").empty() || text_of(sale, "customer_phone").empty())
        return "اسم العميل ورقم هاتفه مطلوبان.";
    auto items = sale.find("items");
    if (items == sale.end() || !items->is_array() || items->empty()) return "الفاتورة لا تحتوي منتجات.";
    // Quantities are summed per product, so repeated lines are judged together. For example, two
    // lines of product 104 (stock 3) asking 2 each want 4 and are refused, though each line alone
    // would fit.
    std::map<std::int64_t, std::int64_t> wanted;
    for (const auto& item : *items) {
        // A line that is not an object gets the same refusal as an unknown product. The id is
        // checked before the quantity on each line.
        if (!item.is_object()) return "أحد المنتجات غير موجود.";
        const auto id = int64_member(item, "product_id");
        const auto quantity = int64_member(item, "quantity");
        if (!id || !find_product(shop, *id)) return "أحد المنتجات غير موجود.";
        if (!quantity || *quantity < 1) return "كمية أحد المنتجات غير صالحة.";
        wanted[*id] += *quantity;
    }
    // find_product cannot be null here: every id in `wanted` was found in the loop above, under
    // the same lock.
    for (const auto& [id, quantity] : wanted)
        if ((*find_product(shop, id))["quantity"].get<std::int64_t>() < quantity)
            return "الكمية المطلوبة غير متوفرة في المخزون.";
    return std::nullopt;
}

// Order of steps: auth, body, request id, then under the lock: the test refusal override, the
// repeat check, validation, and finally stock and invoice changes.
void create_invoice(const httplib::Request& req, httplib::Response& res, Shop& shop) {
    if (!require_auth(req, res, shop)) return;
    auto body = body_object(req);
    if (!body) return answer_message(res, 422, "بيانات الفاتورة غير صالحة.");
    const json& sale = *body;
    const std::string request_id = text_of(sale, "client_request_id");
    if (request_id.empty()) return answer_message(res, 422, "معرّف الطلب مطلوب.");

    // One lock covers the repeat check, validation and stock change, so two sends of one sale
    // cannot both pass the repeat check.
    std::lock_guard lock(shop.mutex);
    // A test can make the server refuse one sale: data.pos_invoice_refusals[id] = {status, message?}.
    if (auto refusals = shop.data.find("pos_invoice_refusals"); refusals != shop.data.end() && refusals->contains(request_id)) {
        const json& r = (*refusals)[request_id];
        res.status = r["status"].get<int>();
        if (r.contains("message")) res.set_content(json{{"message", r["message"]}}.dump(), kJson);
        return;
    }
    // A repeat of a sale already invoiced: the same invoice, nothing done twice.
    if (const json* existing = find_invoice(shop, request_id)) return answer(res, 200, {{"data", *existing}});
    if (auto refusal = check_sale(shop, sale)) return answer_message(res, 422, *refusal);

    // The line price is the item's numeric unit_price, or else the catalog sale_price. For
    // example, 2 of product 201 without unit_price add 2 × 85.0 = 170.0, and with unit_price 80
    // they add 160.0.
    double total = 0;
    for (const auto& item : sale["items"]) {
        // These dereferences hold because check_sale accepted every line.
        const auto id = *int64_member(item, "product_id");
        const auto quantity = *int64_member(item, "quantity");
        json& p = *find_product(shop, id);
        const double price = item.contains("unit_price") && item["unit_price"].is_number()
                                 ? item["unit_price"].get<double>()
                                 : p["sale_price"].get<double>();
        total += price * static_cast<double>(quantity);
        // Each line lowers stock on its own, so repeated lines subtract the same sum check_sale
        // compared.
        p["quantity"] = p["quantity"].get<std::int64_t>() - quantity;
    }
    // When next_pos_invoice_id is absent (register_pos_routes never sets it), the first invoice
    // gets id 1.
    const std::int64_t id = shop.data.value("next_pos_invoice_id", std::int64_t{1});
    shop.data["next_pos_invoice_id"] = id + 1;
    json invoice = {{"id", id},
                    {"client_request_id", request_id},
                    {"customer_name", text_of(sale, "customer_name")},
                    {"customer_phone", text_of(sale, "customer_phone")},
                    {"sale_type", text_of(sale, "sale_type")},
                    {"items", sale["items"]},
                    {"total", total},
                    {"created_at", now_text()}};
    shop.data["pos_invoices"].push_back(invoice);
    answer(res, 201, {{"data", invoice}});
}

}  // namespace

// Wraps a change route so a request carrying X-Desktop-Operation-Id is applied at most once per
// id, with later attempts getting the stored answer. Requests without the header pass straight
// through.
Handler once_per_operation(Handler change) {
    return [change = std::move(change)](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        const std::string id = req.get_header_value("X-Desktop-Operation-Id");
        if (id.empty()) return change(req, res, shop);
        // Changes with an id take turns, so two attempts of one id cannot both apply it.
        static std::mutex turns;
        std::lock_guard turn(turns);
        {
            // This lock is scoped to end before `change` runs, since the wrapped handlers lock
            // shop.mutex themselves.
            std::lock_guard lock(shop.mutex);
            const json& done = shop.data["applied_operations"];
            if (auto it = done.find(id); it != done.end()) {
                // The replay restores the status, body and Content-Type only. Other response
                // headers are not kept.
                res.status = (*it)["status"].get<int>();
                res.set_content((*it)["body"].get<std::string>(), (*it)["content_type"].get<std::string>());
                return;
            }
        }
        change(req, res, shop);
        // Only 2xx answers are remembered. A 422 or 404 under an id can be retried with the same
        // id and may apply later.
        if (res.status >= 200 && res.status <= 299) {
            std::lock_guard lock(shop.mutex);
            shop.data["applied_operations"][id] = {
                {"status", res.status}, {"body", res.body}, {"content_type", res.get_header_value("Content-Type")}};
        }
    };
}

// Resets the catalog and invoices. Without sample data the catalog is empty, so every sale is
// refused for an unknown product.
void register_pos_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        shop.data["pos_products"] = sample_data ? sample_catalog() : json::array();
        shop.data["pos_invoices"] = json::array();
    }
    router.on("GET", "/api/v1/pos/products", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer_data(res, 200, shop.data["pos_products"]);
    });
    // The hostile routes register a handler for this same method and path.
    router.on("POST", "/api/v1/pos/invoices", create_invoice);
    // Read-only, for the end-to-end tests: the invoices the shop holds.
    router.on("GET", "/api/v1/pos/invoices", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, {{"data", shop.data["pos_invoices"]}});
    });
}

}  // namespace quorvel::fake
