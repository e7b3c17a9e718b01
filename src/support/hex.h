#pragma once
// Bytes written as hexadecimal digits, two a byte: lower case, or upper case where asked.
#include <span>
#include <string>

namespace quorvel {

inline void append_hex(std::string& out, unsigned char byte, bool upper = false) {
    static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    const char* digits = upper ? kDigits + 16 : kDigits;
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

inline std::string hex_text(std::span<const unsigned char> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) append_hex(text, byte);
    return text;
}

}  // namespace quorvel
