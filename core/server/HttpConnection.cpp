#include "core/server/HttpConnection.h"

#include <QTcpSocket>
#include <QThreadPool>

#include <sys/socket.h>

namespace Ostrel {

namespace {

// How much is taken from the socket at a time. Qt's own read buffer is capped at
// the same size, so a client that sends faster than it is served is held back by
// TCP instead of filling memory.
constexpr qint64 readChunk = 64 * 1024;
// What a lingering close reads and throws away at most before it gives up.
constexpr qint64 maxLingerDiscard = 4 * 1024 * 1024;

} // namespace

HttpConnection::HttpConnection(quint64 id, QTcpSocket *socket, const HttpApplication &application,
                               const QLoggingCategory &log, QThreadPool *workers,
                               std::shared_ptr<HttpReplyQueue> replies, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_socket(socket)
    , m_app(application)
    , m_workers(workers)
    , m_replies(std::move(replies))
    , m_log(log)
    , m_parser(application.settings.limits)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readChunk);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::handleTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::process);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::handleBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::handleDisconnected);
    // A fresh connection must deliver its first head within the header time-out.
    startDeadline(m_app.settings.headerTimeout);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &HttpConnection::handleDisconnected, Qt::QueuedConnection);
    else if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::isIdle() const
{
    return m_phase == Phase::AwaitingRequest && !m_fresh && m_pendingOffset >= m_pending.size()
        && m_socket->bytesAvailable() == 0;
}

std::optional<qint64> HttpConnection::idleSince() const
{
    if (!isIdle() || !m_idleSince.isValid())
        return std::nullopt;
    return m_idleSince.msecsSinceReference();
}

void HttpConnection::abort()
{
    if (m_phase == Phase::Closed)
        return;
    m_deadline.stop();
    m_socket->abort();
    handleDisconnected();
}

void HttpConnection::startDeadline(std::chrono::milliseconds after)
{
    m_deadline.start(after);
}

void HttpConnection::process()
{
    while (true) {
        if (m_phase == Phase::Lingering) {
            m_lingerDiscarded += m_socket->skip(m_socket->bytesAvailable());
            if (m_lingerDiscarded > maxLingerDiscard)
                abort();
            return;
        }
        if (m_phase != Phase::AwaitingRequest && m_phase != Phase::ReadingHead && m_phase != Phase::ReadingBody)
            return;
        std::optional<HttpParser::Step> inPlace;
        if (m_pendingOffset >= m_pending.size() && !m_feedEmpty && m_phase == Phase::ReadingBody
            && m_parser.bodyBytesToCome() > 0) {
            // The rest of a body of declared length goes from the socket
            // straight into the request, not through the connection's buffer:
            // one copy of a large body fewer. Never more than the body, so the
            // next request's bytes stay in the socket.
            const qsizetype room = qMin<qsizetype>(m_parser.bodyBytesToCome(), m_app.settings.limits.maxBodyBytes);
            const qint64 got = m_socket->read(m_parser.bodyRoom(room), room);
            inPlace = m_parser.feedBody(qsizetype(qMax<qint64>(got, 0)));
            if (got <= 0)
                return;
        } else if (m_pendingOffset >= m_pending.size() && !m_feedEmpty) {
            // Into the connection's one buffer, allocated once: everything in it
            // has been parsed, and the parser keeps no view into it.
            m_pending.resize(readChunk);
            const qint64 got = m_socket->read(m_pending.data(), readChunk);
            m_pending.resize(qMax<qint64>(got, 0));
            m_pendingOffset = 0;
            if (m_pending.isEmpty())
                return;
        }
        if (m_phase == Phase::AwaitingRequest) {
            m_phase = Phase::ReadingHead;
            m_http10 = false;
            // A kept-alive connection may wait for its next request as long as it
            // likes; from the first byte on the head must be complete in time.
            if (!m_fresh)
                startDeadline(m_app.settings.headerTimeout);
        }
        m_feedEmpty = false;
        HttpParser::Step step;
        if (inPlace) {
            step = *inPlace;
        } else {
            step = m_parser.feed(QByteArrayView(m_pending).sliced(m_pendingOffset));
            m_pendingOffset += step.consumed;
        }
        switch (step.status) {
        case HttpParser::Status::NeedMore:
            break;
        case HttpParser::Status::HeadComplete:
            handleHead();
            break;
        case HttpParser::Status::MessageComplete:
            handleRequest();
            break;
        case HttpParser::Status::Failed:
            qCInfo(m_log) << "refused a request:" << m_parser.failureReason();
            answerAndClose(m_parser.failureStatus());
            return;
        }
    }
}

