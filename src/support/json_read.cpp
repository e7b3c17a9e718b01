/*
 * Parses JSON strictly by feeding nlohmann's SAX parser into a wrapper that forwards each event to
 * the library's own DOM builder. Along the way it keeps a stack of open containers. The stack caps
 * nesting at kMaxJsonNesting and records, as a JSON Pointer, every object whose member name
 * repeats. read_json_strict adds the checks the library skips: a leading byte order mark and an
 * embedded NUL. parse_strict and read_record build on it.
 */
#include "support/json_read.h"

#include <algorithm>
#include <limits>

#include <unordered_set>

namespace quorvel {

namespace {

using nlohmann::json;

// Makes one reference token with its leading slash, escaping "~" before "/" as JSON Pointer
// requires; "a/b" becomes "/a~1b".
std::string pointer_token(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() + 1);
    out += '/';
    for (char c : raw) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// Builds the value with nlohmann's own DOM builder while watching depth and repeated names.
class StrictSax {
public:
    // The DOM builder is made with exceptions off, so its errors come back as a false return.
    StrictSax(json& root, std::vector<RepeatedMember>& repeated) : dom_(root, false), repeated_(repeated) {}

    // Each scalar first counts itself as an array element, so a later sibling container gets the
    // right index.
    bool null() { return scalar() && dom_.null(); }
    bool boolean(bool v) { return scalar() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return scalar() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return scalar() && dom_.number_float(v, s); }
    bool string(json::string_t& v) { return scalar() && dom_.string(v); }
    bool binary(json::binary_t& v) { return scalar() && dom_.binary(v); }

    bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
    bool end_object() {
        frames_.pop_back();
        return dom_.end_object();
    }
    bool end_array() {
        frames_.pop_back();
        return dom_.end_array();
    }
    bool key(json::string_t& k) {
        Frame& f = frames_.back();
        // A repeated name is recorded under the pointer of the object holding it:
        // {"a":{"b":1,"b":2}} records ("/a", "b").
        if (!f.keys.insert(k).second) repeated_.push_back({pointer_of_top(), k});
        f.key = k;
        return dom_.key(k);
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Only the first error is kept.
        if (error.empty()) error = ex.what();
        return false;
    }

    std::string error;

private:
    struct Frame {
        bool object;
        std::string token;  // this container's place in its parent
        std::string key;    // objects: the current member's name
        std::size_t count = 0;  // arrays: elements so far
        std::unordered_set<std::string> keys;
    };

    // Gives the token of a container about to open: its parent's current key, or the parent's next
    // index, which it also advances. The root gets none.
    std::string child_token() {
        if (frames_.empty()) return {};
        Frame& parent = frames_.back();
        if (parent.object) return pointer_token(parent.key);
        return pointer_token(std::to_string(parent.count++));
    }
    bool scalar() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
        return true;
    }
    bool open(bool object) {
        // frames_.size() is the depth already open, so at most kMaxJsonNesting containers nest.
        if (frames_.size() >= static_cast<std::size_t>(kMaxJsonNesting)) {
            error = "nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
            return false;
        }
        std::string token = child_token();
        frames_.push_back(Frame{object, std::move(token), {}, 0, {}});
        return true;
    }
    std::string pointer_of_top() const {
        std::string p;
        // Frame 0 is the root, whose token is empty, so the root object's pointer is "".
        for (std::size_t i = 1; i < frames_.size(); ++i) p += frames_[i].token;
        return p;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<RepeatedMember>& repeated_;
    std::vector<Frame> frames_;
};

}  // namespace

bool StrictJson::repeats(std::string_view object_pointer, std::string_view name) const {
    for (const auto& r : repeated)
        if (r.object == object_pointer && r.name == name) return true;
    return false;
}

Result<StrictJson> read_json_strict(std::string_view text) {
    // nlohmann skips a leading UTF-8 byte order mark; it is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
    StrictJson out;
    StrictSax sax(out.value, out.repeated);
    bool ok = false;
    try {
        // The true argument makes the parser reject anything after the value.
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const std::exception& e) {  // the DOM builder may still throw on odd input
        return fail(e.what());
    }
    if (!ok) return fail(sax.error.empty() ? std::string("invalid JSON") : sax.error);
    // The library ends its input at a NUL byte: a text it read whole holds one only after the
    // value (inside a string or before the value's end it is an error already).
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
        return fail("trailing characters at line " + std::to_string(1 + std::ranges::count(before, '\n')) +
                    " column " + std::to_string(nul - line_start + 1));
    }
    return out;
}

Result<nlohmann::json> parse_strict(std::string_view text) {
    auto read = read_json_strict(text);
    if (!read) return fail(read.error());
    return std::move(read->value);
}

Result<nlohmann::json> record_from(const nlohmann::json& value, std::initializer_list<std::string_view> fields) {
    // An object passes through unchanged; its member names are not checked against the fields.
    if (value.is_object()) return value;
    // An array is read by position: ["x",2] with fields {name, age} becomes {"name":"x","age":2}.
    if (value.is_array()) {
        if (value.size() != fields.size())
            return fail("invalid length " + std::to_string(value.size()) + ", expected a record with " +
                        std::to_string(fields.size()) + " elements");
        json record = json::object();
        std::size_t i = 0;
        for (auto field : fields) record[std::string(field)] = value[i++];
        return record;
    }
    return fail(std::string("invalid type: ") + value.type_name() + ", expected a record");
}

Result<nlohmann::json> read_record(std::string_view text, std::initializer_list<std::string_view> fields) {
    auto read = read_json_strict(text);
    if (!read) return fail(read.error());
    // Only the top-level object is checked for repeats, and only for the listed field names.
    if (read->value.is_object())
        for (auto field : fields)
            if (read->repeats("", field)) return fail("duplicate field `" + std::string(field) + "`");
    return record_from(read->value, fields);
}

std::optional<std::int64_t> json_int64(const nlohmann::json& v) {
    // Integers above the int64 maximum arrive as unsigned and give nothing; floats and other types
    // give nothing too.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace quorvel
