#pragma once
// Backups on the business server: list, create, delete, restore, upload and download.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/dispatch.h"
#include "support/result.h"

namespace quorvel {

inline constexpr std::string_view kBackupExtension = ".quorvel-backup";
inline constexpr std::size_t kMaxBackupBytes = 200 * 1048576;

// The safe backup file name for a suggested name, or the default name with the id.
std::string backup_file_name(std::string_view name, std::int64_t id);
// Present and greater than 0, or "رقم النسخة غير صالح.".
Result<std::int64_t> require_backup_id(std::optional<std::int64_t> id);
// Not absent and not empty, or "أدخل كلمة المرور لتأكيد الاستعادة.".
Result<std::string> require_restore_password(std::optional<std::string> password);
// Empties the answer cache (of every session) and the point-of-sale catalog after a restore.
Result<void> clear_answer_cache_and_catalog(App& app);

// The command bodies, their arguments in the order of their rows.
CommandResult backup_action(App& app, const std::string& action, std::optional<std::int64_t> backup_id,
                            std::optional<std::string> password);
CommandResult upload_backup(App& app, const std::string& file_name, std::string content_base64);
CommandResult download_backup(App& app, std::int64_t backup_id, const std::string& file_name);

}  // namespace quorvel
