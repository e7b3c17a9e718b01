// The one-pass reading of a stored sale's held items against the full JSON reading: wherever the
// pass takes a text it must find the same items, and it must never take a text that is not JSON.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fast_json/held_items.h"

namespace quorvel {
namespace {

using json = nlohmann::json;

// One row of the comparison: the text, the items the full JSON reading yields, and whether the
// one-pass scan must claim the text. A false taken only requires the scan to decline, which leaves
// the result to the full reading; the byte order mark row, for one, still holds {1, 1} but is not
// read by the pass.
struct HeldCase {
    const char* what;
    std::string text;
    std::vector<HeldItem> held;  // what the full reading finds
    bool taken = true;           // whether the one pass reads it itself
};

// The table is a function-local static, built once on first call. The NUL row builds its string
// with an explicit length of 43, so the NUL and the brace after it stay in the text; a plain C
// string would end at the NUL.
const std::vector<HeldCase>& cases() {
    static const std::vector<HeldCase> table = {
        {"plain sale", R"({"customer_name":"أحمد","items":[{"product_id":1,"quantity":2,"unit_price":2.5}]})", {{1, 2}}},
        {"white space everywhere", " \n{ \"items\" :\t[ { \"quantity\" : 3 , \"product_id\" : 7 } ] }\r\n", {{7, 3}}},
        {"items that are not objects", R"({"items":[1,"x",null,[{"product_id":1,"quantity":1}],{"product_id":2,"quantity":4}]})",
         {{2, 4}}},
        {"fraction, exponent, text, bool", R"({"items":[{"product_id":1,"quantity":1.0},{"product_id":1,"quantity":1e2},
            {"product_id":"1","quantity":1},{"product_id":true,"quantity":1},{"product_id":3,"quantity":-0}]})",
         {{3, 0}}},
        {"any sign, zero, the 64-bit ends", R"({"items":[{"product_id":-5,"quantity":-2},{"product_id":0,"quantity":0},
            {"product_id":-9223372036854775808,"quantity":9223372036854775807}]})",
         {{-5, -2}, {0, 0}, {INT64_MIN, INT64_MAX}}},
        {"past 64 bits", R"({"items":[{"product_id":1,"quantity":9223372036854775808},
            {"product_id":1,"quantity":-9223372036854775809},{"product_id":1,"quantity":18446744073709551616},
            {"product_id":1,"quantity":123456789012345678901234567890},{"product_id":2,"quantity":5}]})",
         {{2, 5}}},
        {"a missing member", R"({"items":[{"product_id":1},{"quantity":1},{}]})", {}},
        {"repeated member keeps the last", R"({"items":[{"product_id":1,"quantity":"x","quantity":6},
            {"product_id":2,"quantity":6,"quantity":"x"},{"product_id":"a","product_id":4,"quantity":{"n":1}}]})",
         {{1, 6}}},
        {"repeated items keeps the last", R"({"items":[{"product_id":1,"quantity":1}],"items":[{"product_id":2,"quantity":2}]})",
         {{2, 2}}},
        {"items replaced by no array", R"({"items":[{"product_id":1,"quantity":1}],"items":{"product_id":1,"quantity":1}})", {}},
        {"nested items do not count", R"({"sale":{"items":[{"product_id":1,"quantity":1}]},"items":[{"product_id":9,
            "quantity":1,"items":[{"product_id":8,"quantity":8}]}]})",
         {{9, 1}}},
        {"top value not an object", R"([{"items":[{"product_id":1,"quantity":1}]}])", {}},
        {"no items", R"({"customer_name":"رنا"})", {}},
        {"text value", R"("items")", {}},
        {"escapes in values", R"({"notes":"\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000","items":[{"product_id":1,"quantity":1}]})",
         {{1, 1}}},
        {"escaped member name", R"({"\u0069tems":[{"product_id":1,"quantity":1}]})", {{1, 1}}, false},
        {"escaped item member name", R"({"items":[{"product_\u0069d":1,"quantity":1}]})", {{1, 1}}, false},
        {"byte order mark", "\xEF\xBB\xBF{\"items\":[{\"product_id\":1,\"quantity\":1}]}", {{1, 1}}, false},
        {"tiny number", R"({"items":[{"product_id":1,"quantity":1}],"paid_amount":1e-400})", {{1, 1}}, false},
        // The reader stops at a NUL byte as at the end of the text.
        {"text after a NUL", std::string("{\"items\":[{\"product_id\":1,\"quantity\":1}]}\0{", 43), {{1, 1}}, false},
        {"many items in order", R"({"items":[{"product_id":2,"quantity":1},{"product_id":1,"quantity":3},{"product_id":2,"quantity":4}]})",
         {{2, 1}, {1, 3}, {2, 4}}},
        {"deep nesting elsewhere", R"({"notes":)" + std::string(100, '[') + std::string(100, ']') +
                                       R"(,"items":[{"product_id":1,"quantity":1}]})",
         {{1, 1}}, false},
    };
    return table;
}

TEST(HeldItems, OnePassFindsWhatTheFullReadingFinds) {
    // Both readers run on the same text, and c.what is streamed into every failed expectation so
    // the failing row is named.
    for (const auto& c : cases()) {
        std::vector<HeldItem> full, scanned;
        // json::parse throws on a text it refuses, so every row of this table must be accepted
        // JSON. Its items come from held_items_of on the parsed value.
        held_items_of(json::parse(c.text), full);
        EXPECT_EQ(full, c.held) << c.what;
        // The scan's return says whether it took the text. scanned is only compared when it did,
        // so a declined text may leave scanned in any state.
        EXPECT_EQ(scan_held_items(c.text, scanned), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(scanned, c.held) << c.what;
        }
    }
}

// Texts the full reader refuses: the pass leaves every one of them to it.
TEST(HeldItems, NeverTakesWhatIsNotJson) {
    // Each text breaks JSON in one way: an empty or cut text, trailing text or commas, a leading
    // zero or a bare sign or point, a bad literal, a bad escape or a lone surrogate, a raw tab,
    // overlong, surrogate, out-of-range or cut UTF-8, and numbers too large for a double.
    const std::vector<std::string> broken = {
        "", " ", "{", "}", R"({"items":[})", R"({"items":[{"product_id":1,"quantity":1}]} x)", R"({"items":[1,]})",
        R"({"a":1,})", R"({,})", R"({"a" 1})", R"({'a':1})", "{\"items\":[{\"product_id\":01,\"quantity\":1}]}",
        R"({"a":1.})", R"({"a":.5})", R"({"a":+1})", R"({"a":-})", R"({"a":1e})", R"({"a":tru})", R"({"a":nul})",
        R"({"a":NaN})", R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\ud800"})", R"({"a":"\udc00"})",
        R"({"a":"\ud800\u0041"})", "{\"a\":\"tab\there\"}", "{\"a\":\"\xC0\xAF\"}", "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xF4\x90\x80\x80\"}", "{\"a\":\"\xE2\x82\"}", "{\"a\":\"\x80\"}",
        R"({"a":1e400})", R"({"items":[{"product_id":1,"quantity":1e999}]})", R"({"a":"unterminated})",
    };
    for (const auto& text : broken) {
        // Each text is first checked against json::accept, so the list holds only texts the full
        // reader refuses; a pass that took one of them would answer where the full reading fails.
        EXPECT_FALSE(json::accept(text)) << text;
        // items starts non-empty, and only the return value is checked here, not what the scan
        // leaves in it.
        std::vector<HeldItem> items = {{1, 1}};
        EXPECT_FALSE(scan_held_items(text, items)) << text;
    }
}

}  // namespace
}  // namespace quorvel
