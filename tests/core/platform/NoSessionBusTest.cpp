// The platform layers with neither a session bus nor a system bus to reach (CTest
// points both addresses at a socket that does not exist): nothing crashes, every
// failure is reported, and no secret is ever kept anywhere but a keyring.
#include "core/foundation/EventLog.h"
#include "core/platform/KeychainStore.h"
#include "core/platform/Notifier.h"
#include "core/platform/PowerAssertion.h"

#include "Coro.h"
#include "TempHome.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <QTest>

using namespace Ostrel;
using TestSupport::runCoro;
using TestSupport::TempHome;
using TestSupport::waitUntil;

namespace {

int entries(const QString &category, LogLevel level)
{
    int count = 0;
    for (const LogEntry &entry : EventLog::shared().recentEntries())
        count += entry.category == category && entry.level == level;
    return count;
}

class NoSessionBusTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        ASSERT_TRUE(qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("/nonexistent/"));
    }
};

TEST_F(NoSessionBusTest, KeychainReportsTheMissingKeyringAndKeepsNothingElsewhere)
{
    const KeychainStore store(QStringLiteral("com.quarmel.vorsk"), QString());
    const auto refused = store.set(QStringLiteral("channel-secret-value"), KeychainStore::Key::ChannelSecret);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_TRUE(refused.error().serviceUnavailable);
    const QString description = refused.error().description();
    EXPECT_TRUE(description.startsWith(QStringLiteral("Keychain 錯誤 (%1)：系統的鑰匙圈服務（Secret Service）沒有執行")
                                           .arg(refused.error().status)))
        << description.toStdString();

    EXPECT_FALSE(store.get(KeychainStore::Key::ChannelSecret).has_value());
    EXPECT_FALSE(store.hasCredentials());
    EXPECT_EQ(store.migrateFromLegacyService(), 0);
    store.deleteKey(KeychainStore::Key::ChannelSecret);
    KeychainStore::deleteAll(QStringLiteral("com.quarmel.vorsk"));
    const auto available = KeychainStore::checkAvailable();
    ASSERT_FALSE(available.hasValue());
    EXPECT_TRUE(available.error().serviceUnavailable);

    // Reported once, not on every failed call.
    EventLog::shared().flush();
    EXPECT_EQ(entries(QStringLiteral("keychain"), LogLevel::Warning), 1);

    // No file anywhere under the home holds the secret.
    QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(readFile(file).contains("channel-secret-value")) << file.toStdString();
    }
}

TEST_F(NoSessionBusTest, NotifierFallsBackToTheEventLog)
{
    Notifier notifier;
    EXPECT_EQ(runCoro(notifier.status()), Notifier::Status::Unavailable);
    EXPECT_EQ(runCoro(notifier.requestAuthorizationAsync()), false);
    notifier.requestAuthorization();
    notifier.notify(QStringLiteral("預約提醒"), QStringLiteral("明天 14:00 林先生"), QStringLiteral("booking-7"));
    EXPECT_TRUE(waitUntil([] {
        for (const LogEntry &entry : EventLog::shared().recentEntries()) {
            if (entry.category == QStringLiteral("notify") && entry.level == LogLevel::Info &&
                entry.message == QStringLiteral("預約提醒：明天 14:00 林先生"))
                return true;
        }
        return false;
    }));
}

TEST_F(NoSessionBusTest, PowerAssertionLogsEachCauseOnceAndHoldsNothing)
{
    PowerAssertion power;
    const int before = entries(QStringLiteral("power"), LogLevel::Warning);
    power.update(true, true);
    ASSERT_TRUE(waitUntil([&] { return entries(QStringLiteral("power"), LogLevel::Warning) == before + 2; }));
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());

    // Asked again (as every check of the wish does), for the same cause: the
    // request is made and fails, and the log has heard of it already.
    power.enable();
    ASSERT_TRUE(waitUntil([&] {
        return power.availability().system == PowerAssertion::Support::Unavailable;
    }));
    QTest::qWait(100);
    EXPECT_EQ(entries(QStringLiteral("power"), LogLevel::Warning), before + 2);
    EXPECT_FALSE(power.isActive());
    power.disable();
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());
}

} // namespace
