#pragma once

// The listener of the webhook server: accepts sockets on the configured address,
// gives each an HttpConnection and owns them. Bounded against hostile traffic:
// at most `maxConnections` are open at once (at the cap the longest idle
// kept-alive connection makes room, or else the newcomer is refused), and every
// connection drops itself when it misses its read deadline. Lives on the thread
// that created it and serves from that thread's event loop; the request
// handlers of concurrent routes run on its own pool of worker threads. Answers
// that come later, from any thread, reach it through one reply queue.

#include "core/server/HttpApplication.h"
#include "core/server/HttpReply.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QTcpServer>
#include <QThreadPool>

#include <memory>

namespace Ostrel {

class HttpConnection;

class HttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    explicit HttpServer(HttpApplication application, QObject *parent = nullptr);
    ~HttpServer() override;

    // Binds and listens. False with errorString() when the address cannot be bound.
    bool listen();
    QString errorString() const;
    // The bound port (the chosen one when the settings asked for port 0).
    quint16 serverPort() const;

    // Stops listening and closes every connection.
    void close();

    int connectionCount() const { return int(m_connections.size()); }
    const QLoggingCategory &log() const { return *m_log; }

private:
    void acceptPending();
    bool makeRoom();
    void handleAcceptError(QAbstractSocket::SocketError error);
    void deliver(std::vector<HttpReplyQueue::Entry> &replies);

    HttpApplication m_app;
    QByteArray m_logLabel;
    std::unique_ptr<QLoggingCategory> m_log;
    QTcpServer m_listener;
    QHash<quint64, HttpConnection *> m_connections;
    quint64 m_nextId = 1;
    qint64 m_refused = 0;
    QThreadPool m_workers;
    std::shared_ptr<HttpReplyQueue> m_replies;
};

} // namespace Ostrel
