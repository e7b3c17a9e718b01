// The host's words for a sync run that found no server, and for a refusal without the server's
// message, against tests/fixtures/sync-failures.json: the page's tests read the same file, so a
// change of the host's text fails here until the file (and with it the page's reading) follows.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/api_client.h"
#include "offline/replay.h"
#include "offline/sync.h"

namespace quorvel {
namespace {

using nlohmann::json;

json read_fixture() {
    std::ifstream in(std::string(QUORVEL_TEST_FIXTURES) + "/sync-failures.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// What the host answers in each case, built by the host's own code.
json host_texts(const std::string& description, int status) {
    platform::HttpResponse refused;  // no message of the server's
    refused.status = status;
    return {
        {"description", description},
        {"no_server", {kNoServerForCatalogPrefix + description, kNoServerForSalePrefix + description}},
        // Failures of a run that reached the server, or never tried to.
        {"not_no_server",
         {kSyncNeedsSignInMessage, refusal_message(status), refusal_text(refused, kSaleRefusalLead)}},
        {"refusal_status", status},
        {"refusals", {refusal_text(refused, kOperationRefusalLead), refusal_text(refused, kSaleRefusalLead)}},
    };
}

TEST(SyncFailures, TheSharedFixtureHoldsTheHostsOwnTexts) {
    const json fixture = read_fixture();
    const json built = host_texts(fixture.at("description"), fixture.at("refusal_status"));
    EXPECT_EQ(fixture, built) << "tests/fixtures/sync-failures.json should read:\n" << built.dump(2, ' ', false);
}

// The page tells a run that found no server by the words both no-server texts begin with, which
// no other failure of a run holds, and names a refusal's status only where its text does not.
TEST(SyncFailures, TheNoServerWordsAndTheStatusAreWhereThePageLooks) {
    const json fixture = read_fixture();
    const std::string words = "تعذّر الاتصال بالخادم";
    for (const auto& text : fixture.at("no_server")) EXPECT_TRUE(text.get<std::string>().starts_with(words)) << text;
    for (const auto& text : fixture.at("not_no_server"))
        EXPECT_EQ(text.get<std::string>().find(words), std::string::npos) << text;
    const std::string status = "HTTP " + std::to_string(fixture.at("refusal_status").get<int>());
    for (const auto& text : fixture.at("refusals")) EXPECT_NE(text.get<std::string>().find(status), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvel
