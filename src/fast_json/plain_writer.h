#pragma once
// The fast JSON writer of the answers written straight from database rows: the bytes
// nlohmann's writer gives (the dispatcher's `dump(-1, ' ', false, replace)`), without building
// values. It reaches into nlohmann's own serializer and number form so that the two agree;
// tests/fuzz/fast_json_fuzz.cpp compares them on the same inputs.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/utf8.h"

namespace quorvel::fast_json {

// A text that needs no escape and is valid UTF-8: the JSON writer sends it as it is.
inline bool is_plain_text(std::string_view text) {
    char32_t code;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++at;
        } else if (!utf8::next_code_point(text, at, code)) {
            return false;
        }
    }
    return true;
}

// A finite number's JSON form at p, as the writer gives it; answers the end of what it wrote.
// Room: at most 25 bytes.
inline char* write_finite_number(char* p, char* end, double value) { return nlohmann::detail::to_chars(p, end, value); }

// Writes scalars as the dispatcher's writer would (the same escapes, number forms and
// replacement of invalid UTF-8), into one text.
class ScalarWriter {
public:
    explicit ScalarWriter(std::string& out)
        : out_(out),
          serializer_(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::ordered_json::error_handler_t::replace) {}
    void write(const nlohmann::ordered_json& value) { serializer_.dump(value, false, false, 0); }

    void write_text(std::string_view text) {
        if (!is_plain_text(text)) return write(nlohmann::ordered_json(text));
        out_ += '"';
        out_ += text;
        out_ += '"';
    }

private:
    std::string& out_;
    nlohmann::detail::serializer<nlohmann::ordered_json> serializer_;
};

}  // namespace quorvel::fast_json
