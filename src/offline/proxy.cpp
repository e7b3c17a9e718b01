#include "offline/proxy.h"

#include "host/account.h"
#include "host/api_client.h"
#include "host/database.h"
#include "host/vault.h"
#include "offline/replay.h"
#include "offline/sync.h"
#include "support/json_text.h"
#include "support/sha256.h"
#include "support/text.h"
#include "support/time.h"
#include "support/uuid.h"

namespace quorvel {
namespace {

using nlohmann::json;

constexpr const char* kSessionExpired = kSessionExpiredMessage;
constexpr const char* kCacheWritePrefix = "تعذّر حفظ نسخة البيانات المحلية: ";
constexpr const char* kCacheReadPrefix = "تعذّر قراءة نسخة البيانات المحلية: ";
constexpr const char* kCacheInvalidPrefix = "نسخة البيانات المحلية غير صالحة: ";
constexpr const char* kQueueBodyPrefix = "تعذّر تجهيز التغيير للحفظ المحلي: ";
constexpr const char* kQueueWritePrefix = "تعذّر حفظ التغيير في طابور المزامنة المحلي: ";
constexpr const char* kOperationIdPrefix = "تعذّر إنشاء معرّف التغيير: ";
constexpr const char* kQueueReadPrefix = "تعذّر قراءة طابور المزامنة المحلي: ";
constexpr const char* kOfflineMarker = "_desktop_offline_cached";

constexpr const char* kUpsertCacheSql =
    "INSERT INTO api_response_cache (principal_hash, path, response_json, fetched_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(principal_hash, path) DO UPDATE SET\n"
    "response_json = excluded.response_json,\n"
    "fetched_at = excluded.fetched_at";

constexpr const char* kSelectCacheSql =
    "SELECT response_json FROM api_response_cache\n"
    "WHERE principal_hash = ?1 AND path = ?2";

// The change belongs to the account of the session that made it (none for an unknown session).
constexpr const char* kInsertOperationSql =
    "INSERT INTO api_operations (id, method, path, body_json, status, created_at, account_key)\n"
    "VALUES (?1, ?2, ?3, ?4, 'pending', ?5,\n"
    "        " QV_ACCOUNT_OF_SESSION("?6") ")";

// A pending change of the same path for the account of this session (?1), with the account rule
// of the sync's own reads; the (account_key, status, created_at) index narrows it to that
// account's pending rows.
constexpr const char* kSelectPendingPathSql =
    "SELECT 1 FROM api_operations\n"
    "WHERE account_key IS " QV_SESSION_ACCOUNT "\n"
    "  AND status = 'pending' AND path = ?2\n"
    "LIMIT 1";

// "password" anywhere in the name, in any letter case: new_password, Password, current_password...
bool names_a_password(std::string_view name) {
    return ascii_lower(name).find("password") != std::string::npos;
}

Result<bool> holds_pending_change(App& app, const std::string& session_hash, const std::string& path) {
    // No file yet: nothing is held, and a change is no reason to create one.
    const std::filesystem::path file = TRY(database_path(app));
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return false;
    Connection db = TRY(open_database(file, app.services.file_checks));
    Statement select = TRY(Statement::prepare(db, kSelectPendingPathSql, {session_hash, path}, kQueueReadPrefix));
    return TRY_PREFIX(select.step(), kQueueReadPrefix);
}

// What became of the held changes of a path, sent ahead of a new change of it.
struct Ahead {
    enum class State { clear, lost, held } state = State::clear;
    std::string held_text;               // held: the server's refusal
    platform::TransportError transport;  // lost: the failure
};

// Sends the held changes of the session's account and path first, oldest first and each with its
// own operation id, as the sync does: sent after the new change, they would overwrite it. One
// run at a time per profile. A queue that cannot be read gives nothing to send first, and the
// change goes out all the same (the damage is shown on its own).
Result<Ahead> send_held_changes_first(App& app, platform::HttpClient& client, const std::string& token,
                                      const std::string& session_hash, const std::string& path) {
    using Outcome = Replayed::Outcome;
    auto held = holds_pending_change(app, session_hash, path);
    if (held && !*held) return Ahead{};
    auto run = TRY(SendRun::start(app));
    auto ops = read_pending_operations(app, session_hash);  // read after the lock: a sync may have sent them
    if (!ops) return Ahead{};
    for (const auto& op : *ops) {
        if (op.path != path) continue;
        auto replayed = TRY(replay_operation(app, client, token, op));
        if (replayed.outcome == Outcome::held) return Ahead{Ahead::State::held, std::move(replayed.text), {}};
        if (replayed.outcome == Outcome::no_answer) return Ahead{Ahead::State::lost, {}, std::move(replayed.transport)};
    }
    return Ahead{};
}

}  // namespace

std::string waits_behind_held_message(const std::string& operation_id, const std::string& held_text) {
    return kWaitsBehindHeldPrefix + operation_id + ". (" + held_text + ")";
}

std::string queued_change_message(const std::string& operation_id, const std::string& description) {
    return kQueuedChangePrefix + operation_id + ". (" + description + ")";
}

void with_operation_id_header(platform::HttpRequest& request, const std::string& operation_id) {
    request.headers.emplace_back(kOperationIdHeader, operation_id);
}

bool holds_password_member(const json& value) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (names_a_password(name) || holds_password_member(member)) return true;
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (holds_password_member(element)) return true;
    }
    return false;
}

