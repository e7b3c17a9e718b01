// sync_pos through the dispatcher against the in-process fake server.
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "fake_server/idempotency.h"
#include "harness.h"
#include "host/database.h"
#include "offline/commands.h"
#include "offline/replay.h"
#include "offline/sync.h"

namespace quorvel {
namespace {

using fake::FakeServer;
using fake::Scripted;
using testing::Answer;
using testing::TestApp;

// Catalog route the run fetches with GET. The tests count requests to it to show one fetch per
// run, and that the sales wait on its answer.
constexpr const char* kCatalog = "/api/v1/pos/products";
// Route the queued sales are posted to. Counting POSTs here shows which sales went out and how
// often.
constexpr const char* kInvoices = "/api/v1/pos/invoices";

// Builds a scripted answer for one route, with an empty body and no delay by default. A delay such
// as 1500 ms keeps a request in flight, so a test can act while it is on its way or start a second
// run meanwhile.
Scripted reply(int status, std::string body = "", std::chrono::milliseconds delay = {}) {
    Scripted s;
    s.status = status;
    s.body = std::move(body);
    s.delay = delay;
    return s;
}

// The fake server drops the connection instead of answering. The host then sees no server at all
// rather than a refusal, and the tests show that this stops the operation replay but fails the run
// only for the catalog or the first sale.
Scripted no_answer() {
    Scripted s;
    s.drop_connection = true;
    return s;
}

// Builds the stored sale text with the id as client_request_id, the member the tests later find on
// the server's invoice. Items are spliced in as raw text, so a caller can pass odd items, as the
// stock-floor test does.
std::string sale_payload(const std::string& id, const std::string& items) {
    return R"({"client_request_id":")" + id +
           R"(","customer_name":"سعاد","customer_phone":"0550000000","items":)" + items +
           R"(,"sale_type":"full_payment"})";
}

// Each test gets its own fake server and a TestApp aimed at it. All shop data, received requests
// and local database rows therefore start fresh per test.
class SyncPos : public ::testing::Test {
protected:
    // Stores a token issued for the server's shop before any call, so every sync_pos run starts
    // signed in. NoTokenAndNoServer removes it to reach the signed-out path.
    SyncPos() {
        token = fake::issue_token(server.shop());
        EXPECT_TRUE(app.secrets.write(kIdentifier, "api-token", "", token));
    }

    // A catalog of the server's own (the invoice route checks its stock).
    void server_catalog(json products) {
        // The shop's data is also read by the server's request handlers, so every touch from the
        // test takes the shop's mutex.
        std::lock_guard lock(server.shop().mutex);
        // Replaces the server's whole product list. Tests that never call this run against the
        // server's own list: twelve products, with id 101 at quantity 8 as
        // SendsStoredSaleTextAndLowersStock shows.
        server.shop().data["pos_products"] = std::move(products);
    }
    // The server refuses this one sale with the status (and message, when given).
    void refuse_sale(const std::string& id, int status, std::optional<std::string> message = std::nullopt) {
        // Refusals are keyed by sale id under pos_invoice_refusals and stay for the rest of the
        // test. Without a message the host must write its own text with the status, for example
        // the one ending in (HTTP 500).
        std::lock_guard lock(server.shop().mutex);
        json r = {{"status", status}};
        if (message) r["message"] = *message;
        server.shop().data["pos_invoice_refusals"][id] = r;
    }
    // Returns a copy taken under the lock, so callers can read it after the lock is gone. If no
    // invoice was stored yet, operator[] on the non-const json inserts null, whose size is 0.
    json server_invoices() {
        std::lock_guard lock(server.shop().mutex);
        return server.shop().data["pos_invoices"];
    }

    // Opens a new connection to the app's local database on each call, so every helper sees what
    // earlier runs committed.
    Connection db() {
        auto c = open_local_database(app.app);
        EXPECT_TRUE(c) << c.error();
        return std::move(*c);
    }
    // Runs a whole batch, so one string can hold several statements separated by semicolons, as
    // the trigger setup does.
    void exec(const std::string& sql) {
        auto c = db();
        auto r = c.run_batch(sql.c_str());
        ASSERT_TRUE(r) << r.error() << " in " << sql;
    }
    // The first column of every row, as text (NULL as "<null>").
    std::vector<std::string> column(const std::string& sql) {
        auto c = db();
        auto s = Statement::prepare(c, sql);
        EXPECT_TRUE(s) << s.error();
        std::vector<std::string> out;
        while (s && *s->step()) out.push_back(s->column_is_null(0) ? "<null>" : s->column_text(0));
        return out;
    }
    std::string one(const std::string& sql) {
        auto rows = column(sql);
        return rows.empty() ? "<none>" : rows.front();
    }
    // Inserts straight into pos_sales without queue_pos_sale. Any text can be stored this way,
    // even text that is not JSON, and created_at is chosen freely, which decides the send order.
    void add_sale(const std::string& id, const std::string& payload, const std::string& created_at,
                  const std::string& status = "pending") {
        auto c = db();
        auto s = Statement::prepare(c, "INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES (?1, ?2, ?3, ?4)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->bind({id, status, payload, created_at}));
        ASSERT_TRUE(s->step());
    }
    // A nullopt body binds NULL. ReplaysQueueOldestFirstWithItsIdsAndBodies shows that such a row
    // goes out with an empty body and no content-type header.
    void add_operation(const std::string& id, const std::string& method, const std::string& path,
                       std::optional<std::string> body, const std::string& created_at) {
        auto c = db();
        auto s = Statement::prepare(
            c, "INSERT INTO api_operations (id, method, path, body_json, status, created_at) VALUES (?1, ?2, ?3, ?4, 'pending', ?5)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->bind({id, method, path, body, created_at}));
        ASSERT_TRUE(s->step());
    }
    // values is a raw SQL VALUES list in the column order id, name, sku, quantity, sale_price,
    // category. The delete first makes the local catalog exactly those rows.
    void local_catalog(const std::string& values) {
        exec("DELETE FROM pos_products; INSERT INTO pos_products (id, name, sku, quantity, sale_price, category) VALUES " +
             values);
    }
    // Filters everything the server received by method and exact target, query string included. So
    // a POST to /api/v1/expenses?x=1 does not count as a POST to /api/v1/expenses.
    std::vector<fake::Received> sent(const std::string& method, const std::string& target) {
        std::vector<fake::Received> out;
        for (auto& r : server.received())
            if (r.method == method && r.target == target) out.push_back(r);
        return out;
    }
    // Goes through the app's dispatcher like the window would. On failure it returns null json,
    // whose members read as null, so later comparisons fail instead of throwing.
    json sync_ok() {
        auto a = app.call("sync_pos");
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? a.value() : json();
    }

    // Declared before app, so it is constructed first and its origin and CA text exist when app is
    // built from them.
    FakeServer server;
    // The app gets this server's origin and CA text, so all of its requests reach this fake
    // server.
    TestApp app{server.origin(), server.ca_pem()};
    std::string token;
};

// A product with a sku derived from the id (7 gives SKU-7), a fixed price of 10.5 and a fixed
// category. Two products built alike differ only in id, name and quantity.
json product(std::int64_t id, const char* name, std::int64_t quantity) {
    return {{"id", id}, {"name", name}, {"sku", "SKU-" + std::to_string(id)}, {"quantity", quantity},
            {"sale_price", 10.5}, {"category", "هواتف"}};
}

// Local row 9 is not on the server and must be gone after the run. Members the server leaves out
// or sends as null become NULL locally, and an unknown member (colour) is ignored.
TEST_F(SyncPos, ReplacesCatalogAndAnswersSummaryInOrder) {
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    server_catalog(json::array({
        {{"id", 1}, {"name", "هاتف"}, {"sku", "PH-1"}, {"quantity", 3}, {"sale_price", 100}, {"category", "هواتف"}},
        {{"id", 2}, {"name", "شاحن"}, {"sku", nullptr}, {"quantity", 0}, {"sale_price", 5.25}, {"colour", "أسود"}},
        {{"id", 3}, {"name", "غطاء"}, {"quantity", 7}, {"sale_price", 0}, {"category", nullptr}},
    }));
    auto a = app.call("sync_pos");
    ASSERT_TRUE(a.ok) << a.text;
    // Compared as exact text, so the names and order of the summary's members are fixed here,
    // including unrecorded_text as null when nothing went unrecorded.
    EXPECT_EQ(a.text,
              R"({"products_updated":3,"pos_sync_available":true,"pos_sales_sync_available":true,"sales_synced":0,)"
              R"("pending_sales":0,"conflicted_sales":0,"operations_synced":0,"pending_operations":0,"conflicted_operations":0,)"
              R"("held_operations":0,"other_account_operations":0,"other_account_sales":0,"catalog_changed":true,)"
              R"("unrecorded_operations":0,"unrecorded_sales":0,"unrecorded_text":null})");
    // Prices come back as reals: 100 reads 100.0 and 0 reads 0.0. Product 2 has sku null and no
    // category, so both print as -.
    EXPECT_EQ(column("SELECT id || '|' || name || '|' || IFNULL(sku, '-') || '|' || quantity || '|' || sale_price || '|' || "
                     "IFNULL(category, '-') FROM pos_products ORDER BY id"),
              (std::vector<std::string>{"1|هاتف|PH-1|3|100.0|هواتف", "2|شاحن|-|0|5.25|-", "3|غطاء|-|7|0.0|-"}));
    // Exactly one catalog GET per run, signed with the bearer token stored by the constructor.
    auto gets = sent("GET", kCatalog);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].header("authorization"), "Bearer " + token);
}

