/*
 * Shared helpers for the transfer tests: an OpenSSL-based base64 encoder, file and folder helpers,
 * builders for the fake server's scripted answers, and TransferTest, which owns a FakeServer and a
 * TestApp pointed at its origin and CA. sign_in stores a token issued by the fake shop through
 * save_api_token, and api_requests filters the server's log down to /api/v1/ targets.
 */
#pragma once
// A signed-in test application against the in-process fake server.
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server/auth.h"
#include "fake_server/fake_server.h"
#include "harness.h"
#include "host/vault.h"

namespace quorvel::testing {

// Expected texts for a command run without a stored token and for an answer body that cannot be
// decoded.
inline constexpr const char* kSessionExpired = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";
inline constexpr const char* kInvalidAnswer = "استجابة الخادم غير صالحة: error decoding response body";

// EVP_EncodeBlock writes standard padded base64 without line breaks. The buffer holds 4 characters
// per started group of 3 bytes, so 5 bytes give 8 characters, and it is then trimmed to the
// returned count.
inline std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Reads the whole file in binary; a missing file gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates any missing parent folders, then writes the bytes in binary, replacing an existing file.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // The error code is never checked, so a missing folder yields an empty list.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Scripted answers of the fake server.
inline fake::Scripted reply(int status, std::string body, std::string content_type = "application/json") {
    fake::Scripted s;
    s.status = status;
    s.body = std::move(body);
    s.content_type = std::move(content_type);
    return s;
}
// The status and half of the body, then the connection closes.
inline fake::Scripted broken_body(std::string body, std::string content_type) {
    auto s = reply(200, std::move(body), std::move(content_type));
    s.break_body = true;
    return s;
}
// A script that drops the connection without sending any answer.
inline fake::Scripted dropped() {
    fake::Scripted s;
    s.drop_connection = true;
    return s;
}

class TransferTest : public ::testing::Test {
protected:
    // server is declared before t, so it is constructed first and its origin and CA already exist
    // when t is built.
    TransferTest() : t(server.origin(), server.ca_pem()) {}

    // ASSERT inside a void helper ends only the helper, not the calling test.
    void sign_in() { ASSERT_TRUE(save_api_token(t.app, server_token()).has_value()); }
    // A token the server issued, as a sign-in would store it.
    const std::string& server_token() {
        // Issued on first use and reused afterwards, so every call within one test returns the
        // same token.
        if (token_.empty()) token_ = fake::issue_token(server.shop());
        return token_;
    }

    std::filesystem::path downloads() const { return t.folders.home() / "Downloads"; }

    // Requests that reached the server under /api/v1/.
    std::vector<fake::Received> api_requests() const {
        std::vector<fake::Received> out;
        for (auto& r : server.received())
            if (r.target.starts_with("/api/v1/")) out.push_back(r);
        return out;
    }

    fake::FakeServer server;
    TestApp t;

private:
    std::string token_;
};

}  // namespace quorvel::testing