Result<void> cache_response(App& app, const std::string& session_hash, const std::string& path,
                            const std::string& text) {
    Connection db = TRY(open_local_database(app));
    std::string now = rfc3339_now();
    return execute(db, kUpsertCacheSql, {session_hash, path, text, now}, kCacheWritePrefix);
}

Result<std::optional<std::string>> cached_response(App& app, const std::string& session_hash,
                                                   const std::string& path) {
    json value;
    {
        Connection db = TRY(open_local_database(app));
        Statement select = TRY(Statement::prepare(db, kSelectCacheSql, {session_hash, path}, kCacheReadPrefix));
        bool found = TRY_PREFIX(select.step(), kCacheReadPrefix);
        if (!found) return std::optional<std::string>();
        value = TRY_PREFIX(parse_json(select.column_text_view(0)), kCacheInvalidPrefix);
    }
    if (value.is_object()) value[kOfflineMarker] = true;
    return std::optional<std::string>(write_json(value));
}

Result<void> enqueue_operation(App& app, const std::string& operation_id, const std::string& method,
                               const std::string& path, const std::optional<json>& body,
                               const std::string& session_hash) {
    std::optional<std::string> body_text;
    if (body) body_text = TRY_PREFIX(write_json_strict(*body), kQueueBodyPrefix);
    Connection db = TRY(open_local_database(app));
    std::string now = rfc3339_now();
    return execute(db, kInsertOperationSql, {operation_id, method, path, body_text, now, session_hash},
                   kQueueWritePrefix);
}

