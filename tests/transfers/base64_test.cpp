#include <gtest/gtest.h>

#include "support/base64.h"
#include "transfers/transfer_fixture.h"

namespace quorvel::testing {
namespace {

std::string text_of(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(Base64, DecodesStandardText) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAE=", std::string("\x00\x01", 2)},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64_strict(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(text_of(*decoded), c.bytes) << c.text;
    }
    // Every byte value and every tail length, against an independent encoder.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t len : {253u, 254u, 255u, 256u}) {
        auto decoded = decode_base64_strict(base64(all.substr(0, len)));
        ASSERT_TRUE(decoded.has_value()) << len;
        EXPECT_EQ(text_of(*decoded), all.substr(0, len));
    }
}

TEST(Base64, RefusesAnythingButStrictStandardText) {
    const char* refused[] = {
        "Zm9v\nYmFy",  // line break
        "Zm9vYmFy\n",  // trailing line break
        "Zm9v YmFy",   // space
        "Zg",          // padding missing
        "Zm8",         // padding missing
        "Zg=",         // padding short
        "-_-_",        // URL-safe alphabet
        "Zh==",        // stray bits after the last byte
        "Zm9=",        // stray bits after the last byte
        "Zg==Zg==",    // padding inside
        "Z===",        // too much padding
        "====",
        "Zm9v\x80YmE",  // a byte outside ASCII
    };
    for (const char* text : refused) EXPECT_FALSE(decode_base64_strict(text).has_value()) << text;
}

}  // namespace
}  // namespace quorvel::testing
