#pragma once
// Helpers of the fuzz targets: an independent reading of a JSON text (nlohmann's own parser
// with a callback that notes every member named twice), and the stop that libFuzzer reports.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fuzz {

using nlohmann::json;

[[noreturn]] inline void violated(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "violated: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct LooseJson {
    bool ok = false;
    json value;
    std::set<std::pair<std::string, std::string>> repeats;  // (JSON pointer of the object, name)
    int depth = 0;                                          // deepest nesting seen
};

// The text read by nlohmann itself; a byte order mark is no JSON white space, and a NUL byte
// (where nlohmann ends its input) is no JSON at all.
inline LooseJson read_loose(std::string_view text) {
    LooseJson out;
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return out;
    struct Level {
        bool object;
        std::string pointer;
        std::set<std::string> keys;
        std::string key;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    auto child_pointer = [&]() {
        if (levels.empty()) return std::string();
        Level& l = levels.back();
        std::string token = l.object ? l.key : std::to_string(l.next++);
        std::string escaped;
        for (char c : token) escaped += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
        return l.pointer + "/" + escaped;
    };
    auto callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start: {
                std::string p = child_pointer();
                levels.push_back({event == json::parse_event_t::object_start, p, {}, {}, 0});
                if (static_cast<int>(levels.size()) > out.depth) out.depth = static_cast<int>(levels.size());
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                levels.pop_back();
                break;
            case json::parse_event_t::key: {
                Level& l = levels.back();
                l.key = parsed.get<std::string>();
                if (!l.keys.insert(l.key).second) out.repeats.insert({l.pointer, l.key});
                break;
            }
            case json::parse_event_t::value:
                if (!levels.empty() && !levels.back().object) ++levels.back().next;
                break;
        }
        return true;
    };
    try {
        out.value = json::parse(text.begin(), text.end(), callback, true);
        out.ok = true;
    } catch (const std::exception&) {
        out.ok = false;
    }
    return out;
}

inline bool is_int64(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 9223372036854775807ull;
    return v.is_number_integer();
}

}  // namespace fuzz
