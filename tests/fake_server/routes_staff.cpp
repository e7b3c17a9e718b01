// The team's endpoints of the fake business server: the staff accounts with their permissions,
// the employees list, the monthly payrolls and attendance with check-in and check-out.
// Passwords never enter the shop's data: they go to the session accounts as digests.
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"

namespace quorvel::fake {

namespace {

constexpr const char* kOwnerName = "صاحب المحل";

// Maps each module key to its label and offered actions; permission_keys accepts only these
// module.action pairs, and GET /users sends the whole table as meta.modules.
json permission_modules() {
    auto module = [](const char* label, std::vector<std::string> actions) {
        return json{{"label", label}, {"actions", actions}};
    };
    return {
        {"pos", module("نقطة البيع", {"view", "create"})},
        {"invoices", module("الفواتير", {"view", "create", "update"})},
        {"inventory", module("المخزون", {"view", "update"})},
        {"products", module("المنتجات", {"view", "create", "update"})},
        {"repairs", module("الصيانة", {"view", "create", "update"})},
        {"expenses", module("المصروفات", {"view", "create"})},
        {"payrolls", module("الرواتب", {"view", "create", "update"})},
        {"users", module("الموظفون", {"view", "create", "update"})},
        {"reports", module("التقارير", {"view"})},
    };
}

// ---- reading the requests ----

std::optional<std::int64_t> id_of(const std::string& text) {
    // Allows only digits, at most 15 of them, so std::stoll cannot overflow; signs, spaces and
    // empty text are refused, and "007" reads as 7.
    if (text.empty() || text.size() > 15 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(text);
}

// Stricter than the shared whole_number: nothing past 1e15 in size is taken.
std::optional<std::int64_t> whole_of(const json& body, const char* key) {
    auto value = number_of(body, key);
    // Values up to 1e15 in size are well below 2^53, so the cast is exact: 2024 passes, while 12.5
    // and 2e15 are refused.
    if (!value || std::trunc(*value) != *value || std::fabs(*value) > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// No page offset is read, so every request gets the head of the list while meta.total still counts
// all rows.
json page_of(const json& rows, std::size_t per_page) {
    json page = json::array();
    for (std::size_t i = 0; i < rows.size() && i < per_page; ++i) page.push_back(rows[i]);
    return page;
}

// ---- the staff accounts ----

struct UserInput {
    json fields;  // name, email, role, permissions
    // Set only when the body carried a password that passed both checks; nullopt leaves the
    // account's stored password untouched.
    std::optional<std::string> password;
};

// The permission keys of a sent permissions object: module.action for each action sent as true
// that the module offers; anything else is not a permission and is left out.
json permission_keys(const json& sent) {
    // For example {"pos":{"view":true,"delete":true},"misc":{"view":true}} gives ["pos.view"]:
    // delete is not a pos action and misc is not a module.
    json keys = json::array();
    if (!sent.is_object()) return keys;
    const json modules = permission_modules();
    for (const auto& [module, spec] : modules.items()) {
        if (!sent.contains(module) || !sent[module].is_object()) continue;
        for (const auto& action : spec["actions"]) {
            const std::string name = action.get<std::string>();
            if (sent[module].contains(name) && sent[module][name] == true) keys.push_back(module + "." + name);
        }
    }
    return keys;
}

// The checked user body, or the refusal's text. A new user needs a password.
std::optional<std::string> read_user(const std::optional<json>& sent, const json& users,
                                     std::optional<std::int64_t> editing, UserInput& input) {
    // The first failed check is the only message returned; input is written only after every check
    // passes.
    if (!sent) return "بيانات المستخدم غير صالحة.";
    const json& body = *sent;
    const std::string name = trimmed(text_of(body, "name"));
    if (name.empty()) return "الاسم مطلوب.";
    // size() counts bytes, not characters, so multi-byte letters use up the 255 limit faster; the
    // same holds for the 8-byte password minimum.
    if (name.size() > 255) return "الاسم أطول من 255 حرفاً.";
    const std::string email = lower_ascii(trimmed(text_of(body, "email")));
    const auto at = email.find('@');
    // The first '@' must have text on both sides: "a@b" passes, while "@b" and "a@" are refused;
    // nothing else about the address is checked.
    if (at == std::string::npos || at == 0 || at + 1 >= email.size()) return "البريد الإلكتروني غير صالح.";
    // kSampleEmail always counts as taken. When editing, the user's own row is skipped, so keeping
    // one's email is allowed.
    bool taken = email == kSampleEmail;
    for (const auto& user : users)
        if (user["email"] == email && (!editing || user["id"].get<std::int64_t>() != *editing)) taken = true;
    if (taken) return "البريد الإلكتروني مستخدم لحساب آخر.";
    const std::string role = text_of(body, "role");
    if (role != "employee" && role != "admin") return "الدور المختار غير صالح.";
    // On edit, a body without a password key keeps the old password; on create the same body is
    // refused.
    if (body.contains("password")) {
        const std::string password = text_of(body, "password");
        if (password.size() < 8) return "كلمة المرور يجب أن تكون 8 أحرف على الأقل.";
        if (text_of(body, "password_confirmation") != password) return "تأكيد كلمة المرور غير مطابق.";
        input.password = password;
    } else if (!editing) {
        return "كلمة المرور مطلوبة.";
    }
    // An absent permissions key gives an empty list, so a PUT without it clears the user's
    // permissions.
    input.fields = {{"name", name}, {"email", email}, {"role", role}, {"permissions", permission_keys(body.value("permissions", json()))}};
    return std::nullopt;
}

json user_row(std::int64_t id, const std::string& name, const std::string& email, const std::string& role,
              json permissions) {
    return {{"id", id}, {"name", name}, {"email", email}, {"role", role}, {"permissions", std::move(permissions)}};
}

// The sample ids 2 to 5 stay below the staff_next_user_id of 10 set at startup, and the sample
// payrolls refer to them.
json sample_users() {
    return json::array({
        user_row(2, "محمد الحلبي", "mohammad@sample.shop", "admin", json::array()),
        user_row(3, "رهف الخطيب", "rahaf@sample.shop", "employee",
                 {"pos.view", "pos.create", "invoices.view", "invoices.create", "inventory.view", "repairs.view"}),
        user_row(4, "عمر الشامي", "omar@sample.shop", "employee",
                 {"repairs.view", "repairs.create", "repairs.update", "inventory.view", "products.view"}),
        user_row(5, "لين العلي", "leen@sample.shop", "employee", {"pos.view", "pos.create", "expenses.view"}),
    });
}

void register_user_routes(Router& router) {
    router.on("GET", "/api/v1/users", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const json& users = shop.data["staff_users"];
        const std::size_t per_page = per_page_of(req, 15);
        answer(res, 200, {{"data", page_of(users, per_page)},
                          {"meta", {{"total", users.size()}, {"per_page", per_page}, {"modules", permission_modules()}}}});
    });

    // Returns every staff row reduced to id and name, without paging.
    router.on("GET", "/api/v1/employees", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& user : shop.data["staff_users"]) rows.push_back({{"id", user["id"]}, {"name", user["name"]}});
        answer(res, 200, {{"data", rows}});
    });

    router.on("POST", "/api/v1/users",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const auto body = body_object(req);
                  // Validation and insert run under the same lock, so the email uniqueness check
                  // and the push see the same list.
                  std::lock_guard lock(shop.mutex);
                  json& users = shop.data["staff_users"];
                  UserInput input;
                  if (auto refused = read_user(body, users, std::nullopt, input)) return answer_message(res, 422, *refused);
                  // next_id is called only after validation has passed.
                  const std::int64_t id = next_id(shop, "staff_next_user_id");
                  json row = user_row(id, input.fields["name"].get<std::string>(), input.fields["email"].get<std::string>(),
                                      input.fields["role"].get<std::string>(), input.fields["permissions"]);
                  users.push_back(row);
                  // The sign-in account shares the staff row's id. set_account takes
                  // sessions_mutex while shop.mutex is held, so code holding sessions_mutex must
                  // never take shop.mutex.
                  set_account(shop, id, row["email"].get<std::string>(), row["name"].get<std::string>(), input.password);
                  answer(res, 201, {{"message", "تم إنشاء حساب المستخدم."}, {"data", row}});
              }));

