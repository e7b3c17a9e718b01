// The strict reading pass: which texts are one JSON value, where repeated members are seen,
// and the record forms.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_read.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// Cases of the public conformance suites that bear on this reader: what the grammar allows at
// the edges, and what a lenient reader lets through (bytes after the value, a NUL among them,
// a byte order mark, white space that is not JSON's, broken UTF-8, surrogates, depth).
TEST(JsonRead, AcceptsExactlyTheTextsThatAreOneValue) {
    const std::string deepest = std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']');
    const std::string too_deep = "[" + deepest + "]";
    struct Case {
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"[]", true},
        {" \t\r\n{}\n", true},
        {"123", true},
        {R"("a")", true},
        {"[-0,1E22,-1e-7,0.5]", true},
        {R"(["\u0000"])", true},  // an escaped NUL is a character of the string
        {R"(["\ud834\udd1e"])", true},
        {"[\"\xE2\x80\xA8\"]", true},  // U+2028 raw in a string
        {R"({"a":1,"a":2})", true},
        {deepest, true},
        {"123\0"s, false},
        {"[1]\0"s, false},
        {"[1] \0 x"s, false},
        {"\0"s, false},
        {"[\"a\0b\"]"s, false},
        {"[1,\0]"s, false},
        {"[1] x", false},
        {"{} {}", false},
        {"1 2", false},
        {"[1]]", false},
        {"\xEF\xBB\xBF[]", false},
        {"\xC2\xA0[]", false},
        {"\f[]", false},
        {"", false},
        {"  ", false},
        {"[1,]", false},
        {R"({"a":1,})", false},
        {"[01]", false},
        {"[.5]", false},
        {"[1.]", false},
        {"[+1]", false},
        {"[NaN]", false},
        {"[Infinity]", false},
        {"[1e400]", false},
        {"['a']", false},
        {"{a:1}", false},
        {"[\"\x01\"]", false},
        {"[\"a\tb\"]", false},
        {R"(["\x"])", false},
        {R"(["\u00G0"])", false},
        {R"(["\ud800"])", false},
        {R"(["\udd1e\ud834"])", false},
        {"[\"\xFF\"]", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[1", false},
        {R"({"a")", false},
        {R"("abc)", false},
        {too_deep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text));
        auto read = read_json_strict(c.text);
        EXPECT_EQ(read.has_value(), c.ok) << (read ? read->value.dump() : read.error());
    }
}

TEST(JsonRead, ANulAfterTheValueIsNamedWhereItStands) {
    auto read = read_json_strict("[1,\n 2] \0"s);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "trailing characters at line 2 column 5");
}

TEST(JsonRead, RepeatedMembersAreFoundWhereTheyAre) {
    auto read = read_json_strict(
        R"({"a":1,"data":[{"id":1},{"id":2,"id":3,"x/y":0,"x/y":1}],"a":2,"n":{"m":{"k":0,"k":1}}})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->value["a"], 2);  // the value model keeps the last
    EXPECT_EQ(read->value["data"][1]["id"], 3);
    EXPECT_TRUE(read->repeats("", "a"));
    EXPECT_TRUE(read->repeats("/data/1", "id"));
    EXPECT_TRUE(read->repeats("/data/1", "x/y"));
    EXPECT_TRUE(read->repeats("/n/m", "k"));
    EXPECT_FALSE(read->repeats("/data/0", "id"));
    EXPECT_FALSE(read->repeats("", "data"));
    EXPECT_EQ(read->repeated.size(), 4u);
}

TEST(JsonRead, ScalarsInArraysKeepTheIndexesRight) {
    auto read = read_json_strict(R"([1,"two",null,{"a":0,"a":1}])");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->repeated.size(), 1u);
    EXPECT_EQ(read->repeated[0].object, "/3");
}

TEST(JsonRead, Records) {
    struct Case {
        std::string text;
        bool ok;
        std::string record;
    };
    const std::vector<Case> cases = {
        {R"({"id":1,"name":"x","extra":[]})", true, R"({"extra":[],"id":1,"name":"x"})"},
        {R"([7,"seven"])", true, R"({"id":7,"name":"seven"})"},
        {R"([7])", false, ""},
        {R"([7,"a","b"])", false, ""},
        {R"({"id":1,"id":2})", false, ""},
        {R"({"other":1,"other":2})", true, R"({"other":2})"},
        {R"("text")", false, ""},
        {R"({"id":1} {})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto record = read_record(c.text, {"id", "name"});
        ASSERT_EQ(record.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(record->dump(), c.record);
        }
    }
}

}  // namespace
}  // namespace quorvel
