/*
 * Finds the user's data, Downloads and Documents folders through GLib's XDG lookups. The two user
 * folders fall back to a named folder under the home folder when GLib has none, and a failure
 * message is returned when GLib cannot name the home or data folder.
 */
#include "platform/glib/known_folders.h"

#include <glib.h>

namespace quorvel::platform {

namespace {

Result<std::filesystem::path> user_dir(GUserDirectory which, const char* fallback) {
    // GLib answers NULL when ~/.config/user-dirs.dirs is missing (root, CI); xdg-user-dirs
    // would then create these defaults.
    if (const char* dir = g_get_user_special_dir(which); dir && *dir) return std::filesystem::path(dir);
    const char* home = g_get_home_dir();
    // An empty home counts as unknown too: joining it would give a relative path such as
    // "Downloads", resolved against the working folder.
    if (!home || !*home) return fail("the home folder is unknown");
    return std::filesystem::path(home) / fallback;
}

}  // namespace

Result<std::filesystem::path> GLibKnownFolders::roaming_app_data() {
    const char* dir = g_get_user_data_dir();
    if (!dir || !*dir) return fail("the user's data folder is unknown");
    return std::filesystem::path(dir);
}

Result<std::filesystem::path> GLibKnownFolders::downloads() { return user_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads"); }

Result<std::filesystem::path> GLibKnownFolders::documents() { return user_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents"); }

}  // namespace quorvel::platform
