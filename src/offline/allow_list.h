#pragma once
// Which requests the page may send through the proxy, and how an allowed path becomes
// URL text. Standard library only, so the fuzz target builds it on its own.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::array<std::string_view, 22> allowed_get_prefixes = {
    "/api/v1/dashboard",        "/api/v1/settings",
    "/api/v1/me",               "/api/v1/invoices",
    "/api/v1/inventory",        "/api/v1/expenses",
    "/api/v1/attendance",       "/api/v1/repairs",
    "/api/v1/reports/insights", "/api/v1/products",
    "/api/v1/suppliers",        "/api/v1/purchases",
    "/api/v1/payrolls",         "/api/v1/employees",
    "/api/v1/desktop/catalog",  "/api/v1/desktop/repair-categories",
    "/api/v1/users",            "/api/v1/card-recharges",
    "/api/v1/card-types",       "/api/v1/categories",
    "/api/v1/subcategories",    "/api/v1/currencies",
};

// ASCII letters a-z become capitals; nothing else changes and nothing is trimmed.
std::string upper_case_method(std::string_view method);

// The fixed rule over the upper-cased method and the whole path.
bool is_allowed_api_request(std::string_view method, std::string_view path);

// The text without a trailing "/notes" or "/paid-amount"; nothing when it ends with neither.
std::optional<std::string_view> strip_action_suffix(std::string_view text);
// Both parts of the text split once at the separator are non-empty ASCII digits.
bool is_numeric_pair(std::string_view text, std::string_view separator);
// Split at the first "/": digits, then exactly "pay" or "cancel".
bool is_pay_or_cancel(std::string_view text);

// The raw-text tests every allowed path must also pass: no "..", no backslash, no "#",
// no "//", no control character (U+0000-U+001F, U+007F-U+009F). Text that is not valid
// UTF-8 fails as well.
bool passes_path_tests(std::string_view path);

// The path as URL text: spaces, control bytes and every byte of a non-ASCII character
// become %XX (upper-case hex of the UTF-8 bytes), as a URL parser writes them; every
// other byte, an existing percent escape included, is kept as it is.
std::string encode_url_path(std::string_view path);

}  // namespace quorvel
