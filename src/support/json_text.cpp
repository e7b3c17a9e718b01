/*
 * Turns exceptions from nlohmann's parse and dump into failed Results that carry the library's
 * message.
 */
#include "support/json_text.h"

namespace quorvel {

Result<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

Result<std::string> write_json_strict(const nlohmann::json& value) {
    try {
        // By default, dump writes compact text and throws on a string that is not UTF-8.
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace quorvel
