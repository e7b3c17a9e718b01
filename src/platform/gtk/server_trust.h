#pragma once
// The web view loads the catalog pictures straight from the server origin. It knows only the
// system's roots, while the program trusts its own built-in ones: when the page reaches for the
// server (once per run, again after a check that found no server), the certificate the server
// presents is checked against the built-in roots for the server's host and, when it passes,
// accepted for that host in the web view as well. Nothing else is accepted: another host, or a
// certificate that chains to no built-in root, stays refused.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace quorvel::platform::gtk {

void trust_server_certificate_once(WebKitWebContext* context, const std::string& server_origin,
                                   std::string_view roots_pem);

}  // namespace quorvel::platform::gtk
