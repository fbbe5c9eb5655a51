// A process that keeps its secrets in itself (screenshot mode) neither reads nor
// changes the keyring, while its stores still work among themselves.

#include "core/platform/KeychainStore.h"

#include "KeyringProbe.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace TestSupport;

namespace {

const QString service = QStringLiteral("com.quarmel.vorsk.test.inprocess");

TEST(KeychainStoreInProcessTest, SecretsStayInTheProcessAndTheKeyringIsUntouched)
{
    if (!KeychainStore::checkAvailable().hasValue())
        GTEST_SKIP() << "no Secret Service in this session";
    const KeychainStore store(service, QStringLiteral("acct"));
    const QString secretItem = store.itemName(KeychainStore::Key::ChannelSecret);
    const QString tokenItem = store.itemName(KeychainStore::Key::ChannelAccessToken);
    KeyringProbe::clear(service, secretItem);
    KeyringProbe::clear(service, tokenItem);
    // What the user keeps in the keyring, written by another program.
    ASSERT_TRUE(KeyringProbe::write(service, secretItem, "users-secret"));

    KeychainStore::keepInProcessOnly();
    EXPECT_TRUE(KeychainStore::isInProcessOnly());
    EXPECT_TRUE(KeychainStore::checkAvailable().hasValue());

    // The user's item is not read...
    EXPECT_EQ(store.get(KeychainStore::Key::ChannelSecret), std::nullopt);
    // ...and not replaced by a write, which the process still sees.
    ASSERT_TRUE(store.set(QStringLiteral("demo-secret"), KeychainStore::Key::ChannelSecret).hasValue());
    EXPECT_EQ(store.get(KeychainStore::Key::ChannelSecret), QStringLiteral("demo-secret"));
    store.setLater(QStringLiteral("demo-token"), KeychainStore::Key::ChannelAccessToken);
    // Runs on the keyring thread after the queued write.
    EXPECT_EQ(store.migrateFromLegacyService(), 0);
    EXPECT_TRUE(store.hasCredentials());

    // Deleting, one key or the whole service, leaves the keyring alone.
    store.deleteKey(KeychainStore::Key::ChannelSecret);
    EXPECT_EQ(store.get(KeychainStore::Key::ChannelSecret), std::nullopt);
    KeychainStore::deleteAll(service);
    EXPECT_EQ(store.get(KeychainStore::Key::ChannelAccessToken), std::nullopt);

    EXPECT_EQ(KeyringProbe::read(service, secretItem), QByteArray("users-secret"));
    EXPECT_EQ(KeyringProbe::items(service, tokenItem).size(), 0);
    KeyringProbe::clear(service, secretItem);
}

} // namespace
