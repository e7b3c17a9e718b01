#pragma once
// The user's folders as GLib knows them (the XDG base and user directories).
#include "platform/known_folders.h"

namespace quorvel::platform {

class GLibKnownFolders final : public KnownFolders {
public:
    // XDG_DATA_HOME, else ~/.local/share.
    Result<std::filesystem::path> roaming_app_data() override;
    // The user-dirs entries; without a user-dirs file, ~/Downloads and ~/Documents.
    Result<std::filesystem::path> downloads() override;
    Result<std::filesystem::path> documents() override;
};

}  // namespace quorvel::platform
