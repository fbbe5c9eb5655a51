#include "LineStandIn.h"

#include "HttpStandIn.h"
#include "ParallelTlsServer.h"

#include <QSet>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace TestSupport {

// ---- records and answers ----------------------------------------------------------

QByteArray StandInRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool StandInRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString StandInRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : queryItems) {
        if (key == name)
            return value;
    }
    return {};
}

QJsonObject StandInRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

StandInAnswer StandInAnswer::json(int status, const QJsonObject &object)
{
    StandInAnswer a;
    a.status = status;
    a.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    a.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    return a;
}

StandInAnswer StandInAnswer::text(int status, QByteArray body, QByteArray contentType)
{
    StandInAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = {{QByteArrayLiteral("Content-Type"), std::move(contentType)}};
    return a;
}

StandInAnswer StandInAnswer::bytes(QByteArray body, QByteArray contentType)
{
    return text(200, std::move(body), std::move(contentType));
}

StandInAnswer StandInAnswer::empty(int status)
{
    StandInAnswer a;
    a.status = status;
    a.body.clear();
    return a;
}

StandInAnswer StandInAnswer::drop()
{
    StandInAnswer a;
    a.mode = Mode::Drop;
    return a;
}

StandInAnswer StandInAnswer::raw(QByteArray bytes)
{
    StandInAnswer a;
    a.mode = Mode::Raw;
    a.body = std::move(bytes);
    return a;
}

StandInAnswer StandInAnswer::fromModel()
{
    StandInAnswer a;
    a.mode = Mode::Model;
    return a;
}

StandInAnswer StandInAnswer::withHeader(QByteArray name, QByteArray value) const
{
    StandInAnswer a = *this;
    a.headers.append({std::move(name), std::move(value)});
    return a;
}

StandInAnswer StandInAnswer::after(int milliseconds) const
{
    StandInAnswer a = *this;
    a.delayMs = milliseconds;
    return a;
}

StandInAnswer StandInAnswer::withoutRequestId() const
{
    StandInAnswer a = *this;
    a.addRequestId = false;
    return a;
}

StandInAnswer StandInAnswer::inChunks() const
{
    StandInAnswer a = *this;
    a.chunked = true;
    return a;
}

StandInAnswer StandInAnswer::truncated() const
{
    StandInAnswer a = *this;
    a.mode = Mode::Truncated;
    return a;
}

StandInAnswer StandInAnswer::heldBack() const
{
    StandInAnswer a = *this;
    a.held = true;
    return a;
}

StandInAnswer StandInAnswer::lostOnTheWay() const
{
    StandInAnswer a = *this;
    a.lost = true;
    return a;
}

StandInAnswer StandInAnswer::thenUnreachable() const
{
    StandInAnswer a = *this;
    a.cutsOff = true;
    return a;
}

// ---- shared state -----------------------------------------------------------------

struct LineStandIn::Shared
{
    mutable QMutex lock;
    mutable QWaitCondition arrived;
    QList<StandInRequest> requests;
    QMap<QPair<QByteArray, QString>, StandInAnswer> standing;
    QMap<QPair<QByteArray, QString>, std::deque<StandInAnswer>> once;
    StandInAnswer fallback;
    QString expectedToken;
    bool requireAuthorization = true;
    bool rememberRetryKeys = true;
    QHash<QByteArray, QByteArray> acceptedRetryKeys; // key -> request id
    bool rememberReplyTokens = false;
    QSet<QString> usedReplyTokens;
    bool unreachable = false;
    QHash<QString, int> deliveredTo;
    QMap<QPair<QByteArray, QString>, int> accepted;
    bool keepRichMenus = false;
    StandInRichMenus richMenus;
    int nextRichMenu = 1;
    int inFlight = 0;
    int peakInFlight = 0;
    int held = 0;
    int apiConnections = 0; // accepted (over TLS: encrypted) since the start

    static bool matches(const QString &pattern, const QString &path)
    {
        if (pattern.endsWith(u'*'))
            return path.startsWith(QStringView(pattern).chopped(1));
        return pattern == path;
    }

