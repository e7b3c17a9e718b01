#pragma once
// The user's known folders (the roaming application data folder, Downloads, Documents).
#include <filesystem>

#include "support/result.h"

namespace quorvel::platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // Failure texts are English descriptions of why the folder is unknown.
    virtual Result<std::filesystem::path> roaming_app_data() = 0;
    virtual Result<std::filesystem::path> downloads() = 0;
    virtual Result<std::filesystem::path> documents() = 0;
};

}  // namespace quorvel::platform
