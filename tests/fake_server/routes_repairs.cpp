// Repairs and support tickets of the fake business server: repair orders with their status
// history and parts (a part from stock takes its pieces out of the one product store,
// data.pos_products, and gives them back when removed), repair categories, the products that
// can serve as parts, and support tickets whose staff answers arrive a few seconds after the
// user writes, so that the page's poll has something to fetch.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"

namespace quorvel::fake {

namespace {

using Clock = std::chrono::system_clock;

// How long the support team takes to answer a message in the sample shop.
constexpr std::chrono::seconds kStaffAnswerDelay{4};
// Sender name on every staff message, sample or revealed.
constexpr const char* kStaffName = "فريق الدعم - سامر";
// Used as user_name on every status update and as sender_name on the shop's own support messages.
constexpr const char* kShopUser = "صاحب المحل";

// Milliseconds since the epoch, the clock that pending_answers due_ms values are set and compared
// with.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// RFC 3339 in UTC, as the server writes created_at, for a moment `ago` before now.
std::string utc_text(std::chrono::seconds ago = std::chrono::seconds{0}) {
    // gmtime_r gives UTC fields. The format writes whole seconds with a trailing Z, 20 characters,
    // within the 32-byte buffer.
    const std::time_t t = Clock::to_time_t(Clock::now() - ago);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The shop's wall-clock time as the support thread shows it: 2026-05-12 10:42.
std::string display_time(std::chrono::seconds ago = std::chrono::seconds{0}) {
    // Same instant as utc_text, but in the local time zone of the machine running the server, and
    // only to the minute.
    const std::time_t t = Clock::to_time_t(Clock::now() - ago);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// Helpers for the `ago` arguments. For example, hours(26) is 93600 seconds and minutes(40) is
// 2400.
std::chrono::seconds hours(int h) { return std::chrono::seconds{h * 3600}; }
std::chrono::seconds minutes(int m) { return std::chrono::seconds{m * 60}; }

// Unlike the shared whole_number, this takes whole floats up to the int64 range (a part's
// quantity of 1e16 is taken); the bounds keep the cast defined.
std::optional<std::int64_t> whole_value(const json& value) {
    // Unsigned values above INT64_MAX are refused so the cast below stays in range.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The range is [-2^63, 2^63) because 2^63 itself does not fit in int64. The round trip
        // rejects fractions: 3.0 gives 3, 2.5 gives nothing, and 1e19 fails the bound.
        if (d >= -0x1p63 && d < 0x1p63 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// ---- repairs ----

const char* const kStatuses[] = {"inspection", "in_progress", "waiting_parts", "completed", "delivered", "cancelled"};

// Exact, case-sensitive match against kStatuses. An empty or unlisted status is refused.
bool known_status(const std::string& status) {
    return std::ranges::find(kStatuses, status) != std::end(kStatuses);
}

json category(std::int64_t id, const char* name, const char* description) {
    return {{"id", id}, {"name", name}, {"description", description}};
}

// Sample ids 1 to 4. register_repair_routes starts next_repair_category_id at 5 to follow them.
json sample_categories() {
    return json::array({
        category(1, "تبديل شاشة", "كسر الزجاج أو عطل اللمس والإضاءة"),
        category(2, "بطارية وشحن", "بطارية منتفخة، مدخل شحن، سرعة نفاد الشحن"),
        category(3, "برمجيات", "تحديث النظام، فك القفل، استعادة البيانات"),
        category(4, "صوت وكاميرا", "السماعة والمايكروفون والكاميرا"),
    });
}

// Sample updates are dated `ago` before now, so their order depends on the hours passed in.
json status_update(const char* status, const char* details, std::chrono::seconds ago) {
    return {{"status", status}, {"details", details}, {"user_name", kShopUser}, {"created_at", utc_text(ago)}};
}

// A part typed by hand: it is not tied to stock (product_id null), and line_total is price ×
// quantity, e.g. 620.0 × 1 = 620.0.
json typed_part(std::int64_t id, const char* name, std::int64_t quantity, double price, double cost) {
    return {{"id", id},           {"name", name},         {"from_inventory", false}, {"product_id", nullptr},
            {"quantity", quantity}, {"unit_price", price}, {"unit_cost", cost},       {"line_total", price * quantity}};
}

// A part taken from pos_products. product_id is what the delete routes use to put the pieces back,
// and unit_cost is always 0.
json stock_part(std::int64_t id, std::int64_t product_id, const char* name, std::int64_t quantity, double price) {
    return {{"id", id},           {"name", name},         {"from_inventory", true}, {"product_id", product_id},
            {"quantity", quantity}, {"unit_price", price}, {"unit_cost", 0},        {"line_total", price * quantity}};
}

// Unset optionals become JSON null in the record. hours_ago dates both created_at and the first
// status update.
struct RepairSeed {
    std::int64_t id;
    const char *customer, *phone, *device, *issue, *notes;
    std::optional<std::int64_t> category_id;
    std::optional<double> price;
    std::optional<std::int64_t> days;
    int hours_ago;
};

json repair(const RepairSeed& s) {
    char number[32];
    // The number is 1000 + id, zero-padded to at least four digits: id 1 gives R-1001, and id 9000
    // gives R-10000, since the width is a minimum.
    std::snprintf(number, sizeof number, "R-%04lld", static_cast<long long>(1000 + s.id));
    // Every record starts in inspection with one update. Callers override the status and append
    // later updates.
    return {{"id", s.id},
            {"repair_number", number},
            {"customer_name", s.customer},
            {"customer_phone", s.phone},
            {"device_type", s.device},
            {"status", "inspection"},
            {"issue_description", s.issue},
            {"notes", s.notes},
            {"repair_category_id", s.category_id ? json(*s.category_id) : json(nullptr)},
            {"estimated_price", s.price ? json(*s.price) : json(nullptr)},
            {"estimated_days", s.days ? json(*s.days) : json(nullptr)},
            {"parts", json::array()},
            {"status_updates", json::array({status_update("inspection", "استلام الجهاز للفحص", hours(s.hours_ago))})},
            {"created_at", utc_text(hours(s.hours_ago))}};
}

// Sample repair ids 1 to 6 and part ids 1 to 3. register_repair_routes starts next_repair_id at 7
// and next_repair_part_id at 4.
json sample_repairs() {
    json list = json::array();
    json r1 = repair({1, "محمد الحلبي", "0944123456", "هاتف نوفا X5", "الشاشة مكسورة واللمس لا يستجيب في الأسفل",
                      "الزبون يريد شاشة أصلية", 1, 350.0, 2, 75});
    r1["status"] = "in_progress";
    // status_updates are stored oldest first. Only repair_detail's output reverses them.
    r1["status_updates"].push_back(status_update("in_progress", "تم فك الجهاز وطلب الشاشة", hours(50)));
    r1["parts"].push_back(typed_part(1, "شاشة نوفا X5 أصلية", 1, 620.0, 480.0));
    r1["parts"].push_back(stock_part(2, 303, "واقي شاشة زجاجي", 1, 15.0));
    list.push_back(r1);

    json r2 = repair({2, "رنا الشامي", "0933456789", "هاتف ليرا M2", "البطارية تفرغ خلال ساعتين والجهاز يسخن", "",
                      2, 120.0, 1, 52});
    r2["status"] = "waiting_parts";
    r2["status_updates"].push_back(status_update("waiting_parts", "البطارية غير متوفرة، تصل يوم الخميس", hours(30)));
    list.push_back(r2);

    json r3 = repair({3, "أحمد العلي", "0955789012", "هاتف أوربي S", "مدخل الشحن لا يعمل إلا بزاوية معينة",
                      "تم الدفع مقدماً", 2, 90.0, 1, 100});
    r3["status"] = "delivered";
    r3["status_updates"].push_back(status_update("completed", "تم تبديل مدخل الشحن", hours(80)));
    r3["status_updates"].push_back(status_update("delivered", "استلمه الزبون", hours(70)));
    r3["parts"].push_back(typed_part(3, "مدخل شحن USB-C", 1, 60.0, 25.0));
    list.push_back(r3);

    list.push_back(repair({4, "لين الخطيب", "0988321654", "تابلت نوفا Tab 8", "نسيت رمز القفل وتريد الاحتفاظ بالصور",
                           "", 3, std::nullopt, std::nullopt, 6}));

    json r5 = repair({5, "عمر الدمشقي", "0966654987", "هاتف ليرا M2", "الصوت منخفض في المكالمات", "", 4, 75.0, 3, 28});
    r5["status"] = "completed";
    r5["status_updates"].push_back(status_update("completed", "تنظيف السماعة وتبديل الشبكة", hours(4)));
    list.push_back(r5);

    list.push_back(repair({6, "هبة الحمصي", "0947112233", "هاتف نوفا X5", "لا يقرأ شريحة الاتصال", "", std::nullopt,
                           std::nullopt, std::nullopt, 1}));
    return list;
}

// Non-numbers, such as a null estimated_price or a missing line_total, count as 0 in the sums.
double number_or_zero(const json& value) { return value.is_number() ? value.get<double>() : 0.0; }

double parts_total(const json& repair) {
    double total = 0;
    for (const auto& part : repair["parts"]) total += number_or_zero(part["line_total"]);
    return total;
}

// Returns empty when the id is not a number or matches no category. repair_row turns empty into
// null, so a category with an empty name also shows as null.
std::string category_name(Shop& shop, const json& id) {
    if (!id.is_number()) return {};
    for (const auto& c : shop.data["repair_categories"])
        if (c["id"] == id) return c.value("name", "");
    return {};
}

// The list form: only summary fields plus the resolved category name.
json repair_row(Shop& shop, const json& r) {
    const std::string name = category_name(shop, r["repair_category_id"]);
    return {{"id", r["id"]},
            {"repair_number", r["repair_number"]},
            {"customer_name", r["customer_name"]},
            {"customer_phone", r["customer_phone"]},
            {"device_type", r["device_type"]},
            {"status", r["status"]},
            {"category", name.empty() ? json(nullptr) : json(name)},
            {"created_at", r["created_at"]}};
}

// For sample repair 1, parts_total = 620 + 15 = 635 and grand_total = 350 + 635 = 985. With a null
// estimated price, grand_total is the parts alone.
json repair_detail(Shop& shop, const json& r) {
    json detail = r;
    const double parts = parts_total(r);
    // repair_row is called only to resolve the category name the same way the list does.
    detail["category"] = repair_row(shop, r)["category"];
    detail["parts_total"] = parts;
    detail["grand_total"] = number_or_zero(r["estimated_price"]) + parts;
    // false only for delivered, matching the parts routes, which refuse changes in exactly that
    // status.
    detail["parts_editable"] = r["status"] != "delivered";
    json updates = r["status_updates"];
    // The copy is reversed; the stored history keeps its oldest-first order.
    std::reverse(updates.begin(), updates.end());  // newest first
    detail["status_updates"] = updates;
    return detail;
}

// The repair fields of a create or edit body; the refusal text, or nothing.
std::optional<std::string> read_repair_fields(Shop& shop, const json& body, json& into) {
    // The required fields are judged after trimming, so spaces alone count as empty.
    for (const char* key : {"customer_name", "customer_phone", "device_type"})
        if (trimmed(text_of(body, key)).empty()) return "اسم العميل ورقم الهاتف ونوع الجهاز مطلوبة.";
    // Limits are in bytes of the untrimmed UTF-8 text, so 255 bytes hold about 127 two-byte Arabic
    // letters.
    if (text_of(body, "customer_name").size() > 255 || text_of(body, "device_type").size() > 255 ||
        text_of(body, "customer_phone").size() > 50)
        return "أحد الحقول أطول من المسموح.";
    // An absent or null category clears it. Otherwise the value must be whole, including 3.0, and
    // name an existing category.
    const json category_id = body.value("repair_category_id", json(nullptr));
    if (!category_id.is_null() && (!whole_value(category_id) || !find_by_id(shop.data["repair_categories"], *whole_value(category_id))))
        return "تصنيف الصيانة غير موجود.";
    const json price = body.value("estimated_price", json(nullptr));
    // Any non-negative number, fractional or whole, is accepted.
    if (!price.is_null() && (!price.is_number() || price.get<double>() < 0)) return "السعر التقديري غير صالح.";
    const json days = body.value("estimated_days", json(nullptr));
    // Days must be whole, from 0 to 365 inclusive. 2.0 is stored as 2.
    if (!days.is_null() && (!whole_value(days) || *whole_value(days) < 0 || *whole_value(days) > 365))
        return "المدة التقديرية غير صالحة.";
    // Writing starts only after every check passes, so on a refusal `into` is untouched.
    // issue_description and notes are optional and may end up empty.
    for (const char* key : {"customer_name", "customer_phone", "device_type", "issue_description", "notes"})
        into[key] = trimmed(text_of(body, key));
    into["repair_category_id"] = category_id.is_null() ? json(nullptr) : json(*whole_value(category_id));
    // The price is kept in the JSON number type it was sent in.
    into["estimated_price"] = price;
    into["estimated_days"] = days.is_null() ? json(nullptr) : json(*whole_value(days));
    return std::nullopt;
}

// Declares repair_ptr and r in the caller's scope, so it can be used once per handler. It needs
// `res` in scope and returns the 404 from the enclosing handler.
#define REPAIR_OR_404(shop, id)                                              \
    json* repair_ptr = find_by_id((shop).data["repairs"], (id));                \
    if (!repair_ptr) return answer_message(res, 404, "طلب الصيانة غير موجود."); \
    json& r = *repair_ptr

void register_repair_order_routes(Router& router) {
    router.on("GET", "/api/v1/repairs", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        // per_page_of reads the page size, with 50 as its fallback.
        const std::size_t per_page = per_page_of(req, 50);
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        const json& all = shop.data["repairs"];
        // Walking backwards gives newest first, since creation appends. Only one page is built,
        // while meta.total counts every repair.
        for (auto it = all.rbegin(); it != all.rend() && rows.size() < per_page; ++it) rows.push_back(repair_row(shop, *it));
        answer(res, 200, {{"data", rows}, {"meta", {{"total", all.size()}, {"per_page", per_page}}}});
    });

    router.on("POST", "/api/v1/repairs", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        std::lock_guard lock(shop.mutex);
        // The id is taken before validation because the new record needs it.
        const std::int64_t id = next_id(shop, "next_repair_id");
        // A blank seed; read_repair_fields fills its fields, and the seed's status update is
        // replaced below.
        json r = repair({id, "", "", "", "", "", std::nullopt, std::nullopt, std::nullopt, 0});
        if (auto refusal = read_repair_fields(shop, *body, r)) {
            // Puts next_repair_id back to the id this request took, so a refused create leaves no
            // gap in the numbers.
            shop.data["next_repair_id"] = id;
            return answer_message(res, 422, *refusal);
        }
        // The new order's only history entry is dated now, since the seed's hours_ago of 0 already
        // made created_at now.
        r["status_updates"] = json::array({status_update("inspection", "تم تسجيل الجهاز", std::chrono::seconds{0})});
        shop.data["repairs"].push_back(r);
        answer(res, 201, {{"message", "تم تسجيل طلب الصيانة."}, {"data", repair_detail(shop, r)}});
    }));

    router.on("GET", R"(/api/v1/repairs/(\d+))", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        REPAIR_OR_404(shop, path_id(req));
        answer(res, 200, repair_detail(shop, r));
    });

    router.on("PUT", R"(/api/v1/repairs/(\d+))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        std::lock_guard lock(shop.mutex);
        REPAIR_OR_404(shop, path_id(req));
        // Edits go to a copy, so a refusal leaves r as it was. Status, parts and history survive
        // because read_repair_fields writes only its own keys.
        json changed = r;
        if (auto refusal = read_repair_fields(shop, *body, changed)) return answer_message(res, 422, *refusal);
        r = changed;
        answer(res, 200, {{"message", "تم تحديث طلب الصيانة."}, {"data", repair_detail(shop, r)}});
    }));

