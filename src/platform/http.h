#pragma once
// HTTPS client layer. One client is one connection cache (so the requests of one command
// run can share a TLS connection); it is used by one thread at a time.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quorvel::platform {

// A 2xx status: the server did what was asked.
inline bool is_success(int status) { return status >= 200 && status <= 299; }
// A 5xx status: the server failed, not the request.
inline bool is_server_error(int status) { return status >= 500 && status <= 599; }

using Header = std::pair<std::string, std::string>;

// A byte that would end a header line early (CR, LF, NUL and the other controls); a tab is
// white space a header may hold.
inline bool is_header_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }
inline bool is_header_value_safe(std::string_view value) {
    for (unsigned char c : value)
        if (is_header_control(c)) return false;
    return true;
}

// The trusted-root stores read from roots texts, shared by the clients made with them: reading a
// full bundle of roots takes about 20 ms, which each client would pay again. Used from any thread.
class RootStores {
public:
    RootStores();
    ~RootStores();
    RootStores(const RootStores&) = delete;
    RootStores& operator=(const RootStores&) = delete;
    // The store of a roots text, in the HTTPS layer's own type; null when it holds no certificate.
    std::shared_ptr<void> store(std::string_view pem);

private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

struct HttpClientConfig {
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds request_timeout{0};  // whole request, body included
    std::vector<Header> default_headers;           // sent on every request
    std::string_view ca_pem;                       // the only trusted roots (PEM bundle)
};

struct MultipartPart {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;
    std::span<const std::byte> data;  // not copied: must outlive send()
};

struct HttpRequest {
    std::string method;  // upper case
    std::string url;     // absolute; sent as given (callers encode what curl refuses)
                         // redirects are followed only within its own https origin
    std::vector<Header> headers;
    std::optional<std::string_view> body;  // raw body (not copied); Content-Type is the caller's header
    std::vector<MultipartPart> multipart;  // when not empty: a multipart/form-data body
};

struct HttpResponse {
    int status = 0;
    std::vector<Header> headers;  // names in lower case
    std::string body;
    // Set when the status arrived but the body broke off (connection lost, time-out):
    // the client's description of why.
    std::optional<std::string> body_error;

    std::optional<std::string> header(std::string_view lower_name) const;
};

// Redirects followed within the request's own https origin, at most.
inline constexpr int kMaxRedirects = 10;

// A request that got no answer from the server: none at all (no connection, TLS refused,
// time-out before the status), or one the client will not take as the server's.
struct TransportError {
    enum class Kind {
        no_answer,         // the server could not be reached
        not_built,         // the request cannot be built (a header with a control character)
        part_unprepared,   // a multipart body that could not be prepared: nothing was sent
        redirect_refused,  // a redirect off the request's own https origin
        too_many_redirects,  // more than kMaxRedirects within the origin
    };
    std::string description;  // the client's English description
    Kind kind = Kind::no_answer;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::expected<HttpResponse, TransportError> send(const HttpRequest& request) = 0;
};

// Builds a client trusting `config.ca_pem` through `roots` (which must outlive it); the failure
// text is the client library's own description.
Result<std::unique_ptr<HttpClient>> make_http_client(RootStores& roots, const HttpClientConfig& config);

}  // namespace quorvel::platform
