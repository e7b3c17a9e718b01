/*
 * Keeps secrets in a map keyed by the (service, user) pair, with every call under one mutex so
 * tests may share it across threads. write overwrites any earlier secret of the pair and ignores
 * its third argument. remove of an absent pair succeeds, and read of an unknown pair succeeds too,
 * giving an empty optional.
 */
#pragma once
// A secret store held in memory: for tests, behind the same interface as the real one.
#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_store.h"

namespace quorvel::platform {

class MemorySecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find({service, user}); it != entries_.end()) return it->second;
        return std::optional<std::string>{};
    }
    Result<void> write(const std::string& service, const std::string& user, const std::string&,
                       const std::string& secret) override {
        std::lock_guard lock(mutex_);
        entries_[{service, user}] = secret;
        return {};
    }
    Result<void> remove(const std::string& service, const std::string& user) override {
        std::lock_guard lock(mutex_);
        entries_.erase({service, user});
        return {};
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace quorvel::platform
