// The point-of-sale commands on the local database, called through the dispatcher.
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "harness.h"
#include "offline/local_commands.h"
#include "raw_db.h"

namespace quorvel {
namespace {

using testing::RawDb;
using testing::TestApp;

// These are the exact texts the commands answer. They are compared whole, so any change of wording
// fails these tests. The cases show which input draws which text; for example, kNeedName is drawn
// by a missing, blank or non-text name or phone.
const std::string kNeedName = "أدخل اسم العميل ورقم هاتفه قبل حفظ الفاتورة.";
const std::string kTooLong = "اسم العميل أو رقم الهاتف أطول من الحد المسموح.";
const std::string kBadType = "نوع البيع غير مدعوم في نقطة البيع حالياً.";
const std::string kNeedDue = "حدد تاريخ استحقاق الدين.";
const std::string kNeedItems = "أضف منتجاً واحداً على الأقل إلى الفاتورة.";
const std::string kBadProduct = "معرّف أحد المنتجات غير صالح.";
const std::string kBadQuantity = "كمية أحد المنتجات غير صالحة.";
const std::string kUnknownProduct = "المنتج غير موجود في القائمة المحلية. اتصل بالإنترنت لمزامنتها.";
const std::string kNoConflictedSale = "لم يتم العثور على فاتورة متعارضة قابلة للحذف.";
const std::string kNoConflictedOperation = "لم يتم العثور على عملية متعارضة قابلة للحذف.";
// INT64_MAX as text. It is the stock of catalog product 3, and it is also the available count
// shown when a sum of quantities passes the 64-bit range.
const std::string kMax = "9223372036854775807";

// Builds the stock refusal around the available count, which the tests show can be zero or
// negative: with 2 held of a product stocked at 1, it reads "-1".
std::string over_available(const std::string& available) {
    return "الكمية المطلوبة تتجاوز المتاح محلياً (المتاح: " + available + "). حدّث المخزون عند الاتصال.";
}

// Used for the length limits: 255 copies of a two-byte letter (510 bytes) pass and 256 are
// refused, while 25 digits pass and 26 are refused.
std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// A sale that every check accepts against the fixture's catalog: one unit of product 1, which has
// 5 in stock. Each case changes one or a few members of it.
json base_sale() {
    return json::parse(R"({"customer_name":"أحمد","customer_phone":"0790000000","sale_type":"full_payment",
        "debt_due_date":null,"paid_amount":0,"invoiced_at":"2024-05-01T10:00:00.000Z","notes":"",
        "items":[{"product_id":1,"quantity":1,"unit_price":2.5}]})");
}

json items(const char* text) { return json::parse(text); }

// The product list built as a value, in the command's order, to be written by the JSON writer.
ordered_json products_as_value(App& app) {
    ordered_json list = ordered_json::array();
    auto connection = open_local_database(app);
    // On a failed open or prepare, the error is returned in place of the list; the caller's
    // is_array check turns that into a test failure.
    if (!connection) return connection.error();
    auto select = Statement::prepare(*connection, "SELECT id, name, sku, quantity, sale_price, category "
                                                  "FROM pos_products ORDER BY name COLLATE NOCASE");
    if (!select) return select.error();
    // sku and category may be NULL in the table; they become JSON null rather than empty text.
    auto text_or_null = [&](int column) {
        return select->column_is_null(column) ? ordered_json(nullptr) : ordered_json(select->column_text(column));
    };
    // step() yields an error, false when no row is left, or true for a row; the loop stops on
    // either of the first two.
    for (auto row = select->step(); row && *row; row = select->step())
        list.push_back({{"id", select->column_int64(0)},
                        {"name", select->column_text(1)},
                        {"sku", text_or_null(2)},
                        {"quantity", select->column_int64(3)},
                        {"sale_price", select->column_double(4)},
                        {"category", text_or_null(5)}});
    return list;
}

using Change = std::function<void(json&)>;

// One queue_pos_sale case for run_cases: a change applied to base_sale, and the expected refusal
// text.
struct SaleCase {
    const char* what;
    Change change;
    std::string message;  // empty: the sale is queued
};

// A catalog to sell from; the schema comes from the first command.
class LocalCommands : public ::testing::Test {
protected:
    // The first command opens the local database and creates its schema, so the catalog rows can
    // only be inserted after it. Product 1 has 5 in stock, 2 has 3, -4 has 1 and 3 has INT64_MAX;
    // products 2, -4 and 3 have a NULL sku and category.
    void SetUp() override {
        auto first = t.call("get_local_sales");
        ASSERT_TRUE(first.ok) << first.text;
        db = std::make_unique<RawDb>(t.database_file());
        db->exec("INSERT INTO pos_products VALUES (1, 'سماعة', 'SKU-1', 5, 12.5, 'ملحقات'), (2, 'شاحن', NULL, 3, 7, NULL),"
                 " (-4, 'كابل', NULL, 1, 0, NULL), (3, 'مخزون كبير', NULL, " + kMax + ", 1, NULL)");
    }
    // Writes a pos_sales row directly, past the command's checks, so tests can store statuses and
    // payloads the command would not write, such as text that is not JSON. The values are bound as
    // parameters, so quotes in the payload need no escaping.
    void add_sale(const std::string& id, const std::string& status, const std::string& payload,
                  const std::string& created_at = "2024-01-01T00:00:00+00:00") {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->get(), "INSERT INTO pos_sales (id, status, payload_json, error_message, created_at) VALUES (?1, ?2, ?3, NULL, ?4)", -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, status.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, payload.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, created_at.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db->get());
        sqlite3_finalize(stmt);
    }
    testing::Answer queue(json sale) { return t.call("queue_pos_sale", {{"sale", std::move(sale)}}); }
    // Replaces only the items of base_sale, so the answer depends on the items and the stock
    // alone.
    testing::Answer queue_items(const char* item_list) {
        auto sale = base_sale();
        sale["items"] = items(item_list);
        return queue(sale);
    }
    // Each case starts from base_sale. A queued sale is deleted again so that its items do not
    // hold stock against later cases. A refused one must leave the database snapshot as it was
    // before the call.
    void run_cases(const std::vector<SaleCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto sale = base_sale();
            c.change(sale);
            auto before = db->snapshot();
            auto answer = queue(sale);
            if (c.message.empty()) {
                EXPECT_TRUE(answer.ok) << answer.text;
                db->exec("DELETE FROM pos_sales");
            } else {
                EXPECT_FALSE(answer.ok);
                EXPECT_EQ(answer.text, c.message);
                EXPECT_EQ(db->snapshot(), before);
            }
        }
    }

    TestApp t;
    // A second connection to the same file, opened in SetUp once the schema exists; tests use it
    // to seed rows, read them back and take snapshots.
    std::unique_ptr<RawDb> db;
};

