// What comes from outside the host's own code (a stored token, the page's arguments) cannot
// change what goes on the wire or bring the process down; and a failed connection's text.
#include <gtest/gtest.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/vault.h"
#include "offline/proxy.h"

namespace quorvel {
namespace {

using fake::FakeServer;
using testing::TestApp;

class UntrustedInput : public ::testing::Test {
protected:
    FakeServer server;
    TestApp t{server.origin(), server.ca_pem()};

    std::vector<fake::Received> api_requests() const {
        std::vector<fake::Received> out;
        for (auto& r : server.received())
            if (r.target.starts_with("/api/v1/")) out.push_back(r);
        return out;
    }
};

// A token with a line break would end the authorization line and start a header of its
// own; such a request is never sent, and it fails as a request that cannot be built, not as
// a lost connection: no change is queued, no copy served, and resume does not say offline.
TEST_F(UntrustedInput, TokenWithControlCharactersIsNeverSent) {
    struct Call {
        const char* command;
        json args;
        std::string answer_prefix;
    };
    const std::string not_built = "تعذّر إنشاء الطلب: ";
    const Call calls[] = {
        {"api_request", {{"method", "GET"}, {"path", "/api/v1/products?per_page=100"}}, not_built},
        {"api_request", {{"method", "POST"}, {"path", "/api/v1/attendance/check-in"}}, not_built},
        {"backup_action", {{"action", "list"}}, not_built},
        {"resume", json::object(), not_built},
        {"clear_local_session", json::object(), "تم حذف رمز الدخول المحلي."},
    };
    const std::string tokens[] = {fake::issue_token(server.shop()) + "\r\nX-Injected: yes", "abc\nX-Injected: yes",
                                  "abc\rX", std::string("abc\0def", 7), "abc\x7f"};
    for (const auto& token : tokens) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.command) + " with token " + json(token).dump());
            ASSERT_TRUE(save_api_token(t.app, token).has_value());
            auto answer = t.call(c.command, c.args);
            if (std::string_view(c.command) == "clear_local_session") {
                // Sign-out does not report why the server was not told; the token is gone.
                ASSERT_TRUE(answer.ok) << answer.text;
                EXPECT_TRUE(answer.value().get<std::string>().starts_with(c.answer_prefix)) << answer.text;
                EXPECT_FALSE(read_api_token(t.app).value().has_value());
                continue;
            }
            EXPECT_FALSE(answer.ok);
            EXPECT_TRUE(answer.text.starts_with(c.answer_prefix)) << answer.text;
            EXPECT_NE(answer.text.find("request header `authorization` holds a control character"), std::string::npos)
                << answer.text;
            EXPECT_EQ(answer.text.find("X-Injected"), std::string::npos) << answer.text;
        }
    }
    for (const auto& r : server.received()) EXPECT_FALSE(r.header("x-injected").has_value()) << r.target;
    EXPECT_TRUE(api_requests().empty());
    EXPECT_FALSE(std::filesystem::exists(t.database_file()));  // nothing queued, nothing read from a copy
}

// A tab is allowed inside a header value; the request goes out as usual.
TEST_F(UntrustedInput, TokenWithATabIsSent) {
    ASSERT_TRUE(save_api_token(t.app, "abc\tdef").has_value());
    auto answer = t.call("backup_action", {{"action", "list"}});
    EXPECT_FALSE(answer.ok);  // the server does not know the token
    ASSERT_EQ(api_requests().size(), 1u);
    EXPECT_EQ(api_requests()[0].header("authorization"), "Bearer abc\tdef");
}

json nested_array(int levels) {
    json v = 1;
    for (int i = 0; i < levels; ++i) {
        json outer = json::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

json nested_object(int levels) {
    json v = "x";
    for (int i = 0; i < levels; ++i) {
        json outer = json::object();
        outer["items"] = std::move(v);
        v = std::move(outer);
    }
    return v;
}

// The page is outside the host: a value nested deeper than the strict reader's limit is an
// argument error before anything copies it or writes it out (both recurse per level).
TEST_F(UntrustedInput, ArgumentsNestedTooDeeplyAreRefusedByTheDispatcher) {
    struct Case {
        const char* command;
        const char* key;
        json (*nest)(int);
    };
    const Case cases[] = {
        {"api_request", "body", nested_object},
        {"api_request", "body", nested_array},
        {"queue_pos_sale", "sale", nested_object},
        {"queue_pos_sale", "sale", nested_array},
    };
    for (const auto& c : cases) {
        for (int levels : {129, 100000}) {
            SCOPED_TRACE(std::string(c.command) + " nested " + std::to_string(levels));
            json args = {{"method", "POST"}, {"path", "/api/v1/expenses"}};
            args[c.key] = c.nest(levels);
            auto answer = t.call(c.command, std::move(args));
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, std::string("invalid args `") + c.key + "` for command `" + c.command +
                                       "`: nesting deeper than 128 levels");
        }
    }
    // 128 levels reach the body, which judges the value itself (no token: the session message;
    // a sale that is not a sale: its own message, in Arabic).
    json args = {{"method", "POST"}, {"path", "/api/v1/expenses"}, {"body", nested_object(127)}};
    auto request = t.call("api_request", std::move(args));
    EXPECT_EQ(request.text, "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.");
    auto sale = t.call("queue_pos_sale", {{"sale", nested_array(128)}});
    EXPECT_FALSE(sale.ok);
    EXPECT_EQ(sale.text.find("invalid args"), std::string::npos) << sale.text;
    EXPECT_TRUE(api_requests().empty());
}

// curl's error buffer already ends with its generic text: it is said once.
TEST_F(UntrustedInput, ConnectionFailureIsDescribedOnce) {
    ASSERT_TRUE(save_api_token(t.app, fake::issue_token(server.shop())).has_value());
    server.stop();
    auto answer = t.call("backup_action", {{"action", "list"}});
    server.start();
    const std::string prefix = "النسخ الاحتياطي يحتاج اتصالاً بالإنترنت. تحقق من الاتصال وأعد المحاولة. (";
    ASSERT_TRUE(answer.text.starts_with(prefix)) << answer.text;
    const std::string detail = answer.text.substr(prefix.size());
    EXPECT_TRUE(detail.starts_with("Failed to connect to localhost port " + std::to_string(server.port())))
        << detail;
    EXPECT_EQ(detail.find("Couldn't connect to server"), detail.rfind("Couldn't connect to server")) << detail;
    EXPECT_TRUE(detail.ends_with(": Couldn't connect to server)")) << detail;
}

}  // namespace
}  // namespace quorvel
