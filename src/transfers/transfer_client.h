#pragma once
// The HTTPS client of the file commands: the API client's settings with time-outs that
// allow large uploads and downloads.
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/vault.h"
#include "platform/http.h"
#include "support/result.h"

namespace quorvel {

// Connect 6 s, whole request 300 s, Accept and User-Agent, the embedded roots.
platform::HttpClientConfig transfer_client_config(const App& app);

// Failure: "تعذّر تهيئة اتصال الخادم: " and the client's description.
Result<std::unique_ptr<platform::HttpClient>> build_transfer_client(const App& app);

// A request to the session's origin with its bearer token.
platform::HttpRequest session_request(const OnlineSession& session, std::string method, std::string_view path);

// Sends; a request that gets no answer fails with no_answer_prefix, the client's text and ")".
// An upload whose file part cannot be prepared fails with part_prefix and the client's text.
Result<platform::HttpResponse> send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                                            std::string_view no_answer_prefix, std::string_view part_prefix = {});

}  // namespace quorvel
