#include "host/session.h"

#include <filesystem>

#include "host/account.h"
#include "host/api_client.h"
#include "host/database.h"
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

// A cached answer is read only under the hash of its session's token: once the session has
// ended, its rows can never be read again.
constexpr const char* kForgetOtherSessions =
    "DELETE FROM api_response_cache WHERE rowid IN"
    " (SELECT rowid FROM api_response_cache WHERE principal_hash <> ?1 LIMIT 256)";
constexpr const char* kForgetSession =
    "DELETE FROM api_response_cache WHERE rowid IN"
    " (SELECT rowid FROM api_response_cache WHERE principal_hash = ?1 LIMIT 256)";

using platform::is_success;

// Deletes the cache rows that `forget_sql` takes for `session_hash`, a few at a time so that
// no step holds the write lock for long, then gives their space back to the file system. The
// sign-in or sign-out has happened whatever this finds: a failure leaves the rows to the next.
void forget_cached_answers(App& app, const char* forget_sql, const std::string& session_hash) {
    // No file yet: nothing to forget, and no reason to make one.
    std::error_code missing;
    if (auto path = database_path(app); !path || !std::filesystem::exists(*path, missing)) return;
    auto connection = open_local_database(app);
    if (!connection) return;
    (void)forget_rows(*connection, forget_sql, {session_hash});  // what was deleted is given back all the same
    (void)give_back_forgotten_space(*connection);  // the space stays in the file, used again by later rows
}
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

    // The account is recorded only once its token is stored, and neither stays when the other
    // fails. Between the two steps no account is recorded: whatever is made then belongs to
    // whoever holds the stored token (a program ended there keeps that state, never another
    // account's key beside this token).
    const std::optional<std::string> earlier_token = TRY(read_api_token(app));
    const std::optional<SignedInAccount> earlier_account = TRY(forget_signed_in_account(app));
    auto put_back_account = [&] {
        if (earlier_account) (void)restore_signed_in_account(app, *earlier_account);  // the failure above is the news
    };
    if (auto saved = save_api_token(app, *token); !saved) {
        put_back_account();
        return fail(saved.error());
    }
    if (auto recorded = record_signed_in_account(app, account_key_of_email(email), sha256_hex(*token)); !recorded) {
        // The earlier token back (none: the new one goes); a failure here leaves no account
        // recorded beside the stored token, as between the steps.
        if (earlier_token) (void)save_api_token(app, *earlier_token);
        else (void)delete_credential(app, kApiTokenUserName);
        put_back_account();
        return fail(recorded.error());
    }
    forget_cached_answers(app, kForgetOtherSessions, sha256_hex(*token));
    return ordered_json(nullptr);
}

CommandResult resume(App& app) {
    start_file_check(app);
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
    if (token) forget_cached_answers(app, kForgetSession, sha256_hex(*token));
    return ordered_json(confirmed ? kSignedOutConfirmed : kSignedOutUnconfirmed);
}

}  // namespace quorvel
