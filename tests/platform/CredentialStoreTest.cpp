/*
 * Checks where the API key is kept and which permissions its file has. A read has two layers: it
 * fails when the store cannot answer, and it succeeds with an empty optional when there is no key.
 * SystemCredentialStore puts the service first, writes to the file while the service is
 * unreachable, and moves the key back on a later read.
 */
#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/FileCredentialStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "platform/SystemCredentialStore.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::TempDir;

// The mask drops the file type bits, so a regular file's 0100600 compares equal to 0600.
mode_t modeOf(const std::filesystem::path& p)
{
    struct stat st
    {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(FileCredentialStoreTest, KeyLivesInAnOwnerOnlyFile)
{
    TempDir dir;
    // The Tavrix directory has not been made here, so the first read has to take a missing file as
    // no key, and the first write has to create the directory too.
    FileCredentialStore store(dir.path() / "Tavrix" / "credentials");
    EXPECT_EQ(store.readApiKey().value(), std::nullopt);

    const mode_t old = ::umask(0); // even a permissive umask never widens it
    ASSERT_TRUE(store.writeApiKey("sk-TESTKEY"));
    ::umask(old);
    EXPECT_EQ(modeOf(store.path()), 0600u);
    EXPECT_EQ(store.readApiKey().value(), "sk-TESTKEY");
    ASSERT_TRUE(store.writeApiKey("sk-other"));
    EXPECT_EQ(store.readApiKey().value(), "sk-other");
    // Overwriting leaves the one file and no temporary or backup copy beside it.
    EXPECT_EQ(test::listDirectory(dir.path() / "Tavrix"), std::vector<std::string>{"credentials"});

    ::chmod(store.path().c_str(), 0644);
    // Reading also narrows the permissions: the file is 0644 before this call and 0600 after it.
    EXPECT_EQ(store.readApiKey().value(), "sk-other");
    EXPECT_EQ(modeOf(store.path()), 0600u);

    ASSERT_TRUE(store.removeApiKey());
    // Removing a key that is already gone succeeds, so callers need not look first.
    ASSERT_TRUE(store.removeApiKey());
    EXPECT_EQ(store.readApiKey().value(), std::nullopt);
}

struct Pair
{
    // Both raw pointers refer to objects that the store below owns, so they must not be used after
    // it is destroyed.
    InMemoryCredentialStore* service;
    FileCredentialStore* file;
    std::unique_ptr<SystemCredentialStore> store;
};

Pair makeSystem(const std::filesystem::path& dir)
{
    auto service = std::make_unique<InMemoryCredentialStore>();
    auto file = std::make_unique<FileCredentialStore>(dir / "credentials");
    // The pointers are taken before the moves, because service and file are null afterwards.
    Pair p{service.get(), file.get(), nullptr};
    p.store = std::make_unique<SystemCredentialStore>(std::move(service), std::move(file));
    return p;
}

TEST(SystemCredentialStoreTest, FileIsUsedOnlyWhileNoSecretServiceAnswers)
{
    TempDir dir;
    auto p = makeSystem(dir.path());

    ASSERT_TRUE(p.store->writeApiKey("sk-1"));
    EXPECT_EQ(p.service->readApiKey().value(), "sk-1");
    EXPECT_FALSE(std::filesystem::exists(p.file->path()));

    p.service->setReachable(false);
    ASSERT_TRUE(p.store->writeApiKey("sk-2"));
    EXPECT_EQ(p.file->readApiKey().value(), "sk-2");
    EXPECT_EQ(p.store->readApiKey().value(), "sk-2");

    // The service answers again: the key moves there and the file goes.
    p.service->setReachable(true);
    // The service still holds sk-1 from the first write. With that gone, sk-2 can only come from
    // the file.
    ASSERT_TRUE(p.service->removeApiKey());
    EXPECT_EQ(p.store->readApiKey().value(), "sk-2");
    EXPECT_EQ(p.service->readApiKey().value(), "sk-2");
    EXPECT_FALSE(std::filesystem::exists(p.file->path()));

    ASSERT_TRUE(p.store->removeApiKey());
    EXPECT_EQ(p.store->readApiKey().value(), std::nullopt);
}

// No session bus at all: the real Secret Service backend reports itself unreachable and the
// system store falls back to the file.
TEST(SecretServiceCredentialStoreTest, WithoutABusItIsUnreachable)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrix-test-bus", 1);
    SecretServiceCredentialStore secret;
    // Unreachable is a failed result, unlike the successful but empty one that a store without a
    // key gives.
    EXPECT_FALSE(secret.readApiKey());
    EXPECT_FALSE(secret.writeApiKey("sk-TESTKEY"));

    TempDir dir;
    auto store = SystemCredentialStore::forDataDirectory(dir.path().string());
    ASSERT_TRUE(store->writeApiKey("sk-TESTKEY"));
    // The file lies directly in the data directory, and the fallback gives it the same owner-only
    // mode.
    EXPECT_EQ(modeOf(dir.path() / "credentials"), 0600u);
    EXPECT_EQ(store->readApiKey().value(), "sk-TESTKEY");
}

} // namespace
} // namespace tavrix
