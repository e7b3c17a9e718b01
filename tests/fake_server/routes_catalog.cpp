// The store's records of the fake business server: suppliers, purchases, categories,
// subcategories and products, and the desktop's compact catalog.
//
// Products are the point of sale's own store (data.pos_products, filled in routes_pos.cpp):
// each product there keeps the PosProduct fields the desktop's catalog reader needs (id, name,
// sku, quantity, sale_price, category as the main category's name) and its further fields
// beside them. A purchase raises the stock there, so the point of sale and the inventory see it.
// Pictures live in data.catalog_images (routes_backup.cpp); every record's image_url is made
// from what is stored there, under the origin the request came to.
#include <httplib.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/catalog_images.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"

namespace quorvel::fake {

namespace {

// ---- reading request bodies ----

std::optional<double> amount(const json& object, const char* key) {
    // Accepts only a present, finite, non-negative number. A missing key, a string such as "12",
    // NaN or -1 all give nullopt, and callers answer 422.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (!std::isfinite(d) || d < 0) return std::nullopt;
    return d;
}

// ---- the shop's records ----

json& list(Shop& shop, const char* key) {
    // Creates the key when it is missing and replaces any non-array value with an empty array, so
    // callers can iterate and push without checks. It writes to shop.data, so the lock must be
    // held.
    json& l = shop.data[key];
    if (!l.is_array()) l = json::array();
    return l;
}

// The new id is the larger of the stored counter and one past the highest id in records, and the
// counter is then set past it. For example, with no counter and products 101 to 104, the new id is
// 105 and the counter becomes 106. Scanning the records keeps new ids clear of sample records that
// were written without touching the counter.
std::int64_t next_id(Shop& shop, const char* counter, const json& records) {
    std::int64_t next = shop.data.value(counter, std::int64_t{1});
    for (const auto& r : records)
        if (r.contains("id") && r["id"].is_number_integer()) next = std::max(next, r["id"].get<std::int64_t>() + 1);
    shop.data[counter] = next + 1;
    return next;
}

// -1 stands for a record that has no integer id.
std::int64_t id_of(const json& record) {
    return record.contains("id") && record["id"].is_number_integer() ? record["id"].get<std::int64_t>() : -1;
}

// Uses the same -1 rule as id_of, for references such as category_id and subcategory_id. A record
// whose reference is missing is counted under no parent.
std::int64_t int_of(const json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

// Returns empty text when the record has no stored picture. Otherwise it rebuilds the URL the
// upload route returned, from this request's Host header and the stored versioned file name.
std::string image_url(const httplib::Request& req, Shop& shop, const std::string& kind, std::int64_t id) {
    const json& images = shop.data["catalog_images"];
    auto it = images.find(kind + "/" + std::to_string(id));
    if (it == images.end()) return {};
    return "https://" + req.get_header_value("Host") + "/storage/catalog/" + kind + "/" + std::to_string(id) + "/" +
           (*it)["file_name"].get<std::string>();
}

// Turns the empty text that image_url returns for "no picture" into JSON null in the rows.
json url_or_null(const std::string& url) {
    return url.empty() ? json(nullptr) : json(url);
}

// Called after a record is deleted, so its picture is no longer served from storage.
void forget_image(Shop& shop, const std::string& kind, std::int64_t id) {
    shop.data["catalog_images"].erase(kind + "/" + std::to_string(id));
}

// The first per_page rows of a list (100 at most), with the server's count.
json page_of(const httplib::Request& req, const json& rows) {
    // Only the first page is ever served, with 15 rows per page by default. For example, 23 rows
    // at 15 per page give 15 rows, total 23 and last_page (23 + 14) / 15 = 2; an empty list still
    // reports last_page 1.
    const auto per_page = static_cast<std::int64_t>(per_page_of(req, 15));
    json data = json::array();
    for (std::size_t i = 0; i < rows.size() && static_cast<std::int64_t>(i) < per_page; ++i) data.push_back(rows[i]);
    return {{"data", data},
            {"meta", {{"total", rows.size()}, {"per_page", per_page}, {"current_page", 1}, {"last_page",
                      rows.empty() ? 1 : (static_cast<std::int64_t>(rows.size()) + per_page - 1) / per_page}}}};
}

// ---- categories and subcategories ----

const json* category_of_subcategory(Shop& shop, const json& subcategory) {
    // Returns nullptr when category_id is missing or names no category.
    return find_by_id(list(shop, "categories"), int_of(subcategory, "category_id"));
}

// A product's category texts follow its subcategory: `category` is the main category's name
// (the point of sale groups by it), `subcategory` the subcategory's own (the inventory shows it).
void name_product_categories(Shop& shop, json& product) {
    // When the subcategory is missing, the product keeps whatever category texts it already had.
    json* sub = find_by_id(list(shop, "subcategories"), int_of(product, "subcategory_id"));
    if (!sub) return;
    product["subcategory"] = (*sub)["name"];
    // If the subcategory's main category is gone, only the subcategory text is updated.
    if (const json* category = category_of_subcategory(shop, *sub)) product["category"] = (*category)["name"];
}

void rename_all_products(Shop& shop) {
    // Runs after a category or subcategory edit, since every product holds copies of those names
    // as text.
    for (auto& product : list(shop, "pos_products")) name_product_categories(shop, product);
}

json category_row(const httplib::Request& req, Shop& shop, const json& category) {
    // Counts subcategories on each request instead of storing a count, so the number is current
    // after any add or delete.
    std::int64_t subcategories = 0;
    for (const auto& sub : list(shop, "subcategories"))
        if (int_of(sub, "category_id") == id_of(category)) ++subcategories;
    return {{"id", category["id"]},
            {"name", category.value("name", "")},
            {"description", category.value("description", "")},
            {"subcategories_count", subcategories},
            {"image_url", url_or_null(image_url(req, shop, "categories", id_of(category)))}};
}

json subcategory_row(const httplib::Request& req, Shop& shop, const json& sub) {
    // Counts the products in pos_products whose subcategory_id is this subcategory.
    std::int64_t products = 0;
    for (const auto& product : list(shop, "pos_products"))
        if (int_of(product, "subcategory_id") == id_of(sub)) ++products;
    // The nested category is null when the referenced category no longer exists.
    const json* category = category_of_subcategory(shop, sub);
    return {{"id", sub["id"]},
            {"name", sub.value("name", "")},
            {"description", sub.value("description", "")},
            {"category_id", sub["category_id"]},
            {"category", category ? json{{"id", (*category)["id"]}, {"name", (*category)["name"]}} : json(nullptr)},
            {"products_count", products},
            {"image_url", url_or_null(image_url(req, shop, "subcategories", id_of(sub)))}};
}

std::optional<std::string> required_name(const json& body) {
    // The name is trimmed, so a name made only of spaces counts as missing.
    std::string name = trimmed(text_of(body, "name"));
    if (name.empty()) return std::nullopt;
    return name;
}

void register_category_routes(Router& router) {
    // Reads also take the lock, so a concurrent change cannot alter a list while it is being
    // walked.
    router.on("GET", "/api/v1/categories", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& category : list(shop, "categories")) rows.push_back(category_row(req, shop, category));
        answer(res, 200, page_of(req, rows));
    });
    router.on("POST", "/api/v1/categories",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  // object_body answers the refusal itself when the body is not a JSON object. The
                  // name is checked before the lock is taken.
                  auto body = object_body(req, res);
                  if (!body) return;
                  auto name = required_name(*body);
                  if (!name) return answer_message(res, 422, "اسم التصنيف مطلوب.");
                  std::lock_guard lock(shop.mutex);
                  json& categories = list(shop, "categories");
                  // A new category has no subcategories yet, so its row reports a count of 0.
                  json category = {{"id", next_id(shop, "next_category_id", categories)},
                                   {"name", *name},
                                   {"description", text_of(*body, "description")}};
                  categories.push_back(category);
                  answer(res, 201, {{"message", "تمت إضافة التصنيف."}, {"data", category_row(req, shop, category)}});
              }));
    router.on("PUT", R"(/api/v1/categories/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  auto name = required_name(*body);
                  if (!name) return answer_message(res, 422, "اسم التصنيف مطلوب.");
                  std::lock_guard lock(shop.mutex);
                  json* category = find_by_id(list(shop, "categories"), path_id(req));
                  if (!category) return answer_message(res, 404, "التصنيف غير موجود.");
                  (*category)["name"] = *name;
                  (*category)["description"] = text_of(*body, "description");
                  // Products copy the main category's name as text, so a rename must rewrite every
                  // product.
                  rename_all_products(shop);
                  answer(res, 200, {{"message", "تم تحديث التصنيف."}, {"data", category_row(req, shop, *category)}});
              }));
    router.on("DELETE", R"(/api/v1/categories/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  json& categories = list(shop, "categories");
                  const std::int64_t id = path_id(req);
                  // The 404 check comes before the "still has subcategories" refusal.
                  if (!find_by_id(categories, id)) return answer_message(res, 404, "التصنيف غير موجود.");
                  // A category is deleted only when no subcategory refers to it, so subcategories
                  // never lose their parent through this route.
                  for (const auto& sub : list(shop, "subcategories"))
                      if (int_of(sub, "category_id") == id)
                          return answer_message(res, 422, "لا يمكن حذف تصنيف يحتوي على تصنيفات فرعية.");
                  erase_by_id(categories, id);
                  // The picture is dropped as well, so no categories/ID entry stays behind.
                  forget_image(shop, "categories", id);
                  answer_message(res, 200, "تم حذف التصنيف.");
              }));

    router.on("GET", "/api/v1/subcategories", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& sub : list(shop, "subcategories")) rows.push_back(subcategory_row(req, shop, sub));
        answer(res, 200, page_of(req, rows));
    });
    // Create and edit take the same body: category_id, name, description.
    auto read_subcategory = [](const json& body, Shop& shop, httplib::Response& res) -> std::optional<json> {
        // The category is checked before the name, so a body wrong in both gets the category
        // message. The caller must hold the lock, because this reads the category list.
        auto category_id = whole_number(body, "category_id");
        if (!category_id || !find_by_id(list(shop, "categories"), *category_id)) {
            answer_message(res, 422, "التصنيف الرئيسي غير موجود.");
            return std::nullopt;
        }
        std::string name = trimmed(text_of(body, "name"));
        if (name.empty()) {
            answer_message(res, 422, "اسم التصنيف الفرعي مطلوب.");
            return std::nullopt;
        }
        // Returns only the three editable fields; the caller adds the id.
        return json{{"category_id", *category_id}, {"name", name}, {"description", text_of(body, "description")}};
    };
    router.on("POST", "/api/v1/subcategories",
              once_per_operation([read_subcategory](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  // The lock is taken before read_subcategory, because that function reads the
                  // category list.
                  std::lock_guard lock(shop.mutex);
                  auto fields = read_subcategory(*body, shop, res);
                  if (!fields) return;
                  json& subs = list(shop, "subcategories");
                  json sub = *fields;
                  // Over the sample ids 11 to 51, with no stored counter, the first new
                  // subcategory gets id 52.
                  sub["id"] = next_id(shop, "next_subcategory_id", subs);
                  subs.push_back(sub);
                  answer(res, 201, {{"message", "تمت إضافة التصنيف الفرعي."}, {"data", subcategory_row(req, shop, sub)}});
              }));
    router.on("PUT", R"(/api/v1/subcategories/(\d+))",
              once_per_operation([read_subcategory](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  std::lock_guard lock(shop.mutex);
                  // An unknown id answers 404 before the body's fields are checked.
                  json* sub = find_by_id(list(shop, "subcategories"), path_id(req));
                  if (!sub) return answer_message(res, 404, "التصنيف الفرعي غير موجود.");
                  auto fields = read_subcategory(*body, shop, res);
                  if (!fields) return;
                  // update overwrites category_id, name and description, and keeps id and any
                  // other keys.
                  sub->update(*fields);
                  // A subcategory may be renamed or moved to another category, and both change the
                  // texts its products copy.
                  rename_all_products(shop);
                  answer(res, 200, {{"message", "تم تحديث التصنيف الفرعي."}, {"data", subcategory_row(req, shop, *sub)}});
              }));
    router.on("DELETE", R"(/api/v1/subcategories/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  json& subs = list(shop, "subcategories");
                  const std::int64_t id = path_id(req);
                  if (!find_by_id(subs, id)) return answer_message(res, 404, "التصنيف الفرعي غير موجود.");
                  // Deletion is refused while any product refers to the subcategory, so no product
                  // loses its subcategory this way.
                  for (const auto& product : list(shop, "pos_products"))
                      if (int_of(product, "subcategory_id") == id)
                          return answer_message(res, 422, "لا يمكن حذف التصنيف الفرعي طالما يحتوي على منتجات.");
                  erase_by_id(subs, id);
                  forget_image(shop, "subcategories", id);
                  answer_message(res, 200, "تم حذف التصنيف الفرعي.");
              }));

    // The desktop's product form: every subcategory with its main category's name.
    router.on("GET", "/api/v1/desktop/catalog", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        // This list is not paged: every subcategory is listed, each with its main category nested,
        // or null when that category is gone.
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json subcategories = json::array();
        for (const auto& sub : list(shop, "subcategories")) {
            const json* category = category_of_subcategory(shop, sub);
            subcategories.push_back(
                {{"id", sub["id"]},
                 {"name", sub.value("name", "")},
                 {"category_id", sub["category_id"]},
                 {"category", category ? json{{"id", (*category)["id"]}, {"name", (*category)["name"]}} : json(nullptr)}});
        }
        answer(res, 200, {{"subcategories", subcategories}});
    });
}

// ---- products ----

json product_row(const httplib::Request& req, Shop& shop, const json& product) {
    // Sends a fixed set of keys. The stored product may hold more, but only these and the
    // descriptive keys below go out. Missing ones become null, quantity becomes 0 and sale_price
    // 0.
    json row = {{"id", product["id"]},
                {"name", product.value("name", "")},
                {"sku", product.contains("sku") ? product["sku"] : json(nullptr)},
                {"category", product.contains("category") ? product["category"] : json(nullptr)},
                {"subcategory_id", product.contains("subcategory_id") ? product["subcategory_id"] : json(nullptr)},
                {"quantity", product.value("quantity", std::int64_t{0})},
                {"sale_price", product.value("sale_price", 0.0)},
                {"image_url", url_or_null(image_url(req, shop, "products", id_of(product)))}};
    // Descriptive fields sent beside the catalog reader's fields; each is null when the product
    // never had it.
    for (const char* key : {"operating_system", "cost_price", "color", "storage", "ram", "warranty", "description"})
        row[key] = product.contains(key) ? product[key] : json(nullptr);
    return row;
}

bool sku_taken(Shop& shop, const std::string& sku, std::int64_t except_id) {
    // SKUs are compared trimmed and in ASCII lower case, so " ab-1 " clashes with "AB-1".
    // except_id skips the product being edited; creation passes -1, which matches no product.
    const std::string wanted = lower_ascii(trimmed(sku));
    for (const auto& product : list(shop, "pos_products"))
        if (id_of(product) != except_id && product["sku"].is_string() &&
            lower_ascii(trimmed(product["sku"].get<std::string>())) == wanted)
            return true;
    return false;
}

