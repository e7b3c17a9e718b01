#pragma once
// The server origin, the API client, and the one rule by which server answers are judged.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app.h"
#include "platform/http.h"
#include "support/json_text.h"
#include "support/result.h"

namespace quorvel {

// The headers of every request to the server: JSON answers, and who asks.
std::vector<platform::Header> default_headers();

// The built-in origin (from the App; the real App takes it from the build).
const std::string& server_origin(const App& app);

// Connect 4 s, whole request 8 s, Accept and User-Agent, the embedded roots.
// Failure: "تعذّر تهيئة اتصال الخادم: " and the client's description.
Result<std::unique_ptr<platform::HttpClient>> build_api_client(const App& app);

// 2xx: the body as one JSON value; otherwise the server's message or the refusal text.
Result<nlohmann::json> check_server_response(const platform::HttpResponse& response);

// The `message` of a refused answer's body read as ApiError, or nothing.
std::optional<std::string> read_api_error(const platform::HttpResponse& response);

// "رفض الخادم الطلب (HTTP " status ")." — the refusal without a server message.
std::string refusal_message(int status);

// The message of a request that ended without an answer of the server for a fault that is not
// the connection's: the request could not be built, or it was redirected off the server. Such a
// failure is never an offline state (nothing cached, queued or served from the cache). Nothing
// when the server could not be reached.
std::optional<std::string> local_request_failure(const platform::TransportError& error);

// The "Bearer " header for a token.
platform::Header bearer_header(const std::string& token);

}  // namespace quorvel
