#pragma once
// The web view loads the catalog pictures straight from the server origin. It knows only the
// system's roots, while the program trusts its own built-in ones: when the page reaches for the
// server (once per run, again after a check that found no server), the certificate the server
// presents is checked against the built-in roots for the server's host and, when it passes,
// accepted for that host in the web view as well. Nothing else is accepted: another host, or a
// certificate that chains to no built-in root, stays refused.
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace quorvel::platform::gtk {

// One per window.
class ServerTrust {
public:
    void check_once(WebKitWebContext* context, const std::string& server_origin, std::string_view roots_pem);

private:
    // A check is running or has let the server in; a check that could not reach the server sets
    // it back to false, so that a later call tries again. Shared with the running check.
    std::shared_ptr<bool> started_ = std::make_shared<bool>(false);
};

}  // namespace quorvel::platform::gtk
