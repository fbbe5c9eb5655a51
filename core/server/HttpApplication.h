#pragma once

// What an HttpServer serves: its router and its settings.

#include "core/server/HttpParser.h"
#include "core/server/HttpRouter.h"

#include <QByteArray>
#include <QHostAddress>

#include <chrono>

namespace Ostrel {

struct HttpServerSettings
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0; // 0: any free port
    QByteArray serverName;
    int listenBacklog = 256;
    // Qt's listener sets SO_REUSEADDR on every Unix listening socket, so a
    // restart can bind again while old connections sit in TIME_WAIT; there is
    // nothing to switch off.
    bool reuseAddress = true;
    HttpParser::Limits limits;

    // From the accept, or from the first byte of a later request on a
    // kept-alive connection, to the end of the head. An idle kept-alive
    // connection has no time-out of its own: it is the first to be closed when
    // the connection cap is reached.
    std::chrono::milliseconds headerTimeout{10000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds bodyTimeout{30000};
    // For an answer to be taken by the client, and for the lingering close that
    // lets the client read an answer sent before its body was read.
    std::chrono::milliseconds writeTimeout{10000};
    std::chrono::milliseconds lingerTimeout{2000};
    // Open connections at most; beyond it the longest idle kept-alive one is
    // closed, or else the new one is refused.
    int maxConnections = 256;
    // Worker threads for the request handlers of concurrent routes.
    int workerThreads = 4;
    // Threads that read requests and write answers, the server's own thread
    // included. Handlers that run on the network thread (the head, the
    // arrival, the request handlers not sent to a worker) run on several
    // threads at once when this is above 1.
    int networkThreads = 1;

    // The framework's own log (Qt logging category) and its lowest level.
    QByteArray logLabel = QByteArrayLiteral("vorsk.http");
    QtMsgType logLevel = QtWarningMsg;
};

struct HttpApplication
{
    HttpServerSettings settings;
    HttpRouter router;
};

} // namespace Ostrel
