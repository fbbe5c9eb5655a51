// The permanent observers: the job loop on the test's clock (what a tick
// refreshes, the order of its jobs, no tick overlapping another), sleep and wake
// (logind's signal on a bus, the long-sleep notification and alert), the
// network path and the mirrored event log.
#include "JobsFixture.h"
#include "app/model/Settled.h"

#include "app/jobs/SleepWatch.h"
#include "core/booking/Booking.h"

#include "QueueHold.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::ownerA;
using TestSupport::pushPath;
using TestSupport::quotaPath;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

const QString customer = QStringLiteral("U11111111111111111111111111111111");

class AppModelObserversTest : public TestSupport::JobsFixture
{
};

TEST_F(AppModelObserversTest, ATickRefreshesThePublishedStateEvenWithoutTheService)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(clock().isWaiting()) << "the loop waits for its first tick";
    const int waits = clock().waits();

    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("在嗎"),
                                          QStringLiteral("inbound")).hasValue());
    rt.store()->increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());
    EXPECT_FALSE(m.lastInboundAt().has_value());
    EXPECT_TRUE(rt.conversations().isEmpty());

    clock().release();
    EXPECT_TRUE(waitUntil([&] { return clock().waits() == waits + 1 && clock().isWaiting(); }));
    EXPECT_TRUE(TestSupport::settled(m));
    EXPECT_TRUE(m.lastInboundAt().has_value()) << "the latest inbound time of the accounts";
    EXPECT_EQ(rt.conversations().size(), 1);
    EXPECT_EQ(rt.stats().received, 1);
    EXPECT_TRUE(line.requests().isEmpty()) << "with the service stopped no job reaches LINE";
}

TEST_F(AppModelObserversTest, TheJobsOfATickRunInTheirOrderAndTicksNeverOverlap)
{
    // Everything due at once: the model is unavailable (nothing listens at the
    // model server's address), the digest's time has come, the quota was never
    // read and a confirmed booking starts within the hours-before window.
    AppModel &m = startWith({a}, 1, [](AppSettings &s) {
        s.alerts.cooldownMinutes = 0;
        s.digest.enabled = true;
        s.digest.hour = 0;
        s.digest.minute = 0;
        s.booking.enabled = true;
        s.booking.askTime = true;
        s.booking.remindDayBeforeHour = std::nullopt;
        s.booking.remindHoursBefore = 2;
    });
    AccountRuntime &rt = *m.runtime(a.id);
    const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
    Booking booking;
    booking.userId = customer;
    booking.date = start.date().toString(QStringLiteral("yyyy-MM-dd"));
    booking.time = start.time().toString(QStringLiteral("HH:mm"));
    booking.status = QString::fromUtf16(Booking::statusConfirmed);
    booking.createdAt = QDateTime::currentDateTime();
    ASSERT_TRUE(rt.store()->saveBooking(booking).hasValue());
    ASSERT_FALSE(m.modelAvailability().isAvailable());

    const int waits = clock().waits();
    clock().release();
    // The tick is now suspended in its first LINE call, so a second release
    // finds no wait to end and starts nothing.
    EXPECT_FALSE(clock().isWaiting());
    clock().release();
    EXPECT_TRUE(waitUntil([&] { return clock().isWaiting(); }, 15000));
    EXPECT_EQ(clock().waits(), waits + 1) << "one tick";

    QStringList order;
    for (const auto &request : line.requests()) {
        if (request.method == "GET" && request.path == quotaPath) {
            order << QStringLiteral("quota");
        } else if (request.method == "POST" && request.path == pushPath) {
            const QString to = request.json()[QStringLiteral("to")].toString();
            const QString text = textOf(request);
            if (to == customer)
                order << QStringLiteral("reminder");
            else if (text.startsWith(QStringLiteral("【AI 模型暫時不可用")))
                order << QStringLiteral("model alert");
            else if (text.startsWith(QStringLiteral("【甲店・本日摘要】")))
                order << QStringLiteral("digest");
        }
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("model alert"), QStringLiteral("digest"), QStringLiteral("quota"),
                                  QStringLiteral("reminder")}));
}