    // Deleting an order gives the pieces of its parts from stock back.
    router.on("DELETE", R"(/api/v1/repairs/(\d+))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const std::int64_t id = path_id(req);
        REPAIR_OR_404(shop, id);
        // Stock parts give their pieces back before the order is erased. For example, deleting
        // sample repair 1 adds 1 to product 303. Typed parts, and parts whose product is gone,
        // change nothing.
        for (const auto& part : r["parts"]) {
            if (!part.value("from_inventory", false)) continue;
            if (json* p = find_by_id(shop.data["pos_products"], part["product_id"].get<std::int64_t>()))
                (*p)["quantity"] = (*p)["quantity"].get<std::int64_t>() + part["quantity"].get<std::int64_t>();
        }
        erase_by_id(shop.data["repairs"], id);
        answer_message(res, 200, "تم حذف طلب الصيانة.");
    }));

    router.on("POST", R"(/api/v1/repairs/(\d+)/status)", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        // The status is checked before the lock and the lookup, so an unknown status on a missing
        // repair gets 422, not 404.
        const std::string status = text_of(*body, "status");
        if (!known_status(status)) return answer_message(res, 422, "حالة الصيانة غير معروفة.");
        std::lock_guard lock(shop.mutex);
        REPAIR_OR_404(shop, path_id(req));
        // Any known status may follow any other, including leaving delivered. Once delivered, the
        // parts routes refuse changes.
        r["status"] = status;
        r["status_updates"].push_back(
            {{"status", status}, {"details", trimmed(text_of(*body, "details"))}, {"user_name", kShopUser}, {"created_at", utc_text()}});
        answer_message(res, 200, "تم تحديث حالة طلب الصيانة.");
    }));

    router.on("POST", R"(/api/v1/repairs/(\d+)/parts)", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        std::lock_guard lock(shop.mutex);
        REPAIR_OR_404(shop, path_id(req));
        // Only delivered locks the parts. Cancelled and completed orders still accept them.
        if (r["status"] == "delivered") return answer_message(res, 422, "تم تسليم الجهاز؛ لا يمكن تعديل القطع.");
        // An absent quantity means 1. A whole float such as 2.0 is taken as 2.
        const auto quantity = whole_value(body->value("quantity", json(1)));
        if (!quantity || *quantity < 1) return answer_message(res, 422, "كمية القطعة غير صالحة.");
        // The price is optional for a stock part, which falls back to sale_price, but required for
        // a typed part.
        const json price = body->value("unit_price", json(nullptr));
        if (!price.is_null() && (!price.is_number() || price.get<double>() < 0)) return answer_message(res, 422, "سعر القطعة غير صالح.");

        json part;
        const json product_id = body->value("product_id", json(nullptr));
        // With a product_id, the body's name is ignored and the part takes the product's name.
        if (!product_id.is_null()) {
            const auto pid = whole_value(product_id);
            json* product = pid ? find_by_id(shop.data["pos_products"], *pid) : nullptr;
            if (!product) return answer_message(res, 422, "المنتج غير موجود في المخزون.");
            const std::int64_t stock = (*product)["quantity"].get<std::int64_t>();
            // Every refusal comes before the stock is lowered, so nothing needs undoing. For
            // example, product 104 with stock 3 and quantity 2 leaves 1.
            if (stock < *quantity) return answer_message(res, 422, "الكمية المطلوبة غير متوفرة في المخزون.");
            (*product)["quantity"] = stock - *quantity;
            // For example, product 303 with no unit_price gives unit 15.0, so quantity 2 gives
            // line_total 30.0.
            const double unit = price.is_null() ? number_or_zero((*product)["sale_price"]) : price.get<double>();
            part = stock_part(0, *pid, (*product).value("name", "").c_str(), *quantity, unit);
        } else {
            const std::string name = trimmed(text_of(*body, "name"));
            if (name.empty()) return answer_message(res, 422, "اكتب اسم القطعة أو اخترها من المخزون.");
            if (price.is_null()) return answer_message(res, 422, "سعر القطعة للزبون مطلوب.");
            // The cost is optional, with 0 when absent, but must be a non-negative number when
            // sent.
            const json cost = body->value("unit_cost", json(0));
            if (!cost.is_number() || cost.get<double>() < 0) return answer_message(res, 422, "تكلفة القطعة غير صالحة.");
            part = typed_part(0, name.c_str(), *quantity, price.get<double>(), cost.get<double>());
        }
        // One counter numbers parts across all repairs, so part ids are unique shop-wide, not per
        // repair.
        part["id"] = next_id(shop, "next_repair_part_id");
        r["parts"].push_back(part);
        answer(res, 201, {{"message", "تمت إضافة القطعة."}, {"data", part}});
    }));

    router.on("DELETE", R"(/api/v1/repairs/(\d+)/parts/(\d+))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        REPAIR_OR_404(shop, path_id(req));
        if (r["status"] == "delivered") return answer_message(res, 422, "تم تسليم الجهاز؛ لا يمكن تعديل القطع.");
        // The second path capture is the part id, looked up only within this repair's parts.
        const std::int64_t part_id = path_id(req, 2);
        json* part = find_by_id(r["parts"], part_id);
        if (!part) return answer_message(res, 404, "القطعة غير موجودة في هذا الطلب.");
        // Pieces go back only for stock parts with an integer product_id whose product still
        // exists. A typed part is just removed.
        if (part->value("from_inventory", false) && (*part)["product_id"].is_number_integer()) {
            if (json* p = find_by_id(shop.data["pos_products"], (*part)["product_id"].get<std::int64_t>()))
                (*p)["quantity"] = (*p)["quantity"].get<std::int64_t>() + (*part)["quantity"].get<std::int64_t>();
        }
        erase_by_id(r["parts"], part_id);
        answer_message(res, 200, "تم حذف القطعة.");
    }));
}

