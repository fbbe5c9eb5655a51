// The route table on its own and behind the real webhook server, with secrets in
// the real keyring of the test run.
#include "app/model/WebhookRoutes.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineSignature.h"
#include "core/server/WebhookServer.h"

#include "Coro.h"
#include "LineWebhookEvents.h"
#include "LoopbackClient.h"

#include <QMutex>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Ostrel;
using OstrelApp::WebhookRoutes;

namespace {

QString uniqueId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

class WebhookRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!KeychainStore::checkAvailable().hasValue())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
    }
    void TearDown() override
    {
        for (const auto &keychain : m_keychains) {
            for (const auto key : KeychainStore::allKeys())
                keychain.deleteKey(key);
        }
    }

    KeychainStore keychain(const QString &id, const std::optional<QString> &secret)
    {
        KeychainStore store(AppPaths::bundleIdentifier, id);
        m_keychains.append(store);
        if (secret) {
            EXPECT_TRUE(store.set(*secret, KeychainStore::Key::ChannelSecret).hasValue());
        }
        return store;
    }

    static WebhookRoutes::Entry entry(const KeychainStore &store, std::atomic<int> *handled = nullptr)
    {
        WebhookRoutes::Entry e{store, {}, {}};
        e.handle = [handled](LineWebhookBody, std::shared_ptr<const ForwardReceipt>) -> QCoro::Task<void> {
            if (handled)
                ++*handled;
            co_return;
        };
        return e;
    }

    QList<KeychainStore> m_keychains;
};

TEST_F(WebhookRoutesTest, DefaultAppliesOnlyWhenNoAccountIsNamed)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    const QString b = uniqueId();
    EXPECT_FALSE(routes.target(std::nullopt)) << "no default set";
    routes.setEntry(a, entry(keychain(a, QStringLiteral("secret-a"))));
    EXPECT_FALSE(routes.target(std::nullopt)) << "no default set";
    routes.setDefaultId(a);
    ASSERT_TRUE(routes.target(std::nullopt));
    EXPECT_EQ(routes.target(std::nullopt)->secret(), QStringLiteral("secret-a"));
    EXPECT_EQ(routes.target(a)->secret(), QStringLiteral("secret-a"));
    EXPECT_FALSE(routes.target(b)) << "a named account without an entry gets none, default or not";

    routes.remove(a);
    EXPECT_FALSE(routes.target(std::nullopt)) << "the default account's entry was removed";
    EXPECT_EQ(routes.defaultId(), a);
}

TEST_F(WebhookRoutesTest, ClearingEmptiesTheTableButKeepsTheDefault)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    routes.setEntry(a, entry(keychain(a, QStringLiteral("s"))));
    routes.setDefaultId(a);
    routes.clear();
    EXPECT_FALSE(routes.target(a));
    EXPECT_FALSE(routes.target(std::nullopt));
    EXPECT_EQ(routes.size(), 0);
    EXPECT_EQ(routes.defaultId(), a);
    routes.setEntry(a, entry(keychain(a, std::nullopt)));
    EXPECT_TRUE(routes.target(std::nullopt)) << "registered again, the default serves again";
}

TEST_F(WebhookRoutesTest, TheSecretIsReadAtEveryLookUp)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    const KeychainStore store = keychain(a, std::nullopt);
    routes.setEntry(a, entry(store));
    ASSERT_TRUE(routes.target(a));
    EXPECT_FALSE(routes.target(a)->secret()) << "an entry without a stored secret";
    ASSERT_TRUE(store.set(QStringLiteral("later"), KeychainStore::Key::ChannelSecret).hasValue());
    EXPECT_EQ(routes.target(a)->secret(), QStringLiteral("later"));
    store.deleteKey(KeychainStore::Key::ChannelSecret);
    EXPECT_FALSE(routes.target(a)->secret());
}

TEST_F(WebhookRoutesTest, LookUpsFromOtherThreadsWhileTheTableChanges)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    const KeychainStore store = keychain(a, QStringLiteral("s"));
    routes.setDefaultId(a);
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::atomic<int> wrongSecret{0};
    QList<QThread *> readers;
    for (int i = 0; i < 4; ++i) {
        readers << QThread::create([&] {
            while (!done) {
                if (auto t = routes.target(std::nullopt)) {
                    ++found;
                    if (t->secret() != QStringLiteral("s"))
                        ++wrongSecret;
                }
            }
        });
        readers.last()->start();
    }
    for (int i = 0; i < 2000; ++i) {
        routes.setEntry(a, entry(store));
        if (i % 3 == 0)
            routes.clear();
        else if (i % 3 == 1)
            routes.remove(a);
    }
    routes.setEntry(a, entry(store));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found > 0; }));
    done = true;
    for (QThread *t : readers) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(wrongSecret, 0);
}

