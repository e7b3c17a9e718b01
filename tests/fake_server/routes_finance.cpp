// The money side of the fake business server: sales invoices (its own and those the point of
// sale sent), expenses, card types and recharges, currencies and the exchange rate, and the
// period summary the reports screen reads. Changes go into the shop, so later reads show them.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// Stamped as user_name on the invoices and expenses built here, and on each expense a request
// creates.
constexpr const char* kStaff = "صاحب المحل";
// Invoices of the point of sale are listed under their own id plus this offset.
constexpr std::int64_t kPosInvoiceOffset = 5000;
// Serves for both the period's cost of goods and each best product's profit. For example, revenue
// of 1000 gives cogs 700 and gross profit 300.
constexpr double kCostShare = 0.7;  // the sample shop's cost of goods, as a share of the price

// ---- small readers and writers ----

double round2(double value) { return std::round(value * 100.0) / 100.0; }

// Builds today's UTC calendar date, shifted by the given number of days, as YYYY-MM-DD. This text
// shape lets dates compare correctly as plain strings, which within() and the sorts rely on.
std::string day_text(int days_from_today) {
    using namespace std::chrono;
    // Flooring to whole days drops the time of day, so the shift lands on a calendar date. The
    // conversion to year_month_day carries over month and year ends, so 31 December plus one gives
    // 1 January.
    const year_month_day day{floor<days>(system_clock::now()) + days{days_from_today}};
    // The ten date characters and the closing NUL fit well inside 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// Builds a UTC timestamp on a shifted day. For example, stamp(-2, 15, 45) gives the date two days
// ago followed by T15:45:00Z. All stamps share one fixed-width shape, so comparing them as strings
// orders them by time.
std::string stamp(int days_from_today, int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d:00Z", hour, minute);
    return day_text(days_from_today) + text;
}

// A flag sent as a boolean or as the texts "1" / "0".
std::optional<bool> flag_of(const json& object, const char* key) {
    // Gives nullopt for a missing key and for any other value, such as the text "true", the number
    // 2 or null. Callers then treat that as missing or refuse it.
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string() && (*it == "1" || *it == "0")) return *it == "1";
    if (it->is_number_integer() && (*it == 1 || *it == 0)) return *it == 1;
    return std::nullopt;
}

// ---- invoices ----

json item(const char* name, double quantity, double price) {
    // Each line's subtotal is rounded to cents when the line is built. For example, 3 at 10 gives
    // 30. Invoice totals are then summed from these rounded subtotals.
    return {{"product_name", name}, {"quantity", quantity}, {"unit_price", price}, {"subtotal", round2(quantity * price)}};
}

// The total is the sum of the line subtotals, rounded once more, and the due amount is total minus
// paid. No installments and no debt_due_date are set here; callers add them where needed, and
// insights falls back to the invoice day when the date is missing.
json invoice(std::int64_t id, const char* number, const char* customer, const char* phone, const char* type,
             json items, double paid, const std::string& at, const char* notes = "") {
    double total = 0;
    for (const auto& line : items) total += line["subtotal"].get<double>();
    total = round2(total);
    return {{"id", id},
            {"invoice_number", number},
            {"customer_name", customer},
            {"customer_phone", phone},
            {"sale_type", type},
            {"items", std::move(items)},
            {"total", total},
            {"paid_amount", paid},
            {"due_amount", round2(total - paid)},
            {"installment_payments", json::array()},
            {"notes", notes},
            {"user_name", kStaff},
            {"invoiced_at", at}};
}

// Spreads eight sample invoices, numbered 1041 to 1048, over the last six days up to today.
// Together they cover full payment, debt, installment and gift sales, with paid, partly paid and
// settled debts.
json sample_invoices() {
    json list = json::array();
    list.push_back(invoice(1041, "INV-0141", "سارة الحلبي", "0944 218 377", "full_payment",
                           json::array({item("هاتف نوفا X5 128 جيجا", 1, 1899), item("غطاء سيليكون نوفا X5", 1, 35)}),
                           1934, stamp(-6, 10, 15)));
    // The total is 2 × 85 + 25 = 195 with 50 paid, so 145 stays due. The notes hold a line break,
    // so they span more than one line.
    json debt = invoice(1042, "INV-0142", "محمد الخطيب", "0933 540 912", "debt",
                        json::array({item("شاحن سريع 25 واط USB-C", 2, 85), item("كابل USB-C إلى USB-C 1 متر", 1, 25)}),
                        50, stamp(-5, 12, 40), "يسدد الباقي نهاية الشهر.\nيُتصل به قبل الموعد بيوم.");
    debt["debt_due_date"] = day_text(20);
    list.push_back(debt);
    json plan = invoice(1043, "INV-0143", "رنا العلي", "0955 771 046", "installment",
                        json::array({item("هاتف نوفا X5 256 جيجا", 1, 2299)}), 799, stamp(-4, 17, 5));
    // The three pending payments of 500 add up to the due amount: total 2299 minus 799 paid gives
    // 1500.
    plan["installment_payments"] = json::array({
        {{"amount", 500}, {"due_date", day_text(-4)}, {"status", "paid"}},
        {{"amount", 500}, {"due_date", day_text(26)}, {"status", "pending"}},
        {{"amount", 500}, {"due_date", day_text(56)}, {"status", "pending"}},
        {{"amount", 500}, {"due_date", day_text(86)}, {"status", "pending"}},
    });
    // The debt date matches the first pending payment, so the reports screen lists this invoice
    // under that date.
    plan["debt_due_date"] = day_text(26);
    list.push_back(plan);
    // Its only line is priced 0, so its total is 0. Insights then leaves it out of best products,
    // which needs revenue above zero.
    list.push_back(invoice(1044, "INV-0144", "أحمد الشامي", "0991 305 228", "gift",
                           json::array({item("واقي شاشة زجاجي", 1, 0)}), 0, stamp(-3, 11, 20),
                           "هدية مع صيانة الشاشة."));
    list.push_back(invoice(1045, "INV-0145", "ليلى حداد", "0947 662 190", "full_payment",
                           json::array({item("هاتف ليرا M2 64 جيجا", 1, 749), item("غطاء جلد ليرا M2", 1, 60),
                                        item("واقي شاشة زجاجي", 1, 15)}),
                           824, stamp(-2, 15, 45)));
    // A total of 3150 with 1000 paid leaves 2150 due, collectable within two weeks.
    json big = invoice(1046, "INV-0146", "خالد المصري", "0936 118 904", "debt",
                       json::array({item("هاتف أوربي S 128 جيجا", 1, 3150)}), 1000, stamp(-1, 13, 10));
    big["debt_due_date"] = day_text(14);
    list.push_back(big);
    list.push_back(invoice(1047, "INV-0147", "يوسف الأحمد", "0962 450 733", "full_payment",
                           json::array({item("بطاقة شحن 10", 3, 10), item("بطاقة شحن 50", 1, 50)}), 80,
                           stamp(0, 9, 30)));
    json settled = invoice(1048, "INV-0148", "هبة درويش", "0958 209 611", "debt",
                           json::array({item("شاحن سيارة مزدوج", 1, 55.5)}), 55.5, stamp(-3, 18, 0));
    // The due date is already past, but 55.5 was paid in full, so due is 0 and insights does not
    // list it among due collections.
    settled["debt_due_date"] = day_text(-1);
    list.push_back(settled);
    return list;
}