    router.on("PUT", R"(/api/v1/users/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const std::int64_t id = path_id(req);
                  const auto body = body_object(req);
                  std::lock_guard lock(shop.mutex);
                  json& users = shop.data["staff_users"];
                  json* user = find_by_id(users, id);
                  if (!user) return answer_message(res, 404, "حساب المستخدم غير موجود.");
                  UserInput input;
                  if (auto refused = read_user(body, users, id, input)) return answer_message(res, 422, *refused);
                  // Only these four keys are replaced; the id and any other keys of the row stay.
                  for (const char* key : {"name", "email", "role", "permissions"}) (*user)[key] = input.fields[key];
                  // A changed email ends sessions signed in under the old one; with no password in
                  // the body, the old password stays.
                  set_account(shop, id, (*user)["email"].get<std::string>(), (*user)["name"].get<std::string>(),
                              input.password);
                  answer(res, 200, {{"message", "تم تحديث حساب المستخدم."}, {"data", *user}});
              }));

    router.on("DELETE", R"(/api/v1/users/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const std::int64_t id = path_id(req);
                  std::lock_guard lock(shop.mutex);
                  // Payroll and attendance rows for this id are left as they are.
                  if (!erase_by_id(shop.data["staff_users"], id)) return answer_message(res, 404, "حساب المستخدم غير موجود.");
                  drop_account(shop, id);
                  answer_message(res, 200, "تم حذف حساب المستخدم.");
              }));
}

