#pragma once
// Strict reading of JSON texts that come from outside (server answers, stored texts):
// exactly one value with white space around it and nothing after (a NUL byte neither),
// nesting at most 128 levels, numbers within 64-bit floating point (integers that fit 64
// bits stay integers).
// The value model is nlohmann::json: members sorted by name, a repeated name keeps its
// last value. Because that model hides repeats, the reading pass also lists every
// member named twice, for the records that must refuse them.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace quorvel {

inline constexpr int kMaxJsonNesting = 128;

// A member named more than once in one object.
struct RepeatedMember {
    std::string object;  // JSON pointer of the object: "" for the top value, "/data/3" inside
    std::string name;
};

struct StrictJson {
    nlohmann::json value;
    std::vector<RepeatedMember> repeated;  // in the order the second occurrence was met
    bool repeats(std::string_view object_pointer, std::string_view name) const;
};

// One strict reading pass. Failure: an English description of why the text is not one value.
Result<StrictJson> read_json_strict(std::string_view text);

// As read_json_strict, the value only (repeats keep their last value).
Result<nlohmann::json> parse_strict(std::string_view text);

// A value read as a record with the named fields, in declared order: an object (all its
// members kept), or an array of exactly fields.size() elements that become those members
// in order. Anything else fails. Used on values already read strictly.
Result<nlohmann::json> record_from(const nlohmann::json& value, std::initializer_list<std::string_view> fields);

// The whole text read strictly as one record (record_from on the top value); a top object
// that names one of `fields` twice fails too.
Result<nlohmann::json> read_record(std::string_view text, std::initializer_list<std::string_view> fields);

// A JSON integer in the signed 64-bit range. nlohmann keeps non-negative integers unsigned,
// so 2^63 and above are refused here; fractions and exponents (5.0, 1e3) are no integers.
std::optional<std::int64_t> json_int64(const nlohmann::json& v);

}  // namespace quorvel