// A sale the point of sale sent, in the shape of the server's invoices; what was changed on
// it since (notes, collections) lives in data.pos_invoice_changes, so the sales themselves
// stay as the point-of-sale routes keep them.
json pos_invoice_view(Shop& shop, const json& sale) {
    // The listed id is the point-of-sale id plus the offset, so sale 7 shows as 5007. The change
    // store and invoice_by_id both use this shifted id.
    const std::int64_t id = sale["id"].get<std::int64_t>() + kPosInvoiceOffset;
    json items = json::array();
    // A sale without items gives an empty item list, not an error.
    for (const auto& line : sale.value("items", json::array())) {
        std::string name = "منتج";
        // Finds the product name by a linear scan of pos_products. When no product matches, the
        // line keeps the placeholder name.
        for (const auto& product : shop.data["pos_products"])
            if (product["id"] == line.value("product_id", json())) name = product.value("name", name);
        const double quantity = line.value("quantity", 0.0);
        const double price = line.value("unit_price", 0.0);
        items.push_back({{"product_name", name}, {"quantity", quantity}, {"unit_price", price},
                         {"subtotal", round2(quantity * price)}});
    }
    // The point-of-sale total is taken as stored and is not summed again from the lines, so it can
    // differ from the line subtotals.
    const double total = round2(sale.value("total", 0.0));
    const std::string type = sale.value("sale_type", "full_payment");
    // By default a debt sale has nothing paid and any other type is fully paid. So a point-of-sale
    // installment sale shows nothing due until a change is stored.
    double paid = type == "debt" ? 0.0 : total;
    std::string notes;
    const std::string key = std::to_string(id);
    // Changes are stored under the shifted id as text, the same key change_invoice writes. Stored
    // paid and notes values override the defaults above.
    if (auto changes = shop.data["pos_invoice_changes"].find(key); changes != shop.data["pos_invoice_changes"].end()) {
        paid = changes->value("paid_amount", paid);
        notes = changes->value("notes", notes);
    }
    char number[32];
    // The invoice number uses the raw point-of-sale id, padded to four digits, so sale 7 becomes
    // POS-0007.
    std::snprintf(number, sizeof number, "POS-%04lld", static_cast<long long>(sale["id"].get<std::int64_t>()));
    return {{"id", id},
            {"invoice_number", number},
            {"customer_name", sale.value("customer_name", "")},
            {"customer_phone", sale.value("customer_phone", "")},
            {"sale_type", type},
            {"items", items},
            {"total", total},
            {"paid_amount", paid},
            {"due_amount", round2(total - paid)},
            {"installment_payments", json::array()},
            {"notes", notes},
            {"user_name", kStaff},
            {"invoiced_at", sale.value("created_at", "")}};
}

// Every invoice, newest first.
json all_invoices(Shop& shop) {
    // Copies the server's own invoices so that sorting never reorders the stored array. The
    // point-of-sale views are then added after them.
    json list = shop.data["finance_invoices"];
    for (const auto& sale : shop.data["pos_invoices"]) list.push_back(pos_invoice_view(shop, sale));
    // Sorts by invoiced_at in descending string order, which puts the newest first. The stable
    // sort keeps equal stamps in insertion order, so own invoices come before point-of-sale ones,
    // and sales without created_at sort last.
    std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
        return a.value("invoiced_at", "") > b.value("invoiced_at", "");
    });
    return list;
}

// Returns a copy, so changing the result does not change the shop; writes go through
// change_invoice. Own invoices are searched first, so one with the same id as a shifted
// point-of-sale id takes its place.
std::optional<json> invoice_by_id(Shop& shop, std::int64_t id) {
    if (json* own = find_by_id(shop.data["finance_invoices"], id)) return *own;
    for (const auto& sale : shop.data["pos_invoices"])
        if (sale["id"].get<std::int64_t>() + kPosInvoiceOffset == id) return pos_invoice_view(shop, sale);
    return std::nullopt;
}

// Applies a change to an invoice, wherever it is kept.
void change_invoice(Shop& shop, std::int64_t id, const char* key, const json& value) {
    // Own invoices are edited in place. Point-of-sale sales are never touched: their changes go to
    // the side store and are merged at read time.
    if (json* own = find_by_id(shop.data["finance_invoices"], id)) {
        (*own)[key] = value;
        // Only a new paid amount recomputes the due amount. For example, a total of 195 with 120
        // paid gives 75 due. For point-of-sale sales, pos_invoice_view does this step when the
        // invoice is read.
        if (std::string(key) == "paid_amount")
            (*own)["due_amount"] = round2((*own)["total"].get<double>() - value.get<double>());
        return;
    }
    shop.data["pos_invoice_changes"][std::to_string(id)][key] = value;
}

