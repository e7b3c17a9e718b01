// Uploads a backup of the largest accepted size through the dispatcher to the fake server and
// prints the peak resident memory of this process as a ratio to the file size. The server runs
// in a child process so that its copies of the upload are not counted.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <string>

#include "bench/figures.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "host/vault.h"
#include "lib.h"
#include "platform/memory/memory_secret_store.h"
#include "transfers/backups.h"

namespace {

using namespace quorvel;

// Peak resident set of this process in bytes (VmHWM).
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

class BenchFolders final : public platform::KnownFolders {
public:
    explicit BenchFolders(std::filesystem::path home) : home_(std::move(home)) {}
    Result<std::filesystem::path> roaming_app_data() override { return home_ / "data"; }
    Result<std::filesystem::path> downloads() override { return home_ / "Downloads"; }
    Result<std::filesystem::path> documents() override { return home_ / "Documents"; }

private:
    std::filesystem::path home_;
};

class PromiseResponder final : public Responder {
public:
    explicit PromiseResponder(std::promise<std::pair<bool, std::string>>& p) : p_(p) {}
    void resolve(std::string text) override { p_.set_value({true, std::move(text)}); }
    void reject(std::string text) override { p_.set_value({false, std::move(text)}); }

private:
    std::promise<std::pair<bool, std::string>>& p_;
};

// Base64 text of `size` random bytes, made directly (no byte buffer beside it).
std::string random_base64(std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text((size + 2) / 3 * 4, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (char& c : text) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = kAlphabet[x & 63];
    }
    const std::size_t rest = size % 3;
    const std::size_t n = text.size();
    if (rest == 1) {
        text[n - 3] = kAlphabet[(x >> 8) & 0x30];  // low four bits zero
        text[n - 2] = text[n - 1] = '=';
    } else if (rest == 2) {
        text[n - 2] = kAlphabet[(x >> 8) & 0x3c];  // low two bits zero
        text[n - 1] = '=';
    }
    return text;
}

// The fake server in a child process; it writes its port, a token and its roots to the pipe.
struct ServerChild {
    pid_t pid = -1;
    int port = 0;
    std::string token, ca_pem;
};

ServerChild start_server_child() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
        close(fds[0]);
        fake::FakeServer::Options options;
        options.sample_data = false;
        fake::FakeServer server(options);
        const std::string token = fake::issue_token(server.shop());
        const std::string head = std::to_string(server.port()) + "\n" + token + "\n" + server.ca_pem();
        if (write(fds[1], head.data(), head.size()) != static_cast<ssize_t>(head.size())) _exit(2);
        close(fds[1]);
        server.wait();
        _exit(0);
    }
    close(fds[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    ServerChild child;
    child.pid = pid;
    const auto first = all.find('\n'), second = all.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) std::exit(2);
    child.port = std::stoi(all.substr(0, first));
    child.token = all.substr(first + 1, second - first - 1);
    child.ca_pem = all.substr(second + 1);
    return child;
}

}  // namespace

int main() {
    // Before any thread exists in this process.
    ServerChild child = start_server_child();

    const std::size_t size = kMaxBackupBytes;
    auto home = std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    App app{"https://localhost:" + std::to_string(child.port), child.ca_pem, secrets, folders};
    if (!save_api_token(app, child.token)) return 2;

    const std::size_t baseline = peak_resident_bytes();
    json args = json::object();
    args["fileName"] = "bench.quorvel-backup";
    args["contentBase64"] = random_base64(size);
    const std::size_t text_size = args["contentBase64"].get_ref<const std::string&>().size();

    std::promise<std::pair<bool, std::string>> promise;
    auto future = promise.get_future();
    std::unique_ptr<Responder> responder = std::make_unique<PromiseResponder>(promise);
    const auto started = std::chrono::steady_clock::now();
    if (!dispatch_command(command_table(), app, platform::shared_task_pool(), "upload_backup", args, responder))
        return 2;
    auto [ok, text] = future.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t peak = peak_resident_bytes();

    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    std::filesystem::remove_all(home);

    if (!ok) {
        std::cerr << "upload failed: " << text << "\n";
        return 1;
    }
    const auto answer = json::parse(text);
    if (answer["data"]["size_bytes"] != size) {
        std::cerr << "the server received " << answer["data"]["size_bytes"] << " bytes, not " << size << "\n";
        return 1;
    }
    std::fprintf(stderr, "upload_backup: %zu bytes (%zu bytes of Base64 text) in %.2f s, %.1f MiB resident before\n", size,
                 text_size, seconds, baseline / 1048576.0);
    // The aim: at most 3 times the file size.
    bench::print_figure("upload_backup 200 MiB, peak resident memory", "MiB", peak / 1048576.0, size / 1048576.0, 1);
    return 0;
}