    // Chooses the answer for a request; called with the lock held.
    StandInAnswer choose(const StandInRequest &request)
    {
        const QByteArray authorization = request.header("Authorization");
        const bool bearer = authorization.startsWith("Bearer ") && authorization.size() > 7;
        const bool checked = requireAuthorization || request.hasHeader("Authorization");
        if (checked && (!bearer || (!expectedToken.isEmpty() && authorization != "Bearer " + expectedToken.toUtf8()))) {
            return StandInAnswer::json(401, {{QStringLiteral("message"),
                                              QStringLiteral("Authentication failed. Confirm that the access token in the "
                                                             "authorization header is valid.")}});
        }
        if (request.hasHeader("X-Line-Retry-Key")) {
            const QByteArray key = request.header("X-Line-Retry-Key");
            if (key.size() != 36 || QUuid::fromString(QString::fromLatin1(key)).isNull()) {
                return StandInAnswer::json(400, {{QStringLiteral("message"),
                                                  QStringLiteral("The value for the 'X-Line-Retry-Key' header is invalid")}});
            }
            if (rememberRetryKeys && acceptedRetryKeys.contains(key.toUpper())) {
                return StandInAnswer::json(409, {{QStringLiteral("message"), QStringLiteral("The retry key is already accepted")}})
                    .withHeader("x-line-accepted-request-id", acceptedRetryKeys.value(key.toUpper()));
            }
        }
        if (request.method == "POST" && request.path == u"/v2/bot/message/multicast"
            && request.json().value(QStringLiteral("to")).toArray().size() > 500) {
            return StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The request body has 1 error(s)")},
                                             {QStringLiteral("details"),
                                              QJsonArray{QJsonObject{{QStringLiteral("message"), QStringLiteral("Size must be between 1 and 500")},
                                                                     {QStringLiteral("property"), QStringLiteral("to")}}}}});
        }
        if (rememberReplyTokens && request.method == "POST" && request.path == u"/v2/bot/message/reply") {
            const QString token = request.json().value(QStringLiteral("replyToken")).toString();
            if (usedReplyTokens.contains(token))
                return StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("Invalid reply token")}});
            usedReplyTokens.insert(token);
        }
        for (auto it = once.begin(); it != once.end(); ++it) {
            if (it.key().first == request.method && matches(it.key().second, request.path) && !it.value().empty()) {
                StandInAnswer answer = it.value().front();
                it.value().pop_front();
                if (answer.mode == StandInAnswer::Mode::Model) {
                    // The model acts; how its answer travels is the script's.
                    StandInAnswer acted = fallback;
                    if (auto modelled = keepRichMenus ? richMenuAnswer(request) : std::nullopt)
                        acted = *modelled;
                    acted.lost = answer.lost;
                    acted.held = answer.held;
                    acted.delayMs = answer.delayMs;
                    acted.cutsOff = answer.cutsOff;
                    return acted;
                }
                return answer;
            }
        }
        for (auto it = standing.cbegin(); it != standing.cend(); ++it) {
            if (it.key().first == request.method && matches(it.key().second, request.path))
                return it.value();
        }
        if (keepRichMenus) {
            if (auto answer = richMenuAnswer(request))
                return *answer;
        }
        return fallback;
    }

    static StandInAnswer lineError(int status, const QString &message)
    {
        return StandInAnswer::json(status, {{QStringLiteral("message"), message}});
    }

    // LINE's rich-menu side; called with the lock held.
    std::optional<StandInAnswer> richMenuAnswer(const StandInRequest &request)
    {
        const QString menuPrefix = QStringLiteral("/v2/bot/richmenu/");
        const QString defaultPath = QStringLiteral("/v2/bot/user/all/richmenu");
        const QString aliasPath = QStringLiteral("/v2/bot/richmenu/alias");
        const QByteArray &method = request.method;
        const QString &path = request.path;
        auto &state = richMenus;
        const auto notFound = [] { return lineError(404, QStringLiteral("Not found")); };

        if (method == "POST" && path == u"/v2/bot/richmenu/validate")
            return StandInAnswer::json(200, {});
        if (method == "POST" && path == u"/v2/bot/richmenu") {
            const QString id = LineStandIn::richMenuId(nextRichMenu++);
            state.menus.insert(id, request.json());
            return StandInAnswer::json(200, {{QStringLiteral("richMenuId"), id}});
        }
        if (method == "GET" && path == u"/v2/bot/richmenu/list") {
            QJsonArray list;
            for (auto it = state.menus.cbegin(); it != state.menus.cend(); ++it) {
                QJsonObject menu = it.value();
                menu.insert(QStringLiteral("richMenuId"), it.key());
                list.append(menu);
            }
            return StandInAnswer::json(200, {{QStringLiteral("richmenus"), list}});
        }
        if (path == aliasPath && method == "POST") {
            const QJsonObject body = request.json();
            const QString alias = body.value(QStringLiteral("richMenuAliasId")).toString();
            const QString menu = body.value(QStringLiteral("richMenuId")).toString();
            if (state.aliases.contains(alias))
                return lineError(400, QStringLiteral("conflict richmenu alias id"));
            if (!state.menus.contains(menu))
                return lineError(400, QStringLiteral("richmenu not found"));
            state.aliases.insert(alias, menu);
            return StandInAnswer::json(200, {});
        }
        if (path.startsWith(aliasPath + u'/')) {
            const QString alias = path.mid(aliasPath.size() + 1);
            if (!state.aliases.contains(alias))
                return notFound();
            if (method == "GET") {
                return StandInAnswer::json(200, {{QStringLiteral("richMenuAliasId"), alias},
                                                 {QStringLiteral("richMenuId"), state.aliases.value(alias)}});
            }
            if (method == "POST") {
                const QString menu = request.json().value(QStringLiteral("richMenuId")).toString();
                if (!state.menus.contains(menu))
                    return lineError(400, QStringLiteral("richmenu not found"));
                state.aliases.insert(alias, menu);
                return StandInAnswer::json(200, {});
            }
            if (method == "DELETE") {
                state.aliases.remove(alias);
                return StandInAnswer::json(200, {});
            }
            return std::nullopt;
        }
        if (path == defaultPath) {
            if (method == "GET") {
                if (!state.defaultMenu)
                    return lineError(404, QStringLiteral("no default richmenu"));
                return StandInAnswer::json(200, {{QStringLiteral("richMenuId"), *state.defaultMenu}});
            }
            if (method == "DELETE") {
                state.defaultMenu.reset();
                return StandInAnswer::json(200, {});
            }
            return std::nullopt;
        }
        if (path.startsWith(defaultPath + u'/') && method == "POST") {
            const QString menu = path.mid(defaultPath.size() + 1);
            if (!state.menus.contains(menu))
                return notFound();
            if (!state.images.contains(menu))
                return lineError(400, QStringLiteral("must upload richmenu image before applying it to user"));
            state.defaultMenu = menu;
            return StandInAnswer::json(200, {});
        }
        if (path.startsWith(menuPrefix)) {
            QString rest = path.mid(menuPrefix.size());
            if (rest.endsWith(u"/content") && method == "POST") {
                rest.chop(8);
                if (!state.menus.contains(rest))
                    return notFound();
                if (state.images.contains(rest))
                    return lineError(400, QStringLiteral("An image has already been uploaded to the richmenu"));
                state.images.insert(rest, {request.header("Content-Type"), request.body});
                return StandInAnswer::json(200, {});
            }
            if (rest.contains(u'/'))
                return std::nullopt;
            if (!state.menus.contains(rest))
                return notFound();
            if (method == "GET") {
                QJsonObject menu = state.menus.value(rest);
                menu.insert(QStringLiteral("richMenuId"), rest);
                return StandInAnswer::json(200, menu);
            }
            if (method == "DELETE") {
                state.menus.remove(rest);
                state.images.remove(rest);
                if (state.defaultMenu == rest)
                    state.defaultMenu.reset();
                return StandInAnswer::json(200, {});
            }
        }
        return std::nullopt;
    }
};

