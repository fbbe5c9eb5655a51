#pragma once

// One HTTP/1.1 answer and its bytes on the wire. Every answer carries
// Content-Length, so a kept-alive connection always knows where it ends.

#include <QByteArray>
#include <QList>

#include <utility>

namespace Ostrel {

struct HttpResponse
{
    int status = 200;
    QByteArray reason; // empty: the standard phrase of the status
    QList<std::pair<QByteArray, QByteArray>> headers; // besides Server, Content-Length and Connection
    QByteArray body;
    // Set when the connection cannot carry another request after this answer
    // (for example because the request's body was left unread).
    bool closeConnection = false;

    static HttpResponse empty(int status);
    HttpResponse &withHeader(QByteArray name, QByteArray value);
    HttpResponse &withBody(QByteArray bytes);

    // The standard reason phrase of the statuses this server sends.
    static QByteArray reasonPhrase(int status);

    // Status line, headers and body. `keepAlive` decides the Connection header:
    // "close" when the connection ends after this answer, "keep-alive" only for
    // an HTTP/1.0 client that asked for it.
    QByteArray serialize(const QByteArray &serverName, bool keepAlive, bool http10) const;
};

} // namespace Ostrel
