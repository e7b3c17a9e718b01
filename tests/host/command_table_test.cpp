// The program's own command table: its 17 names, the mode of each and the arguments it reads,
// in reading order, the one row the window trusts the server for; and no name twice.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib.h"

namespace quorvel {
namespace {

// One expected command row: its name, its mode, and the (key, type) pairs of the arguments it
// reads, in reading order.
struct ExpectedRow {
    std::string name;
    Mode mode;
    std::vector<std::pair<std::string, ArgType>> args;
};

// Rows are compared by index, so the table's order is part of what is checked: moving a row fails
// the test even if its content is unchanged.
TEST(CommandTable, NamesModesAndArgumentRules) {
    using enum ArgType;
    const std::vector<ExpectedRow> expected = {
        {"resume", Mode::Task, {}},
        {"activate", Mode::Task, {{"email", Text}, {"password", Text}}},
        {"clear_local_session", Mode::Task, {}},
        {"get_pos_products", Mode::Inline, {}},
        {"get_local_sales", Mode::Inline, {{"syncedLimit", OptionalInt64}}},
        {"queue_pos_sale", Mode::Inline, {{"sale", Value}}},
        {"discard_conflicted_sale", Mode::Inline, {{"saleId", Text}}},
        {"get_local_api_operations", Mode::Inline, {{"syncedLimit", OptionalInt64}, {"operationId", OptionalText}}},
        {"discard_conflicted_api_operation", Mode::Inline, {{"operationId", Text}}},
        {"api_request", Mode::Task, {{"method", Text}, {"path", Text}, {"body", OptionalValue}}},
        {"sync_pos", Mode::SerialTask, {}},
        {"backup_action", Mode::Task, {{"action", Text}, {"backupId", OptionalInt64}, {"password", OptionalText}}},
        {"upload_backup", Mode::Task, {{"fileName", Text}, {"contentBase64", Text}}},
        {"download_backup", Mode::Task, {{"backupId", Int64}, {"fileName", Text}}},
        {"download_report", Mode::Task, {{"from", Text}, {"to", Text}}},
        {"upload_catalog_image", Mode::Task,
         {{"kind", Text}, {"id", Int64}, {"fileName", Text}, {"contentBase64", Text}}},
        {"delete_catalog_image", Mode::Task, {{"kind", Text}, {"id", Int64}}},
    };
    const CommandTable& table = command_table();
    // The size is asserted first, so the indexed loop cannot run past `expected`.
    ASSERT_EQ(table.size(), expected.size());
    EXPECT_EQ(repeated_name(table), std::nullopt);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandRow& row = table[i];
        EXPECT_EQ(row.name, expected[i].name);
        EXPECT_EQ(row.mode, expected[i].mode) << row.name;
        std::vector<std::pair<std::string, ArgType>> args;
        for (const auto& spec : row.args) args.emplace_back(spec.key, spec.type);
        EXPECT_EQ(args, expected[i].args) << row.name;
        // Every row must carry a body to run; a row with only a name and arguments fails here.
        EXPECT_TRUE(row.body) << row.name;
        // The window accepts the server's certificate before the page's requests alone.
        EXPECT_EQ(row.trusts_server, row.name == "api_request") << row.name;
    }
}

TEST(CommandTable, ARepeatedNameIsRefused) {
    // Builds a minimal Inline row with no arguments, whose body answers null; only its name
    // matters to these checks.
    auto row = [](std::string name) {
        return command(std::move(name), Mode::Inline, {}, [](App&) -> CommandResult { return nullptr; });
    };
    // repeated_name reports the repeated name itself, and nullopt when every name is distinct.
    EXPECT_EQ(repeated_name({row("a"), row("b"), row("a")}), "a");
    EXPECT_EQ(repeated_name({row("a"), row("b")}), std::nullopt);
    // Joining tables that share a name ends the process with a message naming it. EXPECT_DEATH
    // runs this in a child process and matches that message.
    EXPECT_DEATH(join_tables({{row("a"), row("b")}, {row("c"), row("b")}}), "the command table names `b` twice");
    // Tables with distinct names join into one table keeping every row, two here.
    EXPECT_EQ(join_tables({{row("a")}, {row("b")}}).size(), 2u);
}

}  // namespace
}  // namespace quorvel
