// Sign-in, sign-out and the signed-in user.
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include <httplib.h>
#include <openssl/evp.h>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

// Passwords are kept only as a salted SHA-256; an account without one cannot sign in.
struct Account {
    // The id is how set_account and drop_account find an account, so the account keeps its
    // identity when its email changes; sign-in and /me find it by email instead.
    std::int64_t id = 0;
    std::string email, name, salt, password_hash;
};

// One per Shop: the accounts that can sign in, and the live bearer tokens, each mapped to the
// email it was issued for. Changing or dropping an account erases tokens by that email.
struct Sessions {
    std::vector<Account> accounts;
    std::map<std::string, std::string> tokens;  // token -> e-mail
};

// Guards all_sessions(); it is not recursive, so a function holding it must not call
// email_of_session or any other function here that locks it.
std::mutex sessions_mutex;
// Keyed by the Shop's address. operator[] inserts an empty Sessions for a shop not yet seen, so
// the lookups below always succeed; forget_sessions removes the entry.
std::map<const Shop*, Sessions>& all_sessions() {
    static std::map<const Shop*, Sessions> sessions;
    return sessions;
}

// Gives "NNN|" and then 40 hex digits, where NNN = rng() % 900 + 100 is always three digits (rng()
// = 5 gives "105|"). Its own mutex lets callers mint a token without holding sessions_mutex.
std::string random_token() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    static const char* hex = "0123456789abcdef";
    std::string t = std::to_string(rng() % 900 + 100) + "|";
    for (int i = 0; i < 40; ++i) t += hex[rng() % 16];
    return t;
}

