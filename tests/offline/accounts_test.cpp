// Held changes and sales belong to the account that made them: with two accounts signing in
// and out on one device, each row reaches the server once, under its own account's session.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/account.h"
#include "raw_db.h"

namespace quorvel {
namespace {

using fake::FakeServer;
using testing::RawDb;
using testing::TestApp;

constexpr const char* kStaffEmail = "staff@sample.shop";
constexpr const char* kStaffPassword = "Staff#2026";
constexpr std::int64_t kStaffId = 50;
constexpr const char* kCheckIn = "/api/v1/attendance/check-in";
constexpr const char* kCheckOut = "/api/v1/attendance/check-out";
constexpr const char* kInvoices = "/api/v1/pos/invoices";

class Accounts : public ::testing::Test {
protected:
    Accounts() {
        fake::set_account(server.shop(), kStaffId, kStaffEmail, "موظف المبيعات", kStaffPassword);
        std::lock_guard lock(server.shop().mutex);
        server.shop().data["pos_products"] = json::array(
            {{{"id", 7}, {"name", "شاحن"}, {"sku", "CH-7"}, {"quantity", 100}, {"sale_price", 20}, {"category", nullptr}}});
        server.shop().data["attendance"] = json::array();
    }

    // Signs in and answers the session's token.
    std::string sign_in(const char* email, const char* password) {
        auto a = t.call("activate", {{"email", email}, {"password", password}});
        EXPECT_TRUE(a.ok) << a.text;
        auto token = t.secrets.read(kIdentifier, "api-token");
        EXPECT_TRUE(token && *token);
        return token && *token ? **token : "";
    }
    void sign_out() { EXPECT_TRUE(t.call("clear_local_session").ok); }

    // A change made while the server is out of reach: answers its operation id.
    std::string offline_change(const char* path) {
        server.stop();
        auto a = t.call("api_request", {{"method", "POST"}, {"path", path}, {"body", nullptr}});
        server.start();
        const auto at = a.text.find("المرجع: ");
        EXPECT_FALSE(a.ok);
        EXPECT_NE(at, std::string::npos) << a.text;
        return at == std::string::npos ? "" : a.text.substr(at + std::string("المرجع: ").size(), 36);
    }
    std::string sale(const char* customer) {
        json s = {{"customer_name", customer}, {"customer_phone", "0944000000"}, {"sale_type", "full_payment"},
                  {"items", {{{"product_id", 7}, {"quantity", 1}, {"unit_price", 20}}}}};
        auto a = t.call("queue_pos_sale", {{"sale", s}});
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? a.value().get<std::string>() : "";
    }
    json sync() {
        auto a = t.call("sync_pos");
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? a.value() : json();
    }
    // The open attendance of a user: whether a record of theirs has no check-out yet.
    bool checked_in(std::int64_t user) {
        std::lock_guard lock(server.shop().mutex);
        for (const auto& row : server.shop().data["attendance"])
            if (row["user_id"] == user && row["check_out_at"].is_null()) return true;
        return false;
    }

