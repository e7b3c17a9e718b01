/*
 * Checks and repairs whole texts using next_code_point, which leaves the position where it was
 * when it fails.
 */
#include "support/utf8.h"

namespace quorvel::utf8 {

bool is_valid(std::string_view text) {
    char32_t code;
    for (std::size_t at = 0; at < text.size();)
        if (!next_code_point(text, at, code)) return false;
    return true;
}

std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t code;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        if (next_code_point(text, at, code)) {
            out.append(text, start, at - start);
        } else {
            out += "\xEF\xBF\xBD";
            // Only the failing lead byte is replaced before decoding resumes at the next byte, so
            // a valid sequence right after it is kept.
            ++at;
        }
    }
    return out;
}

}  // namespace quorvel::utf8
