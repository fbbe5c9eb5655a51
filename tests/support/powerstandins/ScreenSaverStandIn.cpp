/*
 * Hands out cookies and records every call under m_lock, returning copies so a test can read them
 * while bus calls go on.
 */
#include "ScreenSaverStandIn.h"

namespace TestSupport {

QList<ScreenSaverStandIn::Inhibitor> ScreenSaverStandIn::inhibitCalls() const
{
    QMutexLocker locker(&m_lock);
    return m_inhibits;
}

QSet<quint32> ScreenSaverStandIn::activeCookies() const
{
    QMutexLocker locker(&m_lock);
    return m_active;
}

QList<quint32> ScreenSaverStandIn::unInhibitCalls() const
{
    QMutexLocker locker(&m_lock);
    return m_unInhibits;
}

quint32 ScreenSaverStandIn::Inhibit(const QString &applicationName, const QString &reason)
{
    QMutexLocker locker(&m_lock);
    // The first call gets 7001 and leaves 7002 for the next.
    const quint32 cookie = m_nextCookie++;
    m_inhibits.append(Inhibitor{applicationName, reason, cookie});
    m_active.insert(cookie);
    return cookie;
}

void ScreenSaverStandIn::UnInhibit(quint32 cookie)
{
    QMutexLocker locker(&m_lock);
    // Recorded even for an unknown or repeated cookie, which leaves m_active unchanged.
    m_unInhibits.append(cookie);
    m_active.remove(cookie);
}

} // namespace TestSupport
