#pragma once
// Sessions of the fake server, for every route file: the bearer tokens it issued.
// These functions take their own lock (never shop.mutex), so they can be called with or
// without shop.mutex held.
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

// Issues a new valid token (as a successful sign-in would), for tests that skip signing in.
std::string issue_token(Shop& shop);

// Revokes a token; false when it was not valid.
bool revoke_token(Shop& shop, const std::string& token);

// Drops the shop's session state (the server's destructor calls it).
void forget_sessions(Shop& shop);

}  // namespace quorvel::fake
