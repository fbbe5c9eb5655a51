// KeychainStore against the real gnome-keyring of the test run. Other tests share
// that keyring, so each test works under a service or account prefix of its own.
#include "core/platform/KeychainStore.h"

#include "core/foundation/AppPaths.h"

#include "Coro.h"
#include "KeyringProbe.h"

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Ostrel;
namespace Probe = TestSupport::KeyringProbe;
using Key = KeychainStore::Key;

namespace {

// The first group of a random UUID: eight hex digits, the same form as the account prefixes
// written out below. Without WithoutBraces the first of the eight characters would be a brace.
QString uniquePrefix()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Gives each test a store under a service name and an account prefix made for it alone. GoogleTest
// builds a new fixture object for every test, so the names differ between tests of one run as
// well. Nothing else separates them, because the keyring and the cache of the process are shared.
class KeychainStoreTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, so a missing or unavailable keyring is reported
    // once and not as a series of failed reads and writes.
    void SetUp() override
    {
        ASSERT_TRUE(KeychainStore::checkAvailable().hasValue())
            << "this test needs the unlocked keyring that scripts/test provides";
    }
    void TearDown() override
    {
        // Removes the items of every account under the service, so tests may add accounts without
        // cleaning up after themselves. It also empties the cache for the whole process.
        KeychainStore::deleteAll(service);
        // The legacy service has a fixed name and may hold items of other tests, so only the three
        // keys under this test's prefix are deleted there, not the whole service.
        for (const Key key : KeychainStore::allKeys())
            KeychainStore(AppPaths::legacyBundleIdentifier, prefix).deleteKey(key);
    }

    // Service and prefix must stay declared before the store: members are initialised in the order
    // of declaration, and the store is built from both.
    const QString service = QStringLiteral("com.quarmel.vorsk.test-") + uniquePrefix();
    const QString prefix = uniquePrefix();
    KeychainStore store{service, prefix};
};

// The strings are part of the item names in the keyring, as the next test shows. Changing one
// would leave items stored earlier under a name that is no longer asked for. Reading a string back
// is case-sensitive.
TEST(KeychainStoreKeys, StringValuesAndOrder)
{
    const auto keys = KeychainStore::allKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], Key::ChannelSecret);
    EXPECT_EQ(keys[1], Key::ChannelAccessToken);
    EXPECT_EQ(keys[2], Key::MediaCredential);
    EXPECT_EQ(enumToString(Key::ChannelSecret), QStringLiteral("channelSecret"));
    EXPECT_EQ(enumToString(Key::ChannelAccessToken), QStringLiteral("channelAccessToken"));
    EXPECT_EQ(enumToString(Key::MediaCredential), QStringLiteral("mediaCredential"));
    EXPECT_EQ(enumFromString<Key>(u"mediaCredential"), Key::MediaCredential);
    EXPECT_FALSE(enumFromString<Key>(u"channelsecret").has_value());
    EXPECT_FALSE(enumFromString<Key>(u"password").has_value());
}

// An empty prefix stands for the default account and adds no dot, so its items carry the bare key
// name. Only names are built here; the keyring is not used.
TEST(KeychainStoreKeys, ItemNamesFollowThePrefix)
{
    const KeychainStore defaultAccount(AppPaths::bundleIdentifier, QString());
    const KeychainStore added(AppPaths::bundleIdentifier, QStringLiteral("1a2b3c4d"));
    EXPECT_EQ(defaultAccount.itemName(Key::ChannelAccessToken), QStringLiteral("channelAccessToken"));
    EXPECT_EQ(added.itemName(Key::ChannelAccessToken), QStringLiteral("1a2b3c4d.channelAccessToken"));
    EXPECT_EQ(added.itemName(Key::MediaCredential), QStringLiteral("1a2b3c4d.mediaCredential"));
}

