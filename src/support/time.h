#pragma once
// Timestamps as stored in created_at / fetched_at: RFC 3339, UTC, "+00:00".
#include <chrono>
#include <string>

namespace quorvel {

// The fraction is written with 3, 6 or 9 digits (the fewest that keep it exact) and left
// out when it is zero, so the text still sorts in time order.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
std::string rfc3339_now();

}  // namespace quorvel