void register_repair_category_routes(Router& router) {
    router.on("GET", "/api/v1/desktop/repair-categories", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, {{"data", shop.data["repair_categories"]}});
    });

    // Shared by POST and PUT. It writes into `into` only after both checks, and a missing
    // description becomes empty.
    auto read_category = [](const json& body, json& into) -> std::optional<std::string> {
        const std::string name = trimmed(text_of(body, "name"));
        if (name.empty()) return "اسم الصنف مطلوب.";
        if (name.size() > 255) return "اسم الصنف أطول من المسموح.";
        into["name"] = name;
        into["description"] = trimmed(text_of(body, "description"));
        return std::nullopt;
    };

    router.on("POST", "/api/v1/desktop/repair-categories", once_per_operation([read_category](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        json c = json::object();
        // Validation runs before the lock and before an id is taken, so a refused body uses no id.
        if (auto refusal = read_category(*body, c)) return answer_message(res, 422, *refusal);
        std::lock_guard lock(shop.mutex);
        c["id"] = next_id(shop, "next_repair_category_id");
        shop.data["repair_categories"].push_back(c);
        answer(res, 201, {{"message", "تمت إضافة صنف الصيانة."}, {"data", c}});
    }));

    router.on("PUT", R"(/api/v1/desktop/repair-categories/(\d+))", once_per_operation([read_category](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        std::lock_guard lock(shop.mutex);
        json* c = find_by_id(shop.data["repair_categories"], path_id(req));
        if (!c) return answer_message(res, 404, "صنف الصيانة غير موجود.");
        // Edits go to a copy, so a refusal leaves the stored category as it was.
        json changed = *c;
        if (auto refusal = read_category(*body, changed)) return answer_message(res, 422, *refusal);
        *c = changed;
        answer(res, 200, {{"message", "تم تحديث صنف الصيانة."}, {"data", *c}});
    }));

    // The orders of a deleted category keep their data and lose only the category.
    router.on("DELETE", R"(/api/v1/desktop/repair-categories/(\d+))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const std::int64_t id = path_id(req);
        // A false result means no category had this id.
        if (!erase_by_id(shop.data["repair_categories"], id)) return answer_message(res, 404, "صنف الصيانة غير موجود.");
        for (auto& r : shop.data["repairs"])
            if (r["repair_category_id"] == id) r["repair_category_id"] = nullptr;
        answer_message(res, 200, "تم حذف صنف الصيانة.");
    }));
}

