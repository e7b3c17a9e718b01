/*
 * Drives the download_report, upload_catalog_image and delete_catalog_image commands through
 * TransferTest, whose TestApp talks to the in-process fake server. Each test signs in when it
 * needs a session, may script an answer for a target, calls a command, and then compares the
 * answer's ok flag and text with fixed messages, with the file written to Downloads, or with the
 * requests recorded under /api/v1/. Argument checks must fail before any request is sent, which an
 * empty api_requests() shows. Two tests call catalog_image_path and image_file_name directly, and
 * the Images fixture adds a seeded product and a direct HTTPS fetch for checking served pictures.
 */
#include <gtest/gtest.h>

#include "platform/http.h"
#include "transfers/images.h"
#include "transfers/transfer_fixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Messages for malformed dates, an unknown image kind, content that is not strict base64, and
// decoded content that is empty or larger than kMaxImageBytes.
constexpr const char* kBadDates = "حدد تاريخي البداية والنهاية بصيغة صحيحة.";
constexpr const char* kBadKind = "نوع الصورة غير معروف.";
constexpr const char* kUnreadablePicture = "تعذّرت قراءة الصورة المختارة.";
constexpr const char* kBadPictureSize = "حجم الصورة غير مقبول (الحد الأقصى 10 ميغابايت).";

class Reports : public TransferTest {};

// The first two calls rely on the fake server's own export answer; two identical calls run into
// the free-name rule, so the second file gets -1.
TEST_F(Reports, ExportIsSavedByteForByteAndTwiceGivesTheNextName) {
    sign_in();
    const json args = {{"from", "2025-01-01"}, {"to", "2025-01-31"}};
    auto first = t.call("download_report", args);
    auto second = t.call("download_report", args);
    ASSERT_TRUE(first.ok) << first.text;
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(first.value(), (downloads() / "quorvel-report-2025-01-01-2025-01-31.csv").string());
    EXPECT_EQ(second.value(), (downloads() / "quorvel-report-2025-01-01-2025-01-31-1.csv").string());

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/v1/reports/export?from=2025-01-01&to=2025-01-31");
    EXPECT_EQ(requests[0].header("accept"), "application/json");

    // A CSV body that starts with a UTF-8 byte-order mark and holds non-ASCII bytes, quotes and
    // CRLF line ends; the saved file must equal it byte for byte, so nothing is re-encoded or
    // normalised.
    const std::string csv = "\xEF\xBB\xBF\xD8\xA3,\"x\"\r\n1,2\r\n";
    server.script("GET", "/api/v1/reports/export?from=2025-02-01&to=2025-02-28",
                  reply(200, csv, "text/csv"));
    auto third = t.call("download_report", {{"from", "2025-02-01"}, {"to", "2025-02-28"}});
    ASSERT_TRUE(third.ok) << third.text;
    EXPECT_EQ(read_file(third.value().get<std::string>()), csv);
}

// No token is stored, so getting kBadDates instead of the session message shows the dates are
// checked first. The refused shapes are a one-digit month, slash separators, non-ASCII digits, a
// time suffix, a trailing space, an empty value and a date without dashes, tried in either
// argument; no request is made.
TEST_F(Reports, DatesMustHaveTheShapeBeforeTheSessionIsLookedAt) {
    const char* refused[] = {"2025-1-01", "2025/01/01", "٢٠٢٥-٠١-٠١", "2025-01-01T00:00", "2025-01-01 ", "", "20250101"};
    for (const char* date : refused) {
        for (const json& args : {json{{"from", date}, {"to", "2025-01-31"}}, json{{"from", "2025-01-01"}, {"to", date}}}) {
            auto answer = t.call("download_report", args);  // no token stored
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, kBadDates) << args.dump();
        }
    }
    EXPECT_TRUE(api_requests().empty());
}

