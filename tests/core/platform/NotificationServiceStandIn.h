/*
 * Offers the notification interface as public slots that append to one in-memory list, which tests
 * read as a copy. The same mutex guards the list and the id counter, so a test may poll while a
 * call is being recorded on another thread.
 */
#pragma once

// A desktop notification service (org.freedesktop.Notifications) that records
// what it is asked to show.

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace TestSupport {

class NotificationServiceStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        quint32 id = 0; // the number this service gave it
    };

    QList<Shown> shown() const;

public Q_SLOTS:
    quint32 Notify(const QString &appName, quint32 replacesId, const QString &appIcon, const QString &summary,
                   const QString &body, const QStringList &actions, const QVariantMap &hints, qint32 expireTimeout);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    QStringList GetCapabilities();
    void CloseNotification(quint32 id);

private:
    mutable QMutex m_lock;
    // A replacement is appended as a further entry, so the size counts Notify calls, not
    // notifications on display.
    QList<Shown> m_shown;
    quint32 m_nextId = 1;
};

} // namespace TestSupport