// ---- payrolls ----

std::optional<std::string> staff_name(const Shop& shop, std::int64_t id) {
    // Reads shop.data without locking; every caller here already holds shop.mutex.
    for (const auto& user : shop.data["staff_users"])
        if (user["id"].get<std::int64_t>() == id) return user["name"].get<std::string>();
    return std::nullopt;
}

double cents(double value) {
    // Rounds to two decimals, halves away from zero: 1850.456 becomes 185045.6, then 185046, then
    // 1850.46.
    return std::round(value * 100) / 100;
}

// The checked entry, or the refusal's text. An edited entry may keep the employee it has even
// when that employee has left the staff list.
std::optional<std::string> read_payroll(const std::optional<json>& sent, const Shop& shop, const json* current,
                                        json& entry) {
    if (!sent) return "بيانات مسير الراتب غير صالحة.";
    const json& body = *sent;
    const auto user_id = whole_of(body, "user_id");
    if (!user_id) return "الموظف مطلوب.";
    // The employee name is never read from the body; it comes from the staff list, or else from
    // the entry being edited.
    std::optional<std::string> name = staff_name(shop, *user_id);
    if (!name && current && (*current)["user_id"].get<std::int64_t>() == *user_id)
        name = (*current)["employee_name"].get<std::string>();
    if (!name) return "الموظف المختار غير موجود.";
    const auto year = whole_of(body, "period_year");
    if (!year || *year < 2000 || *year > 2100) return "السنة يجب أن تكون بين 2000 و2100.";
    const auto month = whole_of(body, "period_month");
    if (!month || *month < 1 || *month > 12) return "الشهر يجب أن يكون بين 1 و12.";
    // base_salary is required; bonuses and deductions default to 0 when absent.
    const auto base = number_of(body, "base_salary");
    if (!base || *base < 0) return "الراتب الأساسي مطلوب ولا يكون سالباً.";
    const double bonuses = number_of(body, "bonuses").value_or(0);
    const double deductions = number_of(body, "deductions").value_or(0);
    if (bonuses < 0 || deductions < 0) return "المكافآت والحسميات لا تكون سالبة.";
    // Allows one entry per employee and period. The entry being edited is skipped by id, so saving
    // it unchanged is not a clash.
    for (const auto& other : shop.data["payrolls"]) {
        if (current && other["id"] == (*current)["id"]) continue;
        if (other["user_id"] == *user_id && other["period_year"] == *year && other["period_month"] == *month)
            return "يوجد مسير راتب لهذا الموظف عن الشهر نفسه.";
    }
    // Keys not set here, such as id on an edited copy, keep their values.
    entry["user_id"] = *user_id;
    entry["employee_name"] = *name;
    entry["period_year"] = *year;
    entry["period_month"] = *month;
    entry["base_salary"] = cents(*base);
    entry["bonuses"] = cents(bonuses);
    entry["deductions"] = cents(deductions);
    // Net is rounded from the unrounded sum and may be negative: base 1600, bonuses 0 and
    // deductions 50 give 1550.
    entry["net_salary"] = cents(*base + bonuses - deductions);
    // Notes that are missing or not a string become null.
    entry["notes"] = body.contains("notes") && body["notes"].is_string() ? body["notes"] : json(nullptr);
    return std::nullopt;
}

