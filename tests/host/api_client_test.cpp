// The API client against the fake server, and the one rule by which answers are judged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/api_client.h"

namespace quorvel {
namespace {

using fake::FakeServer;
using fake::Scripted;
using testing::TestApp;

// Every message for an unusable answer begins with kInvalid; kDecode is the exact text expected
// when a success body is not one acceptable JSON value, as opposed to a body the client failed to
// read.
const std::string kInvalid = "استجابة الخادم غير صالحة: ";
const std::string kDecode = kInvalid + "error decoding response body";

// Builds arrays nested `levels` deep: nested(3) is "[[[]]]". The depth limit is probed with it at
// 128 (accepted) and 129 (rejected).
std::string nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// One GET through a new API client of the app.
std::expected<platform::HttpResponse, platform::TransportError> get_through(const App& app, const std::string& url,
                                                                             std::vector<platform::Header> headers = {}) {
    // A client is built for each call, so each request uses the app's current origin and CA text.
    // A failed build is recorded by EXPECT_TRUE and also returned as a transport error, so callers
    // asserting on the result stop there instead of using an empty client.
    auto client = build_api_client(app);
    EXPECT_TRUE(client.has_value());
    if (!client) return std::unexpected(platform::TransportError{"no client"});
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = std::move(headers);
    // send gives an HttpResponse for any status that arrived, even with an unread body
    // (body_error), and a TransportError only when no answer came.
    return (*client)->send(request);
}

// Each test gets its own fake server and an app pointed at it; the get helper prefixes the
// server's origin to a path.
class ApiClientTest : public ::testing::Test {
protected:
    FakeServer server;
    // Declared after `server` on purpose: members are built in declaration order, and this one
    // reads the server's origin and CA text.
    TestApp t{server.origin(), server.ca_pem()};

