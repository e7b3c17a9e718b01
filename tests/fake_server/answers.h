#pragma once
// The JSON answers and the clock text every route file of the fake server uses.
#include <string>

#include "fake_server/fake_server.h"

namespace quorvel::fake {

inline constexpr const char* kJson = "application/json";

void answer(httplib::Response& res, int status, const json& body);

// {"message": text}, the form of the server's refusals and confirmations.
void answer_message(httplib::Response& res, int status, const std::string& text);

// Now in UTC, as the server writes its created_at fields: 2025-01-31T09:30:00Z.
std::string now_text();

}  // namespace quorvel::fake
