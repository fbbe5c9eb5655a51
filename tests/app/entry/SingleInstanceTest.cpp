#include "app/entry/SingleInstance.h"

#include "Coro.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

using OstrelApp::SingleInstance;

namespace {

// Two connections to the test's private session bus stand for two launches.
TEST(SingleInstanceTest, SecondLaunchHandsItsPageToTheFirst)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    SingleInstance first(QDBusConnection::sessionBus());
    ASSERT_EQ(first.claim(QString()), SingleInstance::Role::Primary);
    QStringList pages;
    QObject::connect(&first, &SingleInstance::showRequested, [&](const QString &page) { pages.append(page); });

    // The first instance answers from its event loop, so the second launch runs on
    // a thread of its own, as it would in its own process.
    SingleInstance::Role secondRole = SingleInstance::Role::Alone;
    std::thread second([&] {
        auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-launch"));
        {
            SingleInstance instance(connection);
            secondRole = instance.claim(QStringLiteral("bookings"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("second-launch"));
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !pages.isEmpty(); }));
    second.join();
    EXPECT_EQ(secondRole, SingleInstance::Role::Secondary);
    EXPECT_EQ(pages, QStringList{QStringLiteral("bookings")});
}

TEST(SingleInstanceTest, NoBusRunsAlone)
{
    auto connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("dead"));
    SingleInstance instance(connection);
    EXPECT_EQ(instance.claim(QString()), SingleInstance::Role::Alone);
}

} // namespace
