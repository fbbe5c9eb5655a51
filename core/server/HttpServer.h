#pragma once

// The listener of the webhook server: accepts sockets on the configured address,
// gives each an HttpConnection on one of its network threads and owns them.
// Bounded against hostile traffic: at most `maxConnections` are open at once,
// over all network threads (at the cap the longest idle kept-alive connection
// makes room, or else the newcomer is refused), and every connection drops
// itself when it misses its read deadline. The listener lives on the thread
// that created the server, which is also the first network thread; the others
// are threads of the server's own. A new connection goes to the network thread
// with the fewest open ones and stays there. The request handlers of
// concurrent routes run on the server's pool of worker threads; answers that
// come later, from any thread, reach their connection's network thread through
// that thread's one reply queue.

#include "core/server/HttpApplication.h"
#include "core/server/HttpReply.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTcpServer>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace Ostrel {

class HttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    // Starts the network threads beyond the first; they wait for connections.
    explicit HttpServer(HttpApplication application, QObject *parent = nullptr);
    ~HttpServer() override;

    // Binds and listens. False with errorString() when the address cannot be bound.
    bool listen();
    QString errorString() const;
    // The bound port (the chosen one when the settings asked for port 0).
    quint16 serverPort() const;

    // Stops listening and closes every connection, on every network thread.
    void close();

    // Connections open (or on their way to their network thread) over all
    // network threads.
    int connectionCount() const;
    int networkThreadCount() const { return int(m_hosts.size()); }
    const QLoggingCategory &log() const { return *m_log; }

private:
    class Host;
    class Listener;
    class NetworkThread;

    void accept(qintptr descriptor);
    bool makeRoom();
    void handleAcceptError(QAbstractSocket::SocketError error);

    HttpApplication m_app;
    QByteArray m_logLabel;
    std::unique_ptr<QLoggingCategory> m_log;
    QThreadPool m_workers;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<Host> m_ownHost; // the connections of the server's own thread
    std::vector<std::unique_ptr<NetworkThread>> m_threads;
    std::vector<Host *> m_hosts; // the own one first; the others live on m_threads
    quint64 m_nextId = 1;
    qint64 m_refused = 0;
};

} // namespace Ostrel