// The status and the system's message are put into one fixed pattern, and an empty message leaves
// nothing after the colon.
TEST(KeychainStoreKeys, ErrorDescription)
{
    EXPECT_EQ(KeychainStore::KeychainError::unexpectedStatus(-25299, QStringLiteral("The item already exists."))
                  .description(),
              QStringLiteral("Keychain 錯誤 (-25299)：The item already exists."));
    EXPECT_EQ(KeychainStore::KeychainError::unexpectedStatus(2, QString()).description(),
              QStringLiteral("Keychain 錯誤 (2)："));
    // The third member marks the keyring service as unreachable. The description then explains
    // that in words of its own and moves the system's message into brackets at the end.
    const KeychainStore::KeychainError missing{36, QStringLiteral("Could not connect"), true};
    EXPECT_TRUE(missing.description().startsWith(QStringLiteral("Keychain 錯誤 (36)：系統的鑰匙圈服務")));
    EXPECT_TRUE(missing.description().endsWith(QStringLiteral("（Could not connect）")));
    EXPECT_EQ(missing.message(), missing.description());
}

TEST_F(KeychainStoreTest, ItemCarriesServiceAccountAndLabel)
{
    // The probe reads the keyring directly, past the store and its cache, so this shows what was
    // really saved and under which attributes.
    ASSERT_TRUE(store.set(QStringLiteral("token-1"), Key::ChannelAccessToken).hasValue());
    const QString account = prefix + QStringLiteral(".channelAccessToken");
    EXPECT_EQ(Probe::read(service, account), QByteArray("token-1"));
    const auto items = Probe::items(service, account);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].label, QStringLiteral("Vorsk ") + account);
}

// A miss is remembered for a few seconds, so requests for an account without a
// secret do not each wait for the keyring; a write through any store ends it at
// once, and an item written by someone else is found once the few seconds passed.
TEST_F(KeychainStoreTest, AMissIsRememberedBriefly)
{
    // This first get is what records the miss. Without it the next one would go to the keyring and
    // find the item.
    EXPECT_FALSE(store.get(Key::MediaCredential).has_value());
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::MediaCredential), "cloud-key"));
    EXPECT_FALSE(store.get(Key::MediaCredential).has_value()) << "the miss was not remembered";
    // The polling itself calls get, so an answer from the remembered miss must not start its time
    // anew, or the item would not be found within the limit.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return store.get(Key::MediaCredential) == QStringLiteral("cloud-key"); },
                                       30000))
        << "the miss was remembered for good";

    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
    // A second store object for the same account does the writing, so the miss has to be dropped
    // from the shared cache and not just from one object.
    ASSERT_TRUE(KeychainStore(service, prefix).set(QStringLiteral("saved"), Key::ChannelSecret).hasValue());
    EXPECT_EQ(store.get(Key::ChannelSecret), QStringLiteral("saved"));
    store.deleteKey(Key::ChannelSecret);
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
}

// The peek that the webhook server's network thread uses tells what the cache
// knows and never waits for the keyring thread, not even while that thread is
// held (as by an unlock prompt) with a read of the same secret queued behind.
TEST_F(KeychainStoreTest, APeekTellsWhatTheCacheKnowsWithoutWaitingForTheKeyring)
{
    using Peek = std::optional<std::optional<QString>>;
    // Three answers are possible: the outer optional empty for unknown, the inner one empty for
    // known to be absent, or a value.
    const Peek unknown;
    // std::in_place fills the outer optional with an empty inner one. Passing std::nullopt here
    // would leave the outer one empty and so mean unknown.
    const Peek knownAbsent(std::in_place);
    // Written through the probe, so the cache has not heard of the item.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelSecret), "in-keyring"));
    EXPECT_EQ(store.cached(Key::ChannelSecret), unknown) << "never read: only the keyring can tell";

    {
        // Keeps the keyring thread busy until it is released, which makes the moment between
        // asking and answering last long enough to look at.
        KeychainStore::Hold hold;
        std::optional<QString> read;
        // The read needs a thread of its own, because get waits for the keyring thread and would
        // block the test before it could release the hold.
        std::unique_ptr<QThread> reader(QThread::create([&] { read = store.get(Key::ChannelSecret); }));
        reader->start();
        // Starting the thread is not enough; the peek below means something only once the read is
        // really queued behind the hold.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return hold.callWaiting(); }));
        EXPECT_EQ(store.cached(Key::ChannelSecret), unknown) << "a read under way is not an answer";
        EXPECT_EQ(store.cached(Key::MediaCredential), unknown);
        EXPECT_TRUE(hold.isHolding()) << "the peeks waited for the keyring thread";
        // Has to come before the wait, since the reader cannot finish while the keyring thread is
        // held. After the wait its result can be read from this thread without a lock.
        hold.release();
        reader->wait();
        EXPECT_EQ(read, QStringLiteral("in-keyring"));
    }
    EXPECT_EQ(store.cached(Key::ChannelSecret), Peek(std::in_place, QStringLiteral("in-keyring")));
    ASSERT_TRUE(store.set(QStringLiteral("typed"), Key::ChannelSecret).hasValue());
    EXPECT_EQ(store.cached(Key::ChannelSecret), Peek(std::in_place, QStringLiteral("typed")));
    // Deleting forgets the entry and does not record an absence, so the peek reports unknown and
    // not known absent.
    store.deleteKey(Key::ChannelSecret);
    EXPECT_EQ(store.cached(Key::ChannelSecret), unknown) << "deleted: the next read asks the keyring";

    // Found absent: known absent for the few seconds the cache remembers it,
    // then unknown again, and the next read asks the keyring.
    EXPECT_FALSE(store.get(Key::MediaCredential).has_value());
    EXPECT_EQ(store.cached(Key::MediaCredential), knownAbsent);
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::MediaCredential), "arrived"));
    // Polls with cached and not with get: once the miss had run out, a get would read the item and
    // fill the cache, and the unknown state in between would go unseen.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return store.cached(Key::MediaCredential) == unknown; }, 30000))
        << "the absent answer never expired";
    EXPECT_EQ(store.get(Key::MediaCredential), QStringLiteral("arrived"));
    EXPECT_EQ(store.cached(Key::MediaCredential), Peek(std::in_place, QStringLiteral("arrived")));
}

