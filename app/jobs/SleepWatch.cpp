/*
 * Subscribes to the bus signal by name and splits its one boolean: true is emitted as sleeping(),
 * false as woke().
 */
#include "app/jobs/SleepWatch.h"

namespace OstrelApp {

SleepWatch::SleepWatch(QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    if (bus.isConnected())
        m_subscribed = bus.connect(serviceName, objectPath, interfaceName, signalName, this,
                                   SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT sleeping();
    else
        Q_EMIT woke();
}

} // namespace OstrelApp