// Only the YYYY-MM-DD shape is checked: month 13, day 00 and an end before the start are sent
// unchanged in the query and reused as written in the file name.
TEST_F(Reports, OnlyTheShapeIsCheckedAndTheDatesAreSentAsWritten) {
    sign_in();
    server.script("GET", "/api/v1/reports/export?from=2025-13-00&to=2024-01-01", reply(200, "a,b\n"));
    auto answer = t.call("download_report", {{"from", "2025-13-00"}, {"to", "2024-01-01"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(fs::path(answer.value().get<std::string>()).filename(), "quorvel-report-2025-13-00-2024-01-01.csv");
}

// Each case replaces the scripted answer. A 422 JSON message is passed through as is, even when
// empty, and other statuses give the export message with the HTTP code. A body cut off partway
// gives a fixed prefix plus a reason, and a dropped connection gives the offline prefix plus a
// reason in parentheses.
TEST_F(Reports, RefusalsBrokenBodiesAndNoServer) {
    sign_in();
    const std::string target = "/api/v1/reports/export?from=2025-01-01&to=2025-01-31";
    struct Case {
        fake::Scripted answer;
        std::string message;  // a prefix when it ends with "(" or ": "
    };
    const Case cases[] = {
        {reply(422, R"({"message":"الفترة طويلة"})"), "الفترة طويلة"},
        {reply(422, R"({"message":""})"), ""},
        {reply(500, ""), "تعذّر تصدير التقرير (HTTP 500)."},
        {reply(502, "Bad gateway", "text/plain"), "تعذّر تصدير التقرير (HTTP 502)."},
        {broken_body(std::string(200000, 'c'), "text/csv"),
         "انقطع التنزيل قبل اكتماله: "},
        {dropped(), "تصدير التقرير يحتاج اتصالاً بالإنترنت. ("},
    };
    for (const auto& c : cases) {
        server.clear_scripts();
        server.script("GET", target, c.answer);
        auto answer = t.call("download_report", {{"from", "2025-01-01"}, {"to", "2025-01-31"}});
        EXPECT_FALSE(answer.ok);
        // The prefix cases only require some reason text after the prefix, because that text is
        // not fixed by the test.
        if (c.message.ends_with(": ") || c.message.ends_with("(")) {
            EXPECT_TRUE(answer.text.starts_with(c.message)) << answer.text;
            EXPECT_GT(answer.text.size(), c.message.size());
        } else {
            EXPECT_EQ(answer.text, c.message);
        }
    }
    // No failed export leaves any file, whole or partial, in Downloads.
    EXPECT_TRUE(entries(downloads()).empty());
}

// ---- catalog images ----

class Images : public TransferTest {
protected:
    // GET of an absolute URL on the fake server, with its roots.
    std::optional<std::string> fetch(const std::string& url) {
        platform::HttpClientConfig config;
        config.connect_timeout = std::chrono::seconds(5);
        config.request_timeout = std::chrono::seconds(10);
        config.ca_pem = server.ca_pem();
        // A separate client built from the app's roots and trusting the fake server's CA, so
        // absolute URLs the server returns can be fetched.
        auto client = platform::make_http_client(t.services.roots, config);
        // nullopt covers every failure: no client, no response, or a status other than 200, which
        // lets a removed picture compare equal to nullopt.
        if (!client) return std::nullopt;
        platform::HttpRequest request;
        request.method = "GET";
        request.url = url;
        auto response = (*client)->send(request);
        if (!response || response->status != 200) return std::nullopt;
        return response->body;
    }
    // A product of the shop whose picture the tests change.
    std::string add_product() {
        // Replaces the shop's product list with a single product, id 41 with no picture, under the
        // mutex that guards data the fake server also uses; the id is returned as text for
        // building paths.
        std::lock_guard lock(server.shop().mutex);
        server.shop().data["products"] = json::array({{{"id", 41}, {"name", "هاتف"}, {"image_url", nullptr}}});
        return "41";
    }
    json product() {
        // Copy of that product taken under the lock, used to see what the server recorded after an
        // upload or a removal.
        std::lock_guard lock(server.shop().mutex);
        return server.shop().data["products"][0];
    }
};

// The kind must be exactly one of the three lower-case plural names and the id at least 1; the
// largest int64 id is written out in full. A capitalised, singular, path-prefixed or empty kind,
// and a zero or negative id, all give kBadKind.
TEST(CatalogImagePath, AcceptsTheThreeKindsWithAPositiveId) {
    EXPECT_EQ(catalog_image_path("products", 7).value(), "/api/v1/products/7/image");
    EXPECT_EQ(catalog_image_path("categories", 1).value(), "/api/v1/categories/1/image");
    EXPECT_EQ(catalog_image_path("subcategories", 9223372036854775807).value(),
              "/api/v1/subcategories/9223372036854775807/image");
    for (auto [kind, id] : std::vector<std::pair<const char*, std::int64_t>>{
             {"Products", 1}, {"product", 1}, {"products", 0}, {"products", -1}, {"../products", 1}, {"", 1}})
        EXPECT_EQ(catalog_image_path(kind, id).error(), kBadKind) << kind << " " << id;
}

TEST(ImageFileName, KeepsOnlySafeCharacters) {
    // Spaces, slashes, backslashes, colons and non-ASCII letters are dropped, while ASCII letters,
    // digits, dots, underscores and hyphens are kept, including leading dots; a name left empty
    // becomes image.jpg.
    const std::pair<const char*, const char*> cases[] = {
        {"صورة المنتج", "image.jpg"},  {"my photo 1.png", "myphoto1.png"}, {"..hidden.jpg", "..hidden.jpg"},
        {"a/b\\c:d.webp", "abcd.webp"}, {"", "image.jpg"},                 {"x_y-z.JPEG", "x_y-z.JPEG"},
    };
    for (auto [name, expected] : cases) EXPECT_EQ(image_file_name(name), expected) << name;
}

// Both commands refuse each bad target with kBadKind although no token is stored; only a valid
// target reaches the session check and gets kSessionExpired, and nothing reaches the server.
TEST_F(Images, KindIsCheckedBeforeTheSessionForUploadAndRemoval) {
    for (const json& target : {json{{"kind", "Products"}, {"id", 1}}, json{{"kind", "product"}, {"id", 1}},
                               json{{"kind", "products"}, {"id", 0}}}) {
        json upload = target;
        upload["fileName"] = "a.jpg";
        upload["contentBase64"] = base64("x");
        EXPECT_EQ(t.call("upload_catalog_image", upload).text, kBadKind) << target.dump();
        EXPECT_EQ(t.call("delete_catalog_image", target).text, kBadKind) << target.dump();
    }
    EXPECT_EQ(t.call("delete_catalog_image", {{"kind", "products"}, {"id", 1}}).text, kSessionExpired);
    EXPECT_TRUE(api_requests().empty());
}

// Full round trip: the returned image_url serves the exact bytes and is stored on the product. The
// multipart part is named image, carries the cleaned file name 1.png and is sent as
// application/octet-stream. Deletion answers with a message, the URL stops serving, and image_url
// becomes null.
TEST_F(Images, UploadedPictureIsServedUnderTheRecordsUrlAndRemoved) {
    sign_in();
    const std::string id = add_product();
    const std::string picture = "\x89PNG\r\n\x1a\n fake picture bytes";
    auto uploaded = t.call("upload_catalog_image",
                           {{"kind", "products"}, {"id", std::stoll(id)}, {"fileName", "صورة 1.png"},
                            {"contentBase64", base64(picture)}});
    ASSERT_TRUE(uploaded.ok) << uploaded.text;
    const std::string url = uploaded.value()["image_url"].get<std::string>();
    EXPECT_EQ(fetch(url), picture);
    EXPECT_EQ(product()["image_url"], url);

    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/v1/products/" + id + "/image");
    EXPECT_NE(requests[0].body.find("name=\"image\"; filename=\"1.png\""), std::string::npos);
    EXPECT_NE(requests[0].body.find("Content-Type: application/octet-stream"), std::string::npos);

    auto removed = t.call("delete_catalog_image", {{"kind", "products"}, {"id", std::stoll(id)}});
    ASSERT_TRUE(removed.ok) << removed.text;
    EXPECT_TRUE(removed.value().contains("message"));
    EXPECT_EQ(fetch(url), std::nullopt);
    EXPECT_TRUE(product()["image_url"].is_null());
}

// Content must be strict base64: a line break, missing padding and the URL-safe alphabet are
// refused as unreadable. The decoded size must be between 1 and kMaxImageBytes, so empty content
// and one byte over are refused, while exactly the limit is sent.
TEST_F(Images, UploadChecksContentAndSize) {
    sign_in();
    const std::string target = "/api/v1/categories/3/image";
    server.script("POST", target, reply(200, R"({"message":"ok"})"));
    struct Case {
        std::string content;
        const char* message;  // nullptr: sent
    };
    const Case cases[] = {
        {"eA==\n", kUnreadablePicture},
        {"eA", kUnreadablePicture},
        {"-_-_", kUnreadablePicture},
        {"", kBadPictureSize},
        {base64(std::string(kMaxImageBytes + 1, 'p')), kBadPictureSize},
        {base64(std::string(kMaxImageBytes, 'p')), nullptr},
    };
    for (const auto& c : cases) {
        // Clears the recorded requests so that each case counts only its own.
        server.clear_received();
        auto answer = t.call("upload_catalog_image",
                             {{"kind", "categories"}, {"id", 3}, {"fileName", "a.jpg"}, {"contentBase64", c.content}});
        if (c.message) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, c.message);
            EXPECT_TRUE(api_requests().empty());
        } else {
            EXPECT_TRUE(answer.ok) << answer.text;
            ASSERT_EQ(api_requests().size(), 1u);
            // The multipart body wraps the whole picture, so it is longer than kMaxImageBytes.
            EXPECT_GT(api_requests()[0].body.size(), kMaxImageBytes);
        }
    }
}

// An empty 200 body on upload gives kInvalidAnswer, and a 404 on removal gives the rejection
// message with its code; once the server is stopped, each command gives its own offline prefix
// with a reason in parentheses.
TEST_F(Images, ServerAnswersAndNoServer) {
    sign_in();
    const json upload = {{"kind", "subcategories"}, {"id", 4}, {"fileName", "a.jpg"}, {"contentBase64", base64("x")}};
    const json removal = {{"kind", "subcategories"}, {"id", 4}};

    server.script("POST", "/api/v1/subcategories/4/image", reply(200, ""));
    server.script("DELETE", "/api/v1/subcategories/4/image", reply(404, ""));
    EXPECT_EQ(t.call("upload_catalog_image", upload).text, kInvalidAnswer);
    EXPECT_EQ(t.call("delete_catalog_image", removal).text, "رفض الخادم الطلب (HTTP 404).");

    server.stop();
    const auto up = t.call("upload_catalog_image", upload).text;
    const auto down = t.call("delete_catalog_image", removal).text;
    EXPECT_TRUE(up.starts_with("رفع الصورة يحتاج اتصالاً بالإنترنت. (") && up.ends_with(")")) << up;
    EXPECT_TRUE(down.starts_with("حذف الصورة يحتاج اتصالاً بالإنترنت. (") && down.ends_with(")")) << down;
}

}  // namespace
}  // namespace quorvel::testing
