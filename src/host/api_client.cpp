/*
 * Builds the HTTP client for server calls and turns its answers into results. A success status
 * must carry a strictly parsed JSON body. Any other status gives the body's string `message`, or a
 * refusal text naming the status. Transport errors raised on this side of the connection get their
 * own messages, while an unreachable server gives nothing, so that callers can treat it as
 * offline.
 */
#include "host/api_client.h"

#include "support/json_read.h"

namespace quorvel {

namespace {
constexpr const char* kCannotBuild = "تعذّر تهيئة اتصال الخادم: ";
constexpr const char* kJson = "application/json";
}  // namespace

std::vector<platform::Header> default_headers() {
    return {{"accept", kJson}, {"user-agent", kUserAgent}};
}

platform::Header json_content_type() {
    return {"Content-Type", kJson};
}

const std::string& server_origin(const App& app) {
    return app.server_origin;
}

Result<std::unique_ptr<platform::HttpClient>> build_api_client(const App& app, ClientTimeouts timeouts) {
    platform::HttpClientConfig config;
    config.connect_timeout = timeouts.connect;
    config.request_timeout = timeouts.request;
    config.default_headers = default_headers();
    config.ca_pem = app.ca_pem;
    return TRY_PREFIX(platform::make_http_client(app.services.roots, config), kCannotBuild);
}

std::string refusal_message(int status) {
    return "رفض الخادم الطلب (HTTP " + std::to_string(status) + ").";
}

std::string refusal_text(const platform::HttpResponse& response, std::string_view lead) {
    if (auto message = read_api_error(response)) return std::move(*message);
    return std::string(lead) + std::to_string(response.status) + ").";
}

Result<nlohmann::json> check_server_response(const platform::HttpResponse& response) {
    const int status = response.status;
    if (platform::is_success(status)) {
        // A body that the client cut off is reported with the client's own description instead of
        // being parsed.
        if (response.body_error) return fail(kInvalidAnswer + *response.body_error);
        auto value = parse_strict(response.body);
        if (!value) return fail(std::string(kInvalidAnswer) + kDecodeError);
        return std::move(*value);
    }
    // A refusal whose body is unreadable or has no string message falls back to the status text;
    // for example, status 503 ends in "(HTTP 503).".
    if (auto message = read_api_error(response)) return fail(std::move(*message));
    return fail(refusal_message(status));
}

std::optional<std::string> read_api_error(const platform::HttpResponse& response) {
    // A body that broke off is never searched for a message.
    if (response.body_error) return std::nullopt;
    auto record = read_record(response.body, {"message"});
    if (!record) return std::nullopt;
    auto it = record->find("message");
    if (it == record->end() || !it->is_string()) return std::nullopt;  // absent, null or unreadable
    return it->get<std::string>();
}

std::optional<std::string> local_request_failure(const platform::TransportError& error) {
    using Kind = platform::TransportError::Kind;
    switch (error.kind) {
        case Kind::not_built:
        case Kind::part_unprepared: return kRequestNotBuiltPrefix + error.description;
        case Kind::redirect_refused: return "أوقف التطبيق الطلب لأن الخادم أعاد توجيهه خارج عنوانه: " + error.description;
        case Kind::too_many_redirects:
            return "أوقف التطبيق الطلب بعد إعادات توجيه كثيرة جداً (الحد " + std::to_string(platform::kMaxRedirects) +
                   " داخل عنوان الخادم): " + error.description;
        // no_answer means the server could not be reached; it falls through to nothing, leaving
        // the caller free to take its offline path.
        case Kind::no_answer: break;
    }
    return std::nullopt;
}

platform::Header bearer_header(const std::string& token) {
    return {"authorization", "Bearer " + token};
}

}  // namespace quorvel
