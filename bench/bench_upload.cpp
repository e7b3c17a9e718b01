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
#include <iostream>
#include <random>
#include <string>

#include "bench/bench_common.h"
#include "host/vault.h"
#include "lib.h"
#include "doubles/memory_secret_store.h"
#include "transfers/backups.h"

namespace {

using namespace quorvel;
using bench::BenchFolders;
using bench::ServerChild;

// Peak resident set of this process in bytes (VmHWM).
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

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

}  // namespace

int main() {
    // Before any thread exists in this process.
    ServerChild child = bench::start_server_child();

    const std::size_t size = kMaxBackupBytes;
    auto home = std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    platform::MemorySecretStore secrets;
    BenchFolders folders(home);
    Services services{secrets, folders, platform::make_task_pool()};
    App app{"https://localhost:" + std::to_string(child.port), child.ca_pem, services};
    if (!save_api_token(app, child.token)) return 2;

    const std::size_t baseline = peak_resident_bytes();
    json args = json::object();
    args["fileName"] = "bench.quorvel-backup";
    args["contentBase64"] = random_base64(size);
    const std::size_t text_size = args["contentBase64"].get_ref<const std::string&>().size();

    const auto started = std::chrono::steady_clock::now();
    auto [ok, text] = bench::call(app, "upload_backup", std::move(args));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t peak = peak_resident_bytes();

    child.stop();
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