void register_invoice_routes(Router& router) {
    // Lists summary rows without items, phone or notes. The single-invoice route returns the full
    // record.
    router.on("GET", "/api/v1/invoices", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const json list = all_invoices(shop);
        // Only the first page is sent, with 50 rows when no page size is asked for. meta.total
        // still counts every invoice, so the client can tell the list was cut.
        const std::size_t size = per_page_of(req, 50);
        json rows = json::array();
        for (std::size_t i = 0; i < list.size() && i < size; ++i) {
            const json& full = list[i];
            rows.push_back({{"id", full["id"]}, {"invoice_number", full["invoice_number"]},
                            {"customer_name", full["customer_name"]}, {"sale_type", full["sale_type"]},
                            {"total", full["total"]}, {"paid_amount", full["paid_amount"]},
                            {"due_amount", full["due_amount"]}, {"invoiced_at", full["invoiced_at"]}});
        }
        answer(res, 200, {{"data", rows}, {"meta", {{"total", list.size()}, {"per_page", size}}}});
    });
    // The path takes at most 12 digits, so path_id reads an id that fits comfortably in int64.
    router.on("GET", R"(/api/v1/invoices/(\d{1,12}))", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        if (auto found = invoice_by_id(shop, path_id(req))) return answer(res, 200, *found);
        answer_message(res, 404, "الفاتورة غير موجودة.");
    });
    router.on("PUT", R"(/api/v1/invoices/(\d{1,12})/notes)",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = body_object(req);
                  // The body is checked before the lock is taken. Notes must be text; an empty
                  // text is accepted and clears the notes.
                  if (!body || !(*body)["notes"].is_string()) return answer_message(res, 422, "الملاحظات غير صالحة.");
                  std::lock_guard lock(shop.mutex);
                  const std::int64_t id = path_id(req);
                  // Checks that the invoice exists before writing. Otherwise change_invoice would
                  // create a change entry for an id that matches nothing.
                  if (!invoice_by_id(shop, id)) return answer_message(res, 404, "الفاتورة غير موجودة.");
                  change_invoice(shop, id, "notes", (*body)["notes"]);
                  answer_message(res, 200, "تم حفظ ملاحظات الفاتورة.");
              }));
    router.on("PUT", R"(/api/v1/invoices/(\d{1,12})/paid-amount)",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = body_object(req);
                  // Takes whatever number_of accepts; a missing body counts the same as a missing
                  // amount.
                  auto paid = body ? number_of(*body, "paid_amount") : std::nullopt;
                  if (!paid) return answer_message(res, 422, "المبلغ المدفوع مطلوب.");
                  std::lock_guard lock(shop.mutex);
                  const std::int64_t id = path_id(req);
                  auto found = invoice_by_id(shop, id);
                  if (!found) return answer_message(res, 404, "الفاتورة غير موجودة.");
                  // Only debt invoices take a collection, so installment, gift and full-payment
                  // invoices are refused.
                  if ((*found)["sale_type"] != "debt") return answer_message(res, 422, "التحصيل متاح لفواتير الدين فقط.");
                  const double total = (*found)["total"].get<double>();
                  // The 1e-9 allowance lets a paid amount equal to the total pass despite
                  // floating-point noise. Zero is accepted as well.
                  if (*paid < 0 || *paid > total + 1e-9)
                      return answer_message(res, 422, "المبلغ المدفوع يجب أن يكون بين صفر وإجمالي الفاتورة.");
                  // The new value replaces the paid amount and is not added to it. For invoice
                  // 1042 (total 195), sending 100 leaves 95 due.
                  change_invoice(shop, id, "paid_amount", round2(*paid));
                  answer_message(res, 200, "تم تسجيل التحصيل.");
              }));
}

// ---- expenses ----

json expense(std::int64_t id, const char* title, const char* category, double amount, int day, const char* about) {
    // created_at is set to 16:00 on the expense day itself, not to the time it was built.
    return {{"id", id},          {"title", title},         {"category", category}, {"amount", amount},
            {"expense_date", day_text(day)}, {"description", about}, {"user_name", kStaff},
            {"created_at", stamp(day, 16, 0)}};
}

// Seven expenses spread over the last week up to today, adding up to 611.25. Their ids 1 to 7 stay
// below the counter's starting value of 100.
json sample_expenses() {
    return json::array({
        expense(1, "إيجار المحل", "إيجار", 450, -7, "إيجار الشهر الحالي."),
        expense(2, "فاتورة الكهرباء", "خدمات", 62.5, -6, ""),
        expense(3, "اشتراك الإنترنت", "خدمات", 25, -5, "باقة 100 ميغا."),
        expense(4, "نقل بضاعة من المستودع", "نقل", 18, -4, "شحنة أغطية وشواحن."),
        expense(5, "أكياس وقرطاسية", "مستلزمات", 9.75, -2, ""),
        expense(6, "صيانة المكيف", "صيانة", 40, -1, "تنظيف وتعبئة غاز."),
        expense(7, "ضيافة", "نثريات", 6, 0, "قهوة وماء للزبائن."),
    });
}

// The expense in the body, or the refusal text.
std::optional<std::string> read_expense(const json& body, json& into) {
    // Checks title, then amount, then date, and returns the first failure. Nothing is written into
    // `into` until all three pass. A zero amount is accepted. Category and description may be
    // empty.
    const std::string title = text_of(body, "title");
    auto amount = number_of(body, "amount");
    const std::string day = text_of(body, "expense_date");
    if (title.empty()) return "اسم المصروف مطلوب.";
    if (!amount || *amount < 0) return "المبلغ غير صالح.";
    if (!is_date(day)) return "تاريخ المصروف غير صالح.";
    into["title"] = title;
    // The amount is stored rounded to cents, so 9.755 is kept as 9.76.
    into["amount"] = round2(*amount);
    into["category"] = text_of(body, "category");
    into["expense_date"] = day;
    into["description"] = text_of(body, "description");
    return std::nullopt;
}