TEST_F(AppModelObserversTest, ATickWaitsForABusyDatabaseWithoutHoldingUpTheWindow)
{
    // Everything a tick reads of the database is due: a day to prune, a booking
    // to remind of, schedules to look at.
    AppModel &m = startWith({a}, 1, [](AppSettings &s) {
        s.conversationRetentionDays = 30;
        s.booking.enabled = true;
        s.booking.askTime = true;
        s.booking.remindHoursBefore = 2;
    });
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(TestSupport::settled(m));
    clock().advance(86400);
    const int waits = clock().waits();

    // The processor's transaction holds the database as the tick begins.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    clock().release();
    EXPECT_TRUE(hold->eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
    EXPECT_FALSE(clock().isWaiting()) << "the tick waits for the database";
    hold.reset();
    EXPECT_TRUE(waitUntil([&] { return clock().waits() == waits + 1 && clock().isWaiting(); }, 15000));
    EXPECT_TRUE(TestSupport::settled(m));
}

TEST_F(AppModelObserversTest, TheJobLoopEndsWithItsModel)
{
    // While the loop lives it holds the clock: the test's copy is the only one
    // left once its frame is gone.
    {
        SCOPED_TRACE("the computer's clock, in its ten-second wait");
        auto clock = std::make_shared<OstrelApp::SystemJobClock>();
        AppModelOptions options;
        options.jobClock = clock;
        startWith({a}, 0, {}, std::move(options));
        ASSERT_TRUE(clock->isWaiting());
        destroyModel();
        EXPECT_FALSE(clock->isWaiting());
        EXPECT_EQ(clock.use_count(), 1);
    }
    {
        SCOPED_TRACE("the test's clock, inside a tick");
        // A tick suspended in its first LINE call when the model goes ends
        // without going on to the next job or another wait.
        auto clock = std::make_shared<TestSupport::ManualJobClock>();
        AppModelOptions options;
        options.jobClock = clock;
        AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.alerts.cooldownMinutes = 0; }, std::move(options));
        ASSERT_FALSE(m.modelAvailability().isAvailable());
        const int waits = clock->waits();
        clock->release();
        ASSERT_FALSE(clock->isWaiting()) << "the model alert's push is under way";
        destroyModel();
        EXPECT_TRUE(waitUntil([&] { return clock.use_count() == 1; }, 15000));
        EXPECT_EQ(clock->waits(), waits) << "no wait after the model's end";
    }
}

TEST_F(AppModelObserversTest, OnlyALongSleepWithTheServiceRunningRaisesTheNotificationAndAlert)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> slept; // none: a wake without a recorded sleep
        bool keepAwake;
        bool raised;
        int minutes;
    };
    const QList<Case> cases{
        {"wake without sleep", std::nullopt, false, false, 0},
        {"exactly 120 s", 120, false, false, 2},
        {"121 s", 121, false, true, 2},
        {"179 s", 179, false, true, 2},
        {"181 s", 181, false, true, 3},
        {"long sleep with keep-awake", 600, true, false, 10},
    };
    AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.alerts.cooldownMinutes = 0; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m.setKeepAwake(c.keepAwake);
        line.clearRequests();
        const auto before = logSnapshot();
        if (c.slept) {
            m.systemWillSleep();
            EXPECT_EQ(messagesSince(before, QStringLiteral("power")),
                      QStringList{QStringLiteral("系統進入睡眠，期間不會回覆 LINE 訊息")});
            clock().advance(*c.slept);
        }
        const auto woke = logSnapshot();
        EXPECT_TRUE(runCoro(m.systemDidWake(), 15000));
        EXPECT_EQ(messagesSince(woke, QStringLiteral("power")),
                  QStringList{QStringLiteral("系統喚醒（睡了 %1 分鐘），立即健康檢查").arg(c.minutes)});
        const QString title = QStringLiteral("電腦剛才睡眠了 %1 分鐘").arg(c.minutes);
        // The wake also ends the job loop's wait, and that tick may push alerts
        // of its own; only the sleep's texts count here.
        auto sleepTexts = [](const QStringList &texts, const QString &prefix) {
            QStringList out;
            for (const QString &text : texts) {
                if (text.startsWith(prefix))
                    out << text;
            }
            return out;
        };
        const QString pushedPrefix = QStringLiteral("【電腦剛才睡眠了");
        if (c.raised) {
            ASSERT_TRUE(waitUntil([&] {
                return !sleepTexts(messagesSince(woke, QStringLiteral("notify")), QStringLiteral("電腦剛才")).isEmpty();
            }));
            EXPECT_TRUE(messagesSince(woke, QStringLiteral("notify")).first().startsWith(title + QStringLiteral("：")));
            const QStringList pushed = sleepTexts(pushedTexts(), pushedPrefix);
            ASSERT_EQ(pushed.size(), 1);
            EXPECT_TRUE(pushed.first().startsWith(QStringLiteral("【") + title + QStringLiteral("】\n")));
        } else {
            EXPECT_TRUE(sleepTexts(messagesSince(woke, QStringLiteral("notify")), QStringLiteral("電腦剛才")).isEmpty());
            EXPECT_TRUE(sleepTexts(pushedTexts(), pushedPrefix).isEmpty());
        }
    }
    m.setKeepAwake(false);

    // With the service stopped a long sleep is only logged.
    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    line.clearRequests();
    m.systemWillSleep();
    clock().advance(600);
    const auto woke = logSnapshot();
    EXPECT_TRUE(runCoro(m.systemDidWake(), 15000));
    EXPECT_EQ(messagesSince(woke, QStringLiteral("power")).size(), 1);
    EXPECT_TRUE(messagesSince(woke, QStringLiteral("notify")).isEmpty());
    EXPECT_TRUE(pushedTexts().isEmpty());
}

TEST_F(AppModelObserversTest, LogindsSignalOnTheBusDrivesSleepAndWakeAndEndsTheWait)
{
    // A stand-in for logind on the test's private session bus, with logind's name.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the session bus that scripts/test provides";
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind-standin"));
    ASSERT_TRUE(logind.registerService(OstrelApp::SleepWatch::serviceName));

    AppModelOptions options;
    options.sleepBus = bus;
    AppModel &m = startWith({a}, 0, {}, options);
    auto announce = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(OstrelApp::SleepWatch::objectPath,
                                                         OstrelApp::SleepWatch::interfaceName,
                                                         OstrelApp::SleepWatch::signalName);
        signal << start;
        EXPECT_TRUE(logind.send(signal));
    };

    const auto before = logSnapshot();
    const int waits = clock().waits();
    announce(true);
    EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("power")).size() == 1; }));
    clock().advance(300);
    announce(false);
    EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("power")).size() == 2; }));
    EXPECT_EQ(messagesSince(before, QStringLiteral("power")).last(),
              QStringLiteral("系統喚醒（睡了 5 分鐘），立即健康檢查"));
    // The wake ends the job loop's wait: a tick follows at once.
    EXPECT_TRUE(waitUntil([&] { return clock().waits() == waits + 1 && clock().isWaiting(); }));
    logind.unregisterService(OstrelApp::SleepWatch::serviceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-standin"));
    (void)m;
}

TEST_F(AppModelObserversTest, OnlyChangesOfTheNetworkPathAreLoggedAndARecoveryChecksHealth)
{
    AppModel &m = startWith({a}, 1);
    // Health checks go to an address where nothing answers; each logs its trigger.
    ASSERT_NE(m.health(), nullptr);
    m.health()->setPublicURL(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(TestSupport::freePort())));
    struct Step
    {
        bool usable;
        QStringList network;
        bool healthChecked;
    };
    const QList<Step> steps{
        {true, {}, false}, // the initial state is usable
        {false, {QStringLiteral("網路中斷")}, false},
        {false, {}, false},
        {true, {QStringLiteral("網路恢復，立即健康檢查")}, true},
        {true, {}, false},
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto before = logSnapshot();
        EXPECT_TRUE(runCoro(m.networkPathChanged(steps[i].usable), 15000));
        EXPECT_EQ(messagesSince(before, QStringLiteral("network")), steps[i].network);
        EXPECT_EQ(m.lastPathSatisfied(), steps[i].usable);
        const QStringList health = messagesSince(before, QStringLiteral("health"));
        const bool checked = std::any_of(health.begin(), health.end(),
                                         [](const QString &line) { return line.contains(QStringLiteral("網路變動")); });
        EXPECT_EQ(checked, steps[i].healthChecked) << health.join(u'|').toStdString();
    }
}

TEST_F(AppModelObserversTest, TheLogMirrorKeepsTheNewest500AndASecondStartAddsNothing)
{
    AppModel &m = startWith({a}, 0);
    m.startObservers();
    for (int i = 0; i < 600; ++i)
        EventLog::shared().info(QStringLiteral("test"), QStringLiteral("entry %1").arg(i));
    EXPECT_EQ(m.logs().size(), 500);
    EXPECT_EQ(m.logs().last().message, QStringLiteral("entry 599"));
    EXPECT_EQ(m.logs().first().message, QStringLiteral("entry 100")) << "each entry once, oldest first";
}

} // namespace
