#pragma once
// Calling commands through the dispatcher in tests: a temporary home, an in-memory secret
// store, and answers awaited from the worker pool.
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lib.h"
#include "doubles/memory_secret_store.h"

// A sanitizer build runs several times slower: its tests wait that much longer.
#ifndef QUORVEL_TEST_SLOWDOWN
#define QUORVEL_TEST_SLOWDOWN 1
#endif

namespace quorvel::testing {

inline constexpr int kTestSlowdown = QUORVEL_TEST_SLOWDOWN;

// Known folders under one temporary home; each can be made to fail.
class TempFolders final : public platform::KnownFolders {
public:
    explicit TempFolders(std::filesystem::path home) : home_(std::move(home)) {}
    Result<std::filesystem::path> roaming_app_data() override {
        if (fail_app_data) return fail("unknown path");
        return home_ / ".local" / "share";
    }
    Result<std::filesystem::path> downloads() override {
        if (fail_downloads) return fail("unknown path");
        return home_ / "Downloads";
    }
    Result<std::filesystem::path> documents() override {
        if (fail_documents) return fail("unknown path");
        return home_ / "Documents";
    }
    const std::filesystem::path& home() const { return home_; }
    bool fail_app_data = false, fail_downloads = false, fail_documents = false;

private:
    std::filesystem::path home_;
};

// The answer of one call: either the JSON text of the value, or the rejection text.
struct Answer {
    bool ok = false;
    std::string text;
    json value() const { return json::parse(text); }
};

class FutureResponder final : public Responder {
public:
    explicit FutureResponder(std::promise<Answer> p) : promise_(std::move(p)) {}
    void resolve(std::string json_text) override { promise_.set_value({true, std::move(json_text)}); }
    void reject(std::string message) override { promise_.set_value({false, std::move(message)}); }

private:
    std::promise<Answer> promise_;
};

inline std::filesystem::path make_temp_home() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("quorvel-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// One test application: its own home folder, secrets, services and (optionally) a server.
class TestApp {
public:
    explicit TestApp(std::string origin = "https://127.0.0.1:9", std::string ca_pem = "")
        : folders(make_temp_home()), app{std::move(origin), std::move(ca_pem), services} {}
    ~TestApp() {
        std::error_code ec;
        std::filesystem::remove_all(folders.home(), ec);
    }

    // Starts a call; the future is ready when it is answered. Not-found gives {false, "not found"}.
    std::future<Answer> start(std::string_view name, json args = json::object(),
                              const CommandTable& table = command_table()) {
        std::promise<Answer> promise;
        auto future = promise.get_future();
        std::unique_ptr<Responder> responder = std::make_unique<FutureResponder>(std::move(promise));
        if (!dispatch_command(table, app, services.pool, name, args, responder)) {
            std::promise<Answer> nf;
            nf.set_value({false, unknown_command_message(name)});
            return nf.get_future();
        }
        return future;
    }

    Answer call(std::string_view name, json args = json::object(), const CommandTable& table = command_table()) {
        auto f = start(name, std::move(args), table);
        if (f.wait_for(std::chrono::seconds(60 * kTestSlowdown)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer from " << name;
            return {false, "<no answer>"};
        }
        return f.get();
    }

    std::filesystem::path database_file() const {
        return folders.home() / ".local" / "share" / kIdentifier / "quorvel-desktop.sqlite";
    }

    platform::MemorySecretStore secrets;
    TempFolders folders;
    Services services{secrets, folders, platform::make_task_pool()};
    App app;
};

}  // namespace quorvel::testing