// ---- support tickets ----

const char* status_label(const std::string& status) {
    // Every status besides these three, including an empty one, gets the last label.
    if (status == "open") return "مفتوحة";
    if (status == "in_progress") return "قيد المعالجة";
    if (status == "closed") return "مغلقة";
    return "بانتظار ردك";
}

// "normal" and every unlisted priority get the last label.
const char* priority_label(const std::string& priority) {
    if (priority == "high") return "عالية";
    if (priority == "urgent") return "عاجلة";
    return "عادية";
}

// Message ids come from one shop-wide counter, so across all tickets a higher id means a later
// message. The state_label changes once a staff answer is revealed.
json user_message(Shop& shop, const std::string& body, std::chrono::seconds ago) {
    return {{"id", next_id(shop, "next_support_message_id")}, {"mine", true},   {"sender_name", kShopUser},
            {"time", display_time(ago)},                       {"body", body},  {"state_label", "تم الإرسال"},
            {"read", true}};
}

// Staff messages carry no state_label. Their `read` flag is what ticket_row counts as unread.
json staff_message(Shop& shop, const std::string& body, std::chrono::seconds ago, bool read) {
    return {{"id", next_id(shop, "next_support_message_id")}, {"mine", false}, {"sender_name", kStaffName},
            {"time", display_time(ago)},                       {"body", body},  {"read", read}};
}

