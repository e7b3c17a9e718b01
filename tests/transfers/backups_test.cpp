/*
 * Tests the backup commands (list, create, delete and restore through backup_action, plus
 * upload_backup and download_backup) against the fake server, along with the pure backup_file_name
 * rule. A test signs in, calls a command by name with JSON arguments, then checks the answer and
 * the requests the fake server recorded. Local refusals must send no request at all. Server
 * refusals are scripted case by case after clearing earlier scripts, and the restore tests also
 * check which local tables an accepted restore empties.
 */
#include <gtest/gtest.h>

#include "host/database.h"
#include "transfers/backups.h"
#include "transfers/transfer_fixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Ends in "(" because the client's error text and a closing parenthesis follow it.
constexpr const char* kNeedsInternet = "النسخ الاحتياطي يحتاج اتصالاً بالإنترنت. تحقق من الاتصال وأعد المحاولة. (";
constexpr const char* kBadId = "رقم النسخة غير صالح.";
constexpr const char* kNoPassword = "أدخل كلمة المرور لتأكيد الاستعادة.";
constexpr const char* kUnknownAction = "إجراء نسخ احتياطي غير معروف.";
constexpr const char* kUnreadableFile = "تعذّرت قراءة الملف المختار.";
constexpr const char* kBadSize = "حجم ملف النسخة غير مقبول (الحد الأقصى 200 ميغابايت).";

// A name is kept only if, after dropping disallowed characters and outer dots, it has a non-empty
// stem and ends in the lowercase extension; otherwise it becomes "quorvel-backup-<id>". Examples:
// spaces, slashes, backslashes and colons are dropped ("my shop 2" becomes "myshop2"). Arabic
// letters are dropped, leaving an empty stem, so the default is used. An id of -5 gives a double
// dash.
TEST(BackupFileName, KeepsOnlySafeNamesEndingInTheExtension) {
    struct Case {
        const char* name;
        std::int64_t id;
        const char* expected;
    };
    const Case cases[] = {
        {"nightly.quorvel-backup", 4, "nightly.quorvel-backup"},
        {"نسخة احتياطية", 4, "quorvel-backup-4.quorvel-backup"},
        {"نسخة.quorvel-backup", 4, "quorvel-backup-4.quorvel-backup"},
        {"nightly.QUORVEL-BACKUP", 4, "quorvel-backup-4.quorvel-backup"},
        {".quorvel-backup", 4, "quorvel-backup-4.quorvel-backup"},
        {"..my.shop.quorvel-backup..", 4, "my.shop.quorvel-backup"},
        {"my shop 2.quorvel-backup", 4, "myshop2.quorvel-backup"},
        {"../../etc/x.quorvel-backup", 4, "etcx.quorvel-backup"},
        {"C:\\Users\\x.quorvel-backup", 4, "CUsersx.quorvel-backup"},
        {"", -5, "quorvel-backup--5.quorvel-backup"},
        {"backup.zip", 0, "quorvel-backup-0.quorvel-backup"},
    };
    for (const auto& c : cases) EXPECT_EQ(backup_file_name(c.name, c.id), c.expected) << c.name;
}

// Adds nothing to TransferTest; it names the suite and is the base for Restore.
class Backups : public TransferTest {};

