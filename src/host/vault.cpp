#include "host/vault.h"

#include "support/utf8.h"

namespace quorvel {

namespace {
// The messages name the store the token really goes to here: the desktop's Secret Service
// (its keyring), through libsecret.
#define QUORVEL_SECRET_STORE "حلقة المفاتيح (Secret Service)"
constexpr const char* kCannotAccess = "تعذّر الوصول إلى " QUORVEL_SECRET_STORE ": ";
constexpr const char* kCannotRead = "تعذّر قراءة بيانات الدخول الآمنة: ";
constexpr const char* kCannotWrite = "تعذّر حفظ بيانات الدخول في " QUORVEL_SECRET_STORE ": ";
constexpr const char* kCannotDelete = "تعذّر حذف بيانات الدخول من " QUORVEL_SECRET_STORE ": ";
#undef QUORVEL_SECRET_STORE

// The store keeps secrets as UTF-16 with at most this many bytes.
constexpr std::size_t kMaxSecretBytes = 2560;

// Bytes of the text's UTF-16 form: characters past U+FFFF take two units (a byte that is no
// UTF-8 one, as its replacement would).
std::size_t utf16_bytes(const std::string& text) {
    std::size_t units = 0;
    char32_t code;
    for (std::size_t at = 0; at < text.size();) {
        if (!utf8::next_code_point(text, at, code)) code = 0xFFFD, ++at;
        units += code > 0xFFFF ? 2 : 1;
    }
    return units * 2;
}

Result<CredentialEntry> entry_or_access_error(const std::string& user_name) {
    return TRY_PREFIX(credential_entry(user_name), kCannotAccess);
}
}  // namespace

Result<CredentialEntry> credential_entry(const std::string& user_name) {
    if (user_name.empty()) return fail("the user name of a credential cannot be empty");
    return CredentialEntry{kIdentifier, user_name, user_name + "." + kIdentifier};
}

Result<std::optional<std::string>> read_api_token(App& app) {
    auto entry = TRY(entry_or_access_error(kApiTokenUserName));
    return TRY_PREFIX(app.services.secrets.read(entry.service, entry.user), kCannotRead);
}

Result<void> save_api_token(App& app, const std::string& token) {
    auto entry = TRY(entry_or_access_error(kApiTokenUserName));
    if (std::size_t bytes = utf16_bytes(token); bytes > kMaxSecretBytes)
        return fail(std::string(kCannotWrite) + "the secret is " + std::to_string(bytes) +
                    " bytes long; the credential store takes at most " + std::to_string(kMaxSecretBytes));
    auto written = app.services.secrets.write(entry.service, entry.user, entry.label, token);
    if (!written) return fail(kCannotWrite + written.error());
    return {};
}

Result<void> delete_credential(App& app, const std::string& user_name) {
    auto entry = TRY(entry_or_access_error(user_name));
    auto removed = app.services.secrets.remove(entry.service, entry.user);
    if (!removed) return fail(kCannotDelete + removed.error());
    return {};
}

Result<OnlineSession> require_session(App& app) {
    std::string origin = app.server_origin;
    auto token = TRY(read_api_token(app));
    if (!token) return fail(kSessionExpiredMessage);
    return OnlineSession{std::move(origin), std::move(*token)};
}

}  // namespace quorvel