// The answer the support team will give to the ticket's newest message.
void schedule_staff_answer(json& ticket, const std::string& text) {
    // Due 4000 ms from now. Each call appends, so two messages sent within the delay get two
    // answers.
    ticket["pending_answers"].push_back(
        {{"due_ms", now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(kStaffAnswerDelay).count()}, {"body", text}});
}

// Staff answers whose time has come join the thread, newest id last.
void reveal_due_answers(Shop& shop, json& ticket) {
    // Answers not yet due are kept for a later call. It runs on every read of a ticket, under the
    // shop lock, so reads change the thread.
    json kept = json::array();
    for (const auto& pending : ticket["pending_answers"]) {
        if (pending["due_ms"].get<std::int64_t>() > now_ms()) {
            kept.push_back(pending);
            continue;
        }
        // A revealed answer marks every earlier own message as read by staff, not only the newest.
        for (auto& m : ticket["messages"])
            if (m["mine"] == true) m["state_label"] = "تمت القراءة";
        // The answer gets a fresh id and the reveal time, not its due time, so it sorts after all
        // messages already stored.
        ticket["messages"].push_back(staff_message(shop, pending["body"].get<std::string>(), std::chrono::seconds{0}, false));
        // Only open moves to in_progress. Closed and in_progress tickets keep their status.
        if (ticket["status"] == "open") ticket["status"] = "in_progress";
    }
    ticket["pending_answers"] = kept;
}

