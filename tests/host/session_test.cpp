// Sign-in, resume and sign-out through the command bridge, against the fake server.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/session.h"
#include "host/vault.h"
#include "raw_db.h"
#include "support/sha256.h"

namespace quorvel {
namespace {

using fake::FakeServer;
using fake::Scripted;
using testing::TestApp;

// These messages are compared exactly, or as prefixes. kNoConnection is followed by the system's
// error text. The two sign-out texts tell a revocation the server confirmed from one it did not.
const std::string kExpired = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";
const std::string kConfirmed = "تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.";
const std::string kUnconfirmed =
    "تم حذف رمز الدخول المحلي. تعذّر تأكيد إبطاله على الخادم؛ لن يستخدمه هذا التطبيق بعد الآن.";
const std::string kDecode = "استجابة الخادم غير صالحة: error decoding response body";
const std::string kNoConnection = "تعذّر الاتصال بالخادم: ";
const std::string kUncarriableToken =
    "رمز الدخول الذي أرسله الخادم يحتوي محارف تحكم لا يمكن إرسالها في ترويسة الطلب؛ لم يُحفظ. تواصل مع مسؤول الخادم.";

// Concatenates n copies of s. It builds long tokens, counted in UTF-16 units.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The fake server is declared before t, and members are built in declaration order. Its origin and
// CA therefore exist when the TestApp is built to reach and trust it.
class SessionTest : public ::testing::Test {
protected:
    FakeServer server;
    TestApp t{server.origin(), server.ca_pem()};

    // Reads an entry from the test's secret store. value() requires the read itself to succeed.
    // The result is empty when the entry is absent.
    std::optional<std::string> stored(const std::string& user = "api-token") {
        return t.secrets.read("com.quorvel.desktop", user).value();
    }
    void store(const std::string& user, const std::string& secret) {
        // Writes an entry under the same service name that stored() reads, with a label made from
        // the user and that name.
        ASSERT_TRUE(t.secrets.write("com.quorvel.desktop", user, user + ".com.quorvel.desktop", secret));
    }
    testing::Answer sign_in(const std::string& email = fake::kSampleEmail,
                            const std::string& password = fake::kSamplePassword) {
        return t.call("activate", {{"email", email}, {"password", password}});
    }
};

TEST_F(SessionTest, SignInWithTheSampleAccountStoresAWorkingToken) {
    auto answer = sign_in();
    ASSERT_TRUE(answer.ok) << answer.text;
    // A successful sign-in answers JSON null and stores a token.
    EXPECT_EQ(answer.text, "null");
    ASSERT_TRUE(stored().has_value());

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/api/v1/login");
    // The body's keys come out in alphabetical order: device_name, email, password. A login
    // request carries no Authorization header.
    EXPECT_EQ(got[0].body, std::string("{\"device_name\":\"quorvel-desktop\",\"email\":\"") + fake::kSampleEmail +
                               "\",\"password\":\"" + fake::kSamplePassword + "\"}");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_FALSE(got[0].header("authorization").has_value());

    // This asks the fake server's own check whether the stored token is accepted. That proves the
    // stored value is the token the server issued.
    httplib::Request probe;
    probe.headers.emplace("Authorization", "Bearer " + *stored());
    EXPECT_TRUE(fake::authorised(probe, server.shop()));
}

TEST_F(SessionTest, SignInSendsEmailAndPasswordExactlyAsGiven) {
    // Spaces and letter case are sent as typed, without trimming or lowercasing. The fake server
    // refuses them, and its message is passed on.
    auto answer = sign_in("  Owner@Sample.Shop ", " pass word ");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "بيانات الدخول غير صحيحة.");  // the server's own message
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].body,
              "{\"device_name\":\"quorvel-desktop\",\"email\":\"  Owner@Sample.Shop \",\"password\":\" pass word \"}");
}

// One scripted login answer and its expected outcome. expected holds the stored token on success,
// or the message prefix on failure.
struct SignInCase {
    std::string name;
    int status;
    std::string body;
    bool ok;
    std::string expected;  // ok: the stored token; otherwise the message
};

