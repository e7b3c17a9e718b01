/*
 * Holds the steps shared by the file commands: building a session request, sending it with
 * failures turned into user messages, decoding an upload's Base64 text and saving a downloaded
 * body. The image and report commands call session_request, then send_or_fail, then either check
 * the response or hand it to save_download.
 */
#include "transfers/transfer_client.h"

#include "support/base64.h"
#include "transfers/downloads.h"

namespace quorvel {

platform::HttpRequest session_request(const OnlineSession& session, std::string method, std::string_view path) {
    platform::HttpRequest request;
    request.method = std::move(method);
    request.url = session.origin + std::string(path);
    request.headers.push_back(bearer_header(session.token));
    return request;
}

Result<platform::HttpResponse> send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                                            std::string_view no_answer_prefix, std::string_view part_prefix) {
    auto response = client.send(request);
    // Failures are checked in order: an unprepared file part, only when a part_prefix was given;
    // then a local cause that local_request_failure names; last, the generic no-answer text. With
    // an empty part_prefix, an unprepared part falls through to the later checks.
    if (!response && response.error().kind == platform::TransportError::Kind::part_unprepared &&
        !part_prefix.empty())
        return fail(std::string(part_prefix) + response.error().description);
    if (!response)
        if (auto message = local_request_failure(response.error())) return fail(std::move(*message));
    if (!response) return fail(std::string(no_answer_prefix) + response.error().description + ")");
    return std::move(*response);
}

Result<std::vector<std::byte>> decode_upload(std::string content_base64, std::size_t max_bytes,
                                             std::string_view unreadable, std::string_view bad_size) {
    std::vector<std::byte> bytes;
    {
        // The text is moved into a block-scoped local, which frees it when the block ends; after
        // that only the decoded bytes stay alive.
        const std::string text = std::move(content_base64);
        auto decoded = decode_base64_strict(text);
        if (!decoded) return fail(std::string(unreadable));
        bytes = std::move(*decoded);
    }
    if (bytes.empty() || bytes.size() > max_bytes) return fail(std::string(bad_size));
    return bytes;
}

Result<std::string> save_download(App& app, const platform::HttpResponse& response, std::string_view name,
                                  std::string_view extension, std::string_view refused_lead) {
    // The status is checked before body_error, so a refusal is reported as a refusal even if its
    // body also broke off.
    if (!platform::is_success(response.status)) return fail(refusal_text(response, refused_lead));
    if (response.body_error) return fail("انقطع التنزيل قبل اكتماله: " + *response.body_error);
    return save_to_downloads(app, name, extension, response.body);
}

}  // namespace quorvel
