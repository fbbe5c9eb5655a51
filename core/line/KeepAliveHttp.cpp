#include "core/line/KeepAliveHttp.h"

#include "core/line/HttpAnswerParser.h"
#include "core/util/TlsClientStream.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace Ostrel {

struct KeepAliveHttp::Exchange
{
    QByteArray method;
    QByteArray wire; // the whole request: head and body
    int timeoutMs = 0;
    bool resendable = false;
    bool later = false; // of low priority: waits behind the others
    bool retried = false;
    bool done = false;
    Answer answer;
    std::coroutine_handle<> waiter;
};

namespace {

// Awaits the end of an exchange (a named local: see LineClient::send).
template<class Exchange>
struct ExchangeDone
{
    std::shared_ptr<Exchange> exchange;

    bool await_ready() const noexcept { return exchange->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->waiter = handle; }
    void await_resume() const noexcept {}
};

bool holdsLineBreak(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

QString peerClosed()
{
    return QStringLiteral("The remote host closed the connection");
}

QString closedReason(const QAbstractSocket &socket)
{
    if (socket.error() == QAbstractSocket::UnknownSocketError)
        return peerClosed();
    return socket.errorString();
}

} // namespace

// One connection and the exchange on it, if any.
class KeepAliveHttp::Connection final : public QObject
{
public:
    explicit Connection(KeepAliveHttp &owner) : QObject(&owner), m_owner(owner)
    {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &Connection::handleReady);
        connect(m_socket, &QIODevice::readyRead, this, &Connection::handleRead);
        connect(m_socket, &QIODevice::bytesWritten, this, &Connection::handleProgress);
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] { close(closedReason(*m_socket)); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] { close(closedReason(*m_socket)); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { close(QStringLiteral("連線逾時：%1 秒沒有進展").arg(m_timer.interval() / 1000.0)); });
    }

    ~Connection() override
    {
        m_gone = true;
        m_socket->disconnect(this);
        m_socket->abort();
    }

    // Whether a kept-alive connection can take another request.
    bool usable() const
    {
        if (m_gone || m_socket->state() != QAbstractSocket::ConnectedState)
            return false;
        if (!m_exchange && m_idleSince.isValid() && m_idleSince.hasExpired(maxIdleMs))
            return false;
        return !m_owner.m_tls || m_encrypted;
    }

    // Opens the connection for the requests that wait (it takes the first
    // one waiting once it is ready). `timeoutMs`: how long it may take
    // (0: no limit).
    void open(int timeoutMs)
    {
        m_forWaiting = true;
        if (timeoutMs > 0)
            m_timer.start(timeoutMs);
        m_socket->connectToHost(m_owner.m_host, m_owner.m_port);
    }

    void start(std::shared_ptr<Exchange> exchange)
    {
        const bool ready = usable();
        m_idleSince.invalidate();
        m_exchange = std::move(exchange);
        m_answerStarted = false;
        m_parser.start(m_exchange->method);
        if (m_exchange->timeoutMs > 0)
            m_timer.start(m_exchange->timeoutMs);
        if (ready) {
            write();
        } else if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            m_socket->connectToHost(m_owner.m_host, m_owner.m_port);
        }
    }

    // Closes the connection; an exchange on it fails with `reason` (or goes out
    // again, see the header). `notHttp`: what arrived was no HTTP answer.
    void close(const QString &reason, bool notHttp = false)
    {
        if (m_gone)
            return;
        m_gone = true;
        m_timer.stop();
        m_socket->disconnect(this);
        std::shared_ptr<Exchange> exchange = std::exchange(m_exchange, {});
        m_owner.forget(this);
        if (std::exchange(m_forWaiting, false)) {
            // Opened for the requests that wait and never ready: the one that
            // waited longest fails with it (each failed opening one request,
            // so that a host that cannot be reached fails them all in turn).
            --m_owner.m_opening;
            m_owner.failWaiting(reason.isEmpty() ? peerClosed() : reason);
        }
        if (exchange) {
            // An answer without a length ends with the connection.
            if (!notHttp)
                m_parser.finish();
            if (notHttp) {
                exchange->answer = Answer{};
                exchange->answer.notHttp = true;
                exchange->answer.failure = QStringLiteral("非 HTTP 回應");
                m_owner.finish(exchange);
            } else if (m_parser.complete()) {
                exchange->answer = takeAnswer();
                m_owner.finish(exchange);
            } else if (!m_answerStarted && m_used && exchange->resendable && !exchange->retried) {
                exchange->retried = true;
                m_owner.dispatch(exchange, true);
            } else {
                exchange->answer = takeAnswer();
                exchange->answer.failure = reason;
                m_owner.finish(exchange);
            }
        }
        m_socket->abort();
        deleteLater();
        m_owner.openForWaiting();
    }

    // Back from a step of the handshake on a handshake thread.
    void stepped(TlsClientStream::Progress progress, const QByteArray &out)
    {
        m_stepAway = false;
        if (m_gone)
            return;
        if (!out.isEmpty())
            m_socket->write(out);
        switch (progress) {
        case TlsClientStream::Progress::Failed:
            close(m_stream->errorString());
            return;
        case TlsClientStream::Progress::Again:
            if (!m_heldIn.isEmpty())
                step(std::exchange(m_heldIn, {}));
            return;
        case TlsClientStream::Progress::Done:
            m_encrypted = true;
            // What arrived while the last step was away, or came with it.
            received(std::exchange(m_heldIn, {}));
            if (!m_gone)
                ready();
            return;
        }
    }

