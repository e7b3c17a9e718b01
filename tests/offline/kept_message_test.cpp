// The host's answer to a change it kept for the sync, against tests/fixtures/kept-locally.json:
// the page's tests read the same file, so a change of the host's text fails here until the
// file (and with it the page's recogniser, tests/ui/kept.test.js) follows.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/api_client.h"
#include "offline/proxy.h"

namespace quorvel {
namespace {

using nlohmann::json;
using Kind = platform::TransportError::Kind;

json read_fixture() {
    std::ifstream in(std::string(QUORVEL_TEST_FIXTURES) + "/kept-locally.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// What the host answers a change in each case, built by the host's own code.
json host_messages(const std::string& operation_id, const std::string& description, const std::string& held_text) {
    auto failure = [](std::string text, Kind kind) {
        return *local_request_failure(platform::TransportError{std::move(text), kind});
    };
    return {
        {"operation_id", operation_id},
        {"description", description},
        {"kept", queued_change_message(operation_id, description)},
        {"held_text", held_text},
        {"kept_behind", waits_behind_held_message(operation_id, held_text)},
        {"not_kept",
         {
             kPasswordNeedsConnectionPrefix + description,
             kPasswordBehindHeldPrefix + held_text,
             kNoCachedCopyPrefix + description,
             failure("[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF", Kind::not_built),
             failure("redirect to another origin refused (https://elsewhere.example:443): only the server's own "
                     "https origin is followed",
                     Kind::redirect_refused),
             failure("Maximum (10) redirects followed", Kind::too_many_redirects),
             kRefusedRequestMessage,
         }},
    };
}

TEST(KeptMessage, TheSharedFixtureHoldsTheHostsOwnTexts) {
    const json fixture = read_fixture();
    const json built = host_messages(fixture.at("operation_id"), fixture.at("description"), fixture.at("held_text"));
    EXPECT_EQ(fixture, built) << "tests/fixtures/kept-locally.json should read:\n" << built.dump(2, ' ', false);
}

// The operation id of a kept change's answer, read as the page reads it (ui/src/core/kept.js):
// either prefix, an id in new_uuid_v4's spelling (lower-case hex in groups of 8, 4, 4, 4 and 12),
// then ". (". Nothing for any other text.
std::optional<std::string> queued_change_id(std::string_view message) {
    constexpr std::size_t kIdLength = 36;
    const std::string_view lost = kQueuedChangePrefix, behind = kWaitsBehindHeldPrefix;
    if (message.starts_with(lost)) message.remove_prefix(lost.size());
    else if (message.starts_with(behind)) message.remove_prefix(behind.size());
    else return std::nullopt;
    if (message.size() < kIdLength + 3 || message.substr(kIdLength, 3) != ". (") return std::nullopt;
    const std::string_view id = message.substr(0, kIdLength);
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return std::string(id);
}

TEST(KeptMessage, TheOperationIdIsReadFromTheKeptAnswerOnly) {
    const json fixture = read_fixture();
    for (const char* kept : {"kept", "kept_behind"})
        EXPECT_EQ(queued_change_id(fixture.at(kept).get<std::string>()), fixture.at("operation_id").get<std::string>());
    for (const auto& other : fixture.at("not_kept")) EXPECT_EQ(queued_change_id(other.get<std::string>()), std::nullopt) << other;
    const std::string id = fixture.at("operation_id");
    for (const std::string& text : {
             std::string(kQueuedChangePrefix) + "0B9F6C1E-4A57-4C1B-9D2E-1F0A7B3C5D88. (x)",  // not the host's spelling
             std::string(kQueuedChangePrefix) + id.substr(0, 35) + ". (x)",
             std::string(kQueuedChangePrefix) + id + " (x)",
             "قبل " + queued_change_message(id, "x"),
         })
        EXPECT_EQ(queued_change_id(text), std::nullopt) << text;
}

}  // namespace
}  // namespace quorvel
