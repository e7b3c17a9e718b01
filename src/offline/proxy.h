#pragma once
// The REST proxy: the one door from the page to the server's API, with the answer cache
// for reads and the change queue for changes made while the server cannot be reached.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/app.h"
#include "host/dispatch.h"
#include "offline/allow_list.h"
#include "platform/http.h"
#include "support/result.h"

namespace quorvel {

inline constexpr const char* kRefusedRequestMessage = "طلب API غير مسموح من تطبيق سطح المكتب.";
// A change kept in the queue answers this prefix, the operation id, ". (" and the client's
// description, ")": the page tells a kept change by that shape (ui/src/core/kept.js), and
// tests/fixtures/kept-locally.json holds the texts that both sides' tests check.
inline constexpr const char* kQueuedChangePrefix = "انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ";
// A change kept behind an earlier change of its path that the server held back (a retry
// status): the same shape, with the server's text in the brackets. The connection works, and
// the page does not take this for offline.
inline constexpr const char* kWaitsBehindHeldPrefix =
    "تغيير سابق على هذا السجل ينتظر رد الخادم؛ حُفظ التغيير محلياً ليُرسل بعده، وسبب الانتظار في قسم المزامنة. المرجع: ";
inline constexpr const char* kNoCachedCopyPrefix = "تعذّر الاتصال بالخادم ولا توجد نسخة محلية لهذه البيانات: ";
// A change that carries a password is never written to the local file: offline it fails
// with this (followed by the client's description), which the page does not take as saved.
inline constexpr const char* kPasswordNeedsConnectionPrefix =
    "يحتاج هذا التغيير إلى اتصال بالخادم ولم يُحفظ لأنه يتضمن كلمة مرور: ";

// A change with a password behind an earlier change of its path that the server held back: it
// can be neither sent nor kept (followed by the server's text).
inline constexpr const char* kPasswordBehindHeldPrefix =
    "لم يُرسل هذا التغيير ولم يُحفظ لأنه يتضمن كلمة مرور، وتغيير سابق على هذا السجل ينتظر رد الخادم (راجع قسم المزامنة): ";

// The answer to a change kept in the queue under this operation id.
std::string queued_change_message(const std::string& operation_id, const std::string& description);
// The answer to a change kept behind a held-back one, whose refusal is `held_text`.
std::string waits_behind_held_message(const std::string& operation_id, const std::string& held_text);

// The proxied request: method in any case, path with optional query, body (null: none).
// Answers the value's compact JSON text.
Result<std::string> api_request(App& app, std::string_view method, const std::string& path,
                                   const nlohmann::json& body);

// The header under which a change goes out with its operation id, by which the server knows it
// again when the sync sends it once more.
inline constexpr const char* kOperationIdHeader = "X-Desktop-Operation-Id";
void with_operation_id_header(platform::HttpRequest& request, const std::string& operation_id);

// A member whose name holds "password" (in any letter case) at any depth of the value.
bool holds_password_member(const nlohmann::json& value);

// Answer cache: one row per session hash and exact path, holding the answer's compact text.
Result<void> cache_response(App& app, const std::string& session_hash, const std::string& path,
                            const std::string& text);
// The stored answer's text (an object gets `_desktop_offline_cached` true), or nothing.
Result<std::optional<std::string>> cached_response(App& app, const std::string& session_hash,
                                                   const std::string& path);

// Change queue: one "pending" row under the id already sent with the change, for the account
// whose session has this hash.
Result<void> enqueue_operation(App& app, const std::string& operation_id, const std::string& method,
                               const std::string& path, const std::optional<nlohmann::json>& body,
                               const std::string& session_hash);

}  // namespace quorvel
