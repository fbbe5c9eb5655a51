/*
 * Serves scripted HTTP replies on a loopback port and records the requests it gets. Bytes from a
 * socket go through that connection's llhttp parser, which collects finished requests; each is
 * then given an index, matched to a reply, recorded and announced by a signal. The reply is sent
 * at once, after a delay, or when the test releases it. An entry in m_pending, from request index
 * to socket, is the permission to answer: it goes when the reply is delivered or the client
 * disconnects, and later attempts then do nothing. Everything runs from the event loop of the
 * object's thread.
 */
#include "modelstandin/ModelStandIn.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <llhttp.h>

#include <utility>

namespace TestSupport {

// Parser state for one socket. The parser keeps pointers to `settings` and to this object, so a
// connection must not be copied or moved after `init`. The parser may hand over a URL, header or
// body in pieces, so the callbacks append.
struct ModelStandIn::Connection
{
    ModelStandIn *server = nullptr;
    QTcpSocket *socket = nullptr;
    llhttp_t parser{};
    llhttp_settings_t settings{};
    Request current;
    QList<Request> completed; // handled after the parser has returned
    QByteArray url;
    QByteArray headerField;
    QByteArray headerValue;
    // Set once part of a value has arrived; the next piece of a name then belongs to a new header.
    bool readingValue = false;

    // Stores the collected header under its lower-case name, so lookups must use lower case too.
    // With no name collected it only resets.
    void flushHeader()
    {
        if (!headerField.isEmpty())
            current.headers.insert(headerField.toLower(), headerValue);
        headerField.clear();
        headerValue.clear();
        readingValue = false;
    }

    static Connection *of(llhttp_t *parser) { return static_cast<Connection *>(parser->data); }