// The list answer is the server's JSON, with a data array and auto_backup. One GET carries the
// bearer token, the JSON accept header and the user agent.
TEST_F(Backups, ListAnswersTheServersValueWithTheTransferHeaders) {
    sign_in();
    auto answer = t.call("backup_action", {{"action", "list"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    const json value = answer.value();
    ASSERT_TRUE(value["data"].is_array());
    EXPECT_FALSE(value["data"].empty());
    EXPECT_TRUE(value.contains("auto_backup"));

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/backups");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + server_token());
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("user-agent"), "QuorvelDesktop/2.6.0");
}

// Each case uses a fresh TestApp. Signed-in cases save the token directly, so no sign-in request
// reaches the server. The action name is case-sensitive. "List" while signed out gives session
// expired, so the session is checked before the action. A restore with neither password nor id
// reports the password, so the password is checked first. Null counts as missing, and ids of 0 or
// below are refused.
TEST_F(Backups, ActionIdAndPasswordRulesRefuseBeforeAnyRequest) {
    struct Case {
        bool signed_in;
        json args;
        const char* message;
    };
    const Case cases[] = {
        {true, {{"action", "List"}}, kUnknownAction},
        {true, {{"action", "LIST"}}, kUnknownAction},
        {false, {{"action", "List"}}, kSessionExpired},
        {false, {{"action", "list"}}, kSessionExpired},
        {true, {{"action", "restore"}}, kNoPassword},
        {true, {{"action", "restore"}, {"password", ""}, {"backupId", 3}}, kNoPassword},
        {true, {{"action", "restore"}, {"password", nullptr}, {"backupId", 3}}, kNoPassword},
        {true, {{"action", "restore"}, {"password", "x"}, {"backupId", 0}}, kBadId},
        {true, {{"action", "restore"}, {"password", "x"}}, kBadId},
        {true, {{"action", "delete"}}, kBadId},
        {true, {{"action", "delete"}, {"backupId", nullptr}}, kBadId},
        {true, {{"action", "delete"}, {"backupId", 0}}, kBadId},
        {true, {{"action", "delete"}, {"backupId", -2}}, kBadId},
    };
    for (const auto& c : cases) {
        TestApp app(server.origin(), server.ca_pem());
        if (c.signed_in) {
            ASSERT_TRUE(save_api_token(app.app, server_token()).has_value());
        }
        auto answer = app.call("backup_action", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text, c.message) << c.args.dump();
    }
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(Backups, CreateAndDeleteSendTheirRequests) {
    sign_in();
    // Create sends an empty body, so the extra backupId and password are not used.
    auto created = t.call("backup_action", {{"action", "create"}, {"backupId", 99}, {"password", "ignored"}});
    ASSERT_TRUE(created.ok) << created.text;
    const std::int64_t id = created.value()["data"]["id"].get<std::int64_t>();

    auto deleted = t.call("backup_action", {{"action", "delete"}, {"backupId", id}});
    ASSERT_TRUE(deleted.ok) << deleted.text;

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/v1/backups");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].target, "/api/v1/backups/" + std::to_string(id));
}

// A 200 or 201 with an empty body counts as an invalid answer. A refusal with a JSON message
// passes that message through, and one without a message reports the HTTP status.
TEST_F(Backups, ServerRefusalsAndEmptySuccessBodies) {
    sign_in();
    struct Case {
        const char* method;
        const char* target;
        json args;
        fake::Scripted answer;
        std::string message;
    };
    const Case cases[] = {
        {"DELETE", "/api/v1/backups/5", {{"action", "delete"}, {"backupId", 5}}, reply(200, ""),
         kInvalidAnswer},
        {"POST", "/api/v1/backups", {{"action", "create"}}, reply(201, ""), kInvalidAnswer},
        {"GET", "/api/v1/backups", {{"action", "list"}}, reply(403, R"({"message":"ممنوع"})"), "ممنوع"},
        {"GET", "/api/v1/backups", {{"action", "list"}}, reply(500, ""), "رفض الخادم الطلب (HTTP 500)."},
    };
    for (const auto& c : cases) {
        // Clears the previous case's script so it cannot answer this case's request.
        server.clear_scripts();
        server.script(c.method, c.target, c.answer);
        auto answer = t.call("backup_action", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text, c.message) << c.args.dump();
    }
}

// With the server stopped, each of the three commands gives the needs-internet text. The size
// check makes sure the parentheses hold some client error text.
TEST_F(Backups, NoServerGivesTheNeedsInternetText) {
    sign_in();
    server.stop();
    for (auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"backup_action", {{"action", "list"}}},
             {"upload_backup", {{"fileName", "a.quorvel-backup"}, {"contentBase64", base64("x")}}},
             {"download_backup", {{"backupId", 1}, {"fileName", "a.quorvel-backup"}}}}) {
        auto answer = t.call(name, args);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_TRUE(answer.text.starts_with(kNeedsInternet)) << answer.text;
        EXPECT_TRUE(answer.text.ends_with(")")) << answer.text;
        EXPECT_GT(answer.text.size(), std::string(kNeedsInternet).size() + 1) << "no client error text";
    }
}

// ---- restore ----

class Restore : public Backups {
protected:
    // Puts one row in each of four tables, so a test can see which tables a restore empties and
    // which it keeps.
    void fill_database() {
        auto db = open_local_database(t.app);
        ASSERT_TRUE(db.has_value()) << db.error();
        ASSERT_TRUE(db->run_batch("INSERT INTO api_response_cache VALUES ('p', '/api/v1/products', '[]', 't');"
                             "INSERT INTO pos_products VALUES (1, 'هاتف', NULL, 2, 10.0, NULL);"
                             "INSERT INTO pos_sales (id, status, payload_json, error_message, created_at) VALUES ('s1', 'pending', '{}', NULL, 't');"
                             "INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at) VALUES ('o1', 'POST', '/api/v1/x', '{}', 'pending', NULL, 't');")
                        .has_value());
    }
    // Opens a fresh connection on each call, so it sees what the commands have committed.
    std::int64_t count(const char* table) {
        auto db = open_local_database(t.app);
        auto stmt = Statement::prepare(*db, std::string("SELECT COUNT(*) FROM ") + table);
        EXPECT_TRUE(stmt->step().value());
        return stmt->column_int64(0);
    }
};

// The password is sent untrimmed in a JSON body. After success, the response cache and products
// are emptied while pending sales and operations stay.
TEST_F(Restore, SendsThePasswordAsGivenAndClearsTheCatalog) {
    sign_in();
    fill_database();
    server.script("POST", "/api/v1/backups/1/restore", reply(200, R"({"message":"تمت الاستعادة"})"));
    auto answer = t.call("backup_action", {{"action", "restore"}, {"backupId", 1}, {"password", "  كلمة سر "}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value(), json({{"message", "تمت الاستعادة"}}));

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(json::parse(requests[0].body), json({{"password", "  كلمة سر "}}));

    EXPECT_EQ(count("api_response_cache"), 0);
    EXPECT_EQ(count("pos_products"), 0);
    EXPECT_EQ(count("pos_sales"), 1);
    EXPECT_EQ(count("api_operations"), 1);
}

// The fake server's unscripted restore refuses this password, and every row stays.
TEST_F(Restore, ARefusedRestoreKeepsTheCatalog) {
    sign_in();
    fill_database();
    auto answer = t.call("backup_action", {{"action", "restore"}, {"backupId", 1}, {"password", "wrong"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "كلمة المرور غير صحيحة.");
    EXPECT_EQ(count("api_response_cache"), 1);
    EXPECT_EQ(count("pos_products"), 1);
}

// The restore request goes out and is accepted before the local clearing fails, so the answer
// carries the database error even though exactly one request was sent.
TEST_F(Restore, AcceptedRestoreWithoutADatabaseReportsTheDatabaseMessage) {
    sign_in();
    // A folder where the database file belongs: the server restores, the clearing cannot open it.
    fs::create_directories(t.database_file());
    auto answer = t.call("backup_action", {{"action", "restore"}, {"backupId", 1}, {"password", fake::kSamplePassword}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("تعذّر فتح قاعدة البيانات المحلية: ")) << answer.text;
    ASSERT_EQ(api_requests().size(), 1u);
    EXPECT_EQ(api_requests()[0].target, "/api/v1/backups/1/restore");
}

// ---- upload ----

TEST_F(Backups, UploadSendsTheFilePartAndRoundTrips) {
    sign_in();
    std::string bytes;
    // 70000 bytes that run through every byte value, so the base64 round trip covers all of them.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
    auto uploaded = t.call("upload_backup", {{"fileName", "محلي shop.quorvel-backup"}, {"contentBase64", base64(bytes)}});
    ASSERT_TRUE(uploaded.ok) << uploaded.text;
    const json record = uploaded.value()["data"];
    // The Arabic word and the space are dropped, leaving "shop.quorvel-backup".
    EXPECT_EQ(record["file_name"], "shop.quorvel-backup");

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/v1/backups/upload");
    EXPECT_TRUE(requests[0].header("content-type").value_or("").starts_with("multipart/form-data"));
    EXPECT_NE(requests[0].body.find("name=\"backup_file\"; filename=\"shop.quorvel-backup\""), std::string::npos);
    EXPECT_NE(requests[0].body.find("Content-Type: application/octet-stream"), std::string::npos);

    auto saved = t.call("download_backup", {{"backupId", record["id"]}, {"fileName", record["file_name"]}});
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(read_file(saved.value().get<std::string>()), bytes);
}

// Upload has no backup id, so the default name uses 0.
TEST_F(Backups, UploadWithAnUnusableNameGoesOutUnderTheDefaultName) {
    sign_in();
    auto uploaded = t.call("upload_backup", {{"fileName", "نسخة المحل"}, {"contentBase64", base64("abc")}});
    ASSERT_TRUE(uploaded.ok) << uploaded.text;
    EXPECT_EQ(uploaded.value()["data"]["file_name"], "quorvel-backup-0.quorvel-backup");
}

// A newline, missing padding and URL-safe characters are unreadable. Empty content decodes to zero
// bytes and is refused on size, as is one byte over the limit. The signed-out case shows the
// session is checked before the content.
TEST_F(Backups, UploadRefusesBadContentBeforeAnyRequest) {
    struct Case {
        bool signed_in;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {false, "not base64!", kSessionExpired},
        {true, "YWJj\nZGVm", kUnreadableFile},
        {true, "YWJjZA", kUnreadableFile},
        {true, "_-8=", kUnreadableFile},
        {true, "", kBadSize},
        {true, base64(std::string(kMaxBackupBytes + 1, 'x')), kBadSize},
    };
    for (const auto& c : cases) {
        TestApp app(server.origin(), server.ca_pem());
        if (c.signed_in) {
            ASSERT_TRUE(save_api_token(app.app, server_token()).has_value());
        }
        auto answer = app.call("upload_backup", {{"fileName", "a.quorvel-backup"}, {"contentBase64", c.content}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.message) << c.content.substr(0, 20);
    }
    EXPECT_TRUE(api_requests().empty());
}

// Exactly kMaxBackupBytes is accepted, and the multipart body is larger than the file it carries.
TEST_F(Backups, UploadOfTheLargestSizeIsSent) {
    sign_in();
    server.script("POST", "/api/v1/backups/upload", reply(201, R"({"message":"ok"})"));
    auto answer = t.call("upload_backup", {{"fileName", "big.quorvel-backup"},
                                           {"contentBase64", base64(std::string(kMaxBackupBytes, '\x01'))}});
    ASSERT_TRUE(answer.ok) << answer.text;
    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GT(requests[0].body.size(), kMaxBackupBytes);
}

// ---- download ----

TEST_F(Backups, DownloadSavesUnderTheRuleAndNeverOverwrites) {
    // The "../" prefix is cleaned off, so both files land in the downloads folder. The second
    // download gets "-1" before the extension instead of replacing the first, and both hold
    // record's size_bytes of identical bytes.
    sign_in();
    auto list = t.call("backup_action", {{"action", "list"}}).value();
    const json record = list["data"][0];
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        auto saved = t.call("download_backup", {{"backupId", record["id"]}, {"fileName", "../" + record["file_name"].get<std::string>()}});
        ASSERT_TRUE(saved.ok) << saved.text;
        paths.push_back(saved.value().get<std::string>());
    }
    const std::string stem = record["file_name"].get<std::string>().substr(
        0, record["file_name"].get<std::string>().size() - kBackupExtension.size());
    EXPECT_EQ(paths[0], (downloads() / record["file_name"].get<std::string>()).string());
    EXPECT_EQ(paths[1], (downloads() / (stem + "-1.quorvel-backup")).string());
    EXPECT_EQ(read_file(paths[0]), read_file(paths[1]));
    EXPECT_EQ(read_file(paths[0]).size(), record["size_bytes"].get<std::size_t>());
}

// Unlike delete, download does not check the id locally; -3 goes into the request path as given.
TEST_F(Backups, DownloadSendsANegativeIdAsGiven) {
    sign_in();
    auto answer = t.call("download_backup", {{"backupId", -3}, {"fileName", "x.quorvel-backup"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "النسخة غير موجودة.");
    ASSERT_EQ(api_requests().size(), 1u);
    EXPECT_EQ(api_requests()[0].target, "/api/v1/backups/-3/download");
}

// Refusals without a JSON message report the HTTP status. A body cut off midway gives the prefix
// plus a detail. In no case is a file, even a partial one, left in downloads.
TEST_F(Backups, DownloadRefusalsAndBrokenBodies) {
    sign_in();
    struct Case {
        fake::Scripted answer;
        std::string message;  // a prefix when it ends with ": "
    };
    const Case cases[] = {
        {reply(404, R"({"message":"محذوفة"})"), "محذوفة"},
        {reply(404, ""), "تعذّر تنزيل النسخة (HTTP 404)."},
        {reply(410, "<html>gone</html>", "text/html"), "تعذّر تنزيل النسخة (HTTP 410)."},
        {broken_body(std::string(200000, 'b'), "application/octet-stream"),
         "انقطع التنزيل قبل اكتماله: "},
    };
    for (const auto& c : cases) {
        server.clear_scripts();
        server.script("GET", "/api/v1/backups/7/download", c.answer);
        auto answer = t.call("download_backup", {{"backupId", 7}, {"fileName", "x.quorvel-backup"}});
        EXPECT_FALSE(answer.ok);
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(answer.text.starts_with(c.message)) << answer.text;
            EXPECT_GT(answer.text.size(), c.message.size());
        } else {
            EXPECT_EQ(answer.text, c.message);
        }
    }
    EXPECT_TRUE(entries(downloads()).empty());
}

// The transfer client follows no redirect off the server: the file of another origin is
// neither fetched nor saved, and the token goes nowhere else.
TEST_F(Backups, DownloadRedirectedOffTheServerSavesNothing) {
    sign_in();
    fake::FakeServer other;
    other.script("GET", "/file", reply(200, "foreign bytes", "application/octet-stream"));
    // Both the other origin and the same port under a different scheme and host count as off the
    // server. Each is refused, and the other server receives nothing.
    for (const std::string& location : {other.origin() + "/file", "http://localhost:" + std::to_string(server.port()) + "/file"}) {
        fake::Scripted moved = reply(302, "");
        moved.headers = {{"Location", location}};
        server.script("GET", "/api/v1/backups/7/download", moved);
        auto answer = t.call("download_backup", {{"backupId", 7}, {"fileName", "x.quorvel-backup"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.text.starts_with("أوقف التطبيق الطلب لأن الخادم أعاد توجيهه خارج عنوانه: ")) << answer.text;
    }
    EXPECT_TRUE(other.received().empty());
    EXPECT_TRUE(entries(downloads()).empty());
}

}  // namespace
}  // namespace quorvel::testing
