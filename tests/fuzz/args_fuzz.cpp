// libFuzzer target over the dispatcher's argument reading, for every row of the command table:
// an argument object (or any other value) is read the way the table says, or refused with a
// text that names the first failing key and the command. The bodies never run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/dispatch.h"
#include "lib.h"
#include "oracle.h"
#include "support/json_read.h"

namespace {

using fuzz::json;
using quorvel::ArgType;

bool optional_type(ArgType t) {
    return t == ArgType::OptionalText || t == ArgType::OptionalInt64 || t == ArgType::OptionalValue;
}

bool fits(ArgType t, const json& v) {
    switch (t) {
        case ArgType::Text:
        case ArgType::OptionalText:
            return v.is_string();
        case ArgType::Int64:
        case ArgType::OptionalInt64:
            return fuzz::is_int64(v);
        case ArgType::Value:
        case ArgType::OptionalValue:
            return true;
    }
    return false;
}

// The key at which reading must stop, or nothing when every argument reads.
std::optional<std::string> first_failing(const quorvel::CommandRow& row, const json& arguments) {
    for (const auto& spec : row.args) {
        const json* v = nullptr;
        if (arguments.is_object())
            if (auto it = arguments.find(spec.key); it != arguments.end()) v = &*it;
        if (!v || (optional_type(spec.type) && v->is_null())) {
            if (optional_type(spec.type)) continue;
            return spec.key;
        }
        if (!fits(spec.type, *v)) return spec.key;
    }
    return std::nullopt;
}

int depth_of(const json& v) {
    int deepest = 0;
    if (v.is_structured())
        for (const auto& c : v) deepest = std::max(deepest, depth_of(c));
    return v.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    json input = json::parse(text, nullptr, false);
    if (input.is_discarded()) input = text;  // not JSON: the whole text as the argument value
    const bool deep = depth_of(input) > quorvel::kMaxJsonNesting - 1;

    for (const auto& row : quorvel::command_table()) {
        json arguments = input;
        const auto read = quorvel::read_args(row, arguments);
        const auto failing = first_failing(row, input);
        if (!read) {
            const std::string& message = read.error();
            if (message.empty()) fuzz::violated("a refusal without a text", row.name);
            // Nesting beyond the reader's limit may be refused at any key.
            if (deep) continue;
            if (!failing) fuzz::violated("refused good arguments", row.name + ": " + message);
            const std::string named = "invalid args `" + *failing + "` for command `" + row.name + "`";
            if (!message.starts_with(named)) fuzz::violated("refusal names another key", row.name + ": " + message);
            continue;
        }
        if (failing) fuzz::violated("accepted bad arguments", row.name + " at " + *failing);
        for (const auto& spec : row.args) {
            const auto it = read->values.find(spec.key);
            const json* given = input.is_object() && input.contains(spec.key) ? &input[spec.key] : nullptr;
            const bool expected = given && !(optional_type(spec.type) && given->is_null());
            if ((it != read->values.end()) != expected) fuzz::violated("an argument given or not given wrongly", spec.key);
            if (expected && it->second != *given) fuzz::violated("an argument read with another value", spec.key);
        }
        if (read->values.size() > row.args.size()) fuzz::violated("extra keys read", row.name);
    }
    return 0;
}
