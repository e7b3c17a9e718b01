// A local file with one damaged page (a disk fault): a copy of a real file whose table has one
// b-tree page overwritten, opened by a program that has not opened it before.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/database.h"
#include "raw_db.h"

namespace quorvel {
namespace {

using testing::RawDb;
using testing::TestApp;

constexpr const char* kList = "/api/v1/expenses?per_page=100";
constexpr const char* kInvoices = "/api/v1/pos/invoices";

class DamagedFile : public ::testing::Test {
protected:
    DamagedFile() {
        token = fake::issue_token(server.shop());
        for (auto* app : {&source, &damaged}) EXPECT_TRUE(app->secrets.write(kIdentifier, "api-token", "", token));
        // The schema, made by the program itself.
        EXPECT_TRUE(source.call("get_local_api_operations").ok);
    }

    // Copies the source's file for `damaged` (which has never opened its own) and overwrites one
    // leaf page of the table's b-tree with noise, as a bad sector would.
    void copy_with_damaged_page(const char* table) {
        std::int64_t page = 0, page_size = 0;
        {
            RawDb db(source.database_file());
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            page_size = std::stoll(db.one("PRAGMA page_size"));
            // Not the first leaf: rows before the damage stay readable.
            page = std::stoll(db.one(std::string("SELECT pageno FROM dbstat WHERE name = '") + table +
                                     "' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 1"));
        }
        const auto target = damaged.database_file();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source.database_file(), target);
        std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * page_size);
        const std::string noise(static_cast<std::size_t>(page_size), '\xA5');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }

    void add_sales(int n) {
        RawDb db(source.database_file());
        const std::string notes(300, 'n');
        for (int i = 0; i < n; ++i) {
            const std::string id = "sale-" + std::to_string(1000 + i);
            db.exec("INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES ('" + id +
                    "', 'pending', '{\"client_request_id\":\"" + id +
                    "\",\"customer_name\":\"سعاد\",\"customer_phone\":\"0550000000\",\"items\":[{\"product_id\":101,"
                    "\"quantity\":1}],\"notes\":\"" + notes +
                    "\"}', '2026-01-01T10:00:00." + std::to_string(100 + i) + "Z')");
        }
    }

    void add_cached_answers(int n) {
        RawDb db(source.database_file());
        const std::string answer = "{\"data\":\"" + std::string(500, 'x') + "\"}";
        for (int i = 0; i < n; ++i)
            db.exec("INSERT INTO api_response_cache VALUES ('h', '/api/v1/expenses?page=" + std::to_string(i) + "', '" +
                    answer + "', '2026-01-01T10:00:00Z')");
    }

    void add_change() {
        RawDb db(source.database_file());
        db.exec("INSERT INTO api_operations (id, method, path, body_json, status, created_at) VALUES "
                "('op-1', 'POST', '/api/v1/expenses', '{\"amount\":1}', 'pending', '2026-01-01T09:00:00Z')");
    }

    std::size_t sent(const std::string& method, const std::string& target, std::set<std::string>* bodies = nullptr) {
        std::size_t n = 0;
        for (auto& r : server.received())
            if (r.method == method && r.target == target) ++n, bodies && bodies->insert(r.body).second;
        return n;
    }

    fake::FakeServer server;
    TestApp source{server.origin(), server.ca_pem()};
    TestApp damaged{server.origin(), server.ca_pem()};
    std::string token;
};

// The answer cache holds only copies of server answers: it starts anew and the lists work.
TEST_F(DamagedFile, DamagedAnswerCacheIsRebuilt) {
    add_cached_answers(200);
    add_sales(3);
    copy_with_damaged_page("api_response_cache");

    auto list = damaged.call("api_request", {{"method", "GET"}, {"path", kList}});
    EXPECT_TRUE(list.ok) << list.text;
    RawDb db(damaged.database_file());
    EXPECT_EQ(db.one("PRAGMA quick_check"), "ok");
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM api_response_cache"), "1");  // the new answer only
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM pos_sales WHERE status = 'pending'"), "3");
    // And the copy serves while the server is away.
    server.stop();
    auto offline = damaged.call("api_request", {{"method", "GET"}, {"path", kList}});
    EXPECT_TRUE(offline.ok) << offline.text;
}