// Steps that judge the sale alone come first and never open the database.
TEST(QueuePosSale, SaleChecksInOrderWithoutDatabase) {
    const std::vector<SaleCase> cases = {
        {"sale null", [](json& s) { s = nullptr; }, kNeedName},
        {"sale array", [](json& s) { s = json::array({s}); }, kNeedName},
        {"sale text", [](json& s) { s = "sale"; }, kNeedName},
        {"name of spaces", [](json& s) { s["customer_name"] = "  \t "; }, kNeedName},
        {"name of NBSP and ideographic space", [](json& s) { s["customer_name"] = "\u00A0\u3000\u2028"; }, kNeedName},
        {"name not text", [](json& s) { s["customer_name"] = 5; }, kNeedName},
        {"phone missing", [](json& s) { s.erase("customer_phone"); }, kNeedName},
        {"phone of spaces", [](json& s) { s["customer_phone"] = "\u202F"; }, kNeedName},
        {"name 256 letters", [](json& s) { s["customer_name"] = repeat("ب", 256); }, kTooLong},
        {"phone 26", [](json& s) { s["customer_phone"] = repeat("7", 26); }, kTooLong},
        {"type letter case", [](json& s) { s["sale_type"] = "Gift"; }, kBadType},
        {"type with space", [](json& s) { s["sale_type"] = " gift"; }, kBadType},
        {"type missing", [](json& s) { s.erase("sale_type"); }, kBadType},
        {"type not text", [](json& s) { s["sale_type"] = 3; }, kBadType},
        {"debt due null", [](json& s) { s["sale_type"] = "debt"; }, kNeedDue},
        {"debt due empty", [](json& s) { s["sale_type"] = "debt"; s["debt_due_date"] = ""; }, kNeedDue},
        {"debt due missing", [](json& s) { s["sale_type"] = "debt"; s.erase("debt_due_date"); }, kNeedDue},
        {"debt due not text", [](json& s) { s["sale_type"] = "debt"; s["debt_due_date"] = 20240101; }, kNeedDue},
        {"items empty", [](json& s) { s["items"] = json::array(); }, kNeedItems},
        {"items object", [](json& s) { s["items"] = {{"product_id", 1}, {"quantity", 1}}; }, kNeedItems},
        {"items missing", [](json& s) { s.erase("items"); }, kNeedItems},
        // Order: the earlier check wins.
        {"no name, bad type, no items",
         [](json& s) { s["customer_name"] = ""; s["sale_type"] = "x"; s.erase("items"); }, kNeedName},
        {"long name, bad type", [](json& s) { s["customer_name"] = repeat("ب", 256); s["sale_type"] = "x"; }, kTooLong},
        {"bad type, no items", [](json& s) { s["sale_type"] = "x"; s.erase("items"); }, kBadType},
        {"debt without due, no items", [](json& s) { s["sale_type"] = "debt"; s.erase("items"); }, kNeedDue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp t;
        auto sale = base_sale();
        c.change(sale);
        auto answer = t.call("queue_pos_sale", {{"sale", sale}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.message);
        EXPECT_FALSE(std::filesystem::exists(t.database_file()));
    }
}

// Item checks run over every item before any catalog lookup: a bad id in the second item wins over
// a good first item, and a bad quantity in the second item wins over an unknown first product.
// Stock is summed per product across lines, so two lines of 2 of product 2 exceed its stock of 3.
TEST_F(LocalCommands, QueuePosSaleItemAndStockChecks) {
    auto set_items = [](const char* list) -> Change { return [list](json& s) { s["items"] = items(list); }; };
    run_cases({
        {"product id text", set_items(R"([{"product_id":"7","quantity":1}])"), kBadProduct},
        {"product id float", set_items(R"([{"product_id":7.0,"quantity":1}])"), kBadProduct},
        {"product id past 64 bits", set_items(R"([{"product_id":9223372036854775808,"quantity":1}])"), kBadProduct},
        {"product id missing", set_items(R"([{"quantity":1}])"), kBadProduct},
        {"item not object", set_items(R"([5])"), kBadProduct},
        {"bad product and bad quantity", set_items(R"([{"product_id":"7","quantity":0}])"), kBadProduct},
        {"quantity 0", set_items(R"([{"product_id":1,"quantity":0}])"), kBadQuantity},
        {"quantity -1", set_items(R"([{"product_id":1,"quantity":-1}])"), kBadQuantity},
        {"quantity 1.5", set_items(R"([{"product_id":1,"quantity":1.5}])"), kBadQuantity},
        {"quantity text", set_items(R"([{"product_id":1,"quantity":"2"}])"), kBadQuantity},
        {"quantity missing", set_items(R"([{"product_id":1}])"), kBadQuantity},
        {"quantity past 64 bits", set_items(R"([{"product_id":1,"quantity":9223372036854775808}])"), kBadQuantity},
        {"every item is read before the catalog", set_items(R"([{"product_id":1,"quantity":1},{"product_id":"x","quantity":1}])"),
         kBadProduct},
        {"unknown product before a bad quantity", set_items(R"([{"product_id":99,"quantity":1},{"product_id":1,"quantity":0}])"),
         kBadQuantity},
        {"unknown product", set_items(R"([{"product_id":99,"quantity":1}])"), kUnknownProduct},
        {"unknown product, any quantity", set_items(R"([{"product_id":99,"quantity":9223372036854775807}])"), kUnknownProduct},
        {"more than in stock", set_items(R"([{"product_id":1,"quantity":6}])"), over_available("5")},
        {"two lines of one product", set_items(R"([{"product_id":2,"quantity":2},{"product_id":2,"quantity":2}])"),
         over_available("3")},
        // Sums past 64 bits count as more than available instead of wrapping.
        {"sum wraps to negative", set_items(R"([{"product_id":3,"quantity":9223372036854775807},
                                               {"product_id":3,"quantity":9223372036854775807}])"),
         over_available(kMax)},
        {"sum one past the range", set_items(R"([{"product_id":3,"quantity":9223372036854775807},
                                                {"product_id":3,"quantity":1}])"),
         over_available(kMax)},
        {"all of the stock", set_items(R"([{"product_id":1,"quantity":5}])"), ""},
        {"whole range of a product", set_items(R"([{"product_id":3,"quantity":9223372036854775807}])"), ""},
        {"negative product id in catalog", set_items(R"([{"product_id":-4,"quantity":1}])"), ""},
        {"debt due of one space", [](json& s) { s["sale_type"] = "debt"; s["debt_due_date"] = " "; }, ""},
        {"gift without due", [](json& s) { s["sale_type"] = "gift"; s.erase("debt_due_date"); }, ""},
        {"255 letters and 25 digits inside spaces",
         [](json& s) {
             // Surrounding spaces are not counted. Since 256 letters are refused, these 255
             // letters and 25 digits pass only because the NBSP, U+3000, U+2009 and newline around
             // them are left out of the length.
             s["customer_name"] = "\u3000" + repeat("ب", 255) + "\u00A0 ";
             s["customer_phone"] = "\u2009" + repeat("7", 25) + "\n";
         },
         ""},
    });
}

