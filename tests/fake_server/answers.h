#pragma once
// The JSON answers, the clock text and the small record helpers the route files share.
#include <cstdint>
#include <string>

#include "fake_server/fake_server.h"

namespace quorvel::fake {

inline constexpr const char* kJson = "application/json";

void answer(httplib::Response& res, int status, const json& body);

// {"message": text}, the form of the server's refusals and confirmations.
void answer_message(httplib::Response& res, int status, const std::string& text);

// Now in UTC, as the server writes its created_at fields: 2025-01-31T09:30:00Z.
std::string now_text();

// Without leading and trailing spaces, tabs and line breaks.
std::string trimmed(std::string text);
// ASCII letters in lower case, other bytes as they are (codes compare so).
std::string lower_ascii(std::string text);
// The object of `records` whose `id` is `id`, or null.
json* find_by_id(json& records, std::int64_t id);
// The next id of the counter member `counter` of the shop's data (1 at first).
std::int64_t next_id(Shop& shop, const char* counter);

}  // namespace quorvel::fake
