// KeychainStore when the keyring refuses a write. Runs on a private bus with a
// gnome-keyring of its own (private-bus.sh --keyring), because it locks the login
// keyring and moves the default collection.
#include "core/platform/KeychainStore.h"

#include "Coro.h"
#include "KeyringProbe.h"

#include <gtest/gtest.h>

using namespace Ostrel;
namespace Probe = TestSupport::KeyringProbe;
using Key = KeychainStore::Key;

namespace {

// The password private-bus.sh unlocks the keyring with.
const QByteArray keyringPassword = "vorsk-test";

class KeychainStoreLockedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(KeychainStore::checkAvailable().hasValue());
    }
    void TearDown() override
    {
        Probe::unlockWithPassword(Probe::loginCollection, keyringPassword);
        Probe::setDefaultCollection(Probe::loginCollection);
        KeychainStore::deleteAll(service);
    }

    const QString service = QStringLiteral("com.quarmel.vorsk");
    const KeychainStore store{service, QStringLiteral("5e6f7a8b")};
};

TEST_F(KeychainStoreLockedTest, RefusedWriteKeepsTheStoredCredential)
{
    const QString account = store.itemName(Key::ChannelAccessToken);
    ASSERT_TRUE(store.set(QStringLiteral("working-token"), Key::ChannelAccessToken).hasValue());
    ASSERT_TRUE(Probe::lock(Probe::loginCollection));

    const auto refused = store.set(QStringLiteral("new-token"), Key::ChannelAccessToken);
    ASSERT_FALSE(refused.hasValue());
    const auto &error = refused.error();
    EXPECT_FALSE(error.serviceUnavailable);
    EXPECT_FALSE(error.systemMessage.isEmpty());
    EXPECT_EQ(error.description(), QStringLiteral("Keychain 錯誤 (%1)：%2").arg(error.status).arg(error.systemMessage));

    // The item is still there (locked), and the cache still agrees with it.
    const auto items = Probe::items(service, account);
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].locked);
    EXPECT_EQ(items[0].label, QStringLiteral("Vorsk ") + account);
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("working-token"));

    ASSERT_TRUE(Probe::unlockWithPassword(Probe::loginCollection, keyringPassword));
    EXPECT_EQ(Probe::read(service, account), QByteArray("working-token"));
    ASSERT_TRUE(store.set(QStringLiteral("new-token"), Key::ChannelAccessToken).hasValue());
    EXPECT_EQ(Probe::items(service, account).size(), 1);
    EXPECT_EQ(Probe::read(service, account), QByteArray("new-token"));
}

TEST_F(KeychainStoreLockedTest, ItemOutsideTheDefaultCollectionIsReplacedInPlace)
{
    // The item lives in the always-open session collection while the default
    // collection is locked. Deleting it and adding a new one would lose it; writing
    // into the item itself works.
    const QString account = store.itemName(Key::ChannelSecret);
    ASSERT_TRUE(Probe::setDefaultCollection(Probe::sessionCollection));
    ASSERT_TRUE(store.set(QStringLiteral("first"), Key::ChannelSecret).hasValue());
    ASSERT_TRUE(Probe::setDefaultCollection(Probe::loginCollection));
    ASSERT_TRUE(Probe::lock(Probe::loginCollection));

    ASSERT_TRUE(store.set(QStringLiteral("second"), Key::ChannelSecret).hasValue());
    const auto items = Probe::items(service, account);
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].objectPath.startsWith(Probe::sessionCollection + u'/'));
    EXPECT_EQ(Probe::read(service, account), QByteArray("second"));
    EXPECT_EQ(store.get(Key::ChannelSecret), QStringLiteral("second"));
}

TEST_F(KeychainStoreLockedTest, LockedItemReadsAsAbsentUntilUnlocked)
{
    const KeychainStore other(service, QStringLiteral("0c0c0c0c"));
    const QString account = other.itemName(Key::MediaCredential);
    ASSERT_TRUE(Probe::write(service, account, "media-key"));
    ASSERT_TRUE(Probe::lock(Probe::loginCollection));
    EXPECT_FALSE(other.get(Key::MediaCredential).has_value());
    EXPECT_FALSE(other.hasCredentials());
    ASSERT_TRUE(Probe::unlockWithPassword(Probe::loginCollection, keyringPassword));
    // The miss is remembered for a few seconds; then the unlocked item is read.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return other.get(Key::MediaCredential) == QStringLiteral("media-key"); },
                                       30000));
}

} // namespace
