/*
 * Prepares and runs the desktop process. A random invocation key is made first, because the shell
 * configuration carries it. The configuration is then built on a thread of its own with a large
 * stack, and joined before anything reads it. Next come the secret store, folders, task pool and
 * App. A handler sends every page command through the command table. The process ends through
 * std::_Exit with the shell's code, or through die.
 */
#include "lib.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/rand.h>

#include "build_config.h"
#include "platform/glib/known_folders.h"
#include "platform/shell.h"
#include "platform/task_pool.h"
#include "support/embedded_roots.h"
#include "support/hex.h"

#include "platform/libsecret/libsecret_store.h"

namespace quorvel {

namespace {

// Stack size given to the startup thread through pthread_attr_setstacksize.
constexpr std::size_t kStartupStack = 8388608;  // 8 MiB

// Flushes stderr first because std::_Exit need not flush streams. It also skips static destructors
// and atexit handlers. Status 101 unless told otherwise.
[[noreturn]] void die(const std::string& message, int status = 101) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(status);
}

// Answers nothing when RAND_bytes does not report success (any result other than 1).
std::optional<std::string> invocation_key() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
    return hex_text(bytes);
}

// Handed to the startup thread by pointer. config stays empty when building fails.
struct StartupJob {
    int argc;
    char** argv;
    std::string key;
    std::optional<platform::ShellConfig> config;
};

// Only command rows marked trusts_server are collected, such as api_request. "--automation" must
// match a whole argument after argv[0] exactly.
platform::ShellConfig build_shell_config(const StartupJob& job) {
    platform::ShellConfig config;
    config.title = kProductName;
    config.width = 1180;
    config.height = 780;
    config.min_width = 760;
    config.min_height = 620;
    config.server_origin = QUORVEL_SERVER_ORIGIN;
    config.trusted_roots = embedded_roots();
    for (const auto& row : command_table())
        if (row.trusts_server) config.server_trust_commands.insert(row.name);
    config.invocation_key = job.key;
    for (int i = 1; i < job.argc; ++i)
        if (std::string_view(job.argv[i]) == "--automation") config.automation = true;
    return config;
}

// Catches every exception so that none leaves the thread function, where it would end the process.
// A failure shows only as an empty config, which run reports.
void* build_on_startup_thread(void* data) {
    auto* job = static_cast<StartupJob*>(data);
    try {
        job->config = build_shell_config(*job);
    } catch (...) {
        job->config.reset();
    }
    return nullptr;
}

}  // namespace

void run(int argc, char** argv) {
    platform::tune_allocator();
    std::optional<std::string> key = invocation_key();
    if (!key) die("error while running Quorvel Desktop: no random bytes for the invocation key");

    // The context is built on a thread of its own with a large stack, awaited at once.
    StartupJob job{argc, argv, *key, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStartupStack);
    pthread_t thread;
    // pthread_create returns its error number rather than setting errno, so strerror takes err.
    if (int err = pthread_create(&thread, &attr, build_on_startup_thread, &job); err != 0)
        die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
    pthread_attr_destroy(&attr);
    // The job lives on this stack, so the thread must have finished before job.config is read.
    if (int err = pthread_join(thread, nullptr); err != 0)
        die(std::string("failed to join thread: ") + std::strerror(err));
    if (!job.config) die("the generated application context failed during its creation");

    // The program's services and handle. run() never returns (it ends the process), so they
    // outlive the tasks that still use them when the window closes.
    std::unique_ptr<platform::SecretStore> secrets = platform::make_libsecret_store();
    platform::GLibKnownFolders folders;
    Services services{*secrets, folders, platform::make_task_pool()};
    App app{QUORVEL_SERVER_ORIGIN, std::string(embedded_roots()), services};

    auto handler = [&app](std::string_view name, json& arguments, std::unique_ptr<Responder> responder) {
        if (!dispatch_command(command_table(), app, app.services.pool, name, arguments, responder))
            responder->reject(unknown_command_message(name));
    };
    // The shell answers an exit code or an error. Both error kinds end through die with status
    // 101; only the message prefix differs.
    auto code = platform::run_shell(*job.config, handler, argc, argv);
    if (!code) {
        if (code.error().kind == platform::ShellError::Setup) die("Failed to setup app: " + code.error().message);
        die("error while running Quorvel Desktop: " + code.error().message);
    }
    // std::_Exit below may leave buffered output unwritten.
    std::fflush(stdout);
    std::fflush(stderr);
    // Tasks still running end with the process, unanswered.
    std::_Exit(*code);
}

}  // namespace quorvel