// An empty list is a valid answer: the local catalog is emptied and both sync flags stay true.
TEST_F(SyncPos, EmptyCatalogEmptiesLocalOne) {
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    server_catalog(json::array());
    auto s = sync_ok();
    EXPECT_EQ(s["products_updated"], 0);
    EXPECT_EQ(s["pos_sync_available"], true);
    EXPECT_EQ(s["pos_sales_sync_available"], true);
    EXPECT_EQ(one("SELECT COUNT(*) FROM pos_products"), "0");
}

// A 403 on the catalog does not fail the run. It turns off both sync flags, keeps the old catalog,
// and leaves both sales pending without a single invoice POST.
TEST_F(SyncPos, CatalogForbiddenKeepsCatalogAndSendsNoSale) {
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    add_sale("s1", sale_payload("s1", R"([{"product_id":9,"quantity":1}])"), "2026-01-01T10:00:00Z");
    add_sale("s2", sale_payload("s2", R"([{"product_id":9,"quantity":1}])"), "2026-01-01T10:00:01Z");
    server.script("GET", kCatalog, reply(403, R"({"message":"ممنوع"})"));
    auto s = sync_ok();
    EXPECT_EQ(s["products_updated"], 0);
    EXPECT_EQ(s["pos_sync_available"], false);
    EXPECT_EQ(s["pos_sales_sync_available"], false);
    EXPECT_EQ(s["pending_sales"], 2);
    EXPECT_EQ(one("SELECT name FROM pos_products"), "قديم");
    EXPECT_TRUE(sent("POST", kInvoices).empty());
}

// Whether the run changed the catalog the screens show: any member of any product, or which
// products there are; the list's order alone is no change.
TEST_F(SyncPos, TellsWhetherTheCatalogChanged) {
    // Every case below is this list with one difference, so catalog_changed answers only to that
    // difference.
    const json base = json::array({product(1, "هاتف", 3), product(2, "شاحن", 0), product(3, "غطاء", 7)});
    // Copies base and sets one member of one product, so base itself stays unchanged for later
    // cases.
    auto with = [&](std::size_t index, const char* member, json value) {
        json list = base;
        list[index][member] = std::move(value);
        return list;
    };
    // Ids in the order 3, 1, 2. The content is identical, so this must read as no change.
    json reordered = json::array({base[2], base[0], base[1]});
    json fewer = json::array({base[0], base[1]});
    json more = base;
    more.push_back(product(4, "سماعة", 1));
    // Same members as base except that product 3 now has id 5: the same set of names, under
    // another id.
    json renumbered = base;
    renumbered[2]["id"] = 5;
    // A sku changed only in letter case (SKU-1 to sku-1) counts as a change, so skus are compared
    // as exact text.
    const std::vector<std::tuple<const char*, json, bool>> cases = {
        {"the same list", base, false},
        {"the same list in another order", reordered, false},
        {"a quantity", with(0, "quantity", 2), true},
        {"a name", with(1, "name", "شاحن سريع"), true},
        {"a code taken away", with(2, "sku", nullptr), true},
        {"a code in other letter case", with(0, "sku", "sku-1"), true},
        {"a category", with(0, "category", nullptr), true},
        {"a price", with(1, "sale_price", 10.25), true},
        {"a product more", more, true},
        {"a product fewer", fewer, true},
        {"a product under another id", renumbered, true},
    };
    // Each case first syncs base, so the local catalog equals base, then syncs the case's list.
    // products_updated equals the list's size whether or not anything changed.
    for (const auto& [name, list, changed] : cases) {
        server_catalog(base);
        sync_ok();
        server_catalog(list);
        auto s = sync_ok();
        EXPECT_EQ(s["catalog_changed"], changed) << name;
        EXPECT_EQ(s["products_updated"], list.size()) << name;
    }

    // An empty list on an empty catalog changes nothing; a refused catalog request keeps it.
    server_catalog(json::array());
    // The first run empties the local catalog, so the second compares an empty list with an empty
    // catalog.
    sync_ok();
    EXPECT_EQ(sync_ok()["catalog_changed"], false);
    // A local row is put back before the refused fetch, so the kept catalog is not empty when
    // catalog_changed must stay false.
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    server.script("GET", kCatalog, reply(403, R"({"message":"ممنوع"})"));
    EXPECT_EQ(sync_ok()["catalog_changed"], false);
}

