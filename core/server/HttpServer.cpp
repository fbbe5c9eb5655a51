#include "core/server/HttpServer.h"

#include "core/util/EpollEventDispatcher.h"
#include "core/server/HttpConnection.h"

#include <QHash>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>

#include <unistd.h>

namespace Ostrel {

namespace {

// Runs `work` on `target`'s thread and gives its result: at once when that is
// the calling thread, else waiting for that thread to run it. Only the
// server's own thread waits so, and no network thread ever waits for it.
template<class Work>
auto runOn(QObject *target, Work work)
{
    if (target->thread() == QThread::currentThread())
        return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(target, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// An accepted socket on its way to another thread; closed unless taken.
struct Descriptor
{
    explicit Descriptor(qintptr fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(int(fd));
    }
    Q_DISABLE_COPY_MOVE(Descriptor)
    qintptr take() { return std::exchange(fd, -1); }
    qintptr fd;
};

} // namespace

// The connections of one network thread, on that thread.
class HttpServer::Host final : public QObject
{
public:
    Host(const HttpApplication &app, const QLoggingCategory &log, QThreadPool *workers)
        : m_app(app), m_log(log), m_workers(workers)
    {
        m_replies = std::make_shared<HttpReplyQueue>(
            this, [this](std::vector<HttpReplyQueue::Entry> &replies) { deliver(replies); });
    }

    ~Host() override
    {
        // Answers may still come (an intake that finishes after the stop); they
        // find nothing to go to.
        m_replies->detach();
        closeAll();
    }
    Q_DISABLE_COPY_MOVE(Host)

    // Connections given to this thread and not finished yet; counted up by
    // the listener when it gives one, down here when one ends.
    std::atomic<int> load{0};

    void adopt(quint64 id, qintptr descriptor)
    {
        // A descriptor that cannot be served finishes its connection at once.
        auto *connection = new HttpConnection(id, descriptor, m_app, m_log, m_workers, m_replies, this);
        connect(connection, &HttpConnection::finished, this, [this, id, connection] {
            if (m_connections.remove(id))
                --load;
            connection->deleteLater();
        });
        m_connections.insert(id, connection);
    }

    void closeAll()
    {
        const auto connections = std::exchange(m_connections, {});
        for (HttpConnection *connection : connections) {
            connection->disconnect(this);
            connection->abort();
            delete connection;
            --load;
        }
    }

    struct Idle
    {
        quint64 id = 0;
        qint64 since = 0; // QElapsedTimer's reference, milliseconds
    };
    // The connection idle the longest on this thread, if any is idle.
    std::optional<Idle> longestIdle() const
    {
        std::optional<Idle> oldest;
        for (HttpConnection *connection : m_connections) {
            const std::optional<qint64> since = connection->idleSince();
            if (since && (!oldest || *since < oldest->since))
                oldest = Idle{connection->id(), *since};
        }
        return oldest;
    }

    // False when the connection is gone or no longer idle.
    bool abortIfIdle(quint64 id)
    {
        HttpConnection *connection = m_connections.value(id);
        if (!connection || !connection->isIdle())
            return false;
        connection->abort(); // its finished() removes it from the list
        return true;
    }

private:
    void deliver(std::vector<HttpReplyQueue::Entry> &replies)
    {
        for (const HttpReplyQueue::Entry &reply : replies) {
            // By now the connection may be gone.
            if (HttpConnection *target = m_connections.value(reply.connection))
                target->finishRequest(reply.request, reply.response);
        }
    }

    const HttpApplication &m_app;
    const QLoggingCategory &m_log;
    QThreadPool *m_workers;
    std::shared_ptr<HttpReplyQueue> m_replies;
    QHash<quint64, HttpConnection *> m_connections;
};

// Takes each accepted socket's descriptor as it comes, so the socket can be
// made on the thread that is to serve it.
class HttpServer::Listener final : public QTcpServer
{
public:
    explicit Listener(HttpServer *server) : m_server(server) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_server->accept(descriptor); }

private:
    HttpServer *m_server;
};

// A network thread beyond the server's own: its Host is made, and deleted
// with every connection left, on the thread itself.
class HttpServer::NetworkThread final : public QThread
{
public:
    NetworkThread(const HttpApplication &app, const QLoggingCategory &log, QThreadPool *workers)
        : m_app(app), m_log(log), m_workers(workers)
    {
        setEventDispatcher(new EpollEventDispatcher);
    }
    ~NetworkThread() override
    {
        quit();
        wait();
    }
    Q_DISABLE_COPY_MOVE(NetworkThread)

