// The strict reading pass: where repeated members are seen, and the record forms.
#include <gtest/gtest.h>

#include "support/json_read.h"

namespace quorvel {
namespace {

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