json ticket(std::int64_t id, const char* subject, const char* status, const char* priority) {
    return {{"id", id},         {"subject", subject},    {"status", status},
            {"priority", priority}, {"messages", json::array()}, {"pending_answers", json::array()}};
}

// This draws message ids from the shop counter, so it needs next_support_message_id set first:
// ticket 1 gets ids 1 to 4, ticket 2 gets 5 and 6, and ticket 3 gets 7.
json sample_tickets(Shop& shop) {
    json list = json::array();
    json t1 = ticket(1, "مشكلة في طباعة فاتورة الصيانة", "in_progress", "high");
    t1["messages"].push_back(user_message(shop, "عند طباعة فاتورة طلب الصيانة تظهر الصفحة فارغة من جهاز الكاشير الثاني.", hours(26)));
    t1["messages"].push_back(staff_message(shop, "أهلاً بك، هل تستخدم الطابعة الحرارية نفسها على الجهازين؟ أرسل لنا صورة من إعدادات الطباعة لو سمحت.", hours(25), true));
    t1["messages"].push_back(user_message(shop, "نعم نفس الطابعة. الإعدادات: حجم الورق 80 مم والهوامش صفر.", hours(24)));
    // Left unread, so ticket 1 lists one unread message.
    t1["messages"].push_back(staff_message(shop, "شكراً لك. جرّب تفعيل خيار «طباعة الخلفيات» ثم أعد المحاولة، وأخبرنا بالنتيجة.", minutes(40), false));
    // Index 2 is the second user message, shown as read by staff since an answer followed it.
    t1["messages"][2]["state_label"] = "تمت القراءة";
    list.push_back(t1);

    json t2 = ticket(2, "إضافة موظف جديد بصلاحيات الكاشير", "closed", "normal");
    t2["messages"].push_back(user_message(shop, "كيف أضيف موظفاً يستطيع البيع فقط دون رؤية التقارير؟", hours(120)));
    t2["messages"].push_back(staff_message(shop, "من قسم الموظفين اختر «إضافة موظف» ثم فعّل صلاحية نقطة البيع وحدها. أغلقنا الطلب، ويمكنك الرد لإعادة فتحه.", hours(118), true));
    t2["messages"][0]["state_label"] = "تمت القراءة";
    list.push_back(t2);

    json t3 = ticket(3, "استفسار عن مزامنة المخزون بين فرعين", "open", "normal");
    t3["messages"].push_back(user_message(shop, "لدينا فرع ثانٍ في حمص، هل يظهر مخزونه في نفس الحساب؟", minutes(15)));
    list.push_back(t3);
    return list;
}

