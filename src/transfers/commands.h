#pragma once
#include "host/dispatch.h"

namespace quorvel {
// backup_action, upload_backup, download_backup, download_report, upload_catalog_image, delete_catalog_image
CommandTable transfer_commands();
}
