#include "core/server/HttpServer.h"

#include "core/server/HttpConnection.h"

#include <QTcpSocket>
#include <QTimer>

namespace Ostrel {

HttpServer::HttpServer(HttpApplication application, QObject *parent)
    : QObject(parent), m_app(std::move(application)), m_logLabel(m_app.settings.logLabel)
{
    m_log = std::make_unique<QLoggingCategory>(m_logLabel.constData(), m_app.settings.logLevel);
    m_listener.setListenBacklogSize(m_app.settings.listenBacklog);
    // Connections are taken as soon as they are announced; the pending queue
    // only needs to hold one burst.
    m_listener.setMaxPendingConnections(m_app.settings.listenBacklog);
    connect(&m_listener, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
    connect(&m_listener, &QTcpServer::acceptError, this, &HttpServer::handleAcceptError);
    m_workers.setObjectName(QStringLiteral("http-workers"));
    m_workers.setMaxThreadCount(qMax(1, m_app.settings.workerThreads));
    m_replies = std::make_shared<HttpReplyQueue>(
        this, [this](std::vector<HttpReplyQueue::Entry> &replies) { deliver(replies); });
}

HttpServer::~HttpServer()
{
    // Answers may still come (an intake that finishes after the stop); they
    // find nothing to go to.
    m_replies->detach();
    close();
    // Handlers still at work finish before the router they run from goes away;
    // the answers they post back die with this object.
    m_workers.waitForDone();
}

bool HttpServer::listen()
{
    if (!m_listener.listen(m_app.settings.address, m_app.settings.port)) {
        qCWarning(*m_log) << "cannot listen on" << m_app.settings.address << m_app.settings.port << ":"
                          << m_listener.errorString();
        return false;
    }
    return true;
}

QString HttpServer::errorString() const
{
    return m_listener.errorString();
}

quint16 HttpServer::serverPort() const
{
    return m_listener.serverPort();
}

void HttpServer::close()
{
    m_listener.close();
    const auto connections = std::exchange(m_connections, {});
    for (HttpConnection *connection : connections) {
        connection->disconnect(this);
        connection->abort();
        delete connection;
    }
}

void HttpServer::acceptPending()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        if (m_connections.size() >= m_app.settings.maxConnections && !makeRoom()) {
            // Every slot is busy with a request under way: refuse rather than
            // queue, so a flood cannot pile up memory or file descriptors.
            if (m_refused++ % 1000 == 0)
                qCWarning(*m_log) << "connection cap" << m_app.settings.maxConnections << "reached; refused"
                                  << m_refused << "connections so far";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = m_nextId++;
        auto *connection = new HttpConnection(
            id, socket, m_app, *m_log, &m_workers, m_replies, this);
        connect(connection, &HttpConnection::finished, this, [this, id, connection] {
            m_connections.remove(id);
            connection->deleteLater();
        });
        m_connections.insert(id, connection);
    }
}

bool HttpServer::makeRoom()
{
    HttpConnection *oldest = nullptr;
    qint64 longest = -1;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        if (connection->isIdle() && connection->idleMilliseconds() > longest) {
            longest = connection->idleMilliseconds();
            oldest = connection;
        }
    }
    if (!oldest)
        return false;
    oldest->abort(); // its finished() removes it from the list
    return m_connections.size() < m_app.settings.maxConnections;
}

void HttpServer::deliver(std::vector<HttpReplyQueue::Entry> &replies)
{
    for (const HttpReplyQueue::Entry &reply : replies) {
        // By now the connection may be gone.
        if (HttpConnection *target = m_connections.value(reply.connection))
            target->finishRequest(reply.request, reply.response);
    }
}

void HttpServer::handleAcceptError(QAbstractSocket::SocketError error)
{
    // Qt stops accepting after an error such as running out of file
    // descriptors; try again shortly instead of going deaf for good.
    qCWarning(*m_log) << "accept failed:" << error << m_listener.errorString();
    QTimer::singleShot(1000, this, [this] {
        if (m_listener.isListening())
            m_listener.resumeAccepting();
    });
}

} // namespace Ostrel
