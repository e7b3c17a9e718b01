// Sign-in, sign-out and the signed-in user.
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <httplib.h>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

struct Account {
    std::string email, password, name;
};

struct Sessions {
    std::vector<Account> accounts;
    std::map<std::string, std::string> tokens;  // token -> e-mail
};

std::mutex sessions_mutex;
std::map<const Shop*, Sessions>& all_sessions() {
    static std::map<const Shop*, Sessions> sessions;
    return sessions;
}

std::string random_token() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    static const char* hex = "0123456789abcdef";
    std::string t = std::to_string(rng() % 900 + 100) + "|";
    for (int i = 0; i < 40; ++i) t += hex[rng() % 16];
    return t;
}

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

bool authorised(const httplib::Request& request, Shop& shop) {
    return email_of_session(request, shop).has_value();
}

bool require_auth(const httplib::Request& request, httplib::Response& response, Shop& shop) {
    if (authorised(request, shop)) return true;
    answer(response, 401, {{"message", "Unauthenticated."}});
    return false;
}

std::string issue_token(Shop& shop) {
    std::string token = random_token();
    std::lock_guard lock(sessions_mutex);
    all_sessions()[&shop].tokens[token] = kSampleEmail;
    return token;
}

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
        if (sample_data) s.accounts.push_back({kSampleEmail, kSamplePassword, "صاحب المحل"});
    }

    router.on("POST", "/api/v1/login", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
            !body["password"].is_string()) {
            answer(res, 422, {{"message", "البريد الإلكتروني وكلمة المرور مطلوبان."}});
            return;
        }
        std::string email = body["email"], password = body["password"];
        std::optional<Account> account;
        {
            std::lock_guard lock(sessions_mutex);
            for (const auto& a : all_sessions()[&shop].accounts)
                if (a.email == email && a.password == password) account = a;
        }
        if (!account) {
            answer(res, 422, {{"message", "بيانات الدخول غير صحيحة."}});
            return;
        }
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

    router.on("GET", "/api/v1/me", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        auto email = email_of_session(req, shop);
        if (!email) {
            answer(res, 401, {{"message", "Unauthenticated."}});
            return;
        }
        std::string name;
        {
            std::lock_guard lock(sessions_mutex);
            for (const auto& a : all_sessions()[&shop].accounts)
                if (a.email == *email) name = a.name;
        }
        answer(res, 200, {{"email", *email}, {"name", name}});
    });
}

}  // namespace quorvel::fake