// The server's list is the one already held, but an accepted sale lowers a product's stock.
TEST_F(SyncPos, StockLoweredBySaleIsACatalogChange) {
    // One product at quantity 4. The invoice answer is scripted as accepted.
    server_catalog(json::array({product(7, "هاتف", 4)}));
    server.script("POST", kInvoices, reply(201, "{}"));
    // This first run makes the local catalog equal the server's list before any sale exists.
    sync_ok();
    add_sale("s1", sale_payload("s1", R"([{"product_id":7,"quantity":1}])"), "2026-01-01T10:00:00Z");
    // The server's list still says 4, but the accepted sale of 1 leaves 3 locally (4 less 1), so
    // this run reports a change.
    auto s = sync_ok();
    EXPECT_EQ(s["sales_synced"], 1);
    EXPECT_EQ(s["catalog_changed"], true);
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 7"), "3");
    // A sale of a product the catalog does not hold changes nothing.
    add_sale("s2", sale_payload("s2", R"([{"product_id":99,"quantity":1}])"), "2026-01-01T10:00:01Z");
    // The server now says 3, the same as the local row. Product 99 is not held locally, so the
    // accepted sale s2 changes nothing and the run reports no change.
    server_catalog(json::array({product(7, "هاتف", 3)}));
    EXPECT_EQ(sync_ok()["catalog_changed"], false);
}

// With a message in a JSON body the failure is the server's text. With a body that cannot be read
// (HTML) it is the host's own text naming the status, here 404.
TEST_F(SyncPos, CatalogRefusedFailsWithServerText) {
    const std::vector<std::pair<Scripted, std::string>> cases = {
        {reply(500, R"({"message":"صيانة"})"), "صيانة"},
        {reply(404, "<html></html>"), "رفض الخادم الطلب (HTTP 404)."},
    };
    // This pending sale must never be posted, in either case, because the catalog answer failed
    // the run first.
    add_sale("s1", sale_payload("s1", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
    for (const auto& [answer, failure] : cases) {
        server.script("GET", kCatalog, answer);
        auto a = app.call("sync_pos");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, failure);
    }
    EXPECT_TRUE(sent("POST", kInvoices).empty());
}

// Each of these answers is unreadable as a whole; the old catalog stays and no sale goes out.
TEST_F(SyncPos, UnreadableCatalogFailsAndKeepsOldCatalog) {
    // Every body fails as a whole. A single bad product, a duplicate member or trailing text
    // rejects the entire list, not just that entry.
    const std::vector<std::string> bodies = {
        R"({"data":[{"id":1,"name":"a","quantity":1}]})",                                   // no sale_price
        R"({"data":[{"id":1,"id":2,"name":"a","quantity":1,"sale_price":1}]})",             // id twice
        R"({"data":[{"id":1,"name":"a","quantity":5.0,"sale_price":1}]})",                  // quantity 5.0
        R"({"data":[{"id":1,"name":"a","quantity":"5","sale_price":1}]})",                  // quantity "5"
        R"({"data":[{"id":9223372036854775808,"name":"a","quantity":1,"sale_price":1}]})",  // id beyond i64
        R"({"data":[{"id":1,"name":7,"quantity":1,"sale_price":1}]})",                      // name not text
        R"({"data":[{"id":1,"name":"a","quantity":1,"sale_price":"1"}]})",                  // price not a number
        R"({"data":[],"data":[]})",                                                          // data twice
        R"({"products":[]})",                                                                // no data
        R"({"data":[]} x)",                                                                  // text after the value
    };
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    add_sale("s1", sale_payload("s1", R"([{"product_id":9,"quantity":1}])"), "2026-01-01T10:00:00Z");
    // Each body is tried on the same local state, and the failure text must begin with the host's
    // fixed lead for an invalid answer.
    for (const auto& body : bodies) {
        server.script("GET", kCatalog, reply(200, body));
        auto a = app.call("sync_pos");
        EXPECT_FALSE(a.ok) << body;
        EXPECT_TRUE(a.text.starts_with("استجابة الخادم غير صالحة: ")) << body << " → " << a.text;
        EXPECT_EQ(one("SELECT name FROM pos_products"), "قديم") << body;
    }
    EXPECT_TRUE(sent("POST", kInvoices).empty());
}

// The operation is replayed and marked synced on its own. The later catalog write is all or
// nothing, so the product with quantity -1 leaves only the old row 9.
TEST_F(SyncPos, RefusedProductRollsBackButEarlierReplayStaysSynced) {
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":5})", "2026-01-01T09:00:00Z");
    server.script("POST", "/api/v1/expenses", reply(201, "{}"));
    server_catalog(json::array({product(1, "جيد", 3), product(2, "سالب", -1)}));
    auto a = app.call("sync_pos");
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("تعذّر حفظ المنتج محلياً: ")) << a.text;
    EXPECT_EQ(column("SELECT name FROM pos_products"), std::vector<std::string>{"قديم"});
    EXPECT_EQ(one("SELECT status FROM api_operations WHERE id = 'op-1'"), "synced");
}

TEST_F(SyncPos, ReplaysQueueOldestFirstWithItsIdsAndBodies) {
    // op-b and op-c share a created_at and op-a is the oldest, so the expected order is op-a,
    // op-b, op-c: by time, then by insertion order for equal times.
    add_operation("op-b", "PUT", "/api/v1/expenses/5", R"({"amount":7,"note":"ب"})", "2026-01-01T09:00:01Z");
    add_operation("op-a", "POST", "/api/v1/expenses?x=1", R"({"amount":5})", "2026-01-01T09:00:00Z");
    add_operation("op-c", "DELETE", "/api/v1/expenses/6", std::nullopt, "2026-01-01T09:00:01Z");
    server.script("POST", "/api/v1/expenses?x=1", reply(201, "{}"));
    server.script("PUT", "/api/v1/expenses/5", reply(200, "{}"));
    server.script("DELETE", "/api/v1/expenses/6", reply(204));
    auto s = sync_ok();
    EXPECT_EQ(s["operations_synced"], 3);
    EXPECT_EQ(s["pending_operations"], 0);

    // Only the changes. The catalog GET is left out, so indexes 0 to 2 follow the replay order.
    std::vector<fake::Received> changes;
    for (auto& r : server.received())
        if (r.method != "GET") changes.push_back(r);
    ASSERT_EQ(changes.size(), 3u);
    // created_at first, then insertion order for equal times.
    EXPECT_EQ(changes[0].target, "/api/v1/expenses?x=1");
    EXPECT_EQ(changes[1].target, "/api/v1/expenses/5");
    EXPECT_EQ(changes[2].target, "/api/v1/expenses/6");
    // Each change carries its row id in this header. The fake server uses that id to apply a
    // repeated change once, as FakeServerIdempotency shows.
    EXPECT_EQ(changes[1].header("x-desktop-operation-id"), "op-b");
    EXPECT_EQ(changes[1].header("authorization"), "Bearer " + token);
    EXPECT_EQ(changes[1].header("content-type"), "application/json");
    // Compared as parsed JSON, so spacing and member order in the sent body are not pinned.
    EXPECT_EQ(json::parse(changes[1].body), json::parse(R"({"amount":7,"note":"ب"})"));
    // A row stored with a NULL body goes out with an empty body and no content-type header.
    EXPECT_EQ(changes[2].body, "");
    EXPECT_EQ(changes[2].header("content-type"), std::nullopt);
}

// The second of three changes gets the answer; the third is sent only after a refusal for good.
TEST_F(SyncPos, ReplayOutcomes) {
    // status and body are the server's answer to the second change. The other members are the
    // expected row status, the stored error text, and whether replay went on to the third change.
    struct Case {
        int status;
        std::string body;
        std::string second_status;
        std::string second_error;
        bool third_sent;
    };
    // 422 and 404 are refusals for good: the row becomes a conflict and replay continues. 425,
    // 500, 429, 401 and 403 hold it pending and stop the replay. The error is the server's message
    // when the body has one, otherwise host text with the status.
    const std::vector<Case> cases = {
        {422, R"({"message":"المبلغ غير صالح"})", "conflict", "المبلغ غير صالح", true},
        {404, "<html>not found</html>", "conflict", "رفض الخادم العملية (HTTP 404).", true},
        // Held back by the server: still pending, with the reason kept on the row.
        {425, R"({"message":"لاحقاً"})", "pending", "لاحقاً", false},
        {500, R"({"message":"عطل"})", "pending", "عطل", false},
        {429, "", "pending", "رفض الخادم العملية (HTTP 429).", false},
        {401, "", "pending", "رفض الخادم العملية (HTTP 401).", false},
        {403, R"({"message":"لا تملك الصلاحية"})", "pending", "لا تملك الصلاحية", false},
    };
    // Each case clears the rows and the received log, so every count below belongs to this case
    // alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        exec("DELETE FROM api_operations");
        server.clear_received();
        add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
        add_operation("op-2", "PUT", "/api/v1/expenses/2", R"({"amount":2})", "2026-01-01T09:00:01Z");
        add_operation("op-3", "DELETE", "/api/v1/expenses/3", std::nullopt, "2026-01-01T09:00:02Z");
        server.script("POST", "/api/v1/expenses", reply(201, "{}"));
        server.script("PUT", "/api/v1/expenses/2", reply(c.status, c.body));
        server.script("DELETE", "/api/v1/expenses/3", reply(200, "{}"));
        auto s = sync_ok();
        EXPECT_EQ(one("SELECT status FROM api_operations WHERE id = 'op-1'"), "synced");
        EXPECT_EQ(one("SELECT status FROM api_operations WHERE id = 'op-2'"), c.second_status);
        EXPECT_EQ(one("SELECT IFNULL(error_message, '<null>') FROM api_operations WHERE id = 'op-2'"), c.second_error);
        // The status is kept on the row whether the change became a conflict or was held, while
        // the accepted first row keeps none.
        EXPECT_EQ(one("SELECT error_status FROM api_operations WHERE id = 'op-2'"), std::to_string(c.status));
        EXPECT_EQ(one("SELECT IFNULL(error_status, '<null>') FROM api_operations WHERE id = 'op-1'"), "<null>");
        EXPECT_EQ(s["held_operations"], c.second_status == "pending" ? 1 : 0);
        EXPECT_EQ(sent("DELETE", "/api/v1/expenses/3").size(), c.third_sent ? 1u : 0u);
        // Worked counts: when the third change is sent, op-1 and op-3 are synced, giving 2, and
        // none are pending. Otherwise only op-1 is synced and op-2 and op-3 stay pending, giving 1
        // and 2.
        EXPECT_EQ(s["operations_synced"], c.third_sent ? 2 : 1);
        EXPECT_EQ(s["pending_operations"], c.third_sent ? 0 : 2);
        EXPECT_EQ(s["conflicted_operations"], c.second_status == "conflict" ? 1 : 0);
        // A stopped replay is no failure: the catalog is still refreshed.
        EXPECT_EQ(sent("GET", kCatalog).size(), 1u);
    }
}

// A change the server keeps refusing with a retry status holds the later ones back; the row
// shows why, the summary counts it as held by the server, and the user can let it go.
TEST_F(SyncPos, ChangeHeldBackByTheServerShowsWhyAndCanBeDiscarded) {
    // Three changes in time order; the second is answered with 500 below.
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    add_operation("op-2", "DELETE", "/api/v1/expenses/3", std::nullopt, "2026-01-01T09:00:01Z");
    add_operation("op-3", "POST", "/api/v1/suppliers", R"({"name":"م"})", "2026-01-01T09:00:02Z");
    server.script("POST", "/api/v1/expenses", reply(201, "{}"));
    server.script("DELETE", "/api/v1/expenses/3", reply(500, R"({"message":"عطل في الخادم"})"));
    server.script("POST", "/api/v1/suppliers", reply(201, "{}"));
    // Reads a row as the window gets it, through get_local_api_operations. It yields null json
    // when the id is absent.
    auto operation = [&](const std::string& id) {
        for (const auto& row : app.call("get_local_api_operations").value())
            if (row["id"] == id) return row;
        return json();
    };

    // op-1 is synced, op-2 is held, and op-3 waits behind it unsent, so two are pending and one is
    // held.
    auto first = sync_ok();
    EXPECT_EQ(first["operations_synced"], 1);
    EXPECT_EQ(first["pending_operations"], 2);
    EXPECT_EQ(first["held_operations"], 1);
    json held = operation("op-2");
    EXPECT_EQ(held["status"], "pending");
    EXPECT_EQ(held["error"], "عطل في الخادم");
    EXPECT_EQ(held["error_status"], 500);
    // Only the held row carries a reason. The row waiting behind it has a null error.
    EXPECT_EQ(operation("op-3")["error"], nullptr);
    EXPECT_TRUE(sent("POST", "/api/v1/suppliers").empty()) << "later changes wait behind the held one";

    // The next answer is a 403: the row now shows that one.
    server.script("DELETE", "/api/v1/expenses/3", reply(403, ""));
    auto second = sync_ok();
    EXPECT_EQ(second["held_operations"], 1);
    EXPECT_EQ(operation("op-2")["error"], "رفض الخادم العملية (HTTP 403).");
    EXPECT_EQ(operation("op-2")["error_status"], 403);
    EXPECT_TRUE(sent("POST", "/api/v1/suppliers").empty());

    // An unheld pending row cannot be discarded; the held one can, and the queue moves on.
    EXPECT_FALSE(app.call("discard_conflicted_api_operation", {{"operationId", "op-3"}}).ok);
    ASSERT_EQ(app.call("discard_conflicted_api_operation", {{"operationId", "op-2"}}).text, "null");
    // Cleared so that the counts below cover only the third run.
    server.clear_received();
    auto third = sync_ok();
    EXPECT_EQ(third["operations_synced"], 1);
    EXPECT_EQ(third["pending_operations"], 0);
    EXPECT_EQ(third["held_operations"], 0);
    // The discarded op-2 is gone from the queue, so its DELETE is never sent again and op-3
    // finally goes out.
    EXPECT_TRUE(sent("DELETE", "/api/v1/expenses/3").empty());
    EXPECT_EQ(sent("POST", "/api/v1/suppliers").size(), 1u);
}

// A held change can be let go, except while its request is on its way: the discard is refused
// at once (the window's thread waits for nothing), and the change the user did let go before
// its turn never goes out.
TEST_F(SyncPos, ADiscardNeverRemovesAChangeOnItsWay) {
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    add_operation("op-2", "POST", "/api/v1/suppliers", R"({"name":"م"})", "2026-01-01T09:00:01Z");
    // Both rows get a retry status, which makes both discardable before the run starts.
    exec("UPDATE api_operations SET error_status = 503, error_message = 'مشغول'");  // both held back before
    // The 1500 ms delay keeps op-1's request on its way while the discards below are tried.
    server.script("POST", "/api/v1/expenses", reply(201, "{}", std::chrono::milliseconds(1500)));
    server.script("POST", "/api/v1/suppliers", reply(201, "{}"));
    auto discard = [&](const char* id) { return app.call("discard_conflicted_api_operation", {{"operationId", id}}); };

    // The run is started without waiting, so this thread can discard while it is in progress.
    auto run = app.start("sync_pos");
    // Polls every 10 ms, at most 500 times (5 s), until op-1's request has reached the server.
    for (int i = 0; i < 500 && sent("POST", "/api/v1/expenses").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sent("POST", "/api/v1/expenses").size(), 1u);
    // op-1 is on its way, so the discard is refused at once with kChangeOnItsWayMessage instead of
    // waiting for the answer.
    auto refused = discard("op-1");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, kChangeOnItsWayMessage);
    // op-2 has not been sent yet, so it can be let go now, and the running replay must skip it.
    EXPECT_EQ(discard("op-2").text, "null");  // not yet on its way: let go, and never sent
    auto summary = run.get();
    ASSERT_TRUE(summary.ok) << summary.text;
    EXPECT_EQ(summary.value()["operations_synced"], 1);
    EXPECT_TRUE(sent("POST", "/api/v1/suppliers").empty());
    // Only op-1 is left, synced. The discarded row is gone and its POST never went out.
    EXPECT_EQ(column("SELECT id || ' ' || status FROM api_operations"), std::vector<std::string>{"op-1 synced"});
}