// The stored payload is the sale written back by the JSON writer: members sorted, the duplicate
// notes kept as its last value "b", 2.50 written as 2.5 while 5.0 stays 5.0, the name and phone
// kept with their spaces, and client_request_id replaced by the new id. The id must be a version 4
// UUID in lower-case hex.
TEST_F(LocalCommands, QueuedSaleIsStoredAsReceivedWithItsId) {
    json args = json::parse(R"({"sale":{"sale_type":"gift","customer_name":"  سارة\u00a0","customer_phone":" 0791234567 ",
        "items":[{"unit_price":2.50,"quantity":2,"product_id":1,"note":"x"}],"notes":"a","notes":"b","paid_amount":0,
        "client_request_id":"mine","extra":{"z":1,"a":5.0}}})");
    auto answer = t.call("queue_pos_sale", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    std::string id = answer.value().get<std::string>();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;

    std::string stored = "{\"client_request_id\":\"" + id +
                         "\",\"customer_name\":\"  سارة\u00A0\",\"customer_phone\":\" 0791234567 \","
                         "\"extra\":{\"a\":5.0,\"z\":1},\"items\":[{\"note\":\"x\",\"product_id\":1,\"quantity\":2,"
                         "\"unit_price\":2.5}],\"notes\":\"b\",\"paid_amount\":0,\"sale_type\":\"gift\"}";
    auto row = db->rows("SELECT id, status, payload_json, error_message FROM pos_sales");
    ASSERT_EQ(row.size(), 1u);
    // The rows helper joins the columns with '|' and shows a null error as NULL.
    EXPECT_EQ(row[0], id + "|pending|" + stored + "|NULL");
    std::string created = db->one("SELECT created_at FROM pos_sales");
    // created_at is in UTC with a +00:00 offset, and has either no fraction or 3, 6 or 9 fraction
    // digits.
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << created;

    auto sales = t.call("get_local_sales");
    ASSERT_TRUE(sales.ok) << sales.text;
    // The list gives the payload as a value in the same text as stored, with a null error and
    // other_account false.
    EXPECT_EQ(sales.text, "[{\"id\":\"" + id + "\",\"status\":\"pending\",\"error\":null,\"created_at\":\"" + created +
                              "\",\"payload\":" + stored + ",\"other_account\":false}]");

    // A second sale gets its own id.
    auto again = t.call("queue_pos_sale", args);
    ASSERT_TRUE(again.ok) << again.text;
    // The answers are compared as texts, which hold the quoted ids.
    EXPECT_NE(again.text, answer.text);
}

