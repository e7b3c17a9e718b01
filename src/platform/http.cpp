/*
 * Finds a response header by exact match against the stored lower-case names; the first of
 * repeated names wins.
 */
#include "platform/http.h"

#include <algorithm>
#include <cctype>

namespace quorvel::platform {

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

}  // namespace quorvel::platform
