#include "fast_json/held_items.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "support/json_read.h"
#include "support/utf8.h"

namespace quorvel {

namespace {

constexpr int kMaxDepth = 64;  // deeper texts go to the full reader

// A strict JSON reader over the text (the grammar the full reader accepts, less what it
// declines) that keeps only the members the held quantities need. Every function answers
// false when it declines; the caller then stops.
class Scanner {
public:
    Scanner(std::string_view text, std::vector<HeldItem>& items)
        : p_(text.data()), end_(text.data() + text.size()), items_(items) {}

    bool document() {
        items_.clear();
        skip_space();
        if (at('{')) {
            if (!top_object()) return false;
        } else if (!value(1)) {
            return false;
        }
        skip_space();
        return p_ == end_;
    }

private:
    enum class Int { Valid, Other };  // an integer in the signed 64-bit range, or anything else

    bool at(char c) const { return p_ != end_ && *p_ == c; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool expect(char c) {
        skip_space();
        if (!at(c)) return false;
        ++p_;
        return true;
    }

    // The members of an object, `on_member(key)` reading each value. With `plain`, a member
    // name holding an escape declines the text (the names compared must be read as written).
    template <class OnMember>
    bool members(bool plain, OnMember on_member) {
        ++p_;
        skip_space();
        if (at('}')) return ++p_, true;
        for (;;) {
            std::string_view key;
            if (plain ? !plain_key(key) : !(at('"') && string(nullptr))) return false;
            if (!expect(':')) return false;
            skip_space();
            if (!on_member(key)) return false;
            skip_space();
            if (at(',')) {
                ++p_;
                skip_space();
                continue;
            }
            return expect('}');
        }
    }

    template <class OnElement>
    bool elements(OnElement on_element) {
        ++p_;
        skip_space();
        if (at(']')) return ++p_, true;
        for (;;) {
            skip_space();
            if (!on_element()) return false;
            skip_space();
            if (at(',')) {
                ++p_;
                continue;
            }
            return expect(']');
        }
    }

    // The top object: each `items` member replaces what an earlier one held.
    bool top_object() {
        return members(true, [&](std::string_view key) {
            if (key != "items") return value(2);
            items_.clear();
            return at('[') ? items_array() : value(2);
        });
    }

    bool items_array() {
        return elements([&] { return at('{') ? item_object() : value(3); });
    }

    // One element of `items`: a repeated member keeps its last value.
    bool item_object() {
        std::optional<std::int64_t> product, quantity;
        const bool read = members(true, [&](std::string_view key) {
            if (key != "product_id" && key != "quantity") return value(4);
            auto& slot = key == "product_id" ? product : quantity;
            slot.reset();
            if (p_ == end_ || (*p_ != '-' && (*p_ < '0' || *p_ > '9'))) return value(4);
            std::int64_t n = 0;
            Int kind;
            if (!number(&kind, &n)) return false;
            if (kind == Int::Valid) slot = n;
            return true;
        });
        if (!read) return false;
        if (product && quantity) items_.emplace_back(*product, *quantity);
        return true;
    }

    // A member name that the reading compares: declined when it holds an escape.
    bool plain_key(std::string_view& key) {
        if (!at('"')) return false;
        bool escaped = false;
        const char* start = p_ + 1;
        if (!string(&escaped)) return false;
        if (escaped) return false;
        key = std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
        return true;
    }

    bool value(int depth) {
        if (depth > kMaxDepth || p_ == end_) return false;
        switch (*p_) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number(nullptr, nullptr);
        }
    }

    bool object(int depth) {
        return members(false, [&](std::string_view) { return value(depth + 1); });
    }

    bool array(int depth) {
        return elements([&] { return value(depth + 1); });
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u".
    bool code_unit(unsigned& unit) {
        if (end_ - p_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex(p_[i]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        return true;
    }

    // One UTF-8 sequence, well formed.
    bool utf8_sequence() {
        std::size_t at = 0;
        char32_t code;
        if (!utf8::next_code_point({p_, static_cast<std::size_t>(end_ - p_)}, at, code)) return false;
        p_ += at;
        return true;
    }

    bool string(bool* escaped) {
        ++p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') return ++p_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (escaped) *escaped = true;
                if (++p_ == end_) return false;
                const char e = *p_++;
                if (e == 'u') {
                    unsigned unit;
                    if (!code_unit(unit)) return false;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    }
                } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                           e != 't') {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!utf8_sequence()) return false;
            } else {
                ++p_;
            }
        }
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A number token; `kind` and `out` tell whether it is an integer in the signed 64-bit
    // range. Numbers the reader would turn into infinity, or read close to the limits,
    // are declined.
    bool number(Int* kind, std::int64_t* out) {
        const char* start = p_;
        if (at('-')) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        if (*p_ == '0') ++p_;
        else
            while (p_ != end_ && digit(*p_)) ++p_;
        bool integer = true;
        if (at('.')) {
            integer = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (at('e') || at('E')) {
            integer = false;
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (integer) {
            std::int64_t n = 0;
            auto [ptr, ec] = std::from_chars(start, p_, n);
            if (ec == std::errc() && ptr == p_) {
                if (kind) *kind = Int::Valid, *out = n;
                return true;
            }
            // Past 64 bits the reader keeps it unsigned or as floating point: no item integer.
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, p_, d);
        if (ec != std::errc() || ptr != p_) return false;  // infinite or too small: left to the reader
        if (kind) *kind = Int::Other;
        return true;
    }

    const char* p_;
    const char* end_;
    std::vector<HeldItem>& items_;
};

}  // namespace

bool scan_held_items(std::string_view text, std::vector<HeldItem>& items) {
    Scanner scanner(text, items);
    if (scanner.document()) return true;
    items.clear();
    return false;
}

void held_items_of(const nlohmann::json& sale, std::vector<HeldItem>& items) {
    items.clear();
    if (!sale.is_object()) return;
    auto list = sale.find("items");
    if (list == sale.end() || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto id = item.find("product_id");
        auto quantity = item.find("quantity");
        if (id == item.end() || quantity == item.end()) continue;
        auto pid = json_int64(*id);
        auto q = json_int64(*quantity);
        if (pid && q) items.emplace_back(*pid, *q);
    }
}

}  // namespace quorvel
