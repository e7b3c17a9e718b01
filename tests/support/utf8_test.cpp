// The one UTF-8 reading every caller shares: well formed only, each bad byte replaced once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/utf8.h"

namespace quorvel {
namespace {

// One input with its expected validity and its text after replacement; codes is checked only for
// valid input.
struct Utf8Case {
    const char* what;
    std::string text;
    std::vector<char32_t> codes;  // when well formed
    bool valid;
    std::string replaced;
};

TEST(Utf8, WellFormedOnly) {
    // r is U+FFFD in UTF-8. Every case expects one replacement for each bad byte, not one for each
    // bad sequence.
    const std::string r = "\xEF\xBF\xBD";
    // Examples: the three overlong forms (9 bytes) become nine r, and the surrogate becomes three.
    // In E2 28 A1, the broken lead and the stray continuation are each replaced, while the ASCII
    // "(" between them is kept.
    const std::vector<Utf8Case> cases = {
        {"empty", "", {}, true, ""},
        {"ASCII with controls", "a\t\x7F", {'a', '\t', 0x7F}, true, "a\t\x7F"},
        {"Arabic, three bytes, four bytes", "\xD8\xB9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x639, 0x20AC, 0x1F600}, true,
         "\xD8\xB9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the ends of the range", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {0xFFFF, 0x10FFFF}, true, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", {}, false, r + r + r + r + r + r + r + r + r},
        {"a surrogate", "a\xED\xA0\x80", {}, false, "a" + r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {}, false, r + r + r + r},
        {"cut at the end", "x\xE2\x82", {}, false, "x" + r + r},
        {"a lone continuation byte", "\x80z", {}, false, r + "z"},
        {"a bad byte inside a sequence", "\xE2\x28\xA1", {}, false, r + "(" + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.text), c.valid) << c.what;
        EXPECT_EQ(utf8::replace_invalid(c.text), c.replaced) << c.what;
        if (!c.valid) continue;
        std::vector<char32_t> codes;
        char32_t code;
        // next_code_point moves at past the decoded sequence, so this walk decodes the whole text.
        for (std::size_t at = 0; at < c.text.size();) {
            ASSERT_TRUE(utf8::next_code_point(c.text, at, code)) << c.what;
            codes.push_back(code);
        }
        EXPECT_EQ(codes, c.codes) << c.what;
    }
    std::size_t at = 0;
    char32_t code = 0;
    // On a broken sequence it returns false and leaves at where it was.
    EXPECT_FALSE(utf8::next_code_point("\xC3\x28", at, code)) << "where a sequence breaks, nothing moves";
    EXPECT_EQ(at, 0u);
    at = 2;
    // At the end of the text, with at equal to the size, it also returns false.
    EXPECT_FALSE(utf8::next_code_point("ab", at, code)) << "at the end";
}

// prefix_within keeps the longest prefix of whole characters that fits in the byte count. For
// example, 3 bytes of two 2-byte letters keep one letter, 1 byte keeps nothing, and a count past
// the end keeps all of the text.
TEST(Utf8, PrefixNeverCutsACharacter) {
    const std::string arabic = "\xD8\xB9\xD8\xB1";  // two characters of two bytes
    const struct {
        std::string text;
        std::size_t bytes;
        std::string prefix;
    } cases[] = {
        {arabic, 4, arabic},          {arabic, 9, arabic},         {arabic, 3, "\xD8\xB9"},
        {arabic, 1, ""},              {"a\xF0\x9F\x98\x80", 4, "a"}, {"abc", 2, "ab"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::prefix_within(c.text, c.bytes), c.prefix) << c.text << " " << c.bytes;
}

}  // namespace
}  // namespace quorvel
