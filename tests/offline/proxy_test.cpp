// api_request through the dispatcher against the fake server: the allow-list, what goes
// out on the wire, the answer cache, the change queue and their failures.
#include <regex>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "offline/proxy.h"

namespace quorvel {
namespace {

using namespace std::literals;

using fake::FakeServer;
using fake::Received;
using fake::Scripted;
using testing::Answer;
using testing::TestApp;

// Compared in full with answer.text for every disallowed case. A refused request must also leave
// the server's received list empty, so refusal happens before anything is sent.
constexpr const char* kRefused = "طلب API غير مسموح من تطبيق سطح المكتب.";
// The exact text expected when no token is stored. In that case no request reaches the server.
constexpr const char* kSessionExpired = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";
// The start of the queued-change message. queued_id appends the id and description pattern to it
// and uses the joined text as a regex, so its characters are read as regex syntax.
constexpr const char* kQueuedPrefix = "انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ";
// The message for an offline read when there is no cached row for this session hash and this exact
// path. The tests also check that more text follows the prefix.
constexpr const char* kNoCopyPrefix = "تعذّر الاتصال بالخادم ولا توجد نسخة محلية لهذه البيانات: ";
// The prefix for a failed write of a fetched answer into the cache. In the trigger test, SQLite's
// error text follows it directly.
constexpr const char* kCacheWritePrefix = "تعذّر حفظ نسخة البيانات المحلية: ";
// A phrase from the queued-change message. Failed password-holding changes must never contain it,
// because they are never written to the queue.
constexpr const char* kSavedWords = "حُفظ التغيير محلياً";
// sha256("abc"), the session hash of the token "abc".
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Lowercase hex with the version nibble fixed at 4 and the variant nibble one of 8, 9, a or b.
// std::regex_match needs the whole string to match, so surrounding text makes the check fail.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// One row of api_operations as read by LocalFile::queued. error_is_null comes from the SQL
// expression error_message IS NULL, so a stored error message makes it false.
struct QueuedRow {
    std::string id, method, path;
    // Stays nullopt when the column is SQL NULL. This lets tests tell a change with no body from
    // one with an empty body.
    std::optional<std::string> body_json;
    std::string status;
    bool error_is_null = false;
    std::string created_at;
};

// One row of api_response_cache. principal_hash ties the copy to the signed-in token's hash, so
// after signing in with another token the same path finds no copy.
struct CacheRow {
    std::string principal_hash, path, response_json, fetched_at;
};

// Reads the file directly, without creating it when it is not there.
class LocalFile {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so a missing database leaves db_ null instead
    // of creating an empty file. sqlite3_open_v2 can hand back a handle even when it fails, so
    // that handle is closed before db_ is cleared.
    explicit LocalFile(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    // sqlite3_close accepts a null handle, so a failed open needs no separate check here.
    ~LocalFile() { sqlite3_close(db_); }

    // Returns every queued change in insertion (rowid) order. A file that could not be opened
    // yields an empty vector, which the tests read as nothing queued.
    std::vector<QueuedRow> queued() {
        std::vector<QueuedRow> rows;
        each("SELECT id, method, path, body_json, status, error_message IS NULL, created_at FROM api_operations "
             "ORDER BY rowid",
             [&](sqlite3_stmt* s) {
                 // The body column starts as nullopt and is filled below only when the value is
                 // not NULL. text() alone would turn NULL into an empty string and lose the
                 // difference.
                 QueuedRow r{text(s, 0), text(s, 1), text(s, 2), std::nullopt, text(s, 4),
                             sqlite3_column_int(s, 5) == 1, text(s, 6)};
                 if (sqlite3_column_type(s, 3) != SQLITE_NULL) r.body_json = text(s, 3);
                 rows.push_back(r);
             });
        return rows;
    }

    // Returns the cached answers in rowid order, with the same empty result when the file is
    // missing.
    std::vector<CacheRow> cached() {
        std::vector<CacheRow> rows;
        each("SELECT principal_hash, path, response_json, fetched_at FROM api_response_cache ORDER BY rowid",
             [&](sqlite3_stmt* s) { rows.push_back({text(s, 0), text(s, 1), text(s, 2), text(s, 3)}); });
        return rows;
    }

    // Lets a test change the file behind the app's back, for example to install a refusing
    // trigger, corrupt a stored copy or empty the queue. A failed ASSERT returns only from this
    // helper, not from the calling test.
    void exec(const char* sql) {
        ASSERT_NE(db_, nullptr);
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }

private:
    // A NULL column, which gives a null pointer, becomes an empty string. Callers that must keep
    // NULL apart check the column type first.
    static std::string text(sqlite3_stmt* s, int i) {
        auto p = sqlite3_column_text(s, i);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    // Prepares the statement, passes each result row to f, and then finalizes the statement.
    // Without an open database it returns at once, so callers see no rows.
    template <class F>
    void each(const char* sql, F f) {
        if (!db_) return;
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        while (sqlite3_step(s) == SQLITE_ROW) f(s);
        sqlite3_finalize(s);
    }
    // Stays null when the constructor's open failed. every query helper checks it.
    sqlite3* db_ = nullptr;
};

// Pairs a fake server that has no sample data with a TestApp pointed at that server's origin and
// certificate. Each test starts signed in with the token "abc", whose session hash is kAbcHash.
class ProxyTest : public ::testing::Test {
protected:
    ProxyTest() { sign_in("abc"); }

    // Overwrites the stored token. A different token gives a different session hash, so answers
    // cached under the old one no longer match.
    void sign_in(const std::string& token) {
        ASSERT_TRUE(app.secrets.write(kIdentifier, "api-token", "token", token));
    }

    // body: leave out for no "body" key at all.
    Answer request(const std::string& method, const std::string& path, std::optional<json> body = std::nullopt) {
        json args = {{"method", method}, {"path", path}};
        // A present optional always adds the key, even when it holds json null. Only nullopt
        // leaves "body" out of the arguments.
        if (body) args["body"] = *body;
        // Goes through app.call by command name, so the dispatcher's argument handling is part of
        // every test.
        return app.call("api_request", std::move(args));
    }

    // target is what the server receives after percent-encoding. For example, a read of "?q=a b"
    // must be scripted as "?q=a%20b".
    void script_json(const std::string& method, const std::string& target, int status, const json& body) {
        Scripted answer;
        answer.status = status;
        answer.body = body.dump();
        server.script(method, target, answer);
    }

    // Opens a fresh LocalFile on every call and closes it on return, so no handle is held between
    // the app's requests.
    std::vector<QueuedRow> queued() { return LocalFile(app.database_file()).queued(); }
    std::vector<CacheRow> cached() { return LocalFile(app.database_file()).cached(); }

    // Declared before app because members are initialised in declaration order, and app's
    // initialiser reads server.origin() and server.ca_pem().
    FakeServer server{FakeServer::Options{.sample_data = false}};
    TestApp app{server.origin(), server.ca_pem()};
};

// The queued-change message: the prefix, the id, ". (", a description, ")". Gives the id.
std::string queued_id(const Answer& answer) {
    EXPECT_FALSE(answer.ok);
    std::smatch m;
    // The whole answer must be the prefix, exactly 36 characters of id, ". (", a non-empty
    // description and ")". For example, the prefix followed by
    // "0f8c2d7e-1b3a-4c5d-9e6f-a1b2c3d4e5f6. (…)" yields that 36-character id.
    const std::regex shape(std::string(kQueuedPrefix) + "(.{36})\\. \\((.+)\\)");
    if (!std::regex_match(answer.text, m, shape)) {
        // Returns an empty id on a mismatch. Later comparisons against real ids then fail instead
        // of the test crashing.
        ADD_FAILURE() << "not the queued-change message: " << answer.text;
        return "";
    }
    // The 36 characters must also be a version-4 UUID, not just any text of that length.
    EXPECT_TRUE(std::regex_match(m[1].str(), kUuidV4)) << m[1];
    return m[1];
}

// One allow-list probe. allowed decides whether exactly one request or none must reach the server.
struct AllowCase {
    const char* method;
    std::string path;
    bool allowed;
    // Left empty, the server must receive the path byte for byte.
    std::string target = "";  // what the server receives when it differs from the path
};

TEST_F(ProxyTest, AllowListAndPathTestsDecideWhatReachesTheServer) {
    // A 30-digit id still passes for PUT /users/{id}, so the id segment has no length limit.
    const std::string thirty_digits(30, '7');
    const std::vector<AllowCase> cases = {
        // methods
        {"get", "/api/v1/dashboard", true},
        {"Get", "/api/v1/settings", true},
        {"PATCH", "/api/v1/dashboard", false},
        {"HEAD", "/api/v1/dashboard", false},
        {" GET", "/api/v1/dashboard", false},
        {"", "/api/v1/dashboard", false},
        // GET prefixes and their forms
        {"GET", "/api/v1/desktop/repair-categories", true},
        {"GET", "/api/v1/currencies?page=2", true},
        {"GET", "/api/v1/users/5/anything", true},
        {"GET", "/api/v1/inventory?per_page=100", true},
        {"GET", "/api/v1/inventory?", true},
        {"GET", "/api/v1/inventory/5", false},
        {"GET", "/api/v1/inventory/", false},
        {"GET", "/api/v1/me/", true},
        {"GET", "/api/v1/me/anything", true},
        {"GET", "/api/v1/meow", false},
        {"GET", "/api/v1/unknown", false},
        {"GET", "/api/v2/dashboard", false},
        {"GET", "/api/v1/support/tickets", true},
        {"GET", "/api/v1/support/tickets?status=open", true},
        {"GET", "/api/v1/support/tickets/12/messages", true},
        {"GET", "/api/v1/support/tickets/12/messages?after_id=3&read=1", true},
        {"GET", "/api/v1/support/tickets/12", false},
        {"GET", "/api/v1/support/tickets/", false},
        {"GET", "/api/v1/support/tickets/12/messages/", false},
        {"GET", "/api/v1/support/tickets/x/messages", false},
        // path tests on the raw text
        {"GET", "/api/v1/dashboard?next=a//b", false},
        {"GET", "/api/v1/dashboard?x=..", false},
        {"GET", "/api/v1/users/../settings", false},
        {"GET", "/api/v1/dashboard?x=a\tb", false},
        {"GET", "/api/v1/dashboard?x=a\u0085b", false},
        {"GET", "/api/v1/dashboard?x=a\x7f", false},
        {"GET", "/api/v1/dashboard#top", false},
        {"GET", "/api/v1/users/5\\x", false},
        {"GET", "/api/v1/dashboard/%2e%2e", true},
        // bytes curl refuses raw go out percent-encoded; the rest stays as it is
        {"GET", "/api/v1/expenses?q=a b", true, "/api/v1/expenses?q=a%20b"},
        {"GET", "/api/v1/expenses?q=a\u00a0b", true, "/api/v1/expenses?q=a%C2%A0b"},
        {"GET", "/api/v1/products?search=شاحن&x=%41", true, "/api/v1/products?search=%D8%B4%D8%A7%D8%AD%D9%86&x=%41"},
        // POST
        {"POST", "/api/v1/users", true},
        {"POST", "/api/v1/desktop/repair-categories", true},
        {"POST", "/api/v1/inventory/scan-increment", true},
        {"POST", "/api/v1/users?x=1", false},
        {"POST", "/api/v1/users/", false},
        {"POST", "/api/v1/dashboard", false},
        {"POST", "/api/v1/repairs/007/parts", true},
        {"POST", "/api/v1/repairs/5/status", true},
        {"POST", "/api/v1/repairs//parts", false},
        {"POST", "/api/v1/invoices/5/installments/6/paid", true},
        {"POST", "/api/v1/invoices/5/installments/6/installments/7/paid", false},
        {"POST", "/api/v1/invoices/5/installments//paid", false},
        {"POST", "/api/v1/card-recharges/5/pay", true},
        {"POST", "/api/v1/card-recharges/5/cancel", true},
        {"POST", "/api/v1/card-recharges/5/refund", false},
        {"POST", "/api/v1/support/tickets/5/messages", true},
        {"POST", "/api/v1/support/tickets/5/messages?x", false},
        // PUT
        {"PUT", "/api/v1/users/" + thirty_digits, true},
        {"PUT", "/api/v1/desktop/repair-categories/3", true},
        {"PUT", "/api/v1/reports/exchange-rate", true},
        {"PUT", "/api/v1/invoices/5/notes", true},
        {"PUT", "/api/v1/invoices/5/paid-amount", true},
        {"PUT", "/api/v1/users/-1", false},
        {"PUT", "/api/v1/users/5?x", false},
        {"PUT", "/api/v1/users/", false},
        {"PUT", "/api/v1/invoices/5/paid", false},
        {"PUT", "/api/v1/invoices/5", false},
        {"PUT", "/api/v1/repairs/5/parts/6", false},
        // DELETE
        {"delete", "/api/v1/expenses/9", true},
        {"DELETE", "/api/v1/desktop/repair-categories/3", true},
        {"DELETE", "/api/v1/repairs/5/parts/6", true},
        {"DELETE", "/api/v1/repairs/5/parts/6/parts/7", false},
        {"DELETE", "/api/v1/invoices/5", false},
        {"DELETE", "/api/v1/reports/exchange-rate", false},
    };
    // Each case is checked alone. SCOPED_TRACE names the method and path in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Clears what the server received so got holds only this case's requests.
        server.clear_received();
        std::string upper = c.method;
        // Uppercases a copy for comparisons. The cast to unsigned char keeps std::toupper defined
        // for bytes above 127. For example, "Get" becomes "GET", which is what the server must
        // receive.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Changes carry a body: a body-less PUT is its own test below.
        Answer answer = upper == "GET" ? request(c.method, c.path) : request(c.method, c.path, json::object());
        std::vector<Received> got = server.received();
        // A refused case must return exactly kRefused and send nothing at all.
        if (!c.allowed) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, kRefused);
            EXPECT_TRUE(got.empty());
            continue;
        }
        // An allowed case may still fail at the server, since nothing is scripted. It only has to
        // avoid refusal and produce exactly one request with the uppercased method.
        EXPECT_NE(answer.text, kRefused);
        ASSERT_EQ(got.size(), 1u) << answer.text;
        EXPECT_EQ(got[0].method, upper);
        // For example, "?q=a b" must arrive as "?q=a%20b", while the "%41" already in a query
        // arrives unchanged.
        EXPECT_EQ(got[0].target, c.target.empty() ? c.path : c.target);
    }
    // Whatever the server answered, nothing was queued for the allowed changes.
    EXPECT_TRUE(queued().empty());
}

// With the token gone, the request must stop before any network activity.
TEST_F(ProxyTest, NoStoredTokenSendsNothing) {
    ASSERT_TRUE(app.secrets.remove(kIdentifier, "api-token"));
    Answer answer = request("GET", "/api/v1/dashboard");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, kSessionExpired);
    EXPECT_TRUE(server.received().empty());
}

