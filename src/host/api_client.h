#pragma once
// The server origin, the API client, and the one rule by which server answers are judged.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app.h"
#include "platform/http.h"
#include "support/json_text.h"
#include "support/result.h"

namespace quorvel {

// A 2xx answer whose body is not the JSON expected: this prefix, then why (the client's text for a
// body that broke off, kDecodeError for one that cannot be read).
inline constexpr const char* kInvalidAnswer = "استجابة الخادم غير صالحة: ";
inline constexpr const char* kDecodeError = "error decoding response body";

// The headers of every request to the server: JSON answers, and who asks.
std::vector<platform::Header> default_headers();

// The header of a request whose body is JSON text.
platform::Header json_content_type();

// The built-in origin (from the App; the real App takes it from the build).
const std::string& server_origin(const App& app);

struct ClientTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds request;  // the whole request, body included
};
// The API's requests; the file commands allow large uploads and downloads (transfer_client.h).
inline constexpr ClientTimeouts kApiTimeouts{std::chrono::seconds(4), std::chrono::seconds(8)};

// A client of the server with Accept and User-Agent, the embedded roots and the given time-outs.
// Failure: "تعذّر تهيئة اتصال الخادم: " and the client's description.
Result<std::unique_ptr<platform::HttpClient>> build_api_client(const App& app, ClientTimeouts timeouts = kApiTimeouts);

// 2xx: the body as one JSON value; otherwise the server's message or the refusal text.
Result<nlohmann::json> check_server_response(const platform::HttpResponse& response);

// The `message` of a refused answer's body read as ApiError, or nothing.
std::optional<std::string> read_api_error(const platform::HttpResponse& response);

// "رفض الخادم الطلب (HTTP " status ")." — the refusal without a server message.
std::string refusal_message(int status);

// A refused answer's text: the server's message, or `lead`, the status and ").".
std::string refusal_text(const platform::HttpResponse& response, std::string_view lead);

// The message of a request that ended without an answer of the server for a fault that is not
// the connection's: the request could not be built, or it was redirected off the server. Such a
// failure is never an offline state (nothing cached, queued or served from the cache). Nothing
// when the server could not be reached.
std::optional<std::string> local_request_failure(const platform::TransportError& error);
// The message of a request that could not be built begins with this.
inline constexpr const char* kRequestNotBuiltPrefix = "تعذّر إنشاء الطلب: ";

// The "Bearer " header for a token.
platform::Header bearer_header(const std::string& token);

}  // namespace quorvel