// The product fields of a create or edit body, checked; answers 422 and nothing when one is wrong.
std::optional<json> read_product(const json& body, Shop& shop, httplib::Response& res, bool creating,
                                 std::int64_t except_id) {
    auto refuse = [&](const char* message) -> std::optional<json> {
        answer_message(res, 422, message);
        return std::nullopt;
    };
    json fields = json::object();
    const std::string name = trimmed(text_of(body, "name"));
    // Checks run in a fixed order and the first failure answers, starting with the name and the
    // subcategory.
    if (name.empty()) return refuse("اسم المنتج مطلوب.");
    fields["name"] = name;
    auto sub = whole_number(body, "subcategory_id");
    if (!sub || !find_by_id(list(shop, "subcategories"), *sub)) return refuse("التصنيف الفرعي غير موجود.");
    fields["subcategory_id"] = *sub;

    // Only creation reads sku_mode. An edit always takes the manual path, so every edit body must
    // carry a SKU.
    const std::string mode = creating ? text_of(body, "sku_mode") : "manual";
    // Any other value is refused, including a missing sku_mode on creation.
    if (mode != "auto" && mode != "manual") return refuse("طريقة رمز المنتج غير صالحة.");
    if (mode == "manual") {
        const std::string sku = trimmed(text_of(body, "sku"));
        if (sku.empty()) return refuse("رمز المنتج مطلوب.");
        // The limit counts bytes, since size() measures the UTF-8 text in bytes.
        if (sku.size() > 100) return refuse("رمز المنتج أطول من 100 حرف.");
        if (sku_taken(shop, sku, except_id)) return refuse("رمز المنتج مستخدم لمنتج آخر.");
        fields["sku"] = sku;
    }

    // Only the exact lower-case texts android and ios pass.
    const std::string os = text_of(body, "operating_system");
    if (os != "android" && os != "ios") return refuse("نظام التشغيل غير صالح.");
    fields["operating_system"] = os;
    auto quantity = whole_number(body, "quantity");
    // A negative quantity is refused; zero stock is allowed.
    if (!quantity || *quantity < 0) return refuse("الكمية يجب أن تكون عدداً صحيحاً غير سالب.");
    fields["quantity"] = *quantity;
    auto price = amount(body, "sale_price");
    if (!price) return refuse("سعر البيع غير صالح.");
    fields["sale_price"] = *price;
    // An absent cost_price means 0. A present but invalid one, such as a string or a negative
    // number, is refused.
    auto cost = body.contains("cost_price") ? amount(body, "cost_price") : std::optional<double>(0.0);
    if (!cost) return refuse("تكلفة الشراء غير صالحة.");
    fields["cost_price"] = *cost;
    // The free-text fields are always written, so an edit that omits one overwrites it with
    // whatever text_of gives for a missing key.
    for (const char* key : {"color", "storage", "ram", "warranty", "description"}) fields[key] = text_of(body, key);
    return fields;
}

