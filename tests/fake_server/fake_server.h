#pragma once
// The fake business server: HTTPS on 127.0.0.1 with a test certificate chain. Tests run it
// in-process, script answers per method and target, and read back what it received; the
// standalone sample server runs the same code with sample shop data and a sample account.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorvel::fake {

using json = nlohmann::json;
using Header = std::pair<std::string, std::string>;

inline constexpr const char* kSampleEmail = "owner@sample.shop";
inline constexpr const char* kSamplePassword = "Sample#2026";

struct Received {
    std::string method;
    std::string target;  // path and query exactly as they arrived (percent-encoding kept)
    std::vector<Header> headers;  // names in lower case
    std::string body;
    std::optional<std::string> header(std::string_view lower_name) const;
};

// A scripted answer: it wins over the routes for its method and exact target.
struct Scripted {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<Header> headers;
    std::chrono::milliseconds delay{0};  // before the status line
    bool drop_connection = false;        // close the connection without any answer
    bool break_body = false;             // send the status and part of the body, then close
    std::chrono::milliseconds body_delay{0};  // stall this long in the middle of the body
    int times = -1;                      // how many requests it answers; -1: all
};

// The certificate chain the tests make with the openssl tool (tests/fake_server/make-certs.sh).
struct Certs {
    std::string dir;
    std::string ca_pem;  // the root, as the program embeds it
    std::string cert_file, key_file;
};
// The chain in DIR, made there first with make-certs.sh when it is missing (throws on failure).
Certs load_certs(const std::string& dir);
// The chain in $QUORVEL_TEST_CERTS, or made into a temporary folder on first use.
const Certs& test_certs();
// A chain from another authority, for the refused-certificate tests.
const Certs& foreign_certs();

// The mutable sample shop: each route file keeps its own members of `data`.
struct Shop {
    std::mutex mutex;
    json data = json::object();
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&, Shop&)>;

class Router {
public:
    virtual ~Router() = default;
    // pattern: a regular expression over the path (without the query), as cpp-httplib takes it.
    virtual void on(const std::string& method, const std::string& pattern, Handler handler) = 0;
};

class FakeServer {
public:
    struct Options {
        int port = 0;              // 0: any free port
        bool sample_data = true;   // fill the shop with the sample data and account
        const Certs* certs = nullptr;  // default: test_certs()
        bool hostile_texts = false;    // HTML in the shop's texts (make_texts_hostile)
        // When set: every request received is appended to this file as one JSON line (method,
        // target, operation id, body), so that a test in another process can read them in order.
        std::string received_log = {};
    };
    FakeServer();
    explicit FakeServer(Options options);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::string origin() const;  // "https://localhost:PORT"
    int port() const;
    const std::string& ca_pem() const;

    void script(const std::string& method, const std::string& target, Scripted answer);
    void clear_scripts();

    std::vector<Received> received() const;
    void clear_received();

    // Stops listening (the program then finds no server) and starts again on the same port.
    void stop();
    void start();

    Shop& shop();
    // Blocks until stop() from another thread (the standalone sample server).
    void wait();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Route files, one per group of endpoints; each fills its part of the shop when sample data is on.
void register_session_routes(Router& router, Shop& shop, bool sample_data);
void register_pos_routes(Router& router, Shop& shop, bool sample_data);
void register_backup_routes(Router& router, Shop& shop, bool sample_data);
void register_screen_routes(Router& router, Shop& shop, bool sample_data);
void register_finance_routes(Router& router, Shop& shop, bool sample_data);
void register_repair_routes(Router& router, Shop& shop, bool sample_data);
void register_staff_routes(Router& router, Shop& shop, bool sample_data);
void register_catalog_routes(Router& router, Shop& shop, bool sample_data);
// The element every hostile text carries; a page that shows it as markup gets [data-injected].
inline constexpr const char* kHostileMarkup = "<img src=x data-injected=1 onerror=\"window.__injected=1\">";
// Answers that win over the other routes in hostile mode, and the texts made hostile.
void register_hostile_routes(Router& router);
void make_texts_hostile(Shop& shop);

}  // namespace quorvel::fake
