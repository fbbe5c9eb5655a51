#include "core/server/HttpConnection.h"

#include <QThreadPool>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Ostrel {

namespace {

// How much is taken from the socket at a time, and so what the connection
// holds of a client's bytes at most before it has parsed them: a client that
// sends faster than it is served is held back by TCP instead of filling memory.
constexpr qint64 readChunk = 64 * 1024;
// What a lingering close reads and throws away at most before it gives up.
constexpr qint64 maxLingerDiscard = 4 * 1024 * 1024;

int nonBlocking(qintptr descriptor)
{
    const int fd = int(descriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HttpConnection::HttpConnection(quint64 id, qintptr descriptor, const HttpApplication &application,
                               const QLoggingCategory &log, QThreadPool *workers,
                               std::shared_ptr<HttpReplyQueue> replies, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_fd(nonBlocking(descriptor))
    , m_readable(QSocketNotifier::Read)
    , m_writable(QSocketNotifier::Write)
    , m_app(application)
    , m_workers(workers)
    , m_replies(std::move(replies))
    , m_log(log)
    , m_parser(application.settings.limits)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::handleDeadline);
    if (m_fd < 0) {
        QMetaObject::invokeMethod(this, &HttpConnection::handleDisconnected, Qt::QueuedConnection);
        return;
    }
    m_readable.setSocket(m_fd);
    m_writable.setSocket(m_fd);
    connect(&m_readable, &QSocketNotifier::activated, this, &HttpConnection::handleReadable);
    connect(&m_writable, &QSocketNotifier::activated, this, &HttpConnection::handleWritable);
    m_readable.setEnabled(true); // bytes already there are told at the next round
    // A fresh connection must deliver its first head within the header time-out.
    startDeadline(m_app.settings.headerTimeout);
}

HttpConnection::~HttpConnection()
{
    closeSocket();
}

void HttpConnection::closeSocket()
{
    if (m_fd < 0)
        return;
    // The notifiers leave the event loop before their descriptor is closed.
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    ::close(std::exchange(m_fd, -1));
}

bool HttpConnection::isIdle() const
{
    if (m_phase != Phase::AwaitingRequest || m_fresh || m_pendingOffset < m_pending.size())
        return false;
    int queued = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &queued) == 0 && queued == 0;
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
    handleDisconnected();
}

void HttpConnection::startDeadline(std::chrono::milliseconds after)
{
    const auto now = std::chrono::steady_clock::now();
    m_due = now + after;
    if (!m_deadline.isActive() || *m_due < m_timerDue) {
        m_timerDue = *m_due;
        m_deadline.start(after);
    }
}

void HttpConnection::handleDeadline()
{
    if (!m_due)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < *m_due) {
        m_timerDue = *m_due;
        m_deadline.start(std::chrono::ceil<std::chrono::milliseconds>(*m_due - now));
        return;
    }
    m_due.reset();
    handleTimeout();
}

qint64 HttpConnection::receive(char *into, qint64 room)
{
    if (m_fd < 0)
        return 0;
    while (true) {
        const ssize_t got = ::recv(m_fd, into, size_t(room), 0);
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return -1;
        // The client has gone (or closed its side: it takes no answer then).
        handleDisconnected();
        return 0;
    }
}

void HttpConnection::handleReadable()
{
    if (m_phase == Phase::Handling || m_phase == Phase::Answering) {
        // Nothing more is read until the answer is out; a client that has
        // gone meanwhile is let go at once, one that sends its next request
        // early is heard again when the answer is out.
        char probe;
        const ssize_t got = ::recv(m_fd, &probe, 1, MSG_PEEK);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            handleDisconnected();
        else if (got > 0)
            m_readable.setEnabled(false);
        return;
    }
    process();
}

void HttpConnection::handleWritable()
{
    writeOut();
}

void HttpConnection::send(QByteArray bytes)
{
    if (m_fd < 0)
        return;
    if (bytesToWrite() == 0) {
        m_outgoing = std::move(bytes);
        m_outgoingOffset = 0;
    } else {
        m_outgoing.append(bytes);
    }
    writeOut();
}

void HttpConnection::writeOut()
{
    while (m_fd >= 0 && bytesToWrite() > 0) {
        const ssize_t sent = ::send(m_fd, m_outgoing.constData() + m_outgoingOffset, size_t(bytesToWrite()),
                                    MSG_NOSIGNAL);
        if (sent > 0) {
            m_outgoingOffset += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest goes out as the client takes it.
            m_writable.setEnabled(true);
            return;
        }
        handleDisconnected();
        return;
    }
    if (m_fd < 0)
        return;
    m_writable.setEnabled(false);
    m_outgoing.clear();
    m_outgoingOffset = 0;
    handleBytesWritten();
}

void HttpConnection::process()
{
    // One read per turn of the event loop, unless it filled what it read
    // into: what comes later is told by the notifier again, and a request that
    // is answered at once costs no read that finds nothing.
    bool mayRead = true;
    while (true) {
        if (m_phase == Phase::Lingering) {
            while (true) {
                m_pending.resize(readChunk);
                const qint64 got = receive(m_pending.data(), readChunk);
                m_pending.clear();
                if (got <= 0)
                    return; // nothing more now, or the client has closed too
                m_lingerDiscarded += got;
                if (m_lingerDiscarded > maxLingerDiscard) {
                    abort();
                    return;
                }
            }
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
            if (!mayRead)
                return;
            const HttpParser::Room room = m_parser.bodyRoom(m_parser.bodyBytesToCome());
            const qint64 got = receive(room.data, room.size);
            mayRead = got == room.size;
            inPlace = m_parser.feedBody(qsizetype(qMax<qint64>(got, 0)));
            if (got <= 0)
                return;
        } else if (m_pendingOffset >= m_pending.size() && !m_feedEmpty) {
            // Into the connection's one buffer, allocated once: everything in it
            // has been parsed, and the parser keeps no view into it.
            if (!mayRead)
                return;
            m_pending.resize(readChunk);
            const qint64 got = receive(m_pending.data(), readChunk);
            mayRead = got == readChunk;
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
            send(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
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
        stopDeadline();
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
    // Handed to the kernel now rather than in the event loop's next round; what
    // does not fit goes out as the socket drains. By the time this returns the
    // answer may be written (and the connection on to its next request) or the
    // connection gone.
    send(response.serialize(m_app.settings.serverName, !close, m_http10));
}

void HttpConnection::handleBytesWritten()
{
    if (m_phase != Phase::Answering || bytesToWrite() > 0)
        return;
    if (m_closeAfterAnswer) {
        // A lingering close: stop sending, but keep reading (and dropping) what
        // the client still sends for a moment, so the kernel does not answer
        // that data with a reset that could wipe out our answer at the client.
        ::shutdown(m_fd, SHUT_WR);
        m_phase = Phase::Lingering;
        startDeadline(m_app.settings.lingerTimeout);
        m_readable.setEnabled(true);
        process();
        return;
    }
    stopDeadline();
    m_phase = Phase::AwaitingRequest;
    m_fresh = false;
    m_idleSince.start();
    // A pipelined request may already be waiting in the connection's buffer;
    // one in the kernel's is told by the notifier.
    m_readable.setEnabled(true);
    if (m_pendingOffset < m_pending.size())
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
    stopDeadline();
    m_deadline.stop();
    closeSocket();
    Q_EMIT finished();
}

} // namespace Ostrel