// Each request's forwarding hook and processor share one receipt of their
// own, so an answer by another service is recognised for that webhook only.
TEST_F(WebhookRoutesTest, EveryRequestCarriesAReceiptFromItsForwardToItsProcessor)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    const QString b = uniqueId();
    QMutex lock;
    QList<std::shared_ptr<ForwardReceipt>> forwarded;
    QList<std::shared_ptr<const ForwardReceipt>> handed;
    WebhookRoutes::Entry withForward = entry(keychain(a, QStringLiteral("secret-a")));
    withForward.forward = [&](const QByteArray &, const std::optional<QString> &, std::shared_ptr<ForwardReceipt> r) {
        QMutexLocker locker(&lock);
        forwarded.append(std::move(r));
    };
    withForward.handle = [&](LineWebhookBody, std::shared_ptr<const ForwardReceipt> r) -> QCoro::Task<void> {
        QMutexLocker locker(&lock);
        handed.append(std::move(r));
        co_return;
    };
    routes.setEntry(a, withForward);
    WebhookRoutes::Entry withoutForward = entry(keychain(b, QStringLiteral("secret-b")));
    withoutForward.handle = [&](LineWebhookBody, std::shared_ptr<const ForwardReceipt> r) -> QCoro::Task<void> {
        QMutexLocker locker(&lock);
        handed.append(std::move(r));
        co_return;
    };
    routes.setEntry(b, withoutForward);

    WebhookServer server(0, [&routes](const std::optional<QString> &account) { return routes.target(account); },
                         EventLog::shared());
    const auto started = TestSupport::runCoro(server.start());
    ASSERT_TRUE(started && started->hasValue());
    const auto post = [&](const QString &id, const QString &eventId, const QString &secret) {
        const QByteArray body = TestSupport::webhookBody(TestSupport::TextMessageEvent::bare(eventId));
        TestSupport::LoopbackClient client;
        EXPECT_TRUE(client.connect(server.port()));
        client.send(TestSupport::LoopbackClient::request(
            "POST", QByteArray("/webhook/" + id.toLatin1()), body,
            {{"X-Line-Signature", LineSignature::compute(body, secret).toLatin1()}}));
        const auto answer = client.read();
        EXPECT_TRUE(answer && answer->status == 200);
    };
    post(a, QStringLiteral("E1"), QStringLiteral("secret-a"));
    post(a, QStringLiteral("E2"), QStringLiteral("secret-a"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QMutexLocker locker(&lock);
        return handed.size() == 2;
    }));
    {
        QMutexLocker locker(&lock);
        ASSERT_EQ(forwarded.size(), 2);
        EXPECT_EQ(handed[0], forwarded[0]);
        EXPECT_EQ(handed[1], forwarded[1]);
        EXPECT_NE(forwarded[0], forwarded[1]);
        ASSERT_NE(forwarded[0], nullptr);
    }
    // The hook's marks reach what the processor reads.
    forwarded[0]->markDelivered();
    EXPECT_TRUE(handed[0]->delivered());
    EXPECT_FALSE(handed[1]->delivered());

    // An account that forwards nowhere hands its bodies over without a receipt.
    post(b, QStringLiteral("E3"), QStringLiteral("secret-b"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QMutexLocker locker(&lock);
        return handed.size() == 3;
    }));
    EXPECT_EQ(handed[2], nullptr);
    server.stop();
}