void register_expense_routes(Router& router) {
    router.on("GET", "/api/v1/expenses", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        // A large sample shop sends the whole list as it holds it, as a server that ignores the
        // page size does (and without sorting a copy of it, which would outlast the client's wait).
        if (shop.data.value("expenses_whole_list", false)) {
            // A reference into the shop, not a copy, so no copy of the whole list is made;
            // per_page is then the list size.
            const json& all = shop.data["expenses"];
            answer_data(res, 200, all, {{"total", all.size()}, {"per_page", all.size()}});
            return;
        }
        json list = shop.data["expenses"];
        // Newest expense date first. The YYYY-MM-DD text orders correctly as a string, and on the
        // same day the higher id comes first.
        std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
            if (a["expense_date"] != b["expense_date"]) return a["expense_date"] > b["expense_date"];
            return a["id"] > b["id"];
        });
        const std::size_t size = per_page_of(req, 50);
        json rows = json::array();
        for (std::size_t i = 0; i < list.size() && i < size; ++i) rows.push_back(list[i]);
        answer(res, 200, {{"data", rows}, {"meta", {{"total", list.size()}, {"per_page", size}}}});
    });
    // Validation runs before the lock; only the id and the insert need it. The id comes from
    // next_expense_id, which starts at 100.
    router.on("POST", "/api/v1/expenses", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات المصروف غير صالحة.");
        json record = json::object();
        if (auto refusal = read_expense(*body, record)) return answer_message(res, 422, *refusal);
        std::lock_guard lock(shop.mutex);
        record["id"] = next_id(shop, "next_expense_id");
        record["user_name"] = kStaff;
        record["created_at"] = now_text();
        shop.data["expenses"].push_back(record);
        answer(res, 201, {{"message", "تم تسجيل المصروف."}, {"data", record}});
    }));
    // Works on a copy, so a refused body leaves the stored expense as it was. Fields that
    // read_expense does not write (id, user_name, created_at) carry over from the copy.
    router.on("PUT", R"(/api/v1/expenses/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات المصروف غير صالحة.");
        std::lock_guard lock(shop.mutex);
        json* record = find_by_id(shop.data["expenses"], path_id(req));
        if (!record) return answer_message(res, 404, "المصروف غير موجود.");
        json changed = *record;
        if (auto refusal = read_expense(*body, changed)) return answer_message(res, 422, *refusal);
        *record = changed;
        answer(res, 200, {{"message", "تم تحديث المصروف."}, {"data", changed}});
    }));
    router.on("DELETE", R"(/api/v1/expenses/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        if (!erase_by_id(shop.data["expenses"], path_id(req))) return answer_message(res, 404, "المصروف غير موجود.");
        answer_message(res, 200, "تم حذف المصروف.");
    }));
}

// ---- currencies ----

struct KnownCurrency {
    // Only codes in this table can be added, named and priced.
    const char* code;
    const char* name;
    const char* symbol;
    // Whether the rate providers quote this currency, which decides if "automatic" rate mode may
    // be chosen for it.
    bool automatic;
    double rate;  // units per US dollar that the rate providers give
};

constexpr KnownCurrency kKnownCurrencies[] = {
    {"USD", "الدولار الأمريكي", "$", true, 1},
    {"SYP", "الليرة السورية الجديدة", "ل.س", false, 118.5},
    {"TRY", "الليرة التركية", "₺", true, 38.42},
    {"EUR", "اليورو", "€", true, 0.9234},
    {"AED", "الدرهم الإماراتي", "د.إ", true, 3.6725},
    {"SAR", "الريال السعودي", "ر.س", true, 3.75},
    {"JOD", "الدينار الأردني", "د.أ", true, 0.709},
    {"EGP", "الجنيه المصري", "ج.م", true, 48.6},
    {"LBP", "الليرة اللبنانية", "ل.ل", false, 89500},
    {"IQD", "الدينار العراقي", "د.ع", false, 1310},
};

// A linear match on the code that returns nullptr for any code not in the table, including the
// empty code.
const KnownCurrency* known_currency(const std::string& code) {
    for (const auto& known : kKnownCurrencies)
        if (code == known.code) return &known;
    return nullptr;
}

// Name and symbol are taken from the table entry for the code, so the record starts with the
// table's wording. The PUT route can later change both.
json currency(std::int64_t id, const char* code, const char* mode, double rate, bool active, bool base) {
    const KnownCurrency* known = known_currency(code);
    return {{"id", id},           {"code", code},          {"name", known->name}, {"symbol", known->symbol},
            {"rate_mode", mode},  {"units_per_usd", rate}, {"is_active", active}, {"is_base", base}};
}

// USD is the base at rate 1. The other four are priced against it, and AED starts inactive.
json sample_currencies() {
    return json::array({
        currency(1, "USD", "manual", 1, true, true),
        currency(2, "SYP", "manual", 118.5, true, false),
        currency(3, "TRY", "automatic", 38.42, true, false),
        currency(4, "EUR", "automatic", 0.9234, true, false),
        currency(5, "AED", "manual", 3.6725, false, false),
    });
}

// Returns a pointer into the shop's array. It stays valid only while the lock is held and the
// array is not grown or shrunk.
json* currency_by_code(Shop& shop, const std::string& code) {
    for (auto& entry : shop.data["currencies"])
        if (entry["code"] == code) return &entry;
    return nullptr;
}

// Offers the table codes not yet added. For the sample's five currencies, the five codes beyond
// AED remain available.
json currencies_answer(Shop& shop) {
    json available = json::array();
    for (const auto& known : kKnownCurrencies)
        if (!currency_by_code(shop, known.code))
            available.push_back({{"code", known.code}, {"name", known.name}, {"automatic_supported", known.automatic}});
    return {{"data", shop.data["currencies"]},
            {"available_currencies", available},
            {"display_currency_code", shop.data["display_currency_code"]}};
}

