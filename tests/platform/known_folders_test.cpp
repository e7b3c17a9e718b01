/*
 * Checks that GLibKnownFolders takes the data folder from XDG_DATA_HOME and, with no user-dirs
 * file under the config folder, falls back to Downloads and Documents under HOME. The environment
 * is set before the object is built.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/glib/known_folders.h"

namespace fs = std::filesystem;

// GLib reads the environment once per process; ctest runs each case in its own process.
TEST(GLibKnownFolders, DataHomeAndDefaultsWithoutUserDirsFile) {
    // The pid suffix keeps concurrent test processes from sharing a folder.
    fs::path home = fs::temp_directory_path() / ("qv-folders-" + std::to_string(::getpid()));
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    quorvel::platform::GLibKnownFolders folders;
    EXPECT_EQ(folders.roaming_app_data().value(), home / "data");
    EXPECT_EQ(folders.downloads().value(), home / "Downloads");
    EXPECT_EQ(folders.documents().value(), home / "Documents");
    fs::remove_all(home);
}
