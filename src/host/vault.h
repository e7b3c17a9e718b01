#pragma once
// The session token in the credential store, and the online session made from it.
#include <optional>
#include <string>

#include "host/app.h"
#include "support/result.h"

namespace quorvel {

struct OnlineSession {
    std::string origin;
    std::string token;
};

inline constexpr const char* kApiTokenUserName = "api-token";
inline constexpr const char* kServerUrlUserName = "server-url";
inline constexpr const char* kSessionExpiredMessage = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";

// One entry of the credential store: the service, a user name, and the label
// (user name, ".", service) under which the desktop's keyring shows it.
struct CredentialEntry {
    std::string service;
    std::string user;
    std::string label;
};
// Failure: the store's description (callers add the access prefix).
Result<CredentialEntry> credential_entry(const std::string& user_name);

// The token, or nothing when no entry exists.
Result<std::optional<std::string>> read_api_token(App& app);
Result<void> save_api_token(App& app, const std::string& token);
// A missing entry counts as deleted.
Result<void> delete_credential(App& app, const std::string& user_name);
// The origin and the stored token; no token: the session-expired message.
Result<OnlineSession> require_session(App& app);

}  // namespace quorvel
