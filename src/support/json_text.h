#pragma once
// JSON texts this program wrote itself (stored rows), read with nlohmann's own rules, and the
// one form in which every value goes out (answers, request bodies, stored texts): compact, with
// bytes that are no UTF-8 replaced by U+FFFD.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace quorvel {

// Failure: nlohmann's English description of what is wrong with the text.
Result<nlohmann::json> parse_json(std::string_view text);

// Compact, refusing a string that is no UTF-8 (for texts stored or sent as they are written).
// Failure: nlohmann's English description.
Result<std::string> write_json_strict(const nlohmann::json& value);

template <class Json>
std::string write_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvel
