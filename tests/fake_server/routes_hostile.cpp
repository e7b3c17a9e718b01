// Hostile shop texts, for the tests that every screen shows the server's texts as text: an
// HTML element (that marks itself and would run a handler) in free texts of every screen's
// records (names, notes, descriptions, messages) and in the refusal of every point-of-sale
// invoice. Ids, statuses, dates and amounts stay as they are: the screens compute with them.
#include <httplib.h>

#include <cstdint>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

std::string hostile(const std::string& where) {
    return std::string(kHostileMarkup) + " " + where;
}

// The markup before the text the record has under `key`.
void make_hostile(json* record, const char* key) {
    if (record && record->is_object()) (*record)[key] = hostile(record->value(key, ""));
}

json* at(json* record, const char* key, std::size_t index) {
    if (!record || !record->is_object()) return nullptr;
    auto list = record->find(key);
    if (list == record->end() || !list->is_array() || list->size() <= index) return nullptr;
    return &(*list)[index];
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

    // A debt invoice: its customer in the list and the reports' dues, its notes and a line on its sheet.
    json* invoice = find_by_id(data["finance_invoices"], 1042);
    make_hostile(invoice, "customer_name");
    make_hostile(invoice, "notes");
    make_hostile(at(invoice, "items", 0), "product_name");
    make_hostile(find_by_id(data["expenses"], 3), "title");
    make_hostile(find_by_id(data["card_types"], 1), "name");

    json* supplier = find_by_id(data["suppliers"], 3);
    make_hostile(supplier, "name");
    // Purchases carry their supplier's name, as the server keeps it on a rename.
    for (auto& purchase : data["purchases"])
        if (supplier && purchase.value("supplier_id", json()) == (*supplier)["id"]) purchase["supplier_name"] = (*supplier)["name"];
    json* purchase = find_by_id(data["purchases"], 4);
    make_hostile(purchase, "notes");
    make_hostile(at(purchase, "items", 0), "product_name");
    make_hostile(find_by_id(data["categories"], 3), "name");
    make_hostile(find_by_id(data["subcategories"], 31), "name");

    make_hostile(find_by_id(data["staff_users"], 5), "name");
    // Of someone no longer on the staff, so the list keeps the entry's own name.
    make_hostile(find_by_id(data["payrolls"], 4), "employee_name");
    for (auto& record : data["attendance"])
        if (record.value("user_id", json()) == kSampleOwnerId) make_hostile(&record, "user_name");

    json* repair = find_by_id(data["repairs"], 1);
    make_hostile(repair, "customer_name");
    make_hostile(repair, "issue_description");
    make_hostile(at(repair, "parts", 0), "name");
    make_hostile(at(repair, "status_updates", 1), "details");
    // The second message, not the last, so that only the thread shows it.
    json* ticket = find_by_id(data["support_tickets"], 1);
    make_hostile(ticket, "subject");
    make_hostile(at(ticket, "messages", 1), "body");
}

}  // namespace quorvel::fake