// Another program on the profile holds the send lock: its rows on their way are unknown here, so
// only conflicts, which are never sent, can go meanwhile.
TEST_F(SyncPos, WhileAnotherProgramSendsOnlyConflictsCanBeDiscarded) {
    // One row is held back with a retry status while still pending; the other is a conflict, which
    // is never sent.
    add_operation("held", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    add_operation("refused", "POST", "/api/v1/suppliers", R"({"name":"م"})", "2026-01-01T09:00:01Z");
    // Sets up the two kinds: held has 503 and stays pending, refused has status conflict with 422.
    exec("UPDATE api_operations SET error_status = 503 WHERE id = 'held';"
         "UPDATE api_operations SET status = 'conflict', error_status = 422 WHERE id = 'refused'");
    auto discard = [&](const char* id) { return app.call("discard_conflicted_api_operation", {{"operationId", id}}); };
    {
        // Takes the profile's send lock as another program would. It stays held for the rest of
        // this block, while discard cannot know which rows that program is sending.
        auto other = ProfileSyncLock::take(app.app);
        ASSERT_TRUE(other) << other.error();
        EXPECT_EQ(discard("held").text, kChangeOnItsWayMessage);
        EXPECT_EQ(discard("refused").text, "null");
        // An id with no row gets the not-found text, not the on-its-way one.
        EXPECT_EQ(discard("none").text, "لم يتم العثور على عملية متعارضة قابلة للحذف.");
    }
    // The lock is gone with the block, so the held row can be discarded now.
    EXPECT_EQ(discard("held").text, "null");
}

// The server took the sale and the change, but their new status cannot be written: not counted
// as synced, told apart with the reason, sent again (the server knows the repeat) and recorded
// once the file takes it. Meanwhile the sale holds no stock beside the stock that counts it.
TEST_F(SyncPos, AcceptedButUnrecordedIsToldApartAndHoldsNoStock) {
    // Product 7 starts at 5 on the server, and the sale below takes 2 of it.
    server_catalog(json::array({product(7, "شاحن", 5)}));
    add_sale("s-1", sale_payload("s-1", R"([{"product_id":7,"quantity":2}])"), "2026-01-01T10:00:00Z");
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    server.script("POST", "/api/v1/expenses", reply(201, "{}"));
    // Every update that would set status to synced aborts with a disk-full error. The server
    // accepts both items, but the host cannot record that.
    exec("CREATE TRIGGER full_sales BEFORE UPDATE ON pos_sales WHEN NEW.status = 'synced'"
         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
         "CREATE TRIGGER full_operations BEFORE UPDATE ON api_operations WHEN NEW.status = 'synced'"
         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    // Queues a sale of 99 units only to read the refusal, whose text names the quantity the host
    // considers available.
    auto available = [&] {
        json sale = json::parse(sale_payload("x", R"([{"product_id":7,"quantity":99}])"));
        return app.call("queue_pos_sale", {{"sale", sale}}).text;
    };
    // Available 3 is 5 less the 2 of the accepted sale, counted once. If the still-pending sale
    // also held its 2, the text would say 1.
    const std::string three = "الكمية المطلوبة تتجاوز المتاح محلياً (المتاح: 3). حدّث المخزون عند الاتصال.";

    // Two runs under the triggers: each resends the sale and the change, the server accepts them
    // again, and neither is counted as synced.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto summary = sync_ok();
        EXPECT_EQ(summary["sales_synced"], 0);
        EXPECT_EQ(summary["operations_synced"], 0);
        EXPECT_EQ(summary["unrecorded_sales"], 1);
        EXPECT_EQ(summary["unrecorded_operations"], 1);
        // The reason for the failed write is reported in its own member, which stays null once the
        // write succeeds.
        EXPECT_EQ(summary["unrecorded_text"], "تعذّر تحديث حالة عملية المزامنة: database or disk is full");
        EXPECT_EQ(summary["pending_sales"], 1);
        EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 7"), "3");
        EXPECT_EQ(available(), three);  // not 1: the taken sale holds nothing
    }
    // With the triggers gone, the next acceptance can be recorded.
    exec("DROP TRIGGER full_sales; DROP TRIGGER full_operations");
    auto summary = sync_ok();
    EXPECT_EQ(summary["sales_synced"], 1);
    EXPECT_EQ(summary["operations_synced"], 1);
    EXPECT_EQ(summary["unrecorded_sales"], 0);
    EXPECT_EQ(summary["unrecorded_text"], nullptr);
    EXPECT_EQ(one("SELECT status FROM pos_sales WHERE id = 's-1'"), "synced");
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 7"), "3");
    EXPECT_EQ(available(), three);
    // Three POSTs of the same sale, one per run, but the server keeps a single invoice.
    EXPECT_EQ(server_invoices().size(), 1u);  // three sendings, one invoice
    EXPECT_EQ(sent("POST", kInvoices).size(), 3u);
}

// A held change that the server takes later loses its reason.
TEST_F(SyncPos, HeldChangeAcceptedLaterKeepsNoReason) {
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    Scripted busy = reply(503, R"({"message":"مشغول"})");
    // Sets times to 1 on the scripted 503 answer.
    busy.times = 1;
    server.script("POST", "/api/v1/expenses", busy);
    EXPECT_EQ(sync_ok()["held_operations"], 1);
    server.script("POST", "/api/v1/expenses", reply(201, "{}"));
    EXPECT_EQ(sync_ok()["operations_synced"], 1);
    // Once the change is accepted, its earlier reason and status are cleared, not left beside
    // synced.
    EXPECT_EQ(one("SELECT status || '|' || IFNULL(error_message, '-') || '|' || IFNULL(error_status, '-') FROM api_operations"),
              "synced|-|-");
}

// A change with no answer stops the operation replay but not the run. The sale is still sent and
// synced.
TEST_F(SyncPos, UnansweredChangeStopsReplayAndSalesStillGo) {
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    add_operation("op-2", "DELETE", "/api/v1/expenses/3", std::nullopt, "2026-01-01T09:00:02Z");
    server.script("POST", "/api/v1/expenses", no_answer());
    add_sale("s1", sale_payload("s1", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
    auto s = sync_ok();
    EXPECT_EQ(s["pending_operations"], 2);
    // op-2 comes later than the unanswered op-1, so it is never sent.
    EXPECT_TRUE(sent("DELETE", "/api/v1/expenses/3").empty());
    EXPECT_EQ(s["sales_synced"], 1);
}

TEST_F(SyncPos, SendsStoredSaleTextAndLowersStock) {
    // Stored as written: spacing and member order are not the writer's.
    const std::string payload =
        R"({"items": [{"product_id": 101, "quantity": 2, "unit_price": 1899.0}], "client_request_id": "s1",)"
        R"( "customer_name": "سعاد", "customer_phone": "0550000000", "sale_type": "full_payment"})";
    add_sale("s1", payload, "2026-01-01T10:00:00Z");
    auto s = sync_ok();
    // 12 is the size of the server's own catalog, refreshed before the sale goes out.
    EXPECT_EQ(s["products_updated"], 12);
    EXPECT_EQ(s["sales_synced"], 1);
    EXPECT_EQ(s["pending_sales"], 0);
    auto posts = sent("POST", kInvoices);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, payload);
    EXPECT_EQ(posts[0].header("content-type"), "application/json");
    EXPECT_EQ(posts[0].header("authorization"), "Bearer " + token);
    // Sales carry no operation id header. Their identity is client_request_id inside the body.
    EXPECT_EQ(posts[0].header("x-desktop-operation-id"), std::nullopt);
    EXPECT_EQ(one("SELECT status || '|' || IFNULL(error_message, '-') FROM pos_sales"), "synced|-");
    // 8 on the server less the 2 sold gives 6.
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 101"), "6");  // 8 on the server, less 2
    ASSERT_EQ(server_invoices().size(), 1u);
    EXPECT_EQ(server_invoices()[0]["client_request_id"], "s1");
}

// Product 7 at 4, product 8 at 10.
TEST_F(SyncPos, StockFloorsAtZeroAndSkipsOddItems) {
    server_catalog(json::array({product(7, "هاتف", 4), product(8, "غطاء", 10)}));
    server.script("POST", kInvoices, reply(201, "{}"));
    // Product 7 is sold 2 then 3. Product 8 comes once with quantity 1.0 and once with a text id,
    // plus a bare string and product 99 absent from the catalog: each of these is skipped.
    add_sale("s1",
             sale_payload("s1", R"([{"product_id":7,"quantity":2},{"product_id":7,"quantity":3},)"
                                R"({"product_id":8,"quantity":1.0},{"product_id":"8","quantity":1},"x",)"
                                R"({"product_id":99,"quantity":1}])"),
             "2026-01-01T10:00:00Z");
    auto s = sync_ok();
    EXPECT_EQ(s["sales_synced"], 1);
    // 4 less 2 less 3 would be -1, so stock floors at 0. Product 8 stays at 10 because both of its
    // items were skipped.
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 7"), "0");
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 8"), "10");
}

TEST_F(SyncPos, SaleConflictsAndForbiddenSale) {
    add_sale("s1", sale_payload("s1", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
    add_sale("s2", sale_payload("s2", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:01Z");
    add_sale("s3", sale_payload("s3", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:02Z");
    add_sale("s4", sale_payload("s4", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:03Z");
    add_sale("s5", sale_payload("s5", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:04Z");
    // For sales a 425 is a refusal for good, unlike a held operation, and with no message the host
    // writes its own text with the status.
    refuse_sale("s1", 425);
    refuse_sale("s2", 422, "الكمية غير متوفرة");
    // s4's 403 stops the sale upload: s4 and s5 stay pending, with no error stored on either.
    refuse_sale("s4", 403);
    auto s = sync_ok();
    EXPECT_EQ(column("SELECT id || '|' || status || '|' || IFNULL(error_message, '-') FROM pos_sales ORDER BY id"),
              (std::vector<std::string>{"s1|conflict|رفض الخادم الفاتورة (HTTP 425).", "s2|conflict|الكمية غير متوفرة",
                                        "s3|synced|-", "s4|pending|-", "s5|pending|-"}));
    EXPECT_EQ(s["sales_synced"], 1);
    EXPECT_EQ(s["conflicted_sales"], 2);
    EXPECT_EQ(s["pending_sales"], 2);
    EXPECT_EQ(s["pos_sync_available"], true);
    EXPECT_EQ(s["pos_sales_sync_available"], false);
    // s1 to s4 are posted and s5 is never tried, which is also why pos_sales_sync_available is
    // false while the catalog stays available.
    EXPECT_EQ(sent("POST", kInvoices).size(), 4u);  // s5 is not tried after the 403
}

// Before the first accepted sale these fail the run; after it they only stop the upload.
TEST_F(SyncPos, RetryAnswersFailFirstSaleAndStopLaterOnes) {
    struct Case {
        int status;
        std::optional<std::string> message;
        std::string failure;
    };
    // Each status is one that fails the run when it answers the first sale. With no message the
    // text is the host's own, naming the status.
    const std::vector<Case> cases = {
        {500, "الخادم مشغول", "الخادم مشغول"},
        {500, std::nullopt, "رفض الخادم الفاتورة (HTTP 500)."},
        {503, std::nullopt, "رفض الخادم الفاتورة (HTTP 503)."},
        {401, std::nullopt, "رفض الخادم الفاتورة (HTTP 401)."},
        {429, "مهلاً", "مهلاً"},
    };
    // Refusals on the server are keyed by sale id and never cleared, so each case uses new ids,
    // and a refusal from an earlier case cannot apply to this one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        exec("DELETE FROM pos_sales");
        const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n), z = "z" + std::to_string(n++);
        // b and z are the only sales at first, so b, refused below, is the first sale of the run.
        add_sale(b, sale_payload(b, R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:01Z");
        add_sale(z, sale_payload(z, R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:02Z");
        refuse_sale(b, c.status, c.message);
        auto failed = app.call("sync_pos");
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.text, c.failure);
        // The failed run leaves b pending, to be sent again later.
        EXPECT_EQ(one("SELECT status FROM pos_sales WHERE id = '" + b + "'"), "pending");

        // a is older than b, so it goes first and is accepted. b's refusal then only stops the
        // upload, leaving b and z pending (2).
        add_sale(a, sale_payload(a, R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
        auto s = sync_ok();
        EXPECT_EQ(s["sales_synced"], 1);
        EXPECT_EQ(s["pending_sales"], 2);
        EXPECT_EQ(one("SELECT status FROM pos_sales WHERE id = '" + a + "'"), "synced");
    }
}

// No answer to the first sale fails the run, with a text that begins with the no-server words, and
// the sale stays pending.
TEST_F(SyncPos, UnansweredFirstSaleFailsTheRun) {
    add_sale("s1", sale_payload("s1", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
    server.script("POST", kInvoices, no_answer());
    auto a = app.call("sync_pos");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("تعذّر الاتصال بالخادم لمزامنة الفاتورة: ")) << a.text;
    EXPECT_EQ(one("SELECT status FROM pos_sales"), "pending");
}

TEST_F(SyncPos, StoredPayloadThatIsNotJsonStopsBeforeSendingIt) {
    add_sale("s1", sale_payload("s1", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:00Z");
    // s2's stored text is cut off JSON. It sorts between s1 and s3.
    add_sale("s2", R"({"items": [)", "2026-01-01T10:00:01Z");
    add_sale("s3", sale_payload("s3", R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:02Z");
    auto a = app.call("sync_pos");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("بيانات الفاتورة المحلية غير صالحة: ")) << a.text;
    // s1 was sent and synced. The run stops at s2 before posting it, so s2 and s3 stay pending and
    // only one POST exists.
    EXPECT_EQ(column("SELECT status FROM pos_sales ORDER BY id"),
              (std::vector<std::string>{"synced", "pending", "pending"}));
    EXPECT_EQ(sent("POST", kInvoices).size(), 1u);
}

TEST_F(SyncPos, NoTokenAndNoServer) {
    // Without a token the run fails before any request, with the sign-in text.
    ASSERT_TRUE(app.secrets.remove(kIdentifier, "api-token"));
    auto a = app.call("sync_pos");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "يلزم الاتصال وتسجيل الدخول مجدداً قبل مزامنة المبيعات.");
    EXPECT_TRUE(server.received().empty());

    ASSERT_TRUE(app.secrets.write(kIdentifier, "api-token", "", token));
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    local_catalog("(9, 'قديم', NULL, 1, 1, NULL)");
    // With the server stopped, the run fails on the catalog with the no-server lead. The queued
    // change stays pending and the old catalog is kept.
    server.stop();
    a = app.call("sync_pos");
    // Restarted at once, so the server is up again before the checks and before the test ends.
    server.start();
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("تعذّر الاتصال بالخادم لمزامنة المنتجات: ")) << a.text;
    EXPECT_EQ(one("SELECT status FROM api_operations"), "pending");
    EXPECT_EQ(one("SELECT name FROM pos_products"), "قديم");
}

// A sale queued at the counter reaches the server once, also when its answer was lost and
// the sale goes out again.
TEST_F(SyncPos, QueuedSaleBecomesOneInvoice) {
    // The first run loads the server's catalog locally, which queue_pos_sale checks stock against.
    sync_ok();
    // Answers the new sale's id, which becomes its client_request_id on the server.
    auto id = app.call("queue_pos_sale", {{"sale",
                                          {{"customer_name", "سعاد"},
                                           {"customer_phone", "0550000000"},
                                           {"sale_type", "full_payment"},
                                           {"items", json::array({{{"product_id", 201}, {"quantity", 3}, {"unit_price", 85.0}}})}}}});
    ASSERT_TRUE(id.ok) << id.text;
    auto s = sync_ok();
    EXPECT_EQ(s["sales_synced"], 1);
    // 37 is the server's stock for product 201 less the 3 sold.
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 201"), "37");

    // Sends the synced sale a second time.
    exec("UPDATE pos_sales SET status = 'pending'");  // as if the first answer had been lost
    s = sync_ok();
    EXPECT_EQ(s["sales_synced"], 1);
    auto invoices = server_invoices();
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0]["client_request_id"], id.value());
    // The server's own stock must also still read 37, so the repeat neither made a second invoice
    // nor lowered the stock again.
    std::lock_guard lock(server.shop().mutex);
    for (const auto& p : server.shop().data["pos_products"]) {
        if (p["id"] == 201) {
            EXPECT_EQ(p["quantity"], 37);
        }
    }
}

TEST_F(SyncPos, RunsStartedTogetherSendEachSaleOnce) {
    // Three sales, s0 to s2, one second apart, all of product 101.
    for (int i = 0; i < 3; ++i) {
        const std::string id = "s" + std::to_string(i);
        add_sale(id, sale_payload(id, R"([{"product_id":101,"quantity":1}])"), "2026-01-01T10:00:0" + std::to_string(i) + "Z");
    }
    // A slow answer to the queued change keeps both runs in flight at once unless they take turns.
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    // The 300 ms answer keeps the first run busy while the second has already been dispatched.
    server.script("POST", "/api/v1/expenses", reply(201, "{}", std::chrono::milliseconds(300)));
    auto first = app.start("sync_pos");
    auto second = app.start("sync_pos");
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto a = first.get(), b = second.get();
    ASSERT_TRUE(a.ok && b.ok) << a.text << b.text;
    // The runs take turns, so the one that goes second finds the sales already synced. The counts
    // add up to 3, not 6.
    EXPECT_EQ(a.value()["sales_synced"].get<int>() + b.value()["sales_synced"].get<int>(), 3);
    EXPECT_EQ(sent("POST", "/api/v1/expenses").size(), 1u);
    EXPECT_EQ(sent("POST", kInvoices).size(), 3u);
    // Each run still fetches the catalog, so there are two GETs.
    EXPECT_EQ(sent("GET", kCatalog).size(), 2u);
    EXPECT_EQ(server_invoices().size(), 3u);
    // 8 less the 3 units sold gives 5, each sale counted once.
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 101"), "5");  // 8 less 3, once
}

// Two programs on one profile (no unique window: another session, or no session bus), both
// syncing at once: each runs sync_pos outside the other's dispatcher, as two processes do.
TEST_F(SyncPos, TwoProgramsOnOneProfileSendEachHeldItemOnce) {
    add_sale("s0", sale_payload("s0", R"([{"product_id":101,"quantity":2}])"), "2026-01-01T10:00:00Z");
    add_operation("op-1", "POST", "/api/v1/expenses", R"({"amount":1})", "2026-01-01T09:00:00Z");
    // Slow answers keep the first run in flight while the second starts.
    server.script("POST", "/api/v1/expenses", reply(201, "{}", std::chrono::milliseconds(300)));
    // Both start as failures, so a thread that never assigns its result fails the check below.
    Result<PosSyncSummary> a = fail(""), b = fail("");
    // Calls sync_pos directly on two threads, bypassing the dispatcher that would make runs take
    // turns.
    std::thread first([&] { a = sync_pos(app.app); });
    // 50 ms lets the first run reach its 300 ms request before the second starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread second([&] { b = sync_pos(app.app); });
    first.join();
    second.join();
    ASSERT_TRUE(a && b) << (a ? "" : a.error()) << (b ? "" : b.error());
    EXPECT_EQ(sent("POST", "/api/v1/expenses").size(), 1u);
    EXPECT_EQ(sent("POST", kInvoices).size(), 1u);
    // Neither reports work the other did.
    EXPECT_EQ(a->operations_synced + b->operations_synced, 1u);
    EXPECT_EQ(a->sales_synced + b->sales_synced, 1u);
    EXPECT_EQ(one("SELECT quantity FROM pos_products WHERE id = 101"), "6");  // 8 less 2, once
}

TEST_F(SyncPos, WaitingRunHoldsNoWorker) {
    json catalog;
    {
        std::lock_guard lock(server.shop().mutex);
        // The scripted answer carries the server's own list, wrapped in data, so only the 1500 ms
        // delay differs from a normal catalog answer.
        catalog = {{"data", server.shop().data["pos_products"]}};
    }
    server.script("GET", kCatalog, reply(200, catalog.dump(), std::chrono::milliseconds(1500)));
    // The table gets only the real sync_pos row plus a ping task, so nothing else competes for
    // workers.
    const CommandTable offline = offline_commands();
    const auto sync_row =
        std::find_if(offline.begin(), offline.end(), [](const CommandRow& row) { return row.name == "sync_pos"; });
    ASSERT_NE(sync_row, offline.end());
    CommandTable table = {*sync_row,
                          command("ping", Mode::Task, {}, [](App&) -> CommandResult { return ordered_json("pong"); })};
    // Two workers only: a run waiting for another must leave the second one free.
    auto pool_owner = platform::make_thread_pool(2);
    auto& pool = *pool_owner;
    // Dispatches a command and returns a future that FutureResponder fulfills with the answer.
    auto start = [&](const char* name) {
        std::promise<Answer> promise;
        auto future = promise.get_future();
        std::unique_ptr<Responder> responder = std::make_unique<testing::FutureResponder>(std::move(promise));
        json args = json::object();
        EXPECT_TRUE(dispatch_command(table, app.app, pool, name, args, responder));
        return future;
    };
    auto first = start("sync_pos");
    auto second = start("sync_pos");
    auto ping = start("ping");
    // Ping must finish while the first run still waits on the slow catalog, which shows the second
    // run left a worker free.
    ASSERT_EQ(ping.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The first run is not done yet, so ping did not simply follow the syncs.
    EXPECT_NE(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(first.get().ok);
    EXPECT_TRUE(second.get().ok);
    // Both runs finished and each fetched the catalog: two GETs.
    EXPECT_EQ(sent("GET", kCatalog).size(), 2u);
}

// The fake server's rule for changes: one change per operation id.
TEST(FakeServerIdempotency, RepeatedOperationIdChangesOnce) {
    fake::Shop shop;
    int applied = 0;
    // once_per_operation wraps the handler, and the count of handler calls shows which requests it
    // let through.
    auto handler = fake::once_per_operation([&](const httplib::Request&, httplib::Response& res, fake::Shop&) {
        ++applied;
        // The first attempt is answered 422, so once_per_operation must not remember it, and a
        // later attempt with the same id runs the handler.
        res.status = applied == 1 ? 422 : 201;  // the first attempt is refused, so it is not remembered
        res.set_content(R"({"n":)" + std::to_string(applied) + "}", "application/json");
    });
    httplib::Request req;
    // All three calls carry the same operation id.
    req.headers.emplace("X-Desktop-Operation-Id", "op-1");
    for (int i = 0; i < 3; ++i) {
        httplib::Response res;
        handler(req, res, shop);
        // The second call is applied and answered 201 with n 2. The third gets the same answer
        // without another run, since applied stays at 2.
        if (i > 0) {
            EXPECT_EQ(res.status, 201);
            EXPECT_EQ(res.body, R"({"n":2})");
        }
    }
    EXPECT_EQ(applied, 2);
    // A request with no operation id header is applied every time, so two more calls raise applied
    // from 2 to 4.
    httplib::Request other;  // without an id every request is a change of its own
    httplib::Response res;
    handler(other, res, shop);
    handler(other, res, shop);
    EXPECT_EQ(applied, 4);
}

}  // namespace
}  // namespace quorvel
