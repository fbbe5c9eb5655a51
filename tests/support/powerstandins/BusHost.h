#pragma once

// Serves a stand-in object on a D-Bus of the test, from a connection and thread of
// its own, as a real service would: calls from the code under test travel through
// the bus daemon and are answered while the test's own thread awaits them.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

namespace TestSupport {

class BusHost
{
public:
    // Takes the object (which must have no parent), moves it to the host's thread
    // and registers it at `path` under `serviceName`.
    BusHost(QDBusConnection::BusType bus, const QString &serviceName, const QString &path, QObject *object);
    ~BusHost();
    BusHost(const BusHost &) = delete;
    BusHost &operator=(const BusHost &) = delete;

    bool isRegistered() const { return m_registered; }

private:
    QString m_connectionName;
    QString m_serviceName;
    QString m_path;
    QThread m_thread;
    QObject *m_object;
    bool m_registered = false;
};

} // namespace TestSupport
