// An upload whose file part cannot be prepared is a local failure with its own message, not
// a connection failure.
#include <gtest/gtest.h>

#include "transfers/transfer_fixture.h"

namespace quorvel::testing {
namespace {

class UploadPart : public TransferTest {};

// curl escapes a part's file name into a buffer of bounded size when it builds the request:
// a name of 10 MB cannot be prepared, and nothing reaches the server.
TEST_F(UploadPart, FilePartThatCannotBePreparedHasTheUploadsOwnMessage) {
    sign_in();
    const std::string long_name(10 * 1024 * 1024, 'a');
    struct Case {
        const char* command;
        json args;
        std::string message;
    };
    const Case cases[] = {
        {"upload_catalog_image",
         {{"kind", "products"}, {"id", 1}, {"fileName", long_name + ".jpg"}, {"contentBase64", base64("picture")}},
         "تعذّر تجهيز الصورة للرفع: Out of memory"},
        {"upload_backup", {{"fileName", long_name + ".quorvel-backup"}, {"contentBase64", base64("backup")}},
         "تعذّر تجهيز الملف للرفع: Out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = t.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.message);
    }
    EXPECT_TRUE(api_requests().empty());

    // With a usual name the part is prepared and the request reaches the server.
    t.call("upload_catalog_image",
           {{"kind", "products"}, {"id", 1}, {"fileName", "cover.jpg"}, {"contentBase64", base64("p")}});
    ASSERT_EQ(api_requests().size(), 1u);
    EXPECT_NE(api_requests()[0].body.find("filename=\"cover.jpg\""), std::string::npos);
}

// Without a server the upload still reports the connection, not the part.
TEST_F(UploadPart, NoServerIsStillTheConnectionMessage) {
    sign_in();
    server.stop();
    auto answer = t.call("upload_catalog_image", {{"kind", "products"},
                                                  {"id", 1},
                                                  {"fileName", std::string(10 * 1024 * 1024, 'a')},
                                                  {"contentBase64", base64("picture")}});
    server.start();
    EXPECT_TRUE(answer.text.starts_with("رفع الصورة يحتاج اتصالاً بالإنترنت. (")) << answer.text.substr(0, 200);
}

}  // namespace
}  // namespace quorvel::testing
