#pragma once
// Bytes written as lower-case hexadecimal digits, two a byte.
#include <span>
#include <string>

namespace quorvel {

inline void append_hex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

inline std::string hex_text(std::span<const unsigned char> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) append_hex(text, byte);
    return text;
}

}  // namespace quorvel