void register_currency_routes(Router& router) {
    router.on("GET", "/api/v1/currencies", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, currencies_answer(shop));
    });
    router.on("POST", "/api/v1/currencies/display", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        const std::string code = body ? text_of(*body, "code") : std::string();
        std::lock_guard lock(shop.mutex);
        // An empty or unknown code finds no record, so both are refused with the same message as
        // an inactive currency.
        const json* chosen = currency_by_code(shop, code);
        if (!chosen || (*chosen)["is_active"] != true) return answer_message(res, 422, "اختر عملة مفعّلة للعرض.");
        shop.data["display_currency_code"] = code;
        answer_message(res, 200, "أصبحت " + (*chosen)["name"].get<std::string>() + " عملة العرض.");
    }));
    router.on("POST", "/api/v1/currencies/sync", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        const std::string provider = body ? text_of(*body, "provider") : std::string();
        // Only the two provider names are accepted; any other text, or no body at all, is refused.
        if (provider != "official" && provider != "api") return answer_message(res, 422, "مصدر المزامنة غير معروف.");
        std::lock_guard lock(shop.mutex);
        // Each sync moves the automatic rates a little, as markets do.
        const double drift = provider == "official" ? 1.002 : 0.999;
        int updated = 0;
        for (auto& entry : shop.data["currencies"]) {
            // Manual rates and the base currency are left alone. In the sample data only TRY and
            // EUR move, so the message reports 2.
            if (entry["rate_mode"] != "automatic" || entry["is_base"] == true) continue;
            const KnownCurrency* known = known_currency(entry["code"].get<std::string>());
            // A rate left null falls back to the table's rate before the drift is applied.
            const double base = entry["units_per_usd"].is_number() ? entry["units_per_usd"].get<double>() : known->rate;
            entry["units_per_usd"] = std::round(base * drift * 10000.0) / 10000.0;
            ++updated;
        }
        const char* source = provider == "official" ? "المصرف المركزي" : "مزوّد الأسعار";
        answer_message(res, 200, "تم تحديث " + std::to_string(updated) + " عملة من " + source + ".");
    }));
    router.on("POST", "/api/v1/currencies", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات العملة غير صالحة.");
        const std::string code = text_of(*body, "code");
        const std::string mode = text_of(*body, "rate_mode");
        // The table lookup needs no lock; the checks that read the shop come after the lock is
        // taken.
        const KnownCurrency* known = known_currency(code);
        std::lock_guard lock(shop.mutex);
        // The checks run in order: unknown code, already added, bad mode, automatic not offered,
        // manual rate missing. Each returns its own 422 message.
        if (!known) return answer_message(res, 422, "العملة غير مدعومة.");
        if (currency_by_code(shop, code)) return answer_message(res, 422, "العملة مضافة بالفعل.");
        if (mode != "automatic" && mode != "manual") return answer_message(res, 422, "مصدر سعر الصرف غير صالح.");
        if (mode == "automatic" && !known->automatic) return answer_message(res, 422, "لا تتوفر أسعار تلقائية لهذه العملة.");
        auto rate = number_of(*body, "units_per_usd");
        if (mode == "manual" && (!rate || *rate <= 0)) return answer_message(res, 422, "سعر الصرف اليدوي مطلوب.");
        json record = currency(next_id(shop, "next_currency_id"), known->code, mode.c_str(),
                               mode == "manual" ? *rate : known->rate, true, false);
        shop.data["currencies"].push_back(record);
        answer(res, 201, {{"message", "تمت إضافة " + std::string(known->name) + "."}, {"data", record}});
    }));
    router.on("PUT", R"(/api/v1/currencies/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات العملة غير صالحة.");
        std::lock_guard lock(shop.mutex);
        json* record = find_by_id(shop.data["currencies"], path_id(req));
        if (!record) return answer_message(res, 404, "العملة غير موجودة.");
        // The base currency cannot be changed at all, so its rate of 1 stays fixed.
        if ((*record)["is_base"] == true) return answer_message(res, 422, "لا يمكن تعديل العملة الأساسية.");
        // The code is not read from the body, so a currency's code cannot be changed.
        const std::string name = text_of(*body, "name"), symbol = text_of(*body, "symbol"), mode = text_of(*body, "rate_mode");
        // is_active is required here, unlike for a new card type. It must be a boolean, 1/0, or
        // "1"/"0".
        auto active = flag_of(*body, "is_active");
        if (name.empty() || symbol.empty()) return answer_message(res, 422, "اسم العملة ورمزها مطلوبان.");
        if (mode != "automatic" && mode != "manual") return answer_message(res, 422, "مصدر سعر الصرف غير صالح.");
        if (!active) return answer_message(res, 422, "حالة العملة غير صالحة.");
        const KnownCurrency* known = known_currency((*record)["code"].get<std::string>());
        if (mode == "automatic" && !known->automatic) return answer_message(res, 422, "لا تتوفر أسعار تلقائية لهذه العملة.");
        auto rate = number_of(*body, "units_per_usd");
        // An explicit null rate is allowed and, with automatic mode, resets the rate to the table
        // value. A missing key or a non-number is refused.
        const bool null_rate = body->contains("units_per_usd") && (*body)["units_per_usd"].is_null();
        if (!rate && !null_rate) return answer_message(res, 422, "سعر الصرف غير صالح.");
        if (rate && *rate <= 0) return answer_message(res, 422, "سعر الصرف يجب أن يكون أكبر من صفر.");
        if (mode == "manual" && !rate) return answer_message(res, 422, "سعر الصرف اليدوي مطلوب.");
        // The display currency cannot be switched off, so the display code always points at an
        // active currency.
        if (!*active && shop.data["display_currency_code"] == (*record)["code"])
            return answer_message(res, 422, "لا يمكن تعطيل عملة العرض.");
        (*record)["name"] = name;
        (*record)["symbol"] = symbol;
        (*record)["rate_mode"] = mode;
        (*record)["units_per_usd"] = rate ? *rate : known->rate;
        (*record)["is_active"] = *active;
        answer(res, 200, {{"message", "تم حفظ إعدادات العملة."}, {"data", *record}});
    }));
}

// ---- card types and recharges ----

json card_type(std::int64_t id, const char* name, double percent, bool active, const char* notes) {
    return {{"id", id}, {"name", name}, {"commission_percent", percent}, {"is_active", active}, {"notes", notes}};
}

json sample_card_types() {
    return json::array({
        card_type(1, "سيريتل - وحدات", 3, true, "رصيد مباشر للخطوط المسبقة الدفع."),
        card_type(2, "MTN - وحدات", 3.5, true, ""),
        card_type(3, "بطاقة جوجل بلاي", 5, true, "قيم 10 و25 دولاراً."),
        card_type(4, "بطاقة آيتونز", 4.5, false, "متوقفة حتى توفر المورد."),
        card_type(5, "شدات ببجي", 6, false, ""),
    });
}

// Falls back to 1.0 when the currency is missing or its rate is not a number, so the amount is
// then treated as dollars.
double units_per_usd(Shop& shop, const std::string& code) {
    const json* entry = currency_by_code(shop, code);
    return entry && (*entry)["units_per_usd"].is_number() ? (*entry)["units_per_usd"].get<double>() : 1.0;
}

// The dollar figures of a recharge from its amount in the chosen currency.
void price_recharge(Shop& shop, json& recharge) {
    // Converts the input amount to dollars at the currency's current rate, rounded to cents. For
    // example, 5925 SYP at 118.5 gives 50.
    const double usd = round2(recharge["input_amount"].get<double>() / units_per_usd(shop, recharge["input_currency"]));
    double percent = 0;
    // An unknown card type gives no commission instead of a refusal.
    if (const json* type = find_by_id(shop.data["card_types"], recharge["card_type_id"].get<std::int64_t>()))
        percent = (*type)["commission_percent"].get<double>();
    recharge["amount"] = usd;
    // For example, 50 dollars at 3 percent gives 1.5. Stored recharges keep these figures until an
    // edit prices them again with the rates in force then.
    recharge["commission_amount"] = round2(usd * percent / 100.0);
}

json recharge(Shop& shop, std::int64_t id, std::int64_t type, const char* code, double amount, const char* payment,
              bool paid, const char* status, const std::string& at, const char* phone, const json& due,
              const char* reference, const char* notes) {
    json record = {{"id", id},
                   {"operated_at", at},
                   {"card_type_id", type},
                   {"customer_phone", phone},
                   {"input_amount", amount},
                   {"input_currency", code},
                   {"payment_type", payment},
                   {"paid", paid},
                   {"status", status},
                   {"payment_due_date", due},
                   {"reference_number", reference},
                   {"notes", notes}};
    // The currencies and card types must already be in the shop, since pricing reads both.
    price_recharge(shop, record);
    return record;
}

// The fourth sample is a debt already paid, and the fifth is cancelled, so the pay and cancel
// refusals can be tried on them.
json sample_recharges(Shop& shop) {
    return json::array({
        recharge(shop, 1, 1, "SYP", 5925, "cash", true, "completed", stamp(-5, 10, 5), "0933 123 456", nullptr, "SY-88213", ""),
        recharge(shop, 2, 2, "SYP", 2962.5, "debt", false, "completed", stamp(-3, 14, 30), "0944 987 120",
                 day_text(7), "MTN-55102", "يدفع يوم الخميس."),
        recharge(shop, 3, 3, "USD", 25, "cash", true, "completed", stamp(-2, 19, 15), "0955 402 318", nullptr, "GP-7Q2K9", ""),
        recharge(shop, 4, 1, "SYP", 11850, "debt", true, "completed", stamp(-4, 11, 45), "0936 551 209",
                 day_text(-1), "SY-88190", "سُدد نقداً."),
        recharge(shop, 5, 2, "TRY", 400, "cash", true, "cancelled", stamp(-1, 16, 20), "0991 634 007", nullptr, "MTN-55140",
                 "أُلغيت لخطأ في الرقم."),
        recharge(shop, 6, 3, "USD", 10, "cash", true, "completed", stamp(0, 9, 50), "0962 118 740", nullptr, "GP-3LM8D", ""),
    });
}

// Takes the record by value and adds the card type's name only to the copy it returns. Stored
// recharges never hold the name, and a deleted type shows as "".
json recharge_view(Shop& shop, json record) {
    const json* type = find_by_id(shop.data["card_types"], record["card_type_id"].get<std::int64_t>());
    record["card_type_name"] = type ? (*type)["name"] : json("");
    return record;
}

// The recharge in the body, or the refusal text. A new recharge needs an active card type.
std::optional<std::string> read_recharge(Shop& shop, const json& body, json& into, bool creating) {
    auto type_id = number_of(body, "card_type_id");
    // A fractional card_type_id is cut toward zero by the cast, so 3.7 looks up type 3.
    const json* type = type_id ? find_by_id(shop.data["card_types"], static_cast<std::int64_t>(*type_id)) : nullptr;
    if (!type) return "نوع البطاقة غير موجود.";
    // Only a new recharge needs an active type. Edits may keep a type that has since been switched
    // off.
    if (creating && (*type)["is_active"] != true) return "نوع البطاقة معطّل.";
    const std::string code = text_of(body, "input_currency");
    const json* chosen = currency_by_code(shop, code);
    // Both new and edited recharges need a currency that exists and is active.
    if (!chosen || (*chosen)["is_active"] != true) return "العملة غير متاحة.";
    auto amount = number_of(body, "amount");
    if (!amount || *amount <= 0) return "مبلغ الشحن غير صالح.";
    const std::string payment = text_of(body, "payment_type");
    if (payment != "cash" && payment != "debt") return "نوع الدفع غير صالح.";
    json due = body.contains("payment_due_date") ? body["payment_due_date"] : json();
    // An empty date text counts the same as no date.
    if (due.is_string() && due.get<std::string>().empty()) due = nullptr;
    if (!due.is_null() && !(due.is_string() && is_date(due.get<std::string>()))) return "تاريخ استحقاق الدين غير صالح.";
    into["card_type_id"] = (*type)["id"];
    into["input_currency"] = code;
    into["input_amount"] = round2(*amount);
    // Paid is reset only when creating or when the payment type changes: cash means paid and debt
    // means unpaid. Saving with the same type keeps the paid state set by the pay route.
    if (creating || into["payment_type"] != payment) into["paid"] = payment == "cash";
    into["payment_type"] = payment;
    // A due date is kept only for debt; switching to cash clears it.
    into["payment_due_date"] = payment == "debt" ? due : json();
    into["customer_phone"] = text_of(body, "customer_phone");
    into["reference_number"] = text_of(body, "reference_number");
    into["notes"] = text_of(body, "notes");
    // Reprices after the fields are written, using the currency rate and commission in force now.
    price_recharge(shop, into);
    return std::nullopt;
}

// Pay and cancel: the recharge of the path, checked, then changed.
Handler recharge_action(bool pay) {
    // Pay and cancel share the lookup and the cancelled check, so neither works on a cancelled
    // recharge.
    return once_per_operation([pay](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json* record = find_by_id(shop.data["card_recharges"], path_id(req));
        if (!record) return answer_message(res, 404, "عملية الشحن غير موجودة.");
        if ((*record)["status"] == "cancelled") return answer_message(res, 422, "العملية ملغاة.");
        if (pay) {
            // Only an unpaid debt can be paid; cash recharges and debts already paid are refused.
            if ((*record)["payment_type"] != "debt" || (*record)["paid"] == true)
                return answer_message(res, 422, "لا يوجد دين مستحق على هذه العملية.");
            (*record)["paid"] = true;
            return answer_message(res, 200, "تم تسجيل سداد الدين.");
        }
        (*record)["status"] = "cancelled";
        answer_message(res, 200, "تم إلغاء عملية الشحن.");
    });
}

// The commission percent must be 0 to 100 inclusive. On creation is_active may be left out and
// defaults to true; on edit it is required. Checks run before any field is written.
std::optional<std::string> read_card_type(const json& body, json& into, bool creating) {
    const std::string name = text_of(body, "name");
    auto percent = number_of(body, "commission_percent");
    auto active = flag_of(body, "is_active");
    if (name.empty()) return "اسم النوع مطلوب.";
    if (!percent || *percent < 0 || *percent > 100) return "نسبة العمولة يجب أن تكون بين 0 و100.";
    if (!active && !creating) return "حالة النوع غير صالحة.";
    into["name"] = name;
    into["commission_percent"] = round2(*percent);
    into["is_active"] = active.value_or(true);
    into["notes"] = text_of(body, "notes");
    return std::nullopt;
}

void register_recharge_routes(Router& router) {
    router.on("GET", "/api/v1/card-recharges/catalog", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json currencies = json::array();
        // Only active currencies are offered. All card types are listed, inactive ones included,
        // with their is_active flag.
        for (const auto& entry : shop.data["currencies"])
            if (entry["is_active"] == true)
                currencies.push_back({{"code", entry["code"]}, {"name", entry["name"]}, {"units_per_usd", entry["units_per_usd"]}});
        answer(res, 200, {{"card_types", shop.data["card_types"]}, {"currencies", currencies}});
    });
    router.on("GET", "/api/v1/card-recharges", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json list = shop.data["card_recharges"];
        // Newest first by operated_at; the fixed stamp shape makes string order match time order.
        std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) { return a["operated_at"] > b["operated_at"]; });
        const std::size_t size = per_page_of(req, 50);
        json rows = json::array();
        for (std::size_t i = 0; i < list.size() && i < size; ++i) rows.push_back(recharge_view(shop, list[i]));
        answer(res, 200, {{"data", rows}, {"meta", {{"total", list.size()}, {"per_page", size}}}});
    });
    router.on("POST", "/api/v1/card-recharges", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات الشحن غير صالحة.");
        std::lock_guard lock(shop.mutex);
        // Status and time are set before read_recharge, which leaves them untouched. The id is
        // taken only after validation passes, so refusals use up no id.
        json record = {{"status", "completed"}, {"operated_at", now_text()}};
        if (auto refusal = read_recharge(shop, *body, record, true)) return answer_message(res, 422, *refusal);
        record["id"] = next_id(shop, "next_recharge_id");
        shop.data["card_recharges"].push_back(record);
        answer(res, 201, {{"message", "تم تسجيل عملية الشحن."}, {"data", recharge_view(shop, record)}});
    }));
    router.on("PUT", R"(/api/v1/card-recharges/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات الشحن غير صالحة.");
        std::lock_guard lock(shop.mutex);
        json* record = find_by_id(shop.data["card_recharges"], path_id(req));
        if (!record) return answer_message(res, 404, "عملية الشحن غير موجودة.");
        if ((*record)["status"] == "cancelled") return answer_message(res, 422, "لا يمكن تعديل عملية ملغاة.");
        // Edits a copy, so a refused body leaves the stored recharge unchanged.
        json changed = *record;
        if (auto refusal = read_recharge(shop, *body, changed, false)) return answer_message(res, 422, *refusal);
        *record = changed;
        answer(res, 200, {{"message", "تم تحديث عملية الشحن."}, {"data", recharge_view(shop, changed)}});
    }));
    router.on("POST", R"(/api/v1/card-recharges/(\d{1,12})/pay)", recharge_action(true));
    router.on("POST", R"(/api/v1/card-recharges/(\d{1,12})/cancel)", recharge_action(false));

    router.on("POST", "/api/v1/card-types", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات النوع غير صالحة.");
        json record = json::object();
        if (auto refusal = read_card_type(*body, record, true)) return answer_message(res, 422, *refusal);
        std::lock_guard lock(shop.mutex);
        record["id"] = next_id(shop, "next_card_type_id");
        shop.data["card_types"].push_back(record);
        answer(res, 201, {{"message", "تمت إضافة نوع البطاقة."}, {"data", record}});
    }));
    router.on("PUT", R"(/api/v1/card-types/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        if (!body) return answer_message(res, 422, "بيانات النوع غير صالحة.");
        std::lock_guard lock(shop.mutex);
        json* record = find_by_id(shop.data["card_types"], path_id(req));
        if (!record) return answer_message(res, 404, "نوع البطاقة غير موجود.");
        json changed = *record;
        if (auto refusal = read_card_type(*body, changed, false)) return answer_message(res, 422, *refusal);
        *record = changed;
        answer(res, 200, {{"message", "تم تحديث نوع البطاقة."}, {"data", changed}});
    }));
    router.on("DELETE", R"(/api/v1/card-types/(\d{1,12}))", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const std::int64_t id = path_id(req);
        if (!find_by_id(shop.data["card_types"], id)) return answer_message(res, 404, "نوع البطاقة غير موجود.");
        // Any recharge pointing at the type blocks deletion, cancelled ones included.
        for (const auto& record : shop.data["card_recharges"])
            if (record["card_type_id"] == id)
                return answer_message(res, 422, "النوع مرتبط بعمليات شحن؛ عطّله بدلاً من حذفه.");
        erase_by_id(shop.data["card_types"], id);
        answer_message(res, 200, "تم حذف نوع البطاقة.");
    }));
}

// ---- settings and the period summary ----

json sample_purchases() {
    // The purchase totals the summary adds up. The one eight days back falls outside a seven-day
    // period ending today.
    return json::array({
        {{"date", day_text(-8)}, {"total", 3200.0}},
        {{"date", day_text(-3)}, {"total", 780.5}},
        {{"date", day_text(-1)}, {"total", 1250.0}},
    });
}

