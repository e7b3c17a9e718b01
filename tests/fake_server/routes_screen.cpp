// The screens' own endpoints of the fake business server, starting with the overview's
// figures of the day.
#include <httplib.h>

#include <mutex>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

constexpr const char* kJson = "application/json";

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

json sample_dashboard() {
    return {
        {"today_sales", 1250.5},
        {"month_revenue", 38420.75},
        {"month_expenses", 6310.0},
        {"total_products", 148},
        {"low_stock_count", 7},
    };
}

}  // namespace

void register_screen_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        shop.data["dashboard"] = sample_data ? sample_dashboard() : json::object();
    }

    router.on("GET", "/api/v1/dashboard", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, shop.data["dashboard"]);
    });
}

}  // namespace quorvel::fake
