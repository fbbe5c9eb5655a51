// Notifier against a stand-in notification service on a private session bus
// (private-bus.sh), so the real service name can be registered and removed.
#include "core/platform/Notifier.h"

#include "core/foundation/EventLog.h"

#include "BusHost.h"
#include "Coro.h"
#include "NotificationServiceStandIn.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel;
using TestSupport::BusHost;
using TestSupport::NotificationServiceStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

// Counts exact matches at whatever level. The log belongs to the whole process, so each test here
// uses texts of its own; otherwise an entry left by one test would upset the counts of another.
int notifyEntries(const QString &message)
{
    int count = 0;
    for (const LogEntry &entry : EventLog::shared().recentEntries())
        count += entry.category == QStringLiteral("notify") && entry.message == message;
    return count;
}

// No service is registered until a test calls startService(), so each test decides whether
// Notifier finds one.
class NotifierTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")); }

    void startService()
    {
        service = new NotificationServiceStandIn;
        host = std::make_unique<BusHost>(QDBusConnection::SessionBus, Notifier::serviceName, Notifier::objectPath,
                                         service);
        ASSERT_TRUE(host->isRegistered());
    }
    // Drops the host first and then clears the raw pointer, so service does not outlast the
    // registration it was made for.
    void stopService()
    {
        host.reset();
        service = nullptr;
    }

    NotificationServiceStandIn *service = nullptr;
    std::unique_ptr<BusHost> host;
};

TEST_F(NotifierTest, WithoutAServiceNotificationsGoToTheEventLog)
{
    Notifier notifier;
    EXPECT_EQ(runCoro(notifier.status()), Notifier::Status::Unavailable);
    EXPECT_EQ(runCoro(notifier.requestAuthorizationAsync()), false);
    notifier.requestAuthorization();

    notifier.notify(QStringLiteral("新訊息"), QStringLiteral("王小明：請問今天有營業嗎？"), QStringLiteral("msg-1"));
    // The fallback entry joins title and body with a full-width colon. It is polled for, as the
    // entry need not be there when notify() returns.
    EXPECT_TRUE(waitUntil([] { return notifyEntries(QStringLiteral("新訊息：王小明：請問今天有營業嗎？")) == 1; }));
}

TEST_F(NotifierTest, AuthorizedWhenTheServiceAnswers)
{
    startService();
    Notifier notifier;
    EXPECT_EQ(runCoro(notifier.status()), Notifier::Status::Authorized);
    EXPECT_EQ(runCoro(notifier.requestAuthorizationAsync()), true);
    EXPECT_EQ(enumToString(Notifier::Status::Authorized), QStringLiteral("authorized"));
}

TEST_F(NotifierTest, PostsAtOnceWithTheDefaultSound)
{
    startService();
    Notifier notifier;
    notifier.notify(QStringLiteral("需要真人回覆"), QStringLiteral("陳小姐想找專人"), QStringLiteral("handoff-U1"));
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 1; }));
    // A copy of the entry, so the checks below do not depend on the list inside the service.
    const auto shown = service->shown().first();
    EXPECT_EQ(shown.appName, QStringLiteral("Vorsk"));
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("需要真人回覆"));
    EXPECT_EQ(shown.body, QStringLiteral("陳小姐想找專人"));
    EXPECT_TRUE(shown.actions.isEmpty());
    EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    // In the notification specification -1 leaves the display time to the server.
    EXPECT_EQ(shown.expireTimeout, -1);
    // A notification the service accepted is not written to the log as well.
    EXPECT_EQ(notifyEntries(QStringLiteral("需要真人回覆：陳小姐想找專人")), 0);
}

