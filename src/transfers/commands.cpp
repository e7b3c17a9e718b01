#include "transfers/commands.h"

#include "transfers/backups.h"
#include "transfers/images.h"
#include "transfers/reports.h"

namespace quorvel {

CommandTable transfer_commands() {
    return {
        {"backup_action", Mode::Task,
         {{"action", ArgType::Text}, {"backupId", ArgType::OptionalInt64}, {"password", ArgType::OptionalText}},
         backup_action},
        {"upload_backup", Mode::Task, {{"fileName", ArgType::Text}, {"contentBase64", ArgType::Text}}, upload_backup},
        {"download_backup", Mode::Task, {{"backupId", ArgType::Int64}, {"fileName", ArgType::Text}}, download_backup},
        {"download_report", Mode::Task, {{"from", ArgType::Text}, {"to", ArgType::Text}}, download_report},
        {"upload_catalog_image", Mode::Task,
         {{"kind", ArgType::Text}, {"id", ArgType::Int64}, {"fileName", ArgType::Text},
          {"contentBase64", ArgType::Text}},
         upload_catalog_image},
        {"delete_catalog_image", Mode::Task, {{"kind", ArgType::Text}, {"id", ArgType::Int64}}, delete_catalog_image},
    };
}

}  // namespace quorvel