private:
    // Runs the handshake's next step, with what the peer sent, on one of the
    // client's handshake threads; one step at a time per connection, and what
    // arrives meanwhile waits for the next. The step's outcome comes back
    // through the client's event loop, and is dropped once this connection
    // is gone (the client waits for its steps before it goes itself).
    void step(QByteArray in)
    {
        m_stepAway = true;
        m_owner.m_handshakes->start(QRunnable::create(
            [stream = m_stream, in = std::move(in), connection = QPointer<Connection>(this), owner = &m_owner] {
                QByteArray out;
                const TlsClientStream::Progress progress = stream->handshake(in, out);
                QMetaObject::invokeMethod(
                    owner,
                    [connection, progress, out = std::move(out)] {
                        if (connection)
                            connection->stepped(progress, out);
                    },
                    Qt::QueuedConnection);
            }));
    }

    // Bytes from the peer: the answer's, decrypted over TLS.
    void received(const QByteArray &data)
    {
        if (!m_owner.m_tls) {
            parse(data);
            return;
        }
        QByteArray plain;
        QByteArray out;
        bool closed = false;
        const bool decrypted = m_stream->decrypt(data, plain, out, closed);
        if (!out.isEmpty())
            m_socket->write(out);
        if (!plain.isEmpty())
            parse(plain);
        if (m_gone)
            return;
        if (!decrypted)
            close(m_stream->errorString());
        else if (closed)
            close(peerClosed());
    }

    Answer takeAnswer()
    {
        HttpAnswerParser::Answer parsed = m_parser.takeAnswer();
        Answer answer;
        answer.statusCode = parsed.statusCode;
        answer.body = std::move(parsed.body);
        answer.headers = std::move(parsed.headers);
        return answer;
    }

    void handleReady()
    {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_owner.m_tls) {
            m_stream = std::make_shared<TlsClientStream>(m_owner.m_tlsContext, m_owner.m_host);
            step({});
        } else {
            ready();
        }
    }

    // Connected (and encrypted): the request it was opened with goes out, or
    // it takes the first one waiting.
    void ready()
    {
        if (m_exchange) {
            write();
            return;
        }
        m_timer.stop();
        if (std::exchange(m_forWaiting, false))
            --m_owner.m_opening;
        // Kept alive from now on, should no request be waiting.
        m_idleSince.start();
        m_owner.release(this);
    }

    void write()
    {
        if (!m_owner.m_tls) {
            m_socket->write(m_exchange->wire);
            return;
        }
        QByteArray out;
        const bool encrypted = m_stream->encrypt(m_exchange->wire, out);
        if (!out.isEmpty())
            m_socket->write(out);
        if (!encrypted)
            close(m_stream->errorString());
    }

    void handleProgress()
    {
        if (m_exchange && m_timer.isActive())
            m_timer.start();
    }

    void handleRead()
    {
        const QByteArray data = m_socket->readAll();
        if (data.isEmpty())
            return;
        if (m_owner.m_tls && !m_encrypted) {
            m_heldIn += data;
            if (!m_stepAway && m_stream)
                step(std::exchange(m_heldIn, {}));
            return;
        }
        received(data);
    }

    void parse(const QByteArray &data)
    {
        if (!m_exchange) {
            // Nothing was asked on this connection: what it says cannot be placed.
            close(QString());
            return;
        }
        m_answerStarted = true;
        if (m_timer.isActive())
            m_timer.start();
        const HttpAnswerParser::Step step = m_parser.feed(data);
        if (step.status == HttpAnswerParser::Status::Complete) {
            complete(step.keepAlive);
            return;
        }
        if (step.status == HttpAnswerParser::Status::Failed) {
            // A head that does not parse was no HTTP answer; a body that does
            // not is a broken answer.
            close(m_parser.reason(), step.notHttp);
        }
    }

    void complete(bool keep)
    {
        m_timer.stop();
        std::shared_ptr<Exchange> exchange = std::exchange(m_exchange, {});
        exchange->answer = takeAnswer();
        m_used = true;
        m_owner.finish(exchange);
        if (keep) {
            m_idleSince.start();
            m_owner.release(this);
        } else {
            m_gone = true;
            m_socket->disconnect(this);
            m_owner.forget(this);
            if (m_stream) {
                QByteArray out;
                m_stream->shutdown(out);
                m_socket->write(out);
            }
            m_socket->disconnectFromHost();
            deleteLater();
            m_owner.openForWaiting();
        }
    }

    KeepAliveHttp &m_owner;
    QTcpSocket *m_socket = nullptr; // child
    // Over TLS, from the connection's opening on; shared with the step away.
    std::shared_ptr<TlsClientStream> m_stream;
    bool m_encrypted = false;
    bool m_stepAway = false; // a step of the handshake is on a handshake thread
    QByteArray m_heldIn;     // what arrived while it was away
    QTimer m_timer{this};
    QElapsedTimer m_idleSince; // valid while kept alive without an exchange
    HttpAnswerParser m_parser;
    std::shared_ptr<Exchange> m_exchange;
    bool m_answerStarted = false;
    bool m_used = false; // an exchange went over it before
    bool m_forWaiting = false; // opened for the requests that wait, not yet ready
    bool m_gone = false;
};

