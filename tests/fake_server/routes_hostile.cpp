// Hostile shop texts, for the tests that every screen shows the server's texts as text: an
// HTML element (that marks itself and would run a handler) in product names, categories,
// codes, the dashboard, the backups, and the refusal of every point-of-sale invoice.
#include <httplib.h>

#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

std::string hostile(const std::string& where) {
    return std::string(kHostileMarkup) + " " + where;
}

}  // namespace

void register_hostile_routes(Router& router) {
    router.on("POST", "/api/v1/pos/invoices", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        answer_message(res, 422, hostile("رفض الفاتورة"));
    });
}

void make_texts_hostile(Shop& shop) {
    std::lock_guard lock(shop.mutex);
    json& data = shop.data;
    int n = 0;
    for (auto& product : data["pos_products"]) {
        if (n == 0) product["name"] = hostile(product.value("name", ""));
        if (n == 1) product["category"] = hostile(product.value("category", ""));
        if (n == 2) product["sku"] = hostile("SKU");
        ++n;
    }
    if (data["dashboard"].is_object()) data["dashboard"]["today_sales"] = hostile("مبيعات اليوم");
    for (auto& backup : data["backups"]) {
        backup["type_label"] = hostile(backup.value("type_label", ""));
        backup["file_name"] = hostile("backup");
    }
}

}  // namespace quorvel::fake