void register_product_routes(Router& router) {
    router.on("GET", "/api/v1/products", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        // available_only=1: the products with pieces in stock, as the repair part form lists them.
        const bool available_only = req.get_param_value("available_only") == "1";
        for (const auto& product : list(shop, "pos_products")) {
            // Products with zero or negative stock are left out; a product with no quantity counts
            // as 0.
            if (available_only && product.value("quantity", std::int64_t{0}) <= 0) continue;
            rows.push_back(product_row(req, shop, product));
        }
        answer(res, 200, page_of(req, rows));
    });
    router.on("POST", "/api/v1/products",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  std::lock_guard lock(shop.mutex);
                  // true means sku_mode is read; -1 means no product is exempt from the SKU clash
                  // check.
                  auto fields = read_product(*body, shop, res, true, -1);
                  if (!fields) return;
                  json& products = list(shop, "pos_products");
                  json product = *fields;
                  // With the sample products 101 to 104 and no stored counter, next_id gives 105.
                  product["id"] = next_id(shop, "next_product_id", products);
                  if (!product.contains("sku")) {
                      // The server's own code: the shop's prefix and the product's number.
                      char code[32];
                      // The number is zero-padded to six digits: id 105 gives QV-000105.
                      std::snprintf(code, sizeof code, "QV-%06lld", static_cast<long long>(id_of(product)));
                      product["sku"] = code;
                  }
                  // Sets the category and subcategory texts from subcategory_id before the product
                  // is stored.
                  name_product_categories(shop, product);
                  products.push_back(product);
                  answer(res, 201, {{"message", "تمت إضافة المنتج."}, {"data", product_row(req, shop, product)}});
              }));
    router.on("PUT", R"(/api/v1/products/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  std::lock_guard lock(shop.mutex);
                  const std::int64_t id = path_id(req);
                  json* product = find_by_id(list(shop, "pos_products"), id);
                  if (!product) return answer_message(res, 404, "المنتج غير موجود.");
                  // false plus the product's own id: the edit takes the manual SKU path and may
                  // keep its own SKU without clashing with itself.
                  auto fields = read_product(*body, shop, res, false, id);
                  if (!fields) return;
                  // A merge: only the checked fields are replaced, so id and other keys, such as
                  // category, survive until name_product_categories rewrites them.
                  product->update(*fields);
                  name_product_categories(shop, *product);
                  answer(res, 200, {{"message", "تم تحديث المنتج."}, {"data", product_row(req, shop, *product)}});
              }));
    router.on("DELETE", R"(/api/v1/products/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  json& products = list(shop, "pos_products");
                  const std::int64_t id = path_id(req);
                  if (!find_by_id(products, id)) return answer_message(res, 404, "المنتج غير موجود.");
                  erase_by_id(products, id);
                  // Purchases that list this product are not touched; their lines keep the
                  // product_id and product_name they stored.
                  forget_image(shop, "products", id);
                  answer_message(res, 200, "تم حذف المنتج.");
              }));
}

// ---- suppliers and purchases ----

// The sample account's name, who records every purchase here.
constexpr const char* kShopUser = "صاحب المحل";

