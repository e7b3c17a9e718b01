#pragma once
// Sessions of the fake server, for every route file: the bearer tokens it issued.
// These functions take their own lock (never shop.mutex), so they can be called with or
// without shop.mutex held.
#include <cstdint>
#include <optional>
#include <string>

#include "fake_server/fake_server.h"

namespace quorvel::fake {

// Whether the request carries "Authorization: Bearer <token>" with a token this shop
// issued and has not revoked.
bool authorised(const httplib::Request& request, Shop& shop);

// Answers 401 {"message": "Unauthenticated."} and returns false when the request is not
// authorised: `if (!require_auth(req, res, shop)) return;`
bool require_auth(const httplib::Request& request, httplib::Response& response, Shop& shop);

// The same as require_auth (the spelling some route files use).
inline bool authorized(const httplib::Request& request, httplib::Response& response, Shop& shop) {
    return require_auth(request, response, shop);
}

// The sample account's id (the shop's owner, not among the staff the user list shows).
inline constexpr std::int64_t kSampleOwnerId = 1;

struct SignedIn {
    std::int64_t id = 0;
    std::string name;
};
// The account of the request's session, when it has one.
std::optional<SignedIn> signed_in_user(const httplib::Request& request, Shop& shop);

// Creates or updates the account `id` (the shop's staff sign in with it); a password given
// replaces the stored one, which is kept only as a salted digest. Changing the e-mail ends
// the account's sessions.
void set_account(Shop& shop, std::int64_t id, const std::string& email, const std::string& name,
                 const std::optional<std::string>& password);

// Removes the account `id` and ends its sessions.
void drop_account(Shop& shop, std::int64_t id);

// Issues a new valid token (as a successful sign-in would), for tests that skip signing in.
std::string issue_token(Shop& shop);

// Revokes a token; false when it was not valid.
bool revoke_token(Shop& shop, const std::string& token);

// Drops the shop's session state (the server's destructor calls it).
void forget_sessions(Shop& shop);

}  // namespace quorvel::fake
