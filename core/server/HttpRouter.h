#pragma once

// The small router of the webhook server: routes by method and path, with path
// parameters (":name" segments), relative to the root. A request is handled in
// steps: the head handler runs as soon as the head is in (it may answer at once,
// and then the body is never read); the arrival handler runs on the
// connection's network thread the moment the whole request is in; the request
// handler runs with the whole body, on that network thread or, for a
// concurrent route, on one of the server's worker threads. A route may instead
// answer later: its handler returns without an answer and sends it afterwards,
// from any thread, through an HttpReply. The handlers hand what they found on
// through the exchange's context. A server with more than one network thread
// runs the handlers of different connections at the same time, so whatever
// they share must be safe on several threads.

#include "core/server/HttpReply.h"
#include "core/server/HttpRequest.h"
#include "core/server/HttpResponse.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <optional>

namespace Ostrel {

struct HttpExchange
{
    HttpRequest request; // the head; the body is in place when the request handler runs
    QHash<QString, QString> parameters;
    std::any context;
};

struct HttpRoute
{
    // Optional. An answer ends the exchange without reading the body.
    std::function<std::optional<HttpResponse>(HttpExchange &)> onHead;
    std::function<HttpResponse(HttpExchange &)> onRequest;
    // Optional; on the connection's network thread, in the order whole
    // requests arrive on that thread.
    std::function<void(HttpExchange &)> onArrived;
    // onRequest is safe on any thread and may take a while (a signature over a
    // large body): run it on a worker thread, so other connections go on.
    bool concurrent = false;

    // Optional, instead of onRequest: a handler that answers later, through
    // the reply, exactly once, from any thread (possibly before it returns).
    // It runs on the network thread, or on a worker thread when
    // `offloadWhen` says this request may take a while or block. The
    // connection reads nothing more until the answer is out.
    std::function<void(HttpExchange &, HttpReply)> onRequestLater;
    // Optional with onRequestLater; on the network thread, after onArrived.
    std::function<bool(const HttpExchange &)> offloadWhen;
};

class HttpRouter
{
public:
    // `pattern` is relative to the root, without a leading "/": "health",
    // "webhook/:account". Routes are tried in the order they were added.
    void add(QByteArray method, const QString &pattern, HttpRoute route);

    struct Match
    {
        const HttpRoute *route = nullptr;
        QHash<QString, QString> parameters; // percent-decoded
    };

    // `path` as HttpRequest::path() gives it. A parameter never matches an
    // empty segment.
    std::optional<Match> match(QByteArrayView method, QByteArrayView path) const;

    qsizetype size() const { return m_routes.size(); }

private:
    struct Entry
    {
        QByteArray method;
        QList<QByteArray> segments; // UTF-8
        QList<QString> names;       // of the parameter segments; empty for the others
        HttpRoute route;
    };
    QList<Entry> m_routes;
};

} // namespace Ostrel