// Product 1 has 5 in stock. Pending p1 holds 2 and conflicting c1 holds 1, so 2 are left and 3 are
// refused. Synced s1 and the items of p2 to p4 hold nothing. Discarding c1 frees 1, so 3 pass;
// those 3 are then pending too, which leaves 5 - 2 - 3 = 0.
TEST_F(LocalCommands, PendingAndConflictingSalesHoldStock) {
    add_sale("p1", "pending", R"({"items":[{"product_id":1,"quantity":2}]})");
    add_sale("c1", "conflict", R"({"items":[{"product_id":1,"quantity":1}]})");
    add_sale("s1", "synced", R"({"items":[{"product_id":1,"quantity":5},{"product_id":2,"quantity":3}]})");
    // Items that hold nothing: not integers, missing members, no items array, not an object.
    add_sale("p2", "pending",
             R"({"items":[{"product_id":"1","quantity":9},{"product_id":1,"quantity":1.5},{"product_id":1},7,
                          {"product_id":1,"quantity":9223372036854775808}]})");
    add_sale("p3", "pending", R"({"items":{"product_id":1,"quantity":4}})");
    add_sale("p4", "pending", R"([{"product_id":1,"quantity":4}])");

    EXPECT_EQ(queue_items(R"([{"product_id":1,"quantity":3}])").text, over_available("2"));
    EXPECT_TRUE(queue_items(R"([{"product_id":2,"quantity":3}])").ok) << "a synced sale holds nothing";
    auto discarded = t.call("discard_conflicted_sale", {{"saleId", "c1"}});
    ASSERT_TRUE(discarded.ok) << discarded.text;
    EXPECT_EQ(discarded.text, "null");
    auto passed = queue_items(R"([{"product_id":1,"quantity":3}])");
    EXPECT_TRUE(passed.ok) << passed.text;
    EXPECT_EQ(queue_items(R"([{"product_id":1,"quantity":1}])").text, over_available("0"));
}

TEST_F(LocalCommands, HeldQuantitiesOfAnySignAndBeyondTheCatalog) {
    // Product -4 has 1 in stock and p1 holds 2, so 1 - 2 = -1 is shown as available.
    add_sale("p1", "pending", R"({"items":[{"product_id":-4,"quantity":2}]})");
    EXPECT_EQ(queue_items(R"([{"product_id":-4,"quantity":1}])").text, over_available("-1"));

    // Two rows each holding the whole range: the held sum must not wrap around.
    add_sale("p2", "pending", R"({"items":[{"product_id":3,"quantity":9223372036854775807}]})");
    add_sale("p3", "conflict", R"({"items":[{"product_id":3,"quantity":9223372036854775807}]})");
    // Product 3 has INT64_MAX, and two rows hold INT64_MAX each: (2^63 - 1) - 2(2^63 - 1) = -(2^63
    // - 1), shown as "-" followed by kMax.
    EXPECT_EQ(queue_items(R"([{"product_id":3,"quantity":1}])").text, over_available("-" + kMax));

    // A negative stored quantity counts with its sign.
    add_sale("p4", "pending", R"({"items":[{"product_id":2,"quantity":-2},{"product_id":2,"quantity":0}]})");
    // Product 2 has 3 in stock and its held lines sum to -2, so 5 are available and a quantity of
    // 5 passes.
    EXPECT_TRUE(queue_items(R"([{"product_id":2,"quantity":5}])").ok);
}

// A catalog quantity that is not an integer is a failed stock read, not a rounded count.
TEST_F(LocalCommands, CatalogQuantityThatIsNoIntegerFailsTheStockCheck) {
    // Product 9's quantity is the real 2.5 and product 10's is the text 'many'. Each must be
    // refused with the stock-read prefix followed by some detail, and must leave the database
    // unchanged.
    db->exec("INSERT INTO pos_products VALUES (9, 'كسر', NULL, 2.5, 1, NULL), (10, 'نص', NULL, 'many', 1, NULL)");
    const std::string prefix = "تعذّر التحقق من كمية المنتج المحلية: ";
    for (const char* item : {R"([{"product_id":9,"quantity":1}])", R"([{"product_id":10,"quantity":1}])"}) {
        SCOPED_TRACE(item);
        auto before = db->snapshot();
        auto answer = queue_items(item);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.text.starts_with(prefix)) << answer.text;
        EXPECT_GT(answer.text.size(), prefix.size());
        EXPECT_EQ(db->snapshot(), before);
    }
}

TEST_F(LocalCommands, StoredPayloadThatIsNotJson) {
    // A pending row whose payload is not JSON makes the sales list fail, and it makes queueing
    // fail too, because pending payloads are read for held stock.
    add_sale("broken", "pending", "{not json");
    auto sales = t.call("get_local_sales");
    EXPECT_FALSE(sales.ok);
    EXPECT_EQ(sales.text.rfind("تعذّرت قراءة سجل المبيعات المحلي: ", 0), 0u) << sales.text;

    auto before = db->snapshot();
    auto queued = queue(base_sale());
    EXPECT_FALSE(queued.ok);
    EXPECT_EQ(queued.text.rfind("بيانات فاتورة محلية غير صالحة: ", 0), 0u) << queued.text;
    EXPECT_EQ(db->snapshot(), before);

    // As a conflict the row still holds stock and still fails the queue. Once it is synced, its
    // payload is no longer read and the sale passes.
    db->exec("UPDATE pos_sales SET status = 'conflict'");
    EXPECT_FALSE(queue(base_sale()).ok);
    db->exec("UPDATE pos_sales SET status = 'synced'");
    EXPECT_TRUE(queue(base_sale()).ok) << "a synced row is not read for held stock";
}

