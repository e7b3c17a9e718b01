#pragma once
// The desktop webview shell: one window showing the compiled-in page, and the command
// bridge between that page and the host.
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/responder.h"

namespace quorvel::platform {

// What the window is built from; made once at start and only read afterwards.
struct ShellConfig {
    std::string label = "main";
    std::string title;
    int width = 0, height = 0;          // default inner size
    int min_width = 0, min_height = 0;  // the page never gets less
    std::string server_origin;          // named by the page's content policy
    std::string_view trusted_roots;     // the roots the server's certificate must chain to (PEM)
    // The commands before which the window accepts the server's certificate (the page then
    // loads from the server itself).
    std::set<std::string, std::less<>> server_trust_commands;
    std::string invocation_key;         // every bridge call must carry it
    bool automation = false;            // let WebKitWebDriver drive the window
};

// Called on the main thread for every bridge call that passed the shell's checks; the call is
// answered through the responder, an unknown name too.
using CommandHandler =
    std::function<void(std::string_view name, nlohmann::json& arguments, std::unique_ptr<Responder> responder)>;

// Why the shell could not start; `setup` failures are the window's own.
struct ShellError {
    enum Kind { EventLoop, Setup } kind;
    std::string message;
};

// Sets how the C allocator gives memory back; called first in the process, before any thread
// starts (the arenas are fixed per thread at its first allocation).
void tune_allocator();

// Runs the event loop with the one window until it closes; answers the loop's exit code.
std::expected<int, ShellError> run_shell(const ShellConfig& config, CommandHandler handler, int& argc, char**& argv);

}  // namespace quorvel::platform