TEST_F(NotifierTest, SameIdentifierReplacesTheEarlierNotification)
{
    startService();
    Notifier notifier;
    notifier.notify(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("digest"));
    // A has to reach the service before B is asked for; requests that overlap are the subject of
    // the next test.
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 1; }));
    notifier.notify(QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("digest"));
    notifier.notify(QStringLiteral("C"), QStringLiteral("3"), QStringLiteral("other"));
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 3; }));
    const auto shown = service->shown();
    // Looks entries up by title, so the checks do not rely on the order in which B and C arrive.
    const auto byTitle = [&](const QString &title) {
        for (const auto &s : shown) {
            if (s.summary == title)
                return s;
        }
        return NotificationServiceStandIn::Shown{};
    };
    EXPECT_EQ(byTitle(QStringLiteral("B")).replacesId, byTitle(QStringLiteral("A")).id);
    // A gets id 1, B is sent with replacesId 1 and keeps id 1, and C, under another identifier, is
    // sent with 0 and gets id 2.
    EXPECT_EQ(byTitle(QStringLiteral("B")).id, byTitle(QStringLiteral("A")).id);
    EXPECT_EQ(byTitle(QStringLiteral("C")).replacesId, 0u);
}

TEST_F(NotifierTest, BackToBackNotificationsWithOneIdentifierStillReplace)
{
    // The second is asked for before the service has numbered the first.
    startService();
    Notifier notifier;
    notifier.notify(QStringLiteral("第一則"), QString(), QStringLiteral("burst"));
    notifier.notify(QStringLiteral("第二則"), QString(), QStringLiteral("burst"));
    notifier.notify(QStringLiteral("第三則"), QString(), QStringLiteral("burst"));
    // Waits for at least two, so that an unwanted third call is reported by the size check below
    // instead of making this wait time out.
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() >= 2; }));
    // Waiting for one more round trip lets any further Notify arrive.
    EXPECT_EQ(runCoro(notifier.status()), Notifier::Status::Authorized);
    const auto shown = service->shown();
    ASSERT_EQ(shown.size(), 2) << "the one still waiting is replaced by the newest";
    EXPECT_EQ(shown[0].summary, QStringLiteral("第一則"));
    EXPECT_EQ(shown[1].summary, QStringLiteral("第三則"));
    // Three requests become two calls: the first goes out with replacesId 0 and gets id 1, the
    // second is dropped while waiting, and the third goes out with replacesId 1.
    EXPECT_EQ(shown[1].replacesId, shown[0].id);
}

TEST_F(NotifierTest, NotifyFromAnotherThread)
{
    startService();
    Notifier notifier;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        notifier.notify(QStringLiteral("背景工作"), QStringLiteral("完成"), QStringLiteral("job"));
    }));
    worker->start();
    // Blocks the main thread without running its event loop, so notify() has to return on the
    // worker without help from the main thread. It also ends the worker's use of the captured
    // notifier.
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 1; }));
    EXPECT_EQ(service->shown().first().summary, QStringLiteral("背景工作"));
}

TEST_F(NotifierTest, FallsBackOnceTheServiceIsGone)
{
    startService();
    Notifier notifier;
    notifier.notify(QStringLiteral("在"), QStringLiteral("有服務"), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 1; }));
    stopService();
    EXPECT_EQ(runCoro(notifier.status()), Notifier::Status::Unavailable);
    // Reuses identifier x, for which a notification was already delivered; that earlier success
    // must not keep this one from reaching the log.
    notifier.notify(QStringLiteral("不在"), QStringLiteral("沒有服務"), QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([] { return notifyEntries(QStringLiteral("不在：沒有服務")) == 1; }));
    EXPECT_EQ(notifyEntries(QStringLiteral("在：有服務")), 0);
}

TEST_F(NotifierTest, SharedInstanceLivesOnTheMainThread)
{
    startService();
    std::unique_ptr<QThread> worker(QThread::create([] {
        // This is the first use of shared() in these tests, and it comes from a worker. The thread
        // check below shows that the instance belongs to the main thread even so.
        Notifier::shared().notify(QStringLiteral("共用"), QStringLiteral("實例"), QStringLiteral("shared"));
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(Notifier::shared().thread(), QCoreApplication::instance()->thread());
    ASSERT_TRUE(waitUntil([&] { return service->shown().size() == 1; }));
}

} // namespace
