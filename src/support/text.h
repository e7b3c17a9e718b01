#pragma once
// Text rules of user input: lengths in code points, trimming of Unicode White_Space, ASCII
// letter case.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Removes leading and trailing characters with Unicode's White_Space property (not
// isspace: U+00A0, U+3000 and the other non-ASCII spaces count too). Input is UTF-8.
std::string_view trim_white_space(std::string_view text);

// Number of code points of UTF-8 text (each byte that is not a continuation byte).
std::size_t code_point_count(std::string_view text);

// The text with A-Z made a-z; every other byte (non-ASCII ones included) as it is, whatever
// the locale.
std::string ascii_lower(std::string_view text);

}  // namespace quorvel