// The list as the server orders it: the latest period first, then the latest entry.
void order_payrolls(json& rows) {
    // Sorts descending on (year, month, id): (Y, 5, 3) comes before (Y, 5, 1), which comes before
    // (Y, 4, 9). The GET route returns rows in this stored order.
    std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
        auto key = [](const json& row) {
            return std::tuple(row["period_year"].get<std::int64_t>(), row["period_month"].get<std::int64_t>(),
                              row["id"].get<std::int64_t>());
        };
        return key(a) > key(b);
    });
}

json payroll_row(std::int64_t id, std::int64_t user_id, const char* name, std::tm period, double base, double bonuses,
                 double deductions, const char* notes) {
    // Only tm_year and tm_mon of period are read, turned into a calendar year and a 1-based month;
    // empty notes become null, and net_salary here is not rounded.
    return {{"id", id},
            {"user_id", user_id},
            {"employee_name", name},
            {"period_year", period.tm_year + 1900},
            {"period_month", period.tm_mon + 1},
            {"base_salary", base},
            {"bonuses", bonuses},
            {"deductions", deductions},
            {"net_salary", base + bonuses - deductions},
            {"notes", *notes ? json(notes) : json(nullptr)}};
}

// The two months before the current one (the current month is still open).
json sample_payrolls() {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    // The current month is taken in UTC.
    gmtime_r(&now, &today);
    auto month_back = [&](int back) {
        std::tm period{};
        // Counting months since 1900 lets subtraction cross a year boundary: tm_year 125, tm_mon 0
        // and back 1 give 1499, which is tm_year 124, tm_mon 11.
        int months = today.tm_year * 12 + today.tm_mon - back;
        period.tm_year = months / 12;
        period.tm_mon = months % 12;
        return period;
    };
    const std::tm last = month_back(1), before = month_back(2);
    // User 9 has no sample staff row, so listings show its stored employee_name and a new entry
    // cannot choose it. Ids 1 to 8 stay below the payroll_next_id of 100.
    return json::array({
        payroll_row(1, 2, "محمد الحلبي", before, 2400, 150, 0, ""),
        payroll_row(2, 3, "رهف الخطيب", before, 1600, 0, 50, "خصم تأخير يومين"),
        payroll_row(3, 4, "عمر الشامي", before, 1850, 200, 0, "مكافأة صيانة إضافية"),
        payroll_row(4, 9, "سامر حداد", before, 1400, 0, 0, "آخر راتب قبل انتهاء العقد"),
        payroll_row(5, 2, "محمد الحلبي", last, 2400, 0, 0, ""),
        payroll_row(6, 3, "رهف الخطيب", last, 1600, 100, 0, "مبيعات عيد الميلاد"),
        payroll_row(7, 4, "عمر الشامي", last, 1850, 0, 75, "سلفة"),
        payroll_row(8, 5, "لين العلي", last, 1300, 0, 0, "أول شهر"),
    });
}

void register_payroll_routes(Router& router) {
    router.on("GET", "/api/v1/payrolls", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        // Works on a copy: names are refreshed from the staff list for current employees without
        // touching stored rows, and departed employees keep their stored name.
        json rows = shop.data["payrolls"];
        for (auto& row : rows)
            if (auto name = staff_name(shop, row["user_id"].get<std::int64_t>())) row["employee_name"] = *name;
        const std::size_t per_page = per_page_of(req, 15);
        answer(res, 200, {{"data", page_of(rows, per_page)}, {"meta", {{"total", rows.size()}, {"per_page", per_page}}}});
    });

    router.on("POST", "/api/v1/payrolls",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const auto body = body_object(req);
                  std::lock_guard lock(shop.mutex);
                  json entry = json::object();
                  if (auto refused = read_payroll(body, shop, nullptr, entry)) return answer_message(res, 422, *refused);
                  entry["id"] = next_id(shop, "payroll_next_id");
                  json& rows = shop.data["payrolls"];
                  rows.push_back(entry);
                  // Re-sorting after each insert keeps the stored order that GET returns.
                  order_payrolls(rows);
                  answer(res, 201, {{"message", "تم إنشاء مسير الراتب."}, {"data", entry}});
              }));

    router.on("PUT", R"(/api/v1/payrolls/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const auto body = body_object(req);
                  std::lock_guard lock(shop.mutex);
                  json& rows = shop.data["payrolls"];
                  json* entry = find_by_id(rows, path_id(req));
                  if (!entry) return answer_message(res, 404, "مسير الراتب غير موجود.");
                  // Validation writes into a copy, so the stored row changes only when it passes;
                  // it is re-sorted because its year or month may have moved.
                  json changed = *entry;
                  if (auto refused = read_payroll(body, shop, entry, changed)) return answer_message(res, 422, *refused);
                  *entry = changed;
                  order_payrolls(rows);
                  answer(res, 200, {{"message", "تم تحديث مسير الراتب."}, {"data", changed}});
              }));

    router.on("DELETE", R"(/api/v1/payrolls/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  if (!erase_by_id(shop.data["payrolls"], path_id(req))) return answer_message(res, 404, "مسير الراتب غير موجود.");
                  answer_message(res, 200, "تم حذف مسير الراتب.");
              }));
}

// ---- attendance ----

std::string utc_text(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    // A four-digit year gives a 20-character text, which fits the 32-byte buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Working days of the last week for the owner and two of the staff, all closed.
json sample_attendance() {
    // Floors the current time to the start of its UTC day.
    const std::time_t midnight = std::time(nullptr) / 86400 * 86400;
    json rows = json::array();
    std::int64_t id = 1;
    struct Person {
        std::int64_t id;
        const char* name;
        int start_minute;  // after 06:00 UTC (09:00 in Damascus)
    };
    // Day 7 is the oldest, so rows and ids run oldest first.
    for (int day = 7; day >= 1; --day) {
        const std::time_t start = midnight - day * 86400 + 6 * 3600;
        for (const Person& person : {Person{kSampleOwnerId, kOwnerName, 0}, Person{3, "رهف الخطيب", 12}, Person{4, "عمر الشامي", 27}}) {
            if (day == 5 && person.id == 4) continue;  // a day off
            // Both times shift with the day: person 3 on day 2 checks in at 06:00 + (12 + 6)
            // minutes = 06:18 and out 8 h 14 min later, at 14:32. Seven days for three people,
            // less one day off, give 20 rows.
            const std::time_t in = start + (person.start_minute + day * 3) * 60;
            const std::time_t out = in + (8 * 60 + day * 7) * 60;
            rows.push_back({{"id", id++}, {"user_id", person.id}, {"user_name", person.name},
                            {"check_in_at", utc_text(in)}, {"check_out_at", utc_text(out)}});
        }
    }
    return rows;
}

json* open_record(json& rows, std::int64_t user_id) {
    // Scans from the end, so it returns the user's newest open record. The pointer points into
    // rows and holds only until rows changes size.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if ((*it)["user_id"] == user_id && (*it)["check_out_at"].is_null()) return &*it;
    return nullptr;
}

void register_attendance_routes(Router& router) {
    // The log of one account, newest first. Staff read their own; the owner reads anyone's.
    router.on("GET", "/api/v1/attendance", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        // signed_in_user locks sessions_mutex, so it runs before shop.mutex is taken.
        const auto me = signed_in_user(req, shop);
        const auto user_id = id_of(req.get_param_value("user_id"));
        // user_id must be plain digits; a missing or signed value gets 422 before any permission
        // check.
        if (!user_id) return answer_message(res, 422, "معرّف المستخدم غير صالح.");
        // A live token whose account was dropped also gets 403 here, because me is empty.
        if (!me || (me->id != kSampleOwnerId && me->id != *user_id))
            return answer_message(res, 403, "لا تملك صلاحية عرض سجل موظف آخر.");
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        const json& all = shop.data["attendance"];
        // Rows are stored in insertion order, so walking backwards lists the newest first, before
        // paging.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)["user_id"] == *user_id) rows.push_back(*it);
        const std::size_t per_page = per_page_of(req, 15);
        answer(res, 200, {{"data", page_of(rows, per_page)}, {"meta", {{"total", rows.size()}, {"per_page", per_page}}}});
    });

    router.on("POST", "/api/v1/attendance/check-in",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const auto me = signed_in_user(req, shop);
                  // require_auth accepts any live token, but the row needs an account's id and
                  // name, so a token without an account gets 401 here.
                  if (!me) return answer_message(res, 401, "Unauthenticated.");
                  std::lock_guard lock(shop.mutex);
                  json& rows = shop.data["attendance"];
                  // Each user has at most one open record; a second check-in is refused until
                  // check-out closes the first.
                  if (open_record(rows, me->id)) return answer_message(res, 422, "لديك حضور مسجّل لم يُغلق بعد؛ سجّل الانصراف أولاً.");
                  json row = {{"id", next_id(shop, "attendance_next_id")}, {"user_id", me->id}, {"user_name", me->name},
                              {"check_in_at", now_text()}, {"check_out_at", nullptr}};
                  rows.push_back(row);
                  answer(res, 201, {{"message", "تم تسجيل الحضور."}, {"data", row}});
              }));

    router.on("POST", "/api/v1/attendance/check-out",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  const auto me = signed_in_user(req, shop);
                  if (!me) return answer_message(res, 401, "Unauthenticated.");
                  std::lock_guard lock(shop.mutex);
                  json* row = open_record(shop.data["attendance"], me->id);
                  if (!row) return answer_message(res, 422, "لا يوجد حضور مفتوح لتسجيل الانصراف.");
                  (*row)["check_out_at"] = now_text();
                  answer(res, 200, {{"message", "تم تسجيل الانصراف."}, {"data", *row}});
              }));
}

}  // namespace

void register_staff_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        // Each call resets this shop's staff, payroll and attendance data, whether or not samples
        // are loaded.
        shop.data["staff_users"] = sample_data ? sample_users() : json::array();
        // The counters start above every sample id: staff 2 to 5 are below 10, payrolls 1 to 8
        // below 100, and attendance 1 to 20 below 1000.
        shop.data["staff_next_user_id"] = 10;
        shop.data["payrolls"] = sample_data ? sample_payrolls() : json::array();
        // Sample payrolls are built in id order and sorted here into the order the routes keep.
        order_payrolls(shop.data["payrolls"]);
        shop.data["payroll_next_id"] = 100;
        shop.data["attendance"] = sample_data ? sample_attendance() : json::array();
        shop.data["attendance_next_id"] = 1000;
        // The sample staff hold accounts without a password: they sign in once one is set here.
        for (const auto& user : shop.data["staff_users"])
            set_account(shop, user["id"].get<std::int64_t>(), user["email"].get<std::string>(),
                        user["name"].get<std::string>(), std::nullopt);
    }
    // Data and accounts are ready before any route is registered.
    register_user_routes(router);
    register_payroll_routes(router);
    register_attendance_routes(router);
}

}  // namespace quorvel::fake
