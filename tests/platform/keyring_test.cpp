// The credential vault on the real Secret Service. tests/run-keyring.sh runs these inside a
// private D-Bus session with an unlocked gnome-keyring; elsewhere they skip themselves.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/session.h"
#include "host/vault.h"
#include "platform/libsecret/libsecret_store.h"

namespace quorvel {
namespace {

// Returns the stage variable set by the run script, or "" when it is unset, so callers can compare
// a std::string without a null check. An empty stage skips every test in SetUp, "all" runs the
// main tests, and "persist-write" or "persist-read" picks one half of the persistence test.
const char* stage() {
    const char* s = std::getenv("QUORVEL_KEYRING_TEST");
    return s ? s : "";
}

// What secret-tool (the desktop's own tool) finds for a user name of the service.
std::string secret_tool_search(const std::string& user) {
    // The user name goes into the shell command unquoted; the callers shown pass only fixed names.
    // The "2>&1" folds secret-tool's error text into the result, so a failing search shows up in
    // the assertion message.
    std::string cmd = "secret-tool search --all service com.quorvel.desktop user " + user + " 2>&1";
    std::string out;
    // If popen fails, the result is empty text. The checks of the form find("label =") == npos
    // then read that as "no entry".
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // Reads in 4096-byte chunks until fread returns 0.
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Each test gets a fresh temporary home, a libsecret store and Services built on them. The keyring
// itself outlives the test, so tests delete their entries before and after use.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips before any store is made, so a machine without the keyring session never touches
        // libsecret.
        if (std::string(stage()).empty()) GTEST_SKIP() << "needs the keyring session of tests/run-keyring.sh";
        store = platform::make_libsecret_store();
        // Services receives the store by reference along with the folders, so store and folders
        // are set up before it.
        services = std::make_unique<Services>(*store, folders, platform::make_task_pool());
    }
    // Tests that never reach a server use the default origin; the sign-in test passes the fake
    // server's origin and CA instead.
    App app_for(const std::string& origin = "https://127.0.0.1:9", const std::string& ca = "") {
        return App{origin, ca, *services};
    }
    // Uses the error_code overload, so a failed removal of the temporary home cannot throw from
    // the destructor.
    ~KeyringTest() override {
        std::error_code ec;
        std::filesystem::remove_all(folders.home(), ec);
    }
    std::unique_ptr<platform::SecretStore> store;
    testing::TempFolders folders{testing::make_temp_home()};
    std::unique_ptr<Services> services;
};

TEST_F(KeyringTest, TokenRoundTrip) {
    if (std::string(stage()) != "all") GTEST_SKIP();
    App app = app_for();
    // Starts from no entry, because an earlier run may have left one in the persistent keyring.
    ASSERT_TRUE(delete_credential(app, "api-token"));
    EXPECT_EQ(read_api_token(app).value(), std::nullopt);

    // Mixes ASCII, non-Latin letters and an emoji, so multi-byte UTF-8 must survive the keyring
    // unchanged.
    const std::string token = "42|رمز-😀-token";
    // On failure, the streamed message calls save again only to print its error text.
    ASSERT_TRUE(save_api_token(app, token)) << save_api_token(app, token).error();
    EXPECT_EQ(read_api_token(app).value(), token);
    // secret-tool shows the entry's label as the key, a dot, then the service name.
    std::string found = secret_tool_search("api-token");
    EXPECT_NE(found.find("label = api-token.com.quorvel.desktop"), std::string::npos) << found;

    ASSERT_TRUE(save_api_token(app, "replaced"));  // the same entry, not a second one
    EXPECT_EQ(read_api_token(app).value(), "replaced");
    found = secret_tool_search("api-token");
    // The first and last "label =" match only when there is at most one entry; the read just above
    // shows that one exists.
    EXPECT_EQ(found.find("label ="), found.rfind("label =")) << "one entry expected";

    ASSERT_TRUE(save_api_token(app, ""));  // an empty token is a stored token
    // An empty token reads back as an engaged optional holding "", which is distinct from nullopt
    // for "no entry".
    EXPECT_EQ(read_api_token(app).value(), std::optional<std::string>(""));

    ASSERT_TRUE(delete_credential(app, "api-token"));
    EXPECT_EQ(read_api_token(app).value(), std::nullopt);
    // Deleting an entry that is already gone still reports success.
    EXPECT_TRUE(delete_credential(app, "api-token"));  // missing counts as deleted
    EXPECT_EQ(secret_tool_search("api-token").find("label ="), std::string::npos);
}

TEST_F(KeyringTest, TooLongTokenIsRefusedAndNothingIsStored) {
    if (std::string(stage()) != "all") GTEST_SKIP();
    App app = app_for();
    ASSERT_TRUE(delete_credential(app, "api-token"));
    // 1281 characters are refused and 1280 (below) are accepted, so 1280 is the largest token that
    // can be stored.
    auto saved = save_api_token(app, std::string(1281, 't'));
    ASSERT_FALSE(saved.has_value());
    // The message is a fixed prefix followed by the store's own error after ": ".
    EXPECT_TRUE(saved.error().starts_with("تعذّر حفظ بيانات الدخول في حلقة المفاتيح (Secret Service): "));
    EXPECT_EQ(read_api_token(app).value(), std::nullopt);
    ASSERT_TRUE(save_api_token(app, std::string(1280, 't')));
    ASSERT_TRUE(delete_credential(app, "api-token"));
}

TEST_F(KeyringTest, SignInAndSignOutThroughTheKeyring) {
    if (std::string(stage()) != "all") GTEST_SKIP();
    fake::FakeServer server;
    App app = app_for(server.origin(), server.ca_pem());
    // Writes a server-url entry straight into the store, so the sign-out below can be seen to
    // remove it as well as the token.
    ASSERT_TRUE(store->write("com.quorvel.desktop", "server-url", "server-url.com.quorvel.desktop", "x"));

    ASSERT_TRUE(activate(app, fake::kSampleEmail, fake::kSamplePassword).has_value());
    EXPECT_NE(secret_tool_search("api-token").find("label = api-token.com.quorvel.desktop"), std::string::npos);
    EXPECT_EQ(resume(app).value()["mode"], "online");

    // Sign-out has to clear both keyring entries and leave resume failing with the session-ended
    // message.
    auto out = clear_local_session(app);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, kSignedOutConfirmed);
    EXPECT_EQ(secret_tool_search("api-token").find("label ="), std::string::npos);
    EXPECT_EQ(secret_tool_search("server-url").find("label ="), std::string::npos);
    EXPECT_EQ(resume(app).error(), "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.");
}

// Two runs with a new keyring daemon in between: the entry is in the persistent collection.
TEST_F(KeyringTest, TokenSurvivesANewKeyringSession) {
    // Runs in two processes, with the run script starting a new keyring daemon in between. The
    // write half does not delete its entry; the read half checks it and then deletes it. Any other
    // stage skips.
    App app = app_for();
    if (std::string(stage()) == "persist-write") {
        ASSERT_TRUE(save_api_token(app, "kept-across-sessions"));
    } else if (std::string(stage()) == "persist-read") {
        EXPECT_EQ(read_api_token(app).value(), "kept-across-sessions");
        ASSERT_TRUE(delete_credential(app, "api-token"));
    } else {
        GTEST_SKIP();
    }
}

}  // namespace
}  // namespace quorvel