// A write queued without waiting lands in the keyring and the cache.
TEST_F(KeychainStoreTest, AQueuedWriteIsStored)
{
    // This call gives no result to check, so the probe watches the keyring until the value shows
    // up there.
    store.setLater(QStringLiteral("queued"), Key::ChannelAccessToken);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return Probe::read(service, store.itemName(Key::ChannelAccessToken)) == "queued"; }));
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("queued"));
}

// The awaited forms leave the caller's thread free while the keyring thread is
// busy, and resume the caller on its own thread with the keyring's answer.
TEST_F(KeychainStoreTest, AwaitedCallsLeaveTheCallersThreadFreeAndResumeOnIt)
{
    // Put there by the probe so that it is not cached, and getAsync has to queue a read. The set
    // on the next line must come before the hold, because it waits for the keyring thread.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelAccessToken), "from-elsewhere"));
    ASSERT_TRUE(store.set(QStringLiteral("old"), Key::MediaCredential).hasValue());
    // Held through a pointer so that the test can end the hold in the middle by resetting it.
    auto hold = std::make_unique<KeychainStore::Hold>();
    // Read, write and delete are all queued while the keyring thread is held. Each call returns
    // its future at once, or the test would stop here.
    const QFuture<std::optional<QString>> reading = store.getAsync(Key::ChannelAccessToken);
    const QFuture<Expected<void, KeychainStore::KeychainError>> writing =
        store.setAsync(QStringLiteral("typed"), Key::ChannelSecret);
    const QFuture<void> deleting = store.deleteKeyAsync(Key::MediaCredential);
    EXPECT_TRUE(hold->callWaiting());

    QThread *const home = QThread::currentThread();
    bool finished = false;
    // The captures live in the lambda object, not in the coroutine, so awaitAll has to exist until
    // the task is finished. The checks inside are EXPECT because ASSERT contains a plain return,
    // which a coroutine does not allow.
    auto awaitAll = [&]() -> QCoro::Task<> {
        const std::optional<QString> value = co_await reading;
        // Checked after the first and the last co_await, as a continuation run on the keyring
        // thread would still get the right value but on the wrong thread.
        EXPECT_EQ(QThread::currentThread(), home);
        EXPECT_EQ(value, QStringLiteral("from-elsewhere"));
        const Expected<void, KeychainStore::KeychainError> written = co_await writing;
        EXPECT_TRUE(written.hasValue());
        co_await deleting;
        EXPECT_EQ(QThread::currentThread(), home);
        finished = true;
    };
    // A QCoro task starts as soon as it is called. It runs up to the first co_await and is
    // suspended there, since the read is still waiting behind the hold.
    QCoro::Task<> awaiting = awaitAll();

    bool handled = false;
    bool pendingThen = false;
    // An event posted to the main thread can run only if that thread is free. It notes at that
    // moment whether calls were still waiting and the coroutine unfinished, which shows that the
    // event was handled during the wait and not after it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            handled = true;
            pendingThen = hold->callWaiting() && !finished;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled; }));
    EXPECT_TRUE(pendingThen);
    // Frees the keyring thread, which can now work through the three calls and let the coroutine
    // go on.
    hold.reset();
    ASSERT_TRUE(TestSupport::runCoro(std::move(awaiting)));
    EXPECT_TRUE(finished);

    EXPECT_EQ(Probe::read(service, store.itemName(Key::ChannelSecret)), QByteArray("typed"));
    // The probe confirms that the item itself is gone, which a get alone could not tell from a
    // forgotten cache entry.
    EXPECT_TRUE(Probe::items(service, store.itemName(Key::MediaCredential)).isEmpty());
    EXPECT_EQ(store.get(Key::MediaCredential), std::nullopt);
    // What is cached answers at once, without a turn on the keyring thread.
    const QFuture<std::optional<QString>> cached = store.getAsync(Key::ChannelSecret);
    // Checked straight after the call with no event loop in between, so the future must have been
    // finished when it was returned.
    EXPECT_TRUE(cached.isFinished());
    EXPECT_EQ(cached.result(), QStringLiteral("typed"));
}

TEST_F(KeychainStoreTest, ValuesReadOrWrittenAreServedFromTheCache)
{
    // Writing fills the cache, so the store answers later reads without asking the keyring and
    // does not notice changes by other programs.
    ASSERT_TRUE(store.set(QStringLiteral("secret-1"), Key::ChannelSecret).hasValue());
    // Changed behind the store's back: the cached value is what this process sees.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelSecret), "changed-elsewhere"));
    EXPECT_EQ(store.get(Key::ChannelSecret), QStringLiteral("secret-1"));
    // Another store of the same account shares the cache.
    EXPECT_EQ(KeychainStore(service, prefix).get(Key::ChannelSecret), QStringLiteral("secret-1"));

    // A first read fills the cache as well.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelAccessToken), "read-once"));
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("read-once"));
    // The second outside write comes after the value was read and cached, so the get below still
    // returns the first one.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelAccessToken), "later"));
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("read-once"));
}

// Items are counted as well as read, because a second item with the same attributes would not show
// in the value alone.
TEST_F(KeychainStoreTest, SetReplacesTheItemLeavingOne)
{
    ASSERT_TRUE(store.set(QStringLiteral("old"), Key::ChannelAccessToken).hasValue());
    ASSERT_TRUE(store.set(QStringLiteral("new"), Key::ChannelAccessToken).hasValue());
    const QString account = store.itemName(Key::ChannelAccessToken);
    EXPECT_EQ(Probe::items(service, account).size(), 1);
    EXPECT_EQ(Probe::read(service, account), QByteArray("new"));
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("new"));
}

TEST_F(KeychainStoreTest, SetMergesDuplicateItemsIntoOne)
{
    // Two items with the same attributes (another client stored one more): after a
    // write exactly one is left, holding the new value.
    const QString account = store.itemName(Key::ChannelSecret);
    ASSERT_TRUE(Probe::write(service, account, "first"));
    // The extra argument makes this a separate item; without that the probe's second write could
    // not stand beside the first.
    ASSERT_TRUE(Probe::write(service, account, "second", "org.example.OtherClient"));
    // Makes sure that there are two items before the set, or the count of one after it would prove
    // nothing.
    ASSERT_EQ(Probe::items(service, account).size(), 2);
    ASSERT_TRUE(store.set(QStringLiteral("x"), Key::ChannelSecret).hasValue());
    ASSERT_EQ(Probe::items(service, account).size(), 1);
    EXPECT_EQ(Probe::read(service, account), QByteArray("x"));
}

TEST_F(KeychainStoreTest, TextIsStoredAsUtf8AndReadBackWhole)
{
    // The key emoji is a surrogate pair in UTF-16 and must become one UTF-8 sequence. The null
    // character is added as a QChar and has text after it, so any step that treats the value as a
    // C string would lose the last character.
    const QString value = QStringLiteral("權杖🔑 a=b") + QChar(0) + QStringLiteral("尾");
    ASSERT_TRUE(store.set(value, Key::ChannelAccessToken).hasValue());
    EXPECT_EQ(Probe::read(service, store.itemName(Key::ChannelAccessToken)), value.toUtf8());
    // Emptying the cache (deleting an unused service) makes the next get read the keyring.
    KeychainStore::deleteAll(QStringLiteral("com.quarmel.vorsk.test-nothing"));
    // Compared with the full value after a real read, so both directions of the conversion are
    // covered and not just what set left in the cache.
    EXPECT_EQ(store.get(Key::ChannelAccessToken), value);
}

TEST_F(KeychainStoreTest, DataThatIsNotUtf8ReadsAsAbsent)
{
    const QString account = store.itemName(Key::ChannelSecret);
    ASSERT_TRUE(Probe::write(service, account, QByteArray("\xff\xfe\x80", 3)));
    // Bytes that cannot be turned into text give no value, not a damaged one, and this answer is
    // remembered like a miss.
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
    ASSERT_TRUE(Probe::write(service, account, "valid"));
    // Read again once the remembered miss has run out.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return store.get(Key::ChannelSecret) == QStringLiteral("valid"); }, 30000));
}

// lookup tells a missing item from one that cannot be read, where get gives
// nothing for both.
TEST_F(KeychainStoreTest, LookupTellsAMissingItemFromAnUnreadableOne)
{
    // A missing item counts as success with an empty optional; the error side is kept for items
    // that exist but cannot be read.
    const auto missing = store.lookup(Key::ChannelSecret);
    ASSERT_TRUE(missing.hasValue());
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelSecret), QByteArray("\xff\xfe\x80", 3)));
    // The lookup before found nothing, yet this one must go to the keyring: an answer from a
    // remembered miss would be an empty success and hide the error.
    const auto unreadable = store.lookup(Key::ChannelSecret);
    ASSERT_FALSE(unreadable.hasValue());
    EXPECT_FALSE(unreadable.error().description().isEmpty());
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value()) << "get still reads it as absent";

    // Writing over the unreadable item repairs it, and the get just before, which saw it as
    // absent, must not stand in the way.
    ASSERT_TRUE(store.set(QStringLiteral("readable"), Key::ChannelSecret).hasValue());
    const auto found = store.lookup(Key::ChannelSecret);
    ASSERT_TRUE(found.hasValue());
    EXPECT_EQ(*found, std::optional<QString>(QStringLiteral("readable")));
}

TEST_F(KeychainStoreTest, HasCredentialsNeedsANonEmptySecretAndToken)
{
    // Here nullopt means that the key is not written at all, while an empty QString is stored as
    // an item with an empty value. Both have to count as no credential.
    struct Case
    {
        const char *name;
        std::optional<QString> secret;
        std::optional<QString> token;
        std::optional<QString> media;
        bool expected;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false},
        {"secret only", QStringLiteral("s"), std::nullopt, std::nullopt, false},
        {"token only", std::nullopt, QStringLiteral("t"), std::nullopt, false},
        {"empty token", QStringLiteral("s"), QString(), std::nullopt, false},
        {"empty secret", QString(), QStringLiteral("t"), std::nullopt, false},
        {"media does not count", std::nullopt, QStringLiteral("t"), QStringLiteral("m"), false},
        {"secret and token", QStringLiteral("s"), QStringLiteral("t"), std::nullopt, true},
    };
    for (const Case &c : cases) {
        // A new prefix for each case, so that secrets stored by earlier cases cannot make a later
        // one pass or fail. They share the service, which TearDown clears as a whole.
        const KeychainStore account(service, uniquePrefix());
        if (c.secret) {
            ASSERT_TRUE(account.set(*c.secret, Key::ChannelSecret).hasValue());
        }
        if (c.token) {
            ASSERT_TRUE(account.set(*c.token, Key::ChannelAccessToken).hasValue());
        }
        if (c.media) {
            ASSERT_TRUE(account.set(*c.media, Key::MediaCredential).hasValue());
        }
        EXPECT_EQ(account.hasCredentials(), c.expected) << c.name;
    }
}

// Both accounts use one service, so the item name alone keeps them apart: channelAccessToken
// against 1a2b3c4d.channelAccessToken.
TEST_F(KeychainStoreTest, DefaultAndPrefixedAccountsNeverShareSecrets)
{
    const KeychainStore defaultAccount(service, QString());
    const KeychainStore added(service, QStringLiteral("1a2b3c4d"));
    ASSERT_TRUE(defaultAccount.set(QStringLiteral("default-token"), Key::ChannelAccessToken).hasValue());
    // The default account already has a token here; a store that fell back to it would return
    // default-token.
    EXPECT_FALSE(added.get(Key::ChannelAccessToken).has_value());
    ASSERT_TRUE(added.set(QStringLiteral("added-token"), Key::ChannelAccessToken).hasValue());
    EXPECT_EQ(defaultAccount.get(Key::ChannelAccessToken), QStringLiteral("default-token"));
    EXPECT_EQ(added.get(Key::ChannelAccessToken), QStringLiteral("added-token"));
    EXPECT_EQ(Probe::read(service, QStringLiteral("channelAccessToken")), QByteArray("default-token"));
    EXPECT_EQ(Probe::read(service, QStringLiteral("1a2b3c4d.channelAccessToken")), QByteArray("added-token"));
}

TEST_F(KeychainStoreTest, DeleteKeyRemovesItemAndCacheEntry)
{
    // Both keys are written first so that the deletion can be seen to take one and leave the
    // other.
    ASSERT_TRUE(store.set(QStringLiteral("s"), Key::ChannelSecret).hasValue());
    ASSERT_TRUE(store.set(QStringLiteral("t"), Key::ChannelAccessToken).hasValue());
    store.deleteKey(Key::ChannelSecret);
    // With the item deleted but the cache entry kept, this would still return the old value.
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
    EXPECT_TRUE(Probe::items(service, store.itemName(Key::ChannelSecret)).isEmpty());
    EXPECT_EQ(store.get(Key::ChannelAccessToken), QStringLiteral("t"));
    store.deleteKey(Key::ChannelSecret); // nothing left to delete
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
}

TEST_F(KeychainStoreTest, MigratesLegacySecretsOnce)
{
    const QString legacy = AppPaths::legacyBundleIdentifier;
    // The legacy item carries the same prefix as the store, as migration looks for the item names
    // of its own account.
    ASSERT_TRUE(Probe::write(legacy, store.itemName(Key::ChannelSecret), "legacy-secret"));
    // The result is the number of secrets moved. The second run returns 0 because the first
    // removed the legacy item after copying it.
    EXPECT_EQ(store.migrateFromLegacyService(), 1);
    EXPECT_EQ(Probe::read(service, store.itemName(Key::ChannelSecret)), QByteArray("legacy-secret"));
    EXPECT_TRUE(Probe::items(legacy, store.itemName(Key::ChannelSecret)).isEmpty());
    EXPECT_EQ(store.get(Key::ChannelSecret), QStringLiteral("legacy-secret"));
    EXPECT_EQ(store.migrateFromLegacyService(), 0);
}

// One key for each outcome. The token exists in both services, so the current one stays and the
// legacy item is left where it is. The legacy secret is empty, so it is neither copied nor
// deleted. Only the media credential moves, which makes the result 1.
TEST_F(KeychainStoreTest, MigrationKeepsCurrentValuesAndSkipsEmptyLegacyOnes)
{
    const QString legacy = AppPaths::legacyBundleIdentifier;
    ASSERT_TRUE(store.set(QStringLiteral("current-token"), Key::ChannelAccessToken).hasValue());
    ASSERT_TRUE(Probe::write(legacy, store.itemName(Key::ChannelAccessToken), "legacy-token"));
    ASSERT_TRUE(Probe::write(legacy, store.itemName(Key::ChannelSecret), ""));
    ASSERT_TRUE(Probe::write(legacy, store.itemName(Key::MediaCredential), "legacy-media"));

    EXPECT_EQ(store.migrateFromLegacyService(), 1);
    EXPECT_EQ(Probe::read(service, store.itemName(Key::ChannelAccessToken)), QByteArray("current-token"));
    EXPECT_EQ(Probe::read(legacy, store.itemName(Key::ChannelAccessToken)), QByteArray("legacy-token"));
    EXPECT_FALSE(Probe::read(service, store.itemName(Key::ChannelSecret)).has_value());
    EXPECT_EQ(Probe::items(legacy, store.itemName(Key::ChannelSecret)).size(), 1);
    EXPECT_EQ(Probe::read(service, store.itemName(Key::MediaCredential)), QByteArray("legacy-media"));
    EXPECT_TRUE(Probe::items(legacy, store.itemName(Key::MediaCredential)).isEmpty());
}

