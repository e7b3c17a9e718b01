#pragma once
// Ids of queued sales and changes: random UUIDs (version 4).
#include <string>

#include "support/result.h"

namespace quorvel {

// 36 characters, lower-case, hyphenated. Fails only when the system's random source
// does (the English reason), never with weaker randomness.
Result<std::string> new_uuid_v4();

}  // namespace quorvel