// A target that neither waits for the keyring nor holds up its caller: the
// secret as far as the keychain cache knows it, and the intake that answers
// later, with the request's own forward receipt.
TEST_F(WebhookRoutesTest, ATargetPeeksAtTheCachedSecretAndHandsItsReceiptToTheIntakeThatAnswersLater)
{
    using Peek = std::optional<std::optional<QString>>;
    WebhookRoutes routes;
    const QString a = uniqueId();
    const QString b = uniqueId();
    QMutex lock;
    std::shared_ptr<ForwardReceipt> forwarded;
    std::shared_ptr<const ForwardReceipt> handed;
    std::vector<std::thread> writers;
    WebhookRoutes::Entry withBoth = entry(keychain(a, QStringLiteral("secret-a")));
    withBoth.forward = [&](const QByteArray &, const std::optional<QString> &, std::shared_ptr<ForwardReceipt> r) {
        QMutexLocker locker(&lock);
        forwarded = std::move(r);
    };
    withBoth.intakeThen = [&](const LineWebhookBody &, std::shared_ptr<const ForwardReceipt> r,
                              WebhookTarget::IntakeDone done) {
        {
            QMutexLocker locker(&lock);
            handed = std::move(r);
        }
        // Told later, from another thread, as the journal's writer does.
        writers.emplace_back([done = std::move(done)] { done(true); });
    };
    routes.setEntry(a, withBoth);
    routes.setEntry(b, entry(keychain(b, std::nullopt)));

    const auto target = routes.target(a);
    ASSERT_TRUE(target && target->cachedSecret && target->intakeThen);
    EXPECT_EQ(target->cachedSecret(), Peek(std::in_place, QStringLiteral("secret-a")));
    target->forward("{}", std::nullopt);
    std::atomic<int> told{0};
    target->intakeThen(LineWebhookBody{}, [&](bool taken) {
        EXPECT_TRUE(taken);
        ++told;
    });
    for (auto &writer : writers)
        writer.join();
    EXPECT_EQ(told.load(), 1);
    {
        QMutexLocker locker(&lock);
        ASSERT_NE(forwarded, nullptr);
        EXPECT_EQ(handed, forwarded) << "the intake reads the receipt this request's forward marks";
    }

    // An account without a stored secret: unknown until it was looked for, then
    // known to be absent; no entry's intake, no target's.
    const auto other = routes.target(b);
    ASSERT_TRUE(other && other->cachedSecret);
    EXPECT_FALSE(other->intakeThen);
    EXPECT_EQ(other->cachedSecret(), Peek());
    EXPECT_FALSE(other->secret().has_value());
    EXPECT_EQ(other->cachedSecret(), Peek(std::in_place));
}

TEST_F(WebhookRoutesTest, TheServerResolvesAccountsThroughTheTable)
{
    WebhookRoutes routes;
    const QString a = uniqueId();
    const QString b = uniqueId();
    std::atomic<int> handledA{0};
    std::atomic<int> handledB{0};
    routes.setEntry(a, entry(keychain(a, QStringLiteral("secret-a")), &handledA));
    routes.setEntry(b, entry(keychain(b, std::nullopt), &handledB));
    routes.setDefaultId(a);

    WebhookServer server(0, [&routes](const std::optional<QString> &account) { return routes.target(account); },
                         EventLog::shared());
    const auto started = TestSupport::runCoro(server.start());
    ASSERT_TRUE(started && started->hasValue());

    const QByteArray body = TestSupport::webhookBody(TestSupport::TextMessageEvent::bare(QStringLiteral("E1")));
    const auto post = [&](const QByteArray &path, const QString &secret) {
        TestSupport::LoopbackClient client;
        EXPECT_TRUE(client.connect(server.port()));
        client.send(TestSupport::LoopbackClient::request(
            "POST", path, body, {{"X-Line-Signature", LineSignature::compute(body, secret).toLatin1()}}));
        const auto answer = client.read();
        return answer ? answer->status : -1;
    };
    EXPECT_EQ(post("/webhook/" + a.toLatin1(), QStringLiteral("secret-a")), 200);
    EXPECT_EQ(post("/webhook", QStringLiteral("secret-a")), 200) << "the default account";
    EXPECT_EQ(post("/webhook/" + a.toLatin1(), QStringLiteral("wrong")), 401);
    EXPECT_EQ(post("/webhook/" + b.toLatin1(), QStringLiteral("x")), 401) << "an account without a secret";
    EXPECT_EQ(post("/webhook/" + uniqueId().toLatin1(), QStringLiteral("x")), 404);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return handledA == 2; }));
    EXPECT_EQ(handledB, 0);
    routes.clear();
    EXPECT_EQ(post("/webhook/" + a.toLatin1(), QStringLiteral("secret-a")), 404) << "after a stop clears the table";
    server.stop();
}

} // namespace