json supplier_row(Shop& shop, const json& supplier) {
    std::int64_t purchases = 0;
    for (const auto& purchase : list(shop, "purchases"))
        if (int_of(purchase, "supplier_id") == id_of(supplier)) ++purchases;
    // Returns the stored supplier plus purchases_count, which is counted anew on each request.
    json row = supplier;
    row["purchases_count"] = purchases;
    return row;
}

std::optional<json> read_supplier(const json& body, httplib::Response& res) {
    const std::string name = trimmed(text_of(body, "name"));
    if (name.empty()) {
        answer_message(res, 422, "اسم المورد مطلوب.");
        return std::nullopt;
    }
    // Only the name is checked; phone, email and address are stored as text_of reads them.
    return json{{"name", name}, {"phone", text_of(body, "phone")}, {"email", text_of(body, "email")},
                {"address", text_of(body, "address")}};
}

const char* payment_status(double total, double paid) {
    // Allows half a cent of tolerance for floating rounding. For a total of 10440, paying 10440
    // counts as paid, 5000 as partly paid and 0 as unpaid.
    if (paid + 0.005 >= total) return "مدفوعة";
    if (paid > 0) return "مدفوعة جزئياً";
    return "غير مدفوعة";
}

bool calendar_date(const std::string& s) {
    // Checks the shape first: exactly YYYY-MM-DD with digits in the eight number positions, so
    // stoi below only ever gets digits.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    const std::chrono::year_month_day day{std::chrono::year(std::stoi(s.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(std::stoi(s.substr(5, 2)))),
                                          std::chrono::day(static_cast<unsigned>(std::stoi(s.substr(8, 2))))};
    // ok() rejects days that do not exist: 2025-02-30 and 2025-13-01 fail, while 2024-02-29
    // passes.
    return day.ok();
}

// Records one purchase: the checked body becomes the invoice, and each item raises its product's
// stock, moves its average cost and sets its sale price, all or nothing.
void create_purchase(const httplib::Request& req, httplib::Response& res, Shop& shop) {
    // Authorization and the body's shape are checked before the lock; all other checks run under
    // it.
    if (!require_auth(req, res, shop)) return;
    auto body = object_body(req, res);
    if (!body) return;
    std::lock_guard lock(shop.mutex);
    auto supplier_id = whole_number(*body, "supplier_id");
    const json* supplier = supplier_id ? find_by_id(list(shop, "suppliers"), *supplier_id) : nullptr;
    if (!supplier) return answer_message(res, 422, "المورد غير موجود.");
    const std::string date = text_of(*body, "purchase_date");
    if (!calendar_date(date)) return answer_message(res, 422, "تاريخ الشراء غير صالح.");
    auto paid = amount(*body, "paid_amount");
    if (!paid) return answer_message(res, 422, "المبلغ المدفوع غير صالح.");
    auto items = body->find("items");
    // items must be a non-empty array; an empty one is refused before any product is looked up.
    if (items == body->end() || !items->is_array() || items->empty())
        return answer_message(res, 422, "أضف صنفاً واحداً على الأقل.");

    json lines = json::array();
    double total = 0;
    json& products = list(shop, "pos_products");
    // The first pass only checks items and builds the lines. Nothing in the shop changes until
    // every item has passed, so a bad item in the middle leaves all stock untouched.
    for (const auto& item : *items) {
        if (!item.is_object()) return answer_message(res, 422, "أحد الأصناف غير صالح.");
        auto product_id = whole_number(item, "product_id");
        const json* product = product_id ? find_by_id(products, *product_id) : nullptr;
        if (!product) return answer_message(res, 422, "أحد المنتجات غير موجود.");
        auto quantity = whole_number(item, "quantity");
        if (!quantity || *quantity < 1) return answer_message(res, 422, "كمية أحد الأصناف غير صالحة.");
        auto purchase_price = amount(item, "purchase_price");
        auto sale_price = amount(item, "sale_price");
        if (!purchase_price || !sale_price) return answer_message(res, 422, "أسعار أحد الأصناف غير صالحة.");
        // The invoice total is the sum of purchase price times quantity; sale prices do not enter
        // it.
        const double subtotal = *purchase_price * static_cast<double>(*quantity);
        total += subtotal;
        lines.push_back({{"product_id", *product_id},
                         {"product_name", product->value("name", "")},
                         {"quantity", *quantity},
                         {"purchase_price", *purchase_price},
                         {"sale_price", *sale_price},
                         {"subtotal", subtotal}});
    }
    // Paying more than the total is refused, with the same half-cent tolerance that payment_status
    // uses.
    if (*paid > total + 0.005) return answer_message(res, 422, "المبلغ المدفوع أكبر من إجمالي الفاتورة.");

    // The second pass applies the lines. A product listed in two lines is updated once per line.
    for (const auto& line : lines) {
        // Dereferenced without a check, because the first pass found every product and nothing has
        // been removed since, under the same lock.
        json& product = *find_by_id(products, line["product_id"].get<std::int64_t>());
        // A negative stock counts as 0. Since added is at least 1, the divisor below is never
        // zero.
        const std::int64_t before = std::max<std::int64_t>(0, product.value("quantity", std::int64_t{0}));
        const std::int64_t added = line["quantity"].get<std::int64_t>();
        // When no cost is stored, the purchase price stands in, so the average becomes the new
        // price.
        const double old_cost = product.contains("cost_price") && product["cost_price"].is_number()
                                    ? product["cost_price"].get<double>()
                                    : line["purchase_price"].get<double>();
        // Weighted average cost. For example, 4 in stock at 1650 plus 6 bought at 1700 give (6600
        // + 10200) / 10 = 1680.
        const double cost = (old_cost * static_cast<double>(before) +
                             line["purchase_price"].get<double>() * static_cast<double>(added)) /
                            static_cast<double>(before + added);
        product["quantity"] = before + added;
        // The average is rounded to two decimals before it is stored.
        product["cost_price"] = std::round(cost * 100) / 100;
        // The line's sale price replaces the product's, so the point of sale sells at that price
        // from now on.
        product["sale_price"] = line["sale_price"];
    }
    json& purchases = list(shop, "purchases");
    // The sample purchases use ids 1 to 4, so with no stored counter the first new purchase gets
    // id 5.
    json purchase = {{"id", next_id(shop, "next_purchase_id", purchases)},
                     {"supplier_id", *supplier_id},
                     {"supplier_name", (*supplier)["name"]},
                     {"purchase_date", date},
                     {"user_name", kShopUser},
                     {"total", total},
                     {"paid_amount", *paid},
                     {"due_amount", total - *paid},
                     {"payment_status", payment_status(total, *paid)},
                     {"notes", text_of(*body, "notes")},
                     {"items", lines},
                     {"created_at", now_text()}};
    // Inserted at the front, so the purchase list stays newest first like the sample data.
    purchases.insert(purchases.begin(), purchase);
    answer(res, 201, {{"message", "تم تسجيل فاتورة الشراء وتحديث المخزون."}, {"data", purchase}});
}

void register_supplier_routes(Router& router) {
    router.on("GET", "/api/v1/suppliers", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& supplier : list(shop, "suppliers")) rows.push_back(supplier_row(shop, supplier));
        answer(res, 200, page_of(req, rows));
    });
    router.on("POST", "/api/v1/suppliers",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  // The name is checked before the lock; only the id assignment and the insert run
                  // under it.
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  auto supplier = read_supplier(*body, res);
                  if (!supplier) return;
                  std::lock_guard lock(shop.mutex);
                  json& suppliers = list(shop, "suppliers");
                  (*supplier)["id"] = next_id(shop, "next_supplier_id", suppliers);
                  suppliers.push_back(*supplier);
                  answer(res, 201, {{"message", "تمت إضافة المورد."}, {"data", supplier_row(shop, *supplier)}});
              }));
    router.on("PUT", R"(/api/v1/suppliers/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  auto body = object_body(req, res);
                  if (!body) return;
                  auto fields = read_supplier(*body, res);
                  if (!fields) return;
                  std::lock_guard lock(shop.mutex);
                  json* supplier = find_by_id(list(shop, "suppliers"), path_id(req));
                  if (!supplier) return answer_message(res, 404, "المورد غير موجود.");
                  supplier->update(*fields);
                  // Purchases copy the supplier's name, so a rename rewrites it in each of that
                  // supplier's purchases.
                  for (auto& purchase : list(shop, "purchases"))
                      if (int_of(purchase, "supplier_id") == id_of(*supplier)) purchase["supplier_name"] = (*fields)["name"];
                  answer(res, 200, {{"message", "تم تحديث بيانات المورد."}, {"data", supplier_row(shop, *supplier)}});
              }));
    router.on("DELETE", R"(/api/v1/suppliers/(\d+))",
              once_per_operation([](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!require_auth(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  json& suppliers = list(shop, "suppliers");
                  const std::int64_t id = path_id(req);
                  if (!find_by_id(suppliers, id)) return answer_message(res, 404, "المورد غير موجود.");
                  // A supplier with any purchase cannot be deleted, so purchases never point at a
                  // missing supplier through this route.
                  for (const auto& purchase : list(shop, "purchases"))
                      if (int_of(purchase, "supplier_id") == id)
                          return answer_message(res, 422, "لا يمكن حذف مورد لديه فواتير شراء.");
                  erase_by_id(suppliers, id);
                  answer_message(res, 200, "تم حذف المورد.");
              }));

    router.on("GET", "/api/v1/purchases", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        json rows = json::array();
        for (const auto& purchase : list(shop, "purchases")) {
            json row = purchase;
            // The list leaves out each purchase's items; the single-purchase route below returns
            // them.
            row.erase("items");
            rows.push_back(row);
        }
        answer(res, 200, page_of(req, rows));
    });
    router.on("GET", R"(/api/v1/purchases/(\d+))", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!require_auth(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        const json* purchase = find_by_id(list(shop, "purchases"), path_id(req));
        if (!purchase) return answer_message(res, 404, "فاتورة الشراء غير موجودة.");
        answer(res, 200, *purchase);
    });
    // The handler is a named function rather than a lambda; once_per_operation wraps it like the
    // others.
    router.on("POST", "/api/v1/purchases", once_per_operation(create_purchase));
}

// ---- the sample shop ----

