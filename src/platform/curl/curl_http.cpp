// The HTTPS client on libcurl: one easy handle per client, so the requests of one client
// share its connection cache.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/http.h"
#include "support/text.h"

namespace quorvel::platform {

namespace {

// A header name for a message: control characters shown as "?".
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// What the callbacks collect during one transfer.
struct Transfer {
    HttpResponse response;
    bool headers_complete = false;  // the current response's header block has ended
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new response (interim, redirect or final)
        t->response.headers.clear();
        t->response.body.clear();
        t->headers_complete = false;
        auto sp = line.find(' ');
        t->response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return line.size();
    }
    std::string_view content = trim(line);
    if (content.empty()) {
        t->headers_complete = t->response.status >= 200;
        return line.size();
    }
    auto colon = content.find(':');
    if (colon != std::string_view::npos)
        t->response.headers.emplace_back(ascii_lower(trim(content.substr(0, colon))),
                                         std::string(trim(content.substr(colon + 1))));
    return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->response.body.append(data, size * count);
    return size * count;
}

// A multipart part's data read in place.
struct PartCursor {
    std::span<const std::byte> data;
    size_t offset = 0;
};

size_t part_read(char* buffer, size_t size, size_t count, void* arg) {
    auto* c = static_cast<PartCursor*>(arg);
    size_t n = std::min(size * count, c->data.size() - c->offset);
    std::memcpy(buffer, c->data.data() + c->offset, n);
    c->offset += n;
    return n;
}

int part_seek(void* arg, curl_off_t offset, int origin) {
    auto* c = static_cast<PartCursor*>(arg);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > c->data.size()) return CURL_SEEKFUNC_FAIL;
    c->offset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// A header line is built from its name and value as given: a control character (CR, LF, NUL...)
// in either would end the line early and let the rest go out as headers of its own.
bool is_header_safe(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (is_header_control(c) || c == ' ' || c == '\t' || c == ':') return false;
    return is_header_value_safe(value);
}

// Called by curl once the connection stands, right before it builds and sends the request.
int on_prerequest(void* reached, char*, char*, int, int) {
    *static_cast<bool*>(reached) = true;
    return CURL_PREREQFUNC_OK;
}

bool is_followed_redirect(const HttpResponse& r) {
    return r.status >= 300 && r.status < 400 && r.header("location").has_value();
}

// "scheme://host:port" of an absolute URL (the port filled in when it is the scheme's default).
std::optional<std::string> origin_of(const char* url) {
    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    std::optional<std::string> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = ascii_lower(scheme) + "://" + ascii_lower(host) + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

// A redirect is followed only within the request's own origin and only over https: elsewhere
// a change's body would go to another party, and its answer would count as the server's.
std::optional<std::string> refused_redirect(const std::string& request_url, const char* target) {
    const auto from = origin_of(request_url.c_str());
    const auto to = origin_of(target);
    if (from && to && *from == *to && to->starts_with("https://")) return std::nullopt;
    return "redirect to another origin refused (" + printable(to.value_or("an unreadable address")) +
           "): only the server's own https origin is followed";
}

// The certificates of a PEM text as a store of trusted roots; null when it holds none. Like
// curl's own store: its CRLs too, and a trusted certificate ends a chain even when it is no root.
std::shared_ptr<X509_STORE> read_roots(std::string_view pem) {
    if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return nullptr;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (!infos) return nullptr;
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
    int certificates = 0;
    for (int i = 0; store && i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        // OpenSSL caches a certificate's extensions (its key identifiers among them) at the first
        // look, unlocked: done here, before the store is shared, no two verifications race to it.
        if (info->x509) (void)X509_get_extension_flags(info->x509);
        if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) == 1) ++certificates;
        if (info->crl) X509_STORE_add_crl(store.get(), info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (!store || certificates == 0) return nullptr;
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

}  // namespace

struct RootStores::Kept {
    std::mutex mutex;
    std::list<std::pair<std::string, std::shared_ptr<X509_STORE>>> stores;  // the last used first
};

// Every client is made with the stores, so they also hold curl's own set-up (counted by curl:
// each RootStores takes and gives back one share).
RootStores::RootStores() : kept_(std::make_unique<Kept>()) { curl_global_init(CURL_GLOBAL_DEFAULT); }
RootStores::~RootStores() { curl_global_cleanup(); }

// The store of a roots text, read once and shared by every connection: reading a full bundle
// of roots takes about 20 ms, which each request paid again when curl was given the text.
std::shared_ptr<void> RootStores::store(std::string_view pem) {
    constexpr std::size_t kKept = 4;  // the program has one text; tests a few
    std::lock_guard lock(kept_->mutex);
    auto& stores = kept_->stores;
    for (auto it = stores.begin(); it != stores.end(); ++it)
        if (it->first == pem) {
            stores.splice(stores.begin(), stores, it);
            return it->second;
        }
    stores.emplace_front(std::string(pem), read_roots(pem));
    if (stores.size() > kKept) stores.pop_back();
    return stores.front().second;
}

namespace {

// Called by curl with each connection's TLS context, after its own trust settings (none: no
// roots file or text is given to it): the shared roots become the only trusted ones.
CURLcode use_shared_roots(CURL*, void* ssl_ctx, void* store) {
    if (!store) return CURLE_SSL_CACERT_BADFILE;  // the roots text held no certificate
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// What one call of send owns while curl works: the handle points into it, so it stays in place.
struct Call {
    Transfer transfer;
    char errbuf[CURL_ERROR_SIZE] = {0};
    bool request_building = false;  // the connection stands and curl builds the request
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::vector<PartCursor> cursors;
};

using Sent = std::expected<HttpResponse, TransportError>;

TransportError not_built(std::string description) {
    return TransportError{std::move(description), TransportError::Kind::not_built};
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(CURL* easy, RootStores& roots, const HttpClientConfig& config)
        : easy_(easy), config_(config), roots_(std::static_pointer_cast<X509_STORE>(roots.store(config.ca_pem))) {}
    ~CurlHttpClient() override { curl_easy_cleanup(easy_); }

    Sent send(const HttpRequest& request) override {
        Call call;
        auto sent = exchange(request, call);
        forget_call_buffers();
        return sent;
    }

private:
    Sent exchange(const HttpRequest& request, Call& call) {
        if (auto failure = build(request, call)) return std::unexpected(std::move(*failure));
        auto rc = follow_redirects(request);
        if (!rc) return std::unexpected(std::move(rc).error());
        return classify(*rc, call);
    }

    // The lists and buffers of a call die with it: drops the handle's references to them.
    void forget_call_buffers() {
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy_, CURLOPT_MIMEPOST, nullptr);
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, nullptr);
    }

    // Sets the handle up for the request: trust, headers, options and body.
    std::optional<TransportError> build(const HttpRequest& request, Call& call) {
        curl_easy_reset(easy_);  // keeps the connection cache
        // The roots reach each connection through this callback alone: where curl refused it, a
        // connection would trust whatever curl's build trusts by default.
        if (curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, use_shared_roots) != CURLE_OK ||
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, roots_.get()) != CURLE_OK)
            return not_built("the HTTPS library cannot be given the trusted roots");
        if (auto failure = build_headers(request, call)) return failure;

        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, call.errbuf);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // followed by follow_redirects, within the origin
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.request_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);  // the embedded roots only
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &call.transfer);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &call.transfer);

        if (!request.multipart.empty()) {
            if (auto failure = build_multipart(request, call)) return failure;
        } else if (request.method == "GET" && !request.body) {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        } else {
            std::string_view body = request.body.value_or(std::string_view{});
            // A method other than GET goes out with its length, "content-length: 0" when it has no body.
            if (request.body || request.method != "GET") {
                curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
            }
            if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, call.headers.get());
        return std::nullopt;
    }

    // The client's default headers, then the request's, names in lower case.
    std::optional<TransportError> build_headers(const HttpRequest& request, Call& call) {
        bool headers_complete = true;
        auto add_header = [&](std::string line) {
            curl_slist* next = curl_slist_append(call.headers.get(), line.c_str());
            if (!next) {
                headers_complete = false;
                return;
            }
            (void)call.headers.release();
            call.headers.reset(next);
        };
        bool has_content_type = false;
        for (const std::vector<Header>* list : std::initializer_list<const std::vector<Header>*>{&config_.default_headers, &request.headers})
            for (const auto& [name, value] : *list) {
                std::string n = ascii_lower(name);
                // Such a request cannot be built; the value (a token, perhaps) is not repeated.
                if (!is_header_safe(n, value))
                    return not_built("the request header `" + printable(n) + "` holds a control character");
                if (n == "content-type") has_content_type = true;
                add_header(value.empty() ? n + ";" : n + ": " + value);
            }
        add_header("expect:");  // no 100-continue round trip for large bodies
        if (!has_content_type && request.multipart.empty()) add_header("content-type:");
        if (!headers_complete) return not_built("out of memory while building the request headers");
        return std::nullopt;
    }

    std::optional<TransportError> build_multipart(const HttpRequest& request, Call& call) {
        auto part_failure = [](CURLcode code) {
            return TransportError{curl_easy_strerror(code), TransportError::Kind::part_unprepared};
        };
        call.mime.reset(curl_mime_init(easy_));
        if (!call.mime) return part_failure(CURLE_OUT_OF_MEMORY);
        call.cursors.reserve(request.multipart.size());
        for (const auto& part : request.multipart) {
            call.cursors.push_back({part.data, 0});
            curl_mimepart* p = curl_mime_addpart(call.mime.get());
            if (!p) return part_failure(CURLE_OUT_OF_MEMORY);
            CURLcode code = curl_mime_name(p, part.name.c_str());
            if (code == CURLE_OK && part.file_name) code = curl_mime_filename(p, part.file_name->c_str());
            if (code == CURLE_OK && !part.content_type.empty()) code = curl_mime_type(p, part.content_type.c_str());
            if (code == CURLE_OK)
                code = curl_mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), part_read, part_seek, nullptr,
                                         &call.cursors.back());
            if (code != CURLE_OK) return part_failure(code);
        }
        if (CURLcode code = curl_easy_setopt(easy_, CURLOPT_MIMEPOST, call.mime.get()); code != CURLE_OK)
            return part_failure(code);
        if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // curl writes the parts' headers (names escaped) only when it builds the request.
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, on_prerequest);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, &call.request_building);
        return std::nullopt;
    }

    // Performs the request, then each redirect within its origin, up to kMaxRedirects: curl's
    // result for the last one.
    std::expected<CURLcode, TransportError> follow_redirects(const HttpRequest& request) {
        // The request time-out is one deadline for the request and every redirect it follows.
        const auto deadline = std::chrono::steady_clock::now() + config_.request_timeout;
        std::string current_url = request.url;
        std::string method = request.method;
        CURLcode rc = CURLE_OK;
        for (int followed = 0;; ++followed) {
            if (followed > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (config_.request_timeout.count() > 0 && left.count() <= 0)
                    return std::unexpected(TransportError{
                        "Operation timed out after " + std::to_string(config_.request_timeout.count()) + " milliseconds"});
                if (config_.request_timeout.count() > 0)
                    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            }
            rc = curl_easy_perform(easy_);
            if (rc != CURLE_OK) break;
            long status = 0;
            char* target = nullptr;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
            if (!target) break;  // no redirect: the server's answer
            if (auto refusal = refused_redirect(current_url, target))
                return std::unexpected(TransportError{std::move(*refusal), TransportError::Kind::redirect_refused});
            if (followed == kMaxRedirects)  // curl's own CURLE_TOO_MANY_REDIRECTS, in its words
                return std::unexpected(TransportError{"Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed",
                                                      TransportError::Kind::too_many_redirects});
            if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) break;
            current_url = target;
            curl_easy_setopt(easy_, CURLOPT_URL, current_url.c_str());
            // As browsers do: 303 turns every method but HEAD into a GET, 301 and 302 turn a POST
            // into one; 307 and 308 repeat the method with its body.
            if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                curl_easy_setopt(easy_, CURLOPT_MIMEPOST, nullptr);
                curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
                curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
            }
        }
        return rc;
    }

    // curl's result as the server's answer, or the kind of failure.
    Sent classify(CURLcode rc, Call& call) {
        if (rc == CURLE_OK) return std::move(call.transfer.response);

        // The error buffer already ends with the generic text where curl has more to say.
        std::string description =
            call.errbuf[0] != '\0' ? std::string(call.errbuf) : std::string(curl_easy_strerror(rc));
        long request_bytes = 0;
        curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &request_bytes);
        // Connected, yet not a byte of the request went out and the network did not fail it:
        // curl could not prepare the multipart body (a file name too long to escape, memory).
        if (call.mime && call.request_building && request_bytes == 0 && rc != CURLE_SEND_ERROR &&
            rc != CURLE_RECV_ERROR && rc != CURLE_OPERATION_TIMEDOUT && rc != CURLE_GOT_NOTHING)
            return std::unexpected(TransportError{std::move(description), TransportError::Kind::part_unprepared});
        if (rc == CURLE_URL_MALFORMAT) return std::unexpected(not_built(std::move(description)));
        long server_status = 0;  // 0 also when only a proxy answered
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &server_status);
        if (server_status != 0 && call.transfer.headers_complete && !is_followed_redirect(call.transfer.response)) {
            call.transfer.response.body_error = std::move(description);
            return std::move(call.transfer.response);
        }
        return std::unexpected(TransportError{std::move(description)});
    }

    CURL* easy_;
    HttpClientConfig config_;
    std::shared_ptr<X509_STORE> roots_;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> make_http_client(RootStores& roots, const HttpClientConfig& config) {
    // The roots callback is handed OpenSSL's context: another TLS library would get something else.
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    if (!version || !version->ssl_version || !std::string_view(version->ssl_version).starts_with("OpenSSL/"))
        return fail("failed to initialise the HTTPS client: libcurl does not use OpenSSL");
    CURL* easy = curl_easy_init();
    if (!easy) return fail("failed to initialise the HTTPS client (curl_easy_init)");
    return std::unique_ptr<HttpClient>(std::make_unique<CurlHttpClient>(easy, roots, config));
}

}  // namespace quorvel::platform