// ---- the server, living in its own thread ----------------------------------------

class LineStandIn::Server final : public QObject
{
public:
    // The listening servers are children, so they move to the stand-in's thread
    // together with this object.
    Server(std::shared_ptr<Shared> shared, Transport transport)
        : m_shared(std::move(shared)), m_api(makeServer(transport, this)), m_data(makeServer(transport, this))
    {
    }

    bool listen()
    {
        for (auto *server : {m_api, m_data}) {
            if (!server->listen(QHostAddress::LocalHost, 0))
                return false;
        }
        // Connections come out once they are ready: at once for plain TCP,
        // after the handshake for TLS.
        QObject::connect(m_api, &QTcpServer::pendingConnectionAvailable, this,
                         [this] { accept(*m_api, StandInRequest::Host::Api); });
        QObject::connect(m_data, &QTcpServer::pendingConnectionAvailable, this,
                         [this] { accept(*m_data, StandInRequest::Host::Data); });
        return true;
    }

    quint16 apiPort() const { return m_api->serverPort(); }
    quint16 dataPort() const { return m_data->serverPort(); }

    void shutDown()
    {
        m_api->close();
        m_data->close();
        for (auto &connection : m_connections) {
            if (connection->socket)
                connection->socket->abort();
        }
        m_connections.clear();
        m_held.clear();
    }

