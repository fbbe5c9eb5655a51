#include "app/entry/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace OstrelApp {

SingleInstance::SingleInstance(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection))
{
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_connection.unregisterObject(objectPath);
        m_connection.unregisterService(serviceName);
    }
}

SingleInstance::Role SingleInstance::claim(const QString &page)
{
    if (!m_connection.isConnected())
        return Role::Alone;
    if (!m_connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Role::Alone;
    if (m_connection.registerService(serviceName)) {
        m_registered = true;
        return Role::Primary;
    }
    m_connection.unregisterObject(objectPath);

    // The other instance runs in another process, so waiting for its answer here,
    // before our event loop starts, cannot deadlock.
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Show"));
    call << page;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return Role::Alone; // the owner does not answer: better two windows than none
    return Role::Secondary;
}

void SingleInstance::Show(const QString &page)
{
    Q_EMIT showRequested(page);
}

} // namespace OstrelApp
