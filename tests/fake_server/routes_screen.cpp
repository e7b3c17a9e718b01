// The screens' own endpoints of the fake business server, starting with the overview's
// figures of the day.
#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"

namespace quorvel::fake {

namespace {

// Figures stored in shop.data["dashboard"] when the server starts with sample data; the dashboard
// route returns them exactly as stored.
json sample_dashboard() {
    return {
        {"today_sales", 1250.5},
        {"month_revenue", 38420.75},
        {"month_expenses", 6310.0},
        {"total_products", 148},
        {"low_stock_count", 7},
    };
}

// ---- inventory: the point-of-sale catalog's stock (data.pos_products), as the stock screen reads it ----

constexpr std::int64_t kLowStock = 5;

// Maps four known category names to a subcategory label; any other category, including an empty
// one, comes back unchanged.
std::string subcategory_of(const std::string& category) {
    if (category == "هواتف") return "هواتف ذكية";
    if (category == "شواحن") return "شواحن وكابلات";
    if (category == "أغطية") return "حماية الهاتف";
    if (category == "بطاقات") return "بطاقات شحن";
    return category;
}

// Builds one stock-screen row from a catalog entry; a stored subcategory wins over the one derived
// from its category, and a missing name or sku becomes an empty string.
json inventory_row(const json& product) {
    // A missing quantity counts as zero, so it is low; because the test is <=, a quantity of 5 is
    // low and 6 is not.
    const std::int64_t quantity = product.value("quantity", std::int64_t{0});
    return {{"id", product["id"]},
            {"name", product.value("name", "")},
            {"subcategory", product.value("subcategory", subcategory_of(product.value("category", "")))},
            {"sku", product.value("sku", "")},
            {"quantity", quantity},
            {"is_low", quantity <= kLowStock}};
}

void register_inventory_routes(Router& router) {
    router.on("GET", "/api/v1/inventory", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        // Held across the whole walk so a concurrent scan-increment cannot change quantities while
        // the list is built.
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& product : shop.data["pos_products"]) rows.push_back(inventory_row(product));
        // total is the number of rows actually returned; per_page is a fixed 100 and never cuts
        // the list short.
        answer(res, 200, {{"data", rows}, {"meta", {{"total", rows.size()}, {"per_page", 100}}}});
    });
    // One more piece of the product whose code is the scanned one; an unknown code creates nothing.
    router.on("POST", "/api/v1/inventory/scan-increment",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  // Parsing without exceptions turns bad JSON into a discarded value, which fails
                  // is_object below and gets the 422 answer.
                  json body = json::parse(req.body, nullptr, false);
                  if (!body.is_object() || !body.contains("barcode") || !body["barcode"].is_string() ||
                      body["barcode"].get<std::string>().empty()) {
                      answer(res, 422, {{"message", "رمز المنتج مطلوب."}});
                      return;
                  }
                  // Both sides are lowercased, so "AB12" matches a stored sku "ab12"; only ASCII
                  // letters are folded.
                  const std::string code = lower_ascii(body["barcode"].get<std::string>());
                  std::lock_guard lock(shop.mutex);
                  for (auto& product : shop.data["pos_products"]) {
                      if (!product["sku"].is_string() || lower_ascii(product["sku"].get<std::string>()) != code) continue;
                      // Only the first matching entry is changed, in place and under the lock, so
                      // the returned row already shows the new count.
                      product["quantity"] = product["quantity"].get<std::int64_t>() + 1;
                      answer(res, 200, {{"message", "تمت زيادة المخزون بقطعة واحدة."}, {"product", inventory_row(product)}});
                      return;
                  }
                  answer(res, 404, {{"message", "لا يوجد منتج بهذا الرمز في المخزون."}});
              }));
}

}  // namespace

void register_screen_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        // Assigning replaces any earlier figures; without sample data the dashboard answers an
        // empty object.
        shop.data["dashboard"] = sample_data ? sample_dashboard() : json::object();
    }

    router.on("GET", "/api/v1/dashboard", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, shop.data["dashboard"]);
    });

    register_inventory_routes(router);
}

}  // namespace quorvel::fake
