/*
 * Stores, reads and deletes credentials on the Secret Service through libsecret's synchronous
 * calls, keyed by two string attributes, service and user, under one fixed schema. Each method
 * passes the shared schema and the attribute pairs as a null-terminated variadic list. It turns a
 * GError into a failure text, freeing the error, and releases the SecretValue it got or made.
 * Secrets travel as binary values, so their exact length is kept.
 */
#include "platform/libsecret/libsecret_store.h"

#include <libsecret/secret.h>

#include "support/utf8.h"

namespace quorvel::platform {

namespace {

// One static schema serves every call; the entry with a null name ends its attribute list.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.quorvel.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Takes ownership of the error: its message, or the fallback when there is none, is copied before
// the error is freed.
std::string take_message(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

class LibsecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                                service.c_str(), "user", user.c_str(), nullptr);
        if (error) return fail(take_message(error, "the secret service failed"));
        // No matching item is not a failure: the result is an empty optional.
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        // The bytes are copied with their length, so the SecretValue can be released right after.
        std::string secret(data ? data : "", length);
        secret_value_unref(value);
        // A NUL byte is well-formed UTF-8, but no text the program stores holds one.
        if (!utf8::is_valid(secret) || secret.find('\0') != std::string::npos)
            return fail("the stored secret is not valid text");
        return std::optional<std::string>{std::move(secret)};
    }

    Result<void> write(const std::string& service, const std::string& user, const std::string& label,
                       const std::string& secret) override {
        GError* error = nullptr;
        // Same attributes: the item is replaced, not added.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        gboolean ok = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT,
                                                        label.c_str(), value, nullptr, &error, "service",
                                                        service.c_str(), "user", user.c_str(), nullptr);
        secret_value_unref(value);
        // A false result or a set error each count as failure; with no error text the fallback is
        // used.
        if (!ok || error) return fail(take_message(error, "the secret service did not store the secret"));
        return {};
    }

    Result<void> remove(const std::string& service, const std::string& user) override {
        GError* error = nullptr;
        // Whether anything was removed is ignored: only an error fails the call.
        secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(), "user",
                                   user.c_str(), nullptr);
        if (error) return fail(take_message(error, "the secret service failed"));
        return {};  // nothing to delete also counts as deleted
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace quorvel::platform
