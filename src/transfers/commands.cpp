/*
 * Registers the six transfer commands. Each entry gives the command name, the argument types, and
 * the JSON argument names in the order the handler takes them; every command runs in task mode.
 */
#include "transfers/commands.h"

#include "transfers/backups.h"
#include "transfers/images.h"
#include "transfers/reports.h"

namespace quorvel {

CommandTable transfer_commands() {
    return {
        command<arg::Text, arg::OptionalInt64, arg::OptionalText>("backup_action", Mode::Task,
                                                                  {"action", "backupId", "password"}, backup_action),
        command<arg::Text, arg::Text>("upload_backup", Mode::Task, {"fileName", "contentBase64"}, upload_backup),
        command<arg::Int64, arg::Text>("download_backup", Mode::Task, {"backupId", "fileName"}, download_backup),
        command<arg::Text, arg::Text>("download_report", Mode::Task, {"from", "to"}, download_report),
        command<arg::Text, arg::Int64, arg::Text, arg::Text>("upload_catalog_image", Mode::Task,
                                                             {"kind", "id", "fileName", "contentBase64"},
                                                             upload_catalog_image),
        command<arg::Text, arg::Int64>("delete_catalog_image", Mode::Task, {"kind", "id"}, delete_catalog_image),
    };
}

}  // namespace quorvel
