#include "fake_server/fake_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "fake_server/auth.h"

namespace quorvel::fake {

namespace {

std::string lower(std::string s) {
    // Passing the byte as unsigned char keeps tolower defined for bytes above 127.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file throws, so a bad certificate directory shows up when the chain is loaded.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string script_path() {
    // The script lies in the directory that QUORVEL_FAKE_SERVER_DIR names.
    return (std::filesystem::path(QUORVEL_FAKE_SERVER_DIR) / "make-certs.sh").string();
}

// httplib's own pseudo headers, not sent by the client.
bool is_pseudo_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Closes the connection a request came on, without an answer: httplib gives handlers no
// socket, so find it by its two ends.
void drop_connection_of(const httplib::Request& req, int local_port) {
    // Every open descriptor of the process is tried. readdir also lists "." and "..", which atoi
    // turns into 0, so the fd <= 2 check skips them together with the standard streams. Sockets
    // that are not IPv4 or have no peer are passed over as well. shutdown ends the connection but
    // leaves the descriptor open, so its number is not handed to anything else while httplib still
    // holds it.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
        len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// Reads a body through httplib. Multipart bodies reach a handler only as parsed parts, so the
// body text is laid out again from them (as curl writes it) and the parts go to req.files.
void read_body(httplib::Request& req, const httplib::ContentReader& reader) {
    req.body.clear();
    if (!req.is_multipart_form_data()) {
        reader([&](const char* data, size_t n) {
            req.body.append(data, n);
            return true;
        });
        return;
    }
    std::string type = req.get_header_value("Content-Type");
    std::string boundary;
    // The boundary starts 9 characters past "boundary=". A quoted boundary loses its quotes, so
    // boundary="ab" gives ab.
    if (auto b = type.find("boundary="); b != std::string::npos) boundary = type.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    std::vector<httplib::MultipartFormData> parts;
    reader(
        [&](const httplib::MultipartFormData& head) {
            // Each part header opens a new part, and the data callbacks that follow append to the
            // latest one; data before any header is dropped.
            parts.push_back(head);
            return true;
        },
        [&](const char* data, size_t n) {
            if (!parts.empty()) parts.back().content.append(data, n);
            return true;
        });
    // Each part becomes a --boundary block, with a filename and a Content-Type line only when the
    // part has them. The closing --boundary-- ends the body.
    for (const auto& part : parts) {
        req.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) req.body += "; filename=\"" + part.filename + "\"";
        req.body += "\r\n";
        if (!part.content_type.empty()) req.body += "Content-Type: " + part.content_type + "\r\n";
        req.body += "\r\n" + part.content + "\r\n";
        req.files.emplace(part.name, part);
    }
    req.body += "--" + boundary + "--\r\n";
}

struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
};

class RouteTable final : public Router {
public:
    void on(const std::string& method, const std::string& pattern, Handler handler) override {
        // Patterns are compiled when registered and routes keep their order. handle takes the
        // first match, so earlier registrations win.
        routes.push_back({method, std::regex(pattern), std::move(handler)});
    }
    std::vector<Route> routes;
};

Certs load_chain(const std::string& dir) {
    Certs c;
    c.dir = dir;
    c.cert_file = dir + "/server.pem";
    c.key_file = dir + "/server.key";
    c.ca_pem = read_file(dir + "/ca.pem");
    return c;
}

std::string default_certs_dir() {
    // A non-empty QUORVEL_TEST_CERTS chooses the directory. Otherwise a fixed folder in the
    // temporary directory is used, shared by every process that takes the default.
    if (const char* env = std::getenv("QUORVEL_TEST_CERTS"); env && *env) return env;
    return (std::filesystem::temp_directory_path() / "quorvel-test-certs").string();
}

}  // namespace

// The name must be given in lower case: handle lowers the stored names and the comparison is
// exact.
std::optional<std::string> Received::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

Certs load_certs(const std::string& dir) {
    // Runs the script under bash with the directory as its argument. A non-zero exit throws;
    // otherwise the chain is read from the files the script left there.
    std::string cmd = "bash '" + script_path() + "' '" + dir + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-certs.sh failed for " + dir);
    return load_chain(dir);
}

const Certs& test_certs() {
    // Built once per process on first use; the local static's initialisation is thread-safe, and
    // later calls get the same chain.
    static const Certs certs = load_certs(default_certs_dir());
    return certs;
}

const Certs& foreign_certs() {
    // Reading the foreign chain first makes test_certs run its script, and the foreign/ subfolder
    // is then read without running the script again.
    static const Certs certs = load_chain(test_certs().dir + "/foreign");
    return certs;
}

struct FakeServer::Impl {
    Options options;
    const Certs* certs = nullptr;
    Shop shop;
    RouteTable table;

