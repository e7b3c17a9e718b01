#pragma once
// The application handle: fixed settings and the services a command reaches.
#include <string>

#include "host/services.h"

namespace quorvel {

inline constexpr const char* kProductName = "Quorvel Desktop";
inline constexpr const char* kIdentifier = "com.quorvel.desktop";
// QUORVEL_VERSION: CMake's project version, given to every build.
inline constexpr const char* kUserAgent = "QuorvelDesktop/" QUORVEL_VERSION;

struct App {
    std::string server_origin;  // https origin, no trailing slash
    std::string ca_pem;         // trusted roots, embedded at build time
    Services& services;
};

}  // namespace quorvel
