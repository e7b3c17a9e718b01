#pragma once
// What the file commands share: the time-outs of their client, which allow large uploads and
// downloads, their requests, the reading of an upload and the saving of a download.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/api_client.h"
#include "host/app.h"
#include "host/vault.h"
#include "platform/http.h"
#include "support/result.h"

namespace quorvel {

// For build_api_client.
inline constexpr ClientTimeouts kTransferTimeouts{std::chrono::seconds(6), std::chrono::seconds(300)};

// A request to the session's origin with its bearer token.
platform::HttpRequest session_request(const OnlineSession& session, std::string method, std::string_view path);

// Sends; a request that gets no answer fails with no_answer_prefix, the client's text and ")".
// An upload whose file part cannot be prepared fails with part_prefix and the client's text.
Result<platform::HttpResponse> send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                                            std::string_view no_answer_prefix, std::string_view part_prefix = {});

// The bytes of an upload's Base64 text, which is freed before this returns (it can be hundreds of
// megabytes: at most the text and one buffer are alive). Text that is no strict Base64 fails with
// `unreadable`; no bytes, or more than `max_bytes`, with `bad_size`.
Result<std::vector<std::byte>> decode_upload(std::string content_base64, std::size_t max_bytes,
                                             std::string_view unreadable, std::string_view bad_size);

// A download's answer saved into the Downloads folder under `name` (save_to_downloads): its full
// path. A body that broke off fails, and so does a refusal (refusal_text with `refused_lead`).
Result<std::string> save_download(App& app, const platform::HttpResponse& response, std::string_view name,
                                  std::string_view extension, std::string_view refused_lead);

}  // namespace quorvel