// Salt comes before password, and each digest byte becomes two hex digits, high nibble first, so
// 0xA7 becomes "a7" and the 32-byte SHA-256 becomes 64 characters.
std::string password_digest(const std::string& salt, const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string text = salt + password;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void set_password(Account& account, const std::string& password) {
    // Skips the four-character "NNN|" prefix and keeps the next 16 hex digits, so every call draws
    // a fresh salt and hash, even for an unchanged password.
    account.salt = random_token().substr(4, 16);
    account.password_hash = password_digest(account.salt, password);
}

bool password_matches(const Account& account, const std::string& password) {
    return !account.password_hash.empty() && password_digest(account.salt, password) == account.password_hash;
}

// The prefix match is exact and case-sensitive: "Bearer abc" yields "abc", while "bearer abc" or a
// missing header yields nothing.
std::optional<std::string> bearer(const httplib::Request& request) {
    std::string value = request.get_header_value("Authorization");
    if (!value.starts_with("Bearer ")) return std::nullopt;
    return value.substr(7);
}

std::optional<std::string> email_of_session(const httplib::Request& req, Shop& shop) {
    auto token = bearer(req);
    if (!token) return std::nullopt;
    std::lock_guard lock(sessions_mutex);
    auto& s = all_sessions()[&shop];
    auto it = s.tokens.find(*token);
    if (it == s.tokens.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Checks only that the token is live; unlike signed_in_user, it does not need an account with that
// email to still exist.
bool authorised(const httplib::Request& request, Shop& shop) {
    return email_of_session(request, shop).has_value();
}

bool require_auth(const httplib::Request& request, httplib::Response& response, Shop& shop) {
    if (authorised(request, shop)) return true;
    answer(response, 401, {{"message", "Unauthenticated."}});
    return false;
}

// email_of_session locks and releases sessions_mutex before this scan locks it again. A live token
// with no matching account, such as one from issue_token without a sample owner, gives nothing.
std::optional<SignedIn> signed_in_user(const httplib::Request& request, Shop& shop) {
    auto email = email_of_session(request, shop);
    if (!email) return std::nullopt;
    std::lock_guard lock(sessions_mutex);
    for (const auto& a : all_sessions()[&shop].accounts)
        if (a.email == *email) return SignedIn{a.id, a.name};
    return std::nullopt;
}

// Creates the account on first use of an id, so one call serves both create and update. The name
// always changes; a nullopt password leaves the stored hash as it is.
void set_account(Shop& shop, std::int64_t id, const std::string& email, const std::string& name,
                 const std::optional<std::string>& password) {
    std::lock_guard lock(sessions_mutex);
    auto& s = all_sessions()[&shop];
    auto it = std::ranges::find(s.accounts, id, &Account::id);
    if (it == s.accounts.end()) {
        Account added;
        added.id = id;
        it = s.accounts.insert(s.accounts.end(), std::move(added));
    }
    if (it->email != email) {
        // Sessions signed in under the old address end with it.
        std::erase_if(s.tokens, [&](const auto& entry) { return entry.second == it->email; });
        it->email = email;
    }
    it->name = name;
    if (password) set_password(*it, *password);
}

// An unknown id does nothing. Tokens are erased while it->email is still valid, before the account
// itself is erased.
void drop_account(Shop& shop, std::int64_t id) {
    std::lock_guard lock(sessions_mutex);
    auto& s = all_sessions()[&shop];
    auto it = std::ranges::find(s.accounts, id, &Account::id);
    if (it == s.accounts.end()) return;
    std::erase_if(s.tokens, [&](const auto& entry) { return entry.second == it->email; });
    s.accounts.erase(it);
}

// Grants a kSampleEmail session with no password check.
std::string issue_token(Shop& shop) {
    std::string token = random_token();
    std::lock_guard lock(sessions_mutex);
    all_sessions()[&shop].tokens[token] = kSampleEmail;
    return token;
}

// Returns true only when the token existed and was removed.
bool revoke_token(Shop& shop, const std::string& token) {
    std::lock_guard lock(sessions_mutex);
    return all_sessions()[&shop].tokens.erase(token) > 0;
}

void forget_sessions(Shop& shop) {
    std::lock_guard lock(sessions_mutex);
    all_sessions().erase(&shop);
}

void register_session_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(sessions_mutex);
        auto& s = all_sessions()[&shop];
        if (sample_data) {
            Account owner;
            owner.id = kSampleOwnerId;
            owner.email = kSampleEmail;
            owner.name = "صاحب المحل";
            set_password(owner, kSamplePassword);
            s.accounts.push_back(owner);
        }
    }

    router.on("POST", "/api/v1/login", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        // With exceptions off, malformed JSON parses to a discarded value, which is not an object,
        // so it gets the same 422 as missing fields.
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
            !body["password"].is_string()) {
            answer(res, 422, {{"message", "البريد الإلكتروني وكلمة المرور مطلوبان."}});
            return;
        }
        std::string email = body["email"], password = body["password"];
        // The account is copied so it can be used after the lock is released. The loop keeps
        // scanning, so among accounts sharing an email the last one whose password matches wins.
        std::optional<Account> account;
        {
            std::lock_guard lock(sessions_mutex);
            for (const auto& a : all_sessions()[&shop].accounts)
                if (a.email == email && password_matches(a, password)) account = a;
        }
        if (!account) {
            answer(res, 422, {{"message", "بيانات الدخول غير صحيحة."}});
            return;
        }
        // The token is tied to the email copied above, not to the account record.
        std::string token = random_token();
        {
            std::lock_guard lock(sessions_mutex);
            all_sessions()[&shop].tokens[token] = account->email;
        }
        answer(res, 200, {{"token", token}, {"user", {{"name", account->name}, {"email", account->email}}}});
    });

    router.on("POST", "/api/v1/logout", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        auto token = bearer(req);
        if (!token || !revoke_token(shop, *token)) {
            answer(res, 401, {{"message", "Unauthenticated."}});
            return;
        }
        answer(res, 200, {{"message", "تم تسجيل الخروج."}});
    });

    // When no account carries the session's email, the route still answers 200 with id 0 and an
    // empty name.
    router.on("GET", "/api/v1/me", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        auto email = email_of_session(req, shop);
        if (!email) {
            answer(res, 401, {{"message", "Unauthenticated."}});
            return;
        }
        std::string name;
        std::int64_t id = 0;
        {
            std::lock_guard lock(sessions_mutex);
            for (const auto& a : all_sessions()[&shop].accounts)
                if (a.email == *email) name = a.name, id = a.id;
        }
        answer(res, 200, {{"email", *email}, {"name", name}, {"user", {{"id", id}, {"name", name}, {"email", *email}}}});
    });
}

}  // namespace quorvel::fake
