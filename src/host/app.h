#pragma once
// The application handle: fixed settings and the services a command reaches.
#include <string>

#include "host/services.h"

namespace quorvel {

inline constexpr const char* kProductName = "Quorvel Desktop";
inline constexpr const char* kIdentifier = "com.quorvel.desktop";
inline constexpr const char* kVersion = "2.6.0";
inline constexpr const char* kUserAgent = "QuorvelDesktop/2.6.0";

struct App {
    std::string server_origin;  // https origin, no trailing slash
    std::string ca_pem;         // trusted roots, embedded at build time
    Services& services;
};

}  // namespace quorvel