// Unread counts staff messages with read false. The last array element is the newest message,
// because new messages are always appended.
json ticket_row(const json& t) {
    std::int64_t unread = 0;
    for (const auto& m : t["messages"])
        if (m["mine"] == false && m["read"] == false) ++unread;
    const json* last = t["messages"].empty() ? nullptr : &t["messages"].back();
    const std::string status = t["status"].get<std::string>();
    return {{"id", t["id"]},
            {"subject", t["subject"]},
            {"status", status},
            {"status_label", status_label(status)},
            {"priority", t["priority"]},
            {"priority_label", priority_label(t["priority"].get<std::string>())},
            {"last_message", last ? (*last)["body"] : json(nullptr)},
            {"last_message_at", last ? (*last)["time"] : json(nullptr)},
            {"unread_count", unread}};
}

// The stored `read` flag stays on the server. state_label is copied only when present, which is on
// user messages.
json message_out(const json& m) {
    json out = {{"id", m["id"]}, {"mine", m["mine"]}, {"sender_name", m["sender_name"]}, {"time", m["time"]}, {"body", m["body"]}};
    if (m.contains("state_label")) out["state_label"] = m["state_label"];
    return out;
}

const std::string kTicketPath = "/api/v1/support/tickets";

void register_support_routes(Router& router) {
    router.on("GET", kTicketPath, [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        // Due answers are revealed before summarizing, so counts and last messages include them.
        for (auto& t : shop.data["support_tickets"]) {
            reveal_due_answers(shop, t);
            rows.push_back(ticket_row(t));
        }
        // The ticket with the newest message first.
        std::stable_sort(rows.begin(), rows.end(), [&](const json& a, const json& b) {
            auto newest = [&](const json& row) {
                const json* t = find_by_id(shop.data["support_tickets"], row["id"].get<std::int64_t>());
                return t && !(*t)["messages"].empty() ? (*t)["messages"].back()["id"].get<std::int64_t>() : 0;
            };
            return newest(a) > newest(b);
        });
        answer(res, 200, {{"tickets", rows}});
    });

    router.on("POST", kTicketPath, once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        const std::string subject = trimmed(text_of(*body, "subject"));
        const std::string text = trimmed(text_of(*body, "body"));
        const std::string priority = text_of(*body, "priority");
        if (subject.empty() || text.empty()) return answer_message(res, 422, "عنوان الطلب وشرح المشكلة مطلوبان.");
        // The limits are 640 and 20000 bytes: four bytes, the most a UTF-8 character takes, per
        // allowed character.
        if (subject.size() > 160 * 4 || text.size() > 5000 * 4) return answer_message(res, 422, "النص أطول من المسموح.");
        // The priority has no default: a missing one is refused.
        if (priority != "normal" && priority != "high" && priority != "urgent") return answer_message(res, 422, "الأولوية غير معروفة.");
        std::lock_guard lock(shop.mutex);
        // The ticket opens with the user's text as its first message and a staff answer due 4
        // seconds later.
        json t = ticket(next_id(shop, "next_support_ticket_id"), subject.c_str(), "open", priority.c_str());
        t["messages"].push_back(user_message(shop, text, std::chrono::seconds{0}));
        schedule_staff_answer(t, "أهلاً بك، استلمنا طلبك وسيتابعه أحد أعضاء فريق الدعم خلال دقائق. يمكنك إضافة أي تفاصيل هنا.");
        shop.data["support_tickets"].push_back(t);
        // The row has unread_count 0 and the user's text as its last message, since the answer is
        // not revealed yet.
        answer(res, 201, {{"message", "تم إرسال طلب الدعم، وسيرد فريقنا قريباً."}, {"ticket", ticket_row(t)}});
    }));

    router.on("GET", R"(/api/v1/support/tickets/(\d+)/messages)", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::int64_t after = 0;
        if (req.has_param("after_id")) {
            try {
                // stoll accepts a leading number, so "12abc" reads as 12. Text with no number, or
                // out of range, is refused with 422.
                after = std::stoll(req.get_param_value("after_id"));
            } catch (...) {
                return answer_message(res, 422, "after_id غير صالح.");
            }
        }
        // With read=1, every staff message is marked read, whatever after_id filters out, which
        // clears the ticket's unread_count.
        const bool mark_read = req.get_param_value("read") == "1";
        std::lock_guard lock(shop.mutex);
        json* t = find_by_id(shop.data["support_tickets"], path_id(req));
        if (!t) return answer_message(res, 404, "طلب الدعم غير موجود.");
        reveal_due_answers(shop, *t);
        json messages = json::array();
        for (auto& m : (*t)["messages"]) {
            if (mark_read && m["mine"] == false) m["read"] = true;
            // With the default after of 0, every message is returned, since ids start at 1. Output
            // keeps the stored order.
            if (m["id"].get<std::int64_t>() > after) messages.push_back(message_out(m));
        }
        const std::string status = (*t)["status"].get<std::string>();
        answer(res, 200, {{"messages", messages}, {"status", status}, {"status_label", status_label(status)}});
    });

    router.on("POST", R"(/api/v1/support/tickets/(\d+)/messages)", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = object_body(req, res);
        if (!body) return;
        const std::string text = trimmed(text_of(*body, "body"));
        if (text.empty()) return answer_message(res, 422, "اكتب رسالتك أولاً.");
        if (text.size() > 5000 * 4) return answer_message(res, 422, "الرسالة أطول من المسموح.");
        std::lock_guard lock(shop.mutex);
        json* t = find_by_id(shop.data["support_tickets"], path_id(req));
        if (!t) return answer_message(res, 404, "طلب الدعم غير موجود.");
        // Due answers are revealed first, so they come before the new message in the thread.
        reveal_due_answers(shop, *t);
        json m = user_message(shop, text, std::chrono::seconds{0});
        (*t)["messages"].push_back(m);
        // A reply reopens a closed ticket as open. The next reveal then moves it to in_progress.
        if ((*t)["status"] == "closed") (*t)["status"] = "open";
        schedule_staff_answer(*t, "شكراً لتوضيحك. راجعنا ما أرسلته وسنوافيك بالحل، وإن احتجت شيئاً آخر اكتب لنا هنا.");
        answer(res, 201, {{"message", "تم إرسال رسالتك."}, {"data", message_out(m)}});
    }));
}

}  // namespace

// The counters are set even without sample data, so an empty shop's first repair is still id 7.
// The message counter must be set before sample_tickets runs.
void register_repair_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        shop.data["repair_categories"] = sample_data ? sample_categories() : json::array();
        shop.data["repairs"] = sample_data ? sample_repairs() : json::array();
        shop.data["next_repair_category_id"] = 5;
        shop.data["next_repair_id"] = 7;
        shop.data["next_repair_part_id"] = 4;
        shop.data["next_support_message_id"] = 1;
        shop.data["support_tickets"] = sample_data ? sample_tickets(shop) : json::array();
        shop.data["next_support_ticket_id"] = 4;
    }
    register_repair_order_routes(router);
    register_repair_category_routes(router);
    register_support_routes(router);
}

}  // namespace quorvel::fake