    std::expected<platform::HttpResponse, platform::TransportError> get(const std::string& path,
                                                                         std::vector<platform::Header> headers = {}) {
        return get_through(t.app, server.origin() + path, std::move(headers));
    }
};

// One row of the answer rule: the scripted reply and what check_server_response must make of it.
struct AnswerCase {
    std::string name;
    Scripted answer;
    bool ok;
    std::string expected;  // ok: the value's compact JSON text; otherwise the message
};

// Each case is fetched through a real client and judged by check_server_response, so the whole
// path from wire to value or message is covered.
TEST_F(ApiClientTest, AnswerRule) {
    // Builds a scripted reply with only status and body set; the other Scripted fields keep their
    // defaults.
    auto json_answer = [](int status, std::string body) {
        Scripted s;
        s.status = status;
        s.body = std::move(body);
        return s;
    };
    // The only case with a non-JSON content type: a 422 HTML page gets the generic refusal text
    // with the status, not the page.
    Scripted html = json_answer(422, "<html><body>Unprocessable</body></html>");
    html.content_type = "text/html";
    // break_body makes the fake server cut the body off. The success case is checked after the
    // loop, because its message comes from the client's description rather than a fixed text.
    Scripted broken_ok = json_answer(200, "{\"data\": [1, 2, 3, 4, 5, 6, 7, 8]}");
    broken_ok.break_body = true;
    Scripted broken_refusal = json_answer(422, "{\"message\": \"لن تصل هذه الرسالة كاملة\"}");
    broken_refusal.break_body = true;

    // Success needs a 2xx status (299 passes, 300 does not) and exactly one JSON value.
    // Surrounding white space is allowed; a byte order mark, trailing text, depth over 128 or a
    // number beyond double range are not. The dump is compact, with members sorted and a repeated
    // member keeping its last value. A refusal shows the server's text verbatim only when it is an
    // object's single string "message", even an empty one, or the lone string of a one-element
    // array. Anything else, e.g. 422 with "message":null, gives the generic text naming the
    // status.
    const std::vector<AnswerCase> cases = {
        {"299 empty array", json_answer(299, "[]"), true, "[]"},
        {"300 is a refusal", json_answer(300, "[]"), false, "رفض الخادم الطلب (HTTP 300)."},
        {"204 empty body", json_answer(204, ""), false, kDecode},
        {"200 empty body", json_answer(200, ""), false, kDecode},
        {"200 white space only", json_answer(200, " \n\t"), false, kDecode},
        {"null is a value", json_answer(200, "null"), true, "null"},
        {"members sorted by name", json_answer(200, "{\"b\":1,\"a\":{\"d\":2,\"c\":3}}"), true,
         "{\"a\":{\"c\":3,\"d\":2},\"b\":1}"},
        {"repeated member keeps the last", json_answer(200, "{\"a\":1,\"a\":2}"), true, "{\"a\":2}"},
        {"white space around", json_answer(200, " \r\n [1] \n"), true, "[1]"},
        {"trailing content", json_answer(200, "[1] x"), false, kDecode},
        {"two values", json_answer(200, "{}{}"), false, kDecode},
        {"byte order mark before the value", json_answer(200, "\xEF\xBB\xBF{}"), false, kDecode},
        {"nesting of 128", json_answer(200, nested(128)), true, nested(128)},
        {"nesting of 129", json_answer(200, nested(129)), false, kDecode},
        {"number beyond double", json_answer(200, "[1e400]"), false, kDecode},
        {"integers stay integers", json_answer(200, "[18446744073709551615,-9223372036854775808,2.5,1e2]"), true,
         "[18446744073709551615,-9223372036854775808,2.5,100.0]"},
        {"422 with a message", json_answer(422, "{\"message\":\"الكمية غير متوفرة\",\"errors\":{}}"), false,
         "الكمية غير متوفرة"},
        {"422 message kept untrimmed", json_answer(422, "{\"message\":\" مسافة \"}"), false, " مسافة "},
        {"422 with an empty message", json_answer(422, "{\"message\":\"\"}"), false, ""},
        {"422 message null", json_answer(422, "{\"message\":null}"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 message a number", json_answer(422, "{\"message\":5}"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 message an object", json_answer(422, "{\"message\":{}}"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 without message", json_answer(422, "{\"errors\":[]}"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 html page", html, false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 message named twice", json_answer(422, "{\"message\":\"a\",\"message\":\"b\"}"), false,
         "رفض الخادم الطلب (HTTP 422)."},
        {"422 repeated other member is fine", json_answer(422, "{\"x\":1,\"x\":2,\"message\":\"m\"}"), false, "m"},
        {"422 one-element array", json_answer(422, "[\"من المصفوفة\"]"), false, "من المصفوفة"},
        {"422 two-element array", json_answer(422, "[\"a\",\"b\"]"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 trailing content", json_answer(422, "{\"message\":\"a\"} x"), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 a string value", json_answer(422, "\"a\""), false, "رفض الخادم الطلب (HTTP 422)."},
        {"422 byte order mark", json_answer(422, "\xEF\xBB\xBF{\"message\":\"m\"}"), false,
         "رفض الخادم الطلب (HTTP 422)."},
        {"500 empty", json_answer(500, ""), false, "رفض الخادم الطلب (HTTP 500)."},
        {"refused body broken off", broken_refusal, false, "رفض الخادم الطلب (HTTP 422)."},
    };
    // Every case reuses one method and path; the expected outcome is the reply scripted in that
    // iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/api/v1/case", c.answer);
        auto response = get("/api/v1/case");
        ASSERT_TRUE(response.has_value()) << response.error().description;
        auto result = check_server_response(*response);
        // On a mismatch the streamed text shows what the result actually held, dump or error, so
        // the failing case explains itself.
        ASSERT_EQ(result.has_value(), c.ok) << (result ? result->dump() : result.error());
        // Compares the dump for a success and the error text for a refusal, against the single
        // expected string.
        EXPECT_EQ(c.ok ? result->dump() : result.error(), c.expected);
    }

    // A success body that breaks off after the status: the client's description, not the decode text.
    server.script("GET", "/api/v1/case", broken_ok);
    // The truncated 200 still arrives as a response with its status; only body_error marks the
    // loss.
    auto response = get("/api/v1/case");
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->status, 200);
    ASSERT_TRUE(response->body_error.has_value());
    auto result = check_server_response(*response);
    ASSERT_FALSE(result.has_value());
    // The message keeps the invalid-answer prefix but carries the client's own description, so a
    // cut-off body is told apart from a body that is not JSON.
    EXPECT_TRUE(result.error().starts_with(kInvalid));
    EXPECT_NE(result.error(), kDecode);
}

// The fake server answers any path it was not scripted for with 404, and that is judged like any
// other refusal.
TEST_F(ApiClientTest, UnscriptedPathIsRefusedWith404) {
    auto response = get("/api/v1/no-such-thing");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(check_server_response(*response).error(), "رفض الخادم الطلب (HTTP 404).");
}

TEST_F(ApiClientTest, SendsTheDefaultHeadersInLowerCaseAndNothingElseAskedFor) {
    // bearer_header("abc") is the only header asked for; everything else on the wire must come
    // from the client's defaults.
    ASSERT_TRUE(get("/api/v1/me", {bearer_header("abc")}).has_value());
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("accept"), "application/json");
    EXPECT_EQ(got[0].header("user-agent"), "QuorvelDesktop/2.6.0");
    EXPECT_EQ(got[0].header("authorization"), "Bearer abc");
    // No compression, cookies or Expect handshake: the server must see only the defaults and the
    // Authorization header.
    EXPECT_FALSE(got[0].header("accept-encoding").has_value());
    EXPECT_FALSE(got[0].header("cookie").has_value());
    EXPECT_FALSE(got[0].header("expect").has_value());
    // The received header names are collected as written, so letter case can be checked, not only
    // lookup by name.
    std::vector<std::string> names;
    for (const auto& [name, value] : got[0].headers) names.push_back(name);
    // On the wire: the header names as this client wrote them.
    EXPECT_NE(std::find(names.begin(), names.end(), "accept"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Accept"), names.end());
}

// A POST, PUT, PATCH or DELETE without a body must still send an explicit Content-Length of 0 and
// must not claim a content type.
TEST_F(ApiClientTest, BodilessChangesSendAZeroLengthAndNoContentType) {
    auto client = build_api_client(t.app);
    ASSERT_TRUE(client.has_value());
    for (std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        // Cleared per method so that exactly one received request belongs to this iteration.
        server.clear_received();
        Scripted ok;
        ok.body = "{}";
        server.script(method, "/api/v1/thing", ok);
        platform::HttpRequest request;
        request.method = method;
        request.url = server.origin() + "/api/v1/thing";
        auto response = (*client)->send(request);
        ASSERT_TRUE(response.has_value()) << response.error().description;
        EXPECT_EQ(response->status, 200);
        auto got = server.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, method);
        EXPECT_EQ(got[0].header("content-length"), "0");
        EXPECT_FALSE(got[0].header("content-type").has_value());
    }
}

// Within the server's own https origin a redirect is followed: 307 and 308 repeat the method
// and its body, 302 turns a POST into a GET.
TEST_F(ApiClientTest, FollowsRedirectsWithinTheOrigin) {
    // One redirect case: the method sent, where it points, and the method and body the followed
    // request must carry.
    struct Case {
        int status;
        std::string sent_method, location, followed_method, followed_body;
    };
    // The second case gives an absolute Location inside the same origin, so both absolute and
    // relative forms are shown to be followed.
    const std::vector<Case> cases = {
        {302, "GET", "/api/v1/target?x=1", "GET", ""},
        {302, "POST", server.origin() + "/api/v1/target?x=1", "GET", ""},
        {307, "POST", "/api/v1/target?x=1", "POST", "{\"a\":1}"},
        {308, "PUT", "/api/v1/target?x=1", "PUT", "{\"a\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.sent_method);
        // Earlier scripts are dropped so that a target scripted for another method cannot answer
        // this case.
        server.clear_scripts();
        server.clear_received();
        Scripted moved;
        moved.status = c.status;
        moved.headers = {{"Location", c.location}};
        server.script(c.sent_method, "/api/v1/old", moved);
        Scripted target;
        target.body = "{\"here\":true}";
        server.script(c.followed_method, "/api/v1/target?x=1", target);

        auto client = build_api_client(t.app);
        ASSERT_TRUE(client.has_value());
        platform::HttpRequest request;
        request.method = c.sent_method;
        request.url = server.origin() + "/api/v1/old";
        const std::string body = "{\"a\":1}";
        // GET goes without a body; the others send {"a":1}, which 307 and 308 must repeat and 302
        // must drop.
        if (c.sent_method != "GET") request.body = body;
        auto response = (*client)->send(request);
        ASSERT_TRUE(response.has_value()) << response.error().description;
        EXPECT_EQ(check_server_response(*response)->dump(), "{\"here\":true}");
        auto got = server.received();
        // Exactly two requests: the original and the followed one, with nothing retried.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].method, c.followed_method);
        EXPECT_EQ(got[1].body, c.followed_body);
    }
}

// Off the origin (another port, another host, plain http) no redirect is followed, whatever
// its status: the request fails as refused and nothing reaches the other address.
TEST_F(ApiClientTest, RefusesRedirectsOffTheOrigin) {
    // A second live server on another port, so a followed redirect would actually reach something
    // and show up in its received list.
    FakeServer other;
    const std::string port = std::to_string(server.port());
    // The targets, in order: another port; the same port under a different host spelling; plain
    // http; and a scheme-relative location to the other server's port.
    const std::vector<std::string> elsewhere = {
        other.origin() + "/api/v1/dashboard",
        "https://127.0.0.1:" + port + "/api/v1/dashboard",
        "http://localhost:" + port + "/api/v1/dashboard",
        "//127.0.0.1:" + std::to_string(other.port()) + "/api/v1/dashboard",
    };
    // Five redirect statuses times four targets: twenty cases, none of which may be followed.
    for (int status : {301, 302, 303, 307, 308})
        for (const auto& location : elsewhere) {
            SCOPED_TRACE(std::to_string(status) + " to " + location);
            server.clear_received();
            Scripted moved;
            moved.status = status;
            moved.headers = {{"Location", location}};
            moved.body = "{\"moved\":true}";
            server.script("POST", "/api/v1/old", moved);
            auto client = build_api_client(t.app);
            ASSERT_TRUE(client.has_value());
            platform::HttpRequest request;
            request.method = "POST";
            request.url = server.origin() + "/api/v1/old";
            // A bearer token and a body go with the request, so a followed redirect would carry
            // both off the origin; the other server staying empty shows neither left.
            request.headers = {bearer_header("secret-token")};
            request.body = "{\"change\":1}";
            auto response = (*client)->send(request);
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error().kind, platform::TransportError::Kind::redirect_refused);
            EXPECT_NE(response.error().description.find("redirect to another origin refused"), std::string::npos)
                << response.error().description;
            // Only the original POST reached this server; the redirect answer was not retried here
            // either.
            EXPECT_EQ(server.received().size(), 1u);
            EXPECT_TRUE(other.received().empty());
            // local_request_failure builds the user's message from the transport error and must
            // include its description word for word.
            auto message = local_request_failure(response.error());
            ASSERT_TRUE(message.has_value());
            EXPECT_NE(message->find(response.error().description), std::string::npos);
        }
}

// Within the origin the 11th redirect ends the request, told as too many (with the limit), not
// as a redirect elsewhere.
TEST_F(ApiClientTest, ARedirectLoopEndsAfterTenRedirects) {
    // A path that redirects to itself: the original request plus ten followed ones gives 11
    // received; the next redirect ends the request.
    Scripted loop;
    loop.status = 302;
    loop.headers = {{"Location", "/api/v1/loop"}};
    server.script("GET", "/api/v1/loop", loop);
    auto response = get("/api/v1/loop");
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, platform::TransportError::Kind::too_many_redirects);
    EXPECT_EQ(server.received().size(), 11u);
    // The user's message names the limit of 10 and then quotes the client's own description after
    // the colon.
    EXPECT_EQ(local_request_failure(response.error()),
              "أوقف التطبيق الطلب بعد إعادات توجيه كثيرة جداً (الحد 10 داخل عنوان الخادم): "
              "Maximum (10) redirects followed");
}

// Both a dropped connection and a stopped server must come back as a TransportError with a
// description, not as a response with body_error. The final get after start() shows the same app
// reaches the server again.
TEST_F(ApiClientTest, NoAnswerIsATransportFailureNotABrokenBody) {
    Scripted drop;
    drop.drop_connection = true;
    server.script("GET", "/api/v1/drop", drop);
    auto dropped = get("/api/v1/drop");
    ASSERT_FALSE(dropped.has_value());
    EXPECT_FALSE(dropped.error().description.empty());

    server.stop();
    auto stopped = get("/api/v1/me");
    ASSERT_FALSE(stopped.has_value());
    EXPECT_FALSE(stopped.error().description.empty());
    server.start();
    EXPECT_TRUE(get("/api/v1/me").has_value());
}

// The server's certificate comes from another authority while the app trusts only the test CA. The
// handshake fails before any request is read, so the foreign server receives nothing.
TEST(ApiClientTrust, CertificateFromAnotherAuthorityIsRefused) {
    FakeServer foreign(FakeServer::Options{.certs = &fake::foreign_certs()});
    TestApp t{foreign.origin(), fake::test_certs().ca_pem};
    auto response = get_through(t.app, foreign.origin() + "/api/v1/me");
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().description.find("certificate"), std::string::npos) << response.error().description;
    EXPECT_TRUE(foreign.received().empty());
}

// The roots are read once per text and shared: each client still trusts its own text only,
// whatever clients with other roots came before it in the process, and never OpenSSL's default
// roots (pointed here at the server's own root, so that falling back to them would reach it).
TEST(ApiClientTrust, EachClientTrustsItsOwnRootsOnly) {
    FakeServer server;
    const std::string& ours = fake::test_certs().ca_pem;
    const std::string& foreign = fake::foreign_certs().ca_pem;
    TestApp first{server.origin(), ours};
    // Writes our root where OpenSSL's default roots are then pointed, so a client that fell back
    // to them would reach the server and fail the test.
    const auto default_roots = first.folders.home() / "roots.pem";
    std::ofstream(default_roots) << ours;
    // Sets the OpenSSL environment variables for the test's length and unsets them in the
    // destructor, which also runs when an ASSERT returns early.
    struct DefaultRoots {
        explicit DefaultRoots(const std::filesystem::path& file) {
            setenv("SSL_CERT_FILE", file.c_str(), 1);
            setenv("SSL_CERT_DIR", file.parent_path().c_str(), 1);
        }
        ~DefaultRoots() {
            unsetenv("SSL_CERT_FILE");
            unsetenv("SSL_CERT_DIR");
        }
    } pointed_at_ours(default_roots);

    // Built first, with our roots, and used only at the end, after five other root texts have been
    // loaded, to show it still reaches the server.
    auto kept = build_api_client(first.app);  // outlives its roots' place among the kept ones
    ASSERT_TRUE(kept.has_value());
    struct Case {
        std::string name, roots;
        bool reaches;
    };
    // Each case builds a fresh app and client from its own text. An empty text and a text with no
    // certificate must not fall back to any other roots.
    const std::vector<Case> cases = {
        {"the server's root", ours, true},
        {"another authority's root", foreign, false},
        {"no certificate", "not a certificate\n", false},
        {"nothing", "", false},
        {"a bundle holding both", foreign + ours, true},  // a fifth text: the first one's store is let go
        {"the server's root again", ours, true},
        {"the other root again", foreign, false},
    };
    // Counts the requests that should have arrived; a refused handshake adds nothing to the
    // server's list.
    std::size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t{server.origin(), c.roots};
        auto response = get_through(t.app, server.origin() + "/api/v1/me");
        EXPECT_EQ(response.has_value(), c.reaches) << (response ? "" : response.error().description);
        if (c.reaches) ++received;
        EXPECT_EQ(server.received().size(), received);
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = server.origin() + "/api/v1/me";
    EXPECT_TRUE((*kept)->send(request).has_value());
}

// The whole request, body included, must finish within 8 seconds.
TEST_F(ApiClientTest, BodySlowerThanTheRequestLimitIsUnreadable) {
    // body_delay of 10 seconds is beyond the 8-second whole-request limit. The headers arrive in
    // time, so a response exists, but its body is marked unread.
    Scripted slow;
    slow.body = "{\"data\":\"" + std::string(64, 'x') + "\"}";
    slow.body_delay = std::chrono::seconds(10);
    server.script("GET", "/api/v1/slow", slow);
    auto response = get("/api/v1/slow");
    ASSERT_TRUE(response.has_value()) << response.error().description;
    ASSERT_TRUE(response->body_error.has_value());
    auto result = check_server_response(*response);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(kInvalid)) << result.error();
    // As with a cut-off body, the message is the invalid-answer text with the client's
    // description, not the decode failure.
    EXPECT_NE(result.error(), kDecode);
}

}  // namespace
}  // namespace quorvel