TEST_F(SessionTest, SignInAnswers) {
    // 200 and 201 both count as success. A one-element array is read as the token, and an empty
    // token is accepted. Malformed or ambiguous bodies give the decode message. A non-2xx answer
    // passes on the server's message, or names the status. CR, LF, NUL and DEL are refused, but a
    // tab passes. 1280 UTF-16 units are 2560 bytes and fit; 1281 or 1282 units are 2562 or 2564
    // bytes and the store refuses them.
    const std::vector<SignInCase> cases = {
        {"token", 200, "{\"user\":{},\"token\":\"tok-1\"}", true, "tok-1"},
        {"one-element array", 200, "[\"tok\"]", true, "tok"},
        {"empty token", 200, "{\"token\":\"\"}", true, ""},
        {"201 counts as success", 201, "{\"token\":\"t201\"}", true, "t201"},
        {"1280 UTF-16 units", 200, "{\"token\":\"" + repeat("😀", 640) + "\"}", true, repeat("😀", 640)},
        {"empty body", 200, "", false, kDecode},
        {"token null", 200, "{\"token\":null}", false, kDecode},
        {"token missing", 200, "{\"user\":{}}", false, kDecode},
        {"token a number", 200, "{\"token\":5}", false, kDecode},
        {"token named twice", 200, "{\"token\":\"a\",\"token\":\"b\"}", false, kDecode},
        {"trailing content", 200, "{\"token\":\"a\"} []", false, kDecode},
        {"not an object", 200, "\"tok\"", false, kDecode},
        {"two-element array", 200, "[\"a\",\"b\"]", false, kDecode},
        {"422 with message", 422, "{\"message\":\"الحساب موقوف\"}", false, "الحساب موقوف"},
        {"422 without message", 422, "{}", false, "رفض الخادم الطلب (HTTP 422)."},
        {"500 empty", 500, "", false, "رفض الخادم الطلب (HTTP 500)."},
        {"token with CR LF", 200, "{\"token\":\"abc\\r\\nX-Injected: yes\"}", false, kUncarriableToken},
        {"token with LF", 200, "{\"token\":\"abc\\ndef\"}", false, kUncarriableToken},
        {"token with NUL", 200, "{\"token\":\"abc\\u0000def\"}", false, kUncarriableToken},
        {"token with DEL", 200, "{\"token\":\"abc\\u007f\"}", false, kUncarriableToken},
        {"token with a tab", 200, "{\"token\":\"abc\\tdef\"}", true, "abc\tdef"},
        // A surrogate pair counts two units: 641 of them exceed 2560 bytes.
        {"1282 UTF-16 units", 200, "{\"token\":\"" + repeat("😀", 641) + "\"}", false,
         "تعذّر حفظ بيانات الدخول في حلقة المفاتيح (Secret Service): "},
        {"1281 UTF-16 units", 200, "{\"token\":\"" + std::string(1281, 'x') + "\"}", false,
         "تعذّر حفظ بيانات الدخول في حلقة المفاتيح (Secret Service): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "earlier" is stored before each case. A success must replace it, and a failure must
        // leave it.
        store("api-token", "earlier");
        Scripted s;
        s.status = c.status;
        s.body = c.body;
        server.script("POST", "/api/v1/login", s);
        auto answer = sign_in();
        ASSERT_EQ(answer.ok, c.ok) << answer.text;
        if (c.ok) {
            EXPECT_EQ(stored(), c.expected);
        } else {
            // Failures are matched as prefixes, because store or system text may follow.
            EXPECT_TRUE(answer.text.starts_with(c.expected)) << answer.text;
            EXPECT_EQ(stored(), "earlier");  // a failed sign-in changes nothing
        }
    }
}

TEST_F(SessionTest, SignInWithoutAnAnswer) {
    store("api-token", "earlier");
    // The server closes the connection without answering. After stop, nothing is listening at all.
    // Both give the no-connection prefix followed by a system error, and the earlier token stays.
    Scripted drop;
    drop.drop_connection = true;
    server.script("POST", "/api/v1/login", drop);
    auto dropped = sign_in();
    EXPECT_FALSE(dropped.ok);
    EXPECT_TRUE(dropped.text.starts_with(kNoConnection)) << dropped.text;

    server.stop();
    auto refused = sign_in();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with(kNoConnection)) << refused.text;
    EXPECT_GT(refused.text.size(), kNoConnection.size());
    EXPECT_EQ(stored(), "earlier");
}

