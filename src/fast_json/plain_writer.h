#pragma once
// The fast JSON writer of the answers written straight from database rows: the bytes
// nlohmann's writer gives (the dispatcher's `dump(-1, ' ', false, replace)`), without building
// values. It reaches into nlohmann's own serializer and number form so that the two agree;
// tests/fuzz/fast_json_fuzz.cpp compares them on the same inputs.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::fast_json {

// A text that needs no escape and is valid UTF-8: the JSON writer sends it as it is.
inline bool is_plain_text(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {  // two bytes, as Arabic letters are
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c == 0xE0) more = 2, lo = 0xA0;
        else if (c == 0xED) more = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) more = 3, hi = 0x8F;
        else return false;
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i, lo = 0x80, hi = 0xBF)
            if (p[i] < lo || p[i] > hi) return false;
        p += more + 1;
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
