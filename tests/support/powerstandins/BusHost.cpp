/*
 * Puts an object on a bus from its own thread and named connection, and takes it down in reverse
 * order.
 */
#include "BusHost.h"

#include <atomic>

namespace TestSupport {

BusHost::BusHost(QDBusConnection::BusType bus, const QString &serviceName, const QString &path, QObject *object)
    : m_serviceName(serviceName), m_path(path), m_object(object)
{
    static std::atomic_int counter{0};
    m_connectionName = QStringLiteral("vorsk-standin-%1").arg(++counter);
    m_thread.start();
    // Moved before registration, so incoming calls run on m_thread, not the test's thread.
    m_object->moveToThread(&m_thread);
    QDBusConnection connection = QDBusConnection::connectToBus(bus, m_connectionName);
    m_registered = connection.isConnected() &&
                   connection.registerObject(path, m_object, QDBusConnection::ExportAllSlots) &&
                   connection.registerService(serviceName);
}

BusHost::~BusHost()
{
    {
        QDBusConnection connection(m_connectionName);
        connection.unregisterService(m_serviceName);
        connection.unregisterObject(m_path);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
    // Safe to delete from here only because wait() has seen the thread end.
    delete m_object;
}

} // namespace TestSupport
