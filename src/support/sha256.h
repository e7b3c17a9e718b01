#pragma once
// SHA-256 digests written as lower-case hexadecimal text.
#include <string>
#include <string_view>

namespace quorvel {

// The 64 lower-case hexadecimal digits of the SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel
