/*
 * Applies the user-input text rules to UTF-8. Trimming decodes whole code points from each end,
 * lower-casing changes ASCII letters only, and the length counts the bytes that start a sequence.
 */
#include "support/text.h"

#include <cstdint>

#include "support/utf8.h"

namespace quorvel {

namespace {

bool is_white_space(char32_t c) {
    // The White_Space set is tab through carriage return, space, NEL, no-break space, ogham space
    // mark, U+2000 to U+200A, the line and paragraph separators, narrow no-break space, medium
    // mathematical space and ideographic space.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the sequence that starts at `i`; a broken one is one byte read as U+FFFD, which is
// no white space, so it is kept.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    std::size_t at = i;
    char32_t c;
    if (!utf8::next_code_point(s, at, c)) {
        length = 1;
        return 0xFFFD;
    }
    length = at - i;
    return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte. For a trailing U+3000 (E3 80 80),
        // start lands three bytes before end.
        std::size_t start = end - 1;
        while (start > begin && utf8::is_continuation(static_cast<unsigned char>(text[start]))) --start;
        std::size_t len = 0;
        char32_t c = decode_at(text, start, len);
        // A sequence that does not end exactly at end is broken or cut, so trimming stops there
        // rather than removing part of it.
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    // Stray continuation bytes add nothing, so a malformed text can count fewer code points than
    // it has lead bytes.
    for (char ch : text)
        if (!utf8::is_continuation(static_cast<unsigned char>(ch))) ++n;
    return n;
}

}  // namespace quorvel