// The check runs beside the window: an inline command answers while the check cannot end (it
// needs the write lock to rebuild the cache, which another connection holds), and a task that
// reads the cache waits until it is rebuilt.
TEST_F(DamagedFile, TheWindowsCommandsDoNotWaitForTheCheck) {
    add_cached_answers(200);
    add_sales(3);
    copy_with_damaged_page("api_response_cache");
    auto holder = std::make_unique<RawDb>(damaged.database_file());
    holder->exec("BEGIN IMMEDIATE");

    auto sales = damaged.call("get_local_sales");  // inline: the first opening, which starts the check
    ASSERT_TRUE(sales.ok) << sales.text;
    EXPECT_EQ(sales.value().size(), 3u);
    auto list = damaged.start("api_request", {{"method", "GET"}, {"path", kList}});
    holder->exec("ROLLBACK");
    holder.reset();
    ASSERT_EQ(list.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto answer = list.get();
    EXPECT_TRUE(answer.ok) << answer.text;
    RawDb db(damaged.database_file());
    EXPECT_EQ(db.one("PRAGMA quick_check"), "ok");
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM api_response_cache"), "1");
}

// Damage in the held sales: the file is kept, the message says what and what to do, the other
// screens work, and the sync sends the change and every sale it can still read, once.
TEST_F(DamagedFile, DamagedSalesTableIsKeptExplainedAndTheRestStillWorks) {
    add_sales(300);
    add_change();
    copy_with_damaged_page("pos_sales");
    {
        std::lock_guard lock(server.shop().mutex);
        server.shop().data["pos_products"] = json::array(
            {{{"id", 101}, {"name", "شاحن"}, {"quantity", 100000}, {"sale_price", 10.5}}});
    }
    fake::Scripted accepted;
    accepted.status = 201;
    accepted.body = "{}";
    server.script("POST", "/api/v1/expenses", accepted);

    auto sales = damaged.call("get_local_sales");
    ASSERT_FALSE(sales.ok);
    EXPECT_NE(sales.text.find("database disk image is malformed"), std::string::npos) << sales.text;
    EXPECT_NE(sales.text.find("المبيعات المحفوظة على هذا الجهاز"), std::string::npos) << sales.text;
    EXPECT_NE(sales.text.find("لا تحذف الملف"), std::string::npos) << sales.text;

    EXPECT_TRUE(damaged.call("get_local_api_operations").ok);
    auto list = damaged.call("api_request", {{"method", "GET"}, {"path", kList}});
    EXPECT_TRUE(list.ok) << list.text;

    auto sync = damaged.call("sync_pos");
    ASSERT_TRUE(sync.ok) << sync.text;
    EXPECT_EQ(sync.value()["operations_synced"], 1);
    std::set<std::string> bodies;
    const auto invoices = sent("POST", kInvoices, &bodies);
    EXPECT_GT(invoices, 200u);  // one page holds a dozen of these sales
    EXPECT_LT(invoices, 300u);
    EXPECT_EQ(bodies.size(), invoices);  // each once

    // The rows whose new status the damage kept out of the file go again in the next run, and
    // only those; the server keeps each sale once, by its id. The file is kept, damage and all.
    server.clear_received();
    ASSERT_TRUE(damaged.call("sync_pos").ok);
    EXPECT_LT(sent("POST", kInvoices), invoices / 4);
    EXPECT_EQ(sent("POST", "/api/v1/expenses"), 0u);
    {
        std::lock_guard lock(server.shop().mutex);
        std::set<std::string> ids;
        for (const auto& invoice : server.shop().data["pos_invoices"]) ids.insert(invoice["client_request_id"].get<std::string>());
        EXPECT_EQ(ids.size(), invoices);
        EXPECT_EQ(server.shop().data["pos_invoices"].size(), invoices);
    }
    RawDb db(damaged.database_file());
    EXPECT_NE(db.one("PRAGMA quick_check"), "ok");
}

// A damaged page under held changes of a path: an online change of that path still goes out,
// after the held ones that can be read.
TEST_F(DamagedFile, AnOnlineChangeGoesOutWhenTheQueueCannotBeReadWhole) {
    {
        RawDb db(source.database_file());
        const std::string padding(300, 'p');
        for (int i = 0; i < 100; ++i)
            db.exec("INSERT INTO api_operations (id, method, path, body_json, status, created_at) VALUES ('op-" +
                    std::to_string(100 + i) + "', 'POST', '/api/v1/expenses', '{\"note\":\"" + padding +
                    "\"}', 'pending', '2026-01-01T09:00:00." + std::to_string(100 + i) + "Z')");
    }
    copy_with_damaged_page("api_operations");
    fake::Scripted accepted;
    accepted.status = 201;
    accepted.body = R"({"message":"تم تسجيل المصروف."})";
    server.script("POST", "/api/v1/expenses", accepted);
    ASSERT_FALSE(damaged.call("get_local_api_operations").ok);  // the damage is shown there

    auto change = damaged.call("api_request", {{"method", "POST"}, {"path", "/api/v1/expenses"},
                                               {"body", {{"title", "شاي"}, {"amount", 5}}}});
    ASSERT_TRUE(change.ok) << change.text;
    EXPECT_EQ(change.value()["message"], "تم تسجيل المصروف.");
    std::set<std::string> bodies;
    const auto posted = sent("POST", "/api/v1/expenses", &bodies);
    EXPECT_GT(posted, 50u);   // the held ones that can be read went first...
    EXPECT_LT(posted, 101u);  // ...not those on the damaged page
    EXPECT_TRUE(bodies.contains(R"({"amount":5,"title":"شاي"})"));
    EXPECT_EQ(server.received().back().body, R"({"amount":5,"title":"شاي"})");
}

// A file nothing of which can be read: kept, and the message says what to do.
TEST_F(DamagedFile, FileThatIsNoDatabaseIsKeptWithWhatToDo) {
    std::filesystem::create_directories(damaged.database_file().parent_path());
    std::ofstream(damaged.database_file()) << std::string(4096, 'x');
    auto sales = damaged.call("get_local_sales");
    ASSERT_FALSE(sales.ok);
    EXPECT_EQ(sales.text.rfind("تعذّر تجهيز قاعدة البيانات المحلية: file is not a database. ", 0), 0u) << sales.text;
    EXPECT_NE(sales.text.find("لا تحذفه"), std::string::npos) << sales.text;
    EXPECT_EQ(std::filesystem::file_size(damaged.database_file()), 4096u);
}

}  // namespace
}  // namespace quorvel