    // The callbacks capture nothing, as llhttp takes plain function pointers, and find their
    // connection through `parser->data`. Returning 0 tells the parser to go on.
    void init()
    {
        llhttp_settings_init(&settings);
        settings.on_message_begin = [](llhttp_t *p) {
            auto *c = of(p);
            c->current = Request();
            c->url.clear();
            c->headerField.clear();
            c->headerValue.clear();
            c->readingValue = false;
            return 0;
        };
        settings.on_url = [](llhttp_t *p, const char *at, size_t length) {
            of(p)->url.append(at, qsizetype(length));
            return 0;
        };
        // A name ends only when its value starts. For the pieces "Ho", "st", "a", "Accept", the
        // first two join into "Host", "a" sets readingValue, and "Accept" then stores Host: a
        // before starting the next name.
        settings.on_header_field = [](llhttp_t *p, const char *at, size_t length) {
            auto *c = of(p);
            if (c->readingValue)
                c->flushHeader();
            c->headerField.append(at, qsizetype(length));
            return 0;
        };
        settings.on_header_value = [](llhttp_t *p, const char *at, size_t length) {
            auto *c = of(p);
            c->readingValue = true;
            c->headerValue.append(at, qsizetype(length));
            return 0;
        };
        // No further name follows the last header, so it is stored here.
        settings.on_headers_complete = [](llhttp_t *p) {
            of(p)->flushHeader();
            return 0;
        };
        settings.on_body = [](llhttp_t *p, const char *at, size_t length) {
            of(p)->current.body.append(at, qsizetype(length));
            return 0;
        };
        // The query is cut from the path: for "/v1/models?x=1" the mark is at 10, which leaves
        // "/v1/models". Percent escapes stay as sent. A body that is not a JSON object leaves
        // `json` empty, while `body` still has the bytes.
        settings.on_message_complete = [](llhttp_t *p) {
            auto *c = of(p);
            c->current.method = QByteArray(llhttp_method_name(llhttp_method_t(llhttp_get_method(p))));
            const qsizetype query = c->url.indexOf('?');
            c->current.path = QString::fromUtf8(query < 0 ? c->url : c->url.left(query));
            const QJsonDocument document = QJsonDocument::fromJson(c->current.body);
            if (document.isObject())
                c->current.json = document.object();
            // Only collected here: answering from inside the callback could delete the connection
            // while its parser is still running.
            c->completed.append(std::move(c->current));
            c->current = Request();
            return 0;
        };
        llhttp_init(&parser, HTTP_REQUEST, &settings);
        // Set after llhttp_init, which clears the whole parser, this pointer included.
        parser.data = this;
    }
};

namespace {

// A status not listed still gets a phrase, so 418 goes out as "418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The content of the first system message. It is empty when there is none, and also when the
// content is not a plain string, such as an array of parts.
QString ModelStandIn::Request::systemMessage() const
{
    for (const auto &m : json.value(u"messages").toArray()) {
        if (m.toObject().value(u"role").toString() == QStringLiteral("system"))
            return m.toObject().value(u"content").toString();
    }
    return {};
}

// Finds the first user message, not the latest, so in a longer conversation this is the opening
// turn.
QString ModelStandIn::Request::userMessage() const
{
    for (const auto &m : json.value(u"messages").toArray()) {
        if (m.toObject().value(u"role").toString() == QStringLiteral("user"))
            return m.toObject().value(u"content").toString();
    }
    return {};
}

ModelStandIn::ModelStandIn(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ModelStandIn::handleConnection);
}

ModelStandIn::~ModelStandIn()
{
    close();
}

// Port 0 lets the system choose a free port, so `port` and the URLs are of use only after this has
// succeeded.
bool ModelStandIn::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void ModelStandIn::close()
{
    m_server.close();
    const auto connections = m_connections;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        // Disconnected first because `abort` can emit `disconnected` at once, and handleDisconnect
        // would then delete the connection that is deleted again below.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
    m_connections.clear();
    m_held.clear();
    // A delayed reply whose timer fires later finds its index gone and is not sent.
    m_pending.clear();
}

quint16 ModelStandIn::port() const
{
    return m_server.serverPort();
}

QString ModelStandIn::rootUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString ModelStandIn::baseUrl() const
{
    return rootUrl() + QStringLiteral("/v1");
}

// The method is upper-cased and the path kept as it is: "get" and "/health" give "GET /health".
// Scripts and incoming requests both go through here, so they match.
QString ModelStandIn::key(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + u' ' + path;
}

void ModelStandIn::setReply(const QByteArray &method, const QString &path, Reply reply)
{
    m_standing.insert(key(method, path), std::move(reply));
}

void ModelStandIn::setHandler(const QByteArray &method, const QString &path, Handler handler)
{
    m_handlers.insert(key(method, path), std::move(handler));
}

// Queued replies are used once each, in order, ahead of any handler or standing reply for the same
// key.
void ModelStandIn::queueReply(const QByteArray &method, const QString &path, Reply reply)
{
    m_queued[key(method, path)].push_back(std::move(reply));
}

// Replies already chosen, whether held or delayed, are copies and still go out.
void ModelStandIn::clearScript()
{
    m_standing.clear();
    m_handlers.clear();
    m_queued.clear();
}

// A held reply counts while its socket exists and its request is unanswered, the same test the
// release methods apply, so the count is of replies that can still be sent.
int ModelStandIn::heldCount() const
{
    int count = 0;
    for (const auto &h : m_held)
        count += h.socket && m_pending.contains(h.index) ? 1 : 0;
    return count;
}

QList<int> ModelStandIn::heldRequestIndexes() const
{
    QList<int> indexes;
    for (const auto &h : m_held) {
        if (h.socket && m_pending.contains(h.index))
            indexes.append(h.index);
    }
    return indexes;
}

// Sends the oldest held reply that still has a client. Stale ones before it are discarded, and
// false means that nothing was sent.
bool ModelStandIn::releaseHeld()
{
    while (!m_held.isEmpty()) {
        Held held = m_held.takeFirst();
        if (held.socket && m_pending.contains(held.index)) {
            deliver(held.index, held.socket, held.reply);
            return true;
        }
    }
    return false;
}

// Releases out of order. False means the index is not held or its client has gone; in the latter
// case the entry is removed all the same.
bool ModelStandIn::releaseHeldRequest(int index)
{
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        if (m_held[i].index == index) {
            Held held = m_held.takeAt(i);
            if (!held.socket || !m_pending.contains(held.index))
                return false;
            deliver(held.index, held.socket, held.reply);
            return true;
        }
    }
    return false;
}