std::string decode_base64(const char* text) {
    // Decodes with OpenSSL's EVP_DecodeBlock, which works on whole four-character groups and
    // counts padded positions as output bytes.
    const std::string in = text;
    // Three bytes per four input characters is the most the decoder writes.
    std::string out(in.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    // A negative return means the input was not valid base64; the result is then empty.
    if (n < 0) return {};
    std::size_t length = static_cast<std::size_t>(n);
    // Each trailing '=' stands for a byte that EVP_DecodeBlock still counted, so one is dropped
    // per '='. For example, 8 characters ending in "==" decode to 6 counted bytes, of which 4 are
    // kept.
    if (!in.empty() && in.back() == '=') --length;
    if (in.size() > 1 && in[in.size() - 2] == '=') --length;
    out.resize(length);
    return out;
}

std::string days_ago(int days) {
    using namespace std::chrono;
    // Counts whole days back from today's date on the system clock (UTC based), so sample dates
    // move with the day the server starts.
    const year_month_day day{floor<std::chrono::days>(system_clock::now()) - std::chrono::days(days)};
    char out[16];
    // Formats the date as YYYY-MM-DD, the same shape calendar_date accepts.
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return out;
}

json sample_suppliers() {
    auto supplier = [](std::int64_t id, const char* name, const char* phone, const char* email, const char* address) {
        return json{{"id", id}, {"name", name}, {"phone", phone}, {"email", email}, {"address", address}};
    };
    // Ids 1 to 5; the sample purchases refer to suppliers 1, 2, 3 and 5.
    return json::array({
        supplier(1, "شركة الأمل للاتصالات", "0944123456", "sales@alamal-tel.sy", "دمشق - شارع الحمراء"),
        supplier(2, "مؤسسة النور للإلكترونيات", "0933765432", "info@alnour-elec.sy", "حلب - العزيزية"),
        supplier(3, "مستودع الشام للإكسسوارات", "0955987321", "", "دمشق - البرامكة، بناء الريس"),
        supplier(4, "الوكيل الذهبي للهواتف", "0988456123", "golden.agent@mail.sy", "حمص - شارع الدبلان"),
        supplier(5, "بطاقات سوريا للشحن", "0966321654", "cards@syria-topup.sy", "اللاذقية - حي الزراعة"),
    });
}

json sample_categories() {
    // Ids 1 to 5. Each of them has at least one sample subcategory, so none can be deleted until
    // those subcategories are.
    return json::array({
        {{"id", 1}, {"name", "هواتف"}, {"description", "الهواتف الذكية والأساسية من كل الشركات"}},
        {{"id", 2}, {"name", "شواحن"}, {"description", "شواحن الجدار والسيارة والكابلات"}},
        {{"id", 3}, {"name", "أغطية"}, {"description", "الأغطية وواقيات الشاشة"}},
        {{"id", 4}, {"name", "بطاقات"}, {"description", "بطاقات شحن الرصيد والباقات"}},
        {{"id", 5}, {"name", "سماعات"}, {"description", "سماعات سلكية ولاسلكية"}},
    });
}

json sample_subcategories() {
    auto sub = [](std::int64_t id, std::int64_t category, const char* name, const char* description) {
        return json{{"id", id}, {"category_id", category}, {"name", name}, {"description", description}};
    };
    // The ids below are the ones describe_sample_products assigns to products, such as 11 for the
    // smartphones and 21, 31 and 41 for the others.
    return json::array({
        sub(11, 1, "هواتف ذكية", "أندرويد و iOS"),
        sub(12, 1, "هواتف أساسية", "هواتف الأزرار والهواتف الاقتصادية"),
        sub(21, 2, "شواحن وكابلات", "شواحن سريعة وكابلات USB-C"),
        sub(31, 3, "حماية الهاتف", "أغطية سيليكون وجلد وزجاج حماية"),
        sub(41, 4, "بطاقات شحن", "بطاقات رصيد بفئات مختلفة"),
        sub(51, 5, "سماعات لاسلكية", "سماعات بلوتوث"),
    });
}

// The details the point of sale's sample products carry beside their catalog fields.
void describe_sample_products(Shop& shop) {
    // Each row gives a product id in pos_products, its subcategory, and its descriptive fields and
    // cost; description is set empty for every product.
    struct Detail {
        std::int64_t id, subcategory;
        const char *os, *color, *storage, *ram, *warranty;
        double cost;
    };
    const Detail details[] = {
        {101, 11, "android", "أسود", "128 جيجا", "6 جيجا", "سنة وكالة", 1650},
        {102, 11, "android", "أزرق", "256 جيجا", "8 جيجا", "سنة وكالة", 2010},
        {103, 11, "android", "رمادي", "64 جيجا", "4 جيجا", "ستة أشهر", 640},
        {104, 11, "ios", "ذهبي", "128 جيجا", "6 جيجا", "سنة دولية", 2850},
        {201, 21, "android", "أبيض", "", "", "ثلاثة أشهر", 60},
        {202, 21, "android", "أسود", "", "", "ثلاثة أشهر", 38},
        {203, 21, "android", "أبيض", "", "", "", 14},
        {301, 31, "android", "شفاف", "", "", "", 18},
        {302, 31, "android", "بني", "", "", "", 35},
        {303, 31, "android", "", "", "", "", 6},
        {401, 41, "android", "", "", "", "", 9.5},
        {402, 41, "android", "", "", "", "", 48},
    };
    for (const auto& d : details) {
        json* product = find_by_id(list(shop, "pos_products"), d.id);
        // A product missing from pos_products is skipped, so this only enriches products that are
        // already stored.
        if (!product) continue;
        (*product)["subcategory_id"] = d.subcategory;
        (*product)["operating_system"] = d.os;
        (*product)["cost_price"] = d.cost;
        (*product)["color"] = d.color;
        (*product)["storage"] = d.storage;
        (*product)["ram"] = d.ram;
        (*product)["warranty"] = d.warranty;
        (*product)["description"] = "";
        // Sets the category texts from the new subcategory_id, overwriting any category text the
        // product had.
        name_product_categories(shop, *product);
    }
}

json purchase_line(Shop& shop, std::int64_t product_id, std::int64_t quantity, double price, double sale) {
    // The name is taken from the stored product and is empty when that product is absent.
    const json* product = find_by_id(list(shop, "pos_products"), product_id);
    return {{"product_id", product_id},
            {"product_name", product ? (*product)["name"] : json("")},
            {"quantity", quantity},
            {"purchase_price", price},
            {"sale_price", sale},
            {"subtotal", price * static_cast<double>(quantity)}};
}

// Earlier purchases of the shop; the stock they brought is already in the catalog's quantities.
json sample_purchases(Shop& shop) {
    // Each sample purchase derives its total, due amount and status from its lines, as
    // create_purchase does. For example, purchase 3 totals 4 × 1650 + 6 × 640 = 10440; with 5000
    // paid, 5440 is due and it is partly paid.
    auto purchase = [&](std::int64_t id, std::int64_t supplier, const char* supplier_name, int days, double paid,
                        const char* notes, json items) {
        double total = 0;
        for (const auto& item : items) total += item["subtotal"].get<double>();
        return json{{"id", id},
                    {"supplier_id", supplier},
                    {"supplier_name", supplier_name},
                    {"purchase_date", days_ago(days)},
                    {"user_name", kShopUser},
                    {"total", total},
                    {"paid_amount", paid},
                    {"due_amount", total - paid},
                    {"payment_status", payment_status(total, paid)},
                    {"notes", notes},
                    {"items", items},
                    {"created_at", days_ago(days) + "T10:30:00Z"}};
    };
    // Newest first, ids 4 down to 1, dated 2, 6, 11 and 19 days before today. Purchase 4 totals
    // 660 with nothing paid; purchases 2 and 1 are paid in full at 2870 and 2360.
    return json::array({
        purchase(4, 3, "مستودع الشام للإكسسوارات", 2, 0, "الدفع نهاية الشهر",
                 json::array({purchase_line(shop, 301, 20, 18, 35), purchase_line(shop, 303, 50, 6, 15)})),
        purchase(3, 1, "شركة الأمل للاتصالات", 6, 5000, "",
                 json::array({purchase_line(shop, 101, 4, 1650, 1899), purchase_line(shop, 103, 6, 640, 749)})),
        purchase(2, 5, "بطاقات سوريا للشحن", 11, 2870, "",
                 json::array({purchase_line(shop, 401, 100, 9.5, 10), purchase_line(shop, 402, 40, 48, 50)})),
        purchase(1, 2, "مؤسسة النور للإلكترونيات", 19, 2360, "شحنة الشواحن الأولى",
                 json::array({purchase_line(shop, 201, 30, 60, 85), purchase_line(shop, 203, 40, 14, 25)})),
    });
}

void store_sample_image(Shop& shop, const std::string& kind, std::int64_t id, const char* file_name,
                        const char* base64) {
    // Each sample picture is decoded once and stored as binary under kind/id, the same key the
    // upload route writes.
    const std::string bytes = decode_base64(base64);
    // The stored file name has no version prefix. Products 101 and 102 share the same picture data
    // and file name.
    shop.data["catalog_images"][kind + "/" + std::to_string(id)] = {
        {"file_name", file_name}, {"bytes", json::binary_t(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))}};
}

