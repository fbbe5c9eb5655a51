/*
 * Declares a screen saver service whose two slots are called over the bus and whose const readers
 * let a test check what was asked.
 */
#pragma once

// A screen saver (org.freedesktop.ScreenSaver) that records its inhibitors.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>

namespace TestSupport {

class ScreenSaverStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    struct Inhibitor
    {
        QString applicationName;
        QString reason;
        quint32 cookie = 0;
    };

    QList<Inhibitor> inhibitCalls() const;
    QSet<quint32> activeCookies() const;
    QList<quint32> unInhibitCalls() const;

public Q_SLOTS:
    quint32 Inhibit(const QString &applicationName, const QString &reason);
    void UnInhibit(quint32 cookie);

private:
    mutable QMutex m_lock;
    QList<Inhibitor> m_inhibits;
    // Cookies granted and not yet given back, whereas m_inhibits keeps its entries after a
    // release.
    QSet<quint32> m_active;
    QList<quint32> m_unInhibits;
    quint32 m_nextCookie = 7001;
};

} // namespace TestSupport
