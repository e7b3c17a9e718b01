#pragma once
// The credential store: one secret per (service, user name). A missing entry is no error.
#include <optional>
#include <string>

#include "support/result.h"

namespace quorvel::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Failure texts are the store's own English descriptions.
    virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& user) = 0;
    virtual Result<void> write(const std::string& service, const std::string& user, const std::string& label,
                               const std::string& secret) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual Result<void> remove(const std::string& service, const std::string& user) = 0;
};

}  // namespace quorvel::platform