TEST_F(LocalCommands, DiscardsRemoveOnlyConflictingRows) {
    // The refused cases cover a wrong status, an unknown id, an id with an added space, an id from
    // the other table, and rows of another account. Each must answer the not-found text and change
    // nothing.
    add_sale("s-pending", "pending", "{}");
    add_sale("s-synced", "synced", "{}");
    add_sale("s-conflict", "conflict", "{}");
    db->exec("INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at) VALUES ('o-pending', 'POST', '/api/v1/a', '{}', 'pending', NULL, 't'),"
             " ('o-synced', 'PUT', '/api/v1/a', NULL, 'synced', NULL, 't'),"
             " ('o-conflict', 'DELETE', '/api/v1/a', NULL, 'conflict', 'مرفوض', 't')");
    // Held back by the server (a refusal kept on a pending row): it can go as a conflict can.
    db->exec("INSERT INTO api_operations (id, method, path, status, error_message, error_status, created_at)"
             " VALUES ('o-held', 'POST', '/api/v1/a', 'pending', 'ممنوع', 403, 't')");
    // Rows of another account than the signed-in one (none here) wait for it.
    db->exec("INSERT INTO api_operations (id, method, path, status, error_message, error_status, created_at, account_key)"
             " VALUES ('o-other', 'POST', '/api/v1/a', 'conflict', 'مرفوض', 422, 't', 'someone'),"
             " ('o-other-held', 'POST', '/api/v1/a', 'pending', 'ممنوع', 403, 't', 'someone')");
    db->exec("INSERT INTO pos_sales (id, status, payload_json, created_at, account_key)"
             " VALUES ('s-other', 'conflict', '{}', 't', 'someone')");
    struct Case {
        const char* command;
        const char* key;
        const char* id;
        std::string not_found;
    } refused[] = {
        {"discard_conflicted_sale", "saleId", "s-pending", kNoConflictedSale},
        {"discard_conflicted_sale", "saleId", "s-synced", kNoConflictedSale},
        {"discard_conflicted_sale", "saleId", "nothing", kNoConflictedSale},
        {"discard_conflicted_sale", "saleId", " s-conflict", kNoConflictedSale},
        {"discard_conflicted_sale", "saleId", "o-conflict", kNoConflictedSale},
        {"discard_conflicted_api_operation", "operationId", "o-pending", kNoConflictedOperation},
        {"discard_conflicted_api_operation", "operationId", "o-synced", kNoConflictedOperation},
        {"discard_conflicted_api_operation", "operationId", "o-conflict ", kNoConflictedOperation},
        {"discard_conflicted_api_operation", "operationId", "s-conflict", kNoConflictedOperation},
        {"discard_conflicted_sale", "saleId", "s-other", kNoConflictedSale},
        {"discard_conflicted_api_operation", "operationId", "o-other", kNoConflictedOperation},
        {"discard_conflicted_api_operation", "operationId", "o-other-held", kNoConflictedOperation},
    };
    // The snapshot is taken once, before all refused calls, so none of them may change any row.
    auto before = db->snapshot();
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.command) + " " + c.id);
        auto answer = t.call(c.command, {{c.key, c.id}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.not_found);
    }
    EXPECT_EQ(db->snapshot(), before);

    // Each discard answers null. Discarding s-conflict a second time finds nothing and gets the
    // not-found text. The remaining ids show that the other account's rows and the pending and
    // synced rows stay.
    EXPECT_EQ(t.call("discard_conflicted_sale", {{"saleId", "s-conflict"}}).text, "null");
    EXPECT_EQ(t.call("discard_conflicted_api_operation", {{"operationId", "o-conflict"}}).text, "null");
    EXPECT_EQ(t.call("discard_conflicted_api_operation", {{"operationId", "o-held"}}).text, "null");
    EXPECT_EQ(db->rows("SELECT id FROM pos_sales ORDER BY id"),
              (std::vector<std::string>{"s-other", "s-pending", "s-synced"}));
    EXPECT_EQ(db->rows("SELECT id FROM api_operations ORDER BY id"),
              (std::vector<std::string>{"o-other", "o-other-held", "o-pending", "o-synced"}));
    EXPECT_EQ(t.call("discard_conflicted_sale", {{"saleId", "s-conflict"}}).text, kNoConflictedSale);
}