void fill_sample_shop(Shop& shop) {
    // Categories and subcategories are stored before describe_sample_products, which looks them up
    // to set each product's category texts.
    shop.data["suppliers"] = sample_suppliers();
    shop.data["categories"] = sample_categories();
    shop.data["subcategories"] = sample_subcategories();
    describe_sample_products(shop);
    shop.data["purchases"] = sample_purchases(shop);
    namespace img = sample_images;
    // The pictures go straight into catalog_images; a later call of register_backup_routes, which
    // resets that key, would drop them.
    store_sample_image(shop, "categories", 1, "phones.png", img::k_phones);
    store_sample_image(shop, "categories", 2, "chargers.png", img::k_chargers);
    store_sample_image(shop, "categories", 3, "covers.png", img::k_covers);
    store_sample_image(shop, "subcategories", 11, "smartphones.png", img::k_smart);
    store_sample_image(shop, "products", 101, "nova-x5.png", img::k_nova);
    store_sample_image(shop, "products", 102, "nova-x5.png", img::k_nova);
    store_sample_image(shop, "products", 201, "charger-25w.png", img::k_charger);
}

}  // namespace

void register_catalog_routes(Router& router, Shop& shop, bool sample_data) {
    {
        // The sample data is filled under the lock before any route is registered.
        std::lock_guard lock(shop.mutex);
        if (sample_data) {
            fill_sample_shop(shop);
        } else {
            // Without sample data only these four lists are emptied; pos_products and
            // catalog_images are left as they are.
            for (const char* key : {"suppliers", "purchases", "categories", "subcategories"})
                shop.data[key] = json::array();
        }
    }
    register_category_routes(router);
    // Product routes work on pos_products, the same records the point of sale reads, so changes
    // made here show up there.
    register_product_routes(router);
    register_supplier_routes(router);
}

}  // namespace quorvel::fake