// The raw answer has unsorted keys and spaces. Both the returned text and the cached copy must be
// the compact dump with sorted keys.
TEST_F(ProxyTest, GetIsSentWithTheBearerAndCachedUnderTheSessionHash) {
    Scripted unsorted;
    unsorted.body = R"({"b":1, "a":[1,2]})";
    server.script("GET", "/api/v1/dashboard?range=week", unsorted);
    Answer answer = request("GET", "/api/v1/dashboard?range=week");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"a":[1,2],"b":1})");  // sorted, no marker online

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("authorization"), "Bearer abc");
    // Reads carry no operation id. Only changes get one.
    EXPECT_EQ(got[0].header("x-desktop-operation-id"), std::nullopt);
    EXPECT_EQ(got[0].header("content-type"), std::nullopt);
    // No body was given, so the GET goes out empty and without a content type.
    EXPECT_EQ(got[0].body, "");

    auto rows = cached();
    ASSERT_EQ(rows.size(), 1u);
    // Cached under the hash of the current token, not under the token itself.
    EXPECT_EQ(rows[0].principal_hash, kAbcHash);
    // The key is the path as passed, query included.
    EXPECT_EQ(rows[0].path, "/api/v1/dashboard?range=week");
    EXPECT_EQ(rows[0].response_json, R"({"a":[1,2],"b":1})");
    EXPECT_FALSE(rows[0].fetched_at.empty());
}