TEST_F(LocalCommands, ListsAndTheirOrder) {
    db->exec("DELETE FROM pos_products");
    // With the catalog emptied and no sales or operations, each list answers an empty array.
    EXPECT_EQ(t.call("get_pos_products").text, "[]");
    EXPECT_EQ(t.call("get_local_sales").text, "[]");
    EXPECT_EQ(t.call("get_local_api_operations").text, "[]");

    db->exec("INSERT INTO pos_products VALUES (1, 'b', NULL, 0, 3, NULL), (2, 'زيت', 'Z', 1, 0.25, 'c'),"
             " (3, 'A', 'x', 2, 1.5, NULL), (4, 'a2', NULL, 3, 2, 'k'), (5, 'Émile', NULL, 4, 0, NULL)");
    auto products = t.call("get_pos_products");
    ASSERT_TRUE(products.ok) << products.text;
    std::vector<std::string> names;
    for (const auto& p : products.value()) names.push_back(p["name"]);
    // Names sort with NOCASE, which folds only ASCII letters, so "A", "a2" and "b" sort among
    // themselves, and "Émile" and the Arabic name, whose first bytes lie above ASCII, come after
    // them.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a2", "b", "Émile", "زيت"}));
    // The first object fixes the member order and forms: id, name, sku, quantity, sale_price,
    // category, with a NULL category written as null.
    EXPECT_EQ(products.text.substr(0, products.text.find('}') + 1),
              R"([{"id":3,"name":"A","sku":"x","quantity":2,"sale_price":1.5,"category":null})");
    EXPECT_TRUE(products.value()[1]["sale_price"].is_number());
    // a2's sale_price was stored as the integer 2 and must still come back as a number equal to
    // 2.0.
    EXPECT_EQ(products.value()[1]["sale_price"].get<double>(), 2.0);

    // A payload not written in sorted order is answered sorted, like every generic value.
    add_sale("old", "synced", R"({"n":1,"a":{"y":1,"x":2}})", "2024-01-01T08:00:00+00:00");
    add_sale("new", "conflict", R"({"n":3})", "2024-01-01T08:00:00.250001+00:00");
    add_sale("mid", "pending", R"({"n":2})", "2024-01-01T08:00:00.250+00:00");
    db->exec("UPDATE pos_sales SET error_message = 'مرفوض' WHERE id = 'new'");
    auto sales = t.call("get_local_sales");
    ASSERT_TRUE(sales.ok) << sales.text;
    EXPECT_EQ(sales.text,
              R"([{"id":"new","status":"conflict","error":"مرفوض","created_at":"2024-01-01T08:00:00.250001+00:00","payload":{"n":3},"other_account":false},)"
              R"({"id":"mid","status":"pending","error":null,"created_at":"2024-01-01T08:00:00.250+00:00","payload":{"n":2},"other_account":false},)"
              R"({"id":"old","status":"synced","error":null,"created_at":"2024-01-01T08:00:00+00:00","payload":{"a":{"x":2,"y":1},"n":1},"other_account":false}])");

    // A refusal's status and the account: o3 was made by another account than the signed-in one.
    db->exec("INSERT INTO signed_in_account VALUES (1, 'me', 'h')");
    db->exec("INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at, error_status, account_key) VALUES"
             " ('o1', 'POST', '/api/v1/x?a=1', '{\"k\":1}', 'pending', NULL, '2024-01-02T00:00:00+00:00', NULL, 'me'),"
             " ('o2', 'DELETE', '/api/v1/y', NULL, 'conflict', 'لا', '2024-01-03T00:00:00+00:00', 422, 'me'),"
             " ('o3', 'PUT', '/api/v1/z/1', NULL, 'pending', 'عطل', '2024-01-01T00:00:00+00:00', 500, 'you')");
    auto operations = t.call("get_local_api_operations");
    ASSERT_TRUE(operations.ok) << operations.text;
    EXPECT_EQ(operations.text,
              R"([{"id":"o2","method":"DELETE","path":"/api/v1/y","status":"conflict","error":"لا","created_at":"2024-01-03T00:00:00+00:00","error_status":422,"other_account":false},)"
              R"({"id":"o1","method":"POST","path":"/api/v1/x?a=1","status":"pending","error":null,"created_at":"2024-01-02T00:00:00+00:00","error_status":null,"other_account":false},)"
              R"({"id":"o3","method":"PUT","path":"/api/v1/z/1","status":"pending","error":"عطل","created_at":"2024-01-01T00:00:00+00:00","error_status":500,"other_account":true}])");
}

// A year of sent rows with held rows of two accounts among them, some older than every sent row
// and some newer: a window of the newest sent rows keeps every held one, in the list's order.
class SentWindow : public LocalCommands {
protected:
    static constexpr int kSent = 1000;
    // Turns i seconds into a time on one day. Sent rows sit at 10, 12, …, 2008 seconds, so held
    // rows at 1 and 2 come before all of them, 1001 (odd) falls between two of them without a tie,
    // and 5000 and 5001 come after all of them.
    static std::string at(int i) {
        char text[40];
        std::snprintf(text, sizeof text, "2025-03-01T%02d:%02d:%02d+00:00", i / 3600, i / 60 % 60, i % 60);
        return text;
    }
    void SetUp() override {
        LocalCommands::SetUp();
        db->exec("INSERT INTO signed_in_account VALUES (1, 'me', 'h')");
        // All 2010 inserts (1000 sent and 5 held, in both tables) run in one transaction.
        db->exec("BEGIN");
        for (int i = 0; i < kSent; ++i) {
            const std::string id = "s" + std::to_string(i), when = at(10 + i * 2);
            db->exec("INSERT INTO pos_sales (id, status, payload_json, created_at, account_key) VALUES ('" + id +
                     "', 'synced', '{\"n\":" + std::to_string(i) + "}', '" + when + "', 'me')");
            db->exec("INSERT INTO api_operations (id, method, path, status, created_at, account_key) VALUES ('o" +
                     std::to_string(i) + "', 'POST', '/api/v1/x', 'synced', '" + when + "', 'me')");
        }
        // Held: before every sent row, among them, after them; of this account and another.
        struct Held {
            const char* id;
            const char* status;
            int when;
            const char* account;
        };
        for (const Held& h : {Held{"h-old", "pending", 1, "me"}, Held{"h-old-you", "conflict", 2, "you"},
                              Held{"h-mid", "conflict", 1001, "you"}, Held{"h-new", "pending", 5000, "me"},
                              Held{"h-new-you", "pending", 5001, "you"}}) {
            db->exec(std::string("INSERT INTO pos_sales (id, status, payload_json, created_at, account_key) VALUES ('") +
                     h.id + "', '" + h.status + "', '{}', '" + at(h.when) + "', '" + h.account + "')");
            db->exec(std::string("INSERT INTO api_operations (id, method, path, status, created_at, account_key) VALUES ('") +
                     h.id + "', 'PUT', '/api/v1/y', '" + h.status + "', '" + at(h.when) + "', '" + h.account + "')");
        }
        db->exec("COMMIT");
    }
    // The ids the window must answer, newest first: every held row and the `limit` newest sent.
    static std::vector<std::string> expected_ids(const json& full, int limit) {
        std::vector<std::string> ids;
        int sent = 0;
        // The full list is already newest first. Every non-synced row is kept, and synced rows are
        // kept only while fewer than limit have been taken; limit 0, for example, keeps just the
        // five held rows.
        for (const auto& row : full)
            if (row["status"] != "synced" || sent++ < limit) ids.push_back(row["id"]);
        return ids;
    }
};

// For every limit, the answer is an object with the rows under "sales" or "operations" and a
// synced_count that stays 1000 whatever the limit. Each row must equal the same row of the
// unwindowed list.
TEST_F(SentWindow, EveryHeldRowAndTheNewestSentOnes) {
    struct List {
        const char* command;
        const char* member;
    };
    for (const List list : {List{"get_local_sales", "sales"}, List{"get_local_api_operations", "operations"}}) {
        auto full = t.call(list.command);
        ASSERT_TRUE(full.ok) << full.text;
        ASSERT_EQ(full.value().size(), kSent + 5u);
        std::map<std::string, json> by_id;
        for (const auto& row : full.value()) by_id[row["id"]] = row;
        for (int limit : {0, 1, 100, 999, 1000}) {
            SCOPED_TRACE(std::string(list.command) + " " + std::to_string(limit));
            auto answer = t.call(list.command, {{"syncedLimit", limit}});
            ASSERT_TRUE(answer.ok) << answer.text;
            const json value = answer.value();
            EXPECT_EQ(answer.text.rfind(std::string("{\"") + list.member + "\":[", 0), 0u) << answer.text.substr(0, 40);
            EXPECT_EQ(value["synced_count"], kSent);
            std::vector<std::string> ids;
            for (const auto& row : value[list.member]) {
                ids.push_back(row["id"]);
                EXPECT_EQ(row, by_id[row["id"]]);  // each row exactly as the whole list gives it
            }
            EXPECT_EQ(ids, expected_ids(full.value(), limit));
        }
    }
    // With limit 2 the answer is: h-new-you (5001 s) and h-new (5000 s), the newest sent rows s999
    // (2008 s) and s998 (2006 s), then h-mid (1001 s), h-old-you (2 s) and h-old (1 s). Held rows
    // of the other account are kept too, and are marked as such.
    auto newest = t.call("get_local_sales", {{"syncedLimit", 2}}).value()["sales"];
    std::vector<std::string> ids;
    for (const auto& row : newest) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"h-new-you", "h-new", "s999", "s998", "h-mid", "h-old-you", "h-old"}));
    EXPECT_EQ(newest[0]["other_account"], true);
}

// The count is of every sent row as the table holds it, whoever wrote or changed the rows.
TEST_F(SentWindow, CountFollowsTheRows) {
    // A failed call gives -1, which no expected count equals.
    auto count = [&](const char* command) {
        auto answer = t.call(command, {{"syncedLimit", 0}});
        return answer.ok ? answer.value()["synced_count"].get<int>() : -1;
    };
    db->exec("UPDATE pos_sales SET status = 'synced' WHERE id IN ('h-old', 'h-mid')");
    db->exec("UPDATE pos_sales SET status = 'conflict' WHERE id = 's5'");
    db->exec("UPDATE pos_sales SET error_message = 'x' WHERE status = 'synced'");
    db->exec("DELETE FROM pos_sales WHERE id IN ('s1', 's2', 'h-new')");
    db->exec("INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES ('late', 'synced', '{}', 'z')");
    // Sales start at 1000 synced, plus h-old and h-mid made synced, minus s5 made conflicting,
    // minus the deleted s1 and s2 (h-new was pending), plus the new synced 'late' row with no
    // account: 1000. Setting error_message changes no count.
    EXPECT_EQ(count("get_local_sales"), kSent + 2 - 1 - 2 + 1);
    db->exec("UPDATE api_operations SET status = 'synced' WHERE status = 'pending'");
    db->exec("DELETE FROM api_operations WHERE id = 'o7'");
    // h-old, h-new and h-new-you were pending and become synced, then o7 is deleted: 1000 + 3 - 1
    // = 1002. h-new-you counts even though it belongs to 'you'.
    EXPECT_EQ(count("get_local_api_operations"), kSent + 3 - 1);
    db->exec("DELETE FROM pos_sales; DELETE FROM api_operations");
    EXPECT_EQ(count("get_local_sales"), 0);
    EXPECT_EQ(count("get_local_api_operations"), 0);
}

TEST_F(SentWindow, OneChangeById) {
    auto full = t.call("get_local_api_operations").value();
    std::map<std::string, json> by_id;
    for (const auto& row : full) by_id[row["id"]] = row;
    // o3 is a sent row, so lookup by id is not limited to held rows. The answer is a one-row array
    // equal to the full list's row.
    for (const char* id : {"h-new", "h-old-you", "o3"}) {
        SCOPED_TRACE(id);
        auto answer = t.call("get_local_api_operations", {{"operationId", id}});
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.value(), json::array({by_id[id]}));
    }
    // Ids must match exactly: another letter case or a trailing space finds nothing, and an empty
    // id answers an empty list too.
    for (const char* id : {"nobody", "", "H-NEW", "h-new "}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(t.call("get_local_api_operations", {{"operationId", id}}).text, "[]");
    }
    // A null operationId is treated as absent, and the whole list is answered.
    EXPECT_EQ(t.call("get_local_api_operations", {{"operationId", nullptr}}).value().size(), kSent + 5u);
}