    void releaseHeld()
    {
        auto held = std::exchange(m_held, {});
        {
            QMutexLocker locker(&m_shared->lock);
            m_shared->held = 0;
        }
        for (auto &respond : held)
            respond();
    }

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        StandInRequest::Host host = StandInRequest::Host::Api;
        QByteArray buffer;
        bool busy = false;
    };

    void accept(QTcpServer &server, StandInRequest::Host host)
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connection->host = host;
            m_connections.append(connection);
            if (host == StandInRequest::Host::Api) {
                QMutexLocker lock(&m_shared->lock);
                ++m_shared->apiConnections;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
                connection->buffer += connection->socket->readAll();
                process(connection);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
                m_connections.removeOne(connection);
                connection->socket->deleteLater();
            });
            // A TLS connection may hold the request already.
            if (socket->bytesAvailable() > 0) {
                connection->buffer += socket->readAll();
                process(connection);
            }
        }
    }

    static QTcpServer *makeServer(Transport transport, QObject *parent)
    {
        if (transport == Transport::Plain)
            return new QTcpServer(parent);
        return new ParallelTlsServer(HttpStandIn::loopbackServerConfiguration(), parent);
    }

    // Parses one complete request from the front of the buffer; false while incomplete.
    static bool parse(QByteArray &buffer, StandInRequest &request)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        request.rawPath = question < 0 ? target : target.left(question);
        request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        request.path = QUrl::fromPercentEncoding(request.rawPath);
        request.queryItems.clear();
        if (!request.rawQuery.isEmpty()) {
            for (const QByteArray &item : request.rawQuery.split('&')) {
                const qsizetype eq = item.indexOf('=');
                const QByteArray name = eq < 0 ? item : item.left(eq);
                const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
                request.queryItems.append({QUrl::fromPercentEncoding(QByteArray(name).replace('+', ' ')),
                                           QUrl::fromPercentEncoding(QByteArray(value).replace('+', ' '))});
            }
        }
        request.headers.clear();
        qint64 length = 0;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked"))
                chunked = true;
        }
        const qsizetype bodyStart = headerEnd + 4;
        if (!chunked) {
            if (buffer.size() - bodyStart < length)
                return false;
            request.body = buffer.mid(bodyStart, length);
            buffer.remove(0, bodyStart + length);
            return true;
        }
        QByteArray body;
        qsizetype at = bodyStart;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qint64 size = buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            at = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", at);
                if (trailerEnd < 0)
                    return false;
                at = trailerEnd + 2;
                break;
            }
            if (buffer.size() - at < size + 2)
                return false;
            body += buffer.mid(at, size);
            at += size + 2;
        }
        request.body = body;
        buffer.remove(0, at);
        return true;
    }

    void process(const std::shared_ptr<Connection> &connection)
    {
        if (connection->busy || !connection->socket)
            return;
        StandInRequest request;
        if (!parse(connection->buffer, request))
            return;
        request.host = connection->host;
        request.receivedAt = std::chrono::steady_clock::now();
        StandInAnswer answer;
        {
            QMutexLocker locker(&m_shared->lock);
            if (m_shared->unreachable) {
                locker.unlock();
                connection->socket->abort();
                return;
            }
            answer = m_shared->choose(request);
            if (answer.cutsOff)
                m_shared->unreachable = true;
            m_shared->requests.append(request);
            m_shared->inFlight += 1;
            m_shared->peakInFlight = std::max(m_shared->peakInFlight, m_shared->inFlight);
            if (answer.mode == StandInAnswer::Mode::Answer && answer.status / 100 == 2) {
                bool hasId = false;
                for (const auto &header : answer.headers)
                    hasId = hasId || header.first.compare("x-line-request-id", Qt::CaseInsensitive) == 0;
                if (!hasId && answer.addRequestId)
                    answer.headers.append({"x-line-request-id", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()});
                m_shared->accepted[{request.method, request.path}] += 1;
                if (request.method == "POST" && request.path == u"/v2/bot/message/push") {
                    m_shared->deliveredTo[request.json().value(QStringLiteral("to")).toString()] += 1;
                } else if (request.method == "POST" && request.path == u"/v2/bot/message/multicast") {
                    for (const QJsonValue &to : request.json().value(QStringLiteral("to")).toArray())
                        m_shared->deliveredTo[to.toString()] += 1;
                }
                const QByteArray key = request.header("X-Line-Retry-Key").toUpper();
                if (!key.isEmpty() && m_shared->rememberRetryKeys) {
                    for (const auto &header : answer.headers) {
                        if (header.first.compare("x-line-request-id", Qt::CaseInsensitive) == 0)
                            m_shared->acceptedRetryKeys.insert(key, header.second);
                    }
                }
            }
            m_shared->arrived.wakeAll();
        }
        connection->busy = true;
        auto respond = [this, connection, answer, head = request.method == "HEAD"] {
            respondWith(connection, answer, head);
        };
        if (answer.held) {
            {
                QMutexLocker locker(&m_shared->lock);
                m_shared->held += 1;
            }
            m_held.push_back(respond);
        } else if (answer.delayMs > 0) {
            QTimer::singleShot(answer.delayMs, this, respond);
        } else {
            respond();
        }
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    void respondWith(const std::shared_ptr<Connection> &connection, const StandInAnswer &answer, bool head)
    {
        {
            QMutexLocker locker(&m_shared->lock);
            m_shared->inFlight -= 1;
        }
        QTcpSocket *socket = connection->socket;
        if (!socket)
            return;
        if (answer.lost) {
            socket->abort();
            return;
        }
        switch (answer.mode) {
        case StandInAnswer::Mode::Drop:
            socket->abort();
            return;
        case StandInAnswer::Mode::Raw:
            socket->write(answer.body);
            socket->disconnectFromHost();
            return;
        case StandInAnswer::Mode::Answer:
        case StandInAnswer::Mode::Truncated:
        case StandInAnswer::Mode::Model: // resolved when chosen; never reaches here
            break;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
        bool hasContentType = false;
        for (const auto &[name, value] : answer.headers) {
            out += name + ": " + value + "\r\n";
            hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        }
        if (!hasContentType && !answer.body.isEmpty())
            out += "Content-Type: application/json\r\n";
        const bool chunked = answer.chunked && answer.mode == StandInAnswer::Mode::Answer;
        if (chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else if (answer.status != 204 && answer.status / 100 != 1)
            out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        if (answer.mode == StandInAnswer::Mode::Truncated) {
            socket->write(out + answer.body.left(answer.body.size() / 2));
            socket->disconnectFromHost();
            return;
        }
        if (chunked) {
            constexpr qsizetype chunkSize = 64 * 1024;
            for (qsizetype at = 0; at < answer.body.size(); at += chunkSize) {
                const QByteArray piece = answer.body.mid(at, chunkSize);
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            out += "0\r\n\r\n";
        } else if (!head && answer.status != 204) {
            out += answer.body;
        }
        socket->write(out);
        connection->busy = false;
        process(connection);
    }

    std::shared_ptr<Shared> m_shared;
    QTcpServer *m_api;  // children
    QTcpServer *m_data;
    QList<std::shared_ptr<Connection>> m_connections;
    std::vector<std::function<void()>> m_held; // the answers the test holds back
};

// ---- the stand-in -----------------------------------------------------------------

LineStandIn::LineStandIn(Transport transport)
    : m_shared(std::make_shared<Shared>()), m_thread(std::make_unique<QThread>()), m_transport(transport)
{
    m_thread->setObjectName(QStringLiteral("LineStandIn"));
    m_thread->start();
    m_server = new Server(m_shared, transport);
    m_server->moveToThread(m_thread.get());
    bool listening = false;
    QMetaObject::invokeMethod(
        m_server,
        [&] {
            listening = m_server->listen();
            m_apiPort = m_server->apiPort();
            m_dataPort = m_server->dataPort();
        },
        Qt::BlockingQueuedConnection);
    Q_ASSERT(listening);
}

LineStandIn::~LineStandIn()
{
    QMetaObject::invokeMethod(m_server, [this] { m_server->shutDown(); }, Qt::BlockingQueuedConnection);
    // Deleted by the thread as it finishes.
    m_server->deleteLater();
    m_thread->quit();
    m_thread->wait();
}

QUrl LineStandIn::apiUrl() const
{
    const QString scheme = m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_apiPort));
}

QUrl LineStandIn::dataUrl() const
{
    const QString scheme = m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_dataPort));
}