TEST_F(ProxyTest, GetWithABodySendsItAsJson) {
    script_json("GET", "/api/v1/reports/insights", 200, json::array());
    // The keys are given as "to" then "from". The JSON object sorts them, so the wire body starts
    // with "from", and its length is what the next check compares.
    Answer answer = request("GET", "/api/v1/reports/insights", json{{"to", "2026-01-31"}, {"from", "2026-01-01"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    // The fake server does not read GET bodies; the length shows the body went out.
    EXPECT_EQ(got[0].header("content-length"), std::to_string(R"({"from":"2026-01-01","to":"2026-01-31"})"sv.size()));
    // A body on a read does not turn it into a change, so there is still no operation id.
    EXPECT_EQ(got[0].header("x-desktop-operation-id"), std::nullopt);
}

TEST_F(ProxyTest, OfflineGetAnswersTheCopyOfItsOwnSessionAndExactPath) {
    script_json("GET", "/api/v1/expenses?per_page=100", 200, {{"data", json::array({1})}});
    script_json("GET", "/api/v1/expenses?q=a%20b", 200, {{"data", json::array({2})}});
    // Both reads must succeed online first, so each stores its own copy.
    ASSERT_TRUE(request("GET", "/api/v1/expenses?per_page=100").ok);
    ASSERT_TRUE(request("GET", "/api/v1/expenses?q=a b").ok);
    // With the server stopped, the connection fails, which is the case that falls back to the
    // cache.
    server.stop();

    Answer copy = request("GET", "/api/v1/expenses?per_page=100");
    ASSERT_TRUE(copy.ok) << copy.text;
    // The copy comes back with "_desktop_offline_cached": true added. The online answer had no
    // such key.
    EXPECT_EQ(copy.value(), (json{{"data", {1}}, {"_desktop_offline_cached", true}}));
    // The cache is keyed by the raw path, not the encoded URL.
    Answer spaced = request("GET", "/api/v1/expenses?q=a b");
    // The lookup uses the raw "q=a b", the same text that was cached, although the wire target was
    // "q=a%20b".
    ASSERT_TRUE(spaced.ok) << spaced.text;
    EXPECT_EQ(spaced.value()["data"], json::array({2}));

    // Another query value, no query, and a trailing "&" are each different path strings, so none
    // of them finds the copy.
    for (const char* other : {"/api/v1/expenses?per_page=50", "/api/v1/expenses", "/api/v1/expenses?per_page=100&"}) {
        SCOPED_TRACE(other);
        Answer none = request("GET", other);
        EXPECT_FALSE(none.ok);
        EXPECT_TRUE(none.text.starts_with(kNoCopyPrefix)) << none.text;
        // The message must go on past the prefix, so it says more than the bare prefix.
        EXPECT_GT(none.text.size(), std::string(kNoCopyPrefix).size());
    }

    // Same path, new token: the session hash differs, so the copy stored under "abc" is not
    // served.
    sign_in("another token");
    Answer foreign = request("GET", "/api/v1/expenses?per_page=100");
    EXPECT_FALSE(foreign.ok);
    EXPECT_TRUE(foreign.text.starts_with(kNoCopyPrefix)) << foreign.text;
}

TEST_F(ProxyTest, OfflineMarkerGoesOnObjectsOnlyAndReplacesAStoredFalse) {
    struct Case {
        const char* path;
        json answer;
        json offline;
    };
    // Only JSON objects get the marker offline. An object that already stored false gets true.
    // Arrays, strings, null and numbers come back exactly as stored.
    const std::vector<Case> cases = {
        {"/api/v1/products", json::array({{{"id", 1}}}), json::array({{{"id", 1}}})},
        {"/api/v1/settings", {{"_desktop_offline_cached", false}, {"shop", "x"}},
         {{"_desktop_offline_cached", true}, {"shop", "x"}}},
        {"/api/v1/me", "text", "text"},
        {"/api/v1/currencies", nullptr, nullptr},
        {"/api/v1/card-types", 7, 7},
    };
    for (const auto& c : cases) {
        script_json("GET", c.path, 200, c.answer);
        Answer online = request("GET", c.path);
        ASSERT_TRUE(online.ok) << c.path << ": " << online.text;
        // Online, every answer comes back as the server sent it, with no marker.
        EXPECT_EQ(online.value(), c.answer) << c.path;
    }
    server.stop();
    for (const auto& c : cases) {
        Answer offline = request("GET", c.path);
        ASSERT_TRUE(offline.ok) << c.path << ": " << offline.text;
        EXPECT_EQ(offline.value(), c.offline) << c.path;
    }
}

// A second successful read of the same path must overwrite the cached row, not add a new one.
TEST_F(ProxyTest, ALaterAnswerReplacesTheCachedRow) {
    script_json("GET", "/api/v1/invoices?per_page=50", 200, {{"v", 1}});
    ASSERT_TRUE(request("GET", "/api/v1/invoices?per_page=50").ok);
    // The first script is removed, so only {"v":2} can answer the second read.
    server.clear_scripts();
    script_json("GET", "/api/v1/invoices?per_page=50", 200, {{"v", 2}});
    ASSERT_TRUE(request("GET", "/api/v1/invoices?per_page=50").ok);
    auto rows = cached();
    // One row per session and path. The later answer replaced the earlier one.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].response_json, R"({"v":2})");
}

TEST_F(ProxyTest, RefusedAnswersAreNeitherServedFromTheCacheNorQueued) {
    script_json("GET", "/api/v1/repairs", 200, {{"v", 1}});
    ASSERT_TRUE(request("GET", "/api/v1/repairs").ok);
    server.clear_scripts();

    // A 500 with a JSON message: the read fails with the server's own message. This is an answer,
    // not a lost connection, so the old copy is neither served nor replaced.
    script_json("GET", "/api/v1/repairs", 500, {{"message", "عطل في الخادم"}});
    Answer read = request("GET", "/api/v1/repairs");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.text, "عطل في الخادم");
    ASSERT_EQ(cached().size(), 1u);
    EXPECT_EQ(cached()[0].response_json, R"({"v":1})");

    // A bare 500 with no body gives a generic message naming the status. Because the server did
    // answer, the change is not queued.
    Scripted bare;
    bare.status = 500;
    server.script("POST", "/api/v1/repairs", bare);
    Answer change = request("POST", "/api/v1/repairs", json{{"title", "x"}});
    EXPECT_FALSE(change.ok);
    EXPECT_EQ(change.text, "رفض الخادم الطلب (HTTP 500).");
    EXPECT_TRUE(queued().empty());
}

TEST_F(ProxyTest, ChangesCarryANewOperationIdAndTheirBody) {
    script_json("POST", "/api/v1/expenses", 201, {{"id", 9}});
    Answer first = request("POST", "/api/v1/expenses", json{{"amount", 5}, {"title", "شاي"}});
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_EQ(first.value(), (json{{"id", 9}}));
    // An explicit JSON null body still puts a "body" key in the arguments, but must go out with no
    // body at all.
    Answer second = request("post", "/api/v1/expenses", nullptr);
    ASSERT_TRUE(second.ok) << second.text;
    script_json("PUT", "/api/v1/expenses/9", 200, {{"id", 9}});
    // No "body" key at all, so the PUT goes out empty, like the null case above.
    Answer third = request("PUT", "/api/v1/expenses/9");
    ASSERT_TRUE(third.ok) << third.text;

    auto got = server.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].header("authorization"), "Bearer abc");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_EQ(got[0].body, R"({"amount":5,"title":"شاي"})");
    // Each change gets its own operation id. Two sends of the same route must not share one.
    auto id1 = got[0].header("x-desktop-operation-id"), id2 = got[1].header("x-desktop-operation-id");
    ASSERT_TRUE(id1 && id2);
    EXPECT_TRUE(std::regex_match(*id1, kUuidV4)) << *id1;
    EXPECT_TRUE(std::regex_match(*id2, kUuidV4)) << *id2;
    EXPECT_NE(*id1, *id2);
    // A null body is no body.
    for (int i : {1, 2}) {
        // With no body there is no content type, but the operation id is still sent.
        EXPECT_EQ(got[i].header("content-type"), std::nullopt) << got[i].method;
        EXPECT_EQ(got[i].body, "") << got[i].method;
        EXPECT_TRUE(got[i].header("x-desktop-operation-id")) << got[i].method;
    }
    // Every change was answered, so nothing is left in the queue.
    EXPECT_TRUE(queued().empty());
}

