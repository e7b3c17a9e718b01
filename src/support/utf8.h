#pragma once
// UTF-8 as the JSON writer and the server take it: well formed only (no overlong form, no
// surrogate, nothing past U+10FFFF).
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::utf8 {

// Whether the byte continues a sequence (10xxxxxx) rather than starting one.
inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The longest start of the text that fits in `bytes` without cutting a character.
inline std::string_view prefix_within(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && is_continuation(static_cast<unsigned char>(text[bytes]))) --bytes;
    return text.substr(0, bytes);
}

// Decodes the character at `at` into `code` and moves `at` past it; false, with `at` where it
// was, when the bytes there are no well-formed sequence (or `at` is at the end).
inline bool next_code_point(std::string_view text, std::size_t& at, char32_t& code) {
    if (at >= text.size()) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        ++at;
        return true;
    }
    std::size_t more;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range; the later ones are 80..BF
    if (lead >= 0xC2 && lead <= 0xDF) more = 1, code = lead & 0x1F;
    else if (lead == 0xE0) more = 2, lo = 0xA0, code = lead & 0x0F;
    else if (lead == 0xED) more = 2, hi = 0x9F, code = lead & 0x0F;
    else if (lead >= 0xE1 && lead <= 0xEF) more = 2, code = lead & 0x0F;
    else if (lead == 0xF0) more = 3, lo = 0x90, code = lead & 0x07;
    else if (lead >= 0xF1 && lead <= 0xF3) more = 3, code = lead & 0x07;
    else if (lead == 0xF4) more = 3, hi = 0x8F, code = lead & 0x07;
    else return false;
    if (text.size() - at <= more) return false;
    for (std::size_t i = 1; i <= more; ++i, lo = 0x80, hi = 0xBF) {
        const unsigned char b = byte(at + i);
        if (b < lo || b > hi) return false;
        code = (code << 6) | (b & 0x3F);
    }
    at += more + 1;
    return true;
}

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string replace_invalid(std::string_view text);

}  // namespace quorvel::utf8