TEST_F(SessionTest, ArgumentsAreRequiredText) {
    // A numeric password fails argument decoding, so no request reaches the server.
    auto answer = t.call("activate", {{"email", "a@b"}, {"password", 5}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(SessionTest, SignOutConfirmedRevokesTheTokenOnTheServer) {
    ASSERT_TRUE(sign_in().ok);
    const std::string token = *stored();
    server.clear_received();

    // Sign-out sends one logout POST with an empty body and the token as Bearer. It removes the
    // local entry, and afterwards the server refuses that token.
    auto answer = t.call("clear_local_session");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value(), kConfirmed);
    EXPECT_FALSE(stored().has_value());

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/api/v1/logout");
    EXPECT_EQ(got[0].header("authorization"), "Bearer " + token);
    EXPECT_TRUE(got[0].body.empty());
    httplib::Request probe;
    probe.headers.emplace("Authorization", "Bearer " + token);
    EXPECT_FALSE(fake::authorised(probe, server.shop()));
}

TEST_F(SessionTest, SignOutUnconfirmedStillDeletesBothEntries) {
    struct Case {
        std::string name;
        bool stop_server;
    };
    // One round sends a token the server never issued, which it refuses with 401. The other round
    // finds no server. Both still succeed, remove the api-token and server-url entries, and report
    // that revocation was not confirmed. The server is restarted for the next round.
    for (const auto& c : {Case{"server answers 401", false}, Case{"no connection", true}}) {
        SCOPED_TRACE(c.name);
        store("api-token", "not-issued-by-the-server");
        store("server-url", "old");
        if (c.stop_server) server.stop();
        auto answer = t.call("clear_local_session");
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.value(), kUnconfirmed);
        EXPECT_FALSE(stored("api-token").has_value());
        EXPECT_FALSE(stored("server-url").has_value());
        server.start();
    }
}

TEST_F(SessionTest, SignOutWithoutTokenSendsNothing) {
    // With no stored token, no logout is sent and the unconfirmed text is given.
    auto answer = t.call("clear_local_session");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value(), kUnconfirmed);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(SessionTest, SignInThenSignOutWithAnEmptyToken) {
    // An empty token is stored as given, and sign-out still sends it. The server does not confirm
    // the revocation.
    Scripted empty;
    empty.body = "{\"token\":\"\"}";
    server.script("POST", "/api/v1/login", empty);
    ASSERT_TRUE(sign_in().ok);
    EXPECT_EQ(stored(), "");
    server.clear_received();
    EXPECT_EQ(t.call("clear_local_session").value(), kUnconfirmed);
    ASSERT_EQ(server.received().size(), 1u);
    // "Bearer " and nothing after; a server drops a header value's trailing white space.
    EXPECT_EQ(server.received()[0].header("authorization"), "Bearer");
}

// A cached answer is read only under the hash of its session's token, and each sign-in makes a
// new token: the rows of every earlier session go, and the file gives their space back.
TEST_F(SessionTest, SignInsAndSignOutKeepOnlyTheLiveSessionsAnswersAndTheFileDoesNotGrow) {
    // Six list paths, each scripted with a 200,000-character body: 6 × 200 kB is 1.2 MB of cached
    // answers per session.
    const std::vector<std::string> lists = {"/api/v1/expenses?per_page=100",   "/api/v1/products?per_page=100",
                                            "/api/v1/suppliers?per_page=100",  "/api/v1/users?per_page=100",
                                            "/api/v1/repairs?per_page=50",     "/api/v1/card-types?per_page=100"};
    Scripted list;
    list.body = json{{"data", std::string(200'000, 'x')}}.dump();  // 1.2 MB a session
    for (const auto& path : lists) server.script("GET", path, list);
    auto file_size = [&] { return std::filesystem::file_size(t.database_file()); };

    // Sizes are taken right after each sign-in. Each later size may not exceed the first, so the
    // rows of earlier sessions must be removed and their space returned, not just freed inside the
    // file.
    std::vector<std::uintmax_t> sizes;  // after each sign-in, before its lists
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(sign_in().ok);
        sizes.push_back(file_size());
        for (const auto& path : lists) ASSERT_TRUE(t.call("api_request", {{"method", "GET"}, {"path", path}}).ok);
    }
    testing::RawDb db(t.database_file());
    EXPECT_EQ(db.rows("SELECT principal_hash, COUNT(*) FROM api_response_cache GROUP BY principal_hash"),
              std::vector<std::string>{sha256_hex(*stored()) + "|6"});
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], sizes[0]) << "sign-in " << i + 1;
    EXPECT_LT(sizes[0], 1'000'000u);

    // The signed-out session's rows go as well.
    ASSERT_TRUE(t.call("clear_local_session").ok);
    // Sign-out also removes the live session's answers, and the file stays no larger than after
    // the first sign-in.
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM api_response_cache"), "0");
    EXPECT_LE(file_size(), sizes[0]);
}

// A file kept by a program that never removed a cached answer, holding the copies of twenty
// ended sessions beside the shop's own sales: the first sign-in removes them, the file and its
// log on disk shrink to what the file still holds, and nothing of the forgotten answers can be
// read in either, whether the file was mostly answers (vacuumed) or mostly sales (their pages
// zeroed, no VACUUM).
TEST_F(SessionTest, AFileOfEndedSessionsShrinksAtSignIn) {
    struct Case {
        const char* what;
        int answers, sales;
        bool shrinks;  // below a quarter of what it was
    } cases[] = {{"mostly answers", 400, 10, true}, {"mostly sales", 20, 3000, false}};
    const std::string kForgotten = "forgotten-answer-of-an-ended-session";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own TestApp, so it starts from a new file. The first command creates
        // the schema.
        TestApp app{server.origin(), server.ca_pem()};
        ASSERT_TRUE(app.call("get_local_sales").ok);
        const auto file = app.database_file();
        const std::string log = file.native() + "-wal";
        // Counts the main file plus the -wal file when it exists. A missing log sets none, and
        // then counts zero.
        auto on_disk = [&] {
            std::error_code none;
            const auto wal = std::filesystem::file_size(log, none);
            return std::filesystem::file_size(file) + (none ? 0 : wal);
        };
        // Scans the raw bytes of the file and its log. Text that was deleted but not overwritten
        // is still found.
        auto disk_holds = [&](const std::string& text) {
            for (const std::string& name : {file.native(), log}) {
                std::ifstream in(name, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (bytes.find(text) != std::string::npos) return true;
            }
            return false;
        };
        {
            testing::RawDb db(file);
            db.exec("BEGIN");
            // Each answer reaches at least 20,000 characters, so its text spans several overflow
            // pages.
            std::string answer;  // over several pages, as a list's answer is
            while (answer.size() < 20'000) answer += kForgotten + " ";
            for (int i = 0; i < c.answers; ++i)
                db.exec("INSERT INTO api_response_cache VALUES ('session-" + std::to_string(i % 20) +
                        "', '/api/v1/x?page=" + std::to_string(i) + "', '\"" + answer + "\"', '2026-01-01T10:00:00Z')");
            for (int i = 0; i < c.sales; ++i)
                db.exec("INSERT INTO pos_sales (id, status, payload_json, created_at, account_key) VALUES ('s" +
                        std::to_string(i) + "', 'synced', '\"" + std::string(2000, 'x') + "\"', 't', 'k')");
            // Commit, then a TRUNCATE checkpoint, so every page is in the main file and the log is
            // empty before the size is measured.
            db.exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const auto before = on_disk();
        // The 6 MB floor ensures the test data really takes up space, so shrinking can be seen.
        ASSERT_GT(before, 6'000'000u);
        ASSERT_TRUE(disk_holds(kForgotten));

        auto signed_in = app.call("activate", {{"email", fake::kSampleEmail}, {"password", fake::kSamplePassword}});
        ASSERT_TRUE(signed_in.ok) << signed_in.text;
        testing::RawDb db(file);
        EXPECT_EQ(db.one("SELECT COUNT(*) FROM api_response_cache"), "0");
        EXPECT_EQ(db.one("SELECT COUNT(*) FROM pos_sales"), std::to_string(c.sales));
        // The cache is empty, every sale is kept, and the integrity check passes.
        EXPECT_EQ(db.one("PRAGMA quick_check"), "ok");
        // The program's idle connection still holds the file open, as it does while it runs.
        if (c.shrinks) EXPECT_LT(on_disk(), before / 4);
        EXPECT_LE(on_disk(), before + (4u << 20));
        // In both cases the forgotten text must be gone from the file and from its log.
        EXPECT_FALSE(disk_holds(kForgotten));
    }
}

TEST_F(SessionTest, Resume) {
    // With no token, resume gives the expired-session message and sends no request.
    auto none = t.call("resume");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, kExpired);
    EXPECT_TRUE(server.received().empty());

    ASSERT_TRUE(sign_in().ok);
    // With a token and a reachable server, resume reports online mode. With the server stopped, it
    // reports offline mode. Both answers carry the welcome texts.
    auto online = t.call("resume");
    ASSERT_TRUE(online.ok) << online.text;
    EXPECT_EQ(online.text, std::string("{\"mode\":\"online\",\"message\":\"") + kWelcomeOnline + "\"}");

    server.stop();
    auto offline = t.call("resume");
    ASSERT_TRUE(offline.ok) << offline.text;
    EXPECT_EQ(offline.text, std::string("{\"mode\":\"offline\",\"message\":\"") + kWelcomeOffline + "\"}");
    EXPECT_TRUE(stored().has_value());  // the token stays in both modes
}

// The page tells the online welcome by its text and shows the offline one in its place: the
// page's tests read the same file (tests/ui/welcome.test.js).
TEST(Welcome, TheSharedFixtureHoldsTheHostsTexts) {
    // QUORVEL_TEST_FIXTURES names the fixtures folder. The JSON is compared parsed, so its layout
    // does not matter.
    std::ifstream in(std::string(QUORVEL_TEST_FIXTURES) + "/welcome.json");
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json fixture = nlohmann::json::parse(text.str());
    const nlohmann::json host = {{"online", kWelcomeOnline}, {"offline", kWelcomeOffline}};
    // dump with ensure_ascii false prints the Arabic texts as they are, ready to paste into the
    // fixture.
    EXPECT_EQ(fixture, host) << "tests/fixtures/welcome.json should read:\n" << host.dump(2, ' ', false);
}

TEST_F(SessionTest, ResumeIsOnlineWhenTheServerRefusesTheToken) {
    // Resume stays online even though the server refuses the token, and it does not delete the
    // token.
    store("api-token", "revoked");
    auto answer = t.call("resume");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value()["mode"], "online");
    EXPECT_EQ(stored(), "revoked");
}

TEST(SessionTrust, ServerWithCertificateFromAnotherAuthorityIsNotReached) {
    // The server's certificate comes from another authority than the one the app trusts. The
    // connection fails before any login, and nothing is stored.
    FakeServer foreign(FakeServer::Options{.certs = &fake::foreign_certs()});
    TestApp t{foreign.origin(), fake::test_certs().ca_pem};
    auto answer = t.call("activate", {{"email", fake::kSampleEmail}, {"password", fake::kSamplePassword}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with(kNoConnection)) << answer.text;
    EXPECT_FALSE(t.secrets.read("com.quorvel.desktop", "api-token").value().has_value());
}

// A store whose every call fails, to see each routine's prefix.
class BrokenStore final : public platform::SecretStore {
public:
    // Fails while fail_read is set. Otherwise it returns "tok", so a sign-out can go on to
    // removal.
    Result<std::optional<std::string>> read(const std::string&, const std::string&) override {
        if (fail_read) return fail("the keyring is locked");
        return std::optional<std::string>("tok");
    }
    Result<void> write(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return fail("the keyring is read-only");
    }
    // Records each user before failing, so a test sees which entries were tried.
    Result<void> remove(const std::string&, const std::string& user) override {
        removed.push_back(user);
        return fail("the keyring is read-only");
    }
    bool fail_read = true;
    std::vector<std::string> removed;
};

// A sign-in whose token cannot be stored, or whose account cannot be recorded, leaves the
// earlier session whole: its token and its account together.
TEST_F(SessionTest, ASignInThatCannotKeepItsTokenOrAccountLeavesTheEarlierSession) {
    ASSERT_TRUE(sign_in().ok);
    const auto earlier_token = stored();
    ASSERT_TRUE(earlier_token);
    // Reads the recorded account as its account key and principal hash.
    auto recorded = [&] {
        testing::RawDb db(t.database_file());
        return db.one("SELECT account_key || ' ' || principal_hash FROM signed_in_account");
    };
    const std::string earlier_account = recorded();
    // The recorded principal hash is the SHA-256 hex of the stored token.
    EXPECT_NE(earlier_account.find(sha256_hex(*earlier_token)), std::string::npos);

    Scripted login;
    login.status = 200;
    // 1281 characters take 2562 bytes as UTF-16, over the store's limit, so the new token cannot
    // be kept.
    const std::string too_long(1281, 't');  // over the store's 2560 bytes of UTF-16
    login.body = json{{"token", too_long}}.dump();
    server.script("POST", "/api/v1/login", login);
    auto refused = sign_in("staff@sample.shop");
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("تعذّر حفظ بيانات الدخول في ")) << refused.text;
    // The earlier token and its account row are both unchanged.
    EXPECT_EQ(stored(), earlier_token);
    EXPECT_EQ(recorded(), earlier_account);

    login.body = R"({"token":"new-token"})";
    server.script("POST", "/api/v1/login", login);
    {
        testing::RawDb db(t.database_file());
        // The new account's row alone cannot be written.
        db.exec("CREATE TRIGGER no_account BEFORE INSERT ON signed_in_account WHEN NEW.principal_hash = '" +
                sha256_hex("new-token") + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    auto unrecorded = sign_in("staff@sample.shop");
    ASSERT_FALSE(unrecorded.ok);
    EXPECT_NE(unrecorded.text.find("disk full"), std::string::npos) << unrecorded.text;
    EXPECT_EQ(stored(), earlier_token);
    EXPECT_EQ(recorded(), earlier_account);
}

TEST(VaultFailures, EachRoutineNamesItsStep) {
    BrokenStore store;
    testing::TempFolders folders(testing::make_temp_home());
    // Services built from the broken store, temporary folders and a one-thread pool. Each
    // routine's error is its own prefix followed by the store's message.
    Services services{store, folders, platform::make_thread_pool(1)};
    App app{"https://127.0.0.1:9", "", services};

    EXPECT_EQ(read_api_token(app).error(), "تعذّر قراءة بيانات الدخول الآمنة: the keyring is locked");
    EXPECT_EQ(require_session(app).error(), "تعذّر قراءة بيانات الدخول الآمنة: the keyring is locked");
    EXPECT_EQ(resume(app).error(), "تعذّر قراءة بيانات الدخول الآمنة: the keyring is locked");
    EXPECT_EQ(save_api_token(app, "t").error(),
              "تعذّر حفظ بيانات الدخول في حلقة المفاتيح (Secret Service): the keyring is read-only");
    EXPECT_TRUE(store.removed.empty());  // sign-out stops at the failed read

    store.fail_read = false;
    // With reads working, sign-out reaches removal. The first failed removal ends the routine and
    // passes on its error.
    EXPECT_EQ(clear_local_session(app).error(),
              "تعذّر حذف بيانات الدخول من حلقة المفاتيح (Secret Service): the keyring is read-only");
    EXPECT_EQ(store.removed, std::vector<std::string>{"api-token"});  // "server-url" not tried
    // Deletes the temporary home made by make_temp_home.
    std::filesystem::remove_all(folders.home());
}

TEST(Vault, RequireSessionGivesOriginAndToken) {
    TestApp t{"https://shop.example:8443"};
    // Before any token is saved, require_session gives the expired message. Afterwards it returns
    // the app's origin and the saved token.
    EXPECT_EQ(require_session(t.app).error(), kExpired);
    ASSERT_TRUE(save_api_token(t.app, "abc"));
    auto session = require_session(t.app);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->origin, "https://shop.example:8443");
    EXPECT_EQ(session->token, "abc");
    ASSERT_TRUE(delete_credential(t.app, "api-token"));
    // Deleting an entry that is already gone still succeeds.
    EXPECT_TRUE(delete_credential(t.app, "api-token"));  // missing counts as deleted
}

}  // namespace
}  // namespace quorvel