Ostrel::LineEndpoints LineStandIn::endpoints() const
{
    return {apiUrl(), dataUrl()};
}

void LineStandIn::on(const QByteArray &method, const QString &path, const StandInAnswer &answer)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->standing.insert({method, path}, answer);
}

void LineStandIn::onNext(const QByteArray &method, const QString &path, const StandInAnswer &answer)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->once[{method, path}].push_back(answer);
}

void LineStandIn::setDefaultAnswer(const StandInAnswer &answer)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->fallback = answer;
}

void LineStandIn::setExpectedToken(const QString &token)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->expectedToken = token;
}

void LineStandIn::setRequireAuthorization(bool require)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->requireAuthorization = require;
}

void LineStandIn::setRememberReplyTokens(bool remember)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->rememberReplyTokens = remember;
}

void LineStandIn::forgetRetryKeys()
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->acceptedRetryKeys.clear();
}

void LineStandIn::setRememberRetryKeys(bool remember)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->rememberRetryKeys = remember;
}

void LineStandIn::keepRichMenus(bool keep)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->keepRichMenus = keep;
}

StandInRichMenus LineStandIn::richMenus() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->richMenus;
}

QString LineStandIn::richMenuId(int n)
{
    return QStringLiteral("richmenu-%1").arg(n, 4, 10, QLatin1Char('0'));
}