    mutable std::mutex mutex;  // scripts, received, running
    std::map<std::pair<std::string, std::string>, Scripted> scripts;
    std::vector<Received> received;
    std::condition_variable changed;
    bool running = false;
    bool stopping = false;

    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    // Sleeps, but wakes early when the server stops (so stop() does not wait for it).
    void pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // The predicate returns at once if stopping is already set and also covers spurious
        // wakeups.
        changed.wait_for(lock, d, [&] { return stopping; });
    }

    void log_received(const Received& r) const {
        const json line = {{"method", r.method},
                           {"target", r.target},
                           {"operation_id", r.header("x-desktop-operation-id").value_or("")},
                           {"body", r.body}};
        // Writes one JSON line per request to the end of the log. The replace handler keeps
        // invalid UTF-8 in a body from throwing. The caller holds the mutex, so lines from
        // concurrent requests do not interleave.
        std::ofstream(options.received_log, std::ios::app) << line.dump(-1, ' ', false, json::error_handler_t::replace)
                                                           << '\n';
    }

    void handle(const httplib::Request& original, httplib::Response& res, const httplib::ContentReader* reader) {
        // The request is copied because httplib hands it over const, while read_body and
        // regex_match write its body, files and matches.
        httplib::Request req = original;
        if (reader) read_body(req, *reader);
        Received r{req.method, req.target, {}, req.body};
        for (const auto& [name, value] : req.headers)
            if (!is_pseudo_header(name)) r.headers.emplace_back(lower(name), value);

        std::optional<Scripted> scripted;
        {
            std::lock_guard lock(mutex);
            // A request is recorded under the lock before any answer is sent, so a test that calls
            // received() after the reply sees it.
            if (!options.received_log.empty()) log_received(r);
            received.push_back(std::move(r));
            // A times of 0 marks a used-up script. A positive count answers that many times, after
            // which the routes take over. A negative count is never decremented, so it answers
            // every time. The script is copied so it can be answered outside the lock.
            if (auto it = scripts.find({req.method, req.target}); it != scripts.end() && it->second.times != 0) {
                scripted = it->second;
                if (it->second.times > 0) --it->second.times;
            }
        }
        // Answering after the lock is released keeps a scripted delay from blocking other requests
        // or calls to script().
        if (scripted) return answer(req, res, *scripted);

        for (const auto& route : table.routes) {
            if (route.method != req.method) continue;
            // regex_match needs the whole path to match, and req.path holds no query string.
            if (std::regex_match(req.path, req.matches, route.pattern)) {
                route.handler(req, res, shop);
                return;
            }
        }
        // With no route found, the answer is a 404 with an empty body.
        res.status = 404;
    }

    void answer(const httplib::Request& req, httplib::Response& res, const Scripted& s) {
        // pause wakes as soon as stopping is set, so a long delay does not hold up stop().
        if (s.delay.count() > 0) pause(s.delay);
        if (s.drop_connection) {
            drop_connection_of(req, port);
            return;
        }
        res.status = s.status;
        for (const auto& [name, value] : s.headers) res.set_header(name, value);
        if (s.break_body) {
            auto body = std::make_shared<std::string>(s.body);
            // The announced length is one byte more than the body, and the provider writes only
            // the first half before returning false, so the client never gets the promised bytes:
            // a 4-byte body announces 5 and sends 2. A body of 0 or 1 bytes sends nothing.
            res.set_content_provider(body->size() + 1, s.content_type,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && body->size() > 1) sink.write(body->data(), body->size() / 2);
                                         return false;  // the rest never comes
                                     });
        } else if (s.body_delay.count() > 0 && !s.body.empty()) {
            auto body = std::make_shared<std::string>(s.body);
            // The call at offset 0 sends the first half; the next call waits body_delay and then
            // sends the rest. A 10-byte body goes out as 5 bytes, a pause, then 5 bytes. With a
            // 1-byte body, half is 0, so the first call waits and then sends everything.
            size_t half = body->size() / 2;
            res.set_content_provider(body->size(), s.content_type,
                                     [this, body, half, d = s.body_delay](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < half) return sink.write(body->data(), half);
                                         pause(d);
                                         return sink.write(body->data() + offset, body->size() - offset);
                                     });
        } else if (!s.body.empty() || !s.content_type.empty()) {
            // A script with neither a body nor a content type sends only its status and headers.
            res.set_content(s.body, s.content_type);
        }
    }

    void start_listening() {
        server = std::make_unique<httplib::SSLServer>(certs->cert_file.c_str(), certs->key_file.c_str());
        if (!server->is_valid()) throw std::runtime_error("fake server: the certificate files cannot be used");
        // A pool of 16 workers lets up to 16 requests be handled at once, so a delayed scripted
        // answer does not stall the others.
        server->new_task_queue = [] { return new httplib::ThreadPool(16); };
        // SO_REUSEADDR as well as httplib's SO_REUSEPORT, so that connections left in TIME_WAIT by an
        // earlier server on the same fixed port do not keep a restarted one from binding.
        server->set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
            // Answers go out at once, not held back for the client's delayed acknowledgement
            // (accepted sockets inherit this from the listening one).
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        });
        // Idle keep-alive connections close after 2 seconds; a read or write that stalls gives up
        // after 10 seconds.
        server->set_keep_alive_timeout(2);
        server->set_read_timeout(std::chrono::seconds(10));
        server->set_write_timeout(std::chrono::seconds(10));
        auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
        auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
            handle(req, res, &reader);
        };
        // Every method goes to handle. The methods that can carry a body get a content reader, so
        // handle reads the body itself and lays out multipart parts.
        server->Get(".*", plain);
        server->Options(".*", plain);
        server->Post(".*", httplib::Server::HandlerWithContentReader(with_body));
        server->Put(".*", httplib::Server::HandlerWithContentReader(with_body));
        server->Patch(".*", httplib::Server::HandlerWithContentReader(with_body));
        server->Delete(".*", httplib::Server::HandlerWithContentReader(with_body));
        // Port 0 takes any free port, and that port is kept, so start() after stop() binds the
        // same one again. A fixed port is retried up to 50 times, 100 ms apart, which is about
        // five seconds.
        if (port == 0) {
            port = server->bind_to_any_port("127.0.0.1");
            if (port <= 0) throw std::runtime_error("fake server: no free port");
        } else {
            bool bound = false;
            for (int attempt = 0; attempt < 50 && !bound; ++attempt) {
                bound = server->bind_to_port("127.0.0.1", port);
                if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!bound) throw std::runtime_error("fake server: port " + std::to_string(port) + " is taken");
        }
        {
            std::lock_guard lock(mutex);
            // running is set before the thread starts, so a stop() right after start is not
            // ignored.
            running = true;
            stopping = false;
        }
        // ended lets the wait below give up if listen returns without ever running. The shared
        // pointer keeps the flag alive for the thread.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        thread = std::thread([this, ended] {
            server->listen_after_bind();
            *ended = true;
        });
        // httplib's stop() does nothing until the accept loop runs: wait for it.
        while (!server->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop_listening() {
        {
            std::lock_guard lock(mutex);
            // A second stop, or a stop of a server that is not running, returns here.
            if (!running) return;
            stopping = true;
        }
        // Waking pauses first lets handlers that are waiting on a delay finish, so the join does
        // not sit through their delays.
        changed.notify_all();
        server->stop();
        if (thread.joinable()) thread.join();
        // The old server is discarded, and start_listening builds a new one.
        server.reset();
        {
            std::lock_guard lock(mutex);
            running = false;
        }
        // Wakes wait() now that running is false.
        changed.notify_all();
    }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
    std::signal(SIGPIPE, SIG_IGN);  // writes to a dropped connection must not end the process
    impl_->options = options;
    // Without certificates in the options, the shared test chain is created or reused.
    impl_->certs = options.certs ? options.certs : &test_certs();
    impl_->port = options.port;
    if (options.hostile_texts) register_hostile_routes(impl_->table);  // first: its answers win
    // Every route file registers into the one table in this order before listening starts, so no
    // request ever sees a partly filled table.
    register_session_routes(impl_->table, impl_->shop, options.sample_data);
    register_pos_routes(impl_->table, impl_->shop, options.sample_data);
    register_backup_routes(impl_->table, impl_->shop, options.sample_data);
    register_screen_routes(impl_->table, impl_->shop, options.sample_data);
    register_finance_routes(impl_->table, impl_->shop, options.sample_data);
    register_repair_routes(impl_->table, impl_->shop, options.sample_data);
    register_staff_routes(impl_->table, impl_->shop, options.sample_data);
    register_catalog_routes(impl_->table, impl_->shop, options.sample_data);
    if (options.hostile_texts) make_texts_hostile(impl_->shop);
    // Listening starts last: the constructor either returns with the server accepting connections
    // or throws.
    impl_->start_listening();
}