KeepAliveHttp::KeepAliveHttp(QUrl origin, int maxConnections, QObject *parent)
    : QObject(parent)
    , m_origin(std::move(origin))
    , m_host(m_origin.host())
    , m_tls(m_origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
    , m_maxConnections(std::max(1, maxConnections))
{
    if (m_tls) {
        m_tlsContext = TlsClientContext::make({QByteArrayLiteral("http/1.1")});
        m_handshakes = std::make_unique<QThreadPool>();
        m_handshakes->setObjectName(QStringLiteral("tls-handshake"));
        m_handshakes->setMaxThreadCount(handshakeThreads);
    }
    const int defaultPort = m_tls ? 443 : 80;
    m_port = quint16(m_origin.port(defaultPort));
    m_hostHeader = QUrl::toAce(m_host);
    if (m_hostHeader.isEmpty())
        m_hostHeader = m_host.toLatin1();
    if (m_host.contains(u':'))
        m_hostHeader = '[' + m_hostHeader + ']'; // an IPv6 literal
    if (m_port != defaultPort)
        m_hostHeader += ':' + QByteArray::number(m_port);
}

KeepAliveHttp::~KeepAliveHttp()
{
    // A step still away posts its outcome here; once none is, those posted
    // are dropped with this object.
    if (m_handshakes) {
        m_handshakes->clear();
        m_handshakes->waitForDone();
    }
    m_idle.clear();
    m_waiting.clear();
    const auto connections = std::exchange(m_connections, {});
    for (Connection *connection : connections)
        delete connection;
}

bool KeepAliveHttp::serves(const QUrl &url) const
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!tls && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    return tls == m_tls && url.host().compare(m_host, Qt::CaseInsensitive) == 0
        && quint16(url.port(tls ? 443 : 80)) == m_port && url.userInfo().isEmpty();
}

