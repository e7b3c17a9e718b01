#pragma once
// Strict standard Base64 (RFC 4648 alphabet with "+" and "/"): "=" padding required and
// canonical, no white space, no stray bits after the last character.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel {

// Nothing when the text is not strict standard Base64. The empty text decodes to no bytes.
std::optional<std::vector<std::byte>> decode_base64_strict(std::string_view text);

}  // namespace quorvel