namespace {

// One proxied call: what goes out, and what the queue keeps of a change that cannot.
struct ProxiedCall {
    std::string method;
    std::string path;  // raw, as the cache and the queue keep it
    std::optional<json> body;
    std::optional<std::string> body_text;  // the body as sent
    std::string session_hash;
    std::string operation_id;  // a change's
    bool is_change() const { return method != "GET"; }
};

// curl refuses a raw space and the allowed queries may hold one: those bytes (and non-ASCII
// ones) go out percent-encoded.
platform::HttpRequest proxied_request(const std::string& origin, const std::string& token, const ProxiedCall& call) {
    platform::HttpRequest request;
    request.method = call.method;
    request.url = origin + encode_url_path(call.path);
    request.headers.push_back(bearer_header(token));
    if (call.is_change()) with_operation_id_header(request, call.operation_id);
    if (call.body_text) {
        request.body = *call.body_text;
        request.headers.push_back(json_content_type());
    }
    return request;
}

// The answer and its cached copy are one text: the value written out once (it was read as
// JSON, so its strings are UTF-8 and writing loses nothing).
Result<std::string> answer_of(const platform::HttpResponse& response) {
    json value = TRY(check_server_response(response));
    return write_json(value);
}

// A read's answer is kept as the copy that answers for it while the server cannot be reached.
Result<std::string> send_read(App& app, platform::HttpClient& client, const platform::HttpRequest& request,
                              const ProxiedCall& call) {
    auto sent = client.send(request);
    if (!sent) {
        if (auto message = local_request_failure(sent.error())) return fail(std::move(*message));
        std::optional<std::string> copy = TRY(cached_response(app, call.session_hash, call.path));
        if (!copy) return fail(kNoCachedCopyPrefix + sent.error().description);
        return std::move(*copy);
    }
    std::string text = TRY(answer_of(*sent));
    TRY(cache_response(app, call.session_hash, call.path, text));
    return text;
}

// A change that got no answer waits in the queue, unless the fault is local.
Result<std::string> keep_unsent_change(App& app, const ProxiedCall& call, const platform::TransportError& error) {
    if (auto message = local_request_failure(error)) return fail(std::move(*message));
    // The queue is a plain file: a password must not be left lying in it.
    if (call.body && holds_password_member(*call.body))
        return fail(kPasswordNeedsConnectionPrefix + error.description);
    TRY(enqueue_operation(app, call.operation_id, call.method, call.path, call.body, call.session_hash));
    return fail(queued_change_message(call.operation_id, error.description));
}

// A change goes out after the held changes of its path, and waits behind one the server holds back.
Result<std::string> send_change(App& app, platform::HttpClient& client, const std::string& token,
                                const platform::HttpRequest& request, const ProxiedCall& call) {
    Ahead ahead = TRY(send_held_changes_first(app, client, token, call.session_hash, call.path));
    if (ahead.state == Ahead::State::held) {
        if (call.body && holds_password_member(*call.body)) return fail(kPasswordBehindHeldPrefix + ahead.held_text);
        TRY(enqueue_operation(app, call.operation_id, call.method, call.path, call.body, call.session_hash));
        return fail(waits_behind_held_message(call.operation_id, ahead.held_text));
    }
    // Lost while the held ones went: the new change is kept behind those still waiting.
    if (ahead.state == Ahead::State::lost) return keep_unsent_change(app, call, ahead.transport);
    auto sent = client.send(request);
    if (!sent) return keep_unsent_change(app, call, sent.error());
    return answer_of(*sent);
}

}  // namespace

Result<std::string> api_request(App& app, std::string_view method_arg, const std::string& path, const json& body_arg) {
    const std::string& origin = server_origin(app);
    const std::string method = upper_case_method(method_arg);
    if (!is_allowed_api_request(method, path) || !passes_path_tests(path)) return fail(kRefusedRequestMessage);

    std::optional<std::string> token = TRY(read_api_token(app));
    if (!token) return fail(kSessionExpired);
    std::unique_ptr<platform::HttpClient> client = TRY(build_api_client(app));

    ProxiedCall call{method, path, std::nullopt, std::nullopt, sha256_hex(*token), {}};
    if (call.is_change()) call.operation_id = TRY_PREFIX(new_uuid_v4(), kOperationIdPrefix);
    if (!body_arg.is_null()) {
        call.body = body_arg;
        // Not built is a local fault, not a lost connection: never sent, queued or served from the copy.
        call.body_text = TRY_PREFIX(write_json_strict(*call.body), kRequestNotBuiltPrefix);
    }
    const platform::HttpRequest request = proxied_request(origin, *token, call);
    if (call.is_change()) return send_change(app, *client, *token, request, call);
    return send_read(app, *client, request, call);
}

}  // namespace quorvel