void ModelStandIn::releaseAll()
{
    while (releaseHeld()) {
    }
}

// Compares with the path without its query and returns copies, which do not follow later changes
// such as `answered`.
QList<ModelStandIn::Request> ModelStandIn::requests(const QString &path) const
{
    QList<Request> result;
    for (const auto &r : m_requests) {
        if (r.path == path)
            result.append(r);
    }
    return result;
}

int ModelStandIn::requestCount(const QString &path) const
{
    return int(requests(path).size());
}

// Requests not yet answered, including those whose replies are held or delayed.
int ModelStandIn::pendingCount() const
{
    return int(m_pending.size());
}

// Indexes are positions in this list, so numbering starts again at 0.
void ModelStandIn::clearRequests()
{
    m_requests.clear();
}

void ModelStandIn::handleConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->server = this;
        connection->socket = socket;
        connection->init();
        m_connections.insert(socket, connection);
        // The connection is looked up by its socket each time, since it may have been deleted
        // since the signal was connected.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            Connection *c = m_connections.value(socket);
            if (!c)
                return;
            const QByteArray data = socket->readAll();
            // Requests completed before a parse error are still handled; the socket is aborted
            // after them.
            const bool parsed = llhttp_execute(&c->parser, data.constData(), size_t(data.size())) == HPE_OK;
            const QList<Request> completed = std::exchange(c->completed, {});
            // Answering may close the connection (and delete `c`), so nothing of
            // the connection is touched after the first request is handled.
            QPointer<QTcpSocket> guarded(socket);
            for (const auto &request : completed) {
                if (!guarded)
                    break;
                handleRequest(socket, request);
            }
            if (!parsed && guarded)
                socket->abort();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { handleDisconnect(socket); });
    }
}

// Requests still pending on this socket were never answered, so they are marked as given up by the
// client. Entries whose socket is already gone are swept out along with them.
void ModelStandIn::handleDisconnect(QTcpSocket *socket)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it.value() == socket || it.value().isNull()) {
            // The list may have been cleared since the request came in, so its index is checked
            // first.
            if (it.key() < m_requests.size())
                m_requests[it.key()].abortedByClient = true;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    m_held.removeIf([socket](const Held &h) { return h.socket == socket || h.socket.isNull(); });
    delete m_connections.take(socket);
    socket->deleteLater();
}

// The first match wins: queued reply, handler, standing reply, built-in answer, then 404. With a
// 503 queued and a standing 200 for one key, the first request gets 503 and the following ones
// 200.
ModelStandIn::Reply ModelStandIn::choose(const Request &request)
{
    const QString k = key(request.method, request.path);
    auto queued = m_queued.find(k);
    // A used-up queue stays in the map, so finding it is not enough.
    if (queued != m_queued.end() && !queued->empty()) {
        Reply reply = std::move(queued->front());
        queued->pop_front();
        return reply;
    }
    if (auto handler = m_handlers.find(k); handler != m_handlers.end())
        return (*handler)(request);
    if (auto standing = m_standing.find(k); standing != m_standing.end())
        return *standing;
    if (request.method == "GET" && request.path == QStringLiteral("/v1/models"))
        return modelList({QStringLiteral("standin-model")});
    if (request.method == "GET" && request.path == QStringLiteral("/health"))
        return raw(200, QByteArrayLiteral("{\"status\":\"ok\"}"));
    // The error names the method and path, so an unscripted call shows in the client's own error
    // message.
    return errorReply(404, QStringLiteral("no scripted reply for ") + k, QStringLiteral("not_found_error"));
}

