/*
 * Decides whether a method and path from the page may go through the proxy, using fixed tables and
 * shape tests. GET works by prefix, POST by exact paths and a few id-bearing forms, PUT and DELETE
 * by resource items plus some invoice and repair forms. Every other method is refused. "{n}"
 * always means one or more ASCII digits: no sign, space or empty id. The raw-text tests and the
 * URL encoding are separate steps for the caller.
 */
#include "offline/allow_list.h"

#include <algorithm>

#include "support/hex.h"
#include "support/utf8.h"

namespace quorvel {
namespace {

// Only the whole inventory path, or it with a query, passes GET: deeper paths under it are
// excluded.
constexpr std::string_view kInventory = "/api/v1/inventory";
// Not among the GET prefixes; only the list and "{n}/messages" pass.
constexpr std::string_view kTickets = "/api/v1/support/tickets";

// Compared whole, so a trailing slash or a query string fails.
constexpr std::array<std::string_view, 19> kPostExact = {
    "/api/v1/users",          "/api/v1/repairs",          "/api/v1/expenses",
    "/api/v1/products",       "/api/v1/payrolls",         "/api/v1/suppliers",
    "/api/v1/purchases",      "/api/v1/card-types",       "/api/v1/categories",
    "/api/v1/currencies",     "/api/v1/subcategories",    "/api/v1/card-recharges",
    "/api/v1/currencies/sync", "/api/v1/currencies/display", "/api/v1/support/tickets",
    "/api/v1/attendance/check-in", "/api/v1/attendance/check-out", "/api/v1/inventory/scan-increment",
    "/api/v1/desktop/repair-categories",
};

// The resources that PUT and DELETE reach by /api/v1/R/{n}.
constexpr std::array<std::string_view, 12> kResources = {
    "expenses",      "users",         "suppliers",  "payrolls",
    "products",      "repairs",       "card-recharges", "card-types",
    "categories",    "subcategories", "currencies", "desktop/repair-categories",
};

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// head + {n} + tail, whole.
bool fits(std::string_view path, std::string_view head, std::string_view tail) {
    // The size test comes first so the middle's length cannot wrap. Example:
    // "/api/v1/repairs/7/parts" leaves "7" and passes; "/api/v1/repairs//parts" leaves "" and
    // fails.
    if (path.size() < head.size() + tail.size() || !path.starts_with(head) || !path.ends_with(tail)) return false;
    return is_digits(path.substr(head.size(), path.size() - head.size() - tail.size()));
}

bool is_resource_item(std::string_view path) {
    constexpr std::string_view kApi = "/api/v1/";
    if (!path.starts_with(kApi)) return false;
    std::string_view rest = path.substr(kApi.size());
    // Needs "resource/" then digits, e.g. "desktop/repair-categories/5". "products5" or
    // "products/" fail.
    for (std::string_view resource : kResources) {
        if (rest.size() > resource.size() + 1 && rest.starts_with(resource) && rest[resource.size()] == '/' &&
            is_digits(rest.substr(resource.size() + 1)))
            return true;
    }
    return false;
}

bool allowed_get(std::string_view path) {
    // Exact path, or the path followed directly by '?'. So "/api/v1/me" does not admit
    // "/api/v1/media".
    auto whole_or_query = [&](std::string_view prefix) {
        return path == prefix || (path.starts_with(prefix) && path.size() > prefix.size() && path[prefix.size()] == '?');
    };
    for (std::string_view prefix : allowed_get_prefixes) {
        if (whole_or_query(prefix)) return true;
        // Any deeper path under a prefix passes, e.g. "/api/v1/products/5/anything".
        if (prefix != kInventory && path.starts_with(prefix) && path.size() > prefix.size() &&
            path[prefix.size()] == '/')
            return true;
    }
    if (whole_or_query(kTickets)) return true;
    if (path.starts_with(kTickets) && path.size() > kTickets.size() && path[kTickets.size()] == '/') {
        std::string_view rest = path.substr(kTickets.size() + 1);
        constexpr std::string_view kMessages = "/messages";
        // Splits at the first "/messages". "12/messages?page=2" passes; "12/messages/3" fails
        // because "/3" follows.
        std::size_t at = rest.find(kMessages);
        if (at == std::string_view::npos) return false;
        std::string_view after = rest.substr(at + kMessages.size());
        return is_digits(rest.substr(0, at)) && (after.empty() || after.front() == '?');
    }
    return false;
}

bool allowed_post(std::string_view path) {
    if (std::find(kPostExact.begin(), kPostExact.end(), path) != kPostExact.end()) return true;
    constexpr std::string_view kInvoices = "/api/v1/invoices/", kPaid = "/paid";
    // The shape "/api/v1/invoices/{n}/installments/{n}/paid". The size test keeps the middle's
    // length from wrapping.
    if (path.size() >= kInvoices.size() + kPaid.size() && path.starts_with(kInvoices) && path.ends_with(kPaid)) {
        std::string_view middle = path.substr(kInvoices.size(), path.size() - kInvoices.size() - kPaid.size());
        if (is_numeric_pair(middle, "/installments/")) return true;
    }
    constexpr std::string_view kRecharges = "/api/v1/card-recharges/";
    // "/api/v1/card-recharges/{n}/pay" or ".../{n}/cancel", nothing after.
    if (path.starts_with(kRecharges) && is_pay_or_cancel(path.substr(kRecharges.size()))) return true;
    return fits(path, "/api/v1/repairs/", "/status") || fits(path, "/api/v1/repairs/", "/parts") ||
           fits(path, "/api/v1/support/tickets/", "/messages");
}

bool allowed_put(std::string_view path) {
    if (is_resource_item(path) || path == "/api/v1/reports/exchange-rate") return true;
    constexpr std::string_view kInvoices = "/api/v1/invoices/";
    if (!path.starts_with(kInvoices)) return false;
    // Allows "/api/v1/invoices/{n}/notes" and "/api/v1/invoices/{n}/paid-amount".
    auto id = strip_action_suffix(path.substr(kInvoices.size()));
    return id && is_digits(*id);
}

bool allowed_delete(std::string_view path) {
    if (is_resource_item(path)) return true;
    constexpr std::string_view kRepairs = "/api/v1/repairs/";
    // Allows "/api/v1/repairs/{n}/parts/{n}".
    return path.starts_with(kRepairs) && is_numeric_pair(path.substr(kRepairs.size()), "/parts/");
}

}  // namespace

std::string upper_case_method(std::string_view method) {
    std::string upper(method);
    // Byte by byte and ASCII only, so non-ASCII bytes and the locale play no part.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool is_allowed_api_request(std::string_view method, std::string_view path) {
    // Exact comparison: a lower-case "get" is refused unless upper_case_method ran first.
    if (method == "GET") return allowed_get(path);
    if (method == "POST") return allowed_post(path);
    if (method == "PUT") return allowed_put(path);
    if (method == "DELETE") return allowed_delete(path);
    return false;
}

std::optional<std::string_view> strip_action_suffix(std::string_view text) {
    // Only one suffix is removed. "/notes" is tried first.
    for (std::string_view suffix : {std::string_view("/notes"), std::string_view("/paid-amount")}) {
        if (text.ends_with(suffix)) return text.substr(0, text.size() - suffix.size());
    }
    return std::nullopt;
}

bool is_numeric_pair(std::string_view text, std::string_view separator) {
    // Splits at the first separator, so "5/parts/9/parts/1" fails: the second part is not digits.
    std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    return is_digits(text.substr(0, at)) && is_digits(text.substr(at + separator.size()));
}

bool is_pay_or_cancel(std::string_view text) {
    std::size_t at = text.find('/');
    if (at == std::string_view::npos) return false;
    std::string_view action = text.substr(at + 1);
    // "7/pay" passes; "7/pay/" and "/pay" fail.
    return is_digits(text.substr(0, at)) && (action == "pay" || action == "cancel");
}

bool passes_path_tests(std::string_view path) {
    // Refuses ".." anywhere, even inside a name such as "a..b".
    if (path.find("..") != std::string_view::npos) return false;
    if (path.find('\\') != std::string_view::npos) return false;
    if (path.find('#') != std::string_view::npos) return false;
    if (path.find("//") != std::string_view::npos) return false;
    for (std::size_t at = 0; at < path.size();) {
        char32_t code;
        // next_code_point advances at. The C1 range is tested on decoded code points, not on raw
        // bytes.
        if (!utf8::next_code_point(path, at, code)) return false;
        if (code <= 0x1f || (code >= 0x7f && code <= 0x9f)) return false;
    }
    return true;
}

std::string encode_url_path(std::string_view path) {
    std::string url;
    url.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // Works byte by byte. '%' is kept, so existing escapes stay as they are. Example: "é"
        // (UTF-8 C3 A9) becomes "%C3%A9" and a space becomes "%20".
        if (byte <= 0x20 || byte >= 0x7f) {
            url.push_back('%');
            append_hex(url, byte, true);
        } else {
            url.push_back(c);
        }
    }
    return url;
}

}  // namespace quorvel