TEST_F(SentWindow, RefusedArguments) {
    // The limit must be 0 to 1000. Asking for an id and a limit together is refused with the
    // "both" text even when the limit is out of range, as the -5 case shows. Wrong types fall to
    // the dispatcher, whose refusal names the key; c.args.begin().key() picks the only key of
    // those args.
    const std::string sales = "عدد المبيعات المرسلة المطلوب عرضها يجب أن يكون من 0 إلى 1000.";
    const std::string changes = "عدد التغييرات المرسلة المطلوب عرضها يجب أن يكون من 0 إلى 1000.";
    const std::string both = "اطلب إمّا تغييراً واحداً بمعرّفه أو آخر التغييرات المرسلة، لا الاثنين معاً.";
    struct Case {
        const char* command;
        json args;
        std::string message;  // empty: the dispatcher's own refusal, naming the key
    } cases[] = {
        {"get_local_sales", {{"syncedLimit", -1}}, sales},
        {"get_local_sales", {{"syncedLimit", 1001}}, sales},
        {"get_local_sales", {{"syncedLimit", std::numeric_limits<std::int64_t>::min()}}, sales},
        {"get_local_api_operations", {{"syncedLimit", 1001}}, changes},
        {"get_local_api_operations", {{"syncedLimit", 10}, {"operationId", "h-new"}}, both},
        {"get_local_api_operations", {{"syncedLimit", -5}, {"operationId", "h-new"}}, both},
        {"get_local_sales", {{"syncedLimit", "10"}}, ""},
        {"get_local_sales", {{"syncedLimit", 10.5}}, ""},
        {"get_local_api_operations", {{"operationId", 7}}, ""},
    };
    const auto before = db->snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto answer = t.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        if (c.message.empty())
            EXPECT_NE(answer.text.find(c.args.begin().key()), std::string::npos) << answer.text;
        else
            EXPECT_EQ(answer.text, c.message);
    }
    // None of the refused calls may change the database.
    EXPECT_EQ(db->snapshot(), before);
    // A stored sale that is not JSON fails the window as it fails the whole list.
    db->exec("UPDATE pos_sales SET payload_json = '{' WHERE id = 's999'");
    // s999 is the newest sent row, so a window of 5 includes it and fails. A window of 0 holds no
    // sent row, and the broken payload is not read.
    auto bad = t.call("get_local_sales", {{"syncedLimit", 5}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind("تعذّرت قراءة سجل المبيعات المحلي: ", 0), 0u) << bad.text;
    EXPECT_TRUE(t.call("get_local_sales", {{"syncedLimit", 0}}).ok);  // outside the window
}

// The product list is written row by row: the text equals the written value of the same rows,
// escapes, number forms and broken UTF-8 included, and a bad row still fails the whole list.
TEST_F(LocalCommands, ProductListTextIsTheWrittenValue) {
    // The rows bring quotes, a backslash, a slash, tab and control characters, a newline in a sku,
    // U+2028, invalid and cut UTF-8 cast from blobs, and reals such as 1e20, 0.1 and
    // 123456789.125. The expected text is dumped with error_handler_t::replace, so invalid bytes
    // are expected as replacement characters.
    db->exec("INSERT INTO pos_products VALUES (7, 'غطاء \"شفاف\" \\ /' || char(9) || char(1), 'S' || char(10), 2, 1e20, NULL),"
             " (8, CAST(X'41FF42' AS TEXT), CAST(X'C3' AS TEXT), 0, 0.1, 'x'), (9, '', '', 1, 1899, ''),"
             " (10, 'z', NULL, 3, 123456789.125, char(8232))");
    auto answer = t.call("get_pos_products");
    ASSERT_TRUE(answer.ok) << answer.text;
    const ordered_json value = products_as_value(t.app);
    ASSERT_TRUE(value.is_array()) << value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    EXPECT_EQ(answer.text, value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    // Product 9's sale_price of 1899 must be written as 1899.0.
    EXPECT_NE(answer.text.find(R"("sale_price":1899.0)"), std::string::npos);

    db->exec("UPDATE pos_products SET quantity = 'many' WHERE id = 9");
    auto bad = t.call("get_pos_products");
    EXPECT_FALSE(bad.ok);
    // A single row with a text quantity fails the whole list, and the message names column 3, the
    // quantity.
    EXPECT_EQ(bad.text, "تعذّرت قراءة المنتجات المحفوظة محلياً: unexpected value type in column 3");
}

// Each case lacks the key, misspells it or gives it the wrong type. The answer must name the
// command, and not even the database's folder may exist afterwards.
TEST(LocalCommandsNoDatabase, WrongArgumentsNeverOpenTheDatabase) {
    struct Case {
        const char* command;
        json args;
    } cases[] = {
        {"discard_conflicted_sale", json::object()},
        {"discard_conflicted_sale", {{"saleId", 5}}},
        {"discard_conflicted_sale", {{"saleId", nullptr}}},
        {"discard_conflicted_sale", {{"SaleId", "x"}}},
        {"discard_conflicted_api_operation", json::object()},
        {"discard_conflicted_api_operation", {{"operationId", true}}},
        {"queue_pos_sale", json::object()},
        {"queue_pos_sale", {{"Sale", base_sale()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        TestApp t;
        auto answer = t.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text.find(c.command), std::string::npos) << answer.text;
        EXPECT_FALSE(std::filesystem::exists(t.database_file().parent_path()));
    }
}

// With the app data folder unresolved, all six commands answer the same folder error, and nothing
// is created under the home folder's .local.
TEST(LocalCommandsNoDatabase, UnresolvedFolderFailsEveryCommand) {
    struct Case {
        const char* command;
        json args;
    } cases[] = {
        {"get_pos_products", json::object()},
        {"get_local_sales", json::object()},
        {"get_local_api_operations", json::object()},
        {"queue_pos_sale", {{"sale", base_sale()}}},
        {"discard_conflicted_sale", {{"saleId", "x"}}},
        {"discard_conflicted_api_operation", {{"operationId", "x"}}},
    };
    TestApp t;
    t.folders.fail_app_data = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = t.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "تعذّر تحديد مجلد بيانات التطبيق: unknown path");
    }
    EXPECT_FALSE(std::filesystem::exists(t.folders.home() / ".local"));
}

}  // namespace
}  // namespace quorvel