void ModelStandIn::handleRequest(QTcpSocket *socket, Request request)
{
    // The position the request is about to take in m_requests.
    request.index = int(m_requests.size());
    const int index = request.index;
    // Chosen before the request is moved into the list, so a handler that looks at the recorded
    // requests does not find the current one there yet.
    const Reply reply = choose(request);
    m_requests.append(std::move(request));
    m_pending.insert(index, socket);
    // Emitted once the request is recorded and pending, but before its reply is held or sent, so a
    // directly connected slot can read the request but cannot release it yet.
    Q_EMIT requestReceived(index);

    // Holding takes precedence over a delay: a reply with both waits for its release and is then
    // sent without the delay.
    if (reply.hold) {
        m_held.append(Held{index, socket, reply});
    } else if (reply.delayMs > 0) {
        // The client may disconnect during the delay, which deletes the socket.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, this, [this, index, guarded, reply] {
            if (guarded)
                deliver(index, guarded, reply);
        });
    } else {
        deliver(index, socket, reply);
    }
}

void ModelStandIn::deliver(int index, QTcpSocket *socket, const Reply &reply)
{
    if (!m_pending.contains(index))
        return; // the client gave up meanwhile
    // Removed before the socket is touched: `abort` can run handleDisconnect at once, which would
    // otherwise mark a reply dropped here as given up by the client.
    m_pending.remove(index);
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // One response per connection; the client must open a new one for its next request.
    response += "Connection: close\r\n\r\n";
    response += reply.body;
    m_requests[index].answered = true;
    socket->write(response);
    // Closes after the bytes written above have gone out, where `abort` would discard them.
    socket->disconnectFromHost();
}

ModelStandIn::Reply ModelStandIn::chatText(const QString &content, const QString &finishReason)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), finishReason}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-standin")},
                     {QStringLiteral("object"), QStringLiteral("chat.completion")},
                     {QStringLiteral("choices"), QJsonArray{choice}}};
    return raw(200, compact(body));
}

// The object is sent as text inside the message, as a model's JSON answer is: {"a":1} arrives as a
// string the client has to parse itself.
ModelStandIn::Reply ModelStandIn::chatJson(const QJsonObject &content)
{
    return chatText(QString::fromUtf8(compact(content)));
}

// The content is an explicit null and the text is in `refusal`, while the finish reason is an
// ordinary "stop", so a client has to look at `refusal` to tell.
ModelStandIn::Reply ModelStandIn::chatRefusal(const QString &refusal)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), QJsonValue::Null},
                        {QStringLiteral("refusal"), refusal}};
    QJsonObject choice{{QStringLiteral("index"), 0},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    return raw(200, compact(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}));
}

// The status goes out both as the HTTP status and as `code` in the body. An empty type leaves the
// field out.
ModelStandIn::Reply ModelStandIn::errorReply(int status, const QString &message, const QString &type)
{
    QJsonObject error{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}};
    if (!type.isEmpty())
        error.insert(QStringLiteral("type"), type);
    return raw(status, compact(QJsonObject{{QStringLiteral("error"), error}}));
}

ModelStandIn::Reply ModelStandIn::modelList(const QStringList &ids)
{
    QJsonArray data;
    for (const auto &id : ids)
        data.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("object"), QStringLiteral("model")}});
    return raw(200, compact(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}}));
}

// Each vector is numbered by its place in the list, so the order given is the order of the inputs
// it answers.
ModelStandIn::Reply ModelStandIn::embeddingList(const QList<QList<double>> &vectors)
{
    QJsonArray data;
    for (qsizetype i = 0; i < vectors.size(); ++i) {
        QJsonArray embedding;
        for (double v : vectors[i])
            embedding.append(v);
        data.append(QJsonObject{{QStringLiteral("object"), QStringLiteral("embedding")},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("embedding"), embedding}});
    }
    return raw(200, compact(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}}));
}

// The content type and the delivery options keep the defaults of Reply.
ModelStandIn::Reply ModelStandIn::raw(int status, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Takes and returns a copy, so it can wrap any other reply, as in held(chatText(...)).
ModelStandIn::Reply ModelStandIn::held(Reply reply)
{
    reply.hold = true;
    return reply;
}

ModelStandIn::Reply ModelStandIn::delayed(Reply reply, int delayMs)
{
    reply.delayMs = delayMs;
    return reply;
}

// The client sees its connection aborted without a byte of response; the status and body are not
// used.
ModelStandIn::Reply ModelStandIn::dropped()
{
    Reply reply;
    reply.drop = true;
    return reply;
}

} // namespace TestSupport
