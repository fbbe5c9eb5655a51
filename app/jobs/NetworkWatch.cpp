/*
 * Turns the reachability reported by Qt's network information backend into pathChanged(bool).
 * Without a backend start() returns quietly and nothing is emitted.
 */
#include "app/jobs/NetworkWatch.h"

#include <QMetaObject>
#include <QNetworkInformation>

namespace OstrelApp {

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
}

void NetworkWatch::start()
{
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                Q_EMIT pathChanged(reachability != QNetworkInformation::Reachability::Disconnected);
            });
    // The state at the start, as the first report.
    const bool usable = info->reachability() != QNetworkInformation::Reachability::Disconnected;
    // Queued, so the first report arrives after start() has returned and a caller that connects
    // right after it still hears it.
    QMetaObject::invokeMethod(this, [this, usable] { Q_EMIT pathChanged(usable); }, Qt::QueuedConnection);
}

} // namespace OstrelApp
