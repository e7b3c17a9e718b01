// libFuzzer target over the strict JSON reader: what it accepts nlohmann's own parser accepts
// with the same value, nested at most 128 levels; the members it reports as repeated are those
// the independent reading finds; and its value written out reads back the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oracle.h"
#include "support/json_read.h"

namespace {

int depth_of(const nlohmann::json& v) {
    int deepest = 0;
    if (v.is_structured())
        for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
    return v.is_structured() ? deepest + 1 : 0;
}

// No number that 64-bit floating point cannot hold (nlohmann keeps those as infinity).
bool finite(const nlohmann::json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured())
        for (const auto& child : v)
            if (!finite(child)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto strict = quorvel::read_json_strict(text);
    const auto loose = fuzz::read_loose(text);
    if (!strict) {
        if (strict.error().empty()) fuzz::violated("a refusal without a reason");
        // nlohmann takes deeper nesting and larger numbers (as infinity it cannot write): those
        // are the refusals of the strict reader alone.
        if (loose.ok && loose.depth <= quorvel::kMaxJsonNesting && finite(loose.value))
            fuzz::violated("refused a text nlohmann reads", strict.error());
        return 0;
    }
    if (!loose.ok) fuzz::violated("accepted a text nlohmann refuses");
    if (loose.value != strict->value) fuzz::violated("a value other than nlohmann's");
    if (!finite(strict->value)) fuzz::violated("accepted a number beyond 64-bit floating point");
    if (depth_of(strict->value) > quorvel::kMaxJsonNesting) fuzz::violated("nesting deeper than 128");
    std::set<std::pair<std::string, std::string>> repeats;
    for (const auto& r : strict->repeated) repeats.insert({r.object, r.name});
    if (repeats != loose.repeats) fuzz::violated("repeated members other than those in the text");
    const auto again = quorvel::parse_strict(strict->value.dump());
    if (!again || *again != strict->value) fuzz::violated("its own output does not read back");
    return 0;
}
