#include "transfers/transfer_client.h"

#include <chrono>

#include "host/api_client.h"

namespace quorvel {

platform::HttpClientConfig transfer_client_config(const App& app) {
    using namespace std::chrono_literals;
    platform::HttpClientConfig config;
    config.connect_timeout = 6s;
    config.request_timeout = 300s;
    config.default_headers = default_headers();
    config.ca_pem = app.ca_pem;
    return config;
}

Result<std::unique_ptr<platform::HttpClient>> build_transfer_client(const App& app) {
    return TRY_PREFIX(platform::make_http_client(app.services.roots, transfer_client_config(app)), "تعذّر تهيئة اتصال الخادم: ");
}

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
    if (!response && response.error().kind == platform::TransportError::Kind::part_unprepared &&
        !part_prefix.empty())
        return fail(std::string(part_prefix) + response.error().description);
    if (!response)
        if (auto message = local_request_failure(response.error())) return fail(std::move(*message));
    if (!response) return fail(std::string(no_answer_prefix) + response.error().description + ")");
    return std::move(*response);
}

}  // namespace quorvel