    FakeServer server;
    TestApp t{server.origin(), server.ca_pem()};
};

TEST_F(Accounts, EachHeldRowGoesOnceUnderItsOwnAccount) {
    // A sale held before accounts were kept belongs to whoever signs in next.
    ASSERT_TRUE(t.call("get_local_sales").ok);
    RawDb(t.database_file())
        .exec(R"(INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES ('legacy', 'pending',)"
              R"( '{"client_request_id":"legacy","customer_name":"قديم","customer_phone":"0944000001",)"
              R"("items":[{"product_id":7,"quantity":1}],"sale_type":"full_payment"}', '2026-01-01T00:00:00Z'))");

    // The owner checks in, then checks out and sells while offline; then signs out.
    const std::string owner_first = sign_in(fake::kSampleEmail, fake::kSamplePassword);
    ASSERT_TRUE(t.call("api_request", {{"method", "POST"}, {"path", kCheckIn}, {"body", nullptr}}).ok);
    // The catalog comes down before the owner's first sale; the legacy sale goes with it.
    json first = sync();
    EXPECT_EQ(first["sales_synced"], 1);
    const std::string owner_out = offline_change(kCheckOut);
    const std::string owner_sale = sale("زبون المالك");
    sign_out();

    // The employee signs in on the same device, checks in, then checks out and sells offline.
    const std::string staff = sign_in(kStaffEmail, kStaffPassword);
    ASSERT_TRUE(t.call("api_request", {{"method", "POST"}, {"path", kCheckIn}, {"body", nullptr}}).ok);
    const std::string staff_out = offline_change(kCheckOut);
    const std::string staff_sale = sale("زبون الموظف");

    auto listed = t.call("get_local_api_operations").value();
    std::map<std::string, bool> other;
    for (const auto& row : listed) other[row["id"]] = row["other_account"];
    EXPECT_TRUE(other[owner_out]);
    EXPECT_FALSE(other[staff_out]);

    json as_staff = sync();
    EXPECT_EQ(as_staff["operations_synced"], 1);
    EXPECT_EQ(as_staff["sales_synced"], 1);
    EXPECT_EQ(as_staff["pending_operations"], 0);
    EXPECT_EQ(as_staff["pending_sales"], 0);
    EXPECT_EQ(as_staff["other_account_operations"], 1);
    EXPECT_EQ(as_staff["other_account_sales"], 1);
    EXPECT_FALSE(checked_in(kStaffId));
    EXPECT_TRUE(checked_in(fake::kSampleOwnerId)) << "the owner's check-out waits for the owner";
    sign_out();

    // The owner signs in again: the held rows go now, under the owner's new session.
    const std::string owner_second = sign_in(fake::kSampleEmail, fake::kSamplePassword);
    json as_owner = sync();
    EXPECT_EQ(as_owner["operations_synced"], 1);
    EXPECT_EQ(as_owner["sales_synced"], 1);
    EXPECT_EQ(as_owner["other_account_operations"], 0);
    EXPECT_EQ(as_owner["other_account_sales"], 0);
    EXPECT_FALSE(checked_in(fake::kSampleOwnerId));
    json again = sync();
    EXPECT_EQ(again["operations_synced"], 0);
    EXPECT_EQ(again["sales_synced"], 0);

    // Every held row reached the server exactly once, with the token of its own account.
    const std::map<std::string, std::string> change_token = {{owner_out, owner_second}, {staff_out, staff}};
    const std::map<std::string, std::string> sale_token = {
        {"legacy", owner_first}, {owner_sale, owner_second}, {staff_sale, staff}};
    std::map<std::string, int> changes, sales;
    for (const auto& r : server.received()) {
        if (r.method != "POST") continue;
        if (r.target == kCheckOut) {
            const std::string id = r.header("x-desktop-operation-id").value_or("");
            ++changes[id];
            ASSERT_TRUE(change_token.contains(id)) << id;
            EXPECT_EQ(r.header("authorization"), "Bearer " + change_token.at(id)) << id;
        } else if (r.target == kInvoices) {
            const std::string id = json::parse(r.body).value("client_request_id", "");
            ++sales[id];
            ASSERT_TRUE(sale_token.contains(id)) << id;
            EXPECT_EQ(r.header("authorization"), "Bearer " + sale_token.at(id)) << id;
        }
    }
    EXPECT_EQ(changes, (std::map<std::string, int>{{owner_out, 1}, {staff_out, 1}}));
    EXPECT_EQ(sales, (std::map<std::string, int>{{"legacy", 1}, {owner_sale, 1}, {staff_sale, 1}}));
    RawDb db(t.database_file());
    EXPECT_EQ(db.one("SELECT count(*) FROM pos_sales WHERE status <> 'synced'"), "0");
    EXPECT_EQ(db.one("SELECT count(*) FROM api_operations WHERE status <> 'synced'"), "0");
    // The token is never kept in the database, only the account's key and the session's digest.
    for (const auto& token : {owner_first, owner_second, staff})
        EXPECT_EQ(db.one("SELECT count(*) FROM signed_in_account WHERE account_key = '" + token +
                         "' OR principal_hash = '" + token + "'"),
                  "0");
}

// A stored token that is not the recorded session's (a sign-in from before accounts were kept)
// sends only the rows of no account; a key does not depend on the address's case or spaces.
TEST_F(Accounts, UnrecordedSessionSendsOnlyRowsOfNoAccount) {
    EXPECT_EQ(account_key_of_email(" Owner@Sample.SHOP "), account_key_of_email("owner@sample.shop"));
    EXPECT_NE(account_key_of_email(kStaffEmail), account_key_of_email("owner@sample.shop"));

    sign_in(kStaffEmail, kStaffPassword);
    sync();
    const std::string staff_sale = sale("زبون الموظف");
    // The owner's token reaches the store without a sign-in of this version.
    const std::string owner = fake::issue_token(server.shop());
    ASSERT_TRUE(t.secrets.write(kIdentifier, "api-token", "", owner));
    RawDb(t.database_file())
        .exec(R"(INSERT INTO pos_sales (id, status, payload_json, created_at) VALUES ('old', 'pending',)"
              R"( '{"client_request_id":"old","customer_name":"قديم","customer_phone":"0944000001",)"
              R"("items":[{"product_id":7,"quantity":1}],"sale_type":"full_payment"}', '2026-01-01T00:00:00Z'))");
    json s = sync();
    EXPECT_EQ(s["sales_synced"], 1);
    EXPECT_EQ(s["other_account_sales"], 1);
    std::vector<std::string> sent;
    for (const auto& r : server.received())
        if (r.method == "POST" && r.target == kInvoices) sent.push_back(json::parse(r.body).value("client_request_id", ""));
    EXPECT_EQ(sent, std::vector<std::string>{"old"});
    EXPECT_EQ(RawDb(t.database_file()).one("SELECT status FROM pos_sales WHERE id = '" + staff_sale + "'"), "pending");
}

}  // namespace
}  // namespace quorvel