TEST_F(KeychainStoreTest, MigrationLooksAtTheKeyringNotTheCache)
{
    // The current item is cached but gone from the keyring: the legacy value moves.
    const QString legacy = AppPaths::legacyBundleIdentifier;
    // Fills both keyring and cache; the clear after it removes the item behind the store's back,
    // so the two now disagree.
    ASSERT_TRUE(store.set(QStringLiteral("cached"), Key::ChannelSecret).hasValue());
    Probe::clear(service, store.itemName(Key::ChannelSecret));
    ASSERT_TRUE(Probe::write(legacy, store.itemName(Key::ChannelSecret), "legacy"));
    EXPECT_EQ(store.migrateFromLegacyService(), 1);
    EXPECT_EQ(Probe::read(service, store.itemName(Key::ChannelSecret)), QByteArray("legacy"));
    // The cached value has to give way to the migrated one, or this process would go on using a
    // secret that is no longer in the keyring.
    EXPECT_EQ(store.get(Key::ChannelSecret), QStringLiteral("legacy"));
}

TEST_F(KeychainStoreTest, DeleteAllRemovesTheServiceAndEmptiesTheWholeCache)
{
    const KeychainStore other(service, uniquePrefix());
    // Uses the real legacy service name but this test's prefix, so TearDown finds and deletes the
    // item.
    const KeychainStore legacy(AppPaths::legacyBundleIdentifier, prefix);
    ASSERT_TRUE(store.set(QStringLiteral("a"), Key::ChannelSecret).hasValue());
    ASSERT_TRUE(other.set(QStringLiteral("b"), Key::MediaCredential).hasValue());
    ASSERT_TRUE(legacy.set(QStringLiteral("legacy-cached"), Key::ChannelSecret).hasValue());

    // Only one service is named, but the cache is dropped for all of them. The text test above
    // relies on this when it forces a fresh read by deleting a service that has no items.
    KeychainStore::deleteAll(service);
    EXPECT_TRUE(Probe::items(service, store.itemName(Key::ChannelSecret)).isEmpty());
    EXPECT_TRUE(Probe::items(service, other.itemName(Key::MediaCredential)).isEmpty());
    EXPECT_FALSE(store.get(Key::ChannelSecret).has_value());
    EXPECT_FALSE(other.get(Key::MediaCredential).has_value());

    // The other service's item stays, but its cached value is gone: a change made
    // elsewhere is now seen.
    ASSERT_EQ(Probe::items(AppPaths::legacyBundleIdentifier, legacy.itemName(Key::ChannelSecret)).size(), 1);
    // The change is made by the probe, so it becomes visible only if the value cached for the
    // legacy service was dropped.
    ASSERT_TRUE(Probe::write(AppPaths::legacyBundleIdentifier, legacy.itemName(Key::ChannelSecret), "changed"));
    EXPECT_EQ(legacy.get(Key::ChannelSecret), QStringLiteral("changed"));
}

TEST_F(KeychainStoreTest, ConcurrentFirstReadsAgree)
{
    // Written by the probe so that the cache starts without the value and the first reads of the
    // threads compete to fetch it.
    ASSERT_TRUE(Probe::write(service, store.itemName(Key::ChannelAccessToken), "shared-token"));
    constexpr int threads = 8;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. Growing the vector later could move elements while a thread writes to them.
    std::vector<std::optional<QString>> seen(threads);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value, since the loop changes it while the threads run. Every
        // read uses a new store object, so the threads have only the shared cache and keyring in
        // common.
        workers.emplace_back(QThread::create([this, &seen, i] {
            for (int n = 0; n < 20; ++n)
                seen[i] = KeychainStore(service, prefix).get(Key::ChannelAccessToken);
        }));
        workers.back()->start();
    }
    // Waits for all the threads, up to 60000 ms each, before their results are read.
    for (auto &worker : workers)
        ASSERT_TRUE(worker->wait(60000));
    for (const auto &value : seen)
        EXPECT_EQ(value, QStringLiteral("shared-token"));
}

} // namespace