int LineStandIn::richMenusCreated() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->nextRichMenu - 1;
}

void LineStandIn::setRichMenus(const StandInRichMenus &state)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->richMenus = state;
}

QList<StandInRequest> LineStandIn::requests() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->requests;
}

void LineStandIn::setUnreachable(bool unreachable)
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->unreachable = unreachable;
}

QHash<QString, int> LineStandIn::deliveredTo() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->deliveredTo;
}

int LineStandIn::acceptedCount(const QByteArray &method, const QString &path) const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->accepted.value({method, path});
}

int LineStandIn::requestCount() const
{
    QMutexLocker locker(&m_shared->lock);
    return int(m_shared->requests.size());
}

QList<StandInRequest> LineStandIn::requestsTo(const QByteArray &method, const QString &path) const
{
    QMutexLocker locker(&m_shared->lock);
    QList<StandInRequest> matching;
    for (const auto &request : m_shared->requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

QList<StandInRequest> LineStandIn::requestsFrom(qsizetype first) const
{
    QMutexLocker locker(&m_shared->lock);
    if (first >= m_shared->requests.size())
        return {};
    // A copy of the tail alone: sharing the whole list would make the server's
    // next append copy all of it.
    QList<StandInRequest> tail;
    tail.reserve(m_shared->requests.size() - std::max<qsizetype>(first, 0));
    for (qsizetype i = std::max<qsizetype>(first, 0); i < m_shared->requests.size(); ++i)
        tail.append(m_shared->requests.at(i));
    return tail;
}

void LineStandIn::clearRequests()
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->requests.clear();
    m_shared->peakInFlight = m_shared->inFlight;
}

bool LineStandIn::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_shared->lock);
    while (m_shared->requests.size() < count) {
        if (!m_shared->arrived.wait(&m_shared->lock, deadline))
            return m_shared->requests.size() >= count;
    }
    return true;
}

int LineStandIn::heldCount() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->held;
}

int LineStandIn::apiConnectionsAccepted() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->apiConnections;
}

void LineStandIn::releaseHeld()
{
    QMetaObject::invokeMethod(m_server, [this] { m_server->releaseHeld(); }, Qt::BlockingQueuedConnection);
}

int LineStandIn::peakConcurrentRequests() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->peakInFlight;
}

} // namespace TestSupport
