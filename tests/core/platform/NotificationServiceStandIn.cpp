/*
 * Records Notify calls under a mutex and answers each with an id, while the other slots return
 * fixed replies or ignore the request. Tests read the record through shown(), whose copy stays
 * steady while further calls are appended.
 */
#include "NotificationServiceStandIn.h"

#include <QDBusArgument>

namespace TestSupport {

QList<NotificationServiceStandIn::Shown> NotificationServiceStandIn::shown() const
{
    QMutexLocker locker(&m_lock);
    return m_shown;
}

quint32 NotificationServiceStandIn::Notify(const QString &appName, quint32 replacesId, const QString &appIcon,
                                           const QString &summary, const QString &body, const QStringList &actions,
                                           const QVariantMap &hints, qint32 expireTimeout)
{
    QMutexLocker locker(&m_lock);
    bool replacing = false;
    for (const Shown &earlier : std::as_const(m_shown))
        replacing = replacing || (replacesId != 0 && earlier.id == replacesId);
    // An id is kept only if an earlier entry carries it; 0 or an unknown id takes the next number.
    // With id 1 given out, replacesId 1 returns 1 again, and replacesId 9 returns 2.
    const quint32 id = replacing ? replacesId : m_nextId++;
    m_shown.append(Shown{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

QString NotificationServiceStandIn::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Vorsk tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification stand-in");
}

QStringList NotificationServiceStandIn::GetCapabilities()
{
    return {QStringLiteral("body"), QStringLiteral("sound")};
}

void NotificationServiceStandIn::CloseNotification(quint32 id)
{
    Q_UNUSED(id);
}

} // namespace TestSupport