TEST_F(ProxyTest, AChangeThatGetsNoAnswerIsQueuedUnderTheIdItWasSentWith) {
    Scripted drop;
    // The server records the request and then closes the connection without answering. To the app
    // this looks like a lost connection.
    drop.drop_connection = true;
    server.script("PUT", "/api/v1/products/12", drop);
    Answer answer = request("PUT", "/api/v1/products/12", json{{"name", "كابل"}, {"price", 2.5}});
    // The answer must be the queued-change message. The id it names is the one already sent in the
    // header.
    std::string id = queued_id(answer);

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    // The queued row reuses the id sent on the wire. A later replay can then be matched with the
    // attempt that may have reached the server.
    EXPECT_EQ(got[0].header("x-desktop-operation-id"), id);

    auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].method, "PUT");
    EXPECT_EQ(rows[0].path, "/api/v1/products/12");
    // The body is stored as the compact dump with sorted keys.
    EXPECT_EQ(rows[0].body_json, R"({"name":"كابل","price":2.5})");
    // A fresh queue row is pending and carries no error message.
    EXPECT_EQ(rows[0].status, "pending");
    EXPECT_TRUE(rows[0].error_is_null);
    EXPECT_FALSE(rows[0].created_at.empty());
}

TEST(ProxyOffline, ChangesWithoutAServerAreQueuedUpperCasedAndWithoutABodyWhenNull) {
    TestApp offline;  // its origin is a closed port
    // This fixture-less app stores its token through app.services.secrets, not the fixture's
    // app.secrets shortcut.
    ASSERT_TRUE(offline.app.services.secrets.write(kIdentifier, "api-token", "token", "abc"));
    auto change = [&](const char* method, const char* path, std::optional<json> body) {
        json args = {{"method", method}, {"path", path}};
        if (body) args["body"] = *body;
        return offline.call("api_request", std::move(args));
    };
    // Both a JSON null body and a missing body are stored as SQL NULL. The lowercase methods are
    // stored uppercased.
    std::string post_id = queued_id(change("post", "/api/v1/attendance/check-in", json(nullptr)));
    std::string delete_id = queued_id(change("Delete", "/api/v1/repairs/5/parts/6", std::nullopt));
    // Rows come back in insertion order, so the POST queued first is rows[0].
    auto rows = LocalFile(offline.database_file()).queued();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, post_id);
    EXPECT_EQ(rows[0].method, "POST");
    EXPECT_EQ(rows[0].body_json, std::nullopt);
    EXPECT_EQ(rows[1].id, delete_id);
    EXPECT_EQ(rows[1].method, "DELETE");
    EXPECT_EQ(rows[1].path, "/api/v1/repairs/5/parts/6");
    // Each queued change gets its own id.
    EXPECT_NE(post_id, delete_id);
}

