#pragma once

// logind's manager (org.freedesktop.login1.Manager) as far as inhibitors go. Like
// logind, it hands out the writing end of a pipe for each inhibitor and keeps the
// reading end: the inhibitor lasts until every copy of the writing end is closed.

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QMutex>
#include <QObject>

namespace TestSupport {

class LoginManagerStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Inhibitor
    {
        QString what;
        QString who;
        QString why;
        QString mode;
        int readEnd = -1;
    };

    ~LoginManagerStandIn() override;

    QList<Inhibitor> inhibitCalls() const;
    // True once the client closed every copy of the inhibitor's descriptor.
    bool isReleased(int index) const;
    // Refuses inhibitors with an access-denied error while set.
    void setRefusing(bool refusing);

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    mutable QMutex m_lock;
    QList<Inhibitor> m_inhibits;
    bool m_refusing = false;
};

} // namespace TestSupport
