/*
 * Implements the backup commands against the business server. Each one needs an online session and
 * an API client, sends a single request with a connectivity message, and returns the checked
 * server answer as ordered JSON. Only after a restore succeeds does it empty the local answer
 * cache and product catalog. Uploads decode base64 within a size limit and send it as multipart;
 * downloads are saved under a reduced file name.
 */
#include "transfers/backups.h"

#include <span>

#include "host/database.h"
#include "host/vault.h"
#include "transfers/downloads.h"
#include "transfers/transfer_client.h"

namespace quorvel {

namespace {

constexpr const char* kNeedsInternet =
    "النسخ الاحتياطي يحتاج اتصالاً بالإنترنت. تحقق من الاتصال وأعد المحاولة. (";
// This statement removes at most 256 cached answers, chosen by rowid. The count it yields decides
// which space call follows.
constexpr const char* kForgetCachedAnswers =
    "DELETE FROM api_response_cache WHERE rowid IN (SELECT rowid FROM api_response_cache LIMIT 256)";
constexpr const char* kClearCatalog = "DELETE FROM pos_products";

// For example, id 7 with tail "/restore" gives /api/v1/backups/7/restore, and an empty tail gives
// the backup's own path.
std::string id_path(std::int64_t id, std::string_view tail = {}) {
    return "/api/v1/backups/" + std::to_string(id) + std::string(tail);
}

}  // namespace

// Dots are stripped after the character filter. For example, "..my backup.quorvel-backup" becomes
// "mybackup.quorvel-backup", while "abc.txt" with id 3 becomes "quorvel-backup-3.quorvel-backup".
std::string backup_file_name(std::string_view name, std::int64_t id) {
    const std::string kept = file_name_chars(name);
    std::string_view trimmed = kept;
    while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
    while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
    if (trimmed.empty() || !trimmed.ends_with(kBackupExtension))
        return "quorvel-backup-" + std::to_string(id) + std::string(kBackupExtension);
    return std::string(trimmed);
}

Result<std::int64_t> require_backup_id(std::optional<std::int64_t> id) {
    if (!id || *id <= 0) return fail("رقم النسخة غير صالح.");
    return *id;
}

Result<std::string> require_restore_password(std::optional<std::string> password) {
    if (!password || password->empty()) return fail("أدخل كلمة المرور لتأكيد الاستعادة.");
    return std::move(*password);
}

Result<void> clear_answer_cache_and_catalog(App& app) {
    constexpr const char* prefix = "تعذّر تفريغ البيانات المحلية القديمة: ";
    // A failure to open the database passes on its own message; only the two delete steps get the
    // prefix.
    Connection connection = TRY(open_local_database(app));
    const std::int64_t forgotten = TRY_PREFIX(forget_rows(connection, kForgetCachedAnswers, {}), prefix);
    TRY_PREFIX(connection.run_batch(kClearCatalog), prefix);
    // Both are empty whatever this finds; the space is used again by later rows where it stays.
    (void)(forgotten > 0 ? give_back_forgotten_space(connection) : give_back_free_space(connection));
    return {};
}

CommandResult backup_action(App& app, const std::string& action, std::optional<std::int64_t> backup_id,
                            std::optional<std::string> password_arg) {
    // The session and client are obtained before the action is looked at, so an unknown action
    // with no session reports the missing session.
    const OnlineSession session = TRY(require_session(app));
    auto client = TRY(build_api_client(app, kTransferTimeouts));

    platform::HttpRequest request;
    std::string restore_body;
    if (action == "list") {
        request = session_request(session, "GET", "/api/v1/backups");
    } else if (action == "create") {
        request = session_request(session, "POST", "/api/v1/backups");
    } else if (action == "delete") {
        const std::int64_t id = TRY(require_backup_id(backup_id));
        request = session_request(session, "DELETE", id_path(id));
    } else if (action == "restore") {
        // The password is checked before the id, so a restore missing both reports the password.
        const std::string password = TRY(require_restore_password(std::move(password_arg)));
        const std::int64_t id = TRY(require_backup_id(backup_id));
        request = session_request(session, "POST", id_path(id, "/restore"));
        // write_json replaces bytes that are not UTF-8 in the password with U+FFFD instead of
        // failing.
        restore_body = write_json(json{{"password", password}});
        request.headers.push_back(json_content_type());
        request.body = restore_body;
    } else {
        return fail("إجراء نسخ احتياطي غير معروف.");
    }

    const auto response = TRY(send_or_fail(*client, request, kNeedsInternet));
    json value = TRY(check_server_response(response));
    // Clearing runs only after the server's answer passes the check. If clearing fails, the
    // command fails even though the server has already restored.
    if (action == "restore") TRY(clear_answer_cache_and_catalog(app));
    return ordered_json(std::move(value));
}

CommandResult upload_backup(App& app, const std::string& file_name_arg, std::string content_base64) {
    const OnlineSession session = TRY(require_session(app));

    // Decoding enforces kMaxBackupBytes (200 MiB), with separate messages for unreadable content
    // and for a file that is too large.
    const std::vector<std::byte> bytes = TRY(decode_upload(std::move(content_base64), kMaxBackupBytes,
                                                           "تعذّرت قراءة الملف المختار.",
                                                           "حجم ملف النسخة غير مقبول (الحد الأقصى 200 ميغابايت)."));

    // The id 0 matters only for the fallback name, which becomes quorvel-backup-0.quorvel-backup.
    const std::string file_name = backup_file_name(file_name_arg, 0);
    // The part holds a non-owning span over bytes, which stays alive until the function returns,
    // after the send.
    platform::MultipartPart part{"backup_file", file_name, "application/octet-stream", std::span(bytes)};

    auto client = TRY(build_api_client(app, kTransferTimeouts));
    auto request = session_request(session, "POST", "/api/v1/backups/upload");
    request.multipart.push_back(std::move(part));
    // The extra prefix gives failures in preparing the upload their own message, separate from the
    // connectivity one.
    const auto response = TRY(send_or_fail(*client, request, kNeedsInternet, "تعذّر تجهيز الملف للرفع: "));
    return ordered_json(TRY(check_server_response(response)));
}

CommandResult download_backup(App& app, std::int64_t id, const std::string& file_name) {
    const OnlineSession session = TRY(require_session(app));
    auto client = TRY(build_api_client(app, kTransferTimeouts));

    const auto response = TRY(send_or_fail(*client, session_request(session, "GET", id_path(id, "/download")),
                                           kNeedsInternet));
    // The download is saved under a reduced name, or quorvel-backup-<id> when the given name lacks
    // the backup extension.
    return ordered_json(TRY(save_download(app, response, backup_file_name(file_name, id), kBackupExtension,
                                          "تعذّر تنزيل النسخة (HTTP ")));
}

}  // namespace quorvel