// Online again, a change of a path whose older changes still wait in the queue sends those first
// (oldest first, each with its own operation id) and then itself: sent ahead of them, it would
// be overwritten by them at the next sync.
class ProxyOrder : public ::testing::Test {
protected:
    // Signs in with a token the fake server issues for its sample shop. The following call runs
    // before any test body, so LocalFile finds an existing file.
    ProxyOrder() {
        EXPECT_TRUE(app.app.services.secrets.write(kIdentifier, "api-token", "token", fake::issue_token(server.shop())));
        EXPECT_TRUE(app.call("get_local_api_operations").ok);  // the file and its schema
    }
    // Always sends a "body" key, so a change built here never has a null body.
    Answer change(const std::string& method, const std::string& path, const json& body) {
        return app.call("api_request", {{"method", method}, {"path", path}, {"body", body}});
    }
    // The operation id of each request the server got for the path, in order.
    std::vector<std::string> sent_ids(const std::string& path) {
        std::vector<std::string> ids;
        // Keeps only requests whose target equals the path exactly. A request without an operation
        // id counts as an empty string, so it still takes a place in the order.
        for (const auto& r : server.received())
            if (r.target == path) ids.push_back(r.header("x-desktop-operation-id").value_or(""));
        return ids;
    }
    // The status of each queue row in insertion order, for example {"synced", "synced"} once both
    // held rows were replayed.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& row : LocalFile(app.database_file()).queued()) out.push_back(row.status);
        return out;
    }

    FakeServer server;  // the sample shop: invoice 1046 is a debt
    TestApp app{server.origin(), server.ca_pem()};
};

// times = 1 limits the scripted answer to one use. The replayed held change receives it, and the
// new change after it does not.
Scripted scripted_once(int status, const std::string& message) {
    Scripted s;
    s.status = status;
    s.body = json{{"message", message}}.dump();
    s.times = 1;
    return s;
}