FakeServer::~FakeServer() {
    // The listening thread is stopped and joined before the shop's sessions are dropped.
    impl_->stop_listening();
    forget_sessions(impl_->shop);
}

std::string FakeServer::origin() const {
    // This is the port actually bound, even when the options asked for port 0.
    return "https://localhost:" + std::to_string(impl_->port);
}
int FakeServer::port() const {
    return impl_->port;
}
const std::string& FakeServer::ca_pem() const {
    return impl_->certs->ca_pem;
}

void FakeServer::script(const std::string& method, const std::string& target, Scripted answer) {
    std::lock_guard lock(impl_->mutex);
    // A later script for the same method and target replaces the earlier one together with its
    // times count. The target includes any query string and must match exactly.
    impl_->scripts[{method, target}] = std::move(answer);
}
void FakeServer::clear_scripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<Received> FakeServer::received() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so a test can read it while requests keep arriving.
    return impl_->received;
}
void FakeServer::clear_received() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

void FakeServer::stop() {
    impl_->stop_listening();
}
void FakeServer::start() {
    {
        std::lock_guard lock(impl_->mutex);
        // start() on a server that is already running does nothing.
        if (impl_->running) return;
    }
    impl_->start_listening();
}

Shop& FakeServer::shop() {
    // Route handlers work on this same shop while they serve requests.
    return impl_->shop;
}

void FakeServer::wait() {
    std::unique_lock lock(impl_->mutex);
    // Blocks until stop_listening clears running from another thread, and returns at once when the
    // server is already stopped.
    impl_->changed.wait(lock, [&] { return !impl_->running; });
}

}  // namespace quorvel::fake