QCoro::Task<KeepAliveHttp::Answer> KeepAliveHttp::send(QByteArray method, QNetworkRequest request, QByteArray body,
                                                        Resend resend)
{
    auto exchange = std::make_shared<Exchange>();
    const QUrl url = request.url();
    const QList<QByteArray> names = request.rawHeaderList();
    bool wellFormed = serves(url) && !method.isEmpty() && !holdsLineBreak(method) && !method.contains(' ');
    for (const QByteArray &name : names)
        wellFormed = wellFormed && !name.isEmpty() && !holdsLineBreak(name) && !holdsLineBreak(request.rawHeader(name));
    if (!wellFormed) {
        Answer refused;
        refused.failure = QStringLiteral("請求無法送出（網址或標頭不合格式）");
        co_return refused;
    }

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray &wire = exchange->wire;
    wire.reserve(256 + body.size());
    wire += method;
    wire += ' ';
    wire += target;
    wire += " HTTP/1.1\r\nHost: ";
    wire += m_hostHeader;
    wire += "\r\n";
    for (const QByteArray &name : names) {
        wire += name;
        wire += ": ";
        wire += request.rawHeader(name);
        wire += "\r\n";
    }
    if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH") {
        wire += "Content-Length: ";
        wire += QByteArray::number(body.size());
        wire += "\r\n";
    }
    wire += "Connection: keep-alive\r\n\r\n";
    wire += body;
    static const QByteArrayList idempotent{"GET", "HEAD", "PUT", "DELETE", "OPTIONS"};
    exchange->resendable = resend == Resend::Allowed || idempotent.contains(method);
    exchange->method = std::move(method);
    exchange->timeoutMs = request.transferTimeout();
    exchange->later = request.priority() == QNetworkRequest::LowPriority;

    dispatch(exchange, false);
    ExchangeDone<Exchange> done{exchange};
    co_await done;
    co_return std::move(exchange->answer);
}

void KeepAliveHttp::dispatch(const std::shared_ptr<Exchange> &exchange, bool fresh)
{
    if (fresh && int(m_connections.size()) < m_maxConnections) {
        // It went out once on a kept-alive connection that closed under it
        // (and has left the pool, so there is room): it goes again on a new
        // connection of its own.
        auto *connection = new Connection(*this);
        m_connections.push_back(connection);
        connection->start(exchange);
        return;
    }
    while (!m_idle.empty()) {
        // The connection used last is the likeliest still to be open.
        Connection *connection = m_idle.back();
        m_idle.pop_back();
        if (connection->usable()) {
            connection->start(exchange);
            return;
        }
        connection->close(QString());
    }
    if (exchange->later) {
        m_waiting.push_back(exchange);
    } else {
        const auto firstLater = std::find_if(m_waiting.begin(), m_waiting.end(),
                                             [](const std::shared_ptr<Exchange> &waiting) { return waiting->later; });
        m_waiting.insert(firstLater, exchange);
    }
    openForWaiting();
}

void KeepAliveHttp::openForWaiting()
{
    while (m_opening < qsizetype(m_waiting.size()) && int(m_connections.size()) < m_maxConnections)
        openOne(m_waiting[std::size_t(m_opening)]->timeoutMs);
}

void KeepAliveHttp::warmUp(int count, int timeoutMs)
{
    const int wanted = std::min(count, m_maxConnections);
    while (int(m_connections.size()) < wanted)
        openOne(timeoutMs);
}

void KeepAliveHttp::openOne(int timeoutMs)
{
    auto *connection = new Connection(*this);
    m_connections.push_back(connection);
    ++m_opening;
    connection->open(timeoutMs);
}

void KeepAliveHttp::failWaiting(const QString &reason)
{
    if (m_waiting.empty())
        return;
    std::shared_ptr<Exchange> exchange = std::move(m_waiting.front());
    m_waiting.pop_front();
    exchange->answer = Answer{};
    exchange->answer.failure = reason;
    finish(exchange);
}

void KeepAliveHttp::finish(const std::shared_ptr<Exchange> &exchange)
{
    exchange->done = true;
    if (!exchange->waiter)
        return;
    // Resumed from the event loop, never inside the socket's own signal: the
    // caller may go on to destroy this object.
    QMetaObject::invokeMethod(
        this,
        [exchange] {
            if (auto waiter = std::exchange(exchange->waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void KeepAliveHttp::release(Connection *connection)
{
    if (!m_waiting.empty()) {
        std::shared_ptr<Exchange> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        connection->start(next);
        return;
    }
    m_idle.push_back(connection);
}

void KeepAliveHttp::forget(Connection *connection)
{
    m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), connection), m_idle.end());
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
}

} // namespace Ostrel
