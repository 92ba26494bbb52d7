/*
 * Keeps the API key and named secrets as password items in the desktop keyring through libsecret's
 * synchronous calls, which block the calling thread. The public methods only choose an account
 * name and, for writes, a label; three account helpers do the keyring work. Every call passes the
 * same schema, so an item written here is found again by its account alone. Library errors become
 * unavailable errors, while a missing item is a normal, empty result.
 */
#include "platform/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>

namespace tavrix {

namespace {

const SecretSchema* schema()
{
    // Static because libsecret gets a pointer to it on each call. The entry with a null name ends
    // the attribute list.
    static const SecretSchema s = {
        SecretServiceCredentialStore::kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

// Only the error's domain and code go into our message; the secret never does.
Error fromGError(GError* error, const char* what)
{
    // Takes ownership of the error and frees it. With a null error the message is just, for
    // example, "secret store failed".
    std::string message = std::string(what) + " failed";
    if (error) {
        message += " (" + std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + ")";
        g_error_free(error);
    }
    return Error::unavailable(message);
}

} // namespace

Result<std::optional<std::string>> SecretServiceCredentialStore::readApiKey()
{
    return readAccount(kAccount);
}

Result<std::optional<std::string>> SecretServiceCredentialStore::readSecret(std::string_view name)
{
    // A string_view need not end in a null character, so it is copied into a string before c_str()
    // is taken. The name shares one space with kAccount: "llm-api-key" would reach the API key's
    // item.
    return readAccount(std::string(name));
}

Result<void> SecretServiceCredentialStore::writeSecret(std::string_view name, const std::string& secret)
{
    return writeAccount(std::string(name), secret, "塔维备忘 同步密码");
}

Result<void> SecretServiceCredentialStore::removeSecret(std::string_view name)
{
    return removeAccount(std::string(name));
}

Result<std::optional<std::string>> SecretServiceCredentialStore::readAccount(const std::string& account)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) {
        if (secret) {
            secret_password_free(secret);
        }
        return fail(fromGError(error, "secret lookup"));
    }
    // Null without an error means no item matched: success holding an empty optional, which
    // callers can tell from a failed lookup.
    if (!secret) {
        return std::optional<std::string>();
    }
    std::string key(secret);
    secret_password_free(secret); // wipes the copy libsecret held
    return std::optional<std::string>(std::move(key));
}

Result<void> SecretServiceCredentialStore::writeApiKey(const std::string& key)
{
    return writeAccount(kAccount, key, "塔维备忘 API Key");
}

Result<void>
SecretServiceCredentialStore::writeAccount(const std::string& account, const std::string& secret, const char* label)
{
    GError* error = nullptr;
    // An item with the same account in the collection is updated, so repeated writes leave one
    // item. The label is only for display and plays no part in lookups.
    const gboolean ok = secret_password_store_sync(schema(),
                                                   SECRET_COLLECTION_DEFAULT,
                                                   label,
                                                   secret.c_str(),
                                                   nullptr,
                                                   &error,
                                                   "account",
                                                   account.c_str(),
                                                   nullptr);
    if (!ok || error) {
        return fail(fromGError(error, "secret store"));
    }
    return {};
}

Result<void> SecretServiceCredentialStore::removeApiKey()
{
    return removeAccount(kAccount);
}

Result<void> SecretServiceCredentialStore::removeAccount(const std::string& account)
{
    GError* error = nullptr;
    // The returned boolean is not used, since false also means that nothing matched. Removing an
    // absent item therefore succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) {
        return fail(fromGError(error, "secret clear"));
    }
    return {};
}

} // namespace tavrix