// Both ends are included, and the comparison is done on YYYY-MM-DD text.
bool within(const std::string& day, const std::string& from, const std::string& to) { return day >= from && day <= to; }

// Revenue, product sales, expenses and purchases count only within the period. The due collections
// list covers every invoice with money owed, whatever its date.
json insights(Shop& shop, const std::string& from, const std::string& to) {
    double revenue = 0, expenses = 0, purchases = 0;
    struct Sold {
        double quantity = 0, revenue = 0;
    };
    std::map<std::string, Sold> sold;
    json dues = json::array();
    for (const auto& record : all_invoices(shop)) {
        // The half-cent threshold keeps invoices with rounding leftovers out of the due list.
        if (record["due_amount"].get<double>() > 0.005) {
            json due = record.value("debt_due_date", json());
            // Without a debt date, the invoice day (the first ten characters of the stamp) serves
            // as the due date.
            if (due.is_null()) due = record["invoiced_at"].get<std::string>().substr(0, 10);
            dues.push_back({{"invoice_number", record["invoice_number"]}, {"customer_name", record["customer_name"]},
                            {"due_date", due}, {"due_amount", record["due_amount"]}});
        }
        // Only the date part of invoiced_at is compared, so a sale made at any hour of the last
        // day still counts.
        const std::string day = record["invoiced_at"].get<std::string>().substr(0, 10);
        if (!within(day, from, to)) continue;
        revenue += record["total"].get<double>();
        for (const auto& line : record["items"]) {
            // Lines are grouped by product name, so same-named items from own and point-of-sale
            // invoices add together.
            Sold& entry = sold[line["product_name"].get<std::string>()];
            entry.quantity += line["quantity"].get<double>();
            entry.revenue += line["subtotal"].get<double>();
        }
    }
    for (const auto& record : shop.data["expenses"])
        if (within(record["expense_date"].get<std::string>(), from, to)) expenses += record["amount"].get<double>();
    for (const auto& record : shop.data["purchases_summary"])
        if (within(record["date"].get<std::string>(), from, to)) purchases += record["total"].get<double>();

    json best = json::array();
    // std::map gives name order, which the stable sort keeps for equal revenues. Products with
    // zero revenue, such as gifts, are dropped.
    for (const auto& [name, entry] : sold)
        if (entry.revenue > 0)
            best.push_back({{"name", name}, {"sold_qty", entry.quantity}, {"revenue", round2(entry.revenue)},
                            {"profit", round2(entry.revenue * (1 - kCostShare))}});
    std::stable_sort(best.begin(), best.end(), [](const json& a, const json& b) { return a["revenue"] > b["revenue"]; });
    // Keeps only the five best sellers by revenue.
    if (best.size() > 5) best.erase(best.begin() + 5, best.end());

    // For example, revenue 1000 gives cogs 700 and gross 300. With expenses of 250, net profit is
    // 50, and it can go negative.
    const double cogs = round2(revenue * kCostShare);
    const double gross = round2(revenue - cogs);
    return {{"period", {{"from", from}, {"to", to}}},
            {"financial",
             {{"revenue", round2(revenue)}, {"cogs", cogs}, {"gross_profit", gross}, {"expenses", round2(expenses)},
              {"net_profit", round2(gross - expenses)}, {"purchases", round2(purchases)}}},
            {"best_products", best},
            {"due_collections", dues},
            {"exchange_rate", shop.data["usd_to_syp_rate"]}};
}

void register_report_routes(Router& router) {
    router.on("GET", "/api/v1/settings", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        answer(res, 200, shop.data["settings"]);
    });
    router.on("GET", "/api/v1/reports/insights", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        const std::string from = req.get_param_value("from"), to = req.get_param_value("to");
        // The dates compare as text, so a from later than to is refused, while equal dates give a
        // single-day period.
        if (!is_date(from) || !is_date(to) || from > to) return answer_message(res, 422, "الفترة غير صالحة.");
        std::lock_guard lock(shop.mutex);
        answer(res, 200, insights(shop, from, to));
    });
    router.on("PUT", "/api/v1/reports/exchange-rate", once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        auto body = body_object(req);
        auto rate = body ? number_of(*body, "usd_to_syp_rate") : std::nullopt;
        if (!rate || *rate <= 0) return answer_message(res, 422, "سعر الصرف يجب أن يكون أكبر من صفر.");
        std::lock_guard lock(shop.mutex);
        // The rate is stored as sent, without rounding.
        shop.data["usd_to_syp_rate"] = *rate;
        answer_message(res, 200, "تم تحديث سعر صرف الليرة السورية الجديدة.");
    }));
}

}  // namespace

// Seeds every store these routes read, under the lock, before any route is registered. Calling it
// again resets the finance data.
void register_finance_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        auto& d = shop.data;
        d["finance_invoices"] = sample_data ? sample_invoices() : json::array();
        // Starts empty even with sample data, so every point-of-sale sale shows its default paid
        // amount and notes.
        d["pos_invoice_changes"] = json::object();
        d["expenses"] = sample_data ? sample_expenses() : json::array();
        // The id counters start at 100, above the sample ids, so new records never take a sample
        // id.
        d["next_expense_id"] = 100;
        d["currencies"] = sample_data ? sample_currencies() : json::array();
        d["next_currency_id"] = 100;
        d["display_currency_code"] = sample_data ? "USD" : "";
        // Without sample data the rate is 0, and insights reports it as 0 until the exchange-rate
        // route sets one.
        d["usd_to_syp_rate"] = sample_data ? 118.5 : 0.0;
        d["card_types"] = sample_data ? sample_card_types() : json::array();
        d["next_card_type_id"] = 100;
        // Currencies and card types are assigned first because sample_recharges prices each
        // recharge from them.
        d["card_recharges"] = sample_data ? sample_recharges(shop) : json::array();
        d["next_recharge_id"] = 100;
        d["purchases_summary"] = sample_data ? sample_purchases() : json::array();
        d["settings"] = sample_data ? json{{"site_name", "متجر النور للهواتف"}, {"currency", "USD"}}
                                    : json::object();
    }
    register_invoice_routes(router);
    register_expense_routes(router);
    register_currency_routes(router);
    register_recharge_routes(router);
    register_report_routes(router);
}

}  // namespace quorvel::fake