TEST_F(ProxyOrder, HeldChangesOfThePathGoFirstThenTheNewOne) {
    struct Route {
        const char* method;
        const char* path;
        json held_body, new_body;
    };
    // A create route and a per-invoice update route. Each is run through every case below against
    // the sample shop.
    const std::vector<Route> routes = {
        {"POST", "/api/v1/expenses", {{"title", "شاي"}, {"amount", 5}, {"expense_date", "2026-03-01"}},
         {{"title", "قهوة"}, {"amount", 7}, {"expense_date", "2026-03-01"}}},
        {"PUT", "/api/v1/invoices/1046/paid-amount", {{"paid_amount", 40}}, {{"paid_amount", 60}}},
    };
    // none: nothing is held. sent: the replay gets the sample server's normal answer. refused: it
    // gets a 422. held_back: it gets a 503. lost: the connection drops.
    enum class Held { none, sent, refused, held_back, lost };
    struct Case {
        const char* name;
        Held held;
        std::optional<Scripted> held_answer;  // the server's answer to the held change
        // after: the held row's status (none: no row), whether the new change went out
        const char* held_status;
        bool new_sent;
    };
    // Drops only the first matching request, which is the replay of the held change.
    Scripted drop;
    drop.drop_connection = true;
    drop.times = 1;
    // For example, a held change refused with 422 ends as "conflict" with an error message and the
    // new change still goes out. A 503 leaves the held row "pending" and queues the new change
    // behind it.
    const std::vector<Case> cases = {
        {"none held", Held::none, std::nullopt, nullptr, true},
        {"one held, sent fine", Held::sent, std::nullopt, "synced", true},
        {"one held, refused", Held::refused, scripted_once(422, "المبلغ غير مقبول."), "conflict", true},
        {"one held, held back", Held::held_back, scripted_once(503, "الخادم مشغول الآن."), "pending", false},
        {"the connection lost while replaying", Held::lost, drop, "pending", false},
    };
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(route.method) + " " + route.path + ": " + c.name);
            // Empties the queue so each case starts with only the held row it queues itself.
            LocalFile(app.database_file()).exec("DELETE FROM api_operations");
            std::string held_id;
            if (c.held != Held::none) {
                // The server is stopped only while the held change is sent, so that change is
                // queued. It is restarted before the new change.
                server.stop();
                held_id = queued_id(change(route.method, route.path, route.held_body));
                server.start();
            }
            // Removes any one-use answer left from the previous case before scripting this case's
            // answer to the held replay.
            server.clear_scripts();
            if (c.held_answer) server.script(route.method, route.path, *c.held_answer);
            // Clears what the server received, so sent_ids sees only what this new change caused.
            server.clear_received();

            Answer answer = change(route.method, route.path, route.new_body);

            const auto rows = LocalFile(app.database_file()).queued();
            const auto ids = sent_ids(route.path);
            if (c.held == Held::none) {
                EXPECT_TRUE(rows.empty());
            } else {
                ASSERT_FALSE(rows.empty());
                EXPECT_EQ(rows[0].id, held_id);
                EXPECT_EQ(rows[0].status, c.held_status);
                ASSERT_FALSE(ids.empty());
                // The held change is replayed first, under the id it was queued with.
                EXPECT_EQ(ids[0], held_id);  // first, with its own id
            }
            if (c.new_sent) {
                // The new change's own answer, and nothing of it left waiting.
                ASSERT_TRUE(answer.ok) << answer.text;
                EXPECT_TRUE(answer.value().contains("message")) << answer.text;
                // Two requests for the path, the held replay then the new change, or just the new
                // change when nothing was held.
                EXPECT_EQ(ids.size(), c.held == Held::none ? 1u : 2u);
                EXPECT_EQ(rows.size(), c.held == Held::none ? 0u : 1u);
                if (c.held == Held::refused) {
                    // A refused replay stores the server's message on the held row.
                    EXPECT_FALSE(rows[0].error_is_null);
                }
                continue;
            }
            // Kept behind the held one, never sent ahead of it.
            ASSERT_EQ(rows.size(), 2u);
            // The new change waits behind the held one as its own pending row, with its own body.
            EXPECT_EQ(rows[1].status, "pending");
            EXPECT_EQ(rows[1].body_json, route.new_body.dump());
            // Only the held replay went out. The new change was not sent at all.
            EXPECT_EQ(ids.size(), 1u);
            if (c.held == Held::held_back) {
                // When the server held back the replay, the message comes from
                // waits_behind_held_message with the new row's id and the server's text. A lost
                // connection gives the ordinary queued-change message.
                EXPECT_EQ(answer.text, waits_behind_held_message(rows[1].id, "الخادم مشغول الآن."));
            } else {
                EXPECT_EQ(queued_id(answer), rows[1].id);
            }
        }
    }
}

TEST_F(ProxyOrder, KeptChangesReachTheServerOnceAndInOrder) {
    const std::string paid = "/api/v1/invoices/1046/paid-amount";
    server.stop();
    // Two payments queued offline, 40 then 60, each with its own id.
    const std::string first = queued_id(change("PUT", paid, {{"paid_amount", 40}}));
    const std::string second = queued_id(change("PUT", paid, {{"paid_amount", 60}}));
    server.start();
    server.clear_received();

    // The third change first sends both held ones in queue order and then itself.
    Answer third = change("PUT", paid, {{"paid_amount", 50}});
    ASSERT_TRUE(third.ok) << third.text;
    auto ids = sent_ids(paid);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], first);
    EXPECT_EQ(ids[1], second);
    // Both held rows are marked synced, not removed.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"synced", "synced"}));
    Answer invoice = app.call("api_request", {{"method", "GET"}, {"path", "/api/v1/invoices/1046"}});
    ASSERT_TRUE(invoice.ok) << invoice.text;
    // 50 shows the third change landed last. Had it gone first, the replayed 40 and then 60 would
    // have left 60.
    EXPECT_EQ(invoice.value()["paid_amount"], 50);

    // Another path of the same invoice never waited; a sync has nothing left to send.
    server.clear_received();
    // The notes path had no queued rows, so this change goes out at once.
    ASSERT_TRUE(change("PUT", "/api/v1/invoices/1046/notes", {{"notes", "يدفع الخميس"}}).ok);
    Answer synced = app.call("sync_pos");
    ASSERT_TRUE(synced.ok) << synced.text;
    // Both held rows were replayed already, so a sync finds none to send.
    EXPECT_EQ(synced.value()["operations_synced"], 0);
    EXPECT_TRUE(sent_ids(paid).empty());
}