    // Starts the thread and waits until its Host exists.
    Host *begin()
    {
        start();
        m_ready.acquire();
        return m_host;
    }

protected:
    void run() override
    {
        {
            Host host(m_app, m_log, m_workers);
            m_host = &host;
            m_ready.release();
            exec();
        }
        m_host = nullptr;
    }

private:
    const HttpApplication &m_app;
    const QLoggingCategory &m_log;
    QThreadPool *m_workers;
    QSemaphore m_ready;
    Host *m_host = nullptr;
};

HttpServer::HttpServer(HttpApplication application, QObject *parent)
    : QObject(parent), m_app(std::move(application)), m_logLabel(m_app.settings.logLabel)
{
    m_log = std::make_unique<QLoggingCategory>(m_logLabel.constData(), m_app.settings.logLevel);
    m_workers.setObjectName(QStringLiteral("http-workers"));
    m_workers.setMaxThreadCount(qMax(1, m_app.settings.workerThreads));
    m_listener = std::make_unique<Listener>(this);
    m_listener->setListenBacklogSize(m_app.settings.listenBacklog);
    connect(m_listener.get(), &QTcpServer::acceptError, this, &HttpServer::handleAcceptError);
    m_ownHost = std::make_unique<Host>(m_app, *m_log, &m_workers);
    m_hosts.push_back(m_ownHost.get());
    // The other network threads go by the name of the server's own, so that
    // they read as what they are in a profile or a stack.
    QString name = QThread::currentThread()->objectName();
    if (name.isEmpty())
        name = QStringLiteral("http-network");
    for (int i = 1; i < m_app.settings.networkThreads; ++i) {
        auto thread = std::make_unique<NetworkThread>(m_app, *m_log, &m_workers);
        thread->setObjectName(name);
        m_hosts.push_back(thread->begin());
        m_threads.push_back(std::move(thread));
    }
}

HttpServer::~HttpServer()
{
    close();
    // Each network thread deletes its Host on the way out, and with it the
    // Host's reply queue is detached: later answers find nothing to go to.
    m_threads.clear();
    m_hosts.resize(1);
    m_ownHost.reset();
    // Handlers still at work finish before the router they run from goes away;
    // the answers they post back are dropped.
    m_workers.waitForDone();
}

bool HttpServer::listen()
{
    if (!m_listener->listen(m_app.settings.address, m_app.settings.port)) {
        qCWarning(*m_log) << "cannot listen on" << m_app.settings.address << m_app.settings.port << ":"
                          << m_listener->errorString();
        return false;
    }
    return true;
}

QString HttpServer::errorString() const
{
    return m_listener->errorString();
}

quint16 HttpServer::serverPort() const
{
    return m_listener->serverPort();
}

int HttpServer::connectionCount() const
{
    int open = 0;
    for (const Host *host : m_hosts)
        open += host->load.load();
    return open;
}

void HttpServer::close()
{
    m_listener->close();
    for (Host *host : m_hosts)
        runOn(host, [host] {
            host->closeAll();
            return true;
        });
}

void HttpServer::accept(qintptr descriptor)
{
    if (connectionCount() >= m_app.settings.maxConnections && !makeRoom()) {
        // Every slot is busy with a request under way: refuse rather than
        // queue, so a flood cannot pile up memory or file descriptors.
        if (m_refused++ % 1000 == 0)
            qCWarning(*m_log) << "connection cap" << m_app.settings.maxConnections << "reached; refused"
                              << m_refused << "connections so far";
        ::close(int(descriptor));
        return;
    }
    Host *host = m_hosts.front();
    for (Host *other : m_hosts) {
        if (other->load.load() < host->load.load())
            host = other;
    }
    ++host->load;
    const quint64 id = m_nextId++;
    if (host == m_ownHost.get()) {
        host->adopt(id, descriptor);
        return;
    }
    QMetaObject::invokeMethod(
        host, [host, id, socket = std::make_shared<Descriptor>(descriptor)] { host->adopt(id, socket->take()); },
        Qt::QueuedConnection);
}

bool HttpServer::makeRoom()
{
    // A connection found idle may have begun a request by the time its thread
    // is asked to close it; then look again.
    for (size_t attempt = 0; attempt <= m_hosts.size(); ++attempt) {
        Host *oldestHost = nullptr;
        std::optional<Host::Idle> oldest;
        for (Host *host : m_hosts) {
            const auto idle = runOn(host, [host] { return host->longestIdle(); });
            if (idle && (!oldest || idle->since < oldest->since)) {
                oldest = idle;
                oldestHost = host;
            }
        }
        if (!oldest)
            return false;
        const quint64 id = oldest->id;
        if (runOn(oldestHost, [oldestHost, id] { return oldestHost->abortIfIdle(id); }))
            return connectionCount() < m_app.settings.maxConnections;
    }
    return false;
}

void HttpServer::handleAcceptError(QAbstractSocket::SocketError error)
{
    // Qt stops accepting after an error such as running out of file
    // descriptors; try again shortly instead of going deaf for good.
    qCWarning(*m_log) << "accept failed:" << error << m_listener->errorString();
    QTimer::singleShot(1000, this, [this] {
        if (m_listener->isListening())
            m_listener->resumeAccepting();
    });
}

} // namespace Ostrel
