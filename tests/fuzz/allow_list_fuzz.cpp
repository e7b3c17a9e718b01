// libFuzzer target over the proxy's allow-list and path tests. Input: the method, a line
// break, then the path. Whatever both let through must be a plain path under /api/v1/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "offline/allow_list.h"

namespace {

[[noreturn]] void violated(const char* what, std::string_view method, std::string_view path) {
    std::fprintf(stderr, "allowed %s path %s: %.*s\n", std::string(method).c_str(), what,
                 static_cast<int>(path.size()), path.data());
    std::abort();
}

// Control characters as bytes: C0, DEL, and C1 in its UTF-8 form (C2 80 to C2 9F).
bool has_control(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x20 || b == 0x7f) return true;
        if (b == 0xc2 && i + 1 < path.size()) {
            auto next = static_cast<unsigned char>(path[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

void check(std::string_view method, std::string_view path) {
    const std::string upper = quorvel::upper_case_method(method);
    if (!quorvel::is_allowed_api_request(upper, path) || !quorvel::passes_path_tests(path)) return;
    if (!path.starts_with("/api/v1/")) violated("outside /api/v1/", upper, path);
    if (path.find("..") != std::string_view::npos) violated("with ..", upper, path);
    if (path.find('\\') != std::string_view::npos) violated("with a backslash", upper, path);
    if (path.find('#') != std::string_view::npos) violated("with #", upper, path);
    if (path.find("//") != std::string_view::npos) violated("with //", upper, path);
    if (has_control(path)) violated("with a control character", upper, path);
    if (upper != "GET" && path.find('?') != std::string_view::npos) violated("change with a query", upper, path);
    for (char c : quorvel::encode_url_path(path)) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) violated("encoded with a raw byte", upper, path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line = input.find('\n');
    if (line == std::string_view::npos) {
        // No method given: try the path under each one the rule knows.
        for (std::string_view method : {"GET", "POST", "PUT", "DELETE"}) check(method, input);
        return 0;
    }
    check(input.substr(0, line), input.substr(line + 1));
    return 0;
}