void HttpConnection::handleHead()
{
    m_exchange = HttpExchange{m_parser.request(), {}, {}};
    const HttpRequest &head = m_exchange.request;
    m_route = nullptr;
    m_http10 = head.versionMajor == 1 && head.versionMinor == 0;

    std::optional<HttpResponse> early;
    if (head.versionMajor != 1) {
        early = HttpResponse::empty(505);
    } else if (auto match = m_app.router.match(head.method, head.path())) {
        m_route = match->route;
        m_exchange.parameters = std::move(match->parameters);
        if (m_route->onHead)
            early = m_route->onHead(m_exchange);
    } else {
        early = HttpResponse::empty(404);
    }

    if (!early && head.contentLength && *head.contentLength > quint64(m_app.settings.limits.maxBodyBytes))
        early = HttpResponse::empty(413); // refused before a byte of the body is read

    const auto expect = head.header("expect");
    const bool http11 = head.versionMinor >= 1;
    if (!early && expect && http11) {
        if (expect->trimmed().compare("100-continue", Qt::CaseInsensitive) != 0)
            early = HttpResponse::empty(417);
        else if (head.hasBody())
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    if (early) {
        if (head.hasBody()) {
            // The body stays unread, so nothing after it can be parsed.
            answer(*early, true);
            return;
        }
        // Without a body the request ends here; move the parser past it so the
        // connection can carry the next one.
        const auto end = m_parser.feed({});
        const bool keepAlive = end.status == HttpParser::Status::MessageComplete && m_parser.request().keepAlive;
        m_parser.takeRequest();
        answer(*early, !keepAlive || early->closeConnection);
        return;
    }

    m_phase = Phase::ReadingBody;
    m_feedEmpty = true; // a request without body completes without further input
    startDeadline(m_app.settings.bodyTimeout);
}

void HttpConnection::handleRequest()
{
    HttpRequest complete = m_parser.takeRequest();
    m_exchange.request.body = std::move(complete.body);
    const bool keepAlive = complete.keepAlive;
    if (!m_route) {
        answer(HttpResponse::empty(404), !keepAlive);
        return;
    }
    if (m_route->onArrived)
        m_route->onArrived(m_exchange);
    if (m_route->onRequestLater || (m_route->concurrent && m_workers)) {
        // Nothing more is read from this connection until the answer is out;
        // the handler owns the exchange meanwhile.
        m_phase = Phase::Handling;
        m_deadline.stop();
        m_keepAliveAfterHandling = keepAlive;
        const HttpReply reply(m_replies, m_id, ++m_requestNumber);
        const HttpRoute *route = std::exchange(m_route, nullptr);
        HttpExchange exchange = std::exchange(m_exchange, {});
        if (!route->onRequestLater) {
            m_workers->start([route, exchange = std::move(exchange), reply]() mutable {
                reply.send(route->onRequest(exchange));
            });
        } else if (m_workers && route->offloadWhen && route->offloadWhen(exchange)) {
            m_workers->start([route, exchange = std::move(exchange), reply]() mutable {
                route->onRequestLater(exchange, reply);
            });
        } else {
            route->onRequestLater(exchange, reply);
        }
        return;
    }
    HttpResponse response = m_route->onRequest(m_exchange);
    m_exchange = {};
    m_route = nullptr;
    answer(response, !keepAlive || response.closeConnection);
}

void HttpConnection::finishRequest(quint64 request, const HttpResponse &response)
{
    if (m_phase != Phase::Handling || request != m_requestNumber)
        return;
    answer(response, !m_keepAliveAfterHandling || response.closeConnection);
}

void HttpConnection::answer(const HttpResponse &response, bool close)
{
    m_closeAfterAnswer = close;
    m_phase = Phase::Answering;
    startDeadline(m_app.settings.writeTimeout);
    m_socket->write(response.serialize(m_app.settings.serverName, !close, m_http10));
    // Handed to the kernel now rather than in the event loop's next round; what
    // does not fit goes out as the socket drains. The flush may already have
    // reported the answer written (or the connection gone).
    m_socket->flush();
    if (m_phase == Phase::Answering && m_socket->bytesToWrite() == 0)
        handleBytesWritten();
}

void HttpConnection::handleBytesWritten()
{
    if (m_phase != Phase::Answering || m_socket->bytesToWrite() > 0)
        return;
    if (m_closeAfterAnswer) {
        // A lingering close: stop sending, but keep reading (and dropping) what
        // the client still sends for a moment, so the kernel does not answer
        // that data with a reset that could wipe out our answer at the client.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_phase = Phase::Lingering;
        startDeadline(m_app.settings.lingerTimeout);
        process();
        return;
    }
    m_deadline.stop();
    m_phase = Phase::AwaitingRequest;
    m_fresh = false;
    m_idleSince.start();
    // A pipelined request may already be waiting in the buffers.
    if (m_pendingOffset < m_pending.size() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

void HttpConnection::handleTimeout()
{
    switch (m_phase) {
    case Phase::AwaitingRequest:
        // A new connection that never sent a byte: nothing to answer.
        abort();
        return;
    case Phase::ReadingHead:
        qCInfo(m_log) << "head not complete in time";
        answerAndClose(408);
        return;
    case Phase::ReadingBody:
        qCInfo(m_log) << "body not complete in time";
        answerAndClose(413);
        return;
    case Phase::Handling: // no deadline runs while the handler works
    case Phase::Answering:
    case Phase::Lingering:
    case Phase::Closed:
        abort();
        return;
    }
}

void HttpConnection::handleDisconnected()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_deadline.stop();
    Q_EMIT finished();
}

} // namespace Ostrel