// The queue cannot hold a password: such a change behind an older one of its path that the
// server holds back is neither sent ahead of it nor kept, and says why.
TEST_F(ProxyTest, APasswordChangeBehindAHeldBackChangeIsNeitherSentNorQueued) {
    // The older change to /users/5 is queued while the server is stopped, with no password in its
    // body.
    server.stop();
    const std::string held = queued_id(request("PUT", "/api/v1/users/5", json{{"name", "سارة"}}));
    server.start();
    // After the restart, every request to this path gets a 503, so the replay of the held change
    // is refused.
    script_json("PUT", "/api/v1/users/5", 503, {{"message", "الخادم مشغول الآن."}});
    server.clear_received();
    // Only one request reaches the server: the held replay. The password change is neither sent
    // after it nor queued.
    Answer answer = request("PUT", "/api/v1/users/5", json{{"password", "Secret#1"}});
    EXPECT_FALSE(answer.ok);
    // The message is kPasswordBehindHeldPrefix followed by the server's reason.
    EXPECT_EQ(answer.text, std::string(kPasswordBehindHeldPrefix) + "الخادم مشغول الآن.");
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].header("x-desktop-operation-id"), held);
    // Only the held row stays in the queue.
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(ProxyTest, AChangeHoldingAPasswordIsNeverWrittenToTheQueue) {
    // Keys containing "password" in any letter case, at any depth, inside objects and arrays, and
    // with other words around them, such as current_password or new_PASSWORD.
    const std::vector<std::pair<const char*, json>> secret_bodies = {
        {"/api/v1/users", {{"name", "سارة"}, {"password", "Secret#1"}, {"password_confirmation", "Secret#1"}}},
        {"/api/v1/users/4", {{"user", {{"roles", json::array({{{"password_confirmation", "Secret#1"}}})}}}}},
        {"/api/v1/users/5", {{"Password", "Secret#1"}}},
        {"/api/v1/users/6", {{"profile", {{"current_password", "Old#1"}, {"new_PASSWORD", "Secret#1"}}}}},
    };
    // Online the change goes through unchanged.
    script_json("POST", "/api/v1/users", 201, {{"id", 4}});
    // Online, the body is sent byte for byte as the compact dump.
    ASSERT_TRUE(request("POST", "/api/v1/users", secret_bodies[0].second).ok);
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].body, secret_bodies[0].second.dump());

    server.stop();
    for (const auto& [path, body] : secret_bodies) {
        SCOPED_TRACE(path);
        // POST for the collection path, PUT for the per-user paths, so each body goes to a route
        // that accepts it.
        Answer answer = request(path == std::string("/api/v1/users") ? "POST" : "PUT", path, body);
        EXPECT_FALSE(answer.ok);
        // The failure must not claim the change was saved. It must mention the connection and say
        // the change was not saved.
        EXPECT_EQ(answer.text.find(kSavedWords), std::string::npos) << answer.text;
        EXPECT_NE(answer.text.find("اتصال"), std::string::npos) << answer.text;
        EXPECT_NE(answer.text.find("لم يُحفظ"), std::string::npos) << answer.text;
    }
    EXPECT_TRUE(queued().empty());

    // A value that merely says "password" is an ordinary change.
    std::string id = queued_id(request("POST", "/api/v1/support/tickets", json{{"subject", "password"}}));
    // The ordinary ticket was queued, and it is the only row. The password-holding bodies left
    // nothing behind.
    auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
}

// A redirect off the server is no answer of the server and no lost connection: the read is
// neither cached nor served from the copy, the change is neither queued nor sent elsewhere.
TEST_F(ProxyTest, ARedirectOffTheServerFailsWithoutCacheOrQueue) {
    // A second fake server whose origin serves as one redirect target. It must never receive
    // anything.
    FakeServer other{FakeServer::Options{.sample_data = false}};
    script_json("GET", "/api/v1/dashboard", 200, {{"v", "server"}});
    ASSERT_TRUE(request("GET", "/api/v1/dashboard").ok);
    const auto copy_before = cached();
    ASSERT_EQ(copy_before.size(), 1u);

    // The same port under another scheme or host name also counts as leaving the server, so a
    // matching port alone is not enough.
    const std::string port = std::to_string(server.port());
    for (const std::string& location : {other.origin() + "/api/v1/dashboard",
                                        "https://127.0.0.1:" + port + "/api/v1/dashboard",
                                        "http://localhost:" + port + "/api/v1/dashboard"}) {
        // Each location is tried with 302, 307 and 308.
        for (int status : {302, 307, 308}) {
            SCOPED_TRACE(std::to_string(status) + " to " + location);
            server.clear_scripts();
            Scripted moved;
            moved.status = status;
            // The redirect goes on both a read and a change route, so both are checked against the
            // same off-server Location.
            moved.headers = {{"Location", location}};
            server.script("GET", "/api/v1/dashboard", moved);
            server.script("POST", "/api/v1/expenses", moved);

            Answer read = request("GET", "/api/v1/dashboard");
            EXPECT_FALSE(read.ok);
            // The message starts with a fixed prefix for a redirect that leaves the server's
            // address.
            EXPECT_TRUE(read.text.starts_with("أوقف التطبيق الطلب لأن الخادم أعاد توجيهه خارج عنوانه: "))
                << read.text;

            Answer change = request("POST", "/api/v1/expenses", json{{"amount", 5}});
            EXPECT_FALSE(change.ok);
            // The change fails with the same message as the read.
            EXPECT_EQ(change.text, read.text);
        }
    }
    auto copy_after = cached();
    ASSERT_EQ(copy_after.size(), 1u);
    // The copy is unchanged in content and fetch time, so no redirect rewrote it.
    EXPECT_EQ(copy_after[0].response_json, copy_before[0].response_json);
    EXPECT_EQ(copy_after[0].fetched_at, copy_before[0].fetched_at);
    EXPECT_TRUE(queued().empty());
    // Nothing was queued, and the other server got nothing, so no request followed the redirect.
    EXPECT_TRUE(other.received().empty());
}

// Failures of this client, not of the connection: a body that cannot be written as JSON (a
// string that is not UTF-8) and a redirect loop within the server. Neither is queued, neither
// is answered from the local copy, and the body never leaves the program.
TEST_F(ProxyTest, ALocalFailureIsNeitherQueuedNorServedFromTheCopy) {
    script_json("GET", "/api/v1/dashboard", 200, {{"v", "server"}});
    ASSERT_TRUE(request("GET", "/api/v1/dashboard").ok);
    const auto copy_before = cached();
    ASSERT_EQ(copy_before.size(), 1u);
    server.clear_received();

    // 0xFF can never appear in UTF-8, so serialising this body fails inside the program before any
    // request exists.
    const json unwritable = {{"title", "\xff"}};
    const std::vector<std::pair<std::string, std::string>> routes = {{"GET", "/api/v1/dashboard"},
                                                                     {"POST", "/api/v1/expenses"}};
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(method);
        // Calls api_request directly and reads its error() rather than going through the
        // dispatcher's text answer.
        auto answer = api_request(app.app, method, path, unwritable);
        ASSERT_FALSE(answer.has_value());
        EXPECT_TRUE(answer.error().starts_with("تعذّر إنشاء الطلب: ")) << answer.error();
        EXPECT_NE(answer.error().find("UTF-8"), std::string::npos) << answer.error();
    }
    // Neither route reached the server.
    EXPECT_TRUE(server.received().empty());
    // Offline as well: a body that cannot be written is not a lost connection.
    server.stop();
    // The same failure offline must report the same error, not queue the change as if the
    // connection were lost.
    auto offline = api_request(app.app, "PUT", "/api/v1/invoices/3/notes", unwritable);
    ASSERT_FALSE(offline.has_value());
    EXPECT_TRUE(offline.error().starts_with("تعذّر إنشاء الطلب: ")) << offline.error();
    server.start();

    // A 307 that points back at the same path, so following it never ends.
    Scripted loop;
    loop.status = 307;
    loop.headers = {{"Location", "/api/v1/dashboard"}};
    server.script("GET", "/api/v1/dashboard", loop);
    loop.headers = {{"Location", "/api/v1/expenses"}};
    server.script("POST", "/api/v1/expenses", loop);
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(method);
        // The read gets a null body, which means no body at all. The POST gets a small object.
        Answer looped = request(method, path, method == "POST" ? json{{"a", 1}} : json(nullptr));
        EXPECT_FALSE(looped.ok);
        // The app's limit of 10 appears in its own prefix, followed by the transfer library's
        // message unchanged.
        EXPECT_EQ(looped.text,
                  "أوقف التطبيق الطلب بعد إعادات توجيه كثيرة جداً (الحد 10 داخل عنوان الخادم): "
                  "Maximum (10) redirects followed");
    }
    EXPECT_TRUE(queued().empty());
    auto copy_after = cached();
    ASSERT_EQ(copy_after.size(), 1u);
    // The loop did not touch the stored copy.
    EXPECT_EQ(copy_after[0].response_json, copy_before[0].response_json);
}

TEST_F(ProxyTest, AnAnswerThatCannotBeCachedFailsTheRead) {
    script_json("GET", "/api/v1/suppliers", 200, {{"v", 1}});
    ASSERT_TRUE(request("GET", "/api/v1/suppliers").ok);
    server.clear_scripts();
    script_json("GET", "/api/v1/suppliers", 200, {{"v", 2}});

    // SQLite refuses the write: its description follows the prefix and the old row stays.
    LocalFile(app.database_file())
        .exec("CREATE TRIGGER refuse_cache BEFORE UPDATE ON api_response_cache "
              "BEGIN SELECT RAISE(ABORT, 'cache write refused'); END;");
    // The trigger fires only on UPDATE. It fires here because a row for this session and path
    // already exists.
    Answer refused = request("GET", "/api/v1/suppliers");
    EXPECT_FALSE(refused.ok);
    // The prefix is followed directly by the RAISE text.
    EXPECT_EQ(refused.text, std::string(kCacheWritePrefix) + "cache write refused");
    ASSERT_EQ(cached().size(), 1u);
    // The refused write left the older copy as it was.
    EXPECT_EQ(cached()[0].response_json, R"({"v":1})");

    // The database cannot be found at all: its own message, although the server answered.
    app.folders.fail_app_data = true;
    // Clears what the server received, so the next check counts only this read.
    server.clear_received();
    Answer no_folder = request("GET", "/api/v1/suppliers");
    EXPECT_FALSE(no_folder.ok);
    EXPECT_EQ(no_folder.text, "تعذّر تحديد مجلد بيانات التطبيق: unknown path");
    // The server still received the read. The failure comes from locating the database afterwards.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(ProxyTest, AStoredCopyThatIsNotJsonFailsTheOfflineRead) {
    script_json("GET", "/api/v1/payrolls", 200, {{"v", 1}});
    ASSERT_TRUE(request("GET", "/api/v1/payrolls").ok);
    // Corrupts every cached row so the stored text no longer parses as JSON.
    LocalFile(app.database_file()).exec("UPDATE api_response_cache SET response_json = '{broken'");
    server.stop();
    // With the server stopped, the read must parse the stored copy and fails on the broken text.
    Answer answer = request("GET", "/api/v1/payrolls");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("نسخة البيانات المحلية غير صالحة: ")) << answer.text;
    // The failed read leaves the broken row in place.
    EXPECT_EQ(cached()[0].response_json, "{broken");
}

}  // namespace
}  // namespace quorvel
