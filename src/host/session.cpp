#include "host/session.h"

#include "host/account.h"
#include "host/api_client.h"
#include "host/vault.h"
#include "support/json_read.h"
#include "support/sha256.h"

namespace quorvel {

namespace {
constexpr const char* kDeviceName = "quorvel-desktop";
constexpr const char* kNoConnection = "تعذّر الاتصال بالخادم: ";
// The request by which resume finds out whether the server answers at all.
constexpr const char* kReachabilityPath = "/api/v1/me";

constexpr const char* kUncarriableToken =
    "رمز الدخول الذي أرسله الخادم يحتوي محارف تحكم لا يمكن إرسالها في ترويسة الطلب؛ لم يُحفظ. تواصل مع مسؤول الخادم.";

using platform::is_success;
}  // namespace

// LoginResponse: an object naming `token` once with a text, or ["token"].
std::optional<std::string> read_login_token(const std::string& body) {
    auto record = read_record(body, {"token"});
    if (!record) return std::nullopt;
    auto it = record->find("token");
    if (it == record->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

CommandResult activate(App& app, const std::string& email, const std::string& password) {
    auto client = TRY(build_api_client(app));

    ordered_json login{{"device_name", kDeviceName}, {"email", email}, {"password", password}};
    const std::string body = write_json(login);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = server_origin(app) + "/api/v1/login";
    request.headers = {json_content_type()};
    request.body = body;
    auto sent = client->send(request);
    if (!sent) return fail(local_request_failure(sent.error()).value_or(kNoConnection + sent.error().description));
    const platform::HttpResponse& response = *sent;

    if (!is_success(response.status)) {
        if (auto message = read_api_error(response)) return fail(std::move(*message));
        return fail(refusal_message(response.status));
    }
    if (response.body_error) return fail(kInvalidAnswer + *response.body_error);
    auto token = read_login_token(response.body);
    if (!token) return fail(std::string(kInvalidAnswer) + kDecodeError);
    // It goes out in the Authorization header of every later request.
    if (!platform::is_header_value_safe(*token)) return fail(kUncarriableToken);

    // Before the token: a stored token never goes with the key of the account signed in before.
    TRY(record_signed_in_account(app, account_key_of_email(email), sha256_hex(*token)));
    TRY(save_api_token(app, *token));
    return ordered_json(nullptr);
}

CommandResult resume(App& app) {
    auto session = TRY(require_session(app));

    bool reachable = false;
    if (auto client = build_api_client(app)) {
        platform::HttpRequest request;
        request.method = "GET";
        request.url = session.origin + kReachabilityPath;
        request.headers = {bearer_header(session.token)};
        // Any answer, a refusal included, shows that the server can be reached; a request that
        // cannot be built (a stored token no header can carry) or is redirected off the server
        // says nothing of the connection and fails on its own.
        auto sent = (*client)->send(request);
        if (!sent)
            if (auto message = local_request_failure(sent.error())) return fail(std::move(*message));
        reachable = sent.has_value();
    }
    ordered_json status;
    status["mode"] = reachable ? "online" : "offline";
    status["message"] = reachable ? kWelcomeOnline : kWelcomeOffline;
    return status;
}

CommandResult clear_local_session(App& app) {
    auto token = TRY(read_api_token(app));

    bool confirmed = false;
    if (token) {
        auto client = TRY(build_api_client(app));
        platform::HttpRequest request;  // no body
        request.method = "POST";
        request.url = server_origin(app) + "/api/v1/logout";
        request.headers = {bearer_header(*token)};
        auto sent = client->send(request);
        confirmed = sent && is_success(sent->status);
    }

    TRY(delete_credential(app, kApiTokenUserName));
    TRY(delete_credential(app, kServerUrlUserName));
    return ordered_json(confirmed ? kSignedOutConfirmed : kSignedOutUnconfirmed);
}

}  // namespace quorvel
