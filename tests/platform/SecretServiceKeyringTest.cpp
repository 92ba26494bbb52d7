/*
 * Checks the credential store against a running secret service, first directly and then through
 * ReminderStore. The second test starts from a settings file with a clear-text key and follows
 * that key into the keyring. Both tests use the same keyring item, so each removes it at its end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "platform/SystemCredentialStore.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

// Runs under tests/platform/with-keyring.sh: a private session bus with a fresh, unlocked
// gnome-keyring. Never the user's keyring.
class SecretServiceKeyringTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::getenv("TAVRIX_KEYRING_READY")) {
            GTEST_SKIP() << "no private gnome-keyring could be started (gnome-keyring-daemon missing?)";
        }
    }
};

TEST_F(SecretServiceKeyringTest, StoresReadsReplacesAndClearsTheItem)
{
    SecretServiceCredentialStore secret;
    // Removing must succeed even when there is no item yet, as in a fresh keyring.
    ASSERT_TRUE(secret.removeApiKey());
    EXPECT_EQ(secret.readApiKey().value(), std::nullopt);
    ASSERT_TRUE(secret.writeApiKey("sk-TESTKEY"));
    EXPECT_EQ(secret.readApiKey().value(), "sk-TESTKEY");
    // Writing over an existing item replaces it, and text beyond ASCII must come back unchanged.
    ASSERT_TRUE(secret.writeApiKey("sk-其他"));
    EXPECT_EQ(secret.readApiKey().value(), "sk-其他");
    ASSERT_TRUE(secret.removeApiKey());
    EXPECT_EQ(secret.readApiKey().value(), std::nullopt);
}

TEST_F(SecretServiceKeyringTest, MigratedClearTextKeyEndsUpInTheKeyringOnly)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data);
    std::string settings = encodeSettings(AppSettings{});
    // Puts the key right after the opening brace. The trailing comma relies on another member
    // following it.
    settings.insert(settings.find('{') + 1, "\n  \"apiKey\": \"sk-TESTKEY\",");
    test::writeFile(data / "settings.json", settings);

    auto credentials = SystemCredentialStore::forDataDirectory(data.string());
    ReminderStoreServices services;
    services.credentials = credentials.get();
    {
        // The scope ends the first store before the files are inspected and a second store opens
        // them.
        ReminderStore store(data, services);
        EXPECT_EQ(store.settings().apiKey, "sk-TESTKEY");
        store.saveSettings();
    }
    EXPECT_EQ(SecretServiceCredentialStore().readApiKey().value(), "sk-TESTKEY");
    for (const auto& name : test::listDirectory(data)) {
        EXPECT_EQ(test::readFile(data / name).find("sk-TESTKEY"), std::string::npos) << name;
    }
    // The files no longer hold the key, so this store can only get it through the credentials.
    ReminderStore again(data, services);
    EXPECT_EQ(again.settings().apiKey, "sk-TESTKEY");
    ASSERT_TRUE(credentials->removeApiKey());
}

} // namespace
} // namespace tavrix
