#pragma once

// The computer going to sleep and waking, as logind announces it on the system
// bus: org.freedesktop.login1.Manager.PrepareForSleep(true) before the sleep,
// PrepareForSleep(false) after the wake. The bus is a parameter so that tests
// can serve the signal on their private session bus.

#include <QDBusConnection>
#include <QObject>

namespace OstrelApp {

class SleepWatch final : public QObject
{
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.login1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString signalName = QStringLiteral("PrepareForSleep");

    // Subscribes on `bus`; without a bus (none in a container) nothing is announced.
    explicit SleepWatch(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    bool isSubscribed() const { return m_subscribed; }

Q_SIGNALS:
    void sleeping();
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_subscribed = false;
};

} // namespace OstrelApp
